// Kernels of the gamma row pass. Each pixel's channels are dot products of its two rows' lanes
// and the weights (pmaddwd), turned into table indices through their float's bits (exact: the
// values stay below 2^24). The general kernel does so one channel at a time. The SSE2 and AVX2 kernels write
// a run of pixels' indices (16-bit) and alpha words to a buffer with vector instructions, then
// read the tables with scalar loads: gathers were slower than scalar loads on the processors
// measured. All compute the same indices, so their words are the same. The pair filters along x
// weigh two neighbouring texels per pixel with pmaddwd; the AVX2 one spreads two pairs' bytes to
// 16-bit lanes with one shuffle.
#include "os/gpu/gpu_gamma_row.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu::raster {

void buildGammaTable(float gamma, bool srgb, std::vector<uint32_t>& table) {
    auto curve = [&](int64_t value) {
        double x = std::clamp(std::pow(double(value) / double(kGammaMaxValue), double(gamma)), 0.0, 1.0);
        if (srgb) x = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
        return std::clamp(x, 0.0, 1.0);
    };
    table.assign(size_t(kGammaTableSize) * 3, 0);
    for (uint32_t i = 0; i < kGammaTableSize; ++i) {
        // Entry i holds the values in [2^e (1 + m / 256), 2^e (1 + (m + 1) / 256)), entry 0 also 0.
        const uint32_t e = i >> kGammaMantissaBits, m = i & ((1u << kGammaMantissaBits) - 1);
        constexpr int64_t kOne = int64_t(1) << kGammaMantissaBits;
        const int64_t first = i == 0 ? 0 : ((int64_t(kOne + m) << e) + kOne - 1) / kOne;
        const int64_t last =
            std::clamp<int64_t>(((int64_t(kOne + m + 1) << e) + kOne - 1) / kOne - 1, first, kGammaMaxValue);
        const uint32_t byte = uint32_t((curve(std::min<int64_t>(first, kGammaMaxValue)) + curve(last)) * 127.5 + 0.5);
        for (uint32_t c = 0; c < 3; ++c) table[c * kGammaTableSize + i] = byte << (8 * c);
    }
}

namespace {

inline uint32_t alphaOf(int32_t value) { return uint32_t(value + (1 << (kGammaFractionBits - 1))) >> kGammaFractionBits; }

void generalPixels(const int16_t* top, const int16_t* bottom, int32_t fy, uint32_t n, const uint32_t* table,
                   uint32_t opaque, uint8_t* out) {
    for (uint32_t k = 0; k < n; ++k) {
        int32_t c[4];
        for (size_t j = 0; j < 4; ++j) c[j] = int32_t(top[4 * k + j]) * (256 - fy) + int32_t(bottom[4 * k + j]) * fy;
        const uint32_t word = table[gammaIndex(uint32_t(c[0]))] | table[kGammaTableSize + gammaIndex(uint32_t(c[1]))] |
                              table[2 * kGammaTableSize + gammaIndex(uint32_t(c[2]))] | alphaOf(c[3]) << 24 | opaque;
        std::memcpy(out + size_t(k) * 4, &word, 4);
    }
}

// Texel x of a row as an ARGB word.
template <RowTexels kKind>
inline uint32_t argbTexel(const uint8_t* row, int32_t x) {
    uint32_t t;
    std::memcpy(&t, row + size_t(x) * 4, 4);
    if constexpr (kKind == RowTexels::Xrgb) return t | 0xFF000000u;
    if constexpr (kKind == RowTexels::Rgba) return (t & 0xFF00FF00u) | (t & 0xFFu) << 16 | ((t >> 16) & 0xFFu);
    return t;
}

template <RowTexels kKind>
void generalPairsOf(const uint8_t* row, const int32_t* pairX, const int16_t* weights, uint32_t n, int16_t* out) {
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t t0 = argbTexel<kKind>(row, pairX[k]), t1 = argbTexel<kKind>(row, pairX[k] + 1);
        const int16_t* w = weights + size_t(k) * 8;
        for (uint32_t c = 0; c < 4; ++c)
            out[4 * k + c] = int16_t((int32_t(t0 >> (8 * c) & 0xFF) * w[2 * c] + int32_t(t1 >> (8 * c) & 0xFF) * w[2 * c + 1]) >> 1);
    }
}

