/*
 * Converts between colours and hexadecimal text. Reading gathers all digits into one number before
 * splitting it into bytes, so short text fills the low bytes: "F" is a blue of 15, not white.
 */
#include "style/hex_color.h"

#include <algorithm>
#include <cstdint>

namespace groovra {

QColor colorFromHex(QStringView text) {
    while (!text.isEmpty() && text.front() == QLatin1Char('#')) text = text.mid(1);
    while (!text.isEmpty() && text.back() == QLatin1Char('#')) text.chop(1);
    const QColor white(255, 255, 255);
    // One plus sign is accepted after the "#" is gone; a second one is not a digit and gives
    // white.
    if (!text.isEmpty() && text.front() == QLatin1Char('+')) text = text.mid(1);
    if (text.isEmpty()) return white;
    std::uint64_t value = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return white;
        // "FF8000" builds 0xFF8000, which splits into 255, 128 and 0.
        value = (value << 4) | std::uint64_t(digit);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is;
        // leading zeros do no harm.
        if (value > 0xFFFFFFFFu) return white;  // beyond 32 bits
    }
    // Seven or eight digits put more than a byte into red: it is held at full.
    return QColor(int(std::min<std::uint64_t>(value >> 16, 255)), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QString hexFromColor(const QColor& color) {
    // Colours held in another model, such as HSV, are converted before their parts are read.
    const QColor rgb = color.toRgb();
    const auto part = [](int v) {
        // Padded to two digits: 10 becomes "0A".
        return QStringLiteral("%1").arg(std::clamp(v, 0, 255), 2, 16, QLatin1Char('0')).toUpper();
    };
    return QLatin1Char('#') + part(rgb.red()) + part(rgb.green()) + part(rgb.blue());
}

}  // namespace groovra
