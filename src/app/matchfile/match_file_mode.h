#pragma once

#include <QString>

namespace groovra {

// Names the record in an audio file against the catalogue: waits for the index to be loaded
// and brought up to date, matches 12 seconds from 30 seconds in, prints the result and
// returns the exit status (0 match, 2 no match, 3 error). Makes its own application object
// when there is none.
int runMatchFile(const QString& path);

}  // namespace groovra
