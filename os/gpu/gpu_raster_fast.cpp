// Fused span paths: pixel programs of the simple forms (PixelProgram::Form) run together with
// the alpha test, blending, the write mask and the write, on A8R8G8B8 and X8R8G8B8 targets
// without depth or stencil, for affine spans (w equal at the vertices). Everything is integer:
// colours and texture coordinates step in fixed point, texels are filtered with 8-bit weights,
// and blending uses every factor and operation on 16-bit lanes, four pixels at a time (SSE2).
// Results match the general path within one step of rounding per channel.
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_gamma_box.h"
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster_texel.h"
#include "os/gpu/gpu_raster_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace gpu::raster {

using Form = PixelProgram::Form;

struct Rasterizer::Fused {
    Form form = Form::Generic;

    // Level 0 of the texture of sampler 0.
    enum class Texels : uint8_t { Argb, Xrgb, Rgba } texelKind = Texels::Argb;
    const uint8_t* texels = nullptr;
    uint32_t pitch = 0;
    int32_t width = 0, height = 0;
    bool linear = false;
    // TextureTimesColourLinear: the texel's and the colour's rgb decoded from sRGB before the
    // product (decodeModulate).
    bool decodeSrgb = false;
    // How decodeSrgb draws blend into the target, for the fused writer (linearLightRow); Other
    // goes through the general writer.
    enum class LightBlend : uint8_t { None, Over, OverAlphaOne, Add, Other } lightBlend = LightBlend::Other;
    TextureAddress addressU = TextureAddress::Wrap, addressV = TextureAddress::Wrap;
    // Linear light from a texture of several levels read with mips: each level's texels; per
    // triangle the level its level of detail reads (texels, pitch, width and height above), and
    // with a linear mip filter the next level, blended in by nextWeight of 256 through its own
    // planes.
    struct Level {
        const uint8_t* texels = nullptr;
        uint32_t pitch = 0;
        int32_t width = 0, height = 0;
    };
    bool mipmapped = false;
    const Sampler* sampler = nullptr;
    uint32_t levelCount = 0;
    Level levels[sampler_detail::kMaxLevels];
    Level next{};
    uint32_t nextWeight = 0;
    int64_t nextU0 = 0, nextUDx = 0, nextUDy = 0, nextV0 = 0, nextVDx = 0, nextVDy = 0;
    std::vector<uint32_t> nextSrc;
    void use(const Level& l) {
        texels = l.texels;
        pitch = l.pitch;
        width = l.width;
        height = l.height;
    }

    // TextureGamma: filtered values to 8-bit results of x^gamma (sRGB-encoded with gammaSrgb),
    // indexed by gammaIndex. The last tables built are kept: a frame's draws alternate between
    // gammas.
    struct GammaTable {
        uint32_t bits = 0;
        bool srgb = false;
        std::vector<uint32_t> values;
        std::vector<uint32_t> sums;    // buildBoxGammaWords
        std::vector<uint32_t> direct;  // buildDirectGammaWords
        bool identity = false;         // directGammaIdentity of `direct`
    };
    bool gammaSrgb = false;
    const uint32_t* gammaTable = nullptr;
    const uint32_t* gammaSums = nullptr;
    const uint32_t* gammaDirect = nullptr;
    bool gammaIdentity = false;
    GammaTable gammaTables[4];
    uint32_t nextGammaTable = 0;
    // The box row written last in this draw (boxRow): its texel rows, first column, length and
    // where it went. A row whose texel rows hold the same bytes is a copy of it. The last two
    // rows compared, and whether they were equal.
    struct BoxMemo {
        bool valid = false;
        const uint8_t *top = nullptr, *bottom = nullptr;
        int64_t first = 0;
        uint32_t n = 0, opaque = 0;
        const uint8_t* out = nullptr;
        const uint8_t *seenA = nullptr, *seenB = nullptr;
        bool seenEqual = false;
    } box;
    // The one-to-one row written last in this draw (directRow): its texel row, first column,
    // length and where it went. Runs of its texels that the next row repeats are copies of it.
    struct DirectMemo {
        bool valid = false;
        const uint8_t* texels = nullptr;
        int64_t first = 0;
        uint32_t n = 0, opaque = 0;
        const uint8_t* out = nullptr;
    } direct;
    // Rows written as a copy of the row before, since the rasteriser was made.
    uint64_t reusedRows = 0;
    // halvedBoxRow's scratch: the words of a row of twice the pixels.
    std::vector<uint32_t> halvedRow;

    // A depth test that always passes, without stencil: each pixel's depth is written as the
    // general path writes it (depthWrite), from the triangle's depth plane. Or one that writes
    // nothing (depthTest): each pixel's depth from the plane, as the general path steps it,
    // against the stored one by depthFunc.
    bool depthWrite = false;
    bool depthTest = false;
    Compare depthFunc = Compare::Always;
    Plane z{};
    double zX0 = 0.0, zY0 = 0.0;
    float zBias = 0.0f;

    bool blend = false;
    // Colour: source alpha, inverse source alpha, add; alpha: source alpha or one (alphaOne),
    // inverse source alpha, add. Sources of alpha 0 leave the target as it is.
    bool sourceOver = false;
    bool alphaOne = false;
    Blend colourSrc = Blend::One, colourDst = Blend::Zero, alphaSrc = Blend::One, alphaDst = Blend::Zero;
    BlendOp colourOp = BlendOp::Add, alphaOp = BlendOp::Add;
    uint32_t blendFactor = 0xFFFFFFFF;  // ARGB
    uint32_t writeMask = 0xFFFFFFFF;    // bits of the ARGB word that are written
    bool opaqueTarget = false;          // X8R8G8B8: alpha reads and writes as 255
    // A target larger than the caches keep: rows looked up whole are written past them
    // (streamed), leaving the caches to what later draws read; whether any row was.
    bool streamRows = false, streamed = false;
    bool alphaTest = false;
    Compare alphaFunc = Compare::Always;
    uint32_t alphaRef = 0;
    // alphaFunc as three masks: whether an alpha less than, equal to and greater than alphaRef
    // passes (all ones) or not (0).
    int32_t alphaLess = -1, alphaEqual = -1, alphaGreater = -1;

    // The triangle's planes in fixed point: the value at pixel (refX, refY) and the steps per
    // pixel. Colours in 8.16 units of 1/255, texture coordinates in 16.16 texels (for linear
    // filtering moved by half a texel).
    int32_t refX = 0, refY = 0;
    // Whether the planes are fixed four components at a time (AVX2, the exact shortcuts on; set
    // by chooseFused).
    bool sideBySide = false;
    int64_t colour0[4] = {}, colourDx[4] = {}, colourDy[4] = {};
    bool colourConstant = false;  // the same colour everywhere: constantColour (ARGB)
    uint32_t constantColour = 0;
    int64_t u0 = 0, uDx = 0, uDy = 0, v0 = 0, vDx = 0, vDy = 0;

    // Every texel of level 0 the same (of the channels read), for a draw that writes straight to
    // the target: each pixel of a span gets the word the first pixel of the draw (and of each
    // constant colour) was given.
    bool uniform = false;
    bool uniformWordValid = false;
    uint32_t uniformWord = 0, uniformColour = 0;

    // The row that stands for every texel row of a level of one word (a pitch of 0), with 16
    // words to spare.
    std::vector<uint32_t> uniformRow;

    // Scratch, kMaxSpan + 8 entries.
    std::vector<uint32_t> src, colour;
    std::vector<uint8_t> live, depthLive;
    // Perspective: the triangle's planes (of the varyings over w) while its rows are drawn, and
    // per pixel of a span 1 / w and the texture coordinates.
    bool perspective = false;
    const PixelPlanes* planes = nullptr;
    std::vector<float> w;
    std::vector<int64_t> us, vs;
    std::vector<uint64_t> columns;
    std::vector<uint16_t> columnLanes;  // texel columns filtered vertically, b g r a per column
    // fusedRectangle's pixels of a row, filtered from each pixel's own four texels: their two
    // texel columns (after addressing, as byte offsets in a texel row) and their weights along
    // x, the same on every row; eight pixels a group, the last group's lanes past the row
    // repeating its last pixel.
    std::vector<int32_t> rectLeft, rectRight, rectFx;
    // With rectPairs, rectLeft holds the left texel of a pair of neighbours read whole and
    // rectFx the right one's weight: a pixel whose two columns are one texel weights that texel
    // alone (256 and 0, or 0 and 256), which gives the same bytes.
    bool rectPairs = false;
    // Rows filtered along v first (few texel columns for their pixels): the columns' offsets in
    // a texel row (after addressing, from the rectangle's first column on, eight a group) and a
    // row's columns filtered; rectLeft then holds each pixel's column in those, times four.
    std::vector<int32_t> rectColumnAt;
    std::vector<uint32_t> rectColumns;

    // Rows of linear sampling along the texture's x axis (v constant along a row, u the same at
    // every row's start): per pixel, its two texel columns after addressing and its weights;
    // kept while the row's start, step and length stay the same. Texel rows filtered along x
    // with it (8.7 b g r a per pixel) are kept for the rows after, until the draw ends.
    struct ColumnTable {
        bool valid = false;
        int64_t u = 0, du = 0;
        uint32_t n = 0;
        std::vector<int32_t> texelX;   // per pixel: its left and right texel columns
        std::vector<int16_t> weights;  // per pixel: 256 - fx, fx four times
        // The same as pairs of neighbouring texels for filterPairs: per pixel the left one and
        // the weights (256 and 0, or 0 and 256, where both columns are one); pairs is false when
        // a pixel's columns are not neighbours (wrapping, or a texture one texel wide).
        bool pairs = false;
        std::vector<int32_t> pairX;
        std::vector<int16_t> pairWeights;
        int32_t rowY[2] = {-1, -1};    // texel rows held in rows[], -1 for none
        std::vector<int16_t> rows[2];
        FlatPixels flat;                // with pairs: pixels of one texel
        std::vector<uint32_t> left;     // the groups of a row it leaves
    } columnTable;
};

Rasterizer::Rasterizer()
    : fusedState_(std::make_unique<Fused>()),
      texelTable_(std::make_unique<TexelTable>()),
      sampledRows_(std::make_unique<SampledRows>()),
      values_(size_t(kVaryingCount) * kMaxSpan * 4),
      colours_(kMaxSpan * 4),
      w_(kMaxSpan + 4),
      dest_(kMaxSpan * 4),
      killed_(kMaxSpan),
      live_(kMaxSpan),
      depth_(kMaxSpan) {
    for (uint32_t v = 0; v < kVaryingCount; ++v)
        span_.values[v] = reinterpret_cast<const float(*)[4]>(values_.data() + size_t(v) * kMaxSpan * 4);
    for (auto& extra : extraColours_) extra.assign(kMaxSpan * 4, 0.0f);
    Fused& f = *fusedState_;
    f.src.assign(kMaxSpan + 8, 0);
    f.colour.assign(kMaxSpan + 8, 0);
    f.live.assign(kMaxSpan + 8, 0);
    f.depthLive.assign(kMaxSpan + 8, 0);
    f.w.assign(kMaxSpan + 8, 0.0f);
    f.us.assign(kMaxSpan + 8, 0);
    f.vs.assign(kMaxSpan + 8, 0);
    f.nextSrc.assign(kMaxSpan + 8, 0);
    f.rectLeft.assign(kMaxSpan + 8, 0);
    f.rectRight.assign(kMaxSpan + 8, 0);
    f.rectFx.assign(kMaxSpan + 8, 0);
    f.rectColumnAt.assign(2 * kMaxSpan + 16, 0);
    f.rectColumns.assign(2 * kMaxSpan + 16, 0);
}

Rasterizer::~Rasterizer() = default;

namespace {

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// 8-bit channels of an ARGB word to 16-bit lanes of a 64-bit word (B lowest) and back.
constexpr uint64_t kLanes8 = 0x00FF00FF00FF00FFull;
constexpr uint64_t kHalfLanes = 0x0080008000800080ull;
inline uint64_t expand(uint32_t t) {
    uint64_t x = t;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & kLanes8;
}
inline uint32_t compress(uint64_t x) {
    x &= kLanes8;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return uint32_t(x | x >> 16);
}
// Lanes of 16-bit products (values times a weight, weights summing to 256) rounded to 8 bits.
inline uint64_t round8(uint64_t x) { return ((x + kHalfLanes) >> 8) & kLanes8; }

// Fixed point with 16 fraction bits, limited so that stepping stays far from overflow.
inline int64_t fixed16(double v) {
    constexpr double kLimit = 70368744177664.0;  // 2^46
    if (!(v > -kLimit)) v = -kLimit;             // also NaN
    if (v > kLimit) v = kLimit;
    const double t = v * 65536.0 + 0.5;
    const int64_t i = int64_t(t);
    return i - int64_t(double(i) > t);  // floor (without a branch: the sign varies pixel by pixel)
}

inline int32_t address(int64_t i, int32_t n, TextureAddress mode) {
    if (uint64_t(i) < uint64_t(n)) return int32_t(i);
    if (mode == TextureAddress::Clamp) return i < 0 ? 0 : n - 1;
    if ((n & (n - 1)) == 0) return int32_t(i & (n - 1));
    const int64_t m = i % n;
    return int32_t(m < 0 ? m + n : m);
}


inline uint8_t unit8(int64_t fixedValue) {  // 8.16 fixed colour to a byte, rounded and clamped
    const int64_t v = (fixedValue + 32768) >> 16;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

template <Rasterizer::Fused::Texels kKind>
inline uint32_t texel(const uint8_t* row, int32_t x) {
    const uint32_t t = load32(row + size_t(x) * 4);
    if constexpr (kKind == Rasterizer::Fused::Texels::Xrgb) return t | 0xFF000000u;
    if constexpr (kKind == Rasterizer::Fused::Texels::Rgba)
        return (t & 0xFF00FF00u) | (t & 0xFFu) << 16 | ((t >> 16) & 0xFFu);
    return t;
}

#if defined(__SSE2__)
template <Rasterizer::Fused::Texels kKind>
const uint32_t* linearRowAlongX(const Rasterizer::Fused& f, int64_t u, int64_t du, int64_t v, uint32_t n,
                                uint32_t* out, std::vector<uint16_t>& lanes);
template <Rasterizer::Fused::Texels kKind>
void bilinearRow(const Rasterizer::Fused& f, int64_t u, int64_t du, int64_t v, int64_t dv, uint32_t n, uint32_t* out);
#endif

// Samples n texels along a row: positions (u, v) + k (du, dv) in 16.16 texel units (for linear
// filtering already moved by half a texel). Results are ARGB words in out, and the return value
// points at them (or straight at the texels when a row is read one to one). With kGamma, the
// filtered 8.8 values go through the gamma table instead and the words (alpha or'ed with
// `opaque`) are written to gammaOut.
template <Rasterizer::Fused::Texels kKind, bool kLinear, bool kGamma>
const uint32_t* sampleRow(const Rasterizer::Fused& f, int64_t u, int64_t du, int64_t v, int64_t dv, uint32_t n, uint32_t* out,
                          uint8_t* gammaOut, uint32_t opaque, std::vector<uint64_t>& columns,
                          std::vector<uint16_t>& lanes) {
    const uint32_t* table = f.gammaTable;
    auto lookUp = [&](uint64_t l, int shift) {  // an 8.8 lane through the table's row for its channel
        return table[uint32_t(shift / 16) * kGammaTableSize +
                     gammaIndex(uint32_t((l >> shift) & 0xFFFF) << (kGammaFractionBits - 8))];
    };
    auto gammaWord = [&](uint64_t l) {
        return (uint32_t(((l >> 48) + 128) >> 8) << 24 | lookUp(l, 32) | lookUp(l, 16) | lookUp(l, 0)) | opaque;
    };
    const uint8_t* base = f.texels;
    const int32_t w = f.width, h = f.height;
    if constexpr (!kLinear) {
        if (dv == 0) {
            const uint8_t* row = base + size_t(address(v >> 16, h, f.addressV)) * f.pitch;
            const int64_t last = u + du * int64_t(n - 1);
            if (u >= 0 && last >= 0 && (u >> 16) < w && (last >> 16) < w) {
                // Inside the texture: no addressing.
                if (du == 65536 && kKind == Rasterizer::Fused::Texels::Argb && !kGamma)
                    return reinterpret_cast<const uint32_t*>(row + size_t(u >> 16) * 4);  // the texels themselves
                for (uint32_t k = 0; k < n; ++k, u += du) {
                    const uint32_t t = texel<kKind>(row, int32_t(u >> 16));
                    if constexpr (kGamma)
                        store32(gammaOut + size_t(k) * 4, gammaWord(expand(t) << 8));
                    else
                        out[k] = t;
                }
                return out;
            }
            for (uint32_t k = 0; k < n; ++k, u += du) {
                const uint32_t t = texel<kKind>(row, address(u >> 16, w, f.addressU));
                if constexpr (kGamma)
                    store32(gammaOut + size_t(k) * 4, gammaWord(expand(t) << 8));
                else
                    out[k] = t;
            }
            return out;
        }
        for (uint32_t k = 0; k < n; ++k, u += du, v += dv) {
            const uint8_t* row = base + size_t(address(v >> 16, h, f.addressV)) * f.pitch;
            const uint32_t t = texel<kKind>(row, address(u >> 16, w, f.addressU));
            if constexpr (kGamma)
                store32(gammaOut + size_t(k) * 4, gammaWord(expand(t) << 8));
            else
                out[k] = t;
        }
        return out;
    }
    auto emit = [&](uint32_t k, uint64_t filtered) {
        if constexpr (kGamma)
            store32(gammaOut + size_t(k) * 4, gammaWord(filtered));
        else
            out[k] = compress(round8(filtered));
    };
    if (dv == 0) {
#if defined(__SSE2__)
        if constexpr (!kGamma) {
            if (const uint32_t* r = linearRowAlongX<kKind>(f, u, du, v, n, out, lanes)) return r;
        }
#endif
        // One pair of rows for the whole span: filter each column vertically once.
        const int64_t last = u + du * int64_t(n - 1);
        const int64_t first = std::min(u, last) >> 16, end = (std::max(u, last) >> 16) + 1;
        const uint64_t fy = uint64_t((v >> 8) & 0xFF);
        const uint8_t* row0 = base + size_t(address(v >> 16, h, f.addressV)) * f.pitch;
        const uint8_t* row1 = base + size_t(address((v >> 16) + 1, h, f.addressV)) * f.pitch;
        if (end - first + 1 <= int64_t(2 * n + 4)) {
            columns.resize(size_t(end - first + 1));
            for (int64_t i = first; i <= end; ++i) {
                const int32_t x = address(i, w, f.addressU);
                columns[size_t(i - first)] =
                    round8(expand(texel<kKind>(row0, x)) * (256 - fy) + expand(texel<kKind>(row1, x)) * fy);
            }
            for (uint32_t k = 0; k < n; ++k, u += du) {
                const size_t i = size_t((u >> 16) - first);
                const uint64_t fx = uint64_t((u >> 8) & 0xFF);
                emit(k, columns[i] * (256 - fx) + columns[i + 1] * fx);
            }
            return out;
        }
    }
#if defined(__SSE2__)
    if constexpr (!kGamma) {
        bilinearRow<kKind>(f, u, du, v, dv, n, out);
        return out;
    }
#endif
    for (uint32_t k = 0; k < n; ++k, u += du, v += dv) {
        const int32_t x0 = address(u >> 16, w, f.addressU), x1 = address((u >> 16) + 1, w, f.addressU);
        const uint8_t* row0 = base + size_t(address(v >> 16, h, f.addressV)) * f.pitch;
        const uint8_t* row1 = base + size_t(address((v >> 16) + 1, h, f.addressV)) * f.pitch;
        const uint64_t fx = uint64_t((u >> 8) & 0xFF), fy = uint64_t((v >> 8) & 0xFF);
        const uint64_t top = round8(expand(texel<kKind>(row0, x0)) * (256 - fx) + expand(texel<kKind>(row0, x1)) * fx);
        const uint64_t bottom =
            round8(expand(texel<kKind>(row1, x0)) * (256 - fx) + expand(texel<kKind>(row1, x1)) * fx);
        emit(k, top * (256 - fy) + bottom * fy);
    }
    return out;
}

template <bool kLinear, bool kGamma>
const uint32_t* sampleRowAny(const Rasterizer::Fused& f, int64_t u, int64_t du, int64_t v, int64_t dv, uint32_t n,
                             uint32_t* out, uint8_t* gammaOut, uint32_t opaque, std::vector<uint64_t>& columns,
                             std::vector<uint16_t>& lanes) {
    using T = Rasterizer::Fused::Texels;
    switch (f.texelKind) {
        case T::Xrgb: return sampleRow<T::Xrgb, kLinear, kGamma>(f, u, du, v, dv, n, out, gammaOut, opaque, columns, lanes);
        case T::Rgba: return sampleRow<T::Rgba, kLinear, kGamma>(f, u, du, v, dv, n, out, gammaOut, opaque, columns, lanes);
        default: return sampleRow<T::Argb, kLinear, kGamma>(f, u, du, v, dv, n, out, gammaOut, opaque, columns, lanes);
    }
}

#if defined(__SSE2__)

inline __m128i div255(__m128i x) {  // rounded x / 255 of unsigned 16-bit lanes, saturating
    x = _mm_adds_epu16(x, _mm_set1_epi16(128));
    x = _mm_adds_epu16(x, _mm_srli_epi16(x, 8));
    return _mm_srli_epi16(x, 8);
}
inline __m128i alphaLanes(__m128i x) {  // (b g r a b g r a) -> (a a a a a a a a)
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// div255 for lanes of at most 255 * 255, where ((x + 128) * 257) >> 16 gives the same.
inline __m128i div255Small(__m128i x) {
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Multiplies two pixels' channels (16-bit lanes) rounded: a * b / 255.
inline __m128i modulate16(__m128i a, __m128i b) { return div255Small(_mm_mullo_epi16(a, b)); }

void modulateAll(uint32_t* src, const uint32_t* colour, uint32_t flat, bool isFlat, uint32_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i flatColour = _mm_set1_epi32(int32_t(flat));
    for (uint32_t k = 0; k < n; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        const __m128i c = isFlat ? flatColour : _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + k));
        const __m128i lo = modulate16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi = modulate16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(src + k), _mm_packus_epi16(lo, hi));
    }
}

struct BlendConsts {
    __m128i zero, c255, factor, alphaMask;
};

inline __m128i blendFactor(Blend b, bool alphaChannel, __m128i s, __m128i d, __m128i sa, __m128i da,
                           const BlendConsts& k) {
    switch (b) {
        case Blend::Zero: return k.zero;
        case Blend::One: return k.c255;
        case Blend::SrcColor:
        case Blend::SrcColor2: return s;
        case Blend::InvSrcColor:
        case Blend::InvSrcColor2: return _mm_sub_epi16(k.c255, s);
        case Blend::SrcAlpha: return sa;
        case Blend::InvSrcAlpha: return _mm_sub_epi16(k.c255, sa);
        case Blend::DestAlpha: return da;
        case Blend::InvDestAlpha: return _mm_sub_epi16(k.c255, da);
        case Blend::DestColor: return d;
        case Blend::InvDestColor: return _mm_sub_epi16(k.c255, d);
        case Blend::SrcAlphaSat: return alphaChannel ? k.c255 : _mm_min_epi16(sa, _mm_sub_epi16(k.c255, da));
        case Blend::BlendFactor: return k.factor;
        case Blend::InvBlendFactor: return _mm_sub_epi16(k.c255, k.factor);
        default: return k.zero;
    }
}

inline __m128i blendOp(BlendOp op, __m128i s, __m128i d, __m128i sf, __m128i df) {
    switch (op) {
        case BlendOp::Subtract: return div255(_mm_subs_epu16(_mm_mullo_epi16(s, sf), _mm_mullo_epi16(d, df)));
        case BlendOp::RevSubtract: return div255(_mm_subs_epu16(_mm_mullo_epi16(d, df), _mm_mullo_epi16(s, sf)));
        case BlendOp::Min: return _mm_min_epi16(s, d);
        case BlendOp::Max: return _mm_max_epi16(s, d);
        default: return div255(_mm_adds_epu16(_mm_mullo_epi16(s, sf), _mm_mullo_epi16(d, df)));
    }
}

// Blends two pixels in 16-bit lanes.
__attribute__((always_inline)) inline __m128i blendHalf(const Rasterizer::Fused& f, __m128i s, __m128i d, const BlendConsts& k) {
    const __m128i sa = alphaLanes(s);
    if (f.sourceOver) {
        const __m128i sf = f.alphaOne ? _mm_or_si128(sa, _mm_and_si128(k.alphaMask, k.c255)) : sa;
        return div255Small(_mm_add_epi16(_mm_mullo_epi16(s, sf), _mm_mullo_epi16(d, _mm_sub_epi16(k.c255, sa))));
    }
    const __m128i da = alphaLanes(d);
    const __m128i colour = blendOp(f.colourOp, s, d, blendFactor(f.colourSrc, false, s, d, sa, da, k),
                                   blendFactor(f.colourDst, false, s, d, sa, da, k));
    const __m128i alpha = blendOp(f.alphaOp, s, d, blendFactor(f.alphaSrc, true, s, d, sa, da, k),
                                  blendFactor(f.alphaDst, true, s, d, sa, da, k));
    return _mm_or_si128(_mm_andnot_si128(k.alphaMask, colour), _mm_and_si128(k.alphaMask, alpha));
}

// Blends, masks and stores up to four pixels (the lanes of s and d).
__attribute__((always_inline)) inline __m128i combine(const Rasterizer::Fused& f, __m128i s, __m128i d, const BlendConsts& k) {
    __m128i out = s;
    if (f.blend) {
        const __m128i lo = blendHalf(f, _mm_unpacklo_epi8(s, k.zero), _mm_unpacklo_epi8(d, k.zero), k);
        const __m128i hi = blendHalf(f, _mm_unpackhi_epi8(s, k.zero), _mm_unpackhi_epi8(d, k.zero), k);
        out = _mm_packus_epi16(lo, hi);
    }
    if (f.writeMask != 0xFFFFFFFFu) {
        const __m128i m = _mm_set1_epi32(int32_t(f.writeMask));
        out = _mm_or_si128(_mm_and_si128(out, m), _mm_andnot_si128(m, d));
    }
    return out;
}

// Source colours of four pixels, times the colour when modulating.
struct Modulation {
    const uint32_t* colour;  // per pixel, or null for the flat colour
    __m128i flat;
};

inline __m128i modulated(__m128i t, const Modulation* m, uint32_t i, __m128i zero) {
    if (!m) return t;
    const __m128i c = m->colour ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(m->colour + i)) : m->flat;
    const __m128i lo = modulate16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = modulate16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(lo, hi);
}

