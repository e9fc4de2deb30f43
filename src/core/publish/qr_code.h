#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace groovra {

namespace QRCode {

// A PNG (8-bit RGBA) of the text's QR code at medium error correction, each module
// `scale` pixels wide, with the standard quiet zone of four modules. Nothing for an empty
// text, a scale below one pixel, or a text too long for a QR code.
std::optional<QByteArray> png(const QString& text, double scale);

}  // namespace QRCode

}  // namespace groovra
