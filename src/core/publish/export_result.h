#pragma once

#include "support/json.h"

#include <QString>
#include <QStringList>

namespace groovra {

// The outcome of an export or a playlist creation.
struct ExportResult {
    bool ok = true;
    QString done;       // one line for the DJ
    QStringList files;  // absolute paths written, in order
    QString copy;       // text for the clipboard
    QStringList steps;
    QStringList missing;  // "artist / title"
    QString link;

    // All seven keys, always.
    json::Json json() const { return json::encode(*this); }

    static ExportResult failure(const QString& message) {
        ExportResult r;
        r.ok = false;
        r.done = message;
        return r;
    }

    bool operator==(const ExportResult&) const = default;

    static auto jsonFields() {
        using json::field;
        using E = ExportResult;
        return std::tuple{field("ok", &E::ok),       field("done", &E::done),       field("files", &E::files),
                          field("copy", &E::copy),   field("steps", &E::steps),     field("missing", &E::missing),
                          field("link", &E::link)};
    }
};

}  // namespace groovra
