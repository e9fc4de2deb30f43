/*
 * Turns the HTML of a live-playlist page into track names, times and ids by running ICU regular
 * expressions over the text. page() cuts the HTML into blocks and searches inside each one, while
 * newest() goes for a single track name. Both start their own Budget, view the HTML through
 * alias() and look for matches with first() or Search; the names they find lose their tags and
 * entities before split() parts artist from title. The matchers refer to the text and the budget
 * without copying them, so both must outlive the searches.
 */
#include "identify/serato_live_playlist.h"

#include "support/text.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTime>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace groovra::SeratoLivePlaylist {

namespace {

// A page is read under a time budget, and each search under ICU's own step limit, so a
// page built to make the patterns backtrack cannot hold the thread: what was read by then
// is the result. Real pages take a small fraction of either.
constexpr qint64 kPageBudgetMs = 250;
constexpr int32_t kFindStepLimit = 1000;

class Budget {
public:
    Budget() { clock.start(); }
    // Asked before a search and not during one, so a single search can run past the budget; the
    // step limit bounds that one.
    bool spent() const { return clock.elapsed() > kPageBudgetMs; }

private:
    QElapsedTimer clock;
};

// The result points into the string's own buffer, so the QString must stay alive and unchanged for
// as long as the result is used.
icu::UnicodeString alias(const QString& s) {
    // Read-only alias: no copy of the page.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& u) {
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// DOTALL lets "." cross line breaks, so markup spread over several lines still matches. Null means
// that the pattern did not compile.
std::unique_ptr<icu::RegexPattern> compile(const icu::UnicodeString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(pattern, UREGEX_DOTALL, pe, status));
    if (U_FAILURE(status)) p.reset();
    return p;
}

const char16_t kHeading[] = u"<h1[^>]*>(.*?)</h1>";
// A block runs to the next track's div or to the end of the text. The space or quote after
// "playlist-track" keeps the inner "playlist-trackname" and "playlist-tracktime" divs from ending
// it, and the lookahead leaves the next div unread for the next match.
const char16_t kBlock[] = u"id=\"track_(\\d+)\"[^>]*>(.*?)(?=<div class=\"playlist-track[ \"]|\\z)";
const char16_t kTrackName[] = u"class=\"playlist-trackname\"[^>]*>(.*?)</div>";
const char16_t kTimestamp[] = u"class=\"playlist-timestamp\"[^>]*>(.*?)</div>";
const char16_t kTrackTime[] = u"class=\"playlist-tracktime\"[^>]*>\\s*(\\d{1,3}):(\\d{2})(?::(\\d{2}))?";
const char16_t kDateTitle[] = u"^(\\d{1,2})/(\\d{1,2})/(\\d{2,4})$";
const char16_t kClockTime[] = u"^(\\d{1,2}):(\\d{2})\\s*([ap])m$";
const char16_t kEndMarker[] = u"end_track_id:\\s*(\\d+)";
// newest() puts the digits of a track id between these two halves. The quote that opens the tail
// closes the id, so 12 does not match "track_123".
const char16_t kMarkedHead[] = u"id=\"track_";
const char16_t kMarkedTail[] = u"\".*?class=\"playlist-trackname\"[^>]*>(.*?)</div>";

// Compiled once; a pattern is immutable, and each search makes its own matcher.
struct Patterns {
    std::unique_ptr<icu::RegexPattern> heading = must(kHeading), block = must(kBlock), trackName = must(kTrackName),
                                       timestamp = must(kTimestamp), trackTime = must(kTrackTime),
                                       dateTitle = must(kDateTitle), clockTime = must(kClockTime),
                                       endMarker = must(kEndMarker);

    static const Patterns& get() {
        static const Patterns patterns;
        return patterns;
    }

private:
    static std::unique_ptr<icu::RegexPattern> must(const char16_t* source) {
        auto p = compile(icu::UnicodeString(source));
        // newest() calls compile() directly instead, because its pattern is built at run time and
        // a failure there has a fallback.
        if (!p) std::abort();  // the patterns are constants
        return p;
    }
};

// Successive matches of one pattern over one text, under the page's budget.
class Search {
public:
    // Keeps references to the text and the budget, so neither may be a temporary.
    Search(const icu::RegexPattern& p, const icu::UnicodeString& text, const Budget& budget) : budget(budget) {
        UErrorCode status = U_ZERO_ERROR;
        matcher.reset(p.matcher(text, status));
        if (U_FAILURE(status)) {
            matcher.reset();
            return;
        }
        matcher->setTimeLimit(kFindStepLimit, status);
    }

    // The next match; false at the end, on a time-out or once the budget is spent.
    bool find() {
        if (!matcher || budget.spent()) return false;
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher->find(status);
        if (U_FAILURE(status)) {
            // Without a matcher each later find() returns false, so a search that timed out is not
            // taken up again.
            matcher.reset();
            return false;
        }
        return found;
    }

