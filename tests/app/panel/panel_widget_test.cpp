/*
 * Drives the real panel over a running Station and its server, and checks the effects where a user
 * or client would meet them: the X clipboard, the HTTP state, overlay messages, a decoded QR
 * image. The fixture builds both, passes hooks that count or record requests, windows and quits,
 * and shares the harness scheduler so that panel timers move by hand. A Station change reaches the
 * widgets only when the event loop runs, so tests call settle() between an action and a look at
 * the labels. Tests that call another program or a server wait with the loop running.
 */
#include "station_harness.h"

#include "doubles/fake_desktop.h"
#include "panel/art_square.h"
#include "panel/artwork_loader.h"
#include "panel/header_row.h"
#include "panel/level_section.h"
#include "panel/manual_entry_section.h"
#include "panel/menu_panel.h"
#include "panel/now_playing_section.h"
#include "panel/phone_section.h"
#include "panel/tracklist_section.h"
#include "platform/platform_words.h"
#include "style/ink.h"
#include "style/qr_view.h"
#include "style/rack_button.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLabel>
#include <gtest/gtest.h>

// The clipboard is read back by another X client, so this program runs on the test's X
// server whenever there is one (the test main picks offscreen otherwise).
static const bool kOnX = [] {
    // Runs as a static initializer, before main, so the variable is set by the time an application
    // object built there chooses its platform. A platform picked by hand is left alone, and kOnX
    // is then false.
    if (!qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

namespace groovra {
namespace {

using test::Harness;
using test::Listener;

// Matches the whole text and returns the first hit. Buttons that change their label, such as
// "Start set", must be looked up under the one shown now. A miss records a failure and returns
// null, which callers have to check.
QPushButton* button(QWidget* root, const QString& label) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == label) return b;
    ADD_FAILURE() << "no button " << label.toStdString();
    return nullptr;
}

void click(QWidget* root, const QString& label) {
    if (QPushButton* b = button(root, label)) {
        // Qt ignores click() on a disabled button, so without this check the test would go on as
        // if the click had worked. The assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(b->isEnabled()) << label.toStdString();
        b->click();
    }
}

// A program's standard output once it has ended; the event loop runs meanwhile, so a
// program that asks this one for something (the clipboard) gets its answer.
QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    const bool ended = test::runUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
    if (!ended) {
        p.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // still runs.
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
    }
    return p.readAllStandardOutput();
}

// Keys as the user types them.
void key(QWidget* w, int code, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    // Delivered straight to the widget and handled before the call returns, so the widget needs no
    // keyboard focus.
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}
void type(QWidget* w, const QString& text) {
    // A line edit inserts the event's text, not its key code, so Key_unknown is enough for letters
    // and signs.
    for (QChar c : text) key(w, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(c));
}

QByteArray clipboard() { return run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}); }

// The control API's state, read over HTTP.
json::Json apiState(quint16 port) {
    QNetworkAccessManager nam;
    QNetworkReply* reply =
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/api/state?k=%2").arg(port).arg(test::kControlKey))));
    test::runUntil([&] { return reply->isFinished(); });
    const auto state = json::parse(reply->readAll());
    reply->deleteLater();
    // A reply that cannot be parsed becomes an empty object, so the caller's own assertion fails
    // instead of this helper.
    return state.value_or(json::Json::object());
}

// A Station with its server, and the panel over it on screen.
struct PanelWidget : ::testing::Test {
    Harness h{[](AppSettings& s) { test::freePort(s); }};
    int requests = 0;
    std::vector<QString> windows;
    int quits = 0;
    std::unique_ptr<MenuPanel> panel;

    void SetUp() override {
        // A phone gets a link only on a network address, whatever this machine has.
        h->networkAddress = [] { return std::optional<QString>("192.168.1.20"); };
        h->startServer();
        PanelHooks hooks;
        // With the harness scheduler, h.scheduler.advance() drives the panel's clock, countdown
        // and note.
        hooks.scheduler = &h.scheduler;
        // Counts the request and still sends it, so a test can prove both that a fetch took place
        // and that none did.
        hooks.transport = [this](Net::Request r) {
            ++requests;
            return Net::send(std::move(r));
        };
        hooks.showWindow = [this](Windows::Kind kind) { windows.push_back(Windows::name(kind)); };
        hooks.quit = [this] { ++quits; };
        panel = std::make_unique<MenuPanel>(*h, hooks);
        panel->show();
        test::drainEvents();
    }
    // The panel is destroyed here, while the Station it was built on still exists.
    void TearDown() override { panel.reset(); }

