#include "support/atomic_file.h"
#include "support/regular_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace groovra;

namespace {

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// What stands in a file's place is opened without waiting on it (a FIFO with no writer would
// hold open() for ever) and taken only when it is a regular file.
TEST(RegularFile, TakesOnlyRegularFilesAndNeverBlocks) {
    QTemporaryDir dir;
    put(dir.filePath("file"), "bytes");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(dir.filePath("file"), dir.filePath("link")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));

    const struct {
        const char* path;
        Links links;
        std::optional<QByteArray> bytes;
        bool missing;
        const char* error;
    } cases[] = {
        {"file", Links::refuse, QByteArray("bytes"), false, ""},
        {"link", Links::follow, QByteArray("bytes"), false, ""},
        {"link", Links::refuse, std::nullopt, false, "a symbolic link"},
        {"dangling", Links::refuse, std::nullopt, false, "a symbolic link"},
        {"dangling", Links::follow, std::nullopt, true, ""},
        {"fifo", Links::follow, std::nullopt, false, "not a regular file"},
        {"folder", Links::follow, std::nullopt, false, "a folder"},
        {"none", Links::follow, std::nullopt, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QString error;
        EXPECT_EQ(readRegularFile(dir.filePath(c.path), -1, &error, c.links), c.bytes);
        EXPECT_EQ(error, c.missing ? QString() : QString::fromLatin1(c.error));
        EXPECT_EQ(RegularFile::open(dir.filePath(c.path), c.links).missing(), c.missing);
    }
    EXPECT_EQ(readRegularFile("/dev/zero", 1 << 20), std::nullopt);

    // A size limit holds whether the file says it is too large or grows past it.
    QString error;
    EXPECT_EQ(readRegularFile(dir.filePath("file"), 5), QByteArray("bytes"));
    EXPECT_EQ(readRegularFile(dir.filePath("file"), 4, &error), std::nullopt);
    EXPECT_EQ(error, "larger than 4 bytes");
}

// Copies moved aside pile up as large as the file they were: the newest are kept, in the
// order they were made (second by second, then by their number, 10 after 9).
TEST(AtomicFile, PruneAsideKeepsTheNewestCopies) {
    QTemporaryDir dir;
    const QString path = dir.filePath("fingerprints.idx");
    const QStringList copies{"fingerprints.idx.bad-20240101-120000",   "fingerprints.idx.bad-20240101-120000-9",
                             "fingerprints.idx.bad-20240101-120000-10", "fingerprints.idx.bad-20231231-235959",
                             "fingerprints.idx.bad-20240101-115959-99"};
    for (const QString& name : copies) put(dir.filePath(name), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir("fingerprints.idx.bad-20200101-000000"));  // a folder stays
    put(dir.filePath("fingerprints.idx.bad-notes"), "kept");                    // not a copy's name
    put(dir.filePath("other.idx.bad-20200101-000000"), "kept");

    EXPECT_EQ(pruneAside(path, 2), 3);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"fingerprints.idx.bad-20200101-000000", "fingerprints.idx.bad-20240101-120000-10",
                           "fingerprints.idx.bad-20240101-120000-9", "fingerprints.idx.bad-notes",
                           "other.idx.bad-20200101-000000"}));

    // A FIFO is moved aside by name, never read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QString aside = moveAside(path);
    ASSERT_FALSE(aside.isEmpty());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(aside).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(QFile::exists(path));
}
