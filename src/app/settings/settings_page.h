#pragma once

#include <initializer_list>

#include <QScrollArea>
#include <QSignalBlocker>
#include <QString>

class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QAbstractButton;
class QVBoxLayout;

namespace groovra {

class Station;

// One tab of the Settings window: a scrolling column of titled sections, redrawn from the
// Station after each burst of changes. Tabs hold no settings: controls write each user edit
// straight through Station::changeSettings.
class SettingsPage : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsPage(Station& station, QWidget* parent = nullptr);

    // Copies the Station's state into the widgets. Writes nothing.
    virtual void refresh() = 0;

protected:
    // A titled section at the end of the column, and its form.
    QFormLayout* addSection(const QString& title, QGroupBox** box = nullptr);
    // A whole widget (a section of its own) at the end of the column.
    void addWidget(QWidget* widget);
    // An empty place where a section of another kind can be put later.
    QVBoxLayout* addSlot();

    Station& station;

private:
    QVBoxLayout* column;
};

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

}  // namespace groovra
