// Kernels of the gamma row pass. Each pixel's channels are dot products of its two rows' lanes
// and the weights (pmaddwd), turned into table indices through their float's bits (exact: the
// values stay below 2^24). The general kernel does so one channel at a time. The SSE2 and AVX2
// kernels write a run of pixels' indices (16-bit) and alpha words to a buffer with vector
// instructions, then read the tables with scalar loads: gathers were slower than scalar loads on
// the processors measured. The AVX-512 kernel looks the bytes up by byte permutes of the octaves'
// tables instead. All compute the same indices, so their words are the same. The pair filters along x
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
    appendGammaOctaves(table);
}

void appendGammaOctaves(std::vector<uint32_t>& table) {
    table.resize(size_t(kGammaTableSize) * 3 + kGammaOctaveWords);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(table.data() + size_t(kGammaTableSize) * 3);
    for (uint32_t i = 0; i < kGammaOctaves * 256; ++i)
        bytes[i] = uint8_t(table[(kGammaFirstOctave << kGammaMantissaBits) + i]);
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

// The vector kernels run over groups of FlatPixels::kGroup pixels: every group of the row, or
// those listed. Whole groups go kBatch at a time through the index buffer; a row's last group may
// be shorter.
constexpr uint32_t kGroupPixels = FlatPixels::kGroup;
constexpr uint32_t kBatch = kRun / kGroupPixels;

// Takes up to kBatch whole groups (below `whole`) from position i of the list (or of all
// groups); their count.
template <bool kListed>
inline uint32_t nextBatch(const uint32_t* groups, uint32_t count, uint32_t whole, uint32_t& i, uint32_t* batch) {
    uint32_t m = 0;
    for (; m < kBatch && i < count; ++m, ++i) {
        const uint32_t g = kListed ? groups[i] : i;
        if (g >= whole) break;
        batch[m] = g;
    }
    return m;
}

struct Sse2Weights {
    __m128i weights, opaque;
};

// Indices and alpha words of the four pixels at lane `at`.
inline void sse2Quad(const int16_t* top, const int16_t* bottom, size_t at, const Sse2Weights& w, uint16_t* indices,
                     uint32_t* alpha) {
    // Their lanes and the other row's interleaved, times the weights.
    const __m128i t01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at));
    const __m128i b01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at));
    const __m128i t23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at + 8));
    const __m128i b23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at + 8));
    const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(t01, b01), w.weights);
    const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi16(t01, b01), w.weights);
    const __m128i c = _mm_madd_epi16(_mm_unpacklo_epi16(t23, b23), w.weights);
    const __m128i d = _mm_madd_epi16(_mm_unpackhi_epi16(t23, b23), w.weights);
    _mm_store_si128(reinterpret_cast<__m128i*>(indices), indexPair(a, b));
    _mm_store_si128(reinterpret_cast<__m128i*>(indices + 8), indexPair(c, d));
    const __m128i ab = _mm_unpackhi_epi32(a, b), cd = _mm_unpackhi_epi32(c, d);  // alpha in lanes 2, 3
    _mm_store_si128(reinterpret_cast<__m128i*>(alpha), _mm_or_si128(alphaWords(_mm_unpackhi_epi64(ab, cd)), w.opaque));
}

// The groups through `quad` (indices and alpha words of four pixels) and the lookups, for the
// kernel of each instruction set.
template <bool kListed, class Weights, void (*kQuad)(const int16_t*, const int16_t*, size_t, const Weights&, uint16_t*,
                                                      uint32_t*)>
