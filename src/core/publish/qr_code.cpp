/*
 * Turns a text into a PNG held in memory: libqrencode builds the module grid, each pixel of a
 * square image is mapped back to its module, and Qt compresses the result. A failure at any stage
 * gives nullopt, never a partial image.
 */
#include "publish/qr_code.h"

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <memory>
#include <qrencode.h>

namespace groovra::QRCode {

namespace {
constexpr int kQuietZone = 4;
constexpr int kMaxSide = 8192;  // pixels; beyond this the image is refused
}  // namespace

std::optional<QByteArray> png(const QString& text, double scale) {
    if (text.isEmpty() || !std::isfinite(scale) || scale < 1) return std::nullopt;
    const QByteArray data = text.toUtf8();
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code) return std::nullopt;
    // The margin counts on both sides: a 21-module code becomes 29 modules, and at scale 16 an
    // image 464 pixels wide.
    const int modules = code->width + 2 * kQuietZone;
    const double sideF = std::round(double(modules) * scale);
    // The range is checked before the cast, because converting a double too large for int is
    // undefined.
    if (!(sideF >= 1 && sideF <= kMaxSide)) return std::nullopt;
    const int side = int(sideF);

    QImage image(side, side, QImage::Format_ARGB32);  // with alpha: the PNG comes out as 8-bit RGBA
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::white);
    const QRgb black = qRgba(0, 0, 0, 255);
    for (int y = 0; y < side; ++y) {
        // Dividing before subtracting keeps the truncation on non-negative numbers. At scale 16,
        // row 63 gives 3 - 4 = -1 (margin) and row 64 gives module row 0.
        const int my = int(double(y) / scale) - kQuietZone;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int mx = int(double(x) / scale) - kQuietZone;
            if (mx < 0 || my < 0 || mx >= code->width || my >= code->width) continue;
            // Only the lowest bit of a module byte is its colour; libqrencode keeps other flags in
            // the higher bits.
            if (code->data[my * code->width + mx] & 1) line[x] = black;
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return out;
}

}  // namespace groovra::QRCode
