// A loopback stand-in for OBS speaking obs-websocket 5 on a real WebSocket: it answers
// requests from a small scene model, or from canned replies, and keeps every message.
#pragma once

#include "server/obs_link.h"
#include "support/json.h"

#include <QWebSocket>
#include <QWebSocketServer>
#include <deque>
#include <map>
#include <vector>

namespace groovra {

// Each client that connects becomes a Peer and is greeted with a hello. Its handlers then record
// every message that parses, check the password on identify, and answer requests from `replies`
// first and the scene model second. The sending and inspecting helpers work on the newest
// connection, so a test must wait for a client before using them. Everything runs through Qt
// signals, so the event loop has to turn for messages to move.
class FakeOBS {
public:
    using Json = json::Json;

    struct Peer {
        QWebSocket* socket = nullptr;
        std::vector<Json> received;  // every message, parsed
        bool closed = false;
        // Stays -1 until the socket disconnects.
        int closeCode = -1;
    };

    QString password;  // empty: OBS asks for no authentication
    // What OBS holds: scene name -> its items ({sourceName, inputKind, inputSettings}).
    std::map<std::string, std::vector<Json>> scenes = {{"Scene", {}}};
    // requestType -> the reply's {requestStatus, responseData}; null: never answered.
    std::map<QString, Json> replies;
    // Peers are appended and kept after closing, so an index stays valid and a closed connection's
    // messages can still be read.
    std::deque<Peer> peers;

    FakeOBS() : server("fake-obs", QWebSocketServer::NonSecureMode) {
        // Port 0 lets the system pick a free port, which port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* s = server.nextPendingConnection()) accept(s);
        });
    }
    quint16 port() const { return server.serverPort(); }

    // `pw` is independent of `password`, so a test can give the client a wrong or missing one.
    OBSSettings settings(const QString& trigger = "stream", const QString& pw = {}) const {
        OBSSettings s;
        s.enabled = true;
        s.host = "127.0.0.1";
        s.port = port();
        s.password = pw;
        s.trigger = trigger;
        return s;
    }

    Peer& last() { return peers.back(); }
    size_t linkedPeers() const {
        size_t n = 0;
        for (const auto& p : peers) n += !p.closed;
        return n;
    }
    // The `d` of every request of that type on the newest connection.
    std::vector<Json> requests(const QString& type) {
        std::vector<Json> found;
        if (peers.empty()) return found;
        for (const Json& m : last().received)
            if (m.value("op", -1) == 6 && m["d"].value("requestType", "") == type.toStdString()) found.push_back(m["d"]);
        return found;
    }
    // The pointer leads into `received`, so another incoming message may invalidate it.
    const Json* identify() {
        for (const Json& m : last().received)
            if (m.value("op", -1) == 1) return &m;
        return nullptr;
    }
    void send(const Json& message) { last().socket->sendTextMessage(QString::fromUtf8(json::dumpCompact(message))); }
    void sendRaw(const QString& text) { last().socket->sendTextMessage(text); }
    void event(const char* type, const char* state) {
        send({{"op", 5}, {"d", {{"eventType", type}, {"eventIntent", 64}, {"eventData", {{"outputActive", true}, {"outputState", state}}}}}});
    }
    // Completes a request that a null entry in `replies` left unanswered. The copied requestId is
    // what lets the client match the reply to its request.
    void answer(const Json& request, const Json& reply) {
        Json d = reply;
        d["requestType"] = request["requestType"];
        d["requestId"] = request["requestId"];
        send({{"op", 7}, {"d", d}});
    }

