/*
 * Checks how a registry of sign-in services turns a name into a redirect address and a callback
 * path back into an entry. The finishers of both services append to one shared list, so the test
 * can see which service received a callback. Adding a name again then shows that lookups give the
 * newer entry.
 */
#include "net/sign_in_registry.h"

#include "launch.h"

#include <gtest/gtest.h>

using namespace groovra;

TEST(SignInRegistry, RoutesCallbacksToTheirServiceAndBuildsRedirects) {
    SignInRegistry registry;
    std::vector<std::pair<QString, SignInRegistry::Callback>> finished;
    // The name is copied into the inner lambda, which outlives this call, while the list is held
    // by reference so that it collects from both services.
    const auto finisher = [&finished](QString name) {
        return [&finished, name](SignInRegistry::Callback callback) -> QCoro::Task<bool> {
            finished.emplace_back(name, callback);
            co_return !callback.code.isEmpty();
        };
    };
    registry.add({"kick", "Kick", SignInRegistry::Redirect::localhost, finisher("kick")});
    registry.add({"spotify", "Spotify", SignInRegistry::Redirect::loopbackIP, finisher("spotify")});

    EXPECT_EQ(registry.redirectAddress("kick", 8788), "http://localhost:8788/auth/kick");
    EXPECT_EQ(registry.redirectAddress("spotify", 8790), "http://127.0.0.1:8790/auth/spotify");
    EXPECT_EQ(registry.redirectAddress("tidal", 8788), "");

    // A path has to match exactly: a trailing slash, a query, another case or a missing prefix
    // gives null.
    for (const char* path : {"/auth/", "/auth/tidal", "/auth/kick/", "/auth/kick?x", "/authkick", "/Auth/kick", "kick"})
        EXPECT_EQ(registry.forPath(path), nullptr) << path;
    const SignInRegistry::Entry* spotify = registry.forPath("/auth/spotify");
    ASSERT_NE(spotify, nullptr);
    EXPECT_EQ(spotify->label, "Spotify");

    const auto ok = test::launch(spotify->finish({"c0de", "st4te", {}, "http://127.0.0.1:8788/auth/spotify"}));
    EXPECT_EQ(ok->value, true);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].first, "spotify");
    EXPECT_EQ(finished[0].second.state, "st4te");

    // A second entry of the same name takes the place of the first.
    registry.add({"kick", "Kick!", SignInRegistry::Redirect::loopbackIP, finisher("kick2")});
    EXPECT_EQ(registry.find("kick")->label, "Kick!");
    EXPECT_EQ(registry.redirectAddress("kick", 1), "http://127.0.0.1:1/auth/kick");
}
