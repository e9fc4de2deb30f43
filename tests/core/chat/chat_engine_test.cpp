#include "scripted_chat.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::BotRig;
using test::ScriptedChat;
using test::track;

// The times at which Twitch received each chat message.
std::vector<double> times(const ScriptedChat& s) {
    std::vector<double> out;
    for (const auto& c : s.calls)
        if (!c.title) out.push_back(c.at);
    return out;
}

struct AutoPost : BotRig {
    AutoPost() {
        bot.settings.autoPost = true;
        bot.settings.links = false;
    }
};

TEST(ChatEngine, TrackPostsWaitSixSecondsAndTheCooldown) {
    AutoPost r;
    r.start(track("A", "One"));
    r.until(20);
    r.start(track("B", "Two"));
    r.until(70);
    EXPECT_EQ(r.twitch.texts(), QStringList({"Now playing: A / One", "Now playing: B / Two"}));
    EXPECT_EQ(times(r.twitch), std::vector<double>({6.0, 66.0}));
    EXPECT_EQ(r.kick.texts(), r.twitch.texts());
    EXPECT_TRUE(r.logs.isEmpty());
}

TEST(ChatEngine, ATrackFlaggedOrReplacedWithinSixSecondsIsNeverPosted) {
    AutoPost flagged;
    flagged.start(track("A", "One"));
    flagged.until(3);
    flagged.current->flagged = true;
    flagged.until(30);
    EXPECT_TRUE(flagged.twitch.calls.empty());

    AutoPost replaced;
    replaced.start(track("A", "One"));
    replaced.until(3);
    replaced.start(track("B", "Two"));
    replaced.until(30);
    EXPECT_EQ(replaced.twitch.texts(), QStringList({"Now playing: B / Two"}));
    EXPECT_EQ(times(replaced.twitch), std::vector<double>({9.0}));

    // Details added since the start are posted: the post reads the current track.
    AutoPost enriched;
    enriched.bot.settings.template_ = QStringLiteral("{artist} / {title} | {label}");
    enriched.start(track("A", "One"));
    enriched.until(2);
    enriched.current->label = QStringLiteral("Warp");
    enriched.until(10);
    EXPECT_EQ(enriched.twitch.texts(), QStringList({"A / One | Warp"}));
}

TEST(ChatEngine, ACorrectedPendingTrackIsPostedUnderItsNewNameOnTime) {
    AutoPost r;
    const Track wrong = track("A", "One");
    r.start(wrong);
    r.until(3);
    Track right = track("A", "Won");
    right.origKey = wrong.key;
    r.current = right;
    r.bot.handle(StationEvent::trackCorrected(wrong, right));
    r.until(20);
    EXPECT_EQ(r.twitch.texts(), QStringList({"Now playing: A / Won"}));
    EXPECT_EQ(times(r.twitch), std::vector<double>({6.0}));
}

TEST(ChatEngine, CorrectionsOfPostedTracks) {
    AutoPost r;
    const Track first = track("A", "One");
    r.start(first);
    r.until(10);
    ASSERT_EQ(r.twitch.texts().size(), 1);

    Track second = track("A", "Won");
    second.origKey = first.key;
    r.bot.handle(StationEvent::trackCorrected(first, second));
    // Again: its old key is now the first correction's key.
    Track third = track("A", "Wan");
    third.origKey = first.key;
    r.bot.handle(StationEvent::trackCorrected(second, third));
    // Known only by its first key: a correction made while corrections were not posted.
    r.bot.settings.correctionPost = false;
    Track fourth = track("A", "Wen");
    fourth.origKey = first.key;
    r.bot.handle(StationEvent::trackCorrected(third, fourth));
    r.bot.settings.correctionPost = true;
    Track fifth = track("A", "Win");
    fifth.origKey = first.key;
    r.bot.handle(StationEvent::trackCorrected(fourth, fifth));
    // Never posted.
    const Track other = track("B", "Two");
    r.bot.handle(StationEvent::trackCorrected(other, track("B", "Too")));
    r.until(20);
    EXPECT_EQ(r.twitch.texts(), QStringList({"Now playing: A / One", "Correction: A / Won", "Correction: A / Wan",
                                              "Correction: A / Win"}));

    // A new set forgets what was posted.
    r.bot.handle(StationEvent::setStarted(r.scheduler.clock().now()));
    r.bot.handle(StationEvent::trackCorrected(fifth, track("A", "Wun")));
    r.until(30);
    EXPECT_EQ(r.twitch.texts().size(), 4);
}

