/*
 * Carries out one export and answers with what was written, what to copy and what to do next.
 * run() checks the settings and the set, has the set log saved, and then either builds a text and
 * writes it to the set folder or hands over to the method for the import CSV, the crate or the
 * cards. A failed write is reported through ok and done, and files lists what did reach the disk.
 */
#include "publish/exports.h"

#include "model/brand.h"
#include "model/loose.h"
#include "model/tracklist_files.h"
#include "platform/platform_words.h"
#include "publish/export_texts.h"
#include "publish/serato_crate.h"
#include "publish/tracklist_card.h"
#include "support/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace groovra {

namespace {

// The outside web pages the steps send the DJ to.
struct Address {
    const char* site;
    const char* url;
};
constexpr Address k1001Tracklists{"1001Tracklists", "https://www.1001tracklists.com"};
constexpr Address kMixcloudUpload{"Mixcloud", "https://www.mixcloud.com/upload/"};
constexpr Address kTransferSite{"TuneMyMusic", kTransfer};

QString url(const Address& a) { return QString::fromLatin1(a.url); }

QString inFolder(const QString& dir, const QString& name) { return QDir(dir).filePath(name); }

bool write(const QString& path, const QByteArray& bytes) { return writeFileAtomic(path, bytes); }

ExportResult refusal(const QString& done) { return ExportResult::failure(done); }

}  // namespace

const QStringList& Exports::kinds() {
    // buttons() keeps this order, so a kind added here also gets a button. It needs a branch in
    // run() too, or the answer is "Unknown export."
    static const QStringList list{
        QStringLiteral("serato"),         QStringLiteral("apple"),   QStringLiteral("tidal"),
        QStringLiteral("spotify"),        QStringLiteral("mixcloud"), QStringLiteral("1001tracklists"),
        QStringLiteral("youtube"),        QStringLiteral("card"),    QStringLiteral("csv"),
        QStringLiteral("m3u")};
    return list;
}

QStringList Exports::buttons() const {
    QStringList out = kinds();
    // The entry is swapped in place, so the other buttons keep their order. indexOf can't return
    // -1 here, because kinds() contains "youtube".
    if (hooks.youtubeConfigured()) out[out.indexOf(QStringLiteral("youtube"))] = QStringLiteral("ytplaylist");
    return out;
}

QStringList Exports::playlistKinds() const {
    QStringList out;
    if (hooks.spotifyConfigured()) out << QStringLiteral("spotify");
    out << QStringLiteral("apple") << QStringLiteral("tidal");
    if (hooks.youtubeConfigured()) out << QStringLiteral("ytplaylist");
    return out;
}

Instant Exports::setDate() const {
    // A set log without a start time falls back to the clock, so names and cards still get a date.
    const std::optional<Instant> t0 = context.setlog().t0();
    return t0 ? *t0 : context.clock->now();
}

// exportCrate cuts the date off this name at the last ", ", so the date has to stay last and hold
// no such separator. A show called "Deep, Late" gives "Deep, Late, " and the date, and still
// splits in the right place.
QString Exports::playlistName() const {
    const QString show = context.settings().look.line1;
    return (show.isEmpty() ? QString::fromLatin1(Brand::displayName) : show) + QStringLiteral(", ") +
           setDate().localText(QStringLiteral("yyyy-MM-dd"));
}

