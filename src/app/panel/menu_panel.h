#pragma once

#include "common/windows.h"
#include "net/net.h"
#include "panel/manual_entry_controller.h"
#include "panel/panel_note.h"
#include "support/scheduler.h"

#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;

namespace groovra {

class HeaderRow;
class LevelSection;
class ManualEntrySection;
class NowPlayingSection;
class PhoneSection;
class Station;
class TracklistSection;

// What the panel reaches outside the Station; whatever is left empty is the program's own.
struct PanelHooks {
    // The note's expiry and the clock and lamp timers.
    Scheduler* scheduler = nullptr;
    // Cover downloads.
    Net::Transport transport;
    std::function<void(Windows::Kind)> showWindow;
    std::function<void()> quit;
};

// The menu panel: the DJ's console in the tray's popup. One for the process, hidden and shown
// again, so typed text and a running search outlive the popup. Sections redraw from the
// Station's changed() (the level from levelChanged()); the set clock and the lamp row have
// their own one-second and half-second timers, which run only while the panel is shown, and
// nothing is redrawn while it is hidden.
class MenuPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 380;

    explicit MenuPanel(Station& station, PanelHooks hooks = {}, QWidget* parent = nullptr);
    ~MenuPanel() override;

    // Every section from the Station as it is now.
    void refresh();
    // Shows a confirmation in the note line for two seconds.
    void flash(const QString& text);
    // The control page on this computer, when its address parses.
    void openControl();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    ManualEntryController& entry() { return entry_; }
    PanelNote& note() { return note_; }
    HeaderRow& header() const { return *header_; }
    NowPlayingSection& nowPlaying() const { return *nowPlaying_; }
    LevelSection& level() const { return *level_; }
    ManualEntrySection& manualEntry() const { return *manual_; }
    TracklistSection& tracklist() const { return *tracklist_; }
    PhoneSection& phone() const { return *phone_; }
    QWidget* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stationChanged();
    void levelChanged();
    void tickClock();
    void tickLamp();
    void refreshEntry();
    void refreshTracklist();

    Station& station;
    PanelHooks hooks;
    StationEntryTarget target;
    ManualEntryController entry_;
    PanelNote note_;
    QScrollArea* scroll;
    QWidget* content_;
    HeaderRow* header_;
    NowPlayingSection* nowPlaying_;
    LevelSection* level_;
    ManualEntrySection* manual_;
    TracklistSection* tracklist_;
    PhoneSection* phone_;
    Timer clockTimer;
    Timer lampTimer;
    std::optional<qsizetype> lastFix;
    QString inputLine;  // the view's, for the level feed between redraws
};

}  // namespace groovra
