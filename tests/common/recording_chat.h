#pragma once

#include "chat/chat_engine.h"
#include "chat/chat_service.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace groovra::test {

// Chat accounts that record what they were asked to do and never reach a service. Their
// running flag follows the accounts' rules: start() does nothing while running, and
// Twitch's closeSocket() leaves it set. `lifecycle` holds "start" for a start that took
// effect, "stop" and "closeSocket".
class RecordingTwitch final : public TwitchChat {
public:
    bool connected() const override { return false; }
    QCoro::Task<bool> send(QString) override { co_return false; }
    QCoro::Task<bool> setTitle(QString) override { co_return false; }
    QString statusText() const override { return {}; }
    ChatAccountState state() const override { return shown; }
    void start() override {
        if (running_) return;
        running_ = true;
        lifecycle.push_back("start");
    }
    void stop() override {
        running_ = false;
        lifecycle.push_back("stop");
    }
    void disconnect() override { calls.push_back("disconnect"); }
    bool running() const override { return running_; }
    void closeSocket() override { lifecycle.push_back("closeSocket"); }
    Result<QString> connect(const QString&) override {
        calls.push_back("connect");
        return QString();
    }

    ChatAccountState shown;  // what state() reports
    std::vector<std::string> calls;
    std::vector<std::string> lifecycle;

private:
    bool running_ = false;
};

class RecordingKick final : public KickChat {
public:
    bool connected() const override { return false; }
    QCoro::Task<bool> send(QString) override { co_return false; }
    QCoro::Task<bool> setTitle(QString) override { co_return false; }
    QString statusText() const override { return "Set the relay address first."; }
    ChatAccountState state() const override { return shown; }
    void start() override {
        if (running_) return;
        running_ = true;
        lifecycle.push_back("start");
    }
    void stop() override {
        running_ = false;
        lifecycle.push_back("stop");
    }
    void disconnect() override { calls.push_back("disconnect"); }
    bool running() const override { return running_; }
    Result<QString> connect(const QString& redirect) override {
        calls.push_back("connect " + redirect.toStdString());
        if (address) return *address;
        return fail(statusText());
    }

    ChatAccountState shown;
    std::optional<QString> address;  // what connect() gives
    std::vector<std::string> calls;
    std::vector<std::string> lifecycle;

private:
    bool running_ = false;
};

// A chat engine that counts the support posts asked of it, reports a queue and keeps the
// accounts added and the events handed to it.
class CountingChat final : public ChatEngine {
public:
    void add(ChatService* service) override { added.push_back(service); }
    void handle(const StationEvent& event) override {
        handled.push_back(event);
        if (onHandle) onHandle();
    }
    void tick() override {}
    void postSupport() override { ++supports; }
    QString supportText() const override { return {}; }
    int queued() const override { return waiting; }

    int supports = 0;
    int waiting = 0;
    std::vector<ChatService*> added;
    std::vector<StationEvent> handled;
    std::function<void()> onHandle;
};

}  // namespace groovra::test
