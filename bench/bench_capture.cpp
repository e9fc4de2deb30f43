// Prints the CPU time that one second of captured audio costs in each stage of the
// capture path: mixing 44.1 kHz stereo deliveries to mono and gathering chunks, metering
// the chunks, and converting them to 48 kHz mono for the recognizer.
#include "identify/audio_mix.h"
#include "identify/recognizer.h"
#include "identify/resampler.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

using namespace groovra;

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double measure(const std::function<void()>& fn) {
    const double start = cpuSeconds();
    fn();
    return cpuSeconds() - start;
}

}  // namespace

int main() {
    constexpr double inRate = 44100;
    constexpr int seconds = 600;
    constexpr std::size_t delivery = 512;  // frames per delivery, as a sound server hands them out
    const std::size_t frames = std::size_t(inRate) * seconds;

    // A tone over noise, interleaved stereo.
    std::vector<float> stereo(frames * 2);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (std::size_t k = 0; k < frames; ++k) {
        const float tone = 0.4f * float(std::sin(2 * M_PI * 440 * double(k) / inRate));
        stereo[2 * k] = tone + noise(rng);
        stereo[2 * k + 1] = 0.8f * tone + noise(rng);
    }

    const std::vector<int> channels{0, 1};
    // Each chunk leaves the capture right away, as it does towards the recognizer; keeping
    // them all would time the page faults of a growing heap instead.
    auto mixAll = [&](const std::function<void(std::vector<float>&)>& take) {
        ChunkGatherer gatherer(std::size_t(inRate / 10));
        std::vector<float> chunk;
        for (std::size_t at = 0; at < frames; at += delivery) {
            const AudioBuffer b{2, std::min(delivery, frames - at), stereo.data() + 2 * at};
            const MonoMix mono = mixToMono(std::span<const AudioBuffer>(&b, 1), channels);
            if (gatherer.push(mono.samples, chunk)) take(chunk);
        }
    };
    std::size_t mixed = 0;
    const double mixTime = measure([&] { mixAll([&](std::vector<float>& c) { mixed += c.size(); }); });
    std::vector<std::vector<float>> chunks;
    mixAll([&](std::vector<float>& c) { chunks.push_back(std::move(c)); });

    double levelSum = 0;
    const double meterTime = measure([&] {
        for (const auto& c : chunks) levelSum += dbfs(c);
    });

    auto resample = [&](Resampler::Quality quality, long& produced) {
        return measure([&] {
            auto converter = Resampler::create(inRate, 48000, quality);
            std::vector<float> out;
            for (const auto& c : chunks) {
                out.resize(*Recognizer::outputCapacity(c.size(), inRate));
                produced += converter->process(c, out);
            }
        });
    };
    long fastOut = 0, mediumOut = 0;
    const double fastTime = resample(Resampler::Quality::fastest, fastOut);
    const double mediumTime = resample(Resampler::Quality::medium, mediumOut);

    auto perSecond = [&](double t) { return t / seconds * 1e6; };
    std::printf("bench_capture: %d s of 44.1 kHz stereo in %zu-frame deliveries -> %zu chunks, %ld frames at 48 kHz mono\n",
                seconds, delivery, chunks.size(), fastOut);
    std::printf("  mix + chunk      %8.1f us CPU per second of audio\n", perSecond(mixTime));
    std::printf("  meter            %8.1f us CPU per second of audio\n", perSecond(meterTime));
    std::printf("  resample         %8.1f us CPU per second of audio (sinc fastest, the stream's converter)\n",
                perSecond(fastTime));
    std::printf("  resample medium  %8.1f us CPU per second of audio (sinc medium, file matching)\n", perSecond(mediumTime));
    std::printf("  capture path     %8.1f us CPU per second of audio = %.3f%% of one core\n",
                perSecond(mixTime + meterTime + fastTime), (mixTime + meterTime + fastTime) / seconds * 100);
    std::printf("  (mixed %zu frames, mean level %.2f dBFS, medium frames %ld)\n", mixed, levelSum / double(chunks.size()),
                mediumOut);
    return 0;
}
