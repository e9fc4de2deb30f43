/*
 * Checks that the studio and booth colour tables hold the same thirteen names, and that looking up
 * a colour by name gives an upper-case #RRGGBB text or nothing.
 */
#include "model/tokens.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace groovra;

TEST(Tokens, TwoTablesOfTheSameThirteenNames) {
    const QStringList names{"red",  "red-press", "red-text", "on-red",         "surface", "surface-raised", "ink",
                            "muted", "line",     "standby",  "ink-on-standby", "off",     "silver"};
    const QStringList same{"red", "red-press", "on-red", "silver"};
    ASSERT_EQ(Tokens::studio().size(), 13u);
    ASSERT_EQ(Tokens::booth().size(), 13u);
    for (const QString& n : names) {
        auto light = Tokens::color(Tokens::studio(), n);
        auto dark = Tokens::color(Tokens::booth(), n);
        ASSERT_TRUE(light && dark) << n.toStdString();
        // Works both ways: the four names in same must match across the tables, and the other nine
        // must differ.
        EXPECT_EQ(*light == *dark, same.contains(n)) << n.toStdString();
        EXPECT_TRUE(QRegularExpression("^#[0-9A-F]{6}$").match(*light).hasMatch()) << light->toStdString();
    }
    EXPECT_EQ(Tokens::color(Tokens::studio(), "ink"), "#121212");
    EXPECT_EQ(Tokens::color(Tokens::booth(), "standby"), "#3FB860");
    // Lookup is case-sensitive, and an unknown name gives nullopt rather than a fallback colour.
    EXPECT_EQ(Tokens::color(Tokens::studio(), "Red"), std::nullopt);
    EXPECT_EQ(Tokens::color(Tokens::booth(), "accent"), std::nullopt);
}
