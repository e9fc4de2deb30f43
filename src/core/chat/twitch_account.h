#pragma once

#include "chat/chat_service.h"
#include "chat/twitch_socket.h"
#include "net/account_sign_in.h"
#include "net/api_client.h"
#include "net/service_context.h"
#include "support/scheduler.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace groovra {

// The Twitch account: signs in with a device code, keeps its token fresh, reads the
// channel's chat over an EventSub socket and posts chat and the stream title through Helix.
// Main thread only.
class TwitchAccount final : public TwitchChat {
public:
    explicit TwitchAccount(ServiceContext context, TwitchSocketFactory sockets = qtTwitchSockets());
    ~TwitchAccount() override;

    // The build's client id (empty unless the build set one).
    static QString builtInClientID();
    // The OAuth client id sent with every request (the endpoints table's, else the build's);
    // empty: sign-in is not set up.
    QString clientID() const { return clientID_; }
    void setClientID(const QString& id);

    // The addresses in use, from the endpoints table; settable for tests.
    QString idBase;     // ".../oauth2"
    QString apiBase;    // ".../helix"
    QString socketURL;  // ".../ws"
    QString activationPage;

    bool connected() const override { return signedIn() && socketUp; }
    QCoro::Task<bool> send(QString text) override;
    QCoro::Task<bool> setTitle(QString title) override;

    QString statusText() const override;
    ChatAccountState state() const override;
    void start() override;
    void stop() override;
    void disconnect() override;
    bool running() const override { return running_; }
    bool signedIn() const override { return core.token().has_value(); }
    void closeSocket() override;
    // Starts the device sign-in and the chat connection; returns at once with "".
    Result<QString> connect(const QString& redirect = {}) override;
    std::optional<PendingSignIn> pending() const override { return pending_; }
    bool hasTitlePermission() const override;

    // Opens a new chat socket to `url`, or to socketURL without one.
    void openSocket(const std::optional<QString>& url = std::nullopt);
    // The scope text a sign-in asks for now.
    QString scopes() const;
    const std::optional<OAuthToken>& token() const { return core.token(); }
    QString note() const { return core.note(); }
    double retry() const { return retry_; }
    double keepalive() const { return keepalive_; }

private:
    QCoro::Task<> deviceFlow(std::uint64_t id);
    QCoro::Task<std::optional<std::pair<QString, QString>>> whoAmI(QString access);
    QCoro::Task<Net::Response> call(QString method, QString path, std::optional<json::Json> body);
    void finishSignIn(std::uint64_t id, OAuthToken token);
    void configure();

    void frame(const json::Json& message, std::uint64_t number);
    QCoro::Task<> subscribe(QString session, std::uint64_t number);
    void watch(std::uint64_t number);
    void lost(std::uint64_t number);
    void changed();
    void later(double seconds, std::function<void()> fn);

    ServiceContext context;
    TwitchSocketFactory sockets;
    AccountSignIn core;
    ApiClient api;
    QString clientID_;

    std::optional<PendingSignIn> pending_;
    bool running_ = false;
    std::unique_ptr<TwitchSocket> socket;
    bool socketUp = false;
    Instant lastFrame = Instant::fromSecs(0);
    double keepalive_ = 30;
    double retry_ = 2;
    std::uint64_t generation = 0;
    Timer watchTimer;
    std::vector<Timer> timers;  // planned reconnections and queued change notices
};

}  // namespace groovra
