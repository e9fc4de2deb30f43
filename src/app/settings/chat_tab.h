/*
 * Declares the chat settings page. The constructor builds the sections and connects their widgets
 * to the settings, and refresh() brings them up to date from the station. The press handlers look
 * up the current sign-in state to decide between connecting and disconnecting. The accessors
 * expose the widgets without giving up ownership.
 */
#pragma once

#include "settings/settings_page.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

class NumberField;
struct ChatSettings;
template <class Part>
class SettingFields;

// The Chat tab: the chat bot on or off, the Twitch and Kick sign-ins, the viewer commands,
// the track posts, the support message and the stream title.
class ChatTab : public SettingsPage {
    Q_OBJECT

public:
    explicit ChatTab(Station& station, QWidget* parent = nullptr);
    void refresh() override;

    // The sections after the first, in their order.
    const QList<QGroupBox*>& sections() const { return boxes; }
    // True if both the field's row and its section are visible relative to this page, so it gives
    // a useful answer before the window is shown.
    bool rowShown(QWidget* field) const;

    QCheckBox* enabledBox() const { return enabled; }
    QLabel* twitchStatusLabel() const { return twitchStatus; }
    QPushButton* twitchButton() const { return twitchMain; }
    QPushButton* twitchOpenButton() const { return twitchOpen; }
    QLabel* kickStatusLabel() const { return kickStatus; }
    QPushButton* kickButton() const { return kickMain; }
    QLabel* kickPortLabel() const { return kickPort; }
    QCheckBox* commandsBox() const { return commandsOn; }
    // The index follows the command table in the source file: 0 is the current track and 4 the
    // support message. QList::at needs an index within the list.
    QLineEdit* commandEdit(int i) const { return commands.at(i); }
    QCheckBox* autoPostBox() const { return autoPost; }
    QLineEdit* templateEdit() const { return postTemplate; }
    NumberField* cooldownField() const { return cooldown; }
    QCheckBox* correctionBox() const { return correction; }
    QCheckBox* linksBox() const { return links; }
    QComboBox* buyLinkBox() const { return buyLink; }
    QLineEdit* supportMessageEdit() const { return supportMessage; }
    QLineEdit* supportLinkEdit() const { return supportLink; }
    QCheckBox* supportTimerBox() const { return supportOn; }
    NumberField* supportMinutesField() const { return supportMinutes; }
    QPushButton* postNowButton() const { return postNow; }
    QCheckBox* titleBox() const { return titleOn; }
    QLineEdit* titleEdit() const { return titleTemplate; }
    QLabel* permissionLabel() const { return permission; }

private:
    QFormLayout* section(const QString& title);
    void addAccounts();
    void addPosts(const SettingFields<ChatSettings>& chat);
    void addSupport(const SettingFields<ChatSettings>& chat);
    void twitchPressed();
    void kickPressed();

    // Holds the sections that appear only while chat is on; the first section, with the switch
    // itself, is not among them.
    QList<QGroupBox*> boxes;
    // The forms are kept because rows are shown and hidden through them, and rowShown() searches
    // them.
    QFormLayout* twitchForm;
    QFormLayout* kickForm;
    QFormLayout* commandForm;
    QFormLayout* postForm;
    QFormLayout* supportForm;
    QFormLayout* titleForm;
    QCheckBox* enabled;
    QLabel* twitchStatus;
    QPushButton* twitchMain;
    QPushButton* twitchOpen;
    // What the Twitch open button leads to. refresh() replaces it, and while it is empty a press
    // does nothing.
    QString openAddress;
    QLabel* kickStatus;
    QPushButton* kickMain;
    QLabel* kickPort;
    QCheckBox* commandsOn;
    // One edit per row of the command table, in the same order.
    QList<QLineEdit*> commands;
    QCheckBox* autoPost;
    QLineEdit* postTemplate;
    QLabel* fieldsCaption;
    NumberField* cooldown;
    QCheckBox* correction;
    QCheckBox* links;
    QComboBox* buyLink;
    QLineEdit* supportMessage;
    QLineEdit* supportLink;
    QCheckBox* supportOn;
    NumberField* supportMinutes;
    QLabel* supportCaption;
    QPushButton* postNow;
    QCheckBox* titleOn;
    QLineEdit* titleTemplate;
    QLabel* permission;
};

}  // namespace groovra
