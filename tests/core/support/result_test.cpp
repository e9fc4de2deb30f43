/*
 * Checks a result type that holds either a value or an error sentence, and a lifetime token whose
 * guards and watched pointers go dead when their owner is destroyed.
 */
#include "support/lifeline.h"
#include "support/result.h"

#include <gtest/gtest.h>

#include <optional>

namespace groovra {
namespace {

TEST(ResultTest, CarriesAValueOrTheSentence) {
    Result<int> good = 3;
    Result<int> bad = fail(QStringLiteral("Couldn't reach TIDAL."));
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 3);
    EXPECT_EQ(good.error(), QString());
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), QStringLiteral("Couldn't reach TIDAL."));
    EXPECT_EQ(bad.valueOr(7), 7);

    Done done;
    Done refused = fail(QStringLiteral("No."));
    EXPECT_TRUE(done.ok());
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), QStringLiteral("No."));
}

TEST(LifelineTest, GuardsAndWatchedExpireWithTheOwnerNotWithACopy) {
    // The optional lets the owner be destroyed in mid-test by reset().
    std::optional<Lifeline> owner{std::in_place};
    int object = 1;
    auto guard = owner->guard();
    Watched<int> watched(object, *owner);
    // A copy starts a lifetime of its own, so its guard outlives the first owner.
    Lifeline copy = *owner;
    auto copyGuard = copy.guard();
    EXPECT_TRUE(guard);
    EXPECT_EQ(watched.get(), &object);
    owner.reset();
    EXPECT_FALSE(guard);
    EXPECT_EQ(watched.get(), nullptr);
    EXPECT_TRUE(copyGuard);
}

}  // namespace
}  // namespace groovra
