/*
 * Fetches shout-outs from the relay and releases them one at a time to the overlay, chat and log.
 * tick() drives both halves: poll() starts a fetch whose answer take() filters into queue_, and
 * showNext() removes from its front. Showing depends on the queue and its own timer, so waiting
 * shout-outs still appear while a request is out. follow() runs before the marker or queue is
 * used, which ties both to the page now in the settings.
 */
#include "publish/shouts.h"

#include "support/text.h"

#include <algorithm>

namespace groovra {

namespace {
QString pageOf(const LiveSettings& live) { return live.base() + u'\n' + live.handle; }
}  // namespace

json::Json Shouts::message(const QString& name, const QString& detail) {
    return {{"type", "shout"}, {"name", json::utf8(name)}, {"detail", json::utf8(detail)}, {"seconds", 8}};
}

void Shouts::tick() {
    poll();
    showNext();
}

void Shouts::follow() {
    const QString now = pageOf(context.settings().live);
    if (now == page) return;
    page = now;
    after_.clear();
    queue_.clear();
}

void Shouts::poll() {
    follow();
    const AppSettings& s = context.settings();
    if (!s.live.ready() || !s.live.members || !s.live.shoutouts) return;
    if (!context.setlog().active() || !online() || busy) return;
    const Instant t = context.clock->now();
    if (t - lastPoll < pollSeconds) return;
    // Set before the request goes out, so a failed poll waits the full interval too.
    lastPoll = t;
    busy = true;
    const QString path = QStringLiteral("/api/shouts?handle=") + Relay::encode(s.live.handle) +
                         QStringLiteral("&after=") + Relay::encode(after_);
    // The page goes along by value, as the settings may name another one by the time the answer
    // arrives.
    detached(fetch(s.live.base(), path, page), context.log, QStringLiteral("The shout-out poll"));
}

QCoro::Task<> Shouts::fetch(QString base, QString path, QString asked) {
    // This object may be destroyed during the await, so no member is touched afterwards until the
    // guard has been checked.
    const std::weak_ptr<bool> guard = alive;
    const RelayFrame frame = live.frame();
    const Relay::Answer answer = co_await frame.call(QStringLiteral("GET"), base, path);
    if (guard.expired()) co_return;
    // Cleared before the page comparison; otherwise an answer for a former page would block later
    // polls for good.
    busy = false;
    // An answer for a page the settings have moved away from belongs to nobody.
    follow();
    if (asked != page) co_return;
    take(answer);
}

void Shouts::take(const Relay::Answer& answer) {
    if (answer.status != 200) return;
    // The marker moves on before the list is checked, so a malformed batch is not requested again
    // from the old marker.
    if (const QString last = json::text(answer.body, "last"); !last.isEmpty()) after_ = last;
    const auto list = answer.body.find("shouts");
    if (list == answer.body.end() || !list->is_array() ||
        !std::all_of(list->begin(), list->end(), [](const json::Json& e) { return e.is_object(); }))
        return;
    const QStringList blocked = context.settings().live.blockedList();
    for (const json::Json& item : *list) {
        const Shout shout = Shout::fromJson(item);
        if (shout.name.isEmpty()) continue;
        const QString name = text::lower(shout.name);
        // Matches inside the name as well: a blocked "cat" also stops "Catherine".
        if (std::any_of(blocked.begin(), blocked.end(), [&](const QString& word) { return name.contains(word); }))
            continue;
        // A full queue keeps its older entries and drops the newcomer, which the marker has
        // already passed.
        if (queue_.size() >= queueLimit) continue;
        queue_.append(shout);
    }
}

void Shouts::showNext() {
    follow();
    const Instant t = context.clock->now();
    if (queue_.isEmpty() || t < nextAt) return;
    const Shout shout = queue_.takeFirst();
    // Counted from this showing rather than from when it was due, so a late tick causes no burst.
    nextAt = t + showSeconds;
    broadcast(message(shout.name, shout.detail()));
    if (context.settings().chat.enabled) say(shout.chatLine());
    lastWelcome_ = shout.chatLine();
    if (context.log) context.log(QStringLiteral("Welcome back: ") + shout.name + QStringLiteral(", ") + shout.detail());
}

void Shouts::test() {
    broadcast(message(QStringLiteral("Night Owl"), QStringLiteral("5th show \u00b7 3 in a row \u00b7 Crate Digger")));
}

}  // namespace groovra
