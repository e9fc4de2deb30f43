#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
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

// The folder of test fixtures (tests/ in the source tree).
inline QString dataPath(const QString& relative) { return QStringLiteral(GROOVRA_TEST_DATA "/") + relative; }

}  // namespace groovra::test
