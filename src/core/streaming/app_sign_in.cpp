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

// Why a code exchange failed, in the service's words when it gave some.
QString exchangeDetail(const Net::Response& answer) {
    const json::Json object = Net::obj(answer.data);
    for (const char* key : {"error_description", "error"}) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string()) return json::text(object, key);
    }
    if (answer.status != 0) return QStringLiteral("error ") + QString::number(answer.status);
    return QStringLiteral("no connection");
}

}  // namespace

AppSignIn::AppSignIn(ServiceContext c, QString s, QString n)
    : context(std::move(c)),
      slot(std::move(s)),
      name(std::move(n)),
      session(context,
              [this] {
                  OAuthSession::Config k;
                  k.slot = slot;
                  k.refreshMargin = kRefreshMargin;
                  return k;
              }()),
      client(context, slot, callOptions(name)) {
    OAuthSession::Config& k = session.config();
    // The session builds token requests only inside this object's own calls.
    k.clientFields = [this] { return tokenFields(); };
    k.tokenRequest = [this](const OAuthSession::Fields& fields) { return Net::form(tokenURL(), fields); };
    k.onRefused = [this, alive = std::weak_ptr<bool>(alive)] {
        if (alive.expired()) return;
        note_ = name + QStringLiteral(" signed Groovra out. Connect again.");
        onChange();
    };
    client.options().bearer = [this, alive = std::weak_ptr<bool>(alive)]() -> QCoro::Task<std::optional<QString>> {
        if (alive.expired()) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        return access();
    };
}

AppSignIn::~AppSignIn() = default;

QString AppSignIn::statusText() const {
    if (!note_.isEmpty()) return note_;
    const std::optional<OAuthToken>& token = session.token();
    if (!token) return QStringLiteral("Not connected.");
    if (token->login.isEmpty()) return QStringLiteral("Connected.");
    return QStringLiteral("Connected as ") + token->login + u'.';
}

void AppSignIn::changed() {
    if (changeTimer.active()) return;
    changeTimer = context.scheduler->after(0, [this] { onChange(); });
}

void AppSignIn::disconnect() {
    session.keep(std::nullopt);
    session.cancelBrowserSignIn();
    note_.clear();
    changed();
}

QCoro::Task<std::optional<QString>> AppSignIn::access() { return session.validToken(); }

QCoro::Task<Net::Response> AppSignIn::call(QString method, QString address, std::optional<json::Json> body) {
    return client.send(Net::json(method, address, body));
}

ServiceError AppSignIn::fail(const QString& domain, const QString& label, int status, const QByteArray& data) {
    QString text;
    if (status == 401) {
        text = QStringLiteral("sign in again in Settings.");
    } else if (status == 0) {
        text = QStringLiteral("no connection.");
    } else {
        const json::Json object = Net::obj(data);
        const auto error = object.find("error");
        bool said = false;
        if (error != object.end() && error->is_object()) {
            const auto message = error->find("message");
            said = message != error->end() && message->is_string();
        }
        text = said ? label + QStringLiteral(": ") + json::text(*error, "message")
                    : label + QStringLiteral(" answered error ") + QString::number(status) + u'.';
    }
    return ServiceError(domain, status, text);
}

QString AppSignIn::startSignIn(const QString& redirect, const QString& authorizeURL, OAuthSession::Fields fields) {
    note_.clear();
    OAuthSession::Config& k = session.config();
    k.authorizeURL = QUrl(authorizeURL);
    k.authorizeFields = std::move(fields);
    return session.startBrowserSignIn(redirect).toString(QUrl::FullyEncoded);
}

std::optional<QString> AppSignIn::refuseSignIn(const QString& text) {
    note_ = text;
    onChange();
    return std::nullopt;
}

QCoro::Task<bool> AppSignIn::finishSignIn(QString code, QString state, QString redirect, QString accountAddress,
                                          std::function<void(const json::Json&, OAuthToken&)> readAccount) {
    const std::weak_ptr<bool> alive = this->alive;
    const OAuthSession::Grant grant = co_await session.finishBrowserSignIn(code, state, redirect);
    if (alive.expired() || grant.staleState) co_return false;
    if (!grant.token) {
        note_ = name + QStringLiteral(" sign-in didn't finish (") + exchangeDetail(grant.answer) + QStringLiteral(").");
        onChange();
        co_return false;
    }
    OAuthToken token = *grant.token;
    // Straight through the transport: a new token needs neither a refresh nor a retry.
    const Net::Transport transport = context.transport;
    const Net::Response answer =
        co_await transport(Net::json(QStringLiteral("GET"), accountAddress, std::nullopt, token.access));
    if (alive.expired()) co_return false;
    if (answer.status == 200) readAccount(Net::obj(answer.data), token);
    session.keep(token);
    note_.clear();
    log(name + QStringLiteral(": signed in"));
    onChange();
    co_return true;
}

}  // namespace groovra
