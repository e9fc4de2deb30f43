/*
 * Exercises the registering, numbering, logging and running of global shortcuts against a fake
 * backend, so no real desktop is touched. A test applies a settings map, then compares three views
 * of the result: the number-to-command table, the keys the backend holds, and the log. User
 * shortcuts are held under "cmd:" plus the command id, while the separate pause key is held under
 * plain "pause", so the two never collide. Presses are queued, so a test drains the event loop
 * before it looks at what ran.
 */
#include "fake_global_keys.h"
#include "hotkeys/hotkeys.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::FakeGlobalKeys;

// The mask is 6144; the pause shortcut below uses 4096 | 512 = 4608 instead, which the log renders
// as Ctrl+Shift.
constexpr int kCtrlAlt = 4096 | 2048;

ShortcutCombo key(int code, int modifiers = kCtrlAlt) { return {code, modifiers, QStringLiteral("label")}; }

// The program's keys over a fake desktop, recording the log and the commands run.
struct Keys {
    // The callbacks capture this, so a Keys object must stay where it was built.
    Keys() : hotkeys([this](const QString& line) { log << line; }, std::make_unique<FakeGlobalKeys>()) {
        // The cast holds because the constructor has just handed over a FakeGlobalKeys. Hotkeys
        // owns it, and this pointer only borrows it.
        fake = static_cast<FakeGlobalKeys*>(&hotkeys.keys());
        hotkeys.perform = [this](const QString& command) { ran << command; };
        // The marker differs from the "pause" command, so a press of the pause key cannot be
        // mistaken for the user shortcut of that id.
        hotkeys.hotkey().action = [this] { ran << QStringLiteral("<pause key>"); };
    }
    // Both lists stand before hotkeys so that they exist before its callbacks can write to them
    // and are destroyed after it.
    QStringList log;
    QStringList ran;
    Hotkeys hotkeys;
    FakeGlobalKeys* fake = nullptr;
};

// The entries are added out of id order on purpose: numbering has to come from the sorted ids
// clear, pause, redisplay, not from the order of these lines.
ShortcutSettings threeShortcuts() {
    ShortcutSettings s;
    s.enabled = true;
    s.map[QStringLiteral("redisplay")] = key(15);
    s.map[QStringLiteral("clear")] = key(40);
    s.map[QStringLiteral("pause")] = key(35, 4096 | 512);
    return s;
}

// Numbers start at 100 and go up in id order. When pause is refused, 101 stays unused and
// redisplay keeps 102 instead of moving down.
TEST(ShortcutsApply, NumbersFollowTheCommandIdsAndAFailureUsesItsNumberUp) {
    struct Case {
        QSet<QString> refusing;
        std::map<quint32, QString> actions;
    } cases[] = {
        {{}, {{100, "clear"}, {101, "pause"}, {102, "redisplay"}}},
        {{"cmd:pause"}, {{100, "clear"}, {102, "redisplay"}}},
    };
    for (const Case& c : cases) {
        Keys k;
        // The refusals must be in place before apply, which is when the backend is asked for the
        // keys.
        k.fake->refusing = c.refusing;
        k.hotkeys.shortcuts().apply(threeShortcuts());
        EXPECT_EQ(k.hotkeys.shortcuts().actions(), c.actions);
        EXPECT_EQ(k.fake->held.size(), c.actions.size());
        // The size is checked first because the subscript would add a missing entry and so change
        // the count.
        EXPECT_EQ(k.fake->held[QStringLiteral("cmd:clear")], key(40));
        EXPECT_EQ(k.log.size(), qsizetype(c.refusing.size()));
        if (!c.refusing.isEmpty()) {
            EXPECT_TRUE(k.log.first().contains(QStringLiteral("Ctrl+Shift+P for pause"))) << k.log.first().toStdString();
        }
    }
}

TEST(ShortcutsApply, EntriesThatCannotBeKeysAreLeftOutWithALineNamingTheirCommand) {
    Keys k;
    ShortcutSettings s;
    s.enabled = true;
    s.map[QStringLiteral("clear")] = key(40, 0);            // no modifiers: no number at all
    s.map[QStringLiteral("display_last")] = key(-1);        // negative key code
    s.map[QStringLiteral("incorrect")] = key(40, 1 << 20);  // a mask beyond the four modifiers
    s.map[QStringLiteral("pause")] = key(200);              // no such key in the table
    s.map[QStringLiteral("redisplay")] = key(15);
    s.map[QStringLiteral("set_toggle")] = key(15, -4096);   // negative mask
    k.hotkeys.shortcuts().apply(s);

    // Going through the ids in order, clear takes no number, display_last, incorrect and pause use
    // up 100, 101 and 102 as they fail, and redisplay gets 103.
    EXPECT_EQ(k.hotkeys.shortcuts().actions(), (std::map<quint32, QString>{{103, "redisplay"}}));
    EXPECT_EQ(k.fake->held.size(), 1u);
    // Six entries less the one that works leave five, but clear, having no modifiers, is dropped
    // without a line, hence four.
    ASSERT_EQ(k.log.size(), 4);
    for (const char* id : {"display_last", "incorrect", "pause", "set_toggle"})
        EXPECT_EQ(k.log.filter(QStringLiteral(" for %1 ").arg(QLatin1String(id))).size(), 1) << id;
}

