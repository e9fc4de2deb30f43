/*
 * Decides where Serato's play history is to be read from: a web playlist, the SQLite database or
 * the session files. SeratoPlaces supplies the base folders, either all under one root or from the
 * desktop's standard locations. detect() then reads the installed app's version from its
 * Info.plist, checks which history files exist and picks one source by precedence. Nothing is
 * cached, so each call looks at the disk again.
 */
#include "identify/serato_install.h"

#include "identify/serato_live_playlist.h"
#include "model/file_locations.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace groovra {

namespace {

// In order of preference: detect() stops at the first one whose Info.plist reads.
const char* const kApps[] = {"Serato DJ Pro", "Serato DJ Lite"};

// Info.plist files are a few kilobytes; anything this large is not one.
constexpr qint64 kMaxPlistBytes = 1 << 20;

// Compares the leading number as a number, so "10.1" passes and "3.2" does not. An empty or
// non-numeric version counts as older.
bool versionFourOrLater(const QString& version) {
    const QStringList pieces = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return false;
    const QString& first = pieces.first();
    // Eighteen digits always fit in a qint64, so the sum below cannot overflow.
    if (first.isEmpty() || first.size() > 18) return false;
    qint64 major = 0;
    for (QChar c : first) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        major = major * 10 + (c.unicode() - '0');
    }
    return major >= 4;
}

}  // namespace

SeratoPlaces SeratoPlaces::under(const QString& base) {
    const QDir b(base);
    return SeratoPlaces{base, b.filePath(QStringLiteral("Music")), b.filePath(QStringLiteral("Applications")),
                        b.filePath(QStringLiteral(".local/share"))};
}

SeratoPlaces SeratoPlaces::system() {
    // A sandbox home replaces every location, and the desktop's standard paths are then not
    // consulted.
    const QString sandbox = DirectLocations::home();
    if (!sandbox.isEmpty()) return under(sandbox);
    SeratoPlaces p = under(QDir::homePath());
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // A music location equal to the home folder is not taken as a music folder, and the Music
    // default stays.
    if (!music.isEmpty() && music != p.home) p.music = music;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) p.appData = data;
    return p;
}

QString SeratoInstall::label() const {
    if (app.isEmpty()) return {};
    // An empty version leaves only a trailing space, which the trim removes.
    return text::trimHorizontal(app + QLatin1Char(' ') + version);
}

// Absent means the file could not be read as a plist. An empty string means it was read but has no
// text value for the key.
std::optional<QString> readPlistText(const QString& path, const QString& key) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > kMaxPlistBytes) return std::nullopt;
    // Asks for one byte over the limit, so a file that grew after the size check is still noticed.
    const QByteArray bytes = file.read(kMaxPlistBytes + 1);
    if (bytes.size() > kMaxPlistBytes) return std::nullopt;

    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return std::nullopt;
    QString found;
    QString pendingKey;
    bool haveKey = false;
    // Visits only the direct children of the top dictionary, and ends at its closing tag or at an
    // error.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key")) {
            pendingKey = xml.readElementText();
            haveKey = true;
            continue;
        }
        // A value counts only right after its key and only as a string. If the key occurs twice,
        // the later string wins.
        if (haveKey && pendingKey == key && xml.name() == QLatin1String("string")) {
            found = xml.readElementText();
        } else {
            xml.skipCurrentElement();  // nested dictionaries and arrays, other values
        }
        // A key is used up by the one value that follows it.
        haveKey = false;
    }
    // The rest of the document must be well formed too, or it does not read.
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) return std::nullopt;
    return found;
}

SeratoInstall SeratoInstall::detect(const SeratoSettings& settings, const SeratoPlaces& places) {
    QString app, version;
    for (const char* name : kApps) {
        const QString appName = QString::fromLatin1(name);
        const QString plist =
            QDir(places.applications).filePath(appName + QStringLiteral(".app/Contents/Info.plist"));
        // A plist that reads but lacks a version still marks the app as installed, with version
        // left empty.
        if (auto v = readPlistText(plist, QStringLiteral("CFBundleShortVersionString"))) {
            app = appName;
            version = *v;
            break;
        }
    }

    // A folder from the settings is taken as the library itself, without adding "_Serato_".
    const QDir library(settings.folder.isEmpty() ? QDir(places.music).filePath(QStringLiteral("_Serato_"))
                                                 : settings.folder);
    const QString sessions = library.filePath(QStringLiteral("History/Sessions"));
    const bool modern = versionFourOrLater(version);
    QString database;
    // The first existing candidate wins, so the order sets which database is used when several are
    // present.
    for (const QString& candidate :
         {library.filePath(QStringLiteral("Library/master.sqlite")),
          QDir(places.appData).filePath(QStringLiteral("Serato/Library/master.sqlite")),
          library.filePath(QStringLiteral("master.sqlite"))}) {
        if (QFileInfo::exists(candidate)) {
            database = candidate;
            break;
        }
    }
    const bool haveSessions = QFileInfo::exists(sessions);
    const bool webValid = SeratoLivePlaylist::valid(settings.remoteURL);

    SeratoInstall found;
    found.version = version;
    found.app = app;
    // An explicit wish to follow the web beats any local history, but only with a valid address.
    if (settings.followWeb && webValid) {
        found.mode = QStringLiteral("remote");
        found.library = settings.remoteURL;
        if (app.isEmpty()) found.app = QStringLiteral("Serato playlist on the web");
    } else if (!database.isEmpty() && (!haveSessions || modern)) {
        // With both kinds present the version decides: 4.0 reads the database, while 3.2 or an
        // unknown version reads the sessions. A database without a sessions folder is used
        // whatever the version.
        found.mode = QStringLiteral("database");
        found.library = database;
    } else if (haveSessions) {
        found.mode = QStringLiteral("sessions");
        found.library = sessions;
    } else if (webValid) {
        // The last resort: the playlist was not asked for, but no local history exists.
        found.mode = QStringLiteral("remote");
        found.library = settings.remoteURL;
        if (app.isEmpty()) found.app = QStringLiteral("Serato Live Playlist");
    }
    return found;
}

}  // namespace groovra
