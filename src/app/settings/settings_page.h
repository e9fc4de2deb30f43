#pragma once

#include "common/form_parts.h"

#include <QScrollArea>
#include <functional>
#include <QSignalBlocker>
#include <QString>

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace groovra {

class Station;
struct AppSettings;

// A check box that writes its setting at each click.
QCheckBox* settingCheck(Station& station, const QString& text, std::function<void(AppSettings&, bool)> write);
// A line edit, named for the screen reader, that writes its setting at each edit.
QLineEdit* settingLine(Station& station, const QString& name, const QString& placeholder,
                       std::function<void(AppSettings&, const QString&)> write);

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
