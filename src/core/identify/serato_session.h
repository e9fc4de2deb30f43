#pragma once

// Serato's tagged-chunk files: the history sessions read here, and the crate and library
// files of the same build. Nothing in them is trusted: every read is bounded by the bytes
// given, and damaged data gives fewer entries or default fields, never a failure.

#include "identify/serato_entry.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>

namespace groovra::SeratoSession {

// A four-letter tag and its payload. The payload views the bytes given to chunks(), so it
// lives only as long as they do.
struct Chunk {
    QString tag;
    QByteArrayView payload;
};

// The chunks of `bytes` in order (tag, 32-bit big-endian length, payload). A chunk whose
// payload would run past the end ends the list, as do fewer than 8 remaining bytes.
QList<Chunk> chunks(QByteArrayView bytes);

// UTF-16 big-endian text; an odd last byte is ignored, unpaired surrogates become U+FFFD,
// and NUL characters and horizontal white space are trimmed from both ends.
QString text(QByteArrayView bytes);

// An unsigned big-endian integer of any length; only the last 8 bytes count.
std::uint64_t number(QByteArrayView bytes);

// The payload of one "adat" chunk as an entry.
SeratoEntry entry(QByteArrayView bytes);

// Every entry of a session file, in file order ("adat" chunks inside "oent" chunks).
QList<SeratoEntry> parse(QByteArrayView bytes);

}  // namespace groovra::SeratoSession
