/*
 * Reads a JSON body into typed fields in one pass and settles the fallback for each field here.
 */
#include "station/action_request.h"

#include "station/request_fields.h"
#include "station/station.h"

#include <algorithm>
#include <climits>

namespace groovra {

ActionRequest ActionRequest::read(const json::Json& body) {
    ActionRequest r;
    r.action = fields::text(body, "action");
    if (const auto i = fields::integer(body, "i")) r.i = qsizetype(*i);
    // Clamped before narrowing: 5000000000 becomes 2147483647 and does not wrap to 705032704.
    if (const auto dj = fields::integer(body, "dj")) r.dj = int(std::clamp<std::int64_t>(*dj, INT_MIN, INT_MAX));
    r.kind = fields::text(body, "kind");
    r.reveal = fields::boolean(body, "reveal").value_or(false);
    r.artist = fields::trimmed(body, "artist");
    r.title = fields::trimmed(body, "title");
    const auto time = body.find("time");
    // A number or unreadable text counts as given although it yields no time, which keeps it apart
    // from a missing or null one.
    r.timeGiven = time != body.end() && !time->is_null();
    if (time != body.end() && time->is_string()) r.time = SetReview::seconds(json::str(time->get<std::string>()));
    r.by = qsizetype(fields::integer(body, "by").value_or(0));
    r.on = fields::boolean(body, "on").value_or(true);
    if (const auto n = fields::integer(body, "n")) r.n = qsizetype(*n);
    r.display = fields::boolean(body, "display").value_or(true);
    return r;
}

}  // namespace groovra
