#pragma once

#include <QPointer>
#include <QWidget>

namespace groovra {

class Station;
class Lamp;
class Meter;

// The panel's content until the menu panel is built: the lamp, the level and the way to the
// windows and out.
class PanelPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit PanelPlaceholder(Station* station, QWidget* parent = nullptr);

private:
    void refresh();
    QPointer<Station> station;
    Lamp* lamp;
    Meter* meter;
};

}  // namespace groovra
