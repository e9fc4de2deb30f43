// libFuzzer target: an SVG logo is picked by the user and may come from anywhere; its
// cleaning must end, within its time budget, on any text.
#include "server/svg_sanitizer.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace groovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto cleaned = SVGSanitizer::clean(text);
    // Only removals, and "none" in place of a url(...) of at least 5 characters.
    if (cleaned && cleaned->size() > text.size()) std::abort();
    return 0;
}
