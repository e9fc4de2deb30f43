#include "shell/app_shell.h"

#include "common/windows.h"
#include "hotkeys/hotkeys.h"
#include "platform/appearance.h"
#include "platform/desktop.h"
#include "shell/app_model.h"
#include "shell/panel_host.h"
#include "shell/settings_watch.h"
#include "shell/tray.h"
#include "shell/window_contents.h"
#include "station/station.h"

#include <QCoreApplication>

namespace groovra {

namespace {
AppShell* theShell = nullptr;
}

AppShell::AppShell(Station& station, Options options, QObject* parent)
    : QObject(parent),
      station_(station),
      options(std::move(options)),
      windows_(std::make_unique<Windows>()),
      panel_(std::make_unique<PanelHost>(PanelHost::Mode::window)) {
    theShell = this;
}

AppShell::~AppShell() {
    if (theShell == this) theShell = nullptr;
    // Window contents may hold on to the Station: they go before it does.
    tray_.reset();
    panel_.reset();
    windows_.reset();
}

AppShell* AppShell::shared() { return theShell; }

void AppShell::setTaskbarEntry(bool on) {
    panel_->setMode(on || !tray_ ? PanelHost::Mode::window : PanelHost::Mode::popup);
}

void AppShell::launch() {
    // 1. The station and what shows it.
    Station& station = station_;
    const AppSettings& settings = station.settings();
    installWindowContents(*windows_, &station);
    panel_->setContent(makePanelContent(&station));

    // 2. Where the program lives: the tray, or an ordinary window where there is none.
    if (options.tray) {
        tray_ = std::make_unique<Tray>(&station);
        connect(tray_.get(), &Tray::clicked, panel_.get(), &PanelHost::toggleAt);
        connect(tray_.get(), &Tray::openPanel, panel_.get(), &PanelHost::showAt);
        connect(tray_.get(), &Tray::settings, this, [this] { windows_->show(Windows::Kind::settings); });
        connect(tray_.get(), &Tray::help, this, [this] { windows_->show(Windows::Kind::help); });
        connect(tray_.get(), &Tray::about, this, [this] { windows_->show(Windows::Kind::about); });
        connect(tray_.get(), &Tray::quit, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        tray_->show();
    }
    setTaskbarEntry(settings.showDockIcon);

    // 3, 4. The theme now and at every change of it.
    appearance_ = std::make_unique<Appearance>(options.scheme);
    themeWatch = SettingsWatch::follow(
        station, [](const AppSettings& s) { return s.theme; },
        [this](const QString& theme) { appearance_->setTheme(theme); }, this);

    // 5, 6. Folders and links go to the desktop, which allows only what is safe to open.
    station.openFolder = [](const QString& folder) { desktop().openFolder(folder); };
    station.openURL = [](const QString& url) { desktop().openURL(url); };
    if (auto* system = dynamic_cast<SystemDesktop*>(&desktop())) system->setLog(station.logger());

    // 7. User shortcuts, registered now and again at every change of `settings.shortcuts`.
    AppModel* model = AppModel::shared();
    if (model) model->hotkeys().followShortcuts(station);

    // 8.
    station.darkTheme = [this] { return appearance_ && appearance_->dark(); };

    // 9.
    station.start();

    // 10. The built-in pause hot key: its action, and its registration from `hotkeyEnabled`.
    if (model) model->hotkeys().startPauseKey(station);

    // Without a tray the panel is the program's window, shown from the start.
    if (!tray_) panel_->present();

    // 11. First run: the guide.
    if (!station.settings().onboarded) windows_->show(Windows::Kind::welcome);
}

void AppShell::reopen() {
    if (!tray_) panel_->present();
    if (!windows_->anyVisible()) windows_->show(Windows::Kind::settings);
}

void AppShell::shutdown() {
    if (shutDown) return;
    shutDown = true;
    station_.shutdown();
}

}  // namespace groovra
