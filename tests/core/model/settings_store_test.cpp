/*
 * Follows settings between an AppSettings value, settings.json, the secret store and exported
 * files. The stores work in a temporary folder with secrets held in memory, so a second
 * makeStore() over the same folder acts as the next program start. Control token, Discogs token
 * and OBS password belong in the secret store and must not stay in the JSON. A file with a value
 * of the wrong type is refused as a whole, while missing keys and numbers out of range are settled
 * key by key. The last tests need no store: they cover new tokens, the choice of the LAN address
 * and the default route.
 */
#include "model/settings_store.h"
#include "support/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace groovra;
using json::Json;

namespace {
// Puts both folders below one root, so the tests stay out of the user's own settings and sets.
struct FolderLocations : FileLocations {
    explicit FolderLocations(QString root) : root(std::move(root)) {}
    QString supportDir() const override { return root + "/Support"; }
    QString defaultSetsDir() const override { return root + "/Sets"; }
    QString root;
};

// Counts writes, to show that a save only touches the secrets that changed.
struct CountingSecrets : MemorySecrets {
    // Counts each call, also one that clears a value with nullopt and those a test makes itself.
    void set(const QString& name, const std::optional<QString>& value) override {
        ++writes;
        MemorySecrets::set(name, value);
    }
    int writes = 0;
};

class SettingsStoreTest : public ::testing::Test {
protected:
    // Sets root as well, and with it the place where settingsPath(), writeFile() and badCopies()
    // look, so a test using another folder must call this before those helpers. The log callback
    // holds this, so a store must not outlive the fixture.
    std::unique_ptr<SettingsStore> makeStore(const QString& sub = "home") {
        root = tmp.filePath(sub);
        auto store = std::make_unique<SettingsStore>(std::make_shared<FolderLocations>(root),
                                                     [this](const QString& line) { logs << line; });
        // The store gets the object secrets points to now. A test that wants fresh secrets must
        // replace the pointer before it calls makeStore().
        store->setSecrets(secrets);
        return store;
    }
    QString settingsPath() const { return root + "/Support/settings.json"; }
    // A file that is absent or cannot be opened gives empty bytes.
    QByteArray fileBytes() const {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Creates the folder itself, so a test can plant a file before a store exists. The bytes are
    // flushed when f is closed at the end of the function.
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(root + "/Support");
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QStringList badCopies() const {
        return QDir(root + "/Support").entryList({"settings.json.bad-*"}, QDir::Files | QDir::Hidden);
    }
    Json fileJson() const { return json::parse(fileBytes()).value_or(Json()); }

    QTemporaryDir tmp;
    // Built from tmp, so it must stay declared after it. It has a value from the beginning because
    // some tests write a file before their first makeStore().
    QString root = tmp.filePath("home");
    std::shared_ptr<CountingSecrets> secrets = std::make_shared<CountingSecrets>();
    QStringList logs;
};

// The three secrets share the word SECRET, so one search through an output finds a leak of any of
// them.
AppSettings planted() {
    AppSettings s;
    s.port = 9100;
    s.token = "tok-SECRET-1";
    s.discogsToken = "dsc-SECRET-2";
    s.obs.password = "obs-SECRET-3";
    s.obs.enabled = true;
    s.onboarded = true;
    s.look.line1 = "Night Shift";
    s.chat.enabled = true;
    s.live.handle = "owl";
    s.midi.maps["Pad"]["pause"] = {"cc", 1, 7};
    return s;
}
}  // namespace

TEST_F(SettingsStoreTest, FirstStartMakesAKeyAndAPrivateSortedFile) {
    auto store = makeStore();
    // With neither a file nor a stored key, load() makes the key, puts it in the secret store and
    // writes the file, all without a call to save().
    const AppSettings s = store->load();
    EXPECT_EQ(s.token.size(), 12);
    AppSettings expected;
    // The key is random, so it is copied over; everything else must equal the defaults.
    expected.token = s.token;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(secrets->get("control-token"), s.token);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsPath()).constData(), &st), 0);
    // Only the owner may read and write the file. The mask removes the file type bits that st_mode
    // also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains(s.token.toUtf8()));
    const Json j = fileJson();
    EXPECT_FALSE(j.contains("token"));
    EXPECT_FALSE(j["obs"].contains("password"));
    EXPECT_EQ(bytes, json::dumpPretty(json::sorted(j)));  // pretty, keys sorted at every level
    EXPECT_TRUE(bytes.startsWith("{\n  \"b2b\": {\n    \"dj1\""));

    // The next start reads the same key back and leaves everything as it was.
    EXPECT_EQ(makeStore()->load(), s);
    EXPECT_TRUE(logs.isEmpty()) << logs.join('\n').toStdString();
}

