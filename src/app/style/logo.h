#pragma once

#include <QImage>
#include <QWidget>

namespace groovra {

// The product mark at 82:35, read once per process from the web folder's
// "brand/logo-primary@2x.png"; without that file, the name in bold capitals.
class Logo : public QWidget {
    Q_OBJECT

public:
    explicit Logo(qreal width = 260, QWidget* parent = nullptr);
    // Null when the file is missing or unreadable; read on first use only.
    static const QImage& image();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal width_;
};

}  // namespace groovra
