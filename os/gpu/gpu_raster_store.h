// Private to the rasteriser's sources: single pixels of A8R8G8B8 and X8R8G8B8 targets written
// from float colours, as the general write stores them (gpu_raster_pixel.cpp) and as the paths
// that write without it must; the rows of some of them, a span's stepped varyings and its depth test.
#pragma once

#include <cstdint>
#include <cstring>

namespace gpu::raster::store {

// A 32-bit word at any alignment.
inline uint32_t loadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace gpu::raster::store

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gpu::raster::store {

// A span's live and killed flags, sixteen bytes at a time, each the byte loop it stands for
// whatever the bytes hold (not only 0 and 1), the last n % 16 a byte at a time.

// The sum of bytes 0 .. n - 1: the count of a span's live pixels (as `count += live[i]` takes it).
inline uint32_t sumFlags(const uint8_t* in, uint32_t n) {
    uint32_t i = 0, sum = 0;
#if defined(__SSE2__)
    // (The sum of absolute differences from zero adds up each half's bytes.)
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                                                _mm_setzero_si128()));
    sum = uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < n; ++i) sum += in[i];
    return sum;
}

// out[i] = in[i] ? 0 : 1 (the live flags of killed ones, or back); answers the ones written.
// out and in are the same bytes or apart.
inline uint32_t zeroFlags(uint8_t* out, const uint8_t* in, uint32_t n) {
    uint32_t i = 0, ones = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), _mm_setzero_si128()), one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    ones = uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < n; ++i) {
        out[i] = in[i] ? 0 : 1;
        ones += out[i];
    }
    return ones;
}

// live[i] = live[i] && !killed[i] ? 1 : 0; answers the ones written.
inline uint32_t keepUnkilledFlags(uint8_t* live, const uint8_t* killed, uint32_t n) {
    uint32_t i = 0, ones = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i deadLive = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(live + i)), zero);
        const __m128i alive = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(killed + i)), zero);
        const __m128i v = _mm_and_si128(_mm_andnot_si128(deadLive, alive), one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(live + i), v);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
    }
    ones = uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < n; ++i) {
        live[i] = live[i] && !killed[i] ? 1 : 0;
        ones += live[i];
    }
    return ones;
}

}  // namespace gpu::raster::store

#if defined(__SSE2__)
#include <immintrin.h>

namespace gpu::raster::store {

// Rows whose words follow from their texels alone take the words of the row before where their
// texels repeat it, a stretch of kRepeatStretch texels at a time: when the stretch at `texels`
// equals the one at `before`, copies the words at `beforeWords` to `out` and answers true;
// otherwise writes nothing and answers false.
constexpr uint32_t kRepeatStretch = 16;
__attribute__((target("avx2"))) inline bool copyRepeatedStretch(const uint8_t* texels, const uint8_t* before,
                                                                const uint8_t* beforeWords, uint8_t* out) {
    __m256i same = _mm256_set1_epi32(-1);
    for (uint32_t b = 0; b < kRepeatStretch * 4; b += 32)
        same = _mm256_and_si256(same,
                                _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + b)),
                                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before + b))));
    if (_mm256_movemask_epi8(same) != -1) return false;
    for (uint32_t b = 0; b < kRepeatStretch * 4; b += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(beforeWords + b)));
    return true;
}

// A varying's four components at pixels first .. last - 1 of a span, each as the general step
// gives it: out[k] = (a0 + step x float(k)) x w[k] (w null: no x w[k]), each operation rounded
// once, one pixel at a time with SSE.
inline void varyingRow(float* out, uint32_t first, uint32_t last, __m128 a0, __m128 step, const float* w) {
    for (uint32_t k = first; k < last; ++k) {
        __m128 v = _mm_add_ps(a0, _mm_mul_ps(step, _mm_set1_ps(float(k))));
        if (w) v = _mm_mul_ps(v, _mm_set1_ps(w[k]));
        _mm_storeu_ps(out + size_t(k) * 4, v);
    }
}
// varyingRow four pixels at a time with AVX2 (two a register, the same operations lane by
// lane); answers the pixel it stopped at, fewer than four before last, for varyingRow to finish.
__attribute__((target("avx2"))) inline uint32_t varyingRowAvx2(float* out, uint32_t first, uint32_t last, __m128 a0,
                                                               __m128 step, const float* w) {
    const __m256 a = _mm256_set_m128(a0, a0), d = _mm256_set_m128(step, step);
    const __m256 four = _mm256_set1_ps(4.0f);
    const __m256i lo = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), hi = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    // (Pixel indices stay far below 2^24: each float(k) is exact, so stepping them by four is.)
    __m256 k01 = _mm256_setr_ps(float(first), float(first), float(first), float(first), float(first + 1),
                                float(first + 1), float(first + 1), float(first + 1));
    __m256 k23 = _mm256_add_ps(k01, _mm256_set1_ps(2.0f));
    uint32_t k = first;
    for (; k + 4 <= last; k += 4, k01 = _mm256_add_ps(k01, four), k23 = _mm256_add_ps(k23, four)) {
        __m256 v01 = _mm256_add_ps(a, _mm256_mul_ps(d, k01));
        __m256 v23 = _mm256_add_ps(a, _mm256_mul_ps(d, k23));
        if (w) {
            const __m256 ws = _mm256_castps128_ps256(_mm_loadu_ps(w + k));
            v01 = _mm256_mul_ps(v01, _mm256_permutevar8x32_ps(ws, lo));
            v23 = _mm256_mul_ps(v23, _mm256_permutevar8x32_ps(ws, hi));
        }
        _mm256_storeu_ps(out + size_t(k) * 4, v01);
        _mm256_storeu_ps(out + size_t(k) * 4 + 8, v23);
    }
    return k;
}

