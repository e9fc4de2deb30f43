#include "identify/fingerprint/hot_loops.h"

#include "identify/fingerprint/real_fft.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace groovra {

RealFft::RealFft(size_t size) : n(size), half(size / 2) {
    if (size < 8 || (size & (size - 1)) != 0) throw std::invalid_argument("RealFft size must be a power of two");
    bitrev.resize(half);
    size_t bits = 0;
    while ((size_t(1) << bits) < half) ++bits;
    for (size_t i = 0; i < half; ++i) {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b)
            if (i & (size_t(1) << b)) r |= size_t(1) << (bits - 1 - b);
        bitrev[i] = unsigned(r);
    }
    // Twiddles of the stage that joins blocks of h into blocks of 2h live at [h, 2h).
    twRe.resize(half);
    twIm.resize(half);
    for (size_t h = 1; h < half; h <<= 1)
        for (size_t j = 0; j < h; ++j) {
            const double a = -M_PI * double(j) / double(h);
            twRe[h + j] = float(std::cos(a));
            twIm[h + j] = float(std::sin(a));
        }
    postRe.resize(half + 1);
    postIm.resize(half + 1);
    for (size_t k = 0; k <= half; ++k) {
        const double a = -2.0 * M_PI * double(k) / double(n);
        postRe[k] = float(std::cos(a));
        postIm[k] = float(std::sin(a));
    }
    re.resize(half);
    im.resize(half);
}

HOT_CLONES void RealFft::power(const float* in, float* out) {
    float* __restrict r = re.data();
    float* __restrict m = im.data();
    // Even samples as real parts, odd as imaginary, in bit-reversed order.
    for (size_t i = 0; i < half; ++i) {
        r[bitrev[i]] = in[2 * i];
        m[bitrev[i]] = in[2 * i + 1];
    }
    // First two stages by hand: a radix-4 butterfly on each group of four.
    for (size_t s = 0; s < half; s += 4) {
        const float a0r = r[s] + r[s + 1], a0i = m[s] + m[s + 1];
        const float a1r = r[s] - r[s + 1], a1i = m[s] - m[s + 1];
        const float b0r = r[s + 2] + r[s + 3], b0i = m[s + 2] + m[s + 3];
        const float b1r = r[s + 2] - r[s + 3], b1i = m[s + 2] - m[s + 3];
        r[s] = a0r + b0r, m[s] = a0i + b0i;
        r[s + 2] = a0r - b0r, m[s + 2] = a0i - b0i;
        // times -i
        r[s + 1] = a1r + b1i, m[s + 1] = a1i - b1r;
        r[s + 3] = a1r - b1i, m[s + 3] = a1i + b1r;
    }
    for (size_t h = 4; h < half; h <<= 1) {
        const float* __restrict wr = twRe.data() + h;
        const float* __restrict wi = twIm.data() + h;
        if (h % 8 == 0) {
            // Eight butterflies at once: the compiler does not see that the halves never overlap.
            typedef float v8f __attribute__((vector_size(32)));
            for (size_t s = 0; s < half; s += 2 * h)
                for (size_t j = 0; j < h; j += 8) {
                    v8f brj, bij, wrj, wij, xr, xi;
                    std::memcpy(&brj, r + s + h + j, sizeof brj);
                    std::memcpy(&bij, m + s + h + j, sizeof bij);
                    std::memcpy(&wrj, wr + j, sizeof wrj);
                    std::memcpy(&wij, wi + j, sizeof wij);
                    std::memcpy(&xr, r + s + j, sizeof xr);
                    std::memcpy(&xi, m + s + j, sizeof xi);
                    const v8f tr = brj * wrj - bij * wij;
                    const v8f ti = brj * wij + bij * wrj;
                    const v8f out[4] = {xr + tr, xi + ti, xr - tr, xi - ti};
                    std::memcpy(r + s + j, &out[0], sizeof xr);
                    std::memcpy(m + s + j, &out[1], sizeof xr);
                    std::memcpy(r + s + h + j, &out[2], sizeof xr);
                    std::memcpy(m + s + h + j, &out[3], sizeof xr);
                }
            continue;
        }
        for (size_t s = 0; s < half; s += 2 * h) {
            float* __restrict ar = r + s;
            float* __restrict ai = m + s;
            float* __restrict br = r + s + h;
            float* __restrict bi = m + s + h;
            for (size_t j = 0; j < h; ++j) {
                const float tr = br[j] * wr[j] - bi[j] * wi[j];
                const float ti = br[j] * wi[j] + bi[j] * wr[j];
                const float xr = ar[j], xi = ai[j];
                ar[j] = xr + tr;
                ai[j] = xi + ti;
                br[j] = xr - tr;
                bi[j] = xi - ti;
            }
        }
    }
    // Untangle: X[k] = E[k] + W^k O[k], E = (Z[k] + conj Z[h-k])/2, O = -i (Z[k] - conj Z[h-k])/2.
    // Z[0] pairs with itself at both ends; the middle runs without index tests, so it vectorises.
    auto bin = [&](size_t k, size_t a, size_t b) {
        const float zr = r[a], zi = m[a];
        const float cr = r[b], ci = -m[b];
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const float dr = 0.5f * (zr - cr), di = 0.5f * (zi - ci);
        const float orr = di, oi = -dr;
        const float xr = er + orr * postRe[k] - oi * postIm[k];
        const float xi = ei + orr * postIm[k] + oi * postRe[k];
        out[k] = xr * xr + xi * xi;
    };
    bin(0, 0, 0);
    for (size_t k = 1; k < half; ++k) bin(k, k, half - k);
    bin(half, 0, 0);
}

}  // namespace groovra
