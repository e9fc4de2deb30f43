/*
 * Tests reading, removing and saving the sign-ups that a relay holds for a page. Most tests launch
 * page.contacts() on a held transport, look at the request it left in relay, then answer by hand
 * and read the finished outcome. Two call the static csv() and saveContacts() directly. The last
 * one runs a whole Station against a web service on loopback, from the download over HTTP to the
 * file on disk.
 */
#include "fake_web_service.h"
#include "held_transport.h"
#include "launch.h"
#include "publish/live_page.h"
#include "test_support.h"

#include "station_harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace groovra::publish_tests {
namespace {

using test::HeldTransport;

// The suite's fixture: a page on a held transport, and on demand a Station whose page
// speaks to a relay on loopback over the real transport.
struct RelayContacts : ::testing::Test {
    RelayContacts() {
        page.settings.handle = QStringLiteral("night-owl");
        page.settings.relayURL = QStringLiteral("https://relay.example");
    }
    // Builds and starts a Station whose live page is replaced by one that talks to web. The
    // returned reference belongs to the fixture's harness and lasts until the fixture goes or
    // station() is called again.
    test::Harness& station() {
        harness = std::make_unique<test::Harness>(
            [](AppSettings& s) {
                test::freePort(s);
                s.live.handle = QStringLiteral("night-owl");
                s.live.relayURL = QStringLiteral("https://relay.example");
            },
            [this](StationServices& services) {
                // The settings keep an https address, which the readiness check demands, while
                // these endpoints lead the relay traffic to web on loopback.
                const ServiceEndpoints endpoints = web.endpoints({ServiceEndpoints::relay});
                services.live = std::make_unique<groovra::LivePage>(
                    test::contextWith(std::make_shared<MemorySecrets>(), Net::transport(endpoints), endpoints));
            });
        (*harness)->start();
        // Set in memory: the settings file's handle is cleaned as it loads.
        harness->change([](AppSettings& s) { s.live.handle = QStringLiteral("../Night Owl"); });
        return *harness;
    }
    template <class T>
    T await(QCoro::Task<T> task) {
        // Runs the event loop until the task ends, for ten seconds at most, then returns its
        // value. The real transport needs the loop, while held calls finish inside answerLast().
        const auto out = test::launch(std::move(task));
        EXPECT_TRUE(test::runUntil([&] { return out->done; }, 10000));
        return *out->value;
    }

