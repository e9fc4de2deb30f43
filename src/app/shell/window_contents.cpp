#include "shell/window_contents.h"

#include "panel/menu_panel.h"
#include "shell/about_view.h"
#include "shell/panel_placeholder.h"
#include "shell/windows.h"
#include "settings/settings_view.h"
#include "station/station.h"

namespace groovra {

void installWindowContents(Windows& windows, Station* station) {
    // Welcome and Help keep their placeholders until their windows are built.
    if (station) windows.setContentFactory(Windows::Kind::settings, [station] { return new SettingsView(*station); });
    windows.setContentFactory(Windows::Kind::about, [] { return new AboutView; });
}

QWidget* makePanelContent(Station* station) {
    if (!station) return new PanelPlaceholder(station);
    return new MenuPanel(*station);
}

}  // namespace groovra
