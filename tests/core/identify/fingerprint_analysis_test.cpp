#include "identify/fingerprint/analysis.h"
#include "identify/fingerprint/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

using namespace groovra;

TEST(FingerprintAnalysis, FftPowerMatchesDirectTransform) {
    for (size_t n : {size_t(8), size_t(64), size_t(1024)}) {
        std::mt19937 rng{unsigned(n)};
        std::uniform_real_distribution<float> u(-1, 1);
        std::vector<float> x(n);
        for (float& v : x) v = u(rng);
        std::vector<float> got(n / 2 + 1);
        RealFft(n).power(x.data(), got.data());
        for (size_t k = 0; k <= n / 2; ++k) {
            std::complex<double> sum = 0;
            for (size_t i = 0; i < n; ++i) sum += double(x[i]) * std::polar(1.0, -2 * M_PI * double(k * i) / double(n));
            EXPECT_NEAR(got[k], std::norm(sum), 1e-3 * (1 + std::norm(sum))) << "n " << n << " bin " << k;
        }
    }
}

namespace {

// Amplitude of frequency f in x (rate r), by correlation.
double toneLevel(const std::vector<float>& x, double f, double r) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < x.size(); ++i) sum += double(x[i]) * std::polar(1.0, -2 * M_PI * f * double(i) / r);
    return 2 * std::abs(sum) / double(x.size());
}

}  // namespace

TEST(FingerprintAnalysis, ResamplerKeepsTheBandRejectsWhatWouldFoldAndKeepsStateAcrossChunks) {
    for (double rate : {44100.0, 48000.0, 22050.0, 11025.0}) {
        SCOPED_TRACE(rate);
        const size_t n = size_t(rate);  // one second
        std::vector<float> in(n);
        for (size_t i = 0; i < n; ++i)
            in[i] = float(0.5 * std::sin(2 * M_PI * 1000 * double(i) / rate) +
                          (rate > 12000 ? 0.5 * std::sin(2 * M_PI * 5500 * double(i) / rate) : 0.0));
        AnalysisResampler whole(rate);
        std::vector<float> a;
        ASSERT_TRUE(whole.push(in.data(), n, a));
        whole.finish(a);
        EXPECT_NEAR(double(a.size()), fingerprint::kAnalysisRate, 2);

        // Odd chunk sizes give the same samples, bit for bit: chunks too small for four outputs
        // go one by one, larger ones mostly four at a time.
        for (size_t size : {997, 5}) {
            AnalysisResampler chunked(rate);
            std::vector<float> b;
            for (size_t at = 0; at < n; at += size) chunked.push(in.data() + at, std::min(size, n - at), b);
            chunked.finish(b);
            ASSERT_EQ(a, b) << size;
        }

        // Skip the edges, where the filter sees the leading and trailing silence.
        const std::vector<float> mid(a.begin() + 400, a.end() - 400);
        EXPECT_NEAR(toneLevel(mid, 1000, fingerprint::kAnalysisRate), 0.5, 0.02);
        // 5.5 kHz would fold onto 2.5 kHz.
        if (rate > 12000) {
            EXPECT_LT(toneLevel(mid, 2500, fingerprint::kAnalysisRate), 0.005);
        }
    }
    std::vector<float> out;
    EXPECT_FALSE(AnalysisResampler(0).push(nullptr, 0, out));
}

TEST(FingerprintAnalysis, PeaksSitOnTheTonesAndLandmarksFollowTheSpeed) {
    // Two tones alternating every quarter second.
    std::vector<float> x(fingerprint::kAnalysisRate * 4);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / fingerprint::kAnalysisRate;
        const double f = int(t * 4) % 2 ? 1250.0 : 625.0;
        x[i] = float(0.3 * std::sin(2 * M_PI * f * t));
    }
    const auto peaks = extractPeaks(x.data(), x.size());
    ASSERT_FALSE(peaks.empty());
    const double binHz = double(fingerprint::kAnalysisRate) / fingerprint::kFftSize;
    for (const auto& p : peaks) {
        const double hz = p.bin * binHz;
        EXPECT_TRUE(std::abs(hz - 625) < 10 || std::abs(hz - 1250) < 10) << hz;
    }

}

