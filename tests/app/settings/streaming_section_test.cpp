/*
 * Runs the streaming section of the settings window against a started station whose TIDAL, Spotify
 * and YouTube services are replaced by fakes. Settings and the port go in through the fixture,
 * clicks and typed text go in through the widgets, and the results are read from the buttons and
 * labels, the fakes' records, the secret store and the settings. The tests build the fixture
 * first, then the section, because the section works on the station the fixture owns. Some results
 * are checked at once and others after the events are drained, so where the draining stands is
 * part of what is tested.
 */
#include "doubles/fake_desktop.h"
#include "fake_accounts.h"
#include "publish/exports.h"
#include "settings/streaming_section.h"
#include "settings_fixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

// The three pointers must stay declared before h: they are filled in while h is being constructed,
// and default initializers placed after it would set them back to null. They own nothing, and the
// fakes go with the services they were moved into.
struct Services {
    test::FakeTidal* tidal = nullptr;
    test::FakeApp* spotify = nullptr;
    test::FakeApp* youtube = nullptr;
    Started h;
    explicit Services(const std::function<void(AppSettings&)>& prepare = {})
        : h(
              [&](AppSettings& s) {
                  // Set before prepare runs, so that a test can still turn it off, as the last one
                  // does.
                  s.playlistApps.show = true;
                  if (prepare) prepare(s);
              },
              [this](StationServices& s) {
                  auto t = std::make_unique<test::FakeTidal>();
                  // Taken before the move, since the unique_ptr is empty afterwards.
                  tidal = t.get();
                  s.tidal = std::move(t);
                  auto sp = std::make_unique<test::FakeApp>("spotify");
                  spotify = sp.get();
                  s.spotify = std::move(sp);
                  // YouTube keeps its secret in the Station's own store, made before the wiring.
                  auto yt = std::make_unique<test::FakeApp>("ytplaylist", h.secrets);
                  youtube = yt.get();
                  s.youtube = std::move(yt);
              }) {}
    // Gives the section no notice: call it before the section is built, or follow it with
    // refresh().
    void port(quint16 p) { StationTestAccess::setPort(*h.station, p); }
};

TEST(StreamingSection, OffPort8788EveryConnectWaitsAndEveryDisconnectWorks) {
    Services f([](AppSettings& s) {
        s.playlistApps.spotifyClientID = "sp-id";
        s.playlistApps.googleClientID = "g-id";
    });
    // With both client IDs and this secret in place, the port is the one thing left that can hold
    // the connect buttons back.
    f.h.secrets->set("google-client-secret", QStringLiteral("g-secret"));
    f.tidal->connected_ = true;
    f.tidal->status = "Connected as ana.";
    f.port(8787);
    StreamingSection section(*f.h);
    section.show();
    EXPECT_TRUE(section.rowShown(section.portLabel()));
    EXPECT_EQ(section.portLabel()->text(), "Sign-in needs Groovra on port 8788. It is on 8787.");
    EXPECT_EQ(section.tidalButton()->text(), "Disconnect");
    EXPECT_EQ(section.tidalButton()->accessibleName(), "Disconnect TIDAL");
    EXPECT_TRUE(section.tidalButton()->isEnabled());
    EXPECT_EQ(section.tidalStatusLabel()->text(), "Connected as ana.");
    EXPECT_EQ(section.spotifyButton()->text(), "Connect Spotify");
    EXPECT_FALSE(section.spotifyButton()->isEnabled());
    EXPECT_FALSE(section.youtubeButton()->isEnabled());

    section.tidalButton()->click();
    test::drainEvents();
    // After the disconnect the same button offers to connect, and that does need port 8788, so it
    // turns disabled while the port is still 8787.
    EXPECT_EQ(f.tidal->disconnects, 1);
    EXPECT_EQ(section.tidalButton()->text(), "Connect TIDAL");
    EXPECT_FALSE(section.tidalButton()->isEnabled());

    f.port(8788);
    section.refresh();
    EXPECT_FALSE(section.rowShown(section.portLabel()));
    for (QPushButton* b : {section.tidalButton(), section.spotifyButton(), section.youtubeButton()})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
}

