/*
 * Builds CSV text from the inside out: a row joins its fields, and each field passes the formula
 * guard before it is quoted.
 */
#include "support/csv.h"

namespace groovra::csv {

namespace {
// A phone number ("+44 (20) 7946-0958") opens as text; any other "+..." could be a formula.
bool phoneLike(const QString& s) {
    for (const QChar c : s)
        if (!(c.isDigit() && c.unicode() < 0x80) && !QStringLiteral(" +-().").contains(c)) return false;
    return true;
}
}  // namespace

QString guarded(const QString& text) {
    if (text.isEmpty()) return text;
    const QChar first = text[0];
    if (QStringLiteral("=-@\t\r").contains(first) || (first == u'+' && !phoneLike(text))) return u'\'' + text;
    return text;
}

QString field(const QString& text, bool quoted) {
    // Guarding comes before the scan and the quoting, so the apostrophe ends up inside the quotes:
    // =A1,B1 becomes "'=A1,B1".
    QString out = guarded(text);
    if (!quoted) {
        for (const QChar c : out)
            if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
                quoted = true;
                break;
            }
    }
    if (!quoted) return out;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too.
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QString row(const QStringList& fields, bool quoted) {
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) out += u',';
        out += field(fields[i], quoted);
    }
    return out + QStringLiteral("\r\n");
}

}  // namespace groovra::csv
