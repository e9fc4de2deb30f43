/*
 * Checks the arithmetic between raw device buffers and the chunks passed on: mixing chosen
 * channels to mono, metering a level and gathering deliveries. Channel indexes run on from one
 * buffer to the next, and the mix is the average over the indexes that were found. Each function
 * is tested by itself, with plain vectors and no device or thread.
 */
#include "identify/audio_mix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace groovra;

namespace {

// An absent buffer has samples here but is passed on with a null pointer, which keeps its channel
// and frame counts.
struct Buf {
    int channels;
    std::vector<float> samples;  // interleaved
    bool absent = false;
};

struct MixCase {
    const char* name;
    std::vector<Buf> buffers;
    std::vector<int> channels;
    std::vector<float> expected;
    int used;
};

// Divides the interleaved length by the channels to get frames, so eight floats in stereo are four
// frames, and avoids dividing by zero. The list only points into bufs, which must outlive the
// call.
MonoMix mix(const std::vector<Buf>& bufs, const std::vector<int>& channels) {
    std::vector<AudioBuffer> list;
    for (const Buf& b : bufs)
        list.push_back({b.channels, b.channels > 0 ? b.samples.size() / std::size_t(b.channels) : 0,
                        b.absent ? nullptr : b.samples.data()});
    return mixToMono(list, channels);
}

// Left 1..4, right 10..40.
const Buf kStereo{2, {1, 10, 2, 20, 3, 30, 4, 40}};

}  // namespace

TEST(AudioMix, MixesChosenChannelsAcrossBuffers) {
    // The divisor is the number of indexes used. With a shorter second buffer, frames 0 and 1 give
    // (1 + 3) / 2 = 2, while frames 2 and 3 give 1 / 2 = 0.5. An index listed twice counts twice:
    // (1 + 1) / 2 = 1.
    const std::vector<MixCase> cases{
        {"left and right are averaged", {kStereo}, {0, 1}, {5.5f, 11, 16.5f, 22}, 2},
        {"one channel passes unchanged", {kStereo}, {1}, {10, 20, 30, 40}, 1},
        {"a channel listed twice averages to itself", {kStereo}, {0, 0}, {1, 2, 3, 4}, 2},
        {"an index beyond the device is ignored", {kStereo}, {0, 2}, {1, 2, 3, 4}, 1},
        {"only missing indexes give nothing", {kStereo}, {2, 7}, {}, 0},
        {"no channels give nothing", {kStereo}, {}, {}, 0},
        {"index 2 is the first channel of the second stream",
         {kStereo, Buf{2, {-1, -10, -2, -20, -3, -30, -4, -40}}}, {2}, {-1, -2, -3, -4}, 1},
        {"a buffer without samples still counts its channels",
         {Buf{2, {9, 9, 9, 9}, true}, kStereo}, {0, 2}, {1, 2, 3, 4}, 1},
        {"a buffer of zero channels is skipped", {Buf{0, {}}, kStereo}, {1}, {10, 20, 30, 40}, 1},
        {"a later, shorter buffer adds only over its length",
         {Buf{1, {1, 1, 1, 1}}, Buf{1, {3, 3}}}, {0, 1}, {2, 2, 0.5f, 0.5f}, 2},
        {"a later, longer buffer is cut to the first one's length",
         {Buf{1, {1, 1}}, Buf{1, {3, 3, 3, 3}}}, {1, 0}, {2, 2}, 2},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MonoMix m = mix(c.buffers, c.channels);
        EXPECT_EQ(m.usedChannels, c.used);
        EXPECT_EQ(m.samples, c.expected);
    }
}

TEST(AudioMix, LevelIsRootMeanSquareInDecibels) {
    std::vector<float> sine(4800);
    // 4800 samples at 48000 Hz hold exactly 44 cycles, so no partial cycle shifts the level.
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
    std::vector<float> square(4800);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? 1.0f : -1.0f;

    struct Case {
        const char* name;
        std::vector<float> samples;
        float expected;
    };
    // Levels stop at -120: silence has no logarithm, and 1e-10 would come to -200. A full-scale
    // square wave has a root mean square of 1 and reads 0, and 0.1 reads -20.
    const std::vector<Case> cases{
        {"empty", {}, -120},
        {"all zeros", std::vector<float>(4800, 0.0f), -120},
        {"below the floor", std::vector<float>(100, 1e-10f), -120},
        {"full-scale square", square, 0},
        {"sine peaking at -6 dBFS", sine, -9.03f},
        {"constant 0.1", std::vector<float>(10, 0.1f), -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(dbfs(c.samples), c.expected, 0.01);
    }
}

TEST(AudioMix, ChunksGatherAtLeastTheChunkSize) {
    ChunkGatherer g(4800);
    std::vector<float> delivery(512, 0.25f);
    std::vector<float> chunk;
    // The second round shows that nothing is carried over once a chunk has been handed out.
    for (int round = 0; round < 2; ++round) {
        // Nine deliveries reach 4608 frames, still under 4800; the tenth makes 5120.
        for (int i = 1; i < 10; ++i) {
            ASSERT_FALSE(g.push(delivery, chunk)) << "delivery " << i;
            EXPECT_EQ(g.pendingFrames(), std::size_t(512 * i));
        }
        ASSERT_TRUE(g.push(delivery, chunk));
        EXPECT_EQ(chunk.size(), 5120u);  // everything pending, not just the chunk size
        EXPECT_EQ(g.pendingFrames(), 0u);
    }
    // One delivery larger than a chunk leaves at once.
    ASSERT_TRUE(g.push(std::vector<float>(9000, 0.0f), chunk));
    EXPECT_EQ(chunk.size(), 9000u);
}
