// Spans of the sampled-rows path of 16-bit texels written straight to the target, eight pixels a
// step with AVX2 (the last, fewer than eight, in lanes of their own): each lane reads its four
// texels as TexelOf::readBits does (the field over its divisor), lerps them as sampleSpanRow does (a * (1 - f) + b * f along x, then along y: with
// weight 0 that is a, its single-texel case), multiplies by COLOR0, alpha tests and stores or
// blends as store::storeArgb and store::overArgb take a pixel. A pixel whose texels all have
// alpha 0 has alpha 0 times a finite COLOR0, which fails the test where sampleSpanRow skips it.
// Lanes whose horizontal weights are all 0 take a * 1 + b * 0 = a: they read only the left texels;
// all 0.5, a * 0.5 + b * 0.5 = (a + b) * 0.5 (halving is exact for these values, so both round
// the exact mean). Lanes of A1R5G5B5 texels at weight 0 both ways take each channel's byte from
// a table of its 32 values, made for the span's COLOR0 by the same lane arithmetic.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster_texel.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu::raster {

namespace sampled_16 {

#if defined(__SSE2__)

constexpr const sampler_detail::PackedFormat& packingOf(SampledTexels kind) {
    return kind == SampledTexels::A1rgb555  ? sampler_detail::kA1R5G5B5Packing
           : kind == SampledTexels::Xrgb555 ? sampler_detail::kX1R5G5B5Packing
                                            : sampler_detail::kR5G6B5Packing;
}

// The eight texels of pixels i .. i + 7 of a texel row, their left (b = 0) or right (b = 1)
// columns.
// With fewer than eight lanes of pixels, the lanes after take the last pixel's texels.
__attribute__((target("avx2"), always_inline)) inline __m256i texelsAt(const Span16& s, const uint8_t* row, uint32_t i, uint32_t b,
                                                     uint32_t lanes) {
    __m128i t;
    if (i + 8 > s.stepped) {
        // Put together in a register: eight small stores read back as one load would not be
        // forwarded.
        const int32_t* x = s.x + 2 * i + b;
        auto at = [&](uint32_t j) {
            uint16_t v;
            std::memcpy(&v, row + size_t(uint32_t(x[2 * (j < lanes ? j : lanes - 1)])) * 2, 2);
            return int(v);
        };
        t = _mm_cvtsi32_si128(at(0));
        t = _mm_insert_epi16(t, at(1), 1);
        t = _mm_insert_epi16(t, at(2), 2);
        t = _mm_insert_epi16(t, at(3), 3);
        t = _mm_insert_epi16(t, at(4), 4);
        t = _mm_insert_epi16(t, at(5), 5);
        t = _mm_insert_epi16(t, at(6), 6);
        t = _mm_insert_epi16(t, at(7), 7);
    } else if (s.step > 0) {
        t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(uint32_t(s.x[0]) + i + b) * 2));
    } else {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(uint32_t(s.x[0]) + b - i - 7) * 2));
        t = _mm_shuffle_epi8(r, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    }
    return _mm256_cvtepu16_epi32(t);
}

// A channel of texels as TexelOf::readBits reads it.
__attribute__((target("avx2"))) inline __m256 readOf(__m256i t, __m256i mask, __m256i preset, __m256 divisor) {
    return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_or_si256(_mm256_and_si256(t, mask), preset)), divisor);
}

// NaN -> 0, as store::clampUnit.
__attribute__((target("avx2"))) inline __m256 clamp(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// The bit position of channels r, g, b, a in an A8R8G8B8 word.
constexpr int kShift[4] = {16, 8, 0, 24};

// Channels in 0 .. 1 (clamped) to A8R8G8B8 words, each rounded as uint32_t(c * 255 + 0.5).
__attribute__((target("avx2"))) inline __m256i wordsOf(const __m256 (&c)[4], __m256i alpha) {
    const __m256 d = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    __m256i word = alpha;
    for (int k = 0; k < 4; ++k)
        word = _mm256_or_si256(word, _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c[k], d), half)), kShift[k]));
    return word;
}

// The horizontal weights of eight lanes: any, all 0 or all 0.5.
enum class Weights { Any, Zero, Half };

