/*
 * Drives the number field as a user would, with typed text, arrow buttons, keys and the wheel, and
 * checks which values it emits through edited. The first tests use a lone field whose emitted
 * values are collected in a list. The last one uses the interval field of the audio tab with real
 * settings behind it, so it can also check what is stored and whether the page scrolls.
 * Throughout, typing may leave the range while stepping may not, and a value set from code does
 * not count as an edit.
 */
#include "settings/audio_tab.h"
#include "settings/number_field.h"
#include "settings_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

// The range is -90 to 0. The signal is connected before the first setValue, so an emission from
// that call would show up in values. The connection captures this, so a Field must stay where it
// was built. The fixed locale keeps the decimal sign independent of the machine.
struct Field {
    Field() : field(QStringLiteral("Skip recognition below"), 1, -90, 0, QStringLiteral("dBFS")) {
        QObject::connect(&field, &NumberField::edited, [this](double v) { values << v; });
        field.setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        field.setValue(-50);
    }
    // Selecting everything first makes the typed text replace the old number, and Return commits
    // it.
    void type(const QString& text) {
        field.edit()->selectAll();
        test::typeText(field.edit(), text);
        test::pressKey(field.edit(), Qt::Key_Return);
    }
    QList<double> edits() const { return values; }
    NumberField field;
    QList<double> values;
};

TEST(NumberField, TypedNumbersAreStoredUnclampedAndBadTextGoesBack) {
    Field f;
    f.type("10");
    // 10 lies above the top of 0 and is kept all the same. The up button goes off because there is
    // no room left to step.
    EXPECT_EQ(f.edits(), QList<double>{10});
    EXPECT_EQ(f.field.edit()->text(), "10");
    EXPECT_FALSE(f.field.upButton()->isEnabled());

    // "inf" and "nan" are refused although many number parsers accept them, and 1e999 is too large
    // for a double. The last good value comes back each time, without an edit.
    for (const char* bad : {"abc", "inf", "nan", "1e999", ""}) {
        f.type(bad);
        EXPECT_EQ(f.field.edit()->text(), "10") << bad;
    }
    EXPECT_EQ(f.edits(), QList<double>{10});

    // The same number again is no new edit.
    f.type("10");
    EXPECT_EQ(f.values.size(), 1);

    // With the German locale the comma is the decimal sign, both when reading the text and when
    // showing it again.
    f.field.setNumberLocale(QLocale(QLocale::German, QLocale::Germany));
    f.type("12,5");
    EXPECT_EQ(f.edits().last(), 12.5);
    EXPECT_EQ(f.field.edit()->text(), "12,5");
}

TEST(NumberField, StepperMovesInsideTheRangeAndStopsAtItsBounds) {
    Field f;
    f.field.setValue(-1);
    f.field.upButton()->click();
    EXPECT_EQ(f.edits(), QList<double>{0});
    EXPECT_FALSE(f.field.upButton()->isEnabled());
    f.field.upButton()->click();  // disabled: nothing
    EXPECT_EQ(f.values.size(), 1);

    // The bound is just half a unit away, and the click lands on -90 instead of going past it.
    f.field.setValue(-89.5);
    f.field.downButton()->click();
    EXPECT_EQ(f.edits().last(), -90);
    EXPECT_FALSE(f.field.downButton()->isEnabled());
    EXPECT_TRUE(f.field.upButton()->isEnabled());
}

TEST(NumberField, AShownValueNeitherEmitsNorOverwritesTyping) {
    Field f;
    f.field.setValue(-40);
    EXPECT_EQ(f.field.edit()->text(), "-40");
    EXPECT_EQ(f.values.size(), 0);

    // Half-typed text survives a redraw from elsewhere, and is then committed.
    f.field.edit()->selectAll();
    test::typeText(f.field.edit(), "-3");
    f.field.setValue(-20);
    EXPECT_EQ(f.field.edit()->text(), "-3");
    test::pressKey(f.field.edit(), Qt::Key_Return);
    EXPECT_EQ(f.edits(), QList<double>{-3});
}