// The first `count` (1 to 3) 32-bit words at p, the lanes after them 0; and their store, the
// bytes after them untouched.
inline __m128i loadPart(const void* p, uint32_t count) {
    const auto* b = static_cast<const uint8_t*>(p);
    if (count == 1) return _mm_cvtsi32_si128(int32_t(load32(b)));
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    if (count == 2) return two;
    return _mm_unpacklo_epi64(two, _mm_cvtsi32_si128(int32_t(load32(b + 8))));
}
inline void storePart(void* p, __m128i x, uint32_t count) {
    auto* b = static_cast<uint8_t*>(p);
    if (count == 1) {
        store32(b, uint32_t(_mm_cvtsi128_si32(x)));
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b), x);
    if (count == 3) store32(b + 8, uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(x, x))));
}

// Source-alpha blending (Fused::sourceOver) with every channel written, for the sources times a
// flat colour (kModulate) or as they are: the arithmetic of blendStore, but groups of four whose
// alphas are all 0 leave the target alone and groups whose alphas are all 255 are stored as they
// are (s * 255 / 255 is exactly s, and so is the alpha of either source factor). kAlphaOne: the
// alpha source factor is one.
template <bool kModulate, bool kAlphaOne>
void blendSourceAlpha(const uint32_t* src, __m128i flat, uint32_t n, uint8_t* dst, uint32_t opaqueBits) {
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), full = _mm_set1_epi32(255);
    const __m128i alphaOnes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const __m128i opaque = _mm_set1_epi32(int32_t(opaqueBits));
    const __m128i flatLo = _mm_unpacklo_epi8(flat, zero);
    // With a flat alpha of 255 the modulated alpha is the texel's: groups are sorted out first.
    const bool alphaKept = !kModulate || uint32_t(_mm_cvtsi128_si32(flat)) >> 24 == 255;
    auto group = [&](const void* s4, void* d4) __attribute__((always_inline)) {
        __m128i s = _mm_loadu_si128(static_cast<const __m128i*>(s4));
        __m128i* q = static_cast<__m128i*>(d4);
        int opaqueLanes = 0;
        if (alphaKept) {
            const __m128i alpha = _mm_srli_epi32(s, 24);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) return;
            opaqueLanes = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, full));
        }
        if constexpr (kModulate)
            s = _mm_packus_epi16(modulate16(_mm_unpacklo_epi8(s, zero), flatLo),
                                 modulate16(_mm_unpackhi_epi8(s, zero), flatLo));
        if (!alphaKept) {
            const __m128i alpha = _mm_srli_epi32(s, 24);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) return;
            opaqueLanes = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, full));
        }
        if (opaqueLanes == 0xFFFF) {
            _mm_storeu_si128(q, _mm_or_si128(s, opaque));
            return;
        }
        const __m128i d = _mm_or_si128(_mm_loadu_si128(q), opaque);
        auto half = [&](__m128i sh, __m128i dh) {
            const __m128i sa = alphaLanes(sh);
            const __m128i sf = kAlphaOne ? _mm_or_si128(sa, alphaOnes) : sa;
            return div255Small(_mm_add_epi16(_mm_mullo_epi16(sh, sf), _mm_mullo_epi16(dh, _mm_sub_epi16(c255, sa))));
        };
        const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                                             half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
        _mm_storeu_si128(q, _mm_or_si128(out, opaque));
    };
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) group(src + i, dst + size_t(i) * 4);
    if (i < n) {
        const uint32_t rest = n - i;
        alignas(16) uint32_t s4[4], d4[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s4), loadPart(src + i, rest));
        _mm_store_si128(reinterpret_cast<__m128i*>(d4), loadPart(dst + size_t(i) * 4, rest));
        group(s4, d4);
        storePart(dst + size_t(i) * 4, _mm_load_si128(reinterpret_cast<const __m128i*>(d4)), rest);
    }
}

// Blends the sources (times the modulation, when given) into the row, skipping pixels whose live
// flag is 0 (live null: all live). Four pixels at a time; a short tail goes through a copy.
void blendStore(const Rasterizer::Fused& f, const uint32_t* src, const Modulation* m, const uint8_t* live, uint32_t n,
                uint8_t* dst) {
    if (f.sourceOver && f.writeMask == 0xFFFFFFFFu && !live && !(m && m->colour)) {
        const uint32_t opaque = f.opaqueTarget ? 0xFF000000u : 0;
        const __m128i flat = m ? m->flat : _mm_setzero_si128();
        if (f.alphaOne)
            (m ? blendSourceAlpha<true, true> : blendSourceAlpha<false, true>)(src, flat, n, dst, opaque);
        else
            (m ? blendSourceAlpha<true, false> : blendSourceAlpha<false, false>)(src, flat, n, dst, opaque);
        return;
    }
    BlendConsts k;
    k.zero = _mm_setzero_si128();
    k.c255 = _mm_set1_epi16(255);
    k.factor = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(f.blendFactor)), k.zero);
    k.alphaMask = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i opaque = _mm_set1_epi32(f.opaqueTarget ? int32_t(0xFF000000u) : 0);
    const bool readDest = f.blend || f.writeMask != 0xFFFFFFFFu;
    // Four pixels: s at src (colours at i of the modulation), d at p; lanes whose mask is 0 keep d.
    auto group = [&](const void* s4, uint32_t i, void* p, __m128i liveMask, bool allLive,
                     const Modulation* mod) __attribute__((always_inline)) {
        const __m128i s = modulated(_mm_loadu_si128(static_cast<const __m128i*>(s4)), mod, i, k.zero);
        if (f.sourceOver && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), k.zero)) == 0xFFFF) return;
        __m128i* q = static_cast<__m128i*>(p);
        if (!readDest && allLive) {
            _mm_storeu_si128(q, _mm_or_si128(s, opaque));
            return;
        }
        const __m128i raw = _mm_loadu_si128(q);
        __m128i out = readDest ? combine(f, s, _mm_or_si128(raw, opaque), k) : s;
        out = _mm_or_si128(out, opaque);
        if (!allLive) out = _mm_or_si128(_mm_and_si128(liveMask, out), _mm_andnot_si128(liveMask, raw));
        _mm_storeu_si128(q, out);
    };
    auto maskOf = [](const uint8_t* l, uint32_t count) {
        int32_t lanes[4] = {0, 0, 0, 0};
        for (uint32_t j = 0; j < count; ++j) lanes[j] = l ? -int32_t(l[j] != 0) : -1;
        return _mm_set_epi32(lanes[3], lanes[2], lanes[1], lanes[0]);
    };
    const __m128i all = _mm_set1_epi32(-1);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        if (live) {
            uint32_t l;
            std::memcpy(&l, live + i, 4);
            if (l == 0) continue;
            if (l != 0x01010101u) {
                group(src + i, i, dst + size_t(i) * 4, maskOf(live + i, 4), false, m);
                continue;
            }
        }
        group(src + i, i, dst + size_t(i) * 4, all, true, m);
    }
    if (i < n) {
        const uint32_t rest = n - i;
        uint32_t s4[4] = {}, d4[4] = {}, c4[4] = {};
        for (uint32_t j = 0; j < rest; ++j) {
            s4[j] = load32(reinterpret_cast<const uint8_t*>(src + i + j));
            d4[j] = load32(dst + size_t(i + j) * 4);
            if (m && m->colour) c4[j] = m->colour[i + j];
        }
        Modulation tail{};
        const Modulation* mod = nullptr;
        if (m) {
            tail.flat = m->flat;
            tail.colour = m->colour ? c4 : nullptr;
            mod = &tail;
        }
        group(s4, 0, d4, maskOf(live ? live + i : nullptr, rest), false, mod);
        for (uint32_t j = 0; j < rest; ++j) store32(dst + size_t(i + j) * 4, d4[j]);
    }
}

// The span's colours from their 8.16 starts c and steps dx (r, g, b, a), as ARGB words: unit8
// of each, four pixels a channel at a time while every value stays within 32 bits (the packs
// saturate to 0..255 as unit8 clamps), else by `pack` pixel by pixel.
template <class Pack>
void packColours(const int64_t* c, const int64_t* dx, uint32_t n, uint32_t* out, Pack pack) {
    constexpr int64_t kRoom = int64_t(1) << 30;
    bool fits = true;
    for (int ch = 0; ch < 4; ++ch) {
        const int64_t last = c[ch] + dx[ch] * int64_t(n + 3);
        fits = fits && c[ch] > -kRoom && c[ch] < kRoom && last > -kRoom && last < kRoom;
    }
    uint32_t k = 0;
    if (fits) {
        __m128i v[4], step[4];
        for (int ch = 0; ch < 4; ++ch) {
            v[ch] = _mm_setr_epi32(int32_t(c[ch] + 32768), int32_t(c[ch] + dx[ch] + 32768), int32_t(c[ch] + 2 * dx[ch] + 32768),
                                   int32_t(c[ch] + 3 * dx[ch] + 32768));
            step[ch] = _mm_set1_epi32(int32_t(4 * dx[ch]));
        }
        for (; k + 4 <= n; k += 4) {
            __m128i byte[4];
            for (int ch = 0; ch < 4; ++ch) {
                const __m128i q = _mm_srai_epi32(v[ch], 16);
                const __m128i words = _mm_packs_epi32(q, q);
                const __m128i zero = _mm_setzero_si128();
                byte[ch] = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_packus_epi16(words, words), zero), zero);
                v[ch] = _mm_add_epi32(v[ch], step[ch]);
            }
            const __m128i word = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(byte[3], 24), _mm_slli_epi32(byte[0], 16)),
                                              _mm_or_si128(_mm_slli_epi32(byte[1], 8), byte[2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), word);
        }
    }
    for (; k < n; ++k) out[k] = pack(int64_t(k));
}

// Samples of two levels blended per channel: (a (256 - w) + b w + 128) / 256, into out (which
// may be a).
void blendLevels(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t n, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i wa = _mm_set1_epi16(int16_t(256 - w)), wb = _mm_set1_epi16(int16_t(w));
    auto mix = [&](__m128i x, __m128i y) {
        // 255 * 256 + 128 does not fit a signed lane: the sum is taken unsigned.
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wa), _mm_mullo_epi16(y, wb)), half), 8);
    };
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const __m128i lo = mix(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
    }
    for (; k < n; ++k) {
        uint32_t word = 0;
        for (int c = 0; c < 32; c += 8)
            word |= ((((a[k] >> c) & 0xFF) * (256 - w) + ((b[k] >> c) & 0xFF) * w + 128) >> 8) << c;
        out[k] = word;
    }
}

// Four texels as ARGB words.
template <Rasterizer::Fused::Texels kKind>
inline __m128i texels4(__m128i t) {
    if constexpr (kKind == Rasterizer::Fused::Texels::Xrgb) return _mm_or_si128(t, _mm_set1_epi32(int32_t(0xFF000000u)));
    if constexpr (kKind == Rasterizer::Fused::Texels::Rgba) {
        const __m128i low = _mm_set1_epi32(0xFF);
        return _mm_or_si128(_mm_and_si128(t, _mm_set1_epi32(int32_t(0xFF00FF00u))),
                            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(t, low), 16),
                                         _mm_and_si128(_mm_srli_epi32(t, 16), low)));
    }
    return t;
}

// Whether linear reads at positions (16.16, moved by half a texel) with u in [u0, u1] and v in
// [v0, v1] take all four texels from inside the texture, so that no addressing changes them.
inline bool texelsInside(const Rasterizer::Fused& f, int64_t u0, int64_t u1, int64_t v0, int64_t v1) {
    return u0 >= 0 && v0 >= 0 && (u1 >> 16) + 1 < f.width && (v1 >> 16) + 1 < f.height && f.pitch != 0;
}

// Linear filtering pixel by pixel, the arithmetic of sampleRow's 64-bit lanes in 16-bit ones:
// each pixel's two texel pairs are weighted along u (rounded to 8 bits), then the two results
// along v. Two neighbouring texels inside the texture are read at once.
// inside: every pixel's four texels lie inside the texture (no addressing).
template <Rasterizer::Fused::Texels kKind, class At>
void bilinearEach(const Rasterizer::Fused& f, uint32_t n, uint32_t* out, At at, bool inside) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i firstHalf = _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, -1);
    const __m128i whole = _mm_set_epi16(0, 0, 0, 0, 256, 256, 256, 256);
    auto weights = [&](int64_t at) {  // 256 - fraction four times, then the fraction four times
        const __m128i fraction = _mm_set1_epi16(int16_t((at >> 8) & 0xFF));
        return _mm_add_epi16(whole, _mm_sub_epi16(_mm_xor_si128(fraction, firstHalf), firstHalf));
    };
    auto pair = [&](const uint8_t* row, int32_t x0, int32_t x1) {
        if (x1 == x0 + 1) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(x0) * 4));
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(load32(row + size_t(x0) * 4))),
                                  _mm_cvtsi32_si128(int32_t(load32(row + size_t(x1) * 4))));
    };
    // One pixel's two rows weighted along v, still to be summed.
    auto pixel = [&](int64_t pu, int64_t pv) {
        int32_t x0, x1;
        const uint8_t *row0, *row1;
        if (inside) {
            x0 = int32_t(pu >> 16), x1 = x0 + 1;
            row0 = f.texels + size_t(pv >> 16) * f.pitch;
            row1 = row0 + f.pitch;
        } else {
            x0 = address(pu >> 16, f.width, f.addressU), x1 = address((pu >> 16) + 1, f.width, f.addressU);
            row0 = f.texels + size_t(address(pv >> 16, f.height, f.addressV)) * f.pitch;
            row1 = f.texels + size_t(address((pv >> 16) + 1, f.height, f.addressV)) * f.pitch;
        }
        const __m128i wx = weights(pu);
        const __m128i top = _mm_mullo_epi16(_mm_unpacklo_epi8(texels4<kKind>(pair(row0, x0, x1)), zero), wx);
        const __m128i bottom = _mm_mullo_epi16(_mm_unpacklo_epi8(texels4<kKind>(pair(row1, x0, x1)), zero), wx);
        const __m128i rows = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(top, bottom), _mm_unpackhi_epi64(top, bottom)), half), 8);
        return _mm_mullo_epi16(rows, weights(pv));
    };
    auto round2 = [&](__m128i a, __m128i b) {  // two pixels' sums, rounded
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), half), 8);
    };
    auto pixelAt = [&](uint32_t k) {
        const auto [pu, pv] = at(k);
        return pixel(pu, pv);
    };
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi16(round2(pixelAt(k), pixelAt(k + 1)), round2(pixelAt(k + 2), pixelAt(k + 3))));
    for (; k < n; ++k) {
        const __m128i p = round2(pixelAt(k), zero);
        out[k] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(p, p)));
    }
}

bool fusedHasAvx2();

// bilinearEach's arithmetic for four pixels inside the texture (AVX2): each pixel's two texel
// pairs gathered, weighted in 16-bit lanes as there, two pixels to a register. u and v are the
// pixels' positions (16.16, moved by half a texel); `pitch` times the rows fits 31 bits.
__attribute__((target("avx2"))) inline __m128i bilinear4Avx2(const uint8_t* texels, int32_t pitch, __m128i u, __m128i v,
                                                             bool xrgb) {
    const __m128i offset = _mm_add_epi32(_mm_mullo_epi32(_mm_srai_epi32(v, 16), _mm_set1_epi32(pitch)),
                                         _mm_slli_epi32(_mm_srai_epi32(u, 16), 2));
    __m256i top = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(texels), offset, 1);
    __m256i bottom = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(texels + pitch), offset, 1);
    if (xrgb) {
        const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
        top = _mm256_or_si256(top, alpha), bottom = _mm256_or_si256(bottom, alpha);
    }
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
    const __m256i firstHalf = _mm256_set_epi16(0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
    const __m256i whole = _mm256_set_epi16(0, 0, 0, 0, 256, 256, 256, 256, 0, 0, 0, 0, 256, 256, 256, 256);
    // The gathered pairs sit as pixels 0, 1 | 2, 3: the low halves of the lanes are pixels 0 and
    // 2, the high ones 1 and 3. Each pixel's fraction eight times, for the lanes of its pair.
    const __m256i spread = _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 2, 3);
    const __m256i lowPixel = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
                                              0, 1, 0, 1, 0, 1);
    const __m256i highPixel = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4,
                                               5, 4, 5, 4, 5, 4, 5);
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m256i fx = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_and_si128(_mm_srli_epi32(u, 8), byte)), spread);
    const __m256i fy = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_and_si128(_mm_srli_epi32(v, 8), byte)), spread);
    // 256 - fraction four times, then the fraction four times.
    auto weights = [&](__m256i fraction) __attribute__((always_inline, target("avx2"))) {
        return _mm256_add_epi16(whole, _mm256_sub_epi16(_mm256_xor_si256(fraction, firstHalf), firstHalf));
    };
    auto rowsOf = [&](__m256i t, __m256i b, __m256i wx, __m256i wy) __attribute__((always_inline, target("avx2"))) {
        const __m256i tw = _mm256_mullo_epi16(t, wx), bw = _mm256_mullo_epi16(b, wx);
        const __m256i rows = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(tw, bw), _mm256_unpackhi_epi64(tw, bw)), half), 8);
        return _mm256_mullo_epi16(rows, wy);
    };
    const __m256i low = rowsOf(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero),
                               weights(_mm256_shuffle_epi8(fx, lowPixel)), weights(_mm256_shuffle_epi8(fy, lowPixel)));
    const __m256i high = rowsOf(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero),
                                weights(_mm256_shuffle_epi8(fx, highPixel)), weights(_mm256_shuffle_epi8(fy, highPixel)));
    const __m256i sums = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(low, high), _mm256_unpackhi_epi64(low, high)), half), 8);
    const __m256i packed = _mm256_packus_epi16(sums, sums);  // pixels 0 1 0 1 | 2 3 2 3
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
}

// bilinearRow's pixels inside the texture four at a time (AVX2), the first (n & ~3); positions
// and steps fit 32 bits (checked by the caller).
__attribute__((target("avx2"))) void bilinearRowAvx2(const Rasterizer::Fused& f, int32_t u, int32_t du, int32_t v,
                                                     int32_t dv, uint32_t n, uint32_t* out) {
    const bool xrgb = f.texelKind == Rasterizer::Fused::Texels::Xrgb;
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    __m128i us = _mm_add_epi32(_mm_set1_epi32(u), _mm_mullo_epi32(steps, _mm_set1_epi32(du)));
    __m128i vs = _mm_add_epi32(_mm_set1_epi32(v), _mm_mullo_epi32(steps, _mm_set1_epi32(dv)));
    const __m128i du4 = _mm_set1_epi32(int32_t(uint32_t(du) * 4u)), dv4 = _mm_set1_epi32(int32_t(uint32_t(dv) * 4u));
    for (uint32_t k = 0; k + 4 <= n; k += 4, us = _mm_add_epi32(us, du4), vs = _mm_add_epi32(vs, dv4))
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bilinear4Avx2(f.texels, int32_t(f.pitch), us, vs, xrgb));
}

// Eight texels as ARGB words (texels4 eight at a time, AVX2).
template <Rasterizer::Fused::Texels kKind>
__attribute__((target("avx2"), always_inline)) inline __m256i texels8Avx2(__m256i t) {
    if constexpr (kKind == Rasterizer::Fused::Texels::Xrgb) return _mm256_or_si256(t, _mm256_set1_epi32(int32_t(0xFF000000u)));
    if constexpr (kKind == Rasterizer::Fused::Texels::Rgba)
        return _mm256_shuffle_epi8(t, _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6,
                                                       5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
    return t;
}

// Each 32-bit lane all ones where every lane of its group of four (its half of the register)
// is, 0 elsewhere, for lanes each all ones or 0.
__attribute__((target("avx2"), always_inline)) inline __m256i allOfFourAvx2(__m256i m) {
    m = _mm256_and_si256(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_and_si256(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
}

// How rectangleRowAvx2 reads a row's texels: each pixel's own four, gathered one by one or as
// pairs of neighbours, or the columns filtered along v first (columnsAlongYAvx2).
enum RectangleRead { kGatheredTexels, kTexelPairs, kFilteredColumns };

// A row of fusedRectangle's `columns` texel columns from its first column, `first`, filtered
// along v (linearRowAlongX's arithmetic) into Fused::rectColumns as ARGB words, eight at a time
// (AVX2): columns inside the texture read straight from rows row0 and row1, others at their
// offsets (Fused::rectColumnAt).
template <Rasterizer::Fused::Texels kKind>
__attribute__((target("avx2"))) void columnsAlongYAvx2(Rasterizer::Fused& f, const uint8_t* row0, const uint8_t* row1,
                                                       uint32_t fy, int64_t first, uint32_t columns) {
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
    const __m256i w0 = _mm256_set1_epi16(int16_t(256 - fy)), w1 = _mm256_set1_epi16(int16_t(fy));
    auto mix = [&](__m256i a, __m256i b) __attribute__((always_inline, target("avx2"))) {
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1));
        return _mm256_srli_epi16(_mm256_add_epi16(sum, half), 8);
    };
    for (uint32_t i = 0; i < columns; i += 8) {
        __m256i a, b;
        if (first + int64_t(i) >= 0 && first + int64_t(i) + 8 <= f.width) {
            a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + size_t(first + int64_t(i)) * 4));
            b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + size_t(first + int64_t(i)) * 4));
        } else {
            const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.rectColumnAt.data() + i));
            a = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row0), at, 1);
            b = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row1), at, 1);
        }
        a = texels8Avx2<kKind>(a), b = texels8Avx2<kKind>(b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(f.rectColumns.data() + i),
                            _mm256_packus_epi16(mix(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)),
                                                mix(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero))));
    }
}