TEST(StreamingSection, ConnectOpensTheServiceAddressWithItsRedirect) {
    DesktopSwap desk;
    Services f([](AppSettings& s) { s.playlistApps.spotifyClientID = "sp-id"; });
    f.port(8788);
    StreamingSection section(*f.h);
    section.show();
    section.tidalButton()->click();
    section.spotifyButton()->click();
    EXPECT_EQ(f.tidal->redirects, QStringList{"http://localhost:8788/auth/tidal"});
    EXPECT_EQ(f.spotify->redirects, QStringList{"http://127.0.0.1:8788/auth/spotify"});
    EXPECT_EQ(desk->urls, (QStringList{"https://login.tidal.example/authorize?x=1",
                                       "https://accounts.example/authorize?client_id=sp-id"}));

    // A Client ID of spaces only is no app.
    section.spotifyIDEdit()->selectAll();
    test::typeText(section.spotifyIDEdit(), "   ");
    // The setting keeps the three spaces as typed; they are discounted when the button's state is
    // worked out, not when the text is stored.
    EXPECT_EQ(f.h->settings().playlistApps.spotifyClientID, "   ");
    test::drainEvents();
    EXPECT_FALSE(section.spotifyButton()->isEnabled());
}

TEST(StreamingSection, TheGoogleSecretEnablesYouTubeAtOnceAndClearingItDeletesIt) {
    Services f([](AppSettings& s) { s.playlistApps.googleClientID = "g-id"; });
    f.port(8788);
    StreamingSection section(*f.h);
    section.show();
    EXPECT_EQ(section.googleSecretEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(section.googleSecretEdit()->placeholderText(), "Paste the client secret. It is kept in your keyring.");
    EXPECT_FALSE(section.youtubeButton()->isEnabled());

    // Goes in as one change, as a paste does. The spaces around it are dropped in the store and in
    // the field alike, and the button follows with no events drained in between.
    section.googleSecretEdit()->insert(" g-secret ");
    EXPECT_TRUE(section.youtubeButton()->isEnabled());
    EXPECT_EQ(f.h.secrets->get("google-client-secret"), QString("g-secret"));
    EXPECT_EQ(section.googleSecretEdit()->text(), "g-secret");
    // Searches the whole decoded file, so the secret may not turn up under any key.
    EXPECT_FALSE(f.h.saved().dump().find("g-secret") != std::string::npos);

    section.googleSecretEdit()->selectAll();
    test::pressKey(section.googleSecretEdit(), Qt::Key_Backspace);
    // An emptied field removes the entry, so the store answers with no value and not with an empty
    // string.
    EXPECT_FALSE(f.h.secrets->get("google-client-secret").has_value());
    EXPECT_FALSE(section.youtubeButton()->isEnabled());

    // A secret set elsewhere shows when the section is shown again, not at a redraw.
    f.h.secrets->set("google-client-secret", QStringLiteral("other"));
    section.refresh();
    EXPECT_EQ(section.googleSecretEdit()->text(), "");
    section.hide();
    section.show();
    EXPECT_EQ(section.googleSecretEdit()->text(), "other");
}

TEST(StreamingSection, TheAppsSectionFollowsTheSettingsFileAlone) {
    Services f([](AppSettings& s) {
        s.playlistApps.show = false;
        // A client ID already in the settings is not enough to bring the box up.
        s.playlistApps.spotifyClientID = "sp-id";
    });
    StreamingSection section(*f.h);
    section.show();
    EXPECT_FALSE(section.appsBox()->isVisibleTo(&section));
    f.h.change([](AppSettings& s) { s.playlistApps.show = true; });
    test::drainEvents();
    EXPECT_TRUE(section.appsBox()->isVisibleTo(&section));
    EXPECT_EQ(section.spotifyIDEdit()->text(), "sp-id");
    EXPECT_TRUE(section.spotifyIDEdit()->placeholderText().startsWith("Paste the Client ID from https://"));
    // The sentence may stand in any label of the section, so all are searched; building the ending
    // from kTransfer keeps the test in step with that constant.
    bool named = false;
    for (QLabel* l : section.findChildren<QLabel*>())
        named = named || l->text().endsWith(QStringLiteral(" at ") + QLatin1String(kTransfer) + ".");
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace groovra
