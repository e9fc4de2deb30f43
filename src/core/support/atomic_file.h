#pragma once

#include <QByteArray>
#include <QString>

namespace groovra {

// Replaces the file at `path` with `data` as a whole: a temporary file is created in the
// same folder with mode `mode`, written, flushed to disk and renamed over the target, so a
// reader sees the old file or the new one, never a part. Returns false (and the reason in
// `error`) on any failure; the old file is then untouched.
bool writeFileAtomic(const QString& path, const QByteArray& data, int mode = 0644, QString* error = nullptr);

// Moves a file that could not be read aside as "<name>.bad-<yyyyMMdd-HHmmss>" so that
// rewriting it loses nothing; returns the new path, or an empty text when nothing moved.
QString moveAside(const QString& path);

}  // namespace groovra
