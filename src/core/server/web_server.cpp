/*
 * Serves HTTP and WebSocket clients, with the sockets on one thread and the decisions on another.
 * ServerCore keeps the connections on the server's queue; it posts a complete request to WebServer
 * on the main thread, which routes it or decides the client's role and posts the result back under
 * the connection's id. Both directions pass through a PostGate, so a call to a side that is going
 * away is dropped. A plain connection carries one request and closes after its answer; an upgraded
 * one stays open for frames and pings.
 */
#include "server/web_server.h"

#include "server/http_parser.h"
#include "server/ws_framing.h"
#include "support/error.h"
#include "support/scrub.h"
#include "support/serial_queue.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <algorithm>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace groovra {
namespace detail {

// A receiver that other threads may post to until it is revoked. Revoking waits for a post
// under way, so the receiver can be destroyed right after; calls already queued for it are
// dropped with it.
class PostGate {
public:
    explicit PostGate(QObject* target) : target(target) {}
    template <class F>
    void post(F&& fn) {
        // Held across the invoke, so revoke() cannot return between the null test and the posting.
        std::lock_guard lock(mutex);
        if (target) QMetaObject::invokeMethod(target, std::forward<F>(fn), Qt::QueuedConnection);
    }
    void revoke() {
        std::lock_guard lock(mutex);
        target = nullptr;
    }

private:
    std::mutex mutex;
    QObject* target;
};

namespace {
// Also the size of Qt's read buffer per socket, so a fast sender is held back by TCP and does not
// fill memory.
constexpr qint64 kReadChunk = 65536;

// 1.5 gives 1500; a negative time becomes 0, and the cap of 2e9 still fits a 32-bit int.
int ms(double seconds) { return int(std::clamp(seconds * 1000.0, 0.0, 2e9)); }
}  // namespace

// One connection's state, touched on the server's thread. Handlers hold it by shared pointer, so
// it outlives its removal from the map while they finish.
struct Conn {
    enum class Phase {
        reading,   // the request is coming in
        waiting,   // with the main thread, for an answer or a role
        upgraded,  // a WebSocket client
        closing,   // the answer is being written
        draining,  // an early answer was written; the rest of the request is read and dropped
    };
    // Signal handlers and posted calls carry this id, not the Conn: one that arrives after the
    // close finds nothing and does nothing.
    quint64 id = 0;
    QTcpSocket* sock = nullptr;
    // One timer for each wait in turn: request, reply, flush or drain, and pong. What an expiry
    // means follows from the phase.
    QTimer* deadline = nullptr;
    QString peer;
    bool loopbackPeer = false;
    QByteArray buf;
    HTTPParser parser;
    Phase phase = Phase::reading;
    bool closed = false;
    bool upgrade = false;
    bool halfClosed = false;
    bool answered = false;  // a WebSocket client that has answered a ping
    quint64 heard = 0;      // when it last did, in the order of all answers
    QString wsKey;
    // Null until a role is granted, so a non-null value marks a WebSocket client.
    std::shared_ptr<WSClient> ws;
};

// Everything that touches sockets; lives on the server's thread.
class ServerCore : public QObject {
public:
    ServerCore(WebServer* owner, WebServer::Limits limits, std::shared_ptr<PostGate> mainGate)
        : owner(owner), limits(limits), mainGate(std::move(mainGate)), pingTimer(new QTimer(this)) {
        pingTimer->setTimerType(Qt::PreciseTimer);
        connect(pingTimer, &QTimer::timeout, this, [this] { pingAll(); });
    }

    // Set by WebServer right after construction. Each client's send function shares it, so a
    // client object kept beyond the server's life posts into a revoked gate.
    std::shared_ptr<PostGate> selfGate;

