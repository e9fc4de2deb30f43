/*
 * Turns one entry of the relay's JSON into a Shout and words it for the overlay and chat.
 * fromJson() settles missing, mistyped and oversized values, so the text methods format without
 * checking again. chatLine() wraps detail(), which takes its show count from ordinal().
 */
#include "publish/shout.h"

#include "model/live_settings.h"

#include <cmath>
#include <limits>

namespace groovra {

namespace {
std::int64_t countOf(const json::Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return 0;
    // An unsigned value above the int64 maximum gives 0, because the conversion would make it
    // negative.
    if (it->is_number_integer()) return it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                            ? 0
                                            : it->get<std::int64_t>();
    const double d = std::trunc(it->get<double>());
    // Casting a double outside the int64 range is undefined, so the bound stays under 2^63 (about
    // 9.22e18): 3.9 gives 3, 1e19 gives 0.
    return std::isfinite(d) && std::fabs(d) < 9e18 ? std::int64_t(d) : 0;
}

// C0 and C1 controls and the line and paragraph separators: nothing a name shows.
QString visible(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const QChar c : s)
        if (c.category() != QChar::Other_Control && c != QChar(0x2028) && c != QChar(0x2029)) out += c;
    return out;
}
}  // namespace

Shout Shout::fromJson(const json::Json& object) {
    Shout s;
    if (!object.is_object()) return s;
    s.id = json::text(object, "id");
    // Cleaning comes before cutting, so removed characters don't use up the 64.
    s.name = Graphemes::left(visible(json::text(object, "name")), 64);
    s.shows = countOf(object, "shows");
    s.streak = countOf(object, "streak");
    s.level = Graphemes::left(visible(json::text(object, "level")), 32);
    return s;
}

QString Shout::ordinal(std::int64_t n) {
    const char* suffix = "th";
    // 111 % 100 is 11 and keeps "th"; 121 % 100 is 21, which goes on to the switch and takes "st".
    if (n >= 0 && !(n % 100 >= 11 && n % 100 <= 13)) {
        switch (n % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return QString::number(n) + QLatin1String(suffix);
}

QString Shout::detail() const {
    QStringList parts{ordinal(shows) + QStringLiteral(" show")};
    if (streak > 2) parts << QString::number(streak) + QStringLiteral(" in a row");
    if (!level.isEmpty()) parts << level;
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString Shout::chatLine() const { return QStringLiteral("Welcome back, ") + name + QStringLiteral(". ") + detail() + u'.'; }

}  // namespace groovra
