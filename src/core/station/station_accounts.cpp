/*
 * Looks the account up by name in the station's services on each call and passes the request on,
 * so no account pointer is held between calls. A sign-in answers an unknown name with an error,
 * while the other methods ignore it or return an empty string.
 */
#include "station/station_accounts.h"

#include "net/account.h"
#include "station/station.h"
#include "station/station_services.h"

namespace groovra {

Result<QString> StationAccounts::connect(const QString& name) const {
    Account* account = station.services().account(name);
    if (!account) return fail(QStringLiteral("Unknown service."));
    // This comes before the port check, so an account without a redirect can sign in on whatever
    // port the station has.
    if (!account->redirect()) return account->connect(QString());
    if (!station.redirectOK())
        return fail(QStringLiteral("Sign-in needs Groovra on port 8788. It is on %1.").arg(station.port()));
    return account->connect(station.services().signIns.redirectAddress(name, station.port()));
}

void StationAccounts::disconnect(const QString& name) const {
    if (Account* account = station.services().account(name)) account->disconnect();
}

QString StationAccounts::clientSecret(const QString& name) const {
    const Account* account = station.services().account(name);
    return account ? account->clientSecret() : QString();
}

void StationAccounts::setClientSecret(const QString& name, const QString& value) const {
    if (Account* account = station.services().account(name)) account->setClientSecret(value);
}

}  // namespace groovra
