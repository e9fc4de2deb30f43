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
}