// out[k] = a + d x float(k) for k = first .. last - 1 (each operation rounded once, as the
// scalar expression), eight pixels at a time with AVX2; with `reciprocal`, out[k] =
// 1 / (a + d x float(k)). Answers the pixel it stopped at, fewer than eight before last, for the
// caller to finish. (Pixel indices stay far below 2^24: each float(k) is exact, so stepping
// them by eight is.)
__attribute__((target("avx2"))) inline uint32_t rampRowAvx2(float* out, uint32_t first, uint32_t last, float a,
                                                            float d, bool reciprocal) {
    const __m256 av = _mm256_set1_ps(a), dv = _mm256_set1_ps(d), eight = _mm256_set1_ps(8.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 kv = _mm256_add_ps(_mm256_set1_ps(float(first)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    uint32_t k = first;
    if (reciprocal)
        for (; k + 8 <= last; k += 8, kv = _mm256_add_ps(kv, eight))
            _mm256_storeu_ps(out + k, _mm256_div_ps(one, _mm256_add_ps(av, _mm256_mul_ps(dv, kv))));
    else
        for (; k + 8 <= last; k += 8, kv = _mm256_add_ps(kv, eight))
            _mm256_storeu_ps(out + k, _mm256_add_ps(av, _mm256_mul_ps(dv, kv)));
    return k;
}
// rampRowAvx2's last pixels k .. last - 1 (fewer than eight) through the same lanes, written
// masked: nothing past last written.
__attribute__((target("avx2"))) inline void rampRowRestAvx2(float* out, uint32_t k, uint32_t last, float a, float d,
                                                            bool reciprocal) {
    if (k >= last) return;
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(last - k)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 kv = _mm256_add_ps(_mm256_set1_ps(float(k)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 v = _mm256_add_ps(_mm256_set1_ps(a), _mm256_mul_ps(_mm256_set1_ps(d), kv));
    _mm256_maskstore_ps(out + k, lanes, reciprocal ? _mm256_div_ps(_mm256_set1_ps(1.0f), v) : v);
}

// Eight depths z in 0..1 rounded to 24 bits as quantiseDepth rounds them (in double precision,
// uint32(z x 16777215 + 0.5)), in single precision alone. With a = z x 2^24 (exact), its whole
// part A and fraction f = a - A (both exact), z x 16777215 + 0.5 = A + (f - z + 0.5) where the
// bracket lies in (-0.5, 1.5): the result is A, one more where f - 0.5 >= z, one less where
// f + 0.5 < z; f - 0.5 and f + 0.5 are exact where a >= 1 (f a multiple of 2^-23 below 1),
// and below that the comparisons come out as the exact ones would. (The double expression is
// itself exact but for z below 2^-29, where both give 0.) Checked against quantiseDepth for
// every float from 0 to 1.
__attribute__((always_inline, target("avx2"))) inline __m256i quantiseDepth8(__m256 z) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 a = _mm256_mul_ps(z, _mm256_set1_ps(16777216.0f));
    const __m256i whole = _mm256_cvttps_epi32(a);
    const __m256 f = _mm256_sub_ps(a, _mm256_cvtepi32_ps(whole));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(z, _mm256_sub_ps(f, half), _CMP_LE_OQ));
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(z, _mm256_add_ps(f, half), _CMP_GT_OQ));
    // (The masks are -1 where they hold.)
    return _mm256_add_epi32(_mm256_sub_epi32(whole, up), down);
}

// The lanes of eight depths z in 0..1 that pass the less (strict) or less-equal test of
// quantiseDepth(z) against the stored 24 bits of the D24S8 words, without rounding the depths:
// with a = z x 2^24 and s the stored depth, quantiseDepth(z) <= s exactly where
// a - s - 0.5 < z, and quantiseDepth(z) < s (<= s - 1) where a - s + 0.5 < z. Where a >= 1
// and a - s lies within 2 of zero it is exact (both multiples of a's unit, at least 2^-23), and
// so is the half added or taken; elsewhere (a - s farther from zero, or a below 1 against s at
// least 1) the rounding moves it, but not past z in 0..1. Both sides only grow with s, as the
// test itself does: checked against quantiseDepth at s equal and one either side of each
// float's rounded depth, for every float from 0 to 1.
__attribute__((always_inline, target("avx2"))) inline __m256 depthPassLanes8(__m256 z, __m256i words, bool strict) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 a = _mm256_mul_ps(z, _mm256_set1_ps(16777216.0f));
    const __m256 d = _mm256_sub_ps(a, _mm256_cvtepi32_ps(_mm256_srli_epi32(words, 8)));
    return _mm256_cmp_ps(strict ? _mm256_add_ps(d, half) : _mm256_sub_ps(d, half), z, _CMP_LT_OQ);
}

// Eight pixels of a D24S8 row at p against depths z (clamped to 0..1, NaN to 0): each depth
// rounded to 24 bits as quantiseDepth does (zq), the row's words (only the `lanes` read unless
// `whole`), the lanes whose stored depth equals zq and those failing the less (strict) or
// less-equal test.
struct DepthLanes8 {
    __m256i zq, words, same, fail;
};
__attribute__((always_inline, target("avx2"))) inline DepthLanes8 depthLanes8(__m256 z, const uint8_t* p, bool whole,
                                                                              __m256i lanes, bool strict) {
    DepthLanes8 d;
    d.zq = quantiseDepth8(z);
    d.words = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
                    : _mm256_maskload_epi32(reinterpret_cast<const int*>(p), lanes);
    const __m256i stored = _mm256_srli_epi32(d.words, 8);
    // Both below 2^24: the signed comparisons order them as unsigned ones would.
    d.same = _mm256_cmpeq_epi32(d.zq, stored);
    d.fail = strict ? _mm256_or_si256(_mm256_cmpgt_epi32(d.zq, stored), d.same) : _mm256_cmpgt_epi32(d.zq, stored);
    return d;
}

// The `take` lanes of eight D24S8 words at p given their new depth d.zq, each stencil byte kept
// (the other words written back as read when `whole`, else left alone).
__attribute__((always_inline, target("avx2"))) inline void writeDepthLanes8(uint8_t* p, bool whole, const DepthLanes8& d,
                                                                            __m256i take) {
    const __m256i merged = _mm256_or_si256(_mm256_slli_epi32(d.zq, 8), _mm256_and_si256(d.words, _mm256_set1_epi32(0xff)));
    if (whole)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(d.words, merged, take));
    else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), take, merged);
}

