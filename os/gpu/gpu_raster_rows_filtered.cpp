// Spans of the sampled-rows path stored from texel rows filtered along x once: a picture scaled
// line by line reads each texel row for two lines (as the bottom row of one and the top row of
// the next) at the same columns. The arithmetic is sampleSpanRow's, in its order: the two rows'
// lerps along x, the lerp along y, the division by 255, the product with COLOR0, the alpha test
// and the store. The rows hold each channel apart, so that with AVX2 eight pixels take each step
// at once (the same operations on each lane); otherwise pixels go one at a time.
// Also the record of the lines stored straight, per target row (KeptLines): a line drawn again
// from what made the one there is left as it stands where nothing else wrote since.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster_store.h"
#include "os/gpu/gpu_raster_texel.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu::raster {

namespace {

inline uint32_t paddedOf(uint32_t n) {
    return (n + 7) & ~7u;
}

#if defined(__SSE2__)

inline float unitClampOf(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

inline uint32_t texelWord(const uint8_t* row, int32_t x, bool xrgb) {
    uint32_t word;
    std::memcpy(&word, row + size_t(uint32_t(x)) * 4, 4);
    return xrgb ? word | 0xFF000000u : word;
}

// Channel c (r g b a) of an ARGB word.
inline float channelOf(uint32_t word, int c) {
    static constexpr int kShift[4] = {16, 8, 0, 24};
    return float((word >> kShift[c]) & 0xFF);
}

// Pixels [k, n) of a row filtered one at a time.
void filterPixels(float* h, uint8_t* clear, uint32_t pad, const int32_t* x, const float* w,
                  uint32_t k, uint32_t n, const uint8_t* row, bool xrgb) {
    for (; k < n; ++k) {
        const uint32_t a = texelWord(row, x[2 * k], xrgb), b = texelWord(row, x[2 * k + 1], xrgb);
        const float f = w[k], g = 1.0f - f;
        for (int c = 0; c < 4; ++c)
            h[size_t(c) * pad + k] = channelOf(a, c) * g + channelOf(b, c) * f;
        clear[k] = !xrgb && (a >> 24) == 0 && (b >> 24) == 0 ? 0xFF : 0;
    }
}

// Channel values ca, cb of eight pixels' two texels weighed by g and f, stored at `to`.
__attribute__((target("avx2"))) inline void lerpStore(float* to, __m256 g, __m256 f, __m256i ca,
                                                      __m256i cb) {
    _mm256_storeu_ps(to, _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(ca), g),
                                       _mm256_mul_ps(_mm256_cvtepi32_ps(cb), f)));
}

// Whether each pixel's left column is at most its right one, and the left columns and the right
// ones each run in order along the row (a picture drawn unmirrored, no wrap inside the span;
// magnified pixels share their pairs): then eight pixels' lowest column is the first one's left,
// their highest the last one's right.
__attribute__((target("avx2"))) bool orderedColumns(const int32_t* x, uint32_t n) {
    bool ordered = true;
    uint32_t i = 0;
    const __m256i leftLanes = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
    for (; i + 10 <= 2 * n && ordered; i += 8) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 1));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 2));
        const __m256i late = _mm256_or_si256(_mm256_cmpgt_epi32(here, after),
                                             _mm256_and_si256(_mm256_cmpgt_epi32(here, next), leftLanes));
        ordered = _mm256_movemask_epi8(late) == 0;
    }
    for (; i < 2 * n && ordered; ++i)  // i is even at a pixel's left column
        ordered = (i + 2 >= 2 * n || x[i] <= x[i + 2]) && (i % 2 != 0 || x[i] <= x[i + 1]);
    return ordered;
}

