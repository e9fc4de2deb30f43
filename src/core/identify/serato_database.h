#pragma once

#include "identify/serato_entry.h"

#include <QList>
#include <QString>

namespace groovra::SeratoDatabase {

// What one reading of the history database gave.
struct Played {
    // The played entries of the open session, oldest first.
    QList<SeratoEntry> entries;
    // False when the reading was cut short by something that may pass (a lock held past
    // the busy time-out, an I/O error): the entries are then incomplete and the same
    // reading is worth repeating. A file that is no database, or lacks Serato's tables,
    // is a complete reading of nothing.
    bool complete = true;
};

// How long a lock held by Serato is waited out, in milliseconds.
inline constexpr int kBusyTimeoutMs = 200;

// Reads the played entries of the newest open session from Serato's master.sqlite. The
// file is opened read-only from its plain path and never created or written.
Played played(const QString& path);

}  // namespace groovra::SeratoDatabase