// The less (strict) or less-equal depth test of a D24S8 row without stencil, eight pixels at a
// time with AVX2 (with `greater` the greater (strict) or greater-equal test): each live pixel's
// depth clamped to 0..1 (NaN to 0) and rounded to 24 bits as
// quantiseDepth does, compared with the stored 24 bits; a live pixel that fails is cleared, and
// with `write` a passing one whose depth differs takes it, its stencil byte kept (the other
// words of the eight are given back as read: the row is this rasteriser's alone). The last
// n % 8 pixels go through the same lanes with masked reads and writes (nothing past the row's n
// pixels read or written). Answers the pixels done: n.
__attribute__((target("avx2"))) inline uint32_t depthTestRowAvx2(uint8_t* row, uint8_t* live, const float* depth,
                                                                 uint32_t n, bool strict, bool write,
                                                                 bool greater = false) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    // Eight pixels (the first `count` of them, 1..8, read and written) from pixel i.
    const auto group = [&](uint32_t i, uint32_t count) __attribute__((always_inline, target("avx2"))) {
        const bool whole = count == 8;
        // (The last pixels' bytes one at a time: no call to copy a variable count.)
        uint64_t alive = 0;
        if (whole)
            std::memcpy(&alive, live + i, 8);
        else
            for (uint32_t k = 0; k < count; ++k) alive |= uint64_t(live[i + k]) << (8 * k);
        if (!alive) return;
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 zs = whole ? _mm256_loadu_ps(depth + i) : _mm256_maskload_ps(depth + i, lanes);
        const __m256 z = _mm256_min_ps(_mm256_max_ps(zs, zero), one);
        uint8_t* p = row + size_t(i) * 4;
        const DepthLanes8 d = depthLanes8(z, p, whole, lanes, strict);
        // The greater tests fail where the less-equal (greater) or less (greater-equal) one
        // passes.
        const __m256i lessEqual = _mm256_cmpgt_epi32(_mm256_srli_epi32(d.words, 8), d.zq);
        const __m256i fail = !greater ? d.fail
                             : strict ? _mm256_or_si256(lessEqual, d.same)
                                      : lessEqual;
        // (Lanes past `count` have no live byte: they stay out of every write.)
        const __m256i liveLanes = _mm256_cmpgt_epi32(
            _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(alive))), _mm256_setzero_si256());
        // The failing lanes as bytes 0xff (signed packs keep -1 and 0), cleared from the eight
        // live bytes in one store: no branch per failing pixel.
        const __m128i fail16 = _mm_packs_epi32(_mm256_castsi256_si128(fail), _mm256_extracti128_si256(fail, 1));
        const uint64_t failBytes = uint64_t(_mm_cvtsi128_si64(_mm_packs_epi16(fail16, fail16)));
        const uint64_t kept = alive & ~failBytes;
        if (whole)
            std::memcpy(live + i, &kept, 8);
        else
            for (uint32_t k = 0; k < count; ++k) live[i + k] = uint8_t(kept >> (8 * k));
        if (!write) return;
        const __m256i take = _mm256_andnot_si256(_mm256_or_si256(fail, d.same), liveLanes);
        if (_mm256_testz_si256(take, take)) return;
        writeDepthLanes8(p, whole, d, take);
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) group(i, 8);
    if (i < n) group(i, n - i);
    return n;
}

// The first channel of each live pixel's colour stored as the float of an R32F row, its bits
// as they are, eight pixels at a time with AVX2 (the pixels not live not written). Answers the
// pixels done, a multiple of eight; the caller stores the rest.
__attribute__((target("avx2"))) inline uint32_t storeR32FRowAvx2(const float (*in)[4], const uint8_t* live, uint32_t n,
                                                                 uint8_t* dst) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t alive;
        std::memcpy(&alive, live + i, 8);
        if (!alive) continue;
        // Pairs of pixels a register; their first channels gathered as 0, 2, 4, 6, 1, 3, 5, 7.
        const __m256 p01 = _mm256_loadu_ps(in[i]), p23 = _mm256_loadu_ps(in[i + 2]);
        const __m256 p45 = _mm256_loadu_ps(in[i + 4]), p67 = _mm256_loadu_ps(in[i + 6]);
        const __m256 firsts = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(_mm256_unpacklo_ps(p01, p23)),
                                                                  _mm256_castps_pd(_mm256_unpacklo_ps(p45, p67))));
        const __m256i take = _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(alive))),
                                                _mm256_setzero_si256());
        _mm256_maskstore_ps(reinterpret_cast<float*>(dst + size_t(i) * 4), take,
                            _mm256_permutevar8x32_ps(firsts, order));
    }
    return i;
}

// The first two channels of each live pixel's colour stored as a G16R16 row (red in the low
// half of each word), each clamped to 0..1 (NaN to 0) and rounded as uint32_t(c x 65535 + 0.5f)
// in single precision, eight pixels at a time with AVX2 (the pixels not live not written).
// Answers the pixels done, a multiple of eight; the caller stores the rest.
__attribute__((target("avx2"))) inline uint32_t storeG16R16RowAvx2(const float (*in)[4], const uint8_t* live,
                                                                   uint32_t n, uint8_t* dst) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 scale = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto unorm = [&](__m256 v) __attribute__((always_inline, target("avx2"))) {
        const __m256 c = _mm256_min_ps(_mm256_max_ps(v, zero), one);
        return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), half));
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t alive;
        std::memcpy(&alive, live + i, 8);
        if (!alive) continue;
        // Pairs of pixels a register; red and green of 0, 2 | 1, 3 and 4, 6 | 5, 7 side by side.
        const __m256 p01 = _mm256_loadu_ps(in[i]), p23 = _mm256_loadu_ps(in[i + 2]);
        const __m256 p45 = _mm256_loadu_ps(in[i + 4]), p67 = _mm256_loadu_ps(in[i + 6]);
        const __m256i a = unorm(_mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(p01), _mm256_castps_pd(p23))));
        const __m256i b = unorm(_mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(p45), _mm256_castps_pd(p67))));
        // Each value lies in 0..65535: the unsigned saturation keeps it. Words 0, 2, 4, 6 | 1, 3, 5, 7.
        const __m256i words = _mm256_permutevar8x32_epi32(_mm256_packus_epi32(a, b), order);
        const __m256i take = _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(alive))),
                                                _mm256_setzero_si256());
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + size_t(i) * 4), take, words);
    }
    return i;
}

// The live pixels of n to A2B10G10R10 words, eight pixels at a time with AVX2 (the pixels from
// the returned count on are left to the caller): each channel as the one-pixel store rounds it,
// clamped to 0..1 (NaN to 0), times 1023 (alpha 3) plus a half, truncated; red in the low bits.
__attribute__((target("avx2"))) inline uint32_t storeA2B10G10R10RowAvx2(const float (*in)[4], const uint8_t* live,
                                                                        uint32_t n, uint8_t* dst) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 scale = _mm256_setr_ps(1023.0f, 1023.0f, 1023.0f, 3.0f, 1023.0f, 1023.0f, 1023.0f, 3.0f);
    const __m256i shifts = _mm256_setr_epi32(0, 10, 20, 30, 0, 10, 20, 30);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Two pixels' words, each in every lane of its half: the channels shifted into place and
    // put together (their bits do not overlap).
    const auto words = [&](const float* p) __attribute__((always_inline, target("avx2"))) {
        const __m256 c = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(p), zero), one);
        const __m256i v = _mm256_sllv_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), half)), shifts);
        const __m256i pairs = _mm256_or_si256(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        return _mm256_or_si256(pairs, _mm256_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t alive;
        std::memcpy(&alive, live + i, 8);
        if (!alive) continue;
        // Words 0, 2, 4, 6 | 1, 3, 5, 7, then in order.
        __m256i w = _mm256_blend_epi32(words(in[i]), words(in[i + 2]), 0x22);
        w = _mm256_blend_epi32(w, words(in[i + 4]), 0x44);
        w = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(w, words(in[i + 6]), 0x88), order);
        const __m256i take =
            _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(alive))), _mm256_setzero_si256());
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + size_t(i) * 4), take, w);
    }
    return i;
}

