#pragma once

#include <initializer_list>

#include <QString>

class QAbstractButton;
class QFormLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace groovra {

// The pieces the Settings tabs and the Welcome window lay their forms out with.

// A row of a form built from a table: its label, or none for a widget across the row.
struct FormRow {
    QString label;
    QWidget* field = nullptr;
};
// Adds the rows in order.
void addRows(QFormLayout* form, std::initializer_list<FormRow> rows);

// A caption: caption font, secondary colour, wrapped, selectable when asked.
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr, bool selectable = false);
// A form of the window's style inside a section box.
QFormLayout* makeForm(QWidget* owner);
// A row without margins: `left` from the left edge, `right` against the right edge.
QWidget* spreadRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right = {});

// Setters that leave a widget alone when it already shows the value, with its signals held.
void showText(QLabel* label, const QString& text);
void showText(QLineEdit* edit, const QString& text);
void showText(QAbstractButton* button, const QString& text);
void showChecked(QAbstractButton* button, bool checked);

// Whether the form row holding `field` (or the widget it sits in) shows, within `owner`:
// its row visible and the box of its form not hidden. A field in no form row shows as the
// widget itself does.
bool rowShown(const QWidget* owner, QWidget* field);

}  // namespace groovra
