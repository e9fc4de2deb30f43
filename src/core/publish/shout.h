#pragma once

#include "support/json.h"

#include <QString>
#include <cstdint>

namespace groovra {

// One returning member of the live page, as the relay reports a shout-out.
struct Shout {
    QString id;
    QString name;
    std::int64_t shows = 0;
    std::int64_t streak = 0;
    QString level;

    // Texts when they are strings, counts when they are numbers (a fraction cut toward
    // zero); everything else gives the empty value. Name and level come from anonymous
    // visitors: control characters go, the name is cut to 64 characters and the level to 32.
    static Shout fromJson(const json::Json& object);

    // 1st, 2nd, 3rd, 4th, 11th, 21st, ...; negative numbers take "th".
    static QString ordinal(std::int64_t n);
    // "12th show · 3 in a row · Regular": the streak from 3 on, the level when there is one.
    QString detail() const;
    // "Welcome back, <name>. <detail>."
    QString chatLine() const;

    bool operator==(const Shout&) const = default;
};

}  // namespace groovra
