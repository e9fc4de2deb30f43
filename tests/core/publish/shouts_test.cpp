/*
 * Drives groovra::Shouts with a manual clock and a relay transport that holds each request until
 * the test answers it, so the timing of polls and shows is exact. A tick may send a poll, an
 * answer fills the queue, and later ticks take names from it one at a time. What comes out is
 * caught in three lists: overlay messages, chat lines and log lines. Settings are changed in place
 * during a test, and the object under test reads them through a callback. A set must be running
 * before any poll goes out.
 */
#include "held_transport.h"
#include "model/controller_context.h"
#include "publish/shouts.h"
#include "support/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace groovra::publish_tests {
namespace {

using test::HeldTransport;

// The suite's fixture; the class under test is groovra::Shouts in the bodies.
struct Shouts : ::testing::Test {
    Shouts() {
        settings.live.enabled = true;
        settings.live.handle = QStringLiteral("night-owl");
        settings.live.relayURL = QStringLiteral("https://relay.example");
        settings.live.members = true;
        settings.live.blockedWords = QStringLiteral("ass, bob");
        ControllerContext context;
        // Returns a reference to the fixture's own settings, so a test that edits them in mid-run
        // is seen at the next call without rebuilding anything.
        context.settings = [this]() -> const AppSettings& { return settings; };
        context.setlog = [this]() -> const SetLog& { return setlog; };
        context.log = [this](const QString& line) { logged << line; };
        context.clock = &clock;
        shouts = std::make_unique<groovra::Shouts>(context, page);
        shouts->online = [this] { return online; };
        shouts->broadcast = [this](const json::Json& m) { shown.push_back(m); };
        shouts->say = [this](const QString& line) { said << line; };
        // Polling needs an active set, so one is started for each test; a test that wants none has
        // to stop it.
        setlog.start(clock.now(), QStringLiteral("test"));
    }
    // Ticks every half second for `seconds`.
    void run(double seconds) {
        // The count is truncated to whole half seconds: 0.5 gives one tick and 9 gives 18. The
        // clock moves before the tick, so the last tick falls exactly at the end of the span.
        for (int i = 0; i < int(seconds * 2); ++i) {
            clock.advance(0.5);
            shouts->tick();
        }
    }
    // Builds a relay answer. Each name gets 4 shows, hence "4th show" in the expected texts, and
    // `last` is the marker that the next poll sends back as `after`.
    static json::Json list(std::initializer_list<const char*> names, const char* last = "m1") {
        json::Json out = json::Json::array();
        for (const char* n : names) out.push_back({{"name", n}, {"shows", 4}});
        return {{"shouts", out}, {"last", last}};
    }
    QString query() const { return relay.last().url.query(QUrl::FullyDecoded); }

