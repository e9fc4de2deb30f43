/*
 * Builds two colour tables from one list of rows, so the light and dark tables cannot differ in
 * their names. Each table is made on the first call of studio() or booth() and then shared by
 * reference; color() looks a name up in whichever table it is given and returns a copy.
 */
#include "model/tokens.h"

namespace groovra::Tokens {

namespace {
struct Row {
    const char* name;
    const char* light;
    const char* dark;
};
constexpr Row kRows[] = {
    {"red", "#C0261A", "#C0261A"},
    {"red-press", "#9E1D13", "#9E1D13"},
    {"red-text", "#A51F15", "#E2483A"},
    {"on-red", "#FFFFFF", "#FFFFFF"},
    {"surface", "#D6D6D6", "#0D0D0D"},
    {"surface-raised", "#EAEAEA", "#1F1F1F"},
    {"ink", "#121212", "#F2F2F2"},
    {"muted", "#555555", "#A0A0A0"},
    {"line", "#B9B9B9", "#363636"},
    {"standby", "#1A7A36", "#3FB860"},
    {"ink-on-standby", "#FFFFFF", "#0D0D0D"},
    {"off", "#8A8A8A", "#5A5A5A"},
    {"silver", "#C9CBCE", "#C9CBCE"},
};

Table build(bool dark) {
    Table t;
    // emplace keeps the first entry, so a second row with the same name would be dropped silently.
    for (const auto& r : kRows) t.emplace(QString::fromLatin1(r.name), QString::fromLatin1(dark ? r.dark : r.light));
    return t;
}
}  // namespace

// Function-local statics: built once, safely, by whichever thread comes first.
const Table& studio() {
    static const Table table = build(false);
    return table;
}

const Table& booth() {
    static const Table table = build(true);
    return table;
}

std::optional<QString> color(const Table& table, const QString& name) {
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace groovra::Tokens
