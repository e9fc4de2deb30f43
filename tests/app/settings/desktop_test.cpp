/*
 * Checks which paths SystemDesktop::reveal accepts, using real files in a temporary folder, and
 * how PlatformWords::adapt rewords fixed sentences. The reveal goes to a log file instead of a
 * file manager, and FakeDesktop is held to the same rule for a file and a folder.
 */
#include "doubles/fake_desktop.h"
#include "platform/desktop.h"
#include "platform/platform_words.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace groovra {
namespace {

// The reveal of a saved file: only an existing file, and under the test seam one line of
// the open log instead of the file manager.
TEST(DesktopReveal, OnlyAnExistingFileIsShownAndTheSeamLogsIt) {
    QTemporaryDir home;
    const QString saved = home.filePath(QStringLiteral("Contacts dj 2026-11-20_2130.csv"));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString openLog = home.filePath(QStringLiteral("opened.txt"));
    // Both variables are set just around the constructor and cleared before reveal() runs, so the
    // desktop has to take the log path when it is built.
    qputenv("GROOVRA_HOME", home.path().toUtf8());
    qputenv("GROOVRA_TEST_OPEN_LOG", openLog.toUtf8());
    QStringList logged;
    SystemDesktop desktop([&logged](const QString& line) { logged << line; });
    qunsetenv("GROOVRA_TEST_OPEN_LOG");
    qunsetenv("GROOVRA_HOME");

    EXPECT_TRUE(desktop.reveal(saved));
    // A folder, a missing file, a relative path, an empty path and a file URL: each is refused
    // with one logged line, hence the five below. None of them adds to the open log.
    for (const QString& refused : {home.path(), home.filePath(QStringLiteral("missing.csv")),
                                   QStringLiteral("relative.csv"), QString(),
                                   QStringLiteral("file://") + saved})
        EXPECT_FALSE(desktop.reveal(refused)) << refused.toStdString();
    QFile log(openLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), saved + u'\n');
    EXPECT_EQ(logged.size(), 5);

    FakeDesktop fake;
    EXPECT_TRUE(fake.reveal(saved));
    EXPECT_FALSE(fake.reveal(home.path()));
    EXPECT_EQ(fake.revealed, QStringList{saved});
    EXPECT_EQ(fake.refused, QStringList{home.path()});
}

TEST(DesktopReveal, KeychainWordsReadAsTheKeyring) {
    // The article depends on the wording: "your Keychain" becomes "your keyring", while a bare "in
    // Keychain" becomes "in the keyring".
    const std::pair<const char*, const char*> cases[] = {
        {"Paste the client secret. It is kept in your Keychain.", "Paste the client secret. It is kept in your keyring."},
        {"Kept in Keychain.", "Kept in the keyring."},
        {"Download them first. Files already saved on this Mac are kept.",
         "Download them first. Files already saved on this computer are kept."},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(PlatformWords::adapt(QString::fromUtf8(from)), QString::fromUtf8(to)) << from;
}

}  // namespace
}  // namespace groovra
