// Shortcuts of the general path for rectangles whose colour needs no shading per pixel:
//
// The texel-table path: each pixel samples one texel of sampler 0, or the two or four around a
// point half way between texels (one texel a pixel along both axes), and the program's channels
// each follow the same channel of the sample. The program shades every sum of a channel's texels
// once, from a ramp texture holding them, and the target's store makes the words of those
// colours; each pixel puts its word together from the words of its channels' sums.
//
// Rows read in place whose words are their texels are copied; a row of the same texels as the
// row before (a picture scaled up by lines) copies that row's words. A rectangle read between
// texels keeps its pixels' words for its next draw of the same texture content and words.
//
// The constant-colour path: nothing is bound to sampler 0, so every pixel has the colour of the
// first, which is shaded once.
//
// The alpha test, depth and the count of passed pixels follow the general path's steps.
#include "os/gpu/gpu_raster_texel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster_store.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu::raster {

namespace {

// The words of texels [0, n) of `src` whose alpha bytes are their words' (the tables give the
// colour channels' bits), into `dst`: eight texels a step with AVX2, each lane looking up its
// texel's channels as the one-texel loop does (eight of one texel look it up once). Answers the
// texels done (a multiple of eight).
#if defined(__SSE2__)
__attribute__((target("avx2"))) uint32_t keptAlphaWordsAvx2(const uint8_t* src, uint8_t* dst, uint32_t n,
                                                            const uint32_t* blue, const uint32_t* green,
                                                            const uint32_t* red) {
    const __m256i index = _mm256_set1_epi32(0x3fc), alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const int* b = reinterpret_cast<const int*>(blue);
    const int* g = reinterpret_cast<const int*>(green);
    const int* r = reinterpret_cast<const int*>(red);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(k) * 4));
        const uint32_t t0 = uint32_t(_mm256_cvtsi256_si32(t));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(t, _mm256_set1_epi32(int32_t(t0)))) == -1) {
            const uint32_t word =
                blue[(t0 & 0xff) << 2] | green[(t0 >> 6) & 0x3fc] | red[(t0 >> 14) & 0x3fc] | (t0 & 0xFF000000u);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + size_t(k) * 4), _mm256_set1_epi32(int32_t(word)));
            continue;
        }
        const __m256i wb = _mm256_i32gather_epi32(b, _mm256_and_si256(_mm256_slli_epi32(t, 2), index), 4);
        const __m256i wg = _mm256_i32gather_epi32(g, _mm256_and_si256(_mm256_srli_epi32(t, 6), index), 4);
        const __m256i wr = _mm256_i32gather_epi32(r, _mm256_and_si256(_mm256_srli_epi32(t, 14), index), 4);
        const __m256i word = _mm256_or_si256(_mm256_or_si256(wb, wg), _mm256_or_si256(wr, _mm256_and_si256(t, alpha)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + size_t(k) * 4), word);
    }
    return k;
}

// As keptAlphaWordsAvx2 for a row whose texels may repeat those of the row before in part
// (store::copyRepeatedStretch); without a row before (null), every stretch is looked up.
// Answers the texels done (a multiple of the stretch).
__attribute__((target("avx2"))) uint32_t keptAlphaRowAvx2(const uint8_t* src, const uint8_t* lastSource,
                                                          const uint8_t* lastWritten, uint8_t* dst, uint32_t n,
                                                          const uint32_t* blue, const uint32_t* green,
                                                          const uint32_t* red) {
    constexpr uint32_t kStretch = store::kRepeatStretch;
    uint32_t k = 0;
    for (; k + kStretch <= n; k += kStretch) {
        const size_t at = size_t(k) * 4;
        if (!lastSource || !store::copyRepeatedStretch(src + at, lastSource + at, lastWritten + at, dst + at))
            keptAlphaWordsAvx2(src + at, dst + at, kStretch, blue, green, red);
    }
    return k;
}

// The bytes of x through a 256-byte table held in four registers (high: the bytes of 128 and up).
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) inline __m512i lookUpBytes(const __m512i (&table)[4],
                                                                                  __m512i x, __mmask64 high) {
    return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table[0], x, table[1]),
                                  _mm512_permutex2var_epi8(table[2], x, table[3]));
}

// The bytes of n 4-byte pixels from src to dst, each through the 256-byte table of its place in
// the pixel (bytes[0] for the first in memory) by byte permutes, sixteen pixels a register; the
// fourth bytes stay unless Fourth.
template <bool Fourth>
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) void mapBytesAvx512(const uint8_t* src, uint8_t* dst,
                                                                               uint32_t n,
                                                                               const uint8_t (*bytes)[256]) {
    __m512i table[4][4];
    for (int c = 0; c < (Fourth ? 4 : 3); ++c)
        for (int q = 0; q < 4; ++q) table[c][q] = _mm512_loadu_si512(bytes[c] + 64 * q);
    for (uint32_t k = 0; k < n; k += 16) {
        const __mmask64 in = n - k >= 16 ? ~__mmask64(0) : (__mmask64(1) << (4 * (n - k))) - 1;
        const __m512i x = _mm512_maskz_loadu_epi8(in, src + size_t(k) * 4);
        const __mmask64 high = _mm512_movepi8_mask(x);
        __m512i word = Fourth ? lookUpBytes(table[3], x, high) : x;
        word = _mm512_mask_blend_epi8(0x1111111111111111ull, word, lookUpBytes(table[0], x, high));
        word = _mm512_mask_blend_epi8(0x2222222222222222ull, word, lookUpBytes(table[1], x, high));
        word = _mm512_mask_blend_epi8(0x4444444444444444ull, word, lookUpBytes(table[2], x, high));
        _mm512_mask_storeu_epi8(dst + size_t(k) * 4, in, word);
    }
    _mm256_zeroupper();
}

// keptAlphaWordsAvx2 for a whole row where the processor has AVX-512 VBMI: each colour byte
// looked up in its channel's table (the alpha bytes stay). Cheaper than comparing a stretch with
// the row before, so every stretch is looked up.
inline void keptAlphaRowAvx512(const uint8_t* src, uint8_t* dst, uint32_t n, const uint8_t (*bytes)[256]) {
    mapBytesAvx512<false>(src, dst, n, bytes);
}
#endif

bool keptAlphaWordsVectored() {
#if defined(__SSE2__)
    const GammaRowPath path = gammaRowPath();
    return path == GammaRowPath::Avx2 || path == GammaRowPath::Avx512;
#else
    return false;
#endif
}

inline float unitClamp(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Sample positions closer than this (in texels) to a texel centre read that texel alone.
constexpr double kCentreTolerance = 1.0 / 1024.0;

// Where a pixel's sample lands along one axis for a coordinate plane `pl` (normalised by `size`
// texels): the texel at or before it and whether it lies half way to the next, or false when it
// lies elsewhere.
bool sampleAt(const Plane& pl, double size, double x0, double y0, int32_t x, int32_t y, int64_t* texel, bool* half) {
    const double at = (pl.c + pl.dx * (double(x) + kSample - x0) + pl.dy * (double(y) + kSample - y0)) * size - 0.5;
    const double halves = std::nearbyint(at * 2.0);
    if (!(std::fabs(at * 2.0 - halves) <= 2.0 * kCentreTolerance)) return false;
    const int64_t h = int64_t(halves);
    *texel = h >> 1;
    *half = (h & 1) != 0;
    return true;
}

// The depth test of a pixel whose quantised depth is zq against its stored depth at px (D24S8
// or D16), writing zq when it passes and `write` is on; the stencil bits stay.
__attribute__((always_inline)) inline bool depthPasses(uint8_t* px, bool d24, uint32_t zq, Compare func, bool write) {
    uint32_t word;
    if (d24) {
        std::memcpy(&word, px, 4);
    } else {
        uint16_t half;
        std::memcpy(&half, px, 2);
        word = half;
    }
    const uint32_t stored = d24 ? word >> 8 : word;
    if (!compare(func, zq, stored)) return false;
    if (write && zq != stored) {
        if (d24) {
            word = zq << 8 | (word & 0xff);
            std::memcpy(px, &word, 4);
        } else {
            const uint16_t half = uint16_t(zq);
            std::memcpy(px, &half, 2);
        }
    }
    return true;
}

using store::loadWord;
using store::storeWord;

}  // namespace