// On a page that scrolls, a field with the focus takes the keys and the wheel, steps inside
// its range and writes once per press or notch; leaving it writes nothing more. Without the
// focus the wheel scrolls the page and the number stays.
TEST(NumberField, WithTheFocusKeysAndTheWheelStepItWithoutItTheWheelScrollsThePage) {
    // A value the field shows rounded: leaving it must not write the rounding back.
    test::Started h([](AppSettings& s) { s.matchIntervalSeconds = 10.125; });
    AudioTab tab(*h);
    tab.resize(520, 240);
    tab.show();
    // Without an active window hasFocus() would stay false and the field would behave as if
    // unfocused.
    QApplication::setActiveWindow(&tab);
    test::drainEvents();
    NumberField* field = tab.intervalField();  // 5 to 60 s
    field->setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    int writes = 0;
    QObject::connect(field, &NumberField::edited, [&] { ++writes; });
    QScrollBar* scroll = tab.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the page must scroll for this test";
    tab.ensureWidgetVisible(field);
    // Taken after the field was scrolled into view, so that a later difference can come only from
    // the steps.
    const int pageAt = scroll->value();

    field->edit()->setFocus();
    ASSERT_TRUE(field->edit()->hasFocus());
    // stored is the value after the step, and writes counts the edits of this step alone, not the
    // running total.
    struct Step {
        const char* what;
        std::function<void()> act;
        double stored;
        int writes;
    };
    // k is captured by value because the inner function runs long after this call has returned.
    // The same goes for delta and times below.
    auto key = [&](Qt::Key k) { return [&, k] { test::pressKey(field->edit(), k); }; };
    auto wheel = [&](int delta, int times = 1) {
        return [&, delta, times] {
            for (int i = 0; i < times; ++i) test::turnWheelOver(field->edit(), delta);
        };
    };
    // The order matters, as each step starts from the value the one before left. Arrows and a
    // notch of 120 move by 1, the page keys by 10. Three turns of 40 add up to one notch and one
    // write, and a single turn of 240 moves by 2 in one write. From 8, seven presses of Page Up
    // give 18, 28, 38, 48, 58 and 60, and the seventh writes nothing.
    const std::vector<Step> steps{
        {"Up", key(Qt::Key_Up), 11.125, 1},
        {"wheel down", wheel(-120), 10.125, 1},
        {"Page Up", key(Qt::Key_PageUp), 20.125, 1},
        {"Page Down", key(Qt::Key_PageDown), 10.125, 1},
        {"wheel up over an arrow", [&] { test::turnWheelOver(field->upButton(), 120); }, 11.125, 1},
        {"Down", key(Qt::Key_Down), 10.125, 1},
        {"Page Down to the bound", key(Qt::Key_PageDown), 5, 1},
        {"Down at the bound", key(Qt::Key_Down), 5, 0},
        {"wheel down at the bound", wheel(-120), 5, 0},
        {"a touchpad's third of a notch, three times", wheel(40, 3), 6, 1},
        {"two notches in one turn", wheel(240), 8, 1},
        {"Page Up past the top", [&] { for (int i = 0; i < 7; ++i) test::pressKey(field->edit(), Qt::Key_PageUp); },
         60, 6},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const int before = writes;
        s.act();
        test::drainEvents();
        EXPECT_EQ(h->settings().matchIntervalSeconds, s.stored);
        EXPECT_EQ(writes - before, s.writes);
        // This holds at the bounds too: a focused field swallows the wheel even when it has
        // nowhere to go.
        EXPECT_EQ(scroll->value(), pageAt) << "the page moved";
    }
    EXPECT_EQ(h.saved()["matchIntervalSeconds"], 60.0);

    // Typed and not yet committed: the step starts from what was typed.
    field->edit()->selectAll();
    test::typeText(field->edit(), "30.125");
    test::pressKey(field->edit(), Qt::Key_Up);
    EXPECT_EQ(h->settings().matchIntervalSeconds, 31.125);
    const int stepped = writes;
    // Losing the focus normally commits the text of a line edit. The field must notice that
    // nothing was typed since the step, or 31.125 would be replaced by its rounded display.
    field->edit()->clearFocus();
    test::drainEvents();
    EXPECT_EQ(writes, stepped) << "leaving the field wrote again";
    EXPECT_EQ(h->settings().matchIntervalSeconds, 31.125);

    tab.sourceBox()->setFocus();
    // Turns towards a side where the page still has room. At the very bottom a downward turn could
    // not move it and the check would fail for the wrong reason.
    test::turnWheelOver(field->edit(), pageAt < scroll->maximum() ? -120 : 120);
    test::drainEvents();
    EXPECT_NE(scroll->value(), pageAt) << "the page did not scroll";
    EXPECT_EQ(writes, stepped);
    EXPECT_EQ(h->settings().matchIntervalSeconds, 31.125);
}

}  // namespace
}  // namespace groovra