TEST(FingerprintAnalysis, LandmarksOfAFasterPlayingMapBackToTheRecording) {
    // Peaks of a recording, and the same peaks played 25% fast: higher and sooner.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> bin(20, 400);
    std::vector<SpectralPeak> ref, fast;
    for (uint32_t f = 0; f < 2000; f += 5) {
        const float b = bin(rng);
        ref.push_back({f, b, 0});
        fast.push_back({f / 5 * 4, b * 1.25f, 0});
    }
    std::vector<Landmark> a, b;
    makeLandmarks(ref, 1.0, a);
    makeLandmarks(fast, 1.25, b);
    ASSERT_GT(a.size(), 1000u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].hash, b[i].hash) << i;
        ASSERT_FLOAT_EQ(a[i].frame, b[i].frame) << i;
    }
    // Heard at the wrong speed, most hashes differ.
    std::vector<Landmark> c;
    makeLandmarks(fast, 1.0, c);
    size_t same = 0;
    for (size_t i = 0; i < std::min(a.size(), c.size()); ++i) same += a[i].hash == c[i].hash;
    EXPECT_LT(same, a.size() / 10);
}

TEST(FingerprintAnalysis, ACloseListenAddsTheWeakerPeaksAndTheProfileMeasuresEachBand) {
    // A loud tone and a quiet one 60 Hz above it: too near to be a peak of its own for the
    // index, far enough for a close listen.
    std::vector<float> x(fingerprint::kAnalysisRate * 3);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / fingerprint::kAnalysisRate;
        x[i] = float(0.5 * std::sin(2 * M_PI * 1000 * t) + 0.1 * std::sin(2 * M_PI * 1060 * t));
    }
    const auto strong = extractPeaks(x.data(), x.size());
    std::vector<uint8_t> levels;
    const auto all = extractPeaks(x.data(), x.size(), true, &levels);
    std::vector<SpectralPeak> strongOfAll, weak;
    for (const auto& p : all) (p.strong ? strongOfAll : weak).push_back(p);
    ASSERT_EQ(strongOfAll.size(), strong.size());
    for (size_t i = 0; i < strong.size(); ++i) {
        EXPECT_EQ(strongOfAll[i].frame, strong[i].frame);
        EXPECT_EQ(strongOfAll[i].bin, strong[i].bin);
    }
    const double binHz = double(fingerprint::kAnalysisRate) / fingerprint::kFftSize;
    ASSERT_FALSE(weak.empty());
    for (const auto& p : weak) EXPECT_NEAR(p.bin * binHz, 1060, 10);

    // A row per 16 frames, the last one partial; both tones in the 750-1500 Hz band.
    const size_t frames = (x.size() - fingerprint::kFftSize) / fingerprint::kHop + 1;
    ASSERT_EQ(levels.size(), (frames + fingerprint::kLevelFrames - 1) / fingerprint::kLevelFrames * fingerprint::kLevelBands);
    auto db = [](uint8_t b) { return 10 * std::log10(levelPower(b)); };
    for (size_t row = 0; row < levels.size() / fingerprint::kLevelBands; ++row) {
        const uint8_t* r = levels.data() + row * fingerprint::kLevelBands;
        EXPECT_NEAR(db(r[5]), 10 * std::log10(1.5 * (0.25 + 0.01)), 1.0) << row;
        for (int band : {0, 1, 2, 3}) EXPECT_LT(db(r[band]), -60) << row << " " << band;
    }
    EXPECT_EQ(levelByte(0), 0);
    EXPECT_EQ(levelPower(0), 0);
}