// (a (256 - w) + b w + 128) >> 8 in 16-bit lanes, w0 = 256 - w.
__attribute__((target("avx2"), always_inline)) inline __m256i mix16Avx2(__m256i a, __m256i b, __m256i w0, __m256i w1) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}

// Rounded x / 255 of 16-bit lanes of at most 255 x 255: ((x + 128) x 257) >> 16.
__attribute__((target("avx2"), always_inline)) inline __m256i div255Avx2(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Source over target in 16-bit channels (sh the source's, dh the target's): (s a + d (255 - a))
// / 255, a the source's alpha; with kAlphaOne the alpha channel itself is taken times 255.
template <bool kAlphaOne>
__attribute__((target("avx2"), always_inline)) inline __m256i blendOverHalfAvx2(__m256i sh, __m256i dh) {
    const __m256i sa =
        _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sh, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m256i alphaOnes = _mm256_set_epi16(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0);
    const __m256i sf = kAlphaOne ? _mm256_or_si256(sa, alphaOnes) : sa;
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), sa);
    return div255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(sh, sf), _mm256_mullo_epi16(dh, inverse)));
}

// A row of fusedRectangle's pixels (n), eight at a time (AVX2), with the arithmetic of the row
// path it stands for. kRead kGatheredTexels or kTexelPairs: each pixel filtered from its own four
// texels as bilinearEach filters them, the texel pair of each row weighted along x (rounded to
// 8 bits), then the two rows along v by fy; the texels at the pixels' columns (Fused::rectLeft,
// rectRight) of texel rows row0 and row1, of kind `kind` made ARGB. kFilteredColumns: each pixel
// weighted along x from its two columns of Fused::rectColumns, as linearRowAlongX weights them.
// Then, with `blend`, the samples times `flat` (with kModulate) blended source over into `dst`
// as blendSourceAlpha blends them, its groups of four alike (a group whose alphas are all 0
// leaves the target as it is); without, the samples are written to `out`, the last group whole.
// `room`: the pixels of the target's row from `dst` on (at least n). A last group with eight
// pixels' room is read and written whole, the pixels past the row's end written back as read
// (the row is this thread's alone); one without is read and written through masks.
template <Rasterizer::Fused::Texels kKind, RectangleRead kRead, bool kModulate, bool kAlphaOne>
__attribute__((target("avx2"), always_inline)) inline void rectangleRowBodyAvx2(
    const Rasterizer::Fused& f, const uint8_t* row0, const uint8_t* row1, uint32_t fy, uint32_t n, bool blend,
    uint32_t flat, uint32_t opaqueBits, uint8_t* dst, uint32_t room, uint32_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wy0 = _mm256_set1_epi16(int16_t(256 - fy)), wy1 = _mm256_set1_epi16(int16_t(fy));
    // Each pixel's weight (to 256) four times, for the 16-bit lanes of its channels.
    const __m256i lowPixels = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5,
                                               4, 5, 4, 5, 4, 5);
    const __m256i highPixels = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8,
                                                9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    const __m256i opaque = _mm256_set1_epi32(int32_t(opaqueBits));
    const __m256i flatLanes = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(flat)), zero);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    auto texels = [&](const uint8_t* row, const int32_t* at) __attribute__((always_inline, target("avx2"))) {
        return texels8Avx2<kKind>(_mm256_i32gather_epi32(reinterpret_cast<const int*>(row),
                                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 1));
    };
    // The eight pixels' pairs of neighbouring texels (or columns) of a row: their left ones and
    // right ones.
    auto pairs = [&](const uint8_t* row, const int32_t* at, __m256i& left, __m256i& right)
                     __attribute__((always_inline, target("avx2"))) {
        auto two = [&](int a, int b) __attribute__((always_inline, target("avx2"))) {
            const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at[a])));
            return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(row + at[b])));
        };
        const __m256 q0 = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0, 1)), two(4, 5), 1);
        const __m256 q1 = _mm256_insertf128_ps(_mm256_castps128_ps256(two(2, 3)), two(6, 7), 1);
        left = _mm256_castps_si256(_mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0)));
        right = _mm256_castps_si256(_mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(3, 1, 3, 1)));
        if constexpr (kRead == kTexelPairs) left = texels8Avx2<kKind>(left), right = texels8Avx2<kKind>(right);
    };
    // The group of eight pixels from pixel k (all eight of the row with `full`).
    auto group = [&](uint32_t k, auto full) __attribute__((always_inline, target("avx2"))) {
        const __m256i fx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.rectFx.data() + k));
        const __m256i wx1Low = _mm256_shuffle_epi8(fx, lowPixels), wx1High = _mm256_shuffle_epi8(fx, highPixels);
        const __m256i wx0Low = _mm256_sub_epi16(_mm256_set1_epi16(256), wx1Low);
        const __m256i wx0High = _mm256_sub_epi16(_mm256_set1_epi16(256), wx1High);
        // Pixels 0 1 | 4 5 (low) and 2 3 | 6 7 (high) of the group, 16-bit lanes.
        __m256i low, high;
        if constexpr (kRead == kFilteredColumns) {
            __m256i c0, c1;
            pairs(row0, f.rectLeft.data() + k, c0, c1);
            low = mix16Avx2(_mm256_unpacklo_epi8(c0, zero), _mm256_unpacklo_epi8(c1, zero), wx0Low, wx1Low);
            high = mix16Avx2(_mm256_unpackhi_epi8(c0, zero), _mm256_unpackhi_epi8(c1, zero), wx0High, wx1High);
        } else {
            __m256i t00, t01, t10, t11;
            if constexpr (kRead == kTexelPairs) {
                pairs(row0, f.rectLeft.data() + k, t00, t01);
                pairs(row1, f.rectLeft.data() + k, t10, t11);
            } else {
                t00 = texels(row0, f.rectLeft.data() + k), t01 = texels(row0, f.rectRight.data() + k);
                t10 = texels(row1, f.rectLeft.data() + k), t11 = texels(row1, f.rectRight.data() + k);
            }
            low = mix16Avx2(mix16Avx2(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t01, zero), wx0Low, wx1Low),
                            mix16Avx2(_mm256_unpacklo_epi8(t10, zero), _mm256_unpacklo_epi8(t11, zero), wx0Low, wx1Low),
                            wy0, wy1);
            high =
                mix16Avx2(mix16Avx2(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t01, zero), wx0High, wx1High),
                          mix16Avx2(_mm256_unpackhi_epi8(t10, zero), _mm256_unpackhi_epi8(t11, zero), wx0High, wx1High),
                          wy0, wy1);
        }
        if (!blend) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packus_epi16(low, high));
            return;
        }
        __m256i sLow = low, sHigh = high;
        if constexpr (kModulate) {
            sLow = div255Avx2(_mm256_mullo_epi16(sLow, flatLanes));
            sHigh = div255Avx2(_mm256_mullo_epi16(sHigh, flatLanes));
        }
        // Lanes past the row are clear, as blendSourceAlpha's last group takes them.
        constexpr bool kEight = decltype(full)::value;
        const uint32_t count = kEight ? 8u : std::min(n - k, 8u);
        const __m256i live =
            kEight ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(count)), lanes);
        const __m256i packed = _mm256_packus_epi16(sLow, sHigh);
        const __m256i s = kEight ? packed : _mm256_and_si256(packed, live);
        uint8_t* const d8 = dst + size_t(k) * 4;
        const bool whole = count == 8 || k + 8 <= room;
        const __m256i raw = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d8))
                                  : _mm256_maskload_epi32(reinterpret_cast<const int*>(d8), live);
        const __m256i d = _mm256_or_si256(raw, opaque);
        const __m256i blendedLow =
            blendOverHalfAvx2<kAlphaOne>(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
        const __m256i blendedHigh =
            blendOverHalfAvx2<kAlphaOne>(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
        const __m256i result = _mm256_or_si256(_mm256_packus_epi16(blendedLow, blendedHigh), opaque);
        // A group of four all clear keeps the target's bytes. Without opaque bits the blend gives
        // them already: a pixel of alpha 0 (and each pixel past the row's end, whose source is
        // clear) blends to d 255 / 255, which div255Avx2 rounds to d, the byte read. Only an
        // opaque target's alpha, read and written as 255, would differ from the byte kept.
        __m256i out = result;
        if (opaqueBits != 0) {
            const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero);
            const __m256i keep = allOfFourAvx2(clear);
            // (With room for the group, the pixels past the row's end as they were.)
            const __m256i past = count == 8 || !whole ? zero : _mm256_andnot_si256(live, _mm256_set1_epi32(-1));
            out = _mm256_blendv_epi8(result, raw, _mm256_or_si256(keep, past));
        }
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d8), out);
        else
            _mm256_maskstore_epi32(reinterpret_cast<int*>(d8), live, out);
    };
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) group(k, std::true_type{});
    if (k < n) group(k, std::false_type{});
}

template <Rasterizer::Fused::Texels kKind, RectangleRead kRead, bool kModulate, bool kAlphaOne>
__attribute__((target("avx2"))) void rectangleRowAvx2(const Rasterizer::Fused& f, const uint8_t* row0,
                                                      const uint8_t* row1, uint32_t fy, uint32_t n, bool blend,
                                                      uint32_t flat, uint32_t opaqueBits, uint8_t* dst, uint32_t room,
                                                      uint32_t* out) {
    rectangleRowBodyAvx2<kKind, kRead, kModulate, kAlphaOne>(f, row0, row1, fy, n, blend, flat, opaqueBits, dst, room,
                                                             out);
}

// The texel pairs of a rectangle's n pixels (u, stepping by du, 16.16 and moved by half a
// texel; every pixel's at least 0 and at most INT32_MAX): each pixel's left column times four
// into left and the right texel's weight into fx, eight at a time (AVX2), the lanes past the
// last pixel of its group of eight repeating it. Exact in 32-bit lanes: every pixel's position
// lies between the first's and the last's.
__attribute__((target("avx2"))) void texelPairColumnsAvx2(int32_t u, int32_t du, uint32_t n, int32_t* left,
                                                          int32_t* fx) {
    const __m256i last = _mm256_set1_epi32(int32_t(n - 1)), eight = _mm256_set1_epi32(8);
    const __m256i base = _mm256_set1_epi32(u), step = _mm256_set1_epi32(du), byte = _mm256_set1_epi32(0xFF);
    __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t i = 0; i < n; i += 8, k = _mm256_add_epi32(k, eight)) {
        const __m256i at = _mm256_add_epi32(base, _mm256_mullo_epi32(_mm256_min_epi32(k, last), step));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), _mm256_slli_epi32(_mm256_srli_epi32(at, 16), 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(fx + i), _mm256_and_si256(_mm256_srli_epi32(at, 8), byte));
    }
}

// The tables of a rectangle whose rows are filtered along v column by column first: the texel
// columns first .. first + columns - 1 (all inside the texture's row) times four into columnAt,
// and for each of its n pixels, at offset d (16.16) from the first column's left edge, d0
// stepping by du, the column it lies in (from the first, times four) into left and the right
// texel's weight into fx, eight at a time (AVX2), the lanes past the last entry of a group of
// eight repeating it. Every offset and every step times a pixel's index lies in 0 .. 2^31 - 1
// (the caller's bound), so that the 32-bit lanes are exact.
__attribute__((target("avx2"))) void alongXColumnsAvx2(int32_t first, uint32_t columns, int32_t d0, int32_t du,
                                                       uint32_t n, int32_t* columnAt, int32_t* left, int32_t* fx) {
    const __m256i eight = _mm256_set1_epi32(8), byte = _mm256_set1_epi32(0xFF);
    const __m256i lastColumn = _mm256_set1_epi32(int32_t(columns - 1)), firstColumn = _mm256_set1_epi32(first);
    __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t i = 0; i < columns; i += 8, k = _mm256_add_epi32(k, eight))
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columnAt + i),
                            _mm256_slli_epi32(_mm256_add_epi32(firstColumn, _mm256_min_epi32(k, lastColumn)), 2));
    const __m256i last = _mm256_set1_epi32(int32_t(n - 1)), base = _mm256_set1_epi32(d0), step = _mm256_set1_epi32(du);
    k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t i = 0; i < n; i += 8, k = _mm256_add_epi32(k, eight)) {
        const __m256i at = _mm256_add_epi32(base, _mm256_mullo_epi32(_mm256_min_epi32(k, last), step));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), _mm256_slli_epi32(_mm256_srli_epi32(at, 16), 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(fx + i), _mm256_and_si256(_mm256_srli_epi32(at, 8), byte));
    }
}

// The texel columns (times four) of the n pixels of a rectangle's row, u stepping by du (16.16,
// every position fitting 32 bits), the columns to their right and the weights along x, eight at
// a time (AVX2); the pixels whose pair of columns leaves the texture's row of `width` texels are
// listed in `outside` (their columns as they come, to be addressed). Answers how many were.
__attribute__((target("avx2"))) uint32_t edgePairColumnsAvx2(int32_t u, int32_t du, uint32_t n, int32_t width,
                                                             int32_t* left, int32_t* right, int32_t* fx,
                                                             uint16_t* outside) {
    const __m256i last = _mm256_set1_epi32(int32_t(n - 1)), eight = _mm256_set1_epi32(8);
    const __m256i base = _mm256_set1_epi32(u), step = _mm256_set1_epi32(du), byte = _mm256_set1_epi32(0xFF);
    const __m256i four = _mm256_set1_epi32(4), zero = _mm256_setzero_si256(), inner = _mm256_set1_epi32(width - 2);
    __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; i += 8, k = _mm256_add_epi32(k, eight)) {
        const __m256i at = _mm256_add_epi32(base, _mm256_mullo_epi32(_mm256_min_epi32(k, last), step));
        const __m256i column = _mm256_srai_epi32(at, 16), l = _mm256_slli_epi32(column, 2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), l);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + i), _mm256_add_epi32(l, four));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(fx + i), _mm256_and_si256(_mm256_srli_epi32(at, 8), byte));
        // Left of the row, or its last column or past it.
        const __m256i off = _mm256_or_si256(_mm256_cmpgt_epi32(zero, column), _mm256_cmpgt_epi32(column, inner));
        uint32_t mask = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(off)));
        if (n - i < 8) mask &= (1u << (n - i)) - 1;
        for (; mask; mask &= mask - 1) outside[count++] = uint16_t(i + uint32_t(__builtin_ctz(mask)));
    }
    return count;
}

// One row of a rectangle for rectangleRowsAvx2: its texel rows, their weight along v and the
// target's pixels.
struct RectangleRow {
    const uint8_t* row0;
    const uint8_t* row1;
    uint8_t* dst;
    uint32_t fy;
};

// The last `tail` pixels (1 to 4, from pixel `first`, a multiple of eight) of two rows a and b
// of a rectangle read as texel pairs, blended as rectangleRowBodyAvx2 blends a last group: the
// four pixels of a's group in the low half of one group of eight, b's in the high half (each
// half a group of four of its own row, as there), the same columns and x weights in both, each
// half its row's weight along v. Each row has room for four pixels from `first`; the pixels past
// the rectangle are written back as read.
template <Rasterizer::Fused::Texels kKind, bool kModulate, bool kAlphaOne>
__attribute__((target("avx2"), always_inline)) inline void rectangleTailPairAvx2(
    const Rasterizer::Fused& f, const RectangleRow& a, const RectangleRow& b, uint32_t first, uint32_t tail,
    uint32_t flat, uint32_t opaqueBits) {
    const __m256i zero = _mm256_setzero_si256();
    auto halves = [&](uint32_t low, uint32_t high) __attribute__((always_inline, target("avx2"))) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(int16_t(low))),
                                       _mm_set1_epi16(int16_t(high)), 1);
    };
    const __m256i wy0 = halves(256 - a.fy, 256 - b.fy), wy1 = halves(a.fy, b.fy);
    const __m256i lowPixels = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5,
                                               4, 5, 4, 5, 4, 5);
    const __m256i highPixels = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8,
                                                9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    const __m256i opaque = _mm256_set1_epi32(int32_t(opaqueBits));
    const __m256i flatLanes = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(flat)), zero);
    const int32_t* const at = f.rectLeft.data() + first;
    // The four pixels' texel pairs of texel row ra (low half) and rb (high half).
    auto pairs = [&](const uint8_t* ra, const uint8_t* rb, __m256i& left, __m256i& right)
                     __attribute__((always_inline, target("avx2"))) {
        auto two = [&](const uint8_t* row, int i, int j) __attribute__((always_inline, target("avx2"))) {
            const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at[i])));
            return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(row + at[j])));
        };
        const __m256 q0 = _mm256_insertf128_ps(_mm256_castps128_ps256(two(ra, 0, 1)), two(rb, 0, 1), 1);
        const __m256 q1 = _mm256_insertf128_ps(_mm256_castps128_ps256(two(ra, 2, 3)), two(rb, 2, 3), 1);
        left = texels8Avx2<kKind>(_mm256_castps_si256(_mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0))));
        right = texels8Avx2<kKind>(_mm256_castps_si256(_mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    const __m256i fx =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.rectFx.data() + first)));
    const __m256i wx1Low = _mm256_shuffle_epi8(fx, lowPixels), wx1High = _mm256_shuffle_epi8(fx, highPixels);
    const __m256i wx0Low = _mm256_sub_epi16(_mm256_set1_epi16(256), wx1Low);
    const __m256i wx0High = _mm256_sub_epi16(_mm256_set1_epi16(256), wx1High);
    __m256i t00, t01, t10, t11;
    pairs(a.row0, b.row0, t00, t01);
    pairs(a.row1, b.row1, t10, t11);
    __m256i sLow = mix16Avx2(
        mix16Avx2(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t01, zero), wx0Low, wx1Low),
        mix16Avx2(_mm256_unpacklo_epi8(t10, zero), _mm256_unpacklo_epi8(t11, zero), wx0Low, wx1Low), wy0, wy1);
    __m256i sHigh = mix16Avx2(
        mix16Avx2(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t01, zero), wx0High, wx1High),
        mix16Avx2(_mm256_unpackhi_epi8(t10, zero), _mm256_unpackhi_epi8(t11, zero), wx0High, wx1High), wy0, wy1);
    if constexpr (kModulate) {
        sLow = div255Avx2(_mm256_mullo_epi16(sLow, flatLanes));
        sHigh = div255Avx2(_mm256_mullo_epi16(sHigh, flatLanes));
    }
    const __m256i live =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(tail)), _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
    const __m256i s = _mm256_and_si256(_mm256_packus_epi16(sLow, sHigh), live);
    uint8_t* const da = a.dst + size_t(first) * 4;
    uint8_t* const db = b.dst + size_t(first) * 4;
    const __m256i raw = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(da))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(db)), 1);
    const __m256i d = _mm256_or_si256(raw, opaque);
    const __m256i blendedLow =
        blendOverHalfAvx2<kAlphaOne>(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i blendedHigh =
        blendOverHalfAvx2<kAlphaOne>(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
    const __m256i result = _mm256_or_si256(_mm256_packus_epi16(blendedLow, blendedHigh), opaque);
    // A half all clear keeps its row's bytes, and so do the pixels past the rectangle: without
    // opaque bits the blend gives them already (as rectangleRowBodyAvx2 finds).
    __m256i out = result;
    if (opaqueBits != 0) {
        const __m256i keep = _mm256_or_si256(allOfFourAvx2(_mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero)),
                                             _mm256_andnot_si256(live, _mm256_set1_epi32(-1)));
        out = _mm256_blendv_epi8(result, raw, keep);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(da), _mm256_castsi256_si128(out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(db), _mm256_extracti128_si256(out, 1));
}

// Rows of a rectangle as rectangleRowsAvx2 takes them, one after another: from an array...
struct ListedRows {
    const RectangleRow* at;
    RectangleRow next() { return *at++; }
};
// ...or stepped down the target from the first: the texel rows of v (16.16, moved by half a
// texel) addressed along v, v stepping by vDy and the target's pixels by its pitch.
struct SteppedRows {
    const uint8_t* texels;
    size_t texelPitch;
    int32_t height;
    TextureAddress addressV;
    int64_t v, vDy;
    uint8_t* dst;
    size_t pitch;
    bool inside;  // every row's pair of texel rows inside the texture: neither addressed
    RectangleRow next() {
        const int64_t y = v >> 16;
        if (inside) {
            const uint8_t* const row = texels + size_t(y) * texelPitch;
            const RectangleRow inner{row, row + texelPitch, dst, uint32_t((v >> 8) & 0xFF)};
            v += vDy;
            dst += pitch;
            return inner;
        }
        const int32_t r0 = address(y, height, addressV);
        const int32_t r1 = uint64_t(y) + 1 < uint64_t(height) ? int32_t(y + 1) : address(y + 1, height, addressV);
        const RectangleRow row{texels + size_t(r0) * texelPitch, texels + size_t(r1) * texelPitch, dst,
                               uint32_t((v >> 8) & 0xFF)};
        v += vDy;
        dst += pitch;
        return row;
    }
};

// rectangleRowAvx2 blending rows of one rectangle, `count` of them from `from`, each as that
// does: the row's set-up made once for all; `room` as rectangleRowAvx2 takes it, the same on
// every row. Texel pairs whose rows end in a group of four pixels or fewer, with room for four:
// the rows two at a time, the groups of eight before the ends each row alone and the two ends as
// one group (rectangleTailPairAvx2).
template <Rasterizer::Fused::Texels kKind, RectangleRead kRead, bool kModulate, bool kAlphaOne, class Rows>
__attribute__((target("avx2"))) void rectangleRowsAvx2(const Rasterizer::Fused& f, const Rows& from, uint32_t count,
                                                       uint32_t n, uint32_t flat, uint32_t opaqueBits,
                                                       uint32_t room) {
    // (Copied here member by member: passed by value, it was copied to the stack as a block.)
    Rows rows = from;
    uint32_t r = 0;
    if constexpr (kRead == kTexelPairs) {
        const uint32_t tail = n % 8, whole = n - tail;
        if (tail != 0 && tail <= 4 && whole + 4 <= room)
            for (; r + 2 <= count; r += 2) {
                const RectangleRow a = rows.next();
                const RectangleRow b = rows.next();
                if (whole) {
                    rectangleRowBodyAvx2<kKind, kRead, kModulate, kAlphaOne>(f, a.row0, a.row1, a.fy, whole, true, flat,
                                                                             opaqueBits, a.dst, room, nullptr);
                    rectangleRowBodyAvx2<kKind, kRead, kModulate, kAlphaOne>(f, b.row0, b.row1, b.fy, whole, true, flat,
                                                                             opaqueBits, b.dst, room, nullptr);
                }
                rectangleTailPairAvx2<kKind, kModulate, kAlphaOne>(f, a, b, whole, tail, flat, opaqueBits);
            }
    }
    for (; r < count; ++r) {
        const RectangleRow row = rows.next();
        rectangleRowBodyAvx2<kKind, kRead, kModulate, kAlphaOne>(f, row.row0, row.row1, row.fy, n, true, flat,
                                                                 opaqueBits, row.dst, room, nullptr);
    }
}

// Linear filtering pixel by pixel along a row whose coordinates step evenly. The pixels whose
// texels all lie inside the texture are a run of the row (the positions step evenly): that run
// goes four at a time where the processor has AVX2.
template <Rasterizer::Fused::Texels kKind>
void bilinearRow(const Rasterizer::Fused& f, int64_t u, int64_t du, int64_t v, int64_t dv, uint32_t n, uint32_t* out) {
    const int64_t lastU = u + int64_t(n - 1) * du, lastV = v + int64_t(n - 1) * dv;
    const bool inside = texelsInside(f, std::min(u, lastU), std::max(u, lastU), std::min(v, lastV), std::max(v, lastV));
    // Pixels from .. to of the row, by bilinearEach.
    auto each = [&](uint32_t from, uint32_t to, bool in) {
        if (to <= from) return;
        const int64_t u1 = u + int64_t(from) * du, v1 = v + int64_t(from) * dv;
        bilinearEach<kKind>(f, to - from, out + from,
                            [&](uint32_t k) { return std::pair{u1 + int64_t(k) * du, v1 + int64_t(k) * dv}; }, in);
    };
    // Every position and step within 32 bits, the texels' bytes within 31.
    constexpr int64_t kStepLimit = int64_t(1) << 26;
    if (kKind != Rasterizer::Fused::Texels::Rgba && n >= 4 && f.pitch != 0 && exactShortcuts() && fusedHasAvx2() &&
        int64_t(f.pitch) * (f.height + 1) < (int64_t(1) << 31) && f.width < (1 << 14) && f.height < (1 << 14) &&
        du > -kStepLimit && du < kStepLimit && dv > -kStepLimit && dv < kStepLimit) {
        auto insideAt = [&](uint32_t k) {
            const int64_t pu = u + int64_t(k) * du, pv = v + int64_t(k) * dv;
            return texelsInside(f, pu, pu, pv, pv);
        };
        uint32_t first = 0, end = n;
        if (!inside) {
            while (first < n && !insideAt(first)) ++first;
            while (end > first && !insideAt(end - 1)) --end;
        }
        const uint32_t groups = (end - first) & ~3u;
        if (groups > 0) {
            each(0, first, false);
            bilinearRowAvx2(f, int32_t(u + int64_t(first) * du), int32_t(du), int32_t(v + int64_t(first) * dv),
                            int32_t(dv), groups, out + first);
            each(first + groups, end, true);
            each(end, n, false);
            return;
        }
    }
    each(0, n, inside);
}

// Linear filtering at each pixel's own coordinates (16.16 texels, moved by half a texel).
// Four pixels of bilinearPoints inside the texture (AVX2), their positions within 32 bits.
__attribute__((target("avx2"))) void bilinearPoints4Avx2(const Rasterizer::Fused& f, const int64_t* us, const int64_t* vs,
                                                         uint32_t* out) {
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    auto low32 = [&](const int64_t* p) __attribute__((always_inline, target("avx2"))) {
        return _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     bilinear4Avx2(f.texels, int32_t(f.pitch), low32(us), low32(vs),
                                   f.texelKind == Rasterizer::Fused::Texels::Xrgb));
}

void bilinearPoints(const Rasterizer::Fused& f, const int64_t* us, const int64_t* vs, uint32_t n, uint32_t* out) {
    using T = Rasterizer::Fused::Texels;
    // Pixels from .. from + count, inside the texture or not as their positions say.
    auto each = [&](uint32_t from, uint32_t count) {
        if (!count) return;
        const auto at = [&](uint32_t k) { return std::pair{us[from + k], vs[from + k]}; };
        int64_t u0 = us[from], u1 = us[from], v0 = vs[from], v1 = vs[from];
        for (uint32_t k = from + 1; k < from + count; ++k) {
            u0 = std::min(u0, us[k]), u1 = std::max(u1, us[k]);
            v0 = std::min(v0, vs[k]), v1 = std::max(v1, vs[k]);
        }
        const bool inside = texelsInside(f, u0, u1, v0, v1);
        if (f.texelKind == T::Xrgb)
            bilinearEach<T::Xrgb>(f, count, out + from, at, inside);
        else if (f.texelKind == T::Rgba)
            bilinearEach<T::Rgba>(f, count, out + from, at, inside);
        else
            bilinearEach<T::Argb>(f, count, out + from, at, inside);
    };
    uint32_t k = 0;
    // Groups of four inside the texture four at a time where the processor has AVX2 (the texels'
    // bytes within 31 bits, so that every position inside is within 32); others as before.
    if (f.texelKind != T::Rgba && f.pitch != 0 && exactShortcuts() && fusedHasAvx2() &&
        int64_t(f.pitch) * (f.height + 1) < (int64_t(1) << 31) && f.width < (1 << 14) && f.height < (1 << 14)) {
        for (; k + 4 <= n; k += 4) {
            const int64_t u0 = std::min(std::min(us[k], us[k + 1]), std::min(us[k + 2], us[k + 3]));
            const int64_t u1 = std::max(std::max(us[k], us[k + 1]), std::max(us[k + 2], us[k + 3]));
            const int64_t v0 = std::min(std::min(vs[k], vs[k + 1]), std::min(vs[k + 2], vs[k + 3]));
            const int64_t v1 = std::max(std::max(vs[k], vs[k + 1]), std::max(vs[k + 2], vs[k + 3]));
            if (texelsInside(f, u0, u1, v0, v1))
                bilinearPoints4Avx2(f, us + k, vs + k, out + k);
            else
                each(k, 4);
        }
        // A part group at the end through the same lanes when its pixels' texels lie inside, the
        // lanes past the span at the first pixel's position (`out` has room for the group).
        if (k < n) {
            int64_t pu[4], pv[4];
            for (uint32_t j = 0; j < 4; ++j) {
                pu[j] = k + j < n ? us[k + j] : us[k];
                pv[j] = k + j < n ? vs[k + j] : vs[k];
            }
            const int64_t u0 = std::min(std::min(pu[0], pu[1]), std::min(pu[2], pu[3]));
            const int64_t u1 = std::max(std::max(pu[0], pu[1]), std::max(pu[2], pu[3]));
            const int64_t v0 = std::min(std::min(pv[0], pv[1]), std::min(pv[2], pv[3]));
            const int64_t v1 = std::max(std::max(pv[0], pv[1]), std::max(pv[2], pv[3]));
            if (texelsInside(f, u0, u1, v0, v1)) {
                bilinearPoints4Avx2(f, pu, pv, out + k);
                k = n;
            }
        }
    }
    each(k, n - k);
}

// linearRowAlongX's horizontal step eight pixels at a time (AVX2), two pixels to a register:
// each pixel's two filtered columns (b g r a twice, 16-bit) times 256 - fx and fx, summed and
// rounded as there. count is a multiple of eight.
__attribute__((target("avx2"))) void alongXAvx2(const uint16_t* filtered, int64_t first, int64_t u, int64_t du,
                                                uint32_t count, uint32_t* out) {
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i firstHalf = _mm256_set_epi16(0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
    const __m256i whole = _mm256_set_epi16(0, 0, 0, 0, 256, 256, 256, 256, 0, 0, 0, 0, 256, 256, 256, 256);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Pixels at and at + du, one to a lane, weighted.
    auto two = [&](int64_t at) __attribute__((always_inline, target("avx2"))) {
        const int64_t next = at + du;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + size_t((at >> 16) - first) * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + size_t((next >> 16) - first) * 4));
        const __m256i fx = _mm256_set_m128i(_mm_set1_epi16(int16_t((next >> 8) & 0xFF)), _mm_set1_epi16(int16_t((at >> 8) & 0xFF)));
        const __m256i w = _mm256_add_epi16(whole, _mm256_sub_epi16(_mm256_xor_si256(fx, firstHalf), firstHalf));
        return _mm256_mullo_epi16(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), w);
    };
    auto round2 = [&](__m256i a, __m256i b) __attribute__((always_inline, target("avx2"))) {
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b)), half), 8);
    };
    int64_t at = u;
    for (uint32_t k = 0; k < count; k += 8, at += 8 * du) {
        // Lanes: pixels 0 2 | 1 3 and 4 6 | 5 7, packed to 0 2 4 6 | 1 3 5 7.
        const __m256i low = round2(two(at), two(at + 2 * du)), high = round2(two(at + 4 * du), two(at + 6 * du));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order));
    }
}