struct Support : BotRig {
    Support() {
        bot.settings.supportOn = true;
        bot.settings.supportMessage = QStringLiteral("Thanks!");
        bot.handle(StationEvent::setStarted(scheduler.clock().now()));
    }
};

TEST(ChatEngine, SupportTurnsPostOnlyWhenChatWasActive) {
    Support r;
    r.bot.settings.autoPost = true;
    r.bot.settings.links = false;
    // A track post 6 s after 1700 s holds the first turn until 120 s after it.
    r.until(1700);
    r.start(track("A", "One"));
    r.until(2000);
    r.viewer("hello", r.kick);  // active: the turn at 3626 posts
    r.until(6000);              // quiet from 3626 on: the turn at 5426 is skipped
    r.viewer("nice set", r.twitch);
    r.until(7500);
    EXPECT_EQ(r.twitch.texts(), QStringList({"Now playing: A / One", "Thanks!", "Thanks!", "Thanks!"}));
    EXPECT_EQ(times(r.twitch), std::vector<double>({1706, 1826, 3626, 7226}));
}

TEST(ChatEngine, PostNowMovesTheNextTurn) {
    Support r;
    r.until(600);
    r.bot.postSupport();
    r.until(700);
    r.viewer("hi", r.twitch);
    r.until(2500);
    EXPECT_EQ(times(r.twitch), std::vector<double>({600, 2400}));
}

TEST(ChatEngine, TitleUpdatesAtMostEveryThirtySeconds) {
    BotRig r;
    r.bot.settings.titleOn = true;
    r.show = QStringLiteral("Late Show");
    r.djName = QStringLiteral("DJ X");
    r.start(track("A", "One"));
    r.until(10);
    r.start(track("B", "Two"));
    r.until(20);
    r.start(track("C", "Three"));  // replaces B's title before it went out
    r.until(60);
    const auto titles = r.twitch.titles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].text, "Late Show with DJ X | Now: A / One");
    EXPECT_EQ(titles[0].at, 0);
    EXPECT_EQ(titles[1].text, "Late Show with DJ X | Now: C / Three");
    EXPECT_EQ(titles[1].at, 30);
    // A refused title is not tried again, and not logged.
    r.twitch.accept = r.kick.accept = false;
    r.start(track("D", "Four"));
    r.until(120);
    EXPECT_EQ(r.twitch.titles().size(), 3u);
    EXPECT_TRUE(r.logs.isEmpty());

    // Offline, a newer title replaces one still waiting: only the newest goes out.
    r.online = false;
    r.twitch.accept = r.kick.accept = true;
    r.start(track("E", "Five"));
    r.until(160);
    r.start(track("F", "Six"));
    r.until(200);
    EXPECT_EQ(r.bot.queued(), 1);
    r.online = true;
    r.until(220);
    ASSERT_EQ(r.twitch.titles().size(), 4u);
    EXPECT_EQ(r.twitch.titles().back().text, "Late Show with DJ X | Now: F / Six");
}

TEST(ChatEngine, NineMessagesWhileOffline) {
    struct Case {
        double back;
        QStringList sent;
    };
    const Case cases[] = {
        {100, {"m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"}},
        // Queued at 1 to 3 s: older than 300 s when the network comes back at 304 s.
        {304, {"m5", "m6", "m7", "m8", "m9"}},
    };
    for (const Case& c : cases) {
        BotRig r;
        r.online = false;
        for (int i = 1; i <= 9; ++i) {
            r.bot.say(QStringLiteral("m%1").arg(i));
            r.until(i);
        }
        EXPECT_EQ(r.bot.queued(), 8);
        r.until(c.back - 0.5);
        EXPECT_TRUE(r.twitch.calls.empty());
        r.online = true;
        r.until(c.back + 10);
        EXPECT_EQ(r.twitch.texts(), c.sent) << c.back;
        // One per completed send: one each tick.
        const auto at = times(r.twitch);
        for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 0.5);
        EXPECT_TRUE(r.logs.isEmpty());
    }
}

