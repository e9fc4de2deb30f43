/*
 * Plays raw MIDI bytes into a MidiInput through a fake backend and checks which actions, learned
 * bindings and port changes come out. The fixture's callbacks record the results, and a test
 * usually starts on a port, sends bytes, moves the clock and compares the records. MidiInput works
 * on a queue of its own, so results may be read only after settle. Time passes only when a test
 * advances the scheduler, which makes the debounce and watch intervals exact. The last test uses
 * the default backend instead.
 */
#include "doubles/fake_midi_backend.h"
#include "server/midi_input.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <vector>

using namespace groovra;

namespace {
// Channels count from 1 here, so status byte 0x90 belongs to channel 1 and 0x91 to channel 2.
MidiTrigger noteTrigger(int channel, int number) { return {"note", channel, number}; }
MidiTrigger ccTrigger(int channel, int number) { return {"cc", channel, number}; }

class MidiInputTest : public ::testing::Test {
protected:
    MidiInputTest() {
        backend->setSources({{"Pad", "20:0"}, {"Knobs", "24:0"}});
        // The callbacks are set before a test can start the input, so no early result is lost.
        input.onAction = [this](const QString& c) { actions.append(c); };
        input.onLearned = [this](const QString& c, const MidiTrigger& t) { learned.push_back({c, t}); };
        input.onPortsChanged = [this] { ++portChanges; };
    }

    // Waits until the MIDI queue has run everything posted so far and its results have
    // reached this thread.
    void settle() {
        // ports() has to wait its turn on the MIDI queue, so earlier work is done when it returns.
        // Draining first would miss results which that work posts afterwards.
        input.ports();
        test::drainEvents();
    }
    void send(const std::vector<std::uint8_t>& bytes) {
        // deliver returns false when nothing is connected. ASSERT leaves only this helper, so the
        // test itself runs on after such a failure.
        ASSERT_TRUE(backend->deliver(bytes));
        settle();
    }
    void startOn(const QString& port, std::map<QString, std::map<QString, MidiTrigger>> maps) {
        MidiSettings s;
        s.enabled = true;
        s.port = port;
        s.maps = std::move(maps);
        // The settings go in before the start, so the first connection already uses the wanted
        // port.
        input.setSettings(s);
        input.start();
        settle();
    }

    // The backend and the scheduler must stand before input: members are built in the order
    // declared, and input is given both.
    std::shared_ptr<FakeMidiBackend> backend = std::make_shared<FakeMidiBackend>();
    ManualScheduler scheduler;
    MidiInput input{backend, scheduler};
    QStringList actions;
    std::vector<std::pair<QString, MidiTrigger>> learned;
    int portChanges = 0;
};
}  // namespace

// Times from the start: 0 s fires, 0.1 s is swallowed, 0.2 s fires. The swallowed press does not
// restart the wait, or the one at 0.2 s would be lost too.
TEST_F(MidiInputTest, DebouncePerTriggerOnTheInjectedClock) {
    startOn("Pad", {{"Pad", {{"clear", noteTrigger(1, 36)}, {"pause", noteTrigger(1, 37)}}}});
    send({0x90, 36, 100});
    scheduler.advance(0.1);
    send({0x90, 36, 100});  // 0.1 s after: swallowed
    EXPECT_EQ(actions, QStringList({"clear"}));
    scheduler.advance(0.1);
    send({0x90, 36, 100});  // 0.2 s after the last firing
    scheduler.advance(MidiInput::debounceSeconds);
    // The second pair of data bytes reuses status 0x90. Each trigger has its own wait, so "pause"
    // fires right beside "clear".
    send({0x90, 36, 100, 37, 100});  // exactly 0.15 s passes; two pads together both fire
    EXPECT_EQ(actions, QStringList({"clear", "clear", "clear", "pause"}));
}

