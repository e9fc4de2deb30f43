/*
 * Checks the OBS settings at three levels: the functions that build the view and parse the port,
 * the tab's fields writing to the settings, and the button that adds the overlay to a linked OBS.
 * For the last, a fake OBS records the requests it gets and answers with replies the test sets.
 * Clicks return before any answer arrives, so those tests look at the waiting state first and then
 * run the event loop until the note changes.
 */
#include "doubles/fake_desktop.h"
#include "fake_obs.h"
#include "settings/obs_tab.h"
#include "settings/obs_view.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

// The last two arguments are whether OBS is linked and whether an add request is running. The
// button is on just for linked and not running.
TEST(OBSView, SourceCaptionCarriesTheCanvasAndAddWaitsForTheLinkAndTheRequest) {
    AppSettings s;
    s.look.canvas = "1080p";
    const OBSView v = obsView(s, "http://localhost:1/overlay", {}, "Off", true, false);
    EXPECT_TRUE(v.sourceCaption.contains("set the width to 1920 and the height to 1080 (your canvas size, "));
    s.look.canvas = "custom";
    s.look.canvasWidth = 12345;
    s.look.canvasHeight = 800;
    // The width is written as 12345, without a thousands separator, so it can be copied into OBS
    // as it stands.
    EXPECT_TRUE(obsView(s, {}, {}, {}, true, false).sourceCaption.contains("width to 12345 and the height to 800 "));
    EXPECT_TRUE(v.addEnabled);
    EXPECT_FALSE(obsView(s, {}, {}, {}, false, false).addEnabled);
    EXPECT_FALSE(obsView(s, {}, {}, {}, true, true).addEnabled);
}

// In German the dot groups thousands, so a lenient parser would read "44.555" as 44555. It is
// refused here, and obsPortText writes no dot that parseOBSPort would then turn down.
TEST(OBSView, PortFieldIsAWholeNumberStoredAsTyped) {
    const QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(obsPortText(44555, de), "44555");
    EXPECT_EQ(parseOBSPort("44555", de), 44555);
    EXPECT_EQ(parseOBSPort("99999", de), 99999);  // no range check
    EXPECT_EQ(parseOBSPort("44.555", de), std::nullopt);
    EXPECT_EQ(parseOBSPort("4455,5", de), std::nullopt);
    EXPECT_EQ(parseOBSPort("abc", de), std::nullopt);
}

