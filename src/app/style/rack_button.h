#pragma once

#include <QPushButton>
#include <QString>

namespace groovra {

// The hardware-style button: upper-case label, raised face with a hairline, or red when it
// is the one emphasised button of its group.
class RackButton : public QPushButton {
    Q_OBJECT

public:
    explicit RackButton(const QString& text = {}, bool primary = false, QWidget* parent = nullptr);
    void setPrimary(bool primary);
    bool primary() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // 0.45 disabled (pressed or not), 0.75 pressed, else 1.
    static qreal opacity(bool enabled, bool pressed);
    // Gives every push button inside `container` (present now) this look; a button whose
    // "primary" property is true is drawn as the primary one.
    static void applyTo(QWidget* container);
    // The same for one button of another class.
    static void apply(QPushButton* button, bool primary = false);

    static QFont font();
    static QSize measure(const QString& text);
    static void paint(QPainter& p, const QRect& box, const QString& text, bool primary, bool enabled, bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace groovra
