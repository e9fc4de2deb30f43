/*
 * Exercises the small drawing pieces of the interface: colour text in both directions, the ink
 * tables, meter bars, lamp looks, button opacity and the QR tile. Their rules are checked as plain
 * values, and the meter, lamp, button and tile are also painted into an image whose pixels are
 * read back. Ink chooses its table by a process-wide dark flag, so the meter, lamp and button
 * tests hold an InkScope while they paint.
 */
#include "style/hex_color.h"
#include "style/ink.h"
#include "style/lamp.h"
#include "style/meter.h"
#include "style/qr_view.h"
#include "style/rack_button.h"

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace groovra;

namespace {

// Ink reads a process-wide flag: each test leaves it as it found it.
class InkScope {
public:
    // The member is initialised before the body runs, so old holds the flag from before setDark
    // changes it.
    explicit InkScope(bool dark) : old(Ink::dark()) { Ink::setDark(dark); }
    ~InkScope() { Ink::setDark(old); }

private:
    bool old;
};

TEST(StyleKit, ColourFromHexTable) {
    struct Case {
        const char* text;
        QRgb rgb;
    };
    // Text that cannot be read gives white. "#FFF" is taken as the number 0xFFF, not as shorthand,
    // and gives 000FFF. In "12345678" the part above the low 16 bits is 0x1234, more than 255, so
    // red is held at FF while green and blue are 56 and 78.
    const Case cases[] = {
        {"#C0261A", 0xC0261A},     {"c0261a", 0xC0261A},       {"##0d0d0d##", 0x0D0D0D},
        {"#FFF", 0x000FFF},        {"12345678", 0xFF5678},     {"", 0xFFFFFF},
        {"#", 0xFFFFFF},           {"#GG0000", 0xFFFFFF},      {" #123456", 0xFFFFFF},
        {"#12 3456", 0xFFFFFF},    {"#-12345", 0xFFFFFF},      {"0x123456", 0xFFFFFF},
        {"+1E90FF", 0x1E90FF},     {"#+", 0xFFFFFF},           {"++1E90FF", 0xFFFFFF},
        {"00000001E90FF", 0x1E90FF}, {"100000000", 0xFFFFFF},  // leading zeros read; 33 bits do not
        {"11112222333344445", 0xFFFFFF},
    };
    for (const Case& c : cases) {
        const QColor color = colorFromHex(QString::fromLatin1(c.text));
        // rgb() carries alpha in its top byte; the mask leaves the three components that the table
        // lists.
        EXPECT_EQ(color.rgb() & 0xFFFFFF, c.rgb) << c.text;
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
}

TEST(StyleKit, HexFromColourRoundTripsAndClamps) {
    EXPECT_EQ(hexFromColor(QColor(0xC0, 0x26, 0x1A)), QStringLiteral("#C0261A"));
    EXPECT_EQ(hexFromColor(colorFromHex(u"#0d0d0d")), QStringLiteral("#0D0D0D"));
    // Alpha is left out of the text: a fully transparent black is written like an opaque one.
    EXPECT_EQ(hexFromColor(QColor(0, 0, 0, 0)), QStringLiteral("#000000"));
    // Out-of-range components come in as invalid colours or float ones: never more than FF.
    EXPECT_EQ(hexFromColor(QColor::fromRgbF(1.5f, -0.5f, 0.5f)).size(), 7);
    // Red 1.5 is held to FF and green -0.5 to 00. The two blue digits are left open.
    EXPECT_TRUE(hexFromColor(QColor::fromRgbF(1.5f, -0.5f, 0.5f)).startsWith(QStringLiteral("#FF00")));
}

TEST(StyleKit, InkFollowsTheTablesAndShowsMagentaForUnknownNames) {
    EXPECT_EQ(hexFromColor(Ink::color(QStringLiteral("surface"), true)), QStringLiteral("#0D0D0D"));
    EXPECT_EQ(hexFromColor(Ink::color(QStringLiteral("surface"), false)), QStringLiteral("#D6D6D6"));
    EXPECT_EQ(hexFromColor(Ink::color(QStringLiteral("ink-on-standby"), true)), QStringLiteral("#0D0D0D"));
    for (bool dark : {false, true}) {
        EXPECT_EQ(hexFromColor(Ink::color(QStringLiteral("nope"), dark)), QStringLiteral("#FF00FF"));
        // Names are exact.
        EXPECT_EQ(hexFromColor(Ink::color(QStringLiteral("Surface"), dark)), QStringLiteral("#FF00FF"));
    }
    {
        // Ink::raised() takes no mode and follows the flag, so the same call must give two colours
        // under the two scopes. The braces end this scope before the light one begins.
        InkScope scope(true);
        EXPECT_EQ(hexFromColor(Ink::raised()), QStringLiteral("#1F1F1F"));
    }
    InkScope scope(false);
    EXPECT_EQ(hexFromColor(Ink::raised()), QStringLiteral("#EAEAEA"));
}

TEST(StyleKit, MeterBarsTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float level;
        double fill, red;
    };
    // The rows fit a scale from -60 to 0: fill is (level + 60) / 60, held between 0 and 0.95, so
    // -30 gives 0.5. Above -3, red is (level + 3) / 60: 6 gives 9 / 60 = 0.15, more than the 0.05
    // left after redStart, and infinity is held at 1. NaN counts as no level.
    const Case cases[] = {
        {-120, 0, 0}, {-70, 0, 0},       {-60, 0, 0},        {-30, 0.5, 0},   {-3, 0.95, 0},
        {-1.5, 0.95, 0.025}, {0, 0.95, 0.05}, {6, 0.95, 0.15}, {nan, 0, 0}, {-inf, 0, 0}, {inf, 0.95, 1},
    };
    for (const Case& c : cases) {
        const Meter::Bars b = Meter::bars(c.level);
        EXPECT_NEAR(b.fill, c.fill, 1e-6) << c.level;
        EXPECT_NEAR(b.red, c.red, 1e-6) << c.level;
        EXPECT_DOUBLE_EQ(b.redStart, 0.95) << c.level;
    }
}

TEST(StyleKit, MeterPaintsFillAndRedZoneClippedAtTheEdge) {
    InkScope scope(true);
    Meter meter;
    meter.resize(200, 8);
    meter.setLevel(6);  // red zone 15 % wide from 95 %: clipped to the last 5 %
    const QImage image = meter.grab().toImage();
    // Reads the middle of the 8 pixel high bar. At 200 pixels wide, redStart 0.95 falls at x =
    // 190, so 100 lies in the fill and 194 and 199 in the red zone.
    const auto at = [&](int x) { return hexFromColor(image.pixelColor(x, 4)); };
    EXPECT_EQ(at(100), QStringLiteral("#F2F2F2"));  // fill
    EXPECT_EQ(at(194), QStringLiteral("#C0261A"));  // red zone
    EXPECT_EQ(at(199), QStringLiteral("#C0261A"));
    meter.setLevel(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(hexFromColor(meter.grab().toImage().pixelColor(100, 4)), QStringLiteral("#363636"));  // track only
}

TEST(StyleKit, LampStatesAreComparedExactly) {
    struct Case {
        const char* state;
        const char* label;
        const char* lamp;
        const char* text;
    };
    // A state that differs even in case falls back to the Off look, so "STAND_BY" and the display
    // label "Groovra" both leave the lamp off.
    const Case cases[] = {
        {"groovra", "Groovra", "red", "on-red"},
        {"stand_by", "Stand by", "standby", "ink-on-standby"},
        {"STAND_BY", "Off", "off", "ink"},
        {"Groovra", "Off", "off", "ink"},
        {"off", "Off", "off", "ink"},
        {"", "Off", "off", "ink"},
    };
    for (const Case& c : cases) {
        const Lamp::Look look = Lamp::lookFor(QString::fromLatin1(c.state));
        EXPECT_EQ(look, (Lamp::Look{QString::fromLatin1(c.label), QString::fromLatin1(c.lamp),
                                    QString::fromLatin1(c.text)}))
            << c.state;
    }
    InkScope scope(false);
    Lamp lamp(QStringLiteral("stand_by"), 14);
    // No layout sizes the lamp here, so it gets its own size hint before grab() paints it.
    lamp.resize(lamp.sizeHint());
    EXPECT_EQ(lamp.accessibleName(), QStringLiteral("Stand by"));
    const QImage image = lamp.grab().toImage();
    EXPECT_EQ(hexFromColor(image.pixelColor(4, image.height() / 2)), QStringLiteral("#1A7A36"));
}

TEST(StyleKit, RackButtonOpacity) {
    // The first flag outranks the second: when it is false the result is 0.45 either way, and the
    // second counts only when the first is true.
    EXPECT_DOUBLE_EQ(RackButton::opacity(false, true), 0.45);
    EXPECT_DOUBLE_EQ(RackButton::opacity(false, false), 0.45);
    EXPECT_DOUBLE_EQ(RackButton::opacity(true, true), 0.75);
    EXPECT_DOUBLE_EQ(RackButton::opacity(true, false), 1.0);

    // Drawn: a disabled primary button lets 55 % of what is behind it through.
    InkScope scope(true);
    QImage image(80, 28, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        RackButton::paint(p, image.rect(), QStringLiteral("Go"), true, false, true);
    }
    const QColor c = image.pixelColor(6, 4);
    // Red is 0.45 * 192 + 0.55 * 255 = 86.4 + 140.25, about 227, and green 17.1 + 140.25, about
    // 157. The tolerance of 2 leaves room for rounding to 8 bits.
    EXPECT_NEAR(c.red(), 0.45 * 0xC0 + 0.55 * 255, 2);
    EXPECT_NEAR(c.green(), 0.45 * 0x26 + 0.55 * 255, 2);
}

TEST(StyleKit, QRTileReadsBackWithZbar) {
    const QString text = QStringLiteral("http://192.168.1.20:8787/?k=Zm9vYmFyYmF6");
    QRView view(text, 180);
    view.resize(view.sizeHint());
    // The 180 asked for plus 6 on each side makes 192. The padding check below reads x = 3, inside
    // those 6 pixels, at half the height.
    EXPECT_EQ(view.sizeHint(), QSize(192, 192));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    ASSERT_TRUE(view.grab().save(path));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // Needs zbarimg on the search path: if the program cannot start, waitForFinished returns false
    // and the test stops here.
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), text);
    // The tile is white at its padding.
    EXPECT_EQ(view.grab().toImage().pixelColor(3, 96), QColor(Qt::white));

    EXPECT_TRUE(qrImage(QString()).isNull());
    // 5000 characters are more than the largest QR code can hold (2953 bytes), so the result is a
    // null image, as for empty text.
    EXPECT_TRUE(qrImage(QString(5000, QLatin1Char('x'))).isNull());
    const QImage one = qrImage(QStringLiteral("a"));
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(one.width() % 10, 0);  // ten pixels a module
}

}  // namespace