__attribute__((always_inline)) inline void runGroups(const int16_t* top, const int16_t* bottom, int32_t fy,
                                                     const uint32_t* groups, uint32_t count, uint32_t n,
                                                     const Weights w, const uint32_t* table, uint32_t opaque,
                                                     uint8_t* out) {
    alignas(32) uint16_t indices[kRun * 4];
    alignas(32) uint32_t alpha[kRun];
    const uint32_t whole = n / kGroupPixels;
    uint32_t i = 0, batch[kBatch];
    while (const uint32_t m = nextBatch<kListed>(groups, count, whole, i, batch)) {
        for (uint32_t j = 0; j < m; ++j)
            for (uint32_t q = 0; q < kGroupPixels; q += 4)
                kQuad(top, bottom, size_t(batch[j] * kGroupPixels + q) * 4, w, indices + (j * kGroupPixels + q) * 4,
                      alpha + j * kGroupPixels + q);
        for (uint32_t j = 0; j < m; ++j)  // a constant count: the loop unrolls
            lookUpWords(indices + j * kGroupPixels * 4, alpha + j * kGroupPixels, kGroupPixels, table,
                        out + size_t(batch[j]) * kGroupPixels * 4);
    }
    if (i == count) return;
    // The short last group: its quads, then pixel by pixel.
    const uint32_t k0 = whole * kGroupPixels, quads = (n - k0) & ~3u;
    for (uint32_t q = 0; q < quads; q += 4) kQuad(top, bottom, size_t(k0 + q) * 4, w, indices + q * 4, alpha + q);
    lookUpWords(indices, alpha, quads, table, out + size_t(k0) * 4);
    const size_t rest = size_t(k0 + quads) * 4;
    generalPixels(top + rest, bottom + rest, fy, n - k0 - quads, table, opaque, out + rest);
}

template <bool kListed>
void sse2Groups(const int16_t* top, const int16_t* bottom, int32_t fy, const uint32_t* groups, uint32_t count,
                uint32_t n, const uint32_t* table, uint32_t opaque, uint8_t* out) {
    const Sse2Weights w{_mm_set1_epi32(fy << 16 | (256 - fy)), _mm_set1_epi32(int32_t(opaque))};
    runGroups<kListed, Sse2Weights, sse2Quad>(top, bottom, fy, groups, count, n, w, table, opaque, out);
}

#define JX_AVX2 __attribute__((target("avx2")))

// The top bits of the lanes' floats.
JX_AVX2 inline __m256i floatBits(__m256i c) {
    return _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(c)), 23 - kGammaMantissaBits);
}

// Clears the upper halves of the vector registers for the SSE code after an AVX2 kernel: left
// set (as by a tail call to a general kernel, which the compiler makes without clearing them)
// they slow every SSE instruction that follows.
JX_AVX2 inline void avx2Done() { _mm256_zeroupper(); }

struct Avx2Weights {
    __m256i weights, bias, half, alphaOrder;
    __m128i opaque;
};

JX_AVX2 inline void avx2Quad(const int16_t* top, const int16_t* bottom, size_t at, const Avx2Weights& w,
                             uint16_t* indices, uint32_t* alpha) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + at));
    // Per 128-bit lane: pixels 0 and 2 in lo, 1 and 3 in hi.
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), w.weights);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), w.weights);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices),
                       _mm256_subs_epu16(_mm256_packus_epi32(floatBits(lo), floatBits(hi)), w.bias));
    // Alpha of 0, 1, 2, 3 in the low half.
    const __m256i a = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi32(lo, hi), w.alphaOrder);
    const __m128i rounded = _mm_srli_epi32(_mm256_castsi256_si128(_mm256_add_epi32(a, w.half)), kGammaFractionBits);
    _mm_store_si128(reinterpret_cast<__m128i*>(alpha), _mm_or_si128(_mm_slli_epi32(rounded, 24), w.opaque));
}

template <bool kListed>
JX_AVX2 void avx2Groups(const int16_t* top, const int16_t* bottom, int32_t fy, const uint32_t* groups, uint32_t count,
                        uint32_t n, const uint32_t* table, uint32_t opaque, uint8_t* out) {
    const Avx2Weights w{_mm256_set1_epi32(fy << 16 | (256 - fy)), _mm256_set1_epi16(int16_t(127 << kGammaMantissaBits)),
                        _mm256_set1_epi32(1 << (kGammaFractionBits - 1)), _mm256_set_epi32(7, 6, 3, 2, 7, 6, 3, 2),
                        _mm_set1_epi32(int32_t(opaque))};
    runGroups<kListed, Avx2Weights, avx2Quad>(top, bottom, fy, groups, count, n, w, table, opaque, out);
    avx2Done();
}

#define JX_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

