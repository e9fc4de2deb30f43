// Audio supervision: opening the input, the silence gate, the tick and the status texts.
#include "station/station.h"
#include "station/station_services.h"
#include "identify/serato_source.h"

#include "identify/audio_devices.h"
#include "model/brand.h"
#include "platform/platform_words.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace groovra {

// Reopens the input from scratch: it stops the capture, then checks permission, the chosen device
// and its channels in turn. A check that fails leaves the capture stopped and its reason in
// deviceProblem, which refreshStatus puts ahead of the other texts.
void Station::startAudio() {
    if (!audioEnabled) return;
    capture_->stop();
    // Set before the checks, so a failed attempt counts too and onTick waits more than 3 seconds
    // before it tries again.
    lastRestart = systemClock().monoNow();
    publish(micAllowed_, microphone_->authorized());
    if (!micAllowed_) {
        deviceProblem = PlatformWords::adapt(QStringLiteral(
            "Microphone access is off. Allow it in System Settings > Privacy & Security > Microphone."));
        return;
    }
    publish(devices_, AudioDevices::inputs(*audio_));
    if (settings_.deviceUID.isEmpty()) {
        deviceProblem = QStringLiteral("Pick an input device in Settings.");
        return;
    }
    const auto device = std::find_if(devices_.begin(), devices_.end(),
                                      [&](const InputDevice& d) { return d.uid == settings_.deviceUID; });
    if (device == devices_.end()) {
        // A sound server that is gone takes every device with it: name the server instead.
        if (const QString why = audio_->unavailable(); !why.isEmpty()) {
            deviceProblem = why.left(1).toUpper() + why.mid(1) + QStringLiteral(". Waiting for it.");
            return;
        }
        const QString name = settings_.deviceName.isEmpty() ? QStringLiteral("The input device") : settings_.deviceName;
        deviceProblem = name + QStringLiteral(" is disconnected. Waiting for it.");
        return;
    }
    const InputDevice dev = *device;
    std::vector<int> indexes;
    for (int number : settings_.channels) {
        // Settings count channels from 1 and the capture from 0. With channels 2 and 3 on a device
        // of 2 inputs, 2 becomes index 1 and 3 is dropped.
        if (number >= 1 && number <= dev.channels) indexes.push_back(number - 1);
    }
    if (indexes.empty()) {
        deviceProblem = QStringLiteral("%1 has %2 inputs. Pick channels in Settings.").arg(dev.name, QString::number(dev.channels));
        return;
    }
    // The capture is stopped before the station goes, so the feed never outlives it.
    capture_->onAudio = [this](std::vector<float> samples, double rate, float level) {
        feed(std::move(samples), rate, level);
    };
    try {
        capture_->start(dev.id, indexes);
    } catch (const Error& e) {
        deviceProblem = e.message();
        log(QStringLiteral("Audio: ") + e.message());
        updateGate();
        return;
    }
    deviceProblem.clear();
    QStringList numbers;
    for (int number : settings_.channels) numbers << QString::number(number);
    publish(deviceLabel_, dev.name + QStringLiteral(", input ") + numbers.join(u'/'));
    // The name is kept so that the message above can still name the device once it is gone from
    // the list. Comparing first avoids a settings change on each reopen.
    if (settings_.deviceName != dev.name) {
        changeSettings([name = dev.name](AppSettings& s) { s.deviceName = name; });
    }
    log(QStringLiteral("Listening to %1 at %2 Hz").arg(deviceLabel_, QString::number(qint64(capture_->sampleRate()))));
    updateGate();
}

// The gate is copied under the lock, which is released before the recognizer runs. With a
// threshold of -50, a block at -60 marks the gate quiet and is dropped, while one at exactly -50
// passes. The quiet flag is updated even while the gate is closed.
void Station::feed(std::vector<float> samples, double rate, float level) {
    bool open = false;
    float silence = 0;
    {
        std::lock_guard guard(gateLock);
        open = gate.open;
        silence = gate.silence;
        gate.quiet = silence > level;
    }
    if (open && level >= silence) recognizer_->feed(std::move(samples), rate);
}

