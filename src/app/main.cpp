#include "match_file_mode.h"
#include "model/file_locations.h"
#include "model/settings_store.h"
#include "platform/fingerprint_recognition_service.h"
#include "signal_watch.h"
#include "station/station.h"
#include "test_seams.h"

#include <QCoreApplication>
#include <QPointer>
#include <csignal>
#include <cstdio>

using namespace groovra;

int main(int argc, char** argv) {
    if (const auto path = matchFileArgument(argc, argv)) return runMatchFile(*path);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Groovra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GROOVRA_VERSION));

    SignalWatch quit({SIGINT, SIGTERM});
    QObject::connect(&quit, &SignalWatch::raised, &app, [] { QCoreApplication::quit(); });

    auto locations = std::make_shared<DirectLocations>();
    auto store = std::make_shared<SettingsStore>(locations);
    QPointer<Station> logTo;
    StationServices services;
    services.recognition = testRecognition();
    if (!services.recognition)
        services.recognition = makeFingerprintRecognitionService(*locations, [&logTo](const QString& line) {
            if (logTo) logTo->log(line);
        });
    Station station(store, nullptr, std::move(services));
    if (auto fetch = testSeratoFetch()) station.serato().fetch = std::move(*fetch);
    logTo = &station;
    station.start();

    // The phone link carries the control key: it goes to the terminal, never to the log.
    std::printf("Overlay: %s\nPhone: %s\n", station.overlayURL().toUtf8().constData(),
                station.phoneURL().toUtf8().constData());
    std::fflush(stdout);

    const int code = QCoreApplication::exec();
    station.shutdown();
    return code;
}
