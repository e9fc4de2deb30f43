/*
 * Finds the row for a request, applies its access rule and runs its handler, turning an exception
 * into a logged 500. Rows are tried in the order they were added, so a broad prefix row must come
 * after the narrower rows it would swallow. A handler that has to wait gives its task to later(),
 * which replies when the task ends.
 */
#include "station/route_table.h"

#include <exception>

namespace groovra {

namespace {
HTTPResponse serverError() { return HTTPResponse::text(QStringLiteral("Server error"), 500); }
}  // namespace

RouteTable::RouteTable(QString locked, LogFn log) : locked(std::move(locked)), log(std::move(log)) {}

void RouteTable::add(Route route) { routes.push_back(std::move(route)); }

const RouteTable::Route* RouteTable::match(const HTTPRequest& request) const {
    // Methods are bits, so a row with get | post (3) takes both; a method other than these two
    // becomes 0 and matches no row.
    const int method = request.method == u"GET" ? get : request.method == u"POST" ? post : 0;
    for (const Route& r : routes) {
        if (!(r.methods & method)) continue;
        if (r.prefix ? request.path.startsWith(r.path) : request.path == r.path) return &r;
    }
    return nullptr;
}

QString RouteTable::name(const HTTPRequest& request) const {
    const Route* r = match(request);
    return request.method + u' ' + (r ? r->path : request.path);
}

void RouteTable::dispatch(const HTTPRequest& request, bool key, Reply reply) const {
    const Route* route = match(request);
    if (!route) {
        reply(key ? HTTPResponse::text(QStringLiteral("Not found"), 404) : HTTPResponse::text(locked, 401));
        return;
    }
    switch (route->access) {
        case Access::open:
            break;
        case Access::loopbackOrKey:
            if (!request.loopback && !key) return reply(HTTPResponse::text(route->refusal, 401));
            break;
        case Access::key:
            if (!key) return reply(HTTPResponse::text(locked, 401));
            break;
    }
    try {
        route->handler(request, reply);
    } catch (...) {
        // The reply may have been used already; a second call is dropped by the server.
        if (log) log(QStringLiteral("Route %1 failed: %2").arg(name(request), failureText(std::current_exception())));
        reply(serverError());
    }
}

void RouteTable::later(const HTTPRequest& request, QCoro::Task<HTTPResponse> task, Reply reply) const {
    const QString route = name(request);
    // The lambda captures nothing and takes all it needs as parameters: a coroutine keeps its
    // parameters in its own frame, while captures would die with this temporary lambda at the
    // first suspension.
    detached(
        [](QCoro::Task<HTTPResponse> task, Reply reply, LogFn log, QString route) -> QCoro::Task<> {
            // Stays the answer when the task throws, so the one reply below covers both outcomes.
            HTTPResponse response = serverError();
            try {
                response = co_await std::move(task);
            } catch (...) {
                if (log) log(QStringLiteral("Route %1 failed: %2").arg(route, failureText(std::current_exception())));
            }
            reply(std::move(response));
        }(std::move(task), reply, log, route),
        log, route);
}

}  // namespace groovra
