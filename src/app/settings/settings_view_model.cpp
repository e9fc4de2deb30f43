/*
 * Works out what the settings controls show and turns user input into values, with no widgets and
 * no state of its own. The view functions take settings and a few outside facts and return plain
 * structs of texts and flags for a tab to copy. The list functions return a changed copy, leaving
 * the storing to the caller. Number printing and parsing share one locale setup, so a printed
 * number can be read back.
 */
#include "settings/settings_view_model.h"

#include "identify/serato_live_playlist.h"
#include "model/brand.h"
#include "platform/platform_words.h"
#include "support/text.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>

namespace groovra {

namespace {

QString brand() { return QLatin1String(Brand::displayName); }

}  // namespace

// --- Number entry --------------------------------------------------------------------------

QLocale numberLocale(const QLocale& base) {
    QLocale l = base;
    // This replaces the locale's other number options. In a US locale 1234.5 prints as "1234.5",
    // and "1,500" is refused instead of being read as 1500, which protects someone who meant a
    // decimal comma.
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

QString formatNumber(double value, const QLocale& locale) {
    if (!std::isfinite(value)) return {};
    QString s = numberLocale(locale).toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    // Zeros are cut only after a decimal point, so whole digits survive: 2.50 becomes "2.5", and
    // 100.00 becomes "100." and then "100", as the loop stops at the point.
    if (s.contains(point)) {
        while (s.endsWith(locale.zeroDigit())) s.chop(locale.zeroDigit().size());
        if (s.endsWith(point)) s.chop(point.size());
    }
    // A small negative such as -0.001 rounds to "-0.00", which the trimming leaves as "-0".
    if (s == QLatin1String("-0")) s = locale.zeroDigit();
    return s;
}

// An empty result means the text is no usable number, which keeps it apart from a typed 0. Spaces
// around the number are ignored.
std::optional<double> parseNumber(const QString& text, const QLocale& locale, bool whole) {
    bool ok = false;
    const double v = numberLocale(locale).toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    // With whole set, 3.0 passes and 3.5 does not. The range test lets the caller convert to int
    // without overflow.
    if (whole && (v != std::trunc(v) || v < double(INT_MIN) || v > double(INT_MAX))) return std::nullopt;
    return v;
}

// A value that is not finite counts as low before the step. The clamp needs low <= high and also
// pulls in a start outside the range: 0.9 plus 0.25 with high 1 gives 1, and 20 stepped down by 1
// with high 10 gives 10.
double stepNumber(double value, double step, double low, double high, bool up) {
    const double from = std::isfinite(value) ? value : low;
    return std::clamp(up ? from + step : from - step, low, high);
}

// False at the limit itself, and for NaN in both directions, since its comparisons fail.
bool canStep(double value, double low, double high, bool up) { return up ? value < high : value > low; }

// --- Input tab: source and Serato ----------------------------------------------------------

SeratoRowsView seratoRowsView(const AppSettings& s, const SeratoInstall& info) {
    SeratoRowsView v;
    // Any source other than this one, even an empty or unknown one, leaves the rows enabled.
    v.enabled = s.source != QLatin1String("shazam");
    const bool none = info.mode == QLatin1String("none");
    v.found = none ? PlatformWords::adapt(QStringLiteral("Not found on this Mac")) : info.label();
    v.libraryShown = !none;
    v.library = info.library;
    // Decks count from 1 and the array from 0, so deck 4 is decks[3]. True marks a deck that is
    // ignored, not one that is used.
    for (int n = 1; n <= 4; ++n) v.decks[size_t(n - 1)] = s.serato.ignoredDecks.contains(n);
    v.useDefaultShown = !s.serato.folder.isEmpty();
    v.followEnabled = isPlaylistAddress(s.serato.remoteURL);
    return v;
}

// The set drops duplicates but has no order, hence the sort: {3, 1, 3} with deck 2 on gives {1, 2,
// 3}. Turning off a deck that is not listed is harmless.
QList<int> withDeck(const QList<int>& decks, int n, bool on) {
    QSet<int> set(decks.begin(), decks.end());
    if (on)
        set.insert(n);
    else
        set.remove(n);
    QList<int> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

bool isPlaylistAddress(const QString& address) { return SeratoLivePlaylist::valid(address); }

QString playlistPlaceholder() {
    return QStringLiteral("Paste a playlist address, ") + QLatin1String(SeratoLivePlaylist::kPrefix) +
           QStringLiteral("...");
}

// Only composes the path for display, with the platform's separators; the folder is not created
// here.
QString catalogCaption(const QString& supportDir) {
    return brand() + QStringLiteral(" names records from your own reference recordings: put audio files (WAV, FLAC, "
                                    "OGG, MP3, Opus, AIFF) into ") +
           QDir::toNativeSeparators(QDir(supportDir).filePath(QStringLiteral("Catalog"))) +
           QStringLiteral(". New files are indexed within seconds; artist and title come from their tags, else from "
                          "names like \"Artist - Title\".");
}

QString followCaption() {
    return PlatformWords::adapt(
        QStringLiteral("On: ") + brand() +
        QStringLiteral(" reads the page every 15 seconds and puts each new track on screen and in the tracklist, "
                       "whether or not Serato is on this Mac. Start a Live Playlist in Serato (History, then Start "
                       "Live Playlist) and make it public. Off: the address is only used when no Serato is found "
                       "on this Mac."));
}

QString followedCaption() {
    return QStringLiteral(
        "A track shows once Serato marks it played, when you crossfade to it. A track that is only loaded or cued "
        "never shows.");
}

// --- Sets tab ------------------------------------------------------------------------------

SetsView setsView(const AppSettings& s, const QString& defaultSetsDir, const QString& playingDJ) {
    SetsView v;
    // An empty setting stands for the default folder, so useDefaultEnabled is true only when there
    // is a choice to undo.
    v.folder = s.setsFolder.isEmpty() ? defaultSetsDir : s.setsFolder;
    v.useDefaultEnabled = !s.setsFolder.isEmpty();
    v.b2bRows = s.b2b.enabled;
    v.logoButton = s.b2b.logo2File.isEmpty() ? QStringLiteral("Choose a logo") : QStringLiteral("Replace");
    v.logoRemove = !s.b2b.logo2File.isEmpty();
    v.playingNow = QStringLiteral("Playing now: ") +
                   (playingDJ.isEmpty() ? QStringLiteral("add the second DJ's name") : playingDJ);
    // Depends on the stored second name, not on playingDJ, which only feeds the label above.
    v.switchEnabled = !s.b2b.dj2.isEmpty();
    v.repeatRows = s.repeatWarning.enabled;
    // Rows are told apart by their text: a repeated entry is one row, and its Remove takes all.
    QSet<QString> seen;
    for (const QString& entry : s.repeatWarning.never)
        if (!seen.contains(entry)) {
            seen.insert(entry);
            v.never << entry;
        }
    v.exportsOn = s.exportsOn;
    return v;
}

// Compares exactly, case included, and keeps the order of the rest. An entry that is not there
// gives an equal list.
QStringList withoutNever(const QStringList& never, const QString& entry) {
    QStringList out;
    for (const QString& e : never)
        if (e != entry) out << e;
    return out;
}

TrackRowView trackRowView(const Track& t) {
    TrackRowView r;
    r.time = fmtTS(t.offset, false);
    r.line = t.artist + QStringLiteral(" - ") + t.title;
    QStringList parts;
    // Empty parts are skipped before joining so no separator is left dangling: label "X", no year
    // and number "12" give "X · 12".
    for (const QString* p : {&t.label, &t.year, &t.catno})
        if (!p->isEmpty()) parts << *p;
    r.detail = parts.join(QStringLiteral(" \u00b7 "));
    r.source = PlatformWords::source(t.source);
    return r;
}

ImportView importView(const QString& address, const QString& note, bool busy) {
    ImportView v;
    v.button = busy ? QStringLiteral("Reading...") : QStringLiteral("Import as a set");
    // Only a blank address or a running import disables the button; whether the address is a valid
    // playlist is not tested here.
    v.enabled = !busy && !text::trimHorizontal(address).isEmpty();
    // A note takes the place of the whole explanation, so an empty note brings the explanation
    // back.
    v.caption = !note.isEmpty()
                    ? note
                    : QStringLiteral("For a set you played in Serato on another computer. The playlist has to be "
                                     "public on ") +
                          QLatin1String(SeratoLivePlaylist::kHost) +
                          QStringLiteral(". It comes in with each track's time, as a finished set you can review "
                                         "and export. End any open set first.");
    return v;
}

}  // namespace groovra
