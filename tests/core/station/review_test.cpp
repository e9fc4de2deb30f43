/*
 * Exercises the review side of a set: adding, editing, moving and merging rows, marking the set
 * reviewed, and reading typed times. The tests advance the Harness's clock themselves, so offsets
 * and the set's end are exact numbers. Rows come from threeRows, changes go through review() or
 * the control API, and titles() turns the result into short texts to compare. Some tests also read
 * the tracklist file or the recorded events.
 */
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;
using test::Listener;
using Kind = StationEvent::Kind;

// A set of three typed records at 0, 60 and 120 seconds.
void threeRows(Harness& h) {
    for (const char* title : {"One", "Two", "Three"}) {
        h->accept(Track("A", title), h.now(), true);
        h.clock().advance(60);
    }
}

QStringList titles(Harness& h) {
    QStringList out;
    for (const Track& t : h->tracks()) out << t.title + "@" + QString::number(t.offset);
    return out;
}

// The change is measured against the old offset of 60. 60.4 and 59.6 differ by 0.4 and leave the
// row where it was; 60.5 and 59.5 differ by exactly 0.5, which a double holds without rounding,
// and count as a retime.
TEST(Review, RetimingNeedsHalfASecondOrMore) {
    struct Case {
        double offset;
        QStringList after;
    };
    const Case cases[] = {
        {60.4, {"One@0", "Two@60", "Three@120"}},
        {59.6, {"One@0", "Two@60", "Three@120"}},
        {60.5, {"One@0", "Two@60.5", "Three@120"}},
        {59.5, {"One@0", "Two@59.5", "Three@120"}},
        {150, {"One@0", "Three@120", "Two@150"}},  // moved into time order
    };
    for (const Case& c : cases) {
        Harness h(test::freePort);
        h->startServer();
        Listener control(h->port(), "/?k=k3yk3yk3yk3y");
        threeRows(h);
        h.fixUnderWay(2);
        ASSERT_EQ(h->candidates().size(), 1);
        control.ofType("state");
        // What arrived before the edit is dropped, so a state message or an event found afterwards
        // comes from the edit itself.
        control.messages.clear();
        h.events.clear();

        h->review().edit(1, "A", "Two", c.offset);
        EXPECT_EQ(titles(h), c.after) << c.offset;
        EXPECT_EQ(TracklistFiles::readFile(*h->setFolder())->tracks.size(), 3) << c.offset;
        // Fixing mode ends and the control pages hear of it either way; no correction.
        EXPECT_FALSE(h->pendingFix()) << c.offset;
        EXPECT_TRUE(h->candidates().isEmpty()) << c.offset;
        EXPECT_FALSE(control.ofType("state").empty()) << c.offset;
        EXPECT_TRUE(h.events.empty()) << c.offset;
        // At 150 the row at index 1 is Three, since Two has moved behind it; in the other cases it
        // is Two.
        EXPECT_EQ(h->tracks()[1].source, "manual") << c.offset;
    }
}

TEST(Review, RenamingARowCorrectsItAndTeachesTheStore) {
    Harness h;
    threeRows(h);
    Track row = h->tracks()[0];
    row.label = "Kept";
    row.shazamURL = "https://shazam.example/1";
    h->setlog().replace(0, row);
    h.events.clear();

    // New names and a new time go in together: Uno leaves index 0 and lands between 60 and 120, so
    // it is read at index 1 below.
    h->review().edit(0, "B", "Uno", 90);
    EXPECT_EQ(titles(h), (QStringList{"Two@60", "Uno@90", "Three@120"}));
    const Track renamed = h->tracks()[1];
    EXPECT_EQ(renamed.artist, "B");
    EXPECT_EQ(renamed.key, "b|uno");
    EXPECT_EQ(renamed.label, "Kept");
    EXPECT_TRUE(renamed.shazamURL.isEmpty());
    EXPECT_EQ(renamed.source, "corrected");
    EXPECT_EQ(renamed.origTitle, "One");
    EXPECT_EQ(h.kinds(), std::vector{Kind::trackCorrected});
    EXPECT_EQ(h->corrections().lookup("", "A", "One")->title, "Uno");

    // Nothing for an empty name or a row that is not there.
    const auto rows = h->tracks();
    // nullopt means no new time. Index 3 is one past the last row; the call with -1 also carries a
    // valid time, which must not be applied either.
    h->review().edit(0, "", "X", std::nullopt);
    h->review().edit(3, "X", "Y", std::nullopt);
    h->review().edit(-1, "X", "Y", 5);
    EXPECT_EQ(h->tracks(), rows);
}

