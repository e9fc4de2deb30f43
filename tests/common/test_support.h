#pragma once

#include "support/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>

namespace groovra::test {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
// For work on real sockets, threads and processes only: timed rules use ManualScheduler.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Lets queued calls (postToMain, queued signals) run.
inline void drainEvents(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Whether a process has ended: no such process, or one that is only waiting to be reaped.
inline bool processEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The environment for this test program run again as a child over one of its tests: without
// the share of the tests a sharded run gives this process, which would leave that test out.
inline QProcessEnvironment childTestEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// Runs test `filter` of this program again in a child that sees no keyring: its session bus
// address leads nowhere, and a process keeps its first bus connection. `extra` adds to the
// child's environment. Passed only when the child ran exactly that one test and it passed.
struct ChildRun {
    bool passed = false;
    QByteArray output;
};
inline ChildRun runTestWithoutKeyring(const QString& filter, const QProcessEnvironment& extra = {}) {
    QProcess child;
    QProcessEnvironment env = childTestEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/groovra-bus"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(60000)) return {false, child.readAll() + "\n(the child did not finish in 60 s)"};
    const QByteArray out = child.readAll();
    return {child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && out.contains("[  PASSED  ] 1 test."),
            out};
}

// The folder of test fixtures (tests/ in the source tree).
QString testDataDir();
inline QString dataPath(const QString& relative) { return testDataDir() + QLatin1Char('/') + relative; }

// A file's bytes; none when it cannot be read.
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The checkout.
QString sourceDir();
// The built program.
QString groovraBinary();

}  // namespace groovra::test

namespace groovra {

// A task the test does not await: a failure is printed, so it shows in the test's output.
inline void detached(QCoro::Task<> task) {
    detached(std::move(task), [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); },
             QStringLiteral("A test task"));
}

}  // namespace groovra
