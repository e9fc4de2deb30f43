#pragma once

#include "support/json.h"
#include "test_support.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace groovra::test {

// A Python helper of the tests that speaks one JSON line per command on its standard input
// and output; it ends when its input closes.
class LinePeer {
public:
    explicit LinePeer(const QString& script) : name(script) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
        process.start(QStringLiteral("/usr/bin/python3"), {dataPath(script)});
    }
    ~LinePeer() {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) process.kill(), process.waitForFinished();
    }
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    // The next line it prints, parsed; null (and a failure) when none comes.
    json::Json next(int ms = 20000) {
        runUntil([&] { return out.contains('\n') || process.state() == QProcess::NotRunning; }, ms);
        const qsizetype end = out.indexOf('\n');
        if (end < 0) {
            ADD_FAILURE() << "no answer from " << name.toStdString() << ": "
                          << process.readAllStandardError().toStdString();
            return nullptr;
        }
        const QByteArray line = out.left(end);
        out.remove(0, end + 1);
        return json::parse(line).value_or(nullptr);
    }
    json::Json ask(const QByteArray& line) {
        process.write(line + '\n');
        return next();
    }

private:
    QString name;
    QProcess process;
    QByteArray out;
};

}  // namespace groovra::test
