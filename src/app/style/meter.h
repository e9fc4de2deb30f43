#pragma once

#include <QWidget>

namespace groovra {

// The input level bar, 8 high: a fill up to 95 % for -60..-3 dBFS and a red zone after it
// above -3 dBFS.
class Meter : public QWidget {
    Q_OBJECT

public:
    // Fractions of the width. A level that is not a finite number shows nothing, except
    // +infinity, which is as loud as it gets.
    struct Bars {
        double fill = 0;
        double redStart = 0.95;
        double red = 0;  // may run past the right edge; the bar clips it
        bool operator==(const Bars&) const = default;
    };
    static Bars bars(float level);

    explicit Meter(QWidget* parent = nullptr);
    void setLevel(float level);
    float level() const { return level_; }
    QSize sizeHint() const override { return {120, 8}; }
    QSize minimumSizeHint() const override { return {16, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = -120;
};

}  // namespace groovra
