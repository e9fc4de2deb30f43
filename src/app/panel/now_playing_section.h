#pragma once

#include "net/net.h"
#include "panel/panel_model.h"
#include "panel/panel_section.h"

namespace groovra {

class ArtSquare;
class ArtworkLoader;
class InkLabel;
class Lamp;
class RackButton;
class Station;
class StatusLine;
class ArtistLine;

// "Now playing": the lamp and countdown, the current record with its cover, its commands,
// the DJ, repeat and suggestion rows, and the status line.
class NowPlayingSection : public PanelSection {
    Q_OBJECT

public:
    NowPlayingSection(Station& station, Net::Transport transport, QWidget* parent = nullptr);
    void apply(const NowPlayingModel& model);
    // The lamp row alone, from the half-second timer.
    void applyLampRow(const LampRowModel& model);

    ArtworkLoader& artwork() const { return *loader; }
    ArtSquare* art() const { return square; }
    QString artistText() const;

private:
    Station& station;
    ArtworkLoader* loader;
    Lamp* lamp;
    InkLabel* countdown;
    ArtSquare* square;
    ArtistLine* artist;
    InkLabel* title;
    InkLabel* marked;
    RackButton* redisplay;
    RackButton* incorrect;
    QWidget* djRow;
    InkLabel* djName;
    QWidget* repeatRow;
    InkLabel* repeatText;
    QWidget* suggestionRow;
    InkLabel* suggestionText;
    StatusLine* status;
    std::optional<NowPlayingModel> shown;
};

}  // namespace groovra
