#pragma once

#include "model/app_settings.h"

#include <QStringList>

namespace groovra {

// Where held settings come from: a file the user imports, or the program's own settings file
// as it loads.
enum class SettingsFrom { import, file };

// Brings settings from outside into the ranges the Settings window lets the user reach: a
// number out of its control's range is clamped to it, a port outside the Phone tab's 1024 to
// 65000 and a channel list the input picker could not make are refused (the value of
// `current` stays), the show lines are trimmed and cut to 80 characters, the chat templates
// cut to their fields' length and the live handle cleaned as their fields do. A value equal
// to the one in `current` is left as it is: only what the file brings is held.
// From the settings file (`current` then holds the defaults) the same holds apply, except to
// a number whose field stores what is typed past its stepper's range: the window stored it,
// and the engine uses it. Returns one line per key it changed, naming it.
QStringList holdToWindowRanges(AppSettings& settings, const AppSettings& current,
                               SettingsFrom from = SettingsFrom::import);

}  // namespace groovra
