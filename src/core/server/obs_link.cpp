/*
 * Keeps a WebSocket link to OBS and turns its stream and record events into start and stop calls.
 * configure() drops the old link and opens a new one; Hello is answered with Identify, and
 * Identified makes the link usable and asks what is already running. request() files its callback
 * under an id in `pending` until a response, a timeout or the end of the link answers it.
 * `generation` rises with every disconnect and drop, so socket handlers and retries that captured
 * an older value do nothing. After a drop, a delayed retry connects again.
 */
#include "server/obs_link.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <utility>
#include <vector>

namespace groovra {

const QString OBSLink::notLinked = QStringLiteral("OBS isn't linked.");

namespace {
constexpr int opHello = 0;
constexpr int opIdentify = 1;
constexpr int opIdentified = 2;
constexpr int opEvent = 5;
constexpr int opRequest = 6;
constexpr int opRequestResponse = 7;
constexpr int outputsEventCategory = 64;

const char* const outputStarted = "OBS_WEBSOCKET_OUTPUT_STARTED";
const char* const outputStopped = "OBS_WEBSOCKET_OUTPUT_STOPPED";

// The member as text when it is one.
std::optional<QString> textField(const json::Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return json::str(it->get<std::string>());
}

// The member as an object; an empty object when it is missing or something else.
json::Json object(const json::Json& parent, const char* key) {
    if (parent.is_object()) {
        auto it = parent.find(key);
        if (it != parent.end() && it->is_object()) return *it;
    }
    return json::Json::object();
}
}  // namespace

OBSLink::OBSLink(Scheduler& scheduler) : scheduler(scheduler), ctx(std::make_unique<QObject>()) {}

OBSLink::~OBSLink() {
    ++generation;
    retry.cancel();
    // Cleared before the answers go out, so a callback that makes another request is refused at
    // once instead of being filed in an object that is going away.
    connected_ = false;
    failPending();  // callers were promised an answer
    // Sockets may still signal while they are destroyed; nothing here may hear it.
    for (QObject* child : ctx->children()) child->disconnect();
    if (socket) socket->abort();
}

// Two rounds: the base64 SHA-256 of password and salt is the secret, and the base64 SHA-256 of
// secret and challenge is the answer. The second round takes the base64 text of the first, not its
// raw digest, and the order of the joined parts matters.
QString OBSLink::authString(const QString& password, const QString& salt, const QString& challenge) {
    const QByteArray secret = QCryptographicHash::hash((password + salt).toUtf8(), QCryptographicHash::Sha256).toBase64();
    return QString::fromLatin1(
        QCryptographicHash::hash(secret + challenge.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

QUrl OBSLink::address(const QString& host, int port) {
    QString h = host;
    // A bare IPv6 host needs brackets, or its colons would run into the one before the port: ::1
    // becomes [::1].
    if (h.contains(u':') && !h.startsWith(u'[')) h = u'[' + h + u']';
    const QString text = QStringLiteral("ws://%1:%2").arg(h, QString::number(port));
    QUrl url(text, QUrl::StrictMode);
    // Whatever slipped in besides a host and a port (a path, user info, a query) would
    // send the connection somewhere other than where the settings say.
    const bool plain = url.isValid() && !url.host().isEmpty() && url.port() == port && port > 0 && port <= 65535 &&
                       url.path().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
    return plain ? url : QUrl();
}

void OBSLink::report(const QString& status) {
    if (onStatus) onStatus(status);
}

bool OBSLink::follows(const QString& kind) const {
    // A trigger setting that is neither this kind nor "either" makes the link ignore the kind,
    // both in events and in the first status requests.
    return cfg.trigger == kind || cfg.trigger == QLatin1String("either");
}

void OBSLink::configure(const OBSSettings& settings) {
    // Replaced before disconnect(), so callbacks that run while the pending requests fail already
    // see the new settings.
    cfg = settings;
    disconnect();
    refusalLogged = false;
    if (cfg.enabled) {
        report(QStringLiteral("Looking for OBS"));
        connect();
    } else {
        report(QStringLiteral("Off"));
    }
}

void OBSLink::disconnect() {
    // Raised before the socket closes, so its disconnected signal counts as old and dropped()
    // starts no retry.
    ++generation;
    retry.cancel();
    closeSocket(true);
    connected_ = false;
    failPending();
}

void OBSLink::closeSocket(bool goingAway) {
    if (!socket) return;
    // `socket` is cleared first: nothing more is sent on the old one, and connect() can put a new
    // one in place while the old one is still closing.
    QWebSocket* old = std::exchange(socket, nullptr);
    if (goingAway && old->state() == QAbstractSocket::ConnectedState) {
        // Let the close handshake finish; a peer that never answers it is cut off.
        QObject::connect(old, &QWebSocket::disconnected, old, &QObject::deleteLater);
        // With `old` as its context, the timer ends with the socket and cannot touch a deleted
        // one.
        QTimer::singleShot(3000, old, [old] {
            old->abort();
            old->deleteLater();
        });
        old->close(QWebSocketProtocol::CloseCodeGoingAway);
    } else {
        old->abort();
        old->deleteLater();
    }
}

void OBSLink::connect() {
    const QUrl url = address(cfg.host, cfg.port);
    // No retry is scheduled here, since the same host and port would fail again; a new configure()
    // is needed.
    if (!url.isValid()) {
        report(QStringLiteral("Bad OBS address"));
        return;
    }
    const std::uint64_t gen = generation;
    socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, ctx.get());
    socket->setProxy(QNetworkProxy::NoProxy);
    // The handlers keep their own pointer because `socket` may be null or name a newer socket by
    // the time they run.
    QWebSocket* s = socket;
    QObject::connect(s, &QWebSocket::textMessageReceived, ctx.get(), [this, gen](const QString& message) {
        if (gen != generation) return;
        if (auto j = json::parse(message.toUtf8()); j && j->is_object()) handle(gen, *j);
    });
    QObject::connect(s, &QWebSocket::disconnected, ctx.get(), [this, gen, s] {
        QString why = s->closeReason();
        // Code 1001 without a reason reads "closed with code 1001"; a reason follows after a
        // colon.
        if (s->closeCode() != QWebSocketProtocol::CloseCodeNormal || !why.isEmpty())
            why = QStringLiteral("closed with code %1%2")
                      .arg(QString::number(int(s->closeCode())), why.isEmpty() ? QString() : ": " + why);
        dropped(gen, why);
    });
    // One failure may raise both this signal and disconnected. The first to arrive raises the
    // generation in dropped(), so the second is ignored.
    QObject::connect(s, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), ctx.get(),
                     [this, gen, s](QAbstractSocket::SocketError) { dropped(gen, s->errorString()); });
    s->open(url);
}

void OBSLink::send(int op, json::Json d) {
    // A message without a socket is dropped silently; a request filed for it is still answered by
    // its timeout or by failPending().
    if (!socket) return;
    json::Json message = json::Json::object();
    message["op"] = op;
    message["d"] = std::move(d);
    socket->sendTextMessage(QString::fromUtf8(json::dumpCompact(message)));
}

void OBSLink::request(const QString& type, json::Json data, Answer answer) {
    // Here `answer` runs before request() returns, so callers must be ready for it at once.
    if (!connected_) {
        answer(std::nullopt, notLinked);
        return;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // An answer that never comes must not leave its caller waiting forever.
    Timer timeout = scheduler.after(requestTimeoutSeconds, [this, id] {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        // Moved out and erased before the call, because the answer may make new requests and
        // change `pending`. A late response to this id then finds no entry.
        Answer a = std::move(it->second.answer);
        pending.erase(it);
        a(std::nullopt, notLinked);
    });
    // Filed before sending, so a response always has an entry to find.
    pending[id] = Pending{std::move(answer), std::move(timeout)};
    json::Json d = json::Json::object();
    d["requestType"] = json::utf8(type);
    d["requestId"] = json::utf8(id);
    d["requestData"] = std::move(data);
    send(opRequest, std::move(d));
}

void OBSLink::handle(std::uint64_t gen, const json::Json& message) {
    auto op = message.find("op");
    if (op == message.end() || !op->is_number_integer()) return;
    const json::Json d = object(message, "d");

    switch (op->get<std::int64_t>()) {
    case opHello: {
        json::Json identify = json::Json::object();
        identify["rpcVersion"] = 1;
        identify["eventSubscriptions"] = outputsEventCategory;
        const json::Json auth = object(d, "authentication");
        const auto salt = textField(auth, "salt");
        const auto challenge = textField(auth, "challenge");
        // Without both parts, Identify goes out with no authentication field.
        if (salt && challenge) {
            if (cfg.password.isEmpty()) {
                report(QStringLiteral("OBS wants a password. Add it in Settings"));
                // The status callback may have called configure(); send() would then put this old
                // Identify on the new socket.
                if (gen != generation) return;
            }
            // Sent even without a password: OBS refuses it and closes, which is the answer.
            identify["authentication"] = json::utf8(authString(cfg.password, *salt, *challenge));
        }
        send(opIdentify, std::move(identify));
        break;
    }
    case opIdentified: {
        // Set before the requests below, which request() would refuse otherwise.
        connected_ = true;
        // Once a working link is lost, the first failed retry may log again.
        refusalLogged = false;
        if (log) log(QStringLiteral("OBS: linked to %1:%2").arg(cfg.host, QString::number(cfg.port)));
        report(QStringLiteral("Linked to OBS"));
        // Events tell only of changes, so an output that was running before the link came up has
        // to be asked for.
        for (const QString& kind : {QStringLiteral("stream"), QStringLiteral("record")}) {
            // The log and status callbacks may call configure(); the loop then stops instead of
            // asking on behalf of a link that is gone.
            if (gen != generation) return;
            if (!follows(kind)) continue;
            const QString type = kind == QLatin1String("stream") ? QStringLiteral("GetStreamStatus")
                                                                 : QStringLiteral("GetRecordStatus");
            request(type, json::Json::object(), [this, kind](const auto& response, const auto& error) {
                if (!error) statusAnswer(kind, response);
            });
        }
        break;
    }
    case opEvent: {
        const auto type = textField(d, "eventType");
        QString kind;
        if (type == QLatin1String("StreamStateChanged")) kind = QStringLiteral("stream");
        else if (type == QLatin1String("RecordStateChanged")) kind = QStringLiteral("record");
        else return;
        if (!follows(kind)) return;
        const auto state = textField(object(d, "eventData"), "outputState");
        // Other states are passed over, so a start or stop counts when it is done, not while it is
        // under way.
        if (state == QLatin1String(outputStarted)) {
            if (onStart) onStart(scheduler.clock().now(), QStringLiteral("OBS %1 started").arg(kind));
        } else if (state == QLatin1String(outputStopped)) {
            if (onStop) onStop(QStringLiteral("OBS %1 stopped").arg(kind));
        }
        break;
    }
    case opRequestResponse: {
        const auto id = textField(d, "requestId");
        if (!id) return;
        auto it = pending.find(*id);
        // An id without an entry has been answered already, for instance by its timeout.
        if (it == pending.end()) return;
        Answer answer = std::move(it->second.answer);
        pending.erase(it);
        const json::Json status = object(d, "requestStatus");
        auto result = status.find("result");
        // A missing or non-boolean result counts as a refusal, so `answer` gets either a response
        // object or an error, never both.
        if (result != status.end() && result->is_boolean() && result->get<bool>()) {
            answer(object(d, "responseData"), std::nullopt);
        } else {
            const auto comment = textField(status, "comment");
            answer(std::nullopt, comment && !comment->isEmpty() ? *comment : QStringLiteral("OBS refused the request."));
        }
        break;
    }
    default:
        break;
    }
}

void OBSLink::statusAnswer(const QString& kind, const std::optional<json::Json>& response) {
    if (!response) return;
    auto active = response->find("outputActive");
    if (active == response->end() || !active->is_boolean() || !active->get<bool>()) return;
    // Goes on only when the hook exists and answers false; a missing hook stops it just as true
    // does.
    if (!setActive || setActive()) return;
    double ms = 0;
    if (auto duration = response->find("outputDuration"); duration != response->end() && duration->is_number())
        ms = duration->get<double>();
    // Puts the start back by the time the output has run: 90000 ms gives a start 90 seconds ago.
    // Without a numeric duration the start is now.
    if (onStart) onStart(scheduler.clock().now() - ms / 1000.0, QStringLiteral("OBS already %1ing").arg(kind));
}

void OBSLink::dropped(std::uint64_t gen, const QString& why) {
    if (gen != generation) return;
    const bool wasLinked = connected_;
    connected_ = false;
    // Raised before any callback runs, so the value stays at gen + 1 unless a callback disconnects
    // or configures the link again.
    ++generation;
    if (log) {
        if (wasLinked) {
            log(QStringLiteral("OBS: link lost (%1)").arg(why));
        } else if (!refusalLogged) {
            // Failures before Identified repeat every 5 seconds; one line per configuration.
            refusalLogged = true;
            log(QStringLiteral("OBS: no link yet (%1)").arg(why));
        }
    }
    if (wasLinked) report(QStringLiteral("OBS closed. Waiting for it to come back"));
    auto alive = std::weak_ptr<bool>(life);
    failPending();
    // An answer may have destroyed this object, which `alive` shows, or configured it anew, which
    // moves the generation on. In both cases the retry is no longer this call's business.
    if (alive.expired() || gen + 1 != generation) return;
    scheduleRetry();
}

void OBSLink::failPending() {
    // Swapped out first, so whatever an answer does to `pending` cannot disturb the loop.
    auto taken = std::exchange(pending, {});
    auto alive = std::weak_ptr<bool>(life);
    for (auto& [id, p] : taken) {
        // An answer may destroy the link. `taken` and `alive` are locals, so this check still
        // works afterwards.
        if (alive.expired()) return;
        p.timeout.cancel();
        p.answer(std::nullopt, notLinked);
    }
}

void OBSLink::scheduleRetry() {
    if (!cfg.enabled) return;
    const std::uint64_t gen = generation;
    retry = scheduler.after(retrySeconds, [this, gen] {
        if (gen != generation) return;
        // The failed socket is removed here and not in dropped(), which runs inside one of that
        // socket's own signals.
        closeSocket(false);
        connect();
    });
}

// Three requests in a row, each sent from the answer to the one before: the canvas size, the
// current scene, then the new input. The first error ends the chain and goes to `completion`,
// which gets nullopt on success.
void OBSLink::addOverlay(const QString& url, Completion completion) {
    if (!connected_) {
        completion(notLinked);
        return;
    }
    request(QStringLiteral("GetVideoSettings"), json::Json::object(),
            [this, url, completion](const std::optional<json::Json>& video, const std::optional<QString>& error) {
        if (error) return completion(error);
        // `video` holds a value whenever there is no error. It is copied into the next callback
        // because the reference lasts only for this call.
        request(QStringLiteral("GetCurrentProgramScene"), json::Json::object(),
                [this, url, completion, video = *video](const std::optional<json::Json>& scene,
                                                        const std::optional<QString>& error) {
            if (error) return completion(error);
            auto name = textField(*scene, "sceneName");
            // The scene name is accepted under either member; "sceneName" wins when both are
            // there.
            if (!name) name = textField(*scene, "currentProgramSceneName");
            if (!name) return completion(QStringLiteral("Couldn't read the current scene."));

            // A missing or null size falls back, so the overlay gets 1920 by 1080 when OBS names
            // no canvas size.
            auto given = [&](const char* key, int fallback) {
                auto it = video.find(key);
                return it != video.end() && !it->is_null() ? *it : json::Json(fallback);
            };
            json::Json settings = json::Json::object();
            settings["url"] = json::utf8(url);
            settings["width"] = given("baseWidth", 1920);
            settings["height"] = given("baseHeight", 1080);
            settings["restart_when_active"] = true;
            json::Json data = json::Json::object();
            data["sceneName"] = json::utf8(*name);
            data["inputName"] = "Groovra overlay";
            data["inputKind"] = "browser_source";
            data["inputSettings"] = std::move(settings);
            data["sceneItemEnabled"] = true;
            request(QStringLiteral("CreateInput"), std::move(data),
                    [completion](const std::optional<json::Json>&, const std::optional<QString>& error) {
                completion(error);
            });
        });
    });
}

}  // namespace groovra
