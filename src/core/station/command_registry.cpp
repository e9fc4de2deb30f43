/*
 * Maps command ids and aliases to calls on the station through one fixed table. The constructor
 * copies the labelled entries into a second list for display, while lookups scan the full table,
 * so unlabelled commands still run. Callers get a pointer to an entry and invoke its function with
 * the station to act on.
 */
#include "station/command_registry.h"

#include "station/station.h"
#include "station/station_services.h"
#include "chat/chat_engine.h"

namespace groovra {

CommandRegistry::CommandRegistry(std::vector<Command> list) : commands(std::move(list)) {
    for (const Command& c : commands)
        if (!c.label.isEmpty()) listed_.push_back({c.id, c.label});
}

// Scans in table order, so the first entry wins if an id or alias occurs twice. The pointer leads
// into the registry's own vector and is good only as long as the registry lives.
const CommandRegistry::Command* CommandRegistry::find(const QString& id) const {
    for (const Command& c : commands)
        if (c.id == id || c.aliases.contains(id)) return &c;
    return nullptr;
}

const CommandRegistry& CommandRegistry::station() {
    // Built on the first call and kept until the program ends, so pointers found in it stay valid.
    static const CommandRegistry registry({
        {QStringLiteral("display_last"), QStringLiteral("DISPLAY last manual entry"), {},
         [](Station& s) {
             // With no manual entry yet, the command does nothing.
             if (s.lastManual()) s.show(*s.lastManual());
         }},
        {QStringLiteral("redisplay"), QStringLiteral("REDISPLAY"), {QStringLiteral("show_again")},
         [](Station& s) { s.showAgain(); }},
        {QStringLiteral("clear"), QStringLiteral("CLEAR"), {QStringLiteral("hide")}, [](Station& s) { s.hide(); }},
        {QStringLiteral("pause"), QStringLiteral("PAUSE DETECTION / RESUME DETECTION"), {},
         [](Station& s) { s.togglePause(); }},
        {QStringLiteral("set_toggle"), QStringLiteral("START SET / END SET"), {},
         [](Station& s) {
             // Decided at the moment of the call; start_set and end_set below each go one way
             // only.
             if (s.setlog().active())
                 s.endSet(QStringLiteral("manual"));
             else
                 s.startSet(std::nullopt, QStringLiteral("manual"));
         }},
        {QStringLiteral("incorrect"), QStringLiteral("INCORRECT"), {}, [](Station& s) { s.review().incorrect(std::nullopt); }},
        {QStringLiteral("switch_dj"), QStringLiteral("SWITCH DJ"), {}, [](Station& s) { s.switchDJ(std::nullopt); }},
        {QStringLiteral("support"), QStringLiteral("SUPPORT message"), {}, [](Station& s) { s.services().chat->postSupport(); }},
        {QStringLiteral("start_set"), {}, {QStringLiteral("set_start")},
         [](Station& s) { s.startSet(std::nullopt, QStringLiteral("manual")); }},
        {QStringLiteral("end_set"), {}, {QStringLiteral("set_end")},
         [](Station& s) { s.endSet(QStringLiteral("manual")); }},
        {QStringLiteral("qr_show"), {}, {}, [](Station& s) { s.livePage().setQRVisible(true); }},
        {QStringLiteral("qr_hide"), {}, {}, [](Station& s) { s.livePage().setQRVisible(false); }},
    });
    return registry;
}

}  // namespace groovra
