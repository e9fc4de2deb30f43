#include "publish/shout.h"

#include <cmath>

namespace groovra {

namespace {
std::int64_t countOf(const json::Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    const double d = std::trunc(it->get<double>());
    return std::isfinite(d) && std::fabs(d) < 9e18 ? std::int64_t(d) : 0;
}
}  // namespace

Shout Shout::fromJson(const json::Json& object) {
    Shout s;
    if (!object.is_object()) return s;
    s.id = json::text(object, "id");
    s.name = json::text(object, "name");
    s.shows = countOf(object, "shows");
    s.streak = countOf(object, "streak");
    s.level = json::text(object, "level");
    return s;
}

}  // namespace groovra
