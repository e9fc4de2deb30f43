#include "platform/desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

TEST(Desktop, OnlyWebAddressesAndExistingFolders) {
    const std::pair<const char*, bool> urls[] = {
        {"https://groovra.app", true},  {"http://127.0.0.1:8787/overlay", true},
        {"HTTPS://example.com/x", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},  {"ftp://example.com", false},
        {"https://", false},             {"", false},
        {"/tmp", false},                 {"mailto:a@b.c", false},
    };
    for (const auto& [url, ok] : urls) EXPECT_EQ(Desktop::isWebAddress(QString::fromLatin1(url)), ok) << url;

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("f.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(Desktop::isFolder(dir.path()));
    EXPECT_TRUE(Desktop::isFolder(QUrl::fromLocalFile(dir.path()).toString()));
    EXPECT_FALSE(Desktop::isFolder(file.fileName()));
    EXPECT_FALSE(Desktop::isFolder(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(Desktop::isFolder(QStringLiteral("relative")));
    EXPECT_FALSE(Desktop::isFolder(QString()));
}

TEST(Desktop, TestSeamLogsInsteadOfOpeningAndRefusalsAreLogged) {
    QTemporaryDir home;
    const QString openLog = home.filePath(QStringLiteral("opened.txt"));
    qputenv("GROOVRA_HOME", home.path().toUtf8());
    qputenv("GROOVRA_TEST_OPEN_LOG", openLog.toUtf8());
    QStringList logged;
    SystemDesktop desktop([&logged](const QString& line) { logged << line; });
    qunsetenv("GROOVRA_TEST_OPEN_LOG");
    qunsetenv("GROOVRA_HOME");

    EXPECT_TRUE(desktop.openURL(QStringLiteral("https://groovra.app/help")));
    EXPECT_TRUE(desktop.openFolder(home.path()));
    EXPECT_FALSE(desktop.openURL(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(desktop.openFolder(home.filePath(QStringLiteral("nope"))));
    QFile file(openLog);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("https://groovra.app/help\n") + home.path() + u'\n');
    EXPECT_EQ(logged.size(), 2);
}

TEST(Desktop, SeamNeedsAHome) {
    QTemporaryDir dir;
    const QString openLog = dir.filePath(QStringLiteral("opened.txt"));
    qunsetenv("GROOVRA_HOME");
    qputenv("GROOVRA_TEST_OPEN_LOG", openLog.toUtf8());
    SystemDesktop desktop;
    qunsetenv("GROOVRA_TEST_OPEN_LOG");
    // Refused before anything is opened, and no seam file either.
    EXPECT_FALSE(desktop.openURL(QStringLiteral("gopher://x")));
    EXPECT_FALSE(QFile::exists(openLog));
}

TEST(Desktop, CopyPutsPlainTextOnTheClipboard) {
    SystemDesktop desktop;
    desktop.copyText(QStringLiteral("Artist - Title"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Artist - Title"));
}

}  // namespace

#include "platform/platform_words.h"

namespace {

TEST(Desktop, TheHotKeyGlyphsNameAllFourKeys) {
    EXPECT_EQ(PlatformWords::adapt(QStringLiteral("Press \u2303\u2325\u2318P to pause.")),
              QStringLiteral("Press Ctrl+Alt+Super+P to pause."));
}

}  // namespace
