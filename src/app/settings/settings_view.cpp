/*
 * Builds the tabbed settings content from one table that holds each tab's label, icons and
 * factory. The window constructor, the label list and the single-tab factory all walk that table,
 * so they agree on names and order. The constructor completes the desk and registers the icons
 * before it makes the pages, since the factories read the one and the fallback icons need the
 * other.
 */
#include "settings/settings_view.h"

#include "common/windows.h"
#include "settings/audio_tab.h"
#include "settings/chat_tab.h"
#include "settings/discogs_tab.h"
#include "settings/general_tab.h"
#include "settings/look_tab.h"
#include "settings/obs_tab.h"
#include "settings/phone_tab.h"
#include "settings/remotes_tab.h"
#include "settings/sets_tab.h"

#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>

// The bundled icons live in this static library; they are registered by hand.
static void loadSettingsIcons() { Q_INIT_RESOURCE(settings); }

namespace groovra {

namespace {

using Desk = SettingsView::Desk;

// The label is both the visible text and the key for makeTab() and page(), so it has to be unique:
// the first match wins. The factory returns a page without a parent, and whoever calls it must
// give it an owner.
struct TabEntry {
    const char* label;
    const char* themeIcon;  // the desktop theme's icon, when it has one
    const char* fallback;   // the bundled one otherwise
    std::function<SettingsPage*(Station&, const Desk&)> make;
};

// The tabs in their order. A tab is one line here.
const TabEntry kTabs[] = {
    {"Input", "audio-input-microphone", ":/settings/icons/waveform.svg",
     [](Station& s, const Desk&) -> SettingsPage* { return new AudioTab(s); }},
    {"Look", "preferences-desktop-font", ":/settings/look_icons/textformat.svg",
     [](Station& s, const Desk&) -> SettingsPage* { return new LookTab(s); }},
    {"Sets", "view-list-text", ":/settings/icons/list.svg",
     [](Station& s, const Desk&) -> SettingsPage* { return new SetsTab(s); }},
    {"Chat", "dialog-messages", ":/settings/icons/chat.svg",
     [](Station& s, const Desk&) -> SettingsPage* { return new ChatTab(s); }},
    {"Remotes", "input-gaming", ":/settings/icons/grid.svg",
     [](Station& s, const Desk& d) -> SettingsPage* { return new RemotesTab(s, d.hotkeys); }},
    {"OBS", "camera-video", ":/settings/icons/video.svg",
     [](Station& s, const Desk&) -> SettingsPage* { return new OBSTab(s); }},
    {"Phone", "phone", ":/settings/icons/phone.svg",
     [](Station& s, const Desk&) -> SettingsPage* { return new PhoneTab(s); }},
    {"Discogs", "edit-find", ":/settings/icons/magnifier.svg",
     [](Station& s, const Desk&) -> SettingsPage* { return new DiscogsTab(s); }},
    {"General", "preferences-system", ":/settings/icons/gear.svg",
     [](Station& s, const Desk& d) -> SettingsPage* { return new GeneralTab(s, d.general); }},
};

}  // namespace

SettingsView::SettingsView(Station& station, QWidget* parent) : SettingsView(station, Desk{}, parent) {}

// The desk is taken by value, so the default filled in below stays out of the caller's copy. The
// shared Windows object is looked up when the hook is called, not here.
SettingsView::SettingsView(Station& station, Desk desk, QWidget* parent) : QWidget(parent) {
    if (!desk.general.show) desk.general.show = [](Windows::Kind kind) { Windows::shared().show(kind); };
    // Resources in a static library are not registered by themselves, and without this the
    // ":/settings" paths find nothing. The helper sits outside the namespace because
    // Q_INIT_RESOURCE cannot be used inside one.
    loadSettingsIcons();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    tabs_ = new QTabWidget(this);
    for (const TabEntry& tab : kTabs)
        tabs_->addTab(tab.make(station, desk),
                      QIcon::fromTheme(QLatin1String(tab.themeIcon), QIcon(QLatin1String(tab.fallback))),
                      QLatin1String(tab.label));
    // addTab made the tab widget own the pages, so they are deleted with this view.
    layout->addWidget(tabs_);
    setMinimumSize(860, 600);
}

QStringList SettingsView::tabLabels() {
    QStringList labels;
    for (const TabEntry& tab : kTabs) labels << QLatin1String(tab.label);
    return labels;
}

// Builds a new page at each call, owned by the caller. The desk goes to the factory as given,
// without the constructor's default for general.show.
SettingsPage* SettingsView::makeTab(const QString& label, Station& station, const Desk& desk) {
    for (const TabEntry& tab : kTabs)
        if (label == QLatin1String(tab.label)) {
            loadSettingsIcons();
            return tab.make(station, desk);
        }
    return nullptr;
}

// Finds a page already in this window, by exact, case-sensitive label, and leaves its ownership
// with the tab widget.
SettingsPage* SettingsView::page(const QString& label) const {
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == label) return qobject_cast<SettingsPage*>(tabs_->widget(i));
    return nullptr;
}

}  // namespace groovra
