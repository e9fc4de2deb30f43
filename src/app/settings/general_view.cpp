/*
 * Supplies the General tab's wording and carries out the settings export and import without
 * touching a widget. Texts that speak of the Dock or the Mac pass through PlatformWords::adapt,
 * and the file steps report a failure as a line for the tab to show.
 */
#include "settings/general_view.h"

#include "hotkeys/hotkey.h"
#include "hotkeys/shortcut_text.h"
#include "model/settings_store.h"
#include "platform/platform_words.h"
#include "support/atomic_file.h"
#include "support/error.h"

#include <QFile>

namespace groovra {

QString taskbarToggleText() { return PlatformWords::adapt(QStringLiteral("Show in the Dock")); }

QString themeCaption() {
    return PlatformWords::adapt(
        QStringLiteral("Applies to these windows and to the control page, on this Mac and on your phone."));
}

QString pauseToggleText() {
    return QStringLiteral("PAUSE DETECTION hotkey (") + shortcutText(Hotkey::combo().label) + u')';
}

QString exportCaption() {
    return QStringLiteral("The export leaves out the phone link key, the Discogs token and the OBS password.");
}

QString exportFileName() { return QStringLiteral("Groovra settings.json"); }

std::optional<QString> exportSettings(const AppSettings& settings, const QString& path) {
    const QByteArray data = SettingsStore::exportData(settings);
    // An empty file would pass for an export that holds nothing.
    if (data.isEmpty()) return QStringLiteral("Could not save the file: the settings could not be written as JSON.");
    QString why;
    // On failure the reason comes back in why and is added to the line shown.
    if (!writeFileAtomic(path, data, 0600, &why)) return QStringLiteral("Could not save the file: ") + why;
    return std::nullopt;
}

ImportResult importSettings(const QString& path, const AppSettings& current, const LogFn& log) {
    const QString unreadable = QStringLiteral("That file couldn't be read.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, unreadable};
    // An Error thrown by the import gives the same line as a file that does not open. The result
    // then holds no settings, so the caller has nothing to store and keeps what it has.
    try {
        return {SettingsStore::importData(file.readAll(), current, log), QStringLiteral("Imported.")};
    } catch (const Error&) {
        return {std::nullopt, unreadable};
    }
}

}  // namespace groovra
