// The sampled-rows path: spans of a program whose colour is sampler 0's sample times COLOR0
// (PixelProgram::shadesSampleTimesColour), with COLOR0 and v the same at every pixel of the span,
// from a texture of one level read with linear filtering. Such spans read one pair of texel rows;
// the general path samples them into a buffer (Sampler::sampleRow2D), multiplies, tests alpha
// and writes, each as a loop over the span. Here the sample, the product and the alpha test are
// one loop with the same float arithmetic (the sampler's split, addressing, texel values and
// blends, in its order), and texels whose alpha is 0 are not filtered when the alpha test
// rejects 0; depth, stencil and the write are the general path's.
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster_texel.h"
#include "os/gpu/gpu_raster_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gpu::raster {

namespace sampled_rows {

using Texels = SampledTexels;
typedef float Float4 __attribute__((vector_size(16)));

inline float unitClampOf(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

using sampler_detail::splitTexel;

inline Float4 lerpOf(Float4 a, Float4 b, float f) { return a * (1.0f - f) + b * f; }

inline uint16_t load16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

template <Texels K>
struct TexelOf {
    static constexpr bool kWide = K == Texels::Argb || K == Texels::Xrgb;
    static constexpr uint32_t kBytes = kWide ? 4 : 2;
    // Whether the texel's alpha is 0 (formats without alpha read 1).
    static bool clear(const uint8_t* p) {
        if constexpr (K == Texels::Argb) return p[3] == 0;
        if constexpr (K == Texels::A1rgb555) return (p[1] & 0x80) == 0;
        return false;
    }
    // 15-bit texels read as the sum of two table entries: {0, g, b, 0} of their low ten bits
    // and {r, 0, 0, a} of their high six (adding zeros changes no value).
    static constexpr bool kSplit = K == Texels::A1rgb555 || K == Texels::Xrgb555;
    // (r, g, b, a): 8-bit channels unscaled, others in 0 .. 1. The tables: those of kSplit.
    static Float4 read(const uint8_t* p, const float* low, const float* high) {
        if constexpr (kSplit) {
            const uint32_t v = load16At(p);
            Float4 a, b;
            std::memcpy(&a, low + (v & 0x3FF) * 4, sizeof a);
            std::memcpy(&b, high + (v >> 10) * 4, sizeof b);
            return a + b;
        } else {
            (void)low, (void)high;
            return readBits(p);
        }
    }
    static Float4 readBits(const uint8_t* p) {
        if constexpr (kWide) {
#if defined(__SSE2__)
            int32_t word;
            std::memcpy(&word, p, 4);
            const __m128i zero = _mm_setzero_si128();
            const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
            const Float4 bytes = Float4(_mm_cvtepi32_ps(wide));
#else
            const Float4 bytes = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
#endif
            Float4 v = __builtin_shufflevector(bytes, bytes, 2, 1, 0, 3);
            if constexpr (K == Texels::Xrgb) v[3] = 255.0f;
            return v;
        } else {
            // 16-bit texels as the sampler reads them.
            constexpr const sampler_detail::PackedFormat& F =
                K == Texels::A1rgb555  ? sampler_detail::kA1R5G5B5Packing
                : K == Texels::Xrgb555 ? sampler_detail::kX1R5G5B5Packing
                                       : sampler_detail::kR5G6B5Packing;
            const Float4 divisor = {F.divisor[0], F.divisor[1], F.divisor[2], F.divisor[3]};
#if defined(__SSE2__)
            const __m128i mask = _mm_setr_epi32(F.mask[0], F.mask[1], F.mask[2], F.mask[3]);
            const __m128i preset = _mm_setr_epi32(F.preset[0], F.preset[1], F.preset[2], F.preset[3]);
            const __m128i fields = _mm_or_si128(_mm_and_si128(_mm_set1_epi32(load16At(p)), mask), preset);
            return Float4(_mm_cvtepi32_ps(fields)) / divisor;
#else
            const int32_t v = load16At(p);
            Float4 fields;
            for (int c = 0; c < 4; ++c) fields[c] = float((v & F.mask[c]) | F.preset[c]);
            return fields / divisor;
#endif
        }
    }
    // Filtered values to colours: 8-bit reads are divided by 255.
    static Float4 finish(Float4 v) {
        if constexpr (kWide) return v / 255.0f;
        return v;
    }
};

// The alpha test of the general write: passes[q] for the 256 values q it compares.
inline bool alphaPasses(const bool* passes, float alpha) { return passes[uint32_t(unitClampOf(alpha) * 255.0f + 0.5f)]; }

// Where a span's pixels go: their colours and whether they pass the alpha test into buffers,
// for the general write; or those that pass straight into a row of an A8R8G8B8 or X8R8G8B8
// target, stored, or blended source-over, as the general write would.
enum class Sink : uint8_t { Buffers, Store, Over };

struct Write {
    uint8_t* row;      // the target's pixel at the span's start
    bool opaque;       // X8R8G8B8
    bool alphaOne;     // Over: alpha's source factor is one
};

#if defined(__SSE2__)
// Two texels, (b, g, r, a) bytes, as (r, g, b, a) floats a register (xrgb: alpha 255).
template <bool Xrgb>
__attribute__((target("avx2"), always_inline)) inline __m256 texelsOf2(const uint32_t* held) {
    __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(held))));
    v = _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
    if constexpr (Xrgb) v = _mm256_blend_ps(v, _mm256_set1_ps(255.0f), 0x88);
    return v;
}

// The 4-byte texels of a row at eight columns (the first `first`): loaded as they lie where the
// columns follow one another, gathered otherwise.
__attribute__((target("avx2"), always_inline)) inline __m256i texelsAt(const uint8_t* row, __m256i columns,
                                                                       int32_t first) {
    const __m256i along = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(columns, along)) == -1)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(uint32_t(first)) * 4));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), columns, 4);
}

