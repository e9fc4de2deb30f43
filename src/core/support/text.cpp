/*
 * Fits text to places with their own rules: links, HTML, file names, logs and output that people
 * read. The functions keep no state between calls and mostly stand alone; clean() is
 * stripControls() with Bidi::drop, and cleanUtf8() scans the bytes first to find out whether
 * clean() is needed at all.
 */
#include "support/text.h"

#include <QList>
#include <cstring>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace groovra::text {

namespace {
bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }
}  // namespace

QString trimHorizontal(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isHorizontalSpace(s[b])) ++b;
    while (e > b && isHorizontalSpace(s[e - 1])) --e;
    // Text that is blank throughout leaves b equal to e and gives an empty string.
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString lower(const QString& s) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
    u.toLower(icu::Locale::getRoot());
    // The length comes from the result because lower-casing can change it: U+0130 becomes "i" plus
    // U+0307, two units from one.
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

QString percentEncode(const QString& s, const char* unreserved) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = s.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        // strchr() also finds the terminator, so without the zero test a NUL byte would count as
        // unreserved. "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
        if (c != 0 && c < 0x80 && std::strchr(unreserved, ch)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        }
    }
    return QString::fromLatin1(out);
}

namespace {
bool keptAlnum(char32_t c) {
    if (c == U'-' || c == U'.' || c == U'_' || c == U'~') return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}
}  // namespace

QString percentEncodeAlnum(const QString& s) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(s.size());
    // Goes by code point, so a surrogate pair is judged as the one character it stands for. "é b"
    // becomes "é%20b".
    for (const char32_t c : s.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (keptAlnum(c)) {
            out += one;
            continue;
        }
        for (const char byte : one.toUtf8()) {
            const auto b = static_cast<unsigned char>(byte);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

QString stripControls(const QString& s, Bidi bidi) {
    auto isBreak = [](char16_t c) {
        return c == u'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    auto isBidiControl = [](char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); };
    QString out;
    out.reserve(s.size());
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        // Breaks are tested first because tab and line feed are control characters too and would
        // be dropped below, joining the words. Each becomes its own blank, so CR LF gives two.
        if (isBreak(c))
            out.append(QLatin1Char(' '));
        else if (qc.category() == QChar::Other_Control || (bidi == Bidi::drop && isBidiControl(c)))
            continue;
        else
            out.append(qc);
    }
    return out;
}

QString clean(const QString& s) { return stripControls(s, Bidi::drop); }

std::string cleanUtf8(std::string utf8) {
    // The UTF-8 forms of what clean() changes: C0 and DEL; C1 (C2 80-9F); U+2028-U+202E
    // (E2 80 A8-AE); U+2066-U+2069 (E2 81 A6-A9).
    const auto touched = [&utf8] {
        const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
        const size_t n = utf8.size();
        // C2 and E2 only ever start a sequence in valid UTF-8, so testing at every offset cannot
        // match inside another character. The length checks keep a sequence cut off at the end
        // from being read past.
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = b[i];
            if (c < 0x20 || c == 0x7F) return true;
            if (c == 0xC2 && i + 1 < n && b[i + 1] >= 0x80 && b[i + 1] <= 0x9F) return true;
            if (c == 0xE2 && i + 2 < n &&
                ((b[i + 1] == 0x80 && b[i + 2] >= 0xA8 && b[i + 2] <= 0xAE) ||
                 (b[i + 1] == 0x81 && b[i + 2] >= 0xA6 && b[i + 2] <= 0xA9)))
                return true;
        }
        return false;
    };
    // Invalid UTF-8 comes back unchanged on this path, while the conversion below puts U+FFFD in
    // its place.
    if (!touched()) return utf8;
    return clean(QString::fromStdString(utf8)).toStdString();
}

// toHtmlEscaped() leaves the apostrophe alone. It is replaced afterwards, so the "&" of its entity
// is not escaped again.
QString htmlEscape(const QString& s) { return s.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;")); }

bool isBareFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
    return true;
}

// strerror() may reuse its buffer, so the text is copied into a QString at once.
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace groovra::text
