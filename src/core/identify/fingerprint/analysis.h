#pragma once

#include "identify/fingerprint/real_fft.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace groovra {

// The fixed analysis every fingerprint is made with. Changing any of these invalidates
// saved indexes (see kFingerprintFormat).
namespace fingerprint {
inline constexpr int kAnalysisRate = 8000;
inline constexpr int kFftSize = 1024;
inline constexpr int kHop = 128;
inline constexpr double kFramesPerSecond = double(kAnalysisRate) / kHop;  // 62.5
inline constexpr uint32_t kFingerprintFormat = 1;
inline constexpr int kHashBits = 21;
inline constexpr int kIndexFanOut = 5;
inline constexpr int kMaxFanOut = 16;
// Loudness profile: the power of kLevelBands bands, a row per kLevelFrames frames (about 4 a
// second), one byte each (see levelByte).
inline constexpr int kLevelFrames = 16;
inline constexpr int kLevelBands = 8;
}  // namespace fingerprint

// A band's mean power per frame in dB, in half-dB steps from -120 dB (0: silence) to +7.5 dB.
uint8_t levelByte(double power);
double levelPower(uint8_t byte);

// A spectral peak: frame number, fractional FFT bin and level in dB.
struct SpectralPeak {
    uint32_t frame = 0;
    float bin = 0;
    float level = 0;
    // Dominates the whole neighbourhood the index was made with; the others only a closer one.
    bool strong = true;
};

// One landmark: a hash of two peaks and the frame of the first, in reference frames.
struct Landmark {
    uint32_t hash = 0;
    float frame = 0;
    uint32_t anchor = 0;  // the two peaks, as places in the list the landmarks were made from
    uint32_t target = 0;
};

// A Kaiser-windowed sinc low-pass (cut-off `cutoff` per sample, window `beta`) tabled for
// polyphase conversion: row p of phases + 1 holds the `taps` coefficients for an output p/phases
// of a sample past the input sample at tap taps/2 - 1.
std::vector<float> windowedSinc(int phases, int taps, double cutoff, double beta);

// Converts audio of any rate to the analysis rate, chunk by chunk, keeping filter state:
// a windowed-sinc low-pass evaluated only at the output instants (polyphase table).
class AnalysisResampler {
public:
    explicit AnalysisResampler(double inputRate);

    // Appends the converted samples to out; returns false when the rate is unusable.
    bool push(const float* in, size_t n, std::vector<float>& out);
    // Flushes the samples still held back by the filter.
    void finish(std::vector<float>& out);
    void reset();

private:
    void run(std::vector<float>& out);

    double step = 0;          // input samples per output sample
    bool passThrough = false;
    bool usable = false;
    int taps = 0;             // filter length (even)
    std::shared_ptr<const std::vector<float>> table;  // kPhases + 1 rows of `taps` coefficients
    std::vector<float> history;
    int64_t produced = 0;     // outputs so far: the next sits at produced * step on the input
    int64_t dropped = 0;      // input samples (and leading silence) erased from history
};

// Finds the spectral peaks of a stream at the analysis rate. Peaks come out in frame order
// (then by bin), a few frames after the audio that holds them; finish() flushes the rest.
class PeakExtractor {
public:
    // `close`: also the peaks that dominate only a smaller neighbourhood (SpectralPeak::strong
    // false), for a query that found nothing on the strong ones.
    explicit PeakExtractor(bool close = false);
    void push(const float* samples, size_t n, std::vector<SpectralPeak>& out);
    void finish(std::vector<SpectralPeak>& out);
    uint32_t frames() const { return frameCount; }
    // The loudness profile so far (kLevelBands bytes a row); finish() adds the last, partial row.
    const std::vector<uint8_t>& profile() const { return levelRows; }

private:
    void analyseFrame(const float* frame);
    void decide(uint32_t frame, std::vector<SpectralPeak>& out);
    void endLevelRow();  // the band powers summed so far become a row of the profile

    RealFft fft;
    std::vector<float> window;
    std::vector<float> pending;
    size_t pendingStart = 0;
    std::vector<float> power;
    std::vector<float> scratch;
    std::vector<std::vector<float>> levels;   // ring of level rows
    std::vector<std::vector<float>> spread;   // ring of rows max-filtered along frequency
    std::vector<std::vector<float>> nearby;   // the same over the closer reach (close only)
    bool close = false;
    uint32_t frameCount = 0;                  // frames analysed
    std::vector<uint8_t> levelRows;
    double bandPower[fingerprint::kLevelBands] = {};
    int rowFrames = 0;                        // frames summed into bandPower
    uint32_t decided = 0;                     // frames whose peaks are out
};

// All peaks of a buffer at the analysis rate (with `close`, the weaker ones too), and its
// loudness profile when `levels` is given.
std::vector<SpectralPeak> extractPeaks(const float* samples, size_t n, bool close = false,
                                       std::vector<uint8_t>* levels = nullptr);

// The landmarks of peaks heard at `speed` times the reference speed (1 for the reference
// itself): time and frequency are first mapped back to the reference's scale. Each peak
// pairs with the `fanOut` strongest peaks of its target zone (0: as the index does).
void makeLandmarks(const std::vector<SpectralPeak>& peaks, double speed, std::vector<Landmark>& out, int fanOut = 0);

}  // namespace groovra
