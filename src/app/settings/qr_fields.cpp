/*
 * Edits the overlay's QR settings in a loop through the Station: a click or an edit writes into
 * the settings, and the Station's change signal runs refresh(), which copies them back into the
 * widgets. Pixels exist only in the fields; qrSizeStored and qrGapStored convert them on the way
 * in, and qrPixels on the way out.
 */
#include "settings/qr_fields.h"

#include "settings/look_view_model.h"
#include "settings/number_field.h"
#include "settings/settings_page.h"
#include "station/station.h"

#include <QCheckBox>
#include <QFormLayout>

namespace groovra {

QRFields::QRFields(Station& station, QWidget* parent) : QWidget(parent), station(station) {
    form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    show = new QCheckBox(QStringLiteral("Show a QR code for the page on the overlay"));
    form->addRow(show);
    connect(show, &QCheckBox::clicked, this,
            [this](bool on) { this->station.changeSettings([on](AppSettings& s) { s.live.qrOn = on; }); });

    size = new NumberField(QStringLiteral("QR code size"), 4, 40, 800, QStringLiteral("px"));
    form->addRow(QStringLiteral("QR code size"), size);
    // The conversion runs inside the change, against the look of the very settings being written,
    // so size and look cannot come from different states.
    connect(size, &NumberField::edited, this, [this](double px) {
        this->station.changeSettings([px](AppSettings& s) { s.live.qrSize = qrSizeStored(px, s.look); });
    });
    gap = new NumberField(QStringLiteral("Gap beside the QR code"), 2, 0, 400, QStringLiteral("px"));
    form->addRow(QStringLiteral("Gap beside the QR code"), gap);
    connect(gap, &NumberField::edited, this, [this](double px) {
        this->station.changeSettings([px](AppSettings& s) { s.live.qrGap = qrGapStored(px, s.look); });
    });

    connect(&station, &Station::changed, this, &QRFields::refresh);
    refresh();
}


void QRFields::refresh() {
    const AppSettings& s = station.settings();
    showChecked(show, s.live.qrOn);
    // Size and gap are hidden while the code is off, but their values below are still kept current
    // for when it returns.
    form->setRowVisible(size, s.live.qrOn);
    form->setRowVisible(gap, s.live.qrOn);
    size->setValue(qrPixels(s.live.qrSize, s.look));
    gap->setValue(qrPixels(s.live.qrGap, s.look));
}

}  // namespace groovra
