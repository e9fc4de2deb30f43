#pragma once

// Every account of the program, built over a context whose requests a test holds and
// answers (HeldTransport), each set up so a sign-in can start.

#include "chat/kick_chat_account.h"
#include "chat/twitch_account.h"
#include "held_transport.h"
#include "launch.h"
#include "model/secret_store.h"
#include "streaming/spotify_service.h"
#include "streaming/tidal_account.h"
#include "streaming/youtube_service.h"
#include "support/scheduler.h"

#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <vector>

namespace groovra::test {

struct HeldAccounts {
    HeldTransport held;
    ManualScheduler scheduler;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();

    ServiceContext context() {
        ServiceContext c = contextWith(secrets, held.transport());
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        return c;
    }

    // A token answer, and an answer each account reads its owner from.
    static json::Json tokenAnswer() {
        return {{"access_token", "access-1"}, {"refresh_token", "refresh-1"}, {"expires_in", 3600}, {"token_type", "bearer"}};
    }
    static json::Json ownerAnswer() {
        return {{"id", "7"}, {"data", json::Json::array({{{"id", "7"}, {"login", "dj"}, {"broadcaster_user_id", 7}, {"slug", "dj"}}})}};
    }

    // Answers every call still waiting, and those they lead to, with `body`.
    void answerAll(const json::Json& body, int rounds = 10) {
        for (int round = 0; round < rounds && held.waiting() > 0; ++round)
            for (size_t i = 0; i < held.calls.size(); ++i)
                if (!held.calls[i]->answer) held.answer(i, 200, body);
    }
};

// One account: its name and how it is made ready to sign in.
struct AccountMaker {
    const char* name;
    std::function<std::unique_ptr<Account>(ServiceContext)> make;
};

inline const std::vector<AccountMaker>& everyAccount() {
    static const std::vector<AccountMaker> rows = {
        {"twitch",
         [](ServiceContext c) {
             auto a = std::make_unique<TwitchAccount>(std::move(c), TwitchSocketFactory{});
             a->setClientID(QStringLiteral("client-1"));
             return std::unique_ptr<Account>(std::move(a));
         }},
        {"kick",
         [](ServiceContext c) {
             auto a = std::make_unique<KickChatAccount>(std::move(c));
             a->clientID = QStringLiteral("client-1");
             a->relay = QStringLiteral("https://relay.test");
             return std::unique_ptr<Account>(std::move(a));
         }},
        {"tidal",
         [](ServiceContext c) {
             auto a = std::make_unique<TidalAccount>(std::move(c));
             a->clientID = QStringLiteral("client-1");
             return std::unique_ptr<Account>(std::move(a));
         }},
        {"spotify",
         [](ServiceContext c) {
             auto a = std::make_unique<SpotifyService>(std::move(c));
             a->clientID = QStringLiteral("client-1");
             return std::unique_ptr<Account>(std::move(a));
         }},
        {"youtube",
         [](ServiceContext c) {
             auto a = std::make_unique<YouTubeService>(std::move(c));
             a->clientID = QStringLiteral("client-1");
             a->setClientSecret(QStringLiteral("secret-1"));
             return std::unique_ptr<Account>(std::move(a));
         }},
    };
    return rows;
}

// Brings a sign-in to its token request and leaves that request held: the browser's
// callback for a browser sign-in, the first poll for a device sign-in. The call's index.
inline size_t holdTokenRequest(Account& account, HeldAccounts& f, std::shared_ptr<Outcome<bool>>& finishing) {
    const QString redirect = QStringLiteral("http://localhost:8788/auth/") + account.name();
    if (!account.redirect()) {
        (void)account.connect(redirect);
        f.held.answer(f.held.calls.size() - 1, 200,
                      {{"device_code", "dev-1"}, {"user_code", "ABCD"}, {"verification_uri", "https://x.test/activate"}, {"interval", 5}});
        f.scheduler.advance(5);
        return f.held.calls.size() - 1;
    }
    const Result<QString> address = account.connect(redirect);
    const QString state = QUrlQuery(QUrl(address.valueOr(QString()))).queryItemValue(QStringLiteral("state"));
    finishing = launch(account.finish(QStringLiteral("code-1"), state, redirect));
    return f.held.calls.size() - 1;
}

}  // namespace groovra::test
