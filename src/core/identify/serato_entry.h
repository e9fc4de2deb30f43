#pragma once

#include "support/time.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace groovra {

// One entry of Serato's history, as its session files and its database give it.
struct SeratoEntry {
    QString artist;
    QString title;
    QString album;
    QString label;
    QString year;
    QString bpm;
    QString key;  // musical key
    std::int64_t deck = 0;
    Instant start = Instant::distantPast();  // distant past: no start known
    bool played = false;
    QString path;  // the audio file

    // "deck|start seconds|artist|title": what tells one play from another. None when the
    // start lies too far from 1970 for its whole seconds to fit 64 bits (or is not a number).
    std::optional<QString> id() const;

    bool operator==(const SeratoEntry&) const = default;
};

// A year as Serato stores it (sometimes a whole date): its first four characters.
QString seratoYear(const QString& text);

}  // namespace groovra
