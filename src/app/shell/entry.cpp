/*
 * Chooses a run mode from the command line and carries it out. The file match, music check,
 * snapshot and help modes return their own exit code; the application mode goes on to
 * runApplication(). That claims the single instance, builds the model and the shell, connects the
 * ways to quit, launches and enters the event loop. Construction order there also fixes the order
 * of teardown.
 */
#include "shell/entry.h"

#include "matchfile/entry_args.h"
#include "matchfile/match_file_mode.h"
#include "model/file_locations.h"
#include "platform/music_platform.h"
#include "shell/app_model.h"
#include "shell/app_shell.h"
#include "shell/app_start.h"
#include "shell/signal_watch.h"
#include "shell/single_instance.h"
#include "shell/snapshot.h"
#include "shell/test_seams.h"
#include "shell/tray.h"
#include "station/music_kit_check.h"
#include "station/station.h"
#include "support/text.h"
#include "web/web_engine_gate.h"

#include <QApplication>
#include <QDir>
#include <csignal>
#include <cstdio>
#include <optional>

namespace groovra::Entry {

namespace {

void printStartLines(Station& station, const FileLocations& locations) {
    // The phone link carries the control key: it goes to the terminal, never to the log.
    std::printf("Overlay: %s\nPhone: %s\n", station.overlayURL().toUtf8().constData(),
                station.phoneURL().toUtf8().constData());
    const AppSettings& settings = station.settings();
    // An open device gives its own label. Otherwise the line says "none chosen" without a stored
    // UID, or the stored name, or failing that the UID, with a note: a stored name of "Line In"
    // reads "Line In (chosen, not open)".
    QString input = station.deviceLabel();
    if (input.isEmpty())
        input = settings.deviceUID.isEmpty()
                    ? QStringLiteral("none chosen")
                    : (settings.deviceName.isEmpty() ? settings.deviceUID : settings.deviceName) +
                          QStringLiteral(" (chosen, not open)");
    std::printf("Log: %s\nInput: %s\n",
                QDir(locations.supportDir()).filePath(QStringLiteral("app.log")).toUtf8().constData(),
                text::stripControls(input, text::Bidi::drop).toUtf8().constData());
    // When output goes to a pipe or file it is buffered, so without the flush these lines could
    // stay unseen for as long as the program runs.
    std::fflush(stdout);
}

int runApplication(int argc, char** argv) {
    // Without a display the program runs with its windows off screen, still serving the
    // overlay and the phone.
    AppStart::Start start(argc, argv, true);
    DirectLocations& locations = *start.locations;
    SingleInstance& single = start.single;
    // The claim comes before the model is built, so a second launch never opens the settings
    // through a model of its own. It asks the running one to come forward and exits with 0, or
    // with 1 if that gets no answer.
    if (!single.claim()) {
        if (single.sendReopen()) return 0;
        std::fprintf(stderr, "Groovra is already running for %s but did not answer.\n",
                     qPrintable(locations.supportDir()));
        return 1;
    }

    // SIGUSR1 is taken only while the test seam is on; otherwise it keeps its usual effect.
    const QString settingsImport = testSettingsImport();
    // Optional only so that the signal list can be chosen at run time. It stands before the model,
    // so it is destroyed after the model and the shell.
    std::optional<SignalWatch> watch;
    if (settingsImport.isEmpty())
        watch.emplace(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP});
    else
        watch.emplace(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP, SIGUSR1});

    // Destroyed in reverse: the shell's windows, then the model, then the application.
    AppModel model(start.locations);
    Station& station = model.station();
    AppShell::Options options;
    options.tray = Tray::available();
    options.scheme = AppStart::Start::desktopScheme();
    AppShell shell(station, options);

    // Signals end the program through quit(), so they take the same aboutToQuit path as the other
    // exits.
    QObject::connect(&*watch, &SignalWatch::raised, qApp, [&station, settingsImport](int signal) {
        if (signal == SIGUSR1)
            importTestSettings(station, settingsImport);
        else
            QCoreApplication::quit();
    });
    QObject::connect(&single, &SingleInstance::reopen, &shell, &AppShell::reopen);
    // Every way out (signals, the Quit item, the session ending) passes here.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &shell, &AppShell::shutdown);

    shell.launch();
    if (!WebEngineGate::usable()) station.log(WebEngineGate::logLine());
    printStartLines(station, locations);

    const int code = QApplication::exec();
    // Does nothing if aboutToQuit already ran it, as only the first call counts. It makes sure the
    // Station is stopped before the shell and model are destroyed.
    shell.shutdown();
    return code;
}

}  // namespace

int runMusicKitCheck(const QString& isrc, bool makePlaylist) {
    MusicPlatform& platform = MusicPlatform::system();
    // Runs the asynchronous check to its end while events are still processed, so an application
    // object must exist by now. Lines are printed as they arrive.
    const int code = QCoro::waitFor(musicKitCheck(platform, isrc, makePlaylist, [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
    }));
    // The explanation goes to the error stream after the check, and the exit code remains the
    // check's own.
    if (!platform.available())
        std::fprintf(stderr, "Apple Music isn't available on Linux: the self-test needs Apple's music framework.\n");
    return code;
}

int main(int argc, char** argv) {
    const EntryArgs args = EntryArgs::parse(argc, argv);
    switch (args.mode) {
    case EntryArgs::Mode::matchFile:
        return runMatchFile(args.value);
    case EntryArgs::Mode::musickitCheck: {
        // Redirected before the check starts, so every line it prints lands in the chosen file.
        if (args.out) redirectStandardOutput(*args.out);
        // This mode shows no windows, so the core application object is enough and no display is
        // needed.
        QCoreApplication app(argc, argv);
        const int code = runMusicKitCheck(args.value, args.playlist);
        std::fflush(stdout);
        return code;
    }
    case EntryArgs::Mode::snapshot:
        return Snapshot::run(argc, argv, args.value);
    case EntryArgs::Mode::help:
    case EntryArgs::Mode::version:
        return printHelpOrVersion(args.mode);
    case EntryArgs::Mode::app:
        break;
    }
    return runApplication(argc, argv);
}

}  // namespace groovra::Entry