// The pixels of a span of 4-byte texels (xrgb: alpha 255) on one texel row (fy 0), eight at a
// time, as the one-pixel loop makes them: pixel k filters the texels at columns x[2k], x[2k + 1]
// of row0 as a * (1 - f) + b * f at its weight f (at f 0 that is a: a * 1 + b * 0 adds +0 to a
// finite a >= 0, and the loop's blend with row1 at fy 0 adds +0 likewise, so the loop's own
// texel-centre read and its two-row blend give these floats too), over 255, times colour, each
// operation rounded as the loop rounds it, lane by lane. With skipClear, a pixel at weight 0
// whose texel has alpha 0, or one whose four texels (row0's and row1's) all have alpha 0, is
// passed over: colour 0, failing (xrgb texels are never clear). The alpha test: passBits
// (SampledRows::alphaBits). Answers the pixel it stopped at (the last n % 8 are the loop's),
// adding those that pass to *passed.
template <bool Xrgb, Sink S>
__attribute__((target("avx2"))) uint32_t rowLanesAvx2(const uint8_t* row0, const uint8_t* row1, const int32_t* x,
                                                      const float* weights, uint32_t n, const float* colour,
                                                      const uint32_t* passBits, bool skipClear, float (*out)[4],
                                                      uint8_t* live, const Write& write, uint32_t* passed) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(255.0f);
    const __m128 colour1 = _mm_loadu_ps(colour);
    const __m256 colour2 = _mm256_set_m128(colour1, colour1), alphaTint = _mm256_set1_ps(colour[3]);
    const __m256i none = _mm256_setzero_si256();
    const __m128i opaqueAlpha = _mm_set1_epi32(write.opaque ? int32_t(0xFF000000u) : 0);
    // The test's 256 bits, a word a lane: the word of q is lane q / 32.
    const __m256i passWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(passBits));
    const int* texels1 = reinterpret_cast<const int*>(row1);
    uint32_t count = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        // Each pixel's pair of columns, the first and second apart, in order.
        const __m256 pairs0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 2 * i)));
        const __m256 pairs1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 2 * i + 8)));
        const __m256i xa = _mm256_permute4x64_epi64(
            _mm256_castps_si256(_mm256_shuffle_ps(pairs0, pairs1, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256 f = _mm256_loadu_ps(weights + i);
        const bool centres = _mm256_movemask_ps(_mm256_cmp_ps(f, zero, _CMP_EQ_OQ)) == 0xFF;
        const __m256i a = texelsAt(row0, xa, x[2 * i]);
        const __m256i alphaA = _mm256_srli_epi32(a, 24);
        __m256i b = none, clear = none;
        __m256 alpha;
        if (centres) {
            alpha = Xrgb ? scale : _mm256_cvtepi32_ps(alphaA);
            if (skipClear && !Xrgb) clear = _mm256_cmpeq_epi32(alphaA, none);
        } else {
            const __m256i xb = _mm256_permute4x64_epi64(
                _mm256_castps_si256(_mm256_shuffle_ps(pairs0, pairs1, _MM_SHUFFLE(3, 1, 3, 1))),
                _MM_SHUFFLE(3, 1, 2, 0));
            b = texelsAt(row0, xb, x[2 * i + 1]);
            const __m256i alphaB = _mm256_srli_epi32(b, 24);
            const __m256 g = _mm256_sub_ps(one, f);
            alpha = Xrgb ? _mm256_add_ps(_mm256_mul_ps(scale, g), _mm256_mul_ps(scale, f))
                         : _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(alphaA), g),
                                         _mm256_mul_ps(_mm256_cvtepi32_ps(alphaB), f));
            if (skipClear && !Xrgb) {
                const __m256i below =
                    _mm256_or_si256(_mm256_or_si256(alphaA, alphaB),
                                    _mm256_or_si256(_mm256_srli_epi32(_mm256_i32gather_epi32(texels1, xa, 4), 24),
                                                    _mm256_srli_epi32(_mm256_i32gather_epi32(texels1, xb, 4), 24)));
                const __m256i atCentre = _mm256_castps_si256(_mm256_cmp_ps(f, zero, _CMP_EQ_OQ));
                clear = _mm256_blendv_epi8(_mm256_cmpeq_epi32(below, none), _mm256_cmpeq_epi32(alphaA, none), atCentre);
            }
        }
        // The alpha test, of alpha clamped to 0 .. 1 (NaN to 0), times 255, plus 0.5, truncated.
        alpha = _mm256_mul_ps(_mm256_div_ps(alpha, scale), alphaTint);
        const __m256 unit = _mm256_min_ps(_mm256_max_ps(alpha, zero), one);
        const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(unit, scale), _mm256_set1_ps(0.5f)));
        const __m256i words = _mm256_permutevar8x32_epi32(passWords, _mm256_srli_epi32(q, 5));
        const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_and_si256(q, _mm256_set1_epi32(31))),
                                             _mm256_set1_epi32(1));
        const __m256i pass = _mm256_andnot_si256(clear, _mm256_cmpeq_epi32(bit, _mm256_set1_epi32(1)));
        const uint32_t passing = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
        count += uint32_t(std::popcount(passing));
        alignas(32) uint32_t heldA[8], heldB[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(heldA), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(heldB), b);
        float group[8][4];
        float(*c)[4] = S == Sink::Buffers ? out + i : group;
        for (int32_t k = 0; k < 8; k += 2) {
            const __m256i spread = _mm256_setr_epi32(k, k, k, k, k + 1, k + 1, k + 1, k + 1);
            __m256 t = texelsOf2<Xrgb>(heldA + k);
            if (!centres) {
                const __m256 fk = _mm256_permutevar8x32_ps(f, spread);
                t = _mm256_add_ps(_mm256_mul_ps(t, _mm256_sub_ps(one, fk)),
                                  _mm256_mul_ps(texelsOf2<Xrgb>(heldB + k), fk));
            }
            const __m256 v = _mm256_mul_ps(_mm256_div_ps(t, scale), colour2);
            _mm256_storeu_ps(c[k],
                             _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(clear, spread)), v));
        }
        if constexpr (S == Sink::Buffers) {
            const __m128i bits = _mm_and_si128(
                _mm_cmpeq_epi8(_mm_and_si128(_mm_set1_epi8(char(passing)),
                                             _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0)),
                               _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 1, 1, 1, 1, 1, 1, 1)),
                _mm_set1_epi8(1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(live + i), bits);
        } else {
            for (uint32_t k = 0; k < 8; ++k) {
                if (!((passing >> k) & 1)) continue;
                const __m128 v = _mm_loadu_ps(group[k]);
                if constexpr (S == Sink::Store)
                    store::storeArgb(store::clampUnit(v), opaqueAlpha, write.row + size_t(i + k) * 4);
                else
                    store::overArgb(v, write.row + size_t(i + k) * 4, write.opaque, write.alphaOne);
            }
        }
    }
    *passed += count;
    return i;
}
#endif

