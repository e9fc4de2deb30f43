/*
 * Writes stored shortcut labels from a key code and mask, and spells such labels out in words.
 * Both directions walk kModifiers, so its order is the order of the modifiers in either form.
 */
#include "hotkeys/shortcut_text.h"

#include "platform/global_keys_table.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace groovra {

namespace {

struct Modifier {
    char16_t glyph;
    int mask;
    const char* word;
};

constexpr std::array<Modifier, 4> kModifiers{{
    {u'\u2303', KeyMask::control, "Ctrl"},
    {u'\u2325', KeyMask::option, "Alt"},
    {u'\u21e7', KeyMask::shift, "Shift"},
    {u'\u2318', KeyMask::command, "Super"},
}};

}  // namespace

// Leading glyphs are gathered into a mask and the rest is kept as the key, so order and repeats in
// the label do not matter: "⇧⌃K" gives "Ctrl+Shift+K".
QString shortcutText(const QString& label) {
    int held = 0;
    qsizetype at = 0;
    for (; at < label.size(); ++at) {
        const auto m = std::find_if(kModifiers.begin(), kModifiers.end(),
                                    [c = label.at(at).unicode()](const Modifier& mod) { return mod.glyph == c; });
        if (m == kModifiers.end()) break;
        held |= m->mask;
    }
    QStringList parts;
    for (const Modifier& m : kModifiers)
        if (held & m.mask) parts << QString::fromLatin1(m.word);
    // A label of glyphs alone yields just the modifier words, without a trailing plus.
    if (at < label.size()) parts << label.mid(at);
    return parts.join(u'+');
}

QString shortcutLabel(int keyCode, int modifiers) {
    QString label;
    for (const Modifier& m : kModifiers)
        if (modifiers & m.mask) label += QChar(m.glyph);
    return label + KeyTable::keyName(keyCode);
}

}  // namespace groovra
