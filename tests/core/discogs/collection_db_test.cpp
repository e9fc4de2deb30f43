/*
 * Checks the SQLite file that CollectionDb keeps, both through the class and through test::scalar,
 * which reads the file over a connection of its own. The tests cover a fresh file, storing and
 * reopening, and files that are damaged, linked, locked or of another schema version. They
 * separate three outcomes: a file that is not usable is moved aside to ".bad", one of another
 * version is emptied in place, and a locked one is left alone until it can be opened. The later
 * tests check that store() is all or nothing and that clear() shuts out a sync that began before
 * it.
 */
#include "collection_fixtures.h"
#include "discogs/collection_db.h"
#include "discogs/discogs_collection.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace groovra::collection {

using test::row;
using test::scalar;

namespace {

// Member order matters: `file` is built from `dir`, and `log` writes into `lines`. The lambda
// holds `this`, so a Files must stay where it is and outlive each CollectionDb given its log. The
// "support" folder does not exist at first; a test that writes the file before opening the
// database has to make it.
struct Files {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("support/collection.sqlite"));
    QStringList lines;
    LogFn log = [this](const QString& line) { lines << line; };
};

// A failed ASSERT leaves only this helper, and the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(CollectionDb, FreshFileHasSchemaAndNeutralStats) {
    Files f;
    CollectionDb db(f.file, f.log);
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(f.lines.isEmpty());
    EXPECT_EQ(scalar(f.file, "PRAGMA user_version"), 1);
    EXPECT_EQ(scalar(f.file, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('releases','fts','tracks','meta')"), 4);
    EXPECT_EQ(db.stats().count, 0);
    EXPECT_FALSE(db.stats().last);
    // Without a last sync the copy is due whatever the time, even at instant zero.
    EXPECT_TRUE(db.needsSync(Instant::fromSecs(0)));
}

TEST(CollectionDb, StoreCountsAndReopens) {
    Files f;
    // The quarter second has an exact binary form, so the equality check below shows that
    // fractions survive the trip through the file.
    const Instant at = Instant::fromSecs(1'800'000'000.25);
    {
        CollectionDb db(f.file, f.log);
        db.store({row(1, "A", "T", true, false), row(2, "B", "U", true, true), row(3, "C", "V", false, true)}, db.epoch(),
                 at);
        // Rows 1 and 2 are owned and rows 2 and 3 wanted. The count covers owned releases only, so
        // it is 2 although three rows were stored.
        EXPECT_EQ(db.stats().count, 2);
        EXPECT_EQ(db.stats().wants, 2);
    }
    CollectionDb again(f.file, f.log);
    EXPECT_EQ(again.stats().count, 2);
    EXPECT_EQ(again.stats().wants, 2);
    ASSERT_TRUE(again.stats().last);
    EXPECT_EQ(again.stats().last->secs, at.secs);
    // The limit of 18000 seconds, five hours, is inclusive: a copy exactly that old is still
    // fresh, and one a millisecond older is due.
    EXPECT_FALSE(again.needsSync(at + 18000));
    EXPECT_TRUE(again.needsSync(at + 18000.001));
    EXPECT_TRUE(f.lines.isEmpty());
}

TEST(CollectionDb, DamagedFilesAreMovedAsideAndRebuilt) {
    for (const char* kind : {"garbage", "truncated"}) {
        Files f;
        QDir().mkpath(QFileInfo(f.file).absolutePath());
        if (QByteArray(kind) == "garbage") {
            // No SQLite header at all, so the file is not recognised as a database.
            writeFile(f.file, QByteArray(8192, 'x'));
        } else {
            {
                CollectionDb db(f.file, {});
                std::vector<Row> rows;
                // Enough rows to carry the file well past the bytes overwritten below. The header
                // at the start stays intact, so the damage shows only when deeper pages are read.
                for (int i = 1; i <= 2000; ++i) rows.push_back(row(i, QStringLiteral("Artist %1").arg(i), "T", true, false));
                db.store(rows, db.epoch(), Instant::fromSecs(1));
            }
            QFile file(f.file);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(8192);
            file.write(QByteArray(4096, '\x5a'));  // tree pages overwritten
        }
        // Leftovers from earlier trouble. The old ".bad" file is five bytes long, which the size
        // check below uses to see that it was replaced. A stale journal must not stay beside the
        // rebuilt file, where SQLite could take it for that file's own.
        writeFile(f.file + QStringLiteral(".bad"), "older");
        writeFile(f.file + QStringLiteral("-journal"), "stale");
        CollectionDb db(f.file, f.log);
        ASSERT_TRUE(db.isOpen()) << kind;
        EXPECT_EQ(db.stats().count, 0) << kind;
        EXPECT_TRUE(db.needsSync(Instant::fromSecs(2))) << kind;
        // The whole rebuild is reported in a single line.
        EXPECT_EQ(f.lines.size(), 1) << kind << qPrintable(f.lines.join('\n'));
        EXPECT_TRUE(QFile::exists(f.file + QStringLiteral(".bad")));
        EXPECT_NE(QFileInfo(f.file + QStringLiteral(".bad")).size(), 5) << "the older copy is replaced";
        EXPECT_FALSE(QFile::exists(f.file + QStringLiteral("-journal")));
        EXPECT_EQ(scalar(f.file, "SELECT COUNT(*) FROM releases"), 0);
    }
}

// SQLite writes its own files beside the copy as freely as the copy: a link at one of them is
// taken for a copy that is not ours, which is moved aside whole while the file the link led to
// is left as it was.
TEST(CollectionDb, ALinkBesideTheCopyIsNeverWrittenThrough) {
    Files f;
    {
        CollectionDb db(f.file, {});
        db.store({row(1, "A", "T", true, false)}, db.epoch(), Instant::fromSecs(1));
    }
    const QString other = f.dir.filePath(QStringLiteral("theirs"));
    writeFile(other, "theirs");
    // The first database is closed by now, so the "-wal" name is free for the link. SQLite would
    // open that name for its log and so write into the other file.
    ASSERT_TRUE(QFile::link(other, f.file + QStringLiteral("-wal")));
    CollectionDb db(f.file, f.log);
    ASSERT_TRUE(db.isOpen());
    ASSERT_EQ(f.lines.size(), 1);
    EXPECT_TRUE(f.lines[0].startsWith(QStringLiteral("The Discogs collection copy is not a file of its own "
                                                     "(collection.sqlite-wal is a symbolic link); it is kept as "
                                                     "collection.sqlite.bad")))
        << f.lines[0].toStdString();
    QFile theirs(other);
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");
    EXPECT_FALSE(QFileInfo(f.file + QStringLiteral("-wal")).isSymLink());
    EXPECT_EQ(db.stats().count, 0);
    // The copy moved aside is still a whole database with its one row.
    EXPECT_EQ(scalar(f.file + QStringLiteral(".bad"), "SELECT COUNT(*) FROM releases"), 1);
}

TEST(CollectionDb, OtherVersionIsEmptiedNotMovedAside) {
    Files f;
    QDir().mkpath(QFileInfo(f.file).absolutePath());
    sqlite3* raw = nullptr;
    // This file is sound but never sets user_version, which therefore stays 0, and its tables have
    // other columns than the current schema.
    ASSERT_EQ(sqlite3_open(f.file.toUtf8().constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE releases(id INTEGER PRIMARY KEY, x TEXT); INSERT INTO releases VALUES(1,'a');"
                           "CREATE TABLE meta(key TEXT, value TEXT); INSERT INTO meta VALUES('lastSync','5');"
                           "CREATE TABLE mine(a);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    CollectionDb db(f.file, f.log);
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(f.lines.isEmpty());
    EXPECT_FALSE(QFile::exists(f.file + QStringLiteral(".bad")));
    EXPECT_EQ(scalar(f.file, "PRAGMA user_version"), 1);
    EXPECT_EQ(scalar(f.file, "SELECT COUNT(*) FROM releases"), 0);
    // scalar() gives -1 when a query cannot run, so 0 here means that the table is still there and
    // empty.
    EXPECT_EQ(scalar(f.file, "SELECT COUNT(*) FROM mine"), 0) << "tables of others are left";
    EXPECT_FALSE(db.stats().last);
}

TEST(CollectionDb, LockedOrUnreachableFileIsKept) {
    Files f;
    {
        CollectionDb db(f.file, {});
        db.store({row(1, "A", "T", true, false)}, db.epoch(), Instant::fromSecs(1));
    }
    const QByteArray before = [&] {
        QFile file(f.file);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(f.file.toUtf8().constData(), &holder), SQLITE_OK);
    // In WAL mode BEGIN EXCLUSIVE alone still lets readers in. The exclusive locking mode, set
    // before the file is first used, keeps them out as well.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        CollectionDb db(f.file, f.log);
        // With the file locked, reads give neutral answers and clear() returns quietly, but
        // store() throws, so that a sync cannot take its result for saved. All these calls
        // together add one log line.
        EXPECT_FALSE(db.isOpen());
        EXPECT_EQ(db.stats().count, 0);
        EXPECT_TRUE(db.search(QStringLiteral("aa"), 8, {}).empty());
        EXPECT_FALSE(db.isWanted(1));
        db.clear();
        EXPECT_THROW(db.store({row(2, "B", "T", true, false)}, db.epoch(), Instant::fromSecs(2)), DiscogsSyncError);
    }
    EXPECT_EQ(f.lines.size(), 1) << qPrintable(f.lines.join('\n'));
    // The copy made while the file is locked opens once the lock is gone, without a word.
    CollectionDb late(f.file, {});
    EXPECT_FALSE(late.isOpen());
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(test::runUntil([&] { return late.isOpen(); }, 10000));
    EXPECT_EQ(late.stats().count, 1);
    EXPECT_EQ(f.lines.size(), 1) << qPrintable(f.lines.join('\n'));
    EXPECT_FALSE(QFile::exists(f.file + QStringLiteral(".bad")));
    EXPECT_EQ(scalar(f.file, "SELECT COUNT(*) FROM releases"), 1);

    // A folder that cannot be made: no connections, neutral answers, nothing thrown.
    Files g;
    // The parent of this path is a plain file, so the folder cannot be made whatever rights the
    // test runs with.
    writeFile(g.dir.filePath(QStringLiteral("plain")), "x");
    CollectionDb none(g.dir.filePath(QStringLiteral("plain/collection.sqlite")), g.log);
    EXPECT_FALSE(none.isOpen());
    EXPECT_TRUE(none.needsSync(Instant::fromSecs(0)));
    EXPECT_EQ(g.lines.size(), 1);
}

TEST(CollectionDb, UnreadableLastSyncIsNone) {
    Files f;
    {
        CollectionDb db(f.file, {});
        // Text that is no number must read as no last sync, not as time zero. The bad value is
        // written through one database object and read by a new one.
        db.writerConnection().with(
            [](sqlite::Database& d) { return d.exec(QStringLiteral("INSERT INTO meta VALUES('lastSync','soon')")); });
    }
    CollectionDb db(f.file, {});
    EXPECT_FALSE(db.stats().last);
}

TEST(CollectionDb, FailedOrStaleStoreKeepsTheCopy) {
    Files f;
    CollectionDb db(f.file, {});
    const Instant first = Instant::fromSecs(100);
    db.store({row(1, "A", "T", true, false), row(2, "B", "T", true, false)}, db.epoch(), first);
    // The same id twice fails half-way: everything is rolled back.
    EXPECT_THROW(db.store({row(3, "C", "T", true, false), row(3, "C", "T", true, false)}, db.epoch(),
                          Instant::fromSecs(200)),
                 DiscogsSyncError);
    // A sync that started before clear() stores nothing.
    const std::int64_t started = db.epoch();
    db.store({row(5, "E", "T", true, false)}, started, Instant::fromSecs(300));
    db.clear();
    EXPECT_THROW(db.store({row(4, "D", "T", true, false)}, started, Instant::fromSecs(400)), Cancelled);
    EXPECT_EQ(db.stats().count, 0);
    EXPECT_FALSE(db.stats().last);
    // The flag is already set when the call starts, so row 7 is dropped, and row 6 stays with its
    // own sync time of 500.
    std::atomic<bool> stop{true};
    db.store({row(6, "F", "T", true, false)}, db.epoch(), Instant::fromSecs(500));
    EXPECT_THROW(db.store({row(7, "G", "T", true, false)}, db.epoch(), Instant::fromSecs(600), &stop), Cancelled);
    EXPECT_EQ(db.stats().count, 1);
    EXPECT_EQ(db.stats().last->secs, 500);
}

TEST(CollectionDb, ClearEmptiesEverythingInOneGo) {
    Files f;
    CollectionDb db(f.file, {});
    db.store({row(1, "A", "T", true, true)}, db.epoch(), Instant::fromSecs(1));
    // A row is put into tracks by hand so that its count of zero after clear() proves something.
    db.writerConnection().with(
        [](sqlite::Database& d) { return d.exec(QStringLiteral("INSERT INTO tracks VALUES(1, '[]')")); });
    db.clear();
    for (const char* sql : {"SELECT COUNT(*) FROM releases", "SELECT COUNT(*) FROM fts", "SELECT COUNT(*) FROM tracks",
                            "SELECT COUNT(*) FROM meta"})
        EXPECT_EQ(scalar(f.file, sql), 0) << sql;
    EXPECT_EQ(db.stats().count, 0);
    EXPECT_EQ(db.stats().wants, 0);
    EXPECT_FALSE(db.stats().last);
}

}  // namespace groovra::collection
