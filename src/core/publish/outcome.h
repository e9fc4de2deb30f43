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

}  // namespace groovra
