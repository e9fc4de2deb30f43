#include "settings/number_field.h"
#include "settings_fixture.h"

#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

struct Field {
    Field() : field(QStringLiteral("Skip recognition below"), 1, -90, 0, QStringLiteral("dBFS")) {
        QObject::connect(&field, &NumberField::edited, [this](double v) { values << v; });
        field.setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        field.setValue(-50);
    }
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
    EXPECT_EQ(f.edits(), QList<double>{10});
    EXPECT_EQ(f.field.edit()->text(), "10");
    EXPECT_FALSE(f.field.upButton()->isEnabled());

    for (const char* bad : {"abc", "inf", "nan", "1e999", ""}) {
        f.type(bad);
        EXPECT_EQ(f.field.edit()->text(), "10") << bad;
    }
    EXPECT_EQ(f.edits(), QList<double>{10});

    // The same number again is no new edit.
    f.type("10");
    EXPECT_EQ(f.values.size(), 1);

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

}  // namespace
}  // namespace groovra