// GCC 12's AVX-512 intrinsics start from undefined registers, which -Wuninitialized reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The AVX-512 kernel: two groups of 8 pixels at a time (a group's lanes fill a register). Each
// lane's table index as 16 bits (octave << 8 | mantissa), its two bytes gathered across both
// groups by byte permutes, then the bytes looked up from the octaves' 256-byte tables by
// two-register byte permutes, one octave after the other. Lanes below 2 take entry 0; lanes in
// octaves 1 .. 14 (rare: values between 2 and 2^15) are looked up one by one.
struct Avx512Weights {
    __m512i weights, half, evenBytes, oddBytes, opaque;
    uint8_t zeroByte;
    const uint8_t* octaves;
    const uint32_t* table;
};

// A group's lanes: the table index bits (exponent << 8 | mantissa) and the lanes rounded to
// bytes (alpha), both 16-bit in pixel order.
template <bool kAlpha>
JX_AVX512 __attribute__((always_inline)) inline void avx512Group(const int16_t* top, const int16_t* bottom, uint32_t g,
                                                                const Avx512Weights& w, __m512i& index,
                                                                __m512i& rounded) {
    const __m512i t = _mm512_loadu_si512(top + size_t(g) * 32), b = _mm512_loadu_si512(bottom + size_t(g) * 32);
    // Per 128-bit lane: pixel 2j's channels in lo, pixel 2j + 1's in hi; packing restores the order.
    const __m512i lo = _mm512_madd_epi16(_mm512_unpacklo_epi16(t, b), w.weights);
    const __m512i hi = _mm512_madd_epi16(_mm512_unpackhi_epi16(t, b), w.weights);
    const __m512i loBits = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(lo)), 23 - kGammaMantissaBits);
    const __m512i hiBits = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(hi)), 23 - kGammaMantissaBits);
    index = _mm512_packus_epi32(loBits, hiBits);
    if constexpr (kAlpha)
        rounded = _mm512_packus_epi32(_mm512_srli_epi32(_mm512_add_epi32(lo, w.half), kGammaFractionBits),
                                      _mm512_srli_epi32(_mm512_add_epi32(hi, w.half), kGammaFractionBits));
}

// Groups a and b (a again for one group alone) to their words. Without kAlpha (an opaque target)
// alpha is the opaque bits' alone.
template <bool kAlpha>
JX_AVX512 __attribute__((always_inline)) inline void avx512Pair(const int16_t* top, const int16_t* bottom, uint32_t a, uint32_t b,
                                 const Avx512Weights& w, uint8_t* out) {
    __m512i indexA, roundedA = _mm512_setzero_si512(), indexB, roundedB = _mm512_setzero_si512();
    avx512Group<kAlpha>(top, bottom, a, w, indexA, roundedA);
    avx512Group<kAlpha>(top, bottom, b, w, indexB, roundedB);
    const __m512i mantissa = _mm512_permutex2var_epi8(indexA, w.evenBytes, indexB);
    const __m512i exponent = _mm512_permutex2var_epi8(indexA, w.oddBytes, indexB);
    const __mmask64 high = _mm512_movepi8_mask(mantissa);
    // Each octave's bytes where the lanes are in it (zero elsewhere), or'ed as a tree.
    __m512i found[kGammaOctaves];
#pragma GCC unroll 8
    for (uint32_t k = 0; k < kGammaOctaves; ++k) {
        const __mmask64 in = _mm512_cmpeq_epi8_mask(exponent, _mm512_set1_epi8(char(127 + kGammaFirstOctave + k)));
        const uint8_t* octave = w.octaves + size_t(k) * 256;
        const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(octave), mantissa, _mm512_loadu_si512(octave + 64));
        const __m512i top128 =
            _mm512_permutex2var_epi8(_mm512_loadu_si512(octave + 128), mantissa, _mm512_loadu_si512(octave + 192));
        found[k] = _mm512_maskz_mov_epi8(in, _mm512_mask_blend_epi8(high, low, top128));
    }
    const __mmask64 below = _mm512_cmp_epu8_mask(exponent, _mm512_set1_epi8(char(128)), _MM_CMPINT_LT);
    __m512i bytes = _mm512_or_si512(
        _mm512_or_si512(_mm512_or_si512(found[0], found[1]), _mm512_or_si512(found[2], found[3])),
        _mm512_or_si512(_mm512_or_si512(found[4], found[5]), _mm512_or_si512(found[6], found[7])));
    bytes = _mm512_mask_mov_epi8(bytes, below, _mm512_set1_epi8(char(w.zeroByte)));
    constexpr uint64_t kChannels = 0x7777777777777777ull;  // b g r of each pixel
    const __mmask64 rare = _mm512_cmp_epu8_mask(exponent, _mm512_set1_epi8(char(128)), _MM_CMPINT_NLT) &
                           _mm512_cmp_epu8_mask(exponent, _mm512_set1_epi8(char(127 + kGammaFirstOctave)), _MM_CMPINT_LT) &
                           kChannels;
    if (rare) {
        alignas(64) uint8_t b8[64], e8[64], m8[64];
        _mm512_store_si512(b8, bytes);
        _mm512_store_si512(e8, exponent);
        _mm512_store_si512(m8, mantissa);
        for (uint64_t r = rare; r; r &= r - 1) {
            const uint32_t i = uint32_t(__builtin_ctzll(r));
            b8[i] = uint8_t(w.table[(uint32_t(e8[i]) - 127) << kGammaMantissaBits | m8[i]]);
        }
        bytes = _mm512_load_si512(b8);
    }
    __m512i words;
    if constexpr (kAlpha)
        words = _mm512_or_si512(
            _mm512_mask_blend_epi8(~kChannels, bytes, _mm512_permutex2var_epi8(roundedA, w.evenBytes, roundedB)),
            w.opaque);
    else
        words = _mm512_or_si512(_mm512_maskz_mov_epi8(kChannels, bytes), w.opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(a) * 32), _mm512_castsi512_si256(words));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(b) * 32), _mm512_extracti64x4_epi64(words, 1));
}