void generalPairs(const uint8_t* row, const int32_t* pairX, const int16_t* weights, uint32_t n, RowTexels kind,
                  int16_t* out) {
    switch (kind) {
        case RowTexels::Xrgb: return generalPairsOf<RowTexels::Xrgb>(row, pairX, weights, n, out);
        case RowTexels::Rgba: return generalPairsOf<RowTexels::Rgba>(row, pairX, weights, n, out);
        default: return generalPairsOf<RowTexels::Argb>(row, pairX, weights, n, out);
    }
}

#if defined(__SSE2__)

// Two texels' B G R A bytes in the low 8 bytes as ARGB words.
inline __m128i argbPair(__m128i t, RowTexels kind) {
    if (kind == RowTexels::Xrgb) return _mm_or_si128(t, _mm_set1_epi32(int32_t(0xFF000000u)));
    if (kind == RowTexels::Rgba) {
        const __m128i low = _mm_set1_epi32(0xFF);
        return _mm_or_si128(_mm_and_si128(t, _mm_set1_epi32(int32_t(0xFF00FF00u))),
                            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(t, low), 16), _mm_and_si128(_mm_srli_epi32(t, 16), low)));
    }
    return t;
}

void sse2Pairs(const uint8_t* row, const int32_t* pairX, const int16_t* weights, uint32_t n, RowTexels kind,
               int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    auto pixel = [&](uint32_t k) {  // b0 b1 g0 g1 r0 r1 a0 a1 times the weights
        const __m128i t = argbPair(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(pairX[k]) * 4)), kind);
        return _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(t, _mm_srli_epi64(t, 32)), zero),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + size_t(k) * 8))),
                              1);
    };
    uint32_t k = 0;
    for (; k + 2 <= n; k += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(k) * 4), _mm_packs_epi32(pixel(k), pixel(k + 1)));
    generalPairs(row, pairX + k, weights + size_t(k) * 8, n - k, kind, out + size_t(k) * 4);
}

// Pixels per run of the vector kernels (a multiple of four).
constexpr uint32_t kRun = 32;

// The words of m pixels from their indices (b g r and an unused lane) and alpha words.
inline void lookUpWords(const uint16_t* indices, const uint32_t* alphaWords, uint32_t m, const uint32_t* table,
                        uint8_t* out) {
    const uint32_t* blue = table;
    const uint32_t* green = table + kGammaTableSize;
    const uint32_t* red = table + 2 * kGammaTableSize;
    for (uint32_t k = 0; k < m; ++k) {
        const uint16_t* x = indices + size_t(k) * 4;
        uint32_t bg;  // the blue and green indices by one load: the load ports are the busiest
        std::memcpy(&bg, x, 4);
        const uint32_t word = blue[bg & 0xFFFF] | green[bg >> 16] | red[x[2]] | alphaWords[k];
        std::memcpy(out + size_t(k) * 4, &word, 4);
    }
}

// Indices of the lanes of two pixels' channels, 16-bit, the first pixel's low.
inline __m128i indexPair(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(127 << kGammaMantissaBits);
    auto index = [&](__m128i c) {
        return _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(c)), 23 - kGammaMantissaBits), bias);
    };
    return _mm_max_epi16(_mm_packs_epi32(index(a), index(b)), _mm_setzero_si128());
}

inline __m128i alphaWords(__m128i c) {  // lanes to rounded alpha << 24
    return _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(c, _mm_set1_epi32(1 << (kGammaFractionBits - 1))),
                                         kGammaFractionBits),
                          24);
}

