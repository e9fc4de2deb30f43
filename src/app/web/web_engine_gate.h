#pragma once

#include <QByteArray>
#include <QString>

namespace groovra {

// The web engine will not start as the root user unless its sandbox is switched off, and
// it then ends the whole process. The program never switches it off: its pages show covers
// fetched from outside, which must not be decoded by an unsandboxed renderer running as root.
// Web views are then not made, and a sentence stands in their place.
struct WebEngineGate {
    // Whether web views can be made here: not root, or the sandbox switched off by whoever
    // started the program (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox in the engine's flags).
    static bool usable(unsigned euid, const QByteArray& disableSandbox, const QByteArray& chromiumFlags);
    // The same for this process.
    static bool usable();

    // What stands in for the overlay preview and for the help page.
    static QString previewSentence();
    static QString helpSentence(const QString& webFolder);
    // The log line, said once at start when views are not made.
    static QString logLine();
};

}  // namespace groovra
