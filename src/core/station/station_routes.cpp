// Who may call the web server, and where its requests go.
#include "station/station.h"

#include "station/control_routes.h"
#include "station/route_table.h"

namespace groovra {

bool Station::hasToken(const HTTPRequest& request) const {
    QString presented;
    if (const auto it = request.query.find(QStringLiteral("k")); it != request.query.end())
        presented = it->second;
    else if (const auto h = request.headers.find(QStringLiteral("x-groovra-key")); h != request.headers.end())
        presented = h->second;
    const QByteArray expected = settings_.token.toUtf8();
    if (expected.isEmpty()) return false;
    const QByteArray given = presented.toUtf8();
    if (given.size() != expected.size()) return false;
    // Every byte is looked at, so the time taken tells nothing about where they differ.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

void Station::handle(const HTTPRequest& request, WebServer::Reply reply) {
    if (!routes) {
        const QPointer<Station> self(this);
        routes = std::make_unique<RouteTable>(
            QStringLiteral("Unauthorized. Open the link or scan the code shown in Groovra."),
            [self](const QString& line) {
                if (self) self->log(line);
            });
        addControlRoutes(*routes, *this);
    }
    routes->dispatch(request, hasToken(request), std::move(reply));
}

}  // namespace groovra
