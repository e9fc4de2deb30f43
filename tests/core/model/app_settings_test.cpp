/*
 * Pins how the settings value turns into JSON and back. Encoding is checked for exact key names,
 * key order and default values, and decoding in two forms: a strict one that needs the full set of
 * keys, and a layered one that lays a partial document over a base value. The remaining tests
 * cover what is dropped or blanked on the way in and what is held back from the outward form. Most
 * compare whole settings values with ==, so a field that strays anywhere fails them. Each test
 * builds its own values, so they can run in any order.
 */
#include "model/app_settings.h"
#include "support/error.h"

#include <gtest/gtest.h>

using namespace groovra;
using json::Json;

namespace {
// Keeps the object's own iteration order, so comparing the result with a list checks the order of
// the keys as well as their names. Expects an object, since array elements have no keys.
std::vector<std::string> keysOf(const Json& o) {
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    return keys;
}

// A value with something other than the default in every record.
AppSettings changedEverywhere() {
    // One changed field per record is the minimum, not full coverage: matchIntervalSeconds, for
    // example, keeps its default. A new field is put to the test by the round trip only once it
    // gets a value here.
    AppSettings s;
    s.port = 9100;
    s.token = "abcdefghjkmn";
    s.deviceUID = "usb-1";
    s.deviceName = "Mixer";
    s.channels = {3, 4};
    s.silenceDBFS = -42.5;
    s.look.size = 1.25;
    s.look.logoFile = "logo-1.png";
    s.look.logoStamp = 4;
    s.setsFolder = "/music/sets";
    // The braces fill the members in declaration order, here and for b2b, collection and
    // playlistApps below, so reordering a struct's fields would silently move these values.
    s.obs = {true, "127.0.0.1", 4456, "obs-pw", "either"};
    s.discogsToken = "dt";
    s.onboarded = true;
    s.theme = "dark";
    s.source = "serato";
    s.serato.ignoredDecks = {2};
    s.serato.remoteURL = "https://example.invalid/dj";
    s.b2b = {true, "A", "B", "b.png", false};
    s.repeatWarning.never = {"X / Y"};
    s.exportsOn = false;
    s.chat.cooldown = 90.5;
    // The trailing underscore avoids the C++ keyword; the JSON key is plain "template".
    s.chat.template_ = "{artist}";
    s.live.handle = "night-owl";
    s.live.qrSize = 8;
    s.midi.enabled = true;
    s.midi.port = "Pad";
    // Maps go from port name to action to trigger, and indexing creates both levels.
    s.midi.maps["Pad"]["pause"] = {"cc", 1, 7};
    s.shortcuts.enabled = true;
    s.shortcuts.map["pause"] = {35, 4096 + 2048 + 256, "Ctrl+Alt+P"};
    s.collection = {true, "digger", true};
    s.playlistApps = {"sp", "gg", true};
    return s;
}
}  // namespace

