#include "web/window_release.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <malloc.h>

namespace groovra {

WindowRelease::WindowRelease(QWidget* widget, std::function<void()> release)
    : QObject(widget), widget(widget), release(std::move(release)) {}

void WindowRelease::follow() {
    QWidget* now = widget->window();
    if (now == window) return;
    if (window) window->removeEventFilter(this);
    window = now;
    window->installEventFilter(this);
}

bool WindowRelease::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window && event->type() == QEvent::Hide) {
        // Asked once the hide is through: a minimised window hides too, but stays visible.
        QTimer::singleShot(0, this, [this] {
            if (widget->window()->isVisible()) return;
            release();
            // The web engine frees what the page held over the next moments; the heap keeps
            // it (about 15 MB after Help and the Look tab) unless it is handed back.
            QTimer::singleShot(3000, [] { malloc_trim(0); });
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace groovra
