#pragma once

// A small RAII layer over the SQLite 3 C API: a connection, its prepared statements and a
// statement cache. Result codes are SQLite's own (SQLITE_OK, SQLITE_ROW, SQLITE_BUSY, ...),
// so callers can tell a busy database from a broken one.

#include "support/regular_file.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace groovra::sqlite {

// Whether a failure may go away by itself (a lock, an I/O hiccup, memory), so the same
// read is worth repeating; anything else (not a database, corrupt, no such table) is an
// answer.
bool isTransient(int code);

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Prepared without error (check code() otherwise).
    bool valid() const { return stmt != nullptr; }
    // The result of preparing, then of the latest step.
    int code() const { return lastCode; }

    // Parameters count from 1, as in SQL ("?1"); a name includes its prefix (":name").
    int parameterIndex(const char* name) const;
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const QString& value);  // as UTF-8 text
    Statement& bind(int index, const QByteArray& value);  // as a blob
    Statement& bindNull(int index);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // One step: SQLITE_ROW (columns readable), SQLITE_DONE, or an error code.
    int step();
    // Steps and tells whether a row is there; the code says why not.
    bool next() { return step() == SQLITE_ROW; }
    // Runs a statement that yields no rows; true on SQLITE_DONE.
    bool run() { return step() == SQLITE_DONE; }
    // Ready to run again; bindings stay unless cleared.
    void reset();
    void clearBindings();

    int columnCount() const;
    int columnType(int column) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    bool isNull(int column) const { return columnType(column) == SQLITE_NULL; }
    std::int64_t int64(int column) const;  // NULL reads 0
    double real(int column) const;         // NULL reads 0
    // UTF-8 text; invalid sequences become U+FFFD, NULL reads as the empty text.
    QString text(int column) const;
    QByteArray blob(int column) const;

    sqlite3_stmt* handle() const { return stmt; }

private:
    friend class Database;
    Statement(sqlite3_stmt* s, int code) : stmt(s), lastCode(code) {}
    sqlite3_stmt* stmt = nullptr;
    int lastCode = SQLITE_MISUSE;
};

class Database {
public:
    Database() = default;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { close(); }

    // Opens `path` with SQLITE_OPEN_* flags and returns the result code. Unless the flags
    // ask for URIs, the path is taken literally: a name beginning with "file:" is never read
    // as a URI. On failure the handle is released and errorMessage() keeps SQLite's reason.
    // With Links::refuse only a file of its own is opened: a link, anything but a regular
    // file, or a file with a second name gives SQLITE_CANTOPEN and refused().
    int open(const QString& path, int flags, Links links = Links::refuse);
    bool isOpen() const { return db != nullptr; }
    // The last open() found something other than a file of its own at the path.
    bool refused() const { return refused_; }
    void close();

    // How long a locked database is waited for before a call gives SQLITE_BUSY.
    void setBusyTimeout(int milliseconds);

    // Runs one or more statements that yield no rows; returns the result code.
    int exec(const QString& sql);
    // A fresh statement; check valid() and code().
    Statement prepare(const QString& sql);
    // A statement kept for the life of the connection, reset and with cleared bindings;
    // nullptr when it does not prepare (errorMessage() says why).
    Statement* cached(const QString& sql);

    int errorCode() const;
    QString errorMessage() const;
    std::int64_t lastInsertRowId() const;
    int changes() const;

    sqlite3* handle() const { return db; }

private:
    sqlite3* db = nullptr;
    QString openError;
    bool refused_ = false;
    std::map<QString, Statement> cache;
};

}  // namespace groovra::sqlite
