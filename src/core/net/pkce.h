#pragma once

#include <QByteArray>
#include <QString>

namespace groovra::PKCE {

// `count` bytes from the kernel's secure random source (secureRandomBytes).
QByteArray randomBytes(int count);

// `count` secure random bytes as base64url without padding: ceil(4 * count / 3)
// characters of letters, digits, "-" and "_". 48 bytes make a code verifier, 16 an OAuth
// state value, 32 the relay secret.
QString random(int count);

// The S256 code challenge of a verifier: SHA-256 of its UTF-8 bytes, base64url without
// padding (43 characters).
QString challenge(const QString& verifier);

}  // namespace groovra::PKCE
