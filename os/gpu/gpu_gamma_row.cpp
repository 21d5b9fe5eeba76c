// Kernels of the gamma row pass. The general kernel writes rgb bytes one at a time from 16-bit
// lanes stored to memory; the SSE2 kernel takes each pixel's four lanes as one 64-bit word and
// writes whole words; the AVX2 kernel weights four pixels at once, then does as the SSE2 one.
// All three compute the same indices, so their words are the same. (Gathers from the table were
// slower than 64-bit words on the processors measured.)
#include "os/gpu/gpu_gamma_row.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu::raster {

#if defined(__SSE2__)

namespace {

inline __m128i weighted(const uint16_t* filtered, const int32_t* offset, const uint16_t* weights, uint32_t k) {
    const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + offset[k]));
    return _mm_mullo_epi16(texels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + size_t(k) * 8)));
}

// Two weighted pixels summed: pixel a's 8.8 values in the low half, b's in the high half.
inline __m128i sum2(__m128i a, __m128i b) {
    return _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

void generalPixels(const uint16_t* filtered, const int32_t* offset, const uint16_t* weights, uint32_t n,
                   const uint8_t* table, uint32_t opaque, uint8_t* out) {
    // Four pixels at a time: their 8.8 values (b g r a per pixel) go to lanes; alpha is rounded
    // in place and written with the words, then rgb bytes are written from the table.
    const __m128i half = _mm_set1_epi16(128);
    const __m128i alphaBits = _mm_set1_epi32(int32_t(0xFF000000u)), opaqueWords = _mm_set1_epi32(int32_t(opaque));
    auto alphaWords = [&](__m128i lo, __m128i hi) {
        const __m128i alpha = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, half), 8),
                                               _mm_srli_epi16(_mm_add_epi16(hi, half), 8));
        return _mm_or_si128(_mm_and_si128(alpha, alphaBits), opaqueWords);
    };
    auto pair = [&](uint32_t k) { return weighted(filtered, offset, weights, k); };
    alignas(16) uint16_t lanes[16];
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i lo = sum2(pair(k), pair(k + 1)), hi = sum2(pair(k + 2), pair(k + 3));
        uint8_t* p = out + size_t(k) * 4;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), alphaWords(lo, hi));
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), hi);
        for (int j = 0; j < 16; ++j)
            if ((j & 3) != 3) p[j] = table[lanes[j]];
    }
    if (k < n) {
        const uint32_t rest = n - k;
        __m128i l[4];
        for (uint32_t j = 0; j < 4; ++j) l[j] = pair(k + std::min(j, rest - 1));
        const __m128i lo = sum2(l[0], l[1]), hi = sum2(l[2], l[3]);
        alignas(16) uint8_t words[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), alphaWords(lo, hi));
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), hi);
        for (int j = 0; j < 16; ++j)
            if ((j & 3) != 3) words[j] = table[lanes[j]];
        std::memcpy(out + size_t(k) * 4, words, size_t(rest) * 4);
    }
}

// One pixel's word from its 8.8 values b g r a (low to high 16 bits).
inline uint32_t gammaWord(uint64_t x, const uint8_t* table, uint32_t opaque) {
    return uint32_t(table[x & 0xFFFF]) | uint32_t(table[(x >> 16) & 0xFFFF]) << 8 |
           uint32_t(table[(x >> 32) & 0xFFFF]) << 16 | (uint32_t((x >> 48) + 128) >> 8) << 24 | opaque;
}

void sse2Pixels(const uint16_t* filtered, const int32_t* offset, const uint16_t* weights, uint32_t n,
                const uint8_t* table, uint32_t opaque, uint8_t* out) {
    uint32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m128i s = sum2(weighted(filtered, offset, weights, k), weighted(filtered, offset, weights, k + 1));
        const uint64_t words = uint64_t(gammaWord(uint64_t(_mm_cvtsi128_si64(s)), table, opaque)) |
                               uint64_t(gammaWord(uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s))), table, opaque)) << 32;
        std::memcpy(out + size_t(k) * 4, &words, 8);
    }
    if (k < n) {
        const __m128i p = weighted(filtered, offset, weights, k);
        const uint32_t word = gammaWord(uint64_t(_mm_cvtsi128_si64(sum2(p, p))), table, opaque);
        std::memcpy(out + size_t(k) * 4, &word, 4);
    }
}

#define JX_AVX2 __attribute__((target("avx2")))

// Pixels k and k + 1's texel pairs, one per 128-bit lane.
JX_AVX2 inline __m256i texels2(const uint16_t* filtered, const int32_t* offset, uint32_t k) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + offset[k]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + offset[k + 1])), 1);
}

JX_AVX2 void avx2Pixels(const uint16_t* filtered, const int32_t* offset, const uint16_t* weights, uint32_t n,
                        const uint8_t* table, uint32_t opaque, uint8_t* out) {
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256i w01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + size_t(k) * 8));
        const __m256i w23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + size_t(k) * 8 + 16));
        const __m256i p01 = _mm256_mullo_epi16(texels2(filtered, offset, k), w01),
                      p23 = _mm256_mullo_epi16(texels2(filtered, offset, k + 2), w23);
        // Per 128-bit lane: pixel 0 and 2 low, 1 and 3 high.
        const __m256i s = _mm256_add_epi16(_mm256_unpacklo_epi64(p01, p23), _mm256_unpackhi_epi64(p01, p23));
        const __m128i s02 = _mm256_castsi256_si128(s), s13 = _mm256_extracti128_si256(s, 1);
        const uint64_t words01 = uint64_t(gammaWord(uint64_t(_mm_cvtsi128_si64(s02)), table, opaque)) |
                             uint64_t(gammaWord(uint64_t(_mm_cvtsi128_si64(s13)), table, opaque)) << 32;
        const uint64_t words23 = uint64_t(gammaWord(uint64_t(_mm_extract_epi64(s02, 1)), table, opaque)) |
                             uint64_t(gammaWord(uint64_t(_mm_extract_epi64(s13, 1)), table, opaque)) << 32;
        std::memcpy(out + size_t(k) * 4, &words01, 8);
        std::memcpy(out + size_t(k) * 4 + 8, &words23, 8);
    }
    if (k < n) sse2Pixels(filtered, offset + k, weights + size_t(k) * 8, n - k, table, opaque, out + size_t(k) * 4);
}

bool runs(GammaRowPath path) {
    return path != GammaRowPath::Avx2 || __builtin_cpu_supports("avx2");
}

GammaRowPath fastest() {
    return runs(GammaRowPath::Avx2) ? GammaRowPath::Avx2 : GammaRowPath::Sse2;
}

std::atomic<GammaRowPath>& chosen() {
    static std::atomic<GammaRowPath> path{fastest()};
    return path;
}

}  // namespace

void gammaPixels(const uint16_t* filtered, const int32_t* offset, const uint16_t* weights, uint32_t n,
                 const uint8_t* table, uint32_t opaque, uint8_t* out) {
    switch (chosen().load(std::memory_order_relaxed)) {
        case GammaRowPath::Avx2: return avx2Pixels(filtered, offset, weights, n, table, opaque, out);
        case GammaRowPath::Sse2: return sse2Pixels(filtered, offset, weights, n, table, opaque, out);
        case GammaRowPath::General: return generalPixels(filtered, offset, weights, n, table, opaque, out);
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

#endif  // __SSE2__

}  // namespace gpu::raster
