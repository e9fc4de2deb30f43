/*
 * Checks how the TIDAL, Spotify and YouTube look-ups tell "the service has no such record" from
 * "the service could not be asked". Signed builds one signed-in service on a fake transport that
 * gives the same answer to any request. The test runs the look-ups against a table of answers and
 * compares the result with the outcome listed: an empty list, or one of three sentences. The
 * difference matters because an empty list is taken as a fact about the record, while a sentence
 * asks the user to do something.
 */
#include "fake_transport.h"
#include "launch.h"
#include "model/secret_store.h"
#include "net/oauth_token.h"
#include "streaming/spotify_service.h"
#include "streaming/tidal_account.h"
#include "streaming/youtube_service.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace groovra;

namespace {

// A signed-in service whose every request gets the same answer.
struct Signed {
    // The service works with pointers to this scheduler and its clock. Members are destroyed in
    // reverse order, so service must stay declared last to go first.
    ManualScheduler scheduler{Instant::fromSecs(1'800'000'000.0)};
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    test::FakeTransport net;
    std::unique_ptr<StreamingService> service;

    Signed(const QString& kind, const Net::Response& answer) {
        // The answer is captured by value, since the handler goes on being called after the
        // constructor's argument is gone.
        net.handler = [answer](const Net::Request&) { return answer; };
        OAuthToken t;
        t.access = QStringLiteral("access-0");
        t.refresh = QStringLiteral("refresh-0");
        t.userID = QStringLiteral("u1");
        t.extra = QStringLiteral("DE");
        // Saved before the service is made, so that it starts out signed in. YouTube's token is
        // kept under "youtube", not under the kind "ytplaylist"; the other kinds use their own
        // name.
        t.save(*secrets, kind == u"ytplaylist" ? QStringLiteral("youtube") : kind);
        ServiceContext c(secrets);
        c.transport = net.transport();
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.endpoints = ServiceEndpoints();
        if (kind == u"tidal") {
            service = std::make_unique<TidalAccount>(c);
        } else if (kind == u"spotify") {
            // Held by its own type until the client id is set, then moved into the pointer to the
            // common base.
            auto spotify = std::make_unique<SpotifyService>(c);
            spotify->clientID = QStringLiteral("client-1");
            service = std::move(spotify);
        } else {
            auto youtube = std::make_unique<YouTubeService>(c);
            youtube->clientID = QStringLiteral("client-1");
            youtube->setClientSecret(QStringLiteral("s3cret"));
            service = std::move(youtube);
        }
    }

    // Runs a look-up to its end, through the one retry a 429 gets two seconds on.
    LookupResult await(QCoro::Task<LookupResult> task) {
        auto out = test::launch(std::move(task));
        EXPECT_TRUE(test::runUntil([&] {
            // Moves the clock by half a second at each poll, so the two seconds before a retry
            // pass within a few polls and without real waiting.
            scheduler.advance(0.5);
            return out->done;
        }));
        EXPECT_FALSE(out->error);
        // If the task did not finish, the caller gets a failure reading "unfinished", which shows
        // up in its comparison instead of an empty optional being read.
        return out->value.value_or(LookupResult(fail(QStringLiteral("unfinished"))));
    }
};

}  // namespace

TEST(StreamingLookups, AServiceThatCouldNotBeAskedSaysSoAndOneWithoutTheRecordFindsNothing) {
    const auto redirected = [](Net::Response r) {
        r.redirected = true;
        return r;
    };
    // Only nothing is a successful result, with an empty list. The other three are failures that
    // differ in what the user is told to do.
    enum Outcome { nothing, unreachable, refused, busy };
    struct Answer {
        const char* name;
        Net::Response response;
        Outcome outcome;
    };
    // A plain 404 or 400 counts as the service's own answer, so nothing was found. After a
    // redirect the same 404, or a 403, comes from some other page and counts as unreachable. A 200
    // must hold a JSON object: "{}" means no record, while "[]", HTML or an empty body means the
    // service was not reached.
    const Answer answers[] = {
        {"connection refused", Net::Response::failed(Net::Failure::refused), unreachable},
        {"no network", Net::Response::failed(Net::Failure::unreachable), unreachable},
        {"timed out", Net::Response::failed(Net::Failure::timedOut), unreachable},
        {"TLS refused", Net::Response::failed(Net::Failure::tls), unreachable},
        {"connection broke", Net::Response::failed(Net::Failure::other), unreachable},
        {"server error", Net::Response(500), unreachable},
        {"bad gateway", Net::Response(502), unreachable},
        {"unavailable", Net::Response(503), unreachable},
        {"too many requests, also after the retry", Net::Response(429), busy},
        {"request timeout", Net::Response(408), unreachable},
        {"a redirect not followed", Net::Response(302), unreachable},
        {"token refused", Net::Response(401), refused},
        {"access refused", Net::Response(403, R"({"error":{"errors":[{"reason":"forbidden"}]}})"), refused},
        {"not found", Net::Response(404), nothing},
        {"a query it did not take", Net::Response(400), nothing},
        // Something between us and the service answered: a venue's Wi-Fi login page.
        {"a login page", Net::Response(200, "<!doctype html><title>Venue Wi-Fi</title>", {{"Content-Type", "text/html"}}),
         unreachable},
        {"a login page after a redirect", redirected(Net::Response(200, "<html>")), unreachable},
        {"a redirect to a page that is not there", redirected(Net::Response(404)), unreachable},
        {"a redirect to a page that wants a sign-in", redirected(Net::Response(403)), unreachable},
        {"JSON that is not an object", Net::Response(200, "[]"), unreachable},
        {"no such record", Net::Response(200, "{}"), nothing},
        {"an empty answer", Net::Response(200), unreachable},
    };
    struct Call {
        // The kind picks the service to build; the label is the name expected in its sentences.
        const char* kind;
        const char* label;
        std::function<QCoro::Task<LookupResult>(StreamingService&)> lookUp;
    };
    const auto isrc = [](StreamingService& s) { return s.byISRC(QStringLiteral("GBAYE0601498")); };
    const auto search = [](StreamingService& s) { return s.search(QStringLiteral("Artist"), QStringLiteral("Title")); };
    // YouTube is asked by search only; the other two are asked by ISRC as well.
    const Call calls[] = {
        {"tidal", "TIDAL", isrc},       {"tidal", "TIDAL", search},         {"spotify", "Spotify", isrc},
        {"spotify", "Spotify", search}, {"ytplaylist", "YouTube", search},
    };
    for (const Call& call : calls) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(call.label) + ": " + a.name);
            // A new service for each pair, so a refused sign-in or a retry in one can't affect the
            // next.
            Signed s(call.kind, a.response);
            const LookupResult found = s.await(call.lookUp(*s.service));
            // Proves that the outcome comes from the scripted answer and not from a check that
            // gave up before sending.
            ASSERT_FALSE(s.net.requests.empty());
            const QString label = call.label;
            switch (a.outcome) {
            case nothing:
                // Both checks are needed: a failed look-up would also give an empty list through
                // valueOr.
                EXPECT_TRUE(found.ok()) << found.error().toStdString();
                EXPECT_TRUE(found.valueOr({}).empty());
                break;
            case unreachable:
                EXPECT_EQ(found.error(), "Couldn't reach " + label + ". Check the internet connection and try again.");
                break;
            case busy:
                EXPECT_EQ(found.error(), label + " is busy. Try again in a minute.");
                break;
            case refused:
                EXPECT_EQ(found.error(), label + " refused the sign-in. Connect " + label +
                                             " again in Settings, on the Sets tab, then press the button again.");
                break;
            }
        }
    }
}
