/*
 * Checks how a key press is captured as a new shortcut, first with ShortcutRecorder alone and then
 * through Hotkeys. Window counts the presses that get past the recorder, and Capture counts the
 * completions and keeps the last result. A capture ends with one completion call, which carries a
 * combination or none. In the last test the press comes from a grabbed key instead of a window,
 * and must feed the capture without running its action.
 */
#include "fake_global_keys.h"
#include "hotkeys/hotkeys.h"
#include "test_support.h"

#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using Result = std::optional<ShortcutCombo>;

// A window that counts the presses that reach it.
class Window : public QWidget {
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

// Sends one press to the window, as the keyboard would.
bool press(QWidget& w, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    // sendEvent delivers before it returns, so the counters can be checked right after it.
    return QCoreApplication::sendEvent(&w, &event);
}

// The completion holds a pointer to this object, so a Capture must outlive any recording it was
// handed to. Calls are counted because a result of none looks the same as no call at all.
struct Capture {
    int calls = 0;
    Result result;
    ShortcutRecorder::Completion completion() {
        return [this](Result r) {
            ++calls;
            result = std::move(r);
        };
    }
};

TEST(ShortcutRecord, TheNextPressBecomesTheCombination) {
    const auto combo = [](int code, int mask, const char* label) {
        return Result(ShortcutCombo{code, mask, QString::fromUtf8(label)});
    };
    // The expected mask adds up the modifiers: Meta+Shift is 256 + 512 = 768, and Ctrl+Shift is
    // 4096 + 512 = 4608. The label names the key and not the typed text, so "{" is recorded as "["
    // with a shift sign. Without a modifier, or with Shift alone, a letter gives none.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        Result expected;
    } cases[] = {
        {Qt::Key_A, Qt::ShiftModifier, "A", std::nullopt},
        {Qt::Key_A, Qt::NoModifier, "a", std::nullopt},
        {Qt::Key_A, Qt::MetaModifier | Qt::ShiftModifier, "A", combo(0, 768, "\u21e7\u2318A")},
        {Qt::Key_P, Qt::ControlModifier | Qt::AltModifier, "p", combo(35, 6144, "\u2303\u2325P")},
        {Qt::Key_F5, Qt::ControlModifier, "", combo(96, 4096, "\u2303key 96")},
        {Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier, "{", combo(33, 4608, "\u2303\u21e7[")},
        {Qt::Key_Escape, Qt::ControlModifier, "", std::nullopt},
        {Qt::Key_VolumeUp, Qt::ControlModifier, "", std::nullopt},  // no key this desktop can grab
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ShortcutRecorder recorder;
        Window w;
        Capture capture;
        recorder.record(capture.completion());
        EXPECT_EQ(capture.calls, 0);
        // A press that yields no combination is consumed and ends the capture just the same.
        EXPECT_TRUE(press(w, c.key, c.modifiers, c.text));
        EXPECT_EQ(capture.calls, 1);
        EXPECT_EQ(capture.result, c.expected);
        EXPECT_EQ(w.presses, 0) << "the captured press reached the window";
        // Exactly one press is captured; the next one reaches the window.
        press(w, Qt::Key_K, Qt::ControlModifier, "k");
        EXPECT_EQ(capture.calls, 1);
        EXPECT_EQ(w.presses, 1);
    }
}

TEST(ShortcutRecord, ALoneModifierKeepsWaiting) {
    ShortcutRecorder recorder;
    Window w;
    Capture capture;
    recorder.record(capture.completion());
    // A modifier arrives as a press of its own before the key it modifies; ending here would make
    // every combination impossible to record.
    press(w, Qt::Key_Control, Qt::ControlModifier);
    press(w, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(capture.calls, 0);
    press(w, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
    ASSERT_EQ(capture.calls, 1);
    EXPECT_EQ(capture.result, (ShortcutCombo{40, 6144, QString::fromUtf8("\u2303\u2325K")}));
}

TEST(ShortcutRecord, ANewCaptureOrHidingTheWindowEndsTheOldOneWithNone) {
    ShortcutRecorder recorder;
    Window settings;
    settings.show();
    Capture first, second, third;
    recorder.record(first.completion(), &settings);
    // Starting the second capture completes the first at once, inside this call, without any key
    // press.
    recorder.record(second.completion(), &settings);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.result, std::nullopt);

    // Hiding the window that was passed to record ends the capture, so it cannot swallow a later
    // press meant for something else.
    settings.hide();
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.result, std::nullopt);
    EXPECT_FALSE(recorder.active());

    // No window is passed this time, so the capture works although settings is hidden.
    recorder.record(third.completion());
    press(settings, Qt::Key_P, Qt::ControlModifier, "p");
    EXPECT_EQ(first.calls + second.calls, 2) << "an ended capture was called again";
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(third.result->keyCode, 35);
}

TEST(ShortcutRecord, AGrabbedCombinationGoesToTheCaptureNotToItsCommand) {
    Hotkeys hotkeys([](const QString&) {}, std::make_unique<test::FakeGlobalKeys>());
    // The cast is valid because the object handed to the constructor one line above is a
    // FakeGlobalKeys.
    auto& fake = static_cast<test::FakeGlobalKeys&>(hotkeys.keys());
    QStringList ran;
    hotkeys.perform = [&ran](const QString& command) { ran << command; };
    hotkeys.hotkey().action = [&ran] { ran << QStringLiteral("<pause key>"); };
    hotkeys.hotkey().set(true);
    ShortcutSettings s;
    s.enabled = true;
    // The label is deliberately wrong: the result below must carry one built from the code and
    // mask.
    s.map[QStringLiteral("clear")] = {40, 6144, QStringLiteral("stale label")};
    hotkeys.shortcuts().apply(s);

    Capture capture;
    hotkeys.record(capture.completion());
    // A grabbed key is reported by its id, with no key event, so the combination has to be found
    // from the id.
    fake.fire(QStringLiteral("cmd:clear"));
    test::drainEvents();
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_EQ(capture.calls, 1);
    EXPECT_EQ(capture.result, (ShortcutCombo{40, 6144, QString::fromUtf8("\u2303\u2325K")}));

    hotkeys.record(capture.completion());
    fake.fire(QStringLiteral("pause"));
    test::drainEvents();
    EXPECT_TRUE(ran.isEmpty());
    // The pause key's mask is 4096 + 2048 + 256 = 6400, which is Ctrl+Alt+Super.
    EXPECT_EQ(capture.result, (ShortcutCombo{35, 6400, QString::fromUtf8("\u2303\u2325\u2318P")}));

    // With the capture over, the keys run their actions again.
    fake.fire(QStringLiteral("cmd:clear"));
    test::drainEvents();
    // Exactly one entry, so the two captured presses were not merely delayed. The command arrives
    // without its "cmd:" prefix.
    EXPECT_EQ(ran, QStringList{"clear"});
}

}  // namespace
}  // namespace groovra
