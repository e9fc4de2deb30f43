#include "identify/resampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace groovra;

namespace {

std::vector<float> tone(double hz, double rate, double seconds, double amplitude = 0.5) {
    std::vector<float> x(size_t(rate * seconds));
    for (size_t k = 0; k < x.size(); ++k) x[k] = float(amplitude * std::sin(2 * M_PI * hz * double(k) / rate));
    return x;
}

// The amplitude of the `hz` component of x (a least-squares fit of a sine and a cosine),
// away from the ends.
double amplitudeAt(const std::vector<float>& x, double hz, double rate) {
    double ss = 0, cc = 0, sx = 0, cx = 0;
    for (size_t k = x.size() / 8; k < x.size() * 7 / 8; ++k) {
        const double s = std::sin(2 * M_PI * hz * double(k) / rate), c = std::cos(2 * M_PI * hz * double(k) / rate);
        ss += s * s, cc += c * c, sx += s * x[k], cx += c * x[k];
    }
    return std::hypot(sx / ss, cx / cc);
}

}  // namespace

TEST(Resampler, KeepsTheAnalysisBandAndLetsNothingFoldIntoIt) {
    struct Case {
        double rate;
        double foldingHz;  // a tone the conversion to 48 kHz would bring down to 3 kHz
    };
    // Images of the input near multiples of its rate (44100 + 6900 is 3 kHz above 48000), or
    // input near the output's rate.
    for (const Case c : {Case{44100, 6900}, Case{32000, 13000}, Case{96000, 45000}, Case{22050, 6900}}) {
        SCOPED_TRACE(c.rate);
        for (double hz : {100.0, 1000.0, 3000.0, 4400.0}) {
            const auto out = Resampler::convert(tone(hz, c.rate, 1), c.rate, 48000);
            ASSERT_TRUE(out);
            EXPECT_NEAR(double(out->size()), 48000, 1);
            EXPECT_NEAR(20 * std::log10(amplitudeAt(*out, hz, 48000) / 0.5), 0, 0.05) << hz;
        }
        if (c.foldingHz <= 0 || c.foldingHz >= c.rate / 2) continue;
        const auto out = Resampler::convert(tone(c.foldingHz, c.rate, 1), c.rate, 48000);
        ASSERT_TRUE(out);
        EXPECT_LT(20 * std::log10(amplitudeAt(*out, 3000, 48000) / 0.5), -70) << c.foldingHz;
    }
}

TEST(Resampler, CarriesItsStateAcrossChunksAndKeepsWhatDoesNotFitForTheNextCall) {
    const auto in = tone(1234, 44100, 2, 0.3);
    auto whole = Resampler::create(44100, 48000);
    std::vector<float> expected(100000);
    expected.resize(size_t(whole->process(in, expected)));
    ASSERT_GT(expected.size(), 95000u);

    // Capture-sized chunks, each given too little room at first.
    auto pieces = Resampler::create(44100, 48000);
    std::vector<float> got, room(5000);
    for (size_t at = 0; at < in.size(); at += 4410) {
        const std::span<const float> chunk(in.data() + at, std::min<size_t>(4410, in.size() - at));
        long n = pieces->process(chunk, std::span<float>(room.data(), 1000));
        got.insert(got.end(), room.begin(), room.begin() + n);
        n = pieces->process({}, room);
        got.insert(got.end(), room.begin(), room.begin() + n);
    }
    EXPECT_EQ(got, expected);

    // Room for fewer than four outputs a call: one by one, the same bits as four at a time.
    auto single = Resampler::create(44100, 48000);
    std::vector<float> one;
    float small[3];
    for (long n = single->process(in, small); n > 0; n = single->process({}, small)) one.insert(one.end(), small, small + n);
    EXPECT_EQ(one, expected);

    EXPECT_EQ(Resampler::create(44100, 0), nullptr);
    EXPECT_EQ(Resampler::create(NAN, 48000), nullptr);
    EXPECT_EQ(Resampler::create(100, 48000), nullptr);  // beyond 256 times
}