TEST(AppSettings, DefaultsEncodeToTheDocumentedKeys) {
    AppSettings s;
    // Both maps start empty. One entry in each gives the pointers /shortcuts/map/pause and
    // /midi/maps/Pad/clear below something to resolve to.
    s.shortcuts.map["pause"] = ShortcutCombo{};
    s.midi.maps["Pad"]["clear"] = MidiTrigger{"note", 10, 36};
    const Json j = json::encode(s);

    struct Case {
        const char* pointer;
        std::vector<std::string> keys;
    };
    // The lists are complete and ordered, so adding, renaming or moving a setting means changing
    // them too.
    const Case cases[] = {
        {"", {"port", "token", "deviceUID", "deviceName", "channels", "silenceDBFS", "matchIntervalSeconds",
              "listenSeconds", "ignoreRepeatMinutes", "look", "setsFolder", "obs", "discogsToken", "showDockIcon",
              "hotkeyEnabled", "onboarded", "theme", "source", "serato", "b2b", "repeatWarning", "exportsOn", "chat",
              "live", "midi", "shortcuts", "collection", "playlistApps"}},
        {"/look", {"line1", "line2", "logoOn", "font", "logoWeight1", "logoWeight2", "trackWeight1", "trackWeight2",
                   "size", "tracking", "color", "opacity", "overall", "shadow", "shadowStrength", "logoCorner",
                   "trackCorner", "insetX", "insetY", "trackInsetX", "trackInsetY", "logoInsetX", "logoInsetY",
                   "canvas", "canvasWidth", "canvasHeight", "framePreset", "frameTop", "frameBottom", "coverOn",
                   "coverSize", "displaySeconds", "logoLayout", "logoFile", "logoHeight", "logoOpacity", "logoGap",
                   "logoStamp"}},
        {"/obs", {"enabled", "host", "port", "password", "trigger"}},
        {"/shortcuts", {"enabled", "map"}},
        {"/shortcuts/map/pause", {"keyCode", "modifiers", "label"}},
        {"/collection", {"enabled", "username", "wantlist"}},
        {"/repeatWarning", {"enabled", "sets", "days", "never"}},
        {"/serato", {"folder", "ignoredDecks", "remoteURL", "followWeb"}},
        {"/b2b", {"enabled", "dj1", "dj2", "logo2File", "showPlayedBy"}},
        {"/midi", {"enabled", "port", "maps"}},
        {"/midi/maps/Pad/clear", {"kind", "channel", "number"}},
        {"/chat", {"enabled", "commandsOn", "cmdID", "cmdTrack", "cmdLast", "cmdTracklist", "cmdSupport", "autoPost",
                   "cooldown", "template", "links", "buyLink", "correctionPost", "supportOn", "supportMessage",
                   "supportLink", "supportMinutes", "titleOn", "titleTemplate"}},
        {"/live", {"enabled", "handle", "relayURL", "qrOn", "qrSize", "qrGap", "gate", "members", "shoutouts",
                   "blockedWords"}},
        {"/playlistApps", {"spotifyClientID", "googleClientID", "show"}},
    };
    for (const auto& c : cases) {
        // at() throws when the pointer leads nowhere, so a missing record fails the test instead
        // of passing as an empty object.
        const Json& o = j.at(Json::json_pointer(c.pointer));
        EXPECT_EQ(keysOf(o), c.keys) << c.pointer;
    }

    EXPECT_EQ(j["port"], 8787);
    EXPECT_EQ(j["channels"], Json::array({1, 2}));
    EXPECT_EQ(j["theme"], "system");
    EXPECT_EQ(j["source"], "auto");
    EXPECT_EQ(j["obs"]["port"], 4455);
    EXPECT_EQ(json::dumpCompact(j["b2b"]),
              R"({"enabled":false,"dj1":"","dj2":"","logo2File":"","showPlayedBy":true})");
    // With true the keys come out sorted by name, unlike the b2b dump above, which keeps the
    // encoding order. Whole-numbered doubles keep their fraction, as in 60.0.
    EXPECT_EQ(json::dumpCompact(j["chat"], true),
              R"({"autoPost":false,"buyLink":"bandcamp","cmdID":"!id","cmdLast":"!last","cmdSupport":"!support",)"
              R"("cmdTrack":"!track","cmdTracklist":"!tracklist","commandsOn":true,"cooldown":60.0,)"
              R"("correctionPost":true,"enabled":false,"links":true,"supportLink":"","supportMessage":"",)"
              R"("supportMinutes":30.0,"supportOn":false,"template":"Now playing: {artist} / {title} | {buy_link}",)"
              R"("titleOn":false,"titleTemplate":"{show} with {dj} | Now: {artist} / {title}"})");
    // An empty map is written as an empty object, not as null and not left out.
    EXPECT_EQ(json::encode(AppSettings())["shortcuts"]["map"], Json::object());
}

TEST(AppSettings, RoundTripAndEquality) {
    const AppSettings s = changedEverywhere();
    AppSettings back;
    // The strict decode accepts only a full encoding, so this also shows that encode writes every
    // key that decoding asks for.
    ASSERT_TRUE(json::decodeStrict(json::encode(s), back));
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.shortcuts.map.begin()->first, "pause");

    EXPECT_EQ(AppSettings(), AppSettings());
    struct Case {
        const char* what;
        std::function<void(AppSettings&)> change;
    };
    // Each case alters one detail of a copy, to show that equality looks inside nested records,
    // lists and maps.
    const Case cases[] = {
        {"look size", [](AppSettings& a) { a.look.size = 0.67; }},
        {"never order", [](AppSettings& a) { a.repeatWarning.never = {"B / 2", "A / 1"}; }},
        {"support minutes", [](AppSettings& a) { a.chat.supportMinutes = 30.5; }},
        {"midi binding", [](AppSettings& a) { a.midi.maps["Pad"]["pause"].number = 8; }},
        {"shortcut label", [](AppSettings& a) { a.shortcuts.map["pause"].label = "x"; }},
    };
    AppSettings base = changedEverywhere();
    // Two entries are needed for the order case: swapping them leaves the same members, yet the
    // values must differ.
    base.repeatWarning.never = {"A / 1", "B / 2"};
    for (const auto& c : cases) {
        AppSettings other = base;
        c.change(other);
        EXPECT_NE(other, base) << c.what;
    }
}

