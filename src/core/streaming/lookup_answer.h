#pragma once

#include "net/net.h"
#include "streaming/streaming_service.h"
#include "support/result.h"

#include <QString>
#include <functional>

namespace groovra {

namespace LookupAnswer {

// The sentence for a service that could not be asked: no answer, a server error, or an
// answer from something else on the way (a Wi-Fi login page).
QString unreachable(const QString& label);
// The sentence for a service still answering "too many requests" after the retry.
QString busy(const QString& label);
// The sentence for a service that refused the sign-in (401 or 403).
QString signInRefused(const QString& label);

// A look-up's answer as its result: the hits `read` takes from a 2xx JSON object; no hits
// for any other 4xx from the service itself (not after a redirect), which speaks of this one
// request; else the failure, so that a report does not take a service that could not be asked
// for one that lacks the records.
LookupResult read(const Net::Response& answer, const QString& label,
                  const std::function<std::vector<StreamHit>(const json::Json&)>& hits);

}  // namespace LookupAnswer

}  // namespace groovra
