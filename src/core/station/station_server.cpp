// The web server's wiring: hooks, port, server.json, the links and the sign-in callbacks.
#include "station/station.h"
#include "station/station_services.h"

#include "model/brand.h"
#include "support/async.h"
#include "support/atomic_file.h"
#include "support/scrub.h"
#include "support/text.h"

#include <QDir>
#include <QPointer>
#include <algorithm>

namespace groovra {

namespace {

// `message` is one of our own sentences, never text from the request.
HTTPResponse callbackPage(const QString& message) {
    // The message is placed in the HTML as it stands, with no escaping, so callers must pass plain
    // words without markup.
    const QString body = QStringLiteral("<!doctype html><meta charset=utf-8><title>") +
                         QLatin1String(Brand::displayName) +
                         QStringLiteral("</title><body style=\"font:16px -apple-system,sans-serif;margin:15vh auto;"
                                        "max-width:28em;text-align:center\"><p>") +
                         message + QStringLiteral("</p><p>You can close this tab.</p>");
    // The status is 200 for a cancelled or failed sign-in as well; the sentence on the page
    // carries the outcome.
    return HTTPResponse{200, QStringLiteral("text/html; charset=utf-8"), body.toUtf8(), {}};
}

}  // namespace

// Sets the hooks first and starts listening after, so the first request already finds them in
// place. Each hook holds a QPointer rather than this, because the server may call it after the
// station is gone.
void Station::startServer() {
    const QPointer<Station> self(this);
    server_->route = [self](const HTTPRequest& request, WebServer::Reply reply) {
        if (!self) {
            reply(HTTPResponse::text(QStringLiteral("Gone"), 500));
            return;
        }
        self->handle(request, std::move(reply));
    };
    // The token is tested before the loopback address, so a local client that presents it becomes
    // control, and one without it becomes an overlay. A client from elsewhere without the token
    // gets no role.
    server_->wsRole = [self](const HTTPRequest& request) -> std::optional<QString> {
        if (!self) return std::nullopt;
        if (self->hasToken(request)) return QStringLiteral("control");
        if (request.loopback) return QStringLiteral("overlay");
        return std::nullopt;
    };
    server_->onOpen = [self](const std::shared_ptr<WSClient>& client) {
        if (!self) return;
        if (client->role == u"control")
            self->controlOpened(client);
        else
            self->greetOverlay(*client);
    };

    // Brings a setting outside the port range to its nearest end: 70000 becomes 65535 and -5
    // becomes 0.
    const int wanted = std::clamp(settings_.port, 0, 65535);
    try {
        // start() returns the port it really got, which may differ from the wanted one. The links
        // and server.json must use this value, not the setting.
        const quint16 inUse = server_->start(wanted);
        publish(port_, inUse);
        const QString support = store_->locations().supportDir();
        QDir().mkpath(support);
        // Written only once the port is known, and atomically, so a reader never meets half a
        // file. For port 8788 the content is {"port": 8788}.
        writeFileAtomic(QDir(support).filePath(QStringLiteral("server.json")),
                        QByteArrayLiteral("{\"port\": ") + QByteArray::number(inUse) + QByteArrayLiteral("}\n"));
        if (inUse == wanted) {
            publish(portNote_, QString());
        } else {
            publish(portNote_, QStringLiteral("Port %1 is in use, so %2 is on %3.")
                                   .arg(QString::number(wanted), QLatin1String(Brand::displayName),
                                        QString::number(inUse)));
            log(portNote_);
        }
    } catch (const Error& e) {
        // Port 0 stands for no running server here, and the note tells the reason.
        publish(port_, quint16(0));
        publish(portNote_, QStringLiteral("Couldn't start the web server: ") + e.message());
        log(portNote_);
    }
}

// The configuration goes out before the card, so the overlay has its settings when the card
// arrives. A card due to end at 100 with the clock at 97 is sent with 3 seconds; one whose time is
// up is not sent.
void Station::greetOverlay(WSClient& client) const {
    // OBS reloads browser sources (restart, scene activation): a reloaded overlay must show
    // the card that is on screen for the time it has left, not stay empty until the next track.
    client.send(jsonString({{"type", "config"}, {"config", overlayConfig()}}));
    if (!onScreen || !onScreenUntil_) return;
    const double left = *onScreenUntil_ - now();
    if (left <= 0) return;
    // A copy, so that shortening the seconds for this client leaves the stored card alone for the
    // next one.
    json::Json message = *onScreen;
    message["seconds"] = left;
    client.send(jsonString(message));
}

// A value that can't be serialised gives an empty string, not an error.
QString Station::jsonString(const json::Json& value) {
    const auto bytes = HTTPResponse::compactJSON(value);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

QString Station::overlayURL() const { return QStringLiteral("http://localhost:%1/overlay").arg(port_); }

// Without a network address the link falls back to localhost, which opens only on this computer. A
// non-empty phoneKeyPlaceholder takes the place of the token in the link.
QString Station::phoneURL() const {
    const QString host = networkAddress().value_or(QStringLiteral("localhost"));
    const QString& key = phoneKeyPlaceholder.isEmpty() ? settings_.token : phoneKeyPlaceholder;
    return QStringLiteral("http://%1:%2/?k=%3").arg(host, QString::number(port_), key);
}

QString Station::localControlURL() const {
    return QStringLiteral("http://localhost:%1/?k=%2").arg(QString::number(port_), settings_.token);
}

// hasToken() compares with the current setting on each call, so links carrying the old token stop
// working as soon as the new one is stored.
void Station::resetToken() {
    changeSettings([token = SettingsStore::newToken()](AppSettings& s) { s.token = token; });
}

bool Station::redirectOK() const { return port_ == 8788; }

// Answers a sign-in redirect. Requests from other machines get 404 before anything in the query is
// read. The rest is handed to the service's registered finish function, and the browser's reply
// waits for its result.
void Station::authCallback(const QString& service, const HTTPRequest& request, WebServer::Reply reply) {
    if (!request.loopback) {
        reply(HTTPResponse::text(QStringLiteral("Not found"), 404));
        return;
    }
    const auto query = [&](const char* name) {
        const auto it = request.query.find(QString::fromLatin1(name));
        return it == request.query.end() ? QString() : it->second;
    };
    const QString code = query("code");
    const QString state = query("state");
    // A missing parameter reads as an empty string, so a redirect without a code counts as
    // cancelled, whatever error it brings. This comes before the service lookup, so an unknown
    // service gets 404 only when a code is present.
    if (code.isEmpty()) {
        reply(callbackPage(QStringLiteral("Sign-in was cancelled.")));
        return;
    }
    const SignInRegistry::Entry* entry = services_->signIns.find(service);
    if (!entry) {
        reply(HTTPResponse::text(QStringLiteral("Not found"), 404));
        return;
    }
    SignInRegistry::Callback callback{code, state, query("error"), services_->signIns.redirectAddress(service, port_)};
    // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
    // coroutine frame, whereas captures would vanish with the temporary lambda at the first
    // suspension.
    detached([](QPointer<Station> self, SignInRegistry::Finish finish, QString name, SignInRegistry::Callback callback,
                WebServer::Reply reply) -> QCoro::Task<> {
        bool ok = false;
        try {
            ok = co_await finish(std::move(callback));
        } catch (...) {
            ok = false;
            if (self)
                self->log(scrubbed(QStringLiteral("%1 sign-in failed: %2").arg(name, failureText(std::current_exception()))));
        }
        // Success also needs a living station: if it went away during the wait, the page says that
        // the sign-in didn't finish.
        const QString message =
            ok && self ? QStringLiteral("%1 is connected to %2.").arg(QLatin1String(Brand::displayName), name)
                       : QStringLiteral("%1 sign-in didn't finish. Try again from %2.").arg(name, QLatin1String(Brand::displayName));
        reply(callbackPage(message));
    }(QPointer<Station>(this), entry->finish, entry->label, std::move(callback), reply),
             logger(), QStringLiteral("The sign-in callback of ") + entry->label);
}

}  // namespace groovra
