#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;
using test::Listener;

constexpr double kDay = 86400;

// An ended set in the sets folder that started `age` seconds before the harness's now,
// with one record per title at offsets 60, 120, ...
QString pastSet(Harness& h, double age, const QStringList& titles, const QString& artist = "Artist") {
    ManualClock past(h.now() - age);
    SetLog set(h.locations->defaultSetsDir(), past);
    set.start(past.now(), "manual");
    for (const QString& title : titles) {
        past.advance(60);
        set.add(Track(artist, title), past.now());
    }
    set.stop("manual");
    return *set.dir();
}

QString label(const QString& folder) { return QDir(folder).dirName().left(10); }

TEST(RepeatWarning, TheWalkTakesTheNewestSetsAndThoseOfTheLastDays) {
    struct Case {
        int sets, days;
        QStringList noted;
    };
    const Case cases[] = {
        {3, 14, {"Ten", "Three", "Today"}},
        {1, 14, {"Ten", "Three", "Today"}},            // within the days, whatever the count
        {4, 1, {"Twenty", "Ten", "Three", "Today"}},  // among the newest sets, whatever the age
        {1, 1, {"Today"}},
    };
    for (const Case& c : cases) {
        Harness h([&](AppSettings& s) {
            test::freePort(s);
            s.repeatWarning.sets = c.sets;
            s.repeatWarning.days = c.days;
        });
        pastSet(h, 25 * kDay, {"TwentyFive"});
        pastSet(h, 20 * kDay, {"Twenty"});
        pastSet(h, 10 * kDay, {"Ten"});
        pastSet(h, 3 * kDay, {"Three"});
        pastSet(h, 7 * 3600, {"Today"});  // ended: not picked up at start
        h->start();
        ASSERT_FALSE(h->setActive());
        QStringList noted;
        for (const char* title : {"TwentyFive", "Twenty", "Ten", "Three", "Today"})
            if (!h->repeatNote(Track("Artist", title)).isEmpty()) noted << title;
        EXPECT_EQ(noted, c.noted) << c.sets << " sets, " << c.days << " days";
    }
}

TEST(RepeatWarning, NoteWordingAtTheDayBoundaries) {
    Harness h;
    const QString folder = pastSet(h, 30 * kDay, {"Song"});
    h->reloadHistory();
    const Instant played = h.now() - 30 * kDay + 60;
    const QString set = label(folder);
    struct Case {
        double hours;
        QString words;
    };
    const Case cases[] = {
        {-3, "earlier today"},           {0, "earlier today"},        {23 + 59.0 / 60, "earlier today"},
        {24, "1 day ago"},               {47, "1 day ago"},           {47 + 59.0 / 60, "1 day ago"},
        {48, "2 days ago"},              {24 * 12, "12 days ago"},
    };
    for (const Case& c : cases) {
        h->now = [t = played + c.hours * 3600] { return t; };
        EXPECT_EQ(h->repeatNote(Track("Artist", "Song")), "Played " + c.words + ", set " + set + ".") << c.hours;
    }
    h->now = [t = played + 1e300] { return t; };  // a hand-edited date: no note rather than nonsense
    EXPECT_EQ(h->repeatNote(Track("Artist", "Song")), "");
}

TEST(RepeatWarning, TheHistoryIsReloadedWhereItMustBe) {
    Harness h([](AppSettings& s) {
        test::freePort(s);
        s.repeatWarning.sets = 1;
        s.repeatWarning.days = 0;
    });
    pastSet(h, 2 * kDay, {"Older"});
    const QString newer = pastSet(h, kDay, {"Newer"});
    {
        // An unfinished set of an hour ago: picked up at start, and left out of the history.
        ManualClock past(h.now() - 3600);
        SetLog open(h.locations->defaultSetsDir(), past);
        open.start(past.now(), "manual");
        open.add(Track("Artist", "Running"), past.now());
    }
    const auto noted = [&h] {
        QStringList out;
        for (const char* title : {"Older", "Newer", "Running"})
            if (!h->repeatNote(Track("Artist", title)).isEmpty()) out << title;
        return out;
    };

    h->start();
    ASSERT_TRUE(h->setActive());
    EXPECT_EQ(noted(), QStringList{"Newer"});
    EXPECT_EQ(h->repeatNote(Track("Artist", "Newer")), "Played earlier today, set " + label(newer) + ".");

    // A new set: the one that just ended enters the history, and the note is emptied.
    h->accept(Track("Artist", "Newer"), h.now(), true);
    EXPECT_FALSE(h->repeatText().isEmpty());
    h->endSet("manual");
    h->startSet(std::nullopt, "manual");
    EXPECT_TRUE(h->repeatText().isEmpty());
    EXPECT_EQ(noted(), (QStringList{"Newer", "Running"}));
    // The newest set that has the record gives its play: now the one that just ended.
    EXPECT_EQ(h->history().last("Artist", "Newer")->date, h.now());

    // A change of the limits reloads at once.
    h.change([](AppSettings& s) { s.repeatWarning.sets = 5; });
    EXPECT_EQ(noted(), (QStringList{"Older", "Newer", "Running"}));

    // Switched off, there is no note, but the history is still kept up to date.
    h.change([](AppSettings& s) { s.repeatWarning.enabled = false; });
    EXPECT_TRUE(noted().isEmpty());
    EXPECT_EQ(h->history().count(), 3);
    h.change([&h](AppSettings& s) { s.setsFolder = h.dir.filePath("Elsewhere"); });
    EXPECT_EQ(h->history().count(), 0);
}

TEST(RepeatWarning, NeverWarnIsStoredOnce) {
    Harness h(test::freePort);
    h->startServer();
    Listener control(h->port(), "/?k=k3yk3yk3yk3y");
    ASSERT_TRUE(control.status.startsWith("HTTP/1.1 101"));
    pastSet(h, kDay, {"Title"});
    h->reloadHistory();

    // Nothing current: nothing changes, nothing is sent.
    control.ofType("state");
    control.messages.clear();
    h->neverWarn();
    control.poll();
    EXPECT_TRUE(control.messages.empty());
    EXPECT_TRUE(h->settings().repeatWarning.never.isEmpty());

    h->accept(Track("Artist", "Title"), h.now(), true);
    ASSERT_FALSE(h->repeatText().isEmpty());
    for (int round = 0; round < 2; ++round) {
        control.messages.clear();
        HTTPRequest r;
        r.method = "POST";
        r.path = "/api/action";
        r.headers["x-groovra-key"] = "k3yk3yk3yk3y";
        r.body = R"({"action":"never_warn"})";
        EXPECT_EQ(h->action(r).status, 200);
        EXPECT_TRUE(h->repeatText().isEmpty()) << round;
        // The second time nothing the page shows changed, so nothing is sent.
        const auto states = control.ofType("state", round == 0 ? 1000 : 300);
        if (round == 0) {
            ASSERT_FALSE(states.empty());
            EXPECT_EQ(states.back()["repeat"], "");
        } else {
            EXPECT_TRUE(states.empty());
        }
        EXPECT_EQ(h->settings().repeatWarning.never, QStringList{"Artist / Title"}) << round;
        EXPECT_EQ(h.store->load().repeatWarning.never, QStringList{"Artist / Title"}) << round;
    }

    // The same record, spelled with a mix name, stays quiet from now on.
    h->startSet(std::nullopt, "manual");
    h->accept(Track("ARTIST", "Title (Club Mix)"), h.now(), true);
    EXPECT_TRUE(h->repeatText().isEmpty());
    EXPECT_FALSE(h->history().last("Artist", "Title") == std::nullopt);
}

}  // namespace
}  // namespace groovra
