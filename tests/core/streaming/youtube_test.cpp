/*
 * Checks how the YouTube service signs in, turns search results into hits, words its failures and
 * makes playlists. Tests that send requests build a rig, queue replies by method and path with
 * on(), run a service call through await() or run(), and read the recorded requests back with
 * to(). Replies have to be queued before the call that needs them. The tests of hits() need no rig
 * and pass JSON straight in. Where a token has to go stale, the rig's scheduler is moved forward
 * by hand.
 */
#include "app_sign_in_fixture.h"
#include "support/text.h"

using namespace groovra;
using test::jsonReply;
using test::Reply;

namespace {

using YouTubeRig = test::AppFixture<YouTubeService>;

// Read at run time: the service's constant may not be made yet while this file's statics are.
QString quota() { return YouTubeService::quotaUsedUp; }

json::Json video(const QString& id, const QString& title, const QString& channel) {
    return {{"id", {{"kind", "youtube#video"}, {"videoId", json::utf8(id)}}},
            {"snippet", {{"title", json::utf8(title)}, {"channelTitle", json::utf8(channel)}}}};
}

// The message is a fixed "m", so a test can tell when the service passes the server's own text on,
// as in "Adding track 3: m". The reason is what sets a used-up quota apart from other refusals.
json::Json refusal(int code, const char* reason) {
    return {{"error", {{"code", code}, {"message", "m"}, {"errors", json::Json::array({{{"reason", reason}}})}}}};
}

}  // namespace

TEST(YouTubeSignIn, ConfiguredNeedsBothTheIDAndAStoredSecret) {
    struct Case {
        QString id;
        std::optional<QString> secret;  // written through setClientSecret; none: never set
        bool configured;
        QString stored;
    };
    // Spaces and tabs around either value are dropped. A blank secret erases the stored one, while
    // a blank ID leaves the secret in place and only makes the service unconfigured.
    const Case cases[] = {
        {"client-1", QString("s3cret"), true, "s3cret"},
        {" client-1 ", QString(" \ts3cret\t "), true, "s3cret"},
        {"client-1", std::nullopt, false, ""},
        {"client-1", QString(" \t "), false, ""},
        {"  ", QString("s3cret"), false, "s3cret"},
        {"", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + "|" + c.secret.value_or("-").toStdString());
        YouTubeRig f;
        // An older secret is there from the start, so the cases show that a new one replaces it
        // and a blank one removes it.
        f.secrets->set(YouTubeService::secretSlot, "old");
        YouTubeService youtube(f.context());
        youtube.onChange = [&f] { ++f.changes; };
        youtube.clientID = c.id;
        if (c.secret)
            youtube.setClientSecret(*c.secret);
        else
            f.secrets->set(YouTubeService::secretSlot, std::nullopt);
        EXPECT_EQ(youtube.configured(), c.configured);
        EXPECT_EQ(youtube.clientSecret(), c.stored);
        // Having no secret means having no entry in the store, not an entry with empty text.
        EXPECT_EQ(f.secrets->get(YouTubeService::secretSlot), c.stored.isEmpty() ? std::nullopt : std::optional(c.stored));
        EXPECT_EQ(youtube.connect(f.redirect).ok(), c.configured);
        if (!c.configured) {
            EXPECT_EQ(youtube.statusText(), "Paste your Google app's Client ID and secret first.");
            // The count is one whether or not setClientSecret ran, so the notice comes from the
            // refused connect and not from saving the secret.
            EXPECT_EQ(f.changes, 1);
        }
    }
}