// The whole groups (listed or all) by pairs; the short last group if there is one, else ~0.
template <bool kListed, bool kAlpha>
JX_AVX512 uint32_t avx512Pairs(const int16_t* top, const int16_t* bottom, const uint32_t* groups, uint32_t count,
                               uint32_t n, const Avx512Weights& w, uint8_t* out) {
    const uint32_t whole = n / kGroupPixels;
    uint32_t pending = ~0u, tail = ~0u;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t g = kListed ? groups[i] : i;
        if (g >= whole) {
            tail = g;
        } else if (pending == ~0u) {
            pending = g;
        } else {
            avx512Pair<kAlpha>(top, bottom, pending, g, w, out);
            pending = ~0u;
        }
    }
    if (pending != ~0u) avx512Pair<kAlpha>(top, bottom, pending, pending, w, out);
    return tail;
}

template <bool kListed>
JX_AVX512 void avx512Groups(const int16_t* top, const int16_t* bottom, int32_t fy, const uint32_t* groups,
                            uint32_t count, uint32_t n, const uint32_t* table, uint32_t opaque, uint8_t* out) {
    alignas(64) uint8_t even[64], odd[64];
    for (uint32_t i = 0; i < 64; ++i) {
        even[i] = uint8_t(i < 32 ? 2 * i : 64 + 2 * (i - 32));
        odd[i] = uint8_t(even[i] + 1);
    }
    const Avx512Weights w{_mm512_set1_epi32(fy << 16 | (256 - fy)),
                          _mm512_set1_epi32(1 << (kGammaFractionBits - 1)),
                          _mm512_load_si512(even),
                          _mm512_load_si512(odd),
                          _mm512_set1_epi32(int32_t(opaque)),
                          uint8_t(table[0]),
                          reinterpret_cast<const uint8_t*>(table + size_t(kGammaTableSize) * 3),
                          table};
    // With every alpha bit opaque, alpha is the opaque bits whatever the lanes.
    const uint32_t tail = opaque >> 24 == 0xFF ? avx512Pairs<kListed, false>(top, bottom, groups, count, n, w, out)
                                               : avx512Pairs<kListed, true>(top, bottom, groups, count, n, w, out);
    _mm256_zeroupper();
    if (tail != ~0u) avx2Groups<true>(top, bottom, fy, &tail, 1, n, table, opaque, out);
}