// The colours of eight pixels from their texels (a left, b right; 0 upper, 1 lower row), clamped.
// Without TwoRows the vertical weight is 0: top * 1 + bottom * 0 is top (the values are finite
// and not -0), so the lower row is not read.
template <SampledTexels K, Weights W, bool TwoRows>
__attribute__((target("avx2"), always_inline)) inline void channelsOf(__m256i a0, __m256i b0, __m256i a1, __m256i b1,
                                                                     __m256 fx, __m256 gx, __m256 fy, __m256 gy,
                                                                     const __m256 (&colour)[4], __m256 (&c)[4]) {
    constexpr const sampler_detail::PackedFormat& F = packingOf(K);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const __m256i mask = _mm256_set1_epi32(F.mask[k]), preset = _mm256_set1_epi32(F.preset[k]);
        const __m256 divisor = _mm256_set1_ps(F.divisor[k]);
        __m256 top = readOf(a0, mask, preset, divisor), bottom{};
        if constexpr (TwoRows) bottom = readOf(a1, mask, preset, divisor);
        if constexpr (W == Weights::Any) {
            top = _mm256_add_ps(_mm256_mul_ps(top, gx), _mm256_mul_ps(readOf(b0, mask, preset, divisor), fx));
            if constexpr (TwoRows)
                bottom = _mm256_add_ps(_mm256_mul_ps(bottom, gx), _mm256_mul_ps(readOf(b1, mask, preset, divisor), fx));
        } else if constexpr (W == Weights::Half) {
            const __m256 h = _mm256_set1_ps(0.5f);
            top = _mm256_mul_ps(_mm256_add_ps(top, readOf(b0, mask, preset, divisor)), h);
            if constexpr (TwoRows) bottom = _mm256_mul_ps(_mm256_add_ps(bottom, readOf(b1, mask, preset, divisor)), h);
            (void)fx, (void)gx;
        } else {
            (void)b0, (void)b1, (void)fx, (void)gx;
        }
        __m256 t = top;
        if constexpr (TwoRows) t = _mm256_add_ps(_mm256_mul_ps(top, gy), _mm256_mul_ps(bottom, fy));
        (void)a1, (void)b1, (void)fy, (void)gy;
        c[k] = clamp(_mm256_mul_ps(t, colour[k]));
    }
}

// The bytes of one-texel samples of A1R5G5B5 texels for the span's COLOR0, made by the lanes'
// own arithmetic (channelsOf, wordsOf) over every field value.
__attribute__((target("avx2"))) const Span16Words& wordsOf16(const Span16& s) {
    Span16Words& w = *s.words;
    uint32_t bits[4];
    std::memcpy(bits, s.colour, sizeof bits);
    if (w.valid && std::memcmp(bits, w.colour, sizeof bits) == 0) return w;
    __m256 colour[4];
    for (int c = 0; c < 4; ++c) colour[c] = _mm256_set1_ps(s.colour[c]);
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    float alphas[8];
    for (int32_t first = 0; first < 32; first += 8) {
        // Lanes of values first .. first + 7 in every colour channel; alpha 0 and 1 alternating.
        const __m256i v = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i t = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(v, 10), _mm256_slli_epi32(v, 5)),
            _mm256_or_si256(v, _mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(1)), 15)));
        __m256 c[4];
        channelsOf<SampledTexels::A1rgb555, Weights::Zero, false>(t, t, t, t, zero, one, zero, one, colour, c);
        uint32_t words[8];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), wordsOf(c, _mm256_setzero_si256()));
        for (int j = 0; j < 8; ++j) {
            w.bytes[0][first + j] = uint8_t(words[j] >> 16);
            w.bytes[1][first + j] = uint8_t(words[j] >> 8);
            w.bytes[2][first + j] = uint8_t(words[j]);
        }
        if (first == 0) {
            w.alpha[0] = uint8_t(words[0] >> 24);
            w.alpha[1] = uint8_t(words[1] >> 24);
            _mm256_storeu_ps(alphas, c[3]);
        }
    }
    w.alphaZeroOrOne = alphas[0] == 0.0f && alphas[1] == 1.0f;
    std::memcpy(w.colour, bits, sizeof bits);
    w.valid = true;
    return w;
}