    // On failure the new listener is deleted and `inUse` tells a taken port from other errors,
    // which lets start() choose the message it throws.
    bool listen(quint16 port, QString& error, bool& inUse) {
        auto* server = new QTcpServer(this);
        server->setListenBacklogSize(128);
        if (!server->listen(QHostAddress::Any, port)) {
            inUse = server->serverError() == QAbstractSocket::AddressInUseError;
            error = server->errorString();
            delete server;
            return false;
        }
        connect(server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
        listener = server;
        pingTimer->start(ms(limits.pingSeconds));
        return true;
    }

    quint16 listeningPort() const { return listener ? listener->serverPort() : 0; }

    // The listener goes first so that no connection can come in while the others are closed. The
    // core stays usable: listen() may follow, and a second shutdown finds nothing to do.
    void shutdown() {
        pingTimer->stop();
        delete listener;
        listener = nullptr;
        for (const ConnPtr& c : snapshot()) close(c);
    }

    int count() const { return int(conns.size()); }

    // The main thread's answer to a plain request.
    void answer(quint64 id, const HTTPResponse& response) {
        const ConnPtr c = find(id);
        // The first answer moves the phase on, so a second reply, or one that comes after the
        // timeout was answered, is ignored.
        if (c && c->phase == Conn::Phase::waiting && !c->upgrade) respond(c, response, false);
    }

    void finishUpgrade(quint64 id, const std::optional<QString>& role) {
        const ConnPtr c = find(id);
        if (!c || c->phase != Conn::Phase::waiting || !c->upgrade) return;
        if (!role) {
            respond(c, HTTPResponse::text(QStringLiteral("Unauthorized"), 401), false);
            return;
        }
        // Done before this connection gets its `ws`, so the newcomer is neither counted nor picked
        // for closing.
        makeRoom(*role == u"control");
        c->sock->write(ws::handshake(c->wsKey));
        c->phase = Conn::Phase::upgraded;
        // From here on a running deadline means an unanswered ping, so the reply deadline must not
        // be left running.
        c->deadline->stop();
        // The function holds the id and not the Conn; since the Conn owns the client, holding it
        // would make a cycle that is never freed.
        c->ws = std::make_shared<WSClient>(*role, [gate = selfGate, self = this, id](QByteArray frame) {
            gate->post([self, id, frame = std::move(frame)] {
                if (const ConnPtr c = self->find(id); c && c->ws) self->write(c, frame);
            });
        });
        // Posted before the early frames are read, so opened() runs ahead of any deliverText() for
        // this client.
        mainGate->post([o = owner, client = c->ws] { o->opened(client); });
        readFrames(c);  // what arrived while the role was being decided
    }

    void closeClients(const std::optional<QString>& role) {
        // 1008: policy violation, the access the client was given is gone.
        const QByteArray bye = ws::frame(ws::close, QByteArrayLiteral("\x03\xf0"));
        for (const ConnPtr& c : snapshot()) {
            if (!c->ws || (role && c->ws->role != *role)) continue;
            // write() flushes, which matters here: close() aborts the socket, and an abort throws
            // away what is still in Qt's buffer.
            write(c, bye);
            close(c);
        }
    }

    void broadcast(const QByteArray& frame, const std::optional<QString>& role) {
        for (const ConnPtr& c : snapshot()) {
            if (c->ws && (!role || c->ws->role == *role)) write(c, frame);
        }
    }

private:
    using ConnPtr = std::shared_ptr<Conn>;

    ConnPtr find(quint64 id) const {
        auto it = conns.find(id);
        return it == conns.end() ? nullptr : it->second;
    }

    // Closing erases from `conns`, so loops run over a copy.
    std::vector<ConnPtr> snapshot() const {
        std::vector<ConnPtr> out;
        out.reserve(conns.size());
        for (const auto& entry : conns) out.push_back(entry.second);
        return out;
    }

    void acceptPending() {
        while (listener && listener->hasPendingConnections()) accept(listener->nextPendingConnection());
    }

    void accept(QTcpSocket* sock) {
        sock->setParent(this);  // the listener may go before its connections
        // WebSocket clients are left out because makeRoom() limits them. With maxConnections 4 and
        // four plain connections, a fifth evicts the oldest that is not waiting; if all four are
        // waiting, the fifth is refused.
        const auto plain = std::count_if(conns.begin(), conns.end(),
                                         [](const auto& e) { return e.second->phase != Conn::Phase::upgraded; });
        if (plain >= limits.maxConnections && !evictOne()) {
            sock->abort();
            sock->deleteLater();
            return;
        }
        auto c = std::make_shared<Conn>();
        c->id = ++nextId;
        c->sock = sock;
        c->peer = sock->peerAddress().toString();
        c->loopbackPeer = http::loopbackPeer(c->peer);
        // A child of the socket, so the two are deleted together.
        c->deadline = new QTimer(sock);
        c->deadline->setSingleShot(true);
        sock->setReadBufferSize(kReadChunk);
        sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);

        const quint64 id = c->id;
        connect(c->deadline, &QTimer::timeout, this, [this, id] { expired(id); });
        connect(sock, &QTcpSocket::readyRead, this, [this, id] { readable(id); });
        connect(sock, &QTcpSocket::bytesWritten, this, [this, id] {
            if (const ConnPtr c = find(id)) halfClose(c);
        });
        // Queued: the socket may report its end from inside a call that still uses the Conn.
        auto gone = [this, id] {
            if (const ConnPtr c = find(id)) close(c);
        };
        connect(sock, &QTcpSocket::disconnected, this, gone, Qt::QueuedConnection);
        connect(sock, &QTcpSocket::errorOccurred, this, gone, Qt::QueuedConnection);
        conns.emplace(id, c);
        c->deadline->start(ms(limits.requestSeconds));
        // Data that came in before readyRead was connected gives no further signal of its own.
        if (sock->bytesAvailable() > 0) readable(id);
    }

