/*
 * Runs a TwitchAccount with its clock, HTTP answers and chat socket all in the test's hands.
 * TwitchFixture gives the account a transport that answers from queues kept by method and path, or
 * passes requests to a second transport while holdRequests is set. Its socket factory returns a
 * ScriptedSocket and keeps a SocketRecord of each opening, into which a test feeds frames such as
 * those built by welcome(), chat() and reconnect(). Work the account puts off runs on the shared
 * ManualScheduler, which up() and await() drive with runDue().
 */
#pragma once

#include "chat/twitch_account.h"
#include "fake_transport.h"
#include "held_transport.h"
#include "launch.h"
#include "model/secret_store.h"
#include "support/scheduler.h"

#include <QUrlQuery>
#include <gtest/gtest.h>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace groovra::test {

// One opening of the chat socket as the account sees it. The record outlives the socket, so
// a test can still deliver a frame or a failure after the account closed it, as a late
// callback would.
struct SocketRecord {
    QUrl address;
    // Empty until the account closes the socket.
    std::optional<int> closeCode;
    bool open = true;
    // Not owned; null once the socket is destroyed, and from then on the handlers saved below are
    // used.
    TwitchSocket* socket = nullptr;
    std::function<void(const std::optional<QString>&)> onFrame;
    std::function<void()> onLost;

    void text(const json::Json& message) { frame(QString::fromStdString(message.dump())); }
    void frame(const std::optional<QString>& text) {
        // The handler is copied before the call, because it may make the account destroy the
        // socket, and the stored handler with it, while it is still running.
        const auto handle = socket ? socket->onFrame : onFrame;
        if (handle) handle(text);
    }
    void lose() {
        const auto handle = socket ? socket->onLost : onLost;
        if (handle) handle();
    }
};

class ScriptedSocket final : public TwitchSocket {
public:
    explicit ScriptedSocket(std::shared_ptr<SocketRecord> r) : record(std::move(r)) { record->socket = this; }
    ~ScriptedSocket() override {
        // The handlers are saved before the pointer is cleared, so that frame() and lose() still
        // reach the account's callbacks after the socket is gone.
        record->onFrame = onFrame;
        record->onLost = onLost;
        record->socket = nullptr;
    }
    void close(int code) override {
        // The first code is kept if close() is called again. Closing does not call onLost; a test
        // that wants a loss reported calls lose().
        if (!record->closeCode) record->closeCode = code;
        record->open = false;
    }
    std::shared_ptr<SocketRecord> record;
};

// An empty keepalive or a null id leaves its key out of the session altogether, rather than
// sending it as null.
inline json::Json welcome(std::optional<double> keepalive = 10, const char* id = "session-1") {
    json::Json session = json::Json::object();
    if (id) session["id"] = id;
    if (keepalive) session["keepalive_timeout_seconds"] = *keepalive;
    return {{"metadata", {{"message_type", "session_welcome"}}}, {"payload", {{"session", session}}}};
}

inline json::Json chat(const json::Json& event) {
    return {{"metadata", {{"message_type", "notification"}}}, {"payload", {{"event", event}}}};
}

inline json::Json reconnect(const std::string& url) {
    return {{"metadata", {{"message_type", "session_reconnect"}}},
            {"payload", {{"session", {{"reconnect_url", url}}}}}};
}

// A Twitch account on a manual clock with scripted HTTP answers and scripted sockets. The
// addresses are loopback ones; nothing leaves the process.
struct TwitchFixture {
    ManualScheduler scheduler;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    FakeTransport http;
    HeldTransport held;
    Net::Transport fakeSend = http.transport();
    Net::Transport heldSend = held.transport();
    // Looked at for each request, so a test can switch it while the account is running.
    bool holdRequests = false;
    // Answers by "METHOD /path" (the query aside), in order, the last one again and again.
    std::map<QString, std::deque<Net::Response>> replies;
    std::vector<std::shared_ptr<SocketRecord>> sockets;
    std::vector<QString> logs;
    std::vector<std::pair<QString, QString>> messages;
    int changes = 0;
    // Declared last so that it is destroyed first: it holds pointers to the scheduler, and its
    // callbacks write to the members above.
    std::unique_ptr<TwitchAccount> account;

    TwitchFixture() {
        on("POST", "/oauth2/device", 200, deviceAnswer());
        on("GET", "/helix/users", 200, {{"data", {{{"id", "42"}, {"login", "dj"}}}}});
        on("POST", "/helix/eventsub/subscriptions", 202, {{"data", json::Json::array()}});
        on("POST", "/helix/chat/messages", 200, {{"data", {{{"message_id", "m1"}, {"is_sent", true}}}}});
        on("PATCH", "/helix/channels", 204, nullptr);
        http.handler = [this](const Net::Request& r) {
            auto& queue = replies[r.method + u' ' + r.url.path()];
            // A path with no script gets an empty queue from the lookup and so fails as a refused
            // connection.
            if (queue.empty()) return Net::Response::failed(Net::Failure::refused);
            Net::Response answer = queue.front();
            // The last answer stays in the queue: with A and B scripted, three requests get A, B
            // and B.
            if (queue.size() > 1) queue.pop_front();
            return answer;
        };
        make();
    }

