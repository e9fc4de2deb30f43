/*
 * Lays the row out once, then only pushes changed texts into it. apply() takes a whole model and
 * compares the button texts and the tip with the last one kept in shown, while showClock() updates
 * the clock alone between full refreshes. Clicks go straight to the Station, and the buttons
 * change only when a later apply() brings new labels.
 */
#include "panel/header_row.h"

#include "panel/ink_label.h"
#include "station/station.h"
#include "style/logo.h"
#include "style/panel_label.h"
#include "style/rack_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace groovra {

HeaderRow::HeaderRow(Station& station, QWidget* parent)
    : QWidget(parent),
      station(station),
      clock(new InkLabel(QStringLiteral("ink"), InkLabel::mono(18))),
      set(new RackButton),
      pause(new RackButton) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new Logo(84), 0, Qt::AlignVCenter);

    auto* clockStack = new QVBoxLayout;
    clockStack->setSpacing(2);
    clockStack->addWidget(new PanelLabel(QStringLiteral("Set")));
    clockStack->addWidget(clock);
    clock->setObjectName(QStringLiteral("set-clock"));
    row->addLayout(clockStack);
    row->addStretch(1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(set, 0, Qt::AlignRight);
    buttons->addWidget(pause, 0, Qt::AlignRight);
    row->addLayout(buttons);

    // The same command every remote runs: what the set does now decides, not the label.
    connect(set, &QPushButton::clicked, this, [this] { this->station.perform(QStringLiteral("set_toggle")); });
    // The member is reached through this-> because the bare name would mean the constructor's
    // parameter, which the lambda does not capture.
    connect(pause, &QPushButton::clicked, this, [this] { this->station.togglePause(); });
}

void HeaderRow::apply(const HeaderRowModel& m) {
    // No comparison is needed here: InkLabel::showText() makes its own.
    showClock(m.clock);
    if (m.setButton != shown.setButton) set->setText(m.setButton);
    if (m.pauseButton != shown.pauseButton) pause->setText(m.pauseButton);
    if (m.pauseTip != shown.pauseTip) pause->setToolTip(m.pauseTip);
    // Stored last, because the comparisons above need the previous model.
    shown = m;
}

void HeaderRow::showClock(const QString& text) {
    clock->showText(text);
    shown.clock = text;
}

}  // namespace groovra
