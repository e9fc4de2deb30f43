/*
 * Declares services that do no work, so that callers can hold and ask them like real ones. The
 * sentence from streamingUnavailable() is what the user gets from ready() and create().
 */
#pragma once

#include "streaming/streaming_service.h"

namespace groovra {

// Stand-ins for the services not built yet: each reports itself unavailable.

// "<label> playlists are not available in this version."
QString streamingUnavailable(const QString& label);

// The label comes from the base class. With no address from connectURL() there is no page to open,
// so a sign-in cannot begin, and disconnect() has nothing to end.
class NullTidalService final : public TidalService {
public:
    QCoro::Task<QString> ready() override;
    QCoro::Task<std::vector<StreamHit>> byISRC(QString isrc) override;
    QCoro::Task<std::vector<StreamHit>> search(QString artist, QString title) override;
    QCoro::Task<QString> create(QString name, QString description, QStringList ids) override;
    QCoro::Task<bool> finish(QString code, QString state, QString redirect) override;
    std::optional<QString> connectURL(const QString&) override { return std::nullopt; }
    QString statusText() const override { return QStringLiteral("Not connected."); }
    void disconnect() override {}
};

// One class serves for several services: the kind and label given at construction are all that
// tells two instances apart.
class NullAppSignInService final : public AppSignInService {
public:
    NullAppSignInService(QString kind, QString label) : kind_(std::move(kind)), label_(std::move(label)) {}
    QString kind() const override { return kind_; }
    QString label() const override { return label_; }
    // False whatever the kind, in line with a ready() that reports the service unavailable.
    bool configured() const override { return false; }
    QCoro::Task<QString> ready() override;
    QCoro::Task<std::vector<StreamHit>> byISRC(QString isrc) override;
    QCoro::Task<std::vector<StreamHit>> search(QString artist, QString title) override;
    QCoro::Task<QString> create(QString name, QString description, QStringList ids) override;
    QCoro::Task<bool> finish(QString code, QString state, QString redirect) override;

private:
    QString kind_;
    QString label_;
};

}  // namespace groovra
