/*
 * Checks how LiveSettings turns typed text into values a relay can use: the handle, the page
 * address and the blocked words. Lengths count whole visible characters, not UTF-16 code units.
 * The last test loads a stored file through AppSettings::decode, where a missing key gets its
 * default.
 */
#include "model/app_settings.h"
#include "model/live_settings.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

// The text is lowercased, each run of characters outside a-z and 0-9 becomes one dash, and dashes
// at the ends go. The cut to 30 characters comes after that, so the last row keeps its closing
// dash.
TEST(LiveSettings, CleanHandle) {
    const struct {
        QString typed, stored;
    } cases[] = {
        {QStringLiteral("DJ Night Owl!"), QStringLiteral("dj-night-owl")},
        {QStringLiteral("--a__b--"), QStringLiteral("a-b")},
        {QStringLiteral("Ünïcode"), QStringLiteral("n-code")},
        // A letter with a combining mark and an emoji of several scalars are one character each.
        {QStringLiteral("cafe\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467x"), QStringLiteral("caf-x")},
        {QString(), QString()},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123")},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz012-45"), QStringLiteral("abcdefghijklmnopqrstuvwxyz012-")},
    };
    for (const auto& c : cases) EXPECT_EQ(LiveSettings::cleanHandle(c.typed), c.stored) << c.typed.toStdString();
}

TEST(LiveSettings, ReadinessAndPageAddress) {
    LiveSettings s;
    s.enabled = true;
    s.relayURL = QStringLiteral("  https://relay.example/ ");
    s.handle = QStringLiteral("ab");
    EXPECT_FALSE(s.ready());
    EXPECT_EQ(s.pageURL(), QString());
    s.handle = QStringLiteral("abc");
    EXPECT_EQ(s.base(), QStringLiteral("https://relay.example"));
    EXPECT_EQ(s.pageURL(), QStringLiteral("https://relay.example/live/abc"));
    // Two characters made of three code units are still two.
    s.handle = QStringLiteral("e\u0301\u0301x");
    EXPECT_FALSE(s.ready());

    s.handle = QStringLiteral("abc");
    // The scheme must be lowercase https at the very start; a leading tab is not trimmed the way
    // leading spaces are.
    for (const char* relay : {"http://relay.example", "HTTPS://relay.example", "\thttps://relay.example"}) {
        s.relayURL = QString::fromLatin1(relay);
        EXPECT_FALSE(s.ready()) << relay;
        EXPECT_EQ(s.pageURL(), QString()) << relay;
    }
    s.relayURL = QStringLiteral("https://relay.example");
    // relayReady() leaves the enabled switch out and looks at the address and handle alone.
    s.enabled = false;
    EXPECT_FALSE(s.ready());
    EXPECT_TRUE(s.relayReady());
}

TEST(LiveSettings, BlockedList) {
    LiveSettings s;
    // Commas and line breaks both separate words; each is trimmed and lowercased, and a single
    // character such as a is dropped.
    s.blockedWords = QStringLiteral("a, bb ,,CC\n dd");
    EXPECT_EQ(s.blockedList(), (QStringList{QStringLiteral("bb"), QStringLiteral("cc"), QStringLiteral("dd")}));

    s.blockedWords = QString(30, u'x') + QStringLiteral(",e\u0301,\u00a0q\u00a0");
    // Cut to 24 characters; an accented letter alone and a letter in no-break spaces are too short.
    EXPECT_EQ(s.blockedList(), (QStringList{QString(24, u'x')}));

    // w0 to w50 are 51 words, each long enough to pass, so only w50 falls to the limit of 50.
    QStringList words;
    for (int i = 0; i < 51; ++i) words << QStringLiteral("w%1").arg(i);
    s.blockedWords = words.join(u',');
    const QStringList list = s.blockedList();
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list.back(), QStringLiteral("w49"));
}

TEST(LiveSettings, OlderSettingsFilesLoadWithTheDefaults) {
    const QByteArray stored = R"({"live": {"enabled": true, "handle": "abc", "relayURL": "https://r.example",
        "qrOn": false, "qrSize": 6, "qrGap": 0.6, "gate": false, "members": true, "blockedWords": ""}})";
    const AppSettings loaded = AppSettings::decode(stored, AppSettings());
    EXPECT_TRUE(loaded.live.shoutouts);
    EXPECT_TRUE(loaded.live.members);

    // Decoded strictly, with no defaults to fall back on, the same object fails, as it has no
    // shoutouts key.
    LiveSettings alone;
    const auto object = json::parse(stored)->at("live");
    EXPECT_FALSE(json::decodeStrict(object, alone));
}

}  // namespace
}  // namespace groovra
