/*
 * Turns a path and an optional JSON body into a request with the service's headers and bearer
 * token, and the answer into JSON or an ApiError. call() gets its address from url(), sends
 * through sendWith(), which repeats the request as the retry policy says, and builds its
 * exceptions with error(). Copies of a client point to one shared block, so a change made through
 * options() reaches them all, calls already running included.
 */
#include "net/api_client.h"

#include "support/scrub.h"

#include <algorithm>
#include <cmath>

namespace groovra {

QString ServiceError::description() const {
    QString out = domain_ + u' ' + QString::number(code_) + QStringLiteral(": ") + message();
    if (!debugName_.isEmpty()) out += QStringLiteral(" (") + debugName_ + u')';
    return out;
}

QString ServiceError::description(const std::exception& e) {
    // The cast finds a ServiceError caught as a plain std::exception; anything else falls back to
    // its sentence.
    if (const auto* s = dynamic_cast<const ServiceError*>(&e)) return s->description();
    return sentence(e);
}

QString ServiceError::sentence(const std::exception& e) {
    if (const auto* s = dynamic_cast<const Error*>(&e)) return s->message();
    return QString::fromUtf8(e.what());
}

std::optional<double> retryAfterSeconds(const Net::Response& answer) {
    const auto value = answer.header(QStringLiteral("Retry-After"));
    if (!value) return std::nullopt;
    bool ok = false;
    // " 2.5 " gives 2.5, while an HTTP date fails to parse and gives none. A negative number
    // passes through here and is clamped in wait().
    const double seconds = value->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

double RetryPolicy::wait(const Net::Response& answer, int retry) const {
    // With the defaults, retries 0, 1 and 2 wait 1, 2 and 4 seconds. A negative retry number
    // counts as 0.
    double seconds = pause * std::pow(growth, std::max(0, retry));
    if (honourRetryAfter)
        if (const auto asked = retryAfterSeconds(answer)) seconds = *asked;
    // A negative wait goes at once; a huge one (or a runaway growth) waits maxWait.
    if (!(seconds > 0)) return 0;
    // A Retry-After of 600 waits 120 with the default maxWait. The inner max turns a negative
    // maxWait into no wait.
    return std::min(seconds, std::max(0.0, maxWait));
}

struct ApiClient::Shared {
    ServiceContext context;
    QString service;
    Options options;

    QString label() const { return options.label.isEmpty() ? service : options.label; }

    QString sentence(const Net::Response& answer) const {
        if (options.describe) return options.describe(answer);
        if (answer.status == 0) return QStringLiteral("No connection to %1.").arg(label());
        return QStringLiteral("%1 answered with error %2.").arg(label(), QString::number(answer.status));
    }
};

ApiClient::ApiClient(ServiceContext context, QString service, Options options)
    : shared(std::make_shared<Shared>(Shared{std::move(context), std::move(service), std::move(options)})) {
    // No token, code or key reaches the log from here.
    shared->context.log = scrubbing(std::move(shared->context.log));
}

const QString& ApiClient::service() const { return shared->service; }
ApiClient::Options& ApiClient::options() { return shared->options; }

QUrl ApiClient::url(const QString& path) const {
    const QString base =
        shared->options.base.isEmpty() ? shared->context.endpoints.base(shared->service) : shared->options.base;
    const QUrl url(base + path, QUrl::StrictMode);
    // The base is tested by itself because a path alone can still parse as a relative address.
    if (base.isEmpty() || !url.isValid()) return Net::unreachableAddress();
    return shared->context.endpoints.route(shared->service, url);
}

ApiError ApiClient::error(const Net::Response& answer) const {
    std::optional<double> retryAfter;
    // Other statuses carry no wait in the error, even if the answer has the header.
    if (answer.status == 429 || answer.status >= 500) retryAfter = retryAfterSeconds(answer);
    return ApiError(shared->sentence(answer), answer.status, retryAfter, answer.failure, shared->service);
}

QCoro::Task<Net::Response> ApiClient::send(Net::Request request) const { return sendWith(shared, std::move(request)); }

QCoro::Task<json::Json> ApiClient::call(QString method, QString path, std::optional<json::Json> body) const {
    // Copies, so the call survives the client.
    const ApiClient self = *this;
    const Net::Response answer = co_await self.send(Net::json(method, self.url(path).toString(), body));
    if (!answer.ok()) throw self.error(answer);
    // An empty success, such as a 204, would fail to parse, so it becomes JSON null first.
    if (answer.data.trimmed().isEmpty()) co_return json::Json();
    auto parsed = json::parse(answer.data);
    // A 2xx body that is not JSON throws too, so an ApiError can have a status of 200.
    if (!parsed) throw self.error(answer);
    co_return std::move(*parsed);
}

QCoro::Task<Net::Response> ApiClient::sendWith(std::shared_ptr<Shared> s, Net::Request request) {
    // setHeader replaces, so these win over the request's own headers, and the bearer below wins
    // over both.
    for (const auto& [name, value] : s->options.headers) request.setHeader(name, value);
    if (s->options.bearer) {
        // Asked once, before the loop: every retry carries the same token. An empty token sends
        // the request without an Authorization header, unlike no token at all.
        const std::optional<QString> token = co_await s->options.bearer();
        if (!token) co_return Net::Response(401);
        if (!token->isEmpty()) request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    }
    double backoff = 0;
    // With maxRetries at 3 the request goes out at most four times, and the last answer is
    // returned whatever its status.
    for (int retry = 0;; ++retry) {
        if (s->options.pace)
            co_await s->options.pace(backoff);
        else if (backoff > 0)
            co_await s->context.scheduler->sleep(backoff);
        Net::Response answer = co_await s->context.transport(request);
        // Read anew after each answer, so a policy changed during the call takes effect at the
        // next decision.
        const RetryPolicy& policy = s->options.retry;
        if (!policy.retries(answer.status) || retry >= policy.maxRetries) co_return answer;
        backoff = policy.wait(answer, retry);
        s->context.log(QStringLiteral("%1 answered %2; trying again in %3 s.")
                           .arg(s->label(), QString::number(answer.status), QString::number(backoff, 'f', 1)));
    }
}

}  // namespace groovra
