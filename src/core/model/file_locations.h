#pragma once

#include <QString>

namespace groovra {

// Where the program keeps its files.
class FileLocations {
public:
    virtual ~FileLocations() = default;
    // settings.json, app.log, corrections.json, collection.sqlite, logo images.
    virtual QString supportDir() const = 0;
    // Where set folders go while AppSettings.setsFolder is empty.
    virtual QString defaultSetsDir() const = 0;
};

// "Support" and "Sets" inside one folder: the layout of GROOVRA_HOME, also used by tests.
class FolderLocations final : public FileLocations {
public:
    explicit FolderLocations(QString root) : root(std::move(root)) {}
    QString supportDir() const override;
    QString defaultSetsDir() const override;
    QString root;
};

// The user's folders, or the folders inside GROOVRA_HOME when it is set and not empty
// (then nothing outside it is touched). Read afresh on every call; creates nothing.
class DirectLocations : public FileLocations {
public:
    QString supportDir() const override;
    QString defaultSetsDir() const override;

    // GROOVRA_HOME as it stands (a relative path stays relative), or empty when unset.
    static QString home();
};

}  // namespace groovra