// Linear filtering of a span whose v is constant, the arithmetic of sampleRow's 64-bit lanes in
// 16-bit ones: each texel column the span touches is filtered vertically once (rounded to 8
// bits), then each pixel horizontally. Without a vertical weight the row's texels are the
// columns; pixels stepping one texel at texel centres take the columns as they are, and when
// both hold inside the texture the texels themselves are the result. Null, writing nothing,
// when the span crosses too many columns for its length.
template <Rasterizer::Fused::Texels kKind>
const uint32_t* linearRowAlongX(const Rasterizer::Fused& f, int64_t u, int64_t du, int64_t v, uint32_t n,
                                uint32_t* out, std::vector<uint16_t>& lanes) {
    using T = Rasterizer::Fused::Texels;
    const int64_t last = u + du * int64_t(n - 1);
    const int64_t first = std::min(u, last) >> 16, end = (std::max(u, last) >> 16) + 1;
    if (end - first + 1 > int64_t(2 * n + 4)) return nullptr;
    const int32_t fy = int32_t((v >> 8) & 0xFF);
    const uint8_t* row0 = f.texels + size_t(address(v >> 16, f.height, f.addressV)) * f.pitch;
    const bool centres = du == 65536 && ((u >> 8) & 0xFF) == 0;  // every horizontal weight 0
    if (centres && fy == 0 && kKind == T::Argb && first >= 0 && end - 1 < f.width)
        return reinterpret_cast<const uint32_t*>(row0 + size_t(first) * 4);
    const uint8_t* row1 = f.texels + size_t(address((v >> 16) + 1, f.height, f.addressV)) * f.pitch;

    const size_t columns = size_t(end - first + 1);
    const size_t groups = (columns + 3) & ~size_t(3);
    lanes.resize(groups * 4);
    uint16_t* filtered = lanes.data();
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i w0 = _mm_set1_epi16(int16_t(256 - fy)), w1 = _mm_set1_epi16(int16_t(fy));
    // Groups of four inside the texture are read straight from the rows (lanes past the last
    // column unused); others column by column.
    auto load4 = [&](const uint8_t* row, size_t i) {
        if (first + int64_t(i) >= 0 && first + int64_t(i) + 4 <= f.width)
            return texels4<kKind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(first + int64_t(i)) * 4)));
        __m128i t[4];
        for (size_t j = 0; j < 4; ++j)
            t[j] = _mm_cvtsi32_si128(int32_t(
                texel<kKind>(row, address(first + int64_t(std::min(i + j, columns - 1)), f.width, f.addressU))));
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(t[0], t[1]), _mm_unpacklo_epi32(t[2], t[3]));
    };
    for (size_t i = 0; i < columns; i += 4) {
        const __m128i ta = load4(row0, i);
        __m128i lo = _mm_unpacklo_epi8(ta, zero), hi = _mm_unpackhi_epi8(ta, zero);
        if (fy) {
            const __m128i tb = load4(row1, i);
            lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, w0),
                                                            _mm_mullo_epi16(_mm_unpacklo_epi8(tb, zero), w1)), half), 8);
            hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, w0),
                                                            _mm_mullo_epi16(_mm_unpackhi_epi8(tb, zero), w1)), half), 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered + i * 4), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered + i * 4 + 8), hi);
    }
    if (centres) {  // pixel k is column k (out and lanes hold whole groups of four)
        for (uint32_t k = 0; k < n; k += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + size_t(k) * 4)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + size_t(k) * 4 + 8))));
        return out;
    }

    // Horizontal: a pixel's two columns times (256 - fx) and fx, four pixels at a time.
    const __m128i firstHalf = _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, -1);
    const __m128i whole = _mm_set_epi16(0, 0, 0, 0, 256, 256, 256, 256);
    auto pair = [&](int64_t at) {
        const __m128i fx = _mm_set1_epi16(int16_t((at >> 8) & 0xFF));
        const __m128i w = _mm_add_epi16(whole, _mm_sub_epi16(_mm_xor_si128(fx, firstHalf), firstHalf));
        const size_t i = size_t((at >> 16) - first);
        return _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + i * 4)), w);
    };
    auto round2 = [&](__m128i a, __m128i b) {  // two pixels' sums, rounded
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), half), 8);
    };
    uint32_t k = 0;
    if (n >= 8 && exactShortcuts() && fusedHasAvx2()) {
        k = n & ~7u;
        alongXAvx2(filtered, first, u, du, k, out);
    }
    int64_t at = u + int64_t(k) * du;
    for (; k + 4 <= n; k += 4, at += 4 * du)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi16(round2(pair(at), pair(at + du)), round2(pair(at + 2 * du), pair(at + 3 * du))));
    if (k < n) {
        const int64_t rest = int64_t(n - k);
        auto pos = [&](int64_t j) { return at + du * std::min(j, rest - 1); };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi16(round2(pair(pos(0)), pair(pos(1))), round2(pair(pos(2)), pair(pos(3)))));
    }
    return out;
}

// One texel row filtered along x for the pixels of the column table: (t0 (256 - fx) + t1 fx) / 2
// per channel, b g r a per pixel (8.7).
template <Rasterizer::Fused::Texels kKind>
void filterRowAlongX(const Rasterizer::Fused::ColumnTable& t, const uint8_t* row, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const int32_t* xs = t.texelX.data();
    const int16_t* w = t.weights.data();
    auto pixel = [&](uint32_t k) {  // b0 b1 g0 g1 r0 r1 a0 a1 times the weights
        __m128i t0, t1;
        if (xs[2 * k + 1] == xs[2 * k] + 1) {  // neighbours: both at once
            t0 = texels4<kKind>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(xs[2 * k]) * 4)));
            t1 = _mm_srli_epi64(t0, 32);
        } else {
            t0 = _mm_cvtsi32_si128(int32_t(texel<kKind>(row, xs[2 * k])));
            t1 = _mm_cvtsi32_si128(int32_t(texel<kKind>(row, xs[2 * k + 1])));
        }
        return _mm_madd_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(t0, t1), zero),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t(k) * 8)));
    };
    uint32_t k = 0;
    for (; k + 2 <= t.n; k += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(k) * 4),
                         _mm_packs_epi32(_mm_srli_epi32(pixel(k), 1), _mm_srli_epi32(pixel(k + 1), 1)));
    if (k < t.n) {
        const __m128i last = _mm_srli_epi32(pixel(k), 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(k) * 4), _mm_packs_epi32(last, last));
    }
}

// Linear filtering of a row whose v is constant and whose u steps by the draw's uDx, with rgb
// through the gamma table: the two texel rows are filtered along x first (to 8.7 fixed point,
// kept for the next rows), then each pixel vertically to 8.15 (gammaPixels). Writes n ARGB words
// (alpha or'ed with `opaque`) to out. False, writing nothing, when the row spans too many texels
// for its length.
template <Rasterizer::Fused::Texels kKind>
bool gammaRowAlongX(Rasterizer::Fused& f, int64_t u, int64_t v, uint32_t n, uint8_t* out, uint32_t opaque) {
    const int64_t du = f.uDx;
    constexpr int64_t kFar = int64_t(1) << 40;
    if (n > 65536 || du > kFar || du < -kFar || u > (kFar << 16) || u < -(kFar << 16)) return false;
    Rasterizer::Fused::ColumnTable& t = f.columnTable;
    if (!t.valid || t.u != u || t.du != du || t.n != n) {
        t.valid = false;
        const int64_t last = u + du * int64_t(n - 1);
        const int64_t first = std::min(u, last) >> 16, end = (std::max(u, last) >> 16) + 1;
        if (end - first + 1 > int64_t(2 * n + 4)) return false;
        t.texelX.resize(size_t(n) * 2);
        t.weights.resize(size_t(n) * 8);
        t.pairX.resize(n);
        t.pairWeights.resize(size_t(n) * 8);
        t.pairs = true;
        int64_t at = u;
        for (uint32_t k = 0; k < n; ++k, at += du) {
            const int32_t x0 = address(at >> 16, f.width, f.addressU), x1 = address((at >> 16) + 1, f.width, f.addressU);
            t.texelX[2 * k] = x0;
            t.texelX[2 * k + 1] = x1;
            const int16_t fx = int16_t((at >> 8) & 0xFF);
            int16_t w0 = int16_t(256 - fx), w1 = fx;
            int32_t left = x0;
            if (x1 == x0 && x0 + 1 < f.width) {
                w0 = 256, w1 = 0;
            } else if (x1 == x0 && x0 > 0) {
                left = x0 - 1, w0 = 0, w1 = 256;
            } else if (x1 != x0 + 1) {
                t.pairs = false;
            }
            t.pairX[k] = left;
            for (size_t c = 0; c < 4; ++c) {
                t.weights[size_t(k) * 8 + 2 * c] = int16_t(256 - fx);
                t.weights[size_t(k) * 8 + 2 * c + 1] = fx;
                t.pairWeights[size_t(k) * 8 + 2 * c] = w0;
                t.pairWeights[size_t(k) * 8 + 2 * c + 1] = w1;
            }
        }
        for (int r = 0; r < 2; ++r) {
            t.rowY[r] = -1;
            t.rows[r].resize(size_t(n) * 4 + 4);
        }
        if (t.pairs) t.flat.setColumns(t.pairX.data(), n, uint32_t(f.width));
        t.u = u;
        t.du = du;
        t.n = n;
        t.valid = true;
    }

    // The two texel rows, filtered along x when not held already.
    const int32_t y0 = address(v >> 16, f.height, f.addressV), y1 = address((v >> 16) + 1, f.height, f.addressV);
    using T = Rasterizer::Fused::Texels;
    constexpr RowTexels kind = kKind == T::Xrgb ? RowTexels::Xrgb : kKind == T::Rgba ? RowTexels::Rgba : RowTexels::Argb;
    auto rowOf = [&](int32_t y, int32_t keep) -> const int16_t* {
        for (int r = 0; r < 2; ++r)
            if (t.rowY[r] == y) return t.rows[r].data();
        const int r = t.rowY[0] == keep ? 1 : 0;
        const uint8_t* texels = f.texels + size_t(y) * f.pitch;
        if (t.pairs) {
            filterPairs(texels, t.pairX.data(), t.pairWeights.data(), n, kind, t.rows[r].data());
        } else {
            filterRowAlongX<kKind>(t, texels, t.rows[r].data());
        }
        t.rowY[r] = y;
        return t.rows[r].data();
    };
    const int32_t fy = int32_t((v >> 8) & 0xFF);
    if (t.pairs) {
        // Pixels of one texel each from the texels mapped once (the bottom row counts for nothing
        // at weight 0), the others filtered.
        const int32_t yb = fy ? y1 : y0;
        t.flat.write(f.texels + size_t(y0) * f.pitch, y0, f.texels + size_t(yb) * f.pitch, yb, kind, f.gammaTable,
                     opaque, out, t.left);
        if (t.left.empty()) return true;
    }
    const int16_t* top = rowOf(y0, y1);
    const int16_t* bottom = rowOf(y1, y0);
    if (t.pairs)
        gammaGroups(top, bottom, fy, t.left.data(), uint32_t(t.left.size()), n, f.gammaTable, opaque, out);
    else
        gammaPixels(top, bottom, fy, n, f.gammaTable, opaque, out);
    return true;
}

// gammaRowAlongX's row through boxGammaRow when every pixel weighs its two texel columns
// equally (texels one apart, at texel corners) and its two rows equally or one row alone; false,
// writing nothing, otherwise. The general kernel is left to itself: it is the reference.
bool boxRow(Rasterizer::Fused& f, int64_t u, int64_t v, uint32_t n, uint8_t* out, uint32_t opaque) {
    using T = Rasterizer::Fused::Texels;
    const int32_t fy = int32_t((v >> 8) & 0xFF);
    if (f.uDx != 65536 || ((u >> 8) & 0xFF) != 128 || (fy != 128 && fy != 0) ||
        f.texelKind == T::Rgba || !f.gammaSums || gammaRowPath() == GammaRowPath::General ||
        !exactShortcuts())
        return false;
    const int32_t y0 = address(v >> 16, f.height, f.addressV);
    const int32_t y1 = fy ? address((v >> 16) + 1, f.height, f.addressV) : y0;
    const uint8_t* top = f.texels + size_t(y0) * f.pitch;
    const uint8_t* bottom = f.texels + size_t(y1) * f.pitch;
    Rasterizer::Fused::BoxMemo& m = f.box;
    const size_t rowBytes = size_t(f.width) * 4;
    // Rows of texels with the same bytes (pointers compared first; the last pair compared is
    // remembered, as a row's bottom is often the next row's top).
    auto same = [&m, rowBytes](const uint8_t* a, const uint8_t* b) {
        if (a == b) return true;
        if ((a == m.seenA && b == m.seenB) || (a == m.seenB && b == m.seenA)) return m.seenEqual;
        m.seenA = a;
        m.seenB = b;
        m.seenEqual = std::memcmp(a, b, rowBytes) == 0;
        return m.seenEqual;
    };
    const uint8_t* texelsEnd = f.texels + size_t(f.height) * f.pitch;
    const bool outsideTexels = out + size_t(n) * 4 <= f.texels || out >= texelsEnd;
    if (m.valid && outsideTexels && m.first == (u >> 16) && m.n == n && m.opaque == opaque &&
        same(top, m.top) && same(bottom, m.bottom)) {
        std::memmove(out, m.out, size_t(n) * 4);
        ++f.reusedRows;
    } else {
        boxGammaRow(top, bottom, u >> 16, n, f.width, f.addressU == TextureAddress::Clamp,
                    f.texelKind == T::Xrgb ? RowTexels::Xrgb : RowTexels::Argb, f.gammaSums, opaque,
                    out);
    }
    m.valid = outsideTexels;
    m.top = top;
    m.bottom = bottom;
    m.first = u >> 16;
    m.n = n;
    m.opaque = opaque;
    m.out = out;
    return true;
}

// gammaRowAlongX's row through boxGammaRow when the row halves the texture: every pixel weighs
// its two texel columns equally (two texels a pixel, at texel corners) and its two rows equally
// or one row alone. Pixel k's columns are then those of boxGammaRow's pixel 2k, from the same
// first column: the row of 2n - 1 such pixels is written to the draw's scratch and every other
// word taken. False, writing nothing, otherwise.
bool halvedBoxRow(Rasterizer::Fused& f, int64_t u, int64_t v, uint32_t n, uint8_t* out, uint32_t opaque) {
    using T = Rasterizer::Fused::Texels;
    const int32_t fy = int32_t((v >> 8) & 0xFF);
    if (f.uDx != 2 * 65536 || ((u >> 8) & 0xFF) != 128 || (fy != 128 && fy != 0) || n == 0 || n > 65536 ||
        f.texelKind == T::Rgba || !f.gammaSums || gammaRowPath() == GammaRowPath::General || !exactShortcuts())
        return false;
    const int32_t y0 = address(v >> 16, f.height, f.addressV);
    const int32_t y1 = fy ? address((v >> 16) + 1, f.height, f.addressV) : y0;
    const uint8_t* top = f.texels + size_t(y0) * f.pitch;
    const uint8_t* bottom = f.texels + size_t(y1) * f.pitch;
    std::vector<uint32_t>& pairs = f.halvedRow;
    if (pairs.size() < size_t(n) * 2) pairs.resize(size_t(n) * 2);
    boxGammaRow(top, bottom, u >> 16, 2 * n - 1, f.width, f.addressU == TextureAddress::Clamp,
                f.texelKind == T::Xrgb ? RowTexels::Xrgb : RowTexels::Argb, f.gammaSums, opaque,
                reinterpret_cast<uint8_t*>(pairs.data()));
    uint32_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= n; k += 4) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(pairs.data() + 2 * k));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(pairs.data() + 2 * k + 4));
        _mm_storeu_ps(reinterpret_cast<float*>(out + size_t(k) * 4), _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    }
#endif
    for (; k < n; ++k) store32(out + size_t(k) * 4, pairs[2 * size_t(k)]);
    return true;
}

// n texels of a row through directGammaRow into `out`, where the stretches that repeat the
// texels `before` (store::copyRepeatedStretch) copy the words `beforeWords` holds for them; the
// stretches between go through directGammaRow together. Whether every stretch was copied.
__attribute__((target("avx2"))) bool directStretchesAvx2(const uint8_t* texels, const uint8_t* before,
                                                         const uint8_t* beforeWords, uint32_t n, bool clamp,
                                                         RowTexels kind, const uint32_t* words, uint32_t opaque,
                                                         uint8_t* out) {
    constexpr uint32_t kStretch = store::kRepeatStretch;
    uint32_t pending = 0;  // the first texel not yet written
    auto flush = [&](uint32_t end) {
        if (end > pending)
            directGammaRow(texels + size_t(pending) * 4, 0, end - pending, int32_t(end - pending), clamp, kind, words,
                           opaque, out + size_t(pending) * 4);
    };
    bool reused = true;
    uint32_t k = 0;
    for (; k + kStretch <= n; k += kStretch) {
        const size_t at = size_t(k) * 4;
        if (store::copyRepeatedStretch(texels + at, before + at, beforeWords + at, out + at)) {
            flush(k);
            pending = k + kStretch;
        } else {
            reused = false;
        }
    }
    if (k < n && std::memcmp(texels + size_t(k) * 4, before + size_t(k) * 4, size_t(n - k) * 4) == 0) {
        flush(k);
        std::memcpy(out + size_t(k) * 4, beforeWords + size_t(k) * 4, size_t(n - k) * 4);
        pending = n;
    }
    reused = reused && pending == n;
    flush(n);
    return reused;
}

