#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace groovra {

// The QR code of the text (medium error correction), ten pixels a module, with its quiet
// zone; null when no code can be made (empty or too long text).
QImage qrImage(const QString& text);

// The code drawn sharp on a white rounded tile: `size` square plus 6 of padding all round.
// Shows nothing when no code can be made.
class QRView : public QWidget {
    Q_OBJECT

public:
    explicit QRView(const QString& text = {}, int size = 160, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int size_;
    QImage image;
};

}  // namespace groovra