    // At the limit, the oldest connection that is not a client and not with the main thread
    // makes room: idle or slow sockets cannot lock others out.
    bool evictOne() {
        // The map is ordered by id, so the first match is the oldest. close() erases the entry,
        // which is why the call gets its own pointer and the loop ends there.
        for (const auto& [id, c] : conns) {
            if (c->phase != Conn::Phase::upgraded && c->phase != Conn::Phase::waiting) {
                close(ConnPtr(c));
                return true;
            }
        }
        return false;
    }

    // A new client of a kind that is at its limit takes the place of the idlest one of that
    // kind: one that never answered a ping (the oldest first), else the one heard longest ago.
    void makeRoom(bool control) {
        // Any role other than "control" counts as an overlay client.
        const int limit = control ? limits.maxControlClients : limits.maxOverlayClients;
        std::vector<ConnPtr> kind;
        for (const auto& [id, c] : conns)
            if (c->ws && (c->ws->role == u"control") == control) kind.push_back(c);
        // With limit 2 and two clients, one is closed and the loop ends at 1, leaving the place
        // for the newcomer. A limit of 0 acts as 1.
        while (!kind.empty() && int(kind.size()) >= std::max(1, limit)) {
            auto idlest = std::min_element(kind.begin(), kind.end(), [](const ConnPtr& a, const ConnPtr& b) {
                if (a->answered != b->answered) return !a->answered;
                return a->answered ? a->heard < b->heard : a->id < b->id;
            });
            close(*idlest);
            kind.erase(idlest);
        }
    }

    void readable(quint64 id) {
        const ConnPtr c = find(id);
        // Reads until the socket is empty, because the buffer holds one chunk at most. Handling a
        // chunk can close the connection or change its phase, so both are looked at afresh each
        // round.
        while (c && !c->closed) {
            const QByteArray chunk = c->sock->read(kReadChunk);
            if (chunk.isEmpty()) break;
            switch (c->phase) {
            case Conn::Phase::reading:
                c->buf += chunk;
                parse(c);
                break;
            case Conn::Phase::waiting:
                // Frames may follow an upgrade before its answer; anything else is dropped.
                if (c->upgrade) {
                    c->buf += chunk;
                    // A frame header takes at most 2 + 8 + 4 = 14 bytes (basic part, long length,
                    // mask), so this leaves room for one frame of the largest size.
                    if (quint64(c->buf.size()) > ws::maxPayload + 14) close(c);
                }
                break;
            case Conn::Phase::upgraded:
                c->buf += chunk;
                readFrames(c);
                break;
            // Reading without keeping the bytes lets the peer finish sending.
            case Conn::Phase::closing:
            case Conn::Phase::draining:
                break;
            }
        }
    }

