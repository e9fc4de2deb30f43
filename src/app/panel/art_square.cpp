/*
 * Paints a fixed square from one stored image, stretched whatever its proportions, and schedules a
 * repaint when that image is replaced.
 */
#include "panel/art_square.h"

#include "style/ink.h"

#include <QPainter>

namespace groovra {

ArtSquare::ArtSquare(QWidget* parent) : QWidget(parent) { setFixedSize(kSide, kSide); }

void ArtSquare::setImage(const QImage& image) {
    if (image.isNull() && image_.isNull()) return;
    image_ = image;
    update();
}

void ArtSquare::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Ink::surface());
    if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), image_);
    }
    p.setPen(QPen(Ink::line(), 1));
    // Shrunk by one because a one-wide pen would otherwise put the right and bottom edges outside
    // the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace groovra
