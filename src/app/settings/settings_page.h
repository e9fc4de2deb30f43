#pragma once

#include "common/form_parts.h"

#include <QScrollArea>
#include <QSignalBlocker>
#include <QString>

class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace groovra {

class Station;

// Puts a stored text that differs from the typed one back in the field at once, the cursor
// kept where it was (or at the end when the text got shorter), signals held.
void showStored(QLineEdit* edit, const QString& stored);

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

}  // namespace groovra