TEST(ChatEngine, OneAccountTakingAMessageIsEnough) {
    BotRig r;
    r.kick.accept = false;
    r.bot.say("hi");
    r.until(5);
    EXPECT_EQ(r.twitch.texts(), QStringList({"hi"}));
    EXPECT_EQ(r.kick.texts(), QStringList({"hi"}));
    EXPECT_EQ(r.bot.queued(), 0);
    EXPECT_TRUE(r.logs.isEmpty());
}

// Every account answers 429: the message is tried again after 1, 2, 4 ... 30 s, or after the
// longest Retry-After an account gave (no longer than the message may live), and given up
// 300 s after it was queued with one log line.
TEST(ChatEngine, AMessageNoAccountTakesBacksOff) {
    struct Case {
        const char* name;
        std::optional<double> twitchAsks, kickAsks;
        std::vector<double> tries;
    };
    const Case cases[] = {
        {"no Retry-After", {}, {}, {0, 1, 3, 7, 15, 31, 61, 91, 121, 151, 181, 211, 241, 271}},
        {"Retry-After 60 from one", {}, 60, {0, 60, 120, 180, 240, 300}},
        {"Retry-After 5 is shorter than the back-off", 5, 2, {0, 5, 10, 15, 23, 39, 69, 99, 129, 159, 189, 219, 249, 279}},
        {"Retry-After of days", 1e6, {}, {0, 300}},
    };
    for (const Case& c : cases) {
        BotRig r;
        r.twitch.accept = r.kick.accept = false;
        r.twitch.asks = c.twitchAsks;
        r.kick.asks = c.kickAsks;
        r.bot.say("hi");
        r.until(400);
        EXPECT_EQ(times(r.twitch), c.tries) << c.name;
        EXPECT_EQ(r.kick.calls.size(), c.tries.size()) << c.name;
        EXPECT_EQ(r.bot.queued(), 0) << c.name;
        EXPECT_EQ(r.logs, QStringList({QStringLiteral("Chat: no account took a message in %1 tries; gave it up.")
                                           .arg(c.tries.size())}))
            << c.name;

        // Once the wait is over and an account takes a message, a later refusal waits 1 s anew.
        r.until(700);
        r.twitch.accept = true;
        r.twitch.asks = r.kick.asks = std::nullopt;
        r.bot.say("back");
        EXPECT_EQ(r.twitch.texts().back(), "back") << c.name;
        r.twitch.accept = false;
        r.bot.say("again");
        r.until(701.5);
        EXPECT_EQ(r.twitch.texts().mid(r.twitch.texts().size() - 2), QStringList({"again", "again"})) << c.name;
    }
}