TEST_F(SettingsStoreTest, OlderFileLoadsWithNewKeysAtTheirDefaults) {
    AppSettings saved = planted();
    // outwardJson() leaves the secrets out and the secret store holds only the control key here,
    // so the others must be empty in the value expected later.
    saved.token.clear();
    saved.discogsToken.clear();
    saved.obs.password.clear();
    // Set away from the default, so that erasing the key from the file below shows a real return
    // to true; logoStamp is handled the same way and returns to 0.
    saved.exportsOn = false;
    saved.look.logoStamp = 3;
    saved.channels = {3};
    Json j = *saved.outwardJson();
    j.erase("exportsOn");
    j.erase("midi");
    j["look"].erase("logoStamp");
    j["look"]["size"] = nullptr;  // how an unreadable number (1e999) arrives
    writeFile(json::dumpPretty(j, true));
    // With a key in the store, load() has no need to make a random one, so the result can be
    // compared in full.
    secrets->set("control-token", "k23456789abc");

    const AppSettings s = makeStore()->load();
    AppSettings expected = saved;
    expected.token = "k23456789abc";
    expected.exportsOn = true;
    expected.midi = MidiSettings();
    expected.look.logoStamp = 0;
    expected.look.size = Look().size;
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(badCopies().isEmpty());

    // Both numbers are too large for a double. They count as absent and give the defaults -50 and
    // 0.66, while the port and the line in the same file are still used.
    writeFile(R"({"port": 9002, "silenceDBFS": 1e999, "look": {"line1": "A", "size": -1e999}})");
    const AppSettings overflow = makeStore()->load();
    EXPECT_EQ(overflow.port, 9002);
    EXPECT_EQ(overflow.silenceDBFS, -50.0);
    EXPECT_EQ(overflow.look.line1, "A");
    EXPECT_EQ(overflow.look.size, 0.66);
}

TEST_F(SettingsStoreTest, LoadHoldsWhatTheWindowCouldNotStoreAndNamesEachKey) {
    // A hand-edited file: a template of a megabyte, show lines and a handle no field would
    // keep, numbers outside what their controls store, and two numbers typed past their
    // steppers, which the window stores as typed.
    Json j = Json::object();
    // A port or a channel list out of range has no sensible nearest value, so the whole key goes
    // back to its default; neither appears in the expected changes below.
    j["port"] = 70000;
    j["channels"] = Json::array({0, 99});
    j["listenSeconds"] = 1e9;
    // This 1 and the cooldown of 700 are the two typed values that must come through unchanged and
    // without a log line.
    j["matchIntervalSeconds"] = 1;
    j["chat"] = {{"template", std::string(1'000'000, 'x')}, {"cooldown", 700}};
    j["look"] = {{"line1", std::string(5000, 'y')}, {"line2", " Night "}, {"trackInsetX", 90}, {"overall", 3}};
    j["live"] = {{"qrSize", 100}, {"handle", "My DJ Name!"}};
    j["repeatWarning"] = {{"days", 99999}};
    const QByteArray file = json::dumpPretty(j, true);
    writeFile(file);
    secrets->set("control-token", "stored23key4");

    auto store = makeStore();
    const AppSettings s = store->load();
    AppSettings want;
    want.token = "stored23key4";
    // Texts are cut to the length of their field, 500 for the template and 80 for the line, and
    // trimmed. Numbers move to the nearer bound, so 90 becomes 48 and 100 becomes 40.
    want.chat.template_ = QString(500, u'x');
    want.look.line1 = QString(80, u'y');
    want.look.line2 = "Night";
    want.look.trackInsetX = 48;
    want.look.overall = 1;
    want.live.qrSize = 40;
    want.live.handle = "my-dj-name";
    want.repeatWarning.days = 365;
    want.listenSeconds = 60;
    want.matchIntervalSeconds = 1;
    want.chat.cooldown = 700;
    EXPECT_EQ(s, want);

    // The log follows a fixed order of its own, not the order in which the keys were put into the
    // file.
    const QStringList keys{"port",           "channels",       "listenSeconds", "look.line1",
                           "look.line2",     "look.overall",   "look.trackInsetX", "repeatWarning.days",
                           "live.qrSize",    "live.handle",    "chat.template"};
    ASSERT_EQ(logs.size(), keys.size()) << logs.join('\n').toStdString();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(logs[i].startsWith("Settings file: " + keys[i] + " ")) << logs[i].toStdString();
        // A line must stay short even when the value it speaks of is a megabyte long.
        EXPECT_LT(logs[i].size(), 200);
    }
    // The file keeps what it held until the program saves anyway; the next start holds it again.
    EXPECT_EQ(fileBytes(), file);
    // Saving writes the corrected values, so the start after it finds nothing to correct and logs
    // nothing.
    store->save(s);
    logs.clear();
    EXPECT_EQ(makeStore()->load(), want);
    EXPECT_TRUE(logs.isEmpty()) << logs.join('\n').toStdString();
}