TEST(YouTubeSignIn, EveryTokenRequestCarriesBothClientFields) {
    YouTubeRig f;
    YouTubeService& youtube = f.make();
    youtube.clientID = " client-1 ";
    // This first attempt is begun only to be replaced: its state is kept and tried after the
    // second connect().
    const QString earlier = f.begin().queryItemValue("state");
    const auto url = youtube.connect(f.redirect);
    ASSERT_TRUE(url);
    EXPECT_EQ(QUrl(*url).toString(QUrl::RemoveQuery), f.web.base() + "/o/oauth2/v2/auth");
    const QUrlQuery latest{QUrl(*url)};
    // The second attempt calls connect() directly, so the challenge from its address is handed to
    // the fake sign-in side here, before a code is exchanged.
    f.oauth.challenge = latest.queryItemValue("code_challenge");
    // Google hands out a refresh token only for offline access, and the consent prompt makes it do
    // so again for an account that has already agreed.
    EXPECT_EQ(latest.queryItemValue("access_type"), "offline");
    EXPECT_EQ(latest.queryItemValue("prompt"), "consent");
    EXPECT_EQ(latest.queryItemValue("client_id"), "client-1");
    EXPECT_EQ(latest.queryItemValue("scope", QUrl::FullyDecoded), "https://www.googleapis.com/auth/youtube");
    EXPECT_EQ(latest.queryItemValue("response_type"), "code");
    // An earlier state no longer counts.
    EXPECT_FALSE(f.await(youtube.finish(f.oauth.code, earlier, f.redirect)));

    // Finishing a sign-in also asks for the user's own channel. Its id becomes the token's userID
    // and its title the name in the status, so the reply must be queued before finish().
    f.on("GET", "/channels", {jsonReply(200, {{"items", json::Json::array({{{"id", "UC1"}, {"snippet", {{"title", "Night Owl"}}}}})}})});
    ASSERT_TRUE(f.await(youtube.finish(f.oauth.code, latest.queryItemValue("state"), f.redirect)));
    const auto channels = f.to("GET", "/channels");
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].path, "/youtube/v3/channels?part=snippet&mine=true");
    EXPECT_EQ(youtube.token()->userID, "UC1");
    EXPECT_EQ(youtube.statusText(), "Connected as Night Owl.");
    EXPECT_EQ(f.logs, QStringList{"YouTube: signed in"});

    // A new secret counts from the next token request on, without signing out.
    youtube.setClientSecret("n3w");
    // An hour on, the first access token is no longer used, so access() has to request another,
    // and that request is the first to carry the new secret.
    f.scheduler.advance(3600);
    EXPECT_EQ(f.await(youtube.access()), std::optional<QString>("access-2"));
    // One grant is the code exchange and one the renewal. The finish() with the outdated state
    // adds none, so it was turned down before any token request.
    ASSERT_EQ(f.oauth.grants.size(), 2u);
    EXPECT_EQ(f.oauth.grants[0].at("client_id"), "client-1");
    EXPECT_EQ(f.oauth.grants[0].at("client_secret"), "s3cret");
    EXPECT_EQ(f.oauth.grants[1].at("client_id"), "client-1");
    EXPECT_EQ(f.oauth.grants[1].at("client_secret"), "n3w");
    for (const QString& line : f.logs + f.served) EXPECT_FALSE(line.contains("s3cret"));
}

TEST(YouTubeSearch, ExactWhenTitleAndArtistOrChannelMatch) {
    struct Case {
        const char* name;
        QString artist, title;      // the track
        QString video, channel;     // the hit
        bool exact;
    };
    // A hit is exact when its title contains the cleaned track title, and the artist is found in
    // the title or agrees with the channel. "Hits 24/7" fails on the artist, while "Daft Punk"
    // passes as part of "Daft Punk & Friends". Empty text needs its own rules, because it is
    // contained in everything: "(Live)" cleans to nothing and must not match, and an empty channel
    // must not count as part of the artist.
    const Case cases[] = {
        {"artist - title (remark) on a Topic channel", "Daft Punk", "One More Time", "Daft Punk - One More Time (Official Audio)",
         "Daft Punk - Topic", true},
        {"title only, channel named after the artist", "Daft Punk", "One More Time", "One More Time", "Daft Punk", true},
        {"title only, another channel", "Daft Punk", "One More Time", "One More Time", "Hits 24/7", false},
        {"the channel inside the artist", "Daft Punk & Friends", "One More Time", "One More Time", "Daft Punk", true},
        {"an empty cleaned title never", "Daft Punk", "(Live)", "Daft Punk (Live)", "Daft Punk", false},
        {"an empty cleaned artist needs the title only", "", "One More Time", "One More Time", "Someone", true},
        {"another title", "Daft Punk", "Aerodynamic", "One More Time", "Daft Punk", false},
        {"an empty channel and artist missing from the title", "Daft Punk", "One More Time", "One More Time", "", false},
    };
    for (const Case& c : cases) {
        const auto hits = YouTubeService::hits({{"items", json::Json::array({video("v1", c.video, c.channel)})}}, c.artist, c.title);
        // A hit that isn't exact is still returned; only its flag differs.
        ASSERT_EQ(hits.size(), 1u) << c.name;
        EXPECT_EQ(hits[0].exact, c.exact) << c.name;
    }
    // The " - Topic" ending is also dropped from the artist that the hit shows.
    const auto topic = YouTubeService::hits({{"items", json::Json::array({video("v1", "T", "A - Topic")})}}, "A", "T");
    EXPECT_EQ(topic[0], (StreamHit{"v1", "A", "T", true}));
}

