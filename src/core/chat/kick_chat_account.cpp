/*
 * Signs a Kick account in through a relay, posts chat messages and the stream title to Kick's API,
 * and reads viewer chat by polling the relay's inbox. connect() sends the user to the browser;
 * finish() trades the returned code for a token, looks up the channel, keeps both and starts the
 * reader if start() was called earlier. A reader run subscribes to chat events first, then
 * alternates a pause with one inbox read until it is cancelled or the account is gone. Requests to
 * Kick and to the inbox after sign-in get their bearer from access(). The tasks can outlive the
 * account, so they hold a lifetime guard and their own copies, and check the guard before touching
 * members again.
 */
#include "chat/kick_chat_account.h"

#include "model/live_settings.h"

#include <coroutine>
#include <cstdint>
#include <limits>
#include <utility>

#ifndef GROOVRA_KICK_CLIENT_ID
#define GROOVRA_KICK_CLIENT_ID ""
#endif

namespace groovra {

namespace {

const QString kSlot = QStringLiteral("kick");
const QString kAPIPath = QStringLiteral("/public/v1");
const QString kScope = QStringLiteral("user:read channel:read channel:write chat:write events:subscribe");
constexpr double kReadPause = 3;
// Seconds before expiry at which a token counts as due for refresh. The session and access() must
// use the same value: access() uses it to foresee a refresh and keep it away from a relay that is
// not https.
constexpr double kRefreshMargin = 120;

// One call makes one request: repeating a chat post inside the client could show it twice. A
// failed post is reported as false instead, and the chat engine decides when to try again.
ApiClient::Options noRetries() {
    ApiClient::Options o;
    o.retry.maxRetries = 0;
    return o;
}

// A whole decimal number that fits 64 bits, with an optional sign.
std::optional<std::int64_t> wholeNumber(const QString& text) {
    // The sign is dropped only for the digit check; the conversion below reads the whole text, so
    // "-5" gives -5. A lone "+" leaves nothing and is refused. The check matters because
    // toLongLong alone would accept surrounding white space.
    const QString digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.mid(1) : text;
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    // Too many digits end here: 9223372036854775807 passes, 9223372036854775808 clears ok.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return std::int64_t(value);
}

// The channel's broadcaster id exactly as Kick wrote it: an integer, never through a double.
std::optional<std::int64_t> broadcasterID(const json::Json& channel) {
    const auto it = channel.find("broadcaster_user_id");
    if (it == channel.end()) return std::nullopt;
    // The unsigned case comes first because an unsigned value also counts as an integer; read
    // directly as signed, one above the 64-bit signed maximum would wrap to a negative id.
    // Fractions and strings fall through to none.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

const QString KickChatAccount::needsRelay = QStringLiteral("Kick sign-in needs the live page relay address in Settings.");

QString KickChatAccount::builtInClientID() { return QStringLiteral(GROOVRA_KICK_CLIENT_ID); }

// One run of the chat reader. stop() ends it at once, also in the middle of its pause.
struct KickChatAccount::Reader {
    // Never goes back to false: a new run gets a new Reader, so an old loop still waiting for an
    // answer cannot come back to life.
    bool cancelled = false;
    Timer timer;
    // Set only while the loop is paused. Whoever wakes the loop, the timer or cancel(), empties it
    // first, so a coroutine is never resumed twice.
    std::coroutine_handle<> sleeper;

    void cancel() {
        // The flag must be set before the resume, which runs the loop inside this call: it sees
        // the flag and returns instead of reading once more.
        cancelled = true;
        timer.cancel();
        if (auto h = std::exchange(sleeper, {})) h.resume();
    }

    struct Pause {
        Reader* reader;
        Scheduler* scheduler;
        double seconds;
        bool await_ready() const noexcept { return reader->cancelled; }
        void await_suspend(std::coroutine_handle<> h) {
            reader->sleeper = h;
            // The timer belongs to the reader, so the pointer outlives it.
            reader->timer = scheduler->after(seconds, [r = reader] {
                if (auto waiting = std::exchange(r->sleeper, {})) waiting.resume();
            });
        }
        void await_resume() const noexcept {}
    };
};

KickChatAccount::KickChatAccount(ServiceContext c)
    : context(std::move(c)),
      core(*this, context,
           [] {
               OAuthSession::Config k;
               k.slot = kSlot;
               k.refreshMargin = kRefreshMargin;
               return k;
           }()),
      relayAPI(context, ServiceEndpoints::relay, noRetries()),
      kickAPI(context, ServiceEndpoints::kickAPI, noRetries()) {
    clientID = context.endpoints.clientID(ServiceEndpoints::kickApp, builtInClientID());
    // The two closures below need the account and its finished core, so they are set here and not
    // in the configuration passed to the core above.
    OAuthSession::Config& k = core.session().config();
    // Code and refresh exchanges go to the relay as JSON, with neither client id nor bearer;
    // the session calls this only from the account's own calls, while it lives.
    k.tokenRequest = [this](const OAuthSession::Fields& grant) {
        json::Json body = json::Json::object();
        for (const auto& [key, value] : grant) body[json::utf8(key)] = json::utf8(value);
        return Net::json(QStringLiteral("POST"), relayClient().url(QStringLiteral("/api/kick/token")).toString(), body);
    };
    // A session copy held by a running refresh can outlive the account, hence the guard before the
    // core is used.
    k.onRefused = [this, alive = core.guard()] {
        if (alive) core.tell(QStringLiteral("Kick signed Groovra out. Connect again."));
    };
}

// Wakes a paused loop while the members still exist, so it ends here. A loop waiting for a network
// answer finds its reader cancelled when the answer comes.
KickChatAccount::~KickChatAccount() { stopReading(); }

const ApiClient& KickChatAccount::relayClient() {
    // The relay address is a public field that can change at any time, so it is copied in at each
    // use.
    relayAPI.options().base = relay;
    return relayAPI;
}

// The client id is checked before the relay, so a missing id is the reason given when both are
// wrong. On success the browser step is under way and the sign-in is completed by finish().
Result<QString> KickChatAccount::connect(const QString& redirect) {
    const QString refused = clientID.isEmpty() ? QStringLiteral("Kick sign-in isn't set up in this build.")
                            : !httpsRelay()    ? needsRelay
                                               : QString();
    if (!refused.isEmpty()) {
        core.tellLater(refused);
        return fail(refused);
    }
    return core.startBrowser(redirect, QUrl(context.endpoints.base(ServiceEndpoints::kickID) + QStringLiteral("/oauth/authorize")),
                             {{QStringLiteral("client_id"), clientID},
                              {QStringLiteral("response_type"), QStringLiteral("code")},
                              {QStringLiteral("scope"), kScope}});
}

QCoro::Task<bool> KickChatAccount::finish(QString code, QString state, QString redirect) {
    // The code and verifier go only to an https relay, even when it changed since the start.
    if (!httpsRelay()) {
        core.tell(needsRelay);
        co_return false;
    }
    const std::optional<AccountSignIn::Exchange> exchange = co_await core.exchange(code, state, redirect);
    if (!exchange) co_return false;
    const OAuthSession::Grant& grant = exchange->grant;
    if (!grant.token) {
        core.tell(QStringLiteral("Kick sign-in didn't finish (%1).")
                      .arg(grant.answer.status == 0 ? QStringLiteral("no connection to the relay")
                                                    : QStringLiteral("error ") + QString::number(grant.answer.status)));
        co_return false;
    }
    // A copy, because the channel id and login are added before it is kept. Nothing is stored
    // until the id is known: posting and inbox reads both need it.
    OAuthToken token = *grant.token;
    const Lifeline::Guard alive = core.guard();
    const ApiClient api = kickAPI;
    const Net::Response answer = co_await api.send(
        Net::json(QStringLiteral("GET"), api.url(kAPIPath + QStringLiteral("/channels")).toString(), std::nullopt, token.access));
    // While Kick answered, the account may have gone or this sign-in may have stopped being the
    // current one; its token must not be kept then.
    if (!alive || !core.current(exchange->id)) co_return false;
    const json::Json object = Net::obj(answer.data);
    const auto data = object.find("data");
    std::optional<std::int64_t> id;
    // The order of the tests matters: front() may only be called once the data is known to be a
    // non-empty array.
    if (answer.status == 200 && data != object.end() && data->is_array() && !data->empty() && data->front().is_object())
        id = broadcasterID(data->front());
    if (!id) {
        core.tell(QStringLiteral("Kick signed in, but didn't say which channel is yours (error %1).").arg(answer.status));
        co_return false;
    }
    token.userID = QString::number(*id);
    const auto slug = data->front().find("slug");
    // Without a text slug the id stands in: channel 42 gets the login "42".
    token.login = slug != data->front().end() && slug->is_string() ? json::text(data->front(), "slug") : token.userID;
    core.keep(exchange->id, token);
    log(QStringLiteral("Kick: signed in as ") + token.login);
    onChange();
    // Covers start() having been called before there was a token; otherwise a later start() begins
    // the reading.
    if (running_) startReading();
    co_return true;
}

QCoro::Task<std::optional<QString>> KickChatAccount::access() {
    const std::optional<OAuthToken>& token = core.token();
    // None means no sign-in. With the 120 second margin and a relay that is not https, a token
    // with 90 seconds left is returned as it is, while one with 200 seconds left goes on to the
    // session.
    if (!token) co_return std::nullopt;
    // Only an https relay gets the refresh token; without one the old token is used on.
    if (token->expiresWithin(context.clock->now(), kRefreshMargin) && !httpsRelay()) co_return std::optional<QString>(token->access);
    // The session keeps what its refresh needs, so this may end after the account.
    OAuthSession session = core.session();
    co_return co_await session.validToken();
}

// Leaves running_ as it was, so a new sign-in resumes reading without another start().
void KickChatAccount::disconnect() {
    core.signOut();
    subscribed_ = false;
    stopReading();
}

QString KickChatAccount::statusText() const {
    // A note from the sign-in core hides the normal status for as long as it is set.
    if (!core.note().isEmpty()) return core.note();
    const std::optional<OAuthToken>& token = core.token();
    if (!token)
        return relay.isEmpty() ? QStringLiteral("Needs the live page relay address first.") : QStringLiteral("Not connected.");
    QString text = QStringLiteral("Connected as ") + token->login + u'.';
    if (!subscribed_) text += QStringLiteral(" Posting works. Chat commands are not being read yet.");
    return text;
}

ChatAccountState KickChatAccount::state() const {
    ChatAccountState s;
    s.connected = s.signedIn = connected();
    s.status = statusText();
    if (const auto& token = core.token()) s.login = token->login;
    s.commands = subscribed_;
    return s;
}

void KickChatAccount::start() {
    if (running_) return;
    // Set even without a token: finish() looks at it to decide whether to start the reader.
    running_ = true;
    if (core.token()) startReading();
}

void KickChatAccount::stop() {
    running_ = false;
    stopReading();
}

void KickChatAccount::stopReading() {
    // The local pointer keeps the Reader alive through cancel(): the resumed loop may finish and
    // drop its own share while cancel() is still running. The member is emptied first, so a second
    // call does nothing.
    if (const std::shared_ptr<Reader> r = std::exchange(reader, nullptr)) r->cancel();
}

void KickChatAccount::startReading() {
    stopReading();
    // A new run starts without a position, and its first good inbox answer only sets one.
    primed = false;
    lastID.clear();
    reader = std::make_shared<Reader>();
    const Lifeline::Guard alive = core.guard();
    // The loop gets the guard, reader and scheduler as its own copies, so it can still check them
    // once the account is gone.
    detached(readLoop(this, alive, reader, context.scheduler),
             [this, alive](const QString& line) {
                 if (alive) log(line);
             },
             QStringLiteral("Kick chat reader"));
}

QCoro::Task<> KickChatAccount::readLoop(KickChatAccount* self, Lifeline::Guard alive,
                                        std::shared_ptr<Reader> reader, Scheduler* scheduler) {
    co_await self->subscribe(reader);
    // Each pause starts when the previous answer is in, so reads never overlap.
    while (!reader->cancelled && alive) {
        Reader::Pause pause{reader.get(), scheduler, kReadPause};
        co_await pause;
        // The pause may have ended through cancel() or after the account went, so self is not
        // touched before this check.
        if (reader->cancelled || !alive) co_return;
        co_await self->readInbox(reader);
    }
}

QCoro::Task<> KickChatAccount::subscribe(std::shared_ptr<Reader> r) {
    const Lifeline::Guard alive = core.guard();
    const std::optional<QString> bearer = co_await access();
    if (!alive || r->cancelled || !bearer) co_return;
    const json::Json body = {{"events", json::Json::array({{{"name", "chat.message.sent"}, {"version", 1}}})},
                             {"method", "webhook"}};
    const ApiClient api = kickAPI;
    const Net::Response answer = co_await api.send(Net::json(
        QStringLiteral("POST"), api.url(kAPIPath + QStringLiteral("/events/subscriptions")).toString(), body, *bearer));
    if (!alive || r->cancelled) co_return;
    const bool accepted = answer.status == 200 || answer.status == 201;
    // Listeners hear only of a real change. The loop subscribes once per run, and while this is
    // false readInbox() returns without asking the relay.
    if (accepted != subscribed_) {
        subscribed_ = accepted;
        onChange();
    }
    if (!accepted) log(QStringLiteral("Kick: chat subscription answered ") + QString::number(answer.status));
}

QCoro::Task<> KickChatAccount::readInbox(std::shared_ptr<Reader> r) {
    const Lifeline::Guard alive = core.guard();
    if (!core.token()) co_return;
    // Copied, because the stored token can be replaced or removed during the waits below.
    const OAuthToken token = *core.token();
    if (!httpsRelay() || !subscribed_) co_return;
    const std::optional<QString> bearer = co_await access();
    if (!alive || r->cancelled || !bearer) co_return;
    const ApiClient api = relayClient();
    const QString path = QStringLiteral("/api/kick/inbox?broadcaster=") + Net::query(token.userID) +
                         QStringLiteral("&after=") + Net::query(lastID);
    const Net::Response answer =
        co_await api.send(Net::json(QStringLiteral("GET"), api.url(path).toString(QUrl::FullyEncoded), std::nullopt, *bearer));
    // A failed read leaves lastID alone, so the next one asks from the same place.
    if (!alive || r->cancelled || answer.status != 200) co_return;
    const json::Json object = Net::obj(answer.data);
    const auto messages = object.find("messages");
    if (messages == object.end() || !messages->is_array()) co_return;
    // One malformed entry drops the whole answer, before lastID moves.
    for (const json::Json& m : *messages)
        if (!m.is_object()) co_return;
    // Moved on before delivery: if a handler ends this run midway, the rest of the batch is
    // dropped. An empty value keeps the old position.
    if (const QString last = json::text(object, "last"); !last.isEmpty()) lastID = last;
    if (!primed) {
        // What was said before the reader started is never answered.
        primed = true;
        co_return;
    }
    const QString own = token.login.toLower();
    for (const json::Json& m : *messages) {
        const QString user = json::text(m, "user");
        const QString text = json::text(m, "text");
        if (text.isEmpty()) continue;
        // The bot posts from this same account, so its own "Now playing: ..." must not count as
        // viewer activity. A line such as "!id" passes, so the channel owner can use commands too.
        if (user.toLower() == own && !text.startsWith(u'!')) continue;
        if (onMessage) onMessage(user, text);
        // The handler may have stopped the reader or removed the account.
        if (!alive || r->cancelled) co_return;
    }
}

QCoro::Task<bool> KickChatAccount::send(QString text) {
    const Lifeline::Guard alive = core.guard();
    // A wait asked for by an earlier refusal must not be taken for this post's.
    retryAfter_.reset();
    if (!core.token()) co_return false;
    const OAuthToken token = *core.token();
    const std::optional<QString> bearer = co_await access();
    if (!alive || !bearer) co_return false;
    // The id is kept as text but sent as a JSON number; text that is not a whole number stops the
    // post here.
    const std::optional<std::int64_t> id = wholeNumber(token.userID);
    if (!id) co_return false;
    const json::Json body = {{"content", json::utf8(Graphemes::left(text, 500))},
                             {"type", "user"},
                             {"broadcaster_user_id", *id}};
    const ApiClient api = kickAPI;
    const Net::Response answer = co_await api.send(
        Net::json(QStringLiteral("POST"), api.url(kAPIPath + QStringLiteral("/chat")).toString(), body, *bearer));
    if (mayHaveArrived(answer)) {
        // Posting it again could show it twice.
        if (alive) log(QStringLiteral("Kick: no answer to a chat message; it may be in chat, so it is not posted again."));
        co_return true;
    }
    if (answer.status != 200) {
        // Only 429 and server errors set a wait; after a 400, for example, retryAfter() stays
        // empty.
        if (alive && (answer.status == 429 || answer.status >= 500)) retryAfter_ = retryAfterSeconds(answer);
        co_return false;
    }
    const json::Json object = Net::obj(answer.data);
    const auto data = object.find("data");
    if (data == object.end() || !data->is_object()) co_return true;
    const auto sent = data->find("is_sent");
    // Only an explicit is_sent of false counts as refused. A 200 answer with the field missing or
    // not a boolean counts as posted, since a repeat could show the message twice.
    co_return !(sent != data->end() && sent->is_boolean() && !sent->get<bool>());
}

// Unlike in send(), a lost answer counts as failure: setting the same title again does no harm,
// while a chat line would appear twice.
QCoro::Task<bool> KickChatAccount::setTitle(QString title) {
    const Lifeline::Guard alive = core.guard();
    if (!core.token()) co_return false;
    const std::optional<QString> bearer = co_await access();
    if (!alive || !bearer) co_return false;
    const json::Json body = {{"stream_title", json::utf8(Graphemes::left(title, 140))}};
    const ApiClient api = kickAPI;
    const Net::Response answer = co_await api.send(
        Net::json(QStringLiteral("PATCH"), api.url(kAPIPath + QStringLiteral("/channels")).toString(), body, *bearer));
    // No guard check is needed after this wait, as only the local answer is read.
    co_return answer.status == 200 || answer.status == 204;
}

}  // namespace groovra
