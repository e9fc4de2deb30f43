/*
 * Drives the chat settings tab through its own widgets, on a Station whose Twitch, Kick and chat
 * engine are doubles. The usual path is to build Fakes, put a ChatTab on its station, click or
 * type, then compare the settings, the saved file, the counters in the doubles and the rows on
 * show. Settings are read straight after the input, while changes in what the tab shows are mostly
 * read after drainEvents(). Two view functions, twitchView and chatView, are also called directly,
 * without a tab.
 */
#include "doubles/fake_desktop.h"
#include "fake_accounts.h"
#include "settings/accounts_view.h"
#include "settings/chat_tab.h"
#include "settings/number_field.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

// A started Station with fake accounts and chat engine, chat on unless told otherwise.
struct Fakes {
    // These pointers are borrowed: the station's services own the objects. They must stay declared
    // before h, because h's construction runs the lambda that fills them. Declared after it, their
    // nullptr initialisers would run last and wipe the values.
    test::FakeTwitch* twitch = nullptr;
    test::FakeKick* kick = nullptr;
    test::FakeChatEngine* engine = nullptr;
    Started h;
    explicit Fakes(const std::function<void(AppSettings&)>& prepare = {})
        : h(
              [&](AppSettings& s) {
                  // Set before prepare runs, so a test can still turn chat off again, as the first
                  // test does.
                  s.chat.enabled = true;
                  if (prepare) prepare(s);
              },
              [this](StationServices& s) {
                  auto t = std::make_unique<test::FakeTwitch>();
                  // Taken before the move, since the unique_ptr is null afterwards.
                  twitch = t.get();
                  s.twitch = std::move(t);
                  auto k = std::make_unique<test::FakeKick>();
                  kick = k.get();
                  s.kick = std::move(k);
                  auto e = std::make_unique<test::FakeChatEngine>();
                  engine = e.get();
                  s.chat = std::move(e);
              }) {}
    // The tests call tab.refresh() after this, so that the Kick row is worked out again from the
    // new port.
    void port(quint16 p) { StationTestAccess::setPort(*h.station, p); }
};

TEST(ChatTab, OffShowsOnlyTheFirstSectionAndTheSwitchWritesTheSetting) {
    Fakes f([](AppSettings& s) { s.chat.enabled = false; });
    ChatTab tab(*f.h);
    tab.show();
    // Checked before the loop, because an empty list would pass the loop without testing anything.
    ASSERT_EQ(tab.sections().size(), 6);
    // isVisibleTo() asks whether the box would show if the tab did, so the answer does not depend
    // on a window really being on screen.
    for (QGroupBox* box : tab.sections()) EXPECT_FALSE(box->isVisibleTo(&tab)) << box->title().toStdString();

    tab.enabledBox()->click();
    // The click has already changed both the settings and the saved file here. The sections are
    // checked after the events have run.
    EXPECT_TRUE(f.h->settings().chat.enabled);
    EXPECT_EQ(f.h.saved()["chat"]["enabled"], true);
    test::drainEvents();
    QStringList titles;
    for (QGroupBox* box : tab.sections()) {
        EXPECT_TRUE(box->isVisibleTo(&tab));
        titles << box->title();
    }
    EXPECT_EQ(titles, (QStringList{"Twitch", "Kick", "Commands", "Post each track", "Support the DJ", "Stream title"}));
}

