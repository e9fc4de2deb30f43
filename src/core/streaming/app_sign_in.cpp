/*
 * Carries a streaming service's browser sign-in and its authorised API calls. startSignIn() opens
 * the sign-in, and finishSignIn() trades the returned code for a token, asks the service whose it
 * is and keeps it. From then on call() and send() go through the client, which gets its bearer
 * token from access() and so from the session. Work that can outlast the account holds a guard or
 * its own copy of what it needs. The remaining methods turn failed answers into text for the user.
 */
#include "streaming/app_sign_in.h"

#include <utility>

namespace groovra {

namespace {

constexpr double kRefreshMargin = 120;

ApiClient::Options callOptions(const QString& label) {
    ApiClient::Options o;
    o.label = label;
    // One more try after a 429, two seconds on, whatever the answer says.
    o.retry.maxRetries = 1;
    o.retry.serverErrors = false;
    o.retry.honourRetryAfter = false;
    o.retry.pause = 2;
    return o;
}

// Holds only the plain values; the callbacks need the finished object, so the constructor adds
// them.
OAuthSession::Config sessionConfig(const QString& slot) {
    OAuthSession::Config k;
    k.slot = slot;
    k.refreshMargin = kRefreshMargin;
    return k;
}

}  // namespace

// Members are initialised in the order the class declares them, so context, slot and serviceLabel
// must be declared before signIn and client, which read them here. An empty `api` means the client
// uses the slot's name.
AppSignIn::AppSignIn(ServiceContext c, QString s, QString l, QString api)
    : context(std::move(c)),
      slot(std::move(s)),
      serviceLabel(std::move(l)),
      signIn(*this, context, sessionConfig(slot)),
      client(context, api.isEmpty() ? slot : api, callOptions(serviceLabel)) {
    OAuthSession::Config& k = signIn.session().config();
    // The session builds token requests only inside this object's own calls.
    k.clientFields = [this] { return tokenFields(); };
    // The token address is asked for at each request, not during construction.
    k.tokenRequest = [this](const OAuthSession::Fields& fields) { return Net::form(tokenURL(), fields); };
    // The guard is captured beside `this` and tested first, because a copied session may still be
    // at work when the account is gone.
    k.onRefused = [this, alive = signIn.guard()] {
        if (alive) signIn.tell(serviceLabel + QStringLiteral(" signed Groovra out. Connect again."));
    };
    client.options().bearer = [this, alive = signIn.guard()]() -> QCoro::Task<std::optional<QString>> {
        // The caller needs a task even when there is no account left, so it gets one that yields
        // no token. This inner coroutine captures nothing, since its lambda is destroyed before
        // the task need be finished.
        if (!alive) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        return access();
    };
}

AppSignIn::~AppSignIn() = default;

QCoro::Task<std::optional<QString>> AppSignIn::access() {
    // The session keeps what its refresh needs, so this may end after the account.
    OAuthSession session = signIn.session();
    co_return co_await session.validToken();
}

QCoro::Task<Net::Response> AppSignIn::call(QString method, QString address, std::optional<json::Json> body) {
    return client.send(Net::json(method, address, body));
}

QCoro::Task<Net::Response> AppSignIn::send(Net::Request request) { return client.send(std::move(request)); }

Failure AppSignIn::failed(const QString& label, int status, const QByteArray& data) {
    // These two statuses are answered before the body is read, so the service's own wording does
    // not replace them.
    if (status == 401) return fail(QStringLiteral("sign in again in Settings."));
    if (status == 0) return fail(QStringLiteral("no connection."));
    const json::Json object = Net::obj(data);
    const auto error = object.find("error");
    // Reads the nested form: with label "Search", {"error":{"message":"x"}} gives "Search: x". An
    // answer of 500 without it gives "Search answered error 500."
    if (error != object.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string())
            return fail(label + QStringLiteral(": ") + json::text(*error, "message"));
    }
    return fail(label + QStringLiteral(" answered error ") + QString::number(status) + u'.');
}

QString AppSignIn::exchangeDetail(const Net::Response& answer) const {
    const json::Json object = Net::obj(answer.data);
    // Here the error is a plain string at the top level, and the description is preferred to the
    // short code. {"error":"invalid_grant"} gives "invalid_grant"; a bare 400 gives "error 400".
    for (const char* key : {"error_description", "error"}) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string()) return json::text(object, key);
    }
    if (answer.status != 0) return QStringLiteral("error ") + QString::number(answer.status);
    return QStringLiteral("no connection");
}

QString AppSignIn::startSignIn(const QString& redirect, const QString& authorizeURL, OAuthSession::Fields fields) {
    return signIn.startBrowser(redirect, QUrl(authorizeURL), std::move(fields));
}

Failure AppSignIn::refuseSignIn(const QString& text) {
    signIn.tell(text);
    return fail(text);
}

QCoro::Task<bool> AppSignIn::finishSignIn(QString code, QString state, QString redirect,
                                          std::function<Net::Request(const QString& access)> whoAmI,
                                          std::function<void(const json::Json&, OAuthToken&)> readAccount) {
    const std::optional<AccountSignIn::Exchange> exchange = co_await signIn.exchange(code, state, redirect);
    // No exchange ends quietly; an exchange that brought no token is reported to the user with its
    // detail.
    if (!exchange) co_return false;
    if (!exchange->grant.token) {
        signIn.tell(serviceLabel + QStringLiteral(" sign-in didn't finish (") + exchangeDetail(exchange->grant.answer) +
                    QStringLiteral(")."));
        co_return false;
    }
    OAuthToken token = *exchange->grant.token;
    // Taken before the wait, so the check after it can tell whether the account still exists.
    const Lifeline::Guard alive = signIn.guard();
    // Straight through the transport: a new token needs neither a refresh nor a retry.
    const Net::Transport transport = context.transport;
    const Net::Response answer = co_await transport(whoAmI(token.access));
    // The token is dropped if the account is gone or this exchange is no longer the current one;
    // the guard is tested first because signIn belongs to the account.
    if (!alive || !signIn.current(exchange->id)) co_return false;
    // Any other status does not fail the sign-in: the token is kept without account details.
    // readAccount may change the token, so it has to run before keep().
    if (answer.status == 200) readAccount(Net::obj(answer.data), token);
    signIn.keep(exchange->id, token);
    log(serviceLabel + QStringLiteral(": signed in"));
    onChange();
    co_return true;
}

}  // namespace groovra
