/*
 * Builds HTTP requests, sends them through Qt and folds every outcome into a Response instead of
 * an exception. sendWith() checks the thread, address, method and headers before anything leaves,
 * then uses the shared network manager, or sendOnce() for methods that must not be repeated. While
 * a reply runs, its signal handlers note in a RedirectState why they aborted it, and the coroutine
 * reads that once the reply has finished. The manager is created on first use and belongs to the
 * main thread.
 */
#include "net/net.h"

#include "net/send_once.h"
#include "net/service_endpoints.h"
#include "support/text.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <climits>
#include <cmath>
#include <memory>

namespace groovra::Net {

namespace {

QString lowerAscii(const QString& s) { return s.toLower(); }

// The characters HTTP allows in a method or header name. Non-ASCII is ruled out first because
// isLetterOrNumber() also accepts letters such as é.
bool isTokenChar(QChar c) {
    if (c.unicode() >= 0x80) return false;
    if (c.isLetterOrNumber()) return true;
    return QStringLiteral("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (!isTokenChar(c)) return false;
    return true;
}

// A header value must not be able to end the header or the head of the request.
bool isSafeValue(const QString& s) {
    for (QChar c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0) return false;
    return true;
}

// JSON has no notation for NaN or infinity. The walk goes through arrays and objects at any depth,
// so a NaN inside {"a": [1, NaN]} is found.
bool hasNonFinite(const json::Json& j) {
    if (j.is_number_float()) return !std::isfinite(j.get<double>());
    if (j.is_structured())
        for (const auto& e : j)
            if (hasNonFinite(e)) return true;
    return false;
}

// A bad address is not reported here: the placeholder's host ends in .invalid, so sendable()
// refuses it later and the caller gets notSent as its answer.
QUrl parseAddress(const QString& address) {
    QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid()) return unreachableAddress();
    return url;
}

bool isHttp(const QUrl& url) {
    const QString scheme = lowerAscii(url.scheme());
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Only http(s) to a real host goes out; names under .invalid are never looked up.
bool sendable(const QUrl& url) {
    if (!url.isValid() || !isHttp(url)) return false;
    // A trailing dot names the same host, so "example.invalid." has to be refused like
    // "example.invalid".
    QString host = lowerAscii(url.host());
    while (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (host.isEmpty()) return false;
    return host != QLatin1String("invalid") && !host.endsWith(QLatin1String(".invalid"));
}

int defaultPort(const QUrl& url) { return lowerAscii(url.scheme()) == QLatin1String("https") ? 443 : 80; }

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return lowerAscii(a.scheme()) == lowerAscii(b.scheme()) && lowerAscii(a.host()) == lowerAscii(b.host()) &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Shared by the reply's signal handlers and the waiting coroutine. `current` is the address of the
// latest hop, and the flags tell this code's own aborts from a cancellation that came from
// outside.
struct RedirectState {
    QUrl current;
    int hops = 0;
    bool refused = false;
    int status = 0;
    bool tooLarge = false;
    bool timedOut = false;
};

// A limit of zero, less or not a number means none.
QTimer* limitTimer(QNetworkReply* reply, double seconds, std::shared_ptr<RedirectState> state) {
    if (!(seconds > 0)) return nullptr;
    // The reply owns the timer, so both go together. It is returned stopped, and the caller starts
    // it once the signals are connected.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(detail::toMs(seconds));
    QObject::connect(timer, &QTimer::timeout, reply, [reply, state] {
        // Set before abort(), which finishes the reply and may let the coroutine read the flag
        // before it returns.
        state->timedOut = true;
        reply->abort();
    });
    return timer;
}

// Sees connection errors only, after the aborts made here have been sorted out, so
// OperationCanceledError means that something else ended the request. A closed connection or a
// proxy error falls under `other`.
Failure failureOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return Failure::refused;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return Failure::unreachable;
    case QNetworkReply::TimeoutError: return Failure::timedOut;
    case QNetworkReply::OperationCanceledError: return Failure::cancelled;
    case QNetworkReply::SslHandshakeFailedError: return Failure::tls;
    default: return Failure::other;
    }
}

Headers headersOf(const QNetworkReply* reply) {
    Headers out;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        out.emplace_back(QString::fromLatin1(name), QString::fromUtf8(value));
    return out;
}

bool onMainThread() {
    // Without an application object there is no main thread to compare with, and the answer is
    // false.
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Matches whole names: a list with "example.com" admits "EXAMPLE.com." but not "api.example.com".
// Trailing dots are dropped from the address only, so list entries must come without them.
bool hostListed(const QUrl& url, const QStringList& hosts) {
    QString host = lowerAscii(url.host());
    while (host.endsWith(QLatin1Char('.'))) host.chop(1);
    for (const QString& h : hosts)
        if (lowerAscii(h) == host) return true;
    return false;
}

}  // namespace

namespace detail {

bool redirectAllowed(const QUrl& from, const QUrl& to, bool credentials, const QStringList& hosts) {
    const bool downgrade =
        lowerAscii(from.scheme()) == QLatin1String("https") && lowerAscii(to.scheme()) != QLatin1String("https");
    return sendable(to) && !downgrade && (!credentials || sameOrigin(from, to)) &&
           (hosts.isEmpty() || hostListed(to, hosts));
}

int toMs(double seconds) {
    // Rounded up and kept at 1 or more, so a limit of 0.0004 s becomes 1 ms and not a timer that
    // fires at once. The upper bound is tested before the cast, because converting a double beyond
    // int's range is undefined.
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : std::max(1, int(ms));
}

// The comparison is case-sensitive: "get" is not in the list and takes the send-once path.
bool idempotent(const QString& method) {
    for (const char* m : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"})
        if (method == QLatin1String(m)) return true;
    return false;
}

}  // namespace detail

void Request::setHeader(const QString& name, const QString& value) {
    // Erasing first leaves exactly one entry, so headerIn(), which returns the first match, cannot
    // find an older value.
    std::erase_if(headers, [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.emplace_back(name, value);
}

std::optional<QString> detail::headerIn(const Headers& headers, const QString& name) {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

std::optional<QString> Request::header(const QString& name) const { return detail::headerIn(headers, name); }

std::optional<QString> Response::header(const QString& name) const { return detail::headerIn(headers, name); }

bool Request::carriesCredentials() const {
    // A true result keeps redirects on the request's own origin. Any body counts, even one without
    // secrets.
    if (body || !url.userInfo().isEmpty()) return true;
    static const char* const kMarks[] = {"auth", "cookie", "token", "secret", "password", "key"};
    for (const auto& h : headers) {
        const QString name = lowerAscii(h.first);
        // Matches parts of names, so "X-Api-Key" and "Proxy-Authorization" both count. It errs on
        // the wide side: a harmless name that contains "key" restricts redirects too.
        for (const char* mark : kMarks)
            if (name.contains(QLatin1String(mark))) return true;
    }
    return false;
}

// The .invalid top-level domain is reserved and never resolves. sendable() refuses it as well, so
// no lookup is made.
QUrl unreachableAddress() { return QUrl(QStringLiteral("https://unparsable-address.invalid/")); }

Request json(const QString& method, const QString& address, const std::optional<json::Json>& body,
             const QString& bearer, const Headers& headers, const QString& type) {
    Request r;
    r.method = method;
    r.url = parseAddress(address);
    if (body) {
        if (!hasNonFinite(*body)) r.body = json::dumpCompact(*body);
        r.setHeader(QStringLiteral("Content-Type"), type);
    }
    if (!bearer.isEmpty()) r.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + bearer);
    for (const auto& [name, value] : headers) r.setHeader(name, value);
    return r;
}

Request form(const QString& address, const std::map<QString, QString>& fields) {
    Request r;
    r.method = QStringLiteral("POST");
    r.url = parseAddress(address);
    r.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    r.body = encode(fields).toUtf8();
    return r;
}

// {"a": "1 2", "b": "x"} gives "a=1%202&b=x"; a space becomes %20, not a plus sign. Keys go in
// unencoded, so they must already be fit for a query.
QString encode(const std::map<QString, QString>& fields) {
    QString out;
    for (const auto& [key, value] : fields) {
        if (!out.isEmpty()) out += QLatin1Char('&');
        out += key + QLatin1Char('=') + text::percentEncode(value);
    }
    return out;
}

QString query(const QString& s) { return text::percentEncode(s); }

// Malformed text, an array or an empty body all give {}, so callers can look up keys without first
// checking the body.
json::Json obj(const QByteArray& data) {
    auto parsed = json::parse(data);
    if (parsed && parsed->is_object()) return std::move(*parsed);
    return json::Json::object();
}

// The send itself, with the TLS configuration to verify against.
QCoro::Task<Response> sendWith(Request request, QSslConfiguration tls);

namespace {
// Becomes null when the manager is deleted, by its parent or by dropSession(). A later session()
// then makes a new one, and a second dropSession() deletes nothing.
QPointer<QNetworkAccessManager> sharedSession;

// The manager's HTTP thread delivers events through the application object, so the manager
// must be gone while the application still stands, not with its children after it.
void dropSession() { delete sharedSession.data(); }
}  // namespace

QNetworkAccessManager& session() {
    if (!sharedSession) {
        sharedSession = new QNetworkAccessManager(QCoreApplication::instance());
        // Every hop is checked in send(); nothing is followed by default.
        sharedSession->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        // Post routines run as the application object is being destroyed. Without an application
        // the manager has neither a parent nor this clean-up.
        if (QCoreApplication::instance()) qAddPostRoutine(dropSession);
    }
    return *sharedSession;
}

Transport transport() { return [](Request r) { return send(std::move(r)); }; }

Transport transport(const ServiceEndpoints& endpoints) {
    // The TLS configuration is taken when the transport is made, so later changes to the table do
    // not reach it. The plain transport() asks the shared table at each send.
    return [tls = endpoints.tlsConfiguration()](Request r) { return sendWith(std::move(r), tls); };
}

QCoro::Task<Response> send(Request request) { return sendWith(std::move(request), ServiceEndpoints::shared().tlsConfiguration()); }

QCoro::Task<Response> send(Request request, const ServiceEndpoints& endpoints) {
    return sendWith(std::move(request), endpoints.tlsConfiguration());
}

QCoro::Task<Response> sendWith(Request request, QSslConfiguration tls) {
    // Comes first because everything below touches the shared manager, which belongs to the main
    // thread.
    if (!onMainThread()) co_return Response::failed(Failure::offMainThread);
    if (!sendable(request.url) || !isToken(request.method)) co_return Response::failed(Failure::notSent);
    QNetworkRequest req(request.url);
    // All headers are checked before any network call, so one bad name or value stops the whole
    // request.
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isSafeValue(value)) co_return Response::failed(Failure::notSent);
        req.setRawHeader(name.toLatin1(), value.toUtf8());
    }
    // Qt's HTTP layer sends a request again when the connection drops before the answer,
    // even one the service has already acted on.
    if (!detail::idempotent(request.method)) co_return co_await detail::sendOnce(std::move(request), std::move(tls));
    // Set on every request, so a redirect to https is verified the same way.
    req.setSslConfiguration(tls);
    // With this policy Qt halts at each redirect until redirectAllowed() is emitted on the reply,
    // which gives the handler below its say on every hop.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkAccessManager& nam = session();
    const QByteArray verb = request.method.toLatin1();
    const QByteArray body = request.body.value_or(QByteArray());
    QNetworkReply* reply = nullptr;
    // The dedicated calls for GET, HEAD and DELETE are used without a body; with one, they go
    // through sendCustomRequest(), as OPTIONS does. PUT with no body sends an empty one.
    if (verb == "GET" && !request.body)
        reply = nam.get(req);
    else if (verb == "HEAD" && !request.body)
        reply = nam.head(req);
    else if (verb == "PUT")
        reply = nam.put(req, body);
    else if (verb == "DELETE" && !request.body)
        reply = nam.deleteResource(req);
    else
        reply = nam.sendCustomRequest(req, verb, body);

    auto state = std::make_shared<RedirectState>();
    state->current = request.url;
    const bool credentials = request.carriesCredentials();
    const QStringList redirectHosts = request.redirectHosts;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, state, credentials, redirectHosts](const QUrl& to) {
        const QUrl target = state->current.resolved(to);
        if (detail::redirectAllowed(state->current, target, credentials, redirectHosts)) {
            state->current = target;
            ++state->hops;
            Q_EMIT reply->redirectAllowed();
            return;
        }
        // The status is read before the abort, so the caller can be given the refused redirect's
        // own 3xx.
        state->refused = true;
        state->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->abort();
    });

