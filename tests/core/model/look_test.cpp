/*
 * Pins down how Look turns stored settings into what the overlay receives. The tests set public
 * fields on a Look, then read the derived values (canvas size, bars, picture size, margins) and
 * the JSON from lookJson, which has to agree with them. Out-of-range or unknown input is expected
 * to be clamped or replaced by a default at that point, while the fields keep what was stored.
 * Font names go through cssFontFamily, and lookJson further maps the desktop's default faces to
 * generic families.
 */
#include "model/font_family.h"
#include "model/look.h"

#include <gtest/gtest.h>

using namespace groovra;
using json::Json;

TEST(Look, DefaultLookObject) {
    const Json j = Look().lookJson();
    // The exact count makes a member added to or dropped from the object fail here, even if no
    // other line names it.
    EXPECT_EQ(j.size(), 35u);
    EXPECT_EQ(j["canvas_width"], 1920);
    EXPECT_EQ(j["canvas_height"], 1080);
    EXPECT_EQ(j["frame_top_percent"], 0.0);
    EXPECT_EQ(j["frame_bottom_percent"], 0.0);
    EXPECT_EQ(j["track_inset_x"], 3.2);
    EXPECT_EQ(j["track_inset_y"], 2.6);
    EXPECT_EQ(j["logo_inset_x"], 3.2);
    EXPECT_EQ(j["logo_inset_y"], 2.6);
    EXPECT_EQ(j["logo_layout"], "text");
    EXPECT_EQ(j["overall_opacity"], 1.0);
    EXPECT_EQ(j["logo_weight_1"], 600);
    // These names belong to settings or to other spellings of them; the overlay gets resolved
    // values such as canvas_width and frame_top_percent instead.
    for (const char* hidden : {"canvas", "framePreset", "logo_file", "logoFile", "frame_top"})
        EXPECT_FALSE(j.contains(hidden)) << hidden;
}

// The desktop's font list names a family made by two foundries "Family [foundry]"; the
// overlay's browser knows only "Family".
TEST(Look, FontFamilyWithoutItsFoundry) {
    struct Case {
        const char* stored;
        const char* family;
    };
    // A bracket group is cut when it ends the name and leaves something in front of it. "[urw]"
    // alone would become empty, so it stays, and "Odd [A] Face" keeps its group because more text
    // follows.
    for (const Case& c : {Case{"Nimbus Sans [urw]", "Nimbus Sans"}, Case{"C059 [UKWN]", "C059"},
                          Case{"Inter", "Inter"}, Case{" Inter ", "Inter"}, Case{"[urw]", "[urw]"},
                          Case{"Odd [A] Face", "Odd [A] Face"}, Case{"", ""}}) {
        EXPECT_EQ(cssFontFamily(QString::fromUtf8(c.stored)), QString::fromUtf8(c.family)) << c.stored;
    }
    // The desktop's default faces reach the overlay as the browser's generic families.
    for (const Case& c : {Case{"Nimbus Sans [urw]", "Nimbus Sans"}, Case{"Sans Serif", "sans-serif"},
                          Case{"Serif", "serif"}, Case{"Monospace", "monospace"}, Case{" sans serif ", "sans-serif"},
                          Case{"DejaVu Sans Mono", "DejaVu Sans Mono"}, Case{"Serif Display", "Serif Display"}}) {
        // The generic names match the whole trimmed name regardless of case, so " sans serif "
        // becomes "sans-serif" while "Serif Display" passes through unchanged.
        Look l;
        l.font = QString::fromUtf8(c.stored);
        EXPECT_EQ(l.lookJson()["font"], c.family) << c.stored;
    }
}

