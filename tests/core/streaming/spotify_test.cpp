/*
 * Checks SpotifyService against scripted HTTP answers: the PKCE sign-in and token refresh, search
 * and ISRC look-ups, the reading of hits, and playlist creation. Apart from the test that calls
 * the static hits() directly, a test builds a fresh SpotifyRig, puts a token in its store when it
 * wants to start signed in, and calls make() for the service. It then scripts answers by method
 * and path, waits for the task and compares both its result and the requests that went out.
 */
#include "app_sign_in_fixture.h"

using namespace groovra;
using test::jsonReply;
using test::Reply;

namespace {

using SpotifyRig = test::AppFixture<SpotifyService>;

// Gives a track as Spotify's search lists it. Artists come as plain names and leave as objects
// with a name, which hits() joins with commas.
json::Json spotifyTrack(const char* id, const char* name, std::vector<const char*> artists) {
    json::Json list = json::Json::array();
    // The doubled braces make the object {"name": a}; a single pair would push the two-element
    // array ["name", a].
    for (const char* a : artists) list.push_back({{"name", a}});
    return {{"id", id}, {"name", name}, {"artists", list}};
}

json::Json searchAnswer(json::Json items) { return {{"tracks", {{"items", std::move(items)}}}}; }

}  // namespace

TEST(SpotifySignIn, AClientIDIsUsedTrimmedAndOneOfSpacesIsNone) {
    SpotifyRig f;
    SpotifyService& spotify = f.make();
    spotify.clientID = " \t ";
    EXPECT_FALSE(spotify.configured());
    EXPECT_FALSE(spotify.connect(f.redirect));
    EXPECT_EQ(spotify.statusText(), "Paste your Spotify app's Client ID first.");
    // The refused connect() tells its one change without the test running the scheduler.
    EXPECT_EQ(f.changes, 1);

    spotify.clientID = "  client-1\t";
    EXPECT_TRUE(spotify.configured());
    const auto url = spotify.connect(f.redirect);
    ASSERT_TRUE(url);
    EXPECT_EQ(QUrl(*url).toString(QUrl::RemoveQuery), f.web.base() + "/authorize");
    // A connect() that succeeds takes back the note about the missing ID. There is still no token,
    // so the status stays "Not connected." until finish().
    EXPECT_EQ(spotify.statusText(), "Not connected.");
    const QUrlQuery query{QUrl(*url)};
    QStringList keys;
    for (const auto& item : query.queryItems()) keys << item.first;
    // The list is exact, so an extra parameter or another order fails here too.
    EXPECT_EQ(keys, QStringList({"client_id", "code_challenge", "code_challenge_method", "redirect_uri", "response_type",
                                 "scope", "state"}));
    EXPECT_EQ(query.queryItemValue("client_id"), "client-1");
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "playlist-modify-private playlist-modify-public");
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), f.redirect);
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");

    // Must be set before finish(), which makes the token exchange.
    f.oauth.challenge = query.queryItemValue("code_challenge");
    f.on("GET", "/me", {jsonReply(200, {{"id", "dj-42"}})});
    ASSERT_TRUE(f.await(spotify.finish(f.oauth.code, query.queryItemValue("state"), f.redirect)));
    EXPECT_EQ(spotify.token()->login, "dj-42");
    // A refresh carries the trimmed id too.
    f.scheduler.advance(3600);
    // An hour on, access() can't hand out the first token again. It makes a second grant and gives
    // that one's token, access-2.
    EXPECT_EQ(f.await(spotify.access()), std::optional<QString>("access-2"));
    ASSERT_EQ(f.oauth.grants.size(), 2u);
    for (const auto& grant : f.oauth.grants) {
        EXPECT_EQ(grant.at("client_id"), "client-1");
        // A PKCE client has no secret to send: the verifier takes its place in the exchange, and
        // the refresh goes by the client ID.
        EXPECT_EQ(grant.count("client_secret"), 0u);
    }
}

