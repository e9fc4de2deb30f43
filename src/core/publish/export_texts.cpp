/*
 * Builds each export as text or JSON and leaves the writing to the caller. The two plain
 * tracklists share one loop that skips flagged tracks and ends lines with a line feed, and they
 * differ only in the formatter they hand it. The JSON, CSV and M3U exports run loops of their own
 * with the same skip.
 */
#include "publish/export_texts.h"

#include "model/tracklist_files.h"
#include "support/csv.h"

#include <cmath>
#include <functional>

namespace groovra::ExportTexts {

namespace {

// With no unflagged track the result is one line feed, not an empty text.
QString lines(const QList<Track>& tracks, const std::function<QString(const Track&, const QString&)>& line) {
    const bool longForm = TracklistFiles::longForm(tracks);
    QString out;
    for (const Track& t : tracks) {
        if (t.flagged) continue;
        out += line(t, fmtTS(t.offset, longForm));
        out += QLatin1Char('\n');
    }
    return out.isEmpty() ? QStringLiteral("\n") : out;
}

// A playlist line must stay one line: a player would read the rest as a path.
QString oneLine(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return out;
}

// Compares with the cleaned text, so finding and replacing share one definition of a control
// character.
bool hasControl(const QString& text) { return oneLine(text) != text; }

}  // namespace

QString tracklists1001(const QList<Track>& tracks) {
    return lines(tracks, [](const Track& t, const QString& time) {
        QString line = QLatin1Char('[') + time + QLatin1String("] ") + t.artist + QLatin1String(" - ") + t.title;
        if (!t.label.isEmpty()) line += QLatin1String(" [") + t.label.toUpper() + QLatin1Char(']');
        return line;
    });
}

QString mixcloud(const QList<Track>& tracks) {
    return lines(tracks, [](const Track& t, const QString& time) {
        return time + QLatin1Char(' ') + t.artist + QLatin1String(" - ") + t.title;
    });
}

json::Json mixcloudSections(const QList<Track>& tracks) {
    json::Json out = json::Json::array();
    for (const Track& t : tracks) {
        if (t.flagged) continue;
        // llround has no usable result for NaN or infinity, so such an offset becomes 0; 83.5 is
        // written as 84.
        const double offset = std::isfinite(t.offset) ? t.offset : 0;
        out.push_back({{"artist", json::utf8(t.artist)},
                       {"song", json::utf8(t.title)},
                       {"start_time", std::int64_t(std::llround(offset))}});
    }
    return out;
}

QString playlistCSV(const QList<Track>& tracks, const QString& name) {
    QString out = csv::row({QStringLiteral("Track name"), QStringLiteral("Artist name"), QStringLiteral("Album"),
                            QStringLiteral("Playlist name"), QStringLiteral("Type"), QStringLiteral("ISRC")});
    for (const Track& t : tracks) {
        if (t.flagged) continue;
        out += csv::row({t.title, t.artist, t.album, name, QStringLiteral("Playlist"), t.isrc}, true);
    }
    return out;
}

M3U m3u(const QList<Track>& tracks, const QString& name) {
    const bool longForm = TracklistFiles::longForm(tracks);
    M3U out;
    QStringList lines{QStringLiteral("#EXTM3U"), QStringLiteral("#PLAYLIST:") + oneLine(name)};
    for (const Track& t : tracks) {
        if (t.flagged) continue;
        // Without an artist the separator goes too, leaving the bare title.
        const QString label = oneLine((t.artist.isEmpty() ? QString() : t.artist + QLatin1String(" - ")) + t.title);
        const QString note = QLatin1String("# ") + fmtTS(t.offset, longForm) + QLatin1Char(' ') + label;
        if (t.filePath.isEmpty()) {
            lines << note + QLatin1String(" (no file: played from a record)");
        } else if (hasControl(t.filePath)) {
            // The path is tested and not cleaned as the label is: with a character replaced it
            // would name another file.
            lines << note + QLatin1String(" (file path left out: it holds a control character)");
        } else {
            // -1 is the customary M3U length for an unknown duration. The path stands alone on the
            // line after it, unchanged.
            lines << QLatin1String("#EXTINF:-1,") + label << t.filePath;
            ++out.withFiles;
        }
    }
    out.text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return out;
}

}  // namespace groovra::ExportTexts
