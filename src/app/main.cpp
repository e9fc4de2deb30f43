#include "model/file_locations.h"
#include "model/settings_store.h"
#include "signal_watch.h"
#include "station/station.h"
#include "test_seams.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

using namespace groovra;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Groovra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GROOVRA_VERSION));

    SignalWatch quit({SIGINT, SIGTERM});
    QObject::connect(&quit, &SignalWatch::raised, &app, [] { QCoreApplication::quit(); });

    auto store = std::make_shared<SettingsStore>(std::make_shared<DirectLocations>());
    StationServices services;
    services.recognition = testRecognition();
    Station station(store, nullptr, std::move(services));
    station.start();

    // The phone link carries the control key: it goes to the terminal, never to the log.
    std::printf("Overlay: %s\nPhone: %s\n", station.overlayURL().toUtf8().constData(),
                station.phoneURL().toUtf8().constData());
    std::fflush(stdout);

    const int code = QCoreApplication::exec();
    station.shutdown();
    return code;
}