// The feed reads these copies, not the settings and flags behind them, so a change to listening_,
// online_ or the silence threshold needs this call before it affects the audio.
void Station::updateGate() {
    std::lock_guard guard(gateLock);
    gate.open = listening_ && (online_ || !services_->recognition->needsNetwork());
    gate.silence = float(settings_.silenceDBFS);
}

// The level goes out on any tick where it changed; the rest runs on every fifth tick. A stopped
// capture counts as -120, so the meter drops instead of holding its last value.
void Station::onTick() {
    ++tick;
    const float lvl = capture_->running() ? capture_->level() : -120.0f;
    if (lvl != level_) {
        level_ = lvl;
        Q_EMIT levelChanged(lvl);
    }
    if (tick % 5 != 0) return;

    const MonoTime mono = systemClock().monoNow();
    // The pause since the last restart gives a newly opened device time to deliver audio before
    // the check below can call it stalled. Without it, the input could be reopened over and over.
    if (audioEnabled && micAllowed_ && !settings_.deviceUID.isEmpty() && mono - lastRestart > 3) {
        if (!capture_->running()) {
            startAudio();
        } else if (mono - capture_->last() > 3) {
            log(QStringLiteral("No audio from the device for 3 seconds. Reopening it."));
            startAudio();
        } else {
            const auto device = std::find_if(devices_.begin(), devices_.end(),
                                              [&](const InputDevice& d) { return d.uid == settings_.deviceUID; });
            if (device != devices_.end()) {
                const double rate = AudioDevices::sampleRate(device->id, *audio_);
                // A rate of zero or below gives nothing to compare with, so it does not cause a
                // reopen.
                if (rate > 0 && rate != capture_->sampleRate()) {
                    log(QStringLiteral("Device sample rate went from %1 to %2 Hz (changed outside %3). Reopening.")
                            .arg(QString::number(qint64(capture_->sampleRate())), QString::number(qint64(rate)),
                                 QLatin1String(Brand::displayName)));
                    startAudio();
                }
            }
        }
    }
    // Runs after the restart above, so a deviceProblem set or cleared there shows in this same
    // pass.
    refreshStatus();
    integrationsTick();
    if (setActive_ != setlog_->active()) publish(setActive_, setlog_->active());
    sendState();
}

// The first condition that holds gives the text, so the order is the priority: with listening off
// and the network down it reads "paused". The recognizer's own status shows only when nothing else
// applies.
void Station::refreshStatus() {
    QString text;
    bool quiet = false;
    {
        std::lock_guard guard(gateLock);
        quiet = gate.quiet;
    }
    if (!deviceProblem.isEmpty())
        text = deviceProblem;
    else if (!listening_)
        text = QStringLiteral("paused");
    else if (!online_ && services_->recognition->needsNetwork())
        text = QStringLiteral("No internet. Recognition is paused. Manual entry still works.");
    else if (!indexing.idle())
        text = QStringLiteral("Indexing the catalogue: %1 of %2")
                   .arg(QString::number(indexing.done), QString::number(indexing.total));
    else if (quiet)
        text = QStringLiteral("quiet");
    else
        text = recogStatus;
    if (text != status_) publish(status_, text);
}

// A track still within its screen time wins even when listening is off.
QString Station::lamp() const {
    if (onScreenUntil_ && *onScreenUntil_ > now()) return QStringLiteral("groovra");
    if (!listening_) return QStringLiteral("off");
    // A stopped capture turns the lamp off only if audio is enabled and the source is not
    // "serato". A running Serato source with a status text keeps it on stand-by.
    if (settings_.source != u"serato" && !capture_->running() && audioEnabled &&
        (!services_->serato->running() || seratoStatus_.isEmpty()))
        return QStringLiteral("off");
    return QStringLiteral("stand_by");
}

