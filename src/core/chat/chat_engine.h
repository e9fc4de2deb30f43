#pragma once

#include "chat/chat_service.h"
#include "model/chat_settings.h"
#include "model/event_bus.h"
#include "model/track.h"

#include <QString>
#include <functional>
#include <optional>

namespace groovra {

// Posts tracks to chat, answers viewer commands, posts the support message and keeps the
// stream title. The Station hands it the settings and the closures below.
class ChatEngine {
public:
    virtual ~ChatEngine() = default;

    ChatSettings settings;
    LogFn log = [](const QString&) {};
    std::function<Instant()> now;
    std::function<std::optional<Track>()> current = [] { return std::nullopt; };
    std::function<std::optional<Track>()> previous = [] { return std::nullopt; };
    std::function<QString()> show = [] { return QString(); };
    std::function<QString()> djName = [] { return QString(); };
    std::function<QString()> liveURL = [] { return QString(); };
    std::function<bool()> online = [] { return true; };

    // Adds an account, in the order added. The engine does not own it.
    virtual void add(ChatService* service) = 0;
    virtual void handle(const StationEvent& event) = 0;
    virtual void tick() = 0;
    virtual void postSupport() = 0;
    // Queues a line for chat, then sends what is due (a welcome, a shout-out).
    virtual void say(const QString& text) { (void)text; }
    // Adds a chat message to the outbox.
    virtual void queue(const QString& text) { (void)text; }
    // Starts the next send when one can start.
    virtual void flush() {}
    // One incoming chat message from a service: chat activity, and maybe a viewer command.
    virtual void message(const QString& user, const QString& text, ChatService* service) {
        (void)user;
        (void)text;
        (void)service;
    }
    // The support message as posted; empty when there is none.
    virtual QString supportText() const = 0;
    // Messages waiting to be posted.
    virtual int queued() const = 0;
};

}  // namespace groovra
