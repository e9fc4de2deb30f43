#pragma once

#include <QString>

namespace groovra {

// Stored labels keep the other desktop's modifier glyphs ("⌃⌥⇧⌘" followed by the key);
// this is the one place that spells them for this desktop: "Ctrl+Alt+Shift+Super+K".
QString shortcutText(const QString& label);

// The stored label of a combination: the glyphs of its modifiers, then the key's name.
QString shortcutLabel(int keyCode, int modifiers);

}  // namespace groovra
