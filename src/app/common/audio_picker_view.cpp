/*
 * Turns settings and the device list into what the input picker shows, and works out the values
 * its edits store. The stored UID decides the case: empty means no device, a UID in the list means
 * a present one, and any other means a disconnected device, which keeps an entry of its own.
 * Nothing here holds state or alters its arguments.
 */
#include "common/audio_picker_view.h"

#include "model/brand.h"
#include "platform/platform_words.h"

#include <algorithm>
#include <cmath>

namespace groovra {

namespace {

QString brand() { return QLatin1String(Brand::displayName); }

// A count or rate as a whole number, whatever the device reports.
long long wholePart(double v) {
    if (!std::isfinite(v)) return 0;
    // Clamped before the cast, since converting a double beyond the integer's range is undefined.
    // The fraction is cut: 44100.7 gives 44100.
    return static_cast<long long>(std::trunc(std::clamp(v, -1e15, 1e15)));
}

// Gives the first match as a pointer into `devices`, valid only while that vector is unchanged.
const InputDevice* findDevice(const std::vector<InputDevice>& devices, const QString& uid) {
    for (const InputDevice& d : devices)
        if (d.uid == uid) return &d;
    return nullptr;
}

}  // namespace

// --- Input device, channels and level ------------------------------------------------------

AudioPickerView audioPickerView(const AppSettings& s, const std::vector<InputDevice>& devices, bool micAllowed) {
    AudioPickerView v;
    v.choices.append({QString(), QStringLiteral("None")});
    for (const InputDevice& d : devices) {
        // The arguments fill the suffix before it joins the name, so a "%1" in a device name stays
        // as it is.
        v.choices.append({d.uid, d.name + QStringLiteral("  (%1 ch, %2 Hz)").arg(d.channels).arg(wholePart(d.sampleRate))});
        // The first match wins, as in findDevice, should two devices share a UID. "None" holds
        // index 0, so the second device gets index 2.
        if (v.current == 0 && !s.deviceUID.isEmpty() && d.uid == s.deviceUID) v.current = int(v.choices.size()) - 1;
    }
    const InputDevice* chosen = s.deviceUID.isEmpty() ? nullptr : findDevice(devices, s.deviceUID);
    if (!s.deviceUID.isEmpty() && !chosen) {
        v.choices.append({s.deviceUID, s.deviceName + QStringLiteral(" (disconnected)")});
        v.current = int(v.choices.size()) - 1;
    }
    if (chosen) {
        v.channelRows = true;
        v.deviceChannels = chosen->channels;
        // Only a list of exactly one channel is mono; an empty list shows as Left and Right, both
        // at channel 1.
        v.mono = s.channels.size() == 1;
        v.firstTitle = v.mono ? QStringLiteral("Channel") : QStringLiteral("Left");
        v.first = s.channels.value(0, 1);
        v.second = s.channels.value(1, 1);
    }
    v.micPrompt = !micAllowed;
    return v;
}

QString deviceNameFor(const std::vector<InputDevice>& devices, const QString& uid) {
    const InputDevice* d = findDevice(devices, uid);
    return d ? d->name : QString();
}

QString deviceChangeNote(const std::vector<InputDevice>& devices, const AppSettings& before, const QString& uid) {
    const auto label = [&](const QString& id) {
        if (id.isEmpty()) return QStringLiteral("None");
        if (const InputDevice* d = findDevice(devices, id); d && !d->name.isEmpty()) return d->name;
        // The UID itself is the last resort when no name is known.
        return id == before.deviceUID && !before.deviceName.isEmpty() ? before.deviceName : id;
    };
    return QStringLiteral("Input device changed from %1 to %2.").arg(label(before.deviceUID), label(uid));
}

QList<int> monoChannels(const QList<int>& channels, bool mono, int deviceChannels) {
    const int first = channels.value(0, 1);
    if (mono) return {first};
    // The right channel is the next one up, held to the device's count but never below 2: with 8
    // channels, 3 pairs with 4, and 8 with itself.
    return {first, std::min(first + 1, std::max(2, deviceChannels))};
}

QList<int> withChannel(QList<int> channels, int position, int n) {
    if (position >= 0 && position < channels.size()) channels[position] = n;
    return channels;
}

QString levelCaption() {
    return QStringLiteral("Play a record. The meter should move. ") + brand() +
           QStringLiteral(" opens the device as it is and never changes its sample rate.");
}

QString micPromptText() {
    return PlatformWords::adapt(QStringLiteral("Microphone access is off, so macOS won't let ") + brand() +
                                QStringLiteral(" hear the interface."));
}

}  // namespace groovra