// n words of one value from p on, sixteen bytes a store.
inline void fillWords(uint8_t* p, size_t n, uint32_t word) {
    const __m128i v = _mm_set1_epi32(int32_t(word));
    size_t k = 0;
    for (; k + 4 <= n; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k * 4), v);
    for (; k < n; ++k) storeWord(p + k * 4, word);
}

inline __m128 clampUnit(__m128 v) {  // NaN -> 0
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// One pixel of r, g, b, a in 0..1 to an A8R8G8B8 word, each channel rounded as
// uint32_t(c * 255 + 0.5); alpha or'ed in.
inline void storeArgb(__m128 v, __m128i alpha, uint8_t* dst) {
    __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    q = _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 0, 1, 2));  // b, g, r, a
    q = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
    const uint32_t word = uint32_t(_mm_cvtsi128_si32(_mm_or_si128(q, alpha)));
    std::memcpy(dst, &word, 4);
}

// Eight channels c in 0..1 rounded to bytes as uint32_t(c x 255 + 0.5f) rounds them (the
// product rounded, then the sum), by one fused multiply-add: c x 255 + 0.5 rounded once
// truncates to the same whole number for every float c from 0 to 1 (checked for each of them).
// Needs FMA besides AVX2.
__attribute__((always_inline, target("avx2,fma"))) inline __m256i unormByte8(__m256 c) {
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(c, _mm256_set1_ps(255.0f), _mm256_set1_ps(0.5f)));
}

// The live bytes of the `count` (1..8) pixels from `live` on as a word, pixel k's byte as its
// byte k (the bytes past `count` 0): at most three reads, none past the last pixel.
__attribute__((always_inline)) inline uint64_t liveWord(const uint8_t* live, uint32_t count) {
    uint64_t alive = 0;
    if (count == 8) {
        std::memcpy(&alive, live, 8);
        return alive;
    }
    uint32_t shift = 0;
    if (count & 4) {
        uint32_t four;
        std::memcpy(&four, live, 4);
        alive = four, live += 4, shift = 32;
    }
    if (count & 2) {
        uint16_t two;
        std::memcpy(&two, live, 2);
        alive |= uint64_t(two) << shift, live += 2, shift += 16;
    }
    if (count & 1) alive |= uint64_t(*live) << shift;
    return alive;
}
// Eight live bytes all 1 (the rasteriser's own live bytes are 0 or 1; other non-zero bytes,
// live as well, take the lanes' masked write).
constexpr uint64_t kAllLive = 0x0101010101010101u;
// The lanes of eight pixels whose live byte (in `alive`) is not zero.
__attribute__((always_inline, target("avx2"))) inline __m256i liveLanes8(uint64_t alive) {
    return _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(alive))), _mm256_setzero_si256());
}
// Eight pixels' colours as four registers of two pixels each (r, g, b, a, r, g, b, a), the
// first `count` (1..8) of them read, the others 0.
struct ArgbPairs8 {
    __m256 p01, p23, p45, p67;
};
// Lane masks from a window on 32 words of -1 then 32 of 0: the eight words from 32 - m on are
// -1 in their first m lanes (m from -24 to 32; none below 0).
alignas(64) constexpr int32_t kLaneWindow[64] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The lanes of the first m (-24..32) of eight words.
__attribute__((always_inline, target("avx2"))) inline __m256i firstLanes8(int32_t m) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneWindow + 32 - m));
}
__attribute__((always_inline, target("avx2"))) inline ArgbPairs8 loadPairs8(const float* c, uint32_t count) {
    if (count == 8)
        return {_mm256_loadu_ps(c), _mm256_loadu_ps(c + 8), _mm256_loadu_ps(c + 16), _mm256_loadu_ps(c + 24)};
    // Pixels j, j + 1 (j even) of the eight: the first 4 (count - j) of their eight floats, the
    // lanes firstLanes8 gives. (A masked read of no lane reads nothing.)
    const int32_t* window = kLaneWindow + 32 - 4 * int32_t(count);
    const auto pair = [&](int32_t j) __attribute__((always_inline, target("avx2"))) {
        return _mm256_maskload_ps(c + 4 * j, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 4 * j)));
    };
    return {pair(0), pair(2), pair(4), pair(6)};
}
// Eight pixels' channels as whole numbers 0..255 (or below 0, stored as 0), two pixels a
// register as r, g, b, a, as the bytes of the eight words in pixel order, each b, g, r, a: both
// saturating packs keep 0..255 and store the others as 0 (the packs leave words 0, 2, 4, 6 |
// 1, 3, 5, 7, each r, g, b, a, put back in order and turned to b, g, r, a).
__attribute__((always_inline, target("avx2"))) inline __m256i packArgbWords8(__m256i q01, __m256i q23, __m256i q45,
                                                                             __m256i q67) {
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q01, q23), _mm256_packs_epi32(q45, q67));
    const __m256i bgra = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8,
                                11, 14, 13, 12, 15));
    return _mm256_permutevar8x32_epi32(bgra, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The ARGB words of `count` pixels (up to eight, rows of four floats from `in`), each channel
// clamped and rounded as uint32_t(c x 255 + 0.5). Only the clamp at 1 is made: min(1, v) gives
// NaN back (its second operand), which converts to the whole number 0x80000000, and a value
// below 0 converts to 0 or a negative number (its product with 255 plus 0.5 lies below 0.5), all
// of which the saturating packs store as 0, the byte of the clamped 0.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i quantisedArgbWords8(const float* in, uint32_t count) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const auto quantise = [&](__m256 v) __attribute__((always_inline, target("avx2,fma"))) {
        return unormByte8(_mm256_min_ps(one, v));
    };
    const ArgbPairs8 c = loadPairs8(in, count);
    return packArgbWords8(quantise(c.p01), quantise(c.p23), quantise(c.p45), quantise(c.p67));
}

