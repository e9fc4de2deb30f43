/*
 * Pins down the station's state in two forms, the JSON message and the StationView value. A shared
 * table of scenarios builds the same states for the golden comparison and the equality test:
 * settings are edited before the station exists, then actions run on the finished one. The section
 * test works the other way, taking one view, making a single change and listing the sections that
 * differ. Paths under the temporary home vary by harness, so they are replaced or copied across
 * before a comparison.
 */
#include "station_harness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <map>
#include <set>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using Access = StationTestAccess;
using test::Harness;

// A start time whose "h:mm AM" text is the same in every time zone.
Instant localTime(int hour, int minute) {
    // The time is read as local, so the epoch number shifts with the zone: 21:30 at UTC+2 is 19:30
    // UTC, while in a UTC zone it is 21:30 UTC.
    return Instant::fromSecs(double(QDateTime(QDate(2027, 1, 15), QTime(hour, minute), Qt::LocalTime).toSecsSinceEpoch()));
}

Track row(const QString& artist, const QString& title, const QString& key) {
    Track t(artist, title);
    t.key = key;
    return t;
}

// States that between them give every key of the state message a value of each kind.
struct Scenario {
    // Also the lookup key in the golden file, so a renamed scenario needs its line there renamed
    // too.
    const char* name;
    // Edits the settings before the station is built from them.
    std::function<void(AppSettings&)> prepare;
    // Acts on the finished station, once the edited settings are in place.
    std::function<void(Harness&)> make;
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"idle",
         [](AppSettings& s) {
             s.deviceUID.clear();
             // Quotes, a backslash and non-ASCII letters put the JSON escaping to the test.
             s.look.line1 = "Friday \"Night\" \\ Ünïcode";
             s.theme = "dark";
             // Nothing but blanks, against the real token of the next scenario.
             s.discogsToken = " \t ";
         },
         [](Harness&) {}},
        {"every integration on",
         [](AppSettings& s) {
             s.chat.enabled = true;
             s.chat.supportOn = true;
             s.live = {};
             s.live.enabled = true;
             s.live.handle = "owl";
             s.live.relayURL = " https://relay.example/ ";
             s.live.qrOn = true;
             s.collection.enabled = true;
             s.b2b.enabled = true;
             s.b2b.dj2 = "Guest";
             s.exportsOn = false;
             s.discogsToken = "tok";
             s.source = "serato";
         },
         [](Harness& h) {
             // What the start hands the services; the Kick account learns its relay here.
             h->applyIntegrations(std::nullopt);
             h.collection->owned.resize(3);
             Access::setLastManual(*h, Track("Hand", "Made"));
             h->switchDJ(2);
         }},
        {"running set with a correction under way",
         [](AppSettings& s) {
             s.b2b.enabled = true;
             s.b2b.dj1 = "Ann";
             s.b2b.dj2 = "Ben";
         },
         [](Harness& h) {
             const Instant t0 = localTime(21, 30);
             // The clock moves before the set starts, so both share t0 and the offsets below count
             // from 21:30. The first row, 125.25 seconds later, falls at 21:32:05.25.
             h.clock().setWall(t0);
             h->startSet(t0, "manual");
             Track flagged = row("Björk", "Jóga — \"Live\"", "k1");
             flagged.origTitle = "Wrong / Title";
             flagged.flagged = true;
             flagged.dj = "Ann";
             h->setlog().add(flagged, t0 + 125.25);
             Track plain = row("Second", "Track", "k2");
             plain.label = "Label";
             plain.year = "1999";
             plain.catno = "CAT 1";
             plain.art = "https://covers.example/x/1.jpg";
             plain.source = "shazam";
             h->setlog().add(plain, t0 + 1800);
             Track late = row("Late", "Hours", "k3");
             late.origArtist = "Orig";
             // 3723.5 seconds is 1:02:03.5, so this row lies past the first hour of the set.
             h->setlog().add(late, t0 + 3723.5);
             h->primeFromSet();  // the newest row is the current track, as after a restart
             h->startAudio();
             Access::setLevel(*h, -12.35f);
             // 3730.125 - 3723.5 leaves the newest row 6.625 seconds old.
             h.clock().setWall(t0 + 3730.125);
             h->show(Track("On", "Screen"));
             h.clock().advance(12.5);
             Track cand = row("Cand", "Idate", "discogs:5");
             cand.source = "discogs";
             Track other = row("Other", "One", "shazam:9");
             other.source = "shazam";
             other.art = "https://covers.example/y.jpg";
             Access::setPendingFix(*h, 0);
             Access::setCandidates(*h, {cand, other});
             Access::setSuggestion(*h, row("Sugg", "Estion", "s:1"));
         }},
        {"ended set, current track not logged",
         [](AppSettings&) {},
         [](Harness& h) {
             // Seven minutes past midnight is 12:07 AM on a twelve-hour clock, and the row added
             // 61 seconds later falls at 12:08:01.
             const Instant t0 = localTime(0, 7);
             h.clock().setWall(t0);
             h->startSet(t0, "manual");
             h->setlog().add(row("Only", "Row", "k1"), t0 + 61);
             h->endSet("manual");
             // This key matches no logged row; the only one there has k1.
             Track current = row("Not", "Logged", "elsewhere");
             current.clock = "00:09:00";
             Access::setCurrent(*h, current);
             Access::setPendingFix(*h, 4);
             h->review().done(true);
         }},
    };
    return all;
}

