/*
 * Joins the key backend to the pause key, the user shortcuts and the recorder, sorting each report
 * by its key id. The two launch methods keep references to the Station in their callbacks, so it
 * must outlive their use.
 */
#include "hotkeys/hotkeys.h"

#include "station/station.h"

namespace groovra {

// The initialisers use this->log because the parameter of that name has been moved from. keys_ is
// declared ahead of the members that refer to it, so it outlives them.
Hotkeys::Hotkeys(LogFn log, std::unique_ptr<GlobalKeys> keys)
    : log(std::move(log)),
      keys_(keys ? std::move(keys) : GlobalKeys::create(this->log)),
      hotkey_(*keys_, this->log),
      shortcuts_(*keys_, this->log),
      recorder_(keys_.get()) {
    // The backend only reports the press; the work waits for the next turn of the main loop.
    connect(keys_.get(), &GlobalKeys::activated, this, &Hotkeys::dispatch, Qt::QueuedConnection);
    connect(keys_.get(), &GlobalKeys::refused, this, &Hotkeys::refused);
}

Hotkeys::~Hotkeys() = default;

void Hotkeys::dispatch(const QString& keyId) {
    const bool pause = keyId == Hotkey::keyId();
    // While a capture runs, a press is its input and must not run a command too.
    if (recorder_.active()) {
        const std::optional<ShortcutCombo> combo = pause ? Hotkey::combo() : shortcuts_.combo(keyId);
        if (combo) recorder_.offer(combo->keyCode, combo->modifiers);
        return;
    }
    if (pause) {
        // A press queued before the key was given back can still arrive; this check drops it.
        if (hotkey_.registered() && hotkey_.action) hotkey_.action();
        return;
    }
    if (const auto command = shortcuts_.command(keyId); command && perform) perform(*command);
}

void Hotkeys::refused(const QString& keyId, const QString& why) {
    if (keyId == Hotkey::keyId())
        hotkey_.refused(why);
    else
        shortcuts_.refused(keyId, why);
}

void Hotkeys::followShortcuts(Station& station) {
    perform = [&station](const QString& command) { station.perform(command); };
    const auto follow = [this, &station] {
        const ShortcutSettings& now = station.settings().shortcuts;
        // Without this comparison, each change signal would release and grab all the shortcuts
        // again, even when they are the same.
        if (applied && *applied == now) return;
        applied = now;
        shortcuts_.apply(now);
    };
    follow();
    connect(&station, &Station::changed, this, follow);
}

void Hotkeys::startPauseKey(Station& station) {
    hotkey_.action = [&station] { station.togglePause(); };
    hotkey_.set(station.settings().hotkeyEnabled);
}

QString Hotkeys::note() const {
    if (keys_->available()) return {};
    return QStringLiteral("Shortcuts that work from any app are not available here: ") + keys_->reason() + u'.';
}

}  // namespace groovra