TEST(YouTubeSearch, TitlesAreDecodedOnceAndOddItemsSkipped) {
    // Three items go: the one whose id is plain text, the one with an empty videoId and the bare
    // string. v3 has no snippet but stays, with empty texts. That leaves seven, v1 to v7, and the
    // list is cut to five, so v5 is the last.
    const json::Json items = json::Json::array({
        video("v1", "Tom &amp; Jerry &#39;x&#39; &quot;y&quot; &lt;z&gt;", "C"),
        video("v2", "&amp;lt;b&amp;gt; &amp;amp;", "C"),
        {{"id", "plain-string"}},
        {{"id", {{"videoId", ""}}}},
        {{"id", {{"videoId", "v3"}}}},
        "junk",
        video("v4", "4", "C"), video("v5", "5", "C"), video("v6", "6", "C"), video("v7", "7", "C"),
    });
    const auto hits = YouTubeService::hits({{"items", items}}, "C", "x");
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_EQ(hits[0].title, "Tom & Jerry 'x' \"y\" <z>");
    // Decoding twice would turn "&amp;lt;" into "<"; a single pass stops at "&lt;".
    EXPECT_EQ(hits[1].title, "&lt;b&gt; &amp;");
    EXPECT_EQ(hits[2], (StreamHit{"v3", "", "", false}));
    EXPECT_EQ(hits[4].id, "v5");
    EXPECT_TRUE(YouTubeService::hits(json::Json::object(), "A", "B").empty());
    EXPECT_TRUE(YouTubeService::hits({{"items", "x"}}, "A", "B").empty());
}

TEST(YouTubeSearch, SendsTheRawTextAndNothingForAnISRC) {
    YouTubeRig f;
    f.store();
    YouTubeService& youtube = f.make();
    f.on("GET", "/search", {jsonReply(200, {{"items", json::Json::array({video("v1", "Song", "A")})}})});
    // The answer is a success with no hits, not an error, and it costs no request.
    EXPECT_TRUE(f.await(youtube.byISRC("GBAYE0601498")).value().empty());
    EXPECT_TRUE(f.web.requests.empty());
    const auto hits = f.await(youtube.search("AC/DC", "T.N.T. (Live) " + QString(300, u'z')));
    EXPECT_EQ(hits.value().size(), 1u);
    const auto sent = f.to("GET", "/search");
    ASSERT_EQ(sent.size(), 1u);
    // The words before the filler take 20 characters, so 180 of the 300 z remain. The cut comes
    // before the percent-encoding, so it counts characters of the text and can't split an escape.
    const QString text = ("AC/DC T.N.T. (Live) " + QString(300, u'z')).left(200);
    EXPECT_EQ(sent[0].path, "/youtube/v3/search?part=snippet&type=video&videoCategoryId=10&maxResults=5&q=" +
                                text::percentEncode(text));
}

TEST(YouTubeSearch, AQuota403SaysSoAnother403LeavesTheNote) {
    YouTubeRig f;
    f.store();
    YouTubeService& youtube = f.make();
    // One reply for each turn of the loop. The plain refusal comes both before and after the quota
    // one, to show that it neither sets the note nor clears it. The capital Q shows that the
    // reason is compared without regard to case.
    f.on("GET", "/search", {jsonReply(403, refusal(403, "forbidden")), jsonReply(403, refusal(403, "QuotaExceeded")),
                            jsonReply(403, refusal(403, "forbidden")), Reply(500)});
    for (int i = 0; i < 4; ++i) {
        // Only the used-up quota fails in its own words.
        const QString refused = "YouTube refused the sign-in. Connect YouTube again in Settings, on the Sets tab, then press the button again.";
        const QString down = "Couldn't reach YouTube. Check the internet connection and try again.";
        EXPECT_EQ(f.await(youtube.search("A", "B")).error(), (QStringList{refused, quota(), refused, down}[i])) << i;
        // From the second turn on the note stays, even when a later search fails for another
        // reason.
        EXPECT_EQ(youtube.statusText(), i == 0 ? "Connected as DJ One." : quota()) << i;
    }
    EXPECT_EQ(f.changes, 0);
    // A different limit reason doesn't count as used-up quota, and a body that can't be parsed
    // gives no text instead of an exception.
    EXPECT_EQ(YouTubeService::quotaText(refusal(403, "dailyLimitExceeded").dump().c_str()), std::nullopt);
    EXPECT_EQ(YouTubeService::quotaText("not json"), std::nullopt);
    // The next connect attempt clears it.
    f.begin();
    EXPECT_EQ(youtube.statusText(), "Connected as DJ One.");
}