// storeArgb of a row's live pixels, each colour clamped to 0..1 first (clampUnit: NaN to 0),
// eight pixels at a time with AVX2: each pixel's channels through the same operations (two
// pixels a register), the eight words written by one store where all eight are live, else
// masked to the live ones (a word not live is neither read nor written); the last n % 8 pixels
// through the same lanes with masked reads and writes (nothing past the row's n pixels read or
// written). opaque: alpha byte 255 (X8R8G8B8). Answers the pixels done: n.
template <bool opaque>
__attribute__((target("avx2,fma"))) inline uint32_t storeArgbRowOf(const float (*in)[4], const uint8_t* live, uint32_t n,
                                                                   uint8_t* dst) {
    const auto group = [&](uint32_t i, uint32_t count) __attribute__((always_inline, target("avx2,fma"))) {
        const uint64_t alive = liveWord(live + i, count);
        if (!alive) return;
        __m256i words = quantisedArgbWords8(in[i], count);
        if (opaque) words = _mm256_or_si256(words, _mm256_set1_epi32(int32_t(0xFF000000u)));
        int* p = reinterpret_cast<int*>(dst + size_t(i) * 4);
        // (Lanes past `count` have no live byte: they stay out of the write.)
        if (count == 8 && alive == kAllLive)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), words);
        else
            _mm256_maskstore_epi32(p, liveLanes8(alive), words);
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) group(i, 8);
    if (i < n) group(i, n - i);
    return n;
}
// maskedArgb (Larger false) or maxArgb (Larger true) of a row's live pixels, eight pixels at a
// time with AVX2: each pixel's written channels rounded as storeArgbRowOf rounds them (the
// clamp's bytes, as storeArgb of clampUnit gives them), with Larger the larger of each byte
// and the target's, the bytes `kept` as they were and opaque's alpha 255 or'ed in; the words
// read and written where all eight are live, else the live ones alone (masked; a word not live
// is neither read nor written), the last n % 8 through the same lanes. Answers the pixels
// done: n.
template <bool Larger>
__attribute__((target("avx2,fma"))) inline uint32_t keptArgbRowOf(const float (*in)[4], const uint8_t* live, uint32_t n,
                                                                  uint8_t* dst, bool opaque, uint32_t kept) {
    const __m256i keep = _mm256_set1_epi32(int32_t(kept));
    const __m256i alpha = _mm256_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
    const auto group = [&](uint32_t i, uint32_t count) __attribute__((always_inline, target("avx2,fma"))) {
        const uint64_t alive = liveWord(live + i, count);
        if (!alive) return;
        __m256i words = quantisedArgbWords8(in[i], count);
        int* p = reinterpret_cast<int*>(dst + size_t(i) * 4);
        const bool whole = count == 8 && alive == kAllLive;
        const __m256i lanes = whole ? _mm256_set1_epi32(-1) : liveLanes8(alive);
        const __m256i was =
            whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)) : _mm256_maskload_epi32(p, lanes);
        if constexpr (Larger) words = _mm256_max_epu8(words, was);
        const __m256i out =
            _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(keep, words), _mm256_and_si256(was, keep)), alpha);
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
        else
            _mm256_maskstore_epi32(p, lanes, out);
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) group(i, 8);
    if (i < n) group(i, n - i);
    return n;
}

// storeArgbRowOf for a target opaque or not.
__attribute__((target("avx2,fma"))) inline uint32_t storeArgbRowAvx2(const float (*in)[4], const uint8_t* live, uint32_t n,
                                                                     uint8_t* dst, bool opaque) {
    return opaque ? storeArgbRowOf<true>(in, live, n, dst) : storeArgbRowOf<false>(in, live, n, dst);
}

// Whether every live pixel of a row has a source alpha of at least 1 (a NaN alpha has not),
// eight pixels at a time with AVX2 (the last n % 8 through the same lanes, nothing past the
// row's n pixels read); stops at the first eight that answer no.
__attribute__((target("avx2"))) inline bool allLiveCoveredAvx2(const float (*in)[4], const uint8_t* live, uint32_t n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    // The alphas' lanes hold pixels 0, 2, 4, 6, 1, 3, 5, 7 (the order the transpose leaves).
    const __m256i toPlanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const auto covered = [&](uint32_t i, uint32_t count) __attribute__((always_inline, target("avx2"))) {
        const uint64_t alive = liveWord(live + i, count);
        if (!alive) return true;
        const ArgbPairs8 c = loadPairs8(in[i], count);
        const __m256 a = _mm256_shuffle_ps(_mm256_unpackhi_ps(c.p01, c.p23), _mm256_unpackhi_ps(c.p45, c.p67), 0xEE);
        // Live lanes whose alpha is below 1 or NaN (lanes past `count` are not live).
        const __m256i below = _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(a, one, _CMP_GE_OQ)),
                                                   _mm256_permutevar8x32_epi32(liveLanes8(alive), toPlanes));
        return bool(_mm256_testz_si256(below, below));
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!covered(i, 8)) return false;
    return i >= n || covered(i, n - i);
}

// The pixel at dst as r, g, b, a in 0..1, each channel its byte / 255 (alpha 1 when opaque).
inline __m128 targetColour(const uint8_t* dst, bool opaque) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(loadWord(dst))), zero), zero);
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 0, 1, 2));  // r, g, b, a
    const __m128 d = _mm_div_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(255.0f));
    if (!opaque) return d;
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    return _mm_or_ps(_mm_and_ps(d, rgb), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
}

// Source-over blending of colour `in` (not clamped) into the pixel at dst with every channel
// written, reading it only where the result depends on it: a source alpha of 0 gives back the
// target's own value (s * 0 + d * 1, which stores as the byte it was read from), one of 1 the
// source (s * 1 + d * 0). opaque: an X8R8G8B8 target, whose alpha reads as 1 and stores as 255;
// alphaOne: alpha's source factor is one instead of the source alpha.
inline void overArgb(__m128 in, uint8_t* dst, bool opaque, bool alphaOne) {
    const __m128i alpha = _mm_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
    __m128 s = clampUnit(in);
    const float sa = _mm_cvtss_f32(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3)));
    if (sa == 0.0f) {
        if (opaque) dst[3] = 255;
        return;
    }
    if (sa != 1.0f) {
        const __m128 sf = _mm_setr_ps(sa, sa, sa, alphaOne ? 1.0f : sa);
        const __m128 out = _mm_add_ps(_mm_mul_ps(s, sf), _mm_mul_ps(targetColour(dst, opaque), _mm_set1_ps(1.0f - sa)));
        s = clampUnit(out);
    }
    storeArgb(s, alpha, dst);
}