TEST_F(SettingsStoreTest, UnreadableFileGivesDefaultsAndIsMovedAsideBeforeItIsReplaced) {
    // In turn: a number given as text, an array at the top, text that is not JSON, a number in
    // place of an object, and wrong types further down, among them a port with a fraction.
    const QByteArray cases[] = {
        R"({"port": "9000", "look": {"line1": "Kept aside"}})",
        R"([{"port": 9000}])",
        "port = 9000",
        R"({"look": 3})",
        R"({"midi": {"maps": 1}, "obs": {"port": 4455.5}})",
    };
    // Each case gets its own folder, so copies set aside by one are not counted in the next.
    int n = 0;
    for (const QByteArray& bad : cases) {
        SCOPED_TRACE(bad.toStdString());
        logs.clear();
        secrets = std::make_shared<CountingSecrets>();
        // Without this key load() would save at once and replace the bad file before it can be
        // checked.
        secrets->set("control-token", "stored23key4");
        auto store = makeStore(QString("case%1").arg(n++));
        writeFile(bad);

        AppSettings s = store->load();
        // Nothing is taken from a refused file, not even its readable parts: in the first case the
        // line "Kept aside" is dropped along with the wrong port.
        AppSettings expected;
        expected.token = "stored23key4";
        EXPECT_EQ(s, expected);
        EXPECT_EQ(fileBytes(), bad) << "left alone until the next save";

        s.port = 9001;
        store->save(s);
        // save() moves the bad file to a settings.json.bad- name before it writes the new one, so
        // the user's text survives byte for byte.
        const QStringList copies = badCopies();
        ASSERT_EQ(copies.size(), 1);
        QFile copy(root + "/Support/" + copies[0]);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), bad);
        EXPECT_EQ(fileJson()["port"], 9001);
        // Load and save together log one line, and it names the copy so that the user can find it.
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(logs[0].contains(copies[0])) << logs[0].toStdString();

        // The file is a good one by now, so a second save makes no further copy and logs nothing.
        store->save(s);
        EXPECT_EQ(badCopies().size(), 1);
        EXPECT_EQ(logs.size(), 1);
    }

    // Without a stored key the load itself saves, so the copy is made at once.
    secrets = std::make_shared<CountingSecrets>();
    auto store = makeStore("nokey");
    writeFile("{");
    EXPECT_EQ(store->load().token.size(), 12);
    EXPECT_EQ(badCopies().size(), 1);
}

