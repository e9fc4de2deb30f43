/*
 * Puts a caption above a body layout and paints the rounded face behind both; a derived section
 * fills the body through body() after this constructor has run.
 */
#include "panel/panel_section.h"

#include "style/ink.h"
#include "style/panel_label.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace groovra {

// `body` must arrive without a parent: addLayout() takes it over, and it is then destroyed with
// the section.
PanelSection::PanelSection(const QString& title, QBoxLayout* body, QWidget* parent)
    : QWidget(parent), caption(new PanelLabel(title)), body_(body) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    stack->addWidget(caption);
    stack->addLayout(body);
}

void PanelSection::setTitle(const QString& title) {
    // Compares first, so repeating a title costs no relayout.
    if (caption->text() != title) caption->setText(title);
}

QString PanelSection::title() const { return caption->text(); }

void PanelSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(face, Ink::raised());
}

}  // namespace groovra
