#include "net/oauth_token.h"
#include "net/pkce.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>
#include <set>

using namespace groovra;

namespace {
OAuthToken fullToken() {
    OAuthToken t;
    t.access = "acc";
    t.refresh = "ref";
    t.expires = Instant::fromSecs(1'800'000'000.123456);
    t.userID = "42";
    t.login = QString::fromUtf8("dj_ümit");
    t.extra = "chat:read chat:edit";
    return t;
}
}  // namespace

TEST(OAuthToken, SaveAndLoadKeepEveryField) {
    MemorySecrets secrets;
    const OAuthToken t = fullToken();
    t.save(secrets, "twitch");
    EXPECT_EQ(OAuthToken::load(secrets, "twitch"), t);

    // The stored form: six keys, the expiry in seconds from 2001-01-01.
    const auto stored = json::parse(secrets.get("twitch")->toUtf8());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 6u);
    EXPECT_EQ((*stored)["expires"].get<double>(), 1'800'000'000.123456 - 978'307'200.0);
    EXPECT_EQ((*stored)["userID"], "42");

    // A new token never expires, and that survives a round trip.
    OAuthToken forever;
    forever.access = "a";
    EXPECT_FALSE(forever.expiresWithin(Instant::fromSecs(4'000'000'000.0), 86400.0 * 365 * 100));
    forever.save(secrets, "kick");
    EXPECT_EQ(OAuthToken::load(secrets, "kick"), forever);

    // Written by someone else with a fractional reference-date expiry.
    secrets.set("tidal", R"({"extra":"","login":"","userID":"","expires":0.5,"refresh":"","access":"x"})");
    EXPECT_EQ(OAuthToken::load(secrets, "tidal")->expires, Instant::fromSecs(978'307'200.5));
}

TEST(OAuthToken, UnusableStoredTokensLoadAsAbsentAndStay) {
    MemorySecrets secrets;
    const char* cases[] = {
        "not json",
        "[1]",
        R"({"access":"a","refresh":"","expires":1,"userID":"","login":""})",             // no extra
        R"({"access":"a","refresh":"","expires":"1","userID":"","login":"","extra":""})",  // expiry as text
        R"({"access":"a","refresh":null,"expires":1,"userID":"","login":"","extra":""})",
        R"({"access":"","refresh":"r","expires":1,"userID":"","login":"","extra":""})",  // empty access
    };
    EXPECT_EQ(OAuthToken::load(secrets, "spotify"), std::nullopt);
    for (const char* text : cases) {
        secrets.set("spotify", QString::fromUtf8(text));
        EXPECT_EQ(OAuthToken::load(secrets, "spotify"), std::nullopt) << text;
        EXPECT_EQ(secrets.get("spotify"), QString::fromUtf8(text));
    }
}

TEST(OAuthToken, SavingWhatCannotBeEncodedRemovesTheStoredToken) {
    MemorySecrets secrets;
    fullToken().save(secrets, "youtube");
    OAuthToken broken = fullToken();
    broken.expires = Instant::fromSecs(std::nan(""));
    broken.save(secrets, "youtube");
    EXPECT_EQ(secrets.get("youtube"), std::nullopt);
}

TEST(OAuthToken, TakeAppliesOnlyWhatTheAnswerCarries) {
    const Instant now = Instant::fromSecs(1'900'000'000.0);
    struct Case {
        const char* answer;
        QString access, refresh;
        Instant expires;
    };
    const OAuthToken old = fullToken();
    const Case cases[] = {
        {R"({"access_token":"new","refresh_token":"","expires_in":3600})", "new", "ref", now + 3600},
        {R"({"access_token":"new","refresh_token":"rot","expires_in":0.25})", "new", "rot", now + 0.25},
        {R"({"refresh_token":7,"expires_in":"3600"})", "acc", "ref", old.expires},
        {R"({"access_token":"","expires_in":true})", "", "ref", old.expires},
        {R"({"expires_in":-5})", "acc", "ref", now - 5},
        {"[]", "acc", "ref", old.expires},
    };
    for (const auto& c : cases) {
        OAuthToken t = old;
        t.take(*json::parse(c.answer), now);
        EXPECT_EQ(t.access, c.access) << c.answer;
        EXPECT_EQ(t.refresh, c.refresh) << c.answer;
        EXPECT_EQ(t.expires, c.expires) << c.answer;
        EXPECT_EQ(std::tie(t.userID, t.login, t.extra), std::tie(old.userID, old.login, old.extra)) << c.answer;
    }
}

TEST(OAuthToken, RefreshDecisionAtTheExpiryEdge) {
    OAuthToken t;
    t.access = "a";
    const Instant start = Instant::fromSecs(1'900'000'000.0);
    t.take(*json::parse(R"({"expires_in":3600})"), start);
    const Instant end = start + 3600;
    const std::tuple<Instant, double, bool> cases[] = {
        {end - 0.001, 0, false}, {end, 0, true},       {end + 1, 0, true},
        {end - 61, 60, false},   {end - 60, 60, true}, {start, 3600, true},
    };
    for (const auto& [now, margin, expected] : cases)
        EXPECT_EQ(t.expiresWithin(now, margin), expected) << (now - end) << " margin " << margin;
}

TEST(PKCE, ChallengeMatchesTheWorkedExample) {
    EXPECT_EQ(PKCE::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, RandomTextIsUnpaddedBase64UrlOfFreshBytes) {
    const QRegularExpression alphabet("^[A-Za-z0-9_-]*$");
    const std::pair<int, int> lengths[] = {{0, 0}, {1, 2}, {16, 22}, {32, 43}, {48, 64}};
    for (const auto& [count, chars] : lengths) {
        const QString r = PKCE::random(count);
        EXPECT_EQ(r.size(), chars) << count;
        EXPECT_TRUE(alphabet.match(r).hasMatch()) << r.toStdString();
    }
    std::set<QString> seen;
    for (int i = 0; i < 100; ++i) seen.insert(PKCE::random(16));
    EXPECT_EQ(seen.size(), 100u);
    // All 256 byte values turn up over enough draws, so nothing is masked or skewed to text.
    std::set<unsigned char> bytes;
    const QByteArray many = PKCE::randomBytes(8192);
    for (char c : many) bytes.insert(static_cast<unsigned char>(c));
    EXPECT_EQ(bytes.size(), 256u);
}
