/*
 * Gives the rest of the program chat objects to hold when there is no working chat behind them.
 * The engine drops events and text, and the two accounts report themselves as not connected. What
 * they do keep is a running flag, set by start() and cleared by stop(), so code that switches chat
 * on and off reads back what it asked for.
 */
#pragma once

#include "chat/chat_engine.h"
#include "chat/chat_service.h"

#include <vector>

namespace groovra {

// Stand-ins until the chat bots are built: never connected, never post.

class NullChatEngine final : public ChatEngine {
public:
    // Stores the pointer without taking ownership: the vector deletes nothing, and no method here
    // calls the services.
    void add(ChatService* service) override { services.push_back(service); }
    void handle(const StationEvent&) override {}
    void tick() override {}
    void postSupport() override {}
    void say(const QString&) override {}
    QString supportText() const override { return {}; }
    int queued() const override { return 0; }

    std::vector<ChatService*> services;
};

class NullTwitchChat final : public TwitchChat {
public:
    bool connected() const override { return false; }
    QCoro::Task<bool> send(QString text) override;
    QCoro::Task<bool> setTitle(QString title) override;
    QString statusText() const override { return QStringLiteral("Not connected."); }
    ChatAccountState state() const override;
    void start() override { running_ = true; }
    void stop() override { running_ = false; }
    void disconnect() override {}
    bool running() const override { return running_; }
    void closeSocket() override { running_ = false; }
    void connect() override {}

private:
    // Follows start(), stop() and closeSocket() alone; connected() stays false even while this is
    // true.
    bool running_ = false;
};

class NullKickChat final : public KickChat {
public:
    bool connected() const override { return false; }
    QCoro::Task<bool> send(QString text) override;
    QCoro::Task<bool> setTitle(QString title) override;
    QString statusText() const override { return QStringLiteral("Not connected."); }
    ChatAccountState state() const override;
    void start() override { running_ = true; }
    void stop() override { running_ = false; }
    void disconnect() override {}
    bool running() const override { return running_; }
    std::optional<QString> connectURL(const QString&) override { return std::nullopt; }
    QCoro::Task<bool> finish(QString code, QString state, QString redirect) override;

private:
    bool running_ = false;
};

}  // namespace groovra
