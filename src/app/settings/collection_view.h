#pragma once

// What the collection section shows, as plain functions of the settings and the Station's
// published collection state.

#include "model/app_settings.h"

#include <QString>
#include <cstdint>

namespace groovra {

struct CollectionView {
    bool rows = false;  // the rows under the first toggle
    QString button;
    bool buttonEnabled = false;
    QString status;
    QString redNote;  // empty: none
    bool operator==(const CollectionView&) const = default;
};

// `count`: the owned releases in the local copy.
CollectionView collectionView(const AppSettings& settings, bool syncing, const QString& status, std::int64_t count);

QString collectionCaption();

}  // namespace groovra
