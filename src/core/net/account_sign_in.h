#pragma once

#include "net/account.h"
#include "net/oauth_session.h"
#include "net/service_context.h"
#include "support/lifeline.h"
#include "support/scheduler.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

namespace groovra {

// The sign-in an account is built on: its OAuth session, the note that stands in for its
// status line, and the numbering of sign-ins. Every sign-in gets a number; a Disconnect or a
// newer sign-in moves the number on, so an older sign-in still waiting for an answer ends
// without keeping its token. Lives inside its account; its lifeline tells the account's
// tasks whether the account still exists.
class AccountSignIn {
public:
    AccountSignIn(Account& owner, const ServiceContext& context, OAuthSession::Config config);
    ~AccountSignIn();
    AccountSignIn(const AccountSignIn&) = delete;
    AccountSignIn& operator=(const AccountSignIn&) = delete;

    OAuthSession& session() { return session_; }
    const std::optional<OAuthToken>& token() const { return session_.token(); }
    // Taken by every task of the account before its first await, asked after each one.
    Lifeline::Guard guard() const { return life.guard(); }

    // The note shown in place of the usual status line; empty: none.
    const QString& note() const { return note_; }
    void setNote(const QString& text) { note_ = text; }
    // Shows `text` and tells onChange now, or at the next turn.
    void tell(const QString& text);
    void tellLater(const QString& text);
    // Tells onChange at the next turn of the loop, once for a burst.
    void changed();
    // The note, else "Not connected.", "Connected." or "Connected as <login>.".
    QString statusText() const;

    // A new sign-in: the ones under way end without keeping their token.
    std::uint64_t begin();
    bool current(std::uint64_t id) const { return id == signInID; }
    std::uint64_t currentID() const { return signInID; }

    // A new browser sign-in at `authorizeURL` with the service's fields; the address to open.
    QString startBrowser(const QString& redirect, const QUrl& authorizeURL, OAuthSession::Fields fields);
    // The code exchange of the browser sign-in under way, with its number. None when the
    // state is not the one started, or when the account went away or was disconnected or
    // signed in anew while the exchange ran.
    struct Exchange {
        OAuthSession::Grant grant;
        std::uint64_t id = 0;
    };
    QCoro::Task<std::optional<Exchange>> exchange(QString code, QString state, QString redirect);
    // Keeps the token of sign-in `id` and clears the note; false, keeping nothing, when a
    // Disconnect or a newer sign-in came since.
    bool keep(std::uint64_t id, const OAuthToken& token);
    // Ends every sign-in under way, forgets the token and the note, tells onChange later.
    void signOut();

private:
    Account& owner;
    Scheduler* scheduler;
    OAuthSession session_;
    QString note_;
    std::uint64_t signInID = 0;
    Timer changeTimer;
    Lifeline life;
};

}  // namespace groovra
