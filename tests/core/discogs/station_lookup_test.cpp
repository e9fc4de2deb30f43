/*
 * Runs a whole Station with a real Discogs client whose requests go to an in-process fake web
 * server, then reports a match and checks the logged row. The match is logged first and the search
 * fills the row afterwards, so the test has to wait for the label before it reads the other
 * fields.
 */
#include "station_harness.h"
#include "discogs/discogs_client.h"
#include "fake_web_service.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::FakeWebService;
using Reply = FakeWebService::Reply;

// The Station's own client, against a loopback Discogs: the follow-up after a match fills
// the logged row from the first hit.
TEST(DiscogsClient, AScriptedMatchGetsItsLabelAndYearFromTheFake) {
    FakeWebService web;
    // The second hit carries other values, so a row built from it would fail. In the first, "A -
    // The Album" must lose its artist part and the label list must give its first entry.
    web.on("GET", "/database/search", std::vector<Reply>{Reply::json(200, R"({"results":[
        {"id":42,"title":"A - The Album","label":["Lbl","Other"],"year":"1997","country":"UK","catno":"LB 1",
         "uri":"/release/42-The-Album"},
        {"id":43,"title":"A - Later","label":["No"],"year":"2001"}]})")});
    test::Harness h(
        [](AppSettings& s) {
            s.source = QStringLiteral("shazam");
            // The spaces around the token must be gone from the Authorization header checked
            // below.
            s.discogsToken = QStringLiteral(" tok ");
        },
        [&web](StationServices& s) {
            ServiceContext c(std::make_shared<MemorySecrets>());
            c.scheduler = s.scheduler;
            c.clock = &s.scheduler->clock();
            c.endpoints = web.endpoints({ServiceEndpoints::discogsAPI});
            s.discogs = std::make_unique<DiscogsClient>(c);
        });
    ASSERT_TRUE(h->services().discogs->configured());

    h->handleMatch(test::heard(QStringLiteral("A"), QStringLiteral("One")), h.now(), {});
    ASSERT_EQ(h->tracks().size(), 1);
    ASSERT_TRUE(test::runUntil([&] { return !h->tracks()[0].label.isEmpty(); }));
    const Track row = h->tracks()[0];
    EXPECT_EQ(row.label, "Lbl");
    EXPECT_EQ(row.year, "1997");
    EXPECT_EQ(row.album, "The Album");
    EXPECT_EQ(row.catno, "LB 1");
    EXPECT_EQ(row.country, "UK");
    // The hit's relative uri is joined to the public site, not to the fake server's address.
    EXPECT_EQ(row.discogsURL, "https://www.discogs.com/release/42-The-Album");
    ASSERT_EQ(web.requests.size(), 1u);
    EXPECT_EQ(web.requests[0].path, "/database/search?artist=A&per_page=3&track=One&type=release");
    EXPECT_EQ(web.requests[0].header("Authorization"), "Discogs token=tok");
}

}  // namespace
}  // namespace groovra
