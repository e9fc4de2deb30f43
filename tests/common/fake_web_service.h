#pragma once

#include "net/net.h"
#include "net/service_endpoints.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace groovra::test {

// A scripted HTTP/1.1 server on loopback: answers by method and path (the query aside),
// records every request, and can delay an answer, hang up or stay silent.
class FakeWebService {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        Net::Headers headers;
        double delay = 0;     // seconds of real time before the answer goes out
        bool hangUp = false;  // closes the connection instead of answering
        bool silent = false;  // never answers

        Reply() = default;
        Reply(int status_, QByteArray body_ = {}, Net::Headers headers_ = {})
            : status(status_), body(std::move(body_)), headers(std::move(headers_)) {}

        static Reply json(int status, const QByteArray& body, Net::Headers headers = {}) {
            headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
            return Reply{status, body, std::move(headers)};
        }
    };

    struct Request {
        QString method;
        QString path;  // with the query
        Net::Headers headers;
        QByteArray body;

        std::optional<QString> header(const QString& name) const;
        QString pathOnly() const { return path.section(QLatin1Char('?'), 0, 0); }
        // The body (or the query, for a body-less request) as form fields.
        std::map<QString, QString> form() const;
    };
    using Handler = std::function<Reply(const Request&)>;

    FakeWebService();
    ~FakeWebService();
    FakeWebService(const FakeWebService&) = delete;
    FakeWebService& operator=(const FakeWebService&) = delete;

    // Answers in this order, the last one again and again.
    void on(const QString& method, const QString& path, std::vector<Reply> replies);
    void on(const QString& method, const QString& path, Handler handler);

    // "http://127.0.0.1:<port>", and an address on it.
    QString base() const;
    QUrl url(const QString& path) const;
    quint16 port() const { return server.serverPort(); }
    // The program's table with the given services pointed here.
    ServiceEndpoints endpoints(const QStringList& services) const;

    // Requests received so far, in order of arrival; and how many went to method and path.
    std::vector<Request> requests;
    int count(const QString& method, const QString& path) const;
    // Runs the event loop until `n` requests to method and path have arrived.
    bool waitFor(const QString& method, const QString& path, int n, int timeoutMs = 5000) const;

private:
    struct Route {
        std::deque<Reply> replies;
        Handler handler;
    };
    void received(QTcpSocket* socket, Request request);
    void answer(QTcpSocket* socket, const Reply& reply);

    QTcpServer server;
    std::map<std::pair<QString, QString>, Route> routes;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// A free loopback port with nothing listening on it: connecting is refused.
quint16 closedPort();

}  // namespace groovra::test
