#pragma once

#include "common/windows.h"
#include "model/app_settings.h"
#include "settings/settings_page.h"

#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace groovra {

// The General tab: taskbar entry, theme, the pause hotkey, the other windows, and the
// settings file's export and import.
class GeneralTab : public SettingsPage {
    Q_OBJECT

public:
    // What the tab switches at once, outside the settings.
    struct Hooks {
        std::function<void(bool)> taskbar;             // an ordinary taskbar entry, or the tray only
        std::function<void(const QString&)> theme;     // "system", "light" or "dark"
        std::function<void(bool)> hotkey;              // the pause key taken or given back
        std::function<void(Windows::Kind)> show;
        QString hotkeyNote;                            // why global keys do not work here; empty where they do
    };

    // The shell hands the program's hooks down; a missing one switches nothing.
    GeneralTab(Station& station, Hooks hooks, QWidget* parent = nullptr);
    void refresh() override;

    QCheckBox* taskbarBox() const { return taskbar; }
    QComboBox* themeBox() const { return theme; }
    QCheckBox* hotkeyBox() const { return hotkey; }
    QLabel* hotkeyNoteLabel() const { return hotkeyNote; }
    QPushButton* welcomeButton() const { return welcome; }
    QPushButton* helpButton() const { return help; }
    QPushButton* aboutButton() const { return about; }
    QPushButton* exportButton() const { return exportFile; }
    QPushButton* importButton() const { return importFile; }
    QLabel* noteLabel() const { return note; }

private:
    void exportSettings();
    void importSettings();
    // The switches that live outside the settings follow an imported change now.
    void applyOutside(const AppSettings& old, const AppSettings& now);

    Hooks hooks;
    QCheckBox* taskbar;
    QComboBox* theme;
    QCheckBox* hotkey;
    QLabel* hotkeyNote;
    QPushButton* welcome;
    QPushButton* help;
    QPushButton* about;
    QPushButton* exportFile;
    QPushButton* importFile;
    QLabel* note;
};

}  // namespace groovra
