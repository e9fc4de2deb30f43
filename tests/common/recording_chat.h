#pragma once

#include "chat/chat_engine.h"
#include "chat/chat_service.h"

#include <optional>
#include <string>
#include <vector>

namespace groovra::test {

// Chat accounts that record what they were asked to do and never reach a service.
class RecordingTwitch final : public TwitchChat {
public:
    bool connected() const override { return false; }
    QCoro::Task<bool> send(QString) override { co_return false; }
    QCoro::Task<bool> setTitle(QString) override { co_return false; }
    QString statusText() const override { return {}; }
    ChatAccountState state() const override { return shown; }
    void start() override {}
    void stop() override {}
    void disconnect() override { calls.push_back("disconnect"); }
    bool running() const override { return false; }
    void closeSocket() override {}
    void connect() override { calls.push_back("connect"); }

    ChatAccountState shown;  // what state() reports
    std::vector<std::string> calls;
};

class RecordingKick final : public KickChat {
public:
    bool connected() const override { return false; }
    QCoro::Task<bool> send(QString) override { co_return false; }
    QCoro::Task<bool> setTitle(QString) override { co_return false; }
    QString statusText() const override { return "Set the relay address first."; }
    ChatAccountState state() const override { return shown; }
    void start() override {}
    void stop() override {}
    void disconnect() override { calls.push_back("disconnect"); }
    bool running() const override { return false; }
    std::optional<QString> connectURL(const QString& redirect) override {
        calls.push_back("connectURL " + redirect.toStdString());
        return address;
    }
    QCoro::Task<bool> finish(QString, QString, QString) override { co_return false; }

    ChatAccountState shown;
    std::optional<QString> address;  // what connectURL() gives
    std::vector<std::string> calls;
};

// A chat engine that counts the support posts asked of it and reports a queue.
class CountingChat final : public ChatEngine {
public:
    void add(ChatService*) override {}
    void handle(const StationEvent&) override {}
    void tick() override {}
    void postSupport() override { ++supports; }
    QString supportText() const override { return {}; }
    int queued() const override { return waiting; }

    int supports = 0;
    int waiting = 0;
};

}  // namespace groovra::test
