#pragma once

#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "account_double.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace groovra::test {

// A chat account that posts nothing and shows `shown`. Its running flag follows the
// accounts' rules: start() does nothing while running. `lifecycle` holds "start" for a
// start that took effect, and "stop".
template <class Base>
class ChatDouble : public AccountDouble<Base> {
public:
    QCoro::Task<bool> send(QString) override { co_return false; }
    QCoro::Task<bool> setTitle(QString) override { co_return false; }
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
    bool running() const override { return running_; }

    ChatAccountState shown;
    std::vector<std::string> lifecycle;

protected:
    bool running_ = false;
};

// Chat accounts that record what they were asked to do and never reach a service. Twitch's
// closeSocket() leaves the running flag set and adds "closeSocket" to `lifecycle`.
class RecordingTwitch final : public ChatDouble<TwitchChat> {
public:
    RecordingTwitch() {
        status.clear();
        address = QString();
    }
    void closeSocket() override { lifecycle.push_back("closeSocket"); }
};

class RecordingKick final : public ChatDouble<KickChat> {
public:
    RecordingKick() { status = QStringLiteral("Set the relay address first."); }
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
