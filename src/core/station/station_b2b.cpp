// Back-to-back sets: which of the two DJs is playing, and switching between them.
#include "station/station.h"

namespace groovra {

QString Station::playingDJ() const {
    const B2BSettings& b = settings_.b2b;
    if (!b.enabled || b.dj2.isEmpty()) return {};
    if (activeDJ_ == 2) return b.dj2;
    return b.dj1.isEmpty() ? QStringLiteral("DJ 1") : b.dj1;
}

void Station::switchDJ(std::optional<int> dj) {
    if (!settings_.b2b.enabled) return;
    if (!dj)
        publish(activeDJ_, activeDJ_ == 2 ? 1 : 2);
    else
        publish(activeDJ_, *dj == 2 ? 2 : 1);
    log(QStringLiteral("Now playing: ") + playingDJ());
    // Only the control pages hear of it: the track on the overlay keeps its DJ.
    sendState();
}

}  // namespace groovra
