/*
 * Holds one service's OAuth token: loads it from the secret store, renews it near expiry, obtains
 * a new one through the browser or a device code, and revokes it. The sign-in coroutines only
 * return what they were granted; a token becomes the session's own through keep(). Callers that
 * need a refresh at the same time share one Flight. Two counters let a coroutine that resumes
 * after a wait see that its work has been overtaken, and each coroutine holds the shared block, so
 * it can outlive the session object.
 */
#include "net/oauth_session.h"

#include "net/pkce.h"
#include "support/scrub.h"

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <vector>

namespace groovra {

namespace {

// All in seconds. An interval named by the service is raised to at least 2; a missing one becomes
// 5, the default of RFC 8628.
constexpr double kMinDeviceInterval = 2;
constexpr double kDefaultDeviceInterval = 5;
constexpr double kDefaultDeviceLifetime = 1800;
const QString kDeviceGrant = QStringLiteral("urn:ietf:params:oauth:grant-type:device_code");

// Tests the type as well, so a number or null under the key does not count.
bool hasText(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

// An OAuth error name, in "error" (RFC 6749) or "message" (as some services put it).
bool says(const json::Json& answer, const char* what) {
    // Looks for the word anywhere in the text, so a longer message that contains the error name
    // matches too.
    const QString word = QString::fromLatin1(what);
    return json::text(answer, "error").contains(word) || json::text(answer, "message").contains(word);
}

}  // namespace

// One refresh under way; everyone who asks meanwhile waits for its outcome.
struct OAuthSession::Flight {
    bool done = false;
    std::optional<QString> result;
    // Handles of suspended callers. They do not own the coroutines; refresh() must resume each one
    // exactly once.
    std::vector<std::coroutine_handle<>> waiting;

    struct Awaiter {
        std::shared_ptr<Flight> flight;
        // The refresh starts running when it is called and may finish without suspending. Its
        // waiters have then already been served, so a caller that suspended now would never be
        // resumed.
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> h) { flight->waiting.push_back(h); }
        std::optional<QString> await_resume() const { return flight->result; }
    };
};

struct OAuthSession::Shared {
    // No token, code or verifier reaches the log from here.
    Shared(ServiceContext c, Config k) : context(std::move(c)), config(std::move(k)) {
        context.log = scrubbing(std::move(context.log));
    }

    ServiceContext context;
    Config config;
    std::optional<OAuthToken> token;
    std::uint64_t generation = 0;  // moves on with every keep()
    std::shared_ptr<Flight> flight;
    QString verifier;
    QString state;
    // Moved on by a cancel and by each new poll, so only the newest poll keeps going.
    std::uint64_t deviceGeneration = 0;

    Instant now() const { return context.clock->now(); }

    Net::Request tokenRequest(const Fields& grant) const {
        Fields fields = config.clientFields ? config.clientFields() : Fields{};
        // The grant's fields are laid over the client's, so on a shared name the grant wins.
        for (const auto& [key, value] : grant) fields[key] = value;
        return config.tokenRequest ? config.tokenRequest(fields) : formRequest(config.tokenURL, fields);
    }

    // Every change after loading goes through here, which keeps the counter, the token in memory
    // and the secret store in step. An empty token erases the slot.
    void store(std::optional<OAuthToken> t) {
        ++generation;
        token = std::move(t);
        if (token)
            token->save(*context.secrets, config.slot);
        else
            context.secrets->set(config.slot, std::nullopt);
    }

