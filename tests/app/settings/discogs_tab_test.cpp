/*
 * Tests the Discogs tab, with its token check and its collection section, at three levels. A
 * scripted client on a manual clock settles which of two overlapping checks may write the note.
 * The real client talks to a loopback server to show how HTTP answers become sentences. The pure
 * collectionView function and the section's widgets are then checked for rows, buttons and notes.
 */
#include "doubles/fake_desktop.h"
#include "fake_web_service.h"
#include "net/api_client.h"
#include "settings/collection_section.h"
#include "settings/collection_view.h"
#include "settings/discogs_tab.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

// verify() answers from a script, each after its own delay on the manual scheduler.
class ScriptedDiscogs final : public DiscogsClient {
public:
    // One scripted reply. The delay is counted on the manual scheduler, so it passes when a test
    // advances the clock.
    struct Answer {
        double delay = 0;
        QString username;  // empty: throws `error`
        QString error;
    };
    explicit ScriptedDiscogs(ManualScheduler& scheduler)
        : DiscogsClient(ServiceContext(std::make_shared<MemorySecrets>())), scheduler(scheduler) {}
    QCoro::Task<QString> verify() override {
        // The answer is copied and the counter moved before any wait, so overlapping checks take
        // answers in the order they were started, not finished. at() throws if a test makes more
        // checks than it scripted.
        const Answer a = answers.at(calls++);
        // Noted at the start of the call, so the list shows which token each check was made with.
        tokens << token;
        // With a delay of 0 the scheduler is skipped and the answer needs no advance().
        if (a.delay > 0) co_await scheduler.sleep(a.delay);
        if (a.username.isEmpty()) throw ApiError(a.error, 401);
        co_return a.username;
    }
    ManualScheduler& scheduler;
    std::vector<Answer> answers;
    size_t calls = 0;
    QStringList tokens;
};

struct WithScript {
    // Must stay declared before h, whose construction fills it; the station's services own the
    // object.
    ScriptedDiscogs* discogs = nullptr;
    Started h{[](AppSettings& s) { s.discogsToken = "tok-1"; },
              [this](StationServices& s) {
                  // The cast is unchecked and relies on Started supplying a ManualScheduler.
                  auto d = std::make_unique<ScriptedDiscogs>(static_cast<ManualScheduler&>(*s.scheduler));
                  discogs = d.get();
                  s.discogs = std::move(d);
              }};
};

