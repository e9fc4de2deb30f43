/*
 * Runs an account's sign-ins over one OAuth session and guards against late answers with a running
 * number. begin() raises the number, exchange() remembers it across the wait and hands it out with
 * the grant, and keep() compares it once more before storing the token. The note overrides the
 * status line until it is cleared.
 */
#include "net/account_sign_in.h"

namespace groovra {

AccountSignIn::AccountSignIn(Account& o, const ServiceContext& context, OAuthSession::Config config)
    : owner(o), scheduler(context.scheduler), session_(context, std::move(config)) {}

AccountSignIn::~AccountSignIn() { session_.cancelDeviceSignIn(); }

void AccountSignIn::tell(const QString& text) {
    note_ = text;
    owner.onChange();
}

void AccountSignIn::tellLater(const QString& text) {
    note_ = text;
    changed();
}

void AccountSignIn::changed() {
    // A pending timer already covers this change, so three calls in one turn give one onChange,
    // which then sees the latest note.
    if (changeTimer.active()) return;
    changeTimer = scheduler->after(0, [this] { owner.onChange(); });
}

QString AccountSignIn::statusText() const {
    if (!note_.isEmpty()) return note_;
    const std::optional<OAuthToken>& t = session_.token();
    if (!t) return QStringLiteral("Not connected.");
    return t->login.isEmpty() ? QStringLiteral("Connected.") : QStringLiteral("Connected as ") + t->login + u'.';
}

std::uint64_t AccountSignIn::begin() {
    session_.cancelDeviceSignIn();
    return ++signInID;
}

QString AccountSignIn::startBrowser(const QString& redirect, const QUrl& authorizeURL, OAuthSession::Fields fields) {
    begin();
    note_.clear();
    OAuthSession::Config& k = session_.config();
    k.authorizeURL = authorizeURL;
    k.authorizeFields = std::move(fields);
    return session_.startBrowserSignIn(redirect).toString(QUrl::FullyEncoded);
}

QCoro::Task<std::optional<AccountSignIn::Exchange>> AccountSignIn::exchange(QString code, QString state, QString redirect) {
    const Lifeline::Guard alive = life.guard();
    const std::uint64_t id = signInID;
    OAuthSession::Grant grant = co_await session_.finishBrowserSignIn(code, state, redirect);
    // The lifeline is asked first, because current() reads a member that is gone once the account
    // is. If sign-in 4 is waiting when a Disconnect moves the number to 5, its grant is dropped
    // here.
    if (!alive || grant.staleState || !current(id)) co_return std::nullopt;
    co_return Exchange{std::move(grant), id};
}

bool AccountSignIn::keep(std::uint64_t id, const OAuthToken& token) {
    if (!current(id)) return false;
    session_.keep(token);
    note_.clear();
    return true;
}

void AccountSignIn::signOut() {
    // Moving the number on first makes a later keep() with an older number fail.
    begin();
    session_.keep(std::nullopt);
    session_.cancelBrowserSignIn();
    note_.clear();
    changed();
}

}  // namespace groovra
