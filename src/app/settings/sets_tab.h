/*
 * Declares a settings page that shows set-related state from the Station and lets the user edit
 * it. Data comes in through refresh(), which the base class calls at each Station change, and goes
 * out through the controls as single setting edits. The accessors hand out the page's own widgets,
 * so callers must not delete them. The last shown entries and tracks are kept beside the widgets
 * built for them.
 */
#pragma once

#include "model/track.h"
#include "settings/settings_page.h"

#include <QList>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace groovra {

class SeratoImportSection;

// The Sets tab: where sets are saved, back-to-back DJs, the repeat note, export buttons,
// the playlist import and the running set's rows.
class SetsTab : public SettingsPage {
    Q_OBJECT

public:
    explicit SetsTab(Station& station, QWidget* parent = nullptr);
    // The base constructor already connects this to Station::changed, so the widgets it touches
    // must exist before the station next signals.
    void refresh() override;

    // Where the streaming and live page sections go.
    QVBoxLayout* streamingSlot() const { return streaming; }
    QVBoxLayout* liveSlot() const { return live; }

    QLabel* folderLabel() const { return folder; }
    QPushButton* chooseButton() const { return choose; }
    QPushButton* defaultButton() const { return useDefault; }
    QPushButton* openButton() const { return open; }
    QCheckBox* twoDJsBox() const { return twoDJs; }
    QLineEdit* dj1Edit() const { return dj1; }
    QLineEdit* dj2Edit() const { return dj2; }
    QPushButton* logoButton() const { return logo; }
    QPushButton* logoRemoveButton() const { return logoRemove; }
    QLabel* playingLabel() const { return playing; }
    QPushButton* switchButton() const { return switchDJ; }
    QLabel* b2bNoteLabel() const { return b2bNote; }
    QCheckBox* repeatBox() const { return repeatOn; }
    QSpinBox* setsBox() const { return lookBack; }
    QSpinBox* daysBox() const { return days; }
    QWidget* neverList() const { return never; }
    QCheckBox* exportsBox() const { return exportsOn; }
    SeratoImportSection* importSection() const { return import; }
    QWidget* trackList() const { return tracks; }
    // How many times the rows of "This set" were built.
    int trackBuilds() const { return builds; }

private:
    // The first sections, in order.
    void addWhere();
    void addB2B();
    void addRepeat();
    // Inside the class this name and openFolder() hide the SettingsDesktop functions of the same
    // names, so calls to those need their namespace.
    void chooseFolder();
    void openFolder();
    void chooseLogo();
    void rebuildNever(const QStringList& entries);
    void rebuildTracks();

    // QFormLayout is declared through settings_page.h. The pointers without an initializer hold no
    // usable value until they are assigned, so that has to happen before an accessor or refresh()
    // reads them.
    QFormLayout* b2bForm;
    QFormLayout* repeatForm;
    QLabel* folder;
    QPushButton* choose;
    QPushButton* useDefault;
    QPushButton* open;
    QCheckBox* twoDJs;
    QLineEdit* dj1;
    QLineEdit* dj2;
    QWidget* logoRow;
    QPushButton* logo;
    QPushButton* logoRemove;
    QCheckBox* playedBy;
    QWidget* playingRow;
    QLabel* playing;
    QPushButton* switchDJ;
    QLabel* b2bNote;
    QCheckBox* repeatOn;
    QSpinBox* lookBack;
    QSpinBox* days;
    QWidget* never;
    QStringList neverShown;
    QCheckBox* exportsOn;
    QVBoxLayout* streaming;
    QVBoxLayout* live;
    SeratoImportSection* import;
    QWidget* tracks;
    QList<Track> tracksShown;
    // Needed beside tracksShown because an empty list alone cannot tell rows never built from rows
    // built for no tracks.
    bool tracksBuilt = false;
    int builds = 0;
};

}  // namespace groovra