// The box rows' 16-bit lanes: the byte in the high byte of a word, times mul in the high word of
// the product, plus up or minus down held to 0 .. 65535, then that word's high byte.
uint8_t onByteLine(const ByteLine& line, uint32_t v) {
    const uint32_t product = (((v ^ line.flip) << 8) * line.mul) >> 16;
    const uint32_t raised = std::min<uint32_t>(product + line.up, 0xFFFF);
    return uint8_t((raised > line.down ? raised - line.down : 0) >> 8);
}

bool fitByteLine(const uint8_t* bytes, ByteLine* line) {
    // A falling blend is a rising one of the byte turned over.
    const uint8_t flip = bytes[255] < bytes[0] ? 0xFF : 0;
    uint8_t out[256];
    for (uint32_t v = 0; v < 256; ++v) out[v] = bytes[v ^ flip];
    // For a slope m, the offsets that meet every value lie between lo(m) and hi(m); hi - lo is
    // concave in m, so its largest value is found by halving the range of slopes.
    constexpr int64_t kOne = 65536;
    auto room = [&](int64_t m, int64_t* lo) {
        int64_t low = INT64_MIN / 4, high = INT64_MAX / 4;
        for (int64_t v = 0; v < 256; ++v) {
            const int64_t o = out[v];
            if (o > 0) low = std::max(low, o * kOne - v * m);
            if (o < 255) high = std::min(high, o * kOne + kOne - 1 - v * m);
        }
        *lo = low;
        return high - low;
    };
    // The slope lies within two steps of the one between the outermost values not held at 0 or
    // 255; without two such values, anywhere a word's multiplier reaches.
    int64_t a = 0, b = kOne - 1, lo = 0;
    int32_t v0 = -1, v1 = -1;
    for (int32_t v = 0; v < 256; ++v)
        if (out[v] > 0 && out[v] < 255) {
            if (v0 < 0) v0 = v;
            v1 = v;
        }
    if (v1 - v0 >= 8) {
        const int64_t m = (int64_t(out[v1]) - out[v0]) * kOne / (v1 - v0);
        const int64_t spread = 2 * kOne / (v1 - v0) + 2;
        a = std::max(a, m - spread);
        b = std::min(b, m + spread);
    }
    if (a > b) return false;
    while (b - a > 2) {
        const int64_t m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
        if (room(m1, &lo) < room(m2, &lo))
            a = m1 + 1;
        else
            b = m2;
    }
    // Offsets come in whole steps of 256: from the widest room outwards, the first slope whose
    // room holds one.
    int64_t best = a, widest = room(a, &lo);
    for (int64_t m = a + 1; m <= b; ++m)
        if (const int64_t r = room(m, &lo); r > widest) {
            widest = r;
            best = m;
        }
    for (int64_t d = 0; d < 512; ++d) {
        const int64_t m = best + (d & 1 ? -(d + 1) / 2 : d / 2);
        if (m < 0 || m >= kOne) continue;
        const int64_t r = room(m, &lo);
        if (r < 0) continue;
        // The step nearest zero: a byte held at 0 or 255 for every value leaves one side open.
        const auto down = [](int64_t x) { return x >= 0 ? x / 256 : -((-x + 255) / 256); };
        const int64_t first = -down(-lo), last = down(lo + r);
        if (first > last) continue;
        const int64_t k = std::clamp<int64_t>(0, first, last);
        if (k < -0xFFFF || k > 0xFFFF) continue;
        line->mul = uint16_t(m);
        line->up = uint16_t(k > 0 ? k : 0);
        line->down = uint16_t(k < 0 ? -k : 0);
        line->flip = flip;
        for (uint32_t v = 0; v < 256; ++v)
            if (onByteLine(*line, v) != bytes[v]) return false;
        return true;
    }
    return false;
}

namespace {

#if defined(__SSE2__)
// Eight pixels of a translucent box a step: each byte through its channel's line (onByteLine, in
// 16-bit lanes), the depth test of one depth against D24S8 words (null: none) as depthPasses does
// it. Answers the pixels done (a multiple of eight) and counts those that passed.
__attribute__((target("avx2"))) uint32_t boxRowAvx2(uint8_t* px, uint8_t* depth, uint32_t n, const ByteLine* lines,
                                                    uint32_t zq, Compare func, bool write, uint64_t* passed) {
    uint16_t words[3][16];
    for (int lane = 0; lane < 16; ++lane) {
        words[0][lane] = lines[lane % 4].mul;
        words[1][lane] = lines[lane % 4].up;
        words[2][lane] = lines[lane % 4].down;
    }
    const __m256i mul = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[0]));
    const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[1]));
    const __m256i down = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[2]));
    const __m256i flip = _mm256_set1_epi32(int32_t(uint32_t(lines[0].flip) | uint32_t(lines[1].flip) << 8 |
                                                   uint32_t(lines[2].flip) << 16 | uint32_t(lines[3].flip) << 24));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i z = _mm256_set1_epi32(int32_t(zq)), zWord = _mm256_set1_epi32(int32_t(zq << 8));
    const __m256i stencil = _mm256_set1_epi32(0xff), all = _mm256_set1_epi32(-1);
    uint64_t count = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i pass = all;
        if (depth) {
            __m256i* at = reinterpret_cast<__m256i*>(depth + size_t(i) * 4);
            const __m256i words = _mm256_loadu_si256(at);
            const __m256i stored = _mm256_srli_epi32(words, 8);
            const __m256i less = _mm256_cmpgt_epi32(stored, z), greater = _mm256_cmpgt_epi32(z, stored);
            const __m256i equal = _mm256_cmpeq_epi32(stored, z);
            switch (func) {
                case Compare::Never: pass = _mm256_setzero_si256(); break;
                case Compare::Less: pass = less; break;
                case Compare::Equal: pass = equal; break;
                case Compare::LessEqual: pass = _mm256_or_si256(less, equal); break;
                case Compare::Greater: pass = greater; break;
                case Compare::NotEqual: pass = _mm256_andnot_si256(equal, all); break;
                case Compare::GreaterEqual: pass = _mm256_or_si256(greater, equal); break;
                default: break;
            }
            const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
            if (!bits) continue;
            count += uint32_t(__builtin_popcount(uint32_t(bits)));
            if (write)
                _mm256_storeu_si256(at, _mm256_blendv_epi8(words, _mm256_or_si256(zWord, _mm256_and_si256(words, stencil)), pass));
        } else {
            count += 8;
        }
        // Each byte in the high byte of a 16-bit lane: pixels 0-1 and 4-5 in the low half of the
        // unpack, 2-3 and 6-7 in the high; the pack puts them back in their places.
        __m256i* out = reinterpret_cast<__m256i*>(px + size_t(i) * 4);
        const __m256i before = _mm256_loadu_si256(out), bytes = _mm256_xor_si256(before, flip);
        __m256i low = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, bytes), mul);
        __m256i high = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, bytes), mul);
        low = _mm256_srli_epi16(_mm256_subs_epu16(_mm256_adds_epu16(low, up), down), 8);
        high = _mm256_srli_epi16(_mm256_subs_epu16(_mm256_adds_epu16(high, up), down), 8);
        const __m256i blended = _mm256_packus_epi16(low, high);
        const __m256i result = depth ? _mm256_blendv_epi8(before, blended, pass) : blended;
        // Pixels the blend leaves (black under a dark box) are not written back.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(result, before)) != -1) _mm256_storeu_si256(out, result);
    }
    *passed += count;
    return i;
}

