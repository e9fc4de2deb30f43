#pragma once

#include <QByteArray>

namespace groovra {

// `count` bytes from the kernel's secure random source. Aborts the program if the source
// fails: a predictable secret is worse than none.
QByteArray secureRandomBytes(int count);

}  // namespace groovra
