#pragma once

#include <QDateTime>
#include <QString>
#include <compare>
#include <optional>

namespace groovra {

// A wall-clock instant: seconds since 1970-01-01 00:00 UTC as a double, so that
// differences are plain seconds and distantPast stays far from overflow.
struct Instant {
    double secs = 0;

    static constexpr Instant fromSecs(double s) { return Instant{s}; }
    // 0001-01-01 00:00 UTC: earlier than any real event; subtracting it from now
    // gives a large, finite number of seconds.
    static constexpr Instant distantPast() { return Instant{-62135596800.0}; }
    // 4001-01-01 00:00 UTC: later than anything that will happen; for "never expires".
    static constexpr Instant distantFuture() { return Instant{64092211200.0}; }

    static Instant fromDateTime(const QDateTime& dt);
    QDateTime toDateTime() const;  // UTC, millisecond precision

    // "yyyy-MM-ddTHH:mm:ss.zzzZ" in UTC.
    QString iso8601() const;
    // Accepts ISO 8601 date-times with or without fractional seconds, with "Z" or an offset.
    static std::optional<Instant> parseIso8601(const QString& text);

    // Local-time text with the given QDateTime pattern (en_US_POSIX-like: Latin digits, 24 h).
    QString localText(const QString& pattern) const;

    constexpr double operator-(Instant other) const { return secs - other.secs; }
    constexpr Instant operator+(double s) const { return Instant{secs + s}; }
    constexpr Instant operator-(double s) const { return Instant{secs - s}; }
    constexpr Instant& operator+=(double s) { secs += s; return *this; }
    constexpr auto operator<=>(const Instant&) const = default;
};

// A monotonic time point in seconds (since an arbitrary start); for watchdogs, pauses,
// debounces and time-outs.
struct MonoTime {
    double secs = 0;
    static constexpr MonoTime fromSecs(double s) { return MonoTime{s}; }
    // Long before any real reading, yet safe to subtract from.
    static constexpr MonoTime distantPast() { return MonoTime{-1e12}; }
    constexpr double operator-(MonoTime other) const { return secs - other.secs; }
    constexpr MonoTime operator+(double s) const { return MonoTime{secs + s}; }
    constexpr MonoTime& operator+=(double s) { secs += s; return *this; }
    constexpr auto operator<=>(const MonoTime&) const = default;
};

}  // namespace groovra
