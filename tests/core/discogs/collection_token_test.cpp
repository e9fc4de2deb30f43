/*
 * Checks by table that normalizedDiscogsToken strips Unicode blanks as well as ASCII ones from
 * both ends, keeps a blank inside, and gives nullopt when nothing is left or a control character,
 * U+007F included, stays in the text.
 */
#include "discogs/discogs_token.h"

#include <gtest/gtest.h>

namespace groovra {

TEST(DiscogsToken, TrimsBlanksAndRefusesControls) {
    struct Case {
        QString in;
        std::optional<QString> out;
    } cases[] = {
        {QStringLiteral("abc"), QStringLiteral("abc")},
        {QStringLiteral(" \t abc \r\n"), QStringLiteral("abc")},
        {QStringLiteral("\u00a0abc\u2028"), QStringLiteral("abc")},
        {QStringLiteral("a b"), QStringLiteral("a b")},
        {QStringLiteral(" \t\r\n "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("ab\ncd"), std::nullopt},
        {QStringLiteral("ab\x01"), std::nullopt},
        {QStringLiteral("ab\u007f"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizedDiscogsToken(c.in), c.out) << qPrintable(c.in);
}

}  // namespace groovra