private:
    // Requests answered from the scene model, as OBS 29 (obs-websocket 5.1) answers them.
    Json model(const QString& type, const Json& data) {
        auto fail = [](int code, const char* comment) {
            return Json{{"requestStatus", {{"result", false}, {"code", code}, {"comment", comment}}}};
        };
        auto success = [](Json responseData) {
            return Json{{"requestStatus", {{"result", true}, {"code", 100}}}, {"responseData", std::move(responseData)}};
        };
        if (type == "GetVideoSettings")
            return success({{"baseWidth", 1280}, {"baseHeight", 720}, {"outputWidth", 1280}, {"outputHeight", 720},
                            {"fpsNumerator", 30}, {"fpsDenominator", 1}});
        // The map is ordered by name, so with "Intro" and "Scene" the current one is "Intro". At
        // least one scene must exist.
        if (type == "GetCurrentProgramScene") return success({{"currentProgramSceneName", scenes.begin()->first}});
        if (type == "GetSceneItemList") {
            auto scene = scenes.find(data.value("sceneName", ""));
            if (scene == scenes.end()) return fail(600, "No source was found by the name of `sceneName`.");
            return success({{"sceneItems", scene->second}});
        }
        if (type == "CreateInput") {
            auto scene = scenes.find(data.value("sceneName", ""));
            if (scene == scenes.end()) return fail(600, "No source was found by the name of `sceneName`.");
            const std::string name = data.value("inputName", "");
            // Input names are unique across all scenes, so a name used in another scene is refused
            // too.
            for (const auto& [_, items] : scenes)
                for (const Json& item : items)
                    if (item["sourceName"] == name) return fail(601, "A source already exists by that input name.");
            if (data.value("inputKind", "") != "browser_source" && data.value("inputKind", "") != "color_source_v3")
                return fail(605, "Your specified input kind is not supported by OBS. Check that your specified kind "
                                 "is properly versioned and that any necessary plugins are loaded.");
            // The item is stored, so a later GetSceneItemList returns it and a second create with
            // the same name gets 601.
            scene->second.push_back({{"sourceName", name}, {"inputKind", data["inputKind"]},
                                     {"inputSettings", data.value("inputSettings", Json::object())},
                                     {"sceneItemEnabled", data.value("sceneItemEnabled", true)}});
            // The id is the item count after adding: 1 for the first item in an empty scene.
            return success({{"sceneItemId", scene->second.size()}});
        }
        if (type == "GetStreamStatus" || type == "GetRecordStatus")
            return success({{"outputActive", false}, {"outputDuration", 0}});
        // Request types not modelled above succeed with empty data.
        return success(Json::object());
    }

    void accept(QWebSocket* s) {
        peers.push_back({s, {}, false, -1});
        // The handlers capture this index to find their own peer after newer clients have joined.
        const size_t index = peers.size() - 1;
        QObject::connect(s, &QWebSocket::disconnected, [this, index, s] {
            peers[index].closed = true;
            peers[index].closeCode = int(s->closeCode());
        });
        QObject::connect(s, &QWebSocket::textMessageReceived, [this, index, s](const QString& text) {
            auto j = json::parse(text.toUtf8());
            if (!j) return;
            // Recorded before it is handled, so an identify with a wrong password can still be
            // inspected.
            peers[index].received.push_back(*j);
            const int op = j->value("op", -1);
            if (op == 1) {
                const Json& d = (*j)["d"];
                // The expected string is computed from the same salt and challenge the hello
                // carried. A mismatch closes the socket with 4009, the protocol's code for failed
                // authentication, and no identified message is sent.
                if (!password.isEmpty() &&
                    d.value("authentication", "") != OBSLink::authString(password, salt, challenge).toStdString()) {
                    s->close(QWebSocketProtocol::CloseCode(4009), "Authentication failed.");
                    return;
                }
                s->sendTextMessage(R"({"op":2,"d":{"negotiatedRpcVersion":1}})");
            } else if (op == 6) {
                const Json& d = (*j)["d"];
                const QString type = json::str(d.value("requestType", ""));
                // count() is checked first because replies[type] alone would insert a null entry,
                // and null means the request is never answered.
                Json reply = replies.count(type) ? replies[type] : model(type, d.value("requestData", Json::object()));
                if (reply.is_null()) return;
                // Type and id are written over the canned reply, so entries in `replies` need
                // neither.
                reply["requestType"] = d["requestType"];
                reply["requestId"] = d["requestId"];
                s->sendTextMessage(QString::fromUtf8(json::dumpCompact(Json{{"op", 7}, {"d", reply}})));
            }
        });
        Json hello = {{"op", 0}, {"d", {{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}}}};
        // The client learns from this field that a password is needed; without one the field is
        // left out.
        if (!password.isEmpty()) hello["d"]["authentication"] = {{"challenge", challenge.toStdString()}, {"salt", salt.toStdString()}};
        s->sendTextMessage(QString::fromUtf8(json::dumpCompact(hello)));
    }

    QWebSocketServer server;
    // Salt and challenge are fixed, so a given password yields the same authentication string on
    // every run.
    QString salt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
    QString challenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";
};


}  // namespace groovra
