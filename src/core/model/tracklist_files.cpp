/*
 * Turns a set's tracks into the contents of its text, chapter, CSV and JSON files, and reads the
 * JSON back. The three text writers settle the time form from the whole list first, then clean and
 * write the tracks that are not flagged. The JSON keeps flagged tracks too; encodeFile() cleans a
 * copy, and decodeFile() is strict about the set's own members but lenient inside a track.
 * Cleaning is driven by each record's jsonFields(), so one routine serves tracks and archive
 * records.
 */
#include "model/tracklist_files.h"

#include "support/csv.h"
#include "support/regular_file.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

namespace groovra::TracklistFiles {

namespace {

using TextRule = QString (*)(const QString&);

QString withoutControlsOnly(const QString& s) { return text::stripControls(s); }

void pass(QString& s, TextRule rule) { s = rule(s); }
void pass(QStringList& list, TextRule rule) {
    for (QString& s : list) pass(s, rule);
}
// Takes members of other types, such as offset or flagged, and leaves them alone; for QString and
// QStringList the plain overloads above win over the template.
template <class M>
void pass(M&, TextRule) {}

// `rule` applied to every text member of the record.
template <class R>
R passed(R record, TextRule rule) {
    // Reaches only the members listed in jsonFields(); a text member missing from that list would
    // be neither cleaned nor stored.
    std::apply([&](const auto&... f) { (pass(record.*(f.member), rule), ...); }, R::jsonFields());
    return record;
}

}  // namespace

Track withoutControls(Track track) { return passed(std::move(track), withoutControlsOnly); }

ArchiveInfo withoutControls(ArchiveInfo info) { return passed(std::move(info), text::clean); }

Track cleaned(const Track& track) {
    Track out = passed(track, text::clean);
    // A path names a file on this machine: changed, it would name none.
    out.filePath = track.filePath;
    return out;
}

QString isoText(Instant t) { return t.iso8601(); }

std::optional<Instant> parseIso(const QString& text) { return Instant::parseIso8601(text); }

QList<Track> exportTracks(const QList<Track>& tracks) {
    QList<Track> out;
    out.reserve(tracks.size());
    for (const Track& t : tracks)
        if (!t.flagged) out.append(t);
    return out;
}

// Keeps a pointer to the first name found and stops at the first one that differs: "A", "", "A"
// gives false, "A", "", "B" gives true.
bool credited(const QList<Track>& tracks) {
    const QString* first = nullptr;
    for (const Track& t : tracks) {
        if (t.flagged || t.dj.isEmpty()) continue;
        if (!first)
            first = &t.dj;
        else if (*first != t.dj)
            return true;
    }
    return false;
}

// The limit matches the one in fmtTS(), so 3599.9 stays in the short form as 59:59.
bool longForm(const QList<Track>& tracks) {
    for (const Track& t : tracks)
        if (t.offset >= 3600) return true;
    return false;
}

QString tracklistText(const QList<Track>& tracks) {
    const bool lng = longForm(tracks);
    const bool withDJ = credited(tracks);
    QString out;
    for (const Track& t : tracks) {
        if (t.flagged) continue;
        out += fmtTS(t.offset, lng) + QLatin1String("  ") + text::clean(t.artist) + QLatin1String(" - ") +
               text::clean(t.title);
        if (withDJ && !t.dj.isEmpty()) out += QLatin1String("  (") + text::clean(t.dj) + QLatin1Char(')');
        out += QLatin1Char('\n');
    }
    // A set with nothing to list still gives one line feed, not an empty text.
    return out.isEmpty() ? QStringLiteral("\n") : out;
}

// Offsets 4, 12, 19 and 25 give chapters at 0, 12 and 25: the first track is pulled back to 0 and
// 19 lies only 7 s after 12. Offsets 12, 20 and 23 give an intro at 0, then 12 and 23.
QString chaptersText(const QList<Track>& tracks) {
    const bool lng = longForm(tracks);
    const QList<Track> list = exportTracks(tracks);
    QStringList lines;
    double last = -999;
    // A video's chapters must start at 0 and lie at least 10 s apart.
    if (list.isEmpty() || list.first().offset >= 10) {
        lines << fmtTS(0, lng) + QLatin1String(" Intro");
        last = 0;
    }
    for (const Track& t : list) {
        const double at = lines.isEmpty() ? 0 : t.offset;
        // The gap is measured from the last chapter written, not from the last track, so a skipped
        // track does not push later ones out. An offset that runs backwards gives a negative gap
        // and is skipped as well.
        if (lines.isEmpty() || at - last >= 10) {
            lines << fmtTS(at, lng) + QLatin1Char(' ') + text::clean(t.artist) + QLatin1String(" - ") +
                         text::clean(t.title);
            last = at;
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The cells of each row must stay in the order of the 15 column names in the header line.
QString csvText(const QList<Track>& tracks) {
    const bool lng = longForm(tracks);
    QString out = QStringLiteral(
        "time,clock,artist,title,album,label,year,catalog number,source,shazam url,bpm,key,original artist,original "
        "title,dj\r\n");
    for (const Track& listed : tracks) {
        if (listed.flagged) continue;
        const Track t = cleaned(listed);
        // Titles come from outside: a cell that a spreadsheet would run as a formula opens as text.
        out += csv::row({fmtTS(t.offset, lng), t.clock, t.artist, t.title, t.album, t.label, t.year, t.catno, t.source,
                         t.shazamURL, t.bpm, t.songKey, t.origArtist, t.origTitle, t.dj});
    }
    return out;
}

// Works on a copy, so the caller's tracks keep their uncleaned texts.
std::optional<QByteArray> encodeFile(const SetLogFile& given, QString* failedKey) {
    SetLogFile file = given;
    for (Track& t : file.tracks) t = cleaned(t);
    if (file.archive) file.archive = withoutControls(*file.archive);
    auto j = json::tryEncode(file, failedKey);
    if (!j) return std::nullopt;
    return json::dumpPretty(*j) + '\n';
}

std::optional<SetLogFile> decodeFile(const QByteArray& bytes) {
    const auto j = json::parse(bytes);
    if (!j || !j->is_object()) return std::nullopt;
    SetLogFile file;
    // The pointer leads into the parsed document and is null for an absent key, which lets the
    // optional members below be skipped when absent yet refused when malformed.
    auto member = [&](const char* key) -> const json::Json* {
        auto it = j->find(key);
        return it == j->end() ? nullptr : &*it;
    };
    const json::Json* started = member("started");
    // Only the JSON type is checked here; parseIso() is not called on the text.
    if (!started || !json::Codec<QString>::read(*started, file.started)) return std::nullopt;
    if (const auto* v = member("ended"); v && !json::Codec<std::optional<QString>>::strict(*v, file.ended, "ended"))
        return std::nullopt;
    if (const auto* v = member("reviewed"); v && !json::Codec<std::optional<bool>>::strict(*v, file.reviewed, "reviewed"))
        return std::nullopt;
    if (const auto* v = member("archive");
        v && !json::Codec<std::optional<ArchiveInfo>>::strict(*v, file.archive, "archive"))
        return std::nullopt;
    const json::Json* tracks = member("tracks");
    if (!tracks || !tracks->is_array()) return std::nullopt;
    file.tracks.reserve(qsizetype(tracks->size()));
    for (const auto& e : *tracks) {
        Track t;
        if (!json::decodeLenient(e, t)) return std::nullopt;  // not an object
        file.tracks.append(std::move(t));
    }
    return file;
}

// A missing file and a malformed one both come back as nullopt, so the caller cannot tell them
// apart.
std::optional<SetLogFile> readFile(const QString& folder) {
    const auto bytes = readRegularFile(QDir(folder).filePath(QString::fromLatin1(jsonName)));
    if (!bytes) return std::nullopt;
    return decodeFile(*bytes);
}

}  // namespace groovra::TracklistFiles
