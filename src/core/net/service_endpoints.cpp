/*
 * Gives the base address of each outside service by name, with a test layer laid over the built-in
 * table. fromEnvironment() fills that layer from environment variables; an entry is checked before
 * it is stored, and one that fails leaves a line in notes_ instead of stopping the start. Lookups
 * ask the test layer first, then fall back to the built-in address or to the value the caller
 * passed. The with... methods change a copy, so the table behind shared() stays as it was first
 * read.
 */
#include "net/service_endpoints.h"

#include "model/file_locations.h"
#include "support/json.h"
#include "support/regular_file.h"
#include "support/text.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>

namespace groovra {

namespace {

// Built on the first call, because its keys are static objects themselves and must exist before
// it. The relay is listed with an empty address: that makes it a known service, which can take a
// test entry.
const std::map<QString, QString>& builtIn() {
    static const std::map<QString, QString> table{
        {ServiceEndpoints::discogsAPI, QStringLiteral("https://api.discogs.com")},
        {ServiceEndpoints::discogsSite, QStringLiteral("https://www.discogs.com")},
        {ServiceEndpoints::bandcampSite, QStringLiteral("https://bandcamp.com")},
        {ServiceEndpoints::itunes, QStringLiteral("https://itunes.apple.com")},
        {ServiceEndpoints::serato, QStringLiteral("https://serato.com")},
        {ServiceEndpoints::relay, QString()},
        {ServiceEndpoints::twitchID, QStringLiteral("https://id.twitch.tv")},
        {ServiceEndpoints::twitchAPI, QStringLiteral("https://api.twitch.tv")},
        {ServiceEndpoints::twitchEventSub, QStringLiteral("wss://eventsub.wss.twitch.tv")},
        {ServiceEndpoints::twitchSite, QStringLiteral("https://www.twitch.tv")},
        {ServiceEndpoints::kickID, QStringLiteral("https://id.kick.com")},
        {ServiceEndpoints::kickAPI, QStringLiteral("https://api.kick.com")},
        {ServiceEndpoints::spotifyAccounts, QStringLiteral("https://accounts.spotify.com")},
        {ServiceEndpoints::spotifyAPI, QStringLiteral("https://api.spotify.com")},
        {ServiceEndpoints::googleAccounts, QStringLiteral("https://accounts.google.com")},
        {ServiceEndpoints::googleOAuth, QStringLiteral("https://oauth2.googleapis.com")},
        {ServiceEndpoints::youtubeAPI, QStringLiteral("https://www.googleapis.com")},
        {ServiceEndpoints::tidalLogin, QStringLiteral("https://login.tidal.com")},
        {ServiceEndpoints::tidalAuth, QStringLiteral("https://auth.tidal.com")},
        {ServiceEndpoints::tidalAPI, QStringLiteral("https://openapi.tidal.com")},
        {ServiceEndpoints::tidalSite, QStringLiteral("https://tidal.com")},
        {ServiceEndpoints::appleMusicAPI, QStringLiteral("https://api.music.apple.com")},
    };
    return table;
}

// A test entry must name a loopback address by number, so the seam can never send a
// request, with its credentials, off this machine.
bool acceptable(const QUrl& url) {
    // Lower case is enough here, since QUrl turns a scheme into lower case when it parses an
    // address.
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"),
                                     QStringLiteral("wss")};
    const QString path = url.path();
    return url.isValid() && schemes.contains(url.scheme()) && QHostAddress(url.host()).isLoopback() &&
           url.port() > 0 && (path.isEmpty() || path == u"/") && !url.hasQuery() && !url.hasFragment() &&
           url.userInfo().isEmpty();
}

// An address from a seam file as a note shows it: without a user or password, control
// characters dropped, at most 200 characters.
QString loggedAddress(const QString& address) {
    // Stripped before the search, so that a control character inside "://" cannot hide where the
    // host part begins.
    QString text = text::stripControls(address, text::Bidi::drop);
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    qsizetype to = from;
    while (to < text.size() && text[to] != u'/' && text[to] != u'?' && text[to] != u'#') ++to;
    if (const qsizetype at = text.lastIndexOf(u'@', to - 1); at >= from && to > from) text.remove(from, at + 1 - from);
    constexpr qsizetype kMost = 200;
    // 199 characters and the ellipsis make exactly 200.
    if (text.size() > kMost) text = text.left(kMost - 1) + QChar(0x2026);
    return text;
}

// A client id goes into addresses and forms as it stands, so only unreserved URL characters.
bool acceptableClientID(const QString& id) {
    if (id.isEmpty() || id.size() > 200) return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // Spelled out as ASCII ranges, because QChar's own letter test would also take "é", which
        // an address has to escape.
        const bool unreserved = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                                u == u'-' || u == u'.' || u == u'_' || u == u'~';
        if (!unreserved) return false;
    }
    return true;
}

