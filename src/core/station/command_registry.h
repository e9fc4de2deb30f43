#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace groovra {

class Station;

// One command of the shared command table, as the settings window lists it.
struct StationCommand {
    QString id;
    QString label;
};

// The commands every remote shares: the control page, MIDI, hotkeys, the tray and chat.
// A command with a label is listed for binding; one without is reachable by id only.
// Ids and aliases are compared exactly (case-sensitive, no trimming).
class CommandRegistry {
public:
    struct Command {
        QString id;
        QString label;
        QStringList aliases;
        std::function<void(Station&)> run;
    };

    explicit CommandRegistry(std::vector<Command> commands);

    // The command whose id or alias is `id`, or null.
    const Command* find(const QString& id) const;
    // The listed commands, in table order.
    const std::vector<StationCommand>& listed() const { return listed_; }

    // The program's one table.
    static const CommandRegistry& station();

private:
    std::vector<Command> commands;
    std::vector<StationCommand> listed_;
};

}  // namespace groovra
