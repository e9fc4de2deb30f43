// Prints the CPU time that captured audio costs in each stage of the capture path: mixing
// 44.1 kHz stereo deliveries to mono and gathering chunks, metering the chunks, and
// converting them to 48 kHz mono for the recognizer (the program's converter beside
// libsamplerate's, for comparison).
//
//   bench_capture [<index file> <a catalogue recording> <music the catalogue does not hold>]
//
// Given an index and two recordings, it also measures the live recognition as a whole: a
// minute of capture at 44.1 kHz in tenth-of-a-second chunks, converted to 48 kHz and matched
// by a streaming session every 4 seconds, while a record of the catalogue plays and while
// nothing matches. CPU time of one core, so the figures hold on a busy machine.
#include "identify/audio_mix.h"
#include "identify/fingerprint/audio_file.h"
#include "identify/fingerprint/catalogue_store.h"
#include "identify/fingerprint/streaming_matcher.h"
#include "identify/recognizer.h"
#include "identify/resampler.h"

#include <QString>

#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

using namespace groovra;

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double measure(const std::function<void()>& fn) {
    const double start = cpuSeconds();
    fn();
    return cpuSeconds() - start;
}

constexpr double kCaptureRate = 44100;

// libsamplerate converting the chunks one by one, keeping its state.
double libsamplerate(const std::vector<std::vector<float>>& chunks, int type, long& produced) {
    return measure([&] {
        int error = 0;
        SRC_STATE* state = src_new(type, 1, &error);
        std::vector<float> out;
        for (const auto& c : chunks) {
            out.resize(*Recognizer::outputCapacity(c.size(), kCaptureRate));
            SRC_DATA d{};
            d.data_in = c.data();
            d.input_frames = long(c.size());
            d.data_out = out.data();
            d.output_frames = long(out.size());
            d.src_ratio = 48000 / kCaptureRate;
            src_process(state, &d);
            produced += d.output_frames_gen;
        }
        src_delete(state);
    });
}

// A minute of `path` (from 30 s in, looped when shorter) as a 44.1 kHz capture through the
// recognizer's conversion and a streaming session; returns the CPU seconds, counts the matches.
double liveMinute(const FingerprintIndex& index, const QString& path, int& attempts, int& matches) {
    std::vector<float> file;
    double rate = 0;
    if (!readAudioWindow(path, 30, 60, file, rate) || file.empty()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return -1;
    }
    if (rate != kCaptureRate) {
        std::vector<float> out(size_t(double(file.size()) * kCaptureRate / rate) + 256);
        SRC_DATA d{};
        d.data_in = file.data();
        d.input_frames = long(file.size());
        d.data_out = out.data();
        d.output_frames = long(out.size());
        d.src_ratio = kCaptureRate / rate;
        src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 1);
        out.resize(size_t(d.output_frames_gen));
        file = std::move(out);
    }
    const size_t frames = size_t(60 * kCaptureRate), chunk = size_t(kCaptureRate / 10);
    std::vector<float> capture(frames);
    for (size_t k = 0; k < frames; ++k) capture[k] = file[k % file.size()];

    attempts = matches = 0;
    StreamingMatcher matcher([&index] { return std::shared_ptr<const FingerprintIndex>(&index, [](auto*) {}); },
                             [&](const CatalogueMatch& r, int64_t) {
                                 ++attempts;
                                 matches += r.matched();
                             });
    return measure([&] {
        auto converter = Resampler::create(kCaptureRate, 48000);
        std::vector<float> out;
        int64_t position = 0;
        for (size_t at = 0; at < frames; at += chunk) {
            const std::span<const float> in(capture.data() + at, std::min(chunk, frames - at));
            out.resize(*Recognizer::outputCapacity(in.size(), kCaptureRate));
            const long n = converter->process(in, out);
            if (n <= 0) continue;
            matcher.feed(out.data(), size_t(n), position);
            position += n;
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int seconds = 600;
    constexpr std::size_t delivery = 512;  // frames per delivery, as a sound server hands them out
    const std::size_t frames = std::size_t(kCaptureRate) * seconds;

    // A tone over noise, interleaved stereo.
    std::vector<float> stereo(frames * 2);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (std::size_t k = 0; k < frames; ++k) {
        const float tone = 0.4f * float(std::sin(2 * M_PI * 440 * double(k) / kCaptureRate));
        stereo[2 * k] = tone + noise(rng);
        stereo[2 * k + 1] = 0.8f * tone + noise(rng);
    }

    const std::vector<int> channels{0, 1};
    // Each chunk leaves the capture right away, as it does towards the recognizer; keeping
    // them all would time the page faults of a growing heap instead.
    auto mixAll = [&](const std::function<void(std::vector<float>&)>& take) {
        ChunkGatherer gatherer(std::size_t(kCaptureRate / 10));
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

    long ownOut = 0, fastOut = 0, mediumOut = 0;
    const double ownTime = measure([&] {
        auto converter = Resampler::create(kCaptureRate, 48000);
        std::vector<float> out;
        for (const auto& c : chunks) {
            out.resize(*Recognizer::outputCapacity(c.size(), kCaptureRate));
            ownOut += converter->process(c, out);
        }
    });
    const double fastTime = libsamplerate(chunks, SRC_SINC_FASTEST, fastOut);
    const double mediumTime = libsamplerate(chunks, SRC_SINC_MEDIUM_QUALITY, mediumOut);

    auto perSecond = [&](double t) { return t / seconds * 1e6; };
    std::printf("bench_capture: %d s of 44.1 kHz stereo in %zu-frame deliveries -> %zu chunks, %ld frames at 48 kHz mono\n",
                seconds, delivery, chunks.size(), ownOut);
    std::printf("  mix + chunk      %8.1f us CPU per second of audio\n", perSecond(mixTime));
    std::printf("  meter            %8.1f us CPU per second of audio\n", perSecond(meterTime));
    std::printf("  resample         %8.1f us CPU per second of audio (the recognizer's converter)\n", perSecond(ownTime));
    std::printf("  libsamplerate    %8.1f us CPU per second of audio (sinc fastest), %.1f (sinc medium)\n",
                perSecond(fastTime), perSecond(mediumTime));
    std::printf("  capture path     %8.1f us CPU per second of audio = %.3f%% of one core\n",
                perSecond(mixTime + meterTime + ownTime), (mixTime + meterTime + ownTime) / seconds * 100);
    std::printf("  (mixed %zu frames, mean level %.2f dBFS, frames out: fastest %ld, medium %ld)\n", mixed,
                levelSum / double(chunks.size()), fastOut, mediumOut);

    if (argc < 4) return 0;
    catalogue_store::LoadStatus status;
    const auto index = catalogue_store::open(QString::fromLocal8Bit(argv[1]), status);
    if (!index) {
        std::fprintf(stderr, "cannot open the index %s\n", argv[1]);
        return 1;
    }
    std::printf("live recognition: a minute of 44.1 kHz capture, converted to 48 kHz, an attempt every 4 s\n");
    for (int which = 2; which <= 3; ++which) {
        int attempts = 0, matches = 0;
        const double cpu = liveMinute(*index, QString::fromLocal8Bit(argv[which]), attempts, matches);
        if (cpu < 0) return 1;
        std::printf("  %-18s %8.1f ms CPU per minute = %.2f%% of one core (%d attempts, %d matched)\n",
                    which == 2 ? "a record playing" : "nothing matching", cpu * 1e3, cpu / 60 * 100, attempts, matches);
    }
    return 0;
}
