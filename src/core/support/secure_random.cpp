#include "support/secure_random.h"

#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace groovra {

QByteArray secureRandomBytes(int count) {
    Q_ASSERT(count >= 0);
    if (count <= 0) return {};
    QByteArray out(count, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < out.size()) {
        // Blocks only until the kernel's pool is first initialised, early in boot.
        const ssize_t n = getrandom(out.data() + filled, size_t(out.size() - filled), 0);
        if (n > 0) {
            filled += n;
        } else if (n < 0 && errno != EINTR) {
            qFatal("The system's secure random source failed: %s", std::strerror(errno));
        }
    }
    return out;
}

}  // namespace groovra
