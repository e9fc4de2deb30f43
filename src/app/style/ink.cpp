/*
 * Resolves colour tokens against one of two tables, picked by a flag shared by the whole process.
 * The named colours are shorthands that read the flag at each call and keep nothing, so a switch
 * shows in the next colour asked for.
 */
#include "style/ink.h"

#include "model/tokens.h"
#include "style/hex_color.h"

#include <atomic>

namespace groovra::Ink {

namespace {
// Atomic, so it can be read and set from different threads without a lock.
std::atomic<bool> darkNow{false};
}

bool dark() { return darkNow.load(); }
// Repaints nothing by itself.
void setDark(bool dark) { darkNow.store(dark); }

QColor color(const QString& token, bool dark) {
    const auto text = Tokens::color(dark ? Tokens::booth() : Tokens::studio(), token);
    // Magenta covers only a missing token; a value that is present but malformed comes out white
    // from colorFromHex().
    return colorFromHex(text.value_or(QStringLiteral("#FF00FF")));
}

QColor color(const QString& token) { return color(token, dark()); }

QColor red() { return color(QStringLiteral("red")); }
QColor onRed() { return color(QStringLiteral("on-red")); }
QColor redText() { return color(QStringLiteral("red-text")); }
QColor surface() { return color(QStringLiteral("surface")); }
QColor raised() { return color(QStringLiteral("surface-raised")); }
QColor ink() { return color(QStringLiteral("ink")); }
QColor muted() { return color(QStringLiteral("muted")); }
QColor line() { return color(QStringLiteral("line")); }
QColor standby() { return color(QStringLiteral("standby")); }
QColor onStandby() { return color(QStringLiteral("ink-on-standby")); }
QColor off() { return color(QStringLiteral("off")); }

}  // namespace groovra::Ink