// gammaRowAlongX's row through directGammaRow when every pixel reads one texel at its middle
// (texels one apart, no weight on the next column or row); false, writing nothing, otherwise.
// Stretches of kDirectRun pixels whose texels repeat those of the row before copy its words (a
// row reaching past the texels' edges only as a whole). The general kernel is left to itself: it is the reference.
bool directRow(Rasterizer::Fused& f, int64_t u, int64_t v, uint32_t n, uint8_t* out, uint32_t opaque) {
    using T = Rasterizer::Fused::Texels;
    if (f.uDx != 65536 || ((u >> 8) & 0xFF) != 0 || ((v >> 8) & 0xFF) != 0 || f.texelKind == T::Rgba ||
        !f.gammaDirect || gammaRowPath() == GammaRowPath::General || !exactShortcuts())
        return false;
    const int32_t y = address(v >> 16, f.height, f.addressV);
    const uint8_t* texels = f.texels + size_t(y) * f.pitch;
    const int64_t first = u >> 16;
    const bool clamp = f.addressU == TextureAddress::Clamp;
    const RowTexels kind = f.texelKind == T::Xrgb ? RowTexels::Xrgb : RowTexels::Argb;
    Rasterizer::Fused::DirectMemo& m = f.direct;
    const uint8_t* texelsEnd = f.texels + size_t(f.height) * f.pitch;
    const bool outsideTexels = out + size_t(n) * 4 <= f.texels || out >= texelsEnd;
    // Columns [first, first + n) inside the texels: the stretches compare them in place.
    const bool inside = first >= 0 && first + int64_t(n) <= int64_t(f.width);
    const bool avx2 = gammaRowPath() == GammaRowPath::Avx2;  // AVX-512 rows inside are looked up whole
    if (f.gammaIdentity && inside && outsideTexels) {
        // A gamma of 1: the texels' own words, with no lookup and nothing to compare.
        identityGammaRow(texels + size_t(first) * 4, n, kind, opaque, out);
    } else if (gammaRowPath() == GammaRowPath::Avx512 && inside) {
        // Byte permutes look a row up for less than comparing it with the row before.
        directGammaRow(texels, first, n, f.width, clamp, kind, f.gammaDirect, opaque, out, f.streamRows);
        f.streamed = f.streamed || f.streamRows;
    } else if (m.valid && outsideTexels && inside && m.first == first && m.n == n && m.opaque == opaque &&
               m.texels != texels && avx2) {
        if (directStretchesAvx2(texels + size_t(first) * 4, m.texels + size_t(first) * 4, m.out, n, clamp, kind,
                                f.gammaDirect, opaque, out))
            ++f.reusedRows;
    } else if (m.valid && outsideTexels && inside && m.first == first && m.n == n && m.opaque == opaque &&
               m.texels != texels) {
        constexpr uint32_t kDirectRun = 64;
        bool reused = true;
        for (uint32_t k = 0; k < n; k += kDirectRun) {
            const size_t bytes = size_t(std::min(kDirectRun, n - k)) * 4, at = size_t(k) * 4;
            const uint8_t* from = texels + size_t(first) * 4 + at;
            if (std::memcmp(from, m.texels + size_t(first) * 4 + at, bytes) == 0) {
                // Vector moves: the compiler makes a string move of a copy this short, which
                // costs several times as much.
                size_t done = 0;
                for (; done + 16 <= bytes; done += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + done),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.out + at + done)));
                std::memcpy(out + at + done, m.out + at + done, bytes - done);
            } else {
                directGammaRow(from, 0, uint32_t(bytes / 4), int32_t(bytes / 4), clamp, kind, f.gammaDirect,
                               opaque, out + at);
                reused = false;
            }
        }
        if (reused) ++f.reusedRows;
    } else if (m.valid && outsideTexels && m.first == first && m.n == n && m.opaque == opaque &&
               (m.texels == texels || std::memcmp(m.texels, texels, size_t(f.width) * 4) == 0)) {
        std::memcpy(out, m.out, size_t(n) * 4);
        ++f.reusedRows;
    } else {
        directGammaRow(texels, first, n, f.width, clamp, kind, f.gammaDirect, opaque, out);
    }
    m.valid = outsideTexels;
    m.texels = texels;
    m.first = first;
    m.n = n;
    m.opaque = opaque;
    m.out = out;
    return true;
}

#endif  // __SSE2__

}  // namespace

namespace {

// Whether every texel word of the width x height texels at `texels` is the same in `mask`.
bool uniformTexels(const uint8_t* texels, uint32_t pitch, int32_t width, int32_t height, uint32_t mask) {
    if (width <= 0 || height <= 0) return false;
    // The middle and last texels first: most levels that are not one word differ there from
    // the first (a screen whose border rows are one word, a picture).
    const uint32_t first = load32(texels) & mask;
    const size_t lastRow = size_t(height - 1) * pitch;
    if ((load32(texels + size_t(height / 2) * pitch + size_t(width / 2) * 4) & mask) != first ||
        (load32(texels + lastRow + size_t(width - 1) * 4) & mask) != first)
        return false;
    // The first row word by word, then the others against it.
    for (int32_t x = 0; x < width; ++x)
        if ((load32(texels + size_t(x) * 4) & mask) != first) return false;
    if (mask != ~0u) {
        for (int32_t y = 1; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if ((load32(texels + size_t(y) * pitch + size_t(x) * 4) & mask) != first) return false;
        return true;
    }
    for (int32_t y = 1; y < height; ++y)
        if (std::memcmp(texels + size_t(y) * pitch, texels, size_t(width) * 4) != 0) return false;
    return true;
}

// The sRGB decode of the 256 byte values, as the general path decodes 8-bit channels.
const float* srgbByteDecode() {
    static const auto table = [] {
        std::array<float, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) t[i] = decodeSrgb(float(i) / 255.0f);
        return t;
    }();
    return table.data();
}

// Texels times COLOR0 (per pixel, or the flat word) in linear light, as floats for the general
// writer: the rgb of both decoded from sRGB first, alpha the product of the two alphas.
void decodeModulate(const uint32_t* texels, const uint32_t* colours, uint32_t flat, uint32_t n, float (*out)[4]) {
    const float* decode = srgbByteDecode();
    float fc[4] = {};
    auto unpack = [&](uint32_t c) {
        fc[0] = decode[(c >> 16) & 0xFF];
        fc[1] = decode[(c >> 8) & 0xFF];
        fc[2] = decode[c & 0xFF];
        fc[3] = float(c >> 24) * (1.0f / 255.0f);
    };
    if (!colours) unpack(flat);
    for (uint32_t k = 0; k < n; ++k) {
        if (colours) unpack(colours[k]);
        const uint32_t t = texels[k];
        out[k][0] = decode[(t >> 16) & 0xFF] * fc[0];
        out[k][1] = decode[(t >> 8) & 0xFF] * fc[1];
        out[k][2] = decode[t & 0xFF] * fc[2];
        out[k][3] = float(t >> 24) * (1.0f / 255.0f) * fc[3];
    }
}

#if defined(__SSE2__)
bool fusedHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The lanes of a group of eight below `count` (at most eight) as all ones, the others 0.
__attribute__((target("avx2"))) inline __m256i lanesBelow(uint32_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight live flags (bytes of 0 or 1) from the low eight bits of a mask, and their sum.
constexpr std::array<uint64_t, 256> kFlagBytes = [] {
    std::array<uint64_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t j = 0; j < 8; ++j) t[b] |= uint64_t((b >> j) & 1) << (8 * j);
    return t;
}();
inline uint32_t flagSum(uint64_t flags) { return uint32_t((flags * 0x0101010101010101ull) >> 56); }

// fusedDepthTest's less and less-equal tests eight pixels at a time (AVX2), each depth quantised
// as quantiseDepth does; under less-equal, groups whose stored depths are all the farthest pass
// without their depths (no quantised depth lies beyond it). The live flags of the n pixels from
// `base` (the row's depths at the span's first pixel), a part group at the end through the same
// lanes (its depths read under a lane mask, the flags past the span 0: `live` is a scratch whose
// length is a multiple of eight); the pixels passed.
__attribute__((target("avx2"))) uint32_t depthGroupsAvx2(const uint8_t* base, bool d24, bool less, float z0, float dz,
                                                         uint32_t n, uint8_t* live) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256d scale = _mm256_set1_pd(d24 ? 16777215.0 : 65535.0), half = _mm256_set1_pd(0.5);
    const __m256 start = _mm256_set1_ps(z0), step = _mm256_set1_ps(dz);
    const __m256i farthest = _mm256_set1_epi32(d24 ? 0xFFFFFF : 0xFFFF);
    __m256 at = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; k += 8, at = _mm256_add_ps(at, _mm256_set1_ps(8.0f))) {
        const bool part = k + 8 > n;
        __m256i stored;
        if (!part) {
            stored = d24 ? _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + size_t(k) * 4)), 8)
                         : _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + size_t(k) * 2)));
        } else if (d24) {
            stored = _mm256_srli_epi32(
                _mm256_maskload_epi32(reinterpret_cast<const int*>(base + size_t(k) * 4), lanesBelow(n - k)), 8);
        } else {
            uint16_t rest[8] = {};
            std::memcpy(rest, base + size_t(k) * 2, size_t(n - k) * 2);
            stored = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest)));
        }
        uint32_t bits;
        if (!less && _mm256_movemask_epi8(_mm256_cmpeq_epi32(stored, farthest)) == -1) {
            bits = 0xFF;
        } else {
            const __m256 z = dz == 0.0f ? start : _mm256_add_ps(start, _mm256_mul_ps(step, at));
            const __m256 clamped = _mm256_min_ps(_mm256_max_ps(z, zero), one);  // NaN -> 0
            const __m128i lo = _mm256_cvttpd_epi32(
                _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(clamped)), scale), half));
            const __m128i hi = _mm256_cvttpd_epi32(
                _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(clamped, 1)), scale), half));
            const __m256i zq = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
            // Depths below 2^24: signed compares do.
            const __m256i pass = less ? _mm256_cmpgt_epi32(stored, zq)
                                      : _mm256_xor_si256(_mm256_cmpgt_epi32(zq, stored), _mm256_set1_epi32(-1));
            bits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
        }
        if (part) bits &= (1u << (n - k)) - 1;
        const uint64_t flags = kFlagBytes[bits];
        std::memcpy(live + k, &flags, 8);
        count += flagSum(flags);
    }
    return count;
}

// linearLightRow's groups eight pixels at a time (AVX2, the decode table gathered): the same
// float operations per pixel, so the same bytes. A part group at the end goes through the same
// lanes, its words read and written under a lane mask (nothing past the span is touched; its
// live flags lie inside the scratch, whose length is a multiple of eight). The pixels done: n.
template <Rasterizer::Fused::LightBlend kBlend, bool kOpaque>
__attribute__((target("avx2"))) uint32_t linearLightGroupsAvx2(const uint32_t* texels, const uint32_t* colours,
                                                               uint32_t flat, const uint8_t* live, uint32_t n,
                                                               uint8_t* row) {
    using LB = Rasterizer::Fused::LightBlend;
    const float* decode = srgbByteDecode();
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), c255 = _mm256_set1_ps(255.0f);
    const __m256 inv255 = _mm256_set1_ps(1.0f / 255.0f), half = _mm256_set1_ps(0.5f);
    const __m256i byte = _mm256_set1_epi32(0xFF), izero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(kOpaque ? int32_t(0xFF000000u) : 0);
    const __m256 fr = _mm256_set1_ps(decode[(flat >> 16) & 0xFF]), fg = _mm256_set1_ps(decode[(flat >> 8) & 0xFF]);
    const __m256 fb = _mm256_set1_ps(decode[flat & 0xFF]), fa = _mm256_set1_ps(float(flat >> 24) * (1.0f / 255.0f));
    const __m256i flatClear = _mm256_set1_epi32(flat >> 24 ? 0 : -1);
#define JX_LIGHT_DECODE(w, shift) _mm256_i32gather_ps(decode, _mm256_and_si256(_mm256_srli_epi32(w, shift), byte), 4)
#define JX_LIGHT_CLAMP(v) _mm256_min_ps(_mm256_max_ps(v, zero), one)
    uint32_t k = 0;
    for (; k < n; k += 8) {
        const bool part = k + 8 > n;
        const __m256i lanes = part ? lanesBelow(n - k) : _mm256_set1_epi32(-1);
        __m256i keep = part ? _mm256_xor_si256(lanes, _mm256_set1_epi32(-1)) : izero;
        if (live) {
            uint64_t l;
            std::memcpy(&l, live + k, 8);
            if (part) l &= ~0ull >> (8 * (k + 8 - n));
            if (l == 0) continue;
            if (l != 0x0101010101010101ull)
                keep = _mm256_or_si256(
                    keep, _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(live + k))),
                                             izero));
        }
        const __m256i t = part ? _mm256_maskload_epi32(reinterpret_cast<const int*>(texels + k), lanes)
                               : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + k));
        __m256 cr = fr, cg = fg, cb = fb, ca = fa;
        __m256i cw = izero;
        if (colours) {
            cw = part ? _mm256_maskload_epi32(reinterpret_cast<const int*>(colours + k), lanes)
                      : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + k));
            cr = JX_LIGHT_DECODE(cw, 16), cg = JX_LIGHT_DECODE(cw, 8), cb = JX_LIGHT_DECODE(cw, 0);
            ca = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(cw, 24)), inv255);
        }
        if constexpr (kBlend != LB::None && !kOpaque) {
            // As linearLightRow: a group whose every pixel has a source alpha of 0 or is kept.
            __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(t, 24), izero);
            clear = _mm256_or_si256(clear, colours ? _mm256_cmpeq_epi32(_mm256_srli_epi32(cw, 24), izero) : flatClear);
            if (_mm256_movemask_epi8(_mm256_or_si256(clear, keep)) == -1) continue;
        }
        __m256 r = JX_LIGHT_CLAMP(_mm256_mul_ps(JX_LIGHT_DECODE(t, 16), cr));
        __m256 g = JX_LIGHT_CLAMP(_mm256_mul_ps(JX_LIGHT_DECODE(t, 8), cg));
        __m256 b = JX_LIGHT_CLAMP(_mm256_mul_ps(JX_LIGHT_DECODE(t, 0), cb));
        __m256 a = JX_LIGHT_CLAMP(_mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(t, 24)), inv255), ca));
        uint8_t* d8 = row + size_t(k) * 4;
        const __m256i d = part ? _mm256_maskload_epi32(reinterpret_cast<const int*>(d8), lanes)
                               : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d8));
        if constexpr (kBlend != LB::None) {
            const __m256 dr = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(d, 16), byte)), c255);
            const __m256 dg = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(d, 8), byte)), c255);
            const __m256 db = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(d, byte)), c255);
            const __m256 da = kOpaque ? one : _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(d, 24)), c255);
            if constexpr (kBlend == LB::Add) {
                r = JX_LIGHT_CLAMP(_mm256_add_ps(_mm256_mul_ps(r, a), _mm256_mul_ps(dr, one)));
                g = JX_LIGHT_CLAMP(_mm256_add_ps(_mm256_mul_ps(g, a), _mm256_mul_ps(dg, one)));
                b = JX_LIGHT_CLAMP(_mm256_add_ps(_mm256_mul_ps(b, a), _mm256_mul_ps(db, one)));
                a = JX_LIGHT_CLAMP(_mm256_add_ps(_mm256_mul_ps(a, zero), _mm256_mul_ps(da, one)));
            } else {
                const __m256 inv = _mm256_sub_ps(one, a);
                r = JX_LIGHT_CLAMP(_mm256_add_ps(_mm256_mul_ps(r, a), _mm256_mul_ps(dr, inv)));
                g = JX_LIGHT_CLAMP(_mm256_add_ps(_mm256_mul_ps(g, a), _mm256_mul_ps(dg, inv)));
                b = JX_LIGHT_CLAMP(_mm256_add_ps(_mm256_mul_ps(b, a), _mm256_mul_ps(db, inv)));
                const __m256 alphaFactor = kBlend == LB::OverAlphaOne ? one : a;
                a = JX_LIGHT_CLAMP(_mm256_add_ps(_mm256_mul_ps(a, alphaFactor), _mm256_mul_ps(da, inv)));
            }
        }
        const __m256i qa = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(a, c255), half));
        const __m256i qr = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(r, c255), half));
        const __m256i qg = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(g, c255), half));
        const __m256i qb = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(b, c255), half));
        __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(qa, 24), _mm256_slli_epi32(qr, 16)),
                                      _mm256_or_si256(_mm256_slli_epi32(qg, 8), qb));
        out = _mm256_or_si256(out, opaque);
        out = _mm256_blendv_epi8(out, d, keep);
        if (part)
            _mm256_maskstore_epi32(reinterpret_cast<int*>(d8), lanes, out);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d8), out);
    }
#undef JX_LIGHT_DECODE
#undef JX_LIGHT_CLAMP
    return n;
}
#endif

#if defined(__SSE2__)
// decodeModulate and the general writer's A8R8G8B8 / X8R8G8B8 stores (no blend, source over
// with either alpha factor, additive) in one pass, four pixels a channel to a register: the
// same float operations in the same order per pixel, so the same bytes. Pixels whose live flag
// is 0 (live null: all live) keep the target's word.
template <Rasterizer::Fused::LightBlend kBlend, bool kOpaque>
void linearLightRow(const uint32_t* texels, const uint32_t* colours, uint32_t flat, const uint8_t* live, uint32_t n,
                    uint8_t* row) {
    using LB = Rasterizer::Fused::LightBlend;
    const float* decode = srgbByteDecode();
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), c255 = _mm_set1_ps(255.0f);
    const __m128 inv255 = _mm_set1_ps(1.0f / 255.0f), half = _mm_set1_ps(0.5f);
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i opaque = _mm_set1_epi32(kOpaque ? int32_t(0xFF000000u) : 0);
    auto clamp = [&](__m128 v) { return _mm_min_ps(_mm_max_ps(v, zero), one); };
    auto decoded = [&](const uint32_t* w, int shift) {
        return _mm_setr_ps(decode[(w[0] >> shift) & 0xFF], decode[(w[1] >> shift) & 0xFF],
                           decode[(w[2] >> shift) & 0xFF], decode[(w[3] >> shift) & 0xFF]);
    };
    auto alphaOf = [&](__m128i w) { return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(w, 24)), inv255); };
    __m128 fr = _mm_set1_ps(decode[(flat >> 16) & 0xFF]), fg = _mm_set1_ps(decode[(flat >> 8) & 0xFF]);
    __m128 fb = _mm_set1_ps(decode[flat & 0xFF]), fa = _mm_set1_ps(float(flat >> 24) * (1.0f / 255.0f));
    auto group = [&](const uint32_t* t4, const uint32_t* c4, uint32_t* d4, __m128i keep) __attribute__((always_inline)) {
        __m128 cr = fr, cg = fg, cb = fb, ca = fa;
        if (c4) {
            cr = decoded(c4, 16), cg = decoded(c4, 8), cb = decoded(c4, 0);
            ca = alphaOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c4)));
        }
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t4));
        if constexpr (kBlend != LB::None && !kOpaque) {
            // Blends give back the target where the source alpha is 0 (a texel's or a colour's
            // alpha of 0: the product of two others is not): such groups are left alone (an
            // X8R8G8B8 target has its alpha byte set even there).
            const __m128i izero = _mm_setzero_si128();
            __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(t, 24), izero);
            clear = _mm_or_si128(clear, c4 ? _mm_cmpeq_epi32(_mm_srli_epi32(_mm_loadu_si128(
                                                                 reinterpret_cast<const __m128i*>(c4)), 24), izero)
                                           : _mm_set1_epi32(flat >> 24 ? 0 : -1));
            if (_mm_movemask_epi8(_mm_or_si128(clear, keep)) == 0xFFFF) return;
        }
        __m128 r = clamp(_mm_mul_ps(decoded(t4, 16), cr)), g = clamp(_mm_mul_ps(decoded(t4, 8), cg));
        __m128 b = clamp(_mm_mul_ps(decoded(t4, 0), cb)), a = clamp(_mm_mul_ps(alphaOf(t), ca));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d4));
        if constexpr (kBlend != LB::None) {
            auto channel = [&](int shift) {
                return _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(d, shift), byte)), c255);
            };
            const __m128 dr = channel(16), dg = channel(8), db = channel(0);
            const __m128 da = kOpaque ? one : _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(d, 24)), c255);
            if constexpr (kBlend == LB::Add) {
                r = clamp(_mm_add_ps(_mm_mul_ps(r, a), _mm_mul_ps(dr, one)));
                g = clamp(_mm_add_ps(_mm_mul_ps(g, a), _mm_mul_ps(dg, one)));
                b = clamp(_mm_add_ps(_mm_mul_ps(b, a), _mm_mul_ps(db, one)));
                a = clamp(_mm_add_ps(_mm_mul_ps(a, zero), _mm_mul_ps(da, one)));
            } else {
                const __m128 inv = _mm_sub_ps(one, a);
                r = clamp(_mm_add_ps(_mm_mul_ps(r, a), _mm_mul_ps(dr, inv)));
                g = clamp(_mm_add_ps(_mm_mul_ps(g, a), _mm_mul_ps(dg, inv)));
                b = clamp(_mm_add_ps(_mm_mul_ps(b, a), _mm_mul_ps(db, inv)));
                const __m128 alphaFactor = kBlend == LB::OverAlphaOne ? one : a;
                a = clamp(_mm_add_ps(_mm_mul_ps(a, alphaFactor), _mm_mul_ps(da, inv)));
            }
        }
        auto q = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, c255), half)); };
        __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(q(a), 24), _mm_slli_epi32(q(r), 16)),
                                   _mm_or_si128(_mm_slli_epi32(q(g), 8), q(b)));
        out = _mm_or_si128(out, opaque);
        out = _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d4), out);
    };
    auto keepOf = [&](const uint8_t* l, uint32_t count) {
        int32_t lanes[4] = {-1, -1, -1, -1};
        for (uint32_t j = 0; j < count; ++j) lanes[j] = l && !l[j] ? -1 : 0;
        return _mm_setr_epi32(lanes[0], lanes[1], lanes[2], lanes[3]);
    };
    uint32_t k = fusedHasAvx2() ? linearLightGroupsAvx2<kBlend, kOpaque>(texels, colours, flat, live, n, row) : 0;
    for (; k + 4 <= n; k += 4) {
        __m128i keep = _mm_setzero_si128();
        if (live) {
            uint32_t l;
            std::memcpy(&l, live + k, 4);
            if (l == 0) continue;
            if (l != 0x01010101u) keep = keepOf(live + k, 4);
        }
        group(texels + k, colours ? colours + k : nullptr, reinterpret_cast<uint32_t*>(row + size_t(k) * 4), keep);
    }
    if (k < n) {
        const uint32_t rest = n - k;
        uint32_t t4[4] = {}, c4[4] = {}, d4[4] = {};
        std::memcpy(t4, texels + k, size_t(rest) * 4);
        if (colours) std::memcpy(c4, colours + k, size_t(rest) * 4);
        std::memcpy(d4, row + size_t(k) * 4, size_t(rest) * 4);
        group(t4, colours ? c4 : nullptr, d4, keepOf(live ? live + k : nullptr, rest));
        std::memcpy(row + size_t(k) * 4, d4, size_t(rest) * 4);
    }
}
#endif

}  // namespace

bool Rasterizer::mayReadSampler0Unsettled(const PixelPipeline& p) {
    if (!deferredWork() || !exactShortcuts() || !p.program || !p.texture0 || p.texture0->levelCount() != 1)
        return false;
    const Form form = p.program->form();
    const Format target = p.colourCount == 1 && p.colour[0] ? p.colour[0]->format() : Format::Unknown;
    return form != Form::Generic && form != Form::Colour && form != Form::TextureTimesColourLinear && !p.blend &&
           !p.alphaTest &&
           (target == Format::A8R8G8B8 || target == Format::X8R8G8B8) && p.texture0->level(0) != p.colour[0];
}

