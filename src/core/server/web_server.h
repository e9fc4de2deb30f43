#pragma once

#include "server/http_request.h"
#include "server/http_response.h"
#include "server/ws_client.h"
#include "support/async.h"
#include "support/json.h"

#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace groovra {

class SerialQueue;
namespace detail {
class PostGate;
class ServerCore;
}  // namespace detail

// The program's own HTTP/1.1 and WebSocket server on one TCP port: one request per
// connection, answered and closed; upgrades on any path become WebSocket clients. Sockets
// live on the "groovra.http" queue; the hooks are called on the main thread.
class WebServer {
public:
    // Hands the answer back; may be called later and from any thread. Only the first call counts.
    using Reply = std::function<void(HTTPResponse)>;
    using RouteHook = std::function<void(const HTTPRequest&, Reply)>;
    // The role of a new WebSocket client, or nothing to refuse it (401).
    using RoleHook = std::function<std::optional<QString>(const HTTPRequest&)>;
    using OpenHook = std::function<void(const std::shared_ptr<WSClient>&)>;

    // What one client may hold. Plain requests, overlay clients and control clients each have
    // their own room, so a crowd of one kind never locks out the others.
    struct Limits {
        int maxConnections = 128;            // plain requests; beyond this the oldest unfinished one is dropped
        int maxOverlayClients = 64;          // WebSocket clients of any role but "control"
        int maxControlClients = 32;          // WebSocket clients of the role "control"
        double pongSeconds = 30;             // a client that leaves a ping unanswered this long is closed
        double requestSeconds = 15;          // to send a whole request
        double replySeconds = 120;           // for the main thread to answer (then 500)
        double flushSeconds = 30;            // to take an answer
        double drainSeconds = 2;             // to stop sending after an early 413 or 400
        qint64 maxQueuedBytes = 4 << 20;     // unsent bytes a WebSocket client may let pile up
        double pingSeconds = 20;             // WebSocket keep-alive
    };

    static constexpr int defaultPort = 8787;
    static constexpr int portSpan = 50;  // the preferred port and the 49 after it

    WebServer();
    explicit WebServer(Limits limits);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Set by the owner on the main thread; read there at every request.
    RouteHook route;   // without one, every request gets 404 "Not found"
    RoleHook wsRole;   // without one, every upgrade is refused
    OpenHook onOpen;
    // Where a hook that threw is reported (the request still gets its answer).
    LogFn log;

    // Listens on every interface on the first free port from `preferred` (0 or below: the
    // default port) up to 49 above it, never past 65535, and returns the port. Listening on
    // that very port already: returns at once. Throws Error ("No free port found" or the
    // system's reason). Main thread.
    quint16 start(int preferred);
    // Closes the listener and every connection. Main thread.
    void stop();
    // The port listened on; 0 while stopped.
    quint16 port() const { return port_.load(); }

    // Sends one text frame to every WebSocket client of `role` (every client without a role).
    // Any thread; frames from one thread arrive in order. A message holding a number that
    // is not finite is not sent.
    void broadcast(const ::groovra::json::Json& message, const std::optional<QString>& role = std::nullopt);
    void broadcast(const QString& text, const std::optional<QString>& role = std::nullopt);

    // Closes every WebSocket client of `role` (every client without a role) with a close
    // frame. Any thread.
    void closeClients(const std::optional<QString>& role = std::nullopt);

    // Open connections, plain and upgraded.
    int connectionCount() const;

    // Whether the port can be bound on the IPv4 and the IPv6 any-address.
    static bool portFree(quint16 port);

private:
    friend class detail::ServerCore;
    void dispatch(const HTTPRequest& request, quint64 conn);
    void decideUpgrade(const HTTPRequest& request, quint64 conn);
    void opened(const std::shared_ptr<WSClient>& client);
    // "<what> failed: <reason>" to the log.
    void report(const QString& what, std::exception_ptr failure) const;
    void deliverText(const std::shared_ptr<WSClient>& client, const QByteArray& payload);

    Limits limits;
    std::unique_ptr<QObject> mainContext;
    std::shared_ptr<detail::PostGate> mainGate;    // server thread -> main thread
    std::shared_ptr<detail::PostGate> serverGate;  // any thread -> server thread
    std::unique_ptr<SerialQueue> queue;
    detail::ServerCore* core = nullptr;            // lives on the queue's thread
    std::atomic<quint16> port_{0};
    bool listening = false;
};

}  // namespace groovra
