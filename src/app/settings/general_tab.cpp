/*
 * Builds the General tab's rows once and moves values both ways between them and the station's
 * settings. A user's change is written through changeSettings first and then handed to the
 * matching hook, so the switch outside the settings happens at once. refresh() goes the other way,
 * from the stored settings to the widgets, and calls no hook. An import replaces the settings as a
 * whole, so it compares old with new and calls the hooks only for what differs.
 */
#include "settings/general_tab.h"

#include "model/brand.h"
#include "platform/desktop.h"
#include "settings/general_view.h"
#include "station/station.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace groovra {

GeneralTab::GeneralTab(Station& station, Hooks hooks_, QWidget* parent)
    : SettingsPage(station, parent), hooks(std::move(hooks_)) {
    QFormLayout* app = addSection(QStringLiteral("App"));
    taskbar = new QCheckBox(taskbarToggleText());
    app->addRow(taskbar);
    // clicked comes from a click and not from setChecked, so filling the box from the settings
    // does not write them again or call the hook.
    connect(taskbar, &QCheckBox::clicked, this, [this](bool on) {
        this->station.changeSettings([on](AppSettings& s) { s.showDockIcon = on; });
        if (hooks.taskbar) hooks.taskbar(on);
    });
    theme = new QComboBox;
    theme->setAccessibleName(QStringLiteral("Theme"));
    for (const ThemeChoice& c : kThemeChoices) theme->addItem(QLatin1String(c.label), QLatin1String(c.value));
    app->addRow(QStringLiteral("Theme"), theme);
    // activated comes from the user's pick alone; setCurrentIndex in refresh() does not emit it.
    connect(theme, &QComboBox::activated, this, [this](int i) {
        const QString value = theme->itemData(i).toString();
        this->station.changeSettings([value](AppSettings& s) { s.theme = value; });
        if (hooks.theme) hooks.theme(value);
    });
    app->addRow(makeCaption(themeCaption()));
    hotkey = new QCheckBox(pauseToggleText());
    app->addRow(hotkey);
    connect(hotkey, &QCheckBox::clicked, this, [this](bool on) {
        this->station.changeSettings([on](AppSettings& s) { s.hotkeyEnabled = on; });
        if (hooks.hotkey) hooks.hotkey(on);
    });
    // The toggle stays where no backend can take the key: the choice is kept for later.
    hotkeyNote = makeCaption(hooks.hotkeyNote);
    app->addRow(hotkeyNote);
    app->setRowVisible(hotkeyNote, !hooks.hotkeyNote.isEmpty());
    welcome = new QPushButton(QStringLiteral("Show the welcome steps again"));
    help = new QPushButton(QStringLiteral("Help"));
    about = new QPushButton(QStringLiteral("About ") + QLatin1String(Brand::displayName));
    app->addRow(spreadRow({welcome, help, about}));
    // Makes one slot for each of the three buttons. The kind is copied into it, since this local
    // function's argument is gone by the time of the click.
    const auto show = [this](Windows::Kind kind) {
        return [this, kind] {
            if (hooks.show) hooks.show(kind);
        };
    };
    connect(welcome, &QPushButton::clicked, this, show(Windows::Kind::welcome));
    connect(help, &QPushButton::clicked, this, show(Windows::Kind::help));
    connect(about, &QPushButton::clicked, this, show(Windows::Kind::about));

    QFormLayout* file = addSection(QStringLiteral("Settings file"));
    exportFile = new QPushButton(QStringLiteral("Export..."));
    importFile = new QPushButton(QStringLiteral("Import..."));
    note = makeCaption(QString());
    note->setWordWrap(false);
    file->addRow(spreadRow({exportFile, importFile, note}));
    file->addRow(makeCaption(exportCaption()));
    connect(exportFile, &QPushButton::clicked, this, &GeneralTab::exportSettings);
    connect(importFile, &QPushButton::clicked, this, &GeneralTab::importSettings);

    QFormLayout* brand = addSection(QString());
    auto* name = new QLabel(QLatin1String(Brand::displayName) + u' ' + QLatin1String(Brand::version));
    name->setForegroundRole(QPalette::PlaceholderText);
    auto* company = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                   .arg(QLatin1String(Brand::companyURL), QLatin1String(Brand::company)));
    company->setToolTip(QLatin1String(Brand::companyURL));
    openLinks(company);
    brand->addRow(spreadRow({name}, {company}));

    // Runs last because it needs the boxes made above, which hold no stored value until now.
    refresh();
}

void GeneralTab::refresh() {
    const AppSettings& s = station.settings();
    showChecked(taskbar, s.showDockIcon);
    // A stored theme without an entry gives -1, which leaves the box with nothing chosen.
    const int i = theme->findData(s.theme);
    if (theme->currentIndex() != i) {
        const QSignalBlocker hold(theme);
        theme->setCurrentIndex(i);
    }
    showChecked(hotkey, s.hotkeyEnabled);
}

void GeneralTab::exportSettings() {
    const QString path = desktop().saveFile(this, QStringLiteral("Export settings"), exportFileName(),
                                            {QStringLiteral("JSON (*.json)")});
    if (path.isEmpty()) return;
    // The namespace is spelled out to reach the free function; the bare name would find this
    // method instead.
    const auto failed = groovra::exportSettings(station.settings(), path);
    // Both failure lines of the free function begin with "Could not save", and the test below
    // relies on that wording. A note from an import does not match it and stays.
    if (failed)
        showText(note, *failed);
    else if (note->text().startsWith(QStringLiteral("Could not save")))
        note->clear();  // an earlier failure is no longer true
}

void GeneralTab::importSettings() {
    const QString path =
        desktop().openFile(this, QStringLiteral("Import settings"), QString(), {QStringLiteral("JSON (*.json)")});
    if (path.isEmpty()) return;
    // Kept as a copy, because setSettings replaces the stored values and applyOutside still has to
    // compare against the earlier ones.
    const AppSettings old = station.settings();
    ImportResult result = groovra::importSettings(path, old, station.logger());
    showText(note, result.note);
    if (!result.settings) return;
    // Stored before the hooks run, the same order as for a click.
    station.setSettings(*result.settings);
    applyOutside(old, *result.settings);
}

// An import that only turns the theme from "light" to "dark" calls hooks.theme("dark") and leaves
// the taskbar and the hotkey alone.
void GeneralTab::applyOutside(const AppSettings& old, const AppSettings& now) {
    if (now.showDockIcon != old.showDockIcon && hooks.taskbar) hooks.taskbar(now.showDockIcon);
    if (now.theme != old.theme && hooks.theme) hooks.theme(now.theme);
    if (now.hotkeyEnabled != old.hotkeyEnabled && hooks.hotkey) hooks.hotkey(now.hotkeyEnabled);
}

}  // namespace groovra