ExportResult Exports::run(const QString& kind) {
    if (!context.settings().exportsOn) return refusal(QStringLiteral("Exports are switched off in Settings."));
    const SetLog& log = context.setlog();
    if (!log.dir() || log.exportTracks().isEmpty()) return refusal(QStringLiteral("No tracks to export."));
    // The save comes before the folder is read because it can move the set to another folder; a
    // path taken earlier could be out of date. The names it returns are what the chapters and CSV
    // branch checks below.
    const QStringList saved = hooks.saveSet();
    const QString dir = *log.dir();
    const QList<Track>& tracks = log.tracks();

    ExportResult r;
    if (kind == QLatin1String("youtube") || kind == QLatin1String("csv")) {
        const bool youtube = kind == QLatin1String("youtube");
        const QString name = QString::fromLatin1(youtube ? TracklistFiles::chaptersName : TracklistFiles::csvName);
        if (youtube) {
            r.copy = log.chaptersText();
            r.done = QStringLiteral("YouTube chapters copied.");
            r.steps = QStringList{QStringLiteral("Open the video in YouTube Studio."),
                                  QStringLiteral("Paste into the description and save.")};
        } else {
            r.done = QStringLiteral("tracklist.csv is in the set folder.");
        }
        // The save above writes this file, so its name missing from the list means the write
        // failed. The chapters stay in copy even then and can still be pasted.
        if (saved.contains(name)) {
            r.files << inFolder(dir, name);
        } else {
            r.ok = false;
            r.done = QStringLiteral("Couldn't write ") + name + QLatin1Char('.');
        }
    } else if (kind == QLatin1String("1001tracklists")) {
        // The text is put in copy before the file is tried, so a full disk still leaves something
        // to paste.
        r.copy = ExportTexts::tracklists1001(tracks);
        r.steps = QStringList{QStringLiteral("Sign in at ") + url(k1001Tracklists) + QStringLiteral(" and choose Submit Tracklist."),
                              QStringLiteral("Paste into the tracklist text box."),
                              QStringLiteral("Check the times and submit.")};
        const QString path = inFolder(dir, QStringLiteral("1001tracklists.txt"));
        if (write(path, r.copy.toUtf8())) {
            r.files << path;
            r.done = QStringLiteral("Tracklist copied in 1001Tracklists layout.");
        } else {
            r.ok = false;
            r.done = QStringLiteral("Couldn't write 1001tracklists.txt.");
        }
    } else if (kind == QLatin1String("mixcloud")) {
        r.copy = ExportTexts::mixcloud(tracks);
        r.done = QStringLiteral("Mixcloud tracklist copied.");
        r.steps = QStringList{QStringLiteral("Upload your recording at ") + url(kMixcloudUpload) + QLatin1Char('.'),
                              QStringLiteral("On the tracklist step, choose to paste a tracklist."),
                              QStringLiteral("Paste, check the times and publish.")};
        const QString text = inFolder(dir, QStringLiteral("mixcloud_tracklist.txt"));
        // Both Mixcloud files are tried even when the first fails. Once false, ok stays false,
        // while done holds the sentence of the latest failure and files has only those written.
        if (write(text, r.copy.toUtf8())) {
            r.files << text;
        } else {
            r.ok = false;
            r.done = QStringLiteral("Couldn't write mixcloud_tracklist.txt.");
        }
        // Sections that cannot be encoded are left out; the tracklist text stands without them.
        std::optional<QByteArray> sections;
        try {
            sections = json::dumpPretty(ExportTexts::mixcloudSections(tracks));
        } catch (const std::exception& e) {
            if (context.log) context.log(QStringLiteral("Mixcloud sections left out: ") + QString::fromUtf8(e.what()));
        }
        if (sections) {
            const QString path = inFolder(dir, QStringLiteral("mixcloud_sections.json"));
            if (write(path, *sections)) {
                r.files << path;
            } else {
                r.ok = false;
                r.done = QStringLiteral("Couldn't write mixcloud_sections.json.");
            }
        }
    } else if (kind == QLatin1String("spotify")) {
        return playlistFile(QStringLiteral("Spotify"));
    } else if (kind == QLatin1String("m3u")) {
        // m3u() gets all tracks and leaves out the flagged ones itself. With 9 paths written and
        // 12 export tracks the sentence says "the 9 of 12 tracks".
        const ExportTexts::M3U m3u = ExportTexts::m3u(tracks, playlistName());
        const qsizetype total = log.exportTracks().size();
        r.steps = QStringList{PlatformWords::adapt("Open playlist.m3u in a player or DJ app on this Mac."),
                              QStringLiteral("Tracks played from records have no file. They are listed in the file as notes.")};
        const QString path = inFolder(dir, QStringLiteral("playlist.m3u"));
        if (write(path, m3u.text.toUtf8())) {
            r.files << path;
            r.done = m3u.withFiles > 0
                         ? QStringLiteral("playlist.m3u is in the set folder, with the %1 of %2 tracks that were played from files.")
                               .arg(m3u.withFiles)
                               .arg(total)
                         : QStringLiteral("playlist.m3u is in the set folder. None of this set's tracks were played from "
                                          "files, so it lists them as notes.");
        } else {
            r.ok = false;
            r.done = QStringLiteral("Couldn't write playlist.m3u.");
        }
    } else if (kind == QLatin1String("serato")) {
        return exportCrate(dir);
    } else if (kind == QLatin1String("card")) {
        return exportCards(dir);
    } else {
        return refusal(QStringLiteral("Unknown export."));
    }
    return r;
}

