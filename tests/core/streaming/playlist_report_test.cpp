/*
 * Checks the playlist report, the making of a playlist and its description as a Station offers
 * them, down to the sentences a user reads. `Playing` sets up a Station with a scripted Apple
 * Music service and fills its set log; a test then scripts that service, calls report or create by
 * kind and compares the JSON or the ExportResult. A report passes its refusals, asks the service
 * whether it is ready and only then looks up the unflagged tracks, while create takes ids directly
 * and never asks for readiness. The last test keeps the program's own service and also goes
 * through the HTTP route.
 */
#include "scripted_streaming.h"
#include "streaming/apple_music_service.h"

#include "station_harness.h"
#include "net/api_client.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;
using test::ScriptedStreaming;

// A Station whose Apple Music slot holds a scripted service, or the program's own when
// `scripted` is false.
struct Playing {
    explicit Playing(bool scripted = true, const std::function<void(AppSettings&)>& prepare = {})
        : h(prepare, [this, scripted](StationServices& s) {
              if (!scripted) return;
              auto fake = std::make_unique<ScriptedStreaming>();
              // Taken before the move: the Station's services own the object from then on, and the
              // test keeps scripting it through this plain pointer.
              service = fake.get();
              s.appleMusic = std::move(fake);
          }) {}

    // A set of tracks (artist, title, offset); `flagged` marks some as wrong.
    void set(const QList<Track>& tracks) {
        h->startSet(std::nullopt, QStringLiteral("manual"));
        QList<std::pair<Track, double>> records;
        for (const Track& t : tracks) records.append({t, t.offset});
        h->setlog().insertAll(records);
        // Log entries and input are paired by index, so the tracks must be given in the order in
        // which the log holds them. The flag is put on afterwards by replacing the entry.
        for (qsizetype i = 0; i < h->setlog().tracks().size(); ++i) {
            Track t = h->setlog().tracks()[i];
            if (tracks[i].flagged && !t.flagged) {
                t.flagged = true;
                h->setlog().replace(i, t);
            }
        }
    }
    json::Json report(const QString& kind) { return test::finish(h->services().playlists->report(kind)); }
    ExportResult create(const QString& kind, const QStringList& ids) {
        return test::finish(h->services().playlists->create(kind, ids));
    }
    QString description() const { return h.station->services().playlists->playlistDescription(); }

    // Must stay declared before `h`. Members are initialised in this order, and the lambda handed
    // to `h` sets this pointer while the Station is built; declared after `h`, the nullptr here
    // would wipe it. It stays null when `scripted` is false.
    ScriptedStreaming* service = nullptr;
    Harness h;
};

// `offset` is in seconds from the start of the set: 65 is printed as "01:05" in a description.
Track at(const QString& artist, const QString& title, double offset, bool flagged = false, const QString& isrc = {}) {
    Track t(artist, title);
    t.offset = offset;
    t.flagged = flagged;
    t.isrc = isrc;
    return t;
}

// The complete answer, so a report with one key too many fails the comparison as well.
json::Json refused(const char* error) { return json::Json{{"ok", false}, {"error", error}}; }

