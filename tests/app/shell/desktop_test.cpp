/*
 * Tests what the program hands over to the desktop: web addresses and folders to open, text to
 * copy and the wording of hot keys. SystemDesktop picks up GROOVRA_HOME and GROOVRA_TEST_OPEN_LOG
 * while it is constructed, so the tests set them, build the object and unset them again. With both
 * set, an accepted open becomes a line in the seam file and no opener is started; a refused one
 * returns false and sends a line to the callback. The real opener is tested by running this same
 * test program again as a child on the X server, with a script in place of xdg-open.
 */
#include "platform/desktop.h"

#include "test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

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
    // A folder may be given as a file URL as well as a plain absolute path.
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
    // Unset before the first open, so the lines found below show that the path was kept from
    // construction.
    qunsetenv("GROOVRA_TEST_OPEN_LOG");
    qunsetenv("GROOVRA_HOME");

    EXPECT_TRUE(desktop.openURL(QStringLiteral("https://groovra.app/help")));
    EXPECT_TRUE(desktop.openFolder(home.path()));
    EXPECT_FALSE(desktop.openURL(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(desktop.openFolder(home.filePath(QStringLiteral("nope"))));
    QFile file(openLog);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Accepted opens leave one line apiece in call order, the folder as its plain path; the two
    // refused ones leave nothing here and appear in the callback's list instead.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("https://groovra.app/help\n") + home.path() + u'\n');
    EXPECT_EQ(logged.size(), 2);
}

TEST(Desktop, SeamNeedsAHome) {
    QTemporaryDir dir;
    const QString openLog = dir.filePath(QStringLiteral("opened.txt"));
    // The test run may itself have a home set; without this the seam path would not stand alone.
    qunsetenv("GROOVRA_HOME");
    qputenv("GROOVRA_TEST_OPEN_LOG", openLog.toUtf8());
    SystemDesktop desktop;
    qunsetenv("GROOVRA_TEST_OPEN_LOG");
    // Refused before anything is opened, and no seam file either.
    EXPECT_FALSE(desktop.openURL(QStringLiteral("gopher://x")));
    EXPECT_FALSE(QFile::exists(openLog));
}

// What stands at the seam's path in place of a file is left alone, and the program is never
// held up by it: a FIFO with no reader would block the open for ever.
TEST(Desktop, SeamWritesOnlyToARegularFile) {
    QTemporaryDir home;
    const QString target = home.filePath(QStringLiteral("elsewhere.txt"));
    QFile other(target);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("kept\n");
    other.close();
    // The two FIFO cases fail in different ways. With a reader present, opening for writing
    // succeeds, so only a look at the file type can refuse it. With none, a blocking open waits
    // and a non-blocking one fails at once.
    enum class Stand { fifoRead, fifoAlone, device, folder, link };
    const std::pair<Stand, const char*> cases[] = {{Stand::fifoRead, "a FIFO with a reader"},
                                                   {Stand::fifoAlone, "a FIFO nobody reads"},
                                                   {Stand::device, "/dev/null"},
                                                   {Stand::folder, "a folder"},
                                                   {Stand::link, "a link to another file"}};
    for (const auto& [stand, what] : cases) {
        SCOPED_TRACE(what);
        // The number keeps the paths apart in the shared home, seam-0 to seam-4; the device case
        // replaces its path with /dev/null.
        QString seam = home.filePath(QStringLiteral("seam-%1").arg(int(stand)));
        int reader = -1;
        switch (stand) {
        case Stand::fifoRead:
        case Stand::fifoAlone:
            ASSERT_EQ(::mkfifo(QFile::encodeName(seam).constData(), 0600), 0);
            // O_NONBLOCK lets the reading side open before there is a writer; without it this call
            // would wait for one and the test would stop here.
            if (stand == Stand::fifoRead) reader = ::open(QFile::encodeName(seam).constData(), O_RDONLY | O_NONBLOCK);
            break;
        case Stand::device: seam = QStringLiteral("/dev/null"); break;
        case Stand::folder: ASSERT_TRUE(QDir(home.path()).mkdir(QFileInfo(seam).fileName())); break;
        case Stand::link: ASSERT_TRUE(QFile::link(target, seam)); break;
        }
        qputenv("GROOVRA_HOME", home.path().toUtf8());
        qputenv("GROOVRA_TEST_OPEN_LOG", seam.toUtf8());
        QStringList logged;
        SystemDesktop desktop([&logged](const QString& line) { logged << line; });
        qunsetenv("GROOVRA_TEST_OPEN_LOG");
        qunsetenv("GROOVRA_HOME");

        // Runs on another thread so that a blocked open can be timed. The folder exists, so a
        // refusal can only come from what stands at the seam's path. A future from std::async also
        // waits in its destructor, so a held open has to be released before the test can leave
        // this scope.
        auto opened = std::async(std::launch::async, [&] { return desktop.openFolder(home.path()); });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open is held up";
            // A reader lets the held open go on, so the test can end.
            if (reader < 0) reader = ::open(QFile::encodeName(seam).constData(), O_RDONLY | O_NONBLOCK);
        }
        EXPECT_FALSE(opened.get());
        EXPECT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
        if (reader >= 0) {
            char byte;
            // A read gives 0 when no writer has the FIFO open and -1 when one does but has sent
            // nothing; 1 would mean that a byte came through.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "written into the FIFO";
            ::close(reader);
        }
    }
    // The link case pointed here, so unchanged content shows that the link was not followed for
    // writing.
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "kept\n");
}

