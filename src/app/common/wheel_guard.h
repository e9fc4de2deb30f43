#pragma once

#include <QObject>

class QWidget;

namespace groovra {

// Keeps a passing scroll from changing a value under `root` (and what is added to it later):
// combo boxes never take the wheel, spin boxes and sliders only while they have the focus;
// otherwise the wheel goes on to the page, which scrolls. Install once per page. NumberField
// keeps the same rule itself: the wheel reaches it through its text, which passes it on.
class WheelGuard : public QObject {
    Q_OBJECT

public:
    static void install(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* parent) : QObject(parent) {}
    void watch(QWidget* widget);
};

}  // namespace groovra
