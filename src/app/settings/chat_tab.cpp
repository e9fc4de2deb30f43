/*
 * Builds the chat settings page and wires it both ways to the station. Edits pass through small
 * helper lambdas into Station::changeSettings, which writes one ChatSettings member at a time. In
 * the other direction refresh() reads the settings and the published account state, has chatView,
 * twitchView and kickView work out what to show, and applies the result to texts, rows and
 * sections. The two sign-in buttons go to the station's accounts instead of the settings. The
 * constructor has to create all widgets before its closing refresh().
 */
#include "settings/chat_tab.h"

#include "model/field_lengths.h"
#include "platform/desktop.h"
#include "settings/accounts_view.h"
#include "settings/number_field.h"
#include "station/station.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace groovra {

namespace {

// The keys under which both sign-ins are looked up in the published view and passed to connect and
// disconnect.
const QString kTwitch = QStringLiteral("twitch");
const QString kKick = QStringLiteral("kick");

using ChatField = QString ChatSettings::*;

// Describes one command field: the label serves as form label and accessible name, the member
// pointer says which setting it edits, and the prompt is the placeholder.
struct CommandRow {
    const char* label;
    ChatField field;
    const char* prompt;
};
// The order counts. The constructor appends one edit per row to the commands list, and refresh()
// pairs commands[i] with kCommands[i], so both must stay the same length and in the same order.
const CommandRow kCommands[] = {
    {"Current track", &ChatSettings::cmdID, "!id"},
    {"Current track, second name", &ChatSettings::cmdTrack, "!track"},
    {"Previous track", &ChatSettings::cmdLast, "!last"},
    {"Live tracklist link", &ChatSettings::cmdTracklist, "!tracklist"},
    {"Support message", &ChatSettings::cmdSupport, "!support"},
};

QLabel* statusLine() {
    auto* label = new QLabel;
    label->setWordWrap(true);
    // The sign-in code is read off here and typed elsewhere.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Hides the whole form row, its label included; hiding the field alone would leave the label
// standing.
void showRow(QFormLayout* form, QWidget* field, bool on) { form->setRowVisible(field, on); }

}  // namespace

ChatTab::ChatTab(Station& station, QWidget* parent) : SettingsPage(station, parent) {
    // Wraps an edit of the chat part into an edit of the whole settings. The helpers below copy
    // this lambda by value into their slots, because the slots run long after the constructor's
    // locals are gone.
    const auto write = [this](std::function<void(ChatSettings&)> edit) {
        this->station.changeSettings([edit = std::move(edit)](AppSettings& s) { edit(s.chat); });
    };
    // Uses clicked, which setChecked does not emit, so loading a value in refresh() does not count
    // as an edit.
    const auto toggle = [this, write](const QString& text, bool ChatSettings::*field) {
        auto* box = new QCheckBox(text);
        connect(box, &QCheckBox::clicked, this, [write, field](bool on) { write([field, on](ChatSettings& c) { c.*field = on; }); });
        return box;
    };
    // Uses textEdited, which fires for the user's typing but not for setText. Each keystroke is
    // written at once; there is no separate apply step.
    const auto textField = [this, write](const QString& name, const QString& prompt, ChatField field) {
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(prompt);
        edit->setAccessibleName(name);
        connect(edit, &QLineEdit::textEdited, this,
                [write, field](const QString& text) { write([field, text](ChatSettings& c) { c.*field = text; }); });
        return edit;
    };
    // The arguments run label, step, low, high and then the member to write. The unit is left
    // blank, since the row labels already name seconds or minutes.
    const auto numberField = [this, write](const QString& label, double step, double low, double high,
                                           double ChatSettings::*field) {
        auto* number = new NumberField(label, step, low, high, QString());
        connect(number, &NumberField::edited, this,
                [write, field](double v) { write([field, v](ChatSettings& c) { c.*field = v; }); });
        return number;
    };
    // Adds the new box to the list that refresh() shows or hides as one. The first section calls
    // addSection directly to stay out of that list, or switching chat off would hide the switch
    // that turns it on again.
    const auto section = [this](const QString& title) {
        QGroupBox* box = nullptr;
        QFormLayout* form = addSection(title, &box);
        boxes << box;
        return form;
    };

    // Chat.
    QFormLayout* first = addSection(QStringLiteral("Chat"));
    enabled = toggle(QStringLiteral("Twitch and Kick chat"), &ChatSettings::enabled);
    first->addRow(enabled);
    first->addRow(makeCaption(QStringLiteral("Off means nothing is read from or posted to any chat.")));

    // Twitch.
    twitchForm = section(QStringLiteral("Twitch"));
    twitchStatus = statusLine();
    twitchForm->addRow(twitchStatus);
    twitchMain = new QPushButton;
    twitchOpen = new QPushButton;
    twitchForm->addRow(spreadRow({twitchMain, twitchOpen}));
    twitchForm->addRow(makeCaption(QStringLiteral("Groovra reads commands in your channel and posts as you. Your "
                                                  "password never passes through Groovra.")));
    connect(twitchMain, &QPushButton::clicked, this, &ChatTab::twitchPressed);
    // The address is read when the button is pressed, not when the slot is made, so it is the one
    // the last refresh() stored.
    connect(twitchOpen, &QPushButton::clicked, this, [this] {
        if (!openAddress.isEmpty()) desktop().openURL(openAddress);
    });

    // Kick.
    kickForm = section(QStringLiteral("Kick"));
    kickStatus = statusLine();
    kickForm->addRow(kickStatus);
    kickMain = new QPushButton;
    kickForm->addRow(spreadRow({kickMain}));
    kickPort = makeCaption(QString());
    // Drawn in the normal text colour, so this notice stands out from the plain captions.
    kickPort->setForegroundRole(QPalette::WindowText);
    kickForm->addRow(kickPort);
    kickForm->addRow(makeCaption(QStringLiteral("Kick sign-in and chat commands go through the live page relay, so "
                                                "set its address on the Sets tab first.")));
    connect(kickMain, &QPushButton::clicked, this, &ChatTab::kickPressed);

    // Commands.
    commandForm = section(QStringLiteral("Commands"));
    commandsOn = toggle(QStringLiteral("Answer commands"), &ChatSettings::commandsOn);
    commandForm->addRow(commandsOn);
    // The loop fills the commands list in table order, which refresh() relies on.
    for (const CommandRow& row : kCommands) {
        QLineEdit* edit = textField(QLatin1String(row.label), QLatin1String(row.prompt), row.field);
        commands << edit;
        commandForm->addRow(QLatin1String(row.label), edit);
    }

    // Post each track.
    postForm = section(QStringLiteral("Post each track"));
    autoPost = toggle(QStringLiteral("Post new tracks to chat"), &ChatSettings::autoPost);
    postForm->addRow(autoPost);
    postTemplate = textField(QStringLiteral("Track post message"),
                             QStringLiteral("Now playing: {artist} / {title} | {buy_link}"), &ChatSettings::template_);
    postForm->addRow(QStringLiteral("Message"), postTemplate);
    fieldsCaption = makeCaption(QStringLiteral(
        "Fields: {artist} {title} {label} {year} {dj} {show} {buy_link} {support_link} {tracklist_link}"));
    postForm->addRow(fieldsCaption);
    // Steps by 5 within 10 to 600 seconds.
    cooldown = numberField(QStringLiteral("Seconds between track posts"), 5, 10, 600, &ChatSettings::cooldown);
    postForm->addRow(QStringLiteral("Seconds between track posts"), cooldown);
    correction = toggle(QStringLiteral("Post a correction when a posted track is fixed"), &ChatSettings::correctionPost);
    postForm->addRow(correction);
    links = toggle(QStringLiteral("Links in chat messages"), &ChatSettings::links);
    postForm->addRow(links);
    buyLink = new QComboBox;
    buyLink->setAccessibleName(QStringLiteral("Where {buy_link} goes"));
    for (const BuyLinkChoice& c : kBuyLinkChoices) buyLink->addItem(QLatin1String(c.shown), QLatin1String(c.stored));
    postForm->addRow(QStringLiteral("Where {buy_link} goes"), buyLink);
    // Stores the item's data, not its shown text, so a label can be reworded without touching
    // saved settings. activated is silent when refresh() moves the index.
    connect(buyLink, &QComboBox::activated, this, [this, write](int i) {
        const QString value = buyLink->itemData(i).toString();
        write([value](ChatSettings& c) { c.buyLink = value; });
    });
    postForm->addRow(makeCaption(
        QStringLiteral("Some channels block links. Switch them off here and the link fields are left out.")));

    // Support the DJ.
    supportForm = section(QStringLiteral("Support the DJ"));
    supportMessage = textField(QStringLiteral("Support message text"), QStringLiteral("Support the show:"),
                               &ChatSettings::supportMessage);
    supportForm->addRow(QStringLiteral("Message"), supportMessage);
    supportLink = textField(QStringLiteral("Link (tip jar, merch, mailing list)"),
                            QStringLiteral("Paste a link, https://..."), &ChatSettings::supportLink);
    supportForm->addRow(QStringLiteral("Link (tip jar, merch, mailing list)"), supportLink);
    supportOn = toggle(QStringLiteral("Post it on a timer"), &ChatSettings::supportOn);
    supportForm->addRow(supportOn);
    supportMinutes = numberField(QStringLiteral("Minutes between posts"), 5, 5, 240, &ChatSettings::supportMinutes);
    supportForm->addRow(QStringLiteral("Minutes between posts"), supportMinutes);
    supportCaption = makeCaption(QStringLiteral("A turn is skipped when chat has been quiet since the last one, and "
                                                "it never follows a track post by less than 2 minutes."));
    supportForm->addRow(supportCaption);
    postNow = new QPushButton(QStringLiteral("Post now"));
    supportForm->addRow(spreadRow({postNow}));
    // Runs the station's support action directly; no setting is changed.
    connect(postNow, &QPushButton::clicked, this, [this] { this->station.perform(QStringLiteral("support")); });

    // Stream title.
    titleForm = section(QStringLiteral("Stream title"));
    titleOn = toggle(QStringLiteral("Update the stream title with each track"), &ChatSettings::titleOn);
    titleForm->addRow(titleOn);
    titleTemplate = textField(QStringLiteral("Title"), QStringLiteral("{show} with {dj} | Now: {artist} / {title}"),
                              &ChatSettings::titleTemplate);
    titleForm->addRow(QStringLiteral("Title"), titleTemplate);
    // Both templates share one limit. QLineEdit cuts text beyond it, whether typed or set by code.
    for (QLineEdit* edit : {postTemplate, titleTemplate}) edit->setMaxLength(int(FieldLength::chatTemplate));
    permission = makeCaption(QStringLiteral(
        "Twitch needs one more permission for this. Disconnect and connect Twitch again."));
    permission->setForegroundRole(QPalette::WindowText);
    titleForm->addRow(permission);

    // Must stay last: refresh() uses the widgets of all the sections above.
    refresh();
}

// Tells whether a field would show on this page, even while the page itself is hidden. It looks
// for the form that holds the field, then needs both the row and its section to be visible. For
// example, with chat off a command field counts as hidden because its section is, whatever the
// state of its row.
bool ChatTab::rowShown(QWidget* field) const {
    for (QFormLayout* form : {twitchForm, kickForm, commandForm, postForm, supportForm, titleForm}) {
        // getWidgetPosition leaves the row at -1 when the form does not hold the field, and the
        // search moves on to the next form.
        int row = -1;
        QFormLayout::ItemRole role;
        form->getWidgetPosition(field, &row, &role);
        if (row >= 0) return form->isRowVisible(row) && form->parentWidget()->isVisibleTo(this);
    }
    // Reached by widgets that sit directly in none of the six forms, such as the main chat switch.
    return field->isVisibleTo(this);
}

// Loads settings and account state into the widgets. It works out all visibility anew on each
// call, so it can run at any time after construction and in any state.
void ChatTab::refresh() {
    const ChatSettings& c = station.settings().chat;
    const IntegrationsView view = station.view().integrations;
    // The sign-ins from the accounts; what only chat knows from the chat section, there while chat is on.
    const AccountView twitch = view.account(kTwitch);
    const AccountView kick = view.account(kKick);
    // With no chat section published, a default one stands in, so the code below needs no separate
    // case for chat being off.
    const IntegrationsView::Chat chat = view.chat.value_or(IntegrationsView::Chat{});
    const ChatView v = chatView(c, twitch.signedIn, chat.twitch.titlePermission, chat.supportText);

    showChecked(enabled, c.enabled);
    for (QGroupBox* box : boxes) box->setVisible(v.sections);

    // A blank address means that no device sign-in waits for the user, which twitchView takes as
    // nullopt.
    const TwitchView t = twitchView(twitch.status, twitch.signedIn,
                                    twitch.url.isEmpty() ? std::nullopt : std::optional<QString>(twitch.url));
    showText(twitchStatus, t.status);
    showText(twitchMain, t.button);
    // Two buttons on this page can read "Disconnect", so the accessible name adds the service for
    // screen readers.
    twitchMain->setAccessibleName(t.disconnects ? QStringLiteral("Disconnect Twitch") : t.button);
    showText(twitchOpen, t.openLabel);
    twitchOpen->setAccessibleName(t.openLabel);
    twitchOpen->setVisible(!t.openLabel.isEmpty());
    // Stored in the same pass as the button's label, so the slot opens the address that belongs to
    // the text on show.
    openAddress = t.openAddress;

    // Kick's state also depends on the local port, as its sign-in needs the redirect address to be
    // available. The view turns that into the enabled flag and the port caption.
    const KickView k = kickView(kick.status, kick.connected, station.redirectOK(), station.port());
    showText(kickStatus, k.status);
    showText(kickMain, k.button);
    kickMain->setAccessibleName(k.disconnects ? QStringLiteral("Disconnect Kick") : k.button);
    kickMain->setEnabled(k.enabled);
    showText(kickPort, k.portCaption);
    // Without a caption the whole row goes, so no gap is left in the form.
    showRow(kickForm, kickPort, !k.portCaption.isEmpty());

    showChecked(commandsOn, c.commandsOn);
    // The index links the edit to its table row, and the member pointer there picks the setting to
    // show.
    for (int i = 0; i < commands.size(); ++i) {
        showText(commands[i], c.*kCommands[i].field);
        showRow(commandForm, commands[i], v.commandFields);
    }

    showChecked(autoPost, c.autoPost);
    showText(postTemplate, c.template_);
    cooldown->setValue(c.cooldown);
    showChecked(correction, c.correctionPost);
    // The casts give the list one element type; QLineEdit, QLabel and NumberField pointers could
    // not be deduced together.
    for (QWidget* w : {static_cast<QWidget*>(postTemplate), static_cast<QWidget*>(fieldsCaption),
                       static_cast<QWidget*>(cooldown), static_cast<QWidget*>(correction)})
        showRow(postForm, w, v.postFields);
    showChecked(links, c.links);
    // The view gives -1 when the stored value matches none of the choices, and the box then shows
    // no selection. The comparison skips the update when nothing changed.
    if (buyLink->currentIndex() != v.buyLink) {
        const QSignalBlocker hold(buyLink);
        buyLink->setCurrentIndex(v.buyLink);
    }

    showText(supportMessage, c.supportMessage);
    showText(supportLink, c.supportLink);
    showChecked(supportOn, c.supportOn);
    supportMinutes->setValue(c.supportMinutes);
    // The minutes and the caption on skipped turns follow one flag, so they appear and vanish
    // together.
    showRow(supportForm, supportMinutes, v.supportTimer);
    showRow(supportForm, supportCaption, v.supportTimer);
    postNow->setEnabled(v.postNow);

    showChecked(titleOn, c.titleOn);
    showText(titleTemplate, c.titleTemplate);
    // The title field and the permission notice have separate flags, as the notice also depends on
    // what the Twitch sign-in was granted.
    showRow(titleForm, titleTemplate, v.titleField);
    showRow(titleForm, permission, v.permissionCaption);
}

// Chooses between connect and disconnect by the state published at the moment of the press, not by
// the button's text. While not signed in it connects, even if an earlier device sign-in still
// waits. The result is dropped on purpose, since the status line reports it.
void ChatTab::twitchPressed() {
    if (station.view().integrations.account(kTwitch).signedIn)
        station.accounts().disconnect(kTwitch);
    else
        // A device sign-in: its code shows in the status line, as does a refusal.
        (void)station.accounts().connect(kTwitch);
}

// Disconnects when connected, else starts a sign-in that goes on in the browser. Unlike Twitch,
// connect hands back an address here that this method must open itself.
void ChatTab::kickPressed() {
    if (station.view().integrations.account(kKick).connected) {
        station.accounts().disconnect(kKick);
        return;
    }
    // Opens the browser if connect succeeded and gave a non-empty address; a failure or a blank
    // address opens nothing.
    if (const Result<QString> address = station.accounts().connect(kKick); address && !address->isEmpty())
        desktop().openURL(*address);
}

}  // namespace groovra