// Texels through a 256-byte table (one curve for blue, green and red), alpha kept (255 for X8R8G8B8
// texels) and or'ed with `opaque`: sixteen texels a register, the lookups by byte permutes. With
// stream, the whole 64-byte lines of `out` are written by non-temporal stores.
JX_AVX512 void avx512MapTexels(const uint8_t* texels, uint32_t count, const uint8_t* byteOf, RowTexels kind,
                               uint32_t opaque, uint32_t* out, bool stream) {
    const __m512i t0 = _mm512_loadu_si512(byteOf), t1 = _mm512_loadu_si512(byteOf + 64);
    const __m512i t2 = _mm512_loadu_si512(byteOf + 128), t3 = _mm512_loadu_si512(byteOf + 192);
    const __m512i swap = _mm512_set4_epi32(0x0F0C0D0E, 0x0B08090A, 0x07040506, 0x03000102);  // R G B A to B G R A
    const __m512i orBits = _mm512_set1_epi32(int32_t(opaque | (kind == RowTexels::Xrgb ? 0xFF000000u : 0)));
    constexpr uint64_t kAlpha = 0x8888888888888888ull;
    // Texels [from, from + n), n at most 16; streamed when whole and at a line's start.
    auto group = [&](uint32_t from, uint32_t n) JX_AVX512 {
        const __mmask64 in = n >= 16 ? ~__mmask64(0) : (__mmask64(1) << (4 * n)) - 1;
        __m512i x = _mm512_maskz_loadu_epi8(in, texels + size_t(from) * 4);
        if (kind == RowTexels::Rgba) x = _mm512_shuffle_epi8(x, swap);
        const __m512i low = _mm512_permutex2var_epi8(t0, x, t1), high = _mm512_permutex2var_epi8(t2, x, t3);
        const __m512i looked = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
        const __m512i words = _mm512_or_si512(_mm512_mask_blend_epi8(kAlpha, looked, x), orBits);
        if (stream && n == 16)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + from), words);
        else
            _mm512_mask_storeu_epi8(out + from, in, words);
    };
    uint32_t i = 0;
    if (stream) {
        // Up to the first line of `out` (its words lie at multiples of four bytes).
        const uint32_t head = uint32_t((64 - (reinterpret_cast<uintptr_t>(out) & 63)) & 63) / 4;
        if (head) group(0, std::min(head, count));
        i = std::min(head, count);
    }
    for (; i < count; i += 16) group(i, std::min(16u, count - i));
    _mm256_zeroupper();
}

#pragma GCC diagnostic pop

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
    avx2Done();
}


// Flat groups' words from their texel row mapped: a group by one permutation where its pixels
// read at most eight texels, else one by one.
JX_AVX2 void avx2CopyGroups(const uint32_t* words, const int32_t* pairX, const int32_t* first, const int32_t* offset,
                            const uint8_t* narrow, const uint32_t* groups, uint32_t count, uint32_t n, uint8_t* out) {
    static_assert(FlatPixels::kGroup == 8);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t g = groups[i], k0 = g * FlatPixels::kGroup;
        if (narrow[g]) {
            const __m256i texels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + first[g]));
            const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + k0));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(k0) * 4), _mm256_permutevar8x32_epi32(texels, at));
            continue;
        }
        for (uint32_t k = k0, end = std::min(n, k0 + FlatPixels::kGroup); k < end; ++k)
            std::memcpy(out + size_t(k) * 4, words + pairX[k], 4);
    }
}