// Where a case sets up several reasons to refuse at once, the sentence shows which check comes
// first. "Apple" with exports off, no tracks and a service that is not ready answers only "Unknown
// service."
TEST(PlaylistReport, RefusesInOrder) {
    struct Case {
        const char* name;
        QString kind;
        bool exportsOn;
        QList<Track> tracks;
        QString notReady;
        json::Json expected;
    };
    const QList<Track> one{at("A", "B", 10)};
    json::Json connect = refused("Sign in to Apple Music first.");
    // Of the refusals here, only the one for readiness names a service to connect, so the others
    // must come without this key.
    connect["connect"] = "apple";
    const Case cases[] = {
        {"a kind differing in case is unknown", "Apple", false, {}, "x", refused("Unknown service.")},
        {"no kind", "", true, one, "", refused("Unknown service.")},
        {"exports off before no tracks", "apple", false, {}, "x", refused("Exports are switched off in Settings.")},
        {"no tracks before readiness", "apple", true, {}, "x", refused("No tracks to export.")},
        {"flagged tracks are not exported", "apple", true, {at("A", "B", 10, true)}, "x", refused("No tracks to export.")},
        {"not ready: its sentence and the kind to connect", "apple", true, one, "Sign in to Apple Music first.", connect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing p(true, [&](AppSettings& s) { s.exportsOn = c.exportsOn; });
        p.set(c.tracks);
        // "x" stands ready in the earlier refusals too: it would turn up in the answer if
        // readiness were asked before the other checks.
        p.service->notReady = c.notReady;
        EXPECT_EQ(p.report(c.kind), c.expected);
        // Nothing is looked up before the service is ready.
        EXPECT_TRUE(p.service->calls.filter(QStringLiteral("search")).isEmpty());
    }
}

TEST(PlaylistReport, CreateNeedsOnlyAKnownKindAndAnId) {
    // Exports off, no set, a service that says it is not ready: the playlist is still made.
    Playing p(true, [](AppSettings& s) {
        s.exportsOn = false;
        s.look.line1 = QStringLiteral("Friday Dig");
    });
    p.service->notReady = QStringLiteral("Sign in first.");
    p.service->link = QStringLiteral("https://music.example/p/1");
    // Only the start of the name is checked against the settings; the whole name comes from the
    // export service and is reused in the expected sentences.
    const QString name = p.h->services().exports->playlistName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("Friday Dig, ")));

    // Empty ids are dropped, while a repeated id and a single blank are kept: four ids go in and
    // three reach the service. The order stays as given.
    const ExportResult made = p.create(QStringLiteral("apple"), {"a", "", "a", " "});
    EXPECT_TRUE(made.ok);
    // The 3 comes from the ids handed over, since the scripted service's `confirmed` is still 0
    // here.
    EXPECT_EQ(made.done, "Done. \"" + name + "\" is in your Apple Music library with 3 tracks.");
    EXPECT_EQ(made.link, "https://music.example/p/1");
    EXPECT_TRUE(made.steps.isEmpty() && made.files.isEmpty() && made.missing.isEmpty() && made.copy.isEmpty());
    ASSERT_EQ(p.service->made.size(), 1u);
    EXPECT_EQ(p.service->made[0].ids, QStringList({"a", "a", " "}));
    EXPECT_EQ(p.service->made[0].name, name);
    // The service has a "not ready" sentence set, so a readiness check inside create would both
    // show up in `calls` and stop the playlist.
    EXPECT_FALSE(p.service->calls.contains(QStringLiteral("ready")));

    EXPECT_EQ(p.create(QStringLiteral("apple"), {"a"}).done,
              "Done. \"" + name + "\" is in your Apple Music library with 1 tracks.");
    // Once the empty ids are gone nothing is left, which counts the same as an empty list.
    EXPECT_EQ(p.create(QStringLiteral("apple"), {"", "", ""}), ExportResult::failure("No tracks were picked."));
    EXPECT_EQ(p.create(QStringLiteral("apple"), {}), ExportResult::failure("No tracks were picked."));
    EXPECT_EQ(p.create(QStringLiteral("Apple"), {"a"}), ExportResult::failure("Unknown service."));
    // Only the two calls with a usable id got as far as the service; the three refusals ended
    // before it.
    EXPECT_EQ(p.service->made.size(), 2u);
}

TEST(PlaylistReport, CountsTheRowsOfAReport) {
    Playing p(true, [](AppSettings& s) { s.look.line1 = QStringLiteral("Show"); });
    QList<Track> tracks;
    for (int n = 0; n < 12; ++n) {
        const QString artist = QStringLiteral("Artist %1").arg(n);
        const QString title = QStringLiteral("Title %1").arg(n);
        tracks << at(artist, title, 60.0 * n);
        // 0-6 match by name, 7-9 offer a hit by the same artist, 10-11 find nothing.
        if (n < 7) p.service->byName[artist + u'|' + title] = {{QStringLiteral("id%1").arg(n), artist, title}};
        else if (n < 10) p.service->byName[artist + u'|' + title] = {{QStringLiteral("id%1").arg(n), artist, "Other"}};
    }
    // It lies after the other tracks, the last of which is at 660 seconds, so leaving it out does
    // not shift their row numbers.
    tracks << at("Wrong", "Record", 900, true);  // flagged: not in the report
    p.set(tracks);

    const json::Json report = p.report(QStringLiteral("apple"));
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["service"], "Apple Music");
    EXPECT_EQ(report["kind"], "apple");
    EXPECT_EQ(report["name"], json::utf8(p.h->services().exports->playlistName()));
    // 7 + 3 + 2 gives the 12 rows below; a flagged track that slipped in would raise one of these
    // counts.
    EXPECT_EQ(report["matched"], 7);
    EXPECT_EQ(report["possible"], 3);
    EXPECT_EQ(report["missing"], 2);
    ASSERT_EQ(report["rows"].size(), 12u);
    for (int n = 0; n < 12; ++n) EXPECT_EQ(report["rows"][size_t(n)]["i"], n);
    // Track 8 was offered one hit with the right artist and the title "Other", so it is only
    // possible, but that hit is already picked.
    EXPECT_EQ(report["rows"][8]["pick"], "id8");
    std::vector<std::string> keys;
    // Collected in the order of the answer and compared as a list, so a reordered key fails as
    // well as a new or missing one.
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "service", "kind", "name", "rows", "matched", "possible", "missing"}));

    // A service that could not be asked refuses the report in one sentence, without rows,
    // even when only a later look-up failed.
    p.service->failure = fail(QStringLiteral("Couldn't reach Apple Music. Check the internet connection and try again."));
    p.service->failFrom = 5;
    EXPECT_EQ(p.report(QStringLiteral("apple")),
              (json::Json{{"ok", false}, {"error", "Couldn't reach Apple Music. Check the internet connection and try again."}}));

    // A refused sign-in says where to connect again, as a signed-out service does.
    const char* refusedSignIn =
        "Apple Music refused the sign-in. Connect Apple Music again in Settings, on the Sets tab, then press the button again.";
    p.service->failure = fail(QString::fromUtf8(refusedSignIn));
    // Only the sentence differs from the failure before, yet this answer gains `connect`. The
    // wording of a refused sign-in thus matters to the report and cannot be changed in one place
    // alone.
    EXPECT_EQ(p.report(QStringLiteral("apple")),
              (json::Json{{"ok", false}, {"error", refusedSignIn}, {"connect", "apple"}}));
}

