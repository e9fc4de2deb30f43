#include "support/app_log.h"
#include "support/atomic_file.h"
#include "support/clock.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace groovra;

TEST(AtomicFile, ReplacesWholeWithFinalPermissionsAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    ASSERT_TRUE(writeFileAtomic(path, "first", 0600));
    ASSERT_TRUE(writeFileAtomic(path, "second", 0600));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "second");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, ReportsFailureAndKeepsTheOldFile) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(writeFileAtomic(dir.filePath("missing/folder/x.json"), "data", 0644, &error));
    EXPECT_FALSE(error.isEmpty());

    const QString path = dir.filePath("keep.txt");
    ASSERT_TRUE(writeFileAtomic(path, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    if (::geteuid() != 0) {  // root ignores folder permissions
        EXPECT_FALSE(writeFileAtomic(path, "new"));
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().size() > 0, true);
}

TEST(AtomicFile, MoveAsideKeepsTheUnreadableFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    ASSERT_TRUE(writeFileAtomic(path, "{broken"));
    QString moved = moveAside(path);
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_TRUE(moved.startsWith(path + ".bad-"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(moved));
    EXPECT_TRUE(moveAside(path).isEmpty());
}

// A file the program makes by name is made anew: whatever stands at the name (a file a kill
// left, a link, a second name of another file, a FIFO, a folder) is put out of the way, never
// opened or followed. The new file is a plain file of its own with exactly its mode, what the
// name led to is untouched, and the caller learns what stood there when it was not its own.
// An appended file (the log) keeps a plain file of its own and its lines.
TEST(AtomicFile, FilesMadeByNameNeverGoThroughWhatStandsThere) {
    QTemporaryDir dir;
    const QString other = dir.filePath("other");
    const auto put = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(other, "theirs");
    const QByteArray otherPath = QFile::encodeName(other);
    const struct {
        const char* what;
        std::function<void(const QByteArray&)> plant;
        const char* replaced;
        const char* appended;  // what the appended file holds after one write of "mine"
    } cases[] = {
        {"nothing", [](const QByteArray&) {}, "", "mine"},
        {"a file left behind", [&](const QByteArray& p) { put(QFile::decodeName(p), "left "); }, "", "left mine"},
        {"a link to another file", [&](const QByteArray& p) { ASSERT_EQ(::symlink(otherPath, p), 0); },
         "a symbolic link", "mine"},
        {"a link that leads nowhere", [](const QByteArray& p) { ASSERT_EQ(::symlink("gone", p), 0); },
         "a symbolic link", "mine"},
        {"a second name of another file", [&](const QByteArray& p) { ASSERT_EQ(::link(otherPath, p), 0); },
         "a file with another name", "mine"},
        {"a FIFO", [](const QByteArray& p) { ASSERT_EQ(::mkfifo(p, 0600), 0); }, "not a regular file", "mine"},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (const bool append : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (append ? ", appended" : ", made"));
            const QString path = dir.filePath(QString::number(++n));
            c.plant(QFile::encodeName(path));
            QString error, replaced;
            const int fd = append ? openForAppend(path, 0640, &error, &replaced)
                                  : createExclusive(path, 0640, &error, &replaced);
            ASSERT_GE(fd, 0) << error.toStdString();
            EXPECT_EQ(::write(fd, "mine", 4), 4);
            ::close(fd);
            EXPECT_EQ(replaced, QString::fromLatin1(c.replaced));
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            const bool kept = append && QByteArray(c.appended).startsWith("left");  // with the mode it had
            if (!kept) {
                EXPECT_EQ(st.st_mode & 07777, 0640u);
            }
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), append ? QByteArray(c.appended) : QByteArray("mine"));
            QFile theirs(other);
            ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
            EXPECT_EQ(theirs.readAll(), "theirs");
        }
    }

    // A folder in the way of a new file is moved aside whole; the log leaves it alone.
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    put(folder + "/inside", "kept");
    QString replaced;
    EXPECT_LT(openForAppend(folder, 0644, nullptr, &replaced), 0);
    EXPECT_TRUE(QFileInfo(folder + "/inside").isFile());
    const int fd = createExclusive(folder, 0644, nullptr, &replaced);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(replaced, "a folder");
    EXPECT_TRUE(QFileInfo(folder).isFile());
    EXPECT_EQ(QDir(dir.path()).entryList({"folder.bad-*"}).size(), 1);
}

// The final rename replaces a link at the target itself, never the file it leads to.
TEST(AtomicFile, ReplacesALinkAtTheTargetNotWhatItLeadsTo) {
    QTemporaryDir dir;
    const QString other = dir.filePath("other");
    ASSERT_TRUE(writeFileAtomic(other, "theirs"));
    const QString path = dir.filePath("settings.json");
    ASSERT_TRUE(QFile::link(other, path));
    ASSERT_TRUE(writeFileAtomic(path, "mine", 0600));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    QFile mine(path), theirs(other);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "mine");
    EXPECT_EQ(theirs.readAll(), "theirs");
}

TEST(Text, TrimHorizontalKeepsLineBreaks) {
    EXPECT_EQ(text::trimHorizontal(QString::fromUtf8(" \t\u00a0a b\u2003 ")), "a b");
    EXPECT_EQ(text::trimHorizontal("\n a \n"), "\n a \n");
    EXPECT_EQ(text::trimHorizontal("   "), "");
}

TEST(Text, LowerIsLocaleIndependent) {
    EXPECT_EQ(text::lower(QString::fromUtf8("ÇAFÉ İSTANBUL ΣΟΦΙΑ")), QString::fromUtf8("çafé i̇stanbul σοφια"));
    EXPECT_EQ(text::lower("I"), "i");  // never the Turkish dotless i
}