// The first pass keeps the map and turns the switch off; the second leaves the switch on and
// empties the map. Both must end with the same single key.
TEST(ShortcutsApply, DisablingOrEmptyingTheMapDropsUserKeysButNotThePauseKey) {
    for (const bool enabled : {false, true}) {
        Keys k;
        k.hotkeys.hotkey().set(true);
        k.hotkeys.shortcuts().apply(threeShortcuts());
        // Three user shortcuts plus the pause key.
        ASSERT_EQ(k.fake->held.size(), 4u);

        ShortcutSettings next = threeShortcuts();
        next.enabled = enabled;
        if (enabled) next.map.clear();
        k.hotkeys.shortcuts().apply(next);
        EXPECT_TRUE(k.hotkeys.shortcuts().actions().empty());
        ASSERT_EQ(k.fake->held.size(), 1u);
        EXPECT_EQ(k.fake->held.begin()->first, QStringLiteral("pause"));
        // 6400 is 4096 + 2048 + 256, against 4608 for the user's pause shortcut on the same key
        // code 35, so this proves which of the two survived.
        EXPECT_EQ(k.fake->held.begin()->second.modifiers, 6400);
        EXPECT_EQ(k.fake->held.begin()->second.keyCode, 35);
    }
}

TEST(ShortcutsApply, PressesRunTheirCommandOnTheNextTurnOfTheLoop) {
    Keys k;
    k.hotkeys.hotkey().set(true);
    k.hotkeys.shortcuts().apply(threeShortcuts());

    // Two presses are fired before the loop turns, which also shows that they run in the order
    // they came.
    k.fake->fire(QStringLiteral("cmd:clear"));
    k.fake->fire(QStringLiteral("pause"));
    EXPECT_TRUE(k.ran.isEmpty()) << "the press ran inside the backend's event handler";
    test::drainEvents();
    EXPECT_EQ(k.ran, (QStringList{"clear", "<pause key>"}));

    // A press of a key that a newer map no longer holds, or of one never held, does nothing.
    ShortcutSettings only = threeShortcuts();
    only.map.erase(QStringLiteral("clear"));
    // Applying replaces the earlier map as a whole, so clear is released although nothing names
    // it.
    k.hotkeys.shortcuts().apply(only);
    k.ran.clear();
    k.fake->fire(QStringLiteral("cmd:clear"));
    k.fake->fire(QStringLiteral("cmd:nothing"));
    k.fake->fire(QStringLiteral("cmd:redisplay"));
    test::drainEvents();
    EXPECT_EQ(k.ran, QStringList{"redisplay"});

    // The pause key switched off: its late press runs nothing.
    k.hotkeys.hotkey().set(false);
    k.ran.clear();
    k.fake->fire(QStringLiteral("pause"));
    test::drainEvents();
    EXPECT_TRUE(k.ran.isEmpty());
}

// A backend may accept a key and refuse it afterwards through a signal. The late refusal must undo
// the registration just as an immediate one would prevent it.
TEST(ShortcutsApply, AKeyTheDesktopGivesUpLaterIsDroppedAndLogged) {
    Keys k;
    k.hotkeys.hotkey().set(true);
    k.hotkeys.shortcuts().apply(threeShortcuts());
    Q_EMIT k.fake->refused(QStringLiteral("cmd:clear"), QStringLiteral("the desktop did not take it"));
    Q_EMIT k.fake->refused(QStringLiteral("pause"), QStringLiteral("the desktop did not take it"));

    // The remaining keys keep 101 and 102; losing 100 does not renumber them.
    EXPECT_EQ(k.hotkeys.shortcuts().actions(), (std::map<quint32, QString>{{101, "pause"}, {102, "redisplay"}}));
    EXPECT_FALSE(k.hotkeys.hotkey().registered());
    EXPECT_EQ(k.log.filter(QStringLiteral("the desktop did not take it")).size(), 2);
    k.fake->fire(QStringLiteral("cmd:clear"));
    test::drainEvents();
    EXPECT_TRUE(k.ran.isEmpty());
    // Switching the pause key on again asks for it again.
    k.hotkeys.hotkey().set(true);
    EXPECT_TRUE(k.hotkeys.hotkey().registered());
}

// Four keys are asked for and all fail, yet the log gets one line giving the reason, not one line
// per key. The note puts the same reason in words meant for the user.
TEST(ShortcutsApply, WithoutAnyBackendEveryKeyFailsAndTheNoteSaysWhy) {
    QStringList log;
    Hotkeys hotkeys([&log](const QString& line) { log << line; },
                    std::make_unique<NullGlobalKeys>(QStringLiteral("no X display"),
                                                     [&log](const QString& line) { log << line; }));
    hotkeys.hotkey().set(true);
    hotkeys.shortcuts().apply(threeShortcuts());
    EXPECT_FALSE(hotkeys.hotkey().registered());
    EXPECT_TRUE(hotkeys.shortcuts().actions().empty());
    EXPECT_EQ(log, QStringList{"Global shortcuts are not available: no X display."});
    EXPECT_EQ(hotkeys.note(), QStringLiteral("Shortcuts that work from any app are not available here: no X display."));
}

}  // namespace
}  // namespace groovra