// Columns x in order (orderedColumns) or not.
__attribute__((target("avx2"))) uint32_t filterAvx2(float* h, uint8_t* clear, uint32_t pad,
                                                    const int32_t* x, const float* w, uint32_t n,
                                                    const uint8_t* row, int32_t width, bool xrgb,
                                                    bool ordered) {
    const __m256i byte = _mm256_set1_epi32(0xFF),
                  alphaOne = _mm256_set1_epi32(xrgb ? int32_t(0xFF000000u) : 0);
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256 one = _mm256_set1_ps(1.0f);
    const int* texels = reinterpret_cast<const int*>(row);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        // The pairs' left and right columns.
        const __m256i p0 = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 2 * k)), evens);
        const __m256i p1 = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 2 * k + 8)), evens);
        const __m256i xa = _mm256_permute2x128_si256(p0, p1, 0x20),
                      xb = _mm256_permute2x128_si256(p0, p1, 0x31);
        // Columns within eight texels of the lowest (magnified rows) come from one load.
        int32_t first = x[2 * k], last = x[2 * k + 15];
        if (!ordered) {
            __m256i lo = _mm256_min_epi32(xa, xb), hi = _mm256_max_epi32(xa, xb);
            lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
            hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
            lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
            hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
            lo = _mm256_min_epi32(lo, _mm256_permute2x128_si256(lo, lo, 1));
            hi = _mm256_max_epi32(hi, _mm256_permute2x128_si256(hi, hi, 1));
            first = _mm256_cvtsi256_si32(lo);
            last = _mm256_cvtsi256_si32(hi);
        }
        __m256i a, b;
        if (last - first < 8 && first + 8 <= width) {
            const __m256i eight = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(row + size_t(uint32_t(first)) * 4));
            const __m256i base = _mm256_set1_epi32(first);
            a = _mm256_permutevar8x32_epi32(eight, _mm256_sub_epi32(xa, base));
            b = _mm256_permutevar8x32_epi32(eight, _mm256_sub_epi32(xb, base));
        } else {
            a = _mm256_i32gather_epi32(texels, xa, 4);
            b = _mm256_i32gather_epi32(texels, xb, 4);
        }
        a = _mm256_or_si256(a, alphaOne);
        b = _mm256_or_si256(b, alphaOne);
        const __m256 f = _mm256_loadu_ps(w + k), g = _mm256_sub_ps(one, f);
        lerpStore(h + k, g, f, _mm256_and_si256(_mm256_srli_epi32(a, 16), byte),
                  _mm256_and_si256(_mm256_srli_epi32(b, 16), byte));
        lerpStore(h + pad + k, g, f, _mm256_and_si256(_mm256_srli_epi32(a, 8), byte),
                  _mm256_and_si256(_mm256_srli_epi32(b, 8), byte));
        lerpStore(h + size_t(pad) * 2 + k, g, f, _mm256_and_si256(a, byte),
                  _mm256_and_si256(b, byte));
        const __m256i alphaA = _mm256_srli_epi32(a, 24), alphaB = _mm256_srli_epi32(b, 24);
        lerpStore(h + size_t(pad) * 3 + k, g, f, alphaA, alphaB);
        // 0xFF bytes where both alphas are 0: the lanes' masks narrowed to bytes.
        const __m256i zero = _mm256_setzero_si256();
        __m256i m =
            _mm256_and_si256(_mm256_cmpeq_epi32(alphaA, zero), _mm256_cmpeq_epi32(alphaB, zero));
        m = _mm256_packs_epi16(_mm256_packs_epi32(m, m), m);
        const uint64_t bytes = uint32_t(_mm256_extract_epi32(m, 0)) |
                               uint64_t(uint32_t(_mm256_extract_epi32(m, 4))) << 32;
        std::memcpy(clear + k, &bytes, 8);
    }
    return k;
}

// Row `row` filtered along the columns into slot r, in the buffer the other slot does not read.
void filterRow(FilteredRows& c, int r, const int32_t* x, const float* w, uint32_t n,
               const uint8_t* row, int32_t width, int32_t y, bool xrgb, bool avx2) {
    const uint32_t pad = paddedOf(n);
    const int b = 1 - c.buffer[1 - r];
    c.buffer[r] = uint8_t(b);
    c.values[b].resize(size_t(pad) * 4);
    c.clear[b].resize(pad);
    float* h = c.values[b].data();
    uint8_t* clear = c.clear[b].data();
    const uint32_t k = avx2 ? filterAvx2(h, clear, pad, x, w, n, row, width, xrgb, c.ordered) : 0;
    filterPixels(h, clear, pad, x, w, k, n, row, xrgb);
    c.y[r] = y;
}

// Whether texel rows a and b hold the same texels in the columns the span reads.
bool sameColumns(const FilteredRows& c, const uint8_t* a, const uint8_t* b) {
    const size_t from = size_t(uint32_t(c.lo)) * 4;
    return a == b || std::memcmp(a + from, b + from, size_t(uint32_t(c.hi - c.lo) + 1) * 4) == 0;
}

