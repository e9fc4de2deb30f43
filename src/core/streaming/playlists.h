#pragma once

#include "model/controller_context.h"
#include "publish/export_result.h"
#include "support/json.h"

#include <QCoroTask>
#include <QStringList>

namespace groovra {

// Streaming playlists made from the set.
class Playlists {
public:
    explicit Playlists(ControllerContext context) : context(std::move(context)) {}
    virtual ~Playlists() = default;

    // The services the control page offers.
    virtual QStringList kinds() const { return {}; }
    virtual QCoro::Task<json::Json> report(QString kind);
    virtual QCoro::Task<ExportResult> create(QString kind, QStringList ids);

protected:
    ControllerContext context;
};

}  // namespace groovra
