/*
 * Builds the form for the live tracklist page and keeps it in step with the station. Edits are
 * written into the live part of the settings, and the station's changed signal runs refresh(),
 * which passes settings, page status, note and busy flag to liveView and sets texts and row
 * visibility from the answer. Downloading and removing sign-ups run as coroutines that share one
 * busy flag and one note, so one blocks the other until finish() takes its result.
 */
#include "settings/live_section.h"

#include "platform/desktop.h"
#include "platform/platform_words.h"
#include "publish/live_page.h"
#include "settings/accounts_view.h"
#include "settings/qr_fields.h"
#include "settings/setting_fields.h"
#include "settings/settings_page.h"
#include "station/station.h"
#include "style/ink.h"
#include "support/async.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace groovra {

LiveSection::LiveSection(Station& station, QWidget* parent)
    : QGroupBox(QStringLiteral("Live tracklist page"), parent), station(station) {
    form = makeForm(this);
    // The lambdas below copy this writer, since the local is gone once the constructor returns.
    const SettingFields<LiveSettings> live(station, &AppSettings::live);

    relay = new QLineEdit(this);
    relay->setPlaceholderText(QStringLiteral("Paste the relay address, https://..."));
    relay->setAccessibleName(QStringLiteral("Relay address"));
    // textEdited comes from typing and not from setText, so rewriting the field here or in
    // refresh() does not count as another edit.
    connect(relay, &QLineEdit::textEdited, this, [this, live](const QString& text) {
        const QString stored = storedRelay(text);
        live.write([stored](LiveSettings& l) { l.relayURL = stored; });
        // Shows the stored form of the address at once, unlike the handle below, which waits until
        // the field is left.
        showStored(relay, stored);
    });
    relayNote = makeCaption(QStringLiteral("The relay address has to start with https://"), this);
    enabled = live.check(QStringLiteral("Publish this set's tracklist as it plays"), &LiveSettings::enabled);

    handle = new QLineEdit(this);
    handle->setPlaceholderText(QStringLiteral("your-dj-name"));
    handle->setAccessibleName(QStringLiteral("Your handle"));
    // The cleaned handle is stored at each keystroke, but the typed text stays until the
    // field is left: rewritten at once, a hyphen being typed would be cut as a trailing one.
    connect(handle, &QLineEdit::textEdited, this, [this, live](const QString& text) {
        // Set before the write, so a refresh() that the write brings about already knows the field
        // holds typed text.
        handleTyped = true;
        const QString stored = LiveSettings::cleanHandle(text);
        live.write([stored](LiveSettings& l) { l.handle = stored; });
    });
    // Leaving the field or pressing Enter ends the typing, and the stored handle takes the place
    // of whatever was typed.
    connect(handle, &QLineEdit::editingFinished, this, [this] {
        handleTyped = false;
        showText(handle, this->station.settings().live.handle);
    });

    page = new QLabel(this);
    page->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    page->setWordWrap(true);
    status = makeCaption(QString(), this);
    status->setForegroundRole(QPalette::WindowText);
    qr = new QRFields(station, this);
    addRows(form, {{QStringLiteral("Relay address"), relay},
                   {{}, relayNote},
                   {{}, enabled},
                   {QStringLiteral("Your handle"), handle},
                   {{}, page},
                   {{}, status},
                   {{}, qr}});

    // Rows appear in the order they are added, so this call has to stay between the QR code's row
    // and the contact buttons.
    addMemberRows(live);

    download = new QPushButton(QStringLiteral("Download contacts"), this);
    remove = new QPushButton(QStringLiteral("Remove from relay"), this);
    contactRow = spreadRow({download, remove});
    connect(download, &QPushButton::clicked, this, &LiveSection::downloadContacts);
    connect(remove, &QPushButton::clicked, this, &LiveSection::askToRemove);
    contacts = makeCaption(QString(), this);

    notReady = makeCaption(QString(), this);
    notReady->setForegroundRole(QPalette::WindowText);
    addRows(form, {{{}, contactRow},
                   {{}, contacts},
                   {{}, notReady},
                   {{}, makeCaption(PlatformWords::adapt("Off means nothing leaves this Mac. On sends the show name, "
                                                         "DJ name and the tracks of the set to the relay, where anyone "
                                                         "with the link can read them."),
                                    this)}});

    connect(&station, &Station::changed, this, &LiveSection::refresh);
    // The first redraw does not wait for a signal. It has to follow the last widget made, because
    // it fills widgets from here and from addMemberRows.
    refresh();
}