    // relay comes before page because page's initializer takes its transport, and harness comes
    // last so that the Station is destroyed before the web service it speaks to.
    HeldTransport relay;
    groovra::LivePage page{test::contextWith(std::make_shared<MemorySecrets>(), relay.transport())};
    test::FakeWebService web;
    std::unique_ptr<test::Harness> harness;
};

TEST_F(RelayContacts, NeedsAnHttpsRelayAndAHandle) {
    for (const auto& [handle, relayURL] : {std::pair{"ab", "https://relay.example"}, std::pair{"abc", "http://relay.example"}}) {
        page.settings.handle = QString::fromLatin1(handle);
        page.settings.relayURL = QString::fromLatin1(relayURL);
        // Reading and removing share the check. The task is done as soon as it is launched, since
        // there is no request to wait for.
        for (const bool remove : {false, true}) {
            const auto out = test::launch(page.contacts(remove));
            ASSERT_TRUE(out->done);
            EXPECT_FALSE(out->value->ok);
            EXPECT_EQ(out->value->error, QStringLiteral("Set the relay address and handle first."));
        }
    }
    EXPECT_TRUE(relay.calls.empty());
}

TEST_F(RelayContacts, Answers) {
    const json::Json one = {{"email", "a@b.example"}};
    const struct {
        int status;
        json::Json body;
        bool ok;
        size_t count;
        QString error;
    } cases[] = {
        {200, {{"contacts", json::Json::array({one, one})}}, true, 2, {}},
        {200, nullptr, true, 0, {}},
        {200, {{"contacts", json::Json::array({one, "text"})}}, true, 0, {}},
        {404, {{"error", "no such page"}}, false, 0, QStringLiteral("no such page")},
        {500, nullptr, false, 0, QStringLiteral("The relay answered error 500.")},
        {0, nullptr, false, 0, QStringLiteral("No connection to the relay.")},
    };
    // Publishing is off: the sign-ups are read all the same.
    page.settings.enabled = false;
    // A 200 answer counts as success even without a body. One entry that is not an object, as in
    // the third row, empties the whole list. A failure shows the relay's own error text if there
    // is one, else the status, and status 0 means no answer came.
    for (const auto& c : cases) {
        const auto out = test::launch(page.contacts(false));
        ASSERT_FALSE(out->done);
        EXPECT_EQ(relay.last().method, QStringLiteral("GET"));
        EXPECT_EQ(relay.last().url.toString(), QStringLiteral("https://relay.example/api/contacts?handle=night-owl"));
        relay.answerLast(c.status, c.body);
        ASSERT_TRUE(out->done);
        EXPECT_EQ(out->value->ok, c.ok) << c.status;
        EXPECT_EQ(out->value->list.size(), c.count) << c.status;
        EXPECT_EQ(out->value->error, c.error) << c.status;
    }
    // Letters outside ASCII stay letters in the query, and the address still parses.
    page.settings.handle = QStringLiteral("café ø");
    test::launch(page.contacts(false));
    EXPECT_EQ(relay.last().url.query(QUrl::FullyDecoded), QStringLiteral("handle=café ø"));
    EXPECT_EQ(relay.last().url.host(), QStringLiteral("relay.example"));
    relay.answerLast(500);

    const auto removed = test::launch(page.contacts(true));
    EXPECT_EQ(relay.last().method, QStringLiteral("DELETE"));
    EXPECT_FALSE(relay.last().body);
    relay.answerLast(200, {{"contacts", json::Json::array()}});
    EXPECT_TRUE(removed->value->ok);
}

TEST_F(RelayContacts, Csv) {
    // A cell starting with =, +, -, @ or a tab gets an apostrophe in front, so that a spreadsheet
    // shows it as text instead of running it as a formula. A phone number like +44 (20) 7946-0958
    // is left alone, but +cmd is not. Cells are quoted and inner quotes doubled. A missing key or
    // a value that is not a string, such as true, gives an empty cell, and keys without a column
    // are dropped.
    const std::vector<json::Json> rows = {
        {{"at", "2025-03-01T21:04:05Z"}, {"email", "=HYPERLINK(\"x\")"}, {"phone", "+44 (20) 7946-0958"},
         {"show", "The \"Late\" Show"}, {"set", "2025-03-01T21:00:00.000Z"}, {"consent", true}},
        {{"email", "@sum"}, {"phone", "+cmd|' /C calc'!A0"}, {"show", "-2+3"}, {"consent", "\tyes"}, {"other", "x"}},
    };
    EXPECT_EQ(groovra::LivePage::csv(rows),
              QStringLiteral("signed_up,email,phone,show,set_started,consent\r\n"
                             "\"2025-03-01T21:04:05Z\",\"'=HYPERLINK(\"\"x\"\")\",\"+44 (20) 7946-0958\","
                             "\"The \"\"Late\"\" Show\",\"2025-03-01T21:00:00.000Z\",\"\"\r\n"
                             "\"\",\"'@sum\",\"'+cmd|' /C calc'!A0\",\"'-2+3\",\"\",\"'\tyes\"\r\n"));
}

TEST_F(RelayContacts, AFolderThatCannotBeMadeWritesNothing) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // No folder can be made beneath file, which is a regular file, so the save fails before there
    // is anything to write to.
    const auto saved = groovra::LivePage::saveContacts({json::Json::object()}, dir.filePath(QStringLiteral("file/sets")),
                                              QStringLiteral("abc"), Instant::fromSecs(1'740'870'000));
    EXPECT_TRUE(saved.file.isEmpty());
    EXPECT_TRUE(saved.message.startsWith(QStringLiteral("Could not save the file: "))) << saved.message.toStdString();
}

TEST_F(RelayContacts, TheStationsDownloadWritesAPrivateFileInTheSetsFolder) {
    using Reply = test::FakeWebService::Reply;
    test::Harness& harness = station();
    // Here relay is the loopback service; the name hides the fixture's held transport.
    auto& relay = web;
    relay.on("GET", "/api/contacts",
             {Reply::json(200, R"({"contacts": [{"email": "a@b.example", "show": "Late"}]})"),
              Reply::json(200, R"({"contacts": []})")});
    relay.on("DELETE", "/api/contacts", {Reply::json(500, "")});
    harness.clock().setWall(Instant::fromSecs(1'740'870'240));  // 2025-03-01 23:04 UTC

    const SavedContacts saved = await(harness->livePage().downloadContacts());
    EXPECT_EQ(saved.message, QStringLiteral("1 contact saved."));
    // The name uses local time, so the expected text is built the same way and holds in each time
    // zone.
    const QString name = QStringLiteral("Contacts night-owl ") +
                         Instant::fromSecs(1'740'870'240).localText(QStringLiteral("yyyy-MM-dd_HHmm")) +
                         QStringLiteral(".csv");
    EXPECT_EQ(saved.file, QDir(harness->setlog().root).absoluteFilePath(name));
    QFile file(saved.file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("signed_up,email,phone,show,set_started,consent\r\n"
                                         "\"\",\"a@b.example\",\"\",\"Late\",\"\",\"\"\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(saved.file).constData(), &st), 0);
    // Sign-ups are personal data, so only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(relay.requests.size(), 1u);
    // The query carries the handle as it stands in memory, percent-encoded so that its slash stays
    // part of the value, while the file name above uses the cleaned night-owl.
    EXPECT_EQ(relay.requests[0].path, QStringLiteral("/api/contacts?handle=..%2FNight%20Owl"));
    EXPECT_TRUE(relay.requests[0].header(QStringLiteral("Authorization"))->startsWith(QStringLiteral("Bearer ")));

    const SavedContacts none = await(harness->livePage().downloadContacts());
    EXPECT_EQ(none.message, QStringLiteral("No sign-ups yet."));
    EXPECT_TRUE(none.file.isEmpty());
    EXPECT_EQ(await(harness->livePage().removeContactsFromRelay()).error(), QStringLiteral("The relay answered error 500."));
}

}  // namespace
}  // namespace groovra::publish_tests
