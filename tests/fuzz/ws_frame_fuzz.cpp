// libFuzzer target: WebSocket frames come from any client that got an upgrade. Reading them
// must stay inside the bytes received, refuse what announces too much, and always move on.
#include "server/ws_framing.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace groovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype pos = 0;
    ws::Frame frame;
    for (;;) {
        const qsizetype before = pos;
        const ws::ReadStatus status = ws::readFrame(bytes, pos, frame);
        if (status != ws::ReadStatus::frame) {
            if (pos != before) std::abort();
            break;
        }
        if (pos <= before || pos > bytes.size() || quint64(frame.payload.size()) > ws::maxPayload) std::abort();
        // What the server writes reads back as it was.
        const QByteArray again = ws::frame(frame.opcode & 0x0f, frame.payload);
        qsizetype at = 0;
        ws::Frame back;
        if (ws::readFrame(again, at, back) != ws::ReadStatus::frame || at != again.size() || back.payload != frame.payload)
            std::abort();
    }
    (void)ws::acceptKey(QString::fromLatin1(bytes.left(256)));
    return 0;
}
