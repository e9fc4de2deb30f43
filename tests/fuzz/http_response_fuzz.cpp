// libFuzzer target: every answer to a request that changes something is read here, from
// whatever is at the other end of the connection. Reading must stay inside the bytes
// received, and come to the same answer however the bytes are cut into pieces.
#include "net/response_reader.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace groovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte says where the bytes are cut and whether the peer closes after them.
    const bool close = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype cut = bytes.isEmpty() ? 0 : qsizetype(data[0] >> 1) % bytes.size();

    Net::ResponseReader whole;
    whole.feed(bytes);
    Net::ResponseReader cutUp;
    cutUp.feed(QByteArrayView(bytes).first(cut));
    cutUp.feed(QByteArrayView(bytes).sliced(cut));
    if (close) {
        whole.close();
        cutUp.close();
    }
    if (whole.state() != cutUp.state()) std::abort();
    if (whole.state() == Net::ResponseReader::State::failed) return 0;
    if (whole.body().size() > bytes.size() || whole.body() != cutUp.body()) std::abort();
    if (whole.headDone()) {
        if (whole.status() < 200 || whole.status() > 599 || whole.status() != cutUp.status()) std::abort();
        if (whole.headers() != cutUp.headers() || int(whole.headers().size()) > Net::ResponseReader::maxFields) std::abort();
        if (whole.contentLength() && *whole.contentLength() < 0) std::abort();
    }
    return 0;
}
