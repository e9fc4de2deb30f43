#pragma once

#include "platform/audio_backend.h"

#include <span>
#include <vector>

namespace groovra {

// The level of silence, of an empty chunk and of a stopped capture, in dBFS.
inline constexpr float kSilentLevel = -120.0f;

// The chosen channels of one delivery, summed and averaged to mono.
struct MonoMix {
    std::vector<float> samples;
    int usedChannels = 0;  // 0: none of the chosen channels was in the delivery
};

// Mixes the chosen 0-based channel indexes, which run across all buffers of the delivery
// (a device with two stereo buffers has channels 0 to 3), to one mono array. An index
// listed twice counts twice. The mono array takes the frame count of the first buffer
// used; later buffers add up to the shorter of the two lengths.
MonoMix mixToMono(std::span<const AudioBuffer> buffers, std::span<const int> channels);

// Root-mean-square level in dBFS; -120 for an empty or silent array.
float dbfs(std::span<const float> samples);

// Gathers mono samples into chunks of at least `chunkFrames` frames: when the pending
// samples reach that size all of them leave as one chunk.
class ChunkGatherer {
public:
    explicit ChunkGatherer(std::size_t chunkFrames);
    // Appends samples; returns true and fills `chunk` when a chunk is complete.
    bool push(std::span<const float> samples, std::vector<float>& chunk);
    std::size_t pendingFrames() const { return pending.size(); }
    std::size_t chunkFrames() const { return size; }

private:
    std::size_t size;
    std::vector<float> pending;
};

}  // namespace groovra
