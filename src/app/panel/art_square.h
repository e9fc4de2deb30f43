#pragma once

#include <QImage>
#include <QWidget>

namespace groovra {

// The cover square of the current track: the picture stretched over it, or the plain
// surface colour, under a one-point border.
class ArtSquare : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 56;

    explicit ArtSquare(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

}  // namespace groovra
