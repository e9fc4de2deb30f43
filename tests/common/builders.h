#pragma once

#include "model/track.h"

#include <QString>

namespace groovra::test {

// The control key the test settings carry.
inline const QString kControlKey = QStringLiteral("k3yk3yk3yk3y");

// A track as the recognizer reports it.
inline Track heard(const QString& artist, const QString& title, const QString& id = {}) {
    Track t(artist, title);
    t.key = id;
    return t;
}

}  // namespace groovra::test