TEST(ChatTab, TwitchDeviceSignInShowsTheCodeNewCodeAndOpen) {
    DesktopSwap desk;
    Fakes f;
    ChatTab tab(*f.h);
    tab.show();
    EXPECT_EQ(tab.twitchButton()->text(), "Connect Twitch");
    EXPECT_FALSE(tab.twitchOpenButton()->isVisibleTo(&tab));

    tab.twitchButton()->click();
    test::drainEvents();
    EXPECT_EQ(f.twitch->connects, 1);
    // The fake numbers its codes by counting connects, so the first click gives CODE-1.
    EXPECT_EQ(tab.twitchStatusLabel()->text(), "Go to twitch.tv/activate and enter CODE-1.");
    // The code has to be entered on another page, so the label must let it be selected and copied.
    EXPECT_TRUE(tab.twitchStatusLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(tab.twitchButton()->text(), "New code");
    ASSERT_TRUE(tab.twitchOpenButton()->isVisibleTo(&tab));
    EXPECT_EQ(tab.twitchOpenButton()->text(), "Open www.twitch.tv");
    EXPECT_EQ(tab.twitchOpenButton()->accessibleName(), "Open www.twitch.tv");
    tab.twitchOpenButton()->click();
    // The button's label names just the host, but the click opens the full address of the grant,
    // path included.
    EXPECT_EQ(desk->urls, QStringList{"https://www.twitch.tv/activate"});

    // "New code" asks again; a grant at an address that is no web page gets no Open button.
    f.twitch->grantURL = "file:///etc/passwd";
    // The fake reads grantURL during connect, so it has to be set before this click. The status
    // line still names twitch.tv/activate, as the fake writes that text whatever the address is.
    // The missing Open button is the one sign of the changed address.
    tab.twitchButton()->click();
    test::drainEvents();
    EXPECT_EQ(f.twitch->connects, 2);
    EXPECT_EQ(tab.twitchStatusLabel()->text(), "Go to twitch.tv/activate and enter CODE-2.");
    EXPECT_FALSE(tab.twitchOpenButton()->isVisibleTo(&tab));

    // Signing in clears the pending code and announces the change, which moves the button from
    // "New code" to "Disconnect".
    f.twitch->signIn(true);
    test::drainEvents();
    EXPECT_EQ(tab.twitchButton()->text(), "Disconnect");
    EXPECT_EQ(tab.twitchButton()->accessibleName(), "Disconnect Twitch");
    EXPECT_FALSE(tab.twitchOpenButton()->isVisibleTo(&tab));
    tab.twitchButton()->click();
    test::drainEvents();
    EXPECT_EQ(f.twitch->disconnects, 1);
    EXPECT_EQ(tab.twitchButton()->text(), "Connect Twitch");
    // Still the single address from the first grant: asking again, signing in and disconnecting
    // opened nothing.
    EXPECT_EQ(desk->urls.size(), 1);
}

TEST(ChatTab, OpenIsOfferedOnlyForAnHttpsVerificationPage) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.twitch.tv/activate", "Open www.twitch.tv"},
        {"https://twitch.tv/activate?device-code=AB", "Open twitch.tv"},
        {"http://www.twitch.tv/activate", ""},
        {"file:///tmp/x", ""},
        {"javascript:alert(1)", ""},
        {"not an address", ""},
        {"", ""},
    };
    for (const auto& [url, label] : cases) {
        // The arguments are the status text, whether the account is signed in, and the address of
        // a pending grant. An unusable address still counts as a pending grant, so the button
        // reads "New code" in each of these cases.
        const TwitchView v = twitchView("s", false, QString::fromUtf8(url));
        EXPECT_EQ(v.openLabel, QString::fromUtf8(label)) << url;
        // Label and address are filled or left empty together, so a visible button has something
        // to open.
        EXPECT_EQ(v.openAddress.isEmpty(), v.openLabel.isEmpty()) << url;
        EXPECT_EQ(v.button, "New code");
    }
    // Being signed in outweighs a pending address, even a good one. On the next line nullopt
    // stands for no pending grant, which brings back "Connect Twitch".
    EXPECT_TRUE(twitchView("s", true, QStringLiteral("https://twitch.tv/a")).openLabel.isEmpty());
    EXPECT_EQ(twitchView("s", false, std::nullopt).button, "Connect Twitch");
}

