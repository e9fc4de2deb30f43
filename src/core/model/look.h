/*
 * Holds the appearance settings with their defaults, and declares the calculations that turn them
 * into drawing values. The fields keep the raw choices, including markers such as a negative
 * margin or a preset name; the const methods resolve those on demand. jsonFields() ties the fields
 * to their stored names, while lookJson() produces a separate object under other names for the
 * page. Code that needs real sizes or margins should therefore ask the methods and not read the
 * fields.
 */
#pragma once

#include "support/json.h"

#include <QString>
#include <optional>
#include <span>

namespace groovra {

// The overlay's appearance as the user set it; the overlay page draws it from lookJson().
struct Look {
    QString line1 = QStringLiteral("YOUR SHOW");
    QString line2 = QStringLiteral("WITH YOUR NAME");
    bool logoOn = true;
    // May hold a desktop family name with a bracketed suffix; lookJson() sends the CSS form and
    // leaves this one alone.
    QString font = QStringLiteral("Helvetica Neue");
    int logoWeight1 = 600;
    int logoWeight2 = 300;
    int trackWeight1 = 400;
    int trackWeight2 = 200;
    double size = 0.66;
    double tracking = 0.2;
    QString color = QStringLiteral("#FFFFFF");
    double opacity = 0.88;
    // Not limited here: lookJson() brings it into 0 to 1 on the way out.
    double overall = 1.0;
    bool shadow = true;
    // Sent to the page as at least 0.1 and at most 1; turning the shadow off is the job of the
    // flag above.
    double shadowStrength = 0.55;
    QString logoCorner = QStringLiteral("br");
    QString trackCorner = QStringLiteral("tl");
    double insetX = 3.2;
    double insetY = 2.6;
    // A negative value means "use the common inset", decided separately for x and y. With
    // trackInsetX at -1 and trackInsetY at 5, trackMargin() gives 3.2 and 5 under the defaults.
    // Zero is a real margin.
    double trackInsetX = -1;
    double trackInsetY = -1;
    double logoInsetX = -1;
    double logoInsetY = -1;
    // Matched by exact, case-sensitive id against the canvas table. The width and height below
    // count only when no id matches.
    QString canvas = QStringLiteral("1080p");
    int canvasWidth = 1920;
    int canvasHeight = 1080;
    // "custom" takes the two bar heights below as they are; a known aspect name computes equal
    // bars; other names, "full" among them, give no bars.
    QString framePreset = QStringLiteral("full");
    double frameTop = 0;
    double frameBottom = 0;
    bool coverOn = true;
    double coverSize = 4.4;
    double displaySeconds = 30.0;
    QString logoLayout = QStringLiteral("text");
    QString logoFile;
    double logoHeight = 2.5;
    double logoOpacity = 1.0;
    double logoGap = 0.6;
    int logoStamp = 0;

    // The id is what Look::canvas stores, so changing one turns saved looks that use it into
    // custom sizes.
    struct Canvas {
        const char* id;
        const char* name;
        int width;
        int height;
    };
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Pair {
        double x = 0;  // for bars: top
        double y = 0;  // for bars: bottom
        bool operator==(const Pair&) const = default;
    };

    // The canvas sizes offered by the Settings window, in order.
    static std::span<const Canvas> canvases();

    Size canvasSize() const;
    // Empty when the preset fixes no aspect ratio, which includes "custom".
    std::optional<double> pictureAspect() const;
    // Bars above (x) and below (y) the picture, in percent of the canvas height.
    Pair bars() const;
    // As wide as the canvas; only the height shrinks by the bars, rounded to a whole pixel.
    Size pictureSize() const;
    Pair trackMargin() const;
    Pair logoMargin() const;
    // The look object of the overlay configuration (snake_case members).
    json::Json lookJson() const;

    // A logo name from a file or an import is only ever a bare name inside the support folder.
    void afterJsonDecode();

    // Compares every field exactly, so a different logoStamp alone makes two looks unequal.
    bool operator==(const Look&) const = default;

    static auto jsonFields() {
        using json::field;
        // A new setting needs an entry here as well as a field. The strings are the names in
        // stored settings, so renaming one loses the link to values saved earlier.
        return std::tuple{
            field("line1", &Look::line1),
            field("line2", &Look::line2),
            field("logoOn", &Look::logoOn),
            field("font", &Look::font),
            field("logoWeight1", &Look::logoWeight1),
            field("logoWeight2", &Look::logoWeight2),
            field("trackWeight1", &Look::trackWeight1),
            field("trackWeight2", &Look::trackWeight2),
            field("size", &Look::size),
            field("tracking", &Look::tracking),
            field("color", &Look::color),
            field("opacity", &Look::opacity),
            field("overall", &Look::overall),
            field("shadow", &Look::shadow),
            field("shadowStrength", &Look::shadowStrength),
            field("logoCorner", &Look::logoCorner),
            field("trackCorner", &Look::trackCorner),
            field("insetX", &Look::insetX),
            field("insetY", &Look::insetY),
            field("trackInsetX", &Look::trackInsetX),
            field("trackInsetY", &Look::trackInsetY),
            field("logoInsetX", &Look::logoInsetX),
            field("logoInsetY", &Look::logoInsetY),
            field("canvas", &Look::canvas),
            field("canvasWidth", &Look::canvasWidth),
            field("canvasHeight", &Look::canvasHeight),
            field("framePreset", &Look::framePreset),
            field("frameTop", &Look::frameTop),
            field("frameBottom", &Look::frameBottom),
            field("coverOn", &Look::coverOn),
            field("coverSize", &Look::coverSize),
            field("displaySeconds", &Look::displaySeconds),
            field("logoLayout", &Look::logoLayout),
            field("logoFile", &Look::logoFile),
            field("logoHeight", &Look::logoHeight),
            field("logoOpacity", &Look::logoOpacity),
            field("logoGap", &Look::logoGap),
            field("logoStamp", &Look::logoStamp),
        };
    }
};

}  // namespace groovra
