#pragma once

#include <QLocale>
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QLabel;

namespace groovra {

// A number typed in the system's locale, with a stepper and a unit. Typing is not clamped
// (QDoubleSpinBox would clamp while typing): Return or leaving the field commits the number
// as typed; the stepper moves by `step` inside the range. With the focus in the field, Up and
// Down step it too, Page Up and Page Down by ten steps, and so does the wheel; without the
// focus the wheel goes on to the page. Emits `edited` once per user action, only for what the
// user did; setValue() shows a value without emitting.
class NumberField : public QWidget {
    Q_OBJECT

public:
    NumberField(QString label, double step, double low, double high, QString unit, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    double value() const { return value_; }
    // Shows a stored value. The text is left alone while the user is typing in it, and set
    // only when it differs.
    void setValue(double value);
    // For whole-number settings: text that is not a whole number that fits does not read.
    void setWhole(bool whole) { whole_ = whole; }
    void setNumberLocale(const QLocale& locale);

    QLineEdit* edit() const { return edit_; }
    QToolButton* upButton() const { return up; }
    QToolButton* downButton() const { return down; }

Q_SIGNALS:
    void edited(double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void commit();
    void stepBy(int steps);
    void showValue();

    QString label_;
    double step;
    double low;
    double high;
    double value_ = 0;
    bool whole_ = false;
    int wheelRest = 0;  // a turn of less than a notch (touchpads) waits for the rest
    QLocale locale_;
    QLineEdit* edit_;
    QToolButton* up;
    QToolButton* down;
    QLabel* unit;
};

}  // namespace groovra