TEST_F(MidiInputTest, KnobFiresOncePerPassAcrossDeliveries) {
    startOn("Pad", {{"Pad", {{"redisplay", ccTrigger(1, 7)}}}});
    // One message per delivery, later ones leaning on running status.
    for (std::vector<std::uint8_t> b : {std::vector<std::uint8_t>{0xb0, 7, 0}, {7, 70}, {7, 127}, {0xb0, 7, 100}}) {
        send(b);
        // A full second passes after each message, so the silence at 127 and 100 comes from the
        // knob staying high and not from the debounce.
        scheduler.advance(1);
    }
    EXPECT_EQ(actions, QStringList({"redisplay"}));
    // Going below the middle readies the knob again; the rise to 90 then counts as a new pass.
    send({7, 20});
    send({7, 90});
    EXPECT_EQ(actions, QStringList({"redisplay", "redisplay"}));

    // A new connection forgets the running status and the controller values.
    input.stop();
    input.start();
    settle();
    scheduler.advance(1);
    // Without a remembered status these two bytes mean nothing, so the count stays at 2.
    send({7, 100});
    EXPECT_EQ(actions.size(), 2);
    // With its status byte the same value counts as the first one seen, and being above the middle
    // it fires.
    send({0xb0, 7, 100});
    EXPECT_EQ(actions.size(), 3);
}

TEST_F(MidiInputTest, LearningRebindsOnTheCurrentSourceOnly) {
    startOn("Pad", {{"Pad", {{"clear", noteTrigger(1, 36)}, {"pause", noteTrigger(1, 37)}}}, {"Knobs", {{"clear", noteTrigger(1, 36)}}}});
    // The press that follows is taken as the new binding and runs no action. Note 36 was bound to
    // "clear", so "clear" loses it: a trigger serves one action per source. The equal binding
    // under "Knobs" stays.
    input.learn("redisplay");
    send({0x90, 36, 100});
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0].first, "redisplay");
    EXPECT_EQ(learned[0].second, noteTrigger(1, 36));
    EXPECT_TRUE(actions.isEmpty());
    // One press ends the learning, so the next one acts normally again.
    EXPECT_FALSE(input.learning());
    using Map = std::map<QString, MidiTrigger>;
    EXPECT_EQ(input.settings().maps.at("Pad"), (Map{{"pause", noteTrigger(1, 37)}, {"redisplay", noteTrigger(1, 36)}}));
    EXPECT_EQ(input.settings().maps.at("Knobs"), (Map{{"clear", noteTrigger(1, 36)}}));
    EXPECT_EQ(backend->connections(), 1);  // the new binding reconnects nothing

    // The learned press starts the debounce as well; otherwise a bounce of the same press would at
    // once run the action just bound.
    send({0x90, 36, 100});  // the same quick press: not yet
    scheduler.advance(0.2);
    send({0x90, 36, 100});
    EXPECT_EQ(actions, QStringList({"redisplay"}));

    // Cancelled learning leaves the next press to its binding.
    input.learn("clear");
    // An empty value cancels the learning.
    input.learn(std::nullopt);
    send({0x90, 37, 100});
    EXPECT_EQ(actions, QStringList({"redisplay", "pause"}));
    EXPECT_EQ(learned.size(), 1u);
}

TEST_F(MidiInputTest, TriggersThatFireNothing) {
    // The connection is to "Knobs" while only "Pad" has bindings, so a matching note still finds
    // nothing.
    startOn("Knobs", {{"Pad", {{"clear", noteTrigger(1, 36)}}}});
    send({0x90, 36, 100});  // no bindings for this source
    MidiSettings s = input.settings();
    s.maps["Knobs"] = {{"clear", noteTrigger(1, 36)}};
    input.setSettings(s);
    send({0x90, 36, 0, 0x90, 35, 100, 0x91, 36, 100, 0xb0, 36, 100});  // note-off, other note, channel, kind
    EXPECT_TRUE(actions.isEmpty());

    s.enabled = false;
    input.setSettings(s);
    settle();
    EXPECT_FALSE(backend->connected());
    EXPECT_FALSE(backend->deliver({0x90, 36, 100}));
    // Learning is asked for while nothing is connected. After the stop below, the backend refuses
    // the press, so it must not be learned either.
    input.learn("pause");
    s.enabled = true;
    input.setSettings(s);
    settle();
    ASSERT_TRUE(backend->connected());
    input.stop();
    settle();
    EXPECT_FALSE(backend->deliver({0x90, 36, 100}));
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(learned.empty());
}

