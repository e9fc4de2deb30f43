/*
 * Takes and gives back the one fixed key for pausing, with registered_ recording whether the last
 * grab still stands.
 */
#include "hotkeys/hotkey.h"

#include "hotkeys/shortcut_text.h"
#include "platform/global_keys.h"
#include "platform/global_keys_table.h"

namespace groovra {

Hotkey::Hotkey(GlobalKeys& keys, LogFn log) : keys(keys), log(std::move(log)) {}

ShortcutCombo Hotkey::combo() {
    constexpr int p = 35;
    constexpr int mask = KeyMask::control | KeyMask::option | KeyMask::command;
    return {p, mask, shortcutLabel(p, mask)};
}

void Hotkey::set(bool enabled) {
    if (!enabled) {
        if (registered_) keys.ungrab(keyId());
        registered_ = false;
        return;
    }
    if (registered_) return;
    registered_ = keys.grab(keyId(), combo(), QStringLiteral("PAUSE DETECTION / RESUME DETECTION"));
    // Where the backend can take no key at all, a line about this one is left out. Otherwise the
    // reason must be read before another grab can replace it.
    if (!registered_ && keys.available()) refused(keys.lastRefusal());
}

void Hotkey::refused(const QString& why) {
    registered_ = false;
    log(QStringLiteral("The pause key %1 is not registered: %2.").arg(shortcutText(combo().label), why));
}

}  // namespace groovra
