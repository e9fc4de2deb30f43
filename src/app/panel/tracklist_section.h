#pragma once

#include "panel/panel_model.h"
#include "panel/panel_section.h"

#include <functional>

namespace groovra {

class InkLabel;
class PanelNote;
class RackButton;
class Station;

// "Tracklist": the count, the two copy buttons, the set folder, the review page and the
// note line every copy confirms itself in.
class TracklistSection : public PanelSection {
    Q_OBJECT

public:
    TracklistSection(Station& station, PanelNote& note, std::function<void()> openControl, QWidget* parent = nullptr);
    void apply(const TracklistModel& model);

private:
    Station& station;
    InkLabel* count;
    QWidget* copyRow;
    RackButton* openFolder;
    InkLabel* noteLine;
    std::optional<TracklistModel> shown;
};

}  // namespace groovra
