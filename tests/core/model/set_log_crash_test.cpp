#include "model/set_log.h"
#include "model/tracklist_files.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

// Reads one line from the child, waiting up to `ms`.
QByteArray readLine(QProcess& p, int ms) {
    while (!p.canReadLine())
        if (!p.waitForReadyRead(ms)) return QByteArray();
    return p.readLine().trimmed();
}

}  // namespace

// A writer killed at any moment leaves a tracklist.json that reads and holds every track
// up to its last completed save; the next run picks the set up and goes on.
TEST(SetLogCrash, KilledWriterNeverLosesACompletedSave) {
    QTemporaryDir tmp;
    const QString root = tmp.filePath("sets");
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator rng(seed);

    qsizetype confirmed = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(GROOVRA_SETLOG_WRITER), {root});
        ASSERT_TRUE(child.waitForStarted(10000));
        const QByteArray ready = readLine(child, 20000);
        ASSERT_TRUE(ready.startsWith("ready ")) << ready.toStdString() << child.readAllStandardError().toStdString();
        const qsizetype resumed = ready.mid(6).toLongLong();
        // Picking up the set finds exactly what the last kill left behind.
        EXPECT_EQ(resumed, confirmed);

        // Let one append complete, so every kill lands somewhere inside the append loop.
        const QByteArray first = readLine(child, 20000);
        ASSERT_EQ(first.toLongLong(), resumed + 1) << first.toStdString();
        QThread::usleep(rng.bounded(40000u));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        qsizetype completed = resumed + 1;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty()) completed = line.trimmed().toLongLong();
        const QByteArray log = child.readAllStandardError();
        EXPECT_FALSE(log.contains("Couldn't")) << log.toStdString();

        const QStringList sets = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(sets.size(), 1) << sets.join(' ').toStdString();
        const auto file = TracklistFiles::readFile(QDir(root).filePath(sets.first()));
        ASSERT_TRUE(file) << "tracklist.json does not read after the kill";
        ASSERT_GE(file->tracks.size(), completed);
        ASSERT_LE(file->tracks.size(), completed + 1);
        for (qsizetype i = 0; i < file->tracks.size(); ++i)
            ASSERT_EQ(file->tracks[i].title, QStringLiteral("Track %1").arg(i)) << "track " << i;
        EXPECT_FALSE(file->ended);
        confirmed = file->tracks.size();
    }
    std::printf("crash test: 60 kills, %lld tracks survived\n", static_cast<long long>(confirmed));
}
