#include "common/form_parts.h"
#include "common/audio_picker.h"
#include "settings/audio_tab.h"
#include "settings/sets_tab.h"
#include "settings_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

void turnWheel(QWidget* w, int delta) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent turn(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                     false);
    QCoreApplication::sendEvent(w, &turn);
    test::drainEvents();
}

// A scroll down the page passing over a choice must not change it. A list never takes the
// wheel (it keeps the focus after a choice, and the next scroll of the page would pick
// again); a number takes it only once it has the focus (a click, a Tab).
TEST(WheelGuard, ListsNeverTakeTheWheelNumbersOnlyWithTheFocus) {
    Started h([](AppSettings& s) { s.deviceName = "Mixer"; });
    AudioTab input(*h);
    SetsTab sets(*h);
    struct Case {
        const char* what;
        QWidget* page;
        QWidget* target;
        int delta;
        bool focusedTakesIt;
        std::function<QString()> value;
    };
    const std::vector<Case> cases{
        {"input device", &input, input.picker()->deviceBox(), 120, false, [&] { return h->settings().deviceUID; }},
        {"input device down", &input, input.picker()->deviceBox(), -120, false,
         [&] { return h->settings().deviceUID; }},
        {"track source", &input, input.sourceBox(), -120, false, [&] { return h->settings().source; }},
        {"repeat note sets", &sets, sets.setsBox(), 120, true,
         [&] { return QString::number(h->settings().repeatWarning.sets); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.target, nullptr);
        c.page->show();
        QApplication::setActiveWindow(c.page);
        test::drainEvents();
        EXPECT_EQ(c.target->focusPolicy(), Qt::StrongFocus) << "a turn would give it the focus";
        const QString before = c.value();
        turnWheel(c.target, c.delta);
        EXPECT_EQ(c.value(), before);

        c.target->setFocus();
        ASSERT_TRUE(c.target->hasFocus());
        turnWheel(c.target, c.delta);
        if (c.focusedTakesIt)
            EXPECT_NE(c.value(), before);
        else
            EXPECT_EQ(c.value(), before);
        c.page->hide();
    }
    EXPECT_FALSE(h.logText().contains("Input device changed")) << h.logText().toStdString();
}

// A device chosen in the window says so under the picker, not only in the log.
TEST(AudioPicker, AChoiceMadeHereShowsUnderThePicker) {
    Started h([](AppSettings& s) { s.deviceName = "Mixer"; });
    AudioTab input(*h);
    AudioPicker* picker = input.picker();
    input.show();
    test::drainEvents();
    EXPECT_FALSE(rowShown(picker, picker->changeLabel()));

    const QString before = h->settings().deviceUID;
    ASSERT_FALSE(before.isEmpty());
    picker->deviceBox()->activated(0);  // "None"
    test::drainEvents();
    EXPECT_EQ(h->settings().deviceUID, "");
    EXPECT_TRUE(rowShown(picker, picker->changeLabel()));
    EXPECT_EQ(picker->changeLabel()->text(), "Input device changed from Mixer to None.");
    EXPECT_TRUE(h.logText().contains("Input device changed from Mixer to None.")) << h.logText().toStdString();
}

}  // namespace
}  // namespace groovra