// The entries of a JSON object whose values are text; every other entry leaves a note.
std::optional<std::map<QString, QString>> textEntries(const QByteArray& text, const QString& label,
                                                      const QString& source, QStringList& notes) {
    const auto doc = json::parse(text);
    // Refused as a whole, with no entries to go on with; an empty object passes and gives an empty
    // map without a note.
    if (!doc || !doc->is_object()) {
        notes << QStringLiteral("%1: %2 is not a JSON object; ignored.").arg(label, source);
        return std::nullopt;
    }
    std::map<QString, QString> entries;
    for (const auto& [key, value] : doc->items()) {
        if (value.is_string())
            entries[json::str(key)] = json::str(value.get_ref<const std::string&>());
        else
            notes << QStringLiteral("%1: the entry for %2 is not text; ignored.").arg(label, json::str(key));
    }
    return entries;
}

}  // namespace

// The order is the map's, sorted by name and not as the table is written, so "apple-music-api"
// comes first.
QStringList ServiceEndpoints::services() {
    QStringList names;
    for (const auto& entry : builtIn()) names << entry.first;
    return names;
}

// Takes Qt's default configuration as it is at this moment; a later change of that default does
// not reach this table.
ServiceEndpoints::ServiceEndpoints() : tls(QSslConfiguration::defaultConfiguration()) {}

ServiceEndpoints ServiceEndpoints::fromEnvironment() {
    ServiceEndpoints table;
    // Without a home set, the three variables are not even looked at, so no note is left about
    // them either.
    if (DirectLocations::home().isEmpty()) return table;
    if (const QString path = qEnvironmentVariable("GROOVRA_TEST_ENDPOINTS"); !path.isEmpty()) {
        // A FIFO or /dev/zero named here must neither hang the start nor fill the memory.
        QString why;
        if (const auto text = readRegularFile(path, seamFileLimit, &why)) {
            // When this gives nothing, textEntries() has already left its note, so there is no
            // else branch.
            if (const auto entries = textEntries(*text, QStringLiteral("Test endpoints"), path, table.notes_))
                table.addTestEntries(*entries);
        } else {
            table.notes_ << QStringLiteral("Test endpoints: cannot read %1 (%2); ignored.")
                                .arg(path, why.isEmpty() ? QStringLiteral("no such file") : why);
        }
    }
    if (const QString path = qEnvironmentVariable("GROOVRA_TEST_CA_FILE"); !path.isEmpty())
        table.addTestAuthorities(path);
    // This variable holds the JSON itself and not a path, so its own name stands where the others'
    // notes show a file.
    if (const QByteArray ids = qgetenv("GROOVRA_TEST_CLIENT_IDS"); !ids.isEmpty()) {
        if (const auto entries = textEntries(ids, QStringLiteral("Test client ids"), QStringLiteral("GROOVRA_TEST_CLIENT_IDS"), table.notes_))
            table.addTestClientIDs(*entries);
    }
    return table;
}

const ServiceEndpoints& ServiceEndpoints::shared() {
    // Read once for the whole process: changing the environment after the first call has no
    // effect.
    static const ServiceEndpoints table = fromEnvironment();
    return table;
}