// 32 bytes as two 16-byte tables in both halves of a register each.
__attribute__((target("avx2"))) inline void tablesOf(const uint8_t* bytes, __m256i& lo, __m256i& hi) {
    lo = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    hi = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)));
}

// The table bytes of 5-bit values v (one in each 32-bit lane), in the lanes' low bytes.
__attribute__((target("avx2"))) inline __m256i lookUp32(__m256i v, __m256i lo, __m256i hi) {
    const __m256i control = _mm256_or_si256(v, _mm256_set1_epi32(int32_t(0x80808000u)));
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(lo, control), _mm256_shuffle_epi8(hi, control),
                              _mm256_cmpgt_epi32(v, _mm256_set1_epi32(15)));
}

// What a span's groups of eight pixels share: COLOR0, the alpha test and the tables of one-texel
// samples, in registers.
struct SpanConstants {
    __m256i passBits, alpha;
    __m256 fy, gy, colour[4];
    bool tables;
    __m256i red[2], green[2], blue[2], alphaWord[2], alphaPass[2];
    // With tables, where the processor has AVX-512 VBMI: the tables' bytes (Span16Words) for
    // tables32, and the alpha byte of an opaque target (0xFF, else 0). With tables: whether
    // texels of alpha bit 0 and 1 pass the alpha test.
    const Span16Words* words;
    uint8_t opaqueAlpha;
    bool passes[2];
};

// Pixels i .. i + 31 of span s as groupOf takes them by the tables (A1R5G5B5 texels, weight 0
// both ways), thirty-two at a time by byte permutes: false, writing nothing, unless every one of
// them lies inside the span, reads its texel column stepped from the first and weighs that
// texel alone. Adds the pixels that pass to *passed.
template <bool Over>
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) bool tables32(const Span16& s, const SpanConstants& k,
                                                                          uint32_t i, uint32_t* passed) {
    if (i + 32 > s.n || i + 32 > s.stepped) return false;
    const __m512 zero = _mm512_setzero_ps();
    if ((_mm512_cmp_ps_mask(_mm512_loadu_ps(s.weights + i), zero, _CMP_EQ_OQ) &
         _mm512_cmp_ps_mask(_mm512_loadu_ps(s.weights + i + 16), zero, _CMP_EQ_OQ)) != 0xFFFF)
        return false;
    const Span16Words& w = *k.words;
    __m512i t;
    if (s.step > 0) {
        t = _mm512_loadu_si512(s.row0 + (size_t(uint32_t(s.x[0])) + i) * 2);
    } else {
        const __m512i reverse =
            _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        t = _mm512_permutexvar_epi16(
            reverse, _mm512_loadu_si512(s.row0 + (size_t(uint32_t(s.x[0])) - i - 31) * 2));
    }
    // Each field's byte from its table, in the low byte of its 16-bit lane (the high bytes cut).
    const __m512i five = _mm512_set1_epi16(31);
    auto field = [&](int shift, const uint8_t* table)
        __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) {
        const __m512i v = _mm512_and_si512(_mm512_srli_epi16(t, unsigned(shift)), five);
        return _mm512_maskz_permutexvar_epi8(0x5555555555555555ull, v,
                                             _mm512_maskz_loadu_epi8(0xFFFFFFFFull, table));
    };
    const __mmask32 set = _mm512_movepi16_mask(t);
    const __m512i alpha =
        _mm512_mask_blend_epi16(set, _mm512_set1_epi16(int16_t(k.opaqueAlpha | w.alpha[0])),
                                _mm512_set1_epi16(int16_t(k.opaqueAlpha | w.alpha[1])));
    const __m512i blueGreen =
        _mm512_or_si512(field(0, w.bytes[2]), _mm512_slli_epi16(field(5, w.bytes[1]), 8));
    const __m512i redAlpha = _mm512_or_si512(field(10, w.bytes[0]), _mm512_slli_epi16(alpha, 8));
    const __mmask32 keep = (k.passes[0] ? __mmask32(~set) : 0) | (k.passes[1] ? set : 0);
    *passed += uint32_t(std::popcount(keep));
    // Pixel j's word: its blue-green half, then its red-alpha half.
    const __m512i first =
        _mm512_set_epi16(47, 15, 46, 14, 45, 13, 44, 12, 43, 11, 42, 10, 41, 9, 40, 8, 39, 7, 38, 6,
                         37, 5, 36, 4, 35, 3, 34, 2, 33, 1, 32, 0);
    const __m512i second = _mm512_add_epi16(first, _mm512_set1_epi16(16));
    uint32_t* at = reinterpret_cast<uint32_t*>(s.out + size_t(i) * 4);
    for (int half = 0; half < 2; ++half) {
        const __m512i words = _mm512_permutex2var_epi16(blueGreen, half ? second : first, redAlpha);
        const __mmask16 kept = __mmask16(keep >> (16 * half)), one = __mmask16(set >> (16 * half));
        // Source-over: alpha 1 stores the source, alpha 0 keeps the target's bytes (alpha 255 in
        // an opaque one).
        _mm512_mask_storeu_epi32(at + 16 * half, Over ? __mmask16(kept & one) : kept, words);
        if (Over && k.opaqueAlpha && __mmask16(kept & ~one)) {
            const __mmask16 clear = __mmask16(kept & ~one);
            const __m512i target = _mm512_maskz_loadu_epi32(clear, at + 16 * half);
            _mm512_mask_storeu_epi32(
                at + 16 * half, clear,
                _mm512_or_si512(target, _mm512_set1_epi32(int32_t(0xFF000000u))));
        }
    }
    _mm256_zeroupper();
    return true;
}