// The samples of a span between texel rows row0 and row1 (weight fy of the second) at the
// columns and weights given, times colour, to the sink; answers how many pass the alpha test.
// With skipClear, pixels whose texels all have alpha 0 are not filtered: they fail the test.
// With lanes (the processor has AVX2), spans of 4-byte texels on one texel row (fy 0) go eight
// pixels at a time (rowLanesAvx2), their last n % 8 one at a time.
template <Texels K, Sink S>
uint32_t sampleSpanRow(const uint8_t* row0, const uint8_t* row1, float fy, const int32_t* columns, const float* weights,
                       uint32_t n, Float4 colour, const bool* passes, bool skipClear, const float* low,
                       const float* high, float (*out)[4], uint8_t* live, const Write& write, const uint32_t* passBits,
                       bool lanes) {
    using T = TexelOf<K>;
    const bool centreRow = fy == 0.0f;
    (void)passBits, (void)lanes;
#if defined(__SSE2__)
    const __m128i opaqueAlpha = _mm_set1_epi32(write.opaque ? int32_t(0xFF000000u) : 0);
#endif
    // The texels of the last two columns read (left and right), as the sampler's row loop
    // holds them.
    int32_t heldLeft = -1, heldRight = -1;
    Float4 left0{}, left1{}, right0{}, right1{};
    auto clear = [&](uint32_t i) {
        if constexpr (S == Sink::Buffers) {
            std::memset(out[i], 0, sizeof out[i]);
            live[i] = 0;
        }
    };
    uint32_t passed = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    if constexpr (T::kWide) {
        if (lanes && centreRow && n >= 8) {
            float colours[4];
            std::memcpy(colours, &colour, sizeof colours);
            i = rowLanesAvx2<K == Texels::Xrgb, S>(row0, row1, columns, weights, n, colours, passBits, skipClear, out,
                                                   live, write, &passed);
        }
    }
#endif
    for (; i < n; ++i) {
        const int32_t xa = columns[2 * i], xb = columns[2 * i + 1];
        const float fx = weights[i];
        const uint8_t* a0 = row0 + size_t(uint32_t(xa)) * T::kBytes;
        Float4 t;
        if (centreRow && fx == 0.0f) {
            if (skipClear && T::clear(a0)) {
                clear(i);
                continue;
            }
            t = T::read(a0, low, high);
        } else {
            if (skipClear && T::clear(a0) && T::clear(row0 + size_t(uint32_t(xb)) * T::kBytes) &&
                T::clear(row1 + size_t(uint32_t(xa)) * T::kBytes) && T::clear(row1 + size_t(uint32_t(xb)) * T::kBytes)) {
                clear(i);
                continue;
            }
            Float4 ta0, ta1, tb0, tb1;
            if (xa == heldRight) {
                ta0 = right0, ta1 = right1;
            } else if (xa == heldLeft) {
                ta0 = left0, ta1 = left1;
            } else {
                ta0 = T::read(a0, low, high);
                ta1 = T::read(row1 + size_t(uint32_t(xa)) * T::kBytes, low, high);
            }
            if (xb == heldRight) {
                tb0 = right0, tb1 = right1;
            } else if (xb == xa) {
                tb0 = ta0, tb1 = ta1;
            } else {
                tb0 = T::read(row0 + size_t(uint32_t(xb)) * T::kBytes, low, high);
                tb1 = T::read(row1 + size_t(uint32_t(xb)) * T::kBytes, low, high);
            }
            heldLeft = xa, heldRight = xb;
            left0 = ta0, left1 = ta1, right0 = tb0, right1 = tb1;
            t = lerpOf(lerpOf(ta0, tb0, fx), lerpOf(ta1, tb1, fx), fy);
        }
        const Float4 c = T::finish(t) * colour;
        const bool pass = alphaPasses(passes, c[3]);
        passed += pass;
        if constexpr (S == Sink::Buffers) {
            std::memcpy(out[i], &c, sizeof c);
            live[i] = pass ? 1 : 0;
        } else {
#if defined(__SSE2__)
            if (!pass) continue;
            if constexpr (S == Sink::Store)
                store::storeArgb(store::clampUnit(__m128(c)), opaqueAlpha, write.row + size_t(i) * 4);
            else
                store::overArgb(__m128(c), write.row + size_t(i) * 4, write.opaque, write.alphaOne);
#endif
        }
    }
    return passed;
}

