#pragma once

// What the Look tab and the QR fields show and write, as plain functions of the settings:
// the conversions between stored units and canvas pixels, the picture note, the pickers'
// entries, the preview address and what a message of the preview changes.

#include "model/app_settings.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <span>

namespace groovra {

// --- Rounding and conversions --------------------------------------------------------------

// Half away from zero to `digits` decimals (0, 1 or 2).
double roundHalfAway(double value, int digits = 0);

// "1920 × 1080".
QString canvasLabel(const Look& look);
// A vw value (hundredths of the canvas width) in pixels of the canvas, to one decimal.
double vwToPixels(double vw, const Look& look);
// Pixels back to vw, not clamped.
double pixelsToVw(double pixels, const Look& look);
// A block margin as shown: its own value, or the shared one while it inherits (below 0).
double marginShown(double own, double shared);
// A typed margin as stored in the block: 0 to 48, 0 for what is not a number.
double marginStored(double typed);
// "100%" for 1: the whole number nearest to value × 100.
QString percentText(double fraction);
// The caption under the picture settings.
QString pictureNote(const Look& look);

// The font picker's names: each family once, as the overlay's browser resolves it, in the
// order given.
QStringList overlayFonts(const QStringList& families);

// The font picker's entry for a stored font this computer lacks, and the caption under it;
// the overlay then draws its own bundled face (Inter), close to the usual default.
QString missingFontLabel(const QString& family);
QString missingFontNote(const QString& family);

// The QR code's side and gap (percent of the canvas width) in whole pixels, and back.
int qrPixels(double percent, const Look& look);
double qrSizeStored(double pixels, const Look& look);
double qrGapStored(double pixels, const Look& look);

// --- Pickers -------------------------------------------------------------------------------

struct Choice {
    const char* label;
    const char* value;
};
inline constexpr std::array<Choice, 7> kPictureChoices{{
    {"Full frame", "full"},
    {"1.33x anamorphic", "ana1.33"},
    {"1.5x anamorphic", "ana1.5"},
    {"2x anamorphic", "ana2"},
    {"2.39:1 letterbox", "2.39"},
    {"2.76:1 letterbox", "2.76"},
    {"Custom bars", "custom"},
}};
inline constexpr std::array<Choice, 4> kLogoBlockChoices{{
    {"Text only", "text"},
    {"Logo only", "logo"},
    {"Logo beside the text", "beside"},
    {"Logo above the text", "above"},
}};
inline constexpr std::array<Choice, 4> kCornerChoices{{
    {"Top left", "tl"},
    {"Top right", "tr"},
    {"Bottom left", "bl"},
    {"Bottom right", "br"},
}};
inline constexpr std::array<int, 9> kWeights{100, 200, 300, 400, 500, 600, 700, 800, 900};

struct CanvasChoice {
    QString label;  // "1080p  (1920 × 1080)"
    QString id;
    bool operator==(const CanvasChoice&) const = default;
};
// The presets in their order, then "Custom".
QList<CanvasChoice> canvasChoices();

// --- What the tab shows --------------------------------------------------------------------

struct LookView {
    QString canvasLabel;
    double fontPixels = 0;
    double logoHeightPixels = 0;
    double logoGapPixels = 0;
    double logoMarginX = 0;
    double logoMarginY = 0;
    double trackMarginX = 0;
    double trackMarginY = 0;
    QString overallText;
    QString shadowText;
    bool shadowRow = false;
    bool customCanvas = false;
    bool customBars = false;
    QString pictureNote;
    bool logoBlockEnabled = false;
    QString logoButton;  // "Choose a logo" or "Replace the logo"
    bool logoRemove = false;
    bool logoRows = false;
    bool qrFields = false;  // the live page is ready; otherwise only the hint
    double aspect = 16.0 / 9.0;
    bool operator==(const LookView&) const = default;
};
LookView lookView(const AppSettings& settings);

// "http://127.0.0.1:<port>/overlay?preview&demo&edit", "&bg" with a background, "&t=<stamp>".
QString previewAddress(quint16 port, bool background, int stamp);
// The form section an element of the overlay page stands for, if any.
std::optional<QString> sectionFor(const QString& element);
// The look as reset: the defaults with both text lines kept.
Look resetLook(const Look& current);
// At most `count` characters as the user sees them (grapheme clusters).
QString firstGraphemes(const QString& text, int count);

// What one message of the preview asks for: a selection, a new look (only when it differs
// from the one given), and a QR size (only when it differs or the stored one is no number).
struct PreviewEdit {
    std::optional<QString> select;
    std::optional<Look> look;
    std::optional<double> qrSize;
    bool operator==(const PreviewEdit&) const = default;
};
PreviewEdit previewEdit(const QJsonObject& message, const AppSettings& settings);

}  // namespace groovra
