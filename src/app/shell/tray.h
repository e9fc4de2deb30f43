#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

namespace groovra {

class Station;

// The icon in the system tray: a disc while listening, a pause sign while paused. A click
// asks for the panel; its menu serves hosts that send no clicks.
class Tray : public QObject {
    Q_OBJECT

public:
    explicit Tray(Station* station, QObject* parent = nullptr);
    ~Tray() override;

    static bool available();
    // The theme's icon by that name, else the bundled one.
    static QIcon icon(bool listening);
    // The program's own disc, for every window.
    static QIcon disc();

    void show();
    QRect geometry() const;
    QSystemTrayIcon& item() { return tray; }
    QMenu& menu() { return *menu_; }

Q_SIGNALS:
    void clicked(const QRect& icon);
    void openPanel(const QRect& icon);
    void settings();
    void help();
    void about();
    void quit();

private:
    void refresh();
    QPointer<Station> station;
    QSystemTrayIcon tray;
    std::unique_ptr<QMenu> menu_;
    std::optional<bool> shownListening;
};

}  // namespace groovra
