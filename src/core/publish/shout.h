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
    // zero); everything else gives the empty value.
    static Shout fromJson(const json::Json& object);

    bool operator==(const Shout&) const = default;
};

}  // namespace groovra
