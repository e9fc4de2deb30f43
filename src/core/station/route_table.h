#pragma once

#include "server/http_request.h"
#include "server/http_response.h"
#include "server/web_server.h"
#include "support/async.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <vector>

namespace groovra {

// The control API as one table of (method, path, access rule, handler) behind one access
// gate: the first row matching method and path decides; a request that matches no row, or a
// keyed row without the key, is refused the same way everywhere.
class RouteTable {
public:
    enum Method { get = 1, post = 2 };
    enum class Access {
        open,           // handed on unchecked (it checks for itself)
        loopbackOrKey,  // this machine, or the control key
        key,            // the control key
    };
    using Reply = WebServer::Reply;
    using Handler = std::function<void(const HTTPRequest&, Reply)>;

    struct Route {
        int methods = get;
        QString path;
        bool prefix = false;
        Access access = Access::key;
        Handler handler;
        // The answer to a loopbackOrKey row without access; keyed rows all get `locked`.
        QString refusal = QStringLiteral("Unauthorized");
    };

    // `locked` is the one answer to a request that needs the key and lacks it.
    RouteTable(QString locked, LogFn log);

    void add(Route route);
    // The rows in order (their handlers too), for a check of a stand-in against the table.
    const std::vector<Route>& rows() const { return routes; }
    // Answers through `reply` exactly once; `key` tells whether the request carries the key.
    void dispatch(const HTTPRequest& request, bool key, Reply reply) const;

    // A row's answer that needs a task: `reply` is called with its result, a 500 when it
    // throws (logged with the route).
    void later(const HTTPRequest& request, QCoro::Task<HTTPResponse> task, Reply reply) const;

private:
    const Route* match(const HTTPRequest& request) const;
    QString name(const HTTPRequest& request) const;

    QString locked;
    LogFn log;
    std::vector<Route> routes;
};

}  // namespace groovra
