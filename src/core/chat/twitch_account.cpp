/*
 * Runs the Twitch sign-in, the chat socket and the posts for one account with callbacks and
 * coroutines. connect() starts deviceFlow(), which shows a code, waits for the grant, asks
 * whoAmI() for the account and passes the token to finishSignIn(); that opens the socket if
 * start() was called before. The socket's welcome frame leads to subscribe(), and its success sets
 * socketUp. Sockets are told apart by generation: a callback or answer carrying an older number is
 * dropped. After a loss, lost() plans the next openSocket() with a growing delay.
 */
#include "chat/twitch_account.h"

#include "model/live_settings.h"

#include <algorithm>

#ifndef GROOVRA_TWITCH_CLIENT_ID
#define GROOVRA_TWITCH_CLIENT_ID ""
#endif

namespace groovra {

namespace {

const QString kBaseScopes = QStringLiteral("user:read:chat user:write:chat");
const QString kScopesField = QStringLiteral("scopes");
const QString kTitleScope = QStringLiteral("channel:manage:broadcast");
const QString kTimedOut = QStringLiteral("The Twitch code wasn't used in time. Connect again for a new one.");
const QString kNoConnection = QStringLiteral("No connection to Twitch.");
constexpr int kGoingAway = 1001;
// These times are in seconds. With the default keepalive of 30 and the grace of 10, a socket
// counts as dead after more than 40 seconds of silence; as watch() looks every 5 seconds, that is
// noticed at about 45 at the latest.
constexpr double kWatchPeriod = 5;
constexpr double kSilenceGrace = 10;
constexpr double kFirstRetry = 2;
constexpr double kLongestRetry = 60;
constexpr double kDefaultKeepalive = 30;

OAuthSession::Config sessionConfig() {
    OAuthSession::Config config;
    config.slot = QStringLiteral("twitch");
    config.refreshMargin = 120;
    config.slowDownStep = 0;  // slow_down keeps the interval
    return config;
}

}  // namespace

QString TwitchAccount::builtInClientID() { return QStringLiteral(GROOVRA_TWITCH_CLIENT_ID); }

// The initializers of core and api read the member context, so it has to stay declared before them
// in the class.
TwitchAccount::TwitchAccount(ServiceContext c, TwitchSocketFactory s)
    : context(std::move(c)),
      sockets(std::move(s)),
      core(*this, context, sessionConfig()),
      api(context, ServiceEndpoints::twitchAPI) {
    const ServiceEndpoints& table = context.endpoints;
    // The addresses must be filled in before setClientID() below, because configure() builds the
    // token and device URLs from idBase; with idBase still empty, they would be bare paths.
    idBase = table.base(ServiceEndpoints::twitchID) + QStringLiteral("/oauth2");
    apiBase = table.base(ServiceEndpoints::twitchAPI) + QStringLiteral("/helix");
    socketURL = table.base(ServiceEndpoints::twitchEventSub) + QStringLiteral("/ws");
    activationPage = table.base(ServiceEndpoints::twitchSite) + QStringLiteral("/activate");

    OAuthSession::Config& config = core.session().config();
    // Runs when the session reports a refusal. The guard is tested before any member is touched,
    // as the callback may outlive the account.
    config.onRefused = [this, alive = core.guard()] {
        if (!alive) return;
        core.setNote(QStringLiteral("Twitch signed Groovra out. Connect again."));
        closeSocket();
        changed();
    };
    ApiClient::Options& options = api.options();
    options.label = QStringLiteral("Twitch");
    options.retry.maxRetries = 0;  // nothing is sent twice
    // The token is asked from the session through validToken() instead of being stored as text
    // here, so a refreshed token needs no change to the options.
    options.bearer = [session = core.session()]() mutable { return session.validToken(); };
    setClientID(table.clientID(ServiceEndpoints::twitchApp, builtInClientID()));
}

TwitchAccount::~TwitchAccount() = default;

void TwitchAccount::setClientID(const QString& id) {
    clientID_ = id;
    configure();
}

// Copies the current addresses, scopes and client id into the session and the API client. It runs
// again before a sign-in and before each call(), because the address fields are public and
// wantTitle can change after construction.
void TwitchAccount::configure() {
    OAuthSession::Config& config = core.session().config();
    config.tokenURL = QUrl(idBase + QStringLiteral("/token"));
    config.deviceURL = QUrl(idBase + QStringLiteral("/device"));
    config.deviceFields = {{kScopesField, scopes()}};
    // Captures a copy of the id, so a later change of clientID_ reaches the session through
    // another configure().
    config.clientFields = [id = clientID_] { return OAuthSession::Fields{{QStringLiteral("client_id"), id}}; };
    api.options().headers = {{QStringLiteral("Client-Id"), clientID_}};
}

QString TwitchAccount::scopes() const { return wantTitle ? kBaseScopes + u' ' + kTitleScope : kBaseScopes; }

// Looks for the scope in the text deviceFlow() stored with the token, not in what scopes() would
// ask for now. Turning wantTitle on after signing in therefore gives no permission until the user
// signs in again.
bool TwitchAccount::hasTitlePermission() const {
    return core.token() && core.token()->extra.contains(kTitleScope);
}

// --- Sign-in ----------------------------------------------------------------------------

Result<QString> TwitchAccount::connect(const QString&) {
    // Taking a new id comes first, before the client id check, so a sign-in still waiting from an
    // earlier connect() sees that it is no longer current.
    const std::uint64_t id = core.begin();
    core.setNote({});
    if (clientID_.isEmpty()) {
        const QString text = QStringLiteral("Twitch sign-in isn't set up in this build.");
        core.tell(text);
        return fail(text);
    }
    // The flow goes on by itself after this returns. The empty string means there is no address to
    // open yet; the code and page appear later through pending() and statusText().
    detached(deviceFlow(id), log, QStringLiteral("Twitch sign-in"));
    return QString();
}

QCoro::Task<> TwitchAccount::deviceFlow(std::uint64_t id) {
    // Every step after an answer checks that this sign-in is still the current one: a
    // cancelled or replaced sign-in ends without a word.
    const Lifeline::Guard alive = core.guard();
    configure();
    // The scope text is taken once, before the first wait. The same text goes into the poll and
    // into the stored token, even if wantTitle changes while the user is typing the code.
    const QString scope = scopes();
    const OAuthSession::DeviceStart start = co_await core.session().startDeviceSignIn();
    if (!alive || !core.current(id)) co_return;
    if (!start.code) {
        // Status 0 stands for no answer at all, so it gets the connection text instead of an error
        // number.
        core.tell(start.answer.status == 0
                      ? kNoConnection
                      : QStringLiteral("Twitch didn't start the sign-in (error %1).").arg(start.answer.status));
        co_return;
    }
    const OAuthSession::DeviceCode code = *start.code;
    // From here statusText() shows the page and the code. An answer without an address falls back
    // to activationPage.
    pending_ = PendingSignIn{code.userCode, code.verificationURI.isEmpty() ? activationPage : code.verificationURI};
    onChange();

    OAuthSession::Fields fields;
    fields[kScopesField] = scope;
    const OAuthSession::Grant grant = co_await core.session().pollDeviceSignIn(code, fields);
    if (!alive || !core.current(id)) co_return;
    if (grant.token) {
        OAuthToken token = *grant.token;
        token.extra = scope;
        // The grant doesn't name the account, but subscribe(), send() and setTitle() need its user
        // id. The token is therefore not kept until that id is known.
        const auto who = co_await whoAmI(token.access);
        if (!alive || !core.current(id)) co_return;
        if (who) {
            token.userID = who->first;
            token.login = who->second;
            finishSignIn(id, std::move(token));
            co_return;
        }
        pending_.reset();
        core.tell(QStringLiteral("Twitch didn't say which account signed in. Connect again."));
        co_return;
    }
    if (pending_) {
        pending_.reset();
        core.tell(kTimedOut);
    }
}

// Asks who owns an access token and gives the pair of user id and login. The request goes straight
// through the transport with the token given, because this token isn't in the session yet and the
// API client would use the session's. An answer without a usable id gives none; one with id 42 but
// no login gives 42 for both.
QCoro::Task<std::optional<std::pair<QString, QString>>> TwitchAccount::whoAmI(QString access) {
    // The transport and the request live in the coroutine, and no member is read after the wait.
    // The caller checks whether the account still exists.
    const Net::Transport transport = context.transport;
    const Net::Request request = Net::json(QStringLiteral("GET"), apiBase + QStringLiteral("/users"), std::nullopt,
                                           access, {{QStringLiteral("Client-Id"), clientID_}});
    const Net::Response answer = co_await transport(request);
    if (answer.status != 200) co_return std::nullopt;
    const json::Json object = Net::obj(answer.data);
    const auto data = object.find("data");
    if (data == object.end() || !data->is_array() || data->empty() || !(*data)[0].is_object()) co_return std::nullopt;
    const json::Json& first = (*data)[0];
    const std::optional<QString> userID = json::textAt(first, "id");
    if (!userID) co_return std::nullopt;
    co_return std::make_pair(*userID, json::textAt(first, "login").value_or(*userID));
}

// Makes the new token the account's own. If keep() refuses it for this id, the pending code, the
// socket and the status stay untouched.
void TwitchAccount::finishSignIn(std::uint64_t id, OAuthToken token) {
    if (!core.keep(id, token)) return;
    pending_.reset();
    log(QStringLiteral("Twitch: signed in as ") + token.login);
    onChange();
    // A start() that came before the sign-in opened nothing, since openSocket() needs a token;
    // this makes up for it.
    if (running_) openSocket();
}

// The socket is closed last, so a change notice sent by closeSocket() comes after the sign-out and
// after the code has gone.
void TwitchAccount::disconnect() {
    core.signOut();
    pending_.reset();
    closeSocket();
}

QCoro::Task<Net::Response> TwitchAccount::call(QString method, QString path, std::optional<json::Json> body) {
    configure();
    // The request runs on a copy of the client held by this coroutine, so changes to the options
    // during the wait don't reach a request under way.
    const ApiClient client = api;
    co_return co_await client.send(Net::json(method, apiBase + path, body));
}

// --- Status -----------------------------------------------------------------------------

QString TwitchAccount::statusText() const {
    // The order decides what the user sees: a code waiting to be entered comes before a note, and
    // a note before the signed-in texts. A note left in place therefore hides the connected text,
    // which is why subscribe() clears it on success.
    if (pending_) {
        QString shown = pending_->url;
        shown.replace(QStringLiteral("https://www."), QString());
        shown.replace(QStringLiteral("https://"), QString());
        return QStringLiteral("Go to %1 and enter %2.").arg(shown, pending_->code);
    }
    if (!core.note().isEmpty()) return core.note();
    const auto& token = core.token();
    if (!token) return QStringLiteral("Not connected.");
    if (socketUp) return QStringLiteral("Connected as %1.").arg(token->login);
    return QStringLiteral("Signed in as %1. Connecting to chat.").arg(token->login);
}

ChatAccountState TwitchAccount::state() const {
    ChatAccountState s;
    // connected also needs a chat subscription, while signedIn needs just a token, so the two
    // differ while the socket is being opened.
    s.connected = connected();
    s.signedIn = signedIn();
    s.status = statusText();
    if (core.token()) s.login = core.token()->login;
    if (pending_) {
        s.code = pending_->code;
        s.url = pending_->url;
    }
    s.titlePermission = hasTitlePermission();
    return s;
}

void TwitchAccount::changed() { core.changed(); }

// Runs fn after the delay unless the account has gone by then. Timers that are no longer active
// are dropped on each call, so repeated reconnections don't make the list grow without end.
void TwitchAccount::later(double seconds, std::function<void()> fn) {
    std::erase_if(timers, [](const Timer& t) { return !t.active(); });
    timers.push_back(context.scheduler->after(seconds, [alive = core.guard(), fn = std::move(fn)] {
        if (alive) fn();
    }));
}

// --- Chat socket ------------------------------------------------------------------------

void TwitchAccount::start() {
    // A second start() must not open another socket, as openSocket() would close the one in use.
    if (running_) return;
    running_ = true;
    if (signedIn()) openSocket();
}

void TwitchAccount::stop() {
    // Cleared before the socket is closed: a reconnection already planned ends in openSocket(),
    // which does nothing while running_ is false.
    running_ = false;
    closeSocket();
}

void TwitchAccount::closeSocket() {
    // Raising the number first makes late frames, lost calls and subscription answers of this
    // socket stale, so closing on purpose plans no reconnection.
    ++generation;
    watchTimer.cancel();
    if (socket) {
        socket->close(kGoingAway);
        socket.reset();
    }
    // A notice is sent just when chat was up, so closing twice reports one change.
    if (socketUp) {
        socketUp = false;
        changed();
    }
}

// Replaces the current socket with a new one, under a new number. It is also the target of planned
// reconnections, so the running and signed-in checks are made here and not where the timer is set.
void TwitchAccount::openSocket(const std::optional<QString>& url) {
    if (!running_ || !signedIn()) return;
    const std::uint64_t number = ++generation;
    if (socket) {
        socket->close(kGoingAway);
        socket.reset();
    }
    const QUrl address(url.value_or(socketURL), QUrl::StrictMode);
    // The address is tested before the factory is called, so a factory supplied from outside gets
    // no address the rule refuses.
    if (twitchSocketAddressAllowed(address) && sockets) socket = sockets(address, context.endpoints.tlsConfiguration());
    if (!socket) {
        // An address that cannot be opened fails like a socket that cannot connect.
        lost(number);
        return;
    }
    // Silence is measured from the opening, so a socket that connects but sends nothing is also
    // caught by watch(). Without this, the time of the previous socket's last frame would count.
    lastFrame = context.clock->now();
    const Lifeline::Guard alive = core.guard();
    socket->onFrame = [this, alive, number](const std::optional<QString>& text) {
        if (!alive || number != generation) return;
        // Any frame proves the connection is alive, including a binary one, whose content is
        // ignored.
        lastFrame = context.clock->now();
        if (text) frame(Net::obj(text->toUtf8()), number);
    };
    socket->onLost = [this, alive, number] {
        if (alive) lost(number);
    };
    watch(number);
}

// Acts on one chat frame according to its message_type. Types without a branch change nothing
// here, but their arrival has already renewed lastFrame.
void TwitchAccount::frame(const json::Json& message, std::uint64_t number) {
    const json::Json metadata = json::objectAt(message, "metadata");
    const json::Json payload = json::objectAt(message, "payload");
    const QString type = json::text(metadata, "message_type");
    if (type == u"session_welcome") {
        const json::Json session = json::objectAt(payload, "session");
        const auto seconds = session.find("keepalive_timeout_seconds");
        // The server's own interval replaces the default: a value of 10 makes watch() give up
        // after more than 20 seconds of silence. A missing or non-numeric value gives 30.
        keepalive_ = seconds != session.end() && seconds->is_number() ? seconds->get<double>() : kDefaultKeepalive;
        if (const auto id = json::textAt(session, "id")) detached(subscribe(*id, number), log, QStringLiteral("Twitch chat"));
    } else if (type == u"session_reconnect") {
        const auto target = json::textAt(json::objectAt(payload, "session"), "reconnect_url");
        if (!target) return;
        // Followed only to the same kind of address on the same host; otherwise the live
        // socket stays.
        const QUrl address(*target, QUrl::StrictMode);
        // The scheme and host must equal those of socketURL; the port and path may differ.
        const QUrl own(socketURL, QUrl::StrictMode);
        if (address.isValid() && !address.host().isEmpty() && address.scheme() == own.scheme() &&
            address.host() == own.host())
            openSocket(*target);
    } else if (type == u"notification") {
        const json::Json event = json::objectAt(payload, "event");
        const QString text = json::textAt(json::objectAt(event, "message"), "text").value_or(QString());
        // The display name is preferred, then the login, then an empty name; the message is passed
        // on in each case.
        const QString user =
            json::textAt(event, "chatter_user_name").value_or(json::textAt(event, "chatter_user_login").value_or(QString()));
        const std::optional<QString> sender = json::textAt(event, "chatter_user_id");
        const auto& token = core.token();
        // With a sender and a token, the ids decide. With just one of them missing the message
        // counts as someone else's and is passed on. For the account's own id, "!song" goes
        // through while "hello" stops at the next check.
        const bool own = sender && token ? *sender == token->userID : !sender && !token;
        // The streamer's commands are answered; the bot's own posts are not read back.
        if (own && !text.startsWith(u'!')) return;
        if (!text.isEmpty() && onMessage) onMessage(user, text);
    } else if (type == u"revocation") {
        core.tellLater(QStringLiteral("Twitch stopped sending chat to Groovra. Connect again."));
    }
}

// Asks for the channel's chat messages on the socket session just welcomed. The account reads its
// own channel, so the same id serves as broadcaster and reader. The arguments are taken by value
// because frame() returns before the answer comes.
QCoro::Task<> TwitchAccount::subscribe(QString session, std::uint64_t number) {
    const Lifeline::Guard alive = core.guard();
    if (!core.token()) co_return;
    const std::string user = json::utf8(core.token()->userID);
    const json::Json body = {{"type", "channel.chat.message"},
                             {"version", "1"},
                             {"condition", {{"broadcaster_user_id", user}, {"user_id", user}}},
                             {"transport", {{"method", "websocket"}, {"session_id", json::utf8(session)}}}};
    const QString method = QStringLiteral("POST"), path = QStringLiteral("/eventsub/subscriptions");
    const Net::Response answer = co_await call(method, path, body);
    // An answer for a socket already replaced or closed changes nothing.
    if (!alive || number != generation) co_return;
    // 409 means the subscription already exists, which serves as well as a new one. The retry
    // delay goes back to 2 seconds here and not when the socket opens, so sockets that open but
    // never get a subscription keep backing off.
    if (answer.status == 202 || answer.status == 409) {
        socketUp = true;
        retry_ = kFirstRetry;
        core.setNote({});
    } else {
        core.setNote(answer.status == 0 ? kNoConnection
                                        : QStringLiteral("Twitch didn't open chat (error %1).").arg(answer.status));
        log(QStringLiteral("Twitch: subscription failed, %1").arg(answer.status));
    }
    onChange();
}

// Plans one look at the socket, which then either plans the next or reports the loss. The number
// ends the chain of a replaced socket.
void TwitchAccount::watch(std::uint64_t number) {
    watchTimer = context.scheduler->after(kWatchPeriod, [this, alive = core.guard(), number] {
        if (!alive || number != generation || !running_) return;
        if (context.clock->now() - lastFrame > keepalive_ + kSilenceGrace)
            lost(number);
        else
            watch(number);
    });
}

void TwitchAccount::lost(std::uint64_t number) {
    // A socket may report both an error and a disconnect. The first report raises generation
    // below, so the second stops here and the delay is doubled once.
    if (number != generation) return;
    ++generation;
    watchTimer.cancel();
    if (socket) {
        // This can run inside the socket's own callback. It works because QtTwitchSocket calls a
        // copy of the handler, which outlives the socket being dropped here.
        socket->close(kGoingAway);
        socket.reset();
    }
    if (socketUp) {
        socketUp = false;
        changed();
    }
    if (!running_) return;
    // The delay used is the one from before the doubling: 2, 4, 8, 16 and 32 seconds, then 60 for
    // each further loss until a subscription succeeds.
    const double delay = retry_;
    retry_ = std::min(kLongestRetry, retry_ * 2);
    later(delay, [this] { openSocket(); });
}

// --- Posting ----------------------------------------------------------------------------

QCoro::Task<bool> TwitchAccount::send(QString text) {
    // The result tells the caller whether the message is settled, not whether it was shown: true
    // also covers a message that may have arrived and one Twitch dropped. False means it was not
    // posted.
    const Lifeline::Guard alive = core.guard();
    // Cleared first so that a wait from an earlier failure isn't taken for this one's.
    retryAfter_.reset();
    if (!core.token()) co_return false;
    const std::string user = json::utf8(core.token()->userID);
    const json::Json body = {
        {"broadcaster_id", user}, {"sender_id", user}, {"message", json::utf8(Graphemes::left(text, 500))}};
    const QString method = QStringLiteral("POST"), path = QStringLiteral("/chat/messages");
    const Net::Response answer = co_await call(method, path, body);
    if (mayHaveArrived(answer)) {
        // Posting it again could show it twice.
        if (alive) log(QStringLiteral("Twitch: no answer to a chat message; it may be in chat, so it is not posted again."));
        co_return true;
    }
    if (answer.status != 200) {
        // Just a rate limit or a server error sets a wait: 429 or 503 does, while 400 leaves
        // retryAfter_ empty.
        if (alive && (answer.status == 429 || answer.status >= 500)) retryAfter_ = retryAfterSeconds(answer);
        co_return false;
    }
    const json::Json object = Net::obj(answer.data);
    const auto data = object.find("data");
    if (data != object.end() && data->is_array() && !data->empty() && (*data)[0].is_object()) {
        const json::Json& first = (*data)[0];
        const auto sent = first.find("is_sent");
        // An answer without is_sent counts as sent; an explicit false is logged, and the result is
        // still true.
        if (sent != first.end() && sent->is_boolean() && !sent->get<bool>()) {
            // Twitch took the request but dropped the message: posting it again would not help.
            const QString reason =
                json::textAt(json::objectAt(first, "drop_reason"), "message").value_or(QStringLiteral("no reason given"));
            if (alive) log(QStringLiteral("Twitch dropped a chat message: ") + reason);
        }
    }
    co_return true;
}

QCoro::Task<bool> TwitchAccount::setTitle(QString title) {
    // Without the title scope in the stored token no request is made. The title is cut to 140
    // graphemes, so a composed character isn't split.
    if (!core.token() || !hasTitlePermission()) co_return false;
    const QString path = QStringLiteral("/channels?broadcaster_id=") + Net::query(core.token()->userID);
    const json::Json body = {{"title", json::utf8(Graphemes::left(title, 140))}};
    const QString method = QStringLiteral("PATCH");
    const Net::Response answer = co_await call(method, path, body);
    co_return answer.status == 200 || answer.status == 204;
}

}  // namespace groovra
