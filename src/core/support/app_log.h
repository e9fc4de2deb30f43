#pragma once

#include "support/clock.h"

#include <QString>

namespace groovra {

// The application log, app.log: one line per message, "yyyy-MM-dd HH:mm:ss  message", in
// local time from `clock`. The file is opened for appending and closed again for every line
// and is never truncated; a line that cannot be written is dropped without a word, since
// nowhere else could say so.
class AppLog {
public:
    AppLog(QString path, const Clock& clock) : path_(std::move(path)), clock(clock) {}

    // The message loses its control characters and bidirectional overrides first, so that
    // one message stays one line and reads as written.
    void write(const QString& message) const;

    const QString& path() const { return path_; }

private:
    QString path_;
    const Clock& clock;
};

}  // namespace groovra