// Whether the n > 1 u of a span start at u0 and step by du, each inner one within a tolerance of
// its place (and u0, du finite).
inline bool evenlyStepped(uint32_t n, const float* u, float u0, float du) {
    if (!std::isfinite(u0) || !std::isfinite(du)) return false;
    const float tolU = 1e-5f + 1e-6f * std::fabs(u0);
    uint32_t i = 1;
#if defined(__SSE2__)
    const __m128 start = _mm_set1_ps(u0), step = _mm_set1_ps(du), tol = _mm_set1_ps(tolU);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // Two groups of four a step, their positions counted apart (whole floats, exact).
    __m128 at = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f), next = _mm_setr_ps(5.0f, 6.0f, 7.0f, 8.0f);
    auto within = [&](const float* from, __m128 k) {
        return _mm_cmple_ps(_mm_and_ps(_mm_sub_ps(_mm_loadu_ps(from), _mm_add_ps(start, _mm_mul_ps(step, k))), magnitude),
                            tol);
    };
    __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (; i + 8 < n; i += 8) {
        all = _mm_and_ps(all, _mm_and_ps(within(u + i, at), within(u + i + 4, next)));
        at = _mm_add_ps(at, _mm_set1_ps(8.0f));
        next = _mm_add_ps(next, _mm_set1_ps(8.0f));
    }
    if (i + 4 < n) {
        all = _mm_and_ps(all, within(u + i, at));
        i += 4;
    }
    if (_mm_movemask_ps(all) != 0xF) return false;
#endif
    bool even = true;
    for (; i + 1 < n; ++i) even &= std::fabs(u[i] - (u0 + du * float(i))) <= tolU;
    return even;
}

// Fetches into the cache the texels the span two rows on is expected to read: the columns of
// this span's first and last pixels, in the row as far on from row0 as row0 is from the row of
// the span before (a rectangle's rows step through the level evenly). The level's texels are
// seldom in the cache, and its rows lie a page or more apart, where the processor's own fetches
// do not follow.
inline void prefetchNextRows(const uint8_t* level, size_t size, const uint8_t*& lastRow0, const uint8_t* row0,
                             const int32_t* columns, uint32_t n) {
    const uint8_t* last = lastRow0;
    lastRow0 = row0;
    if (!last || last == row0) return;
    const ptrdiff_t step = row0 - last;
    const ptrdiff_t ahead = (row0 - level) + 2 * step;
    if (ahead < 0 || size_t(ahead) >= size) return;
    const int32_t a = std::min(columns[0], columns[2 * (n - 1) + 1]), b = std::max(columns[0], columns[2 * (n - 1) + 1]);
    constexpr uintptr_t kLine = 64;
    const uintptr_t from = uintptr_t(level + ahead + size_t(uint32_t(a)) * 2) & ~(kLine - 1);
    const uintptr_t to = uintptr_t(level + ahead + size_t(uint32_t(b)) * 2 + 1);
    // A long span's first lines: the processor follows the rest along the row.
    for (uintptr_t p = from; p <= to && p < from + 8 * kLine; p += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(p), 0, 3);
}

}  // namespace sampled_rows

bool Rasterizer::chooseSampledRows() {
    const PixelPipeline& p = *pipe_;
    SampledRows& s = *sampledRows_;
    using Texels = SampledTexels;
    for (SampledRows::Columns& c : s.columns) c.valid = false;
    s.evenSpan.valid = false;
    s.lastRow0 = nullptr;
    if (!exactShortcuts() || !p.program || !p.program->shadesSampleTimesColour() || outputs_[1]) return false;
    const uint32_t needs = varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0);
    if ((varyingMask_ & needs) != needs || !p.colour[0]) return false;
    const Texture2D* texture = p.texture0;
    const Sampler* sampler = p.context.samplers ? p.context.samplers[0] : nullptr;
    if (!texture || !sampler || !sampler->isBound()) return false;
    // One level read with linear filtering whatever the level of detail.
    const SamplerState& st = sampler->state();
    auto linear = [](TextureFilter f) { return uint32_t(f) >= uint32_t(TextureFilter::Linear); };
    if (!linear(st.minFilter) || !linear(st.magFilter) || st.srgbTexture) return false;
    if (sampler->levelCount() > 1 && (st.mipFilter != TextureFilter::None || st.maxMipLevel != 0)) return false;
    if (st.addressU == TextureAddress::Border || st.addressV == TextureAddress::Border) return false;
    const Surface* level = texture->level(0);
    if (!level || level == p.colour[0]) return false;
    switch (level->format()) {
        case Format::A8R8G8B8: s.kind = Texels::Argb; break;
        case Format::X8R8G8B8: s.kind = Texels::Xrgb; break;
        case Format::A1R5G5B5: s.kind = Texels::A1rgb555; break;
        case Format::X1R5G5B5: s.kind = Texels::Xrgb555; break;
        case Format::R5G6B5: s.kind = Texels::Rgb565; break;
        default: return false;
    }
    // The tables of 15-bit texels, from the texels' own reads.
    auto split = [&]<Texels K>() {
        if (s.splitKind == s.kind && !s.low.empty()) return;
        s.low.resize(1024 * 4);
        s.high.resize(64 * 4);
        for (uint32_t v = 0; v < 1024; ++v) {
            const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
            sampled_rows::Float4 t = sampled_rows::TexelOf<K>::readBits(bytes);
            t[0] = t[3] = 0.0f;
            std::memcpy(s.low.data() + v * 4, &t, sizeof t);
        }
        for (uint32_t v = 0; v < 64; ++v) {
            const uint8_t bytes[2] = {0, uint8_t(v << 2)};
            sampled_rows::Float4 t = sampled_rows::TexelOf<K>::readBits(bytes);
            t[1] = t[2] = 0.0f;
            std::memcpy(s.high.data() + v * 4, &t, sizeof t);
        }
        s.splitKind = s.kind;
    };
    if (s.kind == Texels::A1rgb555) split.template operator()<Texels::A1rgb555>();
    if (s.kind == Texels::Xrgb555) split.template operator()<Texels::Xrgb555>();
    s.texels = level->bits();
    s.pitch = level->pitch();
    s.width = int32_t(level->width());
    s.height = int32_t(level->height());
    // A small level of one 16-bit texel whose channels are each 0 or 1: a * (1 - f) + a * f is a
    // for those (0 + 0, and (1 - f) + f is 1 for every f in [0, 1)).
    s.uniform = false;
    auto uniformOf = [&]<Texels K>() {
        using T = sampled_rows::TexelOf<K>;
        if (uint64_t(s.width) * uint64_t(s.height) > 4096) return;
        const uint8_t* first = s.texels;
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                if (std::memcmp(s.texels + size_t(y) * s.pitch + size_t(x) * 2, first, 2) != 0) return;
        const sampled_rows::Float4 t = T::readBits(first);
        for (int c = 0; c < 4; ++c)
            if (t[c] != 0.0f && t[c] != 1.0f) return;
        std::memcpy(s.uniformTexel, &t, sizeof t);
        s.uniformClear = T::clear(first);
        s.uniform = true;
    };
    if (s.kind == Texels::A1rgb555) uniformOf.template operator()<Texels::A1rgb555>();
    if (s.kind == Texels::Xrgb555) uniformOf.template operator()<Texels::Xrgb555>();
    if (s.kind == Texels::Rgb565) uniformOf.template operator()<Texels::Rgb565>();
    s.addressU = st.addressU;
    s.addressV = st.addressV;
    // The tables of the draw before hold for the same test.
    const SampledRows::AlphaTest test{true, p.alphaTest, p.alphaTest ? p.alphaFunc : Compare::Always,
                                      p.alphaTest ? p.alphaRef : 0};
    const bool sameTest = s.alphaTest.known && s.alphaTest.on == test.on && s.alphaTest.func == test.func &&
                          s.alphaTest.ref == test.ref;
    if (!sameTest) {
        const uint32_t ref = p.alphaRef;
        for (uint32_t q = 0; q < 256; ++q) {
            switch (p.alphaTest ? p.alphaFunc : Compare::Always) {
                case Compare::Never: s.alphaPasses[q] = false; break;
                case Compare::Less: s.alphaPasses[q] = q < ref; break;
                case Compare::Equal: s.alphaPasses[q] = q == ref; break;
                case Compare::LessEqual: s.alphaPasses[q] = q <= ref; break;
                case Compare::Greater: s.alphaPasses[q] = q > ref; break;
                case Compare::NotEqual: s.alphaPasses[q] = q != ref; break;
                case Compare::GreaterEqual: s.alphaPasses[q] = q >= ref; break;
                default: s.alphaPasses[q] = true; break;
            }
        }
        std::fill(std::begin(s.alphaBits), std::end(s.alphaBits), 0u);
        for (uint32_t q = 0; q < 256; ++q)
            s.alphaBits[q >> 5] |= uint32_t(s.alphaPasses[q]) << (q & 31);
        s.alphaTest = test;
    }
    s.u.resize(kMaxSpan);
    // Written without the general write where it would only store or blend source-over each
    // pixel that passes.
    const Format target = p.colour[0]->format();
    auto over = [](const BlendChannel& b, Blend src) {
        return b.src == src && b.dst == Blend::InvSrcAlpha && b.op == BlendOp::Add;
    };
    s.direct = SampledRows::Direct::None;
    s.targetBits = nullptr;
    s.opaque = target == Format::X8R8G8B8;
    s.alphaOne = false;
