#pragma once

#include "net/net.h"
#include "net/service_context.h"
#include "support/error.h"
#include "support/json.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace groovra {

// A service call that failed: where it failed (the domain), its code, the sentence the
// user sees and, when the service names its failure, that name. Prints as
// "<domain> <code>: <sentence> (<debug name>)".
class ServiceError : public Error {
public:
    ServiceError(QString domain, int code, const QString& sentence, QString debugName = {})
        : Error(sentence), domain_(std::move(domain)), code_(code), debugName_(std::move(debugName)) {}
    const QString& domain() const { return domain_; }
    int code() const { return code_; }
    const QString& debugName() const { return debugName_; }
    QString description() const;

    // Any caught failure in full (the print form of a ServiceError), and its sentence alone.
    static QString description(const std::exception& e);
    static QString sentence(const std::exception& e);

private:
    QString domain_;
    int code_;
    QString debugName_;
};

// A call to an outside web service that failed: its code is the HTTP status.
class ApiError : public ServiceError {
public:
    ApiError(const QString& sentence, int status, std::optional<double> retryAfter = std::nullopt,
             Net::Failure failure = Net::Failure::none, QString service = QStringLiteral("HTTP"))
        : ServiceError(std::move(service), status, sentence), retryAfter_(retryAfter), failure_(failure) {}
    // The HTTP status; 0 when no answer came (see failure()).
    int status() const { return code(); }
    // How long the service asked us to wait, in seconds, when it said so.
    std::optional<double> retryAfter() const { return retryAfter_; }
    Net::Failure failure() const { return failure_; }

private:
    std::optional<double> retryAfter_;
    Net::Failure failure_;
};

// When a request is sent again. Only "too many requests" (429) and, if asked, server errors
// (5xx) are retried; a request that got no answer is not.
struct RetryPolicy {
    int maxRetries = 3;            // sends after the first; 0: never again
    bool serverErrors = true;      // 5xx is retried too
    bool honourRetryAfter = true;  // a Retry-After of decimal seconds sets the wait
    double pause = 1;              // the wait without a usable Retry-After, in seconds...
    double growth = 2;             // ...multiplied by this for every further retry
    double maxWait = 120;          // every wait is clamped to 0 ... maxWait

    // The wait before retry number `retry` (0 for the first) after `answer`.
    double wait(const Net::Response& answer, int retry) const;
    bool retries(int status) const { return status == 429 || (serverErrors && status >= 500 && status <= 599); }
};

// Seconds from a Retry-After value given in decimal seconds; none for anything else (an
// HTTP date among others) or a value that is not finite.
std::optional<double> retryAfterSeconds(const Net::Response& answer);

// One outside service's JSON API: base address from the endpoints table, an optional bearer
// token, back-off on 429 and 5xx on the injected scheduler, failures thrown as ApiError.
// Every call keeps what it needs alive, so a client may go away while its calls run.
// Main thread only.
class ApiClient {
public:
    // The access token for the next request, or none when there is none to send (then the
    // request is not sent and the call ends as a 401).
    using Bearer = std::function<QCoro::Task<std::optional<QString>>()>;
    // The user's sentence for a failed call; status 0 when no answer came.
    using Describe = std::function<QString(const Net::Response&)>;
    // Runs before every send with the back-off owed (0 before the first); by default a
    // sleep on the scheduler. A client that paces its requests replaces it.
    using Pace = std::function<QCoro::Task<>(double backoff)>;

    struct Options {
        QString label;       // the service's name in sentences; the service name when empty
        QString base;        // the user's base address for a service without a built-in one
        Net::Headers headers;  // on every request (User-Agent, Client-Id, ...)
        Bearer bearer;
        RetryPolicy retry;
        Describe describe;
        Pace pace;
    };

    ApiClient(ServiceContext context, QString service, Options options = {});

    // The service's address for `path` ("/v1/x?y=1"), through the endpoints table; an
    // address that does not parse is one that cannot be reached.
    QUrl url(const QString& path) const;

    // Sends a request with the bearer and headers, retrying as the policy says; the last
    // answer, never throws. Without a bearer to send: status 401, nothing sent.
    QCoro::Task<Net::Response> send(Net::Request request) const;

    // A JSON call to `path`: the answer's JSON (null for an empty body) when the status is
    // 2xx; otherwise, or when the body is not JSON, throws ApiError.
    QCoro::Task<json::Json> call(QString method, QString path, std::optional<json::Json> body = std::nullopt) const;
    QCoro::Task<json::Json> get(QString path) const { return call(QStringLiteral("GET"), std::move(path)); }
    QCoro::Task<json::Json> post(QString path, json::Json body) const {
        return call(QStringLiteral("POST"), std::move(path), std::move(body));
    }

    // The ApiError for a failed answer, with the options' sentence.
    ApiError error(const Net::Response& answer) const;

    const QString& service() const;
    Options& options();

private:
    struct Shared;
    static QCoro::Task<Net::Response> sendWith(std::shared_ptr<Shared> s, Net::Request request);
    std::shared_ptr<Shared> shared;
};

}  // namespace groovra