// Eight target pixels; with Partial and `whole` false, the lanes of `lanes` alone (the others
// read as 0 and are not written). With `whole`, the eight pixels lie inside the target: those
// after the span are read and written back unchanged (a masked store is slow on some
// processors).
template <bool Partial>
__attribute__((target("avx2"), always_inline)) inline __m256i loadTarget(const uint32_t* from, __m256i lanes, bool whole) {
    if (Partial && !whole) return _mm256_maskload_epi32(reinterpret_cast<const int*>(from), lanes);
    (void)lanes;
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}
template <bool Partial>
__attribute__((target("avx2"), always_inline)) inline void storeTarget(uint32_t* to, __m256i lanes, bool whole,
                                                                      __m256i words) {
    if (Partial && !whole) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(to), lanes, words);
    } else {
        (void)lanes;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), words);
    }
}

// The pixels i .. i + lanes - 1 of the span (lanes 8, or fewer at its end: the lanes after
// repeat the last pixel and are neither stored nor counted). Answers how many pass.
template <SampledTexels K, bool Over, bool TwoRows, bool Partial>
__attribute__((target("avx2"), always_inline)) inline uint32_t groupOf(const Span16& s, const SpanConstants& k,
                                                                     uint32_t i, uint32_t lanes) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), d = _mm256_set1_ps(255.0f),
                 half = _mm256_set1_ps(0.5f);
    const __m256i lowBits = _mm256_set1_epi32(31), oneBit = _mm256_set1_epi32(1), bytes = _mm256_set1_epi32(0xFF);
    const __m256i alpha = k.alpha;
    __m256 fx;
    // The lanes that are pixels of the span.
    __m256i valid = _mm256_set1_epi32(-1);
    if constexpr (Partial) {
        float w[8];
        for (uint32_t j = 0; j < 8; ++j) w[j] = s.weights[i + (j < lanes ? j : lanes - 1)];
        fx = _mm256_loadu_ps(w);
        valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(lanes)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    } else {
        fx = _mm256_loadu_ps(s.weights + i);
    }
    const __m256 gx = _mm256_sub_ps(one, fx);
    uint32_t* at = reinterpret_cast<uint32_t*>(s.out + size_t(i) * 4);
    const bool whole = !Partial || s.out + size_t(i + 8) * 4 <= s.outEnd;
    constexpr bool kTables = K == SampledTexels::A1rgb555 && !TwoRows;
    if constexpr (kTables) {
        if (k.tables && _mm256_movemask_ps(_mm256_cmp_ps(fx, zero, _CMP_EQ_OQ)) == 0xFF) {
            const __m256i t = texelsAt(s, s.row0, i, 0, lanes), five = _mm256_set1_epi32(31);
            const __m256i set = _mm256_cmpeq_epi32(_mm256_and_si256(t, _mm256_set1_epi32(0x8000)), _mm256_set1_epi32(0x8000));
            __m256i word = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(lookUp32(_mm256_and_si256(_mm256_srli_epi32(t, 10), five), k.red[0], k.red[1]), 16),
                                _mm256_slli_epi32(lookUp32(_mm256_and_si256(_mm256_srli_epi32(t, 5), five), k.green[0], k.green[1]), 8)),
                lookUp32(_mm256_and_si256(t, five), k.blue[0], k.blue[1]));
            word = _mm256_or_si256(word, _mm256_blendv_epi8(k.alphaWord[0], k.alphaWord[1], set));
            const __m256i keep = _mm256_and_si256(valid, _mm256_blendv_epi8(k.alphaPass[0], k.alphaPass[1], set));
            const uint32_t kept = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
            if (!kept) return 0;
            // Eight texels of alpha 1 that all pass replace the target's pixels: it is not read.
            if (kept == 0xFF && (!Over || _mm256_movemask_ps(_mm256_castsi256_ps(set)) == 0xFF)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), word);
                return 8;
            }
            const __m256i target = loadTarget<Partial>(at, valid, whole);
            // Source-over at alpha 0 keeps the target's bytes (alpha 255 in an opaque one).
            if constexpr (Over) word = _mm256_blendv_epi8(_mm256_or_si256(target, alpha), word, set);
            storeTarget<Partial>(at, valid, whole, _mm256_blendv_epi8(target, word, keep));
            return uint32_t(std::popcount(kept));
        }
    }
    // Weights 0: the right texels weigh nothing (their values are finite).
    const bool left = _mm256_movemask_ps(_mm256_cmp_ps(fx, zero, _CMP_EQ_OQ)) == 0xFF;
    const __m256i a0 = texelsAt(s, s.row0, i, 0, lanes), a1 = TwoRows ? texelsAt(s, s.row1, i, 0, lanes) : a0;
    const __m256i b0 = left ? a0 : texelsAt(s, s.row0, i, 1, lanes),
                  b1 = !TwoRows ? b0 : left ? a1 : texelsAt(s, s.row1, i, 1, lanes);
    // Four texels of alpha 0 give alpha 0, which blends source-over to the target's bytes.
    if (Over && K == SampledTexels::A1rgb555 && !s.opaque &&
        _mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a0, b0), _mm256_or_si256(a1, b1)), _mm256_set1_epi32(0x8000)))
        return s.passBits[0] & 1 ? lanes : 0;
    __m256 c[4];
    if (left)
        channelsOf<K, Weights::Zero, TwoRows>(a0, b0, a1, b1, fx, gx, k.fy, k.gy, k.colour, c);
    else if (_mm256_movemask_ps(_mm256_cmp_ps(fx, half, _CMP_EQ_OQ)) == 0xFF)
        channelsOf<K, Weights::Half, TwoRows>(a0, b0, a1, b1, fx, gx, k.fy, k.gy, k.colour, c);
    else
        channelsOf<K, Weights::Any, TwoRows>(a0, b0, a1, b1, fx, gx, k.fy, k.gy, k.colour, c);
    const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c[3], d), half));
    const __m256i bit = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(k.passBits, _mm256_srli_epi32(q, 5)), _mm256_and_si256(q, lowBits)),
        oneBit);
    const __m256i keep = _mm256_and_si256(valid, _mm256_cmpeq_epi32(bit, oneBit));
    const uint32_t kept = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
    if (!kept) return 0;
    __m256i word = wordsOf(c, alpha);
    if constexpr (Over) {
        // Alpha 0 keeps the target's bytes (alpha 255 in an opaque one); alpha 1 stores the
        // source; others blend with the target read back.
        const __m256 sa = c[3];
        const __m256 none = _mm256_cmp_ps(sa, zero, _CMP_EQ_OQ), full = _mm256_cmp_ps(sa, one, _CMP_EQ_OQ);
        const uint32_t noneBits = uint32_t(_mm256_movemask_ps(none)), fullBits = uint32_t(_mm256_movemask_ps(full));
        if (!s.opaque && (kept & ~noneBits) == 0) return uint32_t(std::popcount(kept));
        // Eight of alpha 1 that all pass replace the target's pixels: it is not read.
        if ((kept & fullBits) == 0xFF) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), word);
            return 8;
        }
        const __m256i target = loadTarget<Partial>(at, valid, whole);
        if ((kept & ~(noneBits | fullBits)) != 0) {
            const __m256 inv = _mm256_sub_ps(one, sa);
            __m256 out[4];
            for (int ch = 0; ch < 4; ++ch) {
                const __m256 dst = ch == 3 && s.opaque
                                       ? one
                                       : _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(target, kShift[ch]), bytes)), d);
                const __m256 sf = ch == 3 && s.alphaOne ? one : sa;
                out[ch] = clamp(_mm256_add_ps(_mm256_mul_ps(c[ch], sf), _mm256_mul_ps(dst, inv)));
            }
            word = _mm256_blendv_epi8(wordsOf(out, alpha), word, _mm256_castps_si256(full));
        }
        word = _mm256_blendv_epi8(word, _mm256_or_si256(target, alpha), _mm256_castps_si256(none));
        // Pixels left keep their bytes (a masked store is slow on some processors).
        storeTarget<Partial>(at, valid, whole, _mm256_blendv_epi8(target, word, keep));
    } else if (kept == 0xFF) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), word);
    } else {
        storeTarget<Partial>(at, valid, whole, _mm256_blendv_epi8(loadTarget<Partial>(at, valid, whole), word, keep));
    }
    return uint32_t(std::popcount(kept));
}

