#pragma once

#include <QLabel>
#include <QString>

namespace groovra {

// A text label in one of the style kit's colours, read at paint time so a switch between
// light and dark recolours it.
class InkLabel : public QLabel {
    Q_OBJECT

public:
    InkLabel(const QString& token, const QFont& font, QWidget* parent = nullptr);
    void setToken(const QString& token);
    // Sets the text only when it differs, so an unchanged refresh repaints nothing.
    void showText(const QString& text);
    // One line cut with an ellipsis at the width it is given, instead of widening the panel.
    void setElided(bool elided);
    QSize minimumSizeHint() const override;

    // The design's caption fonts.
    static QFont caption();
    static QFont caption2();
    // The system font in its monospaced design.
    static QFont mono(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString token;
    bool elided = false;
};

}  // namespace groovra
