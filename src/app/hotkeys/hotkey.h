#pragma once

#include "model/settings_records.h"
#include "support/async.h"

#include <QString>
#include <functional>

namespace groovra {

class GlobalKeys;

// The built-in hot key, Ctrl+Alt+Super+P, which pauses and resumes detection.
class Hotkey {
public:
    Hotkey(GlobalKeys& keys, LogFn log);

    // Run when the key fires; set once at launch, whether the key is on or not.
    std::function<void()> action;

    // On takes the key unless it is held already; off gives it back.
    void set(bool enabled);
    bool registered() const { return registered_; }
    // The desktop gave the key up after taking it.
    void refused(const QString& why);

    static ShortcutCombo combo();
    static QString keyId() { return QStringLiteral("pause"); }

private:
    GlobalKeys& keys;
    LogFn log;
    bool registered_ = false;
};

}  // namespace groovra
