// Prints how long the exports take for a set of 300 tracks: each text kind (with the set log's
// save that comes first), the Serato crate against a 20,000-record library, one story card and
// all four cards. Figures are medians of several rounds.
#include "model/app_settings.h"
#include "model/set_log.h"
#include "publish/exports.h"
#include "publish/serato_crate.h"
#include "publish/tracklist_card.h"
#include "support/clock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace groovra;

namespace {

// Builds a set of 300 tracks and a library file in a temporary directory, then times the exports
// on them. The text kinds, the crate and the four cards go through Exports::run, while the single
// card is drawn directly from prepared content. Exports reaches settings, set log and paths
// through lambdas that refer to locals of main, so those must outlive its calls. Every timed call
// also feeds one shared ok flag, which decides the exit code. Here, every fourth track gets a file
// path, and track 7 gets the code "GBABC9800007".
Track sample(int i) {
    Track t(QStringLiteral("Artist Name %1 & Friends").arg(i), QStringLiteral("A Longer Title, Part %1 (Extended Mix)").arg(i));
    t.album = QStringLiteral("Compilation Volume %1").arg(i % 17);
    t.label = QStringLiteral("Label Records");
    t.isrc = QStringLiteral("GBABC98%1").arg(i, 5, 10, QLatin1Char('0'));
    if (i % 4 == 0) t.filePath = QStringLiteral("/Users/dj/Music/Track %1.aiff").arg(i);
    return t;
}

// Runs the work `rounds` times and returns the middle time in milliseconds, so one slow first
// round hardly shows. 15 rounds take index 7 of the sorted times; an even count takes the upper of
// the two middle ones. `rounds` must be at least 1.
double median(int rounds, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Returns the whole database as bytes: a version chunk, then one "otrk" chunk per record with the
// field chunks nested inside it.
QByteArray library(int records) {
    using SeratoCrate::chunk;
    using SeratoCrate::utf16;
    QByteArray db = chunk("vrsn", utf16(QStringLiteral("2.0/Serato Scratch LIVE Database")));
    for (int i = 0; i < records; ++i) {
        // Each record as Serato stores it, with the fields the crate export does not read.
        QByteArray fields = chunk("ttyp", utf16(QStringLiteral("mp3")));
        fields += chunk("pfil", utf16(QStringLiteral("Users/dj/Music/Library/Some Folder/Track %1.mp3").arg(i)));
        // Title and artist follow the same patterns as sample(), so records 0 to 299 carry the
        // names of the set's tracks.
        fields += chunk("tsng", utf16(QStringLiteral("A Longer Title, Part %1 (Extended Mix)").arg(i)));
        fields += chunk("tart", utf16(QStringLiteral("Artist Name %1 & Friends").arg(i)));
        fields += chunk("talb", utf16(QStringLiteral("Compilation Volume %1").arg(i % 17)));
        fields += chunk("tgen", utf16(QStringLiteral("House")));
        fields += chunk("tlen", utf16(QStringLiteral("06:12.00")));
        fields += chunk("tbpm", utf16(QStringLiteral("124.00")));
        db += chunk("otrk", fields);
    }
    return db;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform plugin when constructed.
    // A value already set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TracklistCard::registerFonts(QStringLiteral(GROOVRA_SOURCE_DIR "/resources/web"));

    QTemporaryDir tmp;
    ManualClock clock;
    AppSettings settings;
    settings.look.line1 = QStringLiteral("Friday Dig");
    SetLog setlog(tmp.filePath(QStringLiteral("sets")), clock);
    const Instant t0 = clock.now();
    setlog.start(t0, QStringLiteral("bench"));
    QList<std::pair<Track, double>> records;
    // Offsets start at 30 and grow by 41.3, so the last of the 300 is 12378.7.
    for (int i = 0; i < 300; ++i) records.append({sample(i), 30.0 + 41.3 * i});
    setlog.insertAll(records);

    const QString serato = tmp.filePath(QStringLiteral("Music/_Serato_"));
    QDir().mkpath(serato);
    QFile db(QDir(serato).filePath(QStringLiteral("database V2")));
    // The order matters: the file is opened first, and only then is the library built and written.
    // A failed write returns -1 and ends the run.
    if (!db.open(QIODevice::WriteOnly) || db.write(library(20000)) < 0) return 1;
    // Closing flushes QFile's buffer, so the crate export finds the complete file.
    db.close();

    ControllerContext context;
    context.settings = [&]() -> const AppSettings& { return settings; };
    context.setlog = [&]() -> const SetLog& { return setlog; };
    context.clock = &clock;
    Exports exports(context);
    exports.hooks.saveSet = [&] { return setlog.save(); };
    // Points the crate export at the generated library in the temporary directory.
    exports.hooks.seratoLibrary = [&] { return serato; };
    exports.hooks.webDir = [] { return QStringLiteral(GROOVRA_SOURCE_DIR "/resources/web"); };

    bool ok = true;
    double textsMax = 0;
    for (const char* kind : {"youtube", "csv", "1001tracklists", "mixcloud", "spotify", "m3u"}) {
        // The export stands before `&& ok`, so it still runs and is timed after an earlier
        // failure, and a failure once noted stays noted.
        const double ms = median(15, [&] { ok = exports.run(QString::fromLatin1(kind)).ok && ok; });
        std::printf("  %-15s %7.2f ms\n", kind, ms);
        textsMax = std::max(textsMax, ms);
    }
    QString crateDone;
    const double crate = median(7, [&] {
        const ExportResult r = exports.run(QStringLiteral("serato"));
        ok = r.ok && ok;
        crateDone = r.done;
    });
    std::printf("  crate           %7.2f ms (%s)\n", crate, qPrintable(crateDone));

    TracklistCard::Content content;
    content.show = settings.look.line1;
    content.date = QStringLiteral("3 May 2024");
    // The rows are collected outside the timing, so the single card's figure covers only
    // TracklistCard::png.
    for (const Track& t : setlog.exportTracks()) content.rows << TracklistCard::Row{fmtTS(t.offset, true), t.artist, t.title};
    const double card = median(7, [&] { ok = TracklistCard::png(content, 1080, 1920, false).has_value() && ok; });
    const double cards4 = median(5, [&] { ok = exports.run(QStringLiteral("card")).ok && ok; });

    // Checked after all measurements: lines already printed stay, but the summary line is withheld
    // and the exit code is 1.
    if (!ok) {
        std::printf("bench_export: an export failed\n");
        return 1;
    }
    // The targets are only printed. A figure above its target does not change the exit code.
    std::printf("  targets: texts <= 100 ms each, crate <= 250 ms, one card <= 250 ms, four cards <= 1000 ms\n");
    std::printf("bench_export: texts_max_ms=%.1f crate_ms=%.1f card_ms=%.1f cards4_ms=%.1f\n", textsMax, crate, card, cards4);
    return 0;
}