// The slot holding texel row y, filtered now when none does; `keep` is the row the other slot
// must go on holding. A row of the same texels as a slot's takes its values: those of the slot
// given up are kept, those of the other shared (both slots read its buffer).
int slotOf(FilteredRows& c, const int32_t* x, const float* w, uint32_t n, const uint8_t* row,
           int32_t width, int32_t y, int32_t keep, bool xrgb, bool avx2) {
    for (int r = 0; r < 2; ++r)
        if (c.y[r] == y) return r;
    const int r = c.y[0] == keep ? 1 : 0, other = 1 - r;
    if (c.y[r] >= 0 && sameColumns(c, c.texels[r], row)) {
        // The values stand.
    } else if (c.y[other] >= 0 && sameColumns(c, c.texels[other], row)) {
        c.buffer[r] = c.buffer[other];
    } else {
        filterRow(c, r, x, w, n, row, width, y, xrgb, avx2);
    }
    c.y[r] = y;
    c.texels[r] = row;
    return r;
}

struct Span {
    const float *h0, *h1;
    const uint8_t *clear0, *clear1;
    uint32_t pad, n;
    float fy;
    const float* colour;
    const bool* passes;
    const uint32_t* passBits;
    bool skipClear;
    uint32_t opaque;  // alpha bits or'ed into each stored word
    uint8_t* out;
    uint8_t* words;  // every word made, stored or not, for FilteredRows::last
};

// Pixels [k, n) one at a time.
uint32_t storePixels(const Span& s, uint32_t k) {
    typedef float Float4 __attribute__((vector_size(16)));
    const Float4 c = {s.colour[0], s.colour[1], s.colour[2], s.colour[3]};
    const __m128i opaqueAlpha = _mm_set1_epi32(int32_t(s.opaque));
    uint32_t passed = 0;
    for (; k < s.n; ++k) {
        if (s.skipClear && s.clear0[k] && s.clear1[k]) continue;
        Float4 a, b;
        for (int ch = 0; ch < 4; ++ch)
            a[ch] = s.h0[size_t(ch) * s.pad + k], b[ch] = s.h1[size_t(ch) * s.pad + k];
        const Float4 v = (a * (1.0f - s.fy) + b * s.fy) / 255.0f * c;
        if (!s.passes[uint32_t(unitClampOf(v[3]) * 255.0f + 0.5f)]) continue;
        ++passed;
        store::storeArgb(store::clampUnit(__m128(v)), opaqueAlpha, s.out + size_t(k) * 4);
    }
    return passed;
}

// Eight at a time: every lane as storePixels takes a pixel (COLOR0 finite: no NaN reaches the
// clamps, whose minimum and maximum then agree with storeArgb's), the alpha test through a bit
// table and the pixels that pass stored. Answers the pixels done through *k.
// With Half (fy 0.5), a * 0.5 + b * 0.5 is (a + b) * 0.5: halving these values is exact, so both
// round the exact mean. With White (COLOR0 all 1) the product with it is the value itself, and
// the byte follows from the mixed value without the division.
template <bool Half, bool White>
__attribute__((target("avx2"))) uint32_t storeAvx2(const Span& s, uint32_t* k) {
    const __m256i passBits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.passBits));
    const __m256 fy = _mm256_set1_ps(s.fy), gy = _mm256_set1_ps(1.0f - s.fy),
                 d = _mm256_set1_ps(255.0f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f),
                 half = _mm256_set1_ps(0.5f);
    const __m256i opaque = _mm256_set1_epi32(int32_t(s.opaque)), lowBits = _mm256_set1_epi32(31);
    const __m256i oneBit = _mm256_set1_epi32(1);
    __m256 colour[4];
    for (int c = 0; c < 4; ++c) colour[c] = _mm256_set1_ps(s.colour[c]);
    const int shifts[4] = {16, 8, 0, 24};
    uint32_t passed = 0, i = 0;
    for (; i + 8 <= s.n; i += 8) {
        __m256i word = opaque, q = _mm256_setzero_si256();
        for (int c = 0; c < 4; ++c) {
            const __m256 a = _mm256_loadu_ps(s.h0 + size_t(c) * s.pad + i),
                         b = _mm256_loadu_ps(s.h1 + size_t(c) * s.pad + i);
            const __m256 mixed = Half ? _mm256_mul_ps(_mm256_add_ps(a, b), half)
                                      : _mm256_add_ps(_mm256_mul_ps(a, gy), _mm256_mul_ps(b, fy));
            if constexpr (White) {
                // For every float m, clamping m / 255 to 0..1 and taking it times 255 rounds to
                // the byte that clamping m itself to 0..255 rounds to (checked over all floats
                // of 0..255; outside, both clamp alike), so the division is left out.
                q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(mixed, zero), d), half));
            } else {
                const __m256 v = _mm256_mul_ps(_mm256_div_ps(mixed, d), colour[c]);
                q = _mm256_cvttps_epi32(
                    _mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v, zero), one), d), half));
            }
            word = _mm256_or_si256(word, _mm256_slli_epi32(q, shifts[c]));
        }
        // q: the alpha lanes, as the test compares them.
        const __m256i bit = _mm256_and_si256(
            _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(passBits, _mm256_srli_epi32(q, 5)),
                              _mm256_and_si256(q, lowBits)),
            oneBit);
        __m256i keep = _mm256_cmpeq_epi32(bit, oneBit);
        if (s.skipClear) {
            uint64_t c0, c1;
            std::memcpy(&c0, s.clear0 + i, 8);
            std::memcpy(&c1, s.clear1 + i, 8);
            keep = _mm256_andnot_si256(_mm256_cvtepi8_epi32(_mm_cvtsi64_si128(int64_t(c0 & c1))),
                                       keep);
        }
        const uint32_t kept = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
        passed += uint32_t(std::popcount(kept));
        // Pixels left keep their bytes (a masked store is slow on some processors); eight
        // pixels that all pass are stored without reading the target.
        __m256i* at = reinterpret_cast<__m256i*>(s.out + size_t(i) * 4);
        _mm256_storeu_si256(at, kept == 0xFF ? word : _mm256_blendv_epi8(_mm256_loadu_si256(at), word, keep));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.words + size_t(i) * 4), word);
    }
    *k = i;
    return passed;
}

