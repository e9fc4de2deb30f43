/*
 * Turns the stored appearance choices into the values the overlay page draws with. The canvas size
 * is settled first; the bars are worked out from its aspect ratio, and the picture height from
 * both. lookJson() gathers these results, together with the resolved margins and font name, into
 * one object, recomputing them on every call, so nothing derived is stored in Look. Only
 * afterJsonDecode() changes the object.
 */
#include "model/look.h"

#include "model/font_family.h"
#include "support/text.h"

#include <algorithm>
#include <cmath>

namespace groovra {

namespace {
constexpr Look::Canvas kCanvases[] = {
    {"720p", "720p", 1280, 720},
    {"1080p", "1080p", 1920, 1080},
    {"1440p", "1440p", 2560, 1440},
    {"4k", "4K", 3840, 2160},
};

// NaN fails both range comparisons, so it is tested by name and becomes the lower bound.
double limited(double v, double low, double high) {
    if (std::isnan(v) || v < low) return low;
    return v > high ? high : v;
}
}  // namespace

std::span<const Look::Canvas> Look::canvases() { return kCanvases; }

Look::Size Look::canvasSize() const {
    for (const auto& c : kCanvases)
        if (canvas == QLatin1String(c.id)) return {c.width, c.height};
    // A canvas id not in the table selects the custom size. The floor of 16 also keeps bars() from
    // dividing by a zero height.
    return {std::max(canvasWidth, 16), std::max(canvasHeight, 16)};
}

std::optional<double> Look::pictureAspect() const {
    // The three "ana" values are 1.33, 1.5 and 2 times 16/9, whatever the canvas size is.
    if (framePreset == QLatin1String("ana1.33")) return 2.3644444444444446;
    if (framePreset == QLatin1String("ana1.5")) return 2.6666666666666665;
    if (framePreset == QLatin1String("ana2")) return 3.5555555555555554;
    if (framePreset == QLatin1String("2.39")) return 2.39;
    if (framePreset == QLatin1String("2.76")) return 2.76;
    return std::nullopt;
}

Look::Pair Look::bars() const {
    if (framePreset == QLatin1String("custom")) return {frameTop, frameBottom};
    if (auto aspect = pictureAspect()) {
        const auto [w, h] = canvasSize();
        // For 1920x1080 and "2.39", 1.7778 / 2.39 leaves b near 0.256, so each bar takes about
        // 12.8 percent. A canvas already wider than the picture would give a negative share, hence
        // the floor of 0.
        const double b = std::max(0.0, 1.0 - (double(w) / double(h)) / *aspect);
        return {b * 50, b * 50};
    }
    return {0, 0};
}

Look::Size Look::pictureSize() const {
    const auto [w, h] = canvasSize();
    const auto [top, bottom] = bars();
    // Custom bars may add up to anything: the picture keeps between none and all of the height.
    double share = 1.0 - (top + bottom) / 100.0;
    // Must come before the clamp: NaN passes through std::clamp, and converting it to int is
    // undefined. With bars of 12.8 percent each on 1080 lines, the result is 803.
    if (!std::isfinite(share)) share = 1.0;
    share = std::clamp(share, 0.0, 1.0);
    return {w, static_cast<int>(std::round(share * h))};
}

Look::Pair Look::trackMargin() const {
    return {trackInsetX >= 0 ? trackInsetX : insetX, trackInsetY >= 0 ? trackInsetY : insetY};
}

Look::Pair Look::logoMargin() const {
    return {logoInsetX >= 0 ? logoInsetX : insetX, logoInsetY >= 0 ? logoInsetY : insetY};
}

QString cssFontFamily(const QString& family) {
    const QString name = family.trimmed();
    if (!name.endsWith(u']')) return name;
    const qsizetype open = name.lastIndexOf(QLatin1String(" ["));
    // Only a bracketed ending after a space, with a name before it, is cut: "Courier [Maker]"
    // becomes "Courier", while "Courier[Maker]" and "[Maker]" stay whole.
    if (open <= 0 || name.indexOf(u'[', open + 2) >= 0) return name;
    return name.left(open).trimmed();
}

QString overlayFontFamily(const QString& family) {
    const QString name = cssFontFamily(family);
    // Compares the whole name, so "Serif" becomes the CSS generic but "Some Serif" is passed on as
    // it is.
    for (const auto& [desktop, generic] : {std::pair{"Sans Serif", "sans-serif"}, {"Serif", "serif"},
                                           {"Monospace", "monospace"}})
        if (name.compare(QLatin1String(desktop), Qt::CaseInsensitive) == 0) return QString::fromLatin1(generic);
    return name;
}

json::Json Look::lookJson() const {
    using json::utf8;
    const auto track = trackMargin();
    const auto logo = logoMargin();
    const auto [top, bottom] = bars();
    const auto canvasPx = canvasSize();
    json::Json o = json::Json::object();
    o["track_inset_x"] = track.x;
    o["track_inset_y"] = track.y;
    o["logo_inset_x"] = logo.x;
    o["logo_inset_y"] = logo.y;
    o["line1"] = utf8(line1);
    o["line2"] = utf8(line2);
    o["logo_on"] = logoOn;
    o["font"] = utf8(overlayFontFamily(font));
    o["logo_weight_1"] = logoWeight1;
    o["logo_weight_2"] = logoWeight2;
    o["track_weight_1"] = trackWeight1;
    o["track_weight_2"] = trackWeight2;
    o["size"] = size;
    o["tracking"] = tracking;
    o["color"] = utf8(color);
    o["opacity"] = opacity;
    o["overall_opacity"] = limited(overall, 0.0, 1.0);
    o["shadow"] = shadow;
    o["shadow_strength"] = limited(shadowStrength, 0.1, 1.0);
    o["logo_corner"] = utf8(logoCorner);
    o["track_corner"] = utf8(trackCorner);
    o["inset_x"] = insetX;
    o["inset_y"] = insetY;
    o["frame_top_percent"] = top;
    o["frame_bottom_percent"] = bottom;
    o["cover_on"] = coverOn;
    o["cover_size"] = coverSize;
    o["display_seconds"] = displaySeconds;
    o["canvas_width"] = canvasPx.width;
    o["canvas_height"] = canvasPx.height;
    // Without a logo file the layout sent is "text", whatever logoLayout holds; the stored choice
    // is kept.
    o["logo_layout"] = logoFile.isEmpty() ? std::string("text") : utf8(logoLayout);
    o["logo_height"] = logoHeight;
    o["logo_opacity"] = logoOpacity;
    o["logo_gap"] = logoGap;
    o["logo_stamp"] = logoStamp;
    return o;
}

void Look::afterJsonDecode() {
    // Clearing the name also makes lookJson() fall back to the text layout.
    if (!logoFile.isEmpty() && !text::isBareFileName(logoFile)) logoFile.clear();
}

}  // namespace groovra