// Callable without run(), so it repeats the checks for a folder and tracks; the exports switch is
// not looked at here. The service name only changes the steps, and the CSV is the same for each
// service. The folder is asked for again after the possible save, so a set that has just moved
// gets the file in its new place.
ExportResult Exports::playlistFile(const QString& service) {
    const SetLog& log = context.setlog();
    if (!log.dir() || log.exportTracks().isEmpty()) return refusal(QStringLiteral("No tracks to export."));
    // Never into what took the set folder's place: a save moves the set to a folder of its own.
    if (!SetLog::isRealFolder(*log.dir())) hooks.saveSet();
    const QString path = inFolder(*log.dir(), QStringLiteral("playlist_import.csv"));
    if (!write(path, ExportTexts::playlistCSV(log.tracks(), playlistName()).toUtf8()))
        return refusal(QStringLiteral("Couldn't write playlist_import.csv."));
    ExportResult r;
    r.files << path;
    r.done = QStringLiteral("playlist_import.csv is in the set folder.");
    r.steps = QStringList{
        QStringLiteral("Open ") + url(kTransferSite) + QStringLiteral(" and choose Upload file as the source."),
        QStringLiteral("Pick playlist_import.csv."),
        QStringLiteral("Choose ") + service + QStringLiteral(" as the destination and sign in."),
        QStringLiteral("Rare records are often not on ") + service +
            QStringLiteral(". Tracks it can't find are listed at the end.")};
    return r;
}

// Gives each track a path, from its own file first and from the Serato library second, then writes
// the crate into the library or, failing that, into dir. Tracks without a path go to missing and
// don't stop the export as long as one path is found.
ExportResult Exports::exportCrate(const QString& dir) {
    const QString chosen = context.settings().serato.folder;
    const QString folder = chosen.isEmpty() ? hooks.seratoLibrary() : chosen;

    const QList<Track> tracks = context.setlog().exportTracks();
    QSet<QString> titles;
    // Only tracks without a file need looking up. If there are none, titles stays empty and the
    // database isn't opened at all.
    for (const Track& t : tracks)
        if (t.filePath.isEmpty()) titles.insert(Loose::clean(t.title));
    QHash<QString, QString> library;
    if (!folder.isEmpty() && !titles.isEmpty()) {
        QFile file(QDir(folder).filePath(QStringLiteral("database V2")));
        // The size is checked before readAll, so an oversized database isn't loaded into memory. A
        // file that can't be opened, is too large or fails while reading leaves the library empty,
        // and the tracks that needed it end up in missing.
        if (file.open(QIODevice::ReadOnly) && file.size() <= SeratoCrate::kMaxLibraryBytes) {
            const QByteArray bytes = file.readAll();
            if (file.error() == QFileDevice::NoError) library = SeratoCrate::library(bytes, &titles);
        }
    }

    ExportResult r;
    QStringList paths;
    for (const Track& t : tracks) {
        if (!t.filePath.isEmpty()) {
            paths << t.filePath;
        } else if (const auto it = library.constFind(Loose::key(t.artist, t.title)); it != library.constEnd()) {
            paths << *it;
        } else {
            r.missing << t.artist + QStringLiteral(" / ") + t.title;
        }
    }
    if (paths.isEmpty()) {
        r.ok = false;
        r.done = PlatformWords::adapt("None of this set's tracks are in a Serato library on this Mac.");
        return r;
    }
    // A file played twice gets one crate entry, and the count follows: 10 tracks with paths, two
    // of them the same, give "9 of 10 tracks."
    paths.removeDuplicates();
    const QString name = playlistName();
    // Takes what follows the last ", " in the playlist name, which is the date; + 2 skips the
    // separator. The show name stays out of the file name, so its characters can't upset the path,
    // and sets of one date share a crate name.
    const QString crate = QStringLiteral("Groovra ") + name.mid(name.lastIndexOf(QStringLiteral(", ")) + 2);
    const QString file = crate + QStringLiteral(".crate");
    const QByteArray bytes = SeratoCrate::data(paths);
    const QString counts = QStringLiteral("%1 of %2 tracks.").arg(paths.size()).arg(tracks.size());

    // mkpath creates missing parents as well, so without the isDir check a mistyped library folder
    // would be created. If Subcrates can't be made, the write below fails and the code goes on to
    // the set folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        const QDir subcrates(QDir(folder).filePath(QStringLiteral("Subcrates")));
        QDir().mkpath(subcrates.path());
        const QString path = subcrates.filePath(file);
        if (write(path, bytes)) {
            r.files << path;
            r.done = QStringLiteral("Crate written with ") + counts;
            r.steps = QStringList{QStringLiteral("Quit Serato if it's open, then open it again."),
                                  QStringLiteral("The crate \"") + crate + QStringLiteral("\" is in the crates panel on the left.")};
            return r;
        }
    }
    const QString path = inFolder(dir, file);
    if (!write(path, bytes)) {
        r.ok = false;
        r.done = QStringLiteral("Couldn't write ") + file + QLatin1Char('.');
        return r;
    }
    r.files << path;
    r.done = QStringLiteral("Crate file written to the set folder with ") + counts;
    r.steps = QStringList{QStringLiteral("Copy the file into Music/_Serato_/Subcrates on the computer that runs Serato."),
                          QStringLiteral("Open Serato. The crate is in the crates panel on the left.")};
    return r;
}