// The constants of a span of kind K (Over: blended source-over); with tables, the one-texel
// samples' tables of A1R5G5B5 texels for rows at vertical weight 0.
template <SampledTexels K, bool Over>
__attribute__((target("avx2"))) void constantsOf(const Span16& s, bool tables, SpanConstants& k) {
    k.passBits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.passBits));
    k.alpha = _mm256_set1_epi32(s.opaque ? int32_t(0xFF000000u) : 0);
    for (int c = 0; c < 4; ++c) k.colour[c] = _mm256_set1_ps(s.colour[c]);
    // One-texel samples of A1R5G5B5 texels (weights 0 both ways) take their bytes from tables;
    // blended source-over, only where alpha is 0 or 1.
    k.tables = false;
    k.words = nullptr;
    k.opaqueAlpha = s.opaque ? 0xFF : 0;
    if (K == SampledTexels::A1rgb555 && tables) {
        const Span16Words& w = wordsOf16(s);
        k.tables = !Over || w.alphaZeroOrOne;
        if (k.tables && gammaRowPath() == GammaRowPath::Avx512) k.words = &w;
        tablesOf(w.bytes[0], k.red[0], k.red[1]);
        tablesOf(w.bytes[1], k.green[0], k.green[1]);
        tablesOf(w.bytes[2], k.blue[0], k.blue[1]);
        for (int b = 0; b < 2; ++b) {
            k.alphaWord[b] = _mm256_or_si256(k.alpha, _mm256_set1_epi32(int32_t(uint32_t(w.alpha[b]) << 24)));
            k.passes[b] = (s.passBits[w.alpha[b] >> 5] >> (w.alpha[b] & 31)) & 1;
            k.alphaPass[b] = _mm256_set1_epi32(k.passes[b] ? -1 : 0);
        }
    }
}

