/*
 * Holds settings that came from a file to what the Settings window can store, and reports each
 * change. holdToWindowRanges() walks the fields and edits them in place, while the helpers of Held
 * do the comparing and append one line for each value they alter. Every helper also gets the
 * matching field of `current` and leaves a value equal to it alone, even one outside the limits.
 * `fromFile` must be set before the first helper runs, because typed() depends on it.
 */
#include "model/settings_limits.h"

#include "model/field_lengths.h"
#include "model/live_settings.h"

#include <algorithm>
#include <cmath>

namespace groovra {

namespace {

constexpr qsizetype kLineCharacters = FieldLength::showLine;
constexpr int kMaxChannel = 64;  // no input device has more

struct Held {
    QStringList lines;
    bool fromFile = false;

    // `before` is the value before the import: one the file did not change is left alone.
    template <class T>
    void range(const char* key, T& value, T before, T low, T high) {
        // Both limits are allowed values. NaN fails every comparison, so it gets past this check
        // and is set to `low` below; std::clamp would hand it back unchanged. The value, `before`
        // and both limits must share the type T, so an int field needs limits such as 1 and 50,
        // not 1.0 and 50.0.
        if ((value >= low && value <= high) || value == before) return;
        const T was = value;
        value = std::isnan(double(value)) ? low : std::clamp(value, low, high);
        lines << QStringLiteral("%1 %2 is out of range; set to %3")
                     .arg(QLatin1String(key), QString::number(double(was)), QString::number(double(value)));
    }

    // A number whose Settings field stores what is typed past its stepper's range: in the
    // settings file the user may have typed it, so only an import holds it.
    template <class T>
    void typed(const char* key, T& value, T before, T low, T high) {
        if (!fromFile) range(key, value, before, low, high);
    }

    // An inherited margin (below 0) stays inherited; one of its own is at most 48.
    void margin(const char* key, double& value, double before) {
        // Only the upper limit is tested, which lets -1 through as inherited; 60 goes on to
        // range() and comes back as 48.
        if (value > 48) range(key, value, before, 0.0, 48.0);
    }

    void line(const char* key, QString& value, const QString& before) {
        if (value == before) return;
        // Cut before the character count: a text of megabytes would take long to walk.
        QString cut = value.left(kLineCharacters * 8).trimmed();
        // Trimmed a second time because the count may end just after a space between two words,
        // which would leave a blank at the end.
        cut = Graphemes::left(cut, kLineCharacters).trimmed();
        if (cut == value) return;
        value = cut;
        lines << QStringLiteral("%1 is longer than %2 characters or has blanks around it; cut")
                     .arg(QLatin1String(key))
                     .arg(kLineCharacters);
    }

