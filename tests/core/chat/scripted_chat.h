#pragma once

#include "chat/chat_bot.h"
#include "support/scheduler.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace groovra::test {

// A chat service whose answers the test scripts: each call is recorded with its time and
// answered after `delay` seconds of the scheduler's clock with the next scripted result
// (or `accept` once the script is used up).
class ScriptedChat final : public ChatService {
public:
    struct Call {
        QString text;
        bool title = false;
        double at = 0;  // seconds since the scheduler's start
    };

    ScriptedChat(QString name, ManualScheduler& scheduler) : name_(std::move(name)), scheduler(scheduler) {}

    QString name() const override { return name_; }
    bool connected() const override { return up; }
    QCoro::Task<bool> send(QString text) override { return answer(std::move(text), false); }
    QCoro::Task<bool> setTitle(QString title) override { return answer(std::move(title), true); }

    // The texts of the chat messages (not titles) received, in order.
    QStringList texts() const {
        QStringList out;
        for (const Call& c : calls)
            if (!c.title) out << c.text;
        return out;
    }
    std::vector<Call> titles() const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.title) out.push_back(c);
        return out;
    }

    bool up = true;
    bool accept = true;
    std::deque<bool> script;
    double delay = 0;
    // The Retry-After a refusal carries.
    std::optional<double> asks;
    std::vector<Call> calls;
    // Called as each call arrives, before it is answered: may set `accept` and `delay` for it.
    std::function<void(const Call&)> onCall;
    // Shared by the services of one test: calls under way at once, and their peak.
    int* inFlight = nullptr;
    int* maxInFlight = nullptr;

private:
    QCoro::Task<bool> answer(QString text, bool title) {
        calls.push_back({text, title, double(scheduler.clock().elapsedNanoseconds()) / 1e9});
        if (onCall) onCall(calls.back());
        if (inFlight && ++*inFlight > *maxInFlight) *maxInFlight = *inFlight;
        bool ok = accept;
        if (!script.empty()) {
            ok = script.front();
            script.pop_front();
        }
        const double wait = delay;
        if (wait > 0) co_await scheduler.sleep(wait);
        if (inFlight) --*inFlight;
        retryAfter_ = ok ? std::nullopt : asks;
        co_return ok;
    }

    QString name_;
    ManualScheduler& scheduler;
};

// A chat bot on a manual clock, with a Twitch and a Kick service, ticked every half second
// as the Station does; chat is on.
struct BotRig {
    BotRig() {
        bot.now = [this] { return scheduler.clock().now(); };
        bot.current = [this] { return current; };
        bot.previous = [this] { return previous; };
        bot.show = [this] { return show; };
        bot.djName = [this] { return djName; };
        bot.liveURL = [this] { return liveURL; };
        bot.online = [this] { return online; };
        bot.log = [this](const QString& line) { logs << line; };
        bot.settings.enabled = true;
        bot.add(&twitch);
        bot.add(&kick);
    }

    // Seconds since the start.
    double t() const { return double(scheduler.clock().elapsedNanoseconds()) / 1e9; }
    // Runs the clock, and the ticks, up to `seconds` since the start.
    void until(double seconds) {
        if (seconds > t()) scheduler.advance(seconds - t());
    }
    void start(const Track& track) {
        current = track;
        bot.handle(StationEvent::trackStarted(track));
    }
    void viewer(const QString& text, ScriptedChat& on) {
        ASSERT_TRUE(on.onMessage);
        on.onMessage(QStringLiteral("viewer"), text);
    }

    ManualScheduler scheduler;
    ScriptedChat twitch{QStringLiteral("twitch"), scheduler};
    ScriptedChat kick{QStringLiteral("kick"), scheduler};
    std::optional<Track> current;
    std::optional<Track> previous;
    QString show;
    QString djName;
    QString liveURL;
    bool online = true;
    QStringList logs;
    ChatBot bot;
    Timer ticker = scheduler.every(0.5, [this] { bot.tick(); });
};

inline Track track(const QString& artist, const QString& title) {
    Track t(artist, title);
    t.key = t.defaultKey();
    return t;
}

}  // namespace groovra::test