// Bit x of `bits`: the block of columns x, x + 1 of the two rows is not one texel (the last
// column has no block); only the bits of `used` count.
void roughBlocks(const uint8_t* top, const uint8_t* bottom, uint32_t width, uint32_t used, uint64_t* bits) {
    const __m128i usedBits = _mm_set1_epi32(int32_t(used));
    std::memset(bits, 0, (size_t(width) / 64 + 1) * 8);
    uint32_t x = 0;
    uint64_t word = 0;
    for (; x + 4 < width; x += 4) {  // texels x .. x + 4 are in the row
        auto load = [&](const uint8_t* row, uint32_t at) {
            return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(at) * 4)), usedBits);
        };
        const __m128i t = load(top, x), b = load(bottom, x);
        const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(t, load(top, x + 1)), _mm_cmpeq_epi32(b, load(bottom, x + 1))),
                                           _mm_cmpeq_epi32(t, b));
        word |= uint64_t(~_mm_movemask_ps(_mm_castsi128_ps(same)) & 0xF) << (x & 63);
        if ((x & 63) == 60) {
            bits[x >> 6] = word;
            word = 0;
        }
    }
    bits[x >> 6] |= word;
    for (; x + 1 < width; ++x) {
        uint32_t t[2], b[2];
        std::memcpy(t, top + size_t(x) * 4, 8);
        std::memcpy(b, bottom + size_t(x) * 4, 8);
        for (uint32_t* word : {t, t + 1, b, b + 1}) *word &= used;
        if (t[0] != t[1] || b[0] != b[1] || t[0] != b[0]) bits[x >> 6] |= uint64_t(1) << (x & 63);
    }
    if (width) bits[(width - 1) >> 6] |= uint64_t(1) << ((width - 1) & 63);
}

bool runs(GammaRowPath path) {
    if (path == GammaRowPath::Avx512)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return path != GammaRowPath::Avx2 || __builtin_cpu_supports("avx2");
}

GammaRowPath fastest() {
    if (runs(GammaRowPath::Avx512)) return GammaRowPath::Avx512;
    return runs(GammaRowPath::Avx2) ? GammaRowPath::Avx2 : GammaRowPath::Sse2;
}

#else

void roughBlocks(const uint8_t*, const uint8_t*, uint32_t width, uint32_t, uint64_t* bits) {
    std::memset(bits, 0xFF, (size_t(width) / 64 + 1) * 8);
}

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
    const uint32_t groups = (n + FlatPixels::kGroup - 1) / FlatPixels::kGroup;
    switch (chosen().load(std::memory_order_relaxed)) {
#if defined(__SSE2__)
        case GammaRowPath::Avx512: return avx512Groups<false>(top, bottom, fy, nullptr, groups, n, table, opaque, out);
        case GammaRowPath::Avx2: return avx2Groups<false>(top, bottom, fy, nullptr, groups, n, table, opaque, out);
        case GammaRowPath::Sse2: return sse2Groups<false>(top, bottom, fy, nullptr, groups, n, table, opaque, out);
#endif
        default: return generalPixels(top, bottom, fy, n, table, opaque, out);
    }
}

void gammaGroups(const int16_t* top, const int16_t* bottom, int32_t fy, const uint32_t* groups, uint32_t count,
                 uint32_t n, const uint32_t* table, uint32_t opaque, uint8_t* out) {
    switch (chosen().load(std::memory_order_relaxed)) {
#if defined(__SSE2__)
        case GammaRowPath::Avx512: return avx512Groups<true>(top, bottom, fy, groups, count, n, table, opaque, out);
        case GammaRowPath::Avx2: return avx2Groups<true>(top, bottom, fy, groups, count, n, table, opaque, out);
        case GammaRowPath::Sse2: return sse2Groups<true>(top, bottom, fy, groups, count, n, table, opaque, out);
#endif
        default:
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t k0 = groups[i] * FlatPixels::kGroup;
                const size_t at = size_t(k0) * 4;
                generalPixels(top + at, bottom + at, fy, std::min(FlatPixels::kGroup, n - k0), table, opaque, out + at);
            }
    }
}