bool Rasterizer::chooseFused() {
#if !defined(__SSE2__)
    return false;
#else
    const PixelPipeline& p = *pipe_;
    Fused& f = *fusedState_;
    if (!p.program) return false;
    f.sideBySide = fusedHasAvx2() && exactShortcuts();
    f.form = p.program->form();
    // The sRGB form runs as TextureGamma with an encoding table.
    f.gammaSrgb = f.form == Form::TextureGammaSrgb;
    if (f.gammaSrgb) f.form = Form::TextureGamma;
    // The decoding form runs as texture times colour, decoding both before they are multiplied.
    f.decodeSrgb = f.form == Form::TextureTimesColourLinear;
    if (f.decodeSrgb) f.form = Form::TextureTimesColour;
    {
        // The general writer's own shortcuts (writeColourTo) decide which blends it fuses.
        using LB = Fused::LightBlend;
        auto is = [](const BlendChannel& b, Blend src) {
            return b.src == src && b.dst == Blend::InvSrcAlpha && b.op == BlendOp::Add;
        };
        const bool allChannels = (p.writeMask[0] & 0xf) == 0xf && !p.srgbWrite;
        f.lightBlend = LB::Other;
        if (allChannels && !p.blend && exactShortcuts())
            f.lightBlend = LB::None;
        else if (allChannels && exactShortcuts() && is(p.colourBlend, Blend::SrcAlpha))
            f.lightBlend = is(p.alphaBlend, Blend::SrcAlpha) ? LB::Over
                           : is(p.alphaBlend, Blend::One)    ? LB::OverAlphaOne
                                                             : LB::Other;
        else if (allChannels && exactShortcuts() && p.colourBlend.src == Blend::SrcAlpha &&
                 p.colourBlend.dst == Blend::One && p.colourBlend.op == BlendOp::Add &&
                 p.alphaBlend.src == Blend::Zero && p.alphaBlend.dst == Blend::One && p.alphaBlend.op == BlendOp::Add)
            f.lightBlend = LB::Add;
    }
    if (f.form == Form::Generic || f.form > Form::TextureGamma) return false;
    // The varyings of the form must be interpolated.
    const uint32_t needs = (f.form == Form::Colour || f.form == Form::TextureTimesColour ? varyingBit(VaryingColor0) : 0) |
                           (f.form != Form::Colour ? varyingBit(VaryingTexCoord0) : 0);
    if ((varyingMask_ & needs) != needs) return false;
    if (p.colourCount != 1 || !p.colour[0] || p.srgbWrite) return false;
    // With depth: a test that writes nothing (the pixels that fail it are left out), or one that
    // always passes (every pixel live, its depth written as the general path writes it); with
    // the alpha test deciding which pixels write depth, neither.
    f.depthTest = false;
    if (needDepth_ && !p.stencil && p.depthTest && p.depthFunc != Compare::Always && !p.depthWrite)
        f.depthTest = true;
    else if (needDepth_ && (p.stencil || p.depthFunc != Compare::Always || p.alphaTest))
        return false;
    f.depthWrite = needDepth_ && !f.depthTest && p.depthTest && p.depthWrite;
    f.depthFunc = p.depthFunc;
    const Format target = p.colour[0]->format();
    if (target != Format::A8R8G8B8 && target != Format::X8R8G8B8) return false;
    f.opaqueTarget = target == Format::X8R8G8B8;
    constexpr size_t kStreamedTargetBytes = size_t(2) << 20;
    f.streamRows = size_t(p.colour[0]->pitch()) * p.colour[0]->height() >= kStreamedTargetBytes;

    f.blend = p.blend;
    f.colourSrc = p.colourBlend.src;
    f.colourDst = p.colourBlend.dst;
    f.colourOp = p.colourBlend.op;
    f.alphaSrc = p.alphaBlend.src;
    f.alphaDst = p.alphaBlend.dst;
    f.alphaOp = p.alphaBlend.op;
    for (BlendOp op : {f.colourOp, f.alphaOp})
        if (f.blend && (uint32_t(op) < 1 || uint32_t(op) > 5)) return false;
    f.alphaOne = f.alphaSrc == Blend::One;
    f.sourceOver = f.blend && f.colourSrc == Blend::SrcAlpha && f.colourDst == Blend::InvSrcAlpha &&
                   f.colourOp == BlendOp::Add && (f.alphaSrc == Blend::SrcAlpha || f.alphaOne) &&
                   f.alphaDst == Blend::InvSrcAlpha && f.alphaOp == BlendOp::Add;
    uint32_t factor = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t byte = uint32_t(std::clamp(p.blendFactor[c], 0.0f, 1.0f) * 255.0f + 0.5f);
        factor |= byte << (c == 3 ? 24 : 16 - 8 * c);
    }
    f.blendFactor = factor;
    const uint32_t mask = p.writeMask[0];
    f.writeMask = (mask & ColorWriteRed ? 0x00FF0000u : 0) | (mask & ColorWriteGreen ? 0x0000FF00u : 0) |
                  (mask & ColorWriteBlue ? 0x000000FFu : 0) | (mask & ColorWriteAlpha ? 0xFF000000u : 0);
    f.alphaTest = p.alphaTest;
    f.alphaFunc = p.alphaFunc;
    f.alphaRef = p.alphaRef;
    {
        const bool less = compare<uint32_t>(f.alphaFunc, 0, 1), equal = compare<uint32_t>(f.alphaFunc, 1, 1),
                   greater = compare<uint32_t>(f.alphaFunc, 1, 0);
        f.alphaLess = less ? -1 : 0, f.alphaEqual = equal ? -1 : 0, f.alphaGreater = greater ? -1 : 0;
    }
    // A test that only rejects alpha 0 changes nothing under source-alpha blending (such pixels
    // leave the target as it is, whatever the write mask); without a count of passed pixels it
    // can go.
    const bool rejectsOnlyZero = (f.alphaFunc == Compare::Greater && f.alphaRef == 0) ||
                                 (f.alphaFunc == Compare::NotEqual && f.alphaRef == 0) ||
                                 (f.alphaFunc == Compare::GreaterEqual && f.alphaRef == 1);
    if (f.alphaTest && rejectsOnlyZero && f.sourceOver && !p.countPixels)
        f.alphaTest = false;

    if (f.form != Form::Colour) {
        const Texture2D* t = p.texture0;
        const SamplerState& s = p.sampler0;
        if (!t || s.srgbTexture || s.magFilter != s.minFilter || s.magFilter == TextureFilter::None) return false;
        // Mips (levels chosen by the level of detail) for the texture and texture-times-colour
        // forms with linear filtering; the levels come settled (mayReadSampler0Unsettled).
        f.mipmapped = t->levelCount() > 1 && (s.maxMipLevel != 0 || s.mipFilter != TextureFilter::None);
        f.sampler = p.context.samplers ? p.context.samplers[0] : nullptr;
        if (f.mipmapped && (f.form == Form::TextureGamma || s.magFilter == TextureFilter::Point || !f.sampler ||
                            f.sampler->levelCount() != t->levelCount() || t->levelCount() > sampler_detail::kMaxLevels))
            return false;
        for (TextureAddress a : {s.addressU, s.addressV})
            if (a != TextureAddress::Wrap && a != TextureAddress::Clamp) return false;
        f.levelCount = f.mipmapped ? t->levelCount() : 1;
        for (uint32_t l = 0; l < f.levelCount; ++l) {
            Surface* level = t->level(l);
            if (l > 0 && level->format() != t->level(0)->format()) return false;
            Fused::Level& view = f.levels[l];
            switch (level->format()) {
                case Format::A8R8G8B8:
                case Format::X8R8G8B8:
                    f.texelKind = level->format() == Format::A8R8G8B8 ? Fused::Texels::Argb : Fused::Texels::Xrgb;
                    view.texels = level->storage();
                    view.pitch = level->pitch();
                    if (l == 0) unsettled_ = level;
                    break;
                case Format::DXT1:
                case Format::DXT3:
                case Format::DXT5:
                    f.texelKind = Fused::Texels::Rgba;
                    view.texels = reinterpret_cast<const uint8_t*>(level->decoded());
                    view.pitch = level->width() * 4;
                    break;
                default: return false;
            }
            view.width = int32_t(level->width());
            view.height = int32_t(level->height());
            if (!view.texels || view.width <= 0 || view.height <= 0) return false;
        }
        f.use(f.levels[0]);
        f.nextWeight = 0;
        f.linear = s.magFilter != TextureFilter::Point;
        // Decoded texels come filtered: point samples stepped in fixed point may fall on the
        // other side of a texel's edge from where the general path's fall, and the decode
        // would make that the whole texel's difference.
        if (f.decodeSrgb && !f.linear) return false;
        f.addressU = s.addressU;
        f.addressV = s.addressV;
    }
    f.columnTable.valid = false;
    f.box = Fused::BoxMemo{};
    f.direct = Fused::DirectMemo{};
    f.uniform = false;
    f.uniformWordValid = false;
    if (f.form != Form::Colour && !f.mipmapped && !f.blend && !f.alphaTest && f.writeMask == 0xFFFFFFFFu &&
        (f.texelKind == Fused::Texels::Argb || f.texelKind == Fused::Texels::Xrgb) && exactShortcuts()) {
        // A level known to hold one word is read from a row of that word, whatever work is
        // pending on its bytes; others are scanned.
        uint32_t word = 0;
        if (deferredWork() && unsettled_->uniformWord(&word)) {
            f.uniformRow.assign(size_t(f.width) + 16, word);
            f.texels = reinterpret_cast<const uint8_t*>(f.uniformRow.data());
            f.pitch = 0;
            f.uniform = true;
        } else {
            settleSampler0();
            f.uniform = uniformTexels(f.texels, f.pitch, f.width, f.height,
                                      f.texelKind == Fused::Texels::Xrgb ? 0x00FFFFFFu : ~0u);
        }
    }
    if (f.pitch != 0) settleSampler0();
    if (f.form == Form::TextureGamma) {
        const float gamma = p.context.floatConstants ? p.context.floatConstants[0][0] : 1.0f;
        if (!std::isfinite(gamma)) return false;
        uint32_t bits;
        std::memcpy(&bits, &gamma, 4);
        Fused::GammaTable* found = nullptr;
        for (Fused::GammaTable& t : f.gammaTables)
            if (!t.values.empty() && t.bits == bits && t.srgb == f.gammaSrgb) found = &t;
        if (!found) {
            found = &f.gammaTables[f.nextGammaTable];
            f.nextGammaTable = (f.nextGammaTable + 1) % std::size(f.gammaTables);
            buildGammaTable(gamma, f.gammaSrgb, found->values);
            buildBoxGammaWords(found->values.data(), found->sums);
            buildDirectGammaWords(found->values.data(), found->direct);
            found->identity = directGammaIdentity(found->direct.data());
            found->bits = bits;
            found->srgb = f.gammaSrgb;
        }
        f.gammaTable = found->values.data();
        f.gammaSums = found->sums.data();
        f.gammaDirect = found->direct.data();
        f.gammaIdentity = found->identity;
    }
    return true;
#endif
}

namespace {

// Whether a plane in fixed point (its value at the reference pixel and its steps) can be stepped
// to any pixel within 2^17 of the reference (the guard band's reach) without overflow: the value
// below 2^61 in size and the steps below 2^43. A plane whose floats are not numbers, infinite or
// huge is held at fixed16's limits, 2^62, and is not.
inline bool steppable(int64_t base, int64_t dx, int64_t dy) {
    constexpr uint64_t kBase = uint64_t(1) << 61, kStep = uint64_t(1) << 43;
    return uint64_t(base) + kBase < 2 * kBase && uint64_t(dx) + kStep < 2 * kStep && uint64_t(dy) + kStep < 2 * kStep;
}

#if defined(__SSE2__)
// fixed16 of (c + dx sx + dy sy) scale - offset, of dx scale and of dy scale for the four
// components of planes laid side by side (side[0] the c, side[1] the dx, side[2] the dy), the
// operations of fusedTriangle's one-component form in each lane (AVX2): each floor taken in a
// double lane and made an integer by adding 2^52 + 2^51. The lanes' scales are scale0 for the
// first and scale1 for the others, their offset one for all. All four lanes are written (those
// not `used` as they come), each plane of `used` steppable; false, writing nothing, when a value
// of the lanes of `used` reaches 2^51 in size or a step 2^43 (the one-component form gives
// those). (The scales come as numbers, not as an array the caller has just written: a vector
// read of four separate stores waits for them all to retire.)
__attribute__((target("avx2"))) bool fixedPlanesAvx2(const double (&side)[3][4], double sx, double sy, double scale0,
                                                     double scale1, double offsetAll, uint32_t used, int64_t* base,
                                                     int64_t* dx, int64_t* dy) {
    const __m256d scale = _mm256_blend_pd(_mm256_set1_pd(scale1), _mm256_set1_pd(scale0), 0b0001);
    const __m256d offset = _mm256_set1_pd(offsetAll);
    const __m256d c = _mm256_loadu_pd(side[0]), pdx = _mm256_loadu_pd(side[1]), pdy = _mm256_loadu_pd(side[2]);
    const __m256d at =
        _mm256_add_pd(_mm256_add_pd(c, _mm256_mul_pd(pdx, _mm256_set1_pd(sx))), _mm256_mul_pd(pdy, _mm256_set1_pd(sy)));
    const __m256d limit = _mm256_set1_pd(70368744177664.0), low = _mm256_set1_pd(-70368744177664.0);  // 2^46
    const __m256d one = _mm256_set1_pd(65536.0), half = _mm256_set1_pd(0.5);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d reach = _mm256_set1_pd(2251799813685248.0);   // 2^51
    const __m256d stepReach = _mm256_set1_pd(8796093022208.0);  // 2^43
    __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    // fixed16's limits (a NaN to the lower), then v 2^16 + 1/2, below `most` in size.
    auto scaled = [&](__m256d v, __m256d most) __attribute__((always_inline, target("avx2"))) {
        v = _mm256_blendv_pd(low, v, _mm256_cmp_pd(v, low, _CMP_GT_OQ));
        v = _mm256_blendv_pd(v, limit, _mm256_cmp_pd(v, limit, _CMP_GT_OQ));
        const __m256d t = _mm256_add_pd(_mm256_mul_pd(v, one), half);
        inside = _mm256_and_pd(inside, _mm256_cmp_pd(_mm256_and_pd(t, magnitude), most, _CMP_LT_OQ));
        return t;
    };
    const __m256d tb = scaled(_mm256_sub_pd(_mm256_mul_pd(at, scale), offset), reach);
    const __m256d tx = scaled(_mm256_mul_pd(pdx, scale), stepReach), ty = scaled(_mm256_mul_pd(pdy, scale), stepReach);
    if ((uint32_t(_mm256_movemask_pd(inside)) & used) != used) return false;
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 2^52 + 2^51
    auto integers = [&](__m256d t) __attribute__((always_inline, target("avx2"))) {
        return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(_mm256_floor_pd(t), magic)),
                                _mm256_castpd_si256(magic));
    };
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(base), integers(tb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dx), integers(tx));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dy), integers(ty));
    return true;
}

// The floats of the y derivatives of four components' planes (side by side).
__attribute__((target("avx2"))) void floatsOf(const double (&values)[4], float (&out)[4]) {
    _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_loadu_pd(values)));
}
#endif

}  // namespace

bool Rasterizer::fusedTriangle(const PixelPlanes& planes) {
    Fused& f = *fusedState_;
    // The reference point lies within the guard band: floor by truncation.
    auto floorOf = [](double x) {
        const int32_t i = int32_t(x);
        return double(i) > x ? i - 1 : i;
    };
    // Perspective only for linear light with linear filtering: each pixel's coordinates and
    // colour come from the planes as the general path computes them.
    f.perspective = planes.perspective;
    if (f.perspective && !(f.decodeSrgb && f.linear)) return false;
    // Perspective levels would change span by span: the general path draws those.
    if (f.perspective && f.mipmapped) return false;
    f.planes = &planes;
    f.refX = floorOf(planes.x0);
    f.refY = floorOf(planes.y0);
    const double sx = double(f.refX) + kSample - planes.x0, sy = double(f.refY) + kSample - planes.y0;
    // (A step of 0, as a constant colour's, is 0 in fixed point.)
    auto fix = [&](const Plane& pl, double scale, double offset, int64_t& base, int64_t& dx, int64_t& dy) {
        base = fixed16((pl.c + pl.dx * sx + pl.dy * sy) * scale - offset);
        dx = pl.dx == 0.0 ? 0 : fixed16(pl.dx * scale);
        dy = pl.dy == 0.0 ? 0 : fixed16(pl.dy * scale);
    };
    f.z = planes.z;
    f.zX0 = planes.x0;
    f.zY0 = planes.y0;
    f.zBias = planes.zBias;
    f.colourConstant = false;
#if defined(__SSE2__)
    // The planes of the varyings the program reads lie side by side too: their components four
    // at a time where the processor has AVX2 (one by one when the exact shortcuts are off).
    const bool sideBySide = f.sideBySide;
#else
    constexpr bool sideBySide = false;
#endif
    if (f.form == Form::Colour || f.form == Form::TextureTimesColour) {
        bool fixed = false;
#if defined(__SSE2__)
        fixed = sideBySide && (varyingMask_ & varyingBit(VaryingColor0)) &&
                fixedPlanesAvx2(planes.side[VaryingColor0], sx, sy, 255.0, 255.0, 0.0, 0xF, f.colour0, f.colourDx,
                                f.colourDy);
#endif
        if (!fixed)
            for (int c = 0; c < 4; ++c) {
                fix(planes.comp[VaryingColor0][c], 255.0, 0.0, f.colour0[c], f.colourDx[c], f.colourDy[c]);
                if (!steppable(f.colour0[c], f.colourDx[c], f.colourDy[c])) return false;
            }
        const int64_t* const dx = f.colourDx;
        const int64_t* const dy = f.colourDy;
        const bool constant = ((dx[0] | dx[1]) | (dx[2] | dx[3]) | (dy[0] | dy[1]) | (dy[2] | dy[3])) == 0;
        f.constantColour = uint32_t(unit8(f.colour0[3])) << 24 | uint32_t(unit8(f.colour0[0])) << 16 |
                           uint32_t(unit8(f.colour0[1])) << 8 | unit8(f.colour0[2]);
        f.colourConstant = constant;
    }
    if (f.form != Form::Colour) {
        const Plane* tc = planes.comp[VaryingTexCoord0];
        const bool texSide = sideBySide && (varyingMask_ & varyingBit(VaryingTexCoord0));
        if (f.mipmapped) {
            // The level of detail of the triangle's derivatives, as the general path takes it
            // for an affine span (float(dx) is the planes' step).
            float ddx[4] = {}, ddy[4] = {};
#if defined(__SSE2__)
            if (texSide) {
                std::memcpy(ddx, planes.step[VaryingTexCoord0], sizeof ddx);
                floatsOf(planes.side[VaryingTexCoord0][2], ddy);
            } else
#endif
                for (int c = 0; c < 4; ++c) ddx[c] = float(tc[c].dx), ddy[c] = float(tc[c].dy);
            const Sampler::Levels choice = f.sampler->levelsAt(f.sampler->lodFromDerivatives(ddx, ddy));
            if (choice.linear != f.linear || choice.level >= f.levelCount) return false;
            f.use(f.levels[choice.level]);
            f.nextWeight = 0;
            if (choice.nextWeight > 0.0f && choice.level + 1 < f.levelCount) {
                f.nextWeight = uint32_t(choice.nextWeight * 256.0f + 0.5f);
                if (f.nextWeight >= 256) {  // the next level alone
                    f.use(f.levels[choice.level + 1]);
                    f.nextWeight = 0;
                } else if (f.nextWeight > 0) {
                    f.next = f.levels[choice.level + 1];
                    const double half = f.linear ? 0.5 : 0.0;
                    fix(tc[0], f.next.width, half, f.nextU0, f.nextUDx, f.nextUDy);
                    fix(tc[1], f.next.height, half, f.nextV0, f.nextVDx, f.nextVDy);
                }
            }
        }
        const double half = f.linear ? 0.5 : 0.0;
        bool fixed = false;
#if defined(__SSE2__)
        int64_t base[4], dx[4], dy[4];
        // (Lanes 2 and 3 are not used: their scale and offset are those of v.)
        if (texSide && fixedPlanesAvx2(planes.side[VaryingTexCoord0], sx, sy, double(f.width), double(f.height), half,
                                       0x3, base, dx, dy)) {
            f.u0 = base[0], f.uDx = dx[0], f.uDy = dy[0];
            f.v0 = base[1], f.vDx = dx[1], f.vDy = dy[1];
            fixed = true;
        }
#endif
        if (!fixed) {
            fix(tc[0], f.width, half, f.u0, f.uDx, f.uDy);
            fix(tc[1], f.height, half, f.v0, f.vDx, f.vDy);
            if (!steppable(f.u0, f.uDx, f.uDy) || !steppable(f.v0, f.vDx, f.vDy)) return false;
        }
        if (f.nextWeight && (!steppable(f.nextU0, f.nextUDx, f.nextUDy) || !steppable(f.nextV0, f.nextVDx, f.nextVDy)))
            return false;
    }
    return true;
}

