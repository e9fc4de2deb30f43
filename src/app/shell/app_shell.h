#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

namespace groovra {

class Appearance;
class PanelHost;
class SchemeSource;
class SettingsWatch;
class Station;
class Tray;
class Windows;

// The desktop side around the one Station: the tray icon or the "Groovra" window, the
// panel, the four windows, the theme, the platform hooks, and the shutdown at the end.
class AppShell : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Who says whether the desktop prefers dark; null: nobody (the palette decides).
        std::shared_ptr<SchemeSource> scheme;
        // Whether there is a system tray to sit in.
        bool tray = true;
    };

    AppShell(Station& station, Options options, QObject* parent = nullptr);
    ~AppShell() override;

    // The live shell, or null.
    static AppShell* shared();

    // The launch sequence: hooks, theme, start of the Station, first windows.
    void launch();
    // Another launch asked this one to come forward.
    void reopen();
    // Saves and stops the Station; only the first call does anything.
    void shutdown();
    // The panel as an ordinary taskbar window (true) or a popup at the tray icon (false).
    // Without a tray it is always a window.
    void setTaskbarEntry(bool on);

    Station& station() { return station_; }
    PanelHost& panel() { return *panel_; }
    Windows& windows() { return *windows_; }
    Appearance& appearance() { return *appearance_; }
    // Null without a system tray.
    Tray* tray() { return tray_.get(); }

private:
    Station& station_;
    Options options;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<PanelHost> panel_;
    std::unique_ptr<Appearance> appearance_;
    std::unique_ptr<Tray> tray_;
    QPointer<SettingsWatch> themeWatch;
    bool shutDown = false;
};

}  // namespace groovra