void filterPairs(const uint8_t* row, const int32_t* pairX, const int16_t* weights, uint32_t n, RowTexels kind,
                 int16_t* out) {
    switch (chosen().load(std::memory_order_relaxed)) {
#if defined(__SSE2__)
        case GammaRowPath::Avx512:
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

namespace {

template <RowTexels kKind>
void mapTexels(const uint8_t* row, int32_t from, int32_t to, const uint32_t (*byteWords)[256], uint32_t opaque,
               uint32_t* out) {
    for (int32_t x = from; x < to; ++x) {
        const uint32_t t = argbTexel<kKind>(row, x);
        out[x] = byteWords[0][t & 0xFF] | byteWords[1][t >> 8 & 0xFF] | byteWords[2][t >> 16 & 0xFF] |
                 (t & 0xFF000000u) | opaque;
    }
}

}  // namespace

void FlatPixels::setColumns(const int32_t* pairX, uint32_t n, uint32_t width) {
    n_ = n;
    width_ = width;
    pairX_.assign(pairX, pairX + n);
    const uint32_t groups = (n + kGroup - 1) / kGroup;
    first_.resize(groups);
    last_.resize(groups);
    narrow_.resize(groups);
    flatGroups_.resize(groups);
    roughGroups_.resize(groups);
    roughWord_.resize(groups);
    roughMasks_.resize(size_t(groups) * 2);
    offset_.assign(size_t(groups) * kGroup, 0);
    // rough_: the bits of the blocks, then a word of ones and one of zeros.
    const uint32_t words = width / 64 + 1;
    rough_.assign(words + 2, 0);
    rough_[words] = ~uint64_t(0);
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t k0 = g * kGroup, k1 = std::min(n, k0 + kGroup);
        const auto [lo, hi] = std::minmax_element(pairX + k0, pairX + k1);
        first_[g] = *lo;
        last_[g] = *hi;
        narrow_[g] = k1 - k0 == kGroup && *hi - *lo < 8;
        for (uint32_t k = k0; k < k1; ++k) offset_[k] = pairX[k] - *lo;
        // Masks of blocks lo .. hi in words w and w + 1; a group wider than a word is taken as
        // rough (the word of ones).
        const uint32_t w = uint32_t(*lo) >> 6, a = uint32_t(*lo) & 63, b = uint32_t(*hi) - w * 64;
        const bool wide = b >= 128;
        roughWord_[g] = wide ? words : w;
        roughMasks_[2 * g] = wide ? ~uint64_t(0) : (~uint64_t(0) << a) & (b < 64 ? ~uint64_t(0) >> (63 - b) : ~uint64_t(0));
        roughMasks_[2 * g + 1] = wide || b < 64 ? 0 : ~uint64_t(0) >> (127 - b);
    }
    roughY_[0] = roughY_[1] = -1;
    mapped_ = false;
    words_.assign(size_t(width) + 8, 0);
    table_ = nullptr;
}

bool FlatPixels::chooseWords(RowTexels kind, const uint32_t* table, uint32_t opaque) {
    if (table == table_ && opaque == opaque_ && kind == kind_) return false;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t v = 0; v < 256; ++v)
            byteWords_[c][v] = table[c * kGammaTableSize + gammaIndex(v << kGammaFractionBits)];
    for (uint32_t v = 0; v < 256; ++v) byteOf_[v] = uint8_t(byteWords_[0][v]);
    table_ = table;
    opaque_ = opaque;
    kind_ = kind;
    return true;
}

void mapTexelBytes(const uint8_t* texels, uint32_t count, const uint8_t* byteOf, RowTexels kind, uint32_t opaque,
                   uint32_t* out, bool stream) {
#if defined(__SSE2__)
    avx512MapTexels(texels, count, byteOf, kind, opaque, out, stream);
#else
    (void)texels, (void)count, (void)byteOf, (void)kind, (void)opaque, (void)out, (void)stream;
#endif
}

void FlatPixels::mapTexelsOf(const uint8_t* row, RowTexels kind, int32_t from, int32_t to) {
#if defined(__SSE2__)
    if (gammaRowPath() == GammaRowPath::Avx512)
        return avx512MapTexels(row + size_t(from) * 4, uint32_t(to - from), byteOf_, kind, opaque_, words_.data() + from,
                               false);
#endif
    switch (kind) {
        case RowTexels::Xrgb: return mapTexels<RowTexels::Xrgb>(row, from, to, byteWords_, opaque_, words_.data());
        case RowTexels::Rgba: return mapTexels<RowTexels::Rgba>(row, from, to, byteWords_, opaque_, words_.data());
        default: return mapTexels<RowTexels::Argb>(row, from, to, byteWords_, opaque_, words_.data());
    }
}

