/*
 * Shows the brand picture, or the name as text when the picture cannot be loaded. sizeHint() and
 * paintEvent() both ask image() which case holds, and since its answer is fixed for the process,
 * size and drawing agree.
 */
#include "style/logo.h"

#include "model/brand.h"
#include "server/web_folder.h"
#include "style/fonts.h"
#include "style/ink.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace groovra {

namespace {
constexpr qreal kAspect = 82.0 / 35.0;

// The text scales with the logo: a width of 260 gives 43 pixels.
QFont textFont(qreal width) { return Fonts::named(QStringLiteral("HelveticaNeue-Bold"), width / 6); }
QString name() { return QString::fromUtf8(Brand::displayName); }
}  // namespace

const QImage& Logo::image() {
    // Loaded once, failure included: a file that appears later is not picked up until the next
    // start.
    static const QImage picture(QDir(WebFolder::dir()).filePath(QStringLiteral("brand/logo-primary@2x.png")));
    return picture;
}

Logo::Logo(qreal width, QWidget* parent) : QWidget(parent), width_(std::isfinite(width) && width > 0 ? width : 260) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(name());
}

QSize Logo::sizeHint() const {
    // A width of 260 gives a height of 111.
    if (!image().isNull()) return QSize(int(std::lround(width_)), int(std::lround(width_ / kAspect)));
    const QFontMetricsF m(textFont(width_));
    // A name wider than the logo's width widens the widget instead of being cut.
    return QSize(int(std::ceil(std::max(width_, m.horizontalAdvance(name().toUpper())))), int(std::ceil(m.height())));
}

void Logo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage& picture = image();
    if (picture.isNull()) {
        p.setFont(textFont(width_));
        p.setPen(Ink::ink());
        p.drawText(rect(), Qt::AlignCenter, name().toUpper());
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF box(width_, width_ / kAspect);
    // The widget may be smaller than its hint, in which case the picture shrinks; in a larger one
    // it stays at its nominal size.
    box = box.boundedTo(QSizeF(size()));
    // Fits the ratio into the box: 260 by 50 gives about 117 by 50, which is then centred.
    const QSizeF drawn = QSizeF(kAspect, 1).scaled(box, Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    p.drawImage(target, picture);
}

}  // namespace groovra
