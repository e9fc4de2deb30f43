/*
 * Keeps a constant table of keys and finds entries by stored code, X key symbol or Qt key. The
 * three lookups share findKey(), a linear scan that returns the first match, or null when there is
 * none. The pointers lead into the table itself, so they stay valid for the whole run and are not
 * the caller's to free. keyName() builds label text on top of byCode().
 */
#include "platform/global_keys_table.h"

#include <Qt>
#include <array>

namespace groovra {

namespace {

// X numbers the function keys in sequence from F1, and `n` counts from 1: fKey(12) is 0xffbe + 11
// = 0xffc9.
constexpr quint32 fKey(int n) { return 0xffbe + quint32(n - 1); }
// Qt's function keys are consecutive too, so qtF(20) is Key_F1 + 19.
constexpr int qtF(int n) { return Qt::Key_F1 + (n - 1); }

// Printable ASCII characters have their own code as key symbol, which is why 'a' can stand in the
// second column. Code 0 is a real key here (A), so zero must not be used to mean "no key". A value
// repeated within a lookup column would hide the later row from that lookup. An empty text makes
// keyName() fall back to the number.
constexpr std::array kKeys{
    // Letters
    KeyEntry{0, 'a', Qt::Key_A, "a", "a"},    KeyEntry{11, 'b', Qt::Key_B, "b", "b"},
    KeyEntry{8, 'c', Qt::Key_C, "c", "c"},    KeyEntry{2, 'd', Qt::Key_D, "d", "d"},
    KeyEntry{14, 'e', Qt::Key_E, "e", "e"},   KeyEntry{3, 'f', Qt::Key_F, "f", "f"},
    KeyEntry{5, 'g', Qt::Key_G, "g", "g"},    KeyEntry{4, 'h', Qt::Key_H, "h", "h"},
    KeyEntry{34, 'i', Qt::Key_I, "i", "i"},   KeyEntry{38, 'j', Qt::Key_J, "j", "j"},
    KeyEntry{40, 'k', Qt::Key_K, "k", "k"},   KeyEntry{37, 'l', Qt::Key_L, "l", "l"},
    KeyEntry{46, 'm', Qt::Key_M, "m", "m"},   KeyEntry{45, 'n', Qt::Key_N, "n", "n"},
    KeyEntry{31, 'o', Qt::Key_O, "o", "o"},   KeyEntry{35, 'p', Qt::Key_P, "p", "p"},
    KeyEntry{12, 'q', Qt::Key_Q, "q", "q"},   KeyEntry{15, 'r', Qt::Key_R, "r", "r"},
    KeyEntry{1, 's', Qt::Key_S, "s", "s"},    KeyEntry{17, 't', Qt::Key_T, "t", "t"},
    KeyEntry{32, 'u', Qt::Key_U, "u", "u"},   KeyEntry{9, 'v', Qt::Key_V, "v", "v"},
    KeyEntry{13, 'w', Qt::Key_W, "w", "w"},   KeyEntry{7, 'x', Qt::Key_X, "x", "x"},
    KeyEntry{16, 'y', Qt::Key_Y, "y", "y"},   KeyEntry{6, 'z', Qt::Key_Z, "z", "z"},
    // Digits
    KeyEntry{29, '0', Qt::Key_0, "0", "0"},   KeyEntry{18, '1', Qt::Key_1, "1", "1"},
    KeyEntry{19, '2', Qt::Key_2, "2", "2"},   KeyEntry{20, '3', Qt::Key_3, "3", "3"},
    KeyEntry{21, '4', Qt::Key_4, "4", "4"},   KeyEntry{23, '5', Qt::Key_5, "5", "5"},
    KeyEntry{22, '6', Qt::Key_6, "6", "6"},   KeyEntry{26, '7', Qt::Key_7, "7", "7"},
    KeyEntry{28, '8', Qt::Key_8, "8", "8"},   KeyEntry{25, '9', Qt::Key_9, "9", "9"},
    // Punctuation
    KeyEntry{27, '-', Qt::Key_Minus, "-", "minus"},
    KeyEntry{24, '=', Qt::Key_Equal, "=", "equal"},
    KeyEntry{33, '[', Qt::Key_BracketLeft, "[", "bracketleft"},
    KeyEntry{30, ']', Qt::Key_BracketRight, "]", "bracketright"},
    KeyEntry{42, '\\', Qt::Key_Backslash, "\\", "backslash"},
    KeyEntry{41, ';', Qt::Key_Semicolon, ";", "semicolon"},
    KeyEntry{39, '\'', Qt::Key_Apostrophe, "'", "apostrophe"},
    KeyEntry{50, '`', Qt::Key_QuoteLeft, "`", "grave"},
    KeyEntry{43, ',', Qt::Key_Comma, ",", "comma"},
    KeyEntry{47, '.', Qt::Key_Period, ".", "period"},
    KeyEntry{44, '/', Qt::Key_Slash, "/", "slash"},
    // Function keys
    KeyEntry{122, fKey(1), qtF(1), "", "F1"},    KeyEntry{120, fKey(2), qtF(2), "", "F2"},
    KeyEntry{99, fKey(3), qtF(3), "", "F3"},     KeyEntry{118, fKey(4), qtF(4), "", "F4"},
    KeyEntry{96, fKey(5), qtF(5), "", "F5"},     KeyEntry{97, fKey(6), qtF(6), "", "F6"},
    KeyEntry{98, fKey(7), qtF(7), "", "F7"},     KeyEntry{100, fKey(8), qtF(8), "", "F8"},
    KeyEntry{101, fKey(9), qtF(9), "", "F9"},    KeyEntry{109, fKey(10), qtF(10), "", "F10"},
    KeyEntry{103, fKey(11), qtF(11), "", "F11"}, KeyEntry{111, fKey(12), qtF(12), "", "F12"},
    KeyEntry{105, fKey(13), qtF(13), "", "F13"}, KeyEntry{107, fKey(14), qtF(14), "", "F14"},
    KeyEntry{113, fKey(15), qtF(15), "", "F15"}, KeyEntry{106, fKey(16), qtF(16), "", "F16"},
    KeyEntry{64, fKey(17), qtF(17), "", "F17"},  KeyEntry{79, fKey(18), qtF(18), "", "F18"},
    KeyEntry{80, fKey(19), qtF(19), "", "F19"},  KeyEntry{90, fKey(20), qtF(20), "", "F20"},
    // Navigation and editing; the other keyboard's Help key sits where Insert is here.
    KeyEntry{115, 0xff50, Qt::Key_Home, "", "Home"},
    KeyEntry{119, 0xff57, Qt::Key_End, "", "End"},
    KeyEntry{116, 0xff55, Qt::Key_PageUp, "", "Page_Up"},
    KeyEntry{121, 0xff56, Qt::Key_PageDown, "", "Page_Down"},
    KeyEntry{123, 0xff51, Qt::Key_Left, "", "Left"},
    KeyEntry{124, 0xff53, Qt::Key_Right, "", "Right"},
    KeyEntry{125, 0xff54, Qt::Key_Down, "", "Down"},
    KeyEntry{126, 0xff52, Qt::Key_Up, "", "Up"},
    KeyEntry{114, 0xff63, Qt::Key_Insert, "", "Insert"},
    KeyEntry{117, 0xffff, Qt::Key_Delete, "", "Delete"},
    KeyEntry{51, 0xff08, Qt::Key_Backspace, "", "BackSpace"},
    KeyEntry{36, 0xff0d, Qt::Key_Return, "", "Return"},
    KeyEntry{48, 0xff09, Qt::Key_Tab, "", "Tab"},
    KeyEntry{49, 0x20, Qt::Key_Space, "", "space"},  // a blank would vanish from the label
    KeyEntry{53, 0xff1b, Qt::Key_Escape, "", "Escape"},
};

// The predicate picks the column to compare. Callers must be ready for null, since codes and
// symbols from outside may not be in the table.
template <class Pred>
const KeyEntry* findKey(Pred pred) {
    for (const KeyEntry& k : kKeys)
        if (pred(k)) return &k;
    return nullptr;
}

}  // namespace

namespace KeyTable {

std::span<const KeyEntry> entries() { return kKeys; }

const KeyEntry* byCode(int code) {
    return findKey([code](const KeyEntry& k) { return k.code == code; });
}

// Folding covers A to Z alone: 'Z' (0x5a) plus 32 is 'z' (0x7a). Other shifted symbols, such as
// '!', have no row and give null. The change must precede the lambda, which captures the value by
// copy.
const KeyEntry* byKeysym(quint32 keysym) {
    // Upper-case letter symbols name the same keys as their lower-case ones.
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    return findKey([keysym](const KeyEntry& k) { return k.keysym == keysym; });
}

// Qt uses one key value for both cases of a letter, so no folding is needed. Keys that Qt renames
// under Shift, such as Key_Backtab for Tab, are not found.
const KeyEntry* byQtKey(int qtKey) {
    return findKey([qtKey](const KeyEntry& k) { return k.qtKey == qtKey; });
}

QString keyName(int code) {
    const KeyEntry* key = byCode(code);
    // Tests the first character, so an empty text counts as none: code 35 gives "P", while code
    // 122 (F1) gives "key 122". A code outside the table is labelled the same way, so the result
    // is never empty.
    if (key && *key->text) return QString::fromLatin1(key->text).toUpper();
    return QStringLiteral("key ") + QString::number(code);
}

}  // namespace KeyTable

}  // namespace groovra
