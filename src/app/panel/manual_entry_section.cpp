/*
 * Shows the manual-entry state and turns clicks and typing into controller calls. Data runs in a
 * loop: an edit reaches the controller, its changed() signal makes the panel build a new model,
 * and apply() brings the widgets into line with it. The last model is kept in shown, so rows are
 * rebuilt only when their content differs. Row buttons hold an index rather than the item itself,
 * and look the item up again when clicked.
 */
#include "panel/manual_entry_section.h"

#include "panel/ink_label.h"
#include "model/field_lengths.h"
#include "panel/manual_entry_controller.h"
#include "station/station.h"
#include "style/panel_label.h"
#include "style/rack_button.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace groovra {

namespace {

// Gives a layout its own widget, so a whole block can be hidden or deleted as one. setLayout()
// makes the new widget the owner of the layout, and adding the box to another layout later gives
// it a parent.
QWidget* box(QBoxLayout* layout, int spacing) {
    auto* w = new QWidget;
    w->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

// Empties the box but keeps its layout for the next rows. takeAt() hands over ownership of the
// item, so it is deleted here. The widget must wait for deleteLater(): choosing a match empties
// the results and can rebuild this list while the clicked button is still emitting its signal.
void clearBox(QWidget* w) {
    QLayout* l = w->layout();
    while (QLayoutItem* item = l->takeAt(0)) {
        if (QWidget* child = item->widget()) child->deleteLater();
        delete item;
    }
}

}  // namespace

ManualEntrySection::ManualEntrySection(Station& station, ManualEntryController& entry, QWidget* parent)
    : PanelSection(QStringLiteral("Manual entry"), new QVBoxLayout, parent),
      station(station),
      entry(entry),
      wrong(new InkLabel(QStringLiteral("muted"), InkLabel::caption())),
      artistEdit(new QLineEdit),
      titleEdit(new QLineEdit),
      display(new RackButton(QStringLiteral("Display"), true)),
      fixLater(new RackButton(QStringLiteral("Fix later"))) {
    body()->setSpacing(8);

    auto* correctionStack = new QVBoxLayout;
    correction = box(correctionStack, 6);
    wrong->setWordWrap(true);
    // Limits the wrapped text to two lines, so a long one can't push the fields down.
    wrong->setMaximumHeight(wrong->fontMetrics().lineSpacing() * 2);
    correctionStack->addWidget(wrong);
    candidateBox = box(new QVBoxLayout, 4);
    correctionStack->addWidget(candidateBox);
    body()->addWidget(correction);

    auto* fields = new QHBoxLayout;
    artistEdit->setPlaceholderText(QStringLiteral("Artist name"));
    titleEdit->setPlaceholderText(QStringLiteral("Track title"));
    artistEdit->setObjectName(QStringLiteral("artist"));
    titleEdit->setObjectName(QStringLiteral("title"));
    artistEdit->setAccessibleName(QStringLiteral("Artist name"));
    titleEdit->setAccessibleName(QStringLiteral("Track title"));
    artistEdit->setMaxLength(int(FieldLength::artist));
    titleEdit->setMaxLength(int(FieldLength::title));
    fields->addWidget(artistEdit);
    fields->addWidget(titleEdit);
    body()->addLayout(fields);

    auto* entryLayout = new QHBoxLayout;
    entryRow = box(entryLayout, 6);
    entryLayout->addWidget(display);
    entryLayout->addWidget(fixLater);
    entryLayout->addStretch(1);
    body()->addWidget(entryRow);

    auto* matchesLayout = new QVBoxLayout;
    matchesBlock = box(matchesLayout, 6);
    matchesLayout->addWidget(new PanelLabel(QStringLiteral("Discogs matches")));
    matchBox = box(new QVBoxLayout, 6);
    matchesLayout->addWidget(matchBox);
    auto* endRow = new QHBoxLayout;
    auto* asTyped = new RackButton(QStringLiteral("Display as typed"), true);
    auto* cancel = new RackButton(QStringLiteral("Cancel"));
    auto* credit = new InkLabel(QStringLiteral("muted"), InkLabel::caption2());
    credit->setText(QStringLiteral("Data provided by Discogs"));
    endRow->addWidget(asTyped);
    endRow->addWidget(cancel);
    endRow->addStretch(1);
    endRow->addWidget(credit);
    matchesLayout->addLayout(endRow);
    body()->addWidget(matchesBlock);

    // textEdited fires for typing but not for setText(), so when apply() writes the fields the
    // text does not come back to the controller as an edit.
    connect(artistEdit, &QLineEdit::textEdited, &entry, &ManualEntryController::setArtist);
    connect(titleEdit, &QLineEdit::textEdited, &entry, &ManualEntryController::setTitle);
    connect(titleEdit, &QLineEdit::returnPressed, &entry, &ManualEntryController::submit);
    connect(display, &QPushButton::clicked, &entry, &ManualEntryController::submit);
    connect(fixLater, &QPushButton::clicked, &entry, &ManualEntryController::fixLater);
    // Skips the search and enters the fields without a release, whatever matches are listed.
    connect(asTyped, &QPushButton::clicked, &entry, [&entry] { entry.put(std::nullopt); });
    connect(cancel, &QPushButton::clicked, &entry, &ManualEntryController::cancel);
}

void ManualEntrySection::apply(const ManualEntryModel& m) {
    // The fields follow the controller (emptied after an entry); typing goes the other way.
    const ManualEntryState& state = entry.state();
    // Compared before writing because setText() moves the cursor to the end, which would disturb
    // typing in the middle of a word. Both fields are checked ahead of the early return, so they
    // follow the controller even when the rest of the model is unchanged.
    if (artistEdit->text() != state.artist) artistEdit->setText(state.artist);
    if (titleEdit->text() != state.title) titleEdit->setText(state.title);
    if (shown && *shown == m) return;

    setTitle(m.title);
    correction->setVisible(m.fixRow.has_value());
    wrong->showText(m.wrong);
    // A new row number forces a rebuild even if the candidate texts are the same. An empty shown
    // means the first call, which builds everything.
    if (!shown || shown->candidates != m.candidates || shown->fixRow != m.fixRow) rebuildCandidates(m.candidates);
    // The entry row and the matches block take turns: exactly one of them is switched on for a
    // given model.
    entryRow->setVisible(!m.matches);
    matchesBlock->setVisible(m.matches);
    if (display->text() != m.displayLabel) display->setText(m.displayLabel);
    display->setEnabled(m.displayEnabled);
    fixLater->setVisible(m.fixLater);
    if (!shown || shown->rows != m.rows) rebuildMatches(m.rows);
    // Stored last, since the comparisons above need the old model. The candidate buttons also read
    // their row number from here.
    shown = m;
}

void ManualEntrySection::rebuildCandidates(const QStringList& texts) {
    clearBox(candidateBox);
    for (qsizetype k = 0; k < texts.size(); ++k) {
        auto* row = new QHBoxLayout;
        auto* name = new InkLabel(QStringLiteral("ink"), InkLabel::caption());
        name->setText(texts[k]);
        // Lets a long name be cut so that the button beside it stays within the panel.
        name->setElided(true);
        auto* select = new RackButton(QStringLiteral("Select"));
        row->addWidget(name, 1);
        row->addWidget(select);
        candidateBox->layout()->addWidget(box(row, 6));
        // The index is captured by value and checked against the list as it is at the click. If
        // three candidates were drawn and two remain, the third button has k = 2, fails the check
        // and does nothing.
        connect(select, &QPushButton::clicked, this, [this, k] {
            // The row the block was drawn for, and the candidate at that place now.
            if (!shown || !shown->fixRow) return;
            const QList<Track>& candidates = station.candidates();
            if (k < candidates.size()) entry.select(*shown->fixRow, candidates[k]);
        });
    }
}

void ManualEntrySection::rebuildMatches(const QList<MatchRowModel>& rows) {
    clearBox(matchBox);
    for (qsizetype k = 0; k < rows.size(); ++k) {
        auto* row = new QHBoxLayout;
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        auto* name = new InkLabel(QStringLiteral("ink"), InkLabel::caption());
        name->setText(rows[k].text);
        auto* details = new InkLabel(QStringLiteral("muted"), InkLabel::caption2());
        details->setText(rows[k].details);
        name->setElided(true);
        details->setElided(true);
        lines->addWidget(name);
        lines->addWidget(details);
        row->addLayout(lines, 1);
        auto* select = new RackButton(QStringLiteral("Select"));
        row->addWidget(select);
        matchBox->layout()->addWidget(box(row, 6));
        // Captured along with the index, so a button stands for one particular release. If the
        // button at k = 1 was drawn for id 50 and results[1] now has id 70, the click is ignored
        // instead of entering the other release.
        const std::int64_t id = rows[k].id;
        connect(select, &QPushButton::clicked, this, [this, k, id] {
            const auto& results = entry.state().results;
            if (size_t(k) < results.size() && results[size_t(k)].id == id) entry.put(results[size_t(k)]);
        });
    }
}

}  // namespace groovra
