/*
 * Gives SQLite connections and prepared statements a single owner each and passes calls on to the
 * C API. A Database opens the handle, prepare() or cached() makes a Statement from it, and the
 * caller binds values, steps and reads columns. Without a handle, calls do nothing or return
 * SQLITE_MISUSE or a neutral value, so moved-from and closed objects can still be called.
 */
#include "support/sqlite.h"

#include "support/atomic_file.h"

#include <limits>
#include <utility>

namespace groovra::sqlite {

bool isTransient(int code) {
    // The low byte of an extended code is its primary code, and open() turns extended codes on.
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_INTERRUPT:
        return true;
    default:
        return false;
    }
}

// --- Statement ------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt(std::exchange(other.stmt, nullptr)), lastCode(other.lastCode) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt);
        stmt = std::exchange(other.stmt, nullptr);
        lastCode = other.lastCode;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt); }

int Statement::parameterIndex(const char* name) const { return stmt ? sqlite3_bind_parameter_index(stmt, name) : 0; }

// A bind's result also lands in code(), where the next bind or step overwrites it; check it before
// stepping if it matters.
Statement& Statement::bind(int index, std::int64_t value) {
    if (stmt) lastCode = sqlite3_bind_int64(stmt, index, value);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (stmt) lastCode = sqlite3_bind_double(stmt, index, value);
    return *this;
}

Statement& Statement::bind(int index, const QString& value) {
    if (stmt) {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, which it needs because utf8 is gone at
        // the end of this block.
        lastCode = sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    }
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& value) {
    if (stmt) lastCode = sqlite3_bind_blob64(stmt, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (stmt) lastCode = sqlite3_bind_null(stmt, index);
    return *this;
}

int Statement::step() {
    lastCode = stmt ? sqlite3_step(stmt) : SQLITE_MISUSE;
    return lastCode;
}

void Statement::reset() {
    // sqlite3_reset() reports the last step's error once more, so its result is dropped and code()
    // stays as it was.
    if (stmt) sqlite3_reset(stmt);
}

void Statement::clearBindings() {
    if (stmt) sqlite3_clear_bindings(stmt);
}

int Statement::columnCount() const { return stmt ? sqlite3_column_count(stmt) : 0; }

int Statement::columnType(int column) const { return stmt ? sqlite3_column_type(stmt, column) : SQLITE_NULL; }

std::int64_t Statement::int64(int column) const { return stmt ? sqlite3_column_int64(stmt, column) : 0; }

double Statement::real(int column) const { return stmt ? sqlite3_column_double(stmt, column) : 0; }

QString Statement::text(int column) const {
    if (!stmt) return {};
    // The text must be fetched before the byte count: this call may convert the value to UTF-8,
    // and the count then refers to that form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int n = sqlite3_column_bytes(stmt, column);
    return p ? QString::fromUtf8(p, n) : QString();
}

QByteArray Statement::blob(int column) const {
    if (!stmt) return {};
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both read as an
    // empty array; isNull() tells them apart.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int n = sqlite3_column_bytes(stmt, column);
    return p ? QByteArray(p, n) : QByteArray();
}

// --- Database -------------------------------------------------------------------------

Database::Database(Database&& other) noexcept
    : db(std::exchange(other.db, nullptr)),
      openError(std::move(other.openError)),
      refused_(other.refused_),
      cache(std::move(other.cache)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db = std::exchange(other.db, nullptr);
        openError = std::move(other.openError);
        refused_ = other.refused_;
        // The cached statements belong to the connection that was just taken over, so they must
        // move along with it.
        cache = std::move(other.cache);
    }
    return *this;
}

int Database::open(const QString& path, int flags, Links links) {
    close();
    openError.clear();
    refused_ = false;
    if (links == Links::refuse) {
        // SQLite writes through a link or a second name as through the file itself.
        flags |= SQLITE_OPEN_NOFOLLOW;
        // URIs and in-memory names are not plain paths that could be inspected, so they skip this
        // look at the file.
        if (!(flags & (SQLITE_OPEN_URI | SQLITE_OPEN_MEMORY)) && path != QLatin1String(":memory:")) {
            if (const QString kind = strangeFileKind(path); !kind.isEmpty()) {
                openError = QStringLiteral("it is ") + kind;
                refused_ = true;
                return SQLITE_CANTOPEN;
            }
        }
    }
    // "file:a.db" is opened as "./file:a.db", which names the same relative file.
    QString name = path;
    // With URIs enabled in the library build, "file:..." would be parsed as one.
    if (!(flags & SQLITE_OPEN_URI) && name.startsWith(QLatin1String("file:"))) name.prepend(QLatin1String("./"));
    const QByteArray utf8 = name.toUtf8();
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(utf8.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A link put in its place after the look above.
        refused_ = (sqlite3_extended_errcode(handle) == SQLITE_CANTOPEN_SYMLINK);
        // SQLite usually hands back a handle even when opening fails. The message has to be read
        // from it before it is closed; a null handle leaves only the general text for the code.
        openError = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        return rc;
    }
    sqlite3_extended_result_codes(handle, 1);
    db = handle;
    return SQLITE_OK;
}

void Database::close() {
    cache.clear();  // statements are finalised before their connection
    // With sqlite3_close_v2() a Statement from prepare() may outlive this object: SQLite frees the
    // connection once the last such statement is finalised.
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

void Database::setBusyTimeout(int milliseconds) {
    if (db) sqlite3_busy_timeout(db, milliseconds);
}

int Database::exec(const QString& sql) {
    if (!db) return SQLITE_MISUSE;
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

Statement Database::prepare(const QString& sql) {
    if (!db) return Statement(nullptr, SQLITE_MISUSE);
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* s = nullptr;
    // Only the first statement in the text is compiled and the rest is ignored. Blank or
    // comment-only text gives SQLITE_OK with no statement, so valid() can be false without an
    // error code.
    int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &s, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(s);
        return Statement(nullptr, rc);
    }
    return Statement(s, SQLITE_OK);
}

// Map nodes do not move, so the pointer stays good while other statements are added, until
// close(). Asking for the same SQL again returns the same statement and resets it, which ends a
// read still in progress through the earlier pointer.
Statement* Database::cached(const QString& sql) {
    auto it = cache.find(sql);
    if (it == cache.end()) {
        Statement s = prepare(sql);
        if (!s.valid()) return nullptr;
        it = cache.emplace(sql, std::move(s)).first;
    } else {
        it->second.reset();
        it->second.clearBindings();
    }
    return &it->second;
}

int Database::errorCode() const { return db ? sqlite3_extended_errcode(db) : SQLITE_MISUSE; }

QString Database::errorMessage() const { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : openError; }

std::int64_t Database::lastInsertRowId() const { return db ? sqlite3_last_insert_rowid(db) : 0; }

int Database::changes() const { return db ? sqlite3_changes(db) : 0; }

}  // namespace groovra::sqlite