TEST_F(SettingsStoreTest, SecretsInTheFileMoveToTheSecretStore) {
    AppSettings old;
    old.port = 9005;
    old.token = "filetoken234";
    old.discogsToken = "disc-secret";
    old.obs.password = "obs-secret";
    // json::encode() includes the secrets, unlike outwardJson(), which makes this a file with all
    // three of them in plain text.
    writeFile(json::dumpPretty(json::encode(old), true));
    // The two places disagree on this secret, and the value in the file wins.
    secrets->set("discogs-token", "older-value");

    const AppSettings s = makeStore()->load();
    EXPECT_EQ(s, old);
    EXPECT_EQ(secrets->get("control-token"), "filetoken234");
    EXPECT_EQ(secrets->get("discogs-token"), "disc-secret");
    EXPECT_EQ(secrets->get("obs-password"), "obs-secret");
    // load() also rewrites the file without the secrets, while the port stays and no bad copy is
    // made; a copy would still contain them.
    const QByteArray bytes = fileBytes();
    for (const char* secret : {"filetoken234", "disc-secret", "obs-secret"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    EXPECT_EQ(fileJson()["port"], 9005);
    EXPECT_TRUE(badCopies().isEmpty());
}

TEST_F(SettingsStoreTest, NoOutputCarriesASecret) {
    auto store = makeStore();
    const AppSettings s = planted();
    store->save(s);
    QList<QByteArray> outputs{fileBytes(), SettingsStore::exportData(s), json::dumpCompact(*s.outwardJson())};

    // The failure paths write log lines; they must not carry secrets either.
    AppSettings broken = s;
    // NaN cannot be written, so this save takes the failure path and logs.
    broken.chat.cooldown = std::nan("");
    store->save(broken);
    writeFile("{");
    auto again = makeStore();
    // This load meets a broken file and the save after it sets that file aside, so the lines of
    // that path end up in logs too.
    again->load();
    again->save(s);
    outputs << fileBytes() << logs.join('\n').toUtf8();

    for (const QByteArray& out : outputs) EXPECT_FALSE(out.contains("SECRET")) << out.toStdString();
    // The password did reach its store, so its absence from the outputs does not come from having
    // been lost.
    EXPECT_EQ(secrets->get("obs-password"), "obs-SECRET-3");
}

TEST_F(SettingsStoreTest, SaveWritesOnlyTheSecretsThatChanged) {
    auto store = makeStore();
    AppSettings s = store->load();
    const int afterLoad = secrets->writes;
    EXPECT_EQ(afterLoad, 1);  // the new control key
    for (int i = 0; i < 3; ++i) {
        // Only an ordinary setting changes, so three saves must not touch the secret store.
        s.look.size += 0.01;
        store->save(s);
    }
    EXPECT_EQ(secrets->writes, afterLoad);
    s.discogsToken = "d1";
    store->save(s);
    EXPECT_EQ(secrets->writes, afterLoad + 1);
    EXPECT_EQ(secrets->get("discogs-token"), "d1");
    s.discogsToken.clear();
    store->save(s);
    // An emptied secret is removed from the store, not kept there as an empty text.
    EXPECT_EQ(secrets->get("discogs-token"), std::nullopt);
}

TEST_F(SettingsStoreTest, NonFiniteNumberIsNeverWritten) {
    auto store = makeStore();
    AppSettings s = store->load();
    const QByteArray before = fileBytes();
    s.look.size = std::numeric_limits<double>::infinity();
    // The port is valid by itself, but a save is all or nothing: with one number that cannot be
    // written the old file stays byte for byte.
    s.port = 9999;
    store->save(s);
    EXPECT_EQ(fileBytes(), before);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].contains("look.size")) << logs[0].toStdString();
    // An export of them is a failure (no bytes), not an empty object.
    EXPECT_TRUE(SettingsStore::exportData(s).isEmpty());
}