#if defined(__SSE2__)
    if (!needDepth_ && p.colourCount == 1 && (p.writeMask[0] & 0xf) == 0xf && !p.srgbWrite &&
        (target == Format::A8R8G8B8 || target == Format::X8R8G8B8)) {
        if (!p.blend) {
            s.direct = SampledRows::Direct::Store;
        } else if (over(p.colourBlend, Blend::SrcAlpha) && (over(p.alphaBlend, Blend::SrcAlpha) || over(p.alphaBlend, Blend::One))) {
            s.direct = SampledRows::Direct::Over;
            s.alphaOne = p.alphaBlend.src == Blend::One;
        }
    }
#endif
    return true;
}

// A level of one texel (SampledRows::uniform) gives each pixel the same colour: stored, or
// blended at alpha 0 or 1, the pixels take one word (or keep theirs); blended at other alphas,
// each pixel is blended as the general write blends it.
bool Rasterizer::uniformColours(uint32_t n, const float colour[4], uint8_t* row, uint32_t* passed) {
    using namespace sampled_rows;
    SampledRows& s = *sampledRows_;
    const Float4 c = {colour[0], colour[1], colour[2], colour[3]};
    const bool* test = s.alphaPasses;
    // A sample of alpha 0 gives alpha 0 times a finite COLOR0.
    const bool skipClear = !s.alphaPasses[0] && std::isfinite(colour[3]);
    if (skipClear && s.uniformClear) {
        *passed = 0;
        return true;
    }
    Float4 t;
    std::memcpy(&t, s.uniformTexel, sizeof t);
    const Float4 p = t * c;
    if (!alphaPasses(test, p[3])) {
        *passed = 0;
        return true;
    }
#if defined(__SSE2__)
    const __m128 clamped = store::clampUnit(__m128(p));
    const float sa = _mm_cvtss_f32(_mm_shuffle_ps(clamped, clamped, _MM_SHUFFLE(3, 3, 3, 3)));
    if (s.direct == SampledRows::Direct::Over && sa == 0.0f) {
        if (s.opaque)
            for (uint32_t k = 0; k < n; ++k) row[size_t(k) * 4 + 3] = 255;
        *passed = n;
        return true;
    }
    if (s.direct == SampledRows::Direct::Store || sa == 1.0f) {
        uint32_t word;
        store::storeArgb(clamped, _mm_set1_epi32(s.opaque ? int32_t(0xFF000000u) : 0), reinterpret_cast<uint8_t*>(&word));
        // Four words a store; the count kept apart from the bytes written.
        const uint32_t count = n;
        uint8_t* const out = row;
        const __m128i words = _mm_set1_epi32(int32_t(word));
        uint32_t k = 0;
        for (; k + 4 <= count; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(k) * 4), words);
        for (; k < count; ++k) std::memcpy(out + size_t(k) * 4, &word, 4);
        *passed = count;
        return true;
    }
    if (s.direct == SampledRows::Direct::Over) {
        // Translucent: each byte of a pixel is blended from that byte alone, the bytes of
        // every value blended once (for this colour) into tables.
        SampledRows::UniformBlend& b = s.uniformBlend;
        uint32_t key[4];
        std::memcpy(key, &p, sizeof key);
        if (!b.valid || std::memcmp(key, b.colour, sizeof key) != 0 || b.opaque != s.opaque || b.alphaOne != s.alphaOne) {
            for (uint32_t v = 0; v < 256; ++v) {
                uint8_t pixel[4] = {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)};
                store::overArgb(__m128(p), pixel, s.opaque, s.alphaOne);
                for (int c = 0; c < 4; ++c) b.bytes[c][v] = pixel[c];
            }
            std::memcpy(b.colour, key, sizeof key);
            b.opaque = s.opaque;
            b.alphaOne = s.alphaOne;
            b.valid = true;
        }
        if (gammaRowPath() == GammaRowPath::Avx512) {
            mapPixelBytesAvx512(row, n, b.bytes);
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t* at = row + size_t(k) * 4;
                for (int c = 0; c < 4; ++c) at[c] = b.bytes[c][at[c]];
            }
        }
        *passed = n;
        return true;
    }