// Sixteen pixels' bytes, each through its channel's table; the colour channels' first table
// for all three when they share it (grey).
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) inline __m512i boxBytesAvx512(
    const __m512i (&table)[4][4], __m512i x, bool grey) {
    const __mmask64 high = _mm512_movepi8_mask(x);
    const __m512i alpha = lookUpBytes(table[3], x, high);
    if (grey)
        return _mm512_mask_blend_epi8(0x7777777777777777ull, alpha, lookUpBytes(table[0], x, high));
    __m512i word =
        _mm512_mask_blend_epi8(0x1111111111111111ull, alpha, lookUpBytes(table[0], x, high));
    word = _mm512_mask_blend_epi8(0x2222222222222222ull, word, lookUpBytes(table[1], x, high));
    return _mm512_mask_blend_epi8(0x4444444444444444ull, word, lookUpBytes(table[2], x, high));
}

// The n pixels of a translucent box's row from px on, each byte through its channel's table of
// results (the general path's blend of every value) by byte permutes, sixteen pixels a register.
// A register the tables leave as it was (black under a dark box) is not written back.
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) void boxRowAvx512(
    uint8_t* px, uint32_t n, const uint8_t (*bytes)[256], bool grey) {
    __m512i table[4][4];
    for (int c = 0; c < 4; ++c)
        for (int q = 0; q < 4; ++q) table[c][q] = _mm512_loadu_si512(bytes[c] + 64 * q);
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        uint8_t* at = px + size_t(k) * 4;
        const __m512i x = _mm512_loadu_si512(at);
        const __m512i word = boxBytesAvx512(table, x, grey);
        if (_mm512_cmpneq_epi8_mask(word, x)) _mm512_storeu_si512(at, word);
    }
    if (k < n) {
        uint8_t* at = px + size_t(k) * 4;
        const __mmask64 in = (__mmask64(1) << (4 * (n - k))) - 1;
        const __m512i x = _mm512_maskz_loadu_epi8(in, at);
        const __m512i word = boxBytesAvx512(table, x, grey);
        if (_mm512_mask_cmpneq_epi8_mask(in, word, x)) _mm512_mask_storeu_epi8(at, in, word);
    }
    _mm256_zeroupper();
}
#endif

bool sameSampling(const SamplerState& a, const SamplerState& b) {
    return a.addressU == b.addressU && a.addressV == b.addressV && a.addressW == b.addressW &&
           a.borderColor == b.borderColor && a.magFilter == b.magFilter && a.minFilter == b.minFilter &&
           a.mipFilter == b.mipFilter && a.maxAnisotropy == b.maxAnisotropy && a.maxMipLevel == b.maxMipLevel &&
           std::memcmp(&a.mipLodBias, &b.mipLodBias, sizeof a.mipLodBias) == 0 && a.srgbTexture == b.srgbTexture;
}

}  // namespace

#if defined(__SSE2__)
void mapPixelBytesAvx512(uint8_t* row, uint32_t n, const uint8_t (*bytes)[256]) {
    mapBytesAvx512<true>(row, row, n, bytes);
}
#endif

// Whether the words of the last draw, or of the draw of another key before it, serve this one
// (those then the current ones); keeps this draw's key, the last one's words as the other.
bool Rasterizer::texelTableKept() {
    const PixelPipeline& p = *pipe_;
    TexelTable& t = *texelTable_;
    TexelTable::Key& k = t.key;
    bool same = p.context.floatConstants && p.context.intConstants && p.context.boolConstants;
    for (uint32_t s = 1; same && s < kPixelSamplers; ++s) same = !p.context.samplers[s];
    if (!same) {
        // The words about to be shaded serve no key.
        k.program = nullptr;
        return false;
    }
    auto serves = [&p](const TexelTable::Key& k) {
        return k.program == p.program && k.texture == p.texture0->level(0)->format() &&
               k.target == p.colour[0]->format() && k.alphaTest == p.alphaTest && k.alphaFunc == p.alphaFunc &&
               k.alphaRef == p.alphaRef && sameSampling(k.sampler, p.sampler0) &&
               std::memcmp(k.floats, p.context.floatConstants, sizeof k.floats) == 0 &&
               std::memcmp(k.ints, p.context.intConstants, sizeof k.ints) == 0 &&
               std::memcmp(k.bools, p.context.boolConstants, sizeof k.bools) == 0;
    };
    if (serves(k)) return true;
    t.exchangeOther();
    if (serves(k)) return true;
    k.program = p.program;
    k.texture = p.texture0->level(0)->format();
    k.target = p.colour[0]->format();
    k.alphaTest = p.alphaTest;
    k.alphaFunc = p.alphaFunc;
    k.alphaRef = p.alphaRef;
    k.sampler = p.sampler0;
    std::memcpy(k.floats, p.context.floatConstants, sizeof k.floats);
    std::memcpy(k.ints, p.context.intConstants, sizeof k.ints);
    std::memcpy(k.bools, p.context.boolConstants, sizeof k.bools);
    return false;
}

bool Rasterizer::chooseTexelTable() {
    const PixelPipeline& p = *pipe_;
    TexelTable& t = *texelTable_;
    if (!exactShortcuts() || !p.program || !(varyingMask_ & varyingBit(VaryingTexCoord0))) return false;
    if (p.colourCount != 1 || !p.colour[0] || outputs_[1] || p.blend || p.srgbWrite) return false;
    if ((p.writeMask[0] & 0xf) != 0xf) return false;
    const Format target = p.colour[0]->format();
    if (target != Format::A8R8G8B8 && target != Format::X8R8G8B8) return false;
    if (needDepth_ && (p.stencil || !p.depthTest)) return false;
    const Texture2D* texture = p.texture0;
    const Sampler* sampler = p.context.samplers ? p.context.samplers[0] : nullptr;
    if (!texture || !sampler || !sampler->isBound()) return false;
    const SamplerState& s = p.sampler0;
    if (s.magFilter != s.minFilter || (s.magFilter != TextureFilter::Point && s.magFilter != TextureFilter::Linear))
        return false;
    if (texture->levelCount() > 1 && (s.mipFilter != TextureFilter::None || s.maxMipLevel != 0)) return false;
    const Surface* level = texture->level(0);
    if (!level || level == p.colour[0]) return false;
    if (level->format() != Format::A8R8G8B8 && level->format() != Format::X8R8G8B8) return false;
    if (!p.program->channelsFollowSampler0(p.context)) {
        t.valid = false;
        return false;
    }
    if (!texelTableKept()) t.valid = false;
    t.level = level;
    t.texels = level->bits();
    t.pitch = level->pitch();
    t.width = int32_t(level->width());
    t.height = int32_t(level->height());
    t.format = level->format();
    return true;
}

