/*
 * Builds the Phone tab's texts and turns the text of its port field into a number. The link that
 * phoneLinkForAPhone returns decides the first line: an empty link puts the no-network text where
 * the scan instruction would be. Port text goes through parseWhole first and then the range check
 * in appliedPort, so malformed and out-of-range input both end as no value.
 */
#include "settings/phone_view.h"

#include "common/phone_link.h"
#include "platform/platform_words.h"

#include <limits>

namespace groovra {

PhoneView phoneView(const QString& phoneURL, bool online, quint16 port, const QString& portNote) {
    const QString link = phoneLinkForAPhone(phoneURL, online);
    return {link.isEmpty() ? noNetworkText() : phoneScanText(), link, QStringLiteral("In use: ") + QString::number(port),
            portNote};
}

std::optional<qint64> parseWhole(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    // Gathered on the negative side, which holds one more value than the positive one.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Tests the next step before it can overflow; the division truncates toward zero. With
        // value at -922337203685477580 a digit 8 lands exactly on the lowest number and passes,
        // while a 9 is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest number has no positive counterpart, so 9223372036854775808 without a minus gives
    // none.
    if (value == lowest) return std::nullopt;
    return -value;
}

std::optional<int> appliedPort(const QString& text) {
    const auto n = parseWhole(text);
    if (!n || *n < 1024 || *n > 65000) return std::nullopt;
    return int(*n);
}

QString phoneScanText() {
    return PlatformWords::adapt(
        QStringLiteral("Scan this with your phone's camera while it's on the same Wi-Fi as this Mac."));
}

QString openHereLabel() { return PlatformWords::adapt(QStringLiteral("Open on this Mac")); }

}  // namespace groovra
