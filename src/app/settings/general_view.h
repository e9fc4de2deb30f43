#pragma once

// The General tab's texts and its settings-file steps, apart from the widgets.

#include "model/app_settings.h"
#include "support/async.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace groovra {

struct ThemeChoice {
    const char* value;
    const char* label;
};
inline constexpr std::array<ThemeChoice, 3> kThemeChoices{{
    {"system", "System"},
    {"light", "Light"},
    {"dark", "Dark"},
}};

QString taskbarToggleText();
QString themeCaption();
// Names the key the pause hotkey really takes on this desktop.
QString pauseToggleText();
QString exportCaption();
QString exportFileName();

// Writes the settings export to `path` (whole, atomically, 0600). None on success, else
// the line to show. Nothing is written when the export cannot be made.
std::optional<QString> exportSettings(const AppSettings& settings, const QString& path);

// The settings the file at `path` holds laid over `current`, or the line to show.
struct ImportResult {
    std::optional<AppSettings> settings;
    QString note;
};
// Values held to the window's ranges are logged through `log`.
ImportResult importSettings(const QString& path, const AppSettings& current, const LogFn& log = {});

}  // namespace groovra
