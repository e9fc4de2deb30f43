/*
 * Turns text into a QR picture and shows it on a white tile. The picture is made when the text
 * changes and kept, so painting only scales it.
 */
#include "style/qr_view.h"

#include "publish/qr_code.h"

#include <QPainter>
#include <QPainterPath>

namespace groovra {

namespace {
constexpr int kTilePadding = 6;
}

QImage qrImage(const QString& text) {
    // Encoded as PNG and decoded again into an image.
    const auto png = QRCode::png(text, 10);
    if (!png) return {};
    return QImage::fromData(*png, "PNG");
}

QRView::QRView(const QString& text, int size, QWidget* parent) : QWidget(parent), size_(std::max(1, size)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
}

void QRView::setText(const QString& text) {
    // The null test lets the constructor's first call through and retries a text that gave no code
    // before.
    if (text == text_ && !image.isNull()) return;
    text_ = text;
    image = qrImage(text);
    // The size does not depend on the text, so the layout need not be told.
    update();
}

// A size of 160 gives 172.
QSize QRView::sizeHint() const { return {size_ + 2 * kTilePadding, size_ + 2 * kTilePadding}; }

void QRView::paintEvent(QPaintEvent*) {
    if (image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, size_ + 2 * kTilePadding, size_ + 2 * kTilePadding), 4, 4);
    p.setClipPath(tile);
    p.fillPath(tile, Qt::white);
    // Modules stay square-edged: no smoothing.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The picture is scaled to the square whatever its own size.
    p.drawImage(QRect(kTilePadding, kTilePadding, size_, size_), image);
}

}  // namespace groovra
