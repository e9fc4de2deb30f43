#pragma once

#include "account_double.h"
#include "streaming/streaming_service.h"
#include "support/result.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace groovra::test {

// A TIDAL account with an empty catalogue, for the doubles below and the windows' tests.
class TidalDouble : public AccountDouble<AppSignInService> {
public:
    QString kind() const override { return QStringLiteral("tidal"); }
    QString name() const override { return QStringLiteral("tidal"); }
    QString label() const override { return QStringLiteral("TIDAL"); }
    std::optional<SignInRegistry::Redirect> redirect() const override { return SignInRegistry::Redirect::localhost; }
    QCoro::Task<Done> ready() override { co_return Done(); }
    QCoro::Task<LookupResult> byISRC(QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<LookupResult> search(QString, QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<Result<MadePlaylist>> create(QString, QString, QStringList) override { co_return MadePlaylist::whole({}); }
};

// A TIDAL account that records what it was asked to do. A finish of a browser sign-in
// gives `finishes`, or throws `failure` when one is set.
class RecordingTidal final : public TidalDouble {
public:
    RecordingTidal() { status = QStringLiteral("Add the TIDAL client ID first."); }
    QCoro::Task<bool> finish(QString code, QString, QString) override {
        calls.push_back("finish " + code.toStdString());
        if (!failure.empty()) throw std::runtime_error(failure);
        co_return finishes;
    }

    bool finishes = false;
    std::string failure;
};

// A Spotify or YouTube service that counts as set up once it has a client id, and is
// otherwise signed out.
class RecordingAppSignIn final : public AppSignInService {
public:
    RecordingAppSignIn(QString kind, QString label) : kind_(std::move(kind)), label_(std::move(label)) {}
    QString kind() const override { return kind_; }
    QString name() const override { return kind_ == u"ytplaylist" ? QStringLiteral("youtube") : kind_; }
    QString label() const override { return label_; }
    bool configured() const override { return !clientID.trimmed().isEmpty(); }
    QCoro::Task<Done> ready() override { co_return fail(QStringLiteral("Not connected.")); }
    QCoro::Task<LookupResult> byISRC(QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<LookupResult> search(QString, QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<Result<MadePlaylist>> create(QString, QString, QStringList) override { co_return MadePlaylist::whole({}); }
    QCoro::Task<bool> finish(QString, QString, QString) override { co_return false; }

private:
    QString kind_;
    QString label_;
};

}  // namespace groovra::test