    AppSettings settings;
    ManualClock clock;
    QTemporaryDir dir;
    SetLog setlog{dir.path(), clock};
    HeldTransport relay;
    LivePage page{test::contextWith(std::make_shared<MemorySecrets>(), relay.transport())};
    // Declared after the settings, clock, set log and page it works with, so it is destroyed
    // before them.
    std::unique_ptr<groovra::Shouts> shouts;
    std::vector<json::Json> shown;
    QStringList said, logged;
    bool online = true;
};

TEST_F(Shouts, Ordinal) {
    // The last digit picks the suffix except for 11 to 13, also after a hundred: 101 is "101st"
    // but 111 is "111th". Zero and negative numbers take "th".
    const std::pair<std::int64_t, const char*> cases[] = {
        {1, "1st"},   {2, "2nd"},     {3, "3rd"},     {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
        {21, "21st"}, {22, "22nd"}, {101, "101st"}, {111, "111th"}, {0, "0th"}, {-1, "-1th"}, {112, "112th"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(Shout::ordinal(n), QString::fromLatin1(text)) << n;
}

TEST_F(Shouts, DetailAndChatLine) {
    // A streak of 2 is not mentioned while 3 is, and an empty level adds no part or separator.
    Shout s = Shout::fromJson({{"name", "Ana"}, {"shows", 1}, {"streak", 2}, {"level", ""}});
    EXPECT_EQ(s.detail(), QStringLiteral("1st show"));
    // 12.7 shows count as 12, and an id that is a number instead of text is read as empty.
    s = Shout::fromJson({{"name", "Ana"}, {"shows", 12.7}, {"streak", 3}, {"level", "Regular"}, {"id", 5}});
    EXPECT_EQ(s.detail(), QStringLiteral("12th show \u00b7 3 in a row \u00b7 Regular"));
    EXPECT_EQ(s.chatLine(), QStringLiteral("Welcome back, Ana. 12th show \u00b7 3 in a row \u00b7 Regular."));
    EXPECT_EQ(s.id, QString());

    // What visitors type: control characters go, and long names and levels are cut whole.
    const QString accented = QStringLiteral("e\u0301");
    // The accented letter is two UTF-16 units but one character to a reader. After the three
    // control characters go, "Ana" and 61 accented letters make 64 characters, and no accent is
    // parted from its letter. The level stops at 32.
    s = Shout::fromJson({{"name", json::utf8(QStringLiteral("A\u0007n\u2028a\u0085") + accented.repeated(70))},
                         {"level", json::utf8(QString(40, u'x'))}});
    EXPECT_EQ(s.name, QStringLiteral("Ana") + accented.repeated(61));
    EXPECT_EQ(s.level, QString(32, u'x'));
}

TEST_F(Shouts, PollsEveryTenSecondsAndShowsOneEveryTenSeconds) {
    // The first tick polls at once, with an empty marker as nothing has been answered yet. This is
    // time 0 for the steps below.
    shouts->tick();
    ASSERT_EQ(relay.calls.size(), 1u);
    EXPECT_EQ(relay.last().method, QStringLiteral("GET"));
    EXPECT_EQ(relay.last().url.path(), QStringLiteral("/api/shouts"));
    EXPECT_EQ(query(), QStringLiteral("handle=night-owl&after="));
    // Bass Head and BOB are blocked (plain substrings, any case); the empty name is no one.
    relay.answerLast(200, list({"Ana", "Bass Head", "BOB", "", "Cy"}, "m7"));
    // Of five names, two are blocked and one is empty, which leaves Ana and Cy.
    EXPECT_EQ(shouts->queue().size(), 2);
    // Ana is shown at 0.5 s, so the show interval runs half a second behind the poll interval: the
    // second poll comes at 10 s and Cy at 10.5 s.
    run(0.5);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (json::Json{{"type", "shout"}, {"name", "Ana"}, {"detail", "4th show"}, {"seconds", 8}}));
    EXPECT_TRUE(said.isEmpty()) << "the chat bot is off";
    EXPECT_EQ(logged, QStringList{QStringLiteral("Welcome back: Ana, 4th show")});
    EXPECT_EQ(shouts->lastWelcome(), QStringLiteral("Welcome back, Ana. 4th show."));

    run(9);
    EXPECT_EQ(relay.calls.size(), 1u);
    EXPECT_EQ(shown.size(), 1u);
    run(0.5);  // 10 s after the first poll
    ASSERT_EQ(relay.calls.size(), 2u);
    EXPECT_EQ(query(), QStringLiteral("handle=night-owl&after=m7"));
    EXPECT_EQ(shown.size(), 1u);
    run(0.5);  // 10 s after the first show
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].at("name"), "Cy");

    // A failed poll changes nothing; an empty marker keeps the old one.
    relay.answerLast(500, {{"shouts", json::Json::array({{{"name", "Dee"}}})}, {"last", "m9"}});
    // Reaches 20 s, when the third poll is due. It still asks after m7, so neither Dee nor m9 was
    // taken from the failed answer.
    run(9.5);
    EXPECT_EQ(query(), QStringLiteral("handle=night-owl&after=m7"));
    relay.answerLast(200, list({}, ""));
    run(10);
    EXPECT_EQ(query(), QStringLiteral("handle=night-owl&after=m7"));
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(Shouts, TheQueueHoldsTwentyAndDropsTheRest) {
    settings.chat.enabled = true;
    std::vector<std::string> names;
    // Names without a show count read as 0 shows, hence "0th show" below. With m0 to m24 sent and
    // 20 places, m19 is the last one kept.
    for (int i = 0; i < 25; ++i) names.push_back("m" + std::to_string(i));
    json::Json answer = {{"shouts", json::Json::array()}};
    for (const auto& n : names) answer["shouts"].push_back({{"name", n}});
    shouts->poll();
    relay.answerLast(200, answer);
    EXPECT_EQ(shouts->queue().size(), 20);
    online = false;  // no more polls; the queue still empties
    // Ticks inside run() take names from the queue as well, so only the totals and the first and
    // last names are checked after the loop.
    for (int i = 0; i < 20; ++i) {
        shouts->showNext();
        run(10);
    }
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_EQ(shown.back().at("name"), "m19");
    EXPECT_EQ(said.size(), 20);
    EXPECT_EQ(said.front(), QStringLiteral("Welcome back, m0. 0th show."));
}

TEST_F(Shouts, NoPollWithoutASetTheNetworkOrTheFeature) {
    const std::function<void()> offs[] = {
        [this] { setlog.stop(QStringLiteral("test")); },
        [this] { online = false; },
        [this] { settings.live.members = false; },
        [this] { settings.live.shoutouts = false; },
        [this] { settings.live.enabled = false; },
    };
    // Everything is switched back on before each case, so that a single condition is off at a
    // time.
    for (const auto& off : offs) {
        settings.live.members = true;
        settings.live.shoutouts = true;
        settings.live.enabled = true;
        online = true;
        if (!setlog.active()) setlog.start(clock.now(), QStringLiteral("test"));
        off();
        const size_t before = relay.calls.size();
        // Thirty seconds spans three poll intervals, long enough for a poll to show up if the
        // condition were ignored.
        run(30);
        EXPECT_EQ(relay.calls.size(), before);
    }
}

TEST_F(Shouts, ANewRelayOrHandleStartsAfresh) {
    shouts->poll();
    relay.answerLast(200, list({"Ana", "Bo"}, "m3"));
    run(1);
    EXPECT_EQ(shouts->after(), QStringLiteral("m3"));
    // A poll in flight when the handle changes: its answer belongs to the old page.
    run(10);
    settings.live.handle = QStringLiteral("other");
    // Had this answer been accepted, Cy would be in the queue and the marker would be m4.
    relay.answerLast(200, list({"Cy"}, "m4"));
    EXPECT_EQ(shouts->after(), QString());
    EXPECT_TRUE(shouts->queue().isEmpty());
    run(10);
    EXPECT_EQ(query(), QStringLiteral("handle=other&after="));
}

TEST_F(Shouts, TheTestShoutIsOneOverlayMessageAndNothingElse) {
    // Chat is on here so that the empty `said` below means something: with chat off it would be
    // empty anyway.
    settings.chat.enabled = true;
    shouts->test();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (json::Json{{"type", "shout"},
                                    {"name", "Night Owl"},
                                    {"detail", "5th show \u00b7 3 in a row \u00b7 Crate Digger"},
                                    {"seconds", 8}}));
    EXPECT_TRUE(said.isEmpty());
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_TRUE(shouts->queue().isEmpty());
}

}  // namespace
}  // namespace groovra::publish_tests
