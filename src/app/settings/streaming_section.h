/*
 * A settings widget that displays the Station's playlist accounts and sends edits and presses back
 * to it. Call refresh() to copy the current state into the controls; it can be repeated at will.
 * The accessors lend out child widgets, which Qt's parent chain owns, so callers must not delete
 * them.
 */
#pragma once

#include <QWidget>

class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

class Station;

// The streaming services that receive playlists, on the Sets tab: TIDAL, and Spotify and
// YouTube through apps the DJ registered. Keeps no state of its own.
class StreamingSection : public QWidget {
    Q_OBJECT

public:
    explicit StreamingSection(Station& station, QWidget* parent = nullptr);
    void refresh();

    // Whether the field's row is switched on within this section, even if the section itself is
    // not on screen.
    bool rowShown(QWidget* field) const;

    QGroupBox* appsBox() const { return apps; }
    QLabel* tidalStatusLabel() const { return tidalStatus; }
    QPushButton* tidalButton() const { return tidal; }
    QLabel* portLabel() const { return port; }
    QLineEdit* spotifyIDEdit() const { return spotifyID; }
    QLabel* spotifyStatusLabel() const { return spotifyStatus; }
    QPushButton* spotifyButton() const { return spotify; }
    QLineEdit* googleIDEdit() const { return googleID; }
    QLineEdit* googleSecretEdit() const { return googleSecret; }
    QLabel* youtubeStatusLabel() const { return youtubeStatus; }
    QPushButton* youtubeButton() const { return youtube; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pressed(const QString& service);

    // Held by reference, so the Station must outlive this widget.
    Station& station;
    // The form of the first group box only; the fields for the DJ's own apps are not in it.
    QFormLayout* form;
    QGroupBox* apps;
    QLabel* tidalStatus;
    QPushButton* tidal;
    QLabel* port;
    QLineEdit* spotifyID;
    QLabel* spotifyStatus;
    QPushButton* spotify;
    QLineEdit* googleID;
    QLineEdit* googleSecret;
    QLabel* youtubeStatus;
    QPushButton* youtube;
};

}  // namespace groovra
