#pragma once

#include "model/controller_context.h"
#include "publish/outcome.h"
#include "support/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <optional>

namespace groovra {

// The saved sets and their publishing on the relay.
class SetArchive {
public:
    explicit SetArchive(ControllerContext context) : context(std::move(context)) {}
    virtual ~SetArchive() = default;

    virtual json::Json savedSets(int limit);
    // A published set's QR code as PNG.
    virtual std::optional<QByteArray> qr(const QString& id);
    virtual QCoro::Task<PublishOutcome> publish(QString id, QString show, QString episode, QString title,
                                                QString recording);
    virtual QCoro::Task<OkMessage> unpublish(QString id);

protected:
    ControllerContext context;
};

}  // namespace groovra
