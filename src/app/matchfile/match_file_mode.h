#pragma once

#include <QString>

#include <optional>

namespace groovra {

// The value of the first "--match-file" among the arguments (the program path included),
// when an argument follows it.
std::optional<QString> matchFileArgument(int argc, const char* const* argv);

// Names the record in an audio file against the catalogue: waits for the index to be loaded
// and brought up to date, matches 12 seconds from 30 seconds in, prints the result and
// returns the exit status (0 match, 2 no match, 3 error). Makes its own application object
// when there is none.
int runMatchFile(const QString& path);

}  // namespace groovra