bool Rasterizer::chooseClearRows() {
    const PixelPipeline& p = *pipe_;
    if (!exactShortcuts() || !p.program || !p.program->shadesClearSamplesClear() || outputs_[1]) return false;
    if (!(varyingMask_ & varyingBit(VaryingTexCoord0))) return false;
    if (p.colourCount != 1 || !p.colour[0] || p.srgbWrite || (p.writeMask[0] & 0xf) != 0xf) return false;
    const Format target = p.colour[0]->format();
    if (target != Format::A8R8G8B8 && target != Format::X8R8G8B8) return false;
    // Source over (alpha's source factor that or one): a source of alpha 0 keeps the target.
    const auto over = [](const BlendChannel& b, Blend src) {
        return b.src == src && b.dst == Blend::InvSrcAlpha && b.op == BlendOp::Add;
    };
    if (!p.blend || !over(p.colourBlend, Blend::SrcAlpha) ||
        !(over(p.alphaBlend, Blend::SrcAlpha) || over(p.alphaBlend, Blend::One)))
        return false;
    // Nothing else a pixel writes: no stencil, no depth written.
    if (needDepth_ && (p.stencil || !p.depthTest || p.depthWrite)) return false;
    const Texture2D* texture = p.texture0;
    const Sampler* sampler = p.context.samplers ? p.context.samplers[0] : nullptr;
    if (!texture || !sampler || !sampler->isBound()) return false;
    const SamplerState& st = p.sampler0;
    if (st.magFilter != st.minFilter || (st.magFilter != TextureFilter::Point && st.magFilter != TextureFilter::Linear))
        return false;
    if (texture->levelCount() > 1 && (st.mipFilter != TextureFilter::None || st.maxMipLevel != 0)) return false;
    const Surface* level = texture->level(0);
    return level && level != p.colour[0] && level->format() == Format::A8R8G8B8;
}

bool Rasterizer::clearRows(const PixelPlanes& planes, int32_t fromRow, int32_t toRow, int32_t col0, int32_t col1,
                           bool backFace) {
    const PixelPipeline& p = *pipe_;
    if (planes.perspective) return false;
    // Only the rows this rasteriser may own are looked at (a draw split into windows of rows
    // gives it every primitive again for each window): none of them, nothing to do.
    const int32_t row0 = int32_t(firstOwnedRow(fromRow)), row1 = int32_t(lastWindowRow(toRow));
    if (row0 > row1) return true;
    const Plane& pu = planes.comp[VaryingTexCoord0][0];
    const Plane& pv = planes.comp[VaryingTexCoord0][1];
    if (pu.dy != 0.0 || pv.dx != 0.0) return false;
    if (needDepth_ && (planes.z.dx != 0.0 || planes.z.dy != 0.0)) return false;
    const Surface& level = *p.texture0->level(0);
    const int64_t width = level.width(), height = level.height();
    if (std::fabs(pu.dx * double(width) - 1.0) > 1e-9 || std::fabs(pv.dy * double(height) - 1.0) > 1e-9) return false;
    // The texels of the first pixel, and of the last along each axis; one texel a pixel.
    int64_t tx0, tx1, ty0, ty1;
    bool halfX, halfX1, halfY, halfY1;
    if (!sampleAt(pu, double(width), planes.x0, planes.y0, col0, row0, &tx0, &halfX) ||
        !sampleAt(pu, double(width), planes.x0, planes.y0, col1, row0, &tx1, &halfX1) ||
        !sampleAt(pv, double(height), planes.x0, planes.y0, col0, row0, &ty0, &halfY) ||
        !sampleAt(pv, double(height), planes.x0, planes.y0, col0, row1, &ty1, &halfY1))
        return false;
    if (halfX != halfX1 || halfY != halfY1 || tx1 - tx0 != col1 - col0 || ty1 - ty0 != row1 - row0) return false;
    // A filter weighs the texels on either side of a sample at most: those of every sample lie
    // within one texel of the samples' own, addressed as the sampler addresses them (outside
    // the level with border addressing, the border colour).
    using sampler_detail::addressIndex;
    const bool clearBorder = (p.sampler0.borderColor >> 24) == 0;
    const int64_t left = tx0 - 1, right = tx1 + 1, top = ty0 - 1, bottom = ty1 + 1;
    constexpr int64_t kFar = int64_t(1) << 30;  // texel indices the addressing takes as they are
    if (left < -kFar || top < -kFar || right > kFar || bottom > kFar) return false;
    std::vector<uint8_t>& clear = clearTexelRows_;
    clear.assign(size_t(bottom - top + 1), 0);
    const uint8_t* texels = level.bits();
    for (int64_t ty = top; ty <= bottom; ++ty) {
        const int32_t y = addressIndex(int32_t(ty), int32_t(height), p.sampler0.addressV);
        bool none = y >= 0 || clearBorder;
        for (int64_t tx = left; tx <= right && none && y >= 0; ++tx) {
            const int32_t x = addressIndex(int32_t(tx), int32_t(width), p.sampler0.addressU);
            none = x >= 0 ? texels[size_t(y) * level.pitch() + size_t(x) * 4 + 3] == 0 : clearBorder;
        }
        clear[size_t(ty - top)] = none;
    }
    const auto rowClear = [&](int32_t y) {
        const size_t at = size_t(y - row0);  // the row's texel row is top + 1 + at
        return clear[at] && clear[at + 1] && clear[at + 2];
    };
    bool any = false;
    for (int32_t y = row0; y <= row1 && !any; ++y) any = rowClear(y);
    if (!any) return false;
    // A clear row's pixels pass as the general path passes them: the alpha test of alpha 0, the
    // depth test of the rectangle's one depth.
    const bool alphaPasses = !p.alphaTest || compare<uint32_t>(p.alphaFunc, 0u, p.alphaRef);
    const bool d24 = needDepth_ && p.depth->format() == Format::D24S8;
    const uint32_t zq = needDepth_ ? quantiseDepth(float(planes.z.c) + planes.zBias, d24) : 0;
    const uint32_t n = uint32_t(col1 - col0 + 1);
    for (int32_t y = row0; y <= row1; ++y) {
        // Another rasteriser's row is its own to count (shadeRow leaves it too).
        if (!ownsRow(y)) continue;
        if (!rowClear(y)) {
            shadeRow(planes, y, col0, col1 + 1, backFace);
            continue;
        }
        if (!alphaPasses) continue;
        if (!needDepth_) {
            passed_ += n;
            continue;
        }
        uint8_t* depth = p.depth->bits() + size_t(y) * p.depth->pitch() + size_t(col0) * (d24 ? 4 : 2);
        for (uint32_t i = 0; i < n; ++i) passed_ += depthPasses(depth + size_t(i) * (d24 ? 4 : 2), d24, zq, p.depthFunc, false);
    }
    return true;
}

// Shades `count` sample points `at` (u, v) of the ramp into the table's entries 0, `stride`,
// 2 `stride` and so on.
void Rasterizer::shadeRamp(const float (*varyings)[4], const float (*at)[2], uint32_t count, uint32_t stride) {
    const PixelPipeline& p = *pipe_;
    TexelTable& t = *texelTable_;
    const Sampler* samplers[kPixelSamplers];
    for (uint32_t k = 0; k < kPixelSamplers; ++k) samplers[k] = p.context.samplers[k];
    samplers[0] = &t.rampSampler;
    ProgramContext context = p.context;
    context.samplers = samplers;
    auto* colours = reinterpret_cast<float (*)[4]>(colours_.data());
    const TargetFormat* store = targetFormat(p.colour[0]->format());
    for (uint32_t done = 0; done < count; done += kMaxSpan) {
        const uint32_t n = std::min(kMaxSpan, count - done);
        PixelSpan span{};
        span.count = n;
        for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
            var = uint32_t(__builtin_ctz(m));
            float* out = values_.data() + size_t(var) * kMaxSpan * 4;
            for (uint32_t i = 0; i < n; ++i) {
                std::memcpy(out + i * 4, varyings[var], sizeof(float[4]));
                if (var == VaryingTexCoord0) std::memcpy(out + i * 4, at[done + i], sizeof(float[2]));
            }
            span.values[var] = reinterpret_cast<const float(*)[4]>(out);
        }
        // One texel a pixel of the ramp along x and y.
        span.ddx[VaryingTexCoord0][0] = 1.0f / float(TexelTable::kRampWidth);
        span.ddy[VaryingTexCoord0][1] = 1.0f / 2.0f;
        std::memset(killed_.data(), 0, n);
        p.program->shade(context, span, colours, killed_.data());
        uint8_t bytes[kMaxSpan * 4];
        std::memset(live_.data(), 1, n);
        store->store(colours, live_.data(), n, bytes);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t word = loadWord(bytes + i * 4), s = (done + i) * stride;
            t.words[0][s] = word & 0xFFu;
            t.words[1][s] = word & 0xFF00u;
            t.words[2][s] = word & 0xFF0000u;
            t.words[3][s] = word & 0xFF000000u;
            t.alphaPasses[s] = !p.alphaTest ||
                               compare<uint32_t>(p.alphaFunc, uint32_t(unitClamp(colours[i][3]) * 255.0f + 0.5f), p.alphaRef);
        }
    }
}