// Additive blending (colour: source times source alpha plus the target; alpha: the target's
// own) of colour `in` (not clamped) into the pixel at dst with every channel written, as the
// general loop computes it; a source alpha of 0 leaves the pixel as it is (d * 1 + 0 stores
// as the byte it was read from).
inline void addArgb(__m128 in, uint8_t* dst, bool opaque) {
    const __m128 s = clampUnit(in);
    const float sa = _mm_cvtss_f32(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3)));
    if (sa == 0.0f) {
        if (opaque) dst[3] = 255;
        return;
    }
    const __m128 sf = _mm_setr_ps(sa, sa, sa, 0.0f);
    const __m128 out = _mm_add_ps(_mm_mul_ps(s, sf), _mm_mul_ps(targetColour(dst, opaque), _mm_set1_ps(1.0f)));
    storeArgb(clampUnit(out), _mm_set1_epi32(opaque ? int32_t(0xFF000000u) : 0), dst);
}

// Blending of source one plus destination one for colour and the destination's own alpha
// (source factor zero) of colour `in` (not clamped) into the pixel at dst, as the general loop
// computes it: each colour channel clamp(s) + d clamped, alpha d (X8R8G8B8: 255).
inline void sumArgb(__m128 in, uint8_t* dst, bool opaque) {
    const __m128 s = _mm_and_ps(clampUnit(in), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    const __m128 out = _mm_add_ps(s, targetColour(dst, opaque));
    storeArgb(clampUnit(out), _mm_set1_epi32(opaque ? int32_t(0xFF000000u) : 0), dst);
}

// Eight pixels i .. i + 7 of a row blended over an A8R8G8B8 or X8R8G8B8 target (the first
// `count`, 1..8, of them read and written): their colours as planes r, g, b, a clamped to 0..1,
// whose lanes hold pixels 0, 2, 4, 6, 1, 3, 5, 7 (the order the transpose leaves; colours past
// `count` are 0), and the target's words read (only the first `count`) and written (only the
// live pixels).
struct ArgbGroup8 {
    __m256 r, g, b, a;
    __m256i take, lanes;
    int* p;
    bool whole;
    // False, with nothing read, when none of the eight is live.
    __attribute__((always_inline, target("avx2"))) bool start(const float (*in)[4], const uint8_t* live, uint8_t* dst,
                                                              uint32_t i, uint32_t count) {
        whole = count == 8;
        const uint64_t alive = liveWord(live + i, count);
        if (!alive) return false;
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
        const auto clamp = [&](__m256 v) __attribute__((always_inline, target("avx2"))) {
            return _mm256_min_ps(_mm256_max_ps(v, zero), one);
        };
        const ArgbPairs8 c = loadPairs8(in[i], count);
        const __m256 c01 = c.p01, c23 = c.p23, c45 = c.p45, c67 = c.p67;
        const __m256 t0 = _mm256_unpacklo_ps(c01, c23), t1 = _mm256_unpackhi_ps(c01, c23);
        const __m256 t2 = _mm256_unpacklo_ps(c45, c67), t3 = _mm256_unpackhi_ps(c45, c67);
        r = clamp(_mm256_shuffle_ps(t0, t2, 0x44));
        g = clamp(_mm256_shuffle_ps(t0, t2, 0xEE));
        b = clamp(_mm256_shuffle_ps(t1, t3, 0x44));
        a = clamp(_mm256_shuffle_ps(t1, t3, 0xEE));
        // (Lanes past `count` have no live byte: they stay out of the write.)
        take = liveLanes8(alive);
        lanes = firstLanes8(int32_t(count));
        p = reinterpret_cast<int*>(dst + size_t(i) * 4);
        return true;
    }
    __attribute__((always_inline, target("avx2"))) __m256i read() const {
        return whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)) : _mm256_maskload_epi32(p, lanes);
    }
    // The live lanes of `out` over the words read.
    __attribute__((always_inline, target("avx2"))) void write(__m256i words, __m256i out) const {
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(words, out, take));
        else
            _mm256_maskstore_epi32(p, take, out);
    }
};

// A channel's sum of a clamped source c (0..1) and a target byte B, stored as sumArgb stores it,
// q = uint32_t(min(c + B / 255, 1) x 255 + 0.5) with the division, the sum and the rounding to
// a byte each rounded, is min(B + j, 255) with j = uint32_t(t) and t = c x 255 + 0.5 rounded
// once, wherever t lies at least kSumByteMargin from a whole number. The float B / 255 is within
// 2^-25 of the quotient and the sum within 2^-24 of its value (below 2): v = c + B / 255 + e,
// |e| < 2^-23. Where v < 1, q truncates v x 255 + 0.5 rounded once (unormByte8), within 2^-17
// of it (below 256): q truncates c x 255 + 0.5 + B + e' with |e'| < 255 x 2^-23 + 2^-17 <
// 2^-14, and t is within 2^-17 of c x 255 + 0.5, so a t at least 2^-12 from a whole number
// leaves the same whole part: q = B + j. Where v >= 1 (q = 255), c x 255 + 0.5 >= 255.5 - B -
// 2^-15, so t lies above 255 - B + 0.49 and j >= 255 - B: min(B + j, 255) = 255. (Checked
// once against the division's path for every float c from 0 to 1 and every byte; the tests
// walk the edges.)
constexpr float kSumByteMargin = 1.0f / 4096.0f;

// sumArgb of the live pixels of eight pixels i .. i + 7 of a row (the first `count`, 1..8, of
// them read and written), with AVX2, as planes of the eight pixels' red, green and blue: each
// channel through the same operations in the same order (the final clamp's max left out:
// clamp(s) + d of a clamped s and a byte's d / 255 is +0 or above, never NaN, so max(v, 0) gives
// v back), each word's alpha byte kept (opaque: 255) as the single pixel's d x 1 stores it; the
// words written at once, the pixels not live given back the word read (the row is this
// rasteriser's alone).
__attribute__((noinline, target("avx2,fma"))) inline void sumArgbPlanes8(const float (*in)[4], const uint8_t* live,
                                                                         uint32_t i, uint32_t count, uint8_t* dst,
                                                                         bool opaque) {
    ArgbGroup8 e;
    if (!e.start(in, live, dst, i, count)) return;
    const __m256 one = _mm256_set1_ps(1.0f), k255 = _mm256_set1_ps(255.0f);
    const __m256i byte = _mm256_set1_epi32(0xFF), alphaByte = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i alpha = _mm256_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
    // The planes' lanes hold pixels 0, 2, 4, 6, 1, 3, 5, 7 (the order the transpose leaves).
    const __m256i toPlanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i toPixels = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // A channel's sum s + d (s clamped, d its plane's bytes b as float(b) / 255, the division
    // targetColour makes) as its byte, uint32_t(min(v, 1) x 255 + 0.5).
    const auto quantise = [&](__m256 s, __m256i bytes) __attribute__((always_inline, target("avx2,fma"))) {
        return unormByte8(_mm256_min_ps(_mm256_add_ps(s, _mm256_div_ps(_mm256_cvtepi32_ps(bytes), k255)), one));
    };
    const __m256i words = e.read();
    const __m256i w = _mm256_permutevar8x32_epi32(words, toPlanes);
    const __m256i qb = quantise(e.b, _mm256_and_si256(w, byte));
    const __m256i qg = quantise(e.g, _mm256_and_si256(_mm256_srli_epi32(w, 8), byte));
    const __m256i qr = quantise(e.r, _mm256_and_si256(_mm256_srli_epi32(w, 16), byte));
    const __m256i planes = _mm256_or_si256(_mm256_or_si256(qb, _mm256_slli_epi32(qg, 8)),
                                           _mm256_or_si256(_mm256_slli_epi32(qr, 16), _mm256_and_si256(w, alphaByte)));
    e.write(words, _mm256_or_si256(_mm256_permutevar8x32_epi32(planes, toPixels), alpha));
}

