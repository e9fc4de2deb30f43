#pragma once

#include <QString>
#include <optional>

namespace groovra {

// The Discogs personal token as it is sent: spaces, tabs and line breaks trimmed from both
// ends. None when nothing is left, or when what is left holds any other control character
// (a token that cannot go into a header counts as not configured).
std::optional<QString> normalizedDiscogsToken(const QString& token);

}  // namespace groovra
