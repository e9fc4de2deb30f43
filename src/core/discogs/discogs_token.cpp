/*
 * Trims whitespace from both ends of a token with two inward-moving indexes, then refuses the
 * remainder if a control character is left inside it.
 */
#include "discogs/discogs_token.h"

namespace groovra {

namespace {
bool isTrimmable(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0x0B) || c == QChar(0x0C) ||
           c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029) || c.category() == QChar::Separator_Space;
}
}  // namespace

std::optional<QString> normalizedDiscogsToken(const QString& token) {
    qsizetype begin = 0;
    qsizetype end = token.size();
    while (begin < end && isTrimmable(token[begin])) ++begin;
    while (end > begin && isTrimmable(token[end - 1])) --end;
    if (begin == end) return std::nullopt;
    const QString trimmed = token.mid(begin, end - begin);
    // Tabs and line breaks at the ends are gone by now, so "ab\ncd" is refused while "abcd\n"
    // passes as "abcd".
    for (const QChar c : trimmed)
        if (c.category() == QChar::Other_Control) return std::nullopt;
    return trimmed;
}

}  // namespace groovra
