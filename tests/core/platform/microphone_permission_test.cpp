/*
 * Checks that permission is already granted here and that the answer to a request arrives through
 * the event loop, provided its context object still lives.
 */
#include "platform/microphone_permission.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>

using namespace groovra;

TEST(MicrophonePermission, GrantedOnThisPlatformAndAnsweredLater) {
    MicrophonePermission& mic = MicrophonePermission::system();
    EXPECT_TRUE(mic.authorized());
    QObject context;
    std::optional<bool> answer;
    mic.request(&context, [&](bool granted) { answer = granted; });
    EXPECT_FALSE(answer);  // never inside the call
    test::drainEvents();
    EXPECT_EQ(answer, true);

    // No answer reaches a context that is gone.
    auto gone = std::make_unique<QObject>();
    bool called = false;
    mic.request(gone.get(), [&](bool) { called = true; });
    // The context goes after the request but before events run, so the waiting answer must be
    // dropped.
    gone.reset();
    test::drainEvents();
    EXPECT_FALSE(called);
}
