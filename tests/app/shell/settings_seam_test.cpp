/*
 * Starts the harness's station, imports a JSON settings file with one number out of range and one
 * text too long, then checks which values the settings hold and what the log says.
 */
#include "station_harness.h"
#include "shell/test_seams.h"

#include <QFile>
#include <gtest/gtest.h>

namespace groovra {
namespace {

TEST(SettingsImportSeam, HoldsWhatItBringsAndLogsEachKeyItCut) {
    test::Harness h;
    h->start();
    const QString path = h.dir.filePath(QStringLiteral("change.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"port": 70000, "chat": {"template": ")" + QByteArray(2000, 'x') + R"("}})");
    file.close();

    // Read before the import, so that the comparison further down shows 70000 left the port as it
    // was.
    const int port = h->settings().port;
    importTestSettings(*h, path);
    EXPECT_EQ(h->settings().chat.template_.size(), 500);
    EXPECT_EQ(h->settings().port, port);
    const QString log = h.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Settings import: port 70000 is outside 1024 to 65000"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Settings import: chat.template is longer than 500 characters; cut")))
        << log.toStdString();
}

}  // namespace
}  // namespace groovra
