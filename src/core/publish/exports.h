#pragma once

#include "model/controller_context.h"
#include "publish/export_result.h"

#include <QStringList>

namespace groovra {

// The set's tracklist exports and the playlist import files.
class Exports {
public:
    explicit Exports(ControllerContext context) : context(std::move(context)) {}
    virtual ~Exports() = default;

    // The export kinds the control page offers.
    virtual QStringList buttons() const;
    virtual ExportResult run(const QString& kind);
    // The playlist import file for a streaming service ("Apple Music", ...).
    virtual ExportResult playlistFile(const QString& service);

protected:
    ControllerContext context;
};

}  // namespace groovra
