/*
 * Builds the two sections of the OBS page once and then keeps them in step with the station. An
 * edit travels from a widget's signal through changeSettings() into the settings; refresh() goes
 * the other way, passing the settings and the link's state through obsView() and writing the
 * result into the widgets. The handlers hang on signals that setting a widget from code does not
 * raise, so what refresh() writes does not come back as an edit. The progress of an add request is
 * kept in the tab itself, not in the settings.
 */
#include "settings/obs_tab.h"

#include "platform/desktop.h"
#include "settings/obs_view.h"
#include "station/station.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace groovra {

OBSTab::OBSTab(Station& station, QWidget* parent) : SettingsPage(station, parent) {
    browserForm = addSection(QStringLiteral("Browser source"));
    overlay = new QLabel;
    overlay->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copy = new QPushButton(QStringLiteral("Copy"));
    browserForm->addRow(spreadRow({overlay}, {copy}));
    // The address is read at the click, so the copy is what the station gives then, not what it
    // gave when the tab was built. `this->station` is the member: plain `station` would name the
    // constructor's parameter, which the lambda does not capture.
    connect(copy, &QPushButton::clicked, this, [this] { desktop().copyText(this->station.overlayURL()); });
    source = makeCaption(QString());
    browserForm->addRow(source);
    portNote = makeCaption(QString());
    portNote->setForegroundRole(QPalette::WindowText);
    browserForm->addRow(portNote);

    QFormLayout* link = addSection(QStringLiteral("OBS link (optional)"));
    enabled = new QCheckBox(QStringLiteral("Start and end sets with OBS"));
    link->addRow(enabled);
    connect(enabled, &QCheckBox::clicked, this,
            [this](bool on) { this->station.changeSettings([on](AppSettings& s) { s.obs.enabled = on; }); });

    host = new QLineEdit;
    host->setPlaceholderText(QStringLiteral("localhost"));
    host->setAccessibleName(QStringLiteral("Host"));
    link->addRow(QStringLiteral("Host"), host);
    connect(host, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.obs.host = text; });
    });

    port = new QLineEdit;
    port->setPlaceholderText(QStringLiteral("4455"));
    port->setAccessibleName(QStringLiteral("Port"));
    link->addRow(QStringLiteral("Port"), port);
    // Stored on Return or on leaving the field, not at each key as the host is: otherwise 4, 44
    // and 445 would each be stored on the way to 4455.
    connect(port, &QLineEdit::editingFinished, this, &OBSTab::commitPort);

    password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("Paste from OBS, Tools, WebSocket Server Settings"));
    password->setAccessibleName(QStringLiteral("Password"));
    link->addRow(QStringLiteral("Password"), password);
    // Each edit goes to the settings, whose store keeps the password in the secret store.
    connect(password, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.obs.password = text; });
    });

    trigger = new QComboBox;
    trigger->setAccessibleName(QStringLiteral("A set starts when OBS starts"));
    for (const TriggerChoice& c : kTriggerChoices) trigger->addItem(QLatin1String(c.label), QLatin1String(c.value));
    link->addRow(QStringLiteral("A set starts when OBS starts"), trigger);
    connect(trigger, &QComboBox::activated, this, [this](int i) {
        const QString value = trigger->itemData(i).toString();
        this->station.changeSettings([value](AppSettings& s) { s.obs.trigger = value; });
    });

    status = new QLabel;
    status->setForegroundRole(QPalette::PlaceholderText);
    link->addRow(spreadRow({new QLabel(QStringLiteral("Status"))}, {status}));
    link->addRow(makeCaption(QStringLiteral(
        "In OBS, open Tools > WebSocket Server Settings and turn the server on. The password is on that screen.")));

    add = new QPushButton(QStringLiteral("Add overlay to OBS"));
    noteText = makeCaption(QString());
    noteText->setWordWrap(false);
    link->addRow(spreadRow({add, noteText}));
    connect(add, &QPushButton::clicked, this, &OBSTab::addOverlay);

    // Comes last because it writes to widgets of both sections, which must exist by now.
    refresh();
}


void OBSTab::refresh() {
    const AppSettings& s = station.settings();
    const OBSView v = obsView(s, station.overlayURL(), station.portNote(), station.obsStatus(),
                              station.view().desk.obsConnected, adding);
    showText(overlay, v.overlayURL);
    showText(source, v.sourceCaption);
    showText(portNote, v.portNote);
    browserForm->setRowVisible(portNote, !v.portNote.isEmpty());

    showChecked(enabled, s.obs.enabled);
    showText(host, s.obs.host);
    // Left alone while the user is typing in it; it commits when they leave.
    if (!port->hasFocus()) showText(port, obsPortText(s.obs.port));
    showText(password, s.obs.password);
    // findData() gives -1 for a stored trigger that is not in the list; the box then shows no
    // entry rather than one that is not set.
    const int i = trigger->findData(s.obs.trigger);
    if (trigger->currentIndex() != i) {
        const QSignalBlocker hold(trigger);
        trigger->setCurrentIndex(i);
    }
    showText(status, v.status);
    add->setEnabled(v.addEnabled);
    showText(noteText, note_);
}

// Return leaves the focus in the field, and refresh() passes over a focused port field, so the
// text is rewritten here whether or not the entry was stored.
void OBSTab::commitPort() {
    const auto value = parseOBSPort(port->text());
    if (value) station.changeSettings([v = *value](AppSettings& s) { s.obs.port = v; });
    // Text that does not read goes back to the stored number.
    showText(port, obsPortText(station.settings().obs.port));
}

void OBSTab::addOverlay() {
    // The button's state dates from the last refresh(), and the link may have dropped since, so
    // both conditions are checked again at the press.
    if (adding || !station.view().desk.obsConnected) return;
    // Set and shown before the request goes out, so that even an answer given at once comes after
    // "Adding..." and replaces it.
    adding = true;
    note_ = QStringLiteral("Adding...");
    refresh();
    QPointer<OBSTab> self(this);
    station.addOverlayToOBS([self](const std::optional<QString>& error) {
        // The answer may arrive after the tab is destroyed; the QPointer is null by then and
        // nothing is touched.
        if (!self) return;
        self->adding = false;
        self->note_ = addOverlayNote(error);
        self->refresh();
    });
}

}  // namespace groovra
