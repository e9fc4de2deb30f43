/*
 * Builds the input form and keeps it in step with the station's settings, devices, microphone
 * access and level. A choice by the user becomes a settings edit in choose, setMono or setChannel;
 * the station's changed signal then runs refresh, which works out a new AudioPickerView and shows
 * it. The edits hang on signals that only user action raises, so what refresh writes never returns
 * as an edit. Levels skip this path and go straight to showLevel. The station is held by reference
 * and must outlive the picker's use of it.
 */
#include "common/audio_picker.h"

#include "common/form_parts.h"
#include "station/station.h"
#include "station/station_view.h"
#include "style/meter.h"
#include "support/level_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace groovra {

AudioPicker::AudioPicker(Station& station, QWidget* parent) : QWidget(parent), station(station) {
    form = makeForm(this);
    form->setContentsMargins(0, 0, 0, 0);

    device = new QComboBox(this);
    device->setAccessibleName(QStringLiteral("Input device"));
    form->addRow(QStringLiteral("Input device"), device);
    // Unlike currentIndexChanged, activated is raised by the user's choice alone, not by
    // setCurrentIndex in refresh.
    connect(device, &QComboBox::activated, this, &AudioPicker::choose);
    changeNote = makeCaption(QString(), this);
    form->addRow(changeNote);
    form->setRowVisible(changeNote, false);

    mono = new QCheckBox(QStringLiteral("Mono (one channel)"), this);
    form->addRow(mono);
    connect(mono, &QCheckBox::clicked, this, &AudioPicker::setMono);

    channelRow = new QWidget(this);
    auto* channels = new QHBoxLayout(channelRow);
    channels->setContentsMargins(0, 0, 0, 0);
    firstTitle = new QLabel(channelRow);
    first = new QComboBox(channelRow);
    secondTitle = new QLabel(QStringLiteral("Right"), channelRow);
    second = new QComboBox(channelRow);
    channels->addWidget(firstTitle);
    channels->addWidget(first);
    channels->addSpacing(12);
    channels->addWidget(secondTitle);
    channels->addWidget(second);
    channels->addStretch(1);
    form->addRow(channelRow);
    connect(first, &QComboBox::activated, this, [this](int i) { setChannel(0, i); });
    connect(second, &QComboBox::activated, this, [this](int i) { setChannel(1, i); });

    auto* levelRow = new QWidget(this);
    auto* level = new QHBoxLayout(levelRow);
    level->setContentsMargins(0, 0, 0, 0);
    meter = new Meter(levelRow);
    levelText = makeCaption(QString(), levelRow);
    // makeCaption turns wrapping on. One line, fixed-pitch digits and a fixed width keep the meter
    // beside the text from changing size as the reading changes.
    levelText->setWordWrap(false);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(levelText->font().pointSizeF());
    levelText->setFont(digits);
    levelText->setFixedWidth(70);
    levelText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    level->addWidget(meter, 1);
    level->addWidget(levelText);
    form->addRow(levelRow);
    form->addRow(makeCaption(levelCaption(), this));

    micRow = new QWidget(this);
    auto* mic = new QHBoxLayout(micRow);
    mic->setContentsMargins(0, 0, 0, 0);
    mic->addWidget(makeCaption(micPromptText(), micRow), 1);
    allow = new QPushButton(QStringLiteral("Allow"), micRow);
    mic->addWidget(allow);
    form->addRow(micRow);
    // Access is always granted on this platform; a refusal (only a test double gives one)
    // leaves the row as it is.
    connect(allow, &QPushButton::clicked, this, [this] { this->station.requestMic([](bool) {}); });

    connect(&station, &Station::changed, this, &AudioPicker::refresh);
    connect(&station, &Station::levelChanged, this, &AudioPicker::showLevel);
    refresh();
    showLevel(station.level());
}


// The entries are always 1 to count, so an equal count means an equal list and the box is left
// alone. A rebuild loses the selection, so the caller sets the index afterwards. A count of 0
// empties the box.
void AudioPicker::fillChannels(QComboBox* box, int count) {
    if (box->count() == count) return;
    box->clear();
    for (int n = 1; n <= count; ++n) box->addItem(QString::number(n), n);
}

void AudioPicker::refresh() {
    const AudioPickerView next = audioPickerView(station.settings(), station.devices(), station.micAllowed());
    {
        const QSignalBlocker hold(device);
        // The list is rebuilt only when it differs from the last one shown. The first call always
        // fills it, because the initial view has no choices while a computed one has at least
        // "None".
        if (next.choices != view.choices || device->count() != next.choices.size()) {
            device->clear();
            for (const DeviceChoice& c : next.choices) device->addItem(c.label, c.uid);
        }
        if (device->currentIndex() != next.current) device->setCurrentIndex(next.current);
    }
    form->setRowVisible(mono, next.channelRows);
    form->setRowVisible(channelRow, next.channelRows);
    if (next.channelRows) {
        showChecked(mono, next.mono);
        showText(firstTitle, next.firstTitle);
        const QSignalBlocker holdFirst(first);
        const QSignalBlocker holdSecond(second);
        fillChannels(first, next.deviceChannels);
        fillChannels(second, next.deviceChannels);
        // A stored channel beyond the device's count shows no choice rather than a wrong one.
        first->setCurrentIndex(first->findData(next.first));
        second->setCurrentIndex(second->findData(next.second));
        secondTitle->setVisible(!next.mono);
        second->setVisible(!next.mono);
    }
    form->setRowVisible(micRow, next.micPrompt);
    // Stored last, since the comparison above needs the previous view. choose and setMono read it
    // until the next refresh.
    view = next;
}

void AudioPicker::showLevel(float level) {
    meter->setLevel(level);
    // The qualifier is needed because the member levelText hides the function of that name.
    showText(levelText, groovra::levelText(level, QStringLiteral("--")));
}

void AudioPicker::choose(int index) {
    if (index < 0 || index >= view.choices.size()) return;
    // A copy, because a refresh set off by the edits below replaces view.choices.
    const QString uid = view.choices[index].uid;
    // The entry already chosen changes nothing (a disconnected device keeps its name).
    if (uid == station.settings().deviceUID) return;
    // A choice that stops the capture must not pass unseen.
    showText(changeNote, deviceChangeNote(station.devices(), station.settings(), uid));
    // The note was worded while the settings still held the old device; after the edits both names
    // would be the new one. Once shown, the row stays visible.
    form->setRowVisible(changeNote, true);
    // Two edits, as two assignments: the name first, then the device.
    const QString name = deviceNameFor(station.devices(), uid);
    station.changeSettings([name](AppSettings& s) { s.deviceName = name; });
    station.changeSettings([uid](AppSettings& s) { s.deviceUID = uid; });
}

void AudioPicker::setMono(bool on) {
    // Turning mono on keeps just the first channel, so going back pairs it with its neighbour: on
    // a device with 8 channels, 3 and 7 become 3, then 3 and 4.
    const int count = view.deviceChannels;
    station.changeSettings([on, count](AppSettings& s) { s.channels = monoChannels(s.channels, on, count); });
}

void AudioPicker::setChannel(int position, int index) {
    QComboBox* box = position == 0 ? first : second;
    // The number comes from the item's data, as rows count from 0 and channels from 1: row 2 is
    // channel 3. An index without an item gives 0 and is dropped.
    const int n = box->itemData(index).toInt();
    if (n < 1) return;
    station.changeSettings([position, n](AppSettings& s) { s.channels = withChannel(s.channels, position, n); });
}

}  // namespace groovra
