#include "model/file_locations.h"

#include "model/brand.h"

#include <QDir>
#include <QStandardPaths>

namespace groovra {

QString DirectLocations::home() { return qEnvironmentVariable("GROOVRA_HOME"); }

QString DirectLocations::supportDir() const {
    const QString h = home();
    if (!h.isEmpty()) return QDir(h).filePath(QStringLiteral("Support"));
    // The user's data folder (~/.local/share): the counterpart of Application Support.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QLatin1String(Brand::displayName));
}

QString DirectLocations::defaultSetsDir() const {
    const QString h = home();
    if (!h.isEmpty()) return QDir(h).filePath(QStringLiteral("Sets"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation))
        .filePath(QLatin1String(Brand::displayName) + QStringLiteral("/Sets"));
}

}  // namespace groovra