// The pixels of span s with the constants k; answers how many pass.
template <SampledTexels K, bool Over, bool TwoRows>
__attribute__((target("avx2"), always_inline)) inline uint32_t pixelsOf(const Span16& s, SpanConstants& k) {
    k.fy = _mm256_set1_ps(s.fy);
    k.gy = _mm256_set1_ps(1.0f - s.fy);
    uint32_t passed = 0, i = 0;
    if constexpr (K == SampledTexels::A1rgb555 && !TwoRows) {
        // Thirty-two at a time by the tables where they take them.
        while (k.words && i + 8 <= s.n) {
            if (tables32<Over>(s, k, i, &passed)) {
                i += 32;
            } else {
                passed += groupOf<K, Over, TwoRows, false>(s, k, i, 8);
                i += 8;
            }
        }
    }
    for (; i + 8 <= s.n; i += 8) passed += groupOf<K, Over, TwoRows, false>(s, k, i, 8);
    // The last pixels, fewer than eight, in lanes of their own.
    if (i < s.n) passed += groupOf<K, Over, TwoRows, true>(s, k, i, s.n - i);
    return passed;
}

template <SampledTexels K, bool Over, bool TwoRows>
__attribute__((target("avx2"))) uint32_t spanAvx2(const Span16& s, uint32_t* done) {
    SpanConstants k;
    constantsOf<K, Over>(s, !TwoRows, k);
    *done = s.n;
    return pixelsOf<K, Over, TwoRows>(s, k);
}

