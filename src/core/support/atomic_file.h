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

// Writes all `n` bytes to `fd`, going on after an interrupted or partial write; false with
// errno when the descriptor takes no more.
bool writeAll(int fd, const char* p, qsizetype n);

// A folder itself opened for the *at() calls, never a link to one: the descriptor, or -1 with
// errno (ELOOP or ENOTDIR when something else stands at the path).
int openFolder(const QString& path);

// writeFileAtomic() of the file `name` in a folder opened with openFolder(): what is written
// lands in that folder even when its path is taken by something else meanwhile.
bool writeFileAtomicAt(int folder, const QString& name, const QByteArray& data, int mode = 0644,
                       QString* error = nullptr);

// Makes `path` a new empty file of `mode`, open for reading and writing, for the files the
// program creates by name in its own folders. Whatever stood at the name (a file a run cut
// short left, a link, a FIFO, a hard link to another file) is taken away first, never opened
// or followed; a folder is moved aside. `replaced` names what stood there when it was anything
// but a plain file of its own ("a symbolic link", "a folder", "a file with another name",
// "not a regular file"), and is empty otherwise. Returns the descriptor, or -1 with the
// reason in `error`.
int createExclusive(const QString& path, int mode, QString* error = nullptr, QString* replaced = nullptr);

// The same for a file appended to (the log): an existing plain file of its own is opened for
// appending, anything else at the name but a folder is replaced as createExclusive() does.
int openForAppend(const QString& path, int mode, QString* error = nullptr, QString* replaced = nullptr);

// What stands at a path when it is not a plain file of its own (see createExclusive());
// empty for a plain file or nothing at all.
QString strangeFileKind(const QString& path);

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
