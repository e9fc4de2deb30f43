#include "net/send_once.h"

#include "net/response_reader.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <climits>
#include <coroutine>
#include <memory>

namespace groovra::Net::detail {

namespace {

// As many hops as Qt's HTTP layer follows.
constexpr int kMaxRedirects = 50;

// One hop's end: no answer, an answer, or the head of a redirect (its body is never read).
struct HopEnd {
    Failure failure = Failure::none;
    int status = 0;
    Headers headers;
    QByteArray body;
    std::optional<QString> location;
};

HopEnd noAnswer(Failure why) {
    HopEnd end;
    end.failure = why;
    return end;
}

// Where a hop's end waits for the coroutine, and the coroutine for it.
struct HopWait {
    std::optional<HopEnd> end;
    std::coroutine_handle<> waiter;
    bool exchangeGone = false;  // resumed from the exchange's destructor: it must not be touched
};

// Holds a plain pointer (the coroutine keeps the wait): gcc 12 may destroy a temporary
// awaiter of a co_await twice, which a shared_ptr member would not survive.
struct HopArrival {
    HopWait* wait;
    bool await_ready() const noexcept { return wait->end.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { wait->waiter = h; }
    HopEnd await_resume() { return std::move(*wait->end); }
};

Failure failureOfSocket(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return Failure::refused;
    case QAbstractSocket::HostNotFoundError: return Failure::unreachable;
    case QAbstractSocket::SocketTimeoutError: return Failure::timedOut;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return Failure::tls;
    default: return Failure::other;
    }
}

bool followable(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool named(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The request as it goes on the wire. Framing, the connection and the coding are this
// sender's: a caller's value for them could make the peer read the stream differently.
QByteArray wire(const Request& r) {
    QByteArray target = r.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/')) target.prepend('/');
    QByteArray host = r.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    const bool https = r.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (const int port = r.url.port(); port != -1 && port != (https ? 443 : 80)) host += ':' + QByteArray::number(port);

    QByteArray out = r.method.toLatin1() + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : r.headers)
        if (!named(name, {"host", "content-length", "transfer-encoding", "connection", "accept-encoding"}))
            out += name.toLatin1() + ": " + value.toUtf8() + "\r\n";
    // What Qt's HTTP layer sends when the caller names no agent; some services refuse none.
    if (!r.header(QStringLiteral("User-Agent"))) out += "User-Agent: Mozilla/5.0\r\n";
    if (r.body || r.method == QLatin1String("POST") || r.method == QLatin1String("PATCH"))
        out += "Content-Length: " + QByteArray::number(r.body ? r.body->size() : 0) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (r.body) out += *r.body;
    return out;
}

// One request and its answer over a fresh connection. Parented to the session, so the
// session going away cancels it.
class Exchange final : public QObject {
public:
    Exchange(std::shared_ptr<HopWait> wait, QObject* parent) : QObject(parent), wait(std::move(wait)) {}

    ~Exchange() override {
        if (socket) socket->disconnect(this);
        if (!wait->waiter) return;
        if (!wait->end) wait->end = noAnswer(Failure::cancelled);
        wait->exchangeGone = true;
        std::exchange(wait->waiter, {}).resume();
    }

    void start(const Request& request, QSslConfiguration tls, const QDeadlineTimer& deadline) {
        maxBytes = request.maxBytes;
        if (request.idleTimeout > 0) {
            idle.setSingleShot(true);
            idle.setTimerType(Qt::PreciseTimer);
            idle.setInterval(toMs(request.idleTimeout));
            connect(&idle, &QTimer::timeout, this, [this] { finish(noAnswer(Failure::timedOut)); });
            idle.start();
        }
        if (!deadline.isForever()) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0) {
                finish(noAnswer(Failure::timedOut));
                return;
            }
            overall.setSingleShot(true);
            overall.setTimerType(Qt::PreciseTimer);
            overall.setInterval(int(std::min<qint64>(left, INT_MAX)));
            connect(&overall, &QTimer::timeout, this, [this] { finish(noAnswer(Failure::timedOut)); });
            overall.start();
        }

        const QByteArray bytes = wire(request);
        const QString host = request.url.host(QUrl::FullyEncoded);
        const bool https = request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const auto port = quint16(request.url.port(https ? 443 : 80));
        const auto send = [this, bytes] { socket->write(bytes); };
        QSslSocket* ssl = nullptr;
        if (https) {
            ssl = new QSslSocket(this);
            // This sender speaks HTTP/1.1 only.
            tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
            ssl->setSslConfiguration(tls);
            connect(ssl, &QSslSocket::encrypted, this, send);
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            connect(socket, &QAbstractSocket::connected, this, send);
        }
        connect(socket, &QIODevice::readyRead, this, [this] { read(); });
        connect(socket, &QIODevice::bytesWritten, this, [this] { restartIdle(); });
        connect(socket, &QAbstractSocket::disconnected, this, [this] { closed(); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                closed();
            else
                finish(noAnswer(failureOfSocket(error)));
        });
        if (ssl)
            ssl->connectToHostEncrypted(host, port);  // the peer is verified against this name
        else
            socket->connectToHost(host, port);
    }

private:
    void restartIdle() {
        if (idle.isActive()) idle.start();
    }