TEST(AppSettings, StrictDecodeFailsOnMissingOrWrongTypedKeys) {
    struct Case {
        const char* pointer;  // key to change in the full encoding
        Json value;           // null: remove the key
        const char* failing;  // expected failing key, or "" for success
    };
    // Failing keys are named by their dotted path from the root. Text is not converted to a number
    // or a boolean, but an integer is accepted where a double is kept (60 for cooldown), and
    // unknown keys are ignored.
    const Case cases[] = {
        {"/port", Json(), "port"},
        {"/obs/trigger", Json(), "obs.trigger"},
        {"/port", "8787", "port"},
        {"/b2b/showPlayedBy", Json(), "b2b.showPlayedBy"},
        {"/look/logoStamp", Json(), "look.logoStamp"},
        {"/live/shoutouts", Json(), "live.shoutouts"},
        {"/chat/enabled", "true", "chat.enabled"},
        {"/playlistApps/show", Json(), "playlistApps.show"},
        {"/shortcuts/map/pause/label", Json(), "shortcuts.map.pause.label"},
        {"/somethingNew", 1, ""},
        {"/chat/cooldown", 60, ""},
        // MIDI reads key by key: a wrong type gives the default, never a failure.
        {"/midi/enabled", 1, ""},
        {"/midi", Json(), "midi"},
    };
    AppSettings source;
    // Gives the label case a key to remove, and makes the source differ from the defaults, so that
    // a partly filled result could be told from an untouched one.
    source.shortcuts.map["pause"] = {1, 256, "P"};
    for (const auto& c : cases) {
        Json j = json::encode(source);
        const auto ptr = Json::json_pointer(c.pointer);
        // The key has to be erased from its parent: /obs/trigger splits into the object /obs and
        // the key trigger. The other branch assigns through the pointer, which also adds a key
        // that was not there, such as somethingNew.
        if (c.value.is_null())
            j.at(ptr.parent_pointer()).erase(ptr.back());
        else
            j[ptr] = c.value;
        AppSettings out;
        auto r = json::decodeStrict(j, out);
        EXPECT_EQ(r.ok, std::string(c.failing).empty()) << c.pointer;
        if (!r.ok) {
            EXPECT_EQ(r.key, c.failing) << c.pointer;
            EXPECT_EQ(out, AppSettings()) << "no partial value for " << c.pointer;
        }
    }
}

TEST(AppSettings, LayeredDecodeFillsWhatTheFileLacks) {
    const char* older = R"({
        "port": 9001,
        "channels": [3],
        "look": {"line1": "Night Shift", "size": 1e999},
        "b2b": {"enabled": true, "dj1": "A", "dj2": "B", "logo2File": ""},
        "chat": {"enabled": true},
        "live": {"handle": "owl"},
        "playlistApps": {"spotifyClientID": "sp"},
        "matchIntervalSeconds": null,
        "retired": {"x": 1}
    })";
    // Gaps are filled at every depth: b2b lacks showPlayedBy and gets true from the base. A list
    // is replaced whole, so channels becomes {3}. The null interval and the size too large for a
    // double both count as absent, and the unknown "retired" is skipped.
    const AppSettings s = AppSettings::decode(QByteArray(older), AppSettings());
    AppSettings expected;
    expected.port = 9001;
    expected.channels = {3};
    expected.look.line1 = "Night Shift";
    expected.b2b = {true, "A", "B", "", true};
    expected.chat.enabled = true;
    expected.live.handle = "owl";
    expected.playlistApps.spotifyClientID = "sp";
    EXPECT_EQ(s, expected);

    // Laid over another value, missing keys keep that value rather than the defaults.
    AppSettings current = changedEverywhere();
    const AppSettings over = AppSettings::decode(R"({"port": 9000})", current);
    current.port = 9000;
    EXPECT_EQ(over, current);

    struct Bad {
        const char* text;
    };
    // Anything but an object at the top, broken syntax, or a wrong type in one place rejects the
    // whole document. One bad element is enough: [1, "2"] is not cut down to [1].
    for (const Bad& b : {Bad{R"({"port":"9000"})"}, Bad{"[1,2]"}, Bad{"42"}, Bad{"\"x\""}, Bad{"null"}, Bad{"{"},
                         Bad{R"({"look": 3})"}, Bad{R"({"channels": [1, "2"]})"}})
        EXPECT_THROW(AppSettings::decode(QByteArray(b.text), AppSettings()), Error) << b.text;
}

