/*
 * Checks what a station's service context is made of and what happens when a sign-in comes back.
 * The first test stores a token through one short-lived session and reads it through another after
 * a restart, so only the secret store links the two. The last test swaps in a recording TIDAL
 * service while the harness is being built, drives the callback once per case, and compares both
 * the page and the log.
 */
#include "net/oauth_session.h"
#include "recording_streaming.h"
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;
using test::RecordingTidal;

// The fixed slot makes each new session look up the same stored token.
OAuthSession sessionOf(Station& station) {
    OAuthSession::Config config;
    config.slot = QStringLiteral("twitch");
    return OAuthSession(station.services().serviceContext(), config);
}

TEST(StationServices, AClientBuiltOnTheStationsContextKeepsItsTokenAcrossARestart) {
    Harness h;
    const ServiceContext& context = h->services().serviceContext();
    EXPECT_EQ(context.secrets, h.secrets);
    EXPECT_EQ(context.scheduler, &h.scheduler);
    EXPECT_EQ(context.networkPath, h.network);
    h.clock().advance(90);
    // The context reference was taken before this swap, so the check below passes only if its
    // clock asks the station for its present time source.
    h->now = [&h] { return h.now() + 5; };  // the station clock, not the scheduler's
    EXPECT_EQ(context.clock->now(), h.now() + 5);

    OAuthToken token;
    token.access = QStringLiteral("acc3ss");
    token.refresh = QStringLiteral("r3fresh");
    token.login = QStringLiteral("nightowl");
    sessionOf(*h).keep(token);

    h.restart();
    EXPECT_EQ(sessionOf(*h).token(), token);
}

TEST(StationServices, AContextWithoutASecretStoreCannotBeMade) {
    EXPECT_THROW(ServiceContext(nullptr), std::invalid_argument);
}

// The browser comes back to /auth/tidal; what the page says and what the log keeps.
TEST(StationServices, ASignInWhoseFinishFailsIsLoggedWithItsReasonAndNoSecret) {
    struct Case {
        const char* name;
        bool finishes;
        std::string failure;
        QString page;
        QStringList logged;
    };
    const QString failed = "TIDAL sign-in didn't finish. Try again from Groovra.";
    const std::vector<Case> cases = {
        {"connected", true, "", "Groovra is connected to TIDAL.", {}},
        {"refused", false, "", failed, {}},
        {"throws", false, "token exchange refused: code=c0de-SECRET access_token: TOK-SECRET",
         failed, {"TIDAL sign-in failed: token exchange refused: code=(hidden) access_token: (hidden)"}},
    };
    for (const Case& c : cases) {
        RecordingTidal* tidal = nullptr;
        // The lambda runs inside the constructor, so the pointer is set before the lines below use
        // it. It is read before the move, which would leave t empty.
        Harness h({}, [&](StationServices& s) {
            auto t = std::make_unique<RecordingTidal>();
            tidal = t.get();
            s.tidal = std::move(t);
        });
        tidal->finishes = c.finishes;
        tidal->failure = c.failure;
        HTTPRequest request;
        request.method = "GET";
        request.path = "/auth/tidal";
        request.loopback = true;
        request.query = {{"code", "c0de-SECRET"}, {"state", "st4te"}};
        std::optional<HTTPResponse> page;
        h->authCallback("tidal", request, [&](HTTPResponse r) { page = std::move(r); });
        ASSERT_TRUE(test::runUntil([&] { return page.has_value(); })) << c.name;
        EXPECT_TRUE(QString::fromUtf8(page->body).contains(c.page)) << c.name;

        QStringList lines = h.logText().split(u'\n', Qt::SkipEmptyParts);
        // A line without a double space gives index -1, so the cut would start at 1 and drop one
        // character.
        for (QString& line : lines) line = line.mid(line.indexOf(QStringLiteral("  ")) + 2);  // the time stamp off
        EXPECT_EQ(lines, c.logged) << c.name;
        EXPECT_FALSE(h.logText().contains("SECRET")) << c.name;
    }
}

}  // namespace
}  // namespace groovra
