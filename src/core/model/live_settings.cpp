/*
 * Cuts text by characters as a reader sees them, and uses that to tidy two typed settings, the
 * blocked words and the handle. Both come out in lowercase and held to a length limit.
 */
#include "model/live_settings.h"

#include "support/text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace groovra {

namespace Graphemes {

QStringList split(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to > from) out << text.mid(from, to - from);
        from = to;
    }
    return out;
}

qsizetype count(const QString& text) {
    // ASCII text is one character per unit: no need to ask the finder.
    bool ascii = true;
    // A carriage return takes the slow path because CR LF is two units but one grapheme.
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || c == u'\r') ascii = false;
    if (ascii) return text.size();
    return split(text).size();
}

QString left(const QString& text, qsizetype n) {
    if (n <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Text with fewer than n characters comes back whole.
    for (qsizetype i = 0; i < n; ++i)
        if (finder.toNextBoundary() == -1) return text;
    return text.left(finder.position());
}

}  // namespace Graphemes

QStringList LiveSettings::blockedList() const {
    QStringList out;
    for (const QString& piece : blockedWords.split(QRegularExpression(QStringLiteral("[,\\n]")), Qt::SkipEmptyParts)) {
        const QString word = text::lower(text::trimHorizontal(piece));
        // Counted after trimming, so blank and one-character pieces drop out: "Foo, a, ,Bar" gives
        // foo and bar.
        if (Graphemes::count(word) < 2) continue;
        out << Graphemes::left(word, 24);
        if (out.size() == 50) break;
    }
    return out;
}

QString LiveSettings::cleanHandle(const QString& typed) {
    QString marked;
    for (const QString& c : Graphemes::split(text::lower(typed))) {
        const bool kept = c.size() == 1 && c[0].unicode() < 0x80 && c[0].isLetterOrNumber();
        marked += kept ? c : QStringLiteral("-");
    }
    // Runs of hyphens collapse and outer ones vanish: "DJ  Zoë!" is marked as "dj--zo--" and ends
    // as "dj-zo".
    return marked.split(u'-', Qt::SkipEmptyParts).join(u'-').left(30);
}

}  // namespace groovra
