#include "net/service_endpoints.h"

#include "fake_web_service.h"
#include "launch.h"
#include "loopback_http.h"
#include "net/net.h"
#include "test_support.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace groovra;

namespace {

// Sets environment variables for the life of the object, then puts back what was there.
class Environment {
public:
    void set(const char* name, const QByteArray& value) {
        if (!saved.count(name)) saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        qputenv(name, value);
    }
    void unset(const char* name) {
        if (!saved.count(name)) saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        qunsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : saved)
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<QByteArray>> saved;
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

QString fixture(const char* name) { return test::dataPath(QStringLiteral("core/net/fixtures/") + QLatin1String(name)); }

Net::Response fetch(const Net::Transport& transport, const QString& url, const char* method = "GET") {
    Net::session().clearConnectionCache();  // each fetch makes its own handshake
    auto out = test::launch(transport(Net::json(method, url)));
    EXPECT_TRUE(test::runUntil([&] { return out->done; }, 8000));
    return out->value.value_or(Net::Response{});
}

}  // namespace

TEST(ServiceEndpoints, BuiltInTableAndRouting) {
    const ServiceEndpoints table;
    EXPECT_EQ(table.base(ServiceEndpoints::discogsAPI), "https://api.discogs.com");
    EXPECT_EQ(table.base(ServiceEndpoints::relay), "");  // the user's address
    EXPECT_EQ(table.base("no-such-service"), "");
    const QUrl page("https://www.serato.com/playlists/DJ/1?x=1");
    EXPECT_EQ(table.route(ServiceEndpoints::serato, page), page);

    const ServiceEndpoints test = table.withTestEntries({{"serato", "http://127.0.0.1:4000/"}});
    EXPECT_EQ(test.base(ServiceEndpoints::serato), "http://127.0.0.1:4000");
    EXPECT_EQ(test.route(ServiceEndpoints::serato, page), QUrl("http://127.0.0.1:4000/playlists/DJ/1?x=1"));
    EXPECT_EQ(test.route(ServiceEndpoints::discogsAPI, QUrl("https://api.discogs.com/x")), QUrl("https://api.discogs.com/x"));
    EXPECT_TRUE(test.notes().isEmpty());
}

TEST(ServiceEndpoints, OnlyLoopbackBaseAddressesAreTaken) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:5000", true},
        {"https://127.0.0.2:5000", true},
        {"ws://[::1]:5000", true},
        {"http://localhost:5000", false},  // a name could resolve anywhere
        {"http://192.168.1.10:5000", false},
        {"https://api.discogs.com", false},
        {"http://127.0.0.1", false},  // no port
        {"http://127.0.0.1:5000/api", false},
        {"http://user:pw@127.0.0.1:5000", false},
        {"file:///tmp/x", false},
        {"not an address", false},
    };
    for (const auto& [address, taken] : cases) {
        const ServiceEndpoints table = ServiceEndpoints().withTestEntries({{ServiceEndpoints::discogsAPI, address}});
        EXPECT_EQ(table.hasTestEntry(ServiceEndpoints::discogsAPI), taken) << address;
        EXPECT_EQ(table.notes().size(), taken ? 0 : 1) << address;
        if (!taken) {
            EXPECT_EQ(table.base(ServiceEndpoints::discogsAPI), "https://api.discogs.com") << address;
        }
    }
    const ServiceEndpoints unknown = ServiceEndpoints().withTestEntries({{"bank", "http://127.0.0.1:5000"}});
    EXPECT_FALSE(unknown.hasTestEntry("bank"));
    EXPECT_EQ(unknown.notes().size(), 1);
}

