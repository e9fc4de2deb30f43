/*
 * Turns loosely typed JSON into a Release. fromJson sends the text fields through textOf, which
 * also accepts numbers, and reads the id on its own because it has to stay an integer.
 */
#include "discogs/release.h"

#include <cmath>

namespace groovra {

QString textOf(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    if (it->is_string()) return json::str(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<std::int64_t>());
    if (it->is_number_unsigned()) return QString::number(it->get<std::uint64_t>());
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (!std::isfinite(d)) return {};
        // Whole values print without a fraction or exponent, so 1999.0 gives "1999". The limit
        // lies below 2^53, about 9.007e15, up to which a double holds each integer exactly.
        if (d == std::trunc(d) && std::fabs(d) < 9e15) return QString::number(std::int64_t(d));
        // 17 significant digits are enough to read the same double back.
        return QString::number(d, 'g', 17);
    }
    return {};
}

Release Release::fromJson(const json::Json& object) {
    Release r;
    if (!object.is_object()) return r;
    if (const auto it = object.find("id"); it != object.end()) {
        if (it->is_number_integer()) r.id = it->get<std::int64_t>();
        else if (it->is_number_float()) {
            const double d = it->get<double>();
            // Below 9e18 the cast fits an int64, whose maximum is about 9.22e18. 12.0 gives 12,
            // while 12.5 leaves the id at 0.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e18) r.id = std::int64_t(d);
        }
    }
    r.artist = textOf(object, "artist");
    r.title = textOf(object, "title");
    r.label = textOf(object, "label");
    r.year = textOf(object, "year");
    r.country = textOf(object, "country");
    r.catno = textOf(object, "catno");
    r.format = textOf(object, "format");
    r.thumb = textOf(object, "thumb");
    r.cover = textOf(object, "cover");
    r.url = textOf(object, "url");
    return r;
}

}  // namespace groovra