// The members, their welcome on the overlay and the gate.
void LiveSection::addMemberRows(const SettingFields<LiveSettings>& live) {
    members = live.check(QStringLiteral("Members: points, levels and a leaderboard"), &LiveSettings::members);
    membersCaption = makeCaption(
        QStringLiteral("On: visitors can join with an email or phone number and a name. They earn points for tuning "
                       "in, staying, coming back and bringing friends, and see their level and a leaderboard on the "
                       "page."),
        this);
    shoutouts = live.check(QStringLiteral("Welcome returning members on the overlay and in chat"),
                           &LiveSettings::shoutouts);
    blocked = live.line(QStringLiteral("Words to keep out of names"), QStringLiteral("Extra words, separated by commas"),
                        &LiveSettings::blockedWords);
    blockedCaption = makeCaption(
        QStringLiteral("Names are checked against a built-in list of offensive words before they can reach your "
                       "stream. Add your own here. A welcome shows for 8 seconds, one at a time."),
        this);
    test = new QPushButton(QStringLiteral("Show a test welcome"), this);
    // Goes straight to the live page; no setting is written.
    connect(test, &QPushButton::clicked, this, [this] { this->station.livePage().testShout(); });

    gate = live.check(QStringLiteral("Ask for an email or phone number to see the full list"), &LiveSettings::gate);
    gateCaption = makeCaption(QStringLiteral("On: visitors see the record playing now, and enter an email or phone "
                                             "number with their consent to see the rest. Nothing is checked or sent "
                                             "to them by Groovra."),
                              this);
    addRows(form, {{{}, members},
                   {{}, membersCaption},
                   {{}, shoutouts},
                   {QStringLiteral("Words to keep out of names"), blocked},
                   {{}, blockedCaption},
                   {{}, spreadRow({test})},
                   {{}, gate},
                   {{}, gateCaption}});
}

void LiveSection::refresh() {
    const LiveSettings& l = station.settings().live;
    // The page's status line shows only while the page is ready, which is when the view has it.
    const std::optional<IntegrationsView::Live> onView = station.view().integrations.live;
    // Without a live view the status goes in as an empty string, which hides the status row
    // further down.
    const LiveView v = liveView(l, onView ? onView->status : QString(), note, busy);

    showText(relay, l.relayURL);
    form->setRowVisible(relayNote, v.relayNote);
    // Read again at each redraw, so a theme switch recolours it.
    if (relayNote->palette().color(QPalette::PlaceholderText) != Ink::redText()) {
        // The comparison above keeps the palette from being set again on redraws where the colour
        // already matches.
        QPalette red = relayNote->palette();
        red.setColor(QPalette::PlaceholderText, Ink::redText());
        relayNote->setPalette(red);
    }
    showChecked(enabled, l.enabled);
    // While typed text stands for the stored handle it is left alone; a change made
    // elsewhere still shows.
    if (!handleTyped || LiveSettings::cleanHandle(handle->text()) != l.handle) {
        // With "dj-max-" typed and "dj-max" stored, the cleaned text equals the stored handle and
        // this block is skipped, so the hyphen stays. If the stored handle becomes "dj-lee"
        // elsewhere, the two differ and the field takes the new one.
        handleTyped = false;
        showText(handle, l.handle);
    }
    form->setRowVisible(handle, v.pageRows);

    // Two flags give three states. Without pageRows the handle and the page's rows are hidden;
    // with pageRows alone the handle shows together with the notReady line; with both, the page's
    // rows show and that line is empty.
    const bool ready = v.pageRows && v.ready;
    showText(page, v.pageURL);
    form->setRowVisible(page, ready);
    showText(status, v.status);
    form->setRowVisible(status, ready && !v.status.isEmpty());
    form->setRowVisible(qr, ready);
    showChecked(members, l.members);
    form->setRowVisible(members, ready);
    form->setRowVisible(membersCaption, ready);
    showChecked(shoutouts, l.shoutouts);
    showText(blocked, l.blockedWords);
    // The casts give the list one element type, which the loop needs. The test button sits inside
    // a holder made by spreadRow, and the form knows the holder, so its parent is passed instead
    // of the button.
    for (QWidget* w : {static_cast<QWidget*>(shoutouts), static_cast<QWidget*>(blocked),
                       static_cast<QWidget*>(blockedCaption), test->parentWidget()})
        form->setRowVisible(w, ready && v.memberRows);
    showChecked(gate, l.gate);
    form->setRowVisible(gate, ready);
    form->setRowVisible(gateCaption, ready);
    // Disabling the holder disables both buttons in it.
    contactRow->setEnabled(v.contactsEnabled);
    form->setRowVisible(contactRow, ready);
    showText(contacts, v.contactNote);
    form->setRowVisible(contacts, ready);
    // This row empties rather than hides. Qt 6.4 keeps a hidden row's old place in its
    // height-for-width pass: once rows above it appear (the page's rows, its status line),
    // that place is the caption above it, which then gets the hidden row's height, none.
    const bool needs = v.pageRows && !v.ready;
    showText(notReady, needs ? QStringLiteral("Needs the relay address and a handle of 3 to 30 letters, digits or "
                                              "hyphens.")
                             : QString());
    // An empty label would still claim a line's height, so the limit of 0 closes the row up;
    // QWIDGETSIZE_MAX lifts the limit again.
    notReady->setMaximumHeight(needs ? QWIDGETSIZE_MAX : 0);
}