bool Rasterizer::texelRectangle(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1) {
    const PixelPipeline& p = *pipe_;
    TexelTable& t = *texelTable_;
    if (planes.perspective) return false;
    // Every varying but the texture coordinates the same over the rectangle.
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c) {
            const Plane& pl = planes.comp[var][c];
            const bool steps = var == VaryingTexCoord0 && c < 2;
            if (!steps && (pl.dx != 0.0 || pl.dy != 0.0)) return false;
        }
    }
    const Plane& pu = planes.comp[VaryingTexCoord0][0];
    const Plane& pv = planes.comp[VaryingTexCoord0][1];
    if (pu.dy != 0.0 || pv.dx != 0.0) return false;
    const double w = double(t.width), h = double(t.height);
    if (std::fabs(pu.dx * w - 1.0) > 1e-9 || std::fabs(pv.dy * h - 1.0) > 1e-9) return false;
    // The texels of the first pixel, and of the last along each axis; one texel a pixel.
    int64_t tx0, tx1, ty0, ty1;
    bool halfX, halfX1, halfY, halfY1;
    if (!sampleAt(pu, w, planes.x0, planes.y0, col0, row0, &tx0, &halfX) ||
        !sampleAt(pu, w, planes.x0, planes.y0, col1, row0, &tx1, &halfX1) ||
        !sampleAt(pv, h, planes.x0, planes.y0, col0, row0, &ty0, &halfY) ||
        !sampleAt(pv, h, planes.x0, planes.y0, col0, row1, &ty1, &halfY1))
        return false;
    if (halfX != halfX1 || halfY != halfY1 || tx1 - tx0 != col1 - col0 || ty1 - ty0 != row1 - row0) return false;
    // Half way between texels only with linear filtering.
    if ((halfX || halfY) && p.sampler0.magFilter != TextureFilter::Linear) return false;
    if (needDepth_ && (planes.z.dx != 0.0 || planes.z.dy != 0.0)) return false;
    const uint32_t n = uint32_t(col1 - col0 + 1), rows = uint32_t(row1 - row0 + 1);
    const bool inside = tx0 >= 0 && ty0 >= 0 && tx1 + halfX < t.width && ty1 + halfY < t.height;
    const bool single = inside && !halfX && !halfY;
    if (!single) {
        // The texels of each column and row (the second one half way to the next, else the
        // same again), addressed as the sampler addresses them; one beyond the texture with
        // border addressing is not taken.
        using sampler_detail::addressIndex;
        t.columns.resize(size_t(n) * 2);
        t.rows.resize(size_t(rows) * 2);
        for (uint32_t k = 0; k < n; ++k) {
            const int32_t a = addressIndex(int32_t(tx0 + k), t.width, p.sampler0.addressU);
            const int32_t b = addressIndex(int32_t(tx0 + k + halfX), t.width, p.sampler0.addressU);
            if (a < 0 || b < 0) return false;
            t.columns[2 * k] = uint32_t(a) * 4;
            t.columns[2 * k + 1] = uint32_t(b) * 4;
        }
        for (uint32_t j = 0; j < rows; ++j) {
            const int32_t a = addressIndex(int32_t(ty0 + j), t.height, p.sampler0.addressV);
            const int32_t b = addressIndex(int32_t(ty0 + j + halfY), t.height, p.sampler0.addressV);
            if (a < 0 || b < 0) return false;
            t.rows[2 * j] = uint32_t(a);
            t.rows[2 * j + 1] = uint32_t(b);
        }
    }

    // The words of every sum, shaded with the rectangle's other varyings.
    float varyings[kVaryingCount][4] = {};
    for (uint32_t m = varyingMask_, var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c) varyings[var][c] = float(planes.comp[var][c].c);
    }
    varyings[VaryingTexCoord0][0] = varyings[VaryingTexCoord0][1] = 0.0f;
    if (!t.valid || std::memcmp(varyings, t.varyings, sizeof varyings) != 0) {
        const int kind = t.format == Format::X8R8G8B8 ? 1 : 0;
        if (!t.ramps[kind]) {
            // Row 0 holds a, row 1 b, with a + b = x / 2 (rounded down): the four texels from x
            // sum to x.
            t.ramps[kind] = Texture2D::create(TexelTable::kRampWidth, 2, 1, t.format);
            if (!t.ramps[kind]) return false;
            Surface* ramp = t.ramps[kind]->level(0);
            for (uint32_t x = 0; x < TexelTable::kRampWidth; ++x) {
                const uint32_t c = std::min(x / 2, 510u), a = std::min(c, 255u), b = c - a;
                storeWord(ramp->bits() + x * 4, a * 0x01010101u);
                storeWord(ramp->bits() + ramp->pitch() + x * 4, b * 0x01010101u);
            }
        }
        t.rampSampler.bind(t.ramps[kind].get(), p.sampler0);
        // Every sum half way between texels, then the sums of single texels at texel centres.
        static const auto kAt = [] {
            struct Points {
                float halves[TexelTable::kSums][2], centres[256][2];
            } points{};
            for (uint32_t s = 0; s < TexelTable::kSums; ++s) {
                points.halves[s][0] = float(s + 1) / float(TexelTable::kRampWidth);
                points.halves[s][1] = 0.5f;
            }
            for (uint32_t v = 0; v < 256; ++v) {
                points.centres[v][0] = (float(2 * v) + 0.5f) / float(TexelTable::kRampWidth);
                points.centres[v][1] = 0.25f;
            }
            return points;
        }();
        if (p.sampler0.magFilter == TextureFilter::Linear) shadeRamp(varyings, kAt.halves, TexelTable::kSums, 1);
        shadeRamp(varyings, kAt.centres, 256, 4);
        t.allPass = true;
        // Sums between texels are shaded with linear filtering only.
        const uint32_t step = p.sampler0.magFilter == TextureFilter::Linear ? 1 : 4;
        for (uint32_t s = 0; s < TexelTable::kSums; s += step) t.allPass = t.allPass && t.alphaPasses[s];
        t.alphaKept = true;
        for (uint32_t v = 0; v < 256; ++v)
            t.alphaKept = t.alphaKept && t.alphaPasses[4 * v] && t.words[3][4 * v] == v << 24;
        t.identity = t.alphaKept;
        for (uint32_t v = 0; v < 256 && t.identity; ++v)
            for (uint32_t k = 0; k < 3; ++k) t.identity = t.identity && t.words[k][4 * v] == v << (8 * k);
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t k = 0; k < 3; ++k) t.keptBytes[k][v] = uint8_t(t.words[k][4 * v] >> (8 * k));
        t.oneCurve = std::memcmp(t.keptBytes[0], t.keptBytes[1], 256) == 0 &&
                     std::memcmp(t.keptBytes[0], t.keptBytes[2], 256) == 0;
        std::memcpy(t.varyings, varyings, sizeof varyings);
        t.valid = true;
    }

    // Depth as the general path takes it: one value over the rectangle.
    uint32_t zq = 0;
    bool d24 = false;
    if (needDepth_) {
        d24 = p.depth->format() == Format::D24S8;
        zq = quantiseDepth(float(planes.z.c) + planes.zBias, d24);
    }
    const bool writeDepth = needDepth_ && p.depthWrite;
    Surface& target = *p.colour[0];
    const uint32_t(*words)[TexelTable::kSums] = t.words;
    // Single texels read in place, when nothing can reject a pixel; with a depth test that
    // writes nothing, on the rows whose every pixel passes it.
    const bool direct = single && t.allPass && !needDepth_;
    const bool directRows = single && !direct && !writeDepth;
    if (single && !direct) {
        t.columns.resize(size_t(n) * 2);
        t.rows.resize(size_t(rows) * 2);
        for (uint32_t k = 0; k < n; ++k) t.columns[2 * k] = t.columns[2 * k + 1] = uint32_t(tx0 + k) * 4;
        for (uint32_t j = 0; j < rows; ++j) t.rows[2 * j] = t.rows[2 * j + 1] = uint32_t(ty0 + j);
    }
    const uint32_t depthStep = d24 ? 4 : 2;
    const size_t rowBytes = size_t(n) * 4;
    // The words and passes of row j of a rectangle whose pixels read two or four texels; true
    // when every pixel passes the alpha test.
    auto sumRow = [&t, n](uint32_t j, uint32_t* out, uint8_t* pass) {
        const uint8_t* top = t.texels + size_t(t.rows[2 * j]) * t.pitch;
        const uint8_t* bottom = t.texels + size_t(t.rows[2 * j + 1]) * t.pitch;
        const uint32_t* columns = t.columns.data();
        // A texel's channels b g r a in 16-bit lanes of a 64-bit word.
        auto lanes = [](const uint8_t* texel) __attribute__((always_inline)) {
            const uint64_t w = loadWord(texel);
            return (w & 0xFFu) | (w & 0xFF00u) << 8 | (w & 0xFF0000u) << 16 | (w & 0xFF000000u) << 24;
        };
        // Locals: the row's stores could otherwise alias the tables.
        const uint32_t *blue = t.words[0], *green = t.words[1], *red = t.words[2], *alphas = t.words[3];
        const bool* passes = t.alphaPasses;
        bool all = true;
        // The sum of the two rows at the last column read: a pixel's second column is often the
        // next one's first.
        uint32_t heldColumn = ~0u;
        uint64_t held = 0;
        for (uint32_t k = 0; k < n; ++k) {
            // One texel weighs 4, two 2 each and four 1 each: the columns and rows repeat a
            // texel that is read twice.
            const uint32_t c0 = columns[2 * k], c1 = columns[2 * k + 1];
            const uint64_t first = c0 == heldColumn ? held : lanes(top + c0) + lanes(bottom + c0);
            held = c1 == c0 ? first : lanes(top + c1) + lanes(bottom + c1);
            heldColumn = c1;
            const uint64_t sum = first + held;
            const uint32_t alpha = uint32_t(sum >> 48);
            out[k] = blue[sum & 0xFFFF] | green[(sum >> 16) & 0xFFFF] | red[(sum >> 32) & 0xFFFF] | alphas[alpha];
            pass[k] = passes[alpha];
            all = all && pass[k];
        }
        return all;
    };
    // Such a rectangle's block, and that of one read at texel centres through words other than
    // the texels themselves: the one kept from an earlier draw of it, else one made now.
    TexelTable::Block* block = nullptr;
    const uint64_t label = t.level ? t.level->label() : 0;
    if ((!single || (!direct && !t.identity)) && label && size_t(n) * rows <= TexelTable::kBlockPixels) {
        const TextureAddress addressU = p.sampler0.addressU, addressV = p.sampler0.addressV;
        auto sameSums = [&t](const std::vector<uint32_t>& sums) {
            return sums.size() == 4 * TexelTable::kSums + TexelTable::kSums &&
                   std::memcmp(sums.data(), t.words, sizeof t.words) == 0 &&
                   std::equal(t.alphaPasses, t.alphaPasses + TexelTable::kSums, sums.begin() + 4 * TexelTable::kSums);
        };
        TexelTable::Block* oldest = &t.blocks[0];
        for (TexelTable::Block& b : t.blocks) {
            if (b.level == t.level && b.label == label && b.tx0 == tx0 && b.ty0 == ty0 && b.n == n && b.rows == rows &&
                b.halfX == halfX && b.halfY == halfY && b.addressU == addressU && b.addressV == addressV &&
                sameSums(b.sums)) {
                block = &b;
                break;
            }
            if (b.used < oldest->used) oldest = &b;
        }
        if (!block) {
            block = oldest;
            block->level = t.level;
            block->label = label;
            block->addressU = addressU;
            block->addressV = addressV;
            block->sums.assign(&t.words[0][0], &t.words[0][0] + 4 * TexelTable::kSums);
            block->sums.insert(block->sums.end(), t.alphaPasses, t.alphaPasses + TexelTable::kSums);
            block->tx0 = tx0;
            block->ty0 = ty0;
            block->n = n;
            block->rows = rows;
            block->halfX = halfX;
            block->halfY = halfY;
            block->words.resize(size_t(n) * rows);
            block->passes.resize(size_t(n) * rows);
            block->rowPasses.resize(rows);
            for (uint32_t j = 0; j < rows; ++j)
                block->rowPasses[j] = sumRow(j, block->words.data() + size_t(j) * n, block->passes.data() + size_t(j) * n);
        }
        block->used = ++t.blockClock;
    } else {
        t.rowWords.resize(n);
        t.rowPasses.resize(n);
    }
    // A test that writes nothing and that every stored depth passes.
    const uint32_t farthest = d24 ? 0xFFFFFFu : 0xFFFFu;
    const bool depthAlways = needDepth_ && !writeDepth &&
                             (p.depthFunc == Compare::Always || (p.depthFunc == Compare::LessEqual && zq == 0) ||
                              (p.depthFunc == Compare::GreaterEqual && zq == farthest));
    // The last row read in place that was written whole, and the texels it was read from.
    const uint8_t* lastSource = nullptr;
    const uint8_t* lastWritten = nullptr;
    const bool vectored = keptAlphaWordsVectored();
