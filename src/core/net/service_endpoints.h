#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>

namespace groovra {

// Where every outside service lives: one table of service name to base address (scheme
// and host, no path; clients add their own paths). The program's one seam for pointing
// clients at loopback fakes is here, active only while GROOVRA_HOME is set:
//   GROOVRA_TEST_ENDPOINTS names a JSON file {"<service>": "http://127.0.0.1:<port>", ...};
//     only loopback addresses (127.0.0.0/8, ::1) without a path are taken, anything else is
//     ignored with a note;
//   GROOVRA_TEST_CA_FILE names a PEM file of test certificate authorities, added to the
//     system's for every request, so a loopback fake can serve TLS that is still verified;
//   GROOVRA_TEST_CLIENT_IDS holds a JSON object {"<app>": "<client id>", ...} of made-up OAuth
//     client ids for a build that has none; only URL-safe ids of at most 200 characters for
//     the apps below are taken.
class ServiceEndpoints {
public:
    // Service names.
    static inline const QString discogsAPI = QStringLiteral("discogs-api");
    static inline const QString discogsSite = QStringLiteral("discogs-site");
    static inline const QString bandcampSite = QStringLiteral("bandcamp-site");  // named in track links
    static inline const QString itunes = QStringLiteral("itunes");
    static inline const QString serato = QStringLiteral("serato");
    static inline const QString relay = QStringLiteral("relay");  // the user's address; no built-in
    static inline const QString twitchID = QStringLiteral("twitch-id");
    static inline const QString twitchAPI = QStringLiteral("twitch-api");
    static inline const QString twitchEventSub = QStringLiteral("twitch-eventsub");
    static inline const QString twitchSite = QStringLiteral("twitch-site");  // the device activation page
    static inline const QString kickID = QStringLiteral("kick-id");
    static inline const QString kickAPI = QStringLiteral("kick-api");
    static inline const QString spotifyAccounts = QStringLiteral("spotify-accounts");
    static inline const QString spotifyAPI = QStringLiteral("spotify-api");
    static inline const QString googleAccounts = QStringLiteral("google-accounts");
    static inline const QString googleOAuth = QStringLiteral("google-oauth");
    static inline const QString youtubeAPI = QStringLiteral("youtube-api");
    static inline const QString tidalLogin = QStringLiteral("tidal-login");
    static inline const QString tidalAuth = QStringLiteral("tidal-auth");
    static inline const QString tidalAPI = QStringLiteral("tidal-api");
    static inline const QString tidalSite = QStringLiteral("tidal-site");  // public playlist links
    static inline const QString appleMusicAPI = QStringLiteral("apple-music-api");

    // Apps whose OAuth client id is built into the program.
    static inline const QString twitchApp = QStringLiteral("twitch");
    static inline const QString kickApp = QStringLiteral("kick");
    static inline const QString tidalApp = QStringLiteral("tidal");

    // Every service name of the table.
    static QStringList services();

    // The built-in table, no test entries, the system's TLS configuration.
    ServiceEndpoints();

    // The table with the test seam read from the environment (see above). Every entry or
    // file that is ignored leaves a line in notes().
    static ServiceEndpoints fromEnvironment();
    // A test seam's file is read only when it is a regular file of at most this many bytes.
    static constexpr qint64 seamFileLimit = 1 << 20;
    // The process's table: fromEnvironment() on first use.
    static const ServiceEndpoints& shared();

    // This table with test entries laid over it, under the same loopback-only rule; for
    // tests that hand a client its table directly.
    ServiceEndpoints withTestEntries(const std::map<QString, QString>& entries) const;

    // The base address of a service, its test entry first; empty for an unknown service
    // or one without a built-in address (the relay).
    QString base(const QString& service) const;
    // An address the client built for a service, sent to the service's test entry instead
    // when there is one (its scheme, host and port; path and query kept). Unchanged otherwise.
    QUrl route(const QString& service, const QUrl& address) const;
    bool hasTestEntry(const QString& service) const { return testEntries.count(service) > 0; }

    // The OAuth client id of an app: its test id when there is one, else `builtIn`.
    QString clientID(const QString& app, const QString& builtIn) const;
    // This table with test client ids laid over it, under the same rules as the seam's.
    ServiceEndpoints withTestClientIDs(const std::map<QString, QString>& ids) const;

    // What every request uses: the system's authorities plus the test ones.
    const QSslConfiguration& tlsConfiguration() const { return tls; }
    // Why parts of the seam were ignored, for the application log.
    const QStringList& notes() const { return notes_; }

private:
    void addTestEntries(const std::map<QString, QString>& entries);
    void addTestAuthorities(const QString& path);
    void addTestClientIDs(const std::map<QString, QString>& ids);

    std::map<QString, QUrl> testEntries;
    std::map<QString, QString> testClientIDs;
    QSslConfiguration tls;
    QStringList notes_;
};

}  // namespace groovra
