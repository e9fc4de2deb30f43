/*
 * Loads and saves the settings, splitting them between settings.json and a secret store, and finds
 * the LAN address of this machine. load() decodes the file, holds its values to their limits,
 * fills in the secrets and makes a control key when there is none; it then saves if a secret stood
 * in the file or the key is new. `known` remembers what the store holds and `unreadable` why the
 * last load failed, and save() relies on both. setSecrets() has to come before load() for stored
 * secrets to be read.
 */
#include "model/settings_store.h"

#include "model/settings_limits.h"

#include "support/atomic_file.h"
#include "support/error.h"
#include "support/regular_file.h"
#include "support/secure_random.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QRandomGenerator>

#include <cstring>

namespace groovra {

namespace {
// Read and write for the owner only, so other accounts on the machine cannot read the settings.
constexpr int kFileMode = 0600;
}  // namespace

// Inside the body, `log` names the parameter, which has already been moved from, not the member.
SettingsStore::SettingsStore(std::shared_ptr<FileLocations> locations, LogFn log)
    : locations_(std::move(locations)), log(std::move(log)) {
    const QString dir = locations_->supportDir();
    QDir().mkpath(dir);
    file_ = QDir(dir).filePath(QStringLiteral("settings.json"));
}

void SettingsStore::setSecrets(std::shared_ptr<SecretStore> store) {
    secrets = std::move(store);
    // What the previous store held says nothing about the new one; with every entry unknown, the
    // next save() writes each secret again.
    known.fill(std::nullopt);
}

AppSettings SettingsStore::load() {
    AppSettings settings;
    unreadable.reset();
    QString why;
    if (const auto bytes = readRegularFile(file_, -1, &why)) {
        try {
            settings = AppSettings::decode(*bytes, AppSettings());
            // The file is the user's to edit: what no control of the window could store is
            // held as an import would hold it. The file keeps it until the next save.
            for (const QString& line : holdToWindowRanges(settings, AppSettings(), SettingsFrom::file))
                if (log) log(QStringLiteral("Settings file: ") + line);
        } catch (const Error& e) {
            unreadable = e.message();
            settings = AppSettings();
        }
    } else if (!why.isEmpty()) {
        unreadable = why;
    }

    bool fileHadSecrets = false;
    const auto secretFields = AppSettings::secrets();
    for (size_t i = 0; i < secretFields.size(); ++i) {
        const auto& secret = secretFields[i];
        QString& value = secret.field(settings);
        const QString name = QString::fromLatin1(secret.storeName);
        // A secret found in the file wins over the stored one and is moved into the store; noting
        // it in `known` spares the save below a second write. One the store does not have reads as
        // empty.
        if (!value.isEmpty()) {
            fileHadSecrets = true;
            if (secrets) {
                secrets->set(name, value);
                known[i] = value;
            }
        } else if (secrets) {
            value = secrets->get(name).value_or(QString());
            known[i] = value;
        }
    }

    bool newKey = false;
    if (settings.token.isEmpty()) {
        settings.token = newToken();
        newKey = true;
    }
    if (fileHadSecrets || newKey) save(settings);
    return settings;
}

void SettingsStore::save(const AppSettings& settings) {
    if (secrets) {
        const auto secretFields = AppSettings::secrets();
        for (size_t i = 0; i < secretFields.size(); ++i) {
            const QString& value = secretFields[i].value(settings);
            // An entry without a value means the stored secret is unknown, so it is written even
            // when it is empty.
            if (known[i] && *known[i] == value) continue;
            secrets->set(QString::fromLatin1(secretFields[i].storeName),
                         value.isEmpty() ? std::nullopt : std::optional<QString>(value));
            known[i] = value;
        }
    }

    AppSettings clean = settings;
    clean.sanitize();
    QString badKey;
    auto j = clean.outwardJson(&badKey);
    if (!j) {
        if (log) log(QStringLiteral("Settings not saved: %1 is not a finite number").arg(badKey));
        return;
    }

    if (!moveAsideBeforeSave(file_, unreadable, QStringLiteral("Settings"), log)) return;

    QString error;
    if (!writeFileAtomic(file_, json::dumpPretty(*j, true), kFileMode, &error) && log)
        log(QStringLiteral("Settings not saved: %1").arg(error));
}

QByteArray SettingsStore::exportData(const AppSettings& settings) {
    // No "{}" in place of settings that cannot be encoded: the user would keep an export
    // that holds nothing, believing it saved.
    auto j = settings.outwardJson();
    if (!j) return {};
    j->erase("onboarded");
    return json::dumpPretty(*j, true);
}

AppSettings SettingsStore::importData(const QByteArray& data, const AppSettings& current, const LogFn& log) {
    auto parsed = AppSettings::parseTop(data);
    if (!parsed) throw Error(QStringLiteral("The file is not a settings export."));
    // A top level that parses but is not an object counts as one without keys.
    json::Json j = parsed->is_object() ? *parsed : json::Json::object();
    for (const QString& key : AppSettings::secretKeys) j.erase(json::utf8(key));
    j.erase("onboarded");
    AppSettings imported = AppSettings::decodeJson(j, current);
    // A file from elsewhere may hold what no control allows: a port of 70000, a show name of
    // megabytes sent to every overlay on each change.
    for (const QString& line : holdToWindowRanges(imported, current))
        if (log) log(QStringLiteral("Settings import: ") + line);
    return imported;
}

namespace {
// Leaves out i, l, o, 0 and 1, which are easily misread. isToken() checks against the same
// letters, so removing one makes it reject keys that contain it.
constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr qsizetype kTokenLength = 12;
}  // namespace

bool SettingsStore::isToken(const QString& key) {
    if (key.size() != kTokenLength) return false;
    // strchr also finds the closing zero of the alphabet, so a null character needs its own test.
    // The upper bound comes before the cast to char, which would turn U+0161 into 0x61, an "a",
    // and accept it.
    for (const QChar c : key)
        if (c.unicode() == 0 || c.unicode() > 0x7f || !std::strchr(kAlphabet, char(c.unicode()))) return false;
    return true;
}

QString SettingsStore::newToken() {
    constexpr unsigned kSize = sizeof(kAlphabet) - 1;          // 31
    constexpr unsigned kLimit = 256 - 256 % kSize;             // 248: bytes at or above it would favour some letters
    QString key;
    // The control key guards the phone page: its bytes come from the system's secure source.
    while (key.size() < kTokenLength) {
        for (char c : secureRandomBytes(16)) {
            const unsigned byte = static_cast<unsigned char>(c);
            // 248 is 8 times 31, so each letter is reached by exactly 8 byte values; byte 200
            // gives index 14, an "r". Of 16 bytes up to 4 may be dropped before another round is
            // needed.
            if (byte < kLimit && key.size() < kTokenLength) key.append(QLatin1Char(kAlphabet[byte % kSize]));
        }
    }
    return key;
}

std::optional<QString> pickLanAddress(const std::vector<InterfaceAddress>& entries,
                                      const QString& defaultRouteInterface) {
    static const char* const virtualPrefixes[] = {"docker", "veth", "br-", "virbr", "tun", "utun", "bridge"};
    std::optional<QString> kept;
    for (const auto& e : entries) {
        if (e.address.isEmpty() || !e.up || e.loopback || !e.ipv4) continue;
        if (e.address.startsWith(QLatin1String("169.254."))) continue;
        bool virtualInterface = false;
        for (const char* prefix : virtualPrefixes) virtualInterface |= e.interface.startsWith(QLatin1String(prefix));
        if (virtualInterface) continue;
        // The interface of the default route wins wherever it stands in the list; without a match
        // the first usable address is returned. Virtual interfaces are already skipped by now, so
        // a tunnel holding the default route is not picked.
        if (!defaultRouteInterface.isEmpty() && e.interface == defaultRouteInterface) return e.address;
        if (!kept) kept = e.address;
    }
    return kept;
}

QString defaultRouteInterface(const QString& procNetRoute) {
    QString best;
    qint64 bestMetric = 0;
    const QStringList lines = procNetRoute.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line names the columns
        const QStringList cols = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (cols.size() < 8) continue;
        bool ok = false;
        const uint flags = cols[3].toUInt(&ok, 16);
        // Columns 1 and 7 are destination and mask, both zero for a default route; the flags in
        // column 3 are hexadecimal, and bit 0x1 means the route is up.
        if (!ok || cols[1] != u"00000000" || cols[7] != u"00000000" || !(flags & 0x1)) continue;  // up, default
        const qint64 metric = cols[6].toLongLong(&ok);
        if (!ok) continue;
        // The lowest metric wins, so 100 beats 600; on a tie the earlier line stays.
        if (best.isEmpty() || metric < bestMetric) {
            best = cols[0];
            bestMetric = metric;
        }
    }
    return best;
}

std::optional<QString> lanIP() {
    std::vector<InterfaceAddress> entries;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            entries.push_back({iface.name(), ip.toString(), ip.protocol() == QAbstractSocket::IPv4Protocol,
                               flags.testFlag(QNetworkInterface::IsUp),
                               flags.testFlag(QNetworkInterface::IsLoopBack)});
        }
    }
    // Where this file does not exist the table is empty, no default route is found, and the first
    // usable address is taken.
    QFile routes(QStringLiteral("/proc/net/route"));
    const QString table = routes.open(QIODevice::ReadOnly) ? QString::fromLatin1(routes.readAll()) : QString();
    return pickLanAddress(entries, defaultRouteInterface(table));
}

}  // namespace groovra
