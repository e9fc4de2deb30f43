#pragma once

#include "model/controller_context.h"
#include "publish/live_page.h"
#include "publish/shout.h"
#include "support/json.h"
#include "support/time.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace groovra {

// Returning members of the live page, welcomed on the overlay and in chat. While a set runs
// the relay is asked every 10 seconds for new shout-outs; they wait in a short queue and are
// shown one every 10 seconds at most.
class Shouts {
public:
    Shouts(ControllerContext context, LivePage& live) : context(std::move(context)), live(live) {}
    Shouts(const Shouts&) = delete;
    Shouts& operator=(const Shouts&) = delete;

    // Set by the Station: whether the network is usable, the message to every WebSocket
    // client, and the chat engine's say().
    std::function<bool()> online = [] { return true; };
    std::function<void(const json::Json&)> broadcast = [](const json::Json&) {};
    std::function<void(const QString&)> say = [](const QString&) {};

    static constexpr int queueLimit = 20;
    static constexpr double pollSeconds = 10;
    static constexpr double showSeconds = 10;

    // poll(), then showNext(): the integrations tick's share.
    void tick();
    // Asks the relay for new shout-outs when a poll is due.
    void poll();
    // Shows the next queued shout-out when its turn has come.
    void showNext();
    // The sample welcome, on the overlay only.
    void test();

    // The relay's marker of the newest shout-out fetched.
    const QString& after() const { return after_; }
    const QList<Shout>& queue() const { return queue_; }
    const QString& lastWelcome() const { return lastWelcome_; }

    // The overlay message for a shout-out.
    static json::Json message(const QString& name, const QString& detail);

private:
    // A new relay address or handle is another page: its marker and queue start afresh.
    void follow();
    QCoro::Task<> fetch(QString base, QString path, QString page);
    void take(const Relay::Answer& answer);

    ControllerContext context;
    LivePage& live;
    QString page;  // the relay address and handle the marker and queue belong to
    QString after_;
    QList<Shout> queue_;
    bool busy = false;
    Instant lastPoll = Instant::distantPast();
    Instant nextAt = Instant::distantPast();
    QString lastWelcome_;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace groovra
