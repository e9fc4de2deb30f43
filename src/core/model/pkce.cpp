/*
 * Makes random verifier texts and their SHA-256 challenges for PKCE, drawing bytes from the
 * kernel.
 */
#include "model/pkce.h"

#include <QCryptographicHash>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace groovra::PKCE {

namespace {
QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
}  // namespace

QByteArray randomBytes(int count) {
    Q_ASSERT(count >= 0);
    if (count <= 0) return {};
    QByteArray out(count, Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues until the buffer is full; other errors end the process.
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

// Counts bytes, not characters: 32 bytes give 43 characters.
QString random(int count) { return base64url(randomBytes(count)); }

QString challenge(const QString& verifier) {
    // Hashes the verifier's text, not the bytes it encodes.
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

}  // namespace groovra::PKCE
