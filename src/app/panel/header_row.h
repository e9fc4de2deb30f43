#pragma once

#include "panel/panel_model.h"

#include <QWidget>

namespace groovra {

class InkLabel;
class RackButton;
class Station;

// The panel's top row: the logo, the set clock, and the set and detection buttons.
class HeaderRow : public QWidget {
    Q_OBJECT

public:
    explicit HeaderRow(Station& station, QWidget* parent = nullptr);
    void apply(const HeaderRowModel& model);
    // The clock alone, from the one-second timer.
    void showClock(const QString& text);

    RackButton* setButton() const { return set; }
    RackButton* pauseButton() const { return pause; }

private:
    Station& station;
    InkLabel* clock;
    RackButton* set;
    RackButton* pause;
    HeaderRowModel shown;
};

}  // namespace groovra