// Marks the section busy and redraws before the job starts, so the wait is visible from the first
// moment.
void LiveSection::downloadContacts() {
    if (busy) return;
    busy = true;
    note = QStringLiteral("Reading sign-ups.");
    refresh();
    // The lambda captures nothing and gets its pointers as arguments: a coroutine copies its
    // parameters into its own frame, while captures would be gone with the lambda object at the
    // first suspension. They are QPointers because the section or the station may be deleted
    // during the wait.
    detached(
        [](QPointer<LiveSection> self, QPointer<Station> station) -> QCoro::Task<> {
            if (!station) co_return;
            const SavedContacts saved = co_await station->livePage().downloadContacts();
            // If the section went away meanwhile, the message has nowhere to go and the file is
            // not revealed either.
            if (!self) co_return;
            self->finish(saved.message);
            if (!saved.file.isEmpty()) desktop().reveal(saved.file);
        }(this, &station),
        station.logger(), QStringLiteral("The contacts download"));
}

// Asks first and removes nothing itself. While the question is up, confirm is set and another
// click is ignored; closing deletes the box, which turns the QPointer null and allows the next
// question.
void LiveSection::askToRemove() {
    if (busy || confirm) return;
    const QString question = QStringLiteral("Remove every sign-up from the relay?");
    confirm = new QMessageBox(QMessageBox::Warning, question, question, QMessageBox::Cancel, window());
    confirm->setInformativeText(
        PlatformWords::adapt("Download them first. Files already saved on this Mac are kept. This cannot be undone."));
    QPushButton* yes = confirm->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    confirm->setDefaultButton(QMessageBox::Cancel);
    confirm->setWindowModality(Qt::WindowModal);
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    // Only the Remove button leads on. Cancel, which Escape also stands for, does not match yes
    // and changes nothing.
    connect(confirm, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* button) {
        if (button == yes) removeContacts();
    });
    // open() returns at once; the answer arrives later through buttonClicked.
    confirm->open();
}

void LiveSection::removeContacts() {
    // Tested again here, since time has passed between the question and the answer.
    if (busy) return;
    busy = true;
    refresh();
    detached(
        [](QPointer<LiveSection> self, QPointer<Station> station) -> QCoro::Task<> {
            if (!station) co_return;
            const Result<QString> removed = co_await station->livePage().removeContactsFromRelay();
            // Success and failure both carry a text, so either one ends the busy state through
            // finish().
            if (self) self->finish(removed ? removed.value() : removed.error());
        }(this, &station),
        station.logger(), QStringLiteral("The sign-up removal"));
}

// The flag is cleared before the redraw, so liveView works from the idle state together with the
// new message.
void LiveSection::finish(const QString& message) {
    busy = false;
    note = message;
    refresh();
}

}  // namespace groovra