TEST(ServiceEndpoints, TheSeamIsReadOnlyWhileGroovraHomeIsSet) {
    QTemporaryDir dir;
    Environment env;
    env.set("GROOVRA_TEST_ENDPOINTS",
            writeFile(dir, "endpoints.json",
                      R"({"discogs-api": "http://127.0.0.1:6001", "itunes": "https://itunes.apple.com", "serato": 7})")
                .toUtf8());
    env.set("GROOVRA_TEST_CA_FILE", fixture("ca.pem").toUtf8());

    env.unset("GROOVRA_HOME");
    const ServiceEndpoints off = ServiceEndpoints::fromEnvironment();
    EXPECT_FALSE(off.hasTestEntry(ServiceEndpoints::discogsAPI));
    EXPECT_TRUE(off.notes().isEmpty());
    EXPECT_EQ(off.tlsConfiguration(), QSslConfiguration::defaultConfiguration());

    env.set("GROOVRA_HOME", dir.path().toUtf8());
    const ServiceEndpoints on = ServiceEndpoints::fromEnvironment();
    EXPECT_EQ(on.base(ServiceEndpoints::discogsAPI), "http://127.0.0.1:6001");
    EXPECT_FALSE(on.hasTestEntry(ServiceEndpoints::itunes));
    EXPECT_EQ(on.notes().size(), 2) << on.notes().join('\n').toStdString();  // the outside host, the number

    env.set("GROOVRA_TEST_ENDPOINTS", writeFile(dir, "broken.json", "[1, 2").toUtf8());
    env.set("GROOVRA_TEST_CA_FILE", writeFile(dir, "empty.pem", "").toUtf8());
    const ServiceEndpoints broken = ServiceEndpoints::fromEnvironment();
    EXPECT_EQ(broken.notes().size(), 2);
    EXPECT_EQ(broken.tlsConfiguration(), QSslConfiguration::defaultConfiguration());
}

// A seam file that is no file, or too large, is left with a note: /dev/zero would fill the
// memory and a FIFO would hold the start for ever.
TEST(ServiceEndpoints, ASeamFileIsReadOnlyWhenRegularAndSmall) {
    QTemporaryDir dir;
    Environment env;
    env.set("GROOVRA_HOME", dir.path().toUtf8());
    const QString fifo = dir.filePath("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray small = R"({"discogs-api": "http://127.0.0.1:6001"})";
    const QString large = writeFile(dir, "large.json", small + QByteArray(ServiceEndpoints::seamFileLimit, ' '));
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {dir.path(), "a folder"},
        {large, "larger than 1048576 bytes"},
        {dir.filePath("none.json"), "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        env.set("GROOVRA_TEST_ENDPOINTS", c.path.toUtf8());
        env.set("GROOVRA_TEST_CA_FILE", c.path.toUtf8());
        const ServiceEndpoints table = ServiceEndpoints::fromEnvironment();
        EXPECT_FALSE(table.hasTestEntry(ServiceEndpoints::discogsAPI));
        ASSERT_EQ(table.notes().size(), 2) << table.notes().join('\n').toStdString();
        EXPECT_EQ(table.notes()[0], QStringLiteral("Test endpoints: cannot read %1 (%2); ignored.").arg(c.path, c.why));
        EXPECT_EQ(table.tlsConfiguration(), QSslConfiguration::defaultConfiguration());
    }
    env.set("GROOVRA_TEST_ENDPOINTS", writeFile(dir, "small.json", small + QByteArray(1000, ' ')).toUtf8());
    env.unset("GROOVRA_TEST_CA_FILE");
    EXPECT_TRUE(ServiceEndpoints::fromEnvironment().hasTestEntry(ServiceEndpoints::discogsAPI));
}

// A refused address is named without its user and password, and at most 200 characters of it.
TEST(ServiceEndpoints, ARefusedAddressIsLoggedShortAndWithoutCredentials) {
    const struct {
        QString address;
        QString shown;
    } cases[] = {
        {"http://user:pass@evil.example:80/", "http://evil.example:80/"},
        {"https://a:b@c@10.0.0.1:443", "https://10.0.0.1:443"},
        {"user:pass@10.0.0.1:80/x@y", "10.0.0.1:80/x@y"},
        {"http://10.0.0.1:80/\x1b[2J", "http://10.0.0.1:80/[2J"},
        {"http://" + QString(1000, 'x') + ".example", "http://" + QString(192, 'x') + QChar(0x2026)},
        {"http://k:" + QString(1000, 's') + "@evil.example", "http://evil.example"},
    };
    for (const auto& c : cases) {
        const ServiceEndpoints table = ServiceEndpoints().withTestEntries({{ServiceEndpoints::discogsAPI, c.address}});
        ASSERT_EQ(table.notes().size(), 1);
        EXPECT_EQ(table.notes()[0],
                  QStringLiteral("Test endpoints: %1 for discogs-api is not a loopback base address; ignored.").arg(c.shown));
        EXPECT_LE(c.shown.size(), 200);
    }
}

TEST(ServiceEndpoints, ATestAuthorityIsTrustedAndVerificationStaysOn) {
    test::FakeHttp plain([](QTcpSocket* s, const QByteArray&, const QByteArray&) { test::FakeHttp::answer(s, 200, "plain"); });
    test::FakeHttp server(
        [&](QTcpSocket* s, const QByteArray& head, const QByteArray&) {
            if (head.contains(" /down "))
                test::FakeHttp::answer(s, 302, "", "Location: " + plain.url().toUtf8() + "\r\n");
            else
                test::FakeHttp::answer(s, 200, "secure");
        },
        test::FakeHttp::tls);
    QTemporaryDir dir;
    Environment env;
    env.set("GROOVRA_TEST_CA_FILE", fixture("ca.pem").toUtf8());
    env.set("GROOVRA_HOME", dir.path().toUtf8());
    const ServiceEndpoints trusted = ServiceEndpoints::fromEnvironment();
    env.unset("GROOVRA_HOME");
    const ServiceEndpoints untrusted = ServiceEndpoints::fromEnvironment();

    // A change goes out by another way than a fetch; both verify alike.
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        // Without the seam the authority is unknown.
        EXPECT_EQ(fetch(Net::transport(untrusted), server.url(), method), Net::Response::failed(Net::Failure::tls));
        const Net::Response ok = fetch(Net::transport(trusted), server.url(), method);
        EXPECT_EQ(ok.status, 200);
        EXPECT_EQ(ok.data, "secure");
        // With it, a name the certificate does not carry still fails.
        EXPECT_EQ(fetch(Net::transport(trusted), server.url("/", "localhost"), method),
                  Net::Response::failed(Net::Failure::tls));
        // Nothing is followed from https down to http.
        EXPECT_EQ(fetch(Net::transport(trusted), server.url("/down"), method), Net::Response(302));
    }
    EXPECT_TRUE(plain.heads.empty());
}

TEST(ServiceEndpoints, TestClientIDsAreTakenOnlyWhileGroovraHomeIsSetAndURLSafe) {
    QTemporaryDir dir;
    Environment env;
    env.set("GROOVRA_TEST_CLIENT_IDS", R"({"twitch": "fakeclientid", "kick": "01FAKE-client_id.~", "tidal": 5})");
    env.unset("GROOVRA_HOME");
    const ServiceEndpoints off = ServiceEndpoints::fromEnvironment();
    EXPECT_EQ(off.clientID(ServiceEndpoints::twitchApp, "built-in"), "built-in");
    EXPECT_TRUE(off.notes().isEmpty());

    env.set("GROOVRA_HOME", dir.path().toUtf8());
    const ServiceEndpoints on = ServiceEndpoints::fromEnvironment();
    EXPECT_EQ(on.clientID(ServiceEndpoints::twitchApp, "built-in"), "fakeclientid");
    EXPECT_EQ(on.clientID(ServiceEndpoints::kickApp, ""), "01FAKE-client_id.~");
    EXPECT_EQ(on.clientID(ServiceEndpoints::tidalApp, "built-in"), "built-in");  // a number is no id
    EXPECT_EQ(on.notes().size(), 1);

    env.set("GROOVRA_TEST_CLIENT_IDS", "not json");
    EXPECT_EQ(ServiceEndpoints::fromEnvironment().notes().size(), 1);

    const std::pair<QString, bool> ids[] = {
        {"abc123", true},
        {QString(200, u'a'), true},
        {QString(201, u'a'), false},
        {"", false},
        {"a b", false},
        {"a&scope=all", false},
        {"a/b", false},
        {"ünï", false},
    };
    for (const auto& [id, taken] : ids) {
        const ServiceEndpoints table = ServiceEndpoints().withTestClientIDs({{ServiceEndpoints::kickApp, id}});
        EXPECT_EQ(table.clientID(ServiceEndpoints::kickApp, "none"), taken ? id : "none") << id.toStdString();
        EXPECT_EQ(table.notes().size(), taken ? 0 : 1) << id.toStdString();
    }
    const ServiceEndpoints unknown = ServiceEndpoints().withTestClientIDs({{"bank", "abc"}});
    EXPECT_EQ(unknown.clientID("bank", "none"), "none");
    EXPECT_EQ(unknown.notes().size(), 1);
}
