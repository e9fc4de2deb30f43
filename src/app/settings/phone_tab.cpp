/*
 * Builds the page with the phone link and the server's port, and fills it from the station.
 * refresh() passes the station's state through phoneView() and shows the QR code, the link and its
 * copy button only while there is a phone address. The port field stands apart: showEvent() loads
 * it from the settings, and only the Apply button writes it back, through apply().
 */
#include "settings/phone_tab.h"

#include "platform/desktop.h"
#include "settings/phone_view.h"
#include "station/station.h"
#include "style/qr_view.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace groovra {

PhoneTab::PhoneTab(Station& station, QWidget* parent) : SettingsPage(station, parent) {
    QFormLayout* control = addSection(QStringLiteral("Control from your phone"));
    auto* body = new QWidget;
    auto* across = new QHBoxLayout(body);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(16);
    // Starts without a code; refresh(), at the end of the constructor, gives it the link if there
    // is one.
    qr = new QRView(QString(), 170);
    qr->setAccessibleName(QStringLiteral("Phone link QR code"));
    across->addWidget(qr, 0, Qt::AlignTop);
    auto* down = new QVBoxLayout;
    down->setSpacing(8);
    scan = new QLabel(phoneScanText());
    scan->setWordWrap(true);
    down->addWidget(scan);
    link = new QLabel;
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link->setWordWrap(true);
    QFont callout = link->font();
    // Slightly smaller than the text above it: a 10 point font becomes 9.3.
    callout.setPointSizeF(callout.pointSizeF() * 0.93);
    link->setFont(callout);
    down->addWidget(link);
    copy = new QPushButton(QStringLiteral("Copy link"));
    open = new QPushButton(openHereLabel());
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addWidget(open);
    buttons->addStretch(1);
    down->addLayout(buttons);
    reset = new QPushButton(QStringLiteral("Reset the link"));
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    down->addLayout(resetRow);
    down->addWidget(makeCaption(QStringLiteral("The link carries a private key. Without it the control page answers "
                                               "401. Resetting it locks out any phone that has the old link.")));
    down->addStretch(1);
    across->addLayout(down, 1);
    control->addRow(body);
    connect(copy, &QPushButton::clicked, this, [this] { desktop().copyText(this->station.phoneURL()); });
    connect(open, &QPushButton::clicked, this, [this] {
        // This button uses the address for this computer, not the phone's, so refresh() leaves it
        // visible when no phone can connect. An address that is empty or does not parse strictly
        // is not opened.
        const QString address = this->station.localControlURL();
        if (QUrl(address, QUrl::StrictMode).isValid()) desktop().openURL(address);
    });
    connect(reset, &QPushButton::clicked, this, [this] { this->station.resetToken(); });

    portForm = addSection(QStringLiteral("Port"));
    port = new QLineEdit;
    port->setPlaceholderText(QStringLiteral("8788"));
    port->setAccessibleName(QStringLiteral("Port"));
    port->setFixedWidth(90);
    applyPort = new QPushButton(QStringLiteral("Apply"));
    inUse = new QLabel;
    inUse->setForegroundRole(QPalette::PlaceholderText);
    auto* portRow = new QWidget;
    auto* portLayout = new QHBoxLayout(portRow);
    portLayout->setContentsMargins(0, 0, 0, 0);
    portLayout->addWidget(new QLabel(QStringLiteral("Port")));
    portLayout->addWidget(port);
    portLayout->addWidget(applyPort);
    portLayout->addStretch(1);
    portLayout->addWidget(inUse);
    portForm->addRow(portRow);
    // The button is the only way to store the port: Return or leaving the field does nothing, so a
    // half-typed number never reaches the settings.
    connect(applyPort, &QPushButton::clicked, this, &PhoneTab::apply);
    portNote = makeCaption(QString());
    portNote->setForegroundRole(QPalette::WindowText);
    portForm->addRow(portNote);
    portForm->addRow(makeCaption(QStringLiteral("If you change the port, update the URL in your OBS browser source.")));

    refresh();
}


// Leaves the port field alone, so a refresh while the user is typing there does not overwrite the
// number. The port in use has its own label, `inUse`, beside it.
void PhoneTab::refresh() {
    const PhoneView v = phoneView(station.phoneURL(), station.online(), station.port(), station.portNote());
    const bool reachable = !v.phoneURL.isEmpty();
    showText(scan, v.scan);
    // The code is set only when the link differs from the one it holds. Without a phone address it
    // keeps the old one, which does not show because the view is hidden below.
    if (reachable && qr->text() != v.phoneURL) qr->setText(v.phoneURL);
    // A code or link that no phone can open would only send the DJ to the wrong Wi-Fi settings.
    qr->setVisible(reachable);
    link->setVisible(reachable);
    copy->setVisible(reachable);
    showText(link, v.phoneURL);
    showText(inUse, v.inUse);
    showText(portNote, v.portNote);
    portForm->setRowVisible(portNote, !v.portNote.isEmpty());
}

void PhoneTab::apply() {
    const auto chosen = appliedPort(port->text());
    // An entry that appliedPort() does not accept changes no setting and stays in the field for
    // the user to correct.
    if (!chosen) return;
    station.changeSettings([p = *chosen](AppSettings& s) { s.port = p; });
}

void PhoneTab::showEvent(QShowEvent* event) {
    // The stored port replaces whatever was typed but not applied before the tab was left.
    // QString::number() writes plain digits without grouping, so 8788 shows as "8788" in any
    // locale.
    port->setText(QString::number(station.settings().port));
    // The network address may have changed while the tab was away.
    refresh();
    SettingsPage::showEvent(event);
}

}  // namespace groovra
