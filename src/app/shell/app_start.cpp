#include "shell/app_start.h"

#include "help/help_scheme.h"
#include "shell/tray.h"

#include <QApplication>
#include <QLoggingCategory>

namespace groovra::AppStart {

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

void undoDisplayChoice(Display chosen) {
    if (chosen != Display::given) qunsetenv("QT_QPA_PLATFORM");
}

void beforeApplication() {
    // The embedded web views need it before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The web engine's start-up report (GL type, its flags) is no news for the terminal;
    // QT_LOGGING_RULES can still ask for it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // The web engine learns its schemes before the application object exists.
    HelpScheme::registerScheme();
}

void nameApplication() {
    QApplication::setApplicationName(QStringLiteral("Groovra"));
    QApplication::setApplicationVersion(QStringLiteral(GROOVRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("groovra"));
    QApplication::setWindowIcon(Tray::disc());
}

}  // namespace groovra::AppStart
