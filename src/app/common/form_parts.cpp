#include "common/form_parts.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace groovra {

namespace {

// QFormLayout keeps one set of row heights for two cached widths: the width it was last laid
// out at and its preferred width, which every size hint of its box asks about. Asking about the
// preferred width overwrites the rows while the other width stays marked as known, so the next
// layout at that width (its box grown as rows appear) places wrapped captions at the heights
// they would need at the narrow preferred width, squeezed to fit: cut, or nothing at all.
// Asking about another width first makes the layout work its rows out again for its own.
class Form : public QFormLayout {
public:
    using QFormLayout::QFormLayout;

    void setGeometry(const QRect& rect) override {
        if (rect != geometry() && hasHeightForWidth()) {
            int other = rect.width() + 1;
            if (other == sizeHint().width()) ++other;
            heightForWidth(other);
        }
        QFormLayout::setGeometry(rect);
    }
};

}  // namespace

QFormLayout* makeForm(QWidget* owner) {
    auto* form = new Form(owner);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

void addRows(QFormLayout* form, std::initializer_list<FormRow> rows) {
    for (const FormRow& row : rows) {
        if (row.label.isEmpty())
            form->addRow(row.field);
        else
            form->addRow(row.label, row.field);
    }
}

QWidget* spreadRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : left) layout->addWidget(w);
    layout->addStretch(1);
    for (QWidget* w : right) layout->addWidget(w);
    return row;
}

QLabel* makeCaption(const QString& text, QWidget* parent, bool selectable) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void showText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void showText(QLineEdit* edit, const QString& text) {
    if (edit->text() == text) return;
    const QSignalBlocker hold(edit);
    edit->setText(text);
}

void showText(QAbstractButton* button, const QString& text) {
    if (button->text() != text) button->setText(text);
}

void showChecked(QAbstractButton* button, bool checked) {
    if (button->isChecked() == checked) return;
    const QSignalBlocker hold(button);
    button->setChecked(checked);
}

bool rowShown(const QWidget* owner, QWidget* field) {
    const QList<QFormLayout*> forms = owner->findChildren<QFormLayout*>();
    for (QWidget* w = field; w && w != owner; w = w->parentWidget()) {
        for (QFormLayout* form : forms) {
            int row = -1;
            QFormLayout::ItemRole role;
            form->getWidgetPosition(w, &row, &role);
            if (row < 0) continue;
            const QWidget* box = form->parentWidget();
            return form->isRowVisible(row) && (box == owner || box->isVisibleTo(owner));
        }
    }
    return field->isVisibleTo(owner);
}

}  // namespace groovra
