/*
 * Builds the support and sets paths, from GROOVRA_HOME when it has a value and otherwise from the
 * desktop's standard folders. Paths are only put together, not created.
 */
#include "model/file_locations.h"

#include "model/brand.h"

#include <QDir>
#include <QStandardPaths>

namespace groovra {

QString FolderLocations::supportDir() const { return QDir(root).filePath(QStringLiteral("Support")); }
QString FolderLocations::defaultSetsDir() const { return QDir(root).filePath(QStringLiteral("Sets")); }

QString DirectLocations::home() { return qEnvironmentVariable("GROOVRA_HOME"); }

QString DirectLocations::supportDir() const {
    // Read once per call, so the test and the path agree: GROOVRA_HOME=/tmp/g gives
    // /tmp/g/Support.
    const QString h = home();
    if (!h.isEmpty()) return FolderLocations(h).supportDir();
    // The user's data folder (~/.local/share): the counterpart of Application Support.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QLatin1String(Brand::displayName));
}

QString DirectLocations::defaultSetsDir() const {
    const QString h = home();
    if (!h.isEmpty()) return FolderLocations(h).defaultSetsDir();
    // Yields Groovra/Sets inside the user's music folder.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation))
        .filePath(QLatin1String(Brand::displayName) + QStringLiteral("/Sets"));
}

}  // namespace groovra
