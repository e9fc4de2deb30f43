#include "support/atomic_file.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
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
    EXPECT_EQ(text::stripControls("a\nb\r\tc\x1b"), "a b  c ");
    EXPECT_EQ(text::htmlEscape("<b a=\"x\">'&'</b>"), "&lt;b a=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;");
}