    // A token from an answer that carries one: status 200 with an access token.
    std::optional<OAuthToken> tokenFrom(const Net::Response& answer) const {
        const json::Json object = Net::obj(answer.data);
        if (answer.status != 200 || !object.contains("access_token")) return std::nullopt;
        OAuthToken t;
        t.take(object, now());
        return t;
    }
};

OAuthSession::OAuthSession(ServiceContext context, Config config)
    : shared(std::make_shared<Shared>(std::move(context), std::move(config))) {
    // Set directly, not through store(): nothing has changed, so there is nothing to write back.
    shared->token = OAuthToken::load(*shared->context.secrets, shared->config.slot);
}

OAuthSession::Config& OAuthSession::config() { return shared->config; }
const std::optional<OAuthToken>& OAuthSession::token() const { return shared->token; }

void OAuthSession::keep(std::optional<OAuthToken> token) { shared->store(std::move(token)); }

Net::Request OAuthSession::formRequest(const QUrl& url, const Fields& fields) {
    return Net::form(url.toString(), fields);
}

QCoro::Task<std::optional<QString>> OAuthSession::validToken() {
    const std::shared_ptr<Shared> s = shared;
    if (!s->token) co_return std::nullopt;
    // A token without a refresh token is handed out even when it has expired, since nothing here
    // can renew it.
    if (!s->token->expiresWithin(s->now(), s->config.refreshMargin) || s->token->refresh.isEmpty())
        // A copy: QCoro moves from an lvalue handed to co_return, and this one is the token's.
        co_return std::optional<QString>(s->token->access);
    std::shared_ptr<Flight> flight = s->flight;
    if (!flight) {
        // Published before refresh() is called, because that call may finish at once and clear
        // s->flight. The local pointer still holds the outcome.
        flight = s->flight = std::make_shared<Flight>();
        refresh(s, flight, *s->token);  // runs on by itself; its outcome reaches every waiter
    }
    // A named awaiter: GCC 12 destroys a temporary one in a co_await operand twice.
    Flight::Awaiter awaiter{flight};
    const std::optional<QString> result = co_await awaiter;
    co_return result;
}

QCoro::Task<> OAuthSession::refresh(std::shared_ptr<Shared> s, std::shared_ptr<Flight> flight, OAuthToken token) {
    // Remembered before the request, to notice a sign-out or a new sign-in while the answer is on
    // its way.
    const std::uint64_t generation = s->generation;
    Fields grant;
    grant[QStringLiteral("grant_type")] = QStringLiteral("refresh_token");
    grant[QStringLiteral("refresh_token")] = token.refresh;
    const Net::Request request = s->tokenRequest(grant);
    const Net::Response answer = co_await s->context.transport(request);
    std::optional<QString> result;
    bool refused = false;
    if (s->generation != generation) {
        // Signed out or signed in again meanwhile: that token stands.
        if (s->token) result = s->token->access;
    } else if (answer.status == 400 || answer.status == 401) {
        // These statuses mean the service refuses the refresh token, so trying again would not
        // help. The token is erased and all waiters get none.
        s->store(std::nullopt);
        refused = true;
    } else if (const json::Json object = Net::obj(answer.data); answer.status == 200 && object.contains("access_token")) {
        token.take(object, s->now());
        s->store(token);
        result = token.access;
    } else {
        // No answer, a server error, an answer without a token: keep it and try next time.
        result = token.access;
    }
    // Cleared before anyone is resumed, so a waiter that asks again starts a new refresh and does
    // not join a finished one.
    if (s->flight == flight) s->flight.reset();
    flight->done = true;
    flight->result = result;
    // Runs after the token is erased and before the waiters continue, so the handler already finds
    // the session signed out.
    if (refused && s->config.onRefused) s->config.onRefused();
    // Moved into a local list because resumed callers run their own code, which may call back into
    // the session during the loop.
    const std::vector<std::coroutine_handle<>> waiting = std::move(flight->waiting);
    for (std::coroutine_handle<> h : waiting) h.resume();
}

QUrl OAuthSession::startBrowserSignIn(const QString& redirect) {
    Shared& s = *shared;
    // A new start overwrites both values, so an answer to an earlier sign-in page no longer
    // matches. Only the challenge derived from the verifier goes into the address; the verifier
    // stays here until the code is exchanged.
    s.verifier = PKCE::random(48);
    s.state = PKCE::random(16);
    Fields fields = s.config.authorizeFields;
    fields[QStringLiteral("redirect_uri")] = redirect;
    fields[QStringLiteral("state")] = s.state;
    fields[QStringLiteral("code_challenge")] = PKCE::challenge(s.verifier);
    fields[QStringLiteral("code_challenge_method")] = QStringLiteral("S256");
    QUrl url = s.config.authorizeURL;
    // encode() has already percent-encoded the values, and strict mode takes the text without
    // trying to mend it.
    url.setQuery(Net::encode(fields), QUrl::StrictMode);
    return url;
}

QCoro::Task<OAuthSession::Grant> OAuthSession::finishBrowserSignIn(QString code, QString state, QString redirect) {
    const std::shared_ptr<Shared> s = shared;
    // An empty stored state means that no sign-in is under way. Without that test, a redirect with
    // an empty state would match it.
    if (s->state.isEmpty() || state != s->state) co_return Grant{std::nullopt, {}, true};
    // Cleared before the request is sent, so a second redirect that arrives during the exchange is
    // turned away.
    s->state.clear();  // one answer per sign-in
    Fields grant;
    grant[QStringLiteral("grant_type")] = QStringLiteral("authorization_code");
    grant[QStringLiteral("code")] = code;
    grant[QStringLiteral("code_verifier")] = s->verifier;
    // Must be the same address as was given to startBrowserSignIn(); OAuth has the service compare
    // the two.
    grant[QStringLiteral("redirect_uri")] = redirect;
    const Net::Request request = s->tokenRequest(grant);
    const Net::Response answer = co_await s->context.transport(request);
    co_return Grant{s->tokenFrom(answer), answer};
}

// With the state empty, a redirect that comes in later fails the first check of
// finishBrowserSignIn().
void OAuthSession::cancelBrowserSignIn() {
    shared->verifier.clear();
    shared->state.clear();
}

QCoro::Task<OAuthSession::DeviceStart> OAuthSession::startDeviceSignIn() {
    const std::shared_ptr<Shared> s = shared;
    Fields fields = s->config.clientFields ? s->config.clientFields() : Fields{};
    for (const auto& [key, value] : s->config.deviceFields) fields[key] = value;
    const Net::Request request = formRequest(s->config.deviceURL, fields);
    const Net::Response answer = co_await s->context.transport(request);
    const json::Json object = Net::obj(answer.data);
    // Both codes are required: polling sends the device code, and the user has to enter the other
    // one.
    if (answer.status != 200 || !hasText(object, "device_code") || !hasText(object, "user_code"))
        co_return DeviceStart{std::nullopt, answer};
    DeviceCode code;
    code.deviceCode = json::text(object, "device_code");
    code.userCode = json::text(object, "user_code");
    code.verificationURI = json::text(object, "verification_uri");
    const auto interval = object.find("interval");
    // An interval of 1 becomes 2 and one of 8 stays 8, while a value sent as a string counts as
    // missing and gives 5.
    code.interval = interval != object.end() && interval->is_number()
                        ? std::max(kMinDeviceInterval, interval->get<double>())
                        : kDefaultDeviceInterval;
    const auto lifetime = object.find("expires_in");
    // Counted from the arrival of the answer, on the session's clock. Without a numeric expires_in
    // the code lasts 1800 seconds.
    code.deadline = s->now() + (lifetime != object.end() && lifetime->is_number() ? lifetime->get<double>()
                                                                                  : kDefaultDeviceLifetime);
    co_return DeviceStart{code, answer};
}

// Does not cut a sleep short: the running poll notices the moved counter when its wait ends.
void OAuthSession::cancelDeviceSignIn() { ++shared->deviceGeneration; }

QCoro::Task<OAuthSession::Grant> OAuthSession::pollDeviceSignIn(DeviceCode code, Fields extraFields) {
    const std::shared_ptr<Shared> s = shared;
    // Taking a new number also ends an earlier poll that is still running.
    const std::uint64_t generation = ++s->deviceGeneration;
    Grant last;
    double interval = code.interval;
    while (s->deviceGeneration == generation && s->now() < code.deadline) {
        // Waits before the first request too, as the user needs time to enter the code. The
        // counter is checked again afterwards because a cancel can come during the sleep.
        co_await s->context.scheduler->sleep(interval);
        if (s->deviceGeneration != generation) break;
        Fields grant = extraFields;
        grant[QStringLiteral("grant_type")] = kDeviceGrant;
        grant[QStringLiteral("device_code")] = code.deviceCode;
        const Net::Request request = s->tokenRequest(grant);
        last.answer = co_await s->context.transport(request);
        if ((last.token = s->tokenFrom(last.answer))) co_return last;
        const json::Json object = Net::obj(last.answer.data);
        // No answer is taken as a passing network fault, and polling goes on at the same pace
        // until the deadline.
        if (last.answer.status == 0) continue;
        if (last.answer.status == 400 && says(object, "authorization_pending")) continue;
        if (last.answer.status == 400 && says(object, "slow_down")) {
            // The longer interval stays for the rest of the poll: with a step of 5, an interval of
            // 5 becomes 10, and a second slow_down makes it 15.
            interval += s->config.slowDownStep;
            continue;
        }
        // Any other answer, such as a denial or an expired code, is final.
        break;
    }
    // Reached on cancel, deadline or refusal. The result has no token but keeps the last answer,
    // which is a default one if nothing was sent.
    co_return last;
}

QCoro::Task<std::optional<Net::Response>> OAuthSession::revoke() {
    const std::shared_ptr<Shared> s = shared;
    const std::optional<OAuthToken> token = s->token;
    // Cleared before the request, so the user is signed out here even if the service cannot be
    // reached. It also moves the counter, which stops a refresh under way from storing its token
    // again.
    s->store(std::nullopt);
    // No value tells the caller that no request was made, as opposed to one that failed.
    if (!token || s->config.revokeURL.isEmpty()) co_return std::nullopt;
    Fields fields = s->config.clientFields ? s->config.clientFields() : Fields{};
    fields[QStringLiteral("token")] = token->access;
    const Net::Request request = formRequest(s->config.revokeURL, fields);
    co_return co_await s->context.transport(request);
}

}  // namespace groovra
