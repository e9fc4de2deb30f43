/*
 * Checks the section for the live tracklist page on three levels: the widget with its stored
 * settings, its traffic with the relay, and liveView, the function that turns settings and notes
 * into what is shown. Widget tests type or click, compare the setting, and drain events before
 * looking at rows that follow it. Relay tests run on HeldRelay, which holds a request until the
 * test answers it, so that the busy state between press and answer can be examined. Files revealed
 * on the desktop are recorded by a fake one and read afterwards.
 */
#include "common/form_parts.h"
#include "doubles/fake_desktop.h"
#include "held_transport.h"
#include "settings/accounts_view.h"
#include "settings/live_section.h"
#include "settings/qr_fields.h"
#include "settings_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

const QString kNinety = QStringLiteral(
    "Sign-ups are kept on the relay for 90 days after the last one. Download saves a CSV in your sets folder.");

const QString kNeeds =
    QStringLiteral("Needs the relay address and a handle of 3 to 30 letters, digits or hyphens.");

// Fills in what the page needs to be ready: switched on, a handle within 3 to 30 characters and an
// https address. The trailing slash is kept in the setting and must not double in the page
// address.
void ready(AppSettings& s) {
    s.live.enabled = true;
    s.live.handle = "dj-ana";
    s.live.relayURL = "https://relay.example/";
}

TEST(LiveSection, RelayAddressIsStoredTrimmedAndOnlyHttpsMakesThePageReady) {
    Started h([](AppSettings& s) { s.live.enabled = true; s.live.handle = "dj-ana"; });
    LiveSection section(*h);
    section.show();
    EXPECT_EQ(section.title(), "Live tracklist page");
    EXPECT_FALSE(rowShown(&section, section.relayNoteLabel()));
    EXPECT_EQ(section.notReadyLabel()->text(), kNeeds);

    test::typeText(section.relayEdit(), " http://x");
    EXPECT_EQ(h->settings().live.relayURL, "http://x");
    EXPECT_EQ(section.relayEdit()->text(), "http://x");  // the leading space went at once
    test::drainEvents();
    EXPECT_TRUE(rowShown(&section, section.relayNoteLabel()));
    EXPECT_EQ(section.relayNoteLabel()->text(), "The relay address has to start with https://");
    EXPECT_EQ(section.notReadyLabel()->text(), kNeeds);
    EXPECT_FALSE(rowShown(&section, section.pageLabel()));
    EXPECT_FALSE(rowShown(&section, section.membersBox()));

    // A trailing "/" stays in the setting and is no fault.
    section.relayEdit()->selectAll();
    test::typeText(section.relayEdit(), "https://relay.example/ ");
    EXPECT_EQ(h->settings().live.relayURL, "https://relay.example/");
    test::drainEvents();
    EXPECT_FALSE(rowShown(&section, section.relayNoteLabel()));
    EXPECT_EQ(section.notReadyLabel()->text(), "");
    EXPECT_TRUE(rowShown(&section, section.pageLabel()));
    EXPECT_EQ(section.pageLabel()->text(), "https://relay.example/live/dj-ana");
    EXPECT_TRUE(rowShown(&section, section.qrFields()));
    EXPECT_TRUE(rowShown(&section, section.contactNoteLabel()));
    EXPECT_EQ(section.contactNoteLabel()->text(), kNinety);

    // Off: only the relay, the switch and the closing caption.
    section.enabledBox()->click();
    EXPECT_FALSE(h->settings().live.enabled);
    test::drainEvents();
    EXPECT_FALSE(rowShown(&section, section.handleEdit()));
    EXPECT_EQ(section.notReadyLabel()->text(), "");
    EXPECT_FALSE(rowShown(&section, section.pageLabel()));
}

