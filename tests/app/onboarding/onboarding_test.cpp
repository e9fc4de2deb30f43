/*
 * Drives the six-step guide over a started Station and checks what the user sees against what is
 * stored. Tests either build the view alone or open it through Windows as the program does, which
 * matters where focus, closing or reopening is involved. Edits go from a widget into the Station's
 * settings and on to the settings file, which is read back with the external jq tool; changes made
 * elsewhere come back to the widgets, so tests drain the event loop before looking at them. Steps
 * count from 0 in code and from 1 on screen.
 */
#include "../settings/settings_fixture.h"
#include "common/windows.h"
#include "doubles/fake_desktop.h"
#include "fake_obs.h"
#include "onboarding/onboarding_view.h"
#include "common/audio_picker.h"
#include "shell/window_contents.h"
#include "style/qr_view.h"
#include "web/web_preview.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

// Qt's own entry for a key press on its way from the window system: shortcuts first.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

namespace groovra {
namespace {

using test::Started;

// The overlay preview's web view needs this before the application object exists.
const bool prepared = [] {
    // Initialising a namespace-scope constant is what runs this before main, and so ahead of the
    // application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// One field of settings.json as jq reads it.
QString jq(const Started& h, const QString& filter) {
    // The -r option prints strings without their quotes, and trimming takes off the final newline.
    // A field that is absent reads as "null".
    QProcess p;
    p.start(QStringLiteral("jq"), {QStringLiteral("-r"), filter, h.settingsPath()});
    // The wait is limited to five seconds so that a stuck process cannot hang the run; output that
    // never came reads as an empty string.
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Looks a child up by both type and object name. The failure is recorded with EXPECT_NE because
// the ASSERT forms cannot be used in a function that returns a value, so a null pointer still
// reaches the caller.
template <typename W>
W* part(QWidget* root, const char* name) {
    W* w = root->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The button keeps this name on the last step, where its text becomes Finish.
QPushButton* next(QWidget* v) { return part<QPushButton>(v, "next"); }

// A Return as the window system delivers it to the focused widget.
void pressReturn(QWidget* window) {
    // Without a focused widget the key goes to the window itself, as there is no better receiver.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    // A true result means a shortcut has taken the key. Sending the press as well would then count
    // one Return twice and could skip a step.
    if (qt_sendShortcutOverrideEvent(target, 0, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"))) return;
    test::pressKey(target, Qt::Key_Return, QStringLiteral("\r"));
}

// The Welcome window as the program builds it, over a started Station.
struct Welcome {
    // The contents are installed before the window is shown, and the view is looked up last
    // because it exists only once the window has been filled. The station's address is handed on,
    // so callers declare Started before Welcome.
    explicit Welcome(Station& station) {
        installWindowContents(windows, &station);
        windows.show(Windows::Kind::welcome);
        view = windows.window(Windows::Kind::welcome)->findChild<OnboardingView*>();
    }
    QWidget* window() { return windows.window(Windows::Kind::welcome); }
    Windows windows;
    // Borrowed from the window's widget tree; it stays null if the window holds no such view.
    OnboardingView* view = nullptr;
};

// Walks steps 0 to 5 by clicking Next, so the counter runs from "Step 1 of 6" to "Step 6 of 6",
// then goes back once to see Finish turn into Next again.
TEST(Onboarding, BackOnlyAfterTheFirstStepNextUntilTheLastThenFinish) {
    Started h;
    OnboardingView v(*h, {});
    // A child widget reports itself visible only when its parents are shown, so the Back check
    // below needs this.
    v.show();
    for (int step = 0; step <= 5; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(v.step(), step);
        EXPECT_EQ(part<QLabel>(&v, "counter")->text(), QStringLiteral("Step %1 of 6").arg(step + 1));
        EXPECT_EQ(part<QPushButton>(&v, "back")->isVisible(), step >= 1);
        EXPECT_EQ(next(&v)->text(), step == 5 ? "Finish" : "Next");
        EXPECT_EQ(v.findChild<QStackedWidget*>()->currentIndex(), step);
        // On step 5 the same button would finish the guide, so the walk stops short of pressing
        // it.
        if (step < 5) next(&v)->click();
    }
    part<QPushButton>(&v, "back")->click();
    EXPECT_EQ(v.step(), 4);
    EXPECT_EQ(next(&v)->text(), "Next");
}

TEST(Onboarding, ReturnInShowNamePressesNext) {
    Started h;
    Welcome w(*h);
    ASSERT_NE(w.view, nullptr);
    // Qt reports a focus widget only for the active window; without this the focus check below
    // would find none.
    QApplication::setActiveWindow(w.window());
    w.view->setStep(1);
    // Step 2 is reached through the button, not with setStep, so that the test covers the focus
    // moving off the clicked button into the field.
    next(w.view)->click();
    test::drainEvents();
    // The step's field has the keys without a click.
    QLineEdit* name = part<QLineEdit>(w.view, "Show name");
    ASSERT_EQ(QApplication::focusWidget(), name);

    pressReturn(w.window());
    EXPECT_EQ(w.view->step(), 3);
    // From a button too, and Finish at the end.
    part<QPushButton>(w.view, "copy")->setFocus();
    // Focus is on Copy, yet Return must move from step 3 to 4: the key belongs to Next wherever
    // the focus is.
    pressReturn(w.window());
    EXPECT_EQ(w.view->step(), 4);
}

TEST(Onboarding, EachKeystrokeInShowNameIsOneSavedEditAndARedrawWritesNothing) {
    Started h;
    OnboardingView v(*h, {});
    v.setStep(2);
    v.show();
    QLineEdit* name = part<QLineEdit>(&v, "Show name");
    // QLineEdit reports this through textChanged but not textEdited, the signal kept for the
    // user's own typing. It also empties the field, so the first letter typed gives "D" and not
    // "YOUR SHOWD".
    name->clear();  // a redraw's way of changing the text: no edit
    test::drainEvents();
    EXPECT_EQ(jq(h, ".look.line1"), "YOUR SHOW");

    name->setFocus();
    QStringList seen;
    // The file is read after every letter, so a save that was late or batched would show up as a
    // repeated or missing value in the list.
    for (QChar c : QStringLiteral("Dub")) {
        test::typeText(name, QString(c));
        seen << jq(h, ".look.line1");
    }
    EXPECT_EQ(seen, (QStringList{"D", "Du", "Dub"}));
    EXPECT_EQ(v.overlayPreview()->url(), QStringLiteral("http://127.0.0.1:%1/overlay?preview&demo").arg(h->port()));
    // Deleting is an edit too: "Dub" must be saved as "Du".
    test::pressKey(name, Qt::Key_Backspace);
    EXPECT_EQ(jq(h, ".look.line1"), "Du");

    // A change from elsewhere shows in the field without being written back as an edit.
    h.change([](AppSettings& s) { s.look.line1 = QStringLiteral("Night Shift"); });
    test::drainEvents();
    EXPECT_EQ(name->text(), "Night Shift");
    EXPECT_EQ(jq(h, ".look.line1"), "Night Shift");
}

// Finish does two things, recording the flag in the file and hiding the window, and the test then
// shows the window again to see what was kept.
TEST(Onboarding, FinishRecordsTheGuideDoneHidesTheWindowAndItReopensAtTheLastStep) {
    Started h;
    Welcome w(*h);
    ASSERT_NE(w.view, nullptr);
    EXPECT_EQ(jq(h, ".onboarded"), "false");
    w.view->setStep(5);
    next(w.view)->click();
    test::drainEvents();
    EXPECT_EQ(jq(h, ".onboarded"), "true");
    EXPECT_FALSE(w.window()->isVisible());

    w.windows.show(Windows::Kind::welcome);
    EXPECT_TRUE(w.window()->isVisible());
    // The same pointer means the view was hidden and not rebuilt, which is why its step survives.
    EXPECT_EQ(w.window()->findChild<OnboardingView*>(), w.view);
    EXPECT_EQ(w.view->step(), 5);
    EXPECT_EQ(next(w.view)->text(), "Finish");
}

// Closing hides the window as Finish does but must leave the flag false. The step is kept, so the
// user resumes at 3.
TEST(Onboarding, ClosingBeforeFinishLeavesTheGuideUnfinished) {
    Started h;
    Welcome w(*h);
    w.view->setStep(3);
    w.windows.close(Windows::Kind::welcome);
    test::drainEvents();
    EXPECT_EQ(jq(h, ".onboarded"), "false");
    w.windows.show(Windows::Kind::welcome);
    EXPECT_EQ(w.view->step(), 3);
}

// One view lives through all three cases, so each size must arrive through a settings change and
// not from building the view anew.
TEST(Onboarding, TheOBSStepFollowsTheCanvas) {
    struct Case {
        const char* canvas;
        int width, height;
        const char* expected;
    } cases[] = {
        {"1080p", 0, 0, "Set the width to 1920 and the height to 1080"},
        {"720p", 0, 0, "Set the width to 1280 and the height to 720"},
        {"custom", 1000, 1400, "Set the width to 1000 and the height to 1400"},
    };
    Started h;
    OnboardingView v(*h, {});
    v.setStep(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canvas);
        h.change([&](AppSettings& s) {
            s.look.canvas = QString::fromLatin1(c.canvas);
            // Zero in a case means the canvas name alone decides the size, and the stored custom
            // numbers are left as they are.
            if (c.width) s.look.canvasWidth = c.width, s.look.canvasHeight = c.height;
        });
        test::drainEvents();
        EXPECT_TRUE(part<QLabel>(&v, "size-line")->text().contains(QString::fromLatin1(c.expected)));
    }
    EXPECT_EQ(part<QLabel>(&v, "overlay-url")->text(), h->overlayURL());
}

TEST(Onboarding, CopyPutsTheOverlayAddressOnTheClipboard) {
    // Replaces the desktop for this scope, so the copy is recorded instead of reaching the real
    // clipboard.
    DesktopSwap desk;
    Started h;
    OnboardingView v(*h, {});
    part<QPushButton>(&v, "copy")->click();
    // Comparing the whole list also proves that one click copies once.
    EXPECT_EQ(desk->copied, QStringList{h->overlayURL()});
}

TEST(Onboarding, AddItForMeShowsOnlyWhileLinkedAndAddsOneSource) {
    // Declared before Started so that the server is still there while the Station, which links to
    // it, is torn down.
    FakeOBS obs;
    Started h;
    OnboardingView v(*h, {});
    v.setStep(3);
    v.show();
    QPushButton* add = part<QPushButton>(&v, "add");
    EXPECT_FALSE(add->isVisible());

    h.change([&](AppSettings& s) { s.obs = obs.settings(); });
    h.scheduler.advance(1.0);  // past the link's settling time
    // The link is made over real events, which the manual scheduler does not drive, so the test
    // has to wait for it.
    ASSERT_TRUE(test::runUntil([&] { return h->obs().connected(); }));
    test::drainEvents();
    ASSERT_TRUE(add->isVisible());

    add->click();
    // The button is disabled as soon as the request starts, and a click on a disabled button is
    // ignored by Qt. That is what keeps a double click from adding two sources.
    EXPECT_FALSE(add->isEnabled());
    add->click();  // a second press while the first is under way adds nothing
    ASSERT_TRUE(test::runUntil([&] { return !v.note().isEmpty(); }));
    EXPECT_EQ(part<QLabel>(&v, "note")->text(), "Added to the current scene.");
    EXPECT_TRUE(add->isEnabled());
    ASSERT_EQ(obs.scenes["Scene"].size(), 1u);
    EXPECT_EQ(obs.scenes["Scene"][0]["inputSettings"]["url"], h->overlayURL().toStdString());
    EXPECT_EQ(obs.scenes["Scene"][0]["inputSettings"]["width"], 1280);

    // OBS's own refusal is shown word for word.
    add->click();
    // The note already holds text from the first success, so waiting for it to be non-empty would
    // return at once; the wait is for it to change.
    ASSERT_TRUE(test::runUntil([&] { return v.note() != "Added to the current scene."; }));
    EXPECT_EQ(v.note(), "A source already exists by that input name.");
    // Three clicks but two requests: the first and the refused one. The click in between was never
    // sent.
    EXPECT_EQ(obs.requests("CreateInput").size(), 2u);
}

// The two halves use separate Stations, as the permission is given to the Station when it is
// built. The first has access already, the second is refused.
TEST(Onboarding, MicrophoneStepWithAccessOnAndRefused) {
    {
        Started h;
        OnboardingView v(*h, {});
        v.show();
        QPushButton* mic = part<QPushButton>(&v, "mic");
        EXPECT_EQ(mic->text(), "Microphone access is on");
        // With access on there is nothing left to ask for, so the button only reports the state.
        EXPECT_FALSE(mic->isEnabled());
        EXPECT_TRUE(part<QLabel>(&v, "mic-check")->isVisible());
        EXPECT_FALSE(part<QLabel>(&v, "mic-check")->pixmap().isNull());
        const QStringList texts = test::visibleTexts(&v);
        EXPECT_TRUE(texts.contains("Groovra only listens to the input you pick, and only to name the record."));
        EXPECT_FALSE(texts.join(' ').contains("macOS"));
    }
    FakeMicrophonePermission refused(FakeMicrophonePermission::State::refused);
    DesktopSwap desk;
    // The Station gets a pointer to the permission object, which is why that object is declared
    // first and outlives it.
    Started h({}, [&](StationServices& s) { s.microphone = &refused; });
    QStringList opened;
    h->openURL = [&](const QString& url) { opened << url; };
    OnboardingView v(*h, {});
    v.show();
    QPushButton* mic = part<QPushButton>(&v, "mic");
    EXPECT_EQ(mic->text(), "Allow microphone access");
    EXPECT_FALSE(part<QLabel>(&v, "mic-check")->isVisible());
    mic->click();
    // The request does not have to be made within the click itself, so the test waits for the
    // count before it checks the button.
    ASSERT_TRUE(test::runUntil([&] { return refused.requests == 1; }));
    test::drainEvents();
    EXPECT_EQ(mic->text(), "Allow microphone access");
    EXPECT_TRUE(mic->isEnabled());
    // After a refusal the button stays ready for another try and no page is opened, neither
    // through the Station nor through the desktop.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(desk->urls.isEmpty());
}

TEST(Onboarding, ExtrasWriteTheirFieldsAndSecretsStayHidden) {
    Started h;
    QStringList opened;
    h->openURL = [&](const QString& url) { opened << url; };
    OnboardingView v(*h, {});
    v.setStep(4);
    v.show();
    part<QCheckBox>(&v, "obs-link")->click();
    // No events are drained here: ticking the box must change the setting before click returns.
    EXPECT_TRUE(h->settings().obs.enabled);
    QLineEdit* password = part<QLineEdit>(&v, "OBS WebSocket password");
    QLineEdit* token = part<QLineEdit>(&v, "Personal access token");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    test::typeText(password, QStringLiteral("pw"));
    test::typeText(token, QStringLiteral("tk"));
    test::drainEvents();
    EXPECT_EQ(h->settings().obs.password, "pw");
    EXPECT_EQ(h->settings().discogsToken, "tk");
    // The OBS password goes to the secret store, not into the file.
    EXPECT_NE(jq(h, ".obs.password"), "pw");

    // Raises the signal a click on the link would raise, without having to find where the link is
    // drawn.
    part<QLabel>(&v, "token-link")->linkActivated(QString::fromLatin1(OnboardingView::discogsTokenPage));
    // Must stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith("https://"));
}

TEST(Onboarding, TheLastStepNamesThePhoneLinkAndWhatThisDesktopOffers) {
    Started h;
    // A fixed address makes the phone link available whatever network the test machine is on.
    h->networkAddress = [] { return std::optional<QString>("192.168.1.20"); };
    OnboardingView v(*h, {});
    v.setStep(5);
    v.show();
    EXPECT_EQ(part<QLabel>(&v, "phone-url")->text(), h->phoneURL());
    // The code and the printed address must carry the same text, or scanning would lead somewhere
    // other than reading.
    EXPECT_EQ(part<QRView>(&v, "phone-qr")->text(), h->phoneURL());
    // Offline no phone can open it: the step says why in its place.
    h->setOnline(false);
    test::drainEvents();
    EXPECT_FALSE(part<QLabel>(&v, "phone-url")->isVisible());
    EXPECT_FALSE(part<QRView>(&v, "phone-qr")->isVisible());
    EXPECT_TRUE(part<QLabel>(&v, "phone-scan")->text().startsWith("A phone can reach Groovra only once this computer"));
    EXPECT_EQ(part<QLabel>(&v, "home-line")->text(), "Groovra lives in the system tray. Look for the disc icon.");
    EXPECT_EQ(part<QLabel>(&v, "pause-line")->text(), "PAUSE DETECTION from anywhere with Ctrl+Alt+Super+P.");

    // With both flags false the wording changes to the taskbar and to no global pause key; the
    // default options used above give the tray and the key combination.
    OnboardingView bare(*h, {false, false});
    EXPECT_EQ(part<QLabel>(&bare, "home-line")->text(), "Groovra lives in the Groovra window on the taskbar.");
    EXPECT_EQ(part<QLabel>(&bare, "pause-line")->text(), "PAUSE DETECTION from anywhere is not available on this desktop.");
}

}  // namespace
}  // namespace groovra

namespace groovra {
namespace {

// The input step's device list takes the wheel only with the focus, as in the Settings window.
TEST(Onboarding, AWheelPassingOverTheInputStepLeavesTheDevice) {
    Started h;
    Welcome w(*h);
    auto* device = w.view->findChild<AudioPicker*>()->deviceBox();
    // Strong focus takes in tabbing and clicking but not the wheel, so turning the wheel over the
    // box cannot give it the focus first and then change the device.
    EXPECT_EQ(device->focusPolicy(), Qt::StrongFocus);
    const QPointF at(5, 5);
    // An angle delta of 120 is one notch of an ordinary wheel, enough to move an unguarded combo
    // box by one entry.
    QWheelEvent turn(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(device, &turn);
    test::drainEvents();
    EXPECT_EQ(h->settings().deviceUID, "mic");
}

}  // namespace
}  // namespace groovra
