// libFuzzer target: Serato's chunk files are read from disk untrusted. Every decoder must
// stay inside the bytes it is given, whatever they hold.
#include "identify/serato_session.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace groovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy of exactly `size` bytes, so any read past the end is caught.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    qsizetype covered = 0;
    for (const auto& c : SeratoSession::chunks(bytes)) {
        if (c.payload.data() < bytes.constData() || c.payload.data() + c.payload.size() > bytes.constData() + bytes.size())
            std::abort();
        covered += 8 + c.payload.size();
    }
    if (covered > bytes.size()) std::abort();

    const auto entries = SeratoSession::parse(bytes);
    if (entries.size() * 8 > bytes.size()) std::abort();  // each entry has a chunk header of its own
    for (const SeratoEntry& e : entries) {
        if (e.deck < 0) std::abort();
        (void)e.id();
    }
    (void)SeratoSession::entry(bytes);
    (void)SeratoSession::text(bytes);
    (void)SeratoSession::number(bytes);
    return 0;
}
