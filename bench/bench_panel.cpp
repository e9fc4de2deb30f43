// The menu panel: one refresh of every section over a 300-track set with a current track,
// and how often the shown, idle panel redraws itself.
#include "bench_figures.h"
#include "bench_station_fixture.h"

#include "panel/menu_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Counts the window's backing-store updates (one per redraw of the window, however many
// widgets it repaints) and the widget paint events within it.
class RedrawCounter : public QObject {
public:
    explicit RedrawCounter(QWidget* window) : window(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && watched == window) ++updates;
        if (event->type() == QEvent::Paint) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == window || window->isAncestorOf(w))) ++paints;
        }
        return false;
    }
    QWidget* window;
    long updates = 0;
    long paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace groovra;

    groovra::bench::BenchStation fixture;
    Station& station = fixture.station;
    // Real time, so the set clock really moves while the idle panel is watched.
    station.now = [] { return SystemClock::shared().now(); };
    const Instant start = station.now() - 2 * 3600;
    station.startSet(start, QStringLiteral("bench"));
    for (int i = 0; i < 300; ++i) {
        Track t(QStringLiteral("Artist %1").arg(i), QStringLiteral("Title %1").arg(i));
        t.art = QStringLiteral("data:image/png;base64,AAAA");
        station.accept(t, start + i * 20.0, true);
    }
    QCoreApplication::processEvents();

    MenuPanel panel(station);
    panel.show();
    QCoreApplication::processEvents();

    // Each refresh finds something to redraw: detection flips before it (outside the timing).
    std::vector<double> ms;
    for (int i = 0; i < 400; ++i) {
        station.togglePause();
        const auto t0 = std::chrono::steady_clock::now();
        panel.refresh();
        ms.push_back(groovra::bench::msSince(t0));
    }
    QCoreApplication::processEvents();
    std::printf("panel refresh: median %.3f ms (p95 %.3f ms, %zu tracks)\n", ::bench::percentile(ms, 0.5),
                ::bench::percentile(ms, 0.95), size_t(station.tracks().size()));

    // The idle panel: a set running, nothing on screen, no capture.
    if (!station.listening()) station.togglePause();
    station.hide();
    QCoreApplication::processEvents();
    RedrawCounter counter(panel.window());
    app.installEventFilter(&counter);
    const double seconds = 5;
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    app.removeEventFilter(&counter);
    std::printf("idle panel: %.1f repaints per second (%.1f widget paints per second)\n",
                double(counter.updates) / seconds, double(counter.paints) / seconds);
    return 0;
}