TEST(YouTubeCreate, MakesAnUnlistedPlaylistOneVideoAtATime) {
    YouTubeRig f;
    f.store();
    YouTubeService& youtube = f.make();
    f.on("POST", "/playlists", {jsonReply(200, {{"id", "PL1"}})});
    // This single reply serves all three inserts.
    f.on("POST", "/playlistItems", {jsonReply(200, {{"id", "item"}})});
    const QString description = "00:00 A - B\n" + QString(5000, u'd');
    // v1 is given twice on purpose: repeats are kept, and in order.
    EXPECT_EQ(f.await(youtube.create(QString(200, u'n'), description, {"v1", "v2", "v1"})),
              Result<MadePlaylist>(MadePlaylist::whole(QStringLiteral("https://www.youtube.com/playlist?list=PL1"))));
    const auto made = f.to("POST", "/playlists");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].path, "/youtube/v3/playlists?part=snippet,status");
    const json::Json body = test::bodyOf(made[0]);
    EXPECT_EQ(json::text(body["snippet"], "title"), QString(200, u'n').left(150));
    // The first line takes 12 characters, so 3988 of the 5000 d are left.
    EXPECT_EQ(json::text(body["snippet"], "description"), description.left(4000));
    EXPECT_EQ(body["status"], json::Json({{"privacyStatus", "unlisted"}}));
    const auto added = f.to("POST", "/playlistItems");
    ASSERT_EQ(added.size(), 3u);
    QStringList videos;
    for (const auto& r : added) {
        const json::Json snippet = test::bodyOf(r)["snippet"];
        EXPECT_EQ(snippet["playlistId"], "PL1");
        EXPECT_EQ(snippet["resourceId"]["kind"], "youtube#video");
        videos << json::text(snippet["resourceId"], "videoId");
    }
    EXPECT_EQ(videos, QStringList({"v1", "v2", "v1"}));
}

TEST(YouTubeCreate, Failures) {
    struct Case {
        const char* name;
        Reply made;
        // It is also the number of inserts expected in all: with 13, twelve succeed, the 13th is
        // refused and none follows. With 0 the playlist itself fails and no insert may be sent.
        int failAt;  // the insert that fails (1-based; 0: none)
        Reply refused;
        Result<MadePlaylist> outcome;
    };
    const auto hangUp = [] {
        Reply r;
        r.hangUp = true;
        return r;
    };
    // Past the playlist itself, a refusal still gives the playlist, with the tracks it took.
    const auto partly = [](qsizetype added, const QString& why) {
        return MadePlaylist::partly(QStringLiteral("https://www.youtube.com/playlist?list=PL1"), added, why);
    };
    // A refusal with a message is quoted, a bare one is given by its code. A creation answered 200
    // but without an id is a failure too, since there would be no playlist to add to.
    const Case cases[] = {
        {"quota at the 13th of 30", jsonReply(200, {{"id", "PL1"}}), 13, jsonReply(403, refusal(403, "quotaExceeded")),
         partly(12, quota())},
        {"quota at the first", jsonReply(200, {{"id", "PL1"}}), 1, jsonReply(403, refusal(403, "quotaExceeded")),
         partly(0, quota())},
        {"another refusal of the 3rd", jsonReply(200, {{"id", "PL1"}}), 3, jsonReply(404, refusal(404, "videoNotFound")),
         partly(2, "Adding track 3: m")},
        {"a bare refusal of the 3rd", jsonReply(200, {{"id", "PL1"}}), 3, Reply(404),
         partly(2, "Adding track 3 answered error 404.")},
        // Sent once, though YouTube may have taken it: no answer is not a refusal.
        {"the 3rd got no answer", jsonReply(200, {{"id", "PL1"}}), 3, hangUp(), partly(2, "no connection.")},
        {"creation refused for quota", jsonReply(403, refusal(403, "quotaExceeded")), 0, Reply(200), fail(quota())},
        {"creation refused otherwise", Reply(400), 0, Reply(200), fail("The playlist answered error 400.")},
        {"creation without an id", jsonReply(200, {{"kind", "x"}}), 0, Reply(200), fail("The playlist answered error 200.")},
        {"creation answered 401", Reply(401), 0, Reply(200), fail("sign in again in Settings.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YouTubeRig f;
        f.store();
        YouTubeService& youtube = f.make();
        f.on("POST", "/playlists", {c.made});
        // For 13 this makes twelve good replies. Without the max, a failAt of 0 would give -1,
        // which turns into a huge size.
        std::vector<Reply> inserts(size_t(std::max(0, c.failAt - 1)), jsonReply(200, {{"id", "item"}}));
        inserts.push_back(c.refused);
        f.on("POST", "/playlistItems", inserts);
        QStringList ids;
        // Thirty ids are more than any failAt, so the count of inserts shows that the service
        // stopped and didn't just run out of tracks.
        for (int i = 0; i < 30; ++i) ids << "v" + QString::number(i);
        const auto out = f.run(youtube.create("Set", "", ids));
        ASSERT_TRUE(out->value);
        EXPECT_EQ(*out->value, c.outcome);
        // An equal count also rules out a second try of the failed insert.
        EXPECT_EQ(int(f.to("POST", "/playlistItems").size()), c.failAt);
    }
}