// Fetches into the cache the texels a span of s's columns reads from row `row`: its first lines
// (the processor follows the rest along the row).
inline void prefetchTexels(const Span16& s, const uint8_t* row) {
    const int32_t* x = s.x;
    const int32_t last = x[2 * (s.n - 1) + 1];
    const uint32_t a = uint32_t(std::min(x[0], last)), b = uint32_t(std::max(x[0], last));
    constexpr uintptr_t kLine = 64;
    const uintptr_t from = uintptr_t(row + size_t(a) * 2) & ~(kLine - 1), to = uintptr_t(row + size_t(b) * 2 + 1);
    for (uintptr_t p = from; p <= to && p < from + 8 * kLine; p += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(p), 0, 3);
}

// The rows of a rectangle, each span s at that row's texel rows, weight and target pixels; the
// texels of the row two on fetched into the cache as each row is drawn.
template <SampledTexels K, bool Over>
__attribute__((target("avx2"))) uint32_t rowsAvx2(const Span16& s, const Row16* rows, uint32_t count) {
    SpanConstants k;
    constantsOf<K, Over>(s, true, k);
    constexpr uint32_t kAhead = 4;
    for (uint32_t r = 0; r < count && r < kAhead; ++r) prefetchTexels(s, rows[r].row0);
    uint32_t passed = 0;
    Span16 row = s;
    for (uint32_t r = 0; r < count; ++r) {
        if (r + kAhead < count) {
            prefetchTexels(s, rows[r + kAhead].row0);
            if (rows[r + kAhead].fy != 0.0f) prefetchTexels(s, rows[r + kAhead].row1);
        }
        row.row0 = rows[r].row0;
        row.row1 = rows[r].row1;
        row.fy = rows[r].fy;
        row.out = rows[r].out;
        row.outEnd = rows[r].outEnd;
        passed += row.fy == 0.0f ? pixelsOf<K, Over, false>(row, k) : pixelsOf<K, Over, true>(row, k);
    }
    return passed;
}

template <SampledTexels K>
uint32_t rowsOf(const Span16& s, const Row16* rows, uint32_t count) {
    return s.over ? rowsAvx2<K, true>(s, rows, count) : rowsAvx2<K, false>(s, rows, count);
}

// sampledColumns eight pixels a step: splitTexel's clamp, floor and fraction lane by lane, and
// the columns as they are where both lie inside the level (addressIndex leaves those alone),
// else through addressIndex. Answers the pixels done, a multiple of 8.
__attribute__((target("avx2"))) uint32_t columnsAvx2(float u0, float du, uint32_t n, int32_t width,
                                                     TextureAddress address, int32_t* x, float* weights) {
    const __m256 start = _mm256_set1_ps(u0), step = _mm256_set1_ps(du), size = _mm256_set1_ps(float(width)),
                 half = _mm256_set1_ps(0.5f), limit = _mm256_set1_ps(1073741824.0f),
                 low = _mm256_set1_ps(-1073741824.0f), zero = _mm256_setzero_ps();
    const __m256i last = _mm256_set1_epi32(width - 1), one = _mm256_set1_epi32(1);
    __m256 at = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8, at = _mm256_add_ps(at, _mm256_set1_ps(8.0f))) {
        __m256 p = _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(start, _mm256_mul_ps(step, at)), size), half);
        // Not above -2^30 (NaN among them): -2^30 below 0, else 0; then at most 2^30.
        const __m256 inside = _mm256_cmp_ps(p, low, _CMP_GT_OQ);
        p = _mm256_blendv_ps(_mm256_and_ps(_mm256_cmp_ps(p, zero, _CMP_LT_OQ), low), p, inside);
        p = _mm256_min_ps(p, limit);
        __m256i i = _mm256_cvttps_epi32(p);
        i = _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), p, _CMP_GT_OQ)));
        _mm256_storeu_ps(weights + k, _mm256_sub_ps(p, _mm256_cvtepi32_ps(i)));
        const __m256i j = _mm256_add_epi32(i, one);
        // Both columns in 0 .. width - 1: i >= 0 and i + 1 <= width - 1.
        const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), i), _mm256_cmpgt_epi32(j, last));
        const __m256i lo = _mm256_unpacklo_epi32(i, j), hi = _mm256_unpackhi_epi32(i, j);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + 2 * k), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + 2 * k + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
        if (!_mm256_testz_si256(outside, outside))
            for (uint32_t m = 2 * k; m < 2 * k + 16; ++m) x[m] = sampler_detail::addressIndex(x[m], width, address);
    }
    return k;
}

