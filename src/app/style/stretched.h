#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace groovra {

// Tall condensed display text: upper case, one line, drawn 1.6 times as tall about its
// centre, with 0.3 x size of room above and below.
class Stretched : public QWidget {
    Q_OBJECT

public:
    explicit Stretched(const QString& text = {}, qreal size = 20, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // The colour's token; "ink" unless set.
    void setToken(const QString& token);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont font(qreal size);
    // The room the text takes, padding included.
    static QSizeF measure(const QString& text, qreal size);
    // Draws the text centred in `box`.
    static void paint(QPainter& p, const QRectF& box, const QString& text, qreal size, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    qreal size_;
    QString token = QStringLiteral("ink");
};

}  // namespace groovra