#if defined(__SSE2__)
    const bool bytePermutes = gammaRowPath() == GammaRowPath::Avx512;
#endif
    for (int32_t y = row0; y <= row1; ++y) {
        uint8_t* dst = target.bits() + size_t(y) * target.pitch() + size_t(col0) * 4;
        bool rowDirect = direct;
        // A depth test that writes nothing and that the whole row passes is left out of it.
        bool rowPassesDepth = depthAlways;
        if (needDepth_ && !writeDepth && !depthAlways) {
            uint8_t* depthRow = p.depth->bits() + size_t(y) * p.depth->pitch() + size_t(col0) * depthStep;
            rowPassesDepth = true;
            for (uint32_t k = 0; k < n && rowPassesDepth; ++k)
                rowPassesDepth = depthPasses(depthRow + size_t(k) * depthStep, d24, zq, p.depthFunc, false);
        }
        if (directRows && !block) rowDirect = !needDepth_ || rowPassesDepth;
        if (rowDirect) {
            const uint8_t* src = t.texels + size_t(ty0 + (y - row0)) * t.pitch + size_t(tx0) * 4;
            if (t.identity) {
                std::memcpy(dst, src, rowBytes);
                passed_ += n;
                continue;
            }
            // The texels of the row written last give the words it holds (by stretches where
            // each texel's word follows from it alone).
            if (lastWritten && !(vectored && t.alphaKept) && std::memcmp(src, lastSource, rowBytes) == 0) {
                std::memcpy(dst, lastWritten, rowBytes);
                passed_ += n;
                continue;
            }
            const bool* passes = t.alphaPasses;
            const bool testAlpha = !t.allPass;
            uint64_t written = 0;
            if (t.alphaKept) {
                // Each texel's alpha byte is its word's, and passes.
                const uint32_t *blue = words[0], *green = words[1], *red = words[2];
                uint32_t k = 0;
#if defined(__SSE2__)
                if (bytePermutes && t.oneCurve) {
                    mapTexelBytes(src, n, t.keptBytes[0], RowTexels::Argb, 0, reinterpret_cast<uint32_t*>(dst));
                    k = n;
                } else if (bytePermutes) {
                    keptAlphaRowAvx512(src, dst, n, t.keptBytes);
                    k = n;
                } else if (vectored) {
                    k = keptAlphaRowAvx2(src, lastSource, lastWritten, dst, n, blue, green, red);
                }
#endif
                for (; k < n; ++k) {
                    const uint32_t texel = loadWord(src + size_t(k) * 4);
                    storeWord(dst + size_t(k) * 4, blue[(texel & 0xff) << 2] | green[(texel >> 6) & 0x3fc] |
                                                       red[(texel >> 14) & 0x3fc] | (texel & 0xFF000000u));
                }
                written = n;
            }
            for (uint32_t k = 0; k < n && !t.alphaKept; ++k) {
                const uint32_t texel = loadWord(src + size_t(k) * 4);
                const uint32_t alpha = (texel >> 22) & 0x3fc;
                if (testAlpha && !passes[alpha]) continue;
                storeWord(dst + size_t(k) * 4, words[0][(texel & 0xff) << 2] | words[1][(texel >> 6) & 0x3fc] |
                                                   words[2][(texel >> 14) & 0x3fc] | words[3][alpha]);
                ++written;
            }
            passed_ += written;
            if (written == n) {
                lastSource = src;
                lastWritten = dst;
            }
            continue;
        }
        const uint32_t j = uint32_t(y - row0);
        const uint32_t* rowWords;
        const uint8_t* rowPass;
        bool whole;
        if (block) {
            rowWords = block->words.data() + size_t(j) * n;
            rowPass = block->passes.data() + size_t(j) * n;
            whole = block->rowPasses[j] != 0;
        } else {
            whole = sumRow(j, t.rowWords.data(), t.rowPasses.data());
            rowWords = t.rowWords.data();
            rowPass = t.rowPasses.data();
        }
        uint8_t* depth = needDepth_ && !rowPassesDepth
                             ? p.depth->bits() + size_t(y) * p.depth->pitch() + size_t(col0) * depthStep
                             : nullptr;
        if (whole && !depth) {
            std::memcpy(dst, rowWords, rowBytes);
            passed_ += n;
            continue;
        }
        const Compare depthFunc = p.depthFunc;
        uint64_t written = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (!rowPass[k]) continue;
            if (depth && !depthPasses(depth + size_t(k) * depthStep, d24, zq, depthFunc, writeDepth)) continue;
            storeWord(dst + size_t(k) * 4, rowWords[k]);
            ++written;
        }
        passed_ += written;
    }
    return true;
}