TEST(LiveSection, TheHandleIsStoredCleanAndShownCleanOnceTheFieldIsLeft) {
    Started h([](AppSettings& s) {
        s.live.enabled = true;
        s.live.relayURL = "https://relay.example";
    });
    LiveSection section(*h);
    section.show();
    QLineEdit* edit = section.handleEdit();

    // Key by key, the typed text stays (a hyphen being typed survives), while the stored
    // handle and the page address follow the cleaned form at once.
    struct Typed {
        const char* keys;
        const char* stored;
        const char* shown;
    };
    // The first row tests capitals and spaces, the second a hyphen that is for a moment the last
    // character, the third a sign and a closing space that must leave no hyphen behind: "My DJ
    // Name! " is stored as my-dj-name.
    for (const Typed& t : {Typed{"DJ Night Owl", "dj-night-owl", "dj-night-owl"}, Typed{"dj-nobody", "dj-nobody", "dj-nobody"},
                           Typed{"My DJ Name! ", "my-dj-name", "my-dj-name"}}) {
        SCOPED_TRACE(t.keys);
        edit->selectAll();
        const QString keys = QString::fromUtf8(t.keys);
        for (int i = 0; i < keys.size(); ++i) {
            test::typeText(edit, keys.mid(i, 1));
            test::drainEvents();
            // The drain above has brought the saved handle back to the section by now. Were the
            // field refreshed from it, "dj-" would lose its hyphen before the next key. This is an
            // ASSERT because later keys would then land on a wrong text.
            ASSERT_EQ(edit->text(), keys.left(i + 1));
            EXPECT_EQ(h->settings().live.handle, LiveSettings::cleanHandle(keys.left(i + 1)));
        }
        EXPECT_EQ(h->settings().live.handle, t.stored);
        EXPECT_EQ(section.pageLabel()->text(), "https://relay.example/live/" + QString::fromUtf8(t.stored));
        test::pressKey(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), t.shown);
    }

    // A change made elsewhere while typing shows in the field.
    test::typeText(edit, "-x");
    h.change([](AppSettings& s) { s.live.handle = "dj-elsewhere"; });
    test::drainEvents();
    EXPECT_EQ(edit->text(), "dj-elsewhere");

    // A paste is cleaned whole; too short is not ready; the 31st character is cut.
    edit->selectAll();
    // insert puts the text in as one edit, as a paste does. Two characters are one short of the
    // minimum of 3.
    edit->insert("ab");
    test::drainEvents();
    EXPECT_EQ(section.notReadyLabel()->text(), kNeeds);
    edit->selectAll();
    // 33 characters go in and the first 30 are stored, so the end is cut rather than the whole
    // text refused.
    edit->insert(QString(31, u'a') + "bc");
    EXPECT_EQ(h->settings().live.handle, QString(30, u'a'));
}

TEST(LiveSection, MembersOffHidesTheirRowsAndKeepsTheirSettings) {
    Started h([](AppSettings& s) {
        ready(s);
        s.live.members = true;
        s.live.shoutouts = false;
        s.live.blockedWords = "foo, bar";
    });
    LiveSection section(*h);
    section.show();
    // The row shows although shoutouts is false: it follows the members switch, not its own value.
    EXPECT_TRUE(rowShown(&section, section.shoutoutsBox()));
    EXPECT_EQ(section.blockedEdit()->text(), "foo, bar");
    EXPECT_TRUE(section.testButton()->isVisibleTo(&section));
    section.membersBox()->click();
    test::drainEvents();
    EXPECT_FALSE(rowShown(&section, section.shoutoutsBox()));
    EXPECT_FALSE(rowShown(&section, section.blockedEdit()));
    EXPECT_FALSE(section.testButton()->isVisibleTo(&section));
    EXPECT_FALSE(h->settings().live.shoutouts);
    EXPECT_EQ(h->settings().live.blockedWords, "foo, bar");
}

TEST(LiveSection, TestWelcomeReachesTheOverlay) {
    Started h([](AppSettings& s) {
        ready(s);
        s.live.members = true;
    });
    LiveSection section(*h);
    section.show();
    // The overlay has to be connected before the press. 101 is HTTP's Switching Protocols, the
    // sign that the WebSocket is open.
    test::Listener overlay(h->port(), "/");
    ASSERT_TRUE(overlay.status.contains("101")) << overlay.status.toStdString();
    section.testButton()->click();
    const auto shouts = overlay.ofType("shout");
    ASSERT_EQ(shouts.size(), 1u);
    EXPECT_EQ(shouts[0]["name"], "Night Owl");
}

// The relay's answers wait for the test, so the busy state can be seen.
struct HeldRelay {
    // held comes before h because members are built in the order of declaration and h's setup
    // takes its transport from held. Destruction runs the other way, so the app is gone before the
    // transport it uses.
    test::HeldTransport held;
    Started h{ready, [this](StationServices& s) {
                  s.live = std::make_unique<LivePage>(test::contextWith(std::make_shared<MemorySecrets>(),
                                                                        held.transport()));
              }};
    // The newest request to the contacts route.
    int contactsCall(const QString& method) {
        // Searches from the newest call back and skips those already answered, so a second
        // download finds its own request and not the first one. The index is an int because a
        // size_t would never fall below 0 and end the loop. -1 means that no such request is
        // waiting.
        for (int i = int(held.calls.size()) - 1; i >= 0; --i) {
            const Net::Request& r = held.calls[size_t(i)]->request;
            if (r.url.path() == "/api/contacts" && r.method == method && !held.calls[size_t(i)]->answer) return i;
        }
        return -1;
    }
};