TEST(Review, AddMoveMergeAndDone) {
    Harness h;
    threeRows(h);
    h.clock().advance(600);  // rows may be added up to the set's end
    h->review().add("A", "B", 30);
    EXPECT_EQ(titles(h), (QStringList{"One@0", "B@30", "Two@60", "Three@120"}));
    EXPECT_EQ(h->tracks()[1].key, "a|b");
    EXPECT_EQ(h->tracks()[1].source, "manual");
    EXPECT_EQ(h->current()->title, "Three");  // the newest row stays current
    h->review().add(" Spaced ", "Kept", 200);
    EXPECT_EQ(h->tracks().last().artist, " Spaced ");
    h->review().add("", "X", 10);
    EXPECT_EQ(h->tracks().size(), 5);

    h->review().move(0, 2);  // the records swap, each position keeps its time
    EXPECT_EQ(titles(h), (QStringList{"Two@0", "B@30", "One@60", "Three@120", "Kept@200"}));
    h->review().move(0, 9);  // handed on, ignored by the set log
    EXPECT_EQ(h->tracks()[0].title, "Two");

    // Merging ignores letter case and the mix suffix: one (Extended Mix) matches One at 60, and
    // the second Two matches the one at 0. Seven rows become five, and a second merge finds
    // nothing left.
    h->review().add("a", "one (Extended Mix)", 300);
    h->review().add("A", "Two", 400);
    EXPECT_EQ(h->review().merge(), 2);
    EXPECT_EQ(h->tracks().size(), 5);
    EXPECT_EQ(h->review().merge(), 0);

    h->endSet("manual");
    h->review().incorrect(1);
    h->review().done(true);
    EXPECT_TRUE(TracklistFiles::readFile(*h->setFolder())->reviewed.value_or(false));
    EXPECT_EQ(h->pendingFix(), 1);  // marking the set reviewed leaves fixing mode alone
    h->review().done(false);
    // The fallback is the opposite of the expected value, here and above, so a file without the
    // mark fails the check.
    EXPECT_FALSE(TracklistFiles::readFile(*h->setFolder())->reviewed.value_or(true));

    // An ended set is still reviewed; nothing follows the current track there.
    const Track current = *h->current();
    h->review().add("Late", "Entry", 500);
    EXPECT_EQ(h->tracks().last().title, "Entry");
    EXPECT_EQ(h->current(), current);
}

TEST(Review, AddingNeedsASet) {
    Harness h;
    h->review().add("A", "B", 10);
    EXPECT_TRUE(h->tracks().isEmpty());
}

TEST(Review, TimesLieWithinTheSet) {
    Harness h;
    threeRows(h);  // running for 180 seconds, its last row at 120
    const struct {
        // Both ends count as inside the set. 1e308 and 6e21 are finite, so a test for infinity
        // alone would let them through.
        double offset;
        bool added;
    } cases[] = {{0, true}, {180, true}, {180.5, false}, {-1, false}, {1e308, false}, {6e21, false}};
    for (const auto& c : cases) {
        const qsizetype before = h->tracks().size();
        h->review().add("A", "Added", c.offset);
        EXPECT_EQ(h->tracks().size(), before + (c.added ? 1 : 0)) << c.offset;
    }
    EXPECT_EQ(h->tracks().size(), 5);
    // A retime to such a time is no retime.
    const auto two = [&h] {
        for (const Track& t : h->tracks())
            if (t.title == "Two") return t.offset;
        return -1.0;
    };
    for (const double offset : {-60.0, 181.0, 1e308}) {
        const QList<Track>& rows = h->tracks();
        const auto at = std::find_if(rows.begin(), rows.end(), [](const Track& t) { return t.title == "Two"; });
        h->review().edit(at - rows.begin(), "A", "Two", offset);
        EXPECT_EQ(two(), 60) << offset;
    }

    // An ended set ends where it ended, or at its last row when that lies later.
    h.clock().advance(1000);
    // The end is fixed at 180 + 1000 = 1180 seconds. The clock then runs on to 2180 without
    // stretching the set, so 1180 is accepted and 1181 refused.
    h->endSet("manual");
    h.clock().advance(1000);
    h->review().add("A", "Late", 1180);
    h->review().add("A", "Too late", 1181);
    EXPECT_EQ(h->tracks().last().title, "Late");
}