#endif

}  // namespace

uint32_t storeFilteredRows(FilteredRows& rows, const int32_t* x, const float* weights, uint32_t n,
                           int32_t width, const uint8_t* row0, int32_t y0, const uint8_t* row1,
                           int32_t y1, float fy, const float colour[4], const bool* passes,
                           const uint32_t* passBits, bool skipClear, bool xrgb, bool opaque,
                           uint8_t* out) {
#if defined(__SSE2__)
    // A span between rows of the same texels as the last span stored whole, at its weight and
    // colour, is that span's words (the rows serve one draw's columns: its texels, target and
    // test).
    FilteredRows::Span& last = rows.last;
    const GammaRowPath path = gammaRowPath();
    const bool avx2 = path == GammaRowPath::Avx2 || path == GammaRowPath::Avx512;
    if (!rows.shaped) {
        const auto [lo, hi] = std::minmax_element(x, x + size_t(n) * 2);
        rows.lo = *lo;
        rows.hi = *hi;
        rows.ordered = avx2 && orderedColumns(x, n);
        rows.shaped = true;
    }
    uint32_t fyBits, colourBits[4];
    std::memcpy(&fyBits, &fy, 4);
    std::memcpy(colourBits, colour, sizeof colourBits);
    if (last.top && last.fy == fyBits && std::memcmp(last.colour, colourBits, sizeof colourBits) == 0 &&
        sameColumns(rows, row0, last.top) && sameColumns(rows, row1, last.bottom)) {
        std::memcpy(out, last.words.data(), size_t(n) * 4);
        last.top = row0;
        last.bottom = row1;
        return n;
    }
    const int top = slotOf(rows, x, weights, n, row0, width, y0, y1, xrgb, avx2);
    const int bottom =
        y1 == y0 ? top : slotOf(rows, x, weights, n, row1, width, y1, y0, xrgb, avx2);
    // The words go to `last` as they are made; it holds them only if every pixel passes.
    last.top = nullptr;
    last.words.resize(size_t(n) * 4);
    const Span s{rows.values[rows.buffer[top]].data(),
                 rows.values[rows.buffer[bottom]].data(),
                 rows.clear[rows.buffer[top]].data(),
                 rows.clear[rows.buffer[bottom]].data(),
                 paddedOf(n),
                 n,
                 fy,
                 colour,
                 passes,
                 passBits,
                 skipClear,
                 opaque ? 0xFF000000u : 0,
                 out,
                 last.words.data()};
    uint32_t k = 0, passed = 0;
    if (avx2 && std::isfinite(colour[0]) && std::isfinite(colour[1]) && std::isfinite(colour[2]) &&
        std::isfinite(colour[3]))
    {
        const bool half = fy == 0.5f;
        const bool white = colour[0] == 1.0f && colour[1] == 1.0f && colour[2] == 1.0f && colour[3] == 1.0f;
        passed = half ? (white ? storeAvx2<true, true>(s, &k) : storeAvx2<true, false>(s, &k))
                      : (white ? storeAvx2<false, true>(s, &k) : storeAvx2<false, false>(s, &k));
    }
    passed += storePixels(s, k);
    if (passed == n) {
        std::memcpy(last.words.data() + size_t(k) * 4, out + size_t(k) * 4, size_t(n - k) * 4);
        last.top = row0;
        last.bottom = row1;
        last.fy = fyBits;
        std::memcpy(last.colour, colourBits, sizeof colourBits);
    }
    return passed;
#else
    (void)rows, (void)x, (void)weights, (void)n, (void)width, (void)row0, (void)y0, (void)row1,
        (void)y1, (void)fy, (void)colour;
    (void)passes, (void)passBits, (void)skipClear, (void)xrgb, (void)opaque, (void)out;
    return 0;
#endif
}