TEST(OBSTab, FieldsWriteTheOBSRecordAndThePasswordStaysOutOfTheFile) {
    // Declared before the Station, so it is destroyed after it and is still in place while the tab
    // and the Station shut down.
    DesktopSwap desk;
    Started h;
    OBSTab tab(*h);
    tab.show();
    EXPECT_EQ(tab.overlayLabel()->text(), h->overlayURL());
    EXPECT_FALSE(rowShown(&tab, tab.portNoteLabel()));
    tab.copyButton()->click();
    EXPECT_EQ(desk->copied, QStringList{h->overlayURL()});

    // The password is held in the settings in memory and in the secret store, and the saved record
    // must not contain it. Each typed character takes effect without leaving the field.
    test::typeText(tab.passwordEdit(), "s3cr");
    EXPECT_EQ(h->settings().obs.password, "s3cr");
    EXPECT_EQ(tab.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(h.secrets->get("obs-password").value_or(QString()), "s3cr");
    EXPECT_FALSE(QString::fromUtf8(json::dumpCompact(h.saved())).contains("s3cr"));

    tab.hostEdit()->clear();
    test::typeText(tab.hostEdit(), "10.0.0.2");
    EXPECT_EQ(h.saved()["obs"]["host"], "10.0.0.2");

    tab.portEdit()->setText("4460");
    // setText does not emit editingFinished, so the test emits it to stand for the user leaving
    // the field.
    Q_EMIT tab.portEdit()->editingFinished();
    EXPECT_EQ(h->settings().obs.port, 4460);
    tab.portEdit()->setText("44x");
    Q_EMIT tab.portEdit()->editingFinished();
    EXPECT_EQ(h->settings().obs.port, 4460);
    // "44x" does not parse, so the stored port stays at 4460 and the field shows it again.
    EXPECT_EQ(tab.portEdit()->text(), obsPortText(4460));

    tab.triggerBox()->setCurrentIndex(2);
    // setCurrentIndex changes the choice without emitting activated, which Qt reserves for the
    // user's own choice.
    Q_EMIT tab.triggerBox()->activated(2);
    EXPECT_EQ(h->settings().obs.trigger, "either");
    tab.enabledBox()->click();
    EXPECT_TRUE(h->settings().obs.enabled);
}

// A Station linked to a loopback OBS, with the OBS tab open.
struct Linked {
    // The order of the members matters: the settings callback of h reads obs.settings(), so obs
    // must exist first, and it must outlive both the Station and the tab.
    FakeOBS obs;
    Started h{[this](AppSettings& s) { s.obs = obs.settings(); }};
    OBSTab tab{*h};
    Linked() {
        tab.show();
        // ASSERT macros return from the function and cannot be used in a constructor, so the wait
        // is not checked here. The first test asserts connected() itself.
        test::runUntil([&] { return h->obs().connected(); });
        test::drainEvents();
    }
};

TEST(OBSTab, AddOverlayCreatesTheSourceAndIsOffWhileTheRequestRuns) {
    Linked l;
    ASSERT_TRUE(l.h->obs().connected());
    EXPECT_EQ(l.tab.statusLabel()->text(), "Linked to OBS");
    ASSERT_TRUE(l.tab.addButton()->isEnabled());

    l.tab.addButton()->click();
    // The note and the disabled button are set during the click itself. No event has been handled
    // yet, so the request is certain to be still open when the second click comes.
    EXPECT_EQ(l.tab.note(), "Adding...");
    EXPECT_FALSE(l.tab.addButton()->isEnabled());
    l.tab.addButton()->click();  // a second press while the first runs adds nothing
    ASSERT_TRUE(test::runUntil([&] { return l.tab.note() != "Adding..."; }));
    EXPECT_EQ(l.tab.note(), "Added to the current scene.");
    EXPECT_EQ(l.tab.noteLabel()->text(), "Added to the current scene.");
    EXPECT_TRUE(l.tab.addButton()->isEnabled());
    const auto created = l.obs.requests("CreateInput");
    // Exactly one request proves that the second click sent nothing, and it guards the access to
    // created[0] below.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["requestData"]["inputSettings"]["url"], l.h->overlayURL().toStdString());
}

TEST(OBSTab, AddOverlayShowsOBSsRefusalAndALinkLostMeanwhile) {
    Linked l;
    // The comment of a refused request is shown to the user word for word.
    l.obs.replies["CreateInput"] = {{"requestStatus", {{"result", false}, {"code", 601}, {"comment", "Already there."}}}};
    l.tab.addButton()->click();
    ASSERT_TRUE(test::runUntil([&] { return l.tab.note() != "Adding..."; }));
    EXPECT_EQ(l.tab.note(), "Already there.");

    // OBS never answers, then goes away: the button comes back with the link's sentence.
    l.obs.replies["CreateInput"] = nullptr;
    l.tab.addButton()->click();
    // Two, because the refused request above is counted as well. Waiting for it to arrive makes
    // sure the socket closes while a request is open and not before it was sent.
    ASSERT_TRUE(test::runUntil([&] { return l.obs.requests("CreateInput").size() == 2; }));
    EXPECT_FALSE(l.tab.addButton()->isEnabled());
    l.obs.last().socket->close();
    ASSERT_TRUE(test::runUntil([&] { return l.tab.note() != "Adding..."; }));
    EXPECT_EQ(l.tab.note(), "OBS isn't linked.");
    test::drainEvents();
    EXPECT_FALSE(l.tab.addButton()->isEnabled());  // not linked
}

}  // namespace
}  // namespace groovra
