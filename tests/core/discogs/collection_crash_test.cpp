/*
 * Kills a process while it rewrites a collection database and checks what is left on disk.
 * runWriter starts the writer program and waits for its "storing" line, and after the kill
 * quickCheck and test::scalar inspect the file from this process. The test first times full runs,
 * then kills thirty more at random moments within that time. The two copies differ in size, 5000
 * rows against 20000, so the row count alone tells which one survived.
 */
#include "collection_fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace groovra {

namespace {

QByteArray readLine(QProcess& p, int ms) {
    QElapsedTimer t;
    t.start();
    while (!p.canReadLine() && t.elapsed() < ms) p.waitForReadyRead(20);
    return p.readLine().trimmed();
}

// Opened read-write so that SQLite can recover from whatever journal the killed process left. A
// sound file gives "ok"; a failed open or prepare gives an empty string, which fails the caller's
// comparison too.
QString quickCheck(const QString& file) {
    sqlite3* db = nullptr;
    QString out;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) out += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return out;
}

// Runs the child to the end (or kills it `killAfterMs` after it starts storing).
bool runWriter(const QString& file, int releases, int killAfterMs = -1) {
    QProcess child;
    child.start(QStringLiteral(GROOVRA_COLLECTION_WRITER), {file, QString::number(releases)});
    if (!child.waitForStarted(5000) || readLine(child, 20000) != "storing") return false;
    if (killAfterMs >= 0) {
        QThread::usleep(static_cast<unsigned long>(killAfterMs) * 1000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    }
    child.waitForFinished(30000);
    return killAfterMs >= 0 || child.exitCode() == 0;
}

}  // namespace

// A store killed at any moment leaves a sound file with the old copy or the new one.
TEST(CollectionDb, KilledStoreLeavesOldOrNewCopy) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("collection.sqlite"));
    ASSERT_TRUE(runWriter(file, 20000));
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(runWriter(file, 5000));
    ASSERT_TRUE(runWriter(file, 20000));
    // The time covers two whole runs with process start, while the kill delay counts from
    // "storing", so some kills can land after the commit. The floor of 50 keeps the range for
    // bounded() positive.
    const int span = std::max<int>(50, int(t.elapsed()));
    int olds = 0, news = 0;
    for (int i = 0; i < 30; ++i) {
        // A kill that came after the commit leaves 20000 rows. The next round must start from 5000
        // again, or old and new could not be told apart.
        if (test::scalar(file, "SELECT COUNT(*) FROM releases") != 5000) {
            ASSERT_TRUE(runWriter(file, 5000));
        }
        runWriter(file, 20000, int(QRandomGenerator::global()->bounded(span)));
        ASSERT_EQ(quickCheck(file), "ok") << "kill " << i;
        const std::int64_t n = test::scalar(file, "SELECT COUNT(*) FROM releases");
        const std::int64_t indexed = test::scalar(file, "SELECT COUNT(*) FROM fts");
        const std::int64_t last = test::scalar(file, "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'lastSync'");
        ASSERT_TRUE(n == 5000 || n == 20000) << n;
        EXPECT_EQ(indexed, n);
        EXPECT_EQ(last, n) << "the last sync belongs to the copy it came with";
        (n == 5000 ? olds : news)++;
    }
    std::printf("collection crash test: 30 kills, %d old copies, %d new copies\n", olds, news);
}

}  // namespace groovra
