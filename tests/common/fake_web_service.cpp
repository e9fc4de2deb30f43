/*
 * Turns bytes from loopback sockets into HTTP/1.1 requests and answers them from a table keyed by
 * method and path. Each connection gathers its bytes in its own buffer until a request is whole;
 * received() then records it and picks a reply, which answer() writes at once or from a timer.
 * Socket signals drive all of this, so nothing arrives unless the event loop runs. Routes are
 * looked up per request, so on() can change them between requests.
 */
#include "fake_web_service.h"

#include "test_support.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace groovra::test {

std::optional<QString> FakeWebService::Request::header(const QString& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

std::map<QString, QString> FakeWebService::Request::form() const {
    const QString text = body.isEmpty() ? path.section(QLatin1Char('?'), 1) : QString::fromUtf8(body);
    std::map<QString, QString> out;
    // A repeated key keeps its last value: a=1&a=2 gives a = 2.
    for (const auto& [key, value] : QUrlQuery(text).queryItems(QUrl::FullyDecoded)) out[key] = value;
    return out;
}

FakeWebService::FakeWebService() {
    // Port 0 lets the system pick a free port, which base() reads back from the server.
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            // Shared by every readyRead of this connection, so a request split over several reads
            // is pieced together.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // One read may bring half a request or several; the loop takes out the whole ones
                // and leaves the rest for the next read.
                for (;;) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    Request request;
                    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                    request.method = QString::fromLatin1(first.value(0));
                    request.path = QString::fromLatin1(first.value(1));
                    qsizetype length = 0;
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const qsizetype colon = lines[i].indexOf(':');
                        if (colon < 0) continue;
                        const QString name = QString::fromLatin1(lines[i].left(colon).trimmed());
                        const QString value = QString::fromUtf8(lines[i].mid(colon + 1).trimmed());
                        if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0)
                            length = value.toLongLong();
                        request.headers.emplace_back(name, value);
                    }
                    // The 4 is the blank line's "\r\n\r\n". With end = 40 and a length of 10, the
                    // request needs 54 bytes; until then nothing is removed and the headers are
                    // parsed again on the next read.
                    if (buffer->size() < end + 4 + length) return;
                    request.body = buffer->mid(end + 4, length);
                    buffer->remove(0, end + 4 + length);
                    received(socket, std::move(request));
                }
            });
        }
    });
}

// Delayed answers may still be pending; their timers share this flag and check it before using the
// server.
FakeWebService::~FakeWebService() { *alive = false; }

void FakeWebService::on(const QString& method, const QString& path, std::vector<Reply> replies) {
    Route& route = routes[{method, path}];
    route.replies.assign(replies.begin(), replies.end());
    // A handler takes precedence over replies, so an old one must go for the new list to count.
    route.handler = nullptr;
}

void FakeWebService::on(const QString& method, const QString& path, Handler handler) {
    Route& route = routes[{method, path}];
    route.replies.clear();
    route.handler = std::move(handler);
}

QString FakeWebService::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

QUrl FakeWebService::url(const QString& path) const { return QUrl(base() + path); }

ServiceEndpoints FakeWebService::endpoints(const QStringList& services) const {
    std::map<QString, QString> entries;
    for (const QString& service : services) entries[service] = base();
    return ServiceEndpoints().withTestEntries(entries);
}

int FakeWebService::count(const QString& method, const QString& path) const {
    int n = 0;
    for (const Request& r : requests)
        if (r.method == method && r.pathOnly() == path) ++n;
    return n;
}

// Counts from the server's start, so requests that came before this call count too.
bool FakeWebService::waitFor(const QString& method, const QString& path, int n, int timeoutMs) const {
    return runUntil([&] { return count(method, path) >= n; }, timeoutMs);
}

void FakeWebService::received(QTcpSocket* socket, Request request) {
    // Recorded before a reply is chosen, so unrouted and silent requests are counted as well.
    requests.push_back(request);
    Reply reply{404, "no such route"};
    const auto it = routes.find({request.method, request.pathOnly()});
    if (it != routes.end()) {
        Route& route = it->second;
        if (route.handler) {
            reply = route.handler(request);
        } else if (!route.replies.empty()) {
            reply = route.replies.front();
            // The last reply stays in the queue: with A and B scripted, three requests get A, B,
            // B.
            if (route.replies.size() > 1) route.replies.pop_front();
        }
    }
    if (reply.silent) return;
    if (reply.delay > 0) {
        // The socket may be deleted during the delay, which turns this pointer null and drops the
        // answer. A delay of 0.25 becomes 250 ms.
        QPointer<QTcpSocket> target(socket);
        QTimer::singleShot(int(reply.delay * 1000), [this, target, reply, alive = alive] {
            if (*alive && target) answer(target, reply);
        });
        return;
    }
    answer(socket, reply);
}

void FakeWebService::answer(QTcpSocket* socket, const Reply& reply) {
    if (reply.hangUp) {
        socket->abort();
        return;
    }
    // The length tells the client where the body ends, since the connection stays open for further
    // requests.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\nContent-Length: " +
                      QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name.toLatin1() + ": " + value.toUtf8() + "\r\n";
    socket->write(head + "\r\n" + reply.body);
}

// The system picks a free port, and the probe stops listening on it when it goes out of scope on
// return.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace groovra::test