TEST_F(SettingsStoreTest, ExportAndImportRoundTripWithoutSecrets) {
    AppSettings source = planted();
    source.look.logoFile = "logo-2.png";
    const QByteArray exported = SettingsStore::exportData(source);
    const Json j = json::parse(exported).value_or(Json());
    EXPECT_FALSE(j.contains("token"));
    EXPECT_FALSE(j.contains("discogsToken"));
    // The onboarded mark is not a secret but stays out of an export as well, so an import does not
    // change it.
    EXPECT_FALSE(j.contains("onboarded"));
    EXPECT_FALSE(j["obs"].contains("password"));
    EXPECT_FALSE(exported.contains("SECRET"));
    EXPECT_EQ(exported, json::dumpPretty(j, true));

    AppSettings current;
    current.token = "currentkey23";
    current.discogsToken = "current-discogs";
    current.obs.password = "current-obs";
    // Differs from the exported 9100, so the import must be seen to replace it while the three
    // secrets of the current settings stay.
    current.port = 1234;
    const AppSettings imported = SettingsStore::importData(exported, current);
    AppSettings expected = source;
    expected.token = current.token;
    expected.discogsToken = current.discogsToken;
    expected.obs.password = current.obs.password;
    expected.onboarded = current.onboarded;
    EXPECT_EQ(imported, expected);

    struct Case {
        QByteArray file;
        std::function<void(AppSettings&)> expect;
    };
    // Keys absent from a file keep their current values, and an array changes nothing. An import
    // may bring a new OBS password, but the control token, the Discogs token and the onboarded
    // mark in it are ignored.
    const Case cases[] = {
        {R"({"port": 9000})", [](AppSettings& a) { a.port = 9000; }},
        {"[1, 2]", [](AppSettings&) {}},
        {R"({"token": "stolen", "discogsToken": "x", "onboarded": true, "obs": {"password": "new-pw"}})",
         [](AppSettings& a) { a.obs.password = "new-pw"; }},
        {R"({"look": {"logoFile": "../../.ssh/id_rsa"}, "b2b": {"logo2File": "/etc/passwd"}})",
         [](AppSettings& a) {
             // A logo name that is a path is emptied, and the current name is not kept in its
             // place. The names set below make that difference visible.
             a.look.logoFile.clear();
             a.b2b.logo2File.clear();
         }},
    };
    current.look.logoFile = "mine.png";
    current.b2b.logo2File = "dj2.png";
    for (const auto& c : cases) {
        AppSettings want = current;
        c.expect(want);
        EXPECT_EQ(SettingsStore::importData(c.file, current), want) << c.file.toStdString();
    }
    // Text that is not JSON, a value of the wrong type and a bare number throw, in contrast to the
    // array above.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray(R"({"port": "x"})"), QByteArray("7")})
        EXPECT_THROW(SettingsStore::importData(bad, current), Error) << bad.toStdString();
}

