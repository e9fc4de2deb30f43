// The outbox, the events and the timed work of the chat bot.
#include "chat/chat_bot.h"

#include "support/async.h"
#include "support/clock.h"
#include "support/text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace groovra {

namespace {
constexpr double kTrackDelay = 6;     // a track must have played this long before it is posted
constexpr double kSupportGap = 120;   // least time from a track post to a timed support post
constexpr double kTitleGap = 30;      // least time between two title updates
constexpr double kMaxAge = 300;       // an entry older than this is given up
constexpr std::size_t kMaxEntries = 8;
constexpr double kFirstWait = 1;      // after a send no account took; doubled each time...
constexpr double kLongestWait = 30;   // ...up to this
}  // namespace

ChatBot::ChatBot() {
    now = [] { return SystemClock::shared().now(); };
}

void ChatBot::add(ChatService* service) {
    if (!service) return;
    services.push_back(service);
    // Lives in the service, so it must keep neither the engine nor the service alive.
    service->onMessage = [engine = std::weak_ptr<const bool>(alive), self = this, from = service->lifetime(),
                          service](const QString& user, const QString& text) {
        if (engine.expired() || !from) return;
        self->message(user, text, service);
    };
}

std::vector<ChatService*> ChatBot::live() const {
    std::vector<ChatService*> out;
    if (!settings.enabled) return out;
    for (ChatService* s : services)
        if (s->connected()) out.push_back(s);
    return out;
}

void ChatBot::handle(const StationEvent& event) {
    if (!settings.enabled) return;
    if (const auto* e = event.get<StationEvent::TrackStarted>()) {
        if (settings.autoPost) {
            pendingTrack = e->track;
            pendingSince = now();
        }
        if (settings.titleOn) pendingTitle = fill(settings.titleTemplate, e->track);
    } else if (const auto* c = event.get<StationEvent::TrackCorrected>()) {
        if (pendingTrack && pendingTrack->key == c->old.key) {
            // Still waiting out its first seconds: it goes out under the new name, on time.
            pendingTrack = c->new_;
            return;
        }
        const bool wasPosted =
            posted.count(c->old.key) || (!c->old.origKey.isEmpty() && posted.count(c->old.origKey));
        if (settings.correctionPost && wasPosted) {
            posted.insert(c->new_.key);
            queue(QStringLiteral("Correction: ") + c->new_.artist + QStringLiteral(" / ") + c->new_.title);
        }
        if (settings.titleOn) pendingTitle = fill(settings.titleTemplate, c->new_);
    } else if (event.get<StationEvent::SetStarted>()) {
        posted.clear();
        pendingTrack.reset();
        started = now();
    }
    tick();
}

void ChatBot::tick() {
    const Instant t = now();
    if (!settings.enabled) {
        outbox.clear();
        pendingTrack.reset();
        pendingTitle.reset();
        return;
    }

    if (pendingTrack && t - pendingSince >= kTrackDelay && t - lastTrackPost >= settings.cooldown) {
        const Track waited = *std::exchange(pendingTrack, std::nullopt);
        const std::optional<Track> playing = current();
        if (playing && playing->key == waited.key && !playing->flagged) {
            lastTrackPost = t;
            posted.insert(playing->key);
            queue(fill(settings.template_, *playing));
        }
    }

    const QString support = supportText();
    if (settings.supportOn && !support.isEmpty() && t - lastSupportPost >= settings.supportMinutes * 60 &&
        t - lastTrackPost >= kSupportGap && !pendingTrack) {
        if (lastSupportPost == Instant::distantPast()) {
            if (started == Instant::distantPast()) started = t;
            if (t - started >= settings.supportMinutes * 60) {
                lastSupportPost = t;
                queue(support);
            }
        } else {
            // A turn with no chat since the last post is skipped, but still restarts the timer.
            const bool quiet = lastViewerMessage <= lastSupportPost;
            lastSupportPost = t;
            if (!quiet) queue(support);
        }
    }

    if (pendingTitle && t - lastTitle >= kTitleGap) {
        lastTitle = t;
        // Only the newest title matters: one still waiting (an outage) would only flash an
        // old track in the title, and titles piling up would grow the outbox past 9.
        std::erase_if(outbox, [](const Out& o) { return o.title; });
        outbox.push_back(Out{*std::exchange(pendingTitle, std::nullopt), t, true, nextSeq++});
    }

    flush();
}

