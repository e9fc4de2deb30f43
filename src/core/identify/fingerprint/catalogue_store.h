#pragma once

#include "identify/fingerprint/fingerprint_index.h"

#include <QString>

#include <vector>

namespace groovra {

// The saved form of a catalogue: its records with their landmarks, in one file guarded by a
// checksum, written atomically.
namespace catalogue_store {

enum class LoadStatus {
    loaded,
    missing,   // no saved index yet
    outdated,  // made by another version of the fingerprint: rebuild, nothing to keep
    damaged,   // unreadable: move aside and rebuild
};

QByteArray encode(const std::vector<CatalogueRecord>& records);
LoadStatus decode(const QByteArray& bytes, std::vector<CatalogueRecord>& records);

bool save(const QString& file, const std::vector<CatalogueRecord>& records, QString* error = nullptr);
LoadStatus load(const QString& file, std::vector<CatalogueRecord>& records);

}  // namespace catalogue_store

}  // namespace groovra
