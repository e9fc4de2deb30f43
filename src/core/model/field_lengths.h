#pragma once

#include <QString>

#include <optional>

namespace groovra {

// How long a typed text may be, in UTF-16 units as a text field counts them: the fields that
// edit these texts hold them to it, and the control API refuses longer ones. Far above any
// real name or template, far below what would bloat the log, the set files and the overlay.
namespace FieldLength {
inline constexpr qsizetype artist = 300;
inline constexpr qsizetype title = 300;
inline constexpr qsizetype chatTemplate = 500;
// The overlay's show lines; the preview's editor counts it in characters as the user sees them.
inline constexpr qsizetype showLine = 80;

static_assert(artist == title, "one sentence speaks of both");

// The sentence for a typed artist or title that is too long; none when both fit.
inline std::optional<QString> trackError(const QString& artist, const QString& title) {
    if (artist.size() <= FieldLength::artist && title.size() <= FieldLength::title) return std::nullopt;
    return QStringLiteral("Artist and title can have at most %1 characters each.").arg(FieldLength::artist);
}
}  // namespace FieldLength

}  // namespace groovra