void sse2Pixels(const int16_t* top, const int16_t* bottom, int32_t fy, uint32_t n, const uint32_t* table,
                uint32_t opaque, uint8_t* out) {
    alignas(16) uint16_t indices[kRun * 4];
    alignas(16) uint32_t alpha[kRun];
    const __m128i weights = _mm_set1_epi32(fy << 16 | (256 - fy));
    const __m128i opaqueWords = _mm_set1_epi32(int32_t(opaque));
    const uint32_t whole = n & ~3u;
    for (uint32_t k0 = 0; k0 < whole; k0 += kRun) {
        const uint32_t m = std::min(kRun, whole - k0);
        for (uint32_t k = 0; k < m; k += 4) {
            const size_t at = size_t(k0 + k) * 4;
            // Pixels k .. k + 3: their lanes and the other row's interleaved, times the weights.
            const __m128i t01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at));
            const __m128i b01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at));
            const __m128i t23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at + 8));
            const __m128i b23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at + 8));
            const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(t01, b01), weights);
            const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi16(t01, b01), weights);
            const __m128i c = _mm_madd_epi16(_mm_unpacklo_epi16(t23, b23), weights);
            const __m128i d = _mm_madd_epi16(_mm_unpackhi_epi16(t23, b23), weights);
            _mm_store_si128(reinterpret_cast<__m128i*>(indices + size_t(k) * 4), indexPair(a, b));
            _mm_store_si128(reinterpret_cast<__m128i*>(indices + size_t(k) * 4 + 8), indexPair(c, d));
            const __m128i ab = _mm_unpackhi_epi32(a, b), cd = _mm_unpackhi_epi32(c, d);  // alpha in lanes 2, 3
            _mm_store_si128(reinterpret_cast<__m128i*>(alpha + k),
                            _mm_or_si128(alphaWords(_mm_unpackhi_epi64(ab, cd)), opaqueWords));
        }
        lookUpWords(indices, alpha, m, table, out + size_t(k0) * 4);
    }
    generalPixels(top + size_t(whole) * 4, bottom + size_t(whole) * 4, fy, n - whole, table, opaque,
                  out + size_t(whole) * 4);
}

#define JX_AVX2 __attribute__((target("avx2")))

// The top bits of the lanes' floats.
JX_AVX2 inline __m256i floatBits(__m256i c) {
    return _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(c)), 23 - kGammaMantissaBits);
}

JX_AVX2 void avx2Pixels(const int16_t* top, const int16_t* bottom, int32_t fy, uint32_t n, const uint32_t* table,
                        uint32_t opaque, uint8_t* out) {
    alignas(32) uint16_t indices[kRun * 4];
    alignas(32) uint32_t alpha[kRun];
    const __m256i weights = _mm256_set1_epi32(fy << 16 | (256 - fy));
    const __m256i bias = _mm256_set1_epi16(int16_t(127 << kGammaMantissaBits));
    const __m256i half = _mm256_set1_epi32(1 << (kGammaFractionBits - 1));
    const __m256i alphaOrder = _mm256_set_epi32(7, 6, 3, 2, 7, 6, 3, 2);
    const __m128i opaqueWords = _mm_set1_epi32(int32_t(opaque));
    const uint32_t whole = n & ~3u;
    for (uint32_t k0 = 0; k0 < whole; k0 += kRun) {
        const uint32_t m = std::min(kRun, whole - k0);
        for (uint32_t k = 0; k < m; k += 4) {
            const size_t at = size_t(k0 + k) * 4;
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + at));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + at));
            // Per 128-bit lane: pixels k and k + 2 in lo, k + 1 and k + 3 in hi.
            const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), weights);
            const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), weights);
            _mm256_store_si256(reinterpret_cast<__m256i*>(indices + size_t(k) * 4),
                               _mm256_subs_epu16(_mm256_packus_epi32(floatBits(lo), floatBits(hi)), bias));
            // Alpha of k, k + 1, k + 2, k + 3 in the low half.
            const __m256i a = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi32(lo, hi), alphaOrder);
            const __m128i rounded = _mm_srli_epi32(_mm256_castsi256_si128(_mm256_add_epi32(a, half)), kGammaFractionBits);
            _mm_store_si128(reinterpret_cast<__m128i*>(alpha + k), _mm_or_si128(_mm_slli_epi32(rounded, 24), opaqueWords));
        }
        lookUpWords(indices, alpha, m, table, out + size_t(k0) * 4);
    }
    generalPixels(top + size_t(whole) * 4, bottom + size_t(whole) * 4, fy, n - whole, table, opaque,
                  out + size_t(whole) * 4);
}

