// Child of the set log's crash test: picks up the open set under the given root (or
// starts one) and appends tracks until it is killed. After each append has returned it
// prints the number of tracks, so the parent knows which saves completed.
#include "model/set_log.h"
#include "support/clock.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdio>
#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

using namespace groovra;

namespace {
void say(const QByteArray& line) {
    const QByteArray out = line + '\n';
    for (qsizetype done = 0; done < out.size();) {
        const ssize_t n = ::write(1, out.constData() + done, size_t(out.size() - done));
        if (n <= 0) ::_exit(3);
        done += n;
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: setlog_writer <sets root>\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    SystemClock& clock = SystemClock::shared();
    SetLog setlog(QString::fromLocal8Bit(argv[1]), clock);
    setlog.log = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    if (!setlog.resume(21600, clock.now())) setlog.start(clock.now(), QStringLiteral("crash test"));
    say("ready " + QByteArray::number(setlog.tracks().size()));

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        const qsizetype n = setlog.tracks().size();
        Track t(QStringLiteral("Artist %1").arg(n), QStringLiteral("Track %1").arg(n));
        t.key = QString::number(n);
        setlog.add(t, clock.now());
        say(QByteArray::number(setlog.tracks().size()));
    }
    return 1;
}
