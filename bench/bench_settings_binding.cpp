// Prints what one keystroke in a Settings field bound to the settings costs, from the key
// press to the window redrawn (assignment, settings file saved, change applied, overlay
// configuration sent to a connected overlay), and what redrawing the Sets tab costs for a
// change that leaves a set of 300 tracks alone.
#include "bench_figures.h"
#include "bench_station_fixture.h"
#include "doubles/fake_microphone_permission.h"
#include "settings/sets_tab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTcpServer>
#include <QWebSocket>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <optional>

using namespace groovra;
using groovra::bench::spin;

namespace {

void press(QWidget* w, Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &up);
}

struct Figures {
    std::vector<double> keys;
    std::vector<double> redraws;
    int pushes = 0;
};

// One run over a home in `parent`: a set of 300 tracks, the Sets tab shown, an overlay
// connected.
std::optional<Figures> run(const QString& parent) {
    groovra::bench::BenchStation fixture(parent, [](AppSettings& s) { s.b2b.enabled = true; });
    Station& station = fixture.station;
    ManualScheduler& scheduler = fixture.scheduler;
    station.start();

    // An overlay page connected, so every change of the DJs is pushed to it.
    QWebSocket overlay;
    Figures out;
    QObject::connect(&overlay, &QWebSocket::textMessageReceived, [&out](const QString&) { ++out.pushes; });
    overlay.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(station.port())));
    for (int i = 0; i < 200 && overlay.state() != QAbstractSocket::ConnectedState; ++i) spin(10);
    if (overlay.state() != QAbstractSocket::ConnectedState) {
        station.shutdown();
        return std::nullopt;
    }
    spin(100);

    station.startSet(std::nullopt, QStringLiteral("bench"));
    for (int i = 0; i < 300; ++i) {
        station.accept(Track(QStringLiteral("Artist %1").arg(i), QStringLiteral("Title %1").arg(i)), station.now(), true);
        scheduler.manualClock().advance(61);
    }

    SetsTab tab(station);
    tab.resize(860, 600);
    tab.show();
    spin(50);
    out.pushes = 0;

    // Keystrokes in "First DJ": a letter, then Backspace, so the name stays short.
    for (int i = 0; i < 400; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (i % 2 == 0)
            press(tab.dj1Edit(), Qt::Key(Qt::Key_A + i % 26), QString(QChar(u'a' + i % 26)));
        else
            press(tab.dj1Edit(), Qt::Key_Backspace, QString());
        QCoreApplication::processEvents();  // the coalesced redraw and the socket write
        out.keys.push_back(groovra::bench::msSince(t0));
    }
    spin(200);

    // A change that leaves the rows alone: the tab redraws, the 300 rows stay.
    const int builds = tab.trackBuilds();
    for (int i = 0; i < 200; ++i) {
        station.changeSettings([i](AppSettings& s) { s.exportsOn = i % 2 == 0; });
        const auto t0 = std::chrono::steady_clock::now();
        tab.refresh();
        out.redraws.push_back(groovra::bench::msSince(t0));
        QCoreApplication::processEvents();
    }
    if (tab.trackBuilds() != builds) std::fprintf(stderr, "bench_settings_binding: rows were rebuilt\n");
    station.shutdown();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const auto disk = run(QDir::tempPath());
    if (!disk) {
        std::fprintf(stderr, "bench_settings_binding: no overlay connection\n");
        return 1;
    }
    std::printf("keystroke p95 %.3f ms (median %.3f ms, %zu keys, %d overlay messages, target under 16 ms)\n",
                ::bench::percentile(disk->keys, 0.95), ::bench::percentile(disk->keys, 0.5), disk->keys.size(),
                disk->pushes);
    std::printf("sets refresh %.3f ms (p95 %.3f ms, 300 tracks, target under 2 ms)\n",
                ::bench::percentile(disk->redraws, 0.5), ::bench::percentile(disk->redraws, 0.95));
    // The same keystrokes where the settings file's flush to disk costs nothing: what is
    // left is the program's own share.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        if (const auto memory = run(QStringLiteral("/dev/shm")))
            std::printf("keystroke in memory p95 %.3f ms (median %.3f ms, settings folder on tmpfs)\n",
                        ::bench::percentile(memory->keys, 0.95), ::bench::percentile(memory->keys, 0.5));
    return 0;
}
