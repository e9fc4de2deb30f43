#pragma once

#include "model/settings_records.h"
#include "support/async.h"

#include <QString>
#include <map>
#include <optional>

namespace groovra {

class GlobalKeys;

// The user shortcuts: each runs one command of the command table. Every change of the
// shortcut settings replaces all of them. Entries are numbered from 100 in the order of their
// command ids; an entry without modifiers takes no number, one that fails still uses its
// number up. The desktop knows them as "cmd:" and the command id.
class Shortcuts {
public:
    Shortcuts(GlobalKeys& keys, LogFn log);

    void apply(const ShortcutSettings& settings);

    // Number to command id of the shortcuts in force.
    const std::map<quint32, QString>& actions() const { return actions_; }
    // The command a fired key runs; none when the key is not (or no longer) one of ours.
    std::optional<QString> command(const QString& keyId) const;
    // The combination a key of ours stands for.
    std::optional<ShortcutCombo> combo(const QString& keyId) const;
    // The desktop gave up a key it had taken.
    void refused(const QString& keyId, const QString& why);

    static QString keyId(const QString& command) { return QStringLiteral("cmd:") + command; }

private:
    struct Registered {
        quint32 number = 0;
        ShortcutCombo combo;
    };

    GlobalKeys& keys;
    LogFn log;
    std::map<quint32, QString> actions_;
    std::map<QString, Registered> registered;  // by key id
};

}  // namespace groovra
