/*
 * Builds the playlist account rows and keeps them in step with the Station. Each service has a
 * status line and one button that signs in or out. The constructor lays out two group boxes and
 * wires the fields, then refresh() fills them and runs again at every Station::changed. Edits go
 * straight to the Station's settings or account store. The client secret takes a separate path:
 * refresh() leaves it alone, and it is read when the section is built, shown or edited.
 */
#include "settings/streaming_section.h"

#include "platform/desktop.h"
#include "platform/platform_words.h"
#include "settings/accounts_view.h"
#include "settings/settings_page.h"
#include "station/station.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace groovra {

namespace {

// These keys name the accounts in every call to the accounts object and in the view lookup. The
// Google client secret is stored under the YouTube key too, so reading and writing it must use the
// same constant.
const QString kTidal = QStringLiteral("tidal");
const QString kSpotify = QStringLiteral("spotify");
const QString kYouTube = QStringLiteral("youtube");

// "<label>", the status line, then the button against the right edge.
QWidget* serviceLine(const QString& label, QLabel** status, QPushButton** button) {
    *status = new QLabel;
    (*status)->setForegroundRole(QPalette::PlaceholderText);
    (*status)->setWordWrap(true);
    (*status)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    *button = new QPushButton;
    // The status takes the room between name and button, so a short line never wraps.
    auto* row = new QWidget;
    // The label, status and button are made without a parent. Adding them to this layout hands
    // them to the row widget, which then owns them; the caller's two pointers only refer to them.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label));
    layout->addWidget(*status, 1);
    layout->addWidget(*button);
    return row;
}

void showServiceRow(QLabel* status, QPushButton* button, const QString& label, const ServiceRowView& v) {
    showText(status, v.status);
    showText(button, v.button);
    // The visible text alone need not say which service a button belongs to, so a disconnecting
    // button gets a spoken name with the service in it, such as "Disconnect TIDAL".
    button->setAccessibleName(v.disconnects ? QStringLiteral("Disconnect ") + label : v.button);
    button->setEnabled(v.enabled);
}

}  // namespace

StreamingSection::StreamingSection(Station& station, QWidget* parent) : QWidget(parent), station(station) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* first = new QGroupBox(QStringLiteral("Streaming playlists"), this);
    // Only this first form is kept as a member, because refresh() and rowShown() need its rows
    // later. The second form stays local to the constructor.
    form = makeForm(first);
    form->addRow(serviceLine(QStringLiteral("TIDAL"), &tidalStatus, &tidal));
    connect(tidal, &QPushButton::clicked, this, [this] { pressed(kTidal); });
    // Starts empty; refresh() supplies the text and hides the whole row while there is nothing to
    // say.
    port = makeCaption(QString());
    port->setForegroundRole(QPalette::WindowText);
    form->addRow(port);
    form->addRow(makeCaption(PlatformWords::adapt("Apple Music asks for permission the first time you press its export "
                                                  "button. Playlists are made in your own account, after a report of "
                                                  "what matched.")));
    column->addWidget(first);

    apps = new QGroupBox(QStringLiteral("Spotify and YouTube, with your own app"), this);
    QFormLayout* appForm = makeForm(apps);
    appForm->addRow(makeCaption(appsIntroText()));
    spotifyID = new QLineEdit;
    spotifyID->setPlaceholderText(spotifyPrompt());
    spotifyID->setAccessibleName(QStringLiteral("Spotify Client ID"));
    appForm->addRow(QStringLiteral("Spotify Client ID"), spotifyID);
    // textEdited fires for typing but not for setText, so refresh() can write the stored ID back
    // into the field without causing another settings change. Inside the lambda, this->station
    // names the member; the plain name would mean the constructor's parameter, which is not
    // captured.
    connect(spotifyID, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.playlistApps.spotifyClientID = text; });
    });
    appForm->addRow(serviceLine(QStringLiteral("Spotify"), &spotifyStatus, &spotify));
    connect(spotify, &QPushButton::clicked, this, [this] { pressed(kSpotify); });
    appForm->addRow(makeCaption(
        QStringLiteral("In your Spotify app, add this Redirect URI exactly: http://127.0.0.1:8788/auth/spotify"),
        nullptr, true));

    googleID = new QLineEdit;
    googleID->setPlaceholderText(QStringLiteral("Paste the Desktop app Client ID from Google Cloud"));
    googleID->setAccessibleName(QStringLiteral("Google Client ID"));
    appForm->addRow(QStringLiteral("Google Client ID"), googleID);
    connect(googleID, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.playlistApps.googleClientID = text; });
    });
    googleSecret = new QLineEdit;
    googleSecret->setEchoMode(QLineEdit::Password);
    googleSecret->setPlaceholderText(PlatformWords::adapt("Paste the client secret. It is kept in your Keychain."));
    googleSecret->setAccessibleName(QStringLiteral("Google client secret"));
    appForm->addRow(QStringLiteral("Google client secret"), googleSecret);
    // Kept in the secret store, not the settings; read back after the write, which trims it.
    connect(googleSecret, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The order matters: the write comes first, so the field then shows what was really
        // stored. The rows are refreshed directly here, because the secret is not part of the
        // settings and its presence may change what the YouTube row offers.
        this->station.accounts().setClientSecret(kYouTube, text);
        showStored(googleSecret, this->station.accounts().clientSecret(kYouTube));
        refresh();
    });
    appForm->addRow(serviceLine(QStringLiteral("YouTube"), &youtubeStatus, &youtube));
    connect(youtube, &QPushButton::clicked, this, [this] { pressed(kYouTube); });
    appForm->addRow(makeCaption(
        QStringLiteral("YouTube allows a new Google project about 10,000 units a day. Finding a track costs 100 and "
                       "adding it 50, so that is roughly two 30-track sets a day. The playlist is made unlisted.")));
    column->addWidget(apps);

    connect(&station, &Station::changed, this, &StreamingSection::refresh);
    // These last steps need every widget to exist, since refresh() uses all the member pointers,
    // and they have no value until the code above has set them.
    showText(googleSecret, station.accounts().clientSecret(kYouTube));
    refresh();
}

