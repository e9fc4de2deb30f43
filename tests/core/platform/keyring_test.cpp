// Runs against the real Secret Service that scripts/test-env.sh starts (an unlocked
// gnome-keyring); without it these tests fail.
#include "platform/keyring.h"

#include "model/settings_store.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

using namespace groovra;

namespace {
struct ToolResult {
    int exitCode = -1;
    QByteArray out;
};

// secret-tool checks the keyring from outside our code.
ToolResult secretTool(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start("secret-tool", args);
    if (!p.waitForStarted(5000)) return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

class KeyringTest : public ::testing::Test {
protected:
    void TearDown() override { secretTool({"clear", "service", service}); }

    ToolResult lookup(const QString& name) { return secretTool({"lookup", "service", service, "account", name}); }
    int items(const QString& name) {
        const auto r = secretTool({"search", "--all", "service", service, "account", name});
        int n = 0;
        for (const QByteArray& line : r.out.split('\n')) n += line.startsWith("[/");
        return n;
    }
    LogFn logger() {
        return [this](const QString& line) { logs << line; };
    }
    // Runs `test` again in a child of this program that sees no session bus, so no keyring;
    // `folder` is where its files go.
    void runWithoutKeyring(const QString& test, const QString& folder = {}) {
        QProcessEnvironment env;
        env.insert("GROOVRA_KEYRING_CHILD", service);
        if (!folder.isEmpty()) env.insert("GROOVRA_KEYRING_FOLDER", folder);
        const test::ChildRun child = test::runTestWithoutKeyring("KeyringTest." + test, env);
        EXPECT_TRUE(child.passed) << child.output.toStdString();
    }

    QString service = QString("app.groovra.Groovra.test-%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate());
    QStringList logs;
};
}  // namespace

TEST_F(KeyringTest, StoreReadReplaceAndDelete) {
    Keyring keyring(service, logger());
    EXPECT_EQ(keyring.get("control-token"), std::nullopt);

    keyring.set("control-token", QString::fromUtf8("first-wört"));
    EXPECT_EQ(keyring.get("control-token"), QString::fromUtf8("first-wört"));
    ASSERT_TRUE(keyring.reachable()) << logs.join('\n').toStdString();
    const ToolResult seen = lookup("control-token");
    EXPECT_EQ(seen.exitCode, 0);
    EXPECT_EQ(seen.out.trimmed(), QByteArray("first-wört"));
    EXPECT_TRUE(secretTool({"search", "service", service, "account", "control-token"})
                    .out.contains("label = Groovra: control-token"));

    keyring.set("control-token", "second");
    EXPECT_EQ(keyring.get("control-token"), "second");
    EXPECT_EQ(items("control-token"), 1);
    EXPECT_EQ(Keyring(service).get("control-token"), "second");

    keyring.set("Control-Token", "other");
    EXPECT_EQ(keyring.get("control-token"), "second");
    EXPECT_EQ(keyring.get("Control-Token"), "other");

    keyring.set("control-token", "");
    EXPECT_EQ(keyring.get("control-token"), std::nullopt);
    EXPECT_EQ(items("control-token"), 0);
    keyring.set("Control-Token", std::nullopt);
    EXPECT_EQ(keyring.get("Control-Token"), std::nullopt);
    keyring.set("Control-Token", std::nullopt);  // removing what is not there is no failure

    EXPECT_TRUE(keyring.reachable());
    EXPECT_TRUE(logs.isEmpty()) << logs.join('\n').toStdString();
}

TEST_F(KeyringTest, ItemThatIsNotUtf8ReadsAsAbsent) {
    ASSERT_EQ(secretTool({"store", "--label=raw", "service", service, "account", "raw"}, QByteArray("\xff\xfe\x80", 3))
                  .exitCode,
              0);
    ASSERT_EQ(items("raw"), 1);
    Keyring keyring(service, logger());
    EXPECT_EQ(keyring.get("raw"), std::nullopt);
    EXPECT_TRUE(keyring.reachable());
    keyring.set("raw", std::nullopt);
    EXPECT_EQ(items("raw"), 0);
}

// No keyring to reach: the test runs itself again with a session bus address that leads
// nowhere, since a process keeps its first bus connection.
TEST_F(KeyringTest, UnreachableKeyringKeepsSecretsInMemoryAndLogsNamesOnly) {
    if (qEnvironmentVariableIsSet("GROOVRA_KEYRING_CHILD")) {
        Keyring keyring(qEnvironmentVariable("GROOVRA_KEYRING_CHILD"), logger());
        EXPECT_EQ(keyring.get("obs-password"), std::nullopt);
        EXPECT_FALSE(keyring.reachable());
        keyring.set("obs-password", "pw-SECRET-9");
        EXPECT_EQ(keyring.get("obs-password"), "pw-SECRET-9");
        keyring.set("obs-password", "pw-SECRET-10");
        EXPECT_EQ(keyring.get("obs-password"), "pw-SECRET-10");
        const QString logText = logs.join('\n');
        EXPECT_TRUE(logText.contains("obs-password")) << logText.toStdString();
        EXPECT_FALSE(logText.contains("SECRET")) << logText.toStdString();
        EXPECT_EQ(logs.size(), 2);  // once that the keyring is gone, once for the name
        keyring.set("obs-password", std::nullopt);
        EXPECT_EQ(keyring.get("obs-password"), std::nullopt);
        return;
    }
    runWithoutKeyring("UnreachableKeyringKeepsSecretsInMemoryAndLogsNamesOnly");
    EXPECT_EQ(lookup("obs-password").out, QByteArray());
    EXPECT_EQ(items("obs-password"), 0);
}

// Without a keyring the control key alone lives in a 0600 file, so that a second start
// (a new store over the same file) gives the same phone link; other secrets stay in memory.
TEST_F(KeyringTest, UnreachableKeyringKeepsTheControlKeyInAPrivateFile) {
    if (qEnvironmentVariableIsSet("GROOVRA_KEYRING_CHILD")) {
        const QString folder = qEnvironmentVariable("GROOVRA_KEYRING_FOLDER");
        const QString file = folder + "/Support/control-key";
        {
            Keyring first(qEnvironmentVariable("GROOVRA_KEYRING_CHILD"), logger(), file);
            EXPECT_EQ(first.get("control-token"), std::nullopt);
            first.set("control-token", "secretkey234");  // of the form a new key has
            first.set("obs-password", "pw-SECRET-2");
            EXPECT_FALSE(first.reachable());
        }
        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll().trimmed(), "secretkey234");
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(QDir(folder + "/Support").entryList(QDir::Files | QDir::Hidden), QStringList{"control-key"});

        Keyring second(qEnvironmentVariable("GROOVRA_KEYRING_CHILD"), logger(), file);
        EXPECT_EQ(second.get("control-token"), "secretkey234");
        EXPECT_EQ(second.get("obs-password"), std::nullopt);
        second.set("control-token", std::nullopt);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(Keyring("x", {}, file).get("control-token"), std::nullopt);

        const QString logText = logs.join('\n');
        EXPECT_FALSE(logText.contains("SECRET") || logText.contains("secretkey234")) << logText.toStdString();
        EXPECT_EQ(logText.count("phone link key is kept in " + file), 2) << logText.toStdString();
        return;
    }
    QTemporaryDir folder;
    runWithoutKeyring("UnreachableKeyringKeepsTheControlKeyInAPrivateFile", folder.path());
    EXPECT_EQ(items("control-token"), 0);
}

// Without a keyring the control key is taken from its file only when that is this user's own
// regular file, mode 0600, holding a key of the program's form; a wider mode is narrowed, and
// anything else gets a fresh key in a new 0600 file. Each outcome says so in one line.
TEST_F(KeyringTest, AControlKeyFileIsTakenOnlyWhenItIsTheUsersOwnPrivateKey) {
    if (qEnvironmentVariableIsSet("GROOVRA_KEYRING_CHILD")) {
        const QDir folder(qEnvironmentVariable("GROOVRA_KEYRING_FOLDER"));
        const QByteArray good = "abcdefghjkmn";
        // A well-formed key elsewhere: reading it through the link would hand it out.
        const QString target = folder.filePath("elsewhere");
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("zzzzzzzzzzzz\n");
        }
        const auto write = [](const QString& file, const QByteArray& bytes, int mode) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
        };
        struct Case {
            const char* what;
            std::function<void(const QString&)> put;
            bool kept;          // the key in the file is used
            const char* line;   // the one line besides where the key is kept; empty: none
        };
        std::vector<Case> cases = {
            {"good", [&](const QString& f) { write(f, good + "\n", 0600); }, true, ""},
            {"0644", [&](const QString& f) { write(f, good, 0644); }, true,
             "could be read by others (mode 644); it is now readable by this user only"},
            {"symlink", [&](const QString& f) { ASSERT_TRUE(QFile::link(target, f)); }, false,
             "is a symbolic link; it was replaced with a new key"},
            {"directory", [&](const QString& f) { ASSERT_TRUE(QDir().mkpath(f + "/inside")); }, false,
             "is a folder; it was replaced with a new key"},
            {"empty", [&](const QString& f) { write(f, "", 0600); }, false, "is empty; it was replaced with a new key"},
            {"one character", [&](const QString& f) { write(f, "a", 0600); }, false,
             "holds no key; it was replaced with a new key"},
            {"binary", [&](const QString& f) { write(f, QByteArray("abc\x00\xff\xfe\x1b[2Jdefghi", 15), 0600); }, false,
             "holds no key; it was replaced with a new key"},
        };
        if (::geteuid() == 0)
            cases.push_back({"another user's",
                             [&](const QString& f) {
                                 write(f, good, 0600);
                                 ASSERT_EQ(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0);
                             },
                             false, "belongs to another user; it was replaced with a new key"});
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            logs.clear();
            const QString dir = folder.filePath(QString::number(++n));
            ASSERT_TRUE(QDir().mkpath(dir));
            const QString file = dir + "/control-key";
            c.put(file);
            const std::optional<QString> key = Keyring(qEnvironmentVariable("GROOVRA_KEYRING_CHILD"), logger(), file)
                                                   .get("control-token");
            ASSERT_TRUE(key.has_value());
            EXPECT_TRUE(SettingsStore::isToken(*key)) << key->toStdString();
            if (c.kept) EXPECT_EQ(*key, QString::fromLatin1(good));
            else EXPECT_NE(*key, QString::fromLatin1(good));
            EXPECT_NE(*key, "zzzzzzzzzzzz");
            // The file is now a 0600 file of this user's holding that key, and a second start reads it.
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(st.st_uid, ::geteuid());
            QFile stored(file);
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            EXPECT_EQ(stored.readAll().trimmed(), key->toLatin1());
            const QStringList lines = logs.filter("phone link key file");
            // Besides: the keyring is gone, and where the key is kept.
            EXPECT_EQ(logs.size() - lines.size(), 2) << logs.join('\n').toStdString();
            if (*c.line) {
                ASSERT_EQ(lines.size(), 1) << logs.join('\n').toStdString();
                EXPECT_TRUE(lines[0].contains(file) && lines[0].contains(c.line)) << lines[0].toStdString();
            } else {
                EXPECT_TRUE(lines.isEmpty()) << logs.join('\n').toStdString();
            }
            logs.clear();
            EXPECT_EQ(Keyring("again", logger(), file).get("control-token"), key);
            EXPECT_TRUE(logs.filter("phone link key file").isEmpty()) << logs.join('\n').toStdString();
        }
        // The link's target was neither read into a key nor changed.
        QFile elsewhere(target);
        ASSERT_TRUE(elsewhere.open(QIODevice::ReadOnly));
        EXPECT_EQ(elsewhere.readAll(), "zzzzzzzzzzzz\n");
        const QString logText = logs.join('\n');
        EXPECT_FALSE(logText.contains("zzzz"));
        return;
    }
    QTemporaryDir folder;
    runWithoutKeyring("AControlKeyFileIsTakenOnlyWhenItIsTheUsersOwnPrivateKey", folder.path());
}