template <SampledTexels K>
uint32_t spanOf(const Span16& s, uint32_t* done) {
    // A vertical weight of 0 reads one texel row.
    if (s.fy == 0.0f) return s.over ? spanAvx2<K, true, false>(s, done) : spanAvx2<K, false, false>(s, done);
    return s.over ? spanAvx2<K, true, true>(s, done) : spanAvx2<K, false, true>(s, done);
}

#endif

}  // namespace sampled_16

void sampledColumns(float u0, float du, uint32_t n, int32_t width, TextureAddress address, int32_t* x,
                    float* weights) {
    uint32_t k = 0;
#if defined(__SSE2__)
    const GammaRowPath path = gammaRowPath();
    if (width > 0 && (path == GammaRowPath::Avx2 || path == GammaRowPath::Avx512))
        k = sampled_16::columnsAvx2(u0, du, n, width, address, x, weights);
#endif
    const float size = float(width);
    for (; k < n; ++k) {
        int32_t x0;
        sampler_detail::splitTexel((u0 + du * float(k)) * size - 0.5f, x0, weights[k]);
        x[2 * k] = sampler_detail::addressIndex(x0, width, address);
        x[2 * k + 1] = sampler_detail::addressIndex(x0 + 1, width, address);
    }
}

bool sampleRows16Possible(const float colour[4]) {
#if defined(__SSE2__)
    const GammaRowPath path = gammaRowPath();
    if (path != GammaRowPath::Avx2 && path != GammaRowPath::Avx512) return false;
    for (int c = 0; c < 4; ++c)
        if (!std::isfinite(colour[c])) return false;
    return true;
#else
    (void)colour;
    return false;
#endif
}

uint32_t sampleRows16(const Span16& s, SampledTexels kind, const Row16* rows, uint32_t count) {
#if defined(__SSE2__)
    using namespace sampled_16;
    switch (kind) {
        case SampledTexels::A1rgb555: return rowsOf<SampledTexels::A1rgb555>(s, rows, count);
        case SampledTexels::Xrgb555: return rowsOf<SampledTexels::Xrgb555>(s, rows, count);
        case SampledTexels::Rgb565: return rowsOf<SampledTexels::Rgb565>(s, rows, count);
        default: return 0;
    }
#else
    (void)s, (void)kind, (void)rows, (void)count;
    return 0;
#endif
}

uint32_t sampleSpan16(const Span16& s, SampledTexels kind, uint32_t* done) {
    *done = 0;
#if defined(__SSE2__)
    using namespace sampled_16;
    if (!sampleRows16Possible(s.colour)) return 0;
    switch (kind) {
        case SampledTexels::A1rgb555: return spanOf<SampledTexels::A1rgb555>(s, done);
        case SampledTexels::Xrgb555: return spanOf<SampledTexels::Xrgb555>(s, done);
        case SampledTexels::Rgb565: return spanOf<SampledTexels::Rgb565>(s, done);
        default: return 0;
    }
#else
    (void)s, (void)kind;
    return 0;
#endif
}

}  // namespace gpu::raster
