/*
 * Turns secure random bytes and SHA-256 digests into unpadded base64url text, which fits in a URL
 * query without escaping.
 */
#include "net/pkce.h"

#include "support/secure_random.h"

#include <QCryptographicHash>

namespace groovra::PKCE {

namespace {
QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
}  // namespace

QByteArray randomBytes(int count) { return secureRandomBytes(count); }

QString random(int count) { return base64url(randomBytes(count)); }

QString challenge(const QString& verifier) {
    // The hash covers the verifier's text, not the random bytes it was encoded from.
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

}  // namespace groovra::PKCE
