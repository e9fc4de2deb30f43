/*
 * Declares a settings page that keeps pointers to its widgets: the constructor creates them,
 * refresh() fills them, and the private handlers act on what the user does. The accessors hand out
 * those same widgets, which still belong to the page.
 */
#pragma once

#include "settings/settings_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

// The OBS tab: the overlay's browser-source address, the obs-websocket link and
// "Add overlay to OBS".
class OBSTab : public SettingsPage {
    Q_OBJECT

public:
    explicit OBSTab(Station& station, QWidget* parent = nullptr);
    void refresh() override;

    const QString& note() const { return note_; }

    QLabel* overlayLabel() const { return overlay; }
    QPushButton* copyButton() const { return copy; }
    QLabel* sourceCaption() const { return source; }
    QLabel* portNoteLabel() const { return portNote; }
    QCheckBox* enabledBox() const { return enabled; }
    QLineEdit* hostEdit() const { return host; }
    QLineEdit* portEdit() const { return port; }
    QLineEdit* passwordEdit() const { return password; }
    QComboBox* triggerBox() const { return trigger; }
    QLabel* statusLabel() const { return status; }
    QPushButton* addButton() const { return add; }
    QLabel* noteLabel() const { return noteText; }

private:
    void addOverlay();
    void commitPort();

    // Kept as a member, unlike the second section's form, because refresh() shows and hides the
    // port note's row through it.
    QFormLayout* browserForm;
    QLabel* overlay;
    QPushButton* copy;
    QLabel* source;
    QLabel* portNote;
    QCheckBox* enabled;
    QLineEdit* host;
    QLineEdit* port;
    QLineEdit* password;
    QComboBox* trigger;
    QLabel* status;
    QPushButton* add;
    QLabel* noteText;
    // Empty until the first add request, then "Adding...", then its outcome, which stays until the
    // next request.
    QString note_;
    bool adding = false;
};

}  // namespace groovra