TEST(SettingsStore, ImportHoldsValuesToTheWindowsRangesAndNamesEachKey) {
    AppSettings current;
    current.port = 8800;
    current.chat.cooldown = 700;  // typed into the window, which does not clamp what is typed
    const QString longName = QString(20'000'000, u'x');
    struct Case {
        QByteArray file;
        std::function<void(AppSettings&)> expect;
        QStringList keys;  // named in the log, in order
    };
    // A port or channel list out of range leaves the current value in place, so 70000 and 80 both
    // keep 8800 and log a line, while 65000 is taken without one. On loading, the fallback is the
    // default instead.
    const Case cases[] = {
        {R"({"port": 70000})", [](AppSettings&) {}, {"port"}},
        {R"({"port": 80})", [](AppSettings&) {}, {"port"}},
        {R"({"port": 65000})", [](AppSettings& a) { a.port = 65000; }, {}},
        {R"({"matchIntervalSeconds": -5, "listenSeconds": -1, "ignoreRepeatMinutes": 1e9, "silenceDBFS": 3})",
         [](AppSettings& a) {
             // Each number goes to the bound it passed: -5 rises to 5, -1 to 0, 1e9 falls to 120
             // and 3 to 0.
             a.matchIntervalSeconds = 5;
             a.listenSeconds = 0;
             a.ignoreRepeatMinutes = 120;
             a.silenceDBFS = 0;
         },
         {"silenceDBFS", "matchIntervalSeconds", "listenSeconds", "ignoreRepeatMinutes"}},
        {R"({"channels": [-1, 2147483647]})", [](AppSettings&) {}, {"channels"}},
        {R"({"channels": []})", [](AppSettings&) {}, {"channels"}},
        {R"({"channels": [1, 2, 3]})", [](AppSettings&) {}, {"channels"}},
        {R"({"channels": [3]})", [](AppSettings& a) { a.channels = {3}; }, {}},
        {"{\"look\": {\"line1\": \"" + longName.toUtf8() + "\", \"line2\": \"  Night  \"}}",
         [](AppSettings& a) {
             // Twenty million characters are cut to 80, and the second line loses its outer
             // spaces. Trimming alone is enough for a log line.
             a.look.line1 = QString(80, u'x');
             a.look.line2 = "Night";
         },
         {"look.line1", "look.line2"}},
        {R"({"look": {"size": 500, "overall": -1, "trackInsetX": 90, "logoInsetY": -1, "displaySeconds": 0}})",
         [](AppSettings& a) {
             a.look.size = 21;
             a.look.overall = 0;
             a.look.trackInsetX = 48;
             a.look.logoInsetY = -1;  // negative: the shared margin, as before
             a.look.displaySeconds = 5;
         },
         {"look.size", "look.overall", "look.trackInsetX", "look.displaySeconds"}},
        {R"({"repeatWarning": {"sets": 0, "days": 9999}, "live": {"qrSize": 100, "handle": "My DJ Name!"}})",
         [](AppSettings& a) {
             a.repeatWarning.sets = 1;
             a.repeatWarning.days = 365;
             a.live.qrSize = 40;
             // A handle is rewritten rather than refused: lower case, hyphens for the spaces and
             // no exclamation mark.
             a.live.handle = "my-dj-name";
         },
         {"repeatWarning.sets", "repeatWarning.days", "live.qrSize", "live.handle"}},
        // Templates as their fields take a paste: the first 500 units, the emoji at the cut
        // not split in half.
        {"{\"chat\": {\"template\": \"" + QString(1'000'000, u'x').toUtf8() + "\", \"titleTemplate\": \"" +
             (QString(499, u'y') + QString::fromUtf8("\xF0\x9F\x8E\xB5")).toUtf8() + "\"}}",
         [](AppSettings& a) {
             a.chat.template_ = QString(500, u'x');
             // The emoji takes two UTF-16 units, so the text has 501. A cut at 500 would leave
             // half of it, so the whole emoji goes and 499 remain.
             a.chat.titleTemplate = QString(499, u'y');
         },
         {"chat.template", "chat.titleTemplate"}},
        // What the file does not change is left as it is, even out of range.
        {R"({"chat": {"supportMinutes": 1}})", [](AppSettings& a) { a.chat.supportMinutes = 5; },
         {"chat.supportMinutes"}},
    };
    for (const auto& c : cases) {
        // Some files hold megabytes, so a failure message shows just the first 120 bytes.
        SCOPED_TRACE(c.file.left(120).toStdString());
        // Starts from the current settings with their cooldown of 700, so each case also shows
        // that a value the file does not mention is neither changed nor logged.
        AppSettings want = current;
        c.expect(want);
        QStringList logged;
        EXPECT_EQ(SettingsStore::importData(c.file, current, [&](const QString& l) { logged << l; }), want);
        // A case with no keys must log nothing at all. Where there are several, they come in the
        // log's own order: silenceDBFS is first although it stands last in its file.
        ASSERT_EQ(logged.size(), c.keys.size()) << logged.join("\n").toStdString();
        for (qsizetype i = 0; i < logged.size(); ++i) {
            EXPECT_TRUE(logged[i].startsWith("Settings import: " + c.keys[i] + " ")) << logged[i].toStdString();
            EXPECT_LT(logged[i].size(), 200);
        }
    }
}

TEST(DirectLocations, FollowGroovraHome) {
    const QByteArray saved = qgetenv("GROOVRA_HOME");
    // qgetenv() gives empty bytes both for an unset variable and for an empty one, so this flag is
    // needed to put the right state back.
    const bool had = qEnvironmentVariableIsSet("GROOVRA_HOME");
    // Made before the variable is changed, so the results below show that it is read at each call
    // and not once in the constructor.
    DirectLocations loc;

    qputenv("GROOVRA_HOME", "/tmp/x");
    EXPECT_EQ(loc.supportDir(), "/tmp/x/Support");
    EXPECT_EQ(loc.defaultSetsDir(), "/tmp/x/Sets");
    // A relative path is used as given and not made absolute.
    qputenv("GROOVRA_HOME", "rel/home");
    EXPECT_EQ(loc.supportDir(), "rel/home/Support");
    // An empty value counts as unset and leads to the usual folders, not to paths such as /Support
    // at the root of the disk.
    qputenv("GROOVRA_HOME", "");
    EXPECT_TRUE(loc.supportDir().endsWith("/Groovra")) << loc.supportDir().toStdString();
    EXPECT_TRUE(loc.defaultSetsDir().endsWith("/Groovra/Sets")) << loc.defaultSetsDir().toStdString();
    EXPECT_FALSE(loc.supportDir().startsWith("rel"));

    // The environment belongs to the whole process, so it is put back for the tests that run after
    // this one.
    if (had)
        qputenv("GROOVRA_HOME", saved);
    else
        qunsetenv("GROOVRA_HOME");
}