    if (const qint64 limit = request.maxBytes; limit > 0) {
        // Stops as soon as the announced or received size passes the limit.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, state, limit](qint64 received, qint64 total) {
            // Qt reports a total of -1 when the size is unknown; that passes the test, and the
            // received count has to catch the excess. With a limit of 1000 and an announced 5000,
            // the first progress signal ends the request.
            if (received <= limit && total <= limit) return;
            state->tooLarge = true;
            reply->abort();
        });
    }

    // The idle limit starts over at any sign of activity, while the overall limit runs once across
    // all redirects. With 12 and 60 seconds, an answer that trickles in every 10 seconds passes
    // the first and is cut off by the second.
    QTimer* idle = limitTimer(reply, request.idleTimeout, state);
    QTimer* overall = limitTimer(reply, request.timeout, state);
    if (idle) {
        // start() on a running QTimer begins its full interval again.
        const auto restart = [idle] { idle->start(); };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, idle, restart);
        QObject::connect(reply, &QNetworkReply::readyRead, idle, restart);
        QObject::connect(reply, &QNetworkReply::downloadProgress, idle, restart);
        QObject::connect(reply, &QNetworkReply::uploadProgress, idle, restart);
        QObject::connect(reply, &QNetworkReply::redirected, idle, restart);
        idle->start();
    }
    if (overall) overall->start();

    co_await reply;

    if (idle) idle->stop();
    if (overall) overall->stop();
    // Deleted later, not here, because the reply may still be delivering the signal that resumed
    // this coroutine. Its timers go with it.
    reply->deleteLater();
    // These flags are read before Qt's error: an abort made here also shows as
    // OperationCanceledError and would be reported as cancelled.
    if (state->refused) {
        Response refused(state->status);
        refused.redirected = state->hops > 0;
        co_return refused;
    }
    if (state->tooLarge) co_return Response::failed(Failure::tooLarge);
    if (state->timedOut) co_return Response::failed(Failure::timedOut);
    // Qt sets an error for HTTP failures too. A 404 gives one above the connection range, so it
    // passes the test below and is returned as an answer with its status and body.
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below 200 are the connection's (refused, time-out, cancelled, TLS, proxy):
    // whatever arrived before is not an answer.
    if (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        co_return Response::failed(failureOf(error));
    if (!status.isValid()) co_return Response::failed(Failure::other);
    QByteArray data = reply->readAll();
    // Checks the size once more on the body actually read, in case no progress signal reported the
    // excess.
    if (request.maxBytes > 0 && data.size() > request.maxBytes) co_return Response::failed(Failure::tooLarge);
    Response answer{status.toInt(), std::move(data), headersOf(reply)};
    answer.redirected = state->hops > 0;
    co_return answer;
}

}  // namespace groovra::Net