    void read() {
        restartIdle();
        reader.feed(socket->readAll());
        check();
    }

    // The connection closed: whatever it had is all there is.
    void closed() {
        if (done) return;
        reader.feed(socket->readAll());
        if (!check()) return;
        if (reader.close() == ResponseReader::State::done)
            check();
        else
            finish(noAnswer(Failure::other));
    }

    // Ends the exchange when the reader says enough; whether it goes on.
    bool check() {
        if (done) return false;
        if (reader.state() == ResponseReader::State::failed) {
            finish(noAnswer(Failure::other));
            return false;
        }
        if (!reader.headDone()) return true;
        if (maxBytes > 0 && (reader.contentLength().value_or(0) > maxBytes || reader.body().size() > maxBytes)) {
            finish(noAnswer(Failure::tooLarge));
            return false;
        }
        if (followable(reader.status())) {
            if (auto location = headerIn(reader.headers(), QStringLiteral("Location"))) {
                finish({Failure::none, reader.status(), reader.headers(), {}, std::move(location)});
                return false;
            }
        }
        if (reader.state() != ResponseReader::State::done) return true;
        finish({Failure::none, reader.status(), reader.headers(), reader.takeBody(), std::nullopt});
        return false;
    }

    void finish(HopEnd end) {
        if (done) return;
        done = true;
        idle.stop();
        overall.stop();
        if (socket) {
            socket->disconnect(this);
            socket->abort();
        }
        wait->end = std::move(end);
        // Resumed from the event loop, not from inside the socket's signal.
        QMetaObject::invokeMethod(
            this, [w = wait] { if (auto h = std::exchange(w->waiter, {})) h.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<HopWait> wait;
    QTcpSocket* socket = nullptr;
    QTimer idle;
    QTimer overall;
    ResponseReader reader;
    qint64 maxBytes = 0;
    bool done = false;
};

}  // namespace

QCoro::Task<Response> sendOnce(Request request, QSslConfiguration tls) {
    const bool credentials = request.carriesCredentials();
    const QDeadlineTimer deadline = request.timeout > 0 ? QDeadlineTimer(toMs(request.timeout), Qt::PreciseTimer)
                                                        : QDeadlineTimer(QDeadlineTimer::Forever);
    for (int hops = 0;; ++hops) {
        auto wait = std::make_shared<HopWait>();
        auto* exchange = new Exchange(wait, &session());
        exchange->start(request, tls, deadline);
        HopEnd end = co_await HopArrival{wait.get()};
        if (!wait->exchangeGone) exchange->deleteLater();

        if (end.failure != Failure::none) co_return Response::failed(end.failure);
        Response answer{end.status, std::move(end.body), std::move(end.headers)};
        answer.redirected = hops > 0;
        if (!end.location) co_return answer;
        const QUrl target = request.url.resolved(QUrl(*end.location));
        // A redirect not followed is its own status without data.
        if (!redirectAllowed(request.url, target, credentials, request.redirectHosts)) {
            Response refused(answer.status);
            refused.redirected = answer.redirected;
            co_return refused;
        }
        if (hops >= kMaxRedirects) co_return Response::failed(Failure::other);
        // As Qt does: 307 and 308 repeat the request elsewhere, the others fetch the result.
        if (end.status != 307 && end.status != 308) {
            request.method = QStringLiteral("GET");
            request.body.reset();
            std::erase_if(request.headers, [](const auto& h) { return named(h.first, {"content-type"}); });
        }
        request.url = target;
    }
}

}  // namespace groovra::Net::detail