TEST(ChatTab, KickSignsInOnlyOnPort8788) {
    DesktopSwap desk;
    Fakes f;
    ChatTab tab(*f.h);
    tab.show();
    // The account is not connected here, so the wrong port disables the button and the note names
    // both ports.
    f.port(8790);
    tab.refresh();
    EXPECT_EQ(tab.kickButton()->text(), "Connect Kick");
    EXPECT_FALSE(tab.kickButton()->isEnabled());
    EXPECT_TRUE(tab.rowShown(tab.kickPortLabel()));
    EXPECT_EQ(tab.kickPortLabel()->text(), "Sign-in needs Groovra on port 8788. It is on 8790.");

    // On 8788, without an address from the account: nothing opens, its note shows.
    f.port(8788);
    tab.refresh();
    EXPECT_TRUE(tab.kickButton()->isEnabled());
    EXPECT_FALSE(tab.rowShown(tab.kickPortLabel()));
    tab.kickButton()->click();
    test::drainEvents();
    // The redirect is built from the station's port. It is recorded although the sign-in is
    // refused, because the fake sets its note and then still calls the base connect.
    EXPECT_EQ(f.kick->redirects, QStringList{"http://localhost:8788/auth/kick"});
    EXPECT_TRUE(desk->urls.isEmpty());
    EXPECT_EQ(tab.kickStatusLabel()->text(), "Set an https relay address on the Sets tab first.");

    f.kick->address = "https://relay.example/kick/start?s=1";
    tab.kickButton()->click();
    EXPECT_EQ(desk->urls, QStringList{"https://relay.example/kick/start?s=1"});

    // Writing the flag directly announces nothing, so onChange has to be called by hand for the
    // tab to notice.
    f.kick->connected_ = true;
    f.kick->onChange();
    test::drainEvents();
    EXPECT_EQ(tab.kickButton()->text(), "Disconnect");
    EXPECT_EQ(tab.kickButton()->accessibleName(), "Disconnect Kick");
    // The port matters for connecting, not for leaving: a connected account on 8790 keeps an
    // enabled button, and the click still disconnects it.
    f.port(8790);
    tab.refresh();
    EXPECT_TRUE(tab.kickButton()->isEnabled());
    EXPECT_FALSE(tab.rowShown(tab.kickPortLabel()));
    tab.kickButton()->click();
    EXPECT_FALSE(f.kick->connected_);
}

TEST(ChatTab, FieldsStoreWhatIsTypedAndShowPromptsWhenEmpty) {
    // "amazon" matches no row of the picker, and autoPost starts on so that the post fields are
    // there to be hidden at the end.
    Fakes f([](AppSettings& s) {
        s.chat.buyLink = "amazon";
        s.chat.autoPost = true;
    });
    ChatTab tab(*f.h);
    tab.show();
    const QStringList prompts{"!id", "!track", "!last", "!tracklist", "!support"};
    for (int i = 0; i < prompts.size(); ++i) EXPECT_EQ(tab.commandEdit(i)->placeholderText(), prompts[i]);
    tab.commandEdit(0)->selectAll();
    // Deleting the whole text stores an empty command. After the events have run the field is
    // still empty, so the refresh does not put the default back; the prompt shows it instead.
    test::pressKey(tab.commandEdit(0), Qt::Key_Backspace);
    EXPECT_EQ(f.h->settings().chat.cmdID, "");
    EXPECT_EQ(f.h.saved()["chat"]["cmdID"], "");
    test::drainEvents();
    EXPECT_EQ(tab.commandEdit(0)->text(), "");
    test::typeText(tab.commandEdit(4), "!tip");
    // Nothing was selected, so the typing adds to the stored default: "!support" and "!tip" give
    // "!support!tip".
    EXPECT_EQ(f.h->settings().chat.cmdSupport, "!support!tip");

    // A stored choice of no picker row selects nothing; picking stores the row's value.
    EXPECT_EQ(tab.buyLinkBox()->currentIndex(), -1);
    // Showing an unknown value must not overwrite it: the setting stays until a row is picked.
    EXPECT_EQ(f.h->settings().chat.buyLink, "amazon");
    tab.buyLinkBox()->setCurrentIndex(1);
    // Qt emits activated for a user's choice and not for setCurrentIndex(), so the test emits it
    // to stand for the pick.
    Q_EMIT tab.buyLinkBox()->activated(1);
    EXPECT_EQ(f.h->settings().chat.buyLink, "discogs");
    const ChatView known = chatView(f.h->settings().chat, false, false, {});
    EXPECT_EQ(known.buyLink, 1);

    // The typed number is not clamped to the stepper's range.
    NumberField* cooldown = tab.cooldownField();
    // A fixed locale keeps the reading of the number independent of the machine. Return then ends
    // the edit before the setting is read.
    cooldown->setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    cooldown->edit()->selectAll();
    test::typeText(cooldown->edit(), "700");
    test::pressKey(cooldown->edit(), Qt::Key_Return);
    EXPECT_EQ(f.h->settings().chat.cooldown, 700);
    EXPECT_EQ(f.h.saved()["chat"]["cooldown"], 700);

    // A template pasted whole is cut to the field's length.
    tab.templateEdit()->selectAll();
    // The selection is replaced first, so a million x's leave exactly 500. Without selectAll() the
    // old template would take up part of that length.
    tab.templateEdit()->insert(QString(1'000'000, u'x'));
    EXPECT_EQ(f.h->settings().chat.template_, QString(500, u'x'));

    // The post fields follow their switch; the links switch and picker stay.
    tab.autoPostBox()->click();
    test::drainEvents();
    EXPECT_FALSE(tab.rowShown(tab.templateEdit()));
    EXPECT_FALSE(tab.rowShown(tab.cooldownField()));
    EXPECT_TRUE(tab.rowShown(tab.linksBox()));
    EXPECT_TRUE(tab.rowShown(tab.buyLinkBox()));
}

