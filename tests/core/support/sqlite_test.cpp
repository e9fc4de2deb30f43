/*
 * Checks the SQLite wrapper against in-memory databases and real files in temporary folders. A
 * Database opens a file and hands out statements, either owned by the caller through prepare() or
 * kept by the database through cached(). Values are bound first, then next() steps to a row whose
 * columns can be read. The later tests cover failures, which are told by result codes and
 * messages, and the rule on which kinds of file may be opened.
 */
#include "support/sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace groovra;

TEST(Sqlite, BindsAndReadsEveryType) {
    sqlite::Database db;
    ASSERT_EQ(db.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    ASSERT_EQ(db.exec("CREATE TABLE t (i, r, s, b, n)"), SQLITE_OK);
    // SQLite numbers a named parameter one above the highest so far, so :s takes slot 3 and ?4
    // follows it without a gap.
    auto insert = db.prepare("INSERT INTO t VALUES (?1, ?2, :s, ?4, ?5)");
    ASSERT_TRUE(insert.valid());
    // The explicit length keeps the bytes after the embedded zero; without it the blob would end
    // at "a".
    const QByteArray blob("a\0b", 3);
    insert.bind(1, std::int64_t(1) << 40).bind(2, 2.5).bind(insert.parameterIndex(":s"), QString::fromUtf8("Café \U0001F3B5"));
    // An empty optional is bound as NULL.
    insert.bind(4, blob).bind(5, std::optional<QString>());
    ASSERT_TRUE(insert.run());
    EXPECT_EQ(db.lastInsertRowId(), 1);
    EXPECT_EQ(db.changes(), 1);

    auto q = db.prepare("SELECT i, r, s, b, n FROM t");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.columnCount(), 5);
    EXPECT_EQ(q.int64(0), std::int64_t(1) << 40);
    EXPECT_DOUBLE_EQ(q.real(1), 2.5);
    EXPECT_EQ(q.text(2), QString::fromUtf8("Café \U0001F3B5"));
    EXPECT_EQ(q.blob(3), blob);
    EXPECT_EQ(q.columnType(3), SQLITE_BLOB);
    EXPECT_TRUE(q.isNull(4));
    // NULL reads as an empty text or as 0, so only isNull() tells it from a stored value.
    EXPECT_EQ(q.text(4), QString());
    EXPECT_EQ(q.int64(4), 0);
    EXPECT_FALSE(q.next());
    // next() returns false both at the end and on an error; the code tells them apart.
    EXPECT_EQ(q.code(), SQLITE_DONE);
}

