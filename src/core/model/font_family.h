#pragma once

#include <QString>

namespace groovra {

// A font family as a browser resolves it: without the foundry the desktop's font list adds
// to tell two makers of one family apart ("Nimbus Sans [urw]" is "Nimbus Sans").
QString cssFontFamily(const QString& family);

}  // namespace groovra