    // As a text field with a maximum length takes a paste: the first `most` units, no blank
    // trimmed; a surrogate pair is never split.
    void cut(const char* key, QString& value, const QString& before, qsizetype most) {
        if (value.size() <= most || value == before) return;
        value.truncate(most);
        // A high surrogate at the end has lost its low half to the cut, so it goes too and the
        // text ends one unit below `most`. back() needs a text that is not empty, so `most` has to
        // be above 0.
        if (value.back().isHighSurrogate()) value.chop(1);
        lines << QStringLiteral("%1 is longer than %2 characters; cut").arg(QLatin1String(key)).arg(most);
    }
};

}  // namespace

QStringList holdToWindowRanges(AppSettings& s, const AppSettings& current, SettingsFrom from) {
    Held h;
    h.fromFile = from == SettingsFrom::file;
    // A bad port is replaced, not clamped: 70000 over a current 8080 becomes 8080, not 65000. The
    // line is built first, while s.port still holds the refused number.
    if ((s.port < 1024 || s.port > 65000) && s.port != current.port) {
        h.lines << QStringLiteral("port %1 is outside 1024 to 65000; set to %2").arg(s.port).arg(current.port);
        s.port = current.port;
    }
    // One channel outside 1 to 64 fails the whole list: 3 and 70 are dropped as a pair and the
    // current list is put back.
    bool channelsOk = !s.channels.isEmpty() && s.channels.size() <= 2;
    for (int c : s.channels) channelsOk = channelsOk && c >= 1 && c <= kMaxChannel;
    if (!channelsOk && s.channels != current.channels) {
        QStringList kept;
        for (int c : current.channels) kept << QString::number(c);
        h.lines << QStringLiteral("channels is not one or two channels from 1 to %1; set to %2")
                       .arg(kMaxChannel)
                       .arg(kept.join(QStringLiteral(", ")));
        s.channels = current.channels;
    }
    h.typed("silenceDBFS", s.silenceDBFS, current.silenceDBFS, -90.0, 0.0);
    h.typed("matchIntervalSeconds", s.matchIntervalSeconds, current.matchIntervalSeconds, 5.0, 60.0);
    h.range("listenSeconds", s.listenSeconds, current.listenSeconds, 0.0, 60.0);
    h.typed("ignoreRepeatMinutes", s.ignoreRepeatMinutes, current.ignoreRepeatMinutes, 0.0, 120.0);

    Look& l = s.look;
    const Look& was = current.look;
    h.line("look.line1", l.line1, was.line1);
    h.line("look.line2", l.line2, was.line2);
    h.typed("look.size", l.size, was.size, 0.2, 21.0);
    h.typed("look.tracking", l.tracking, was.tracking, 0.0, 1.0);
    h.typed("look.opacity", l.opacity, was.opacity, 0.1, 1.0);
    h.range("look.overall", l.overall, was.overall, 0.0, 1.0);
    h.range("look.insetX", l.insetX, was.insetX, 0.0, 48.0);
    h.range("look.insetY", l.insetY, was.insetY, 0.0, 48.0);
    h.margin("look.trackInsetX", l.trackInsetX, was.trackInsetX);
    h.margin("look.trackInsetY", l.trackInsetY, was.trackInsetY);
    h.margin("look.logoInsetX", l.logoInsetX, was.logoInsetX);
    h.margin("look.logoInsetY", l.logoInsetY, was.logoInsetY);
    h.typed("look.frameTop", l.frameTop, was.frameTop, 0.0, 45.0);
    h.typed("look.frameBottom", l.frameBottom, was.frameBottom, 0.0, 45.0);
    h.typed("look.coverSize", l.coverSize, was.coverSize, 1.0, 12.0);
    h.typed("look.displaySeconds", l.displaySeconds, was.displaySeconds, 5.0, 600.0);
    h.typed("look.logoHeight", l.logoHeight, was.logoHeight, 0.5, 30.0);
    h.typed("look.logoOpacity", l.logoOpacity, was.logoOpacity, 0.1, 1.0);

    h.range("repeatWarning.sets", s.repeatWarning.sets, current.repeatWarning.sets, 1, 50);
    h.range("repeatWarning.days", s.repeatWarning.days, current.repeatWarning.days, 1, 365);
    h.range("live.qrSize", s.live.qrSize, current.live.qrSize, 2.0, 40.0);
    h.range("live.qrGap", s.live.qrGap, current.live.qrGap, 0.0, 20.0);
    // Cleaned from a bounded piece, so a huge text costs little. The result is stored only when
    // cleaning altered the handle and the handle differs from the current one.
    const QString handle = LiveSettings::cleanHandle(s.live.handle.left(kLineCharacters * 8));
    if (handle != s.live.handle && s.live.handle != current.live.handle) {
        h.lines << QStringLiteral("live.handle is not a handle the Settings window would store; cleaned");
        s.live.handle = handle;
    }
    h.typed("chat.cooldown", s.chat.cooldown, current.chat.cooldown, 10.0, 600.0);
    h.typed("chat.supportMinutes", s.chat.supportMinutes, current.chat.supportMinutes, 5.0, 240.0);
    h.cut("chat.template", s.chat.template_, current.chat.template_, FieldLength::chatTemplate);
    h.cut("chat.titleTemplate", s.chat.titleTemplate, current.chat.titleTemplate, FieldLength::chatTemplate);
    return h.lines;
}

}  // namespace groovra
