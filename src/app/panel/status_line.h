#pragma once

#include <QString>
#include <QWidget>

namespace groovra {

// A caption of at most two lines, cut at the end with an ellipsis, that keeps the height of
// two lines whatever it shows.
class StatusLine : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLines = 2;

    explicit StatusLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The lines the text takes in `width`, the last one ending in an ellipsis when cut.
    static QStringList lay(const QString& text, const QFont& font, int width, int lines = kLines);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace groovra