// The sum's check of eight channels c, clamped to 0..1, for their bytes t = c x 255 + 0.5
// (rounded once): k = the whole part of c x 1044480 + 2049 rounded once, which is 4096 t + 1
// (a power of two's multiple of the same sum rounds to the same multiple of its rounding, and a
// whole number added to it within one binade keeps the rounding; where a power of two lies
// between 4096 t and 4096 t + 1, t lies within 2^-12 below a whole number, and k % 4096 is 0
// or 1). Where k % 4096 is neither 0 nor 1, t lies at least kSumByteMargin from a whole number
// and its whole part is k / 4096. (Checked for every float c from 0 to 1.)
__attribute__((always_inline, target("avx2,fma"))) inline __m256i sumByteSteps8(__m256 c) {
    static_assert(kSumByteMargin * 4096.0f == 1.0f, "the fraction's twelve bits measure the margin");
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(c, _mm256_set1_ps(255.0f * 4096.0f), _mm256_set1_ps(2049.0f)));
}
// The lanes of sumByteSteps8's k where k % 4096 is 0 or 1, as 0.
__attribute__((always_inline, target("avx2"))) inline __m256i sumByteEdges8(__m256i k) {
    return _mm256_and_si256(k, _mm256_set1_epi32(4094));
}

// sumArgb of a row's live pixels eight at a time, with AVX2. Eight pixels whose channels all
// lie clear of a byte's rounding edge add their own bytes to the target's with saturation, the
// target not converted (kSumByteMargin), two pixels a register as they lie in the row: each
// channel clamped as clampUnit clamps it (min then max: a NaN gives 0) and checked by
// sumByteSteps8. The source alphas count as 0 (the target's alpha byte is kept: opaque, 255).
// Sources all zero take the same way (they add bytes of 0). The other groups go through the
// planes, the target converted (sumArgbPlanes8). Each word not live is given back as read (the
// row is this rasteriser's alone). The last n % 8 pixels through the same lanes with masked
// reads and writes (nothing past the row's n pixels read or written). Answers the pixels done:
// n.
template <bool opaque>
__attribute__((target("avx2,fma"))) inline uint32_t sumArgbRowOf(const float (*in)[4], const uint8_t* live, uint32_t n,
                                                                 uint8_t* dst) {
    const __m256 zero = _mm256_setzero_ps(), limit = _mm256_setr_ps(1, 1, 1, 0, 1, 1, 1, 0);
    // Opaque: alpha byte 255.
    const auto withAlpha = [&](__m256i words) __attribute__((always_inline, target("avx2"))) {
        return opaque ? _mm256_or_si256(words, _mm256_set1_epi32(int32_t(0xFF000000u))) : words;
    };
    // Two pixels' k, alpha clamped to 0.
    const auto steps = [&](__m256 v) __attribute__((always_inline, target("avx2,fma"))) {
        return sumByteSteps8(_mm256_max_ps(_mm256_min_ps(limit, v), zero));
    };
    const auto group = [&](uint32_t i, uint32_t count) __attribute__((always_inline, target("avx2,fma"))) {
        const uint64_t alive = liveWord(live + i, count);
        if (!alive) return;
        const ArgbPairs8 c = loadPairs8(in[i], count);
        const __m256i k01 = steps(c.p01), k23 = steps(c.p23), k45 = steps(c.p45), k67 = steps(c.p67);
        const __m256i nearest = _mm256_min_epu32(_mm256_min_epu32(sumByteEdges8(k01), sumByteEdges8(k23)),
                                                 _mm256_min_epu32(sumByteEdges8(k45), sumByteEdges8(k67)));
        const __m256i edges = _mm256_cmpeq_epi32(nearest, _mm256_setzero_si256());
        if (!_mm256_testz_si256(edges, edges)) {
            sumArgbPlanes8(in, live, i, count, dst, opaque);
            return;
        }
        const __m256i add = packArgbWords8(_mm256_srli_epi32(k01, 12), _mm256_srli_epi32(k23, 12),
                                           _mm256_srli_epi32(k45, 12), _mm256_srli_epi32(k67, 12));
        int* p = reinterpret_cast<int*>(dst + size_t(i) * 4);
        if (count == 8) {
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i out = withAlpha(_mm256_adds_epu8(words, add));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                                alive == kAllLive ? out : _mm256_blendv_epi8(words, out, liveLanes8(alive)));
        } else {
            const __m256i words = _mm256_maskload_epi32(p, firstLanes8(int32_t(count)));
            _mm256_maskstore_epi32(p, liveLanes8(alive), withAlpha(_mm256_adds_epu8(words, add)));
        }
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) group(i, 8);
    if (i < n) group(i, n - i);
    return n;
}
// sumArgbRowOf for a target opaque or not.
__attribute__((target("avx2,fma"))) inline uint32_t sumArgbRowAvx2(const float (*in)[4], const uint8_t* live, uint32_t n,
                                                                   uint8_t* dst, bool opaque) {
    return opaque ? sumArgbRowOf<true>(in, live, n, dst) : sumArgbRowOf<false>(in, live, n, dst);
}

