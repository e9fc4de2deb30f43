/*
 * Converts between Instant's seconds as a double and QDateTime's whole milliseconds; ISO 8601 and
 * local-time text are both made by way of toDateTime.
 */
#include "support/time.h"

#include <QLocale>
#include <algorithm>
#include <QTimeZone>
#include <cmath>

namespace groovra {

Instant Instant::fromDateTime(const QDateTime& dt) {
    return Instant{static_cast<double>(dt.toMSecsSinceEpoch()) / 1000.0};
}

QDateTime Instant::toDateTime() const {
    // Clamp into the range QDateTime can hold; round to whole milliseconds.
    double ms = std::isfinite(secs) ? std::round(secs * 1000.0) : 0.0;
    // A huge finite secs can overflow to infinity when multiplied; the clamp catches that too,
    // since casting an out-of-range double to qint64 is undefined.
    ms = std::clamp(ms, -3.0e17, 3.0e17);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
}

QString Instant::iso8601() const {
    return toDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

std::optional<Instant> Instant::parseIso8601(const QString& text) {
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid()) return std::nullopt;
    return fromDateTime(dt);
}

QString Instant::localText(const QString& pattern) const {
    return QLocale::c().toString(toDateTime().toLocalTime(), pattern);
}

}  // namespace groovra
