/*
 * Session files are built from the inside out: a play becomes numbered fields, the fields fill an
 * adat chunk, and that chunk sits in an oent chunk, one per play, behind a leading vrsn chunk.
 * Numbers in them are big-endian and texts UTF-16BE. The history database is filled through one
 * handle, which createHistoryDatabase opens and gives its tables, so that call comes before any
 * session or row is added.
 */
#pragma once

// Builders for Serato's files in tests: session files chunk by chunk, and a history
// database with Serato's tables.

#include "identify/serato_entry.h"
#include "support/sqlite.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>

namespace groovra::test {

inline QByteArray be32(std::uint32_t n) {
    QByteArray out;
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return out;
}

// The length counts the payload alone, not the 8 header bytes: tag abcd with payload xyz gives
// abcd, 00 00 00 03, xyz, 11 bytes in all. A longer tag is cut to four bytes, but a shorter one is
// not padded and would shift the length.
inline QByteArray chunk(const QByteArray& tag, const QByteArray& payload) {
    return tag.left(4) + be32(std::uint32_t(payload.size())) + payload;
}

inline QByteArray field(std::uint32_t id, const QByteArray& value) { return be32(id) + be32(std::uint32_t(value.size())) + value; }

// Goes by UTF-16 units, so a character outside the basic plane comes out as its two surrogates,
// four bytes. No byte order mark or terminator is added.
inline QByteArray utf16be(const QString& s) {
    QByteArray out;
    for (QChar c : s) out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    return out;
}

// Fills from the last byte backwards: 258 in 4 bytes is 00 00 01 02. High bytes that do not fit
// are dropped.
inline QByteArray beNumber(std::uint64_t n, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, n >>= 8) out[i] = char(n & 0xff);
    return out;
}

// One play as a session file stores it.
struct Play {
    QString artist;
    QString title;
    std::int64_t deck = 1;
    std::optional<std::uint64_t> start;  // seconds since 1970; none leaves the field out
    bool played = true;
    QString album;
    QString path;

    Play(QString artist, QString title, std::int64_t deck = 1, std::optional<std::uint64_t> start = std::nullopt,
         bool played = true, QString album = {}, QString path = {})
        : artist(std::move(artist)), title(std::move(title)), deck(deck), start(start), played(played),
          album(std::move(album)), path(std::move(path)) {}
};

inline QByteArray adat(const Play& p) {
    // The played flag takes one byte whether true or false, so flipping it leaves the size of the
    // file unchanged.
    QByteArray a = field(6, utf16be(p.title)) + field(7, utf16be(p.artist)) + field(31, beNumber(std::uint64_t(p.deck), 4)) +
                   field(50, QByteArray(1, p.played ? 1 : 0));
    if (p.start) a += field(28, beNumber(*p.start, 4));
    if (!p.album.isEmpty()) a += field(8, utf16be(p.album));
    if (!p.path.isEmpty()) a += field(2, utf16be(p.path));
    return a;
}

inline QByteArray sessionFile(const QList<Play>& plays) {
    QByteArray out = chunk("vrsn", utf16be(QStringLiteral("1.0/Serato Scratch LIVE Review")));
    for (const Play& p : plays) out += chunk("oent", chunk("adat", adat(p)));
    return out;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT leaves this helper alone; the calling test is marked as failed but runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Serato's two history tables, as far as they are read, in a database at `path`.
inline void createHistoryDatabase(sqlite::Database& db, const QString& path, bool wal = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    if (wal) {
        ASSERT_EQ(db.exec(QStringLiteral("PRAGMA journal_mode=WAL")), SQLITE_OK);
    }
    // Columns without a type, such as start_time, keep a bound value as it is, so a start with a
    // fraction stays a double. The tables must not exist yet.
    ASSERT_EQ(db.exec(QStringLiteral(
                  "CREATE TABLE history_session (id INTEGER PRIMARY KEY, start_time INTEGER, end_time INTEGER);"
                  "CREATE TABLE history_entry (id INTEGER PRIMARY KEY, session_id INTEGER, played INTEGER,"
                  " start_time, artist, name, album, bpm, key, year, deck);")),
              SQLITE_OK)
        << db.errorMessage().toStdString();
}

struct Row {
    QString title;
    double start = 0;
    std::int64_t session = 1;
    std::int64_t played = 1;
    std::int64_t deck = 1;
    QString artist;

    Row(QString title, double start = 0, std::int64_t session = 1, std::int64_t played = 1, std::int64_t deck = 1,
        QString artist = {})
        : title(std::move(title)), start(start), session(session), played(played), deck(deck), artist(std::move(artist)) {}
};

inline void addRow(sqlite::Database& db, const Row& r) {
    auto s = db.prepare(QStringLiteral(
        "INSERT INTO history_entry (session_id, played, start_time, artist, name, deck) VALUES (?, ?, ?, ?, ?, ?)"));
    ASSERT_TRUE(s.valid()) << db.errorMessage().toStdString();
    // The numbers follow the question marks in the statement, not the order of Row's members.
    // Columns not named there stay NULL.
    s.bind(1, r.session).bind(2, r.played).bind(3, r.start).bind(4, r.artist).bind(5, r.title).bind(6, r.deck);
    ASSERT_TRUE(s.run()) << db.errorMessage().toStdString();
}

inline void addSession(sqlite::Database& db, std::int64_t id, std::int64_t start, std::int64_t end) {
    auto s = db.prepare(QStringLiteral("INSERT INTO history_session (id, start_time, end_time) VALUES (?, ?, ?)"));
    s.bind(1, id).bind(2, start).bind(3, end);
    ASSERT_TRUE(s.run()) << db.errorMessage().toStdString();
}

}  // namespace groovra::test