    void parse(const ConnPtr& c) {
        switch (c->parser.parse(c->buf)) {
        // The deadline set on accept keeps running, so a request sent in small pieces gets no
        // extra time.
        case HTTPParser::Status::needMore: return;
        case HTTPParser::Status::close: close(c); return;
        // The request may still be arriving here, so the answer is followed by draining.
        case HTTPParser::Status::tooLarge: respond(c, HTTPResponse::text(QStringLiteral("Too large"), 413), true); return;
        case HTTPParser::Status::badLength: respond(c, HTTPResponse::text(QStringLiteral("Bad request"), 400), true); return;
        case HTTPParser::Status::complete: break;
        }
        HTTPRequest request = c->parser.takeRequest();
        request.peer = c->peer;
        // Both must hold: a local peer that names another host is not treated as local.
        request.loopback = c->loopbackPeer && http::loopbackHost(request.header(QStringLiteral("host")));
        c->phase = Conn::Phase::waiting;
        c->upgrade = http::wantsUpgrade(request);
        if (c->upgrade) c->wsKey = request.header(QStringLiteral("sec-websocket-key"));
        // Restarts the same timer for the main thread's answer; a plain request that runs out gets
        // a 500 from expired().
        c->deadline->start(ms(limits.replySeconds));
        mainGate->post([o = owner, id = c->id, upgrade = c->upgrade, request = std::move(request)] {
            if (upgrade)
                o->decideUpgrade(request, id);
            else
                o->dispatch(request, id);
        });
    }

    void readFrames(const ConnPtr& c) {
        // Moves past each whole frame; the used bytes are removed once at the end, and a partial
        // frame stays for the next read.
        qsizetype pos = 0;
        ws::Frame frame;
        while (!c->closed) {
            const ws::ReadStatus status = ws::readFrame(c->buf, pos, frame);
            if (status == ws::ReadStatus::needMore) break;
            if (status == ws::ReadStatus::tooLarge || frame.opcode == ws::close) {
                close(c);
                return;
            }
            if (frame.opcode == ws::ping) {
                write(c, ws::frame(ws::pong, frame.payload));
            } else if (frame.opcode == ws::pong) {
                // Stopping the timer also lets the next pingAll() start a new wait.
                c->deadline->stop();
                c->answered = true;
                c->heard = ++answers;
            } else if (frame.opcode == ws::text && c->ws->hasOnText()) {
                // The post shares ownership of the client, so it stays valid on the main thread
                // even if the connection closes first.
                mainGate->post([o = owner, client = c->ws, payload = frame.payload] { o->deliverText(client, payload); });
            }
        }
        if (!c->closed && pos > 0) c->buf.remove(0, pos);
    }

    void respond(const ConnPtr& c, const HTTPResponse& response, bool drain) {
        if (c->closed) return;
        // Set before writing: halfClose() acts in the draining phase alone, and bytesWritten may
        // call it as soon as data goes out.
        c->phase = drain ? Conn::Phase::draining : Conn::Phase::closing;
        c->buf.clear();
        c->sock->write(response.bytes());
        if (drain) {
            // Closing with the request still coming in would reset the connection and could
            // take the answer with it: stop sending, read what follows for a moment, then close.
            c->deadline->start(ms(limits.drainSeconds));
            c->sock->flush();
            halfClose(c);
        } else {
            // disconnectFromHost() first sends what is queued; the deadline bounds how long a peer
            // that does not read can hold that up.
            c->deadline->start(ms(limits.flushSeconds));
            c->sock->disconnectFromHost();
        }
    }

    void halfClose(const ConnPtr& c) {
        // Called after every write, but acts once and with nothing left to send, since shutting
        // down earlier would cut the answer short.
        if (c->closed || c->phase != Conn::Phase::draining || c->halfClosed || c->sock->bytesToWrite() > 0) return;
        c->halfClosed = true;
        ::shutdown(int(c->sock->socketDescriptor()), SHUT_WR);
    }

    // A frame to a client; one that lets too much pile up unsent is closed.
    void write(const ConnPtr& c, const QByteArray& frame) {
        if (c->closed) return;
        // The test comes before the frame is added: with a limit of 1000 and 1000 bytes queued, a
        // 500-byte frame is still accepted; if nothing drains, the next one closes the client.
        if (c->sock->bytesToWrite() > limits.maxQueuedBytes || c->sock->write(frame) < 0) {
            close(c);
            return;
        }
        c->sock->flush();  // now, not at the next turn of the loop: one send per frame
    }

