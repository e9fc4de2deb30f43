#pragma once

#include <QString>
#include <QWidget>

namespace groovra {

// The on-air lamp: "groovra" (a track on screen), "stand_by", anything else is off.
class Lamp : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QString label;
        QString lampToken;
        QString textToken;
        bool operator==(const Look&) const = default;
    };
    // States are compared exactly: "STAND_BY" is off.
    static Look lookFor(const QString& state);

    explicit Lamp(const QString& state = {}, qreal size = 14, QWidget* parent = nullptr);
    void setState(const QString& state);
    QString state() const { return state_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString state_;
    qreal size_;
};

}  // namespace groovra
