#pragma once

#include "settings/general_tab.h"

#include <QStringList>
#include <QWidget>

class QTabWidget;

namespace groovra {

class Hotkeys;
class Station;
class SettingsPage;

// The Settings window's content: one tab per part of the settings, built once.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    // What the tabs reach outside the settings, handed down by the shell.
    struct Desk {
        GeneralTab::Hooks general;
        Hotkeys* hotkeys = nullptr;  // null: no shortcut can be recorded
    };

    // Without a desk the tabs switch nothing outside the settings but the other windows.
    explicit SettingsView(Station& station, QWidget* parent = nullptr);
    SettingsView(Station& station, Desk desk, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // The tabs' labels in their order, and one tab built on its own as the window builds it
    // (null for a label that is no tab).
    static QStringList tabLabels();
    static SettingsPage* makeTab(const QString& label, Station& station, const Desk& desk);
    // The tab with that label, or null.
    SettingsPage* page(const QString& label) const;

private:
    QTabWidget* tabs_;
};

}  // namespace groovra
