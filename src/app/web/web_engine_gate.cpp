/*
 * Decides whether web views can be made in this process and supplies the texts shown or logged
 * when they cannot. The decision takes its inputs as arguments, and the overload without any feeds
 * it the effective user id and the environment.
 */
#include "web/web_engine_gate.h"

#include <QDir>
#include <unistd.h>

namespace groovra {

bool WebEngineGate::usable(unsigned euid, const QByteArray& disableSandbox, const QByteArray& chromiumFlags) {
    if (euid != 0) return true;
    // Any non-empty value counts, even "0".
    if (!disableSandbox.isEmpty()) return true;
    // Whole words are compared, so "--no-sandbox" matches among other flags but "--no-sandbox=1"
    // does not.
    for (const QByteArray& flag : chromiumFlags.split(' '))
        if (flag == "--no-sandbox") return true;
    return false;
}

bool WebEngineGate::usable() {
    return usable(unsigned(geteuid()), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

QString WebEngineGate::previewSentence() {
    return QStringLiteral("No preview while Groovra runs as root: the web engine that draws it refuses the root "
                          "user. Start Groovra as your own user to see it. The overlay in OBS is not affected.");
}

QString WebEngineGate::helpSentence(const QString& webFolder) {
    return QStringLiteral("Help can't be shown while Groovra runs as root: the web engine that draws it refuses the "
                          "root user. Start Groovra as your own user, or open %1 in a browser.")
        .arg(QDir(webFolder).filePath(QStringLiteral("help.html")));
}

QString WebEngineGate::logLine() {
    return QStringLiteral("Running as root: the overlay previews and Help are not shown (the web engine refuses "
                          "root); everything else works.");
}

}  // namespace groovra
