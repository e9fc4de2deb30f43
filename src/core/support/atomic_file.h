#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace groovra {

// Replaces the file at `path` with `data` as a whole: a temporary file is created in the
// same folder with mode `mode`, written, flushed to disk and renamed over the target, so a
// reader sees the old file or the new one, never a part. Returns false (and the reason in
// `error`) on any failure; the old file is then untouched.
bool writeFileAtomic(const QString& path, const QByteArray& data, int mode = 0644, QString* error = nullptr);

// Moves a file that could not be read aside as "<name>.bad-<yyyyMMdd-HHmmss>" so that
// rewriting it loses nothing; returns the new path, or an empty text when nothing moved.
QString moveAside(const QString& path);

// Deletes all but the newest `keep` copies that moveAside() made of `path`; returns how many
// went. Folders are left alone.
int pruneAside(const QString& path, int keep);

// The step before saving over a file that could not be read (`unreadable` holds why): it is
// moved aside first, with the log line "<name> could not be read (<why>); moved it aside as
// <new name>". Returns false, after the line "<what> not saved: <name> could not be read or
// moved aside", when the file is still there and must not be replaced. Clears `unreadable`
// once the way is free; does nothing while it is empty.
bool moveAsideBeforeSave(const QString& path, std::optional<QString>& unreadable, const QString& what,
                         const std::function<void(const QString&)>& log);

}  // namespace groovra
