/*
 * Checks the table that ties a key's code to its X symbol and Qt key, and the text made from codes
 * and modifier masks. The first test walks all entries and looks each one up by its three keys.
 * The others use fixed examples for capital letters and labels.
 */
#include "hotkeys/shortcut_text.h"
#include "platform/global_keys_table.h"

#include <gtest/gtest.h>
#include <set>

namespace groovra {
namespace {

TEST(KeyTable, EveryKeyRoundTripsThroughItsSymbolAndQtKey) {
    std::set<int> codes;
    std::set<quint32> symbols;
    std::set<int> qtKeys;
    for (const KeyEntry& key : KeyTable::entries()) {
        SCOPED_TRACE(key.symbolName);
        // insert reports false for a value already present; a duplicate would make a lookup by
        // that value ambiguous.
        EXPECT_TRUE(codes.insert(key.code).second) << "code used twice";
        EXPECT_TRUE(symbols.insert(key.keysym).second) << "symbol used twice";
        EXPECT_TRUE(qtKeys.insert(key.qtKey).second) << "Qt key used twice";
        ASSERT_EQ(KeyTable::byCode(key.code), &key);
        ASSERT_NE(KeyTable::byKeysym(key.keysym), nullptr);
        EXPECT_EQ(KeyTable::byKeysym(key.keysym)->code, key.code);
        ASSERT_NE(KeyTable::byQtKey(key.qtKey), nullptr);
        EXPECT_EQ(KeyTable::byQtKey(key.qtKey)->code, key.code);
        EXPECT_NE(*key.symbolName, '\0');
    }
}

TEST(KeyTable, ShiftedLetterSymbolsNameTheSameKey) {
    ASSERT_NE(KeyTable::byKeysym('P'), nullptr);
    // A Latin-1 symbol equals its character code, so 'P' can stand for the shifted symbol.
    EXPECT_EQ(KeyTable::byKeysym('P')->code, 35);
    EXPECT_EQ(KeyTable::byKeysym('!'), nullptr);
}

TEST(KeyTable, LabelsAndTheirText) {
    // The mask is a sum of 4096 Ctrl, 2048 Alt, 512 Shift and 256 Super.
    struct Case {
        int code;
        int mask;
        const char* label;
        const char* text;
    } cases[] = {
        {40, 4096 | 2048 | 512 | 256, "\u2303\u2325\u21e7\u2318K", "Ctrl+Alt+Shift+Super+K"},
        {0, 512 | 256, "\u21e7\u2318A", "Shift+Super+A"},
        {96, 4096, "\u2303key 96", "Ctrl+key 96"},
        {27, 2048, "\u2325-", "Alt+-"},
        {49, 4096, "\u2303key 49", "Ctrl+key 49"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortcutLabel(c.code, c.mask), QString::fromUtf8(c.label));
        EXPECT_EQ(shortcutText(QString::fromUtf8(c.label)), QString::fromUtf8(c.text));
    }
    // A hand-written label without glyphs stays as it is.
    EXPECT_EQ(shortcutText(QStringLiteral("Ctrl+Alt+P")), QStringLiteral("Ctrl+Alt+P"));
}

}  // namespace
}  // namespace groovra