TEST_F(MidiInputTest, ConnectionFollowsSettingsAndSources) {
    startOn("Pad", {});
    ASSERT_TRUE(backend->connected());
    EXPECT_EQ(backend->connected()->name, "Pad");
    EXPECT_EQ(input.ports(), QStringList({"Pad", "Knobs"}));

    MidiSettings s = input.settings();
    s.maps["Pad"] = {{"clear", noteTrigger(1, 36)}};
    input.setSettings(s);
    settle();
    // New bindings take effect on the open connection; only the change of port below opens a
    // second one.
    EXPECT_EQ(backend->connections(), 1);
    s.port = "Knobs";
    input.setSettings(s);
    settle();
    EXPECT_EQ(backend->connected()->name, "Knobs");
    EXPECT_EQ(backend->connections(), 2);

    // Two sources of one name: the first listed is used.
    backend->setSources({{"Twin", "30:0"}, {"Twin", "31:0"}});
    s.port = "Twin";
    input.setSettings(s);
    settle();
    EXPECT_EQ(backend->connected(), (MidiSource{"Twin", "30:0"}));

    // Unplugged, then plugged in again under new numbers: reconnected by name, and the
    // windows hear of each change of the list.
    scheduler.advance(MidiInput::watchSeconds);
    settle();
    // Taken after a watch interval, so the switch to the two "Twin" sources is already counted and
    // only later changes add to it.
    const int changesBefore = portChanges;
    backend->setSources({{"Knobs", "24:0"}});
    scheduler.advance(MidiInput::watchSeconds);
    settle();
    // The second round waits for work that the results of the first may have set off.
    settle();
    EXPECT_FALSE(backend->connected());
    EXPECT_EQ(portChanges, changesBefore + 1);
    backend->setSources({{"Knobs", "24:0"}, {"Twin", "40:0"}});
    scheduler.advance(MidiInput::watchSeconds);
    settle();
    settle();
    // The settings hold only the name, so the source is found again although its numbers went from
    // 30:0 to 40:0.
    EXPECT_EQ(backend->connected(), (MidiSource{"Twin", "40:0"}));
    EXPECT_EQ(portChanges, changesBefore + 2);
    // Five more intervals with an unchanged list must report nothing.
    scheduler.advance(5 * MidiInput::watchSeconds);
    settle();
    EXPECT_EQ(portChanges, changesBefore + 2);

    input.stop();
    settle();
    EXPECT_FALSE(backend->connected());
}

TEST_F(MidiInputTest, OpeningFailsThenSucceedsOnTheNextAttempt) {
    backend->setFailOpen(true);
    startOn("Pad", {});
    EXPECT_FALSE(backend->connected());
    backend->setFailOpen(false);
    MidiSettings s = input.settings();
    // The change of port brings about the next attempt, which shows that a failed opening does not
    // block later ones.
    s.port = "Knobs";
    input.setSettings(s);
    settle();
    ASSERT_TRUE(backend->connected());
    EXPECT_EQ(backend->connected()->name, "Knobs");
}

TEST(MidiInputOnRtMidi, RunsWithOrWithoutASequencer) {
    // Where ALSA has no sequencer the client cannot be made; nothing may throw or hang.
    MidiInput input;
    MidiSettings s;
    s.enabled = true;
    // A name that should match no device, so the test does not depend on what is plugged in.
    s.port = "No such controller";
    input.setSettings(s);
    input.start();
    // The list may be empty, and then there is nothing to check; the test passes either way.
    for (const QString& name : input.ports()) EXPECT_FALSE(name.isEmpty());
    input.stop();
}
