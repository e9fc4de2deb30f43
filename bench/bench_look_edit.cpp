// Prints what one edit in the Look tab's preview costs, from the "set" message the page
// posts to the new configuration at a connected overlay client (the look compared and
// assigned, the settings file saved, the configuration built and sent over the socket).
#include "bench_figures.h"
#include "bench_station_fixture.h"
#include "doubles/fake_microphone_permission.h"
#include "settings/look_tab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QWebSocket>
#include <cstdio>

using namespace groovra;
using groovra::bench::spin;

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    groovra::bench::BenchStation fixture(QDir::tempPath(), {});
    Station& station = fixture.station;
    station.start();

    QWebSocket overlay;
    double lastInset = -1;
    int configs = 0;
    QObject::connect(&overlay, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        if (m.value(QLatin1String("type")).toString() != QLatin1String("config")) return;
        ++configs;
        lastInset = m.value(QLatin1String("config")).toObject().value(QLatin1String("track_inset_x")).toDouble();
    });
    overlay.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(station.port())));
    for (int i = 0; i < 200 && overlay.state() != QAbstractSocket::ConnectedState; ++i) spin(10);
    if (overlay.state() != QAbstractSocket::ConnectedState) {
        std::fprintf(stderr, "bench_look_edit: no overlay connection\n");
        station.shutdown();
        return 1;
    }
    spin(100);

    LookTab tab(station);
    std::vector<double> edits;
    int lost = 0;
    for (int i = 0; i < 400; ++i) {
        // A move of the track block as the page posts it: its corner and both margins.
        const double inset = 1 + (i % 40) * 0.25;
        const QJsonObject message{{"set", QJsonObject{{"track_corner", i % 2 ? "br" : "tl"},
                                                      {"track_inset_x", inset},
                                                      {"track_inset_y", 2.5}}}};
        const auto t0 = std::chrono::steady_clock::now();
        tab.fromPreview(message);
        QElapsedTimer wait;
        wait.start();
        while (lastInset != inset && wait.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (lastInset != inset) ++lost;
        edits.push_back(groovra::bench::msSince(t0));
    }
    station.shutdown();
    std::printf("preview edit p95 %.3f ms (median %.3f ms, %zu edits, %d configurations received, %d lost, "
                "target under 20 ms)\n",
                ::bench::percentile(edits, 0.95), ::bench::percentile(edits, 0.5), edits.size(), configs, lost);
    return lost == 0 ? 0 : 1;
}