TEST(Review, TypedTimes) {
    struct Case {
        QString text;
        std::optional<double> seconds;
    };
    // Parts weigh sixty times more from right to left: 1:02:33 is 3600 + 120 + 33 = 3753. A sign
    // belongs to its own part, so -1:30 is -60 + 30 = -30. In 1e307:0:0 no part is infinite, but
    // multiplying by 3600 overflows, and that gives no time either.
    const Case cases[] = {
        {"1:02:33", 3753}, {"\t4 :05", 245}, {"-1:30", -30},  {"+2:00", 120},  {"1e2", 100},
        {"0:0:0:1", {}},   {"4:5x", {}},     {"inf", {}},     {"-inf", {}},    {"nan", {}},
        {"1e999", {}},     {"1:1e999", {}},  {"1e307:0:0", {}}, {"infinity:00", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SetReview::seconds(c.text), c.seconds) << c.text.toStdString();
}

TEST(Review, TheControlApiReadsTheTimes) {
    Harness h;
    threeRows(h);
    const auto act = [&h](const QByteArray& body) {
        HTTPRequest r;
        r.method = "POST";
        r.path = "/api/action";
        r.headers["x-groovra-key"] = "k3yk3yk3yk3y";
        r.body = body;
        return h->action(r);
    };
    EXPECT_EQ(act(R"({"action":"review_add","artist":"X","title":"Y","time":"inf"})").status, 400);
    EXPECT_EQ(act(R"({"action":"review_add","artist":"X","title":"Y"})").status, 400);
    EXPECT_EQ(act(R"({"action":"review_add","artist":" X ","title":"Y","time":"0:30"})").status, 200);
    EXPECT_EQ(titles(h), (QStringList{"One@0", "Y@30", "Two@60", "Three@120"}));
    EXPECT_EQ(h->tracks()[1].artist, "X");
    // An edit with a time that is no time of this set is refused as an added row is, and
    // changes nothing, not even the names; without a time it renames.
    const HTTPResponse refusedAdd = act(R"({"action":"review_add","artist":"X","title":"Y","time":"1e308"})");
    // The entries are raw JSON placed behind the time field. 90 and false go in as a number and a
    // boolean and are refused, because a time has to be text.
    for (const char* time : {R"("1e308")", R"("-1:00")", R"("NaN")", R"("soon")", R"("")", "90", "false"}) {
        const HTTPResponse r = act(QByteArray(R"({"action":"review_edit","i":1,"artist":"X","title":"Z","time":)") + time + "}");
        EXPECT_EQ(r.status, 400) << time;
        EXPECT_EQ(r.body, refusedAdd.body) << time;
        EXPECT_EQ(titles(h), (QStringList{"One@0", "Y@30", "Two@60", "Three@120"})) << time;
    }
    EXPECT_EQ(act(R"({"action":"review_edit","i":1,"artist":"X","title":"Z","time":null})").status, 200);
    EXPECT_EQ(titles(h), (QStringList{"One@0", "Z@30", "Two@60", "Three@120"}));
    act(R"({"action":"review_edit","i":1,"artist":"X","title":"Z","time":"2:10"})");
    EXPECT_EQ(titles(h), (QStringList{"One@0", "Two@60", "Three@120", "Z@130"}));
    act(R"({"action":"review_move","i":0,"by":1})");
    EXPECT_EQ(h->tracks()[0].title, "Two");
    const HTTPResponse merged = act(R"({"action":"review_merge"})");
    EXPECT_EQ(json::parse(merged.body), (json::Json{{"ok", true}, {"removed", 0}}));
    act(R"({"action":"review_done"})");
    EXPECT_TRUE(h->stateJSON()["reviewed"].get<bool>());
    act(R"({"action":"review_done","on":false})");
    EXPECT_FALSE(h->stateJSON()["reviewed"].get<bool>());
}

}  // namespace
}  // namespace groovra