TEST(DiscogsTab, OnlyTheNewestCheckWritesTheNote) {
    WithScript w;
    DiscogsTab tab(*w.h);
    tab.show();
    EXPECT_FALSE(rowShown(&tab, tab.noteLabel()));
    EXPECT_EQ(tab.tokenEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tab.tokenEdit()->text(), "tok-1");

    // The first check outlives the second: its answer is for a token no longer in the field.
    w.discogs->answers = {{2, "old", {}}, {1, {}, "Discogs didn't accept that token."}, {0, "ana", {}}};
    // Both checks start at time 0: this one is due at 2, the second at 1. If the late answer were
    // let through, the note would end as "Works. Signed in as old."
    tab.checkButton()->click();
    EXPECT_EQ(tab.note(), "Checking...");
    EXPECT_TRUE(rowShown(&tab, tab.noteLabel()));
    test::typeText(tab.tokenEdit(), "x");
    EXPECT_EQ(w.h->settings().discogsToken, "tok-1x");
    // The token field writes through to the secret store as well as to the settings.
    EXPECT_EQ(w.h.secrets->get("discogs-token").value_or(QString()), "tok-1x");
    tab.checkButton()->click();
    w.h.scheduler.advance(1);
    test::drainEvents();
    EXPECT_EQ(tab.note(), "Discogs didn't accept that token.");
    // The first check finishes now, and the note must stay as the second one left it.
    w.h.scheduler.advance(1);
    test::drainEvents();
    EXPECT_EQ(tab.note(), "Discogs didn't accept that token.");
    EXPECT_EQ(w.discogs->tokens, (QStringList{"tok-1", "tok-1x"}));

    // The third answer has no delay, so running the events is enough.
    tab.checkButton()->click();
    test::drainEvents();
    EXPECT_EQ(tab.note(), "Works. Signed in as ana.");
    EXPECT_EQ(tab.noteLabel()->text(), "Works. Signed in as ana.");

    // No token, no check.
    tab.tokenEdit()->selectAll();
    test::pressKey(tab.tokenEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(w.h->settings().discogsToken.isEmpty());
    test::drainEvents();
    EXPECT_FALSE(tab.checkButton()->isEnabled());
}

TEST(DiscogsTab, LinkOpensTheDeveloperPage) {
    DesktopSwap desk;
    Started h;
    DiscogsTab tab(*h);
    tab.show();
    EXPECT_TRUE(tab.linkLabel()->text().contains("Get a free token at "));
    EXPECT_TRUE(tab.linkLabel()->text().contains("/settings/developers</a>"));
    EXPECT_FALSE(tab.linkLabel()->text().contains("://"));
    // The link carries a bare "#", so the address that opens comes from the tab and not from the
    // link text.
    Q_EMIT tab.linkLabel()->linkActivated("#");
    ASSERT_EQ(desk->urls.size(), 1);
    EXPECT_TRUE(desk->urls[0].endsWith("/settings/developers"));
}

// The program's own client, pointed through GROOVRA_TEST_ENDPOINTS at a loopback identity
// endpoint, and one at a port where nothing listens.
TEST(DiscogsTab, CheckTokenGivesTheThreeSentencesOfTheIdentityEndpoint) {
    test::FakeWebService fake;
    // The three replies are served in turn, one for each check below.
    fake.on("GET", "/oauth/identity", {test::FakeWebService::Reply::json(401, R"({"message":"nope"})"),
                                       test::FakeWebService::Reply::json(500, "{}"),
                                       test::FakeWebService::Reply::json(200, R"({"username":"vinyl_ana"})")});
    QTemporaryDir home;
    QFile file(home.filePath("endpoints.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"discogs-api": "%1"})").arg(fake.base()).toUtf8());
    file.close();
    // Kept so that both variables can be put back. A null value means the variable was not set,
    // and it is then removed again instead of being set to nothing.
    const QByteArray oldHome = qgetenv("GROOVRA_HOME"), oldTable = qgetenv("GROOVRA_TEST_ENDPOINTS");
    qputenv("GROOVRA_HOME", home.path().toUtf8());
    qputenv("GROOVRA_TEST_ENDPOINTS", file.fileName().toUtf8());
    const ServiceEndpoints table = ServiceEndpoints::fromEnvironment();
    oldHome.isNull() ? qunsetenv("GROOVRA_HOME") : qputenv("GROOVRA_HOME", oldHome);
    oldTable.isNull() ? qunsetenv("GROOVRA_TEST_ENDPOINTS") : qputenv("GROOVRA_TEST_ENDPOINTS", oldTable);
    // Stops the test here if the table was not read, since the client would otherwise not be
    // pointed at the loopback server.
    ASSERT_TRUE(table.hasTestEntry("discogs-api"));

    Started h([](AppSettings& s) { s.discogsToken = "tok"; },
              [&](StationServices& s) {
                  ServiceContext context(std::make_shared<MemorySecrets>());
                  // The client shares the test's scheduler, so its waits between requests pass
                  // when the test advances the clock.
                  context.scheduler = s.scheduler;
                  context.endpoints = table;
                  s.discogs = std::make_unique<DiscogsClient>(context);
              });
    DiscogsTab tab(*h);
    tab.show();
    const auto check = [&] {
        h.scheduler.advance(DiscogsClient::kSpacing + 1);  // past the client's spacing
        tab.checkButton()->click();
        // Two things have to move: the real socket, through the event loop, and tasks waiting on
        // the manual clock. advance(0) gives the latter a turn without moving time. The wait ends
        // when the note is no longer "Checking...".
        EXPECT_TRUE(test::runUntil([&] {
            h.scheduler.advance(0);
            return tab.note() != "Checking...";
        }));
        return tab.note();
    };
    EXPECT_EQ(check(), "Discogs didn't accept that token.");
    EXPECT_EQ(check(), "Discogs answered with error 500.");
    EXPECT_EQ(check(), "Works. Signed in as vinyl_ana.");
    ASSERT_EQ(fake.count("GET", "/oauth/identity"), 3);
    // The saved token reaches the server in the Authorization header.
    EXPECT_TRUE(fake.requests.back().header("Authorization").value_or(QString()).contains("tok"));

    // Nothing listens: said as the collection says it, never a success.
    const quint16 closed = test::somePort();
    Started off([](AppSettings& s) { s.discogsToken = "tok"; },
                [&](StationServices& s) {
                    ServiceContext context(std::make_shared<MemorySecrets>());
                    context.scheduler = s.scheduler;
                    // The table is built directly here, with no environment variables involved.
                    context.endpoints =
                        ServiceEndpoints().withTestEntries({{"discogs-api", QString("http://127.0.0.1:%1").arg(closed)}});
                    s.discogs = std::make_unique<DiscogsClient>(context);
                });
    DiscogsTab offTab(*off);
    offTab.checkButton()->click();
    ASSERT_TRUE(test::runUntil([&] {
        off.scheduler.advance(0);
        return offTab.note() != "Checking...";
    }));
    EXPECT_EQ(offTab.note(), "Can't reach Discogs. Check the internet connection.");
}

TEST(CollectionView, ButtonStatusAndWhichNote) {
    AppSettings s;
    s.collection.enabled = true;
    // Neither token nor username: the token's note only.
    CollectionView v = collectionView(s, false, {}, 0);
    EXPECT_TRUE(v.rows);
    EXPECT_EQ(v.button, "Refresh now");
    EXPECT_FALSE(v.buttonEnabled);
    EXPECT_EQ(v.status, "0 records in the local copy.");
    EXPECT_EQ(v.redNote, "Refresh needs your Discogs token. Paste it in the Token field under Discogs lookup, above.");

    s.discogsToken = "t";
    v = collectionView(s, false, {}, 1234);
    // With the token present, the next missing item is named. The button stays off until both are
    // there.
    EXPECT_EQ(v.redNote, "Enter your Discogs username to refresh.");
    EXPECT_EQ(v.status, "1234 records in the local copy.");
    EXPECT_FALSE(v.buttonEnabled);

    s.collection.username = "ana";
    // A status text takes the place of the count, so the 7 does not appear.
    v = collectionView(s, false, "Reading your collection, 2 of 5.", 7);
    EXPECT_TRUE(v.redNote.isEmpty());
    EXPECT_TRUE(v.buttonEnabled);
    EXPECT_EQ(v.status, "Reading your collection, 2 of 5.");

    // A running copy disables the button although token and username are both set.
    v = collectionView(s, true, {}, 7);
    EXPECT_EQ(v.button, "Reading...");
    EXPECT_FALSE(v.buttonEnabled);

    s.collection.enabled = false;
    EXPECT_FALSE(collectionView(s, false, {}, 0).rows);
}

TEST(CollectionSection, RowsFollowTheToggleAndRefreshStartsACopy) {
    // The collection starts off but has stored values, so the test can show that the switch hides
    // them without losing them.
    Started h([](AppSettings& s) {
        s.collection.username = "kept";
        s.collection.wantlist = true;
    });
    // Two empty releases are enough, as the status line needs just their number.
    h.collection->owned = {Release{}, Release{}};
    DiscogsTab tab(*h);
    tab.show();
    CollectionSection* c = tab.collection();
    for (QWidget* w : {static_cast<QWidget*>(c->usernameEdit()), static_cast<QWidget*>(c->wantlistBox()),
                       static_cast<QWidget*>(c->refreshButton()), static_cast<QWidget*>(c->redNoteLabel())})
        EXPECT_FALSE(rowShown(c, w));

    c->enabledBox()->click();
    test::drainEvents();
    EXPECT_TRUE(h->settings().collection.enabled);
    EXPECT_EQ(h->settings().collection.username, "kept");
    EXPECT_TRUE(rowShown(c, c->usernameEdit()));
    EXPECT_EQ(c->usernameEdit()->text(), "kept");
    EXPECT_TRUE(c->wantlistBox()->isChecked());
    EXPECT_EQ(c->statusLabel()->text(), "2 records in the local copy.");
    EXPECT_TRUE(rowShown(c, c->redNoteLabel()));
    EXPECT_TRUE(c->redNoteLabel()->text().startsWith("Refresh needs your Discogs token."));
    EXPECT_FALSE(c->refreshButton()->isEnabled());

    // The token field lies outside the collection section. The section learns of the change
    // through the station's settings, which clears its note and enables Refresh.
    test::typeText(tab.tokenEdit(), "t");
    test::drainEvents();
    EXPECT_FALSE(rowShown(c, c->redNoteLabel()));
    ASSERT_TRUE(c->refreshButton()->isEnabled());
    c->refreshButton()->click();
    // Both conditions are needed: the sync is counted on its own, and a counted sync could still
    // be running.
    ASSERT_TRUE(test::runUntil([&] { return h.collection->syncs == 1 && !h->collectionSyncing(); }));
    test::drainEvents();
    // Either line is accepted: the station's own status if it left one, otherwise the count.
    EXPECT_EQ(c->statusLabel()->text(), h->collectionStatus().isEmpty() ? "2 records in the local copy." : h->collectionStatus());
    EXPECT_EQ(c->refreshButton()->text(), "Refresh now");
}

}  // namespace
}  // namespace groovra
