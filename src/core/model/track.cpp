/*
 * Builds a track's default key and formats set offsets as clock text, cutting fractions off rather
 * than rounding.
 */
#include "model/track.h"

#include "support/text.h"

#include <cmath>

namespace groovra {

QString Track::defaultKey() const { return text::lower(artist + QLatin1Char('|') + title); }

QString fmtTS(double seconds, bool longForm) {
    std::int64_t s = 0;
    // 9.2e18 lies just under the 64-bit limit, beyond which the cast would be undefined; 3725.9
    // becomes 3725 and prints as 1:02:05.
    if (std::isfinite(seconds) && seconds > 0 && seconds < 9.2e18) s = static_cast<std::int64_t>(std::trunc(seconds));
    if (s < 3600 && !longForm) return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
}

}  // namespace groovra