    // A 500 restarts the timer through respond(), so if it cannot be delivered either, the second
    // expiry closes the connection.
    void expired(quint64 id) {
        const ConnPtr c = find(id);
        if (!c) return;
        if (c->phase == Conn::Phase::waiting && !c->upgrade)
            respond(c, HTTPResponse::text(QStringLiteral("Timed out"), 500), false);
        else
            close(c);  // an unfinished request, or a client that left a ping unanswered
    }

    // With pings at 0, 10 and 20 seconds and pongSeconds 25, a silent client is closed at 25.
    // Restarting the timer at each ping would keep pushing that off.
    void pingAll() {
        const QByteArray ping = ws::frame(ws::ping, {});
        for (const ConnPtr& c : snapshot()) {
            if (!c->ws) continue;
            write(c, ping);
            // Counted from the oldest ping left unanswered.
            if (!c->closed && !c->deadline->isActive()) c->deadline->start(ms(limits.pongSeconds));
        }
    }

    // The flag comes first so that a nested call returns at once. The signals are cut before the
    // abort, which would emit them, and the socket is deleted later because this can run inside
    // one of its own signals. Callers must hold their own pointer, as the map gives up its share.
    void close(const ConnPtr& c) {
        if (c->closed) return;
        c->closed = true;
        if (c->ws) c->ws->markClosed();
        c->deadline->stop();
        QObject::disconnect(c->sock, nullptr, this, nullptr);
        QObject::disconnect(c->deadline, nullptr, this, nullptr);
        c->sock->abort();
        c->sock->deleteLater();
        conns.erase(c->id);
    }

    // Dereferenced only inside calls posted through mainGate, so on the main thread and not after
    // the gate is revoked.
    WebServer* owner;
    WebServer::Limits limits;
    std::shared_ptr<PostGate> mainGate;
    QTcpServer* listener = nullptr;
    QTimer* pingTimer;
    std::map<quint64, ConnPtr> conns;  // by accept order
    quint64 nextId = 0;
    quint64 answers = 0;
};

}  // namespace detail

WebServer::WebServer() : WebServer(Limits{}) {}

WebServer::WebServer(Limits limits)
    : limits(limits),
      mainContext(std::make_unique<QObject>()),
      mainGate(std::make_shared<detail::PostGate>(mainContext.get())),
      queue(std::make_unique<SerialQueue>(QStringLiteral("groovra.http"))) {
    // Built inside the queue so that the core, its timer and its later sockets belong to that
    // thread. It needs mainGate at once; its own gate can be made only when it exists.
    queue->sync([&] { core = new detail::ServerCore(this, this->limits, mainGate); });
    serverGate = std::make_shared<detail::PostGate>(core);
    core->selfGate = serverGate;
}

WebServer::~WebServer() {
    // The order matters: first nothing more can reach this object, then the connections close,
    // then replies and clients still held elsewhere lose their way in, and the core is deleted on
    // its own thread.
    mainGate->revoke();
    stop();
    serverGate->revoke();
    queue->sync([&] { delete core; });
    queue.reset();
}

quint16 WebServer::start(int preferred) {
    // 0 or less means the default port, and 70000 becomes 65535.
    const int wanted = preferred <= 0 ? defaultPort : std::min(preferred, 65535);
    // Already on the wanted port: clients stay connected. A server that had moved to a
    // neighbouring port is restarted to try the wanted one again.
    if (listening && port_.load() == wanted) return quint16(wanted);
    const bool restart = listening;
    stop();
    if (restart) {
        // The old listener has just gone; give the system a moment to release its port.
        for (int i = 0; i < 20 && !portFree(quint16(wanted)); ++i) QThread::msleep(100);
    }
    QString error = QStringLiteral("No free port found");
    // With wanted 65530 and a span of 10, the last candidate is 65535, not 65539.
    const int last = std::min(wanted + portSpan - 1, 65535);
    for (int candidate = wanted; candidate <= last; ++candidate) {
        if (!portFree(quint16(candidate))) continue;
        bool ok = false, inUse = false;
        QString why;
        quint16 actual = 0;
        queue->sync([&] {
            ok = core->listen(quint16(candidate), why, inUse);
            actual = core->listeningPort();
        });
        if (ok) {
            listening = true;
            port_.store(actual);
            return actual;
        }
        // A port taken between the probe and the listen keeps the general message; another failure
        // replaces it, and the last such reason is thrown.
        if (!inUse) error = why;
    }
    throw Error(error);
}

