/*
 * Shows one level reading as a bar, a number and a line about the input. The constructor runs the
 * same apply() as later updates, so the first state needs no separate drawing code. An equal model
 * returns at once, which keeps frequent level signals cheap.
 */
#include "panel/level_section.h"

#include "panel/ink_label.h"
#include "style/meter.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace groovra {

LevelSection::LevelSection(QWidget* parent)
    : PanelSection(QStringLiteral("Level"), new QVBoxLayout, parent),
      meter(new Meter),
      number(new InkLabel(QStringLiteral("ink"), InkLabel::mono(11))),
      input(new InkLabel(QStringLiteral("muted"), InkLabel::caption())) {
    body()->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addWidget(meter, 1, Qt::AlignVCenter);
    // A fixed width stops the stretching meter from changing size as the number gains or loses
    // digits.
    number->setFixedWidth(70);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    number->setObjectName(QStringLiteral("level"));
    row->addWidget(number);
    body()->addLayout(row);
    input->setWordWrap(true);
    body()->addWidget(input);
    shown.meter = 1;  // nothing drawn yet: the first apply sets everything
    apply(levelModel(-120, {}));
}

void LevelSection::apply(const LevelModel& m) {
    if (m == shown) return;
    if (m.meter != shown.meter) meter->setLevel(m.meter);
    // The texts need no check here, because showText() skips equal ones.
    number->showText(m.text);
    input->showText(m.input);
    shown = m;
}

}  // namespace groovra