TEST(SettingsStore, NewTokenAlphabetAndLength) {
    // Has no i, l, o, 0 or 1, which are easily confused when a key is read and typed; 23 letters
    // and 8 digits remain.
    const QString alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
    QSet<QChar> seen;
    QSet<QString> keys;
    for (int i = 0; i < 2000; ++i) {
        const QString key = SettingsStore::newToken();
        ASSERT_EQ(key.size(), 12);
        for (QChar c : key) {
            ASSERT_TRUE(alphabet.contains(c)) << key.toStdString();
            seen.insert(c);
        }
        keys.insert(key);
    }
    // The 2000 keys make 24000 draws from 31 characters, so one that never appears points to a
    // fault in the drawing and not to chance.
    EXPECT_EQ(seen.size(), 31);
    // There are 31 to the power of 12 possible keys, so a repeat among 2000 is practically ruled
    // out.
    EXPECT_EQ(keys.size(), 2000);
}

TEST(SettingsStore, LanAddressPicksTheLocalNetworkInterface) {
    using E = InterfaceAddress;
    struct Case {
        // The first flag is false for the IPv6 address and the last is true for the loopback
        // interface. An entry whose second flag is false is passed over, as eth0 in the last case.
        std::vector<E> entries;
        // Empty when no default route is known; the order of the entries then decides.
        QString defaultRoute;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        // The default route's interface wins over an earlier one.
        {{E{"eth1", "10.0.0.2", true, true, false}, E{"wlan0", "192.168.1.5", true, true, false}}, "wlan0", "192.168.1.5"},
        // Without a default route the first usable one.
        {{E{"eth1", "10.0.0.2", true, true, false}, E{"wlan0", "192.168.1.5", true, true, false}}, "", "10.0.0.2"},
        // A link-local default route interface falls back to another one.
        {{E{"eth1", "10.0.0.2", true, true, false}, E{"eth0", "169.254.3.4", true, true, false}}, "eth0", "10.0.0.2"},
        {{E{"lo", "127.0.0.1", true, true, true}}, "", std::nullopt},
        {{E{"eth0", "fe80::1", false, true, false}}, "eth0", std::nullopt},
        // Bridges and tunnels are never the LAN, even as the default route (a VPN).
        {{E{"tun0", "10.8.0.2", true, true, false}, E{"utun1", "10.9.0.2", true, true, false},
          E{"bridge0", "10.9.0.1", true, true, false}, E{"virbr0", "192.168.122.1", true, true, false}},
         "tun0", std::nullopt},
        {{E{"docker0", "172.17.0.1", true, true, false}, E{"veth12ab", "172.17.0.5", true, true, false},
          E{"br-5f2e", "172.18.0.1", true, true, false}, E{"enp3s0", "192.168.0.20", true, true, false},
          E{"wlp2s0", "192.168.0.21", true, true, false}},
         "", "192.168.0.20"},
        // Any real interface name counts, not only the usual ones.
        {{E{"eth0", "192.168.0.9", true, false, false}, E{"lan7", "192.168.0.30", true, true, false}}, "", "192.168.0.30"},
    };
    // The message takes its name from the first entry, so each case needs at least one.
    for (const auto& c : cases)
        EXPECT_EQ(pickLanAddress(c.entries, c.defaultRoute), c.expected) << c.entries.front().interface.toStdString();
    lanIP();  // reads the real list without failing
}

TEST(SettingsStore, DefaultRouteInterfaceFromTheRoutingTable) {
    // Has the layout of /proc/net/route on Linux: a destination and mask of zeros mean a default
    // route, and the lowest bit of the flags means that it is up.
    const QString table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "tun0\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n"  // not up
        "eth0\t0000000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";  // not a default route
    // Two default routes are up, and the smaller metric wins: eth0 with 100 over wlan0 with 600,
    // although wlan0 comes first. The metric of 0 on tun0 does not count because that route is not
    // up.
    EXPECT_EQ(defaultRouteInterface(table), "eth0");
    // A table without routes gives an empty name, the same value pickLanAddress() takes for no
    // default route.
    EXPECT_EQ(defaultRouteInterface("Iface\tDestination\n"), "");
    EXPECT_EQ(defaultRouteInterface(""), "");
}
