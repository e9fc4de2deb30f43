/*
 * Turns interleaved audio from several buffers into mono, measures its level and collects it into
 * chunks. mixToMono walks the buffers with a running channel base, sums the chosen channels and
 * then averages them; dbfs and ChunkGatherer work on plain sample arrays and know nothing of
 * channels.
 */
#include "identify/audio_mix.h"

#include <algorithm>
#include <cmath>

namespace groovra {

MonoMix mixToMono(std::span<const AudioBuffer> buffers, std::span<const int> channels) {
    MonoMix mix;
    if (channels.empty()) return mix;
    long base = 0;
    for (const AudioBuffer& b : buffers) {
        const int n = b.channels;
        if (!b.data || n <= 0) {
            // An unusable buffer still takes up its channel numbers, so the indexes of later
            // buffers don't shift.
            base += std::max(n, 0);
            continue;
        }
        const std::size_t frames = b.frames;
        for (int c : channels) {
            if (c < base || c >= base + n) continue;
            if (mix.samples.empty()) mix.samples.assign(frames, 0.0f);
            const std::size_t count = std::min(mix.samples.size(), frames);
            // Samples are interleaved: with base 2, n 2 and c 3, reading starts at data[1] and
            // takes every second value.
            const float* src = b.data + (c - base);
            float* dst = mix.samples.data();
            for (std::size_t k = 0; k < count; ++k) dst[k] += src[std::size_t(n) * k];
            ++mix.usedChannels;
        }
        base += n;
    }
    if (mix.usedChannels > 1) {
        const float scale = 1.0f / float(mix.usedChannels);
        for (float& s : mix.samples) s *= scale;
    }
    return mix;
}

float dbfs(std::span<const float> samples) {
    if (samples.empty()) return kSilentLevel;
    double sum = 0;
    for (float s : samples) sum += double(s) * double(s);
    // The mean square of floats fits a float's range once rooted (or is inf/NaN).
    const float rms = float(std::sqrt(sum / double(samples.size())));
    // NaN samples fail the comparison and read as silence.
    if (!(rms > 1e-9f)) return kSilentLevel;
    return 20.0f * std::log10(rms);
}

ChunkGatherer::ChunkGatherer(std::size_t chunkFrames) : size(std::max<std::size_t>(chunkFrames, 1)) {
    pending.reserve(size * 2);
}

bool ChunkGatherer::push(std::span<const float> samples, std::vector<float>& chunk) {
    pending.insert(pending.end(), samples.begin(), samples.end());
    if (pending.size() < size) return false;
    // Everything pending leaves, not just `size` frames: with a size of 4800, 4700 pending and 512
    // new frames make one chunk of 5212.
    chunk.assign(pending.begin(), pending.end());
    pending.clear();  // keeps its capacity
    return true;
}

}  // namespace groovra
