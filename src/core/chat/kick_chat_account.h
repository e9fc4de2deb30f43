#pragma once

#include "chat/chat_service.h"
#include "net/account_sign_in.h"
#include "net/api_client.h"
#include "net/service_context.h"
#include "support/scheduler.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace groovra {

// The Kick account: signs in through the browser with the code exchanged by the user's
// relay (no secret in the program), reads the channel's chat from the relay's inbox every
// 3 seconds, posts to the chat and sets the stream title through Kick's API.
// Main thread only.
class KickChatAccount final : public KickChat {
public:
    // The note shown when no usable relay address is set.
    static const QString needsRelay;

    // The client id this build was made with (empty: Kick sign-in is off).
    static QString builtInClientID();

    explicit KickChatAccount(ServiceContext context);
    ~KickChatAccount() override;
    KickChatAccount(const KickChatAccount&) = delete;
    KickChatAccount& operator=(const KickChatAccount&) = delete;

    // The Kick application's public client id (the endpoints table's, else the build's);
    // tests give a made-up one.
    QString clientID;

    bool connected() const override { return core.token().has_value(); }
    bool signedIn() const override { return connected(); }
    QCoro::Task<bool> send(QString text) override;
    QCoro::Task<bool> setTitle(QString title) override;
    QString statusText() const override;
    ChatAccountState state() const override;
    void start() override;
    void stop() override;
    void disconnect() override;
    bool running() const override { return running_; }
    Result<QString> connect(const QString& redirect) override;
    QCoro::Task<bool> finish(QString code, QString state, QString redirect) override;

    const std::optional<OAuthToken>& token() const { return core.token(); }
    bool subscribed() const { return subscribed_; }
    const QString& cursor() const { return lastID; }

private:
    struct Reader;

    bool httpsRelay() const { return relay.startsWith(QLatin1String("https://")); }
    // The access token for the next Kick call, refreshed through the relay when due.
    QCoro::Task<std::optional<QString>> access();
    void startReading();
    void stopReading();
    static QCoro::Task<> readLoop(KickChatAccount* self, Lifeline::Guard alive, std::shared_ptr<Reader> reader,
                                  Scheduler* scheduler);
    QCoro::Task<> subscribe(std::shared_ptr<Reader> reader);
    QCoro::Task<> readInbox(std::shared_ptr<Reader> reader);
    // A relay call: the relay client pointed at the current relay address.
    const ApiClient& relayClient();

    ServiceContext context;
    AccountSignIn core;
    ApiClient relayAPI;
    ApiClient kickAPI;
    bool running_ = false;
    bool subscribed_ = false;
    QString lastID;
    bool primed = false;
    std::shared_ptr<Reader> reader;
};

}  // namespace groovra
