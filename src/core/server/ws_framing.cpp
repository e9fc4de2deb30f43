/*
 * Builds and parses WebSocket frames and the upgrade answer on plain byte arrays, with no socket
 * or state of its own. The reader remembers nothing between calls: on too few bytes it leaves the
 * position alone, and the caller tries again from the same place once more data has come.
 */
#include "server/ws_framing.h"

#include <QCryptographicHash>

namespace groovra::ws {

QString acceptKey(const QString& key) {
    const QByteArray input = key.trimmed().toUtf8() + QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha1).toBase64());
}

QByteArray handshake(const QString& key) {
    return QByteArrayLiteral("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: ") +
           acceptKey(key).toLatin1() + QByteArrayLiteral("\r\n\r\n");
}

QByteArray frame(quint8 opcode, const QByteArray& payload) {
    const auto n = quint64(payload.size());
    QByteArray out;
    // The longest header is 10 bytes: two fixed ones and an eight-byte length.
    out.reserve(payload.size() + 10);
    out.append(char(0x80 | (opcode & 0x0f)));
    if (n <= 125) {
        out.append(char(n));
    } else if (n <= 65535) {
        // High byte first: 300 bytes are announced as 126, 1, 44.
        out.append(char(126));
        out.append(char(n >> 8));
        out.append(char(n & 0xff));
    } else {
        out.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) out.append(char((n >> shift) & 0xff));
    }
    out.append(payload);
    return out;
}

ReadStatus readFrame(const QByteArray& buf, qsizetype& pos, Frame& out) {
    const auto* p = reinterpret_cast<const uchar*>(buf.constData()) + pos;
    const qsizetype avail = buf.size() - pos;
    if (avail < 2) return ReadStatus::needMore;
    const bool masked = p[1] & 0x80;
    const int code = p[1] & 0x7f;
    quint64 length = quint64(code);
    qsizetype header = 2;
    if (code == 127) {
        if (avail < 10) return ReadStatus::needMore;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | p[i];
        // Must come before the sums and casts below, which an eight-byte length could overflow.
        // The two-byte form tops out at 65535, within the limit.
        if (length > maxPayload) return ReadStatus::tooLarge;
        header = 10;
    } else if (code == 126) {
        if (avail < 4) return ReadStatus::needMore;
        length = (quint64(p[2]) << 8) | p[3];
        header = 4;
    }
    const qsizetype maskAt = header;
    const qsizetype dataAt = header + (masked ? 4 : 0);
    // Up to here neither `pos` nor `out` has changed, so a partial frame leaves no trace.
    if (quint64(avail) < quint64(dataAt) + length) return ReadStatus::needMore;

    out.opcode = p[0] & 0x0f;
    out.payload = QByteArray(reinterpret_cast<const char*>(p + dataAt), qsizetype(length));
    if (masked) {
        char* data = out.payload.data();
        // The four mask bytes repeat over the payload: byte 5 is combined with mask byte 1.
        for (qsizetype i = 0; i < out.payload.size(); ++i) data[i] = char(data[i] ^ p[maskAt + (i & 3)]);
    }
    pos += dataAt + qsizetype(length);
    return ReadStatus::frame;
}

}  // namespace groovra::ws