// Outside text (a typed track, a template, a shout-out) reaches no chat or stream title with
// its control characters or direction overrides, whichever way it leaves.
TEST(ChatEngine, HostileTextsLeaveClean) {
    struct Case {
        QString text;
        QString clean;
    };
    const Case cases[] = {
        {QString("Nul") + QChar(0) + "Byte", "NulByte"},
        {"Bell\a!", "Bell!"},
        {"\x1b[31mRed\x1b[0m", "[31mRed[0m"},
        {QString("Evil") + QChar(0x202E) + "gnp.exe", "Evilgnp.exe"},
        {QString("Iso") + QChar(0x2066) + "late" + QChar(0x2069) + "d", "Isolated"},
        {QString("Del") + QChar(0x7F) + QChar(0x9B) + "C1", "DelC1"},
        {"Two\nLines", "Two Lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clean.toStdString());
        BotRig r;
        r.bot.settings.autoPost = r.bot.settings.titleOn = true;
        r.bot.settings.links = false;
        r.bot.settings.template_ = QStringLiteral("{artist} / {title}");
        r.bot.settings.titleTemplate = QStringLiteral("{show}: {artist}");
        r.show = c.text;
        Track first = track(c.text, "T");
        r.start(first);
        r.until(10);
        Track fixed = track(c.text, "U");
        fixed.origKey = first.key;
        r.current = fixed;
        r.bot.handle(StationEvent::trackCorrected(first, fixed));
        r.viewer("!id", r.twitch);
        r.bot.say(c.text);
        r.until(60);
        EXPECT_EQ(r.twitch.texts(), QStringList({c.clean + " / T", "Correction: " + c.clean + " / U",
                                                  "Now playing: " + c.clean + " / U", c.clean}));
        const auto titles = r.twitch.titles();
        ASSERT_EQ(titles.size(), 2u);
        EXPECT_EQ(titles[0].text, c.clean + ": " + c.clean);
        EXPECT_EQ(titles[1].text, c.clean + ": " + c.clean);
    }
}

TEST(ChatEngine, SwitchingChatOffEmptiesTheOutbox) {
    BotRig r;
    r.online = false;
    for (int i = 0; i < 8; ++i) r.bot.say(QStringLiteral("m%1").arg(i));
    EXPECT_EQ(r.bot.queued(), 8);
    r.bot.settings.enabled = false;
    r.until(0.5);
    EXPECT_EQ(r.bot.queued(), 0);
    r.bot.settings.enabled = true;
    r.online = true;
    r.until(5);
    EXPECT_TRUE(r.twitch.calls.empty());
}

TEST(ChatEngine, NothingGoesOutWithBothAccountsSignedOut) {
    BotRig r;
    r.twitch.up = r.kick.up = false;
    r.bot.say("hi");
    r.until(100);
    EXPECT_EQ(r.bot.queued(), 1);
    r.until(301);
    EXPECT_EQ(r.bot.queued(), 0);
    EXPECT_TRUE(r.twitch.calls.empty());
    EXPECT_TRUE(r.kick.calls.empty());
    EXPECT_TRUE(r.logs.isEmpty());
}

// While the first message is on its way, the outbox trim or the age limit removes it: the
// completing send must take neither the next message with it nor leave its own behind.
TEST(ChatEngine, AnEntryRemovedWhileBeingSent) {
    struct Case {
        const char* name;
        bool accepted;
        double sendTime;     // how long the first send takes
        int more;            // messages queued while it is under way, 1 s apart
    };
    const Case cases[] = {
        {"trimmed, accepted", true, 20, 8},
        {"trimmed, refused", false, 20, 8},
        {"aged out, accepted", true, 400, 1},
        {"aged out, refused", false, 400, 1},
    };
    for (const Case& c : cases) {
        BotRig r;
        r.twitch.delay = c.sendTime;
        r.twitch.script = {c.accepted};
        r.kick.up = false;
        r.bot.say("first");
        QStringList expected{"first"};
        r.until(c.sendTime - c.more - 1);
        for (int i = 1; i <= c.more; ++i) {
            const QString text = QStringLiteral("next%1").arg(i);
            r.bot.queue(text);
            expected << text;
            r.until(r.t() + 1);
        }
        EXPECT_TRUE(r.bot.sending()) << c.name;
        ASSERT_EQ(r.bot.entries().front().text, "next1") << c.name;
        r.twitch.delay = 0;
        r.until(c.sendTime + 20);
        EXPECT_EQ(r.twitch.texts(), expected) << c.name;
        EXPECT_EQ(r.bot.queued(), 0) << c.name;
    }
}

TEST(ChatEngine, NothingHappensWhileChatIsOff) {
    BotRig r;
    r.bot.settings.enabled = false;
    r.bot.settings.autoPost = r.bot.settings.titleOn = true;
    r.bot.settings.supportMessage = QStringLiteral("Thanks!");
    r.start(track("A", "One"));
    r.bot.say("hi");
    r.bot.postSupport();
    r.viewer("!id", r.twitch);
    r.until(60);
    EXPECT_TRUE(r.twitch.calls.empty());
    EXPECT_EQ(r.bot.queued(), 0);
}

}  // namespace
}  // namespace groovra
