#pragma once

#include "launch.h"
#include "streaming/streaming_service.h"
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
        co_await pause();
        if (notReady.isEmpty()) co_return Done();
        co_return fail(notReady);
    }
    QCoro::Task<std::vector<StreamHit>> byISRC(QString isrc) override {
        calls << QStringLiteral("isrc ") + isrc;
        co_await pause();
        if (fails) throw Error(QStringLiteral("No connection."));
        co_return byCode.count(isrc) ? byCode[isrc] : std::vector<StreamHit>{};
    }
    QCoro::Task<std::vector<StreamHit>> search(QString artist, QString title) override {
        const QString key = artist + u'|' + title;
        calls << QStringLiteral("search ") + key;
        co_await pause();
        if (fails) throw Error(QStringLiteral("No connection."));
        co_return byName.count(key) ? byName[key] : std::vector<StreamHit>{};
    }
    QCoro::Task<Result<QString>> create(QString name, QString description, QStringList ids) override {
        calls << QStringLiteral("create");
        co_await pause();
        made.push_back({name, description, ids});
        if (refusal) co_return *refusal;
        co_return Result<QString>(link);
    }

    struct Made {
        QString name;
        QString description;
        QStringList ids;
    };

    QString notReady;  // what ready() says; "" for ready
    bool fails = false;
    std::map<QString, std::vector<StreamHit>> byCode;  // ISRC → hits
    std::map<QString, std::vector<StreamHit>> byName;  // "artist|title" → hits
    std::optional<Failure> refusal;  // how create fails
    QString link;
    std::vector<Made> made;
    QStringList calls;
    int maxInFlight = 0;

private:
    QCoro::Task<> pause() {
        maxInFlight = std::max(maxInFlight, ++inFlight);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        --inFlight;
    }

    QString kind_;
    QString label_;
    int inFlight = 0;
};

// Runs a task to its end on the event loop.
template <typename T>
T finish(QCoro::Task<T> task) {
    auto out = launch(std::move(task));
    EXPECT_TRUE(runUntil([&] { return out->done; }));
    EXPECT_FALSE(out->error) << (out->error ? out->error->message().toStdString() : std::string());
    return given(out->value);
}

}  // namespace groovra::test