TEST(Sqlite, CachedStatementsAreResetForReuse) {
    sqlite::Database db;
    ASSERT_EQ(db.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    ASSERT_EQ(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);"), SQLITE_OK);
    const QString sql = "SELECT count(*) FROM t WHERE x >= ?";
    sqlite::Statement* first = db.cached(sql);
    ASSERT_NE(first, nullptr);
    first->bind(1, 2);
    ASSERT_TRUE(first->next());
    EXPECT_EQ(first->int64(0), 2);
    // The first use left the statement on a row with 2 bound. Asking for the same SQL gives the
    // same object back, so a caller must not hold on to an earlier result from it.
    sqlite::Statement* again = db.cached(sql);  // mid-result: reset, bindings cleared
    EXPECT_EQ(again, first);
    ASSERT_TRUE(again->next());
    // With no value bound, x >= NULL is true for no row, but count(*) still returns one row,
    // holding 0.
    EXPECT_EQ(again->int64(0), 0);  // NULL parameter matches nothing
    EXPECT_EQ(db.cached("SELECT * FROM missing"), nullptr);
    EXPECT_TRUE(db.errorMessage().contains("missing"));
}

TEST(Sqlite, ErrorsAndReadOnlyOpening) {
    QTemporaryDir dir;
    sqlite::Database db;
    const QString missing = dir.filePath("none.sqlite");
    const int rc = db.open(missing, SQLITE_OPEN_READONLY);
    // The low byte is the primary code; the upper bits may carry an extended one.
    EXPECT_EQ(rc & 0xff, SQLITE_CANTOPEN);
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.errorMessage().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(sqlite::isTransient(rc));

    // A relative name beginning with "file:" is a file name, even with URIs on in the library.
    const QString cwd = QDir::currentPath();
    // The name has to be relative to begin with "file:", so the working folder is switched for the
    // open. It belongs to the whole process and is put back afterwards.
    QDir::setCurrent(dir.path());
    ASSERT_EQ(db.open("file:plain.sqlite?mode=memory", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    ASSERT_EQ(db.exec("CREATE TABLE t (x)"), SQLITE_OK);
    db.close();
    QDir::setCurrent(cwd);
    // Read as a URI, mode=memory would have left nothing on disk; a file with the full literal
    // name proves it was taken as a path.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("file:plain.sqlite?mode=memory")));

    ASSERT_EQ(db.open(dir.filePath("file:plain.sqlite?mode=memory"), SQLITE_OPEN_READONLY), SQLITE_OK);
    EXPECT_NE(db.exec("INSERT INTO t VALUES (1)"), SQLITE_OK);  // read-only
    auto bad = db.prepare("SELEC nonsense");
    EXPECT_FALSE(bad.valid());
    EXPECT_EQ(bad.code(), SQLITE_ERROR);
    EXPECT_FALSE(sqlite::isTransient(bad.code()));
    EXPECT_FALSE(bad.next());  // an invalid statement steps to an error, not a crash

    // Moving hands over the connection, and the source then reports itself closed.
    sqlite::Database moved = std::move(db);
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(db.isOpen());
    // Busy, I/O and cannot-open errors count as transient, while a damaged file or one that is no
    // database does not, nor does bad SQL.
    EXPECT_TRUE(sqlite::isTransient(SQLITE_BUSY));
    EXPECT_TRUE(sqlite::isTransient(SQLITE_IOERR_READ));
    EXPECT_FALSE(sqlite::isTransient(SQLITE_NOTADB));
    EXPECT_FALSE(sqlite::isTransient(SQLITE_CORRUPT));
}

// A database is opened only as a file of its own, since SQLite writes through a link or a
// second name as through the file; a caller that reads a user's own folder may follow links.
TEST(Sqlite, OpensOnlyAFileOfItsOwnUnlessAskedToFollowLinks) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.sqlite");
    {
        // The inner scope closes the database before other names are made for its file.
        sqlite::Database db;
        ASSERT_EQ(db.open(real, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
        ASSERT_EQ(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (7)"), SQLITE_OK);
    }
    ASSERT_TRUE(QFile::link(real, dir.filePath("link.sqlite")));
    // This is a hard link: a second name for the same file, which no symbolic link check would
    // notice.
    ASSERT_EQ(
        ::link(QFile::encodeName(real).constData(), QFile::encodeName(dir.filePath("second.sqlite")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.sqlite")).constData(), 0600), 0);
    const struct {
        const char* name;
        Links links;
        const char* refusal;  // empty: opened
    } cases[] = {
        {"link.sqlite", Links::refuse, "it is a symbolic link"},
        {"second.sqlite", Links::refuse, "it is a file with another name"},
        {"fifo.sqlite", Links::refuse, "it is not a regular file"},
        {"link.sqlite", Links::follow, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == Links::follow ? ", followed" : ""));
        sqlite::Database db;
        // Without the create flag, an open can succeed only on what is already there.
        const int rc = db.open(dir.filePath(c.name), SQLITE_OPEN_READWRITE, c.links);
        if (*c.refusal) {
            EXPECT_EQ(rc, SQLITE_CANTOPEN);
            // SQLite can return SQLITE_CANTOPEN by itself, so refused() is what marks a file
            // turned down for its kind.
            EXPECT_TRUE(db.refused());
            EXPECT_EQ(db.errorMessage(), c.refusal);
            EXPECT_FALSE(db.isOpen());
        } else {
            ASSERT_EQ(rc, SQLITE_OK);
            EXPECT_FALSE(db.refused());
            auto read = db.prepare("SELECT x FROM t");
            ASSERT_TRUE(read.next());
            // Reading the 7 stored earlier shows that the link led to the real database.
            EXPECT_EQ(read.int64(0), 7);
        }
    }
}