    static json::Json deviceAnswer(std::optional<double> interval = 5, std::optional<double> expiresIn = 1800) {
        json::Json a = {{"device_code", "device-1"},
                        {"user_code", "ABCD-1234"},
                        {"verification_uri", "https://www.twitch.tv/activate"}};
        if (interval) a["interval"] = *interval;
        if (expiresIn) a["expires_in"] = *expiresIn;
        return a;
    }

    void on(const QString& method, const QString& path, std::vector<Net::Response> answers) {
        // Replaces whatever was scripted for this method and path, including answers not yet used.
        replies[method + u' ' + path] = std::deque<Net::Response>(answers.begin(), answers.end());
    }
    void on(const QString& method, const QString& path, int status, const json::Json& body) {
        // A null body becomes no bytes at all, as the 204 answer needs, not the text "null".
        on(method, path, {Net::Response(status, body.is_null() ? QByteArray() : json::dumpCompact(body))});
    }

    // A new account over the same secrets (what a restart would find).
    void make() {
        // The old account goes before the new one is built, so the two never run side by side.
        // Records, logs and messages from it stay, which is why the newest socket is
        // sockets.back().
        account.reset();
        ServiceContext c(secrets);
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.transport = [this](Net::Request r) { return holdRequests ? heldSend(std::move(r)) : fakeSend(std::move(r)); };
        c.endpoints = ServiceEndpoints().withTestEntries({{"twitch-id", "http://127.0.0.1:9101"},
                                                          {"twitch-api", "http://127.0.0.1:9102"},
                                                          {"twitch-eventsub", "ws://127.0.0.1:9103"},
                                                          {"twitch-site", "http://127.0.0.1:9104"}});
        account = std::make_unique<TwitchAccount>(c, [this](const QUrl& address, const QSslConfiguration&) {
            auto record = std::make_shared<SocketRecord>();
            record->address = address;
            sockets.push_back(record);
            return std::make_unique<ScriptedSocket>(record);
        });
        account->setClientID(QStringLiteral("testclientid"));
        account->log = [this](const QString& line) { logs.push_back(line); };
        account->onChange = [this] { ++changes; };
        account->onMessage = [this](const QString& user, const QString& text) { messages.emplace_back(user, text); };
    }

    // A stored sign-in with `left` seconds of token life, loaded by a new account.
    void signedIn(bool title = false, double left = 3600, const QString& refresh = QStringLiteral("refresh-0")) {
        OAuthToken t;
        t.access = QStringLiteral("access-0");
        t.refresh = refresh;
        // A left of zero or less gives a token that has already expired.
        t.expires = scheduler.clock().now() + left;
        t.userID = QStringLiteral("42");
        t.login = QStringLiteral("dj");
        // The granted scopes, separated by spaces; the third is the one Twitch asks for to change
        // a channel's title.
        t.extra = title ? QStringLiteral("user:read:chat user:write:chat channel:manage:broadcast")
                        : QStringLiteral("user:read:chat user:write:chat");
        t.save(*secrets, QStringLiteral("twitch"));
        make();
    }

    // Signed in, running, welcomed and subscribed.
    void up(std::optional<double> keepalive = 10) {
        // Needs signedIn() first: start() has to open a socket at once, as back() on an empty list
        // is undefined. The welcome then leads to the subscription request, which runDue() lets
        // finish.
        account->start();
        sockets.back()->text(welcome(keepalive));
        scheduler.runDue();
    }

    std::vector<Net::Request> sent(const QString& method, const QString& path) const {
        std::vector<Net::Request> out;
        // Requests that went to the held transport are not in this list.
        for (const auto& r : http.requests)
            if (r.method == method && r.url.path() == path) out.push_back(r);
        return out;
    }
    static std::map<QString, QString> form(const Net::Request& r) {
        std::map<QString, QString> out;
        // Percent escapes are decoded, but a plus sign stays a plus sign. If a key is repeated,
        // its last value wins.
        for (const auto& [k, v] : QUrlQuery(QString::fromUtf8(r.body.value_or(QByteArray()))).queryItems(QUrl::FullyDecoded))
            out[k] = v;
        return out;
    }
    // A missing or malformed body gives a null value.
    static json::Json body(const Net::Request& r) { return json::parse(r.body.value_or(QByteArray())).value_or(nullptr); }

    template <typename T>
    T await(QCoro::Task<T> task) {
        auto out = launch(std::move(task));
        // Runs only what is due now and does not move the clock, so a task that sleeps fails the
        // check and a default T is returned.
        scheduler.runDue();
        EXPECT_TRUE(out->done);
        return out->value.value_or(T{});
    }
};

}  // namespace groovra::test
