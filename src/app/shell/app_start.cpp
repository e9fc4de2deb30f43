#include "shell/app_start.h"

#include "help/help_scheme.h"
#include "model/file_locations.h"
#include "platform/appearance.h"
#include "shell/tray.h"

#include <QLoggingCategory>
#include <cstdio>

namespace groovra::AppStart {

namespace {

Display chosen(bool sayOffscreen) {
    const Display display = chooseDisplay();
    if (sayOffscreen && display == Display::offscreen)
        std::fprintf(stderr, "No display: Groovra runs without windows; the overlay and phone control still work.\n");
    return display;
}

}  // namespace

Display chooseDisplay() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return Display::given;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) return Display::given;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // A Wayland session whose Qt lacks the Wayland platform still starts.
        qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
        return Display::wayland;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return Display::offscreen;
}

Start::Before::Before() {
    // The embedded web views need it before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The web engine's start-up report (GL type, its flags) is no news for the terminal;
    // QT_LOGGING_RULES can still ask for it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // The web engine learns its schemes before the application object exists.
    HelpScheme::registerScheme();
}

Start::Named::Named(Display display) {
    // What the program opens (a browser, the file manager) finds its own display again.
    if (display != Display::given) qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("Groovra"));
    QApplication::setApplicationVersion(QStringLiteral(GROOVRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("groovra"));
    QApplication::setWindowIcon(Tray::disc());
    // Closing the last window (or a snapshot's frame) ends nothing: the program stays in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
}

Start::Start(int& argc, char** argv, bool sayOffscreen)
    : display(chosen(sayOffscreen)),
      app(argc, argv),
      named(display),
      locations(std::make_shared<DirectLocations>()),
      single(locations->supportDir()) {}

Start::~Start() = default;

std::shared_ptr<SchemeSource> Start::desktopScheme() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    return std::make_shared<PortalSchemeSource>();
}

}  // namespace groovra::AppStart