TEST(AppSettings, MalformedMidiTriggerDropsOnlyItself) {
    const char* text = R"({"midi": {
        "enabled": 1,
        "port": "Pad",
        "maps": {
            "Pad": {"pause": {"kind": "cc", "channel": "one", "number": 7},
                    "clear": {"kind": "note", "channel": 10, "number": 36},
                    "redisplay": {"kind": "note", "channel": 2}},
            "Keys": {"support": {"kind": "cc", "channel": 16, "number": 127}},
            "Broken": 5
        }}})";
    // Unlike the other records, midi never fails the decode here. The number 1 is no boolean, so
    // enabled stays false; pause has a textual channel and redisplay has no number, so each is
    // dropped while clear beside them survives.
    const AppSettings s = AppSettings::decode(QByteArray(text), AppSettings());
    EXPECT_FALSE(s.midi.enabled);
    EXPECT_EQ(s.midi.port, "Pad");
    // "Broken" is missing here on purpose: a port whose value is not an object gets no entry at
    // all, not even an empty one.
    std::map<QString, std::map<QString, MidiTrigger>> expected;
    expected["Pad"]["clear"] = {"note", 10, 36};
    expected["Keys"]["support"] = {"cc", 16, 127};
    EXPECT_EQ(s.midi.maps, expected);

    const AppSettings notAnObject = AppSettings::decode(R"({"midi": {"maps": [], "port": 4}})", AppSettings());
    EXPECT_EQ(notAnObject.midi, MidiSettings());
}

TEST(AppSettings, MidiTriggerLabel) {
    EXPECT_EQ((MidiTrigger{"note", 10, 36}).label(), "Note 36, channel 10");
    EXPECT_EQ((MidiTrigger{"cc", 1, 7}).label(), "CC 7, channel 1");
    // The kind is matched by exact case, so "CC" is labelled as a note.
    EXPECT_EQ((MidiTrigger{"CC", 1, 7}).label(), "Note 7, channel 1");
}

TEST(AppSettings, LogoNamesAreBareOrEmpty) {
    struct Case {
        QString name;
        bool kept;
    };
    // Separators of either style and an embedded null character are refused wherever they stand.
    // Dots matter only when they are the whole name: "..hidden.png" is kept, ".." is not.
    const Case cases[] = {
        {"logo-3.png", true},   {"my logo (1).PNG", true}, {"..hidden.png", true}, {"../x.png", false},
        {"/etc/passwd", false}, {"a/b.png", false},        {".", false},           {"..", false},
        {"a\\b.png", false},    {QString("a") + QChar(0) + "b.png", false},
    };
    for (const auto& c : cases) {
        const QString expected = c.kept ? c.name : QString();
        AppSettings s;
        s.look.logoFile = c.name;
        s.b2b.logo2File = c.name;
        // The same rule must hold on both routes: decoding gives a cleaned copy, while sanitize()
        // below blanks the name in place on s, which still holds the raw one.
        const AppSettings decoded = AppSettings::decodeJson(json::encode(s), AppSettings());
        EXPECT_EQ(decoded.look.logoFile, expected) << c.name.toStdString();
        EXPECT_EQ(decoded.b2b.logo2File, expected) << c.name.toStdString();
        s.sanitize();
        EXPECT_EQ(s.look.logoFile, expected);
        EXPECT_EQ(s.b2b.logo2File, expected);
    }
}

TEST(AppSettings, OutwardJsonCarriesNoSecret) {
    const AppSettings s = changedEverywhere();
    auto j = s.outwardJson();
    ASSERT_TRUE(j);
    EXPECT_FALSE(j->contains("token"));
    EXPECT_FALSE(j->contains("discogsToken"));
    EXPECT_FALSE((*j)["obs"].contains("password"));
    EXPECT_EQ((*j)["obs"]["host"], "127.0.0.1");
    // Two of the 28 top-level keys are gone; obs still counts, having lost only its password. A
    // new top-level setting changes this number.
    EXPECT_EQ(j->size(), 26u);

    AppSettings bad;
    // JSON has no infinity, so the call returns nothing and reports the dotted path of the
    // offending field.
    bad.look.size = std::numeric_limits<double>::infinity();
    QString key;
    EXPECT_FALSE(bad.outwardJson(&key));
    EXPECT_EQ(key, "look.size");
}
