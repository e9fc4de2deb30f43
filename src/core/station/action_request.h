#pragma once

#include "support/json.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace groovra {

// A POST /api/action body as the actions read it: every field with the default the actions
// use when it is missing or of another JSON type. Never fails.
struct ActionRequest {
    QString action;                     // "action"; empty when missing
    std::optional<qsizetype> i;         // "i": the row; absent means the newest for "incorrect"
    std::optional<int> dj;              // "dj": absent toggles
    QString kind;                       // "kind"
    bool reveal = false;                // "reveal"
    QString artist;                     // "artist", trimmed of blanks
    QString title;                      // "title", trimmed of blanks
    std::optional<double> time;         // "time" in seconds; absent or unreadable: none
    bool timeGiven = false;             // "time" is there and not null, readable or not
    qsizetype by = 0;                   // "by"
    bool on = true;                     // "on"
    std::optional<qsizetype> n;         // "n"
    bool display = true;                // "display"

    // The row index for the actions that take one as it is: -1 when absent.
    qsizetype index() const { return i.value_or(-1); }

    static ActionRequest read(const json::Json& body);
};

}  // namespace groovra