#else
    (void)n, (void)row;
#endif
    return false;
}

bool Rasterizer::sampledColours(uint32_t n, const float* u, float v, const float colour[4], uint8_t* row,
                                uint32_t* passed, bool knownEven) {
    using namespace sampled_rows;
    using sampler_detail::addressIndex;
    SampledRows& s = *sampledRows_;
    s.lastEven = false;
    // sampleSpan's test of an even span: its start, its step and the inner pixels within a
    // tolerance of them (v the same at every pixel).
    if (n < 2) return false;
    const float u0 = u[0], du = (u[n - 1] - u0) / float(n - 1);
    if (!knownEven && !evenlyStepped(n, u, u0, du)) return false;
    s.lastEven = true;
    if (!std::isfinite(v)) return false;
    const bool* test = s.alphaPasses;
    // A sample of alpha 0 (of four texels of alpha 0) gives alpha 0 times a finite COLOR0.
    const bool skipClear = !s.alphaPasses[0] && std::isfinite(colour[3]);
    if (row && s.uniform && uniformColours(n, colour, row, passed)) return true;

    // The rows and columns as the sampler's row loop takes them.
    int32_t y0;
    float fy;
    splitTexel(v * float(s.height) - 0.5f, y0, fy);
    const int32_t ya = addressIndex(y0, s.height, s.addressV),
                  yb = addressIndex(y0 + 1, s.height, s.addressV);
    const uint8_t* row0 = s.texels + size_t(uint32_t(ya)) * s.pitch;
    const uint8_t* row1 = s.texels + size_t(uint32_t(yb)) * s.pitch;
    const uint32_t uBits = std::bit_cast<uint32_t>(u0), duBits = std::bit_cast<uint32_t>(du);
    // At most one entry holds these columns (entries are made only for columns none holds); the
    // rows of a quad take those of the span before.
    auto holds = [&](const SampledRows::Columns& c) { return c.valid && c.u0 == uBits && c.du == duBits && c.n == n; };
    SampledRows::Columns* cols = holds(s.columns[s.lastColumns]) ? &s.columns[s.lastColumns] : nullptr;
    for (uint32_t k = 0; !cols && k < std::size(s.columns); ++k)
        if (holds(s.columns[k])) cols = &s.columns[k];
    if (!cols) {
        cols = &s.columns[s.nextColumns];
        s.nextColumns = (s.nextColumns + 1) % std::size(s.columns);
        cols->x.resize(size_t(n) * 2);
        cols->weights.resize(n);
        sampledColumns(u0, du, n, s.width, s.addressU, cols->x.data(), cols->weights.data());
        // The first pixels whose columns step by one texel right or left.
        const int32_t* x = cols->x.data();
        cols->step = n > 1 && x[2] == x[0] - 1 ? -1 : 1;
        uint32_t k = 0;
        while (k < n && x[2 * k] == x[0] + cols->step * int32_t(k) && x[2 * k + 1] == x[2 * k] + 1) ++k;
        cols->stepped = k;
        cols->valid = true;
        cols->filtered.forget();
        cols->u0 = uBits;
        cols->du = duBits;
        cols->n = n;
    }
    s.lastColumns = uint32_t(cols - s.columns);

    auto* out = reinterpret_cast<float (*)[4]>(colours_.data());
    uint8_t* live = live_.data();
    const int32_t* columns = cols->x.data();
    const float* weights = cols->weights.data();
    const float* low = s.low.data();
    const float* high = s.high.data();
    const Sink sink = !row ? Sink::Buffers : s.direct == SampledRows::Direct::Over ? Sink::Over : Sink::Store;
    // Stored spans between two rows of 4-byte texels filter each texel row once for the spans of
    // the rows after.
    if (sink == Sink::Store && fy != 0.0f && (s.kind == Texels::Argb || s.kind == Texels::Xrgb)) {
        *passed =
            storeFilteredRows(cols->filtered, columns, weights, n, s.width, row0, ya, row1, yb, fy,
                              colour, test, s.alphaBits, skipClear && s.kind == Texels::Argb,
                              s.kind == Texels::Xrgb, s.opaque, row);
        return true;
    }
    // Spans of 16-bit texels written straight to the target: their first pixels eight at a time.
    uint32_t count = 0, first = 0;
    const bool sixteen = s.kind == Texels::A1rgb555 || s.kind == Texels::Xrgb555 || s.kind == Texels::Rgb565;
    if (sink != Sink::Buffers && sixteen) {
        prefetchNextRows(s.texels, size_t(s.pitch) * uint32_t(s.height), s.lastRow0, row0, columns, n);
        // The target's bytes are settled: the caller took the row from them.
        const Surface& target = *pipe_->colour[0];
        const uint8_t* end = target.storage() + size_t(target.pitch()) * target.height();
        // Where the threads share the draw's rows, no further than the row's own bytes (the
        // row after may be the other thread's).
        if (rowsShared() && row) end = s.targetBits + (size_t(row - s.targetBits) / s.targetPitch + 1) * s.targetPitch;
        const Span16 span{row0,   row1,        fy, columns, weights, cols->step, cols->stepped, n, colour, s.alphaBits,
                          sink == Sink::Over, s.opaque, s.alphaOne, row, end, &s.words16};
        count = sampleSpan16(span, s.kind, &first);
    }
    // None left when the 16-bit lanes took the whole span.
    if (first < n) {
        const GammaRowPath path = gammaRowPath();
        const SpanRow span{s.kind,
                           row0,
                           row1,
                           fy,
                           columns + size_t(first) * 2,
                           weights + first,
                           n - first,
                           colour,
                           test,
                           s.alphaBits,
                           skipClear && (s.kind == Texels::Argb || s.kind == Texels::A1rgb555),
                           low,
                           high,
                           out,
                           live,
                           row ? row + size_t(first) * 4 : nullptr,
                           sink == Sink::Over,
                           s.opaque,
                           s.alphaOne};
        count += sampleSpanRowOf(span, path == GammaRowPath::Avx2 || path == GammaRowPath::Avx512);
    }
    *passed = count;
    return true;
}

