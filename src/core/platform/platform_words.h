#pragma once

#include <QString>

namespace groovra {

// User-facing texts were written for another desktop; the few words that name its
// mechanisms are replaced by this platform's words here, in one table, and nowhere else.
namespace PlatformWords {

// The text with every listed phrase replaced (longest phrases first).
QString adapt(const QString& text);
// The same for a text written in the code (UTF-8).
QString adapt(const char* text);

// The word a DJ reads for a track's stored source (Track::source); the stored value stays.
QString source(const QString& stored);

}  // namespace PlatformWords

}  // namespace groovra