TEST(ChatTab, PostNowFollowsTheSupportTextAndRunsTheCommand) {
    Fakes f;
    ChatTab tab(*f.h);
    tab.show();
    // The fake engine's support text starts empty, and that alone keeps the button off.
    EXPECT_FALSE(tab.postNowButton()->isEnabled());
    EXPECT_FALSE(tab.rowShown(tab.supportMinutesField()));
    EXPECT_EQ(tab.supportMessageEdit()->placeholderText(), "Support the show:");
    EXPECT_EQ(tab.supportMessageEdit()->accessibleName(), "Support message text");
    EXPECT_EQ(tab.templateEdit()->accessibleName(), "Track post message");

    f.engine->support = "Support the show: https://tips.example";
    // The engine's text was set without any announcement. Typing one letter changes a setting,
    // which makes the tab ask for the text again; the "h" itself does not appear in it.
    test::typeText(tab.supportLinkEdit(), "h");
    test::drainEvents();
    EXPECT_TRUE(tab.postNowButton()->isEnabled());
    tab.postNowButton()->click();
    EXPECT_EQ(f.engine->supports, 1);

    f.engine->support.clear();
    // This click does two jobs: it turns the timer on, and its refresh lets the tab see that the
    // support text is gone.
    tab.supportTimerBox()->click();
    test::drainEvents();
    EXPECT_FALSE(tab.postNowButton()->isEnabled());
    EXPECT_TRUE(tab.rowShown(tab.supportMinutesField()));
    EXPECT_TRUE(f.h->settings().chat.supportOn);
}

TEST(ChatTab, ThePermissionCaptionNeedsTheTitleOnAndTwitchWithoutThePermission) {
    Fakes f([](AppSettings& s) { s.chat.titleOn = true; });
    ChatTab tab(*f.h);
    tab.show();
    EXPECT_TRUE(tab.rowShown(tab.titleEdit()));
    EXPECT_FALSE(tab.rowShown(tab.permissionLabel()));
    // Signed in without the title permission, which together with titleOn is the one combination
    // that shows the caption.
    f.twitch->signIn(false);
    test::drainEvents();
    EXPECT_TRUE(tab.rowShown(tab.permissionLabel()));
    EXPECT_EQ(tab.permissionLabel()->text(),
              "Twitch needs one more permission for this. Disconnect and connect Twitch again.");

    tab.titleBox()->click();
    test::drainEvents();
    EXPECT_FALSE(f.h->settings().chat.titleOn);
    EXPECT_FALSE(tab.rowShown(tab.permissionLabel()));
    EXPECT_FALSE(tab.rowShown(tab.titleEdit()));
    // The caption comes back without a new sign-in, since the account still lacks the permission.
    tab.titleBox()->click();
    test::drainEvents();
    EXPECT_TRUE(tab.rowShown(tab.permissionLabel()));

    // The fake leaves titlePermission false on disconnect, so the caption hides because the
    // account is no longer signed in.
    f.twitch->disconnect();
    test::drainEvents();
    EXPECT_FALSE(tab.rowShown(tab.permissionLabel()));
    f.twitch->signIn(true);
    test::drainEvents();
    EXPECT_FALSE(tab.rowShown(tab.permissionLabel()));
}

}  // namespace
}  // namespace groovra
