/*
 * Runs the program from the terminal around one Station, without opening a window here. A
 * match-file argument is handled alone and ends the process; otherwise the settings store and
 * recognition service are built, handed to the Station, and the event loop runs until something
 * quits it. SIGINT and SIGTERM do so, after which the Station is shut down.
 */
#include "match_file_mode.h"
#include "model/file_locations.h"
#include "model/settings_store.h"
#include "identify/fingerprint_recognition_service.h"
#include "signal_watch.h"
#include "station/station.h"
#include "support/text.h"
#include "test_seams.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QPointer>
#include <csignal>
#include <cstdio>
#include <optional>

using namespace groovra;

int main(int argc, char** argv) {
    if (const auto path = matchFileArgument(argc, argv)) return runMatchFile(*path);
    // Tracklist cards draw text, which needs a GUI application: off screen without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor picks the platform plugin, so the variable above must be set before it.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Groovra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GROOVRA_VERSION));

    // SIGUSR1 is taken only while the test seam is on; otherwise it keeps its usual effect.
    const QString settingsImport = testSettingsImport();
    // Left empty at first so that the set of signals can be chosen before the watch is built.
    std::optional<SignalWatch> watch;
    if (settingsImport.isEmpty())
        watch.emplace(std::initializer_list<int>{SIGINT, SIGTERM});
    else
        watch.emplace(std::initializer_list<int>{SIGINT, SIGTERM, SIGUSR1});

    auto locations = std::make_shared<DirectLocations>();
    auto store = std::make_shared<SettingsStore>(locations);
    // The recognition service is built before the Station that receives it, so its log callback
    // goes through this pointer. Lines logged before the pointer is set are dropped.
    QPointer<Station> logTo;
    StationServices services;
    services.recognition = testRecognition();
    if (!services.recognition)
        services.recognition = makeFingerprintRecognitionService(*locations, [&logTo](const QString& line) {
            if (logTo) logTo->log(line);
        });
    Station station(store, nullptr, std::move(services));
    logTo = &station;
    logEndpointNotes(station);
    QObject::connect(&*watch, &SignalWatch::raised, &app, [&station, settingsImport](int signal) {
        if (signal == SIGUSR1)
            importTestSettings(station, settingsImport);
        else
            QCoreApplication::quit();
    });
    station.start();

    // The phone link carries the control key: it goes to the terminal, never to the log.
    std::printf("Overlay: %s\nPhone: %s\n", station.overlayURL().toUtf8().constData(),
                station.phoneURL().toUtf8().constData());
    const AppSettings& settings = station.settings();
    // The open device's label comes first, then the chosen device's name, then its id: an id "x"
    // without a name prints "x (chosen, not open)".
    QString input = station.deviceLabel();
    if (input.isEmpty())
        input = settings.deviceUID.isEmpty()
                    ? QStringLiteral("none chosen")
                    : (settings.deviceName.isEmpty() ? settings.deviceUID : settings.deviceName) +
                          QStringLiteral(" (chosen, not open)");
    std::printf("Log: %s\nInput: %s\n",
                QDir(locations->supportDir()).filePath(QStringLiteral("app.log")).toUtf8().constData(),
                text::stripControls(input, text::Bidi::drop).toUtf8().constData());
    // Output to a pipe or file is buffered in blocks, and the event loop below would otherwise
    // hold these lines back.
    std::fflush(stdout);

    const int code = QCoreApplication::exec();
    // Runs after the loop has ended but while the application, store and Station still exist.
    station.shutdown();
    return code;
}
