/*
 * Decides which widget fills each window and the panel, and wires those widgets to the shell and
 * the model. Windows receives factories instead of widgets, so the state of the shell and the
 * model is looked up when content is made. Content that needs a station is registered or built
 * only when there is one; help and about do without.
 */
#include "shell/window_contents.h"

#include "common/windows.h"
#include "help/help_view.h"
#include "hotkeys/hotkeys.h"
#include "onboarding/onboarding_view.h"
#include "panel/menu_panel.h"
#include "platform/appearance.h"
#include "settings/settings_view.h"
#include "shell/about_view.h"
#include "shell/app_model.h"
#include "shell/app_shell.h"
#include "shell/panel_placeholder.h"
#include "station/station.h"

namespace groovra {

namespace {

// What the Settings tabs switch outside the settings: the shell's layers and the model's keys.
SettingsView::Desk settingsDesk() {
    SettingsView::Desk desk;
    GeneralTab::Hooks& h = desk.general;
    // The hooks look up the shell or the model at each call, so a switch flipped while there is
    // none does nothing.
    h.taskbar = [](bool on) {
        if (AppShell* shell = AppShell::shared()) shell->setTaskbarEntry(on);
    };
    h.theme = [](const QString& theme) {
        if (AppShell* shell = AppShell::shared()) shell->appearance().setTheme(theme);
    };
    h.hotkey = [](bool on) {
        if (AppModel* model = AppModel::shared()) model->hotkeys().hotkey().set(on);
    };
    h.show = [](Windows::Kind kind) { Windows::shared().show(kind); };
    // Unlike the hooks, these two are taken once, when the desk is made: the view holds a plain
    // pointer to the model's hotkeys, and without a model both keep the defaults of Desk.
    if (AppModel* model = AppModel::shared()) {
        h.hotkeyNote = model->hotkeys().note();
        desk.hotkeys = &model->hotkeys();
    }
    return desk;
}

}  // namespace

void installWindowContents(Windows& windows, Station* station) {
    // The factory keeps the bare pointer, so the station must still exist whenever this content is
    // made.
    if (station) windows.setContentFactory(Windows::Kind::settings, [station] { return new SettingsView(*station, settingsDesk()); });
    if (station)
        windows.setContentFactory(Windows::Kind::welcome, [station] {
            OnboardingView::Desk desk;
            // Without the shell (a window test) the desktop is taken to offer both.
            if (AppShell* shell = AppShell::shared()) desk.tray = shell->tray() != nullptr;
            // Without a model the default of Desk stands.
            if (AppModel* model = AppModel::shared()) desk.globalKeys = model->hotkeys().keys().available();
            return new OnboardingView(*station, desk);
        });
    windows.setContentFactory(Windows::Kind::help, [] { return new HelpView; });
    windows.setContentFactory(Windows::Kind::about, [] { return new AboutView; });
}

QWidget* makePanelContent(Station* station) {
    // MenuPanel takes a reference, so null has to be turned away first.
    if (!station) return new PanelPlaceholder(station);
    return new MenuPanel(*station);
}

}  // namespace groovra