// overArgb of a row's live pixels eight at a time, with AVX2, as planes of the eight pixels'
// channels: each channel through the same operations in the same order (the target's bytes b
// as float(b) / 255, targetColour's division), a pixel of source alpha 0 given back its word
// (opaque: alpha byte 255), the pixels not live given back the word read (the row is this
// rasteriser's alone). Eight pixels all of source alpha 0 leave their words as they are (unless
// opaque, unread); eight all of source alpha 1 are their colours (s x 1 + d x 0 is s for the
// target's finite d, clamped s already), the target not converted. An opaque target's alpha
// byte is 255 whatever the blend gives, so it is not blended. The last n % 8 pixels through
// the same lanes with masked reads and writes (nothing past the row's n pixels read or
// written). Answers the pixels done: n.
template <bool opaque, bool alphaOne>
__attribute__((target("avx2,fma"))) inline uint32_t overArgbRowOf(const float (*in)[4], const uint8_t* live, uint32_t n,
                                                                  uint8_t* dst) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 k255 = _mm256_set1_ps(255.0f);
    const __m256i alpha = _mm256_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    // The planes' lanes hold pixels 0, 2, 4, 6, 1, 3, 5, 7 (the order the transpose leaves).
    const __m256i toPlanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i toPixels = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto clamp = [&](__m256 v) __attribute__((always_inline, target("avx2"))) {
        return _mm256_min_ps(_mm256_max_ps(v, zero), one);
    };
    const auto quantise = [&](__m256 v) __attribute__((always_inline, target("avx2,fma"))) { return unormByte8(v); };
    // A plane's bytes of the target as float(b) / 255.
    const auto unit = [&](__m256i w, int shift) __attribute__((always_inline, target("avx2"))) {
        return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, shift), byte)), k255);
    };
    const auto group = [&](uint32_t i, uint32_t count) __attribute__((always_inline, target("avx2,fma"))) {
        ArgbGroup8 e;
        if (!e.start(in, live, dst, i, count)) return;
        const __m256 r = e.r, g = e.g, b = e.b, a = e.a;
        const auto read = [&]() __attribute__((always_inline, target("avx2"))) { return e.read(); };
        const auto write = [&](__m256i words, __m256i out)
                               __attribute__((always_inline, target("avx2"))) { e.write(words, out); };
        // Source alphas 0 (lanes past the count read as 0) and 1, in plane order.
        const __m256 clear = _mm256_cmp_ps(a, zero, _CMP_EQ_OQ);
        const uint32_t clearBits = uint32_t(_mm256_movemask_ps(clear));
        if (clearBits == 0xFF) {
            if (opaque) {
                const __m256i words = read();
                write(words, _mm256_or_si256(words, alpha));
            }
            return;
        }
        const bool covered = _mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)) == 0xFF;
        const __m256i words = read();
        const __m256i w = _mm256_permutevar8x32_epi32(words, toPlanes);
        __m256 outR = r, outG = g, outB = b, outA = a;
        if (!covered) {
            const __m256 rest = _mm256_sub_ps(one, a);
            const auto over = [&](__m256 s, __m256 sf, __m256 d) __attribute__((always_inline, target("avx2"))) {
                return clamp(_mm256_add_ps(_mm256_mul_ps(s, sf), _mm256_mul_ps(d, rest)));
            };
            outB = over(b, a, unit(w, 0));
            outG = over(g, a, unit(w, 8));
            outR = over(r, a, unit(w, 16));
            if (!opaque) outA = over(a, alphaOne ? one : a, unit(w, 24));
        }
        __m256i planes = _mm256_or_si256(_mm256_or_si256(quantise(outB), _mm256_slli_epi32(quantise(outG), 8)),
                                         _mm256_slli_epi32(quantise(outR), 16));
        if (!opaque) planes = _mm256_or_si256(planes, _mm256_slli_epi32(quantise(outA), 24));
        // Pixels of source alpha 0 keep their word.
        planes = _mm256_blendv_epi8(planes, w, _mm256_castps_si256(clear));
        write(words, _mm256_or_si256(_mm256_permutevar8x32_epi32(planes, toPixels), alpha));
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) group(i, 8);
    if (i < n) group(i, n - i);
    return n;
}
// overArgbRowOf for a target opaque or not, alpha by one or by the source alpha.
__attribute__((target("avx2,fma"))) inline uint32_t overArgbRowAvx2(const float (*in)[4], const uint8_t* live, uint32_t n,
                                                                    uint8_t* dst, bool opaque, bool alphaOne) {
    if (opaque) return alphaOne ? overArgbRowOf<true, true>(in, live, n, dst) : overArgbRowOf<true, false>(in, live, n, dst);
    return alphaOne ? overArgbRowOf<false, true>(in, live, n, dst) : overArgbRowOf<false, false>(in, live, n, dst);
}

// The bytes a write mask (r, g, b, a bits 0-3) leaves as they are, as a word's bits.
inline uint32_t keptBytes(uint32_t mask) {
    return (mask & 1 ? 0u : 0x00FF0000u) | (mask & 2 ? 0u : 0x0000FF00u) | (mask & 4 ? 0u : 0x000000FFu) |
           (mask & 8 ? 0u : 0xFF000000u);
}

// Colour `in` (not clamped) written without blending into the channels a write mask leaves
// unkept (keptBytes): each rounded as the general store rounds it, the other bytes as they were
// (a byte the general loop reads as byte / 255 stores back as itself); opaque: alpha 255.
inline void maskedArgb(__m128 in, uint8_t* dst, bool opaque, uint32_t kept) {
    uint8_t word[4];
    storeArgb(clampUnit(in), _mm_setzero_si128(), word);
    storeWord(dst, (loadWord(word) & ~kept) | (loadWord(dst) & kept) | (opaque ? 0xFF000000u : 0u));
}

// The larger of colour `in` (clamped to 0..1, NaN to 0) and the pixel at dst in the channels not
// `kept`, as the general loop computes it: max(s, d) of each channel rounded to a byte is the
// larger of s rounded and d's own byte (the rounding only grows with its value), so the bytes
// themselves are compared.
inline void maxArgb(__m128 in, uint8_t* dst, bool opaque, uint32_t kept) {
    uint8_t word[4];
    storeArgb(clampUnit(in), _mm_setzero_si128(), word);
    const uint32_t old = loadWord(dst);
    const __m128i larger = _mm_max_epu8(_mm_cvtsi32_si128(int32_t(loadWord(word))), _mm_cvtsi32_si128(int32_t(old)));
    storeWord(dst, (uint32_t(_mm_cvtsi128_si32(larger)) & ~kept) | (old & kept) | (opaque ? 0xFF000000u : 0u));
}

// Multiplying blending of colour `in` (not clamped) into the pixel at dst, as the general loop
// computes it: colour clamp(s) x d + d x 0, alpha s x 0 + d x 1, clamped.
inline void multiplyArgb(__m128 in, uint8_t* dst, bool opaque) {
    const __m128 s = clampUnit(in);
    const __m128 d = targetColour(dst, opaque);
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 out = _mm_add_ps(_mm_mul_ps(s, _mm_and_ps(d, rgb)), _mm_mul_ps(d, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f)));
    storeArgb(clampUnit(out), _mm_set1_epi32(opaque ? int32_t(0xFF000000u) : 0), dst);
}

}  // namespace gpu::raster::store

#endif
