/*
 * Converts between the stored appearance settings and what a form shows: pixels, percent texts,
 * labels, enabled states and notes. Stored sizes are percentages of the canvas width, so the pixel
 * conversions in both directions depend on the canvas size of the Look passed in. One path gathers
 * a whole LookView from the settings; the other turns a JSON message from the preview into a
 * PreviewEdit that holds only accepted changes. The functions work on their arguments and return
 * new values, so storing a result is left to the caller.
 */
#include "settings/look_view_model.h"

#include "model/field_lengths.h"
#include "model/font_family.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace groovra {

namespace {

const QString kTimes = QStringLiteral(" \u00D7 ");

// A missing key gives a QJsonValue that is not a double, so absent and wrongly typed entries are
// both rejected here.
bool finite(const QJsonValue& v) { return v.isDouble() && std::isfinite(v.toDouble()); }

// The larger of the value and the lower bound, then the smaller of that and the upper one.
double clampTo(double value, double low, double high) { return std::min(std::max(value, low), high); }

}  // namespace

// --- Rounding and conversions --------------------------------------------------------------

double roundHalfAway(double value, int digits) {
    // With one digit, 12.25 becomes 122.5, rounds to 123 and returns 12.3; -12.25 returns -12.3.
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

QString canvasLabel(const Look& look) {
    const auto [w, h] = look.canvasSize();
    return QString::number(w) + kTimes + QString::number(h);
}

// A size of 2.5 on a canvas 1920 wide shows as 48.0 pixels. Only this direction rounds; pixelsToVw
// keeps full precision for storage.
double vwToPixels(double vw, const Look& look) { return roundHalfAway(look.canvasSize().width * vw / 100.0, 1); }

double pixelsToVw(double pixels, const Look& look) { return pixels * 100.0 / look.canvasSize().width; }

// A negative own margin means that the shared one applies. Zero is a real margin of its own.
double marginShown(double own, double shared) { return roundHalfAway(own < 0 ? shared : own, 2); }

// The lower bound of 0 keeps a typed margin from turning into the negative "use the shared one"
// state. The finite test comes first because std::clamp would pass NaN through; infinity also
// becomes 0, not 48.
double marginStored(double typed) { return std::isfinite(typed) ? std::clamp(typed, 0.0, 48.0) : 0.0; }

QString percentText(double fraction) {
    if (!std::isfinite(fraction)) return QStringLiteral("--");
    return QString::number(std::lround(fraction * 100)) + QLatin1Char('%');
}

QStringList overlayFonts(const QStringList& families) {
    QStringList names;
    for (const QString& family : families) {
        const QString name = cssFontFamily(family);
        // Duplicates are tested after the conversion, since two family names may give the same CSS
        // name. The first one keeps its place in the order.
        if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    return names;
}

QString missingFontLabel(const QString& family) { return family + QStringLiteral(" (not installed)"); }

QString missingFontNote(const QString& family) {
    return family + QStringLiteral(" is not installed on this computer, so the overlay draws a close face (Inter) "
                                   "instead. Install it, or pick an installed font.");
}

QString pictureNote(const Look& look) {
    const auto [top, bottom] = look.bars();
    // Written as a negated comparison so that NaN bars also take this branch.
    if (!(top + bottom > 0)) return QStringLiteral("The picture fills the ") + canvasLabel(look) + QStringLiteral(" canvas.");
    const auto [pw, ph] = look.pictureSize();
    // Bars are percentages of the canvas height: 10 on a height of 1080 gives 108 pixels.
    const double bar = roundHalfAway(top * look.canvasSize().height / 100.0);
    QString note = QStringLiteral("Picture area: ") + QString::number(pw) + kTimes + QString::number(ph) +
                   QStringLiteral(", with a ") + QString::number(std::isfinite(bar) ? qint64(bar) : 0) +
                   QStringLiteral(" px bar on top. Text sits inside the picture, never in the bars.");
    if (look.framePreset.startsWith(QLatin1String("ana"))) note += QStringLiteral(" Anamorphic sizes assume a 16:9 sensor.");
    return note;
}

int qrPixels(double percent, const Look& look) {
    const double px = roundHalfAway(percent / 100.0 * look.canvasSize().width);
    // The clamp keeps the value within the range of int before the cast, which would otherwise be
    // undefined for huge numbers.
    return std::isfinite(px) ? int(std::clamp(px, -1e9, 1e9)) : 0;
}

double qrSizeStored(double pixels, const Look& look) {
    // The comparison below is false for NaN, so NaN ends at the minimum of 2 instead of spreading.
    // On a width of 1920, 192 pixels give 10, and 10 pixels give about 0.52, which is raised to 2.
    const double x = pixels * 100.0 / look.canvasSize().width;
    return std::min(x >= 2 ? x : 2.0, 40.0);
}

double qrGapStored(double pixels, const Look& look) {
    const double x = pixels * 100.0 / look.canvasSize().width;
    return std::min(x >= 0 ? x : 0.0, 20.0);
}

// --- Pickers -------------------------------------------------------------------------------

QList<CanvasChoice> canvasChoices() {
    QList<CanvasChoice> out;
    for (const Look::Canvas& c : Look::canvases())
        out.append({QLatin1String(c.name) + QStringLiteral("  (") + QString::number(c.width) + kTimes +
                        QString::number(c.height) + QLatin1Char(')'),
                    QLatin1String(c.id)});
    // This id must match the one lookView compares with to set customCanvas.
    out.append({QStringLiteral("Custom"), QStringLiteral("custom")});
    return out;
}

// --- What the tab shows --------------------------------------------------------------------

LookView lookView(const AppSettings& s) {
    const Look& l = s.look;
    LookView v;
    v.canvasLabel = canvasLabel(l);
    v.fontPixels = vwToPixels(l.size, l);
    v.logoHeightPixels = vwToPixels(l.logoHeight, l);
    v.logoGapPixels = vwToPixels(l.logoGap, l);
    v.logoMarginX = marginShown(l.logoInsetX, l.insetX);
    v.logoMarginY = marginShown(l.logoInsetY, l.insetY);
    v.trackMarginX = marginShown(l.trackInsetX, l.insetX);
    v.trackMarginY = marginShown(l.trackInsetY, l.insetY);
    v.overallText = percentText(l.overall);
    v.shadowText = percentText(l.shadowStrength);
    v.shadowRow = l.shadow;
    v.customCanvas = l.canvas == QLatin1String("custom");
    v.customBars = l.framePreset == QLatin1String("custom");
    v.pictureNote = pictureNote(l);
    const bool logo = !l.logoFile.isEmpty();
    v.logoBlockEnabled = logo;
    v.logoButton = logo ? QStringLiteral("Replace the logo") : QStringLiteral("Choose a logo");
    v.logoRemove = logo;
    // The logo rows need both a chosen file and a layout other than text alone.
    v.logoRows = logo && l.logoLayout != QLatin1String("text");
    v.qrFields = s.live.ready();
    const auto [w, h] = l.canvasSize();
    v.aspect = double(w) / double(h);
    return v;
}

QString previewAddress(quint16 port, bool background, int stamp) {
    // The stamp makes the address differ whenever the number changes, even if the port and the
    // background flag stay the same.
    return QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/overlay?preview&demo&edit") +
           (background ? QStringLiteral("&bg") : QString()) + QStringLiteral("&t=") + QString::number(stamp);
}

std::optional<QString> sectionFor(const QString& element) {
    // Element names and section names do not line up: "track" leads to the text section, while
    // "cover" leads to the track section. An unknown element gives nullopt.
    static const std::array<std::pair<const char*, const char*>, 5> table{{
        {"track", "sec-text"},
        {"logo", "sec-logo"},
        {"cover", "sec-track"},
        {"djlogo", "sec-yourlogo"},
        {"qr", "sec-qr"},
    }};
    for (const auto& [id, section] : table)
        if (element == QLatin1String(id)) return QString::fromLatin1(section);
    return std::nullopt;
}

// Only the two text lines survive; everything else, the logo file included, takes the defaults of
// Look.
Look resetLook(const Look& current) {
    Look fresh;
    fresh.line1 = current.line1;
    fresh.line2 = current.line2;
    return fresh;
}

// Cuts by what a reader sees as one character, so a letter with a combining accent counts once and
// is never split. Text with fewer than count such characters comes back whole.
QString firstGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

PreviewEdit previewEdit(const QJsonObject& message, const AppSettings& settings) {
    PreviewEdit edit;
    const QJsonValue select = message.value(QLatin1String("select"));
    if (select.isString()) edit.select = select.toString();

    const QJsonValue setValue = message.value(QLatin1String("set"));
    // A message with only a selection ends here, with look and qrSize left unset.
    if (!setValue.isObject()) return edit;
    const QJsonObject set = setValue.toObject();
    Look look = settings.look;

    const auto corner = [&](const char* key, QString& field) {
        const QJsonValue v = set.value(QLatin1String(key));
        if (!v.isString()) return;
        const QString c = v.toString();
        // Only a listed corner is taken over; an unknown name leaves the current one in place.
        for (const Choice& choice : kCornerChoices)
            if (c == QLatin1String(choice.value)) field = c;
    };
    const auto number = [&](const char* key, double low, double high, double& field) {
        const QJsonValue v = set.value(QLatin1String(key));
        // Out of range numbers are pulled to the nearest bound, not refused: a size of 30 is
        // stored as 21.
        if (finite(v)) field = clampTo(v.toDouble(), low, high);
    };
    const auto line = [&](const char* key, QString& field) {
        const QJsonValue v = set.value(QLatin1String(key));
        // Trimming comes before the cut so that leading spaces do not use up the allowed length.
        if (v.isString()) field = firstGraphemes(v.toString().trimmed(), FieldLength::showLine);
    };
    corner("track_corner", look.trackCorner);
    corner("logo_corner", look.logoCorner);
    // The lower bound of 0 means that a margin sent by the preview replaces a negative, shared one
    // with a value of its own.
    number("track_inset_x", 0, 48, look.trackInsetX);
    number("track_inset_y", 0, 48, look.trackInsetY);
    number("logo_inset_x", 0, 48, look.logoInsetX);
    number("logo_inset_y", 0, 48, look.logoInsetY);
    number("size", 0.2, 21, look.size);
    number("cover_size", 1, 12, look.coverSize);
    number("logo_height", 0.5, 30, look.logoHeight);
    line("line1", look.line1);
    line("line2", look.line2);
    // Values equal to the current ones leave edit.look unset, so a caller can tell a real change
    // from an echo.
    if (!(look == settings.look)) edit.look = look;

    // The QR size belongs to the live settings, not to Look, so it is compared and reported
    // separately.
    const QJsonValue qr = set.value(QLatin1String("qr_size"));
    if (finite(qr)) {
        const double size = clampTo(qr.toDouble(), 2, 40);
        const double stored = settings.live.qrSize;
        if (size != stored || !std::isfinite(stored)) edit.qrSize = size;
    }
    return edit;
}

}  // namespace groovra
