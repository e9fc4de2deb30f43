#pragma once

#include "panel/panel_model.h"
#include "panel/panel_section.h"

namespace groovra {

class InkLabel;
class Meter;

// "Level": the meter with the level in dBFS, and the input line.
class LevelSection : public PanelSection {
    Q_OBJECT

public:
    explicit LevelSection(QWidget* parent = nullptr);
    void apply(const LevelModel& model);
    const QString& levelText() const { return shown.text; }

private:
    Meter* meter;
    InkLabel* number;
    InkLabel* input;
    LevelModel shown;
};

}  // namespace groovra
