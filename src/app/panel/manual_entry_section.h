#pragma once

#include "panel/panel_model.h"
#include "panel/panel_section.h"

class QLineEdit;

namespace groovra {

class InkLabel;
class ManualEntryController;
class RackButton;
class Station;

// "Manual entry": the correction block, the artist and title fields, and either the entry
// row or the Discogs matches.
class ManualEntrySection : public PanelSection {
    Q_OBJECT

public:
    ManualEntrySection(Station& station, ManualEntryController& entry, QWidget* parent = nullptr);
    void apply(const ManualEntryModel& model);

    QLineEdit* artistField() const { return artistEdit; }
    QLineEdit* titleField() const { return titleEdit; }

private:
    void rebuildCandidates(const QStringList& texts);
    void rebuildMatches(const QList<MatchRowModel>& rows);

    Station& station;
    ManualEntryController& entry;
    QWidget* correction;
    InkLabel* wrong;
    QWidget* candidateBox;
    QLineEdit* artistEdit;
    QLineEdit* titleEdit;
    QWidget* entryRow;
    RackButton* display;
    RackButton* fixLater;
    QWidget* matchesBlock;
    QWidget* matchBox;
    std::optional<ManualEntryModel> shown;
};

}  // namespace groovra
