#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace groovra {

// Calls `release` once the window that holds a widget has hidden (closed; a minimised window
// still counts as open), then hands the heap the web engine freed back to the system. The
// widget's own hide event does not do: a web view on a tab that is not the current one is
// already hidden, and gets none when its window closes.
class WindowRelease : public QObject {
    Q_OBJECT

public:
    WindowRelease(QWidget* widget, std::function<void()> release);

    // Follows the window the widget is in now; call it whenever the widget shows.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget;
    QPointer<QWidget> window;
    std::function<void()> release;
};

}  // namespace groovra