void WebServer::stop() {
    // Waits for the queue, so the sockets are closed when this returns.
    queue->sync([&] { core->shutdown(); });
    listening = false;
    port_.store(0);
}

void WebServer::broadcast(const json::Json& message, const std::optional<QString>& role) {
    // The message is serialised and framed once, and the clients share those bytes; one that gives
    // no JSON text is not sent.
    if (const auto bytes = HTTPResponse::compactJSON(message)) {
        serverGate->post([c = core, frame = ws::frame(ws::text, *bytes), role] { c->broadcast(frame, role); });
    }
}

void WebServer::broadcast(const QString& text, const std::optional<QString>& role) {
    serverGate->post([c = core, frame = ws::frame(ws::text, text.toUtf8()), role] { c->broadcast(frame, role); });
}

void WebServer::closeClients(const std::optional<QString>& role) {
    serverGate->post([c = core, role] { c->closeClients(role); });
}

int WebServer::connectionCount() const {
    int n = 0;
    // Counts plain connections as well as clients, and waits for the server's thread.
    queue->sync([&] { n = core->count(); });
    return n;
}

void WebServer::report(const QString& what, std::exception_ptr failure) const {
    if (log) log(scrubbed(what + QStringLiteral(" failed: ") + failureText(failure)));
}

void WebServer::dispatch(const HTTPRequest& request, quint64 conn) {
    // The route may keep this and answer later: it holds the gate, not the server, so a call after
    // shutdown does nothing.
    Reply reply = [gate = serverGate, c = core, conn](HTTPResponse response) {
        gate->post([c, conn, response = std::move(response)] { c->answer(conn, response); });
    };
    if (!route) {
        reply(HTTPResponse::text(QStringLiteral("Not found"), 404));
        return;
    }
    try {
        route(request, reply);
    } catch (...) {
        report(QStringLiteral("The request for %1").arg(request.path), std::current_exception());
        // Has no effect if the route replied before it threw, since the first answer wins.
        reply(HTTPResponse::text(QStringLiteral("Server error"), 500));
    }
}

void WebServer::decideUpgrade(const HTTPRequest& request, quint64 conn) {
    // Starts as a refusal: with no wsRole hook, or when the hook throws, the client gets a 401.
    std::optional<QString> role;
    try {
        if (wsRole) role = wsRole(request);
    } catch (...) {
        report(QStringLiteral("The role check of a WebSocket client"), std::current_exception());
        role.reset();
    }
    if (role && !http::upgradePermitted(request, *role)) role.reset();
    serverGate->post([c = core, conn, role] { c->finishUpgrade(conn, role); });
}

void WebServer::opened(const std::shared_ptr<WSClient>& client) {
    // The client may have closed while this call was queued.
    if (!onOpen || !client->isOpen()) return;
    try {
        onOpen(client);
    } catch (...) {
        report(QStringLiteral("The greeting of a new WebSocket client"), std::current_exception());
    }
}

void WebServer::deliverText(const std::shared_ptr<WSClient>& client, const QByteArray& payload) {
    // The hook is fetched at delivery, so one changed after the frame arrived is the one that
    // counts.
    if (const auto hook = client->onText()) hook(QString::fromUtf8(payload));
}

namespace {
bool bindable(int family, quint16 port) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without a socket of this family, say with IPv6 switched off, the family cannot stand in the
    // way and the port counts as free.
    if (fd < 0) return true;
    // Address reuse lets the probe succeed over connections still winding down. The IPv6 probe is
    // also limited to IPv6, or it would clash with IPv4 holders too.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::close(fd);
    // Any bind error counts as not free, including a port the process may not use.
    return rc == 0;
}
}  // namespace

// Both families are probed because the listener binds to any address of either. The result holds
// for the moment of the probe alone, so listen() can still fail.
bool WebServer::portFree(quint16 port) { return bindable(AF_INET, port) && bindable(AF_INET6, port); }

}  // namespace groovra