bool Rasterizer::fusedRectangle(int32_t row0, int32_t row1, int32_t col0, int32_t col1) {
#if defined(__SSE2__)
    Fused& f = *fusedState_;
    const uint32_t n = uint32_t(col1 - col0 + 1);
    if (f.perspective || f.depthWrite || f.depthTest || f.uniform || f.alphaTest || f.decodeSrgb || f.nextWeight ||
        !f.linear || f.uDy != 0 || f.vDx != 0 || n > kMaxSpan || !exactShortcuts())
        return false;
    const bool timesColour = f.form == Form::TextureTimesColour;
    if (!timesColour && f.form != Form::Texture) return false;
    if (timesColour && !f.colourConstant)
        for (int ch = 0; ch < 4; ++ch)
            if (f.colourDx[ch] != 0) return false;
    using T = Fused::Texels;
    const int64_t first = firstOwnedRow(row0), last = lastWindowRow(row1);
    const int64_t u = f.u0 + f.uDx * (int64_t(col0) - f.refX), du = f.uDx;
    const int64_t lastU = u + du * int64_t(n - 1);
    const int64_t uLo = std::min(u, lastU), uHi = std::max(u, lastU);
    // As sampleRow takes a row whose v is constant: linearRowAlongX when the row crosses few
    // enough texel columns, else bilinearRow, whose arithmetic rectangleRowAvx2 has.
    const bool alongX = (uHi >> 16) + 1 - (uLo >> 16) + 1 <= int64_t(2 * n + 4);
    // The rows take the rectangle's columns and weights along x, found once (rectangleRowAvx2).
    const bool own = fusedHasAvx2() && f.pitch != 0 && f.width < (1 << 28);
    const int64_t firstColumn = uLo >> 16;
    const uint32_t columns = uint32_t((uHi >> 16) + 2 - firstColumn);
    if (own && alongX && firstColumn >= 0 && firstColumn + int64_t(columns) <= f.width &&
        uHi - uLo < (int64_t(1) << 31) - 65536) {
        // Every column inside the texture's row, and every pixel's offset from the first
        // column's edge within 32 bits: the tables eight entries at a time.
        alongXColumnsAvx2(int32_t(firstColumn), columns, int32_t(u - firstColumn * 65536), int32_t(du), n,
                          f.rectColumnAt.data(), f.rectLeft.data(), f.rectFx.data());
    } else if (own && alongX) {
        for (uint32_t i = 0; i < ((columns + 7) & ~7u); ++i)
            f.rectColumnAt[i] = address(firstColumn + int64_t(std::min(i, columns - 1)), f.width, f.addressU) * 4;
        for (uint32_t k = 0; k < ((n + 7) & ~7u); ++k) {
            const int64_t at = u + du * int64_t(std::min(k, n - 1));
            f.rectLeft[k] = int32_t((at >> 16) - firstColumn) * 4;
            f.rectFx[k] = int32_t((at >> 8) & 0xFF);
        }
    } else if (own && (uLo >> 16) >= 0 && (uHi >> 16) + 1 < f.width) {
        // Every pixel's texel pair inside the texture's row: its columns as they are (the pairs
        // are read from rectLeft alone), the last group's lanes past the row repeating the last.
        f.rectPairs = true;
        int32_t* const left = f.rectLeft.data();
        int32_t* const fx = f.rectFx.data();
        const uint32_t pixels = n, lanes = (n + 7) & ~7u;
        if (uHi <= INT32_MAX) {
            texelPairColumnsAvx2(int32_t(u), int32_t(du), n, left, fx);
        } else {
            int64_t at = u;
            for (uint32_t k = 0; k < pixels; ++k, at += du) {
                left[k] = int32_t(at >> 16) * 4;
                fx[k] = int32_t((at >> 8) & 0xFF);
            }
            for (uint32_t k = pixels; k < lanes; ++k) left[k] = left[pixels - 1], fx[k] = fx[pixels - 1];
        }
    } else if (own) {
        // The columns of a pixel whose pair lies inside the texture's row are as they are; the
        // others addressed. The last group's lanes past the row repeat the last pixel.
        int32_t* const lefts = f.rectLeft.data();
        int32_t* const rights = f.rectRight.data();
        int32_t* const fx = f.rectFx.data();
        const uint32_t pixels = n, lanes = (n + 7) & ~7u;
        const int32_t width = f.width;
        const TextureAddress addressU = f.addressU;
        bool pairs = width >= 2;
        if (uLo >= INT32_MIN && uHi <= INT32_MAX) {
            // Every pixel's columns as they are, eight at a time; those whose pair leaves the
            // row then addressed, and weighted alone where their pair is one texel.
            uint16_t outside[kMaxSpan];
            const uint32_t count = edgePairColumnsAvx2(int32_t(u), int32_t(du), n, width, lefts, rights, fx, outside);
            for (uint32_t j = 0; j < count; ++j) {
                const uint32_t k = outside[j];
                const int64_t column = (u + du * int64_t(k)) >> 16;
                const int32_t left = address(column, width, addressU), right = address(column + 1, width, addressU);
                pairs = pairs && (right == left + 1 || right == left);
                lefts[k] = left * 4;
                rights[k] = right * 4;
            }
            if (pairs)
                for (uint32_t j = 0; j < count; ++j) {
                    const uint32_t k = outside[j];
                    if (rights[k] != lefts[k]) continue;
                    const bool rowEnd = lefts[k] == (width - 1) * 4;
                    lefts[k] -= rowEnd ? 4 : 0;
                    fx[k] = rowEnd ? 256 : 0;
                }
            for (uint32_t k = pixels; k < lanes; ++k)
                lefts[k] = lefts[pixels - 1], rights[k] = rights[pixels - 1], fx[k] = fx[pixels - 1];
            f.rectPairs = pairs;
        } else {
            int64_t at = u;
            for (uint32_t k = 0; k < pixels; ++k, at += du) {
                const int64_t column = at >> 16;
                int32_t left, right;
                if (column >= 0 && column + 1 < width) {
                    left = int32_t(column), right = left + 1;
                } else {
                    left = address(column, width, addressU), right = address(column + 1, width, addressU);
                    pairs = pairs && (right == left + 1 || right == left);
                }
                lefts[k] = left * 4;
                rights[k] = right * 4;
                fx[k] = int32_t((at >> 8) & 0xFF);
            }
            for (uint32_t k = pixels; k < lanes; ++k)
                lefts[k] = lefts[pixels - 1], rights[k] = rights[pixels - 1], fx[k] = fx[pixels - 1];
            f.rectPairs = pairs;
            if (f.rectPairs)
                for (uint32_t k = 0; k < ((n + 7) & ~7u); ++k) {
                    if (f.rectRight[k] != f.rectLeft[k]) continue;
                    // One texel: weighted alone, the pair that holds it inside the row.
                    const bool rowEnd = f.rectLeft[k] == (f.width - 1) * 4;
                    f.rectLeft[k] -= rowEnd ? 4 : 0;
                    f.rectFx[k] = rowEnd ? 256 : 0;
                }
        }
    }
    // Source over straight into the target in the same pass.
    const bool blendsOwn = own && f.blend && f.sourceOver && f.writeMask == 0xFFFFFFFFu;
    const uint32_t opaque = f.opaqueTarget ? 0xFF000000u : 0;
    Surface& target = *pipe_->colour[0];
    uint8_t* const bits = heldColour_[0] ? heldColour_[0] : target.bits();
    const size_t pitch = target.pitch();
    const uint32_t room = target.width() - uint32_t(col0);
    uint32_t* const src = f.src.data();
    if (blendsOwn && !alongX && (f.colourConstant || !timesColour)) {
        // Every row blended straight into the target in one colour, its texels read where they
        // lie: the rows as the loop below draws them, a few at a time through rectangleRowsAvx2.
        const uint32_t flat = f.colourConstant ? f.constantColour : 0xFFFFFFFFu;
        const bool modulate = timesColour && flat != 0xFFFFFFFFu;
        auto blendRows = [&](auto kind, auto read, auto& rows, uint32_t count) {
            constexpr T kKind = decltype(kind)::value;
            constexpr RectangleRead kRead = decltype(read)::value;
            if (modulate && f.alphaOne)
                rectangleRowsAvx2<kKind, kRead, true, true>(f, rows, count, n, flat, opaque, room);
            else if (modulate)
                rectangleRowsAvx2<kKind, kRead, true, false>(f, rows, count, n, flat, opaque, room);
            else if (f.alphaOne)
                rectangleRowsAvx2<kKind, kRead, false, true>(f, rows, count, n, flat, opaque, room);
            else
                rectangleRowsAvx2<kKind, kRead, false, false>(f, rows, count, n, flat, opaque, room);
        };
        auto blendKind = [&](auto read, auto& rows, uint32_t count) {
            if (f.texelKind == T::Xrgb)
                blendRows(std::integral_constant<T, T::Xrgb>{}, read, rows, count);
            else if (f.texelKind == T::Rgba)
                blendRows(std::integral_constant<T, T::Rgba>{}, read, rows, count);
            else
                blendRows(std::integral_constant<T, T::Argb>{}, read, rows, count);
        };
        auto blend = [&](auto&& rows, uint32_t count) {
            if (f.rectPairs)
                blendKind(std::integral_constant<RectangleRead, kTexelPairs>{}, rows, count);
            else
                blendKind(std::integral_constant<RectangleRead, kGatheredTexels>{}, rows, count);
        };
        if (first > last) return true;
        // (v steps evenly: the first and last rows' texel rows bound the others'.)
        const int64_t firstV = f.v0 + f.vDy * (first - f.refY), lastV = firstV + f.vDy * (last - first);
        const int64_t vLo = std::min(firstV, lastV) >> 16, vHi = std::max(firstV, lastV) >> 16;
        SteppedRows stepped{f.texels,
                            f.pitch,
                            f.height,
                            f.addressV,
                            firstV,
                            f.vDy,
                            bits + size_t(first) * pitch + size_t(col0) * 4,
                            pitch,
                            vLo >= 0 && vHi + 1 < int64_t(f.height)};
        if (bandCount_ == 1) {
            // Every row from the first to the last is this rasteriser's.
            const uint32_t count = uint32_t(last - first + 1);
            blend(stepped, count);
            passed_ += uint64_t(n) * count;
            return true;
        }
        constexpr uint32_t kRows = 16;
        RectangleRow rows[kRows];
        uint32_t count = 0;
        for (int64_t j = first; j <= last; ++j) {
            const RectangleRow row = stepped.next();
            if (!ownsRow(j)) continue;
            rows[count++] = row;
            passed_ += n;
            if (count == kRows) blend(ListedRows{rows}, count), count = 0;
        }
        if (count) blend(ListedRows{rows}, count);
        return true;
    }
    for (int64_t j = first; j <= last; ++j) {
        if (!ownsRow(j)) continue;
        const int64_t dy = j - f.refY;
        const int64_t v = f.v0 + f.vDy * dy;
        uint8_t* const row = bits + size_t(j) * pitch + size_t(col0) * 4;
        const uint32_t* source = src;
        uint32_t flat = 0xFFFFFFFFu;
        if (f.colourConstant) {
            flat = f.constantColour;
        } else if (timesColour) {
            int64_t c[4];
            for (int ch = 0; ch < 4; ++ch) c[ch] = f.colour0[ch] + f.colourDy[ch] * dy;
            flat = uint32_t(unit8(c[3])) << 24 | uint32_t(unit8(c[0])) << 16 | uint32_t(unit8(c[1])) << 8 | unit8(c[2]);
        }
        const bool modulate = timesColour && flat != 0xFFFFFFFFu;
        if (own) {
            const uint8_t* row0 = f.texels + size_t(address(v >> 16, f.height, f.addressV)) * f.pitch;
            const uint8_t* row1 = f.texels + size_t(address((v >> 16) + 1, f.height, f.addressV)) * f.pitch;
            const uint32_t fy = uint32_t((v >> 8) & 0xFF);
            if (alongX) {
                if (f.texelKind == T::Xrgb)
                    columnsAlongYAvx2<T::Xrgb>(f, row0, row1, fy, firstColumn, columns);
                else if (f.texelKind == T::Rgba)
                    columnsAlongYAvx2<T::Rgba>(f, row0, row1, fy, firstColumn, columns);
                else
                    columnsAlongYAvx2<T::Argb>(f, row0, row1, fy, firstColumn, columns);
                row0 = row1 = reinterpret_cast<const uint8_t*>(f.rectColumns.data());
            }
            auto run = [&](auto kind, auto read) {
                constexpr T kKind = decltype(kind)::value;
                constexpr RectangleRead kRead = decltype(read)::value;
                if (!blendsOwn)
                    rectangleRowAvx2<kKind, kRead, false, false>(f, row0, row1, fy, n, false, flat, opaque, row, room,
                                                                 src);
                else if (modulate && f.alphaOne)
                    rectangleRowAvx2<kKind, kRead, true, true>(f, row0, row1, fy, n, true, flat, opaque, row, room,
                                                               src);
                else if (modulate)
                    rectangleRowAvx2<kKind, kRead, true, false>(f, row0, row1, fy, n, true, flat, opaque, row, room,
                                                                src);
                else if (f.alphaOne)
                    rectangleRowAvx2<kKind, kRead, false, true>(f, row0, row1, fy, n, true, flat, opaque, row, room,
                                                                src);
                else
                    rectangleRowAvx2<kKind, kRead, false, false>(f, row0, row1, fy, n, true, flat, opaque, row, room,
                                                                 src);
            };
            auto runKind = [&](auto read) {
                if (f.texelKind == T::Xrgb)
                    run(std::integral_constant<T, T::Xrgb>{}, read);
                else if (f.texelKind == T::Rgba)
                    run(std::integral_constant<T, T::Rgba>{}, read);
                else
                    run(std::integral_constant<T, T::Argb>{}, read);
            };
            if (alongX)
                runKind(std::integral_constant<RectangleRead, kFilteredColumns>{});
            else if (f.rectPairs)
                runKind(std::integral_constant<RectangleRead, kTexelPairs>{});
            else
                runKind(std::integral_constant<RectangleRead, kGatheredTexels>{});
            if (blendsOwn) {
                passed_ += n;
                continue;
            }
        } else if (alongX) {
            source = f.texelKind == T::Xrgb   ? linearRowAlongX<T::Xrgb>(f, u, du, v, n, src, f.columnLanes)
                     : f.texelKind == T::Rgba ? linearRowAlongX<T::Rgba>(f, u, du, v, n, src, f.columnLanes)
                                              : linearRowAlongX<T::Argb>(f, u, du, v, n, src, f.columnLanes);
        } else if (f.texelKind == T::Xrgb) {
            bilinearRow<T::Xrgb>(f, u, du, v, 0, n, src);
        } else if (f.texelKind == T::Rgba) {
            bilinearRow<T::Rgba>(f, u, du, v, 0, n, src);
        } else {
            bilinearRow<T::Argb>(f, u, du, v, 0, n, src);
        }
        const Modulation modulation{nullptr, _mm_set1_epi32(int32_t(flat))};
        blendStore(f, source, modulate ? &modulation : nullptr, nullptr, n, row);
        passed_ += n;
    }
    return true;
#else
    (void)row0, (void)row1, (void)col0, (void)col1;
    return false;
#endif
}

void Rasterizer::fusedDepth(int32_t y, int32_t x0, int32_t x1) {
    const Fused& f = *fusedState_;
    Surface& ds = *pipe_->depth;
    const bool d24 = ds.format() == Format::D24S8;
    const uint32_t bpp = d24 ? 4 : 2;
    const double sy = double(y) + kSample - f.zY0;
    // Spans of kMaxSpan pixels, each from its own start value, as the general path steps them.
    for (int32_t xs = x0; xs < x1; xs += int32_t(kMaxSpan)) {
        const uint32_t n = uint32_t(std::min<int32_t>(int32_t(kMaxSpan), x1 - xs));
        const double sx = double(xs) + kSample - f.zX0;
        const float z0 = float(f.z.c + f.z.dx * sx + f.z.dy * sy) + f.zBias;
        const float dz = float(f.z.dx);
        uint8_t* px = (heldDepth_ ? heldDepth_ : ds.bits()) + size_t(y) * ds.pitch() + size_t(xs) * bpp;
        auto put = [&](uint8_t* at, uint32_t zq) {
            if (d24) {
                uint32_t word;
                std::memcpy(&word, at, 4);
                word = zq << 8 | (word & 0xff);
                std::memcpy(at, &word, 4);
            } else {
                const uint16_t half = uint16_t(zq);
                std::memcpy(at, &half, 2);
            }
        };
        if (dz == 0.0f) {
            // A depth that does not change along the row: every pixel of the span takes z0's.
            const uint32_t zq = quantiseDepth(z0, d24);
            for (uint32_t k = 0; k < n; ++k, px += bpp) put(px, zq);
            continue;
        }
        for (uint32_t k = 0; k < n; ++k, px += bpp) put(px, quantiseDepth(z0 + dz * float(k), d24));
    }
}

uint32_t Rasterizer::fusedDepthTest(int32_t y, int32_t x0, uint32_t n) {
    Fused& f = *fusedState_;
    Surface& ds = *pipe_->depth;
    const bool d24 = ds.format() == Format::D24S8;
    const double sy = double(y) + kSample - f.zY0, sx = double(x0) + kSample - f.zX0;
    const float z0 = float(f.z.c + f.z.dx * sx + f.z.dy * sy) + f.zBias;
    const float dz = float(f.z.dx);
    uint8_t* live = f.depthLive.data();
    uint32_t count = 0;
    uint32_t from = 0;  // the first pixel the loops below test
    const auto test = [&](auto stored, auto passes) {
        if (dz == 0.0f) {
            const uint32_t zq = quantiseDepth(z0, d24);
            for (uint32_t k = from; k < n; ++k) count += live[k] = passes(zq, stored(k)) ? 1 : 0;
            return;
        }
        // Under less-equal a pixel over the farthest depth passes whatever its own depth.
        const uint32_t farthest = f.depthFunc == Compare::LessEqual ? (d24 ? 0xFFFFFFu : 0xFFFFu) : ~0u;
        for (uint32_t k = from; k < n; ++k) {
            const uint32_t s = stored(k);
            count += live[k] = s == farthest || passes(quantiseDepth(z0 + dz * float(k), d24), s) ? 1 : 0;
        }
    };
#if defined(__SSE2__)
    // Less and less-equal four pixels at a time, each depth quantised as quantiseDepth does (the
    // float clamped, then rounded in double); the rest of the span as below.
    uint32_t done = 0;
    if (f.depthFunc == Compare::LessEqual || f.depthFunc == Compare::Less) {
        const uint8_t* base = (heldDepth_ ? heldDepth_ : ds.bits()) + size_t(y) * ds.pitch() + size_t(x0) * (d24 ? 4 : 2);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128d scale = _mm_set1_pd(d24 ? 16777215.0 : 65535.0), half = _mm_set1_pd(0.5);
        const __m128 start = _mm_set1_ps(z0), step = _mm_set1_ps(dz);
        const bool less = f.depthFunc == Compare::Less;
        if (exactShortcuts() && fusedHasAvx2()) {
            count = depthGroupsAvx2(base, d24, less, z0, dz, n, live);
            done = n;
        }
        __m128 at = _mm_setr_ps(float(done), float(done + 1), float(done + 2), float(done + 3));
        for (; done + 4 <= n; done += 4, at = _mm_add_ps(at, _mm_set1_ps(4.0f))) {
            const __m128 z = dz == 0.0f ? start : _mm_add_ps(start, _mm_mul_ps(step, at));
            const __m128 clamped = _mm_min_ps(_mm_max_ps(z, zero), one);  // NaN -> 0
            const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(clamped), scale), half));
            const __m128i hi =
                _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(clamped, clamped)), scale), half));
            const __m128i zq = _mm_unpacklo_epi64(lo, hi);
            __m128i stored;
            if (d24) {
                stored = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + size_t(done) * 4)), 8);
            } else {
                stored = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + size_t(done) * 2)),
                                            _mm_setzero_si128());
            }
            // Depths below 2^24: signed compares do.
            const __m128i pass = less ? _mm_cmplt_epi32(zq, stored)
                                      : _mm_xor_si128(_mm_cmpgt_epi32(zq, stored), _mm_set1_epi32(-1));
            const uint32_t bits = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(pass)));
            const uint32_t bytes = (bits & 1) | (bits & 2) << 7 | (bits & 4) << 14 | (bits & 8) << 21;
            std::memcpy(live + done, &bytes, 4);
            count += uint32_t(0x4332322132212110ull >> (bits * 4)) & 0xF;  // bits set (no popcnt here)
        }
    }
    from = done;
#endif
    const auto run = [&](auto stored) {
        switch (f.depthFunc) {
            case Compare::LessEqual: test(stored, [](uint32_t z, uint32_t s) { return z <= s; }); break;
            case Compare::Less: test(stored, [](uint32_t z, uint32_t s) { return z < s; }); break;
            default: test(stored, [&](uint32_t z, uint32_t s) { return compare(f.depthFunc, z, s); }); break;
        }
    };
    if (d24) {
        const uint8_t* px = (heldDepth_ ? heldDepth_ : ds.bits()) + size_t(y) * ds.pitch() + size_t(x0) * 4;
        run([px](uint32_t k) { return load32(px + size_t(k) * 4) >> 8; });
    } else {
        const uint8_t* px = (heldDepth_ ? heldDepth_ : ds.bits()) + size_t(y) * ds.pitch() + size_t(x0) * 2;
        run([px](uint32_t k) {
            uint16_t half;
            std::memcpy(&half, px + size_t(k) * 2, 2);
            return uint32_t(half);
        });
    }
    return count;
}

uint64_t Rasterizer::reusedRows() const { return fusedState_->reusedRows; }

// The gamma rows copy only rows their own rasteriser wrote (its memos hold them), so a band of
// rows depends on the rows before it in the same bands alone.
bool Rasterizer::fusedRowsIndependent() const { return true; }

void Rasterizer::setRowBand(uint32_t index, uint32_t count) {
    band_ = index;
    bandCount_ = count ? count : 1;
    // Rows written past the caches are ordered by the thread that wrote them; a split draw's
    // helper stores as usual.
    if (bandCount_ > 1) fusedState_->streamRows = false;
}

void Rasterizer::setRowWindow(int64_t top, int64_t bottom) {
    rowTop_ = top;
    rowBottom_ = bottom;
    windowed_ = true;
    fusedState_->streamRows = false;
}

void Rasterizer::finishPrimitives() {
    finishStanding();
#if defined(__SSE2__)
    // Streamed rows are ordered before whatever reads the target next, on any thread.
    if (fusedState_->streamed) {
        _mm_sfence();
        fusedState_->streamed = false;
    }
#endif
}

bool Rasterizer::lendTexels(int32_t row0, int32_t row1, int32_t col0, int32_t col1) {
#if !defined(__SSE2__)
    return false;
#else
    const PixelPipeline& p = *pipe_;
    const Fused& f = *fusedState_;
    // The texel itself: times white, or raised to a power whose words are the channels.
    const bool white = f.form == Form::Texture ||
                       (f.form == Form::TextureTimesColour && f.colourConstant && f.constantColour == 0xFFFFFFFFu);
    const bool gamma = f.form == Form::TextureGamma && !f.gammaSrgb && f.gammaDirect && f.linear &&
                       gammaRowPath() != GammaRowPath::General;
    if ((!white && !gamma) || f.mipmapped || rowsShared() || f.blend || f.alphaTest || needDepth_ || f.writeMask != 0xFFFFFFFFu ||
        f.texelKind != Fused::Texels::Argb || f.opaqueTarget || !exactShortcuts())
        return false;
    for (uint32_t c = 0; c < 3 && gamma; ++c)
        for (uint32_t b = 0; b < 256; ++b)
            if (f.gammaDirect[c * 256 + b] != b << (8 * c)) return false;
    // One texel a pixel, each pixel at the middle of its own texel.
    if (f.uDx != 65536 || f.uDy != 0 || f.vDx != 0 || f.vDy != 65536) return false;
    Surface* level = p.texture0 ? p.texture0->level(0) : nullptr;
    Surface* target = p.colour[0];
    if (!level || !target || level == target || level->format() != Format::A8R8G8B8 ||
        target->format() != Format::A8R8G8B8 || level->width() != target->width() ||
        level->height() != target->height())
        return false;
    // The whole target, its first pixel on the first texel.
    if (row0 != 0 || col0 != 0 || uint32_t(row1) + 1 != target->height() || uint32_t(col1) + 1 != target->width())
        return false;
    const int64_t middle = f.linear ? 0 : 32768;
    if (f.u0 + f.uDx * (int64_t(col0) - f.refX) != middle || f.v0 + f.vDy * (int64_t(row0) - f.refY) != middle)
        return false;
    if (!target->takeContentOf(*level)) return false;
    passed_ += uint64_t(target->width()) * target->height();
    return true;
#endif
}

#if defined(__SSE2__)
namespace {

// perspectiveSpan's lanes eight pixels at a time (AVX2), each lane computing as the four-lane
// loop there does (the same float and double operations), from pixel 0: a part group at the end
// takes whole lanes too (the scratch has room for them; lanes past the span are not read). The
// pixels done: all of them (rounded up to eight), or the first group whose coordinates leave
// 32 bits begins the rest.
__attribute__((target("avx2"))) uint32_t perspectiveGroupsAvx2(Rasterizer::Fused& f, float q0, float dq, float u0,
                                                               float du, float v0, float dv, const float* c0,
                                                               const float* dc, double width, double height,
                                                               uint32_t n) {
    const __m256 q = _mm256_set1_ps(q0), stepQ = _mm256_set1_ps(dq), one = _mm256_set1_ps(1.0f);
    const __m256 us0 = _mm256_set1_ps(u0), dus = _mm256_set1_ps(du), vs0 = _mm256_set1_ps(v0), dvs = _mm256_set1_ps(dv);
    const __m256 zero = _mm256_setzero_ps(), c255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256d limit = _mm256_set1_pd(70368744177664.0), negLimit = _mm256_set1_pd(-70368744177664.0);
    const __m256d fraction = _mm256_set1_pd(65536.0), halfD = _mm256_set1_pd(0.5), oneD = _mm256_set1_pd(1.0);
    const __m256d within = _mm256_set1_pd(2147483520.0), sign = _mm256_set1_pd(-0.0);
    const __m256d scaleU = _mm256_set1_pd(width), scaleV = _mm256_set1_pd(height);
    __m256 cs[4], ds[4];
    for (int ch = 0; ch < 4; ++ch) cs[ch] = _mm256_set1_ps(c0[ch]), ds[ch] = _mm256_set1_ps(dc[ch]);
    // fixed16(double(x) * scale - 0.5) of four lanes as 64-bit words; false when any leaves 32 bits.
    auto fixed4 = [&](__m128 x, __m256d scale, int64_t* out) __attribute__((always_inline, target("avx2"))) {
        __m256d t = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(x), scale), halfD);
        t = _mm256_min_pd(_mm256_max_pd(t, negLimit), limit);  // NaN -> -limit
        t = _mm256_add_pd(_mm256_mul_pd(t, fraction), halfD);
        const __m256d magnitude = _mm256_andnot_pd(sign, t);
        if (_mm256_movemask_pd(_mm256_cmp_pd(magnitude, within, _CMP_LT_OQ)) != 15) return false;
        __m256d i = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(t));
        // floor: one less where truncation went up (negative fractions)
        i = _mm256_sub_pd(i, _mm256_and_pd(_mm256_cmp_pd(i, t, _CMP_GT_OQ), oneD));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(i)));
        return true;
    };
    uint32_t k = 0;
    __m256 at = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (; k < n; k += 8, at = _mm256_add_ps(at, _mm256_set1_ps(8.0f))) {
        const __m256 w = _mm256_div_ps(one, _mm256_add_ps(q, _mm256_mul_ps(stepQ, at)));
        const __m256 u = _mm256_mul_ps(_mm256_add_ps(us0, _mm256_mul_ps(dus, at)), w);
        const __m256 v = _mm256_mul_ps(_mm256_add_ps(vs0, _mm256_mul_ps(dvs, at)), w);
        if (!fixed4(_mm256_castps256_ps128(u), scaleU, &f.us[k]) || !fixed4(_mm256_extractf128_ps(u, 1), scaleU, &f.us[k + 4]) ||
            !fixed4(_mm256_castps256_ps128(v), scaleV, &f.vs[k]) || !fixed4(_mm256_extractf128_ps(v, 1), scaleV, &f.vs[k + 4]))
            break;
        __m256i word = _mm256_setzero_si256();
        auto channel = [&](int ch) __attribute__((always_inline, target("avx2"))) {
            const __m256 value = _mm256_mul_ps(_mm256_add_ps(cs[ch], _mm256_mul_ps(ds[ch], at)), w);
            const __m256 clamped = _mm256_min_ps(_mm256_max_ps(value, zero), one);
            return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamped, c255), half));
        };
        word = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(channel(0), 16), _mm256_slli_epi32(channel(1), 8)),
                               _mm256_or_si256(channel(2), _mm256_slli_epi32(channel(3), 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(f.colour.data() + k), word);
    }
    return k;
}

}  // namespace
#endif