QString Station::inputLine() const {
    QStringList parts;
    if (!seratoStatus_.isEmpty()) {
        QString part = seratoStatus_;
        if (!settings_.serato.ignoredDecks.isEmpty()) {
            // Sorted as a copy, because this method is const and the order in the settings must
            // stay as it is.
            QList<int> decks = settings_.serato.ignoredDecks;
            std::sort(decks.begin(), decks.end());
            QStringList numbers;
            for (int d : decks) numbers << QString::number(d);
            part += QStringLiteral(", not deck ") + numbers.join(QStringLiteral(", "));
        }
        parts << part;
    }
    if (settings_.source != u"serato" && capture_->running()) {
        // deviceLabel_ already ends in its channels, so "Mixer, input 1/2" is cut back to "Mixer"
        // before they are added again in words, giving "Mixer, inputs 1 and 2, 48 kHz".
        const qsizetype cut = deviceLabel_.indexOf(QStringLiteral(", input "));
        const QString name = cut < 0 ? deviceLabel_ : deviceLabel_.left(cut);
        QStringList numbers;
        for (int n : settings_.channels) numbers << QString::number(n);
        const QString channels = settings_.channels.size() == 1
                                     ? QStringLiteral("input ") + numbers.first()
                                     : QStringLiteral("inputs ") + numbers.join(QStringLiteral(" and "));
        const double khz = capture_->sampleRate() / 1000.0;
        // Whole rates lose the decimal: 48000 Hz gives "48" and 44100 Hz gives "44.1".
        const QString rate = khz == std::floor(khz) ? QString::number(qint64(khz)) : QString::number(khz, 'f', 1);
        parts << name + QStringLiteral(", ") + channels + QStringLiteral(", ") + rate + QStringLiteral(" kHz");
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

void Station::devicesChanged() {
    publish(devices_, AudioDevices::inputs(*audio_));
    const bool present = std::any_of(devices_.begin(), devices_.end(),
                                     [&](const InputDevice& d) { return d.uid == settings_.deviceUID; });
    // Acts only when the two disagree. A chosen device that appears while the capture is stopped
    // gets opened; one that vanishes while it runs makes startAudio stop the capture and record
    // the reason. Otherwise a change to some other device leaves the running input alone.
    if (present != capture_->running()) startAudio();
}

void Station::setOnline(bool online) {
    // Marked before the early return, so a first report that changes nothing still counts, and a
    // later loss reads "Network lost."
    const bool first = !std::exchange(pathHeard, true);
    if (online_ == online) return;
    publish(online_, online);
    // A catalogue on this computer keeps naming records; only a networked service pauses.
    const bool networked = services_->recognition->needsNetwork();
    // At start there was no network to lose.
    const QString gone = first ? QStringLiteral("No network.") : QStringLiteral("Network lost.");
    if (networked)
        log(online ? QStringLiteral("Network is back. Recognition resumes.") : gone + QStringLiteral(" Recognition paused."));
    else
        log(online ? QStringLiteral("Network is back.") : gone + QStringLiteral(" Recognition goes on from the local catalogue."));
    if (online && networked) {
        recognizer_->reset();
        recogStatus = QStringLiteral("listening");
    }
    // Comes after online_ has its new value, which the gate depends on, and after the reset, so
    // audio let in by the reopened gate meets a recognizer that has already been reset.
    updateGate();
}

// The answer may come after the station is gone, so the pointer is checked before use. The
// completion, if there is one, is called either way, and after startAudio when access was granted.
void Station::requestMic(std::function<void(bool)> completion) {
    const QPointer<Station> self(this);
    microphone_->request(this, [self, completion = std::move(completion)](bool granted) {
        if (self) {
            self->publish(self->micAllowed_, granted);
            if (granted) self->startAudio();
        }
        if (completion) completion(granted);
    });
}

}  // namespace groovra
