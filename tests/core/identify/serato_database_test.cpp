/*
 * Checks what SeratoDatabase::played reads from SQLite history files: which session it picks, how
 * column values become text and times, and how it answers for files it cannot use. The tests build
 * small files in a temporary directory, call played() on the path, and compare the entries with
 * the rows put in. The complete flag separates a final answer, even an empty one, from a read that
 * a lock prevented and that is worth repeating.
 */
#include "identify/serato_database.h"
#include "serato_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace groovra;
using namespace groovra::test;

namespace {

// Keeps the order of the entries, so comparing titles checks the sorting as well as the content.
QStringList titles(const QList<SeratoEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.title;
    return out;
}

}  // namespace

TEST(SeratoDatabase, PlayedEntriesOfTheNewestOpenSession) {
    QTemporaryDir dir;
    const QString path = dir.filePath("master.sqlite");
    sqlite::Database db;
    createHistoryDatabase(db, path);
    addSession(db, 1, 1000, 2000);  // closed
    addSession(db, 2, 3000, -1);    // open, older
    addSession(db, 3, 4000, -1);    // open, newest
    addRow(db, Row("Closed", 1500, 1));
    addRow(db, Row("Older open", 3500, 2));
    // Inserted before the row that started earlier, so the expected order can only come from
    // sorting by start time.
    addRow(db, Row("Second", 4200, 3));
    addRow(db, Row("First", 4100, 3));
    // It belongs to the right session and starts between the other two, so only the played flag
    // keeps it out.
    addRow(db, Row("Not played", 4150, 3, /*played=*/0));
    db.close();

    const auto read = SeratoDatabase::played(path);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(titles(read.entries), (QStringList{"First", "Second"}));
    for (const auto& e : read.entries) EXPECT_TRUE(e.played);
}

TEST(SeratoDatabase, ColumnValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath("master.sqlite");
    sqlite::Database db;
    createHistoryDatabase(db, path);
    addSession(db, 1, 1, -1);
    // Each row bends a few columns, and its title is unique because the entries are looked up by
    // title below.
    ASSERT_EQ(db.exec(QStringLiteral(
                  "INSERT INTO history_entry (session_id, played, start_time, artist, name, album, bpm, key, year, deck) VALUES"
                  " (1, 1, 1700000000123, 'Ms', 'millis', 'LP', 127.5, '8A', '2019-04-01', 2),"
                  " (1, 1, 1700000001.5, 'S', 'seconds', NULL, 126.4, NULL, '19', NULL),"
                  " (1, 1, 1700000002, NULL, 'null artist', NULL, 0, NULL, NULL, 3),"
                  " (1, 1, 1700000003, 'Neg', 'negative bpm', NULL, -5, NULL, 2020, 4),"
                  " (1, 1, 1700000004, 'Huge', 'huge bpm', NULL, 1e300, NULL, NULL, 5),"
                  " (1, 1, NULL, 'None', 'no start', NULL, NULL, NULL, NULL, 6)")),
              SQLITE_OK)
        << db.errorMessage().toStdString();
    db.close();

    const auto read = SeratoDatabase::played(path);
    ASSERT_TRUE(read.complete);
    ASSERT_EQ(read.entries.size(), 6);
    std::map<QString, SeratoEntry> by;
    for (const auto& e : read.entries) by[e.title] = e;

    const SeratoEntry& ms = by["millis"];
    EXPECT_EQ(ms.artist, "Ms");
    EXPECT_EQ(ms.album, "LP");
    EXPECT_EQ(ms.key, "8A");
    // A full date is cut to its year, while the shorter '19' is kept as it is.
    EXPECT_EQ(ms.year, "2019");
    EXPECT_EQ(ms.deck, 2);
    // Tempo is rounded to a whole number, 127.5 to 128 and 126.4 to 126; zero, negative, huge and
    // NULL values give an empty text.
    EXPECT_EQ(ms.bpm, "128");
    // The start was stored as 1700000000123 and is read as milliseconds, while 1700000001.5 in the
    // next row is taken as seconds.
    EXPECT_NEAR(ms.start.secs, 1700000000.123, 1e-6);

    const SeratoEntry& s = by["seconds"];
    EXPECT_DOUBLE_EQ(s.start.secs, 1700000001.5);
    EXPECT_EQ(s.bpm, "126");
    EXPECT_EQ(s.year, "19");
    EXPECT_EQ(s.deck, 0);
    EXPECT_EQ(s.album, "");

    EXPECT_EQ(by["null artist"].artist, "");
    EXPECT_EQ(by["null artist"].bpm, "");
    EXPECT_EQ(by["negative bpm"].bpm, "");
    EXPECT_EQ(by["negative bpm"].year, "2020");  // a number read as text
    EXPECT_EQ(by["huge bpm"].bpm, "");
    // A NULL start does not drop the row; it is dated to zero.
    EXPECT_EQ(by["no start"].start, Instant::fromSecs(0));
    EXPECT_EQ(by["no start"].bpm, "");
}

TEST(SeratoDatabase, ForeignAndMissingFiles) {
    QTemporaryDir dir;
    // Not a database: an answer, nothing to repeat.
    const QString junk = dir.filePath("junk.sqlite");
    writeFile(junk, QByteArray(4096, 'x'));
    auto read = SeratoDatabase::played(junk);
    EXPECT_TRUE(read.entries.isEmpty());
    EXPECT_TRUE(read.complete);

    // A database without Serato's tables, or without an open session.
    const QString other = dir.filePath("other.sqlite");
    {
        // The inner block closes the connection before played() opens the same file.
        sqlite::Database db;
        ASSERT_EQ(db.open(other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
        ASSERT_EQ(db.exec("CREATE TABLE t (x)"), SQLITE_OK);
    }
    read = SeratoDatabase::played(other);
    EXPECT_TRUE(read.entries.isEmpty());
    EXPECT_TRUE(read.complete);
    const QString closed = dir.filePath("closed.sqlite");
    {
        sqlite::Database db;
        createHistoryDatabase(db, closed);
        addSession(db, 1, 1, 5);
        addRow(db, Row("Old"));
    }
    EXPECT_TRUE(SeratoDatabase::played(closed).entries.isEmpty());

    // A missing file is never created, and the "file:" form is a name, not a URI.
    const QString missing = dir.filePath("missing.sqlite");
    EXPECT_TRUE(SeratoDatabase::played(missing).entries.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Read as a URI, mode=rwc would let SQLite create the file, so its absence afterwards shows
    // that the text was taken as a plain name.
    EXPECT_TRUE(SeratoDatabase::played(QStringLiteral("file:") + missing + QStringLiteral("?mode=rwc")).entries.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Only the junk, other and closed files remain, so neither lookup left a file under another
    // name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST(SeratoDatabase, LockedPastTheTimeoutIsIncomplete) {
    QTemporaryDir dir;
    const QString path = dir.filePath("master.sqlite");
    sqlite::Database writer;
    createHistoryDatabase(writer, path);
    addSession(writer, 1, 1, -1);
    addRow(writer, Row("One", 10));
    // The lock is held by this same thread, so it cannot be released while played() waits, and the
    // read has to give up.
    ASSERT_EQ(writer.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    auto read = SeratoDatabase::played(path);
    EXPECT_FALSE(read.complete);
    ASSERT_EQ(writer.exec("COMMIT"), SQLITE_OK);
    // The same path reads normally once the lock is gone, so the failed attempt has no lasting
    // effect.
    read = SeratoDatabase::played(path);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(titles(read.entries), QStringList{"One"});
}
