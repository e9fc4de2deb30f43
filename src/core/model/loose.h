#pragma once

#include <QString>

namespace groovra {

struct Track;

// The loose identity of a record: brackets, guest credits, version tails, accents and
// punctuation do not count, so the same record matches across sources and sets.
namespace Loose {
QString clean(const QString& text);
// "~" + clean(artist) + "|" + clean(title)
QString key(const QString& artist, const QString& title);
bool same(const Track& a, const Track& b);
}  // namespace Loose

}  // namespace groovra
