#pragma once

#include <QString>

namespace groovra {

// A font family as a browser resolves it: without the foundry the desktop's font list adds
// to tell two makers of one family apart ("Nimbus Sans [urw]" is "Nimbus Sans").
QString cssFontFamily(const QString& family);

// The family as the overlay names it: cssFontFamily, with the desktop's names for its default
// faces ("Sans Serif", "Serif", "Monospace") as the browser's generic families, which a
// browser resolves to the same fontconfig defaults and would otherwise not know.
QString overlayFontFamily(const QString& family);

}  // namespace groovra
