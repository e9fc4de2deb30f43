/*
 * Lays out a fixed-width column with a lamp, an input meter and a row of buttons, and keeps the
 * lamp and meter in step with the Station. Its changed signal goes through refresh, which reads
 * both values again, while levelChanged feeds the meter directly. Without a Station the buttons
 * still work and the lamp and meter stay as constructed.
 */
#include "shell/panel_placeholder.h"

#include "common/windows.h"
#include "station/station.h"
#include "style/lamp.h"
#include "style/meter.h"
#include "style/panel_label.h"
#include "style/rack_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace groovra {

PanelPlaceholder::PanelPlaceholder(Station* station, QWidget* parent)
    : QWidget(parent), station(station), lamp(new Lamp(QStringLiteral("off"), 14)), meter(new Meter) {
    setObjectName(QStringLiteral("panel-content"));
    setFixedWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new PanelLabel(QStringLiteral("Groovra")));
    header->addStretch();
    header->addWidget(lamp);
    layout->addLayout(header);
    layout->addWidget(new PanelLabel(QStringLiteral("Input")));
    layout->addWidget(meter);

    auto* footer = new QHBoxLayout;
    const auto button = [footer](const QString& text, auto run) {
        auto* b = new RackButton(text);
        // The button is also the context object, so the connection ends with it.
        QObject::connect(b, &QPushButton::clicked, b, run);
        footer->addWidget(b);
    };
    button(QStringLiteral("Settings"), [] { Windows::shared().show(Windows::Kind::settings); });
    button(QStringLiteral("Help"), [] { Windows::shared().show(Windows::Kind::help); });
    button(QStringLiteral("About"), [] { Windows::shared().show(Windows::Kind::about); });
    // The stretch takes the spare width and sets Quit apart at the far end.
    footer->addStretch();
    button(QStringLiteral("Quit"), [] { QCoreApplication::quit(); });
    layout->addLayout(footer);

    if (station) {
        connect(station, &Station::changed, this, &PanelPlaceholder::refresh);
        connect(station, &Station::levelChanged, meter, &Meter::setLevel);
    }
    // The signals tell only of later changes, so the present values are fetched once here.
    refresh();
}

void PanelPlaceholder::refresh() {
    // Null when no Station was given or it has since been destroyed.
    if (!station) return;
    lamp->setState(station->lamp());
    meter->setLevel(station->level());
}

}  // namespace groovra
