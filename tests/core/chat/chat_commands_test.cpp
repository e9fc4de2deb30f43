/*
 * Checks how the chat bot answers command words: which texts match, which service gets the answer,
 * and how soon a word is answered again. Tables of timed steps are played against a bot on a
 * hand-driven clock, and after each step the new posts on the asking service are compared with the
 * expected one. A setup function may change settings or tracks before a table starts. The last
 * test follows the effect of a support command on the timed support post.
 */
#include "scripted_chat.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::BotRig;
using test::ScriptedChat;
using test::track;

// A viewer writes `text` on one service at `at` seconds; `answer` is what that service is
// asked to post in reply (empty: no reply).
struct Step {
    // Counted from the rig's start; steps are listed in time order, since the clock is moved up to
    // each one.
    double at;
    bool kick;
    QString text;
    QString answer;
};

struct Commands : BotRig {
    Commands() {
        Track playing = track("A", "B");
        playing.dj = QStringLiteral("DJ X");
        current = playing;
        previous = track("C", "D");
        liveURL = QStringLiteral("https://relay.example/live/dj");
        bot.settings.supportMessage = QStringLiteral("Thanks!");
        // Answers go straight to the asking service: the network flag and the outbox do not apply.
        online = false;
    }
    void run(const std::vector<Step>& steps, const char* name) {
        for (const Step& s : steps) {
            until(s.at);
            ScriptedChat& on = s.kick ? kick : twitch;
            ScriptedChat& other = s.kick ? twitch : kick;
            // The call count serves as an index into texts(), which leaves titles out, so the two
            // agree only while title updates stay off.
            const size_t before = on.calls.size(), others = other.calls.size();
            viewer(s.text, on);
            const QStringList sent = on.texts().mid(qsizetype(before));
            // The reply must be there as soon as viewer() returns, and a second one fails too.
            EXPECT_EQ(sent, s.answer.isEmpty() ? QStringList() : QStringList{s.answer})
                << name << ": " << s.text.toStdString() << " at " << s.at;
            EXPECT_EQ(other.calls.size(), others) << name << ": " << s.text.toStdString();
        }
        // With the network flag off, an answer that went through the outbox would still be waiting
        // here.
        EXPECT_EQ(bot.queued(), 0) << name;
        EXPECT_TRUE(logs.isEmpty()) << name;
    }
};

// Follows from the artist, title and dj that Commands gives the playing track.
const QString kNow = QStringLiteral("Now playing: A / B (played by DJ X)");

// Only a space ends the command word, so a tab or newline after it gives no match. The unanswered
// tries at 31 and 34.5 s don't extend the cooldown: it runs from the answer at 30 s, so 35 s is
// answered again.
TEST(ChatEngineCommands, WordsAndCooldowns) {
    Commands r;
    r.run(
        {
            {0, false, "!ID please", kNow},
            {10, false, "  !id", kNow},
            {20, false, "!id\tplease", ""},
            {20, false, "!id\nplease", ""},
            {20, false, "id", ""},
            {20, false, "", ""},
            {20, false, "!nope", ""},
            {20, false, "!last", "Before this: C / D"},
            {20, false, "!tracklist", "Tracklist: https://relay.example/live/dj"},
            {20, false, "!support  now", "Thanks!"},
            {30, false, "!track", kNow},
            {31, false, "!track", ""},    // within 5 s on the same service
            {31, false, "!id", kNow},     // another word
            {31, true, "!track", kNow},   // another service
            {34.5, false, "!track", ""},
            {35, false, "!track", kNow},  // 5 s on
        },
        "defaults");
}

TEST(ChatEngineCommands, SettingsAndMissingAnswers) {
    struct Case {
        const char* name;
        std::function<void(Commands&)> setup;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one word for two commands",
         [](Commands& r) { r.bot.settings.cmdID = r.bot.settings.cmdTrack = QStringLiteral("!np"); },
         {{0, false, "!np", kNow}, {1, false, "!np", ""}}},
        {"words match without case", [](Commands& r) { r.bot.settings.cmdLast = QStringLiteral("!Prev"); },
         {{0, false, "!PREV", "Before this: C / D"}, {0, false, "!last", ""}}},
        {"a word without ! never matches", [](Commands& r) { r.bot.settings.cmdID = QStringLiteral("np"); },
         {{0, false, "np", ""}, {0, false, "!np", ""}}},
        {"nothing current or before",
         [](Commands& r) {
             r.current.reset();
             r.previous.reset();
         },
         {{0, false, "!id", "Nothing identified right now."}, {0, false, "!last", "No earlier track in this set."}}},
        {"flagged as wrong", [](Commands& r) { r.current->flagged = true; },
         {{0, false, "!track", "Nothing identified right now."}}},
        {"no tracklist address or support text",
         [](Commands& r) {
             r.liveURL.clear();
             r.bot.settings.supportMessage.clear();
         },
         {{0, false, "!tracklist", ""}, {0, false, "!support", ""}}},
        {"links off",
         [](Commands& r) {
             r.bot.settings.links = false;
             // Set so that its absence from the answer shows the link was dropped while the
             // message stayed.
             r.bot.settings.supportLink = QStringLiteral("https://tip");
         },
         {{0, false, "!tracklist", ""}, {0, false, "!support", "Thanks!"}}},
        {"commands off", [](Commands& r) { r.bot.settings.commandsOn = false; }, {{0, false, "!id", ""}}},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so no cooldown or changed setting carries over.
        Commands r;
        c.setup(r);
        r.run(c.steps, c.name);
    }
}

// A support command restarts the support timer even inside its cooldown; every message,
// command or not, counts as chat for the next timed turn.
TEST(ChatEngineCommands, SupportCommandRestartsTheTimer) {
    BotRig r;
    r.bot.settings.supportOn = true;
    r.bot.settings.supportMessage = QStringLiteral("Thanks!");
    r.bot.settings.commandsOn = false;
    // Starts the support timer at 0 s, which would put the first turn at 1800 s.
    r.bot.handle(StationEvent::setStarted(r.scheduler.clock().now()));
    r.until(1000);
    r.bot.settings.commandsOn = true;
    r.viewer("!support", r.kick);
    r.until(1002);
    r.viewer("!support", r.kick);  // not answered, but the turn moves
    r.until(1100);
    r.bot.settings.commandsOn = false;
    r.viewer("hello", r.twitch);
    r.until(3000);
    // The command's answer at 1000 s, then the timed post.
    EXPECT_EQ(r.kick.texts(), QStringList({"Thanks!", "Thanks!"}));
    ASSERT_EQ(r.twitch.calls.size(), 1u);
    // 1002 + 1800: counted from the unanswered command, as the answered one would give 2800.
    EXPECT_EQ(r.twitch.calls[0].at, 2802);
}

}  // namespace
}  // namespace groovra
