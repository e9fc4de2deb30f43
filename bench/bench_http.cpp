// The web server under load, on loopback.
//
//   bench_http serve SECONDS   serves GET /ping ("pong") for wrk, printing "port N" first
//   bench_http broadcast [N]   prints how long a broadcast takes to reach N WebSocket
//                              clients (100 by default); also what runs without arguments
#include "bench_figures.h"
#include "server/web_server.h"
#include "server/ws_framing.h"
#include "support/error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace groovra;
using bench::percentile;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the web server from the main thread and, for the broadcast measurement, its clients from a
// second thread with blocking sockets. Main waits for the connections, sends numbered messages and
// notes each send time; the reader notes arrivals under the same number, and the two are compared
// after it is joined. While main waits, spin() keeps Qt's events going. It returns in the same way
// on success and on timeout, so the outcome has to be tested afterwards.
void spin(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int serve(WebServer& server, int seconds) {
    server.route = [](const HTTPRequest& r, WebServer::Reply reply) {
        reply(r.path == u"/ping" ? HTTPResponse::text("pong") : HTTPResponse::text("Not found", 404));
    };
    // Prints the port that start() returns, which is the one a client has to use.
    std::printf("port %u\n", server.start(18787));
    // Output to a pipe is buffered, so without the flush a script waiting for the port would not
    // see it until the end.
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// Connects over loopback and performs the WebSocket upgrade, blocking until the reply's header has
// arrived. Returns the open socket, which the caller closes, or -1.
int connectClient(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const QByteArray up = "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (::send(fd, up.constData(), size_t(up.size()), 0) != up.size()) return -1;
    QByteArray head;
    // Reads one byte at a time so as to stop exactly at the blank line. A larger read could
    // swallow the start of a first frame, which the reader's buffer would then miss.
    char c;
    while (!head.endsWith("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1) head.append(c);
    return head.startsWith("HTTP/1.1 101") ? fd : -1;
}

// Returns 0 only when every client received every round's message. The handlers are set before
// start(), so they are in place for the first connection.
int broadcastLatency(WebServer& server, int clients) {
    const int rounds = 300;
    server.wsRole = [](const HTTPRequest&) { return std::optional<QString>("control"); };
    std::atomic<int> opened{0};
    server.onOpen = [&](const std::shared_ptr<WSClient>&) { ++opened; };
    const quint16 port = server.start(18787);

    // Receive times per round and client, filled by the client thread.
    std::vector<std::vector<Clock::time_point>> received(rounds, std::vector<Clock::time_point>(size_t(clients)));
    std::atomic<int> frames{0};
    std::atomic<bool> ready{false}, failed{false};
    // The handshakes block, so they run here while main keeps processing events. The thread uses
    // locals of this function by reference and is joined before either return.
    std::thread reader([&] {
        std::vector<int> fds;
        for (int i = 0; i < clients; ++i) {
            const int fd = connectClient(port);
            if (fd < 0) {
                failed = true;
                return;
            }
            fds.push_back(fd);
        }
        ready = true;
        std::vector<QByteArray> bufs(fds.size());
        std::vector<pollfd> polls;
        for (int fd : fds) polls.push_back({fd, POLLIN, 0});
        char chunk[65536];
        while (frames < rounds * clients) {
            // Five seconds without any data end the loop, so lost frames cannot hold up the join.
            if (::poll(polls.data(), polls.size(), 5000) <= 0) break;
            for (size_t i = 0; i < polls.size(); ++i) {
                if (!(polls[i].revents & POLLIN)) continue;
                const ssize_t n = ::recv(polls[i].fd, chunk, sizeof chunk, 0);
                if (n <= 0) continue;
                // Taken before parsing, so decoding these bytes does not count. Frames that arrive
                // in one read share the time.
                const auto now = Clock::now();
                bufs[i].append(chunk, n);
                qsizetype pos = 0;
                ws::Frame f;
                // A read may hold several frames or part of one. Complete frames are consumed and
                // pos moves past them; the rest stays in this client's buffer for the next read.
                while (ws::readFrame(bufs[i], pos, f) == ws::ReadStatus::frame) {
                    if (f.opcode != ws::text) continue;
                    // Skips the six characters of "seq": and reads up to the comma, so "seq":42,
                    // gives round 42.
                    const int round = f.payload.mid(f.payload.indexOf("\"seq\":") + 6).split(',').first().toInt();
                    if (round >= 0 && round < rounds) received[size_t(round)][i] = now, ++frames;
                }
                bufs[i].remove(0, pos);
            }
        }
        for (int fd : fds) ::close(fd);
    });
    // Waits for both sides: ready says the clients have their 101 replies, opened that the server
    // has reported all of them. A failed connection ends the wait early.
    spin([&] { return (ready && opened == clients) || failed; }, 20000);
    if (failed || opened != clients) {
        std::fprintf(stderr, "bench_http: only %d of %d clients connected\n", opened.load(), clients);
        reader.join();
        return 1;
    }

    // A state-sized message (about 2 KB), one broadcast every 10 ms.
    const std::string pad(2000, 'x');
    std::vector<Clock::time_point> sent(rounds);
    for (int r = 0; r < rounds; ++r) {
        sent[size_t(r)] = Clock::now();
        server.broadcast(json::Json{{"type", "state"}, {"seq", r}, {"pad", pad}});
        // A condition that is never true makes this a plain 10 ms pause during which events are
        // still processed.
        spin([] { return false; }, 10);
    }
    spin([&] { return frames == rounds * clients; }, 5000);
    reader.join();

    // `last` gets one value per round, the slowest client's; `each` gets one per client and round.
    // With 100 clients that is 300 and 30,000 values.
    std::vector<double> last, each;
    for (int r = 0; r < rounds; ++r) {
        double worst = 0;
        for (const auto& t : received[size_t(r)]) {
            const double ms = std::chrono::duration<double, std::milli>(t - sent[size_t(r)]).count();
            each.push_back(ms);
            worst = std::max(worst, ms);
        }
        last.push_back(worst);
    }
    std::printf("bench_http: broadcast of %zu bytes to %d WebSocket clients, %d rounds (%d of %d frames arrived)\n",
                pad.size() + 30, clients, rounds, frames.load(), rounds * clients);
    std::printf("  to the last client: median %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile(last, 0.5),
                percentile(last, 0.99), percentile(last, 1.0));
    std::printf("  per client:         median %.3f ms, p99 %.3f ms\n", percentile(each, 0.5), percentile(each, 0.99));
    return frames == rounds * clients ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    WebServer server;
    const QStringList args = app.arguments();
    try {
        // Serving lasts 30 seconds unless told otherwise; any first argument other than "serve"
        // leads to the broadcast.
        if (args.size() >= 2 && args[1] == u"serve") return serve(server, args.size() >= 3 ? args[2].toInt() : 30);
        return broadcastLatency(server, args.size() >= 3 ? args[2].toInt() : 100);
    } catch (const Error& e) {
        std::fprintf(stderr, "bench_http: %s\n", qPrintable(e.message()));
        return 1;
    }
}
