#pragma once

#include <QString>
#include <QWidget>

namespace groovra {

// A small caption above a group: upper case, tracked, muted.
class PanelLabel : public QWidget {
    Q_OBJECT

public:
    explicit PanelLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QFont font();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace groovra