bool StreamingSection::rowShown(QWidget* field) const {
    int row = -1;
    QFormLayout::ItemRole role;
    // Finds only widgets placed directly in the first form, such as the port caption. The TIDAL
    // button sits inside a row widget and the Spotify fields in another form, so for those row
    // stays -1 and the answer comes from isVisibleTo, which is false when a parent below this
    // section is hidden.
    form->getWidgetPosition(field, &row, &role);
    return row >= 0 ? form->isRowVisible(row) : field->isVisibleTo(this);
}

void StreamingSection::refresh() {
    const AppSettings& s = station.settings();
    // One copy of the integrations serves all three rows, so they describe the same moment.
    const IntegrationsView view = station.view().integrations;
    const bool ok = station.redirectOK();
    const auto row = [&](const QString& name, const QString& label, QLabel* status, QPushButton* button) {
        // The last argument is true only when the redirect is usable and the account is
        // configured. With ok false it is false for all three services, even for a configured one.
        const AccountView a = view.account(name);
        showServiceRow(status, button, label, serviceRow(label, a.status, a.connected, ok && a.configured));
    };

    row(kTidal, QStringLiteral("TIDAL"), tidalStatus, tidal);
    const QString caption = signInPortCaption(ok, station.port());
    showText(port, caption);
    // Hiding the row rather than just the label also takes its spacing out of the form.
    form->setRowVisible(port, !caption.isEmpty());

    // Hides or shows the whole box; the fields and rows inside are updated either way, so they are
    // current when it appears.
    apps->setVisible(s.playlistApps.show);
    showText(spotifyID, s.playlistApps.spotifyClientID);
    showText(googleID, s.playlistApps.googleClientID);
    row(kSpotify, QStringLiteral("Spotify"), spotifyStatus, spotify);
    row(kYouTube, QStringLiteral("YouTube"), youtubeStatus, youtube);
}

void StreamingSection::showEvent(QShowEvent* event) {
    // Reads the secret again at each show, since refresh() does not and it may have changed while
    // the section was hidden.
    showText(googleSecret, station.accounts().clientSecret(kYouTube));
    QWidget::showEvent(event);
}

void StreamingSection::pressed(const QString& name) {
    // The press goes by the account's state at this moment, not by the button's text. A connected
    // account is disconnected and nothing is opened; otherwise a browser address is opened only if
    // connect() succeeds and returns one that is not empty.
    if (station.view().integrations.account(name).connected) {
        station.accounts().disconnect(name);
        return;
    }
    // A refusal shows in the account's status line.
    if (const Result<QString> address = station.accounts().connect(name); address && !address->isEmpty())
        desktop().openURL(*address);
}

}  // namespace groovra