// The message as the control page gets it, with the temporary home named the same way
// in every run.
std::string message(Harness& h) {
    // The swap is made on the finished text, so it reaches the path under whichever key it
    // appears.
    return Station::jsonString(h->stateJSON()).replace(h.dir.path(), QStringLiteral("$HOME")).toStdString();
}

// The state message as it was before it became the view's encoding, kept byte for byte.
TEST(StationView, TheStateMessageStaysAsItWas) {
    QFile file(test::dataPath(QStringLiteral("core/station/golden/state_messages.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<std::string, std::string> golden;
    // The file holds pairs of lines, a scenario name and then its message, and trimming takes off
    // the line ends. A stray blank line would shift all the pairs after it.
    while (!file.atEnd()) {
        const QByteArray name = file.readLine().trimmed();
        golden[name.toStdString()] = file.readLine().trimmed().toStdString();
    }
    for (const Scenario& s : scenarios()) {
        Harness h(s.prepare);
        s.make(h);
        // Checked first because indexing a missing name would insert an empty string and hide the
        // real cause.
        ASSERT_TRUE(golden.count(s.name)) << s.name;
        EXPECT_EQ(message(h), golden[s.name]) << s.name;
    }
}

// The one key added since: there only while the set's files cannot be written.
TEST(StationView, ASaveProblemIsSentWhileItLasts) {
    Harness h;
    h->startSet(h.now(), "manual");
    EXPECT_FALSE(h->stateJSON().contains("save_problem"));
    const QString csv = *h->setFolder() + "/tracklist.csv";
    // A folder now sits at the file's path, so the next write of tracklist.csv fails whatever
    // rights the user has.
    ASSERT_TRUE(QFile::remove(csv) && QDir().mkpath(csv));
    h->setlog().add(row("A", "a", "k"), h.now());
    const std::string text = Station::jsonString(h->stateJSON()).toStdString();
    // The text is matched up to the colon, leaving out the reason that follows. The match also
    // fixes the key's place, right after reviewed.
    EXPECT_NE(text.find(R"("reviewed":false,"save_problem":"Couldn't write tracklist.csv: )"), std::string::npos)
        << text;
    // With the folder gone the path is free again, and the save that comes with the next row
    // clears the problem.
    ASSERT_TRUE(QDir(csv).removeRecursively());
    h->setlog().add(row("B", "b", "k2"), h.now());
    EXPECT_FALSE(h->stateJSON().contains("save_problem"));
}

TEST(StationView, EqualStatesGiveEqualViews) {
    for (const Scenario& s : scenarios()) {
        Harness a(s.prepare), b(s.prepare);
        s.make(a);
        s.make(b);
        StationView va = a->view(), vb = b->view();
        // Asking twice without a change in between must give the same value, so taking a view may
        // not alter what it shows.
        EXPECT_EQ(va, a->view()) << s.name;
        // Copied only when the first view has a folder; if the second alone had one, the
        // comparison below would still fail.
        if (va.rows.dir) vb.rows.dir = QString(*va.rows.dir);  // each harness has its own home
        vb.desk.supportFolder = va.desk.supportFolder;
        vb.desk.defaultSetsFolder = va.desk.defaultSetsFolder;
        vb.desk.setsRoot = va.desk.setsRoot;
        EXPECT_EQ(va, vb) << s.name;
    }
}

// Compares six sections and leaves out the desk, so a change seen only there gives an empty set.
std::set<std::string> changedSections(const StationView& a, const StationView& b) {
    std::set<std::string> out;
    if (a.header != b.header) out.insert("header");
    if (a.input != b.input) out.insert("input");
    if (a.rows != b.rows) out.insert("rows");
    if (a.fix != b.fix) out.insert("fix");
    if (a.b2b != b.b2b) out.insert("b2b");
    if (a.integrations != b.integrations) out.insert("integrations");
    return out;
}

// Each case gets a new harness, so changes never add up between cases. The exact set is compared:
// an extra section fails just as a missing one does.
TEST(StationView, EachSectionChangesOnlyWithItsInputs) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> change;
        std::set<std::string> sections;
    };
    const Case cases[] = {
        {"pause", [](Harness& h) { h->togglePause(); }, {"header"}},
        {"theme", [](Harness& h) { h.change([](AppSettings& s) { s.theme = "light"; }); }, {"header"}},
        {"card on the overlay", [](Harness& h) { h->show(Track("On", "Air")); }, {"header"}},
        {"level", [](Harness& h) { Access::setLevel(*h, -20.0f); }, {"input"}},
        {"a new row", [](Harness& h) { h->setlog().add(row("New", "Row", "k9"), h.now()); }, {"rows"}},
        {"time passes", [](Harness& h) { h.clock().advance(1); }, {"rows"}},
        {"current track", [](Harness& h) { h->primeFromSet(); }, {"rows"}},
        {"the set cannot be saved",
         [](Harness& h) {
             // A folder where a file should be written.
             const QString csv = *h->setFolder() + "/tracklist.csv";
             // ASSERT_TRUE returns from this lambda only; the comparison after the change still
             // runs.
             ASSERT_TRUE(QFile::remove(csv) && QDir().mkpath(csv));
             h->setlog().save();
         },
         {"rows"}},
        {"correction",
         [](Harness& h) {
             Access::setPendingFix(*h, 0);
             Access::setCandidates(*h, {row("Cand", "Idate", "c")});
         },
         {"fix"}},
        {"suggestion", [](Harness& h) { Access::setSuggestion(*h, row("Sugg", "Estion", "s")); }, {"fix"}},
        {"DJ switch", [](Harness& h) { h->switchDJ(std::nullopt); }, {"b2b"}},
        {"last manual entry", [](Harness& h) { Access::setLastManual(*h, Track("Hand", "Made")); }, {"integrations"}},
        {"chat off", [](Harness& h) { h.change([](AppSettings& s) { s.chat.enabled = false; }); }, {"integrations"}},
    };
    for (const Case& c : cases) {
        Harness h([](AppSettings& s) {
            s.b2b.enabled = true;
            s.b2b.dj2 = "Guest";
            // Chat has to start on, or the case that switches it off would change nothing.
            s.chat.enabled = true;
        });
        h->startAudio();
        h->startSet(h.now(), "manual");
        h->setlog().add(row("First", "Row", "k1"), h.now() + 10);
        // Taken once audio, set and first row are in place, so none of that setup shows up as a
        // difference.
        const StationView before = h->view();
        c.change(h);
        EXPECT_EQ(changedSections(before, h->view()), c.sections) << c.name;
    }
}

}  // namespace
}  // namespace groovra