uint32_t sampleSpanRowOf(const SpanRow& s, bool lanes) {
    using namespace sampled_rows;
    const Float4 c = {s.colour[0], s.colour[1], s.colour[2], s.colour[3]};
    const Write write{s.target, s.opaque, s.alphaOne};
    const Sink sink = !s.target ? Sink::Buffers : s.over ? Sink::Over : Sink::Store;
    auto run = [&]<Texels K>() {
        switch (sink) {
            case Sink::Buffers:
                return sampleSpanRow<K, Sink::Buffers>(s.row0, s.row1, s.fy, s.x, s.weights, s.n, c, s.passes,
                                                       s.skipClear, s.low, s.high, s.out, s.live, write, s.passBits,
                                                       lanes);
            case Sink::Store:
                return sampleSpanRow<K, Sink::Store>(s.row0, s.row1, s.fy, s.x, s.weights, s.n, c, s.passes,
                                                     s.skipClear, s.low, s.high, s.out, s.live, write, s.passBits,
                                                     lanes);
            default:
                return sampleSpanRow<K, Sink::Over>(s.row0, s.row1, s.fy, s.x, s.weights, s.n, c, s.passes, s.skipClear,
                                                    s.low, s.high, s.out, s.live, write, s.passBits, lanes);
        }
    };
    switch (s.kind) {
        case Texels::Argb:
            return run.template operator()<Texels::Argb>();
        case Texels::Xrgb:
            return run.template operator()<Texels::Xrgb>();
        case Texels::A1rgb555:
            return run.template operator()<Texels::A1rgb555>();
        case Texels::Xrgb555:
            return run.template operator()<Texels::Xrgb555>();
        case Texels::Rgb565:
            return run.template operator()<Texels::Rgb565>();
    }
    return 0;
}

namespace sampled_rows {

// The u of a span of n pixels from u0 at uStep a pixel, as the scalar steps round them.
inline void fillSpanU(float* u, float u0, float uStep, uint32_t n) {
    uint32_t k = 0;
#if defined(__SSE2__)
    // Eight a step as the scalar steps round them, the pixel numbers as whole floats.
    const __m128 first = _mm_set1_ps(u0), step = _mm_set1_ps(uStep), eight = _mm_set1_ps(8.0f);
    __m128 at = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), next = _mm_setr_ps(4.0f, 5.0f, 6.0f, 7.0f);
    for (; k + 8 <= n; k += 8) {
        _mm_storeu_ps(u + k, _mm_add_ps(first, _mm_mul_ps(step, at)));
        _mm_storeu_ps(u + k + 4, _mm_add_ps(first, _mm_mul_ps(step, next)));
        at = _mm_add_ps(at, eight);
        next = _mm_add_ps(next, eight);
    }
#endif
    for (; k < n; ++k) u[k] = u0 + uStep * float(k);
}

}  // namespace sampled_rows

uint8_t* Rasterizer::targetRow(int32_t y) {
    SampledRows& s = *sampledRows_;
    if (!s.targetBits) {
        // The bytes held for a draw the threads share (asked of the surface once, before them).
        Surface& target = *pipe_->colour[0];
        s.targetBits = heldColour_[0] ? heldColour_[0] : target.bits();
        s.targetPitch = target.pitch();
    }
    return s.targetBits + size_t(y) * s.targetPitch;
}

