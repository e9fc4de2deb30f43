#pragma once

// Included first by the files whose inner loops carry the matcher: GCC vectorises them and
// clones the marked functions for AVX2, picked at run time where the CPU has it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define HOT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define HOT_CLONES
#endif

#include <cstring>

namespace groovra::hot {

typedef float v8f __attribute__((vector_size(32)));

inline __attribute__((always_inline)) float sum8(v8f a) {
    return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

// A filter's taps (a multiple of eight) against the input at x: eight partial sums in one
// vector register, added in a fixed order.
inline __attribute__((always_inline)) float dot(const float* h, const float* x, int taps) {
    v8f acc = {};
    for (int k = 0; k < taps; k += 8) {
        v8f a, b;
        std::memcpy(&a, h + k, sizeof a);
        std::memcpy(&b, x + k, sizeof b);
        acc += a * b;
    }
    return sum8(acc);
}

// Four outputs of dot at once: the same sums in the same order for each (so the same bits),
// in four independent chains the processor overlaps.
inline __attribute__((always_inline)) void dot4(const float* const h[4], const float* const x[4], int taps,
                                                float* out) {
    v8f acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
    for (int k = 0; k < taps; k += 8) {
        v8f a0, a1, a2, a3, b0, b1, b2, b3;
        std::memcpy(&a0, h[0] + k, sizeof a0);
        std::memcpy(&b0, x[0] + k, sizeof b0);
        std::memcpy(&a1, h[1] + k, sizeof a1);
        std::memcpy(&b1, x[1] + k, sizeof b1);
        std::memcpy(&a2, h[2] + k, sizeof a2);
        std::memcpy(&b2, x[2] + k, sizeof b2);
        std::memcpy(&a3, h[3] + k, sizeof a3);
        std::memcpy(&b3, x[3] + k, sizeof b3);
        acc0 += a0 * b0;
        acc1 += a1 * b1;
        acc2 += a2 * b2;
        acc3 += a3 * b3;
    }
    out[0] = sum8(acc0);
    out[1] = sum8(acc1);
    out[2] = sum8(acc2);
    out[3] = sum8(acc3);
}

// Eight outputs of dot that share one filter row (a whole-number rate step): eight chains of
// additions instead of four hide the adder's latency, and the row is read once. The same sums
// in the same order for each output, so the same bits.
inline __attribute__((always_inline)) void dot8Row(const float* h, const float* const x[8], int taps, float* out) {
    v8f acc[8] = {};
    for (int k = 0; k < taps; k += 8) {
        v8f a;
        std::memcpy(&a, h + k, sizeof a);
        for (int j = 0; j < 8; ++j) {
            v8f b;
            std::memcpy(&b, x[j] + k, sizeof b);
            acc[j] += a * b;
        }
    }
    for (int j = 0; j < 8; ++j) out[j] = sum8(acc[j]);
}

}  // namespace groovra::hot
