/*
 * Plays a six-hour set against the chat bot on a manual clock and tallies what reaches two
 * scripted accounts. The soak function sets up the rig, hooks each account's calls, then walks
 * through the set in half-second steps that start tracks, correct them and cut connections at
 * random. The hooks judge each call as it is made and choose its answer; duplicates are counted
 * from the accepted messages at the end. The test repeats this for three fixed seeds and checks
 * the tallies.
 */
#include "scripted_chat.h"

#include <QRandomGenerator>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace groovra {
namespace {

using test::BotRig;
using test::ScriptedChat;
using test::track;

// The tallies of one run. Corrections, support posts, titles, refusals and the offline figures are
// printed without a check; the others have a limit in the test.
struct Figures {
    int maxInFlight = 0;
    int maxOutbox = 0;
    int sentOlderThan300 = 0;
    int duplicateTrackPosts = 0;
    int duplicateMessages = 0;
    int notInOutbox = 0;  // a send of something the outbox did not hold
    int tracks = 0;
    int trackPosts = 0;
    int corrections = 0;
    int supportPosts = 0;
    int titles = 0;
    int refusals = 0;
    int offlinePeriods = 0;
    double offlineSeconds = 0;
};

// Six hours of a set on the manual clock: 150 tracks (some flagged, some corrected), viewers
// chatting now and then, the network and the Twitch account dropping out for random spells,
// and both accounts refusing or stalling some of their calls.
Figures soak(quint32 seed) {
    // Every random choice draws from this one generator, so a seed replays the same run. Adding,
    // removing or moving a draw changes everything after it, and the short-circuit conditions
    // below decide whether a draw happens at all.
    QRandomGenerator rng(seed);
    const auto chance = [&](double p) { return rng.generateDouble() < p; };
    const auto between = [&](double a, double b) { return a + (b - a) * rng.generateDouble(); };

    BotRig r;
    Figures f;
    // Both accounts share this counter, so the maximum covers calls to Twitch and Kick together.
    int inFlight = 0;
    for (ScriptedChat* s : {&r.twitch, &r.kick}) {
        s->inFlight = &inFlight;
        s->maxInFlight = &f.maxInFlight;
    }
    ChatSettings& cs = r.bot.settings;
    cs.autoPost = cs.titleOn = cs.supportOn = true;
    cs.supportLink = QStringLiteral("https://tips.example");
    r.show = QStringLiteral("Late Show");
    r.djName = QStringLiteral("DJ X");

    // The service is part of the key: one text taken once by each account is no duplicate, the
    // same text taken twice by one account is.
    std::map<std::pair<QString, QString>, int> accepted;  // (service, message) -> times taken
    for (ScriptedChat* s : {&r.twitch, &r.kick}) {
        s->onCall = [&, s](const ScriptedChat::Call& c) {
            // The Twitch account or, while it is down, the Kick account takes a send's first call,
            // made as the send starts (the accounts never change while one is under way).
            const bool first = s == &r.twitch || !r.twitch.up;
            if (first) {
                const auto& out = r.bot.entries();
                // Text and title flag must both match, because a title and a message may carry the
                // same words.
                const auto it = std::find_if(out.begin(), out.end(),
                                             [&](const ChatBot::Out& o) { return o.text == c.text && o.title == c.title; });
                if (it == out.end())
                    ++f.notInOutbox;
                else if (r.scheduler.clock().now() - it->at > 300)
                    ++f.sentOlderThan300;
            }
            // Sampled here as well as after each step, so a peak that passes within a step still
            // counts.
            f.maxOutbox = std::max(f.maxOutbox, r.bot.queued());
            s->accept = !chance(0.15);
            // 3% of calls stall for 5 to 40 s; about half of the others answer without delay.
            s->delay = chance(0.03) ? between(5, 40) : (chance(0.5) ? 0 : between(0.1, 2));
            if (!s->accept) ++f.refusals;
            if (s->accept && !c.title) ++accepted[{s->name(), c.text}];
        };
    }

    r.bot.handle(StationEvent::setStarted(r.scheduler.clock().now()));
    const double end = 6 * 3600;
    double nextTrack = 0, correctAt = -1, flagAt = -1, offlineUntil = -1, twitchBackAt = -1;
    // The 600 s after the end let the queue drain: tracks, support posts and outages begin only
    // while t is below end.
    for (double t = 0; t < end + 600; t += 0.5) {
        r.until(t + 0.25);
        // Unique support texts, so each send can be told apart.
        cs.supportMessage = QStringLiteral("Thanks for listening (%1)").arg(t);
        if (t < end && f.tracks < 150 && t >= nextTrack) {
            ++f.tracks;
            Track next = track(QStringLiteral("Artist %1").arg(f.tracks), QStringLiteral("Title %1").arg(f.tracks));
            if (chance(0.3)) next.dj = QStringLiteral("Guest");
            r.start(next);
            nextTrack = t + between(60, 200);
            // A new track overwrites both times, so a flag or correction still pending for the
            // previous track is dropped.
            flagAt = chance(0.05) ? t + between(0.5, 12) : -1;
            correctAt = chance(0.12) ? t + between(1, 200) : -1;
        }
        if (flagAt >= 0 && t >= flagAt && r.current) {
            // The flag is set on the track itself and no event announces it.
            r.current->flagged = true;
            flagAt = -1;
        }
        if (correctAt >= 0 && t >= correctAt && r.current) {
            const Track old = *r.current;
            Track fixed = track(old.artist, old.title + QStringLiteral(" (fixed)"));
            // Keeps the first key through repeated corrections: "Title 7 (fixed) (fixed)" still
            // points to the key of "Title 7".
            fixed.origKey = old.origKey.isEmpty() ? old.key : old.origKey;
            r.current = fixed;
            r.bot.handle(StationEvent::trackCorrected(old, fixed));
            correctAt = chance(0.2) ? t + between(1, 60) : -1;  // now and then, a second correction
        }
        // The exact comparison works because steps of 0.5 add up without rounding error in a
        // double.
        if (t == 3 * 3600) r.bot.handle(StationEvent::setStarted(r.scheduler.clock().now()));
        if (chance(0.002)) r.viewer(QStringLiteral("hello %1").arg(t), chance(0.5) ? r.twitch : r.kick);
        if (t < end && chance(0.0004)) r.bot.postSupport();
        // Connections change only between sends. The hook relies on this when it uses the state of
        // Twitch to recognise a send's first call.
        if (!r.bot.sending()) {
            if (r.online && t < end && chance(0.0003)) {
                r.online = false;
                offlineUntil = t + between(10, 1200);
                ++f.offlinePeriods;
            } else if (!r.online && t >= offlineUntil) {
                r.online = true;
            }
            if (r.twitch.up && t < end && chance(0.0003)) {
                r.twitch.up = false;
                twitchBackAt = t + between(30, 900);
            } else if (!r.twitch.up && t >= twitchBackAt) {
                r.twitch.up = true;
            }
        }
        if (!r.online) f.offlineSeconds += 0.5;
        r.until(t + 0.5);
        f.maxOutbox = std::max(f.maxOutbox, r.bot.queued());
    }
    r.until(end + 1200);  // every stalled call has its answer

    std::set<QString> delivered;
    for (const auto& [key, n] : accepted) {
        const bool trackPost = key.second.startsWith(QStringLiteral("Now playing:"));
        // Counts texts, not extra posts: a message taken three times adds 1.
        if (n > 1) (trackPost ? f.duplicateTrackPosts : f.duplicateMessages) += 1;
        if (n > 1) std::printf("taken %d times by %s: %s\n", n, qPrintable(key.first), qPrintable(key.second));
        delivered.insert(key.second);
    }
    // The set holds each text once, so a track posted to both services adds one track post.
    for (const QString& text : delivered) {
        f.trackPosts += text.startsWith(QStringLiteral("Now playing:"));
        f.corrections += text.startsWith(QStringLiteral("Correction:"));
        f.supportPosts += text.startsWith(QStringLiteral("Thanks"));
    }
    f.titles = int(r.twitch.titles().size());
    return f;
}

TEST(ChatEngineSoak, SixHoursOfTracksOutagesAndRefusals) {
    for (const quint32 seed : {46u, 47u, 48u}) {
        const Figures f = soak(seed);
        std::printf("seed=%u max_in_flight=%d max_outbox=%d sent_older_than_300s=%d duplicate_track_posts=%d "
                    "duplicate_messages=%d not_in_outbox=%d tracks=%d track_posts=%d corrections=%d support_posts=%d "
                    "titles=%d refusals=%d offline_periods=%d offline_s=%.0f\n",
                    seed, f.maxInFlight, f.maxOutbox, f.sentOlderThan300, f.duplicateTrackPosts, f.duplicateMessages,
                    f.notInOutbox, f.tracks, f.trackPosts, f.corrections, f.supportPosts, f.titles, f.refusals,
                    f.offlinePeriods, f.offlineSeconds);
        EXPECT_EQ(f.maxInFlight, 1) << seed;
        EXPECT_LE(f.maxOutbox, 9) << seed;
        EXPECT_EQ(f.sentOlderThan300, 0) << seed;
        EXPECT_EQ(f.duplicateTrackPosts, 0) << seed;
        EXPECT_EQ(f.duplicateMessages, 0) << seed;
        EXPECT_EQ(f.notInOutbox, 0) << seed;
        EXPECT_EQ(f.tracks, 150) << seed;
        // More than half of the 150 tracks; without this, a bot that posted nothing would pass the
        // other limits.
        EXPECT_GT(f.trackPosts, 75) << seed;  // the soak did post
    }
}

}  // namespace
}  // namespace groovra
