#pragma once

#include <QString>

namespace groovra {

// ok and a sentence.
struct OkMessage {
    bool ok = false;
    QString message;
};

// ok, the published address and a sentence.
struct PublishOutcome {
    bool ok = false;
    QString url;
    QString message;
};

// The sentence of a feature that this version does not have yet.
inline QString notAvailableYet(const QString& what) { return what + QStringLiteral(" is not available in this version."); }

}  // namespace groovra
