/*
 * Declares a form section that edits the live part of the station's settings and keeps no copy of
 * them. It holds a reference to the station, so it must not be used once the station is gone. Its
 * own state is the contact job's flag and note, the typing flag and the open question, and
 * refresh() redraws from the first three.
 */
#pragma once

#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

class QRFields;
class Station;
struct LiveSettings;
template <class Part>
class SettingFields;

// The "Live tracklist page" section of the Sets tab: the relay, the page's handle, members,
// the gate, and the download and removal of the sign-ups the relay collected.
class LiveSection : public QGroupBox {
    Q_OBJECT

public:
    explicit LiveSection(Station& station, QWidget* parent = nullptr);
    // Also the slot for the station's changed signal, so it has to cope with being called while
    // the user types.
    void refresh();

    // Empty until the first download or removal has something to say.
    const QString& contactNote() const { return note; }
    // True from the start of a download or removal until finish().
    bool contactBusy() const { return busy; }

    QLineEdit* relayEdit() const { return relay; }
    QLabel* relayNoteLabel() const { return relayNote; }
    QCheckBox* enabledBox() const { return enabled; }
    QLineEdit* handleEdit() const { return handle; }
    QLabel* pageLabel() const { return page; }
    QLabel* statusLabel() const { return status; }
    QRFields* qrFields() const { return qr; }
    QCheckBox* membersBox() const { return members; }
    QCheckBox* shoutoutsBox() const { return shoutouts; }
    QLineEdit* blockedEdit() const { return blocked; }
    QPushButton* testButton() const { return test; }
    QCheckBox* gateBox() const { return gate; }
    QPushButton* downloadButton() const { return download; }
    QPushButton* removeButton() const { return remove; }
    QLabel* contactNoteLabel() const { return contacts; }
    QLabel* notReadyLabel() const { return notReady; }

    // The removal's confirmation while it shows.
    QMessageBox* confirmation() const { return confirm; }

private:
    // Called once, from the constructor, at the point where its rows belong.
    void addMemberRows(const SettingFields<LiveSettings>& live);
    void downloadContacts();
    void askToRemove();
    void removeContacts();
    void finish(const QString& message);

    Station& station;
    QFormLayout* form;
    QString note;
    bool busy = false;
    // True from a keystroke in the handle field until the field is left or the stored handle
    // changes elsewhere.
    bool handleTyped = false;
    QLineEdit* relay;
    QLabel* relayNote;
    QCheckBox* enabled;
    QLineEdit* handle;
    QLabel* page;
    QLabel* status;
    QRFields* qr;
    QCheckBox* members;
    QLabel* membersCaption;
    QCheckBox* shoutouts;
    QLineEdit* blocked;
    QLabel* blockedCaption;
    QPushButton* test;
    QCheckBox* gate;
    QLabel* gateCaption;
    // Holds both contact buttons, so they are hidden and disabled together.
    QWidget* contactRow;
    QPushButton* download;
    QPushButton* remove;
    QLabel* contacts;
    QLabel* notReady;
    QPointer<QMessageBox> confirm;
};

}  // namespace groovra