bool Rasterizer::constantRectangle(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1,
                                   bool backFace) {
    // A draw that writes no channel of the target leaves its bytes as they are (writeColour
    // stores nothing there); the box's blend of every byte, made through the store, would write
    // them (the unused byte of X8R8G8B8 as 255).
    if (!storePlan_[0].written) return false;
    for (uint32_t m = varyingMask_ & ~varyingBit(VaryingTexCoord0), var; m; m &= m - 1) {
        var = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c)
            if (planes.comp[var][c].dx != 0.0 || planes.comp[var][c].dy != 0.0) return false;
    }
    if (planes.perspective && (varyingMask_ & ~varyingBit(VaryingTexCoord0))) return false;
    const PixelPipeline& p = *pipe_;
    // Only this rasteriser's rows of a split draw: the first pixel is that of the first of them
    // (every pixel has one colour). Rows first .. last, those of them owned.
    const int32_t first = int32_t(firstOwnedRow(row0)), last = int32_t(lastWindowRow(row1));
    if (first > last) return true;
    // The first pixel through the general path, then its colour shaded again for the others.
    shadeRow(planes, first, col0, col0 + 1, backFace);
    shadeSpan(first, col0, 1);
    // The targets' bytes, held by a split draw.
    const auto colourBits = [&] { return heldColour_[0] ? heldColour_[0] : p.colour[0]->bits(); };
    const auto depthBits = [&] { return heldDepth_ ? heldDepth_ : p.depth->bits(); };
    auto* colours = reinterpret_cast<float (*)[4]>(colours_.data());
    const Format format = p.colour[0] ? p.colour[0]->format() : Format::Unknown;
    const bool flatDepth = !needDepth_ || (!p.stencil && p.depthTest && planes.z.dx == 0.0 && planes.z.dy == 0.0);
    if (!p.blend && !p.srgbWrite && (p.writeMask[0] & 0xf) == 0xf && flatDepth && p.colourCount == 1 &&
        (format == Format::A8R8G8B8 || format == Format::X8R8G8B8)) {
        // Written without reading the target: one word, the alpha test once, the depth test of
        // one depth.
        if (p.alphaTest &&
            !compare<uint32_t>(p.alphaFunc, uint32_t(unitClamp(colours[0][3]) * 255.0f + 0.5f), p.alphaRef))
            return true;
        uint8_t bytes[4];
        std::memset(live_.data(), 1, 1);
        targetFormat(format)->store(colours, live_.data(), 1, bytes);
        const uint32_t word = loadWord(bytes);
        const bool d24 = needDepth_ && p.depth->format() == Format::D24S8;
        const uint32_t zq = needDepth_ ? quantiseDepth(float(planes.z.c) + planes.zBias, d24) : 0;
        Surface& target = *p.colour[0];
        for (int32_t y = first; y <= last; ++y) {
            if (!ownsRow(y)) continue;
            uint8_t* dst = colourBits() + size_t(y) * target.pitch();
            uint8_t* depth = needDepth_ ? depthBits() + size_t(y) * p.depth->pitch() : nullptr;
            for (int32_t x = y == first ? col0 + 1 : col0; x <= col1; ++x) {
                if (depth && !depthPasses(depth + size_t(x) * (d24 ? 4 : 2), d24, zq, p.depthFunc, p.depthWrite))
                    continue;
                storeWord(dst + size_t(x) * 4, word);
                ++passed_;
            }
        }
        return true;
    }
    float colour[4];
    std::memcpy(colour, colours[0], sizeof colour);
    if (p.blend && flatDepth && p.colourCount == 1 && (format == Format::A8R8G8B8 || format == Format::X8R8G8B8) &&
        exactShortcuts()) {
        // A translucent box over a picture: each pixel's result depends on its own bytes alone
        // (the colour is one for all). The general path blends each target word met once, the
        // others take its result again.
        if (p.alphaTest &&
            !compare<uint32_t>(p.alphaFunc, uint32_t(unitClamp(colours[0][3]) * 255.0f + 0.5f), p.alphaRef))
            return true;
        const auto ownChannel = [](Blend b) {
            return b != Blend::DestAlpha && b != Blend::InvDestAlpha && b != Blend::SrcAlphaSat &&
                   b != Blend::BothSrcAlpha && b != Blend::BothInvSrcAlpha;
        };
        const bool d24 = needDepth_ && p.depth->format() == Format::D24S8;
        const uint32_t zq = needDepth_ ? quantiseDepth(float(planes.z.c) + planes.zBias, d24) : 0;
        Surface& target = *p.colour[0];
        if (ownChannel(p.colourBlend.src) && ownChannel(p.colourBlend.dst) && ownChannel(p.alphaBlend.src) &&
            ownChannel(p.alphaBlend.dst)) {
            // No factor mixes the channels: each byte's result depends on that byte alone. The
            // general path blends the 256 values of every channel at once, once a draw for a
            // colour (each window of a split draw's rows has its box again).
            uint8_t(&lut)[4][256] = boxTable_.bytes;
            if (!boxTable_.known || std::memcmp(boxTable_.colour, colour, sizeof colour) != 0) {
                uint8_t table[kMaxSpan * 4];
                static_assert(kMaxSpan >= 256);
                for (uint32_t i = 0; i < 256; ++i) {
                    std::memset(table + 4 * i, int(i), 4);
                    std::memcpy(colours[i], colour, sizeof colour);
                }
                std::memset(live_.data(), 1, 256);
                writeColourTo(0, table, 256);
                for (uint32_t i = 0; i < 256; ++i)
                    for (int c = 0; c < 4; ++c) lut[c][i] = table[4 * i + c];
                std::memcpy(boxTable_.colour, colour, sizeof colour);
                boxTable_.known = true;
            }
            // Large boxes take their bytes eight pixels a step where each channel's results lie
            // on a line (source over, and the like); the lines are checked against every value.
            ByteLine byteLines[4];
            const uint64_t area = uint64_t(row1 - row0 + 1) * uint64_t(col1 - col0 + 1);
            bool lines = false;
#if defined(__SSE2__)
            // A depth test every stored depth passes (the box at the nearest depth, less or
            // equal), writing nothing, reads no depth.
            const bool everyDepth = needDepth_ && !p.depthWrite &&
                                    (p.depthFunc == Compare::Always || (p.depthFunc == Compare::LessEqual && zq == 0) ||
                                     (p.depthFunc == Compare::GreaterEqual && zq == (d24 ? 0xFFFFFFu : 0xFFFFu)));
            const bool testDepth = needDepth_ && !everyDepth;
            // Where the processor permutes bytes, a box that reads no depth takes its rows
            // through the tables themselves: nothing to fit.
            const bool permuted = !testDepth && gammaRowPath() == GammaRowPath::Avx512;
            const bool grey =
                std::memcmp(lut[0], lut[1], 256) == 0 && std::memcmp(lut[1], lut[2], 256) == 0;
            lines = !permuted && area >= 16384 && keptAlphaWordsVectored() && (!testDepth || d24);
            if (lines && std::memcmp(boxLines_.bytes, lut, sizeof lut) == 0 && boxLines_.known) {
                // The same blend of the same colour as the box before.
                lines = boxLines_.lines;
                std::memcpy(byteLines, boxLines_.line, sizeof byteLines);
            } else if (lines) {
                // Channels of the same results (the colour channels of a grey box) share a line.
                for (int c = 0; c < 4 && lines; ++c)
                    if (c > 0 && std::memcmp(lut[c], lut[c - 1], 256) == 0)
                        byteLines[c] = byteLines[c - 1];
                    else
                        lines = fitByteLine(lut[c], &byteLines[c]);
                std::memcpy(boxLines_.bytes, lut, sizeof lut);
                boxLines_.known = true;
                boxLines_.lines = lines;
                std::memcpy(boxLines_.line, byteLines, sizeof byteLines);
            }
#endif
            for (int32_t y = first; y <= last; ++y) {
                if (!ownsRow(y)) continue;
                uint8_t* dst = colourBits() + size_t(y) * target.pitch();
                uint8_t* depth = testDepth ? depthBits() + size_t(y) * p.depth->pitch() : nullptr;
                int32_t x = y == first ? col0 + 1 : col0;
#if defined(__SSE2__)
                if (permuted && x <= col1) {
                    boxRowAvx512(dst + size_t(x) * 4, uint32_t(col1 - x + 1), lut, grey);
                    passed_ += uint64_t(col1 - x + 1);
                    continue;
                }
                if (lines && x <= col1)
                    x += int32_t(boxRowAvx2(dst + size_t(x) * 4, depth ? depth + size_t(x) * 4 : nullptr,
                                            uint32_t(col1 - x + 1), byteLines, zq, p.depthFunc, p.depthWrite,
                                            &passed_));
#endif
                for (; x <= col1; ++x) {
                    if (depth && !depthPasses(depth + size_t(x) * (d24 ? 4 : 2), d24, zq, p.depthFunc, p.depthWrite))
                        continue;
                    uint8_t* px = dst + size_t(x) * 4;
                    const uint32_t word = loadWord(px);
                    storeWord(px, uint32_t(lut[0][word & 0xff]) | uint32_t(lut[1][(word >> 8) & 0xff]) << 8 |
                                      uint32_t(lut[2][(word >> 16) & 0xff]) << 16 | uint32_t(lut[3][word >> 24]) << 24);
                    ++passed_;
                }
            }
            return true;
        }
        constexpr uint32_t kSlots = 4096;
        uint64_t blended[kSlots];  // target word << 32 | result, bit 63 of an empty slot's pair free
        std::memset(blended, 0xff, sizeof blended);
        for (int32_t y = first; y <= last; ++y) {
            if (!ownsRow(y)) continue;
            uint8_t* dst = colourBits() + size_t(y) * target.pitch();
            uint8_t* depth = needDepth_ ? depthBits() + size_t(y) * p.depth->pitch() : nullptr;
            for (int32_t x = y == first ? col0 + 1 : col0; x <= col1; ++x) {
                if (depth && !depthPasses(depth + size_t(x) * (d24 ? 4 : 2), d24, zq, p.depthFunc, p.depthWrite))
                    continue;
                const uint32_t word = loadWord(dst + size_t(x) * 4);
                uint64_t& slot = blended[(word * 0x9E3779B1u) >> 20];
                if (uint32_t(slot >> 32) == word && slot != ~uint64_t(0)) {
                    storeWord(dst + size_t(x) * 4, uint32_t(slot));
                } else {
                    std::memcpy(colours[0], colour, sizeof colour);
                    live_[0] = 1;
                    writeColour(y, x, 1);
                    slot = uint64_t(word) << 32 | loadWord(dst + size_t(x) * 4);
                }
                ++passed_;
            }
        }
        return true;
    }
    // Spans as the general path steps them (their depths start at each span's first pixel); the
    // first pixel is written already.
    for (int32_t y = first; y <= last; ++y) {
        if (!ownsRow(y)) continue;
        const double sy = double(y) + kSample - planes.y0;
        for (int32_t xs = col0; xs <= col1; xs += int32_t(kMaxSpan)) {
            const uint32_t n = uint32_t(std::min<int32_t>(int32_t(kMaxSpan), col1 + 1 - xs));
            if (needDepth_) {
                const double sx = double(xs) + kSample - planes.x0;
                const float z0 = float(planes.z.c + planes.z.dx * sx + planes.z.dy * sy) + planes.zBias;
                const float dz = float(planes.z.dx);
                for (uint32_t k = 0; k < n; ++k) depth_[k] = z0 + dz * float(k);
            }
            const uint32_t skip = y == first && xs == col0 ? 1 : 0;
            if (skip && needDepth_) std::memmove(depth_.data(), depth_.data() + 1, (n - 1) * sizeof(float));
            if (n == skip) continue;
            // The write may leave its results in the colours.
            for (uint32_t i = 0; i < n - skip; ++i) std::memcpy(colours[i], colour, sizeof colour);
            std::memset(killed_.data(), 0, n - skip);
            writeShaded(y, xs + int32_t(skip), n - skip, backFace);
        }
    }
    return true;
}

}  // namespace gpu::raster
