#pragma once

#include "launch.h"
#include "streaming/streaming_service.h"
#include "support/result.h"
#include "support/error.h"
#include "test_support.h"

#include <QCoroTimer>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace groovra::test {

// A streaming service with canned answers. Every call yields to the event loop once, so
// overlapping calls would show in `maxInFlight`; `calls` lists them in order.
class ScriptedStreaming final : public StreamingService {
public:
    ScriptedStreaming(QString kind = QStringLiteral("apple"), QString label = QStringLiteral("Apple Music"))
        : kind_(std::move(kind)), label_(std::move(label)) {}

    QString kind() const override { return kind_; }
    QString label() const override { return label_; }
    QCoro::Task<Done> ready() override {
        calls << QStringLiteral("ready");
        const bool here = co_await pause();
        if (!here || notReady.isEmpty()) co_return Done();
        co_return fail(notReady);
    }
    QCoro::Task<LookupResult> byISRC(QString isrc) override {
        calls << QStringLiteral("isrc ") + isrc;
        if (!co_await pause()) co_return std::vector<StreamHit>{};
        if (const auto failed = failing()) co_return *failed;
        co_return byCode.count(isrc) ? byCode[isrc] : std::vector<StreamHit>{};
    }
    QCoro::Task<LookupResult> search(QString artist, QString title) override {
        const QString key = artist + u'|' + title;
        calls << QStringLiteral("search ") + key;
        if (!co_await pause()) co_return std::vector<StreamHit>{};
        if (const auto failed = failing()) co_return *failed;
        co_return byName.count(key) ? byName[key] : std::vector<StreamHit>{};
    }
    QCoro::Task<Result<MadePlaylist>> create(QString name, QString description, QStringList ids) override {
        calls << QStringLiteral("create");
        co_await pause();
        made.push_back({name, description, ids});
        if (refusal) co_return *refusal;
        co_return MadePlaylist{link, stopped, confirmed};
    }

    struct Made {
        QString name;
        QString description;
        QStringList ids;
    };

    QString notReady;  // what ready() says; "" for ready
    // From the look-up numbered `failFrom` (counted from 0) on, every look-up fails with
    // `failure`, or throws when `throws` is set.
    std::optional<Failure> failure;
    bool throws = false;
    int failFrom = 0;
    std::map<QString, std::vector<StreamHit>> byCode;  // ISRC → hits
    std::map<QString, std::vector<StreamHit>> byName;  // "artist|title" → hits
    std::optional<Failure> refusal;  // how create fails
    QString link;
    QString stopped;  // why adding the tracks stopped part-way, after `confirmed` of them
    qsizetype confirmed = 0;
    std::vector<Made> made;
    QStringList calls;
    int maxInFlight = 0;

private:
    std::optional<Failure> failing() {
        if (lookups++ < failFrom || (!failure && !throws)) return std::nullopt;
        if (throws) throw Error(QStringLiteral("No connection."));
        return failure;
    }

    // False when this went away meanwhile: the caller then touches nothing of it.
    QCoro::Task<bool> pause() {
        const Lifeline::Guard alive = lifetime();
        maxInFlight = std::max(maxInFlight, ++inFlight);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!alive) co_return false;
        --inFlight;
        co_return true;
    }

    QString kind_;
    QString label_;
    int inFlight = 0;
    int lookups = 0;
};

}  // namespace groovra::test