    // Lets the Station's coalesced change reach the panel.
    void settle() { test::drainEvents(); }
    // Hands the Station an accepted track at the harness's present time, then lets the panel catch
    // up.
    void play(const QString& artist, const QString& title, const QString& art = {}) {
        Track t(artist, title);
        t.art = art;
        h->accept(t, h.now(), true);
        settle();
    }
};

TEST_F(PanelWidget, CopyButtonsPutTheSetAndTheLinkOnTheXClipboard) {
    ASSERT_TRUE(kOnX && QGuiApplication::platformName() == u"xcb") << "needs the test X server (scripts/test-env.sh)";
    // No track has been accepted yet, so there is nothing to copy. The later click() asserts that
    // the same button has been turned on.
    EXPECT_FALSE(button(panel.get(), "Copy tracklist")->isEnabled());
    play("Ada", "Lines");
    h.clock().advance(200);
    play("Bo", "Two");

    click(panel.get(), "Copy tracklist");
    // The set's own file is the reference, so the clipboard must match it byte for byte.
    QFile file(QDir(*h->setFolder()).filePath("tracklist.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();
    EXPECT_TRUE(expected.contains("Bo - Two"));
    EXPECT_EQ(clipboard(), expected);
    EXPECT_EQ(panel->note().text(), QStringLiteral("Tracklist copied."));

    click(panel.get(), "Copy link");
    EXPECT_EQ(clipboard(), h->phoneURL().toUtf8());
    EXPECT_EQ(panel->note().text(), QStringLiteral("Link copied."));
    // The note lasts two seconds of scheduler time; nothing really waits.
    h.scheduler.advance(2);
    settle();
    EXPECT_EQ(panel->note().text(), QString());
}

TEST_F(PanelWidget, ArtistTitleAndReturnAddTheTrackAndEmptyTheFields) {
    QLineEdit* artist = panel->manualEntry().artistField();
    QLineEdit* title = panel->manualEntry().titleField();
    type(artist, "  Ada Lovelace ");
    // Closing and opening the popup keeps what was typed.
    panel->hide();
    panel->show();
    type(title, "Lines ");
    // The field keeps its spaces while the user types; they are gone only from the track that is
    // added.
    EXPECT_EQ(artist->text(), QStringLiteral("  Ada Lovelace "));
    key(title, Qt::Key_Return);
    // The track does not have to be there as soon as Return is handled. The result of the wait is
    // not checked, but a timeout shows in the size assertion below.
    test::runUntil([&] { return !h->tracks().isEmpty(); });

    const json::Json state = apiState(h->port());
    ASSERT_EQ(state["tracks"].size(), 1u);
    EXPECT_EQ(state["tracks"][0]["artist"], "Ada Lovelace");
    EXPECT_EQ(state["tracks"][0]["title"], "Lines");
    EXPECT_EQ(state["tracks"][0]["source"], "manual");
    settle();
    EXPECT_EQ(artist->text(), QString());
    EXPECT_EQ(title->text(), QString());
    EXPECT_EQ(panel->nowPlaying().artistText(), QStringLiteral("Ada Lovelace"));
}

TEST_F(PanelWidget, APastedTrackIsCutToTheFieldsLength) {
    QLineEdit* artist = panel->manualEntry().artistField();
    QLineEdit* title = panel->manualEntry().titleField();
    // insert() puts the whole text in at once, as a paste does. Both fields stop at 300
    // characters, so 100,000 and 1,000 both end up as 300.
    artist->insert(QString(100'000, u'a'));
    title->insert(QString(1'000, u'b'));
    key(title, Qt::Key_Return);
    ASSERT_TRUE(test::runUntil([&] { return !h->tracks().isEmpty(); }));
    EXPECT_EQ(h->tracks()[0].artist, QString(300, u'a'));
    EXPECT_EQ(h->tracks()[0].title, QString(300, u'b'));
}

TEST_F(PanelWidget, ClearSendsHideToTheOverlay) {
    Listener overlay(h->port(), "/");
    // 101 is the HTTP status for switching protocols: the overlay connection must be open before
    // the click, or the message would be missed.
    ASSERT_TRUE(overlay.status.contains("101"));
    click(panel.get(), "Clear");
    EXPECT_EQ(overlay.ofType("hide").size(), 1u);
    click(panel.get(), "Test");
    const auto shows = overlay.ofType("show");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0]["artist"], "Groovra");
}

TEST_F(PanelWidget, ArtworkComesOverHttpOnlyAndFillsTheSquare) {
    QTemporaryDir www;
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(QColor(200, 10, 10));
    ASSERT_TRUE(red.save(www.filePath("cover.png")));
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free port, and -u stops Python from holding back the line
    // that names it.
    server.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", www.path()});
    QByteArray banner;
    quint16 port = 0;
    test::runUntil([&] {
        // Output may arrive in pieces, so it is collected and searched again until the port number
        // is found.
        banner += server.readAll();
        const auto m = QRegularExpression("port (\\d+)").match(QString::fromUtf8(banner));
        if (m.hasMatch()) port = quint16(m.captured(1).toUInt());
        return port != 0;
    });
    ASSERT_NE(port, 0) << banner.toStdString();

    ArtSquare* square = panel->nowPlaying().art();
    // Draws the square anew on each call, so the colour is what it shows at that moment.
    const auto centre = [&] { return square->grab().toImage().pixelColor(28, 28); };
    play("Ada", "Lines", QStringLiteral("http://127.0.0.1:%1/cover.png").arg(port));
    ASSERT_TRUE(test::runUntil([&] { return !square->image().isNull(); }));
    EXPECT_EQ(requests, 1);
    const QColor filled = centre();
    // The bounds are loose around the picture's 200, 10, 10, leaving room for changes from scaling
    // or drawing.
    EXPECT_GT(filled.red(), 150);
    EXPECT_LT(filled.green(), 60);

    // Another scheme is never fetched, and the square goes back to plain.
    play("Bo", "Two", QStringLiteral("file:///etc/hostname"));
    // Gives a wrongly started fetch time to show up before the count is compared with the 1 from
    // the first picture.
    test::drainEvents(20);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(square->image().isNull());
    EXPECT_EQ(centre(), Ink::surface());
    server.kill();
    server.waitForFinished();
}

TEST_F(PanelWidget, QRTileDecodesToThePhoneLink) {
    QTemporaryDir dir;
    const QString png = dir.filePath("qr.png");
    ASSERT_TRUE(panel->phone().qr()->grab().save(png));
    // The code is read back from a picture of the widget itself. With --raw zbarimg prints only
    // the data, and trimmed() removes the line end.
    EXPECT_EQ(run("zbarimg", {"--raw", "-q", png}).trimmed(), h->phoneURL().toUtf8());
    EXPECT_EQ(panel->phone().linkText(), h->phoneURL());
}

TEST_F(PanelWidget, OfflineThePhoneSectionSaysWhyInPlaceOfTheCodeAndLink) {
    QWidget* code = panel->phone().qr();
    QPushButton* copy = button(panel.get(), "Copy link");
    QWidget* why = panel->findChild<QWidget*>(QStringLiteral("phone-no-network"));
    ASSERT_TRUE(copy && why);
    EXPECT_TRUE(code->isVisible() && copy->isVisible());
    EXPECT_FALSE(why->isVisible());

    h->setOnline(false);
    settle();
    // The "or" makes this fail if even one of the two is still visible.
    EXPECT_FALSE(code->isVisible() || copy->isVisible());
    EXPECT_TRUE(why->isVisible());
    EXPECT_TRUE(button(panel.get(), "Control page")->isVisible());  // this computer still opens it

    h->setOnline(true);
    settle();
    EXPECT_TRUE(code->isVisible() && copy->isVisible());
    EXPECT_FALSE(why->isVisible());
}

TEST_F(PanelWidget, LinksFoldersWindowsAndQuitGoThroughTheShell) {
    DesktopSwap desk;
    EXPECT_FALSE(button(panel.get(), "Open set folder")->isEnabled());
    click(panel.get(), "Review set");
    click(panel.get(), "Control page");
    // Both buttons open the same address, so it is expected twice.
    EXPECT_EQ(desk->urls, (QStringList{h->localControlURL(), h->localControlURL()}));

    click(panel.get(), "Start set");
    settle();
    click(panel.get(), "Open set folder");
    EXPECT_EQ(desk->folders, QStringList{*h->setFolder()});
    click(panel.get(), "Copy chapters");
    EXPECT_EQ(desk->copied, QStringList{h->chaptersText()});

    // The windows hook only records names, so no window opens and the order of the clicks can be
    // compared.
    for (const char* label : {"Settings", "Help", "About"}) click(panel.get(), label);
    EXPECT_EQ(windows, (std::vector<QString>{"settings", "help", "about"}));
    click(panel.get(), "Quit");
    EXPECT_EQ(quits, 1);
}

TEST_F(PanelWidget, SetAndDetectionButtonsActOnTheStation) {
    click(panel.get(), "Start set");
    // The button gets its new label only when the change reaches the panel; without this the
    // lookup of "End set" below would fail.
    settle();
    EXPECT_TRUE(h->setActive());
    EXPECT_EQ(panel->header().setButton()->text(), QStringLiteral("End set"));
    click(panel.get(), "End set");
    settle();
    EXPECT_FALSE(h->setActive());
    click(panel.get(), "Pause detection");
    settle();
    EXPECT_FALSE(h->listening());
    EXPECT_EQ(panel->header().pauseButton()->text(), QStringLiteral("Resume detection"));
    EXPECT_EQ(panel->header().pauseButton()->toolTip(), PlatformWords::adapt(QStringLiteral("\u2303\u2325\u2318P")));
}

TEST_F(PanelWidget, TimersRunAndSectionsRedrawOnlyWhileShown) {
    const size_t shown = h.scheduler.pending();
    panel->hide();
    // Hiding the panel must take exactly two entries off the scheduler, and showing it again must
    // bring them back.
    EXPECT_EQ(h.scheduler.pending(), shown - 2);
    h->togglePause();
    settle();
    // The Station is already paused, but a hidden panel is not redrawn, so the old label is
    // expected here. show() brings it up to date without a settle().
    EXPECT_EQ(panel->header().pauseButton()->text(), QStringLiteral("Pause detection"));
    panel->show();
    EXPECT_EQ(h.scheduler.pending(), shown);
    EXPECT_EQ(panel->header().pauseButton()->text(), QStringLiteral("Resume detection"));

    // The clock and countdown move with their timers, not with Station changes.
    h->startSet(std::nullopt, "manual");
    settle();
    play("Ada", "Lines");
    auto* clock = panel->findChild<QLabel*>("set-clock");
    auto* countdown = panel->findChild<QLabel*>("countdown");
    const QString before = clock->text();
    h.scheduler.advance(1);
    EXPECT_NE(clock->text(), before);
    // One second of scheduler time moves both labels, with no settle() in between.
    EXPECT_EQ(countdown->text(), QStringLiteral("ON SCREEN 0:29"));
}

TEST_F(PanelWidget, MarkingARowIncorrectFocusesTheArtistFieldAndTitlesTheSection) {
    play("Ada", "Lines");
    // Puts the focus elsewhere first, so the check below cannot pass just because the artist field
    // already had it.
    panel->manualEntry().titleField()->setFocus();
    h->review().incorrect(std::nullopt);
    settle();
    // focusWidget() gives the panel's own focus child, even when the window is not the active one.
    EXPECT_EQ(panel->focusWidget(), panel->manualEntry().artistField());
    EXPECT_EQ(panel->manualEntry().title(), QStringLiteral("Manual entry, correction"));
    EXPECT_FALSE(button(panel.get(), "Redisplay")->isEnabled());

    // A typed entry while fixing corrects that row instead of adding one.
    type(panel->manualEntry().artistField(), "Ada L.");
    type(panel->manualEntry().titleField(), "Lines (Dub)");
    click(panel.get(), "Display");
    // The correction is finished once no fix is pending. The count must still be 1, since the
    // entry replaces the marked row.
    test::runUntil([&] { return !h->pendingFix(); });
    settle();
    ASSERT_EQ(h->tracks().size(), 1);
    EXPECT_EQ(h->tracks()[0].artist, QStringLiteral("Ada L."));
    EXPECT_EQ(panel->manualEntry().title(), QStringLiteral("Manual entry"));
}

TEST_F(PanelWidget, PanelHeightIsCappedAtTheScreen) {
    const QScreen* screen = panel->screen();
    ASSERT_NE(screen, nullptr);
    // availableGeometry() leaves out space the desktop reserves, such as a task bar, so the limit
    // can be lower than the screen's full height.
    EXPECT_LE(panel->sizeHint().height(), screen->availableGeometry().height());
    EXPECT_GE(panel->sizeHint().width(), MenuPanel::kWidth);
}

}  // namespace
}  // namespace groovra