// The browser or file manager the program starts writes nothing into the program's terminal.
// Only a display platform starts one, so the check runs in a child of this test program on
// the X server; in this process, off screen, nothing is started at all.
TEST(Desktop, AnOpenedBrowserWritesNothingIntoTheProgramsOutput) {
    // The openers run side by side: their lines in either order.
    const auto markerLines = [](const QString& marker) {
        QFile f(marker);
        // A marker file that does not exist yet counts as no lines, so this can be polled before
        // an opener has written.
        QStringList lines =
            f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
        lines.sort();
        return lines;
    };
    // The same test body serves parent and child; this variable selects the child's part, which
    // returns before it could start a child of its own.
    if (qEnvironmentVariableIsSet("GROOVRA_OPENER_CHILD")) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        SystemDesktop desktop;
        EXPECT_TRUE(desktop.openURL(QStringLiteral("https://groovra.app/review?set=1")));
        EXPECT_TRUE(desktop.openFolder(qEnvironmentVariable("GROOVRA_OPENER_FOLDER")));
        // Both openers have printed by the time their marker lines are there.
        const QString marker = qEnvironmentVariable("GROOVRA_OPENER_MARKER");
        EXPECT_TRUE(test::runUntil([&] { return markerLines(marker).size() == 2; }, 10000));
        return;
    }
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the test environment has an X server";
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile script(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Prints 13 lines to each stream, then records its argument. The append keeps both lines when
    // two copies of the script run at once.
    script.write("#!/bin/sh\n"
                 "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13; do\n"
                 "  echo \"browser says $i\"; echo \"browser warns $i\" >&2\n"
                 "done\n"
                 "printf '%s\\n' \"$1\" >> \"$GROOVRA_OPENER_MARKER\"\n");
    script.close();
    // Without the execute permission the script would be passed over in the PATH search.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString markerPath = dir.filePath(QStringLiteral("opened"));
    const QByteArray path = qgetenv("PATH");

    // Off screen: refused and logged, no opener started.
    qputenv("PATH", bin.toUtf8() + ':' + path);
    // The marker is set here too: an opener started by mistake would leave a line that the exact
    // comparison at the end does not expect.
    qputenv("GROOVRA_OPENER_MARKER", markerPath.toUtf8());
    QStringList logged;
    EXPECT_FALSE(SystemDesktop([&logged](const QString& line) { logged << line; })
                     .openURL(QStringLiteral("https://groovra.app/help")));
    // Put back before the result is checked, so that later code in this process finds its usual
    // environment.
    qputenv("PATH", path);
    qunsetenv("GROOVRA_OPENER_MARKER");
    EXPECT_EQ(logged, QStringList{QStringLiteral("Not opened: this session has no display.")});

    QProcess child;
    QProcessEnvironment env = test::childTestEnvironment();
    env.insert("GROOVRA_OPENER_CHILD", "1");
    env.insert("GROOVRA_OPENER_MARKER", markerPath);
    env.insert("GROOVRA_OPENER_FOLDER", dir.path());
    env.insert("PATH", bin + ':' + QString::fromLocal8Bit(path));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // With the seam variables left in, the child would write to a seam file and start no opener.
    env.remove("GROOVRA_HOME");
    env.remove("GROOVRA_TEST_OPEN_LOG");
    child.setProcessEnvironment(env);
    // Files rather than pipes: an opener that outlived the child still lands in them.
    child.setStandardOutputFile(dir.filePath(QStringLiteral("out")));
    child.setStandardErrorFile(dir.filePath(QStringLiteral("err")));
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=Desktop.AnOpenedBrowserWritesNothingIntoTheProgramsOutput"});
    // One minute, in milliseconds, well above the child's own wait for its markers.
    ASSERT_TRUE(child.waitForFinished(60000));
    const auto read = [&dir](const char* name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString out = read("out"), err = read("err");
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
    // A filter that matches no test also ends with exit code 0, so the code alone would not show
    // that the child did its part.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test."))) << "the child ran no test\n" << out.toStdString();
    // The comparison is case-sensitive: the capital B in this test's own name, which the child
    // prints, does not count as a hit.
    EXPECT_FALSE(out.contains(QStringLiteral("browser"))) << out.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("browser"))) << err.toStdString();
    // Sorted, the folder comes first, since '/' sorts before 'h'. The address arrives with its
    // query intact and the folder as a plain path.
    EXPECT_EQ(markerLines(markerPath), (QStringList{dir.path(), QStringLiteral("https://groovra.app/review?set=1")}));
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
    // The glyphs U+2303, U+2325 and U+2318 become Ctrl, Alt and Super, each followed by a plus
    // sign, so the last one joins the plain letter P. The words around them stay as they are.
    EXPECT_EQ(PlatformWords::adapt(QStringLiteral("Press \u2303\u2325\u2318P to pause.")),
              QStringLiteral("Press Ctrl+Alt+Super+P to pause."));
}

}  // namespace