TEST(SpotifySearch, QueriesAreCleanedEncodedAndCut) {
    struct Case {
        const char* name;
        bool isrc;
        QString artist;  // or the ISRC
        QString title;
        QString query;  // as sent
    };
    const QString longTitle = QString(250, u'x');
    // search() folds case and accents, spells out "&" and drops the bracketed part, while byISRC()
    // passes its text on untouched, trailing space included. In the cut case "track:" takes 6 of
    // the 200 characters, which leaves 194 of the title and nothing of the artist. Encoding then
    // turns the colon into %3A, so 202 characters are sent; a cut after encoding would lose two
    // more.
    const Case cases[] = {
        {"cleaned and encoded", false, "Björk & Friends", "Jóga (Remastered)", "track%3Ajoga%20artist%3Abjork%20and%20friends"},
        {"letters of other scripts stay", false, "坂本龍一", "Energy Flow",
         "track%3Aenergy%20flow%20artist%3A" + QString::fromLatin1(QUrl::toPercentEncoding("坂本龍一"))},
        {"cut at 200 before encoding", false, "A", longTitle,
         "track%3A" + QString(194, u'x')},
        {"an ISRC unchanged", true, "gbAYE0601498 ", {}, "isrc%3AgbAYE0601498%20"},
        {"an ISRC never cut", true, QString(250, u'9'), {}, "isrc%3A" + QString(250, u'9')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpotifyRig f;
        f.store();
        SpotifyService& spotify = f.make();
        f.on("GET", "/search", {jsonReply(200, searchAnswer({spotifyTrack("t1", "Song", {"A"})}))});
        const auto hits = f.await(c.isrc ? spotify.byISRC(c.artist) : spotify.search(c.artist, c.title));
        EXPECT_EQ(hits.value().size(), 1u);
        const auto sent = f.to("GET", "/search");
        ASSERT_EQ(sent.size(), 1u);
        // Compares the raw path, still percent-encoded. A decoded comparison would miss text that
        // was encoded twice or not at all.
        EXPECT_EQ(sent[0].path, "/v1/search?type=track&limit=5&q=" + c.query);
    }
}

TEST(SpotifySearch, HitsSkipBadItemsAndJoinArtists) {
    // Six of the ten items have a usable id. The limit of five counts hits kept, not items read:
    // t5 is the ninth item and still gets in, and t6 falls off.
    const json::Json items = json::Json::array({
        spotifyTrack("t1", "One", {"A", "B"}),
        {{"name", "no id"}},
        {{"id", ""}, {"name", "empty id"}},
        {{"id", 7}, {"name", "numeric id"}},
        {{"id", "t2"}, {"name", "No artists"}},
        {{"id", "t3"}, {"artists", json::Json::array({{{"name", "C"}}, {{"id", "x"}}, 5})}},
        "junk",
        spotifyTrack("t4", "Four", {"D"}),
        spotifyTrack("t5", "Five", {"E"}),
        spotifyTrack("t6", "Six", {"F"}),
    });
    // The members are id, artists and title. A missing title or artist list leaves an empty text
    // and keeps the hit, and t3 joins just the one artist entry that has a name.
    const std::vector<StreamHit> expected = {{"t1", "A, B", "One"}, {"t2", "", "No artists"}, {"t3", "C", ""},
                                             {"t4", "D", "Four"},   {"t5", "E", "Five"}};
    EXPECT_EQ(SpotifyService::hits(searchAnswer(items)), expected);
    // A missing, wrongly typed or half-built "tracks" counts as no hits rather than an error.
    for (const json::Json& odd : {json::Json::object(), json::Json{{"tracks", "x"}}, json::Json{{"tracks", {{"items", 3}}}}})
        EXPECT_TRUE(SpotifyService::hits(odd).empty()) << odd.dump();

}

TEST(SpotifyCreate, MakesAPrivatePlaylistAndAddsTracksAHundredAtATime) {
    SpotifyRig f;
    f.store();
    SpotifyService& spotify = f.make();
    f.on("POST", "/users/dj-1/playlists",
         {jsonReply(201, {{"id", "pl1"}, {"external_urls", {{"spotify", "https://open.spotify.test/playlist/pl1"}}}})});
    // This one answer serves all three batches.
    f.on("POST", "/playlists/pl1/tracks", {jsonReply(201, {{"snapshot_id", "s"}})});
    QStringList ids;
    // Each id is its own position, so the first and last URIs checked below also prove the order.
    for (int i = 0; i < 250; ++i) ids << QString::number(i);
    const QString name = QString(150, u'n');
    QString description = "a\nb\nc\n" + QString(400, u'd');
    EXPECT_EQ(f.await(spotify.create(name, description, ids)), Result<MadePlaylist>(MadePlaylist::whole(QStringLiteral("https://open.spotify.test/playlist/pl1"))));

    const auto made = f.to("POST", "/users/dj-1/playlists");
    ASSERT_EQ(made.size(), 1u);
    const json::Json body = test::bodyOf(made[0]);
    EXPECT_EQ(json::text(body, "name"), QString(100, u'n'));
    // Line breaks become " | " before the cut. The first 6 characters grow to 12, leaving room for
    // 288 of the 400 d's; cutting first would give 306 characters.
    EXPECT_EQ(json::text(body, "description"), ("a | b | c | " + QString(400, u'd')).left(300));
    EXPECT_EQ(body["public"], false);
    EXPECT_EQ(made[0].header("Content-Type"), "application/json");
    const auto added = f.to("POST", "/playlists/pl1/tracks");
    ASSERT_EQ(added.size(), 3u);
    std::vector<size_t> sizes;
    for (const auto& r : added) sizes.push_back(test::bodyOf(r)["uris"].size());
    EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
    EXPECT_EQ(test::bodyOf(added[0])["uris"][0], "spotify:track:0");
    // The third batch starts at id 200, so its index 49 is the last id, 249.
    EXPECT_EQ(test::bodyOf(added[2])["uris"][49], "spotify:track:249");
}

TEST(SpotifyCreate, OddIDsAreEncodedInPathsAndTheLinkFallsBackToThePlayer) {
    SpotifyRig f;
    OAuthToken t;
    t.access = "access-0";
    // Put into a path as they are, the slash would add a segment and the question mark would start
    // a query.
    t.userID = "dj/1?x";
    t.save(*f.secrets, "spotify");
    SpotifyService& spotify = f.make();
    // The answer has no external_urls, so the link has to be built from the playlist id, with its
    // slash encoded.
    f.on("POST", "/users/dj%2F1%3Fx/playlists", {jsonReply(200, {{"id", "pl/1"}})});
    f.on("POST", "/playlists/pl%2F1/tracks", {jsonReply(200, json::Json::object())});
    EXPECT_EQ(f.await(spotify.create("Set", "", {"t1"})), Result<MadePlaylist>(MadePlaylist::whole(QStringLiteral("https://open.spotify.com/playlist/pl%2F1"))));
    EXPECT_EQ(f.to("POST", "/playlists/pl%2F1/tracks").size(), 1u);
}

TEST(SpotifyCreate, Failures) {
    struct Case {
        const char* name;
        Reply made;
        Reply added;
        Result<MadePlaylist> outcome;
        int adds;
    };
    const QString link = QStringLiteral("https://open.spotify.com/playlist/pl1");
    // A success status without an id is still a failure, since tracks can't be added to an unknown
    // playlist; the message then quotes the 201.
    const Case cases[] = {
        {"creation refused with a message", jsonReply(403, {{"error", {{"status", 403}, {"message", "Insufficient client scope"}}}}),
         Reply(201), fail("The playlist: Insufficient client scope"), 0},
        {"creation without an id", jsonReply(201, {{"name", "x"}}), Reply(201), fail("The playlist answered error 201."), 0},
        {"creation answered 401", Reply(401), Reply(201), fail("sign in again in Settings."), 0},
        // The playlist exists from here on: the failure carries it and the tracks Spotify took.
        {"the second chunk refused", jsonReply(201, {{"id", "pl1"}}), Reply(500),
         MadePlaylist::partly(link, 100, "Adding tracks answered error 500."), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpotifyRig f;
        f.store();
        SpotifyService& spotify = f.make();
        f.on("POST", "/users/dj-1/playlists", {c.made});
        // With 150 ids the first chunk of 100 gets the 201 and the second, of 50, gets c.added.
        // The case that reaches it therefore reports 100 tracks added after 2 requests.
        f.on("POST", "/playlists/pl1/tracks", {Reply(201), c.added});
        QStringList ids;
        for (int i = 0; i < 150; ++i) ids << QString::number(i);
        const auto out = f.run(spotify.create("Set", "", ids));
        ASSERT_TRUE(out->value);
        EXPECT_EQ(*out->value, c.outcome);
        EXPECT_EQ(int(f.to("POST", "/playlists/pl1/tracks").size()), c.adds);
    }
}
