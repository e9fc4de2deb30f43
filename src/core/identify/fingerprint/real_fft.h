#pragma once

#include <cstddef>
#include <vector>

namespace groovra {

// Power spectrum of real frames of a fixed power-of-two size, through a complex FFT of half
// the size kept as separate real and imaginary arrays (so the compiler can vectorise the
// butterflies). Allocation-free per call; one instance per thread.
class RealFft {
public:
    explicit RealFft(size_t size);

    size_t size() const { return n; }
    // in: size() samples; out: size()/2 + 1 squared magnitudes.
    void power(const float* in, float* out);

private:
    size_t n;
    size_t half;
    std::vector<unsigned> bitrev;
    std::vector<float> twRe, twIm;      // per stage, stage of span 2h starting at index h
    std::vector<float> postRe, postIm;  // splits the packed result into the real spectrum
    std::vector<float> re, im;
};

}  // namespace groovra
