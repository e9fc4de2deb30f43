#pragma once

#include <QWidget>

class QTabWidget;

namespace groovra {

class Station;
class SettingsPage;

// The Settings window's content: one tab per part of the settings, built once.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(Station& station, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // The tab with that label, or null.
    SettingsPage* page(const QString& label) const;

private:
    QTabWidget* tabs_;
};

}  // namespace groovra