TEST(PlaylistReport, DescriptionTimesAndCut) {
    // "é" as a letter and a combining accent: two code units, one character.
    const QString e = QStringLiteral("e\u0301");
    // `n` counts characters, not code units. For 889 of them the line has 899 characters but a
    // QString size of 1788, so a limit measured with size() would reject it.
    const auto of = [](const QString& unit, int n) { return unit.repeated(n); };
    struct Case {
        const char* name;
        QList<Track> tracks;
        QString expected;
    };
    // A line fits while the text so far, one line break and the line come to at most 900, and the
    // first line pays for a break too. So 0 + 1 + 899 fits and 0 + 1 + 900 does not. In the last
    // case the lines have 449 and 450 characters: 449 + 1 + 450 is exactly 900. When no line fits,
    // the text is just the break and the count.
    const Case cases[] = {
        {"no exported tracks", {at("A", "B", 10, true)}, ""},
        {"a short set", {at("A", "B", 65), at("C", "D", 3599)}, "01:05 A - B\n59:59 C - D"},
        {"a track at the hour makes every line long", {at("A", "B", 65), at("C", "D", 3600)},
         "0:01:05 A - B\n1:00:00 C - D"},
        {"a flagged track past the hour does too", {at("A", "B", 65), at("C", "D", 4000, true)}, "0:01:05 A - B"},
        // "00:00 " + artist + " - " + title: 9 characters besides the names.
        {"a first line of 899 characters fits", {at(of(e, 889), "X", 0)}, "00:00 " + of(e, 889) + " - X"},
        {"a first line of 900 does not", {at(of(e, 890), "X", 0), at("A", "B", 1)}, "\nand 2 more"},
        {"two lines filling exactly 900", {at(of(e, 439), "X", 0), at(of(e, 440), "X", 1), at("A", "B", 2)},
         "00:00 " + of(e, 439) + " - X\n00:01 " + of(e, 440) + " - X\nand 1 more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing p;
        p.set(c.tracks);
        EXPECT_EQ(p.description(), c.expected);
    }

    // 200 tracks: whole lines in order, at most 900 characters, then the count left out.
    Playing p;
    QList<Track> tracks;
    QStringList lines;
    for (int n = 0; n < 200; ++n) {
        tracks << at(QStringLiteral("Artist %1").arg(n), QStringLiteral("A Title %1").arg(n), 15.0 * n);
        // The last offset is 199 * 15 = 2985 seconds, less than an hour, so the lines keep the
        // short time form.
        lines << fmtTS(15.0 * n) + QStringLiteral(" Artist %1 - A Title %1").arg(n);
    }
    p.set(tracks);
    const QString text = p.description();
    // The last line break parts the kept lines from the "and N more" tail, so `cut` is also the
    // length of the kept text.
    const qsizetype cut = text.lastIndexOf(u'\n');
    const QStringList kept = text.left(cut).split(u'\n');
    EXPECT_EQ(kept, lines.mid(0, kept.size()));
    EXPECT_LE(cut, 900);
    // Together with the limit above this proves the cut is as late as possible: a break and the
    // next whole line would no longer fit. Names and times are plain ASCII here, so size() equals
    // the number of characters.
    EXPECT_GT(cut + 1 + lines[kept.size()].size(), 900);
    EXPECT_EQ(text.mid(cut), QStringLiteral("\nand %1 more").arg(200 - kept.size()));

    // The description is what a new playlist gets.
    p.create(QStringLiteral("apple"), {"a"});
    ASSERT_EQ(p.service->made.size(), 1u);
    EXPECT_EQ(p.service->made[0].description, text);
}

TEST(PlaylistReport, CreationFailuresInTheUsersWords) {
    struct Case {
        const char* name;
        // Set when create fails outright. It is kept apart from `stopped`, where the service
        // answers with a playlist that is only partly filled.
        std::optional<Failure> refusal;
        QString stopped;  // the playlist was made, and adding its tracks stopped
        const char* done;
        QStringList steps;
        const char* link;
    };
    const Case cases[] = {
        {"the privacy notice", fail(AppleMusicService::privacyNotice), {},
         "Apple Music needs you to accept its privacy notice first.",
         {"Open the Music app.", "Accept the Apple Music notice it shows.", "Come back and press Apple Music again."}, ""},
        {"any other failure: its sentence after the service's name",
         fail(QStringLiteral("Apple Music answered 201 and no playlist id.")), {},
         "Apple Music didn't take the playlist: Apple Music answered 201 and no playlist id.", {}, ""},
        // Pressing again would make a second playlist: the sentence says this one exists.
        {"made, but not every track went in", std::nullopt, QStringLiteral("no connection."),
         "\"NAME\" is in your Apple Music library, but Apple Music confirmed only 2 of 3 tracks: no "
         "connection. Open the playlist to see what is in it; making it again would make a second one.",
         {}, "https://music.example/p/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing p(true, [](AppSettings& s) { s.look.line1 = QStringLiteral("Show"); });
        p.set({at("A", "B", 10)});
        const QString name = p.h->services().exports->playlistName();
        // With a refusal the scripted service returns before it builds its answer, so the link,
        // `stopped` and `confirmed` set below reach only the last case. That is why the first two
        // expect an empty link.
        p.service->refusal = c.refusal;
        p.service->link = QStringLiteral("https://music.example/p/1");
        p.service->stopped = c.stopped;
        p.service->confirmed = 2;
        const ExportResult r = p.create(QStringLiteral("apple"), {"a", "b", "c"});
        // Even the playlist that was made counts as not ok when tracks are unconfirmed; the link
        // still comes along, so the user can open it. Its "2 of 3" is `confirmed` against the
        // number of ids passed in.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.done, QString::fromUtf8(c.done).replace(QStringLiteral("NAME"), name));
        EXPECT_EQ(r.steps, c.steps);
        EXPECT_EQ(r.link, c.link);
    }
}

TEST(PlaylistReport, AppleMusicOnLinuxGivesTheImportFile) {
    // No scripted service is put in, so `p.service` is null throughout this test and must not be
    // used.
    Playing p(false);
    p.set({at("A", "B", 10)});
    json::Json connect = refused("Apple Music isn't available on Linux.");
    connect["connect"] = "apple";
    EXPECT_EQ(p.report(QStringLiteral("apple")), connect);
    EXPECT_EQ(p.create(QStringLiteral("apple"), {"a"}),
              ExportResult::failure("Apple Music didn't take the playlist: Apple Music isn't available on Linux."));
    // The kind is still offered although report and create both refuse it, because the route below
    // has a file to give for it.
    EXPECT_TRUE(p.h->services().exports->playlistKinds().contains(QStringLiteral("apple")));

    // The route turns the sign-in answer into the playlist import file.
    HTTPRequest r;
    r.method = QStringLiteral("POST");
    r.path = QStringLiteral("/api/playlist/report");
    r.loopback = true;
    r.headers["x-groovra-key"] = test::kControlKey;
    r.body = R"({"kind":"apple"})";
    std::optional<HTTPResponse> got;
    // The answer comes through the callback, possibly after handle() has returned, so `got` has to
    // outlive the wait that follows.
    p.h->handle(r, [&got](HTTPResponse response) { got = std::move(response); });
    ASSERT_TRUE(test::runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->status, 200);
    const json::Json answer = *json::parse(got->body);
    // The same report called directly is refused with ok false; through the route it becomes a
    // success, and `fallback` marks that a file was given in place of a report.
    EXPECT_EQ(answer["fallback"], true);
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["done"], "playlist_import.csv is in the set folder.");
    ASSERT_EQ(answer["files"].size(), 1u);
    // Only the end of the path is compared, as the set folder in front of it is not fixed by this
    // test.
    EXPECT_TRUE(QString::fromStdString(answer["files"][0]).endsWith(QStringLiteral("/playlist_import.csv")));
}

}  // namespace
}  // namespace groovra
