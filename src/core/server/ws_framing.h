#pragma once

#include <QByteArray>
#include <QString>

namespace groovra::ws {

enum Opcode : quint8 { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Frames announcing more than this are refused before their payload arrives.
inline constexpr quint64 maxPayload = 1048576;

// Sec-WebSocket-Accept for a client key (blanks around the key are ignored).
QString acceptKey(const QString& key);
// The whole 101 answer for a client key.
QByteArray handshake(const QString& key);

// One server frame: FIN set, no mask, the shortest length form.
QByteArray frame(quint8 opcode, const QByteArray& payload);

struct Frame {
    quint8 opcode = 0;
    QByteArray payload;  // unmasked
};

enum class ReadStatus { needMore, frame, tooLarge };

// Reads the frame that starts at `pos` in `buf`; on success `pos` moves past it. Client
// frames may come masked or not; FIN and the reserved bits are not looked at.
ReadStatus readFrame(const QByteArray& buf, qsizetype& pos, Frame& out);

}  // namespace groovra::ws
