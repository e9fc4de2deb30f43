#pragma once

#include "model/settings_records.h"
#include "support/async.h"
#include "support/json.h"
#include "support/scheduler.h"
#include "support/time.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QObject;
class QWebSocket;

namespace groovra {

// The client of OBS's remote-control WebSocket (obs-websocket 5, RPC 1). Follows OBS's
// stream and/or recording output and reports their start and stop, so sets begin and end
// with the broadcast; adds the overlay page to the program scene on request. Reconnects
// every 5 seconds while enabled. Main thread only.
class OBSLink {
public:
    // Called exactly once: nothing on success, else the sentence to show.
    using Completion = std::function<void(const std::optional<QString>& error)>;

    explicit OBSLink(Scheduler& scheduler = QtScheduler::shared());
    ~OBSLink();
    OBSLink(const OBSLink&) = delete;
    OBSLink& operator=(const OBSLink&) = delete;

    // A followed output started: the set's start time and the reason.
    std::function<void(Instant t0, const QString& reason)> onStart;
    // A followed output stopped: the reason.
    std::function<void(const QString& reason)> onStop;
    // The one-line status changed.
    std::function<void(const QString& status)> onStatus;
    // Whether a set is running now.
    std::function<bool()> setActive;
    // Link up and link lost lines for the log; never carries the password.
    LogFn log;

    // True from OBS's Identified until the link drops or is closed.
    bool connected() const { return connected_; }
    const OBSSettings& settings() const { return cfg; }

    // Adopts the settings and restarts the link ("Off" when disabled).
    void configure(const OBSSettings& settings);
    // Closes the link until the next configure.
    void disconnect();
    // Adds a browser source showing `url` to the current program scene. The completion
    // runs on the main thread exactly once: with OBS's answer, or with notLinked when the
    // link is down, drops, is closed or destroyed, or OBS leaves a step unanswered for
    // 10 seconds.
    void addOverlay(const QString& url, Completion completion);

    // The authentication text of obs-websocket 5:
    // base64(sha256(base64(sha256(password + salt)) + challenge)).
    static QString authString(const QString& password, const QString& salt, const QString& challenge);
    // "ws://host:port", an IPv6 host in brackets; an invalid QUrl when they form no address.
    static QUrl address(const QString& host, int port);

    static constexpr double retrySeconds = 5.0;
    static constexpr double requestTimeoutSeconds = 10.0;
    static const QString notLinked;  // "OBS isn't linked."

private:
    using Answer = std::function<void(const std::optional<json::Json>& response, const std::optional<QString>& error)>;
    struct Pending {
        Answer answer;
        Timer timeout;
    };

    void connect();
    void handle(std::uint64_t gen, const json::Json& message);
    void send(int op, json::Json d);
    void request(const QString& type, json::Json data, Answer answer);
    void statusAnswer(const QString& kind, const std::optional<json::Json>& response);
    void dropped(std::uint64_t gen, const QString& why);
    void scheduleRetry();
    void closeSocket(bool goingAway);
    // Every pending request fails with notLinked (after the link's state is settled).
    void failPending();
    void report(const QString& status);
    bool follows(const QString& kind) const;

    Scheduler& scheduler;
    OBSSettings cfg;
    bool connected_ = false;
    std::unique_ptr<QObject> ctx;  // parent of the sockets and context of their signals
    QWebSocket* socket = nullptr;
    std::uint64_t generation = 0;
    std::map<QString, Pending> pending;
    Timer retry;
    bool refusalLogged = false;
    // Lets loops that call out notice that a callback destroyed the link.
    std::shared_ptr<bool> life = std::make_shared<bool>(true);
};

}  // namespace groovra
