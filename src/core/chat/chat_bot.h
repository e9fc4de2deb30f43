#pragma once

#include "chat/chat_engine.h"
#include "support/time.h"

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace groovra {

// The chat bot: posts each new track a few seconds after it starts, corrections, the support
// message and the stream title through the connected accounts, and answers viewer commands.
// Main thread only; time comes from `now`, and the Station's tick drives it (no timer here).
class ChatBot : public ChatEngine {
public:
    // One outbox entry. `seq` tells a completing send which entry it carried, so an entry
    // trimmed or aged out meanwhile never takes another with it.
    struct Out {
        QString text;
        Instant at;
        bool title = false;
        std::uint64_t seq = 0;
        int tries = 0;  // sends that no account took
    };

    ChatBot();
    ~ChatBot() override = default;
    ChatBot(const ChatBot&) = delete;
    ChatBot& operator=(const ChatBot&) = delete;

    void add(ChatService* service) override;
    void handle(const StationEvent& event) override;
    void tick() override;
    void postSupport() override;
    void say(const QString& text) override;
    void queue(const QString& text) override;
    void flush() override;
    void message(const QString& user, const QString& text, ChatService* service) override;
    QString supportText() const override;
    int queued() const override { return int(outbox.size()); }

    // The template with its placeholders filled and cleaned up; at most 450 characters.
    QString fill(const QString& text, const std::optional<Track>& track) const;
    // The buy link of a track for a `buyLink` choice; never empty.
    static QString link(const Track& track, const QString& prefer);
    // A track as command answers describe it.
    static QString line(const Track& track);

    const std::deque<Out>& entries() const { return outbox; }
    bool sending() const { return sending_; }

private:
    // The connected services while chat is on.
    std::vector<ChatService*> live() const;
    static QCoro::Task<> send(std::weak_ptr<const bool> engine, ChatBot* self, Out entry,
                              std::vector<std::pair<ChatService*, Lifeline::Guard>> to);
    void sent(const Out& entry, bool accepted, std::optional<double> asked);
    void trim();
    void givenUp(const Out& entry);

    std::vector<ChatService*> services;
    std::deque<Out> outbox;
    bool sending_ = false;
    std::uint64_t nextSeq = 1;
    // Sends in a row that no account took, and when the next may start.
    int failures = 0;
    Instant retryAt = Instant::distantPast();
    std::optional<Track> pendingTrack;
    Instant pendingSince = Instant::distantPast();
    Instant lastTrackPost = Instant::distantPast();
    Instant lastSupportPost = Instant::distantPast();
    Instant lastViewerMessage = Instant::distantPast();
    std::map<QString, Instant> lastCommand;
    Instant lastTitle = Instant::distantPast();
    std::optional<QString> pendingTitle;
    std::set<QString> posted;
    Instant started = Instant::distantPast();
    // Expires with the engine, for the tasks it starts.
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
};

}  // namespace groovra
