#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace groovra {

// Serato's crate files, written here, and its library database, read for the paths of the
// records a set played. Both are tagged chunks (4-letter tag, 32-bit big-endian length,
// payload) with UTF-16 big-endian texts.
namespace SeratoCrate {

QByteArray be(std::uint32_t value);
QByteArray utf16(const QString& text);
QByteArray chunk(const QByteArray& tag, const QByteArray& payload);

// A whole crate listing `paths` in order, each without one leading "/".
QByteArray data(const QStringList& paths);
// The paths a crate lists, in file order.
QStringList paths(QByteArrayView crate);
// Loose key of artist and title -> Serato's stored path, from a "database V2" file.
// Records without a path or a title are left out; a later record of a key wins. With
// `titles`, only records whose cleaned title is among them.
QHash<QString, QString> library(QByteArrayView database, const QSet<QString>* titles = nullptr);

// The largest library file read whole.
inline constexpr qint64 kMaxLibraryBytes = qint64(512) * 1024 * 1024;

}  // namespace SeratoCrate

}  // namespace groovra
