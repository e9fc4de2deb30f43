/*
 * Forgiving reads of a request: an absent header or an unusable body comes back empty, so callers
 * need no error path.
 */
#include "server/http_request.h"

namespace groovra {

QString HTTPRequest::header(const QString& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? QString() : it->second;
}

::groovra::json::Json HTTPRequest::json() const {
    if (!body.isEmpty()) {
        if (auto j = ::groovra::json::parse(body); j && j->is_object()) return *j;
    }
    return ::groovra::json::Json::object();
}

}  // namespace groovra
