#pragma once

#include "support/async.h"

#include <QString>

namespace groovra {

// A line for the log without the secrets it may carry: addresses lose their user info,
// query and fragment; anything named like a secret (tokens, keys, codes, verifiers,
// passwords, an Authorization value with its scheme) loses its value, in "name=value",
// "name: value" and JSON's "name":"value".
QString scrubbed(QString text);

// A sink that scrubs every line before it reaches `log`.
LogFn scrubbing(LogFn log);

}  // namespace groovra