    // A group that took no part gives the empty text.
    icu::UnicodeString group(int32_t n) const {
        // Call this only after find() has returned true: the matcher is not checked for null here.
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString g = matcher->group(n, status);
        return U_FAILURE(status) ? icu::UnicodeString() : g;
    }
    QString text(int32_t n) const { return fromIcu(group(n)); }

private:
    std::unique_ptr<icu::RegexMatcher> matcher;
    const Budget& budget;
};

// The first match of a pattern, or none.
std::optional<Search> first(const icu::RegexPattern& p, const icu::UnicodeString& text, const Budget& budget) {
    // The result already stands on its first match, so its groups can be read at once.
    std::optional<Search> s(std::in_place, p, text, budget);
    if (!s->find()) return std::nullopt;
    return s;
}

// The value of a run of decimal digits (of any script, as \d matches them); none when it
// does not fit 64 bits.
std::optional<std::int64_t> digitsValue(const icu::UnicodeString& digits) {
    if (digits.isEmpty()) return std::nullopt;
    std::int64_t v = 0;
    for (int32_t i = 0; i < digits.length();) {
        const UChar32 c = digits.char32At(i);
        i += U16_LENGTH(c);
        const int32_t d = u_charDigitValue(c);
        if (d < 0 || d > 9) return std::nullopt;
        // Tested before multiplying, so v never overflows. With v at 922337203685477580, a next
        // digit of 7 gives exactly INT64_MAX, while an 8 gives none.
        if (v > (INT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// An id too long for 64 bits becomes 0 here. SeratoSource::applyPage() uses the ids only when all
// are at least 1, so one such id makes it turn to newest().
std::int64_t digitsOrZero(const icu::UnicodeString& digits) { return digitsValue(digits).value_or(0); }

bool isRegexSpace(QChar c) {
    // \s of the pattern syntax: tab, line feed, form feed, carriage return and the Z categories.
    const char16_t u = c.unicode();
    if (u == '\t' || u == '\n' || u == '\f' || u == '\r') return true;
    const auto cat = c.category();
    // The space category includes the no-break space, so collapseSpace() folds that too.
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// Removes every "<...>" with at least one character inside, as the pattern "<[^>]+>"
// would, in one pass: once no ">" follows a "<", none follows any later one either.
QString stripTags(const QString& html) {
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) break;
        const qsizetype gt = html.indexOf(QLatin1Char('>'), lt + 1);
        // An unclosed "<" is ordinary text: "a < b" comes out unchanged through the append after
        // the loop.
        if (gt < 0) break;
        out.append(QStringView(html).sliced(i, lt - i));
        if (gt == lt + 1) {
            out.append(QLatin1Char('<'));  // "<>" is no tag; go on after the "<"
            i = lt + 1;
        } else {
            i = gt + 1;
        }
    }
    out.append(QStringView(html).sliced(i));
    return out;
}

QString collapseSpace(const QString& s) {
    QString out;
    out.reserve(s.size());
    bool inRun = false;
    for (QChar c : s) {
        if (isRegexSpace(c)) {
            if (!inRun) out.append(QLatin1Char(' '));
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    return out;
}

// The full set for plain(), or the five that the newest-track reading decodes.
void decodeEntities(QString& s, bool full) {
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    if (full) s.replace(QLatin1String("&#039;"), QLatin1String("'"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    if (full) s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
}

// Needs both a title that is nothing but a date, month first, and a clock time; if either is
// missing, there is no start. "3/9/24" with "9:30 PM" gives 9 March 2024, 21:30 in the zone.
std::optional<Instant> startedAt(const QString& name, const QString& startText, const QTimeZone& zone,
                                 const Budget& budget) {
    const icu::UnicodeString title = alias(name);
    auto date = first(*Patterns::get().dateTitle, title, budget);
    if (!date) return std::nullopt;
    // The pattern knows only small letters. The lowered text needs a name of its own because
    // clockText views its buffer.
    const QString lowered = text::lower(startText);
    const icu::UnicodeString clockText = alias(lowered);
    auto clock = first(*Patterns::get().clockTime, clockText, budget);
    if (!clock) return std::nullopt;

    const std::int64_t month = digitsOrZero(date->group(1));
    const std::int64_t day = digitsOrZero(date->group(2));
    std::int64_t year = digitsOrZero(date->group(3));
    // Two-digit years count from 2000; a year of 100 or more is taken as written.
    if (year <= 99) year += 2000;
    // The remainder turns 12 into 0 before the afternoon adds 12, so 12:05 am is 00:05 and 12:05
    // pm is 12:05.
    std::int64_t hour = digitsOrZero(clock->group(1)) % 12;
    if (clock->text(3) == QLatin1String("p")) hour += 12;
    const std::int64_t minute = digitsOrZero(clock->group(2));

    const QDate d{int(year), int(month), int(day)};
    const QTime t{int(hour), int(minute)};
    // The patterns check only how many digits there are, so a month of 31 or a minute of 75 is
    // turned away here.
    if (!d.isValid() || !t.isValid()) return std::nullopt;
    const QDateTime dt(d, t, zone);
    if (!dt.isValid()) return std::nullopt;
    return Instant::fromDateTime(dt);
}

}  // namespace

bool valid(const QString& address) {
    // Both prefixes go past the slash after the host, so a longer host name that merely begins the
    // same does not match.
    return address.startsWith(QLatin1String(kPrefix)) || address.startsWith(QLatin1String(kPrefixWww));
}

QString plain(const QString& html) {
    // Tags go first, so an encoded "&lt;b&gt;" survives as the text "<b>". Entities come before
    // the spaces, so a run of "&nbsp;" also shrinks to one space.
    QString s = stripTags(html);
    decodeEntities(s, true);
    return collapseSpace(s).trimmed();
}

std::optional<TrackName> split(const QString& line) {
    // The first dash divides, so "A - B - C" is artist "A" with title "B - C".
    const qsizetype dash = line.indexOf(QLatin1String(" - "));
    if (dash < 0) {
        if (line.isEmpty()) return std::nullopt;
        return TrackName{QString(), line};
    }
    QString artist = text::trimHorizontal(line.left(dash));
    const QString title = text::trimHorizontal(line.mid(dash + 3));
    if (title.isEmpty()) return std::nullopt;
    if (artist == QLatin1String(".")) artist.clear();
    return TrackName{artist, title};
}

Page page(const QString& html, const QTimeZone& zone) {
    const Patterns& patterns = Patterns::get();
    // One budget covers the whole page, including the searches inside the blocks.
    const Budget budget;
    const icu::UnicodeString text = alias(html);
    Page result;
    if (auto heading = first(*patterns.heading, text, budget)) result.name = plain(heading->text(1));

    QString startText;
    double previousOffset = 0;
    Search blocks(*patterns.block, text, budget);
    while (blocks.find()) {
        const icu::UnicodeString block = blocks.group(2);
        auto name = first(*patterns.trackName, block, budget);
        // A block without a usable name is skipped before anything is appended, so tracks and ids
        // keep the same positions.
        if (!name) continue;
        auto parts = split(plain(name->text(1)));
        if (!parts) continue;
        // The start is the first timestamp text that is not empty, looked for only in blocks with
        // a usable name.
        if (startText.isEmpty()) {
            if (auto stamp = first(*patterns.timestamp, block, budget)) startText = plain(stamp->text(1));
        }
        // A track without a time of its own takes the offset of the track before it, or 0 at the
        // top.
        double offset = previousOffset;
        if (auto time = first(*patterns.trackTime, block, budget)) {
            const double a = double(digitsOrZero(time->group(1)));
            const double b = double(digitsOrZero(time->group(2)));
            const icu::UnicodeString c = time->group(3);
            // Two numbers are minutes and seconds, three are hours, minutes and seconds: "62:03"
            // and "1:02:03" both give 3723.
            offset = c.isEmpty() ? a * 60 + b : a * 3600 + b * 60 + double(digitsOrZero(c));
        }
        previousOffset = offset;
        result.tracks.append(PageTrack{parts->artist, parts->title, offset});
        result.ids.append(digitsOrZero(blocks.group(1)));
    }
    // Comes last because the start text is gathered in the loop. If the budget ran out there, the
    // tracks read so far are kept and the start stays empty.
    result.started = startedAt(result.name, startText, zone, budget);
    return result;
}

std::optional<TrackName> newest(const QString& html) {
    const Patterns& patterns = Patterns::get();
    const Budget budget;
    const icu::UnicodeString text = alias(html);
    std::optional<QString> found;
    if (auto marker = first(*patterns.endMarker, text, budget)) {
        icu::UnicodeString marked(kMarkedHead);
        // The group holds digits only, so it needs no escaping inside the new pattern.
        marked += marker->group(1);
        marked += icu::UnicodeString(kMarkedTail);
        if (auto p = compile(marked)) {
            if (auto m = first(*p, text, budget)) found = m->text(1);
        }
    }
    // Reached without a marker, and also when the track it names is not found.
    if (!found) {
        if (auto m = first(*patterns.trackName, text, budget)) found = m->text(1);
    }
    if (!found) return std::nullopt;
    // Unlike plain(), this leaves white space inside the line as it stands on the page.
    QString line = stripTags(*found);
    decodeEntities(line, false);
    return split(line.trimmed());
}

}  // namespace groovra::SeratoLivePlaylist