// The copy keeps the entries, client ids, authorities and notes already there; a new entry
// replaces only the one of the same service. The home check is not made here, but the loopback
// rule still holds.
ServiceEndpoints ServiceEndpoints::withTestEntries(const std::map<QString, QString>& entries) const {
    ServiceEndpoints copy = *this;
    copy.addTestEntries(entries);
    return copy;
}

void ServiceEndpoints::addTestEntries(const std::map<QString, QString>& entries) {
    for (const auto& [service, address] : entries) {
        // Strict parsing makes a malformed address invalid, where the tolerant mode would repair
        // it and let it through.
        const QUrl url(address, QUrl::StrictMode);
        if (!builtIn().count(service)) {
            // An unknown name can be any text, even an address with a password put in the wrong
            // place, so it is cleaned like one.
            notes_ << QStringLiteral("Test endpoints: %1 is not a service; ignored.").arg(loggedAddress(service));
        } else if (!acceptable(url)) {
            notes_ << QStringLiteral("Test endpoints: %1 for %2 is not a loopback base address; ignored.")
                          .arg(loggedAddress(address), service);
        } else {
            testEntries[service] = url.adjusted(QUrl::StripTrailingSlash | QUrl::RemovePath);
        }
    }
}

ServiceEndpoints ServiceEndpoints::withTestClientIDs(const std::map<QString, QString>& ids) const {
    ServiceEndpoints copy = *this;
    copy.addTestClientIDs(ids);
    return copy;
}

// A refused id leaves an earlier one for the same app in place.
void ServiceEndpoints::addTestClientIDs(const std::map<QString, QString>& ids) {
    static const QStringList apps{twitchApp, kickApp, tidalApp};
    for (const auto& [app, id] : ids) {
        // The note never repeats the id: it is not a secret, but nothing read here is logged.
        if (!apps.contains(app))
            notes_ << QStringLiteral("Test client ids: %1 is not an app; ignored.").arg(app);
        else if (!acceptableClientID(id))
            notes_ << QStringLiteral("Test client ids: the id for %1 is not URL-safe text of 1 to 200 characters; ignored.")
                          .arg(app);
        else
            testClientIDs[app] = id;
    }
}

// The parameter `builtIn` is the caller's own id and hides the function of that name, which holds
// addresses.
QString ServiceEndpoints::clientID(const QString& app, const QString& builtIn) const {
    const auto it = testClientIDs.find(app);
    return it == testClientIDs.end() ? builtIn : it->second;
}

void ServiceEndpoints::addTestAuthorities(const QString& path) {
    const auto pem = readRegularFile(path, seamFileLimit);
    const auto authorities = pem ? QSslCertificate::fromData(*pem, QSsl::Pem) : QList<QSslCertificate>();
    // An unreadable file and one without a PEM certificate both end up here with the same note,
    // and tls keeps the system's authorities alone.
    if (authorities.isEmpty()) {
        notes_ << QStringLiteral("Test certificate authority: no certificate in %1; ignored.").arg(path);
        return;
    }
    // Naming authorities turns off the on-demand loading of the system's, so both go in.
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + authorities);
}

QString ServiceEndpoints::base(const QString& service) const {
    if (const auto it = testEntries.find(service); it != testEntries.end()) return it->second.toString();
    const auto it = builtIn().find(service);
    return it == builtIn().end() ? QString() : it->second;
}

QUrl ServiceEndpoints::route(const QString& service, const QUrl& address) const {
    const auto it = testEntries.find(service);
    if (it == testEntries.end()) return address;
    QUrl out = address;
    // A user or password in the client's address is dropped, so it does not travel to the test
    // entry's host.
    out.setUserInfo(QString());
    // The scheme changes along with the host, so a wss address can go to a plain ws fake.
    out.setScheme(it->second.scheme());
    out.setHost(it->second.host());
    out.setPort(it->second.port());
    return out;
}

}  // namespace groovra
