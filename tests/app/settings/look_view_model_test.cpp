/*
 * Checks the functions that turn stored look settings into what the settings page shows, and the
 * way back from typed pixels and preview messages to stored values. Sizes are stored as a
 * percentage of the canvas width, so most cases pair a Look, whose canvas gives the width, with a
 * figure in pixels or in percent. Rounding happens on the way to the screen, while limits are
 * applied on the way into storage. The later tests feed JSON messages to previewEdit against
 * current settings and expect back just the parts that change. The last ones take hex colours to
 * QColor and back.
 */
#include "settings/look_view_model.h"
#include "style/hex_color.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace groovra {
namespace {

// The width and height matter just for "custom" and unknown ids. A known id brings its own size,
// which is why canvas("4k") may leave both at their defaults.
Look canvas(const char* id, int w = 1920, int h = 1080) {
    Look l;
    l.canvas = QString::fromLatin1(id);
    l.canvasWidth = w;
    l.canvasHeight = h;
    return l;
}

QJsonObject jsonObject(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// One percent of a 1920 canvas is 19.2 px, so 0.66 gives 12.672 and shows as 12.7. Pixels are
// rounded to one decimal here, unlike the whole pixels of qrPixels.
TEST(LookConversions, FontSizeAndLogoPixelsFollowTheCanvas) {
    struct Case {
        Look look;
        double vw;
        double pixels;
    };
    const Case cases[] = {
        {canvas("1080p"), 0.66, 12.7},
        {canvas("4k"), 0.66, 25.3},
        {canvas("720p"), 0.66, 8.4},     // 8.448
        {canvas("1080p"), 2.5, 48},      // logo height default
        {canvas("1080p"), 0.6, 11.5},    // 11.52
        {canvas("custom", 5, 5), 1, 0.2},  // the smallest side is 16
        {canvas("nope", 1000, 500), 1.25, 12.5},  // an unknown id reads as custom
        {canvas("1080p"), -0.05, -1},  // -0.96 rounds away from zero
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(vwToPixels(c.vw, c.look), c.pixels) << c.look.canvas.toStdString() << " " << c.vw;
    // Typing 24 px on 1920 stores 1.25, unclamped both ways.
    EXPECT_DOUBLE_EQ(pixelsToVw(24, canvas("1080p")), 1.25);
    // The way back is not rounded: 4000 px stays 208.333..., so the limits have to be applied by
    // whoever stores the value.
    EXPECT_DOUBLE_EQ(pixelsToVw(4000, canvas("1080p")), 4000 * 100.0 / 1920);
    EXPECT_EQ(canvasLabel(canvas("4k")), QStringLiteral("3840 \u00D7 2160"));
    // The label uses the limited side as well: a typed width of 3 reads as 16, while the height of
    // 900 stays.
    EXPECT_EQ(canvasLabel(canvas("custom", 3, 900)), QStringLiteral("16 \u00D7 900"));
}

// A negative own margin means "use the shared one", and zero is a real margin of its own.
// marginShown rounds to two decimals and sets no limit, so 60 stays 60. marginStored limits to 0
// to 48, so a typed negative becomes 0 and cannot turn into the inherit mark.
TEST(LookConversions, MarginsInheritUntilEditedAndAreStoredClamped) {
    struct Case {
        double own, shared, shown;
    };
    for (const Case& c : {Case{-1, 3.2, 3.2}, Case{-0.01, 2.6, 2.6}, Case{0, 3.2, 0}, Case{1.125, 9, 1.13},
                          Case{4.444, 3.2, 4.44}, Case{60, 3.2, 60}})
        EXPECT_DOUBLE_EQ(marginShown(c.own, c.shared), c.shown) << c.own;
    struct Stored {
        double typed, stored;
    };
    // Infinity is stored as 0 and not as the upper limit of 48: what is not a finite number is
    // replaced before the limits could apply.
    for (const Stored& c : {Stored{-5, 0}, Stored{60, 48}, Stored{3.3, 3.3}, Stored{48, 48},
                            Stored{std::numeric_limits<double>::quiet_NaN(), 0},
                            Stored{std::numeric_limits<double>::infinity(), 0}})
        EXPECT_DOUBLE_EQ(marginStored(c.typed), c.stored) << c.typed;

    // What the tab shows for each block, the shared margin staying where it was.
    AppSettings s;
    // The logo takes both margins from the shared ones, 3.2 set here and 2.6 from the defaults.
    // The track has a height margin of its own, 7.126, shown as 7.13, and inherits the other.
    s.look.logoInsetX = -1;
    s.look.insetX = 3.2;
    s.look.trackInsetY = 7.126;
    const LookView v = lookView(s);
    EXPECT_DOUBLE_EQ(v.logoMarginX, 3.2);
    EXPECT_DOUBLE_EQ(v.logoMarginY, 2.6);
    EXPECT_DOUBLE_EQ(v.trackMarginX, 3.2);
    EXPECT_DOUBLE_EQ(v.trackMarginY, 7.13);
}

// The bracketed suffix is dropped before duplicates are removed, so "C059 [UKWN]" and "C059 [urw]"
// become one entry. The list keeps the order of first appearance and is not sorted: Inter stays
// last.
TEST(LookConversions, FontListHasEachFamilyOnceWithoutItsFoundry) {
    EXPECT_EQ(overlayFonts({"C059 [UKWN]", "C059 [urw]", "DejaVu Sans", "Nimbus Sans [urw]", "Nimbus Sans",
                            "Nimbus Sans [UKWN]", "Inter"}),
              QStringList({"C059", "DejaVu Sans", "Nimbus Sans", "Inter"}));
}

// A ratio preset divides the width by the ratio: 1920 / 2.39 gives 803 px, and half of the
// remaining 277 px makes each 138 px bar. An anamorphic preset first multiplies 16:9 by its
// squeeze, so "ana2" is 3.56:1 and leaves 540 px. The custom preset reads top and bottom as
// percentages of the height: 10 at the bottom takes 108 of 1080 px, and the note still names the
// top bar, 0 px.
TEST(LookConversions, PictureNotes) {
    struct Case {
        const char* canvas;
        const char* preset;
        double top, bottom;
        const char* note;
    };
    const Case cases[] = {
        {"1080p", "full", 0, 0, "The picture fills the 1920 \u00D7 1080 canvas."},
        {"1080p", "2.39", 0, 0,
         "Picture area: 1920 \u00D7 803, with a 138 px bar on top. Text sits inside the picture, never in the bars."},
        {"1080p", "ana2", 0, 0,
         "Picture area: 1920 \u00D7 540, with a 270 px bar on top. Text sits inside the picture, never in the bars. "
         "Anamorphic sizes assume a 16:9 sensor."},
        {"1080p", "custom", 0, 10,
         "Picture area: 1920 \u00D7 972, with a 0 px bar on top. Text sits inside the picture, never in the bars."},
        {"1080p", "custom", 0, 0, "The picture fills the 1920 \u00D7 1080 canvas."},
        {"720p", "custom", 12.5, 12.5,
         "Picture area: 1280 \u00D7 540, with a 90 px bar on top. Text sits inside the picture, never in the bars."},
        {"1080p", "ana1.33", 0, 0,
         "Picture area: 1920 \u00D7 812, with a 134 px bar on top. Text sits inside the picture, never in the bars. "
         "Anamorphic sizes assume a 16:9 sensor."},
        // A picture as wide as the canvas or narrower needs no bars.
        {"custom", "2.39", 0, 0, "The picture fills the 3000 \u00D7 1080 canvas."},
    };
    for (const Case& c : cases) {
        // The std::string makes this a comparison of text and not of pointers. A 3000 × 1080
        // canvas is about 2.78:1, wider than the 2.39 picture, which is what the last case needs.
        Look l = canvas(c.canvas, c.canvas == std::string("custom") ? 3000 : 1920, 1080);
        l.framePreset = QString::fromLatin1(c.preset);
        l.frameTop = c.top;
        l.frameBottom = c.bottom;
        EXPECT_EQ(pictureNote(l), QString::fromUtf8(c.note)) << c.canvas << " " << c.preset;
    }
}

// QR sizes are shown in whole pixels: 6 percent of 1920 is 115.2 and shows as 115, 0.6 percent is
// 11.52 and shows as 12.
TEST(LookConversions, QRSizeAndGapInCanvasPixels) {
    const Look wide = canvas("1080p"), small = canvas("720p");
    EXPECT_EQ(qrPixels(6, wide), 115);
    EXPECT_EQ(qrPixels(0.6, wide), 12);
    EXPECT_EQ(qrPixels(6, small), 77);
    EXPECT_EQ(qrPixels(0.6, small), 8);  // 7.68

    struct Typed {
        double pixels;
        double stored;
        int shown;  // at 1920
    };
    // The size is limited to 2 to 40 percent after the conversion. Typing 1000 px would be about
    // 52 percent, so 40 is stored and 768 px comes back. What is not a number ends at the lower
    // limit.
    for (const Typed& c : {Typed{1000, 40, 768}, Typed{10, 2, 38}, Typed{192, 10, 192}, Typed{-50, 2, 38},
                           Typed{std::numeric_limits<double>::quiet_NaN(), 2, 38}}) {
        EXPECT_DOUBLE_EQ(qrSizeStored(c.pixels, wide), c.stored) << c.pixels;
        EXPECT_EQ(qrPixels(qrSizeStored(c.pixels, wide), wide), c.shown) << c.pixels;
    }
    // The gap has its own limits, 0 to 20 percent, so unlike the size it may be zero: 500 px is
    // about 26 percent, is stored as 20 and shows as 384 px.
    for (const Typed& c : {Typed{500, 20, 384}, Typed{-8, 0, 0}, Typed{12, 0.625, 12},
                           Typed{std::numeric_limits<double>::quiet_NaN(), 0, 0}}) {
        EXPECT_DOUBLE_EQ(qrGapStored(c.pixels, wide), c.stored) << c.pixels;
        EXPECT_EQ(qrPixels(qrGapStored(c.pixels, wide), wide), c.shown) << c.pixels;
    }
}

// The first half reads the view of untouched settings, so changing a default of the look can break
// it without any change to lookView. The second half sets several fields at once and builds the
// view again, since a LookView is a snapshot and does not follow later changes to the settings.
TEST(LookView, WhatShowsFollowsTheSettings) {
    AppSettings s;
    LookView v = lookView(s);
    EXPECT_EQ(v.overallText, "100%");
    EXPECT_EQ(v.shadowText, "55%");
    EXPECT_TRUE(v.shadowRow);
    EXPECT_FALSE(v.customCanvas);
    EXPECT_FALSE(v.customBars);
    EXPECT_FALSE(v.logoBlockEnabled);
    EXPECT_EQ(v.logoButton, "Choose a logo");
    EXPECT_FALSE(v.logoRemove);
    EXPECT_FALSE(v.logoRows);
    EXPECT_FALSE(v.qrFields);
    EXPECT_DOUBLE_EQ(v.aspect, 16.0 / 9.0);

    s.look.logoFile = "logo.png";  // a logo, still in the "text" layout: no size rows
    // 12.5 percent shows as 13%, so the half is rounded up.
    s.look.overall = 0.125;
    s.look.shadow = false;
    s.look.canvas = "custom";
    s.look.canvasWidth = 1000;
    s.look.canvasHeight = 1000;
    s.look.framePreset = "custom";
    // The three live fields are set together, so this shows that they are enough for the QR fields
    // to appear, not which of them is required.
    s.live.enabled = true;
    s.live.handle = "abc";
    s.live.relayURL = "https://relay.example/";
    v = lookView(s);
    EXPECT_EQ(v.overallText, "13%");
    EXPECT_FALSE(v.shadowRow);
    EXPECT_TRUE(v.customCanvas);
    EXPECT_TRUE(v.customBars);
    EXPECT_TRUE(v.logoBlockEnabled);
    EXPECT_EQ(v.logoButton, "Replace the logo");
    EXPECT_TRUE(v.logoRemove);
    EXPECT_FALSE(v.logoRows);
    EXPECT_TRUE(v.qrFields);
    EXPECT_DOUBLE_EQ(v.aspect, 1.0);
    // The size rows need both a logo file and a layout other than "text". The file was set above,
    // so changing the layout alone brings them out.
    s.look.logoLayout = "above";
    EXPECT_TRUE(lookView(s).logoRows);

    // Joining label and id checks the order of the choices as well as the pairs. The id is what
    // goes into Look::canvas, so renaming a label is harmless to stored settings and renaming an
    // id is not.
    QStringList labels;
    for (const CanvasChoice& c : canvasChoices()) labels << c.label + "=" + c.id;
    EXPECT_EQ(labels, (QStringList{"720p  (1280 \u00D7 720)=720p", "1080p  (1920 \u00D7 1080)=1080p",
                                   "1440p  (2560 \u00D7 1440)=1440p", "4K  (3840 \u00D7 2160)=4k", "Custom=custom"}));
    // The flag adds "bg" to the query and the last number ends up after "t=". Port 0 is written as
    // it is, without a fallback.
    EXPECT_EQ(previewAddress(8787, false, 0), "http://127.0.0.1:8787/overlay?preview&demo&edit&t=0");
    EXPECT_EQ(previewAddress(0, true, 12), "http://127.0.0.1:0/overlay?preview&demo&edit&bg&t=12");
}

TEST(LookView, ResetKeepsOnlyTheTwoLines) {
    Look l;
    l.line1 = "NIGHT SHIFT";
    l.line2 = "";
    l.size = 3;
    l.trackInsetX = 5;
    l.logoFile = "logo.png";
    l.logoStamp = 7;
    l.canvas = "4k";
    // Starting from a fresh Look means that a field resetLook forgets to put back, such as
    // logoStamp, makes the comparison fail. The empty second line must survive as empty.
    Look expected;
    expected.line1 = "NIGHT SHIFT";
    expected.line2 = "";
    EXPECT_EQ(resetLook(l), expected);
}

TEST(PreviewMessages, WhatEachMessageChanges) {
    AppSettings s;  // the defaults: size 0.66, corners tl/br, insets -1, qrSize 6
    // An empty qr or select expects that previewEdit leaves that part out, which is different from
    // returning the current value.
    struct Case {
        const char* message;
        std::function<void(Look&)> look;  // none: the look stays as it is
        std::optional<double> qr;
        std::optional<QString> select;
    };
    const std::string longLine(100, 'x');
    // Numbers outside their range are limited (size 50 becomes 21), while values of the wrong
    // type, such as the text "5" or true, are skipped without losing their neighbours in the same
    // message. A corner must match exactly, so " tl" is refused and not trimmed, but the two lines
    // are trimmed. An inset of -3 becomes 0, so a drag past the edge does not bring back the
    // inherited margin. Values equal to the current ones yield no edit at all.
    const Case cases[] = {
        {R"({"select": "qr"})", {}, {}, QStringLiteral("qr")},
        {R"({"select": "nothing-known"})", {}, {}, QStringLiteral("nothing-known")},
        {R"({"select": 5})", {}, {}, {}},
        {R"({"set": {"size": 50}})", [](Look& l) { l.size = 21; }, {}, {}},
        {R"({"set": {"size": "5"}})", {}, {}, {}},
        {R"({"set": {"size": 0.01, "cover_size": 99, "logo_height": 0}})",
         [](Look& l) { l.size = 0.2; l.coverSize = 12; l.logoHeight = 0.5; }, {}, {}},
        {R"({"set": {"logo_inset_x": -3, "logo_inset_y": 60, "track_inset_x": 1.5, "track_inset_y": true}})",
         [](Look& l) { l.logoInsetX = 0; l.logoInsetY = 48; l.trackInsetX = 1.5; }, {}, {}},
        {R"({"set": {"track_corner": "middle", "logo_corner": " tl"}})", {}, {}, {}},
        {R"({"set": {"track_corner": "br", "logo_corner": "tr"}})",
         [](Look& l) { l.trackCorner = "br"; l.logoCorner = "tr"; }, {}, {}},
        {"{\"set\": {\"line1\": \"  Night Shift \\n\", \"line2\": \" \\t\\n\"}}",
         [](Look& l) { l.line1 = "Night Shift"; l.line2 = ""; }, {}, {}},
        {R"({"set": {"line1": 7}})", {}, {}, {}},
        {R"({"set": {"size": 0.66, "track_corner": "tl", "qr_size": 6}})", {}, {}, {}},
        {R"({"set": {"qr_size": 1}})", {}, 2.0, {}},
        {R"({"set": {"qr_size": 12.5, "size": 1}, "select": "track"})", [](Look& l) { l.size = 1; }, 12.5,
         QStringLiteral("track")},
        {R"({"set": [1, 2]})", {}, {}, {}},
        {R"({"nothing": {}})", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const PreviewEdit e = previewEdit(jsonObject(c.message), s);
        SCOPED_TRACE(c.message);
        if (c.look) {
            // Starting from the current look also proves that fields the message does not name
            // come through unchanged.
            Look expected = s.look;
            c.look(expected);
            ASSERT_TRUE(e.look.has_value());
            EXPECT_EQ(*e.look, expected);
        } else {
            EXPECT_FALSE(e.look.has_value());
        }
        EXPECT_EQ(e.qrSize, c.qr);
        EXPECT_EQ(e.select, c.select);
    }

    // A line of 100 characters keeps its first 80; what the user sees as one character
    // (a flag, a letter with a combining mark) counts once and is never cut in two.
    const QString flags = QString::fromUtf8("\U0001F1E9\U0001F1EA").repeated(85);
    const QString marks = QString::fromUtf8("e\u0301").repeated(90);
    // A flag takes four UTF-16 units and a marked letter two. The 80 flags kept are therefore 320
    // units long, and cutting at 80 units would leave just 20 of them.
    for (const auto& [text, kept] : {std::pair{QString::fromStdString(longLine), QString(80, u'x')},
                                     std::pair{flags, QString::fromUtf8("\U0001F1E9\U0001F1EA").repeated(80)},
                                     std::pair{marks, QString::fromUtf8("e\u0301").repeated(80)}}) {
        QJsonObject m{{"set", QJsonObject{{"line2", text}}}};
        const PreviewEdit e = previewEdit(m, s);
        ASSERT_TRUE(e.look.has_value());
        EXPECT_EQ(e.look->line2, kept);
    }

    // A stored QR size that is no number is replaced even by the same value's bounds.
    s.live.qrSize = std::numeric_limits<double>::quiet_NaN();
    // NaN makes any ordered comparison false, so a test for "differs by more than a little" would
    // wrongly drop this edit. 40 is the upper limit and passes unchanged.
    EXPECT_EQ(previewEdit(jsonObject(R"({"set": {"qr_size": 40}})"), s).qrSize, 40.0);
}

// The ids here are those the preview sends in "select". previewEdit passes unknown ones on
// untouched, so sectionFor is what has to answer with nothing for them. The match is
// case-sensitive.
TEST(PreviewMessages, EveryElementOfThePageHasItsSection) {
    const std::pair<const char*, const char*> table[] = {
        {"track", "sec-text"}, {"logo", "sec-logo"}, {"cover", "sec-track"}, {"djlogo", "sec-yourlogo"}, {"qr", "sec-qr"}};
    for (const auto& [id, section] : table) EXPECT_EQ(sectionFor(QLatin1String(id)), QLatin1String(section)) << id;
    EXPECT_EQ(sectionFor(QStringLiteral("shout")), std::nullopt);
    EXPECT_EQ(sectionFor(QStringLiteral("QR")), std::nullopt);
}

// Leading and trailing # signs are stripped and the rest is read as one hexadecimal number. "#FFF"
// is therefore 0x000FFF, or 0, 15, 255, and not the white of the CSS short form. Text that does
// not parse, including a 0x prefix or a leading space, gives opaque white.
TEST(HexColours, TheRule) {
    struct Case {
        const char* text;
        int r, g, b;
    };
    for (const Case& c : {Case{"#1E90FF", 30, 144, 255}, Case{"1E90FF", 30, 144, 255}, Case{"##1E90FF#", 30, 144, 255},
                          Case{"#1e90ff", 30, 144, 255}, Case{"#FFF", 0, 15, 255}, Case{"", 255, 255, 255},
                          Case{"#", 255, 255, 255}, Case{"#12345G", 255, 255, 255}, Case{"0x1E90FF", 255, 255, 255},
                          Case{" 1E90FF", 255, 255, 255}}) {
        const QColor color = colorFromHex(QString::fromLatin1(c.text));
        EXPECT_EQ(color, QColor(c.r, c.g, c.b)) << c.text;
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
    // Half of 255 is 127.5 and comes out as 128, or 80 in hex.
    EXPECT_EQ(hexFromColor(QColor::fromRgbF(1, 0.5, 0)), "#FF8000");
    EXPECT_EQ(hexFromColor(Qt::white), "#FFFFFF");
    // Longer texts and colours outside sRGB still come back as six digits.
    for (const char* text : {"#1FFFFFF", "#ABCDEF12"}) EXPECT_EQ(hexFromColor(colorFromHex(QString::fromLatin1(text))).size(), 7);
    // Just the length is fixed here, one # and six digits. Which digits such a colour gets is left
    // open.
    EXPECT_EQ(hexFromColor(QColor::fromRgbF(1.2f, -0.1f, 0.5f)).size(), 7);

}

// Every six-digit text comes back as it was, in capitals: one case per first digit, so each
// sixteenth runs (and times out) on its own.
class HexRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(HexRoundTrip, EverySixDigitTextComesBackInCapitals) {
    const char* digits = "0123456789ABCDEF";
    QStringList wrong;
    // One string is reused for all the rounds. Position 0 keeps its # and the loop below
    // overwrites positions 1 to 6.
    QString text(7, u'#');
    const int first = GetParam();
    for (int rest = 0; rest < (1 << 20); ++rest) {
        // The parameter fills the top four bits and rest the lower twenty: 10 and 5 give 0xA00005,
        // written as "#A00005". Each case thus covers 1,048,576 texts.
        const int v = (first << 20) | rest;
        for (int i = 0; i < 6; ++i) text[6 - i] = QLatin1Char(digits[(v >> (4 * i)) & 15]);
        // The list stops at five entries to keep a failure readable; the loop itself still runs to
        // the end.
        if (hexFromColor(colorFromHex(text)) != text && wrong.size() < 5) wrong << text;
    }
    EXPECT_EQ(wrong, QStringList());
}

// Range leaves out its end, so the parameters are 0 to 15, one for each hex digit.
INSTANTIATE_TEST_SUITE_P(FirstDigit, HexRoundTrip, ::testing::Range(0, 16));

}  // namespace
}  // namespace groovra
