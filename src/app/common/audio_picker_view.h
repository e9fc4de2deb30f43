#pragma once

// What the input device picker shows, as plain functions of the settings and the devices.

#include "identify/input_device.h"
#include "model/app_settings.h"

#include <QList>
#include <QString>
#include <vector>

namespace groovra {

// --- Input device, channels and level ------------------------------------------------------

struct DeviceChoice {
    QString uid;  // empty for "None"
    QString label;
    bool operator==(const DeviceChoice&) const = default;
};

struct AudioPickerView {
    QList<DeviceChoice> choices;
    int current = 0;  // index into choices
    bool channelRows = false;  // the chosen device is present
    bool mono = false;
    int deviceChannels = 0;
    QString firstTitle;  // "Channel" or "Left"
    int first = 1;
    int second = 1;
    bool micPrompt = false;
    bool operator==(const AudioPickerView&) const = default;
};

AudioPickerView audioPickerView(const AppSettings& settings, const std::vector<InputDevice>& devices, bool micAllowed);
// The listed device's name for a UID, empty when none has it.
QString deviceNameFor(const std::vector<InputDevice>& devices, const QString& uid);
// The line a choice made in the window leaves under the picker (the log says the same):
// "Input device changed from <before> to <after>.", each device by its name, "None" for
// none, the stored name for a device that is gone.
QString deviceChangeNote(const std::vector<InputDevice>& devices, const AppSettings& before, const QString& uid);
// The channel list after the mono switch is set; `deviceChannels` is the device's count.
QList<int> monoChannels(const QList<int>& channels, bool mono, int deviceChannels);
// The list with position `position` (0 or 1) set to n; a position the list lacks is left.
QList<int> withChannel(QList<int> channels, int position, int n);

QString levelCaption();
QString micPromptText();

}  // namespace groovra
