/*
 * Checks that Hotkeys, joined to a Station, registers keys from the settings and that presses
 * reach the Station. Launched sets up the settings, the Station and a fake key grabber, in the
 * order of a launch. The tests then change settings, look at what the fake holds and fire ids at
 * it. Events are drained after a change or a press before its effect is checked.
 */
#include "station_harness.h"
#include "fake_global_keys.h"
#include "hotkeys/hotkeys.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::FakeGlobalKeys;

struct Launched {
    explicit Launched(bool hotkeyEnabled)
        : h([hotkeyEnabled](AppSettings& s) {
              s.hotkeyEnabled = hotkeyEnabled;
              s.shortcuts.enabled = true;
              // Key 40 with 6144 = 4096 + 2048, which is Ctrl+Alt+K.
              s.shortcuts.map[QStringLiteral("clear")] = {40, 6144, QStringLiteral("x")};
          }),
          hotkeys([](const QString&) {}, std::make_unique<FakeGlobalKeys>()),
          fake(static_cast<FakeGlobalKeys&>(hotkeys.keys())) {
        hotkeys.followShortcuts(*h);
        h->start();
        hotkeys.startPauseKey(*h);
    }
    test::Harness h;
    Hotkeys hotkeys;
    // Refers to the object owned by hotkeys, so it must be declared after it: members are
    // initialized in order of declaration.
    FakeGlobalKeys& fake;
};

TEST(HotkeyLaunch, ShortcutsFollowTheSettingsAndOnlyTheirChanges) {
    Launched l(true);
    EXPECT_EQ(l.fake.held.count(QStringLiteral("cmd:clear")), 1u) << "not registered at launch";
    // The count of grab calls is kept because a repeated grab of the same combination would leave
    // held looking unchanged.
    const int grabs = l.fake.grabs;

    l.h.change([](AppSettings& s) { s.look.line1 = QStringLiteral("OTHER SHOW"); });
    test::drainEvents();
    EXPECT_EQ(l.fake.grabs, grabs) << "another setting re-registered the shortcuts";

    l.h.change([](AppSettings& s) { s.shortcuts.map[QStringLiteral("clear")].keyCode = 38; });
    test::drainEvents();
    EXPECT_EQ(l.fake.held[QStringLiteral("cmd:clear")].keyCode, 38);

    // A press runs the command on the Station.
    l.h.change([](AppSettings& s) { s.shortcuts.map[QStringLiteral("pause")] = {35, 4096, "x"}; });
    test::drainEvents();
    // The command toggles, so the test compares with the state before the press.
    const bool listening = l.h->listening();
    l.fake.fire(QStringLiteral("cmd:pause"));
    test::drainEvents();
    EXPECT_NE(l.h->listening(), listening);
}

TEST(HotkeyLaunch, APauseKeyLeftOffAtLaunchWorksOnceSwitchedOn) {
    Launched l(false);
    EXPECT_EQ(l.fake.held.count(QStringLiteral("pause")), 0u);
    l.hotkeys.hotkey().set(true);
    ASSERT_EQ(l.fake.held.count(QStringLiteral("pause")), 1u);
    const bool listening = l.h->listening();
    l.fake.fire(QStringLiteral("pause"));
    test::drainEvents();
    EXPECT_NE(l.h->listening(), listening);
}

}  // namespace
}  // namespace groovra