void keepKey(KeptLines& kept, const KeptLines::Key& key) {
    kept.keyDraw = kept.draw;
    if (std::memcmp(&key, &kept.key, sizeof key) == 0) return;
    // Another texture, target or state: no line kept so far stands.
    std::memcpy(&kept.key, &key, sizeof key);
    kept.id = ++kept.ids;
    kept.texels.assign(size_t(key.height), {});
    kept.checked.assign(size_t(key.height), 0);
    kept.version.assign(size_t(key.height), 0);
}

bool keptLine(KeptLines& kept, const RasterVertex& a, const RasterVertex& b, int64_t k0, int64_t k1, int32_t y,
              float v) {
    const KeptLines::Key& key = kept.key;
    if (kept.lines.size() <= size_t(y)) kept.lines.resize(size_t(y) + 1);
    // The texel rows as the sampled-rows path takes them.
    int32_t y0;
    float fy;
    sampler_detail::splitTexel(v * float(key.height) - 0.5f, y0, fy);
    const int32_t ya = sampler_detail::addressIndex(y0, key.height, key.addressV),
                  yb = sampler_detail::addressIndex(y0 + 1, key.height, key.addressV);
    // A texel row's version, compared with its bytes of the draw before once a draw.
    auto versionOf = [&](int32_t r) {
        if (kept.checked[size_t(r)] != kept.draw) {
            kept.checked[size_t(r)] = kept.draw;
            const uint8_t* row = key.texels + size_t(uint32_t(r)) * key.pitch;
            std::vector<uint8_t>& copy = kept.texels[size_t(r)];
            if (copy.size() != key.rowBytes || std::memcmp(copy.data(), row, key.rowBytes) != 0) {
                copy.assign(row, row + key.rowBytes);
                ++kept.version[size_t(r)];
            }
        }
        return kept.version[size_t(r)];
    };
    const uint32_t va = versionOf(ya), vb = versionOf(yb);
    KeptLines::Line& was = kept.lines[size_t(y)];
    if (was.id == kept.id && was.k0 == k0 && was.k1 == k1 && was.ya == ya && was.yb == yb && was.va == va &&
        was.vb == vb && std::memcmp(&was.a, &a, sizeof a) == 0 && std::memcmp(&was.b, &b, sizeof b) == 0)
        return true;
    was = KeptLines::Line{0, a, b, k0, k1, ya, yb, va, vb};
    return false;
}

void keepLine(KeptLines& kept, Surface& target, int32_t y, bool whole) {
    KeptLines::Line& at = kept.lines[size_t(y)];
    if (!whole) {
        at.id = 0;
        return;
    }
    at.id = kept.id;
    target.noteOwned(Rect{int32_t(at.k0), y, int32_t(at.k1) + 1, y + 1}, keptOwner(kept));
    at.tailFrom = std::max<int64_t>(at.k0, at.k1 + 1 - int64_t(KeptLines::Line::kTailPixels));
    std::memcpy(at.tail, std::as_const(target).bits() + size_t(y) * target.pitch() + size_t(at.tailFrom) * 4,
                size_t(at.k1 + 1 - at.tailFrom) * 4);
}

}  // namespace gpu::raster