ExportResult Exports::exportCards(const QString& dir) {
    const SetLog& log = context.setlog();
    TracklistCard::Content content;
    const QString show = context.settings().look.line1;
    content.show = show.isEmpty() ? QString::fromLatin1(Brand::displayName) : show;
    content.date = setDate().localText(QStringLiteral("d MMM yyyy"));
    // Taken over all tracks, as in the text exports, so a time has the same form on the card and
    // in the copied tracklist.
    const bool longForm = TracklistFiles::longForm(log.tracks());
    for (const Track& t : log.exportTracks()) content.rows << TracklistCard::Row{fmtTS(t.offset, longForm), t.artist, t.title};
    content.logo = hooks.logo();
    const QString webDir = hooks.webDir();
    if (!webDir.isEmpty()) content.mark = QDir(webDir).filePath(QStringLiteral("brand/logo-primary@2x.png"));

    TracklistCard::registerFonts(webDir);
    const bool dark = hooks.darkTheme();
    ExportResult r;
    // The theme in use comes first. With dark on, files holds dark square, dark story, light
    // square, light story.
    for (const bool theme : {dark, !dark}) {
        for (const auto& [size, height] : {std::pair{"square", 1080}, std::pair{"story", 1920}}) {
            const QString path = inFolder(dir, QStringLiteral("tracklist_card_%1_%2.png")
                                                   .arg(QLatin1String(size), theme ? QStringLiteral("dark") : QStringLiteral("light")));
            const std::optional<QByteArray> png = TracklistCard::png(content, 1080, height, theme);
            // The first card that can't be drawn or written ends the export, with one sentence for
            // both cases. Earlier cards stay on disk and in files.
            if (!png || !write(path, *png)) {
                r.ok = false;
                r.done = QStringLiteral("The tracklist card couldn't be drawn.");
                return r;
            }
            r.files << path;
        }
    }
    r.done = QStringLiteral("Four tracklist cards are in the set folder.");
    r.steps = QStringList{QStringLiteral("Square (1080 by 1080) is for feed posts, story (1080 by 1920) for stories."),
                          QStringLiteral("Light and dark versions are both there.")};
    return r;
}

}  // namespace groovra