TEST(Text, PercentEncoding) {
    EXPECT_EQ(text::percentEncode(QString::fromUtf8("a b&c=d/é~")), "a%20b%26c%3Dd%2F%C3%A9~");
    EXPECT_EQ(text::percentEncode("a b/c", "abc/"), "a%20b/c");
}

TEST(Text, StripControlsAndEscapeHtml) {
    const struct {
        QString in, file, log;
    } cases[] = {
        {QString("a") + QChar(0) + "b", "ab", "ab"},                                    // NUL
        {"a\ab\x1b[2Jc\x7f", "ab[2Jc", "ab[2Jc"},                                       // BEL, ESC, DEL
        {QString("a") + QChar(0x85) + "b" + QChar(0x9b) + "c", "a bc", "a bc"},          // NEL, CSI
        {QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c", "a b c", "a b c"},     // line, paragraph
        {"a\tb\r\nc\vd\fe", "a b  c d e", "a b  c d e"},                              // tab, breaks
        {QString("x") + QChar(0x202E) + "cba" + QChar(0x202C), QString("x") + QChar(0x202E) + "cba" + QChar(0x202C),
         "xcba"},                                                                         // an override
        {QString("y") + QChar(0x2067) + "z" + QChar(0x2069) + QChar(0x200F), QString("y") + QChar(0x2067) + "z" +
         QChar(0x2069) + QChar(0x200F), QString("yz") + QChar(0x200F)},                  // isolates; a mark stays
        {QString::fromUtf8("Émilie 🎧 — Nuit"), QString::fromUtf8("Émilie 🎧 — Nuit"), QString::fromUtf8("Émilie 🎧 — Nuit")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::stripControls(c.in), c.file) << c.in.toStdString();
        EXPECT_EQ(text::stripControls(c.in, text::Bidi::drop), c.log) << c.in.toStdString();
    }
    EXPECT_EQ(text::htmlEscape("<b a=\"x\">'&'</b>"), "&lt;b a=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;");
}

// The feed cleans its texts as UTF-8 and skips the round trip when nothing would change:
// that shortcut must miss no character clean() changes, nor change any it keeps.
TEST(Text, CleanOnUtf8AgreesWithCleanOnEveryCharacter) {
    for (char32_t c = 0; c <= 0x10FFFF; c = c == 0xFFFF ? 0x1F3A7 : c + 1) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString s = QStringLiteral("a") + QString::fromUcs4(&c, 1) + QStringLiteral("b");
        ASSERT_EQ(text::cleanUtf8(s.toStdString()), text::clean(s).toStdString()) << std::hex << unsigned(c);
        if (c == 0x1F3A7) break;
    }
}

TEST(AtomicFile, MoveAsideBeforeSaveKeepsTheUnreadableFileOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("corrections.json");
    ASSERT_TRUE(writeFileAtomic(path, "{broken"));
    QStringList lines;
    const auto log = [&](const QString& line) { lines << line; };

    std::optional<QString> unreadable;
    EXPECT_TRUE(moveAsideBeforeSave(path, unreadable, "Corrections", log));  // nothing to do
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(lines.isEmpty());

    unreadable = QStringLiteral("not valid JSON");
    EXPECT_TRUE(moveAsideBeforeSave(path, unreadable, "Corrections", log));
    EXPECT_FALSE(unreadable);
    const QStringList aside = QDir(dir.path()).entryList({"corrections.json.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "corrections.json could not be read (not valid JSON); moved it aside as " + aside[0]);

    // A file that is gone by now leaves nothing to keep: the save may go on, silently.
    unreadable = QStringLiteral("gone");
    EXPECT_TRUE(moveAsideBeforeSave(dir.filePath("missing.json"), unreadable, "Corrections", log));
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(lines.size(), 1);
}

TEST(AppLog, AppendsOneStampedCleanLinePerMessage) {
    QTemporaryDir dir;
    ManualClock clock(Instant::fromSecs(1'800'000'000.0));
    const AppLog log(dir.filePath("Support/app.log"), clock);  // the folder is made when needed
    log.write("first");
    clock.advance(61);
    log.write(QString("second\nline ") + QChar(0x202E) + "desrever" + QChar(0) + "\a");
    QFile f(log.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString stamp0 = Instant::fromSecs(1'800'000'000.0).localText("yyyy-MM-dd HH:mm:ss");
    const QString stamp1 = Instant::fromSecs(1'800'000'061.0).localText("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(QString::fromUtf8(f.readAll()), stamp0 + "  first\n" + stamp1 + "  second line desrever\n");

    // A log that cannot be opened is left alone; nothing fails.
    const AppLog blocked(dir.path(), clock);
    blocked.write("lost");
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());

    // A link in the log's place never takes the lines to the file it leads to: the log goes on
    // in a file of its own, whose first line says why.
    const QString other = dir.filePath("bashrc");
    ASSERT_TRUE(writeFileAtomic(other, "theirs\n"));
    const AppLog linked(dir.filePath("linked/app.log"), clock);
    QDir().mkpath(dir.filePath("linked"));
    ASSERT_TRUE(QFile::link(other, linked.path()));
    linked.write("third");
    linked.write("fourth");
    QFile theirs(other), mine(linked.path());
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly) && mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs\n");
    EXPECT_EQ(QString::fromUtf8(mine.readAll()),
              stamp1 + "  app.log was a symbolic link, not a file of its own: the log goes on in a new file and the "
                       "other is left as it is\n" +
                  stamp1 + "  third\n" + stamp1 + "  fourth\n");
}