TEST(LiveSection, DownloadIsBusyThenRevealsTheSavedFile) {
    DesktopSwap desk;
    HeldRelay r;
    LiveSection section(*r.h);
    section.show();
    section.downloadButton()->click();
    // Busy is set within the click, before the relay has answered and without a drain.
    EXPECT_TRUE(section.contactBusy());
    EXPECT_EQ(section.contactNoteLabel()->text(), "Reading sign-ups.");
    EXPECT_FALSE(section.downloadButton()->isEnabled());
    EXPECT_FALSE(section.removeButton()->isEnabled());
    section.downloadButton()->click();  // a second press while busy asks nothing
    const int call = r.contactsCall("GET");
    ASSERT_GE(call, 0);
    EXPECT_EQ(r.contactsCall("GET"), call);
    EXPECT_EQ(r.held.calls[size_t(call)]->request.url.query(), "handle=dj-ana");

    r.held.answer(size_t(call), 200, {{"contacts", {{{"at", "2026-11-20"}, {"email", "a@b.c"}}}}});
    test::drainEvents();
    EXPECT_FALSE(section.contactBusy());
    EXPECT_EQ(section.contactNoteLabel()->text(), "1 contact saved.");
    EXPECT_TRUE(section.downloadButton()->isEnabled());
    ASSERT_EQ(desk->revealed.size(), 1);
    EXPECT_TRUE(QFileInfo(desk->revealed[0]).isFile());
    EXPECT_TRUE(QFileInfo(desk->revealed[0]).fileName().startsWith("Contacts dj-ana "));

    // A failure is the note, and nothing is shown in the file manager.
    section.downloadButton()->click();
    r.held.answer(size_t(r.contactsCall("GET")), 500, nullptr);
    test::drainEvents();
    EXPECT_EQ(section.contactNoteLabel()->text(), "The relay answered error 500.");
    EXPECT_EQ(desk->revealed.size(), 1);
}

TEST(LiveSection, RemovalAsksFirstInAWindowModalDialog) {
    HeldRelay r;
    QWidget window;
    // The section is owned by window, which is declared after r and so goes first, while the app
    // it uses still exists. A parent window is also what a window-modal dialog blocks.
    auto* section = new LiveSection(*r.h, &window);
    window.show();

    // Dismissed: nothing is asked of the relay.
    section->removeButton()->click();
    QMessageBox* box = section->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Remove every sign-up from the relay?");
    EXPECT_EQ(box->informativeText(),
              "Download them first. Files already saved on this computer are kept. This cannot be undone.");
    box->button(QMessageBox::Cancel)->click();
    test::drainEvents();
    EXPECT_EQ(r.contactsCall("DELETE"), -1);
    EXPECT_FALSE(section->contactBusy());

    section->removeButton()->click();
    box = section->confirmation();
    ASSERT_TRUE(box);
    QAbstractButton* remove = nullptr;
    // Remove is not one of QMessageBox's standard buttons, so it is looked up by its text; Cancel
    // can be asked for by its id.
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Remove") remove = b;
    ASSERT_TRUE(remove);
    EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
    remove->click();
    EXPECT_TRUE(section->contactBusy());
    EXPECT_EQ(section->contactNoteLabel()->text(), kNinety);  // the note stays while it runs
    const int call = r.contactsCall("DELETE");
    ASSERT_GE(call, 0);
    r.held.answer(size_t(call), 200, json::Json::object());
    test::drainEvents();
    EXPECT_FALSE(section->contactBusy());
    EXPECT_EQ(section->contactNoteLabel()->text(), "Contacts removed from the relay.");
}

TEST(LiveSection, ViewWithoutARelayReadsNotReady) {
    LiveSettings l;
    l.enabled = true;
    l.handle = "ab";
    l.relayURL = "https://r.example";
    LiveView v = liveView(l, {}, {}, false);
    // The handle has 2 characters, one too few, while the address is in order: not ready, yet no
    // relay note.
    EXPECT_FALSE(v.ready);
    EXPECT_FALSE(v.relayNote);
    l.handle = "abc";
    v = liveView(l, "Live page up to date.", "No sign-ups yet.", true);
    EXPECT_TRUE(v.ready);
    EXPECT_EQ(v.pageURL, "https://r.example/live/abc");
    EXPECT_EQ(v.status, "Live page up to date.");
    EXPECT_EQ(v.contactNote, "No sign-ups yet.");
    // With true as the last argument the contact actions are off even though the page is ready.
    EXPECT_FALSE(v.contactsEnabled);
    // Spaces and slashes at both ends are ignored when the start is checked, so this still counts
    // as https.
    l.relayURL = "  /https://r.example/ ";
    EXPECT_FALSE(liveView(l, {}, {}, false).relayNote);
    l.relayURL = "ftp://r.example";
    EXPECT_TRUE(liveView(l, {}, {}, false).relayNote);
}

}  // namespace
}  // namespace groovra
