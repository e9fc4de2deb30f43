/*
 * Checks that secrets are cut out of log lines while the rest of the text stays readable. The
 * first test compares single lines before and after scrubbed(); the second wraps a log sink with
 * scrubbing(), so each line is cleaned before the sink receives it.
 */
#include "support/scrub.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

TEST(Scrub, SecretsLeaveLogLinesAndTheRestStays) {
    // A secret's name and separator stay and only its value becomes (hidden), whether "=" or ":"
    // divides them and whatever the letter case. The scheme word goes with the credential, so
    // "Bearer eyJ.abc.def" becomes one (hidden). The client_id is no secret and stays.
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        // Addresses: user info, query and fragment go.
        {"GET https://user:pw@api.example/v1/me?access_token=abc&x=1#frag failed",
         "GET https://api.example/v1/me failed"},
        // Form fields and headers of every secret kind.
        {"refresh_token=r3f&client_id=app&code=c0de&code_verifier=v3r",
         "refresh_token=(hidden)&client_id=app&code=(hidden)&code_verifier=(hidden)"},
        {"Authorization: Bearer eyJ.abc.def sent", "Authorization: (hidden) sent"},
        {"authorization=Basic dXNlcjpwdw==", "authorization=(hidden)"},
        {"X-Api-Key: k3y, client_secret = s3cret; password:hunter2",
         "X-Api-Key: (hidden), client_secret = (hidden); password:(hidden)"},
        {"device_code: dc-1 user_code: WXYZ", "device_code: (hidden) user_code: (hidden)"},
        // JSON bodies keep their shape.
        {R"j({"access_token":"a1","expires_in":3600,"refresh_token": "r1"})j",
         R"j({"access_token":"(hidden)","expires_in":3600,"refresh_token": "(hidden)"})j"},
        // Lines without secrets are left alone.
        {"Discogs answered 429; trying again in 2.0 s.", "Discogs answered 429; trying again in 2.0 s."},
        {"Shazam error 202 (io 5). Still trying.", "Shazam error 202 (io 5). Still trying."},
        {"TIDAL sign-in failed: No connection to TIDAL.", "TIDAL sign-in failed: No connection to TIDAL."},
    };
    for (const auto& c : cases) EXPECT_EQ(scrubbed(c.line), c.logged) << c.line;
}

TEST(Scrub, TheSinkScrubsEveryLine) {
    QStringList lines;
    const LogFn log = scrubbing([&](const QString& line) { lines << line; });
    log("token=abc");
    log("plain");
    EXPECT_EQ(lines, (QStringList{"token=(hidden)", "plain"}));
    // A null sink must still give a function that can be called.
    scrubbing(nullptr)("no sink: nothing happens");
}

}  // namespace
}  // namespace groovra
