#include "settings/streaming_section.h"

#include "platform/desktop.h"
#include "platform/platform_words.h"
#include "settings/accounts_view.h"
#include "settings/settings_page.h"
#include "station/station.h"
#include "station/station_services.h"
#include "streaming/streaming_service.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace groovra {

namespace {

QString words(const char* text) { return PlatformWords::adapt(QString::fromUtf8(text)); }

// "<label>", the status line, then the button against the right edge.
QWidget* serviceLine(const QString& label, QLabel** status, QPushButton** button) {
    *status = new QLabel;
    (*status)->setForegroundRole(QPalette::PlaceholderText);
    (*status)->setWordWrap(true);
    (*status)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    *button = new QPushButton;
    // The status takes the room between name and button, so a short line never wraps.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label));
    layout->addWidget(*status, 1);
    layout->addWidget(*button);
    return row;
}

void showRow(QLabel* status, QPushButton* button, const QString& label, const ServiceRowView& v) {
    showText(status, v.status);
    showText(button, v.button);
    button->setAccessibleName(v.disconnects ? QStringLiteral("Disconnect ") + label : v.button);
    button->setEnabled(v.enabled);
}

}  // namespace

StreamingSection::StreamingSection(Station& station, QWidget* parent) : QWidget(parent), station(station) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* first = new QGroupBox(QStringLiteral("Streaming playlists"), this);
    form = makeForm(first);
    form->addRow(serviceLine(QStringLiteral("TIDAL"), &tidalStatus, &tidal));
    connect(tidal, &QPushButton::clicked, this, [this] { pressed(QStringLiteral("tidal")); });
    port = makeCaption(QString());
    port->setForegroundRole(QPalette::WindowText);
    form->addRow(port);
    form->addRow(makeCaption(words("Apple Music asks for permission the first time you press its export button. "
                                   "Playlists are made in your own account, after a report of what matched.")));
    column->addWidget(first);

    apps = new QGroupBox(QStringLiteral("Spotify and YouTube, with your own app"), this);
    QFormLayout* appForm = makeForm(apps);
    appForm->addRow(makeCaption(appsIntroText()));
    spotifyID = new QLineEdit;
    spotifyID->setPlaceholderText(spotifyPrompt());
    spotifyID->setAccessibleName(QStringLiteral("Spotify Client ID"));
    appForm->addRow(QStringLiteral("Spotify Client ID"), spotifyID);
    connect(spotifyID, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.playlistApps.spotifyClientID = text; });
    });
    appForm->addRow(serviceLine(QStringLiteral("Spotify"), &spotifyStatus, &spotify));
    connect(spotify, &QPushButton::clicked, this, [this] { pressed(QStringLiteral("spotify")); });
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
    googleSecret->setPlaceholderText(words("Paste the client secret. It is kept in your Keychain."));
    googleSecret->setAccessibleName(QStringLiteral("Google client secret"));
    appForm->addRow(QStringLiteral("Google client secret"), googleSecret);
    // Kept in the secret store, not the settings; read back after the write, which trims it.
    connect(googleSecret, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.setGoogleClientSecret(text);
        showStored(googleSecret, this->station.googleClientSecret());
        refresh();
    });
    appForm->addRow(serviceLine(QStringLiteral("YouTube"), &youtubeStatus, &youtube));
    connect(youtube, &QPushButton::clicked, this, [this] { pressed(QStringLiteral("youtube")); });
    appForm->addRow(makeCaption(
        QStringLiteral("YouTube allows a new Google project about 10,000 units a day. Finding a track costs 100 and "
                       "adding it 50, so that is roughly two 30-track sets a day. The playlist is made unlisted.")));
    column->addWidget(apps);

    connect(&station, &Station::changed, this, &StreamingSection::refresh);
    showText(googleSecret, station.googleClientSecret());
    refresh();
}

bool StreamingSection::rowShown(QWidget* field) const {
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(field, &row, &role);
    return row >= 0 ? form->isRowVisible(row) : field->isVisibleTo(this);
}

void StreamingSection::refresh() {
    const AppSettings& s = station.settings();
    StationServices& services = station.services();
    const bool ok = station.redirectOK();

    showRow(tidalStatus, tidal, QStringLiteral("TIDAL"),
            serviceRow(QStringLiteral("TIDAL"), services.tidal->statusText(), services.tidal->connected(), ok));
    const QString caption = signInPortCaption(ok, station.port());
    showText(port, caption);
    form->setRowVisible(port, !caption.isEmpty());

    apps->setVisible(s.playlistApps.show);
    showText(spotifyID, s.playlistApps.spotifyClientID);
    showText(googleID, s.playlistApps.googleClientID);
    const AppSignInService& sp = *services.spotify;
    const AppSignInService& yt = *services.youtube;
    showRow(spotifyStatus, spotify, QStringLiteral("Spotify"),
            serviceRow(QStringLiteral("Spotify"), sp.statusText(), sp.connected(), ok && sp.configured()));
    showRow(youtubeStatus, youtube, QStringLiteral("YouTube"),
            serviceRow(QStringLiteral("YouTube"), yt.statusText(), yt.connected(), ok && yt.configured()));
}

void StreamingSection::showEvent(QShowEvent* event) {
    showText(googleSecret, station.googleClientSecret());
    QWidget::showEvent(event);
}

void StreamingSection::pressed(const QString& service) {
    StationServices& services = station.services();
    const bool connected = service == QLatin1String("tidal")     ? services.tidal->connected()
                           : service == QLatin1String("spotify") ? services.spotify->connected()
                                                                 : services.youtube->connected();
    if (connected) {
        if (service == QLatin1String("tidal"))
            services.tidal->disconnect();
        else
            (service == QLatin1String("spotify") ? services.spotify : services.youtube)->disconnect();
        return;
    }
    if (const std::optional<QString> address = station.signInAddress(service)) desktop().openURL(*address);
}

}  // namespace groovra
