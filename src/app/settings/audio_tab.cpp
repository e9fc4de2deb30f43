/*
 * Builds the settings page for the track source, the audio input and the three recognition
 * numbers. User edits go out through Station::changeSettings, and refresh() copies the stored
 * source, numbers and status text back into the widgets. The source rows and the input picker are
 * widgets of their own, which refresh() leaves alone. The constructor calls refresh() last,
 * because it uses widgets that must exist by then.
 */
#include "settings/audio_tab.h"

#include "common/audio_picker.h"
#include "platform/platform_words.h"
#include "settings/number_field.h"
#include "settings/serato_rows.h"
#include "settings/settings_view_model.h"
#include "station/station.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace groovra {

namespace {

// A number field on one double of the settings.
NumberField* addNumber(QFormLayout* form, Station& station, double AppSettings::*field, const QString& label,
                       double low, double high, const QString& unit) {
    auto* f = new NumberField(label, 1, low, high, unit);
    form->addRow(label, f);
    // The field is its own context object, so the connection ends with it. The station is captured
    // by reference and must outlive the field.
    QObject::connect(f, &NumberField::edited, f, [&station, field](double v) {
        station.changeSettings([field, v](AppSettings& s) { s.*field = v; });
    });
    return f;
}

}  // namespace

AudioTab::AudioTab(Station& station, QWidget* parent) : SettingsPage(station, parent) {
    QFormLayout* sourceForm = addSection(QStringLiteral("Source"));
    source = new QComboBox;
    source->setAccessibleName(QStringLiteral("Track source"));
    for (const SourceChoice& c : kSourceChoices) source->addItem(PlatformWords::adapt(QLatin1String(c.label)), QLatin1String(c.value));
    sourceForm->addRow(QStringLiteral("Track source"), source);
    // activated fires for a user's choice and not for setCurrentIndex, so refresh() cannot write
    // the setting back.
    connect(source, &QComboBox::activated, this, [this](int i) {
        const QString value = source->itemData(i).toString();
        this->station.changeSettings([value](AppSettings& s) { s.source = value; });
    });
    serato = new SeratoRows(station);
    sourceForm->addRow(serato);

    QFormLayout* inputForm = addSection(QStringLiteral("Input"));
    picker_ = new AudioPicker(station);
    inputForm->addRow(picker_);

    QFormLayout* recognition = addSection(QStringLiteral("Recognition"));
    status = makeCaption(QString());
    recognition->addRow(status);
    // This text is built once here; refresh() does not renew it.
    catalog = makeCaption(catalogCaption(station.view().desk.supportFolder), nullptr, true);
    recognition->addRow(catalog);
    silence = addNumber(recognition, station, &AppSettings::silenceDBFS, QStringLiteral("Skip recognition below"), -90,
                        0, QStringLiteral("dBFS"));
    interval = addNumber(recognition, station, &AppSettings::matchIntervalSeconds,
                         QStringLiteral("Act on a match at most every"), 5, 60, QStringLiteral("s"));
    repeat = addNumber(recognition, station, &AppSettings::ignoreRepeatMinutes,
                       QStringLiteral("Ignore a track that comes back within"), 0, 120, QStringLiteral("min"));
    recognition->addRow(makeCaption(
        QStringLiteral("The last setting is what keeps the outgoing record from flipping back on screen during a blend.")));
    refresh();
}

void AudioTab::refresh() {
    const AppSettings& s = station.settings();
    // findData gives -1 for a stored source that is not among the choices, and setting that index
    // leaves the box with nothing selected.
    const int i = source->findData(s.source);
    if (source->currentIndex() != i) {
        const QSignalBlocker hold(source);
        source->setCurrentIndex(i);
    }
    showText(status, station.status());
    silence->setValue(s.silenceDBFS);
    interval->setValue(s.matchIntervalSeconds);
    repeat->setValue(s.ignoreRepeatMinutes);
}

}  // namespace groovra
