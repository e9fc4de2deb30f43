#include "shell/panel_host.h"

#include "model/brand.h"
#include "style/ink.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace groovra {

namespace {
// A click on the icon while the popup is open first closes it (a click outside); the same
// click must not open it again.
constexpr int kReopenGuardMs = 300;
}  // namespace

PanelHost::PanelHost(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    setObjectName(QStringLiteral("panel"));
    setWindowTitle(QString::fromUtf8(Brand::displayName));
    setAttribute(Qt::WA_DeleteOnClose, false);
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    applyFlags();
}

void PanelHost::applyFlags() {
    const bool wasVisible = isVisible();
    // Not a Qt::Popup: the accessibility tree leaves popups out, and the DJ's console must be
    // listable and operable there. A frameless tool window that goes when it loses the focus
    // (a click elsewhere) or on Escape behaves the same to the hand.
    if (mode_ == Mode::popup)
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    else
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                       Qt::CustomizeWindowHint);
    if (wasVisible) show();
}

void PanelHost::setMode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    applyFlags();
}

void PanelHost::setContent(QWidget* content) {
    if (content_ == content) return;
    if (content_) {
        layout->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content) layout->addWidget(content);
    adjustSize();
}

QPoint PanelHost::place(const QRect& icon, const QSize& panel, const QRect& screen) {
    const bool lower = icon.center().y() > screen.center().y();
    int x = icon.left() + icon.width() / 2 - panel.width() / 2;
    int y = lower ? icon.top() - panel.height() - 4 : icon.top() + icon.height() + 4;
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - panel.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - panel.height()));
    return {x, y};
}

void PanelHost::toggleAt(const QRect& icon) {
    if (isVisible() && !isMinimized()) {
        hide();
        return;
    }
    if (mode_ == Mode::popup && sinceHidden.isValid() && sinceHidden.elapsed() < kReopenGuardMs) return;
    showAt(icon);
}

void PanelHost::showAt(const QRect& icon) {
    if (mode_ == Mode::popup) {
        adjustSize();
        QRect anchor = icon;
        if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
        const QScreen* screen = QGuiApplication::screenAt(anchor.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) move(place(anchor, size(), screen->availableGeometry()));
    }
    present();
}

void PanelHost::present() {
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
}

void PanelHost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Ink::surface());
    if (mode_ == Mode::popup) {
        p.setPen(Ink::line());
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PanelHost::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || mode_ != Mode::popup || isActiveWindow()) return;
    // Checked after the turn: a context menu of the panel's own fields takes the focus for a while.
    QTimer::singleShot(0, this, [this] {
        if (mode_ == Mode::popup && isVisible() && !isActiveWindow() && !QApplication::activePopupWidget()) hide();
    });
}

void PanelHost::keyPressEvent(QKeyEvent* event) {
    if (mode_ == Mode::popup && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelHost::hideEvent(QHideEvent* event) {
    sinceHidden.start();
    QWidget::hideEvent(event);
}

void PanelHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Q_EMIT shown();
}

}  // namespace groovra