TEST(Look, CanvasBarsAndPicture) {
    struct Case {
        QString canvas;
        int width, height;  // custom size
        QString preset;
        double frameTop, frameBottom;
        Look::Size canvasPx;
        double bar;  // top bar (bottom equals it unless custom)
        double bottomBar;
        int pictureHeight;
    };
    // Bars are percentages of the canvas height. For "2.39" on 1920x1080 the picture is 1920 /
    // 2.39 = 803.3 high, rounded to 803, and each bar is (1080 - 803.3) / 2 / 1080 = 12.808
    // percent. Custom bars of 10 and 5 leave 85 percent of 1080, which is 918. A custom canvas
    // side below 16 is raised to 16, and a negative bar is reported as stored but does not make
    // the picture taller than the canvas.
    const Case cases[] = {
        {"4k", 0, 0, "full", 0, 0, {3840, 2160}, 0, 0, 2160},
        {"4K", 1920, 1080, "full", 0, 0, {1920, 1080}, 0, 0, 1080},  // the row's name is not its id
        {"custom", 8, 0, "full", 0, 0, {16, 16}, 0, 0, 16},
        {"1080p", 0, 0, "2.39", 0, 0, {1920, 1080}, 12.808, 12.808, 803},
        {"custom", 1024, 768, "ana2", 0, 0, {1024, 768}, 31.25, 31.25, 288},
        {"custom", 2400, 900, "2.39", 0, 0, {2400, 900}, 0, 0, 900},  // wider than the preset: no bars
        {"1080p", 0, 0, "custom", 10, 5, {1920, 1080}, 10, 5, 918},
        {"720p", 0, 0, "custom", 80, 40, {1280, 720}, 80, 40, 0},  // bars beyond the canvas leave no picture
        {"720p", 0, 0, "custom", -10, 0, {1280, 720}, -10, 0, 720},
    };
    for (const auto& c : cases) {
        Look l;
        l.canvas = c.canvas;
        l.canvasWidth = c.width;
        l.canvasHeight = c.height;
        l.framePreset = c.preset;
        l.frameTop = c.frameTop;
        l.frameBottom = c.frameBottom;
        const std::string what = (c.canvas + " " + c.preset).toStdString();
        EXPECT_EQ(l.canvasSize(), c.canvasPx) << what;
        EXPECT_NEAR(l.bars().x, c.bar, 0.0005) << what;
        EXPECT_NEAR(l.bars().y, c.bottomBar, 0.0005) << what;
        EXPECT_EQ(l.pictureSize(), (Look::Size{c.canvasPx.width, c.pictureHeight})) << what;
        EXPECT_EQ(l.lookJson()["canvas_width"], c.canvasPx.width) << what;
        EXPECT_NEAR(l.lookJson()["frame_top_percent"].get<double>(), c.bar, 0.0005) << what;
    }
    Look l;
    l.framePreset = "ana1.33";
    // 16/9 times 1.33; an anamorphic preset widens a 16:9 picture by its factor.
    EXPECT_EQ(l.pictureAspect(), 2.3644444444444446);
    l.framePreset = "ANA2";
    // Preset ids compare exactly, so the upper-case spelling is unknown and has no aspect.
    EXPECT_EQ(l.pictureAspect(), std::nullopt);
    ASSERT_EQ(Look::canvases().size(), 4u);
    EXPECT_STREQ(Look::canvases()[3].name, "4K");
}

TEST(Look, MarginsClampsAndLayout) {
    Look l;
    l.trackInsetX = 0;
    l.trackInsetY = 1.5;
    l.logoInsetY = -0.5;
    // Zero is a valid inset and is kept, whereas the negative logo inset falls back to the default
    // 2.6, not to zero.
    EXPECT_EQ(l.trackMargin(), (Look::Pair{0, 1.5}));
    EXPECT_EQ(l.logoMargin(), (Look::Pair{3.2, 2.6}));

    struct Clamp {
        double overall, strength, sentOverall, sentStrength;
    };
    // Opacity is held to 0..1 and shadow strength to 0.1..1. NaN has to end at the lower bound: it
    // compares false with everything, so a plain min/max clamp could let it through, and JSON has
    // no way to write it.
    for (const auto& c : {Clamp{1.7, 0.05, 1, 0.1}, Clamp{-0.2, 3, 0, 1}, Clamp{0.5, 0.4, 0.5, 0.4},
                          Clamp{std::nan(""), std::nan(""), 0, 0.1}}) {
        l.overall = c.overall;
        l.shadowStrength = c.strength;
        const Json j = l.lookJson();
        EXPECT_EQ(j["overall_opacity"], c.sentOverall) << c.overall;
        EXPECT_EQ(j["shadow_strength"], c.sentStrength) << c.strength;
    }

    // A layout that places text beside a logo needs a logo file; until one is set, "text" is sent
    // although the field still holds "beside".
    l.logoLayout = "beside";
    EXPECT_EQ(l.lookJson()["logo_layout"], "text");
    l.logoFile = "logo.png";
    EXPECT_EQ(l.lookJson()["logo_layout"], "beside");
}