// Pixels k and k + 1 of avx2Pairs, b g r a each.
JX_AVX2 inline __m256i avx2PairPixels(const uint8_t* row, const int32_t* pairX, const int16_t* weights, uint32_t k,
                                      __m256i spread, __m256i alpha) {
    const __m128i t0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(pairX[k]) * 4));
    const __m128i t1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(pairX[k + 1]) * 4));
    const __m256i t = _mm256_or_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(t0), t1, 1), alpha);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + size_t(k) * 8));
    return _mm256_srli_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(t, spread), w), 1);
}

// Four pixels at a time: two texel pairs per register, spread to 16-bit lanes by one shuffle.
JX_AVX2 void avx2Pairs(const uint8_t* row, const int32_t* pairX, const int16_t* weights, uint32_t n, RowTexels kind,
                       int16_t* out) {
    // b0 b1 g0 g1 r0 r1 a0 a1 from the pair's bytes (red and blue swapped for R G B A bytes).
    const bool swap = kind == RowTexels::Rgba;
    const int8_t b = swap ? 2 : 0, r = swap ? 0 : 2, z = -1;
    const __m256i spread = _mm256_setr_epi8(b, z, int8_t(b + 4), z, 1, z, 5, z, r, z, int8_t(r + 4), z, 3, z, 7, z,  //
                                            b, z, int8_t(b + 4), z, 1, z, 5, z, r, z, int8_t(r + 4), z, 3, z, 7, z);
    const __m256i alpha = _mm256_set1_epi32(kind == RowTexels::Xrgb ? int32_t(0xFF000000u) : 0);
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {  // packed as k, k + 2, k + 1, k + 3
        const __m256i low = avx2PairPixels(row, pairX, weights, k, spread, alpha);
        const __m256i high = avx2PairPixels(row, pairX, weights, k + 2, spread, alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(k) * 4),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8));
    }
    generalPairs(row, pairX + k, weights + size_t(k) * 8, n - k, kind, out + size_t(k) * 4);
}

bool runs(GammaRowPath path) {
    return path != GammaRowPath::Avx2 || __builtin_cpu_supports("avx2");
}

GammaRowPath fastest() {
    return runs(GammaRowPath::Avx2) ? GammaRowPath::Avx2 : GammaRowPath::Sse2;
}

#else

bool runs(GammaRowPath path) { return path == GammaRowPath::General; }
GammaRowPath fastest() { return GammaRowPath::General; }

#endif  // __SSE2__

std::atomic<GammaRowPath>& chosen() {
    static std::atomic<GammaRowPath> path{fastest()};
    return path;
}

}  // namespace

void gammaPixels(const int16_t* top, const int16_t* bottom, int32_t fy, uint32_t n, const uint32_t* table,
                 uint32_t opaque, uint8_t* out) {
    switch (chosen().load(std::memory_order_relaxed)) {
#if defined(__SSE2__)
        case GammaRowPath::Avx2: return avx2Pixels(top, bottom, fy, n, table, opaque, out);
        case GammaRowPath::Sse2: return sse2Pixels(top, bottom, fy, n, table, opaque, out);
#endif
        default: return generalPixels(top, bottom, fy, n, table, opaque, out);
    }
}

void filterPairs(const uint8_t* row, const int32_t* pairX, const int16_t* weights, uint32_t n, RowTexels kind,
                 int16_t* out) {
    switch (chosen().load(std::memory_order_relaxed)) {
#if defined(__SSE2__)
        case GammaRowPath::Avx2: return avx2Pairs(row, pairX, weights, n, kind, out);
        case GammaRowPath::Sse2: return sse2Pairs(row, pairX, weights, n, kind, out);
#endif
        default: return generalPairs(row, pairX, weights, n, kind, out);
    }
}

GammaRowPath gammaRowPath() {
    return chosen().load(std::memory_order_relaxed);
}

bool forceGammaRowPath(GammaRowPath path) {
    if (!runs(path)) return false;
    chosen().store(path, std::memory_order_relaxed);
    return true;
}

void resetGammaRowPath() {
    chosen().store(fastest(), std::memory_order_relaxed);
}

}  // namespace gpu::raster