void FlatPixels::mapGroups(const uint8_t* row, RowTexels kind) {
    if (flatCount_ && gammaRowPath() == GammaRowPath::Avx512) {
        // Sixteen texels at a time: the whole span of the flat groups at once (mirrored rows
        // run right to left).
        int32_t from = first_[flatGroups_[0]], to = last_[flatGroups_[0]] + 1;
        for (uint32_t i = 1; i < flatCount_; ++i) {
            from = std::min(from, first_[flatGroups_[i]]);
            to = std::max(to, last_[flatGroups_[i]] + 1);
        }
        return mapTexelsOf(row, kind, from, to);
    }
    int32_t doneFrom = 0, doneTo = 0;  // texels mapped by the last groups
    for (uint32_t i = 0; i < flatCount_; ++i) {
        const uint32_t g = flatGroups_[i];
        const int32_t from = first_[g], to = last_[g] + 1;
        if (from >= doneFrom && from < doneTo) {
            if (to > doneTo) mapTexelsOf(row, kind, doneTo, to);
            doneTo = std::max(doneTo, to);
        } else {
            mapTexelsOf(row, kind, from, to);
            doneFrom = from;
            doneTo = to;
        }
    }
}

void FlatPixels::write(const uint8_t* top, int32_t y0, const uint8_t* bottom, int32_t y1, RowTexels kind,
                       const uint32_t* table, uint32_t opaque, uint8_t* out, std::vector<uint32_t>& left) {
    left.clear();
    const GammaRowPath path = gammaRowPath();
    const uint32_t groups = uint32_t(first_.size());
    if (path == GammaRowPath::General) {
        left.resize(groups);
        for (uint32_t g = 0; g < groups; ++g) left[g] = g;
        return;
    }
    if (y0 != roughY_[0] || y1 != roughY_[1]) {  // the groups depend on the texel rows alone
        roughBlocks(top, bottom, width_, kind == RowTexels::Xrgb ? 0x00FFFFFFu : ~0u, rough_.data());
        roughY_[0] = y0;
        roughY_[1] = y1;
        // The lists, without a branch on the groups' sorts.
        uint32_t roughCount = 0, flatCount = 0;  // locals: the lists' stores cannot alias them
        uint32_t* roughGroups = roughGroups_.data();
        uint32_t* flatGroups = flatGroups_.data();
        const uint64_t* bitWords = rough_.data();
        const uint32_t* words = roughWord_.data();
        const uint64_t* masks = roughMasks_.data();
        for (uint32_t g = 0; g < groups; ++g) {
            const uint64_t* bits = bitWords + words[g];
            const bool rough = ((bits[0] & masks[2 * g]) | (bits[1] & masks[2 * g + 1])) != 0;
            roughGroups[roughCount] = g;
            flatGroups[flatCount] = g;
            roughCount += rough;
            flatCount += !rough;
        }
        roughCount_ = roughCount;
        flatCount_ = flatCount;
        const uint32_t last = groups - 1;  // may be short
        flatPixels_ = flatCount_ * kGroup - (flatCount_ && flatGroups_[flatCount_ - 1] == last ? groups * kGroup - n_ : 0);
        mapped_ = false;
    }
    left.assign(roughGroups_.begin(), roughGroups_.begin() + roughCount_);
    if (!flatCount_) return;
    if (chooseWords(kind, table, opaque) || !mapped_) {
        mapGroups(top, kind);
        mapped_ = true;
    }
    written += flatPixels_;
#if defined(__SSE2__)
    if (path == GammaRowPath::Avx2 || path == GammaRowPath::Avx512)
        return avx2CopyGroups(words_.data(), pairX_.data(), first_.data(), offset_.data(), narrow_.data(),
                              flatGroups_.data(), flatCount_, n_, out);
#endif
    for (uint32_t i = 0; i < flatCount_; ++i)
        for (uint32_t k = flatGroups_[i] * kGroup, end = std::min(n_, k + kGroup); k < end; ++k)
            std::memcpy(out + size_t(k) * 4, words_.data() + pairX_[k], 4);
}

}  // namespace gpu::raster
