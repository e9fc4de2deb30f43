#pragma once

#include "support/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QSslConfiguration;

namespace groovra {
class ServiceEndpoints;
}

namespace groovra::Net {

// How long a request may wait for further data (connecting included), and how long a
// built request may take as a whole, in seconds.
inline constexpr double kIdleTimeout = 12;
inline constexpr double kRequestTimeout = 60;

// Header name and value pairs; names compare without regard to case.
using Headers = std::vector<std::pair<QString, QString>>;

// One HTTP request as the web clients build it. A plain value, so a substitute transport
// can look at everything that would go out.
struct Request {
    QString method = QStringLiteral("GET");
    QUrl url;
    Headers headers;
    std::optional<QByteArray> body;
    double timeout = kRequestTimeout;
    double idleTimeout = kIdleTimeout;
    // The longest body taken, in bytes (0: any); a longer answer is no answer.
    qint64 maxBytes = 0;
    // When not empty, a redirect is followed only to one of these hosts.
    QStringList redirectHosts;

    // Replaces every earlier value of the header (any case of its name).
    void setHeader(const QString& name, const QString& value);
    std::optional<QString> header(const QString& name) const;
    // Whether the request carries something that must not reach another origin: an
    // Authorization, Cookie or token/key/secret/password header, user info in the address,
    // or a body (token exchanges put the client secret and codes there).
    bool carriesCredentials() const;

    bool operator==(const Request&) const = default;
};

// Why no answer came. Anything but `none` comes with status 0 and no data.
enum class Failure {
    none,
    notSent,        // not an http(s) address, a bad method or header: nothing went out
    offMainThread,  // send() was called off the main thread
    refused,        // the host refused the connection
    unreachable,    // the host name did not resolve, or no network
    timedOut,       // the idle or overall limit passed
    tls,            // the TLS handshake failed (an unknown authority among others)
    tooLarge,       // the body passed the request's maxBytes
    cancelled,      // the request was aborted from outside (the session went away)
    other,          // the connection broke or the answer was not HTTP
};

// An answer: the HTTP status, its headers and the whole body, or status 0, no data and a
// failure kind when there was no answer. A redirect that is not followed gives its own 3xx
// status without data.
struct Response {
    int status = 0;
    QByteArray data;
    Headers headers;
    Failure failure = Failure::none;
    // At least one redirect was followed before this answer (a login page of a captive
    // network answers that way, where the service itself would not).
    bool redirected = false;

    Response() = default;
    Response(int status_, QByteArray data_ = {}, Headers headers_ = {}, Failure failure_ = Failure::none)
        : status(status_), data(std::move(data_)), headers(std::move(headers_)), failure(failure_) {}

    bool ok() const { return status >= 200 && status < 300; }
    // The first value of a response header (any case of its name).
    std::optional<QString> header(const QString& name) const;
    bool operator==(const Response&) const = default;

    static Response failed(Failure why) { return Response{0, {}, {}, why}; }
};

// What every web client calls to send a request; `Net::send` by default, a loopback or
// scripted fake in tests.
using Transport = std::function<QCoro::Task<Response>(Request)>;

// An address that can never be reached, used in place of one that does not parse.
QUrl unreachableAddress();

// A JSON request: `body` as compact JSON with Content-Type `type` (no body and no
// Content-Type without one), "Authorization: Bearer <bearer>" unless empty, then `headers`
// laid over everything. An address that does not parse becomes unreachableAddress().
Request json(const QString& method, const QString& address, const std::optional<json::Json>& body = std::nullopt,
             const QString& bearer = {}, const Headers& headers = {},
             const QString& type = QStringLiteral("application/json"));

// A POST of `fields` as application/x-www-form-urlencoded.
Request form(const QString& address, const std::map<QString, QString>& fields);

// "k1=v1&k2=v2" sorted by key; values percent-encoded (RFC 3986 unreserved set kept),
// keys as they are.
QString encode(const std::map<QString, QString>& fields);

// One query value, percent-encoded with the unreserved set.
QString query(const QString& text);

// The top-level JSON object of an answer; an empty object for anything else.
json::Json obj(const QByteArray& data);

// Performs the request on the shared session, with the TLS configuration of the process's
// service endpoints table (the system's authorities, and test ones only under its seam).
// Only http and https are sent. A redirect to another origin is followed only when the
// request carries no credentials, and never from https to http. A method other than GET,
// HEAD, PUT, DELETE and OPTIONS goes out at most once, over a connection of its own: when
// the connection closes before the whole answer there is no answer, never a second send.
// Never throws and logs nothing. Main thread only.
QCoro::Task<Response> send(Request request);
// The same with the TLS configuration of the given table.
QCoro::Task<Response> send(Request request, const ServiceEndpoints& endpoints);

// The default transport (Net::send), and one over the given table's TLS configuration.
Transport transport();
Transport transport(const ServiceEndpoints& endpoints);

// The one session of the process, created on first use (main thread).
QNetworkAccessManager& session();

}  // namespace groovra::Net