void Rasterizer::perspectiveSpan(int32_t y, int32_t x0, uint32_t n) {
    Fused& f = *fusedState_;
    const PixelPlanes& planes = *f.planes;
    const double sx = double(x0) + kSample - planes.x0, sy = double(y) + kSample - planes.y0;
    const float q0 = float(planes.q.c + planes.q.dx * sx + planes.q.dy * sy), dq = float(planes.q.dx);
    const Plane* uv = planes.comp[VaryingTexCoord0];
    const Plane* c = planes.comp[VaryingColor0];
    // A varying at pixel k: the plane's value there over w, as the general path steps it.
    auto startOf = [&](const Plane& pl) { return float(pl.c + pl.dx * sx + pl.dy * sy); };
    const double width = f.width, height = f.height;
    static constexpr uint32_t kShift[4] = {16, 8, 0, 24};
    uint32_t k = 0;
#if defined(__SSE2__)
    {
        // Four pixels at a time, each lane computing as the scalar steps below do; coordinates
        // whose fixed-point values leave 32 bits go the scalar way. A part group at the end
        // takes whole lanes too (the scratch has room for them; lanes past the span are not
        // read, and one whose coordinates leave 32 bits sends the rest the scalar way).
        const __m128 q = _mm_set1_ps(q0), stepQ = _mm_set1_ps(dq), oneF = _mm_set1_ps(1.0f);
        const __m128 u0 = _mm_set1_ps(startOf(uv[0])), du = _mm_set1_ps(float(uv[0].dx));
        const __m128 v0 = _mm_set1_ps(startOf(uv[1])), dv = _mm_set1_ps(float(uv[1].dx));
        __m128 c0[4], dc[4];
        for (int ch = 0; ch < 4; ++ch) c0[ch] = _mm_set1_ps(startOf(c[ch])), dc[ch] = _mm_set1_ps(float(c[ch].dx));
        const __m128 zeroF = _mm_setzero_ps(), c255 = _mm_set1_ps(255.0f), halfF = _mm_set1_ps(0.5f);
        const __m128d limit = _mm_set1_pd(70368744177664.0), fraction = _mm_set1_pd(65536.0), halfD = _mm_set1_pd(0.5);
        const __m128d within = _mm_set1_pd(2147483520.0);
        // fixed16(double(x) * scale - 0.5) of two lanes; false when either leaves 32 bits.
        auto fixed2 = [&](__m128 x, __m128d scale, int64_t* out) {
            __m128d t = _mm_sub_pd(_mm_mul_pd(_mm_cvtps_pd(x), scale), halfD);
            t = _mm_min_pd(_mm_max_pd(t, _mm_sub_pd(_mm_setzero_pd(), limit)), limit);  // NaN -> -limit
            t = _mm_add_pd(_mm_mul_pd(t, fraction), halfD);
            const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), t);
            if (_mm_movemask_pd(_mm_cmplt_pd(magnitude, within)) != 3) return false;
            __m128i i = _mm_cvttpd_epi32(t);
            // floor: one less where truncation went up (negative fractions)
            const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(i), t));  // 64-bit lanes
            i = _mm_add_epi32(i, _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0)));
            int32_t words[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words), i);
            out[0] = words[0];
            out[1] = words[1];
            return true;
        };
        const __m128d scaleU = _mm_set1_pd(width), scaleV = _mm_set1_pd(height);
        if (fusedHasAvx2()) {
            float cs[4], ds[4];
            for (int ch = 0; ch < 4; ++ch) cs[ch] = startOf(c[ch]), ds[ch] = float(c[ch].dx);
            k = perspectiveGroupsAvx2(f, q0, dq, startOf(uv[0]), float(uv[0].dx), startOf(uv[1]), float(uv[1].dx), cs,
                                      ds, width, height, n);
        }
        __m128 at = _mm_setr_ps(float(k), float(k + 1), float(k + 2), float(k + 3));
        for (; k < n; k += 4, at = _mm_add_ps(at, _mm_set1_ps(4.0f))) {
            const __m128 w = _mm_div_ps(oneF, _mm_add_ps(q, _mm_mul_ps(stepQ, at)));
            const __m128 u = _mm_mul_ps(_mm_add_ps(u0, _mm_mul_ps(du, at)), w);
            const __m128 v = _mm_mul_ps(_mm_add_ps(v0, _mm_mul_ps(dv, at)), w);
            if (!fixed2(u, scaleU, &f.us[k]) || !fixed2(_mm_movehl_ps(u, u), scaleU, &f.us[k + 2]) ||
                !fixed2(v, scaleV, &f.vs[k]) || !fixed2(_mm_movehl_ps(v, v), scaleV, &f.vs[k + 2]))
                break;
            __m128i word = _mm_setzero_si128();
            for (int ch = 0; ch < 4; ++ch) {
                const __m128 value = _mm_mul_ps(_mm_add_ps(c0[ch], _mm_mul_ps(dc[ch], at)), w);
                const __m128 clamped = _mm_min_ps(_mm_max_ps(value, zeroF), oneF);
                const __m128i byte = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, c255), halfF));
                word = _mm_or_si128(word, _mm_sll_epi32(byte, _mm_cvtsi32_si128(int32_t(kShift[ch]))));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(f.colour.data() + k), word);
        }
    }
#endif
    for (; k < n; ++k) {
        const float w = 1.0f / (q0 + dq * float(k));
        auto varying = [&](const Plane& pl) { return (startOf(pl) + float(pl.dx) * float(k)) * w; };
        f.us[k] = fixed16(double(varying(uv[0])) * width - 0.5);
        f.vs[k] = fixed16(double(varying(uv[1])) * height - 0.5);
        uint32_t word = 0;
        for (int ch = 0; ch < 4; ++ch) {
            const float byte = std::clamp(varying(c[ch]), 0.0f, 1.0f) * 255.0f + 0.5f;
            word |= uint32_t(byte) << kShift[ch];
        }
        f.colour[k] = word;
    }
    bilinearPoints(f, f.us.data(), f.vs.data(), n, f.src.data());
}

#if defined(__SSE2__)
namespace {

// The same eight pixels at a time (AVX2), a part group at the end through the same lanes (its
// words read under a lane mask, the flags past the span left 0); every pixel is tested.
__attribute__((target("avx2"))) uint32_t alphaTestGroupsAvx2(const Rasterizer::Fused& f, const uint32_t* texels,
                                                             const uint32_t* colours, float flatAlpha, uint32_t n,
                                                             uint8_t* live) {
    const uint32_t ref = f.alphaRef;
    const __m256i wantLess = _mm256_set1_epi32(f.alphaLess), wantEqual = _mm256_set1_epi32(f.alphaEqual);
    const __m256i wantGreater = _mm256_set1_epi32(f.alphaGreater);
    const __m256 inv = _mm256_set1_ps(1.0f / 255.0f), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f), flatC = _mm256_set1_ps(flatAlpha);
    const __m256i refs = _mm256_set1_epi32(int32_t(ref));
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; k += 8) {
        const bool part = k + 8 > n;
        const __m256i lanes = part ? lanesBelow(n - k) : _mm256_set1_epi32(-1);
        const __m256i t = part ? _mm256_maskload_epi32(reinterpret_cast<const int*>(texels + k), lanes)
                               : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + k));
        __m256 c = flatC;
        if (colours)
            c = _mm256_mul_ps(
                _mm256_cvtepi32_ps(_mm256_srli_epi32(
                    part ? _mm256_maskload_epi32(reinterpret_cast<const int*>(colours + k), lanes)
                         : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + k)),
                    24)),
                inv);
        __m256 a = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(t, 24)), inv), c);
        a = _mm256_min_ps(_mm256_max_ps(a, zero), one);
        const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(a, scale), half));
        const __m256i pass = _mm256_or_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(refs, q), wantLess),
            _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi32(q, refs), wantEqual),
                            _mm256_and_si256(_mm256_cmpgt_epi32(q, refs), wantGreater)));
        uint64_t flags;
        std::memcpy(&flags, live + k, 8);
        flags &= kFlagBytes[uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(pass, lanes))))];
        std::memcpy(live + k, &flags, 8);
        count += flagSum(flags);
    }
    return count;
}

// The alpha test of fusedLinearLight for the pixels of whole groups of four: each alpha rounded
// as the scalar loop rounds it (the texel's alpha over 255 times the colour's, clamped, times
// 255 plus a half, truncated), in the same float operations, compared with f.alphaRef (at most
// 255: signed lanes do) through f.alphaFunc's masks, and and'ed into the live flags. The live
// pixels it leaves among the pixels it tested, whose count goes to *tested: n where the
// processor has AVX2 (the live flags then lie in a scratch whose length is a multiple of eight),
// else (n & ~3).
uint32_t alphaTestGroups(const Rasterizer::Fused& f, const uint32_t* texels, const uint32_t* colours, float flatAlpha,
                         uint32_t n, uint8_t* live, uint32_t* tested) {
    uint32_t k = 0, count = 0;
    *tested = n & ~3u;
    if (fusedHasAvx2()) {
        *tested = n;
        return alphaTestGroupsAvx2(f, texels, colours, flatAlpha, n, live);
    }
    const uint32_t ref = f.alphaRef;
    const __m128i wantLess = _mm_set1_epi32(f.alphaLess), wantEqual = _mm_set1_epi32(f.alphaEqual);
    const __m128i wantGreater = _mm_set1_epi32(f.alphaGreater);
    const __m128 inv = _mm_set1_ps(1.0f / 255.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), flatC = _mm_set1_ps(flatAlpha);
    const __m128i refs = _mm_set1_epi32(int32_t(ref));
    for (; k + 4 <= n; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + k));
        __m128 c = flatC;
        if (colours)
            c = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + k)), 24)),
                           inv);
        __m128 a = _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(t, 24)), inv), c);
        a = _mm_min_ps(_mm_max_ps(a, zero), one);
        const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, scale), half));
        const __m128i pass =
            _mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(q, refs), wantLess),
                         _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(q, refs), wantEqual),
                                      _mm_and_si128(_mm_cmpgt_epi32(q, refs), wantGreater)));
        uint32_t flags;
        std::memcpy(&flags, live + k, 4);
        flags &= uint32_t(kFlagBytes[uint32_t(_mm_movemask_ps(_mm_castsi128_ps(pass)))]);
        std::memcpy(live + k, &flags, 4);
        count += flagSum(flags);
    }
    return count;
}

}  // namespace
#endif

bool Rasterizer::fusedLinearLight(uint8_t* row, uint32_t n, const uint32_t* texels, const uint32_t* colours,
                                  uint32_t flat, uint32_t depthPassed) {
    const Fused& f = *fusedState_;
    using LB = Fused::LightBlend;
    uint8_t* pixelLive = live_.data();
    const uint8_t* live = nullptr;
    if (f.depthTest && depthPassed < n) {
        std::memcpy(pixelLive, f.depthLive.data(), n);
        live = pixelLive;
    }
    uint32_t written = depthPassed;
    if (f.alphaTest) {
        // The alpha as the general path rounds it for the test: the texel's times the colour's.
        if (!live) std::memset(pixelLive, 1, n);
        live = pixelLive;
        written = 0;
        const float flatAlpha = float(flat >> 24) * (1.0f / 255.0f);
        uint32_t k = 0;
#if defined(__SSE2__)
        if (exactShortcuts() && f.alphaRef <= 255u) {
            written = alphaTestGroups(f, texels, colours, flatAlpha, n, pixelLive, &k);
        }
#endif
        for (; k < n; ++k) {
            const float c = colours ? float(colours[k] >> 24) * (1.0f / 255.0f) : flatAlpha;
            const float a = std::clamp(float(texels[k] >> 24) * (1.0f / 255.0f) * c, 0.0f, 1.0f);
            pixelLive[k] = pixelLive[k] && compare<uint32_t>(f.alphaFunc, uint32_t(a * 255.0f + 0.5f), f.alphaRef);
            written += pixelLive[k];
        }
        if (!written) return false;
    }
#if defined(__SSE2__)
    if (f.lightBlend != LB::Other) {
        const bool opaque = f.opaqueTarget;
        switch (f.lightBlend) {
            case LB::None:
                (opaque ? linearLightRow<LB::None, true> : linearLightRow<LB::None, false>)(texels, colours, flat, live, n, row);
                break;
            case LB::Over:
                (opaque ? linearLightRow<LB::Over, true> : linearLightRow<LB::Over, false>)(texels, colours, flat, live, n, row);
                break;
            case LB::OverAlphaOne:
                (opaque ? linearLightRow<LB::OverAlphaOne, true>
                        : linearLightRow<LB::OverAlphaOne, false>)(texels, colours, flat, live, n, row);
                break;
            default:
                (opaque ? linearLightRow<LB::Add, true> : linearLightRow<LB::Add, false>)(texels, colours, flat, live, n, row);
                break;
        }
        passed_ += written;
        return true;
    }
#endif
    // Blended and written by the general writer, in floats as the general path blends them (the
    // target holds linear colour in bytes: rounding before the blend would lift the darkest
    // tones a step).
    auto* out = reinterpret_cast<float (*)[4]>(colours_.data());
    decodeModulate(texels, colours, flat, n, out);
    if (!live) std::memset(pixelLive, 1, n);  // else live is pixelLive
    writeColourTo(0, row, n);
    passed_ += written;
    return true;
}

void Rasterizer::fusedRow(int32_t y, int32_t x0, int32_t x1) {
#if defined(__SSE2__)
    if (!ownsRow(y)) return;
    Fused& f = *fusedState_;
    if (f.depthWrite && x1 > x0) fusedDepth(y, x0, x1);
    if (f.uniform && !f.depthTest && x1 > x0 && (f.form != Form::TextureTimesColour || f.colourConstant)) {
        Surface& target = *pipe_->colour[0];
        uint8_t* row = (heldColour_[0] ? heldColour_[0] : target.bits()) + size_t(y) * target.pitch();
        int32_t from = x0;
        if (!f.uniformWordValid || f.uniformColour != f.constantColour) {
            f.uniform = false;
            fusedRow(y, x0, x0 + 1);
            f.uniform = true;
            f.uniformWord = load32(row + size_t(x0) * 4);
            f.uniformColour = f.constantColour;
            f.uniformWordValid = true;
            from = x0 + 1;
        }
        if (x1 > from) store::fillWords(row + size_t(from) * 4, size_t(x1 - from), f.uniformWord);
        passed_ += uint32_t(x1 - from);
        return;
    }
    if (x1 > x0 && y + 1 < int32_t(pipe_->colour[0]->height())) {
        // The next row's target (and depth) bytes of this span, asked for while this row is drawn.
        Surface& target = *pipe_->colour[0];
        const uint8_t* next = (heldColour_[0] ? heldColour_[0] : target.bits()) + size_t(y + 1) * target.pitch();
        for (int32_t x = x0; x < x1; x += 16) _mm_prefetch(reinterpret_cast<const char*>(next + size_t(x) * 4), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next + size_t(x1 - 1) * 4), _MM_HINT_T0);
        if (f.depthTest || f.depthWrite) {
            Surface& ds = *pipe_->depth;
            const uint32_t bpp = ds.format() == Format::D24S8 ? 4 : 2;
            const uint8_t* depth = (heldDepth_ ? heldDepth_ : ds.bits()) + size_t(y + 1) * ds.pitch();
            for (int32_t x = x0; x < x1; x += int32_t(64 / bpp))
                _mm_prefetch(reinterpret_cast<const char*>(depth + size_t(x) * bpp), _MM_HINT_T0);
        }
    }
    const int64_t dy = int64_t(y) - f.refY;
    if (f.form == Form::TextureGamma && f.linear && f.uDy == 0 && f.vDx == 0 && !f.blend && !f.alphaTest &&
        !f.depthTest && f.writeMask == 0xFFFFFFFFu && x1 > x0) {
        // Screen-aligned: the whole row at once, straight to the target.
        using T = Fused::Texels;
        const int64_t dx = int64_t(x0) - f.refX;
        const int64_t u = f.u0 + f.uDx * dx, v = f.v0 + f.vDy * dy;
        const uint32_t n = uint32_t(x1 - x0);
        Surface& target = *pipe_->colour[0];
        uint8_t* row = (heldColour_[0] ? heldColour_[0] : target.bits()) + size_t(y) * target.pitch() + size_t(x0) * 4;
        const uint32_t opaque = f.opaqueTarget ? 0xFF000000u : 0;
        if (directRow(f, u, v, n, row, opaque) || boxRow(f, u, v, n, row, opaque) ||
            halvedBoxRow(f, u, v, n, row, opaque)) {
            passed_ += n;
            return;
        }
        const bool done = f.texelKind == T::Xrgb   ? gammaRowAlongX<T::Xrgb>(f, u, v, n, row, opaque)
                          : f.texelKind == T::Rgba ? gammaRowAlongX<T::Rgba>(f, u, v, n, row, opaque)
                                                   : gammaRowAlongX<T::Argb>(f, u, v, n, row, opaque);
        if (done) {
            passed_ += n;
            return;
        }
    }
    for (int32_t xs = x0; xs < x1; xs += int32_t(kMaxSpan)) {
        const uint32_t n = uint32_t(std::min<int32_t>(int32_t(kMaxSpan), x1 - xs));
        const int64_t dx = int64_t(xs) - f.refX;
        uint32_t* src = f.src.data();
        const uint32_t* source = src;  // the span's colours: src, or texels read in place
        Surface& target = *pipe_->colour[0];
        uint8_t* row = (heldColour_[0] ? heldColour_[0] : target.bits()) + size_t(y) * target.pitch() + size_t(xs) * 4;

        // The pixels the depth test leaves, before anything is sampled.
        uint32_t depthPassed = n;
        if (f.depthTest) {
            depthPassed = fusedDepthTest(y, xs, n);
            if (!depthPassed) continue;
        }

        if (f.perspective) {
            perspectiveSpan(y, xs, n);
            fusedLinearLight(row, n, f.src.data(), f.colour.data(), 0, depthPassed);
            continue;
        }

        // COLOR0 per pixel, or flat along the span.
        uint32_t flat = 0xFFFFFFFFu;
        bool isFlat = true;
        if (f.colourConstant) {
            flat = f.constantColour;
        } else if (f.form == Form::Colour || f.form == Form::TextureTimesColour) {
            int64_t c[4];
            for (int ch = 0; ch < 4; ++ch) {
                c[ch] = f.colour0[ch] + f.colourDx[ch] * dx + f.colourDy[ch] * dy;
                isFlat = isFlat && f.colourDx[ch] == 0;
            }
            auto pack = [&](int64_t k) {
                return uint32_t(unit8(c[3] + f.colourDx[3] * k)) << 24 | uint32_t(unit8(c[0] + f.colourDx[0] * k)) << 16 |
                       uint32_t(unit8(c[1] + f.colourDx[1] * k)) << 8 | unit8(c[2] + f.colourDx[2] * k);
            };
            if (isFlat)
                flat = pack(0);
            else
                packColours(c, f.colourDx, n, f.colour.data(), pack);
        }

        if (f.form == Form::Colour) {
            if (isFlat)
                std::fill(src, src + n, flat);
            else
                std::memcpy(src, f.colour.data(), size_t(n) * 4);
        } else {
            const int64_t u = f.u0 + f.uDx * dx + f.uDy * dy, v = f.v0 + f.vDx * dx + f.vDy * dy;
            if (f.form == Form::TextureGamma) {
                // Without blending, masks, the alpha test or the depth test the results go straight
                // to the target.
                const bool direct = !f.blend && !f.alphaTest && !f.depthTest && f.writeMask == 0xFFFFFFFFu;
                uint8_t* out = direct ? row : reinterpret_cast<uint8_t*>(src);
                const uint32_t opaque = direct && f.opaqueTarget ? 0xFF000000u : 0;
                if (f.linear)
                    sampleRowAny<true, true>(f, u, f.uDx, v, f.vDx, n, src, out, opaque, f.columns, f.columnLanes);
                else
                    sampleRowAny<false, true>(f, u, f.uDx, v, f.vDx, n, src, out, opaque, f.columns, f.columnLanes);
                if (direct) {
                    passed_ += n;
                    continue;
                }
            } else {
                source = f.linear ? sampleRowAny<true, false>(f, u, f.uDx, v, f.vDx, n, src, nullptr, 0, f.columns, f.columnLanes)
                                  : sampleRowAny<false, false>(f, u, f.uDx, v, f.vDx, n, src, nullptr, 0, f.columns, f.columnLanes);
                if (f.nextWeight) {
                    // The next level's samples blended in.
                    const Fused::Level level{f.texels, f.pitch, f.width, f.height};
                    const int64_t nu = f.nextU0 + f.nextUDx * dx + f.nextUDy * dy;
                    const int64_t nv = f.nextV0 + f.nextVDx * dx + f.nextVDy * dy;
                    f.use(f.next);
                    const uint32_t* other = sampleRowAny<true, false>(f, nu, f.nextUDx, nv, f.nextVDx, n, f.nextSrc.data(),
                                                                      nullptr, 0, f.columns, f.columnLanes);
                    f.use(level);
                    blendLevels(source, other, f.nextWeight, n, src);
                    source = src;
                }
            }
        }
        // Texture times colour: modulated here when the alpha test needs the result, else while
        // blending.
        const bool modulate = f.form == Form::TextureTimesColour && !(isFlat && flat == 0xFFFFFFFFu);
        const Modulation modulation{isFlat ? nullptr : f.colour.data(), _mm_set1_epi32(int32_t(flat))};
        const Modulation* blendModulation = modulate ? &modulation : nullptr;
        if (f.decodeSrgb) {
            fusedLinearLight(row, n, source, isFlat ? nullptr : f.colour.data(), flat, depthPassed);
            continue;
        }
        if (modulate && f.alphaTest) {
            if (source != src) std::memcpy(src, source, size_t(n) * 4);
            source = src;
            modulateAll(src, f.colour.data(), flat, isFlat, n);
            blendModulation = nullptr;
        }

        const uint8_t* live = nullptr;
        uint32_t count = n;
        if (f.depthTest && depthPassed < n) {
            live = f.depthLive.data();
            count = depthPassed;
        }
        if (f.alphaTest) {
            count = 0;
            for (uint32_t k = 0; k < n; ++k) {
                f.live[k] = (!live || live[k]) &&
                            compare<uint32_t>(f.alphaFunc, load32(reinterpret_cast<const uint8_t*>(source + k)) >> 24, f.alphaRef);
                count += f.live[k];
            }
            live = f.live.data();
        }
        if (!count) continue;
        blendStore(f, source, blendModulation, live, n, row);
        passed_ += count;
    }
#else
    (void)y, (void)x0, (void)x1;
#endif
}

}  // namespace gpu::raster