void ChatBot::queue(const QString& text) {
    const QString out = text::clean(text);
    if (out.isEmpty()) return;
    outbox.push_back(Out{out, now(), false, nextSeq++});
    trim();
}

void ChatBot::trim() {
    while (outbox.size() > kMaxEntries) {
        givenUp(outbox.front());
        outbox.pop_front();
    }
}

void ChatBot::givenUp(const Out& entry) {
    if (entry.tries == 1) log(QStringLiteral("Chat: no account took a message in 1 try; gave it up."));
    if (entry.tries > 1)
        log(QStringLiteral("Chat: no account took a message in %1 tries; gave it up.").arg(entry.tries));
}

void ChatBot::flush() {
    const Instant t = now();
    std::erase_if(outbox, [&](const Out& o) {
        if (t - o.at <= kMaxAge) return false;
        givenUp(o);
        return true;
    });
    if (sending_ || !online() || outbox.empty() || t < retryAt) return;
    const std::vector<ChatService*> to = live();
    if (to.empty()) return;
    std::vector<std::pair<ChatService*, Lifeline::Guard>> targets;
    for (ChatService* s : to) targets.emplace_back(s, s->lifetime());
    sending_ = true;
    detached(send(alive, this, outbox.front(), std::move(targets)), log, QStringLiteral("Chat send"));
}

QCoro::Task<> ChatBot::send(std::weak_ptr<const bool> engine, ChatBot* self, Out entry,
                            std::vector<std::pair<ChatService*, Lifeline::Guard>> to) {
    bool accepted = false;
    std::optional<double> asked;  // the longest Retry-After among the refusals
    // Every account is tried, even after one took it: each channel gets the message once.
    for (auto& [service, life] : to) {
        if (!life) continue;
        bool ok = false;
        QString refused;
        try {
            if (entry.title)
                ok = co_await service->setTitle(entry.text);
            else
                ok = co_await service->send(entry.text);
        } catch (const std::exception& e) {
            refused = QString::fromUtf8(e.what());  // an account that throws refused it
        } catch (...) {
            refused = QStringLiteral("unknown failure");
        }
        if (engine.expired()) co_return;
        if (!refused.isEmpty()) self->log(QStringLiteral("Chat: a post failed, ") + refused);
        accepted = accepted || ok;
        if (!ok && life)
            if (const std::optional<double> wait = service->retryAfter(); wait && (!asked || *wait > *asked))
                asked = wait;
    }
    self->sent(entry, accepted, asked);
}

void ChatBot::sent(const Out& entry, bool accepted, std::optional<double> asked) {
    sending_ = false;
    if (accepted || entry.title) {
        std::erase_if(outbox, [&](const Out& o) { return o.seq == entry.seq; });
        if (accepted && !entry.title) {
            failures = 0;
            retryAt = Instant::distantPast();
        }
        return;
    }
    // Trying again at every tick would only get the bot limited further: wait 1, 2, 4 ...
    // 30 s, or as long as an account asked.
    double wait = std::min(kLongestWait, kFirstWait * std::exp2(std::min(failures, 16)));
    if (asked && *asked > wait) wait = std::min(*asked, kMaxAge);  // longer would outlive every entry
    ++failures;
    retryAt = now() + wait;
    const auto it = std::find_if(outbox.begin(), outbox.end(), [&](const Out& o) { return o.seq == entry.seq; });
    if (it != outbox.end())
        ++it->tries;
    else if (entry.tries == 0)
        givenUp(Out{entry.text, entry.at, false, entry.seq, 1});  // trimmed or aged out while on its way
}

void ChatBot::say(const QString& text) {
    if (!settings.enabled || text.isEmpty()) return;
    queue(text);
    flush();
}

void ChatBot::postSupport() {
    const QString support = supportText();
    if (!settings.enabled || support.isEmpty()) return;
    lastSupportPost = now();
    queue(support);
    flush();
}

}  // namespace groovra
