/*
 * Keeps named secrets in the desktop keyring and moves to process memory when the keyring fails.
 * get() and set() hold the lock and go through ensureOpen(); the first error runs fallBack(),
 * which sets `failed` for the life of the object, so later calls go straight to memory. The
 * control key can also have a file: readFile() and writeFile() serve it once the keyring has
 * failed, and takeOverFile() carries it into a working keyring. The private helpers take no lock
 * themselves and rely on the caller holding it.
 */
#include "platform/keyring.h"

#include "model/file_locations.h"
#include "model/settings_store.h"
#include "support/atomic_file.h"
#include "support/regular_file.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

namespace groovra {

// Either pointer may be null: both are filled on first use, and fallBack() drops the service
// early.
struct Keyring::Impl {
    SecretService* service = nullptr;
    SecretSchema* schema = nullptr;

    ~Impl() {
        if (service) g_object_unref(service);
        if (schema) secret_schema_unref(schema);
    }
};

namespace {
// Owns the lookup table for one libsecret call. Copying is deleted because two destructors would
// release the same reference. The temporary UTF-8 strings may die after the constructor, since the
// table holds its own copies.
struct Attributes {
    GHashTable* table;
    Attributes(const SecretSchema* schema, const QString& service, const QString& name)
        : table(secret_attributes_build(schema, "service", service.toUtf8().constData(), "account",
                                        name.toUtf8().constData(), nullptr)) {}
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// Frees the error and sets the caller's pointer to null; a null error gives an empty string.
// Control characters are stripped because the text ends up in log lines.
QString takeError(GError*& error) {
    QString text = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    return text::stripControls(text);
}
}  // namespace

namespace {
const QString kControlKey = QStringLiteral("control-token");
}

// Nothing is contacted here; the first get() or set() opens the keyring.
Keyring::Keyring(QString service, LogFn log, QString controlKeyFile)
    : service_(std::move(service)), log(std::move(log)), controlKeyFile(std::move(controlKeyFile)),
      impl(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, because the unique_ptr needs its destructor.
Keyring::~Keyring() = default;

// Also true before the first get() or set(), when nothing has been tried yet.
bool Keyring::reachable() const {
    std::lock_guard guard(lock);
    return !failed;
}

// `failed` is tested first, so a keyring that failed once is not tried again by this object. On
// true, both the service and the schema are set, which clear() and store() depend on.
bool Keyring::ensureOpen() {
    if (failed) return false;
    if (impl->service) return true;
    // Items are found by service and name alone, whichever tool wrote them.
    if (!impl->schema)
        impl->schema = secret_schema_new("app.groovra.Groovra.Secret", SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                                         SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                         nullptr);
    GError* error = nullptr;
    impl->service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error);
    if (!impl->service) {
        fallBack(takeError(error));
        return false;
    }
    return true;
}

void Keyring::fallBack(const QString& why) {
    if (failed) return;
    // Set before anything else and never reset, so the log line below appears once.
    failed = true;
    if (impl->service) {
        g_object_unref(impl->service);
        impl->service = nullptr;
    }
    if (log) log(QStringLiteral("Keyring unavailable (%1): secrets are kept in memory until Groovra quits").arg(why));
}

void Keyring::noteInMemory(const QString& name) {
    // insert() reports false for a name already in the set, which limits the log to one line per
    // name.
    if (!namesLogged.insert(name).second) return;
    if (log) log(QStringLiteral("Keyring unavailable: %1 is kept in memory only").arg(text::stripControls(name)));
}

// Says only that the file applies to this name, not that the keyring is down; callers decide that.
// An empty path turns the file off.
bool Keyring::inFile(const QString& name) const { return name == kControlKey && !controlKeyFile.isEmpty(); }

void Keyring::noteFile() {
    if (fileNoted) return;
    fileNoted = true;
    if (log)
        log(QStringLiteral("Keyring unavailable: the phone link key is kept in %1, readable by this user only")
                .arg(controlKeyFile));
}

std::optional<QString> Keyring::keyInFile(QString* problem) {
    // Never through a link: the key would be the first line of whatever file it leads to.
    RegularFile file = RegularFile::open(controlKeyFile, Links::refuse);
    // No file is not a problem: `problem` stays empty, and that is how readFile() tells "nothing
    // there" from "unusable".
    if (file.missing()) return std::nullopt;
    if (!file) {
        *problem = file.refused() ? QStringLiteral("is %1").arg(file.error())
                                  : QStringLiteral("cannot be read (%1)").arg(file.error());
    } else if (file.info().st_nlink > 1) {
        // Another name leads to the same file: it is that file's as much as ours, and making
        // it private would change the other one.
        *problem = QStringLiteral("has more than one link (another name for the same file)");
    } else if (file.info().st_uid != ::geteuid()) {
        *problem = QStringLiteral("belongs to another user");
    } else {
        // Trimming removes the newline that writeFile() puts after the key.
        const std::optional<QByteArray> bytes = file.readAll(4096);
        const QString key = bytes ? QString::fromUtf8(*bytes).trimmed() : QString();
        if (!bytes || !SettingsStore::isToken(key)) {
            *problem =
                bytes && bytes->trimmed().isEmpty() ? QStringLiteral("is empty") : QStringLiteral("holds no key");
        } else if ((file.info().st_mode & 07777) == 0600) {
            return key;
        } else if (::fchmod(file.fd(), 0600) == 0) {
            // The mask drops the file type bits: st_mode 0100644 becomes 0644, which is not 0600,
            // so the mode is tightened first. fchmod works on the open descriptor, so it changes
            // the very file checked above, even if the path has since been renamed.
            if (log)
                log(QStringLiteral("The phone link key file %1 could be read by others (mode %2); it is now readable "
                                   "by this user only")
                        .arg(controlKeyFile, QString::number(file.info().st_mode & 07777, 8)));
            return key;
        } else {
            *problem = QStringLiteral("cannot be made readable by this user only");
        }
    }
    return std::nullopt;
}

// Ends in one of three ways: the stored key, nothing when there is no file, or a new key when the
// file is unusable.
std::optional<QString> Keyring::readFile() {
    QString problem;
    if (std::optional<QString> key = keyInFile(&problem)) {
        noteFile();
        return key;
    }
    if (problem.isEmpty()) return std::nullopt;
    noteFile();
    // Whatever else stands there is no key the phone's address can carry, or not this user's:
    // a new key, in a new file of our own (a folder in the way is moved aside first).
    if (struct stat st {}; ::lstat(QFile::encodeName(controlKeyFile).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        moveAside(controlKeyFile);
    const QString fresh = SettingsStore::newToken();
    if (log)
        log(QStringLiteral("The phone link key file %1 %2; it was replaced with a new key, so the phone link changed")
                .arg(controlKeyFile, problem));
    // A failed write is only logged. The new key is still returned, and fromMemory() then keeps it
    // for this run.
    writeFile(fresh);
    return fresh;
}

// Unlike readFile(), this leaves an unusable file alone, since the keyring can still supply a key.
// With "A" in the keyring and "B" in the file, A is cleared, B stored and the file removed; if
// both hold "B", only the file goes.
std::optional<QString> Keyring::takeOverFile(const std::optional<QString>& inKeyring) {
    QString problem;
    const std::optional<QString> key = keyInFile(&problem);
    if (!key) {
        if (!problem.isEmpty() && log)
            log(QStringLiteral("The phone link key file %1 %2; it is left as it is and the key in the keyring is used")
                    .arg(controlKeyFile, problem));
        return std::nullopt;
    }
    // The phone has the link of the key used while the keyring did not answer: that one stays.
    // Every item of that name goes first, whichever tool wrote it, so that one key is left; the
    // file goes only once the keyring holds the key.
    if (QString why; key != inKeyring && (!clear(kControlKey, &why) || !store(kControlKey, *key, &why))) {
        // The file has not been removed yet, so the key survives even when clear() succeeded and
        // store() then failed.
        fallBack(why);
        return key;
    }
    ::unlink(QFile::encodeName(controlKeyFile).constData());
    if (log)
        log(inKeyring && key != inKeyring
                ? QStringLiteral("The keyring answers again: the phone link key kept in %1 is stored there now, in "
                                 "place of the older key it held; the phone link stays as it was, and only a phone "
                                 "still on the link from before the keyring went away needs the new one")
                      .arg(controlKeyFile)
                : QStringLiteral("The keyring answers again: the phone link key kept in %1 is stored there now; the "
                                 "phone link stays as it was")
                      .arg(controlKeyFile));
    return key;
}

void Keyring::writeFile(const std::optional<QString>& value) {
    noteFile();
    if (!value || value->isEmpty()) {
        QFile::remove(controlKeyFile);
        return;
    }
    // The folder may not exist yet, and the write needs it.
    QDir().mkpath(QFileInfo(controlKeyFile).path());
    QString why;
    if (!writeFileAtomic(controlKeyFile, value->toUtf8() + '\n', 0600, &why) && log)
        log(QStringLiteral("The phone link key could not be saved (%1): it lasts until Groovra quits")
                .arg(text::stripControls(why)));
}

std::optional<QString> Keyring::fromMemory(const QString& name) {
    // The file is read once; what is set afterwards is kept in memory as well.
    if (inFile(name) && !memory.get(name)) {
        const std::optional<QString> stored = readFile();
        // Without a stored key nothing is cached, so the next call looks at the file again.
        if (stored) memory.set(name, stored);
    }
    return memory.get(name);
}

std::optional<QString> Keyring::get(const QString& name) {
    std::lock_guard guard(lock);
    if (!ensureOpen()) return fromMemory(name);
    Attributes attributes(impl->schema, service_, name);
    GError* error = nullptr;
    // No value and no error means the keyring simply has no such item; only an error leads to the
    // fallback.
    SecretValue* value = secret_service_lookup_sync(impl->service, impl->schema, attributes.table, nullptr, &error);
    if (error) {
        fallBack(takeError(error));
        return fromMemory(name);
    }
    std::optional<QString> result;
    if (value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Bytes that are not valid UTF-8 leave the result empty, as if nothing were stored. They
        // belong to `value`, so they are copied before it is released.
        if (bytes && g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
            result = QString::fromUtf8(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
    }
    // A key file left from a start without the keyring holds the key in use; once.
    if (inFile(name) && !fileTakenOver) {
        // Set before the attempt, so a take-over that fails or finds no file is not repeated.
        fileTakenOver = true;
        if (std::optional<QString> kept = takeOverFile(result)) return kept;
    }
    return result;
}

bool Keyring::clear(const QString& name, QString* why) {
    Attributes attributes(impl->schema, service_, name);
    GError* error = nullptr;
    // Success is judged by the error, not the return value, because the call also returns false
    // when there was no item to remove.
    secret_service_clear_sync(impl->service, impl->schema, attributes.table, nullptr, &error);
    if (!error) return true;
    *why = takeError(error);
    return false;
}

bool Keyring::store(const QString& name, const QString& value, QString* why) {
    Attributes attributes(impl->schema, service_, name);
    const QByteArray utf8 = value.toUtf8();
    const QByteArray label = QByteArray("Groovra: ") + name.toUtf8();
    SecretValue* secret = secret_value_new(utf8.constData(), utf8.size(), "text/plain");
    GError* error = nullptr;
    // Stores over an item with the same attributes, so a failure keeps the old one.
    secret_service_store_sync(impl->service, impl->schema, attributes.table, SECRET_COLLECTION_DEFAULT,
                              label.constData(), secret, nullptr, &error);
    // The secret is released on both paths, before the error is looked at.
    secret_value_unref(secret);
    if (!error) return true;
    *why = takeError(error);
    return false;
}

void Keyring::set(const QString& name, const std::optional<QString>& value) {
    std::lock_guard guard(lock);
    // An empty string counts as a removal, so it is never stored as a secret.
    const bool remove = !value || value->isEmpty();
    if (ensureOpen()) {
        QString why;
        if (remove ? clear(name, &why) : store(name, *value, &why)) return;
        fallBack(why);
    }
    if (inFile(name)) writeFile(value);
    if (remove) {
        memory.set(name, std::nullopt);
        return;
    }
    memory.set(name, value);
    // The control key is left out because writeFile() has already logged where it is kept.
    if (!inFile(name)) noteInMemory(name);
}

std::shared_ptr<SecretStore> openSecretStore(LogFn log) {
    if (!DirectLocations::home().isEmpty()) return std::make_shared<MemorySecrets>();
    return std::make_shared<Keyring>(QString::fromLatin1(Brand::bundleID), std::move(log),
                                     QDir(DirectLocations().supportDir()).filePath(QStringLiteral("control-key")));
}

}  // namespace groovra