// The key file a start without the keyring left holds the key the phone has: once the keyring
// answers again that key stays, stored in the keyring over whatever it held, the file goes,
// and one line says so. A file that is no private key of this user's is left as it is.
TEST_F(KeyringTest, WhenTheKeyringAnswersAgainTheKeyFromTheFileStays) {
    QTemporaryDir folder;
    const QString file = folder.filePath("control-key");
    const QString key = "abcdefghjkmn";
    const struct {
        const char* what;
        const char* inKeyring;
        const char* line;
    } cases[] = {
        {"an older key in the keyring", "olderkey2345", "in place of the older key it held"},
        {"none in the keyring", nullptr, "is stored there now; the phone link stays as it was"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        secretTool({"clear", "service", service});
        if (c.inKeyring) {
            ASSERT_EQ(secretTool({"store", "--label=old", "service", service, "account", "control-token"}, c.inKeyring)
                          .exitCode,
                      0);
        }
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(key.toLatin1() + "\n");
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        }
        Keyring keyring(service, logger(), file);
        EXPECT_EQ(keyring.get("control-token"), key);
        EXPECT_TRUE(keyring.reachable());
        EXPECT_EQ(lookup("control-token").out.trimmed(), key.toLatin1());
        EXPECT_EQ(items("control-token"), 1);
        EXPECT_FALSE(QFile::exists(file));
        ASSERT_EQ(logs.size(), 1) << logs.join('\n').toStdString();
        EXPECT_TRUE(logs[0].contains(file) && logs[0].contains(c.line)) << logs[0].toStdString();
        EXPECT_FALSE(logs[0].contains(key) || logs[0].contains("olderkey")) << logs[0].toStdString();
        // Said once: later reads and the next start find the key in the keyring alone.
        EXPECT_EQ(keyring.get("control-token"), key);
        EXPECT_EQ(Keyring(service, logger(), file).get("control-token"), key);
        EXPECT_EQ(logs.size(), 1) << logs.join('\n').toStdString();
    }

    logs.clear();
    const QString other = folder.filePath("other");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("zzzzzzzzzzzz\n");
    }
    ASSERT_TRUE(QFile::link(other, file));
    EXPECT_EQ(Keyring(service, logger(), file).get("control-token"), key);
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(lookup("control-token").out.trimmed(), key.toLatin1());
    ASSERT_EQ(logs.size(), 1) << logs.join('\n').toStdString();
    EXPECT_TRUE(logs[0].contains("is a symbolic link; it is left as it is")) << logs[0].toStdString();
}

TEST(SecretStoreChoice, MemoryUnderGroovraHomeKeyringOtherwise) {
    const bool had = qEnvironmentVariableIsSet("GROOVRA_HOME");
    const QByteArray saved = qgetenv("GROOVRA_HOME");
    qputenv("GROOVRA_HOME", "/tmp/groovra-test-home");
    EXPECT_NE(dynamic_cast<MemorySecrets*>(openSecretStore().get()), nullptr);
    qputenv("GROOVRA_HOME", "");
    auto keyring = openSecretStore();
    ASSERT_NE(dynamic_cast<Keyring*>(keyring.get()), nullptr);
    EXPECT_EQ(static_cast<Keyring*>(keyring.get())->service(), "app.groovra.Groovra");
    if (had)
        qputenv("GROOVRA_HOME", saved);
    else
        qunsetenv("GROOVRA_HOME");
}
