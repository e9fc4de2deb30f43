#include "identify/serato_entry.h"

#include <QTextBoundaryFinder>
#include <cmath>

namespace groovra {

std::optional<QString> SeratoEntry::id() const {
    const double whole = std::trunc(start.secs);
    // -2^63 and 2^63 are exact doubles; the range in between is what fits.
    if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
    const auto seconds = static_cast<std::int64_t>(whole);
    return QString::number(deck) + QLatin1Char('|') + QString::number(seconds) + QLatin1Char('|') + artist +
           QLatin1Char('|') + title;
}

QString seratoYear(const QString& text) {
    // Characters as a reader counts them, so a cut never splits a surrogate pair.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (int n = 0; n < 4; ++n)
        if (graphemes.toNextBoundary() < 0) return text;
    return text.left(graphemes.position());
}

}  // namespace groovra
