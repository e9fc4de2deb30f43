#include "shell/window_contents.h"

#include "shell/about_view.h"
#include "shell/panel_placeholder.h"
#include "shell/windows.h"
#include "station/station.h"

namespace groovra {

void installWindowContents(Windows& windows, Station* station) {
    (void)station;  // Settings and Welcome take it
    // Settings, Welcome and Help keep their placeholders until their windows are built.
    windows.setContentFactory(Windows::Kind::about, [] { return new AboutView; });
}

QWidget* makePanelContent(Station* station) { return new PanelPlaceholder(station); }

}  // namespace groovra
