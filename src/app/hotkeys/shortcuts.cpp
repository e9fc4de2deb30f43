/*
 * Makes the grabbed keys match the shortcut settings by releasing them all and grabbing afresh.
 * Two maps are kept in step: registered leads from a key id to its number and combination,
 * actions_ from that number to the command. A fired key is looked up through both.
 */
#include "hotkeys/shortcuts.h"

#include "hotkeys/shortcut_text.h"
#include "platform/global_keys.h"
#include "station/command_registry.h"

namespace groovra {

namespace {

constexpr quint32 kFirstNumber = 100;

// Falls back to the command id when the command is unknown or has no label.
QString description(const QString& command) {
    const CommandRegistry::Command* c = CommandRegistry::station().find(command);
    return c && !c->label.isEmpty() ? c->label : command;
}

}  // namespace

Shortcuts::Shortcuts(GlobalKeys& keys, LogFn log) : keys(keys), log(std::move(log)) {}

void Shortcuts::apply(const ShortcutSettings& settings) {
    // All old keys are released before any is grabbed, so a combination moved from one command to
    // another is free by then.
    for (const auto& [id, r] : registered) keys.ungrab(id);
    registered.clear();
    actions_.clear();
    if (!settings.enabled) return;

    quint32 number = kFirstNumber;
    for (const auto& [command, combo] : settings.map) {  // sorted by command id
        if (combo.modifiers == 0) continue;
        // The number is used up before the checks: if the second of three entries fails, the
        // others get 100 and 102.
        const quint32 n = number++;
        if (!GlobalKeys::expressible(combo)) {
            log(QStringLiteral("Shortcut for %1 not registered: key code %2 with modifiers %3 cannot be used here.")
                    .arg(command)
                    .arg(combo.keyCode)
                    .arg(combo.modifiers));
            continue;
        }
        const QString id = keyId(command);
        if (!keys.grab(id, combo, description(command))) {
            // Where no key can be taken at all, the backend has said so once.
            if (keys.available())
                log(QStringLiteral("Shortcut %1 for %2 not registered: %3.")
                        .arg(shortcutText(shortcutLabel(combo.keyCode, combo.modifiers)), command,
                             keys.lastRefusal()));
            continue;
        }
        // Recorded only after a successful grab, so lookups find no entry that failed.
        registered[id] = {n, combo};
        actions_[n] = command;
    }
}

std::optional<QString> Shortcuts::command(const QString& keyId) const {
    // A press delivered after apply() dropped its key finds nothing here and runs no command.
    const auto r = registered.find(keyId);
    if (r == registered.end()) return std::nullopt;
    const auto a = actions_.find(r->second.number);
    if (a == actions_.end()) return std::nullopt;
    return a->second;
}

std::optional<ShortcutCombo> Shortcuts::combo(const QString& keyId) const {
    const auto r = registered.find(keyId);
    if (r == registered.end()) return std::nullopt;
    return r->second.combo;
}

void Shortcuts::refused(const QString& keyId, const QString& why) {
    const auto r = registered.find(keyId);
    if (r == registered.end()) return;
    log(QStringLiteral("Shortcut %1 for %2 not registered: %3.")
            .arg(shortcutText(shortcutLabel(r->second.combo.keyCode, r->second.combo.modifiers)),
                 actions_[r->second.number], why));
    // The number is read through r, so the entry in registered has to be erased last.
    actions_.erase(r->second.number);
    registered.erase(r);
}

}  // namespace groovra
