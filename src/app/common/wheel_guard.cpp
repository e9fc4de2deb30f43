#include "common/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QScrollBar>
#include <QWidget>

namespace groovra {

namespace {

bool guarded(const QWidget* w) {
    if (qobject_cast<const QScrollBar*>(w)) return false;
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w);
}

}  // namespace

void WheelGuard::install(QWidget* root) {
    if (!root || root->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly)) return;
    auto* guard = new WheelGuard(root);
    guard->watch(root);
}

void WheelGuard::watch(QWidget* widget) {
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
    // A widget that takes the focus on a wheel turn would pass the check below at once.
    if (guarded(widget) && widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) watch(child);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    // A child is whole only once polished (before it first shows); until then it is only
    // watched, so that its own children are seen as they come.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            if (event->type() == QEvent::ChildPolished)
                watch(static_cast<QWidget*>(child));
            else
                child->installEventFilter(this);
        }
    } else if (event->type() == QEvent::Wheel) {
        auto* w = qobject_cast<QWidget*>(watched);
        // A list keeps the focus after a choice, so a later scroll of the page would pass
        // over it and pick another entry: it changes by click or keyboard only. A number
        // or slider is turned on purpose once it has the focus.
        const bool never = qobject_cast<QComboBox*>(w) != nullptr;
        if (w && guarded(w) && (never || !w->hasFocus())) {
            // Ignored and taken: the application hands the turn on to the parents.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace groovra