bool Rasterizer::sampledSpan(const PixelPlanes& planes, int32_t y, int32_t x0, uint32_t n, bool backFace) {
    if (planes.perspective || n < 2) return false;
    // The varyings as shadeRow steps them: the span's start and a step per pixel, in floats.
    const double sx = double(x0) + kSample - planes.x0, sy = double(y) + kSample - planes.y0;
    auto start = [&](const Plane& pl) { return float(pl.c + pl.dx * sx + pl.dy * sy); };
    float colour[4];
    for (int c = 0; c < 4; ++c) {
        const Plane& pl = planes.comp[VaryingColor0][c];
        const float step = float(pl.dx);
        if (step != 0.0f) return false;
        colour[c] = start(pl) + step * 0.0f;
    }
    const Plane& pu = planes.comp[VaryingTexCoord0][0];
    const Plane& pv = planes.comp[VaryingTexCoord0][1];
    const float vStep = float(pv.dx);
    SampledRows& s = *sampledRows_;
    if (vStep != 0.0f) {
        // Samples across texel rows: a level of one texel (SampledRows::uniform) gives that
        // texel wherever they fall, when they are finite (texture coordinates well inside the
        // floats' range at both ends of the span).
        if (!s.uniform || s.direct == SampledRows::Direct::None) return false;
        const double ex = sx + double(n - 1);
        for (const Plane* pl : {&pu, &pv})
            for (double x : {sx, ex}) {
                const double at = pl->c + pl->dx * x + pl->dy * sy;
                if (!(std::fabs(at) < 1e30)) return false;
            }
        uint32_t count = 0;
        if (!uniformColours(n, colour, targetRow(y) + size_t(x0) * 4, &count)) return false;
        passed_ += count;
        return true;
    }
    const float v = start(pv) + vStep * 0.0f;
    float* u = s.u.data();
    const float u0 = start(pu), uStep = float(pu.dx);
    // The rows of a quad repeat their u: those of the span before are still in u.
    SampledRows::EvenSpan& last = s.evenSpan;
    const uint32_t u0Bits = std::bit_cast<uint32_t>(u0), stepBits = std::bit_cast<uint32_t>(uStep);
    const bool repeated = last.valid && last.u0 == u0Bits && last.step == stepBits && last.n == n;
    if (repeated && !last.even) return false;
    if (!repeated) sampled_rows::fillSpanU(u, u0, uStep, n);
    last = {true, false, u0Bits, stepBits, n};
    if (s.direct != SampledRows::Direct::None) {
        uint32_t count = 0;
        const bool drawn = sampledColours(n, u, v, colour, targetRow(y) + size_t(x0) * 4, &count, repeated);
        last.even = s.lastEven;
        if (!drawn) return false;
        passed_ += count;
        return true;
    }
    uint32_t count = 0;
    const bool drawn = sampledColours(n, u, v, colour, nullptr, &count, repeated);
    last.even = s.lastEven;
    if (!drawn) return false;
    if (needDepth_) {
        const float z0 = float(planes.z.c + planes.z.dx * sx + planes.z.dy * sy) + planes.zBias;
        const float dz = float(planes.z.dx);
        for (uint32_t k = 0; k < n; ++k) depth_[k] = z0 + dz * float(k);
    }
    writeLive(y, x0, n, backFace);
    return true;
}

bool Rasterizer::sampledRectangle(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1,
                                  bool backFace) {
    using namespace sampled_rows;
    const uint32_t n = uint32_t(col1 - col0 + 1);
    if (planes.perspective || n < 2 || n > kMaxSpan) return false;
    // This rasteriser's rows only (the draw's rows may be shared between threads): from the
    // first of them, up to the last of its window.
    row0 = int32_t(firstOwnedRow(row0));
    row1 = int32_t(lastWindowRow(row1));
    if (row0 > row1) return true;
    settleSampler0();
    if (!sampledSpan(planes, row0, col0, n, backFace)) return false;
    SampledRows& s = *sampledRows_;
    const bool sixteen = s.kind == Texels::A1rgb555 || s.kind == Texels::Xrgb555 || s.kind == Texels::Rgb565;
    // The first row's span as sampledSpan took it: its u, evenness, columns and COLOR0.
    const Plane& pu = planes.comp[VaryingTexCoord0][0];
    const Plane& pv = planes.comp[VaryingTexCoord0][1];
    const SampledRows::EvenSpan first = s.evenSpan;
    const SampledRows::Columns& cols = s.columns[s.lastColumns];
    const double sx = double(col0) + kSample - planes.x0;
    auto start = [&](const Plane& pl, int32_t y) { return float(pl.c + pl.dx * sx + pl.dy * (double(y) + kSample - planes.y0)); };
    auto colourAt = [&](int32_t y, float (&colour)[4]) {
        for (int c = 0; c < 4; ++c) colour[c] = start(planes.comp[VaryingColor0][c], y) + 0.0f * 0.0f;
    };
    float colour[4];
    colourAt(row0, colour);
    const bool rows16 = sixteen && !s.uniform && s.direct != SampledRows::Direct::None && first.valid && first.even &&
                        float(pv.dx) == 0.0f && cols.valid && cols.n == n && cols.u0 == first.u0 &&
                        sampleRows16Possible(colour);
    int32_t j = row0 + 1;
    if (rows16) {
        const Surface& target = *pipe_->colour[0];
        const Span16 span{nullptr, nullptr, 0.0f, cols.x.data(), cols.weights.data(), cols.step, cols.stepped, n,
                          colour, s.alphaBits, s.direct == SampledRows::Direct::Over, s.opaque, s.alphaOne, nullptr,
                          target.storage() + size_t(target.pitch()) * target.height(), &s.words16};
        // Rows whose span sampledSpan would take as the first's: the same u and COLOR0 (the
        // bits of the floats) and a finite v. From a row that differs on, each through shadeRow
        // (whose spans may take other columns' entries).
        Row16 rows[64];
        for (bool same = true; same && j <= row1;) {
            uint32_t count = 0;
            for (; j <= row1 && count < std::size(rows); ++j) {
                if (!ownsRow(j)) {
                    same = false;
                    break;
                }
                float c[4];
                colourAt(j, c);
                const float v = start(pv, j) + float(pv.dx) * 0.0f;
                if (std::bit_cast<uint32_t>(start(pu, j)) != first.u0 || std::memcmp(c, colour, sizeof c) != 0 ||
                    !std::isfinite(v)) {
                    same = false;
                    break;
                }
                int32_t y0;
                float fy;
                splitTexel(v * float(s.height) - 0.5f, y0, fy);
                const int32_t ya = sampler_detail::addressIndex(y0, s.height, s.addressV),
                              yb = sampler_detail::addressIndex(y0 + 1, s.height, s.addressV);
                rows[count++] = {s.texels + size_t(uint32_t(ya)) * s.pitch, s.texels + size_t(uint32_t(yb)) * s.pitch,
                                 fy, targetRow(j) + size_t(col0) * 4, rowsShared() ? targetRow(j + 1) : span.outEnd};
            }
            if (count) {
                passed_ += sampleRows16(span, s.kind, rows, count);
                s.lastRow0 = rows[count - 1].row0;
            }
        }
    }
    for (; j <= row1; ++j) shadeRow(planes, j, col0, col1 + 1, backFace);
    return true;
}

}  // namespace gpu::raster
