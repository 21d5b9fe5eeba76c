#include "os/gpu/gpu_sampler.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu {

using sampler_detail::ChannelTables;
using sampler_detail::FastFormat;
using sampler_detail::Kind;
using sampler_detail::kMaxLevels;
using sampler_detail::LevelView;
using sampler_detail::Resolved;
using sampler_detail::TexelReader;

namespace {

// ---- Channel conversions ---------------------------------------------------------------------

double srgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Tables {
    float raw8[256];  // q itself: 8-bit formats filter unscaled values and divide by 255 at the end
    float linear8[256], srgb8[256];
    float linear6[64], srgb6[64];
    float linear5[32], srgb5[32];
    float linear4[16], srgb4[16];

    Tables() {
        for (uint32_t q = 0; q < 256; ++q) raw8[q] = float(q);
        fill(linear8, srgb8, 255);
        fill(linear6, srgb6, 63);
        fill(linear5, srgb5, 31);
        fill(linear4, srgb4, 15);
    }
    static void fill(float* linear, float* srgb, uint32_t max) {
        for (uint32_t q = 0; q <= max; ++q) {
            linear[q] = float(q) / float(max);
            srgb[q] = float(srgbToLinear(double(q) / double(max)));
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// Colour channel of n bits (not tabled) and signed channels.
inline float unormColour(uint32_t q, uint32_t max, bool srgb) {
    return srgb ? float(srgbToLinear(double(q) / double(max))) : float(q) / float(max);
}
inline float unorm(uint32_t q, uint32_t max) {
    return float(q) / float(max);
}
inline float snorm8(uint8_t q) {
    return std::max(-1.0f, float(int8_t(q)) / 127.0f);
}
inline float snorm16(uint16_t q) {
    return std::max(-1.0f, float(int16_t(q)) / 32767.0f);
}

inline uint16_t load16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline float loadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
inline float loadHalf(const uint8_t* p) {
    return halfToFloat(load16(p));
}

// Four channels in one value; element-wise arithmetic rounds as the scalar operations do.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(Float4 v, float* p) {
    std::memcpy(p, &v, sizeof v);
}

inline void set(float* o, float r, float g, float b, float a) {
    o[0] = r;
    o[1] = g;
    o[2] = b;
    o[3] = a;
}

// ---- Texel readers ---------------------------------------------------------------------------

void readA8R8G8B8(const uint8_t* p, const ChannelTables& t, float* o) {
    set(o, t.colour8[p[2]], t.colour8[p[1]], t.colour8[p[0]], t.linear8[p[3]]);
}
void readRgba8(const uint8_t* p, const ChannelTables& t, float* o) {  // A8B8G8R8 and decoded blocks
    set(o, t.colour8[p[0]], t.colour8[p[1]], t.colour8[p[2]], t.linear8[p[3]]);
}
void readA1R5G5B5(const uint8_t* p, const ChannelTables& t, float* o) {
    const uint32_t v = load16(p);
    set(o, t.colour5[(v >> 10) & 31], t.colour5[(v >> 5) & 31], t.colour5[v & 31],
        v & 0x8000 ? 1.0f : 0.0f);
}
void readX8R8G8B8(const uint8_t* p, const ChannelTables& t, float* o) {
    set(o, t.colour8[p[2]], t.colour8[p[1]], t.colour8[p[0]], t.linear8[255]);
}
void readR5G6B5(const uint8_t* p, const ChannelTables& t, float* o) {
    const uint32_t v = load16(p);
    set(o, t.colour5[v >> 11], t.colour6[(v >> 5) & 63], t.colour5[v & 31], 1.0f);
}
void readX1R5G5B5(const uint8_t* p, const ChannelTables& t, float* o) {
    const uint32_t v = load16(p);
    set(o, t.colour5[(v >> 10) & 31], t.colour5[(v >> 5) & 31], t.colour5[v & 31], 1.0f);
}
void readA4R4G4B4(const uint8_t* p, const ChannelTables& t, float* o) {
    const uint32_t v = load16(p);
    set(o, t.colour4[(v >> 8) & 15], t.colour4[(v >> 4) & 15], t.colour4[v & 15],
        t.linear4[v >> 12]);
}
void readA8(const uint8_t* p, const ChannelTables& t, float* o) {
    set(o, 0.0f, 0.0f, 0.0f, t.linear8[p[0]]);
}
void readL8(const uint8_t* p, const ChannelTables& t, float* o) {
    const float l = t.colour8[p[0]];
    set(o, l, l, l, t.linear8[255]);
}
void readA8L8(const uint8_t* p, const ChannelTables& t, float* o) {
    const float l = t.colour8[p[0]];
    set(o, l, l, l, t.linear8[p[1]]);
}
void readL16(const uint8_t* p, const ChannelTables& t, float* o) {
    const float l = unormColour(load16(p), 65535, t.srgb);
    set(o, l, l, l, 1.0f);
}
void readA2B10G10R10(const uint8_t* p, const ChannelTables& t, float* o) {
    const uint32_t v = load32(p);
    set(o, unormColour(v & 1023, 1023, t.srgb), unormColour((v >> 10) & 1023, 1023, t.srgb),
        unormColour((v >> 20) & 1023, 1023, t.srgb), unorm(v >> 30, 3));
}
void readG16R16(const uint8_t* p, const ChannelTables& t, float* o) {
    set(o, unormColour(load16(p), 65535, t.srgb), unormColour(load16(p + 2), 65535, t.srgb), 1.0f,
        1.0f);
}
void readA16B16G16R16(const uint8_t* p, const ChannelTables& t, float* o) {
    set(o, unormColour(load16(p), 65535, t.srgb), unormColour(load16(p + 2), 65535, t.srgb),
        unormColour(load16(p + 4), 65535, t.srgb), unorm(load16(p + 6), 65535));
}
void readR16F(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, loadHalf(p), 1.0f, 1.0f, 1.0f);
}
void readG16R16F(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, loadHalf(p), loadHalf(p + 2), 1.0f, 1.0f);
}
void readA16B16G16R16F(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, loadHalf(p), loadHalf(p + 2), loadHalf(p + 4), loadHalf(p + 6));
}
void readR32F(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, loadFloat(p), 1.0f, 1.0f, 1.0f);
}
void readG32R32F(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, loadFloat(p), loadFloat(p + 4), 1.0f, 1.0f);
}
void readA32B32G32R32F(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, loadFloat(p), loadFloat(p + 4), loadFloat(p + 8), loadFloat(p + 12));
}
void readQ8W8V8U8(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, snorm8(p[0]), snorm8(p[1]), snorm8(p[2]), snorm8(p[3]));
}
void readV16U16(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, snorm16(load16(p)), snorm16(load16(p + 2)), 1.0f, 1.0f);
}
void readQ16W16V16U16(const uint8_t* p, const ChannelTables&, float* o) {
    set(o, snorm16(load16(p)), snorm16(load16(p + 2)), snorm16(load16(p + 4)),
        snorm16(load16(p + 6)));
}
void readD24S8(const uint8_t* p, const ChannelTables&, float* o) {
    const float d = float(load32(p) >> 8) / 16777215.0f;
    set(o, d, d, d, 1.0f);
}
void readD16(const uint8_t* p, const ChannelTables&, float* o) {
    const float d = unorm(load16(p), 65535);
    set(o, d, d, d, 1.0f);
}
void readNothing(const uint8_t*, const ChannelTables&, float* o) {
    set(o, 0.0f, 0.0f, 0.0f, 1.0f);
}

struct FormatReader {
    Format format;
    TexelReader read;
    FastFormat fast;  // row loop for unscaled 8-bit reads
    bool unscaled8;   // every channel is 8 bits: filtered unscaled unless decoding sRGB
};

constexpr FormatReader kReaders[] = {
    {Format::A8R8G8B8, readA8R8G8B8, FastFormat::A8R8G8B8, true},
    {Format::X8R8G8B8, readX8R8G8B8, FastFormat::X8R8G8B8, true},
    {Format::R5G6B5, readR5G6B5, FastFormat::R5G6B5, false},
    {Format::X1R5G5B5, readX1R5G5B5, FastFormat::X1R5G5B5, false},
    {Format::A1R5G5B5, readA1R5G5B5, FastFormat::A1R5G5B5, false},
    {Format::A4R4G4B4, readA4R4G4B4, FastFormat::A4R4G4B4, false},
    {Format::A8, readA8, FastFormat::A8, true},
    {Format::A2B10G10R10, readA2B10G10R10, FastFormat::Generic, false},
    {Format::A8B8G8R8, readRgba8, FastFormat::Rgba8, true},
    {Format::G16R16, readG16R16, FastFormat::Generic, false},
    {Format::A16B16G16R16, readA16B16G16R16, FastFormat::Generic, false},
    {Format::L8, readL8, FastFormat::L8, true},
    {Format::A8L8, readA8L8, FastFormat::Generic, true},
    {Format::Q8W8V8U8, readQ8W8V8U8, FastFormat::Generic, false},
    {Format::V16U16, readV16U16, FastFormat::Generic, false},
    {Format::D24S8, readD24S8, FastFormat::Generic, false},
    {Format::D16, readD16, FastFormat::Generic, false},
    {Format::L16, readL16, FastFormat::Generic, false},
    {Format::Q16W16V16U16, readQ16W16V16U16, FastFormat::Generic, false},
    {Format::R16F, readR16F, FastFormat::Generic, false},
    {Format::G16R16F, readG16R16F, FastFormat::Generic, false},
    {Format::A16B16G16R16F, readA16B16G16R16F, FastFormat::Generic, false},
    {Format::R32F, readR32F, FastFormat::R32F, false},
    {Format::G32R32F, readG32R32F, FastFormat::Generic, false},
    {Format::A32B32G32R32F, readA32B32G32R32F, FastFormat::Generic, false},
};

// The four bytes at p as unscaled floats, in memory order (the raw8 table without look-ups).
inline Float4 rawBytes(const uint8_t* p) {
#if defined(__SSE2__)
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return Float4(_mm_cvtepi32_ps(wide));
#else
    return Float4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
#endif
}

// Reader types for the sampling templates: the specialised ones inline their conversion.
struct GenericReader {
    static uint32_t bytes(const Resolved& r) { return r.texelBytes; }
    static Float4 read(const Resolved& r, const uint8_t* p) {
        float o[4];
        r.read(p, r.tables, o);
        return load4(o);
    }
};
struct A8R8G8B8Reader {
    static uint32_t bytes(const Resolved&) { return 4; }
    static Float4 read(const Resolved&, const uint8_t* p) {
        return __builtin_shufflevector(rawBytes(p), rawBytes(p), 2, 1, 0, 3);
    }
};
// One-byte texels, unscaled as readA8 and readL8 give them through the raw8 table.
struct A8Reader {
    static uint32_t bytes(const Resolved&) { return 1; }
    static Float4 read(const Resolved&, const uint8_t* p) { return Float4{0.0f, 0.0f, 0.0f, float(p[0])}; }
};
struct L8Reader {
    static uint32_t bytes(const Resolved&) { return 1; }
    static Float4 read(const Resolved&, const uint8_t* p) {
        const float l = float(p[0]);
        return Float4{l, l, l, 255.0f};
    }
};
struct X8R8G8B8Reader {
    static uint32_t bytes(const Resolved&) { return 4; }
    static Float4 read(const Resolved&, const uint8_t* p) {
        Float4 v = __builtin_shufflevector(rawBytes(p), rawBytes(p), 2, 1, 0, 3);
        v[3] = 255.0f;
        return v;
    }
};

using sampler_detail::kA1R5G5B5Packing;
using sampler_detail::kA4R4G4B4Packing;
using sampler_detail::kR5G6B5Packing;
using sampler_detail::kX1R5G5B5Packing;
using sampler_detail::PackedFormat;

template <const PackedFormat& F>
struct Packed16Reader {
    static uint32_t bytes(const Resolved&) { return 2; }
    static Float4 read(const Resolved&, const uint8_t* p) {
        const Float4 divisor = {F.divisor[0], F.divisor[1], F.divisor[2], F.divisor[3]};
#if defined(__SSE2__)
        const __m128i mask = _mm_setr_epi32(F.mask[0], F.mask[1], F.mask[2], F.mask[3]);
        const __m128i preset = _mm_setr_epi32(F.preset[0], F.preset[1], F.preset[2], F.preset[3]);
        const __m128i fields = _mm_or_si128(_mm_and_si128(_mm_set1_epi32(load16(p)), mask), preset);
        return Float4(_mm_cvtepi32_ps(fields)) / divisor;
#else
        const int32_t v = load16(p);
        Float4 fields;
        for (int c = 0; c < 4; ++c) fields[c] = float((v & F.mask[c]) | F.preset[c]);
        return fields / divisor;
#endif
    }
};

struct Rgba8Reader {
    static uint32_t bytes(const Resolved&) { return 4; }
    static Float4 read(const Resolved&, const uint8_t* p) { return rawBytes(p); }
};
// R32F as readR32F gives it (red the stored float, bits as they are; the others 1), made in a
// register rather than stored channel by channel and read back whole.
struct R32FReader {
    static uint32_t bytes(const Resolved&) { return 4; }
    static Float4 read(const Resolved&, const uint8_t* p) {
        float red;
        std::memcpy(&red, p, 4);
        return Float4{red, 1.0f, 1.0f, 1.0f};
    }
};
// Readers whose values are finite and not below 0, so that a blend of weight 0 gives a texel
// back exactly (a sample on a texel's centre may then read the texel alone). Stored floats may
// be infinite or NaN: their readers are left out.
template <class Reader>
constexpr bool kFiniteTexels = !std::is_same_v<Reader, GenericReader> && !std::is_same_v<Reader, R32FReader>;

#if defined(__SSE2__)
// How the bytes of an 8-bit texel become the four channels of its reader: A8R8G8B8 (memory
// b, g, r, a), X8R8G8B8 (the same with alpha 255) and Rgba8 (memory r, g, b, a).
enum class ByteOrder { Bgra, Bgrx, Rgba };

template <class Reader>
constexpr bool kByteReader = std::is_same_v<Reader, A8R8G8B8Reader> || std::is_same_v<Reader, X8R8G8B8Reader> ||
                             std::is_same_v<Reader, Rgba8Reader>;
template <class Reader>
constexpr ByteOrder kByteOrder = std::is_same_v<Reader, A8R8G8B8Reader>   ? ByteOrder::Bgra
                                 : std::is_same_v<Reader, X8R8G8B8Reader> ? ByteOrder::Bgrx
                                                                          : ByteOrder::Rgba;

// Texels (four bytes each) of the low eight bytes of b, as their reader's unscaled float channels
// (two texels, one a 128-bit half).
template <ByteOrder kOrder>
__attribute__((target("avx2"))) inline __m256 byteTexelsAvx2(__m128i b) {
    if constexpr (kOrder != ByteOrder::Rgba)
        b = _mm_shuffle_epi8(b, _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
    __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b));
    if constexpr (kOrder == ByteOrder::Bgrx) v = _mm256_blend_ps(v, _mm256_set1_ps(255.0f), 0x88);
    return v;
}

// Four linear reads of 8-bit texels whose two columns and two rows lie inside the level: p[k]
// the first texel (left column, top row) of read k, the rows pitch bytes apart, fx and fy the
// weights of the right column and the bottom row. Each read blended as linear2D blends it and
// finished (divided by scale unless it is 1), two reads a register: the same operations lane by
// lane, so the same results.
template <ByteOrder kOrder>
__attribute__((target("avx2"))) void linearBytes4Avx2(const uint8_t* const p[4], size_t pitch, const float fx[4],
                                                       const float fy[4], float scale, float (*out)[4]) {
    const __m256 one = _mm256_set1_ps(1.0f), divisor = _mm256_set1_ps(scale);
    for (int k = 0; k < 4; k += 2) {
        // Texels a (left) and b (right) of reads k and k + 1: (a_k, a_k1, b_k, b_k1) a row.
        const __m128i top = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[k])),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[k + 1])));
        const __m128i bottom = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[k] + pitch)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[k + 1] + pitch)));
        const __m256 a0 = byteTexelsAvx2<kOrder>(top), b0 = byteTexelsAvx2<kOrder>(_mm_srli_si128(top, 8));
        const __m256 a1 = byteTexelsAvx2<kOrder>(bottom), b1 = byteTexelsAvx2<kOrder>(_mm_srli_si128(bottom, 8));
        const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(fx[k])), _mm_set1_ps(fx[k + 1]), 1);
        const __m256 g = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(fy[k])), _mm_set1_ps(fy[k + 1]), 1);
        // lerp(a, b, f) = a (1 - f) + b f.
        const __m256 rf = _mm256_sub_ps(one, f), rg = _mm256_sub_ps(one, g);
        const __m256 t = _mm256_add_ps(_mm256_mul_ps(a0, rf), _mm256_mul_ps(b0, f));
        const __m256 d = _mm256_add_ps(_mm256_mul_ps(a1, rf), _mm256_mul_ps(b1, f));
        __m256 v = _mm256_add_ps(_mm256_mul_ps(t, rg), _mm256_mul_ps(d, g));
        if (scale != 1.0f) v = _mm256_div_ps(v, divisor);
        _mm256_storeu_ps(out[k], v);
    }
}

// Texels x .. x + 7 of one row (four bytes each) as their reader's channels, finished (divided
// by scale unless it is 1): the reads of samples on those texels' centres.
template <ByteOrder kOrder>
__attribute__((target("avx2"))) void centreBytes8Avx2(const uint8_t* row, float scale, float (*out)[4]) {
    const __m256 divisor = _mm256_set1_ps(scale);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
    const __m128i pairs[4] = {lo, _mm_srli_si128(lo, 8), hi, _mm_srli_si128(hi, 8)};
    for (int k = 0; k < 4; ++k) {
        __m256 v = byteTexelsAvx2<kOrder>(pairs[k]);
        if (scale != 1.0f) v = _mm256_div_ps(v, divisor);
        _mm256_storeu_ps(out[2 * k], v);
    }
}

// Off: the AVX2 lane forms above are left out (for the tests that pin them to the plain loops).
std::atomic<bool> spanLanesOff{false};

// Eight linear reads along one row pair of 8-bit texels: read k blends columns x[2k] and
// x[2k + 1] (addressed, inside the level) of rows row0 and row1 by fx[k] and fy, as linear2D
// blends them, finished (divided by scale unless it is 1); two reads a register.
template <ByteOrder kOrder>
__attribute__((target("avx2"))) void flatBytes8Avx2(const uint8_t* row0, const uint8_t* row1, const int32_t* x,
                                                    const float* fx, float fy, float scale, float (*out)[4]) {
    const __m256 one = _mm256_set1_ps(1.0f), divisor = _mm256_set1_ps(scale);
    const __m256 g = _mm256_set1_ps(fy), rg = _mm256_sub_ps(one, g);
    auto word = [](const uint8_t* row, int32_t column) {
        int32_t w;
        std::memcpy(&w, row + size_t(uint32_t(column)) * 4, 4);
        return w;
    };
    for (int k = 0; k < 8; k += 2) {
        const int32_t* c = x + 2 * k;  // a_k, b_k, a_k1, b_k1
        // (a_k, a_k1, b_k, b_k1) of each row.
        const __m128i top = _mm_setr_epi32(word(row0, c[0]), word(row0, c[2]), word(row0, c[1]), word(row0, c[3]));
        const __m128i bottom = _mm_setr_epi32(word(row1, c[0]), word(row1, c[2]), word(row1, c[1]), word(row1, c[3]));
        const __m256 a0 = byteTexelsAvx2<kOrder>(top), b0 = byteTexelsAvx2<kOrder>(_mm_srli_si128(top, 8));
        const __m256 a1 = byteTexelsAvx2<kOrder>(bottom), b1 = byteTexelsAvx2<kOrder>(_mm_srli_si128(bottom, 8));
        const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(fx[k])), _mm_set1_ps(fx[k + 1]), 1);
        const __m256 rf = _mm256_sub_ps(one, f);
        const __m256 t = _mm256_add_ps(_mm256_mul_ps(a0, rf), _mm256_mul_ps(b0, f));
        const __m256 d = _mm256_add_ps(_mm256_mul_ps(a1, rf), _mm256_mul_ps(b1, f));
        __m256 v = _mm256_add_ps(_mm256_mul_ps(t, rg), _mm256_mul_ps(d, g));
        if (scale != 1.0f) v = _mm256_div_ps(v, divisor);
        _mm256_storeu_ps(out[k], v);
    }
}

inline bool hasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// ---- Coordinates and addressing --------------------------------------------------------------

inline void split(float x, int32_t& index, float& frac) {
    sampler_detail::splitTexel(x, index, frac);
}
inline int32_t floorIndex(float x) {
    int32_t i;
    float f;
    split(x, i, f);
    return i;
}

using sampler_detail::addressIndex;

inline bool isLinear(TextureFilter f) {
    return uint32_t(f) >= uint32_t(TextureFilter::Linear);
}

// ---- Level selection -------------------------------------------------------------------------

struct LevelChoice {
    bool linear;      // min or mag filter is linear
    uint32_t level0;  // level read (the more detailed one when blending)
    float frac;       // weight of level0 + 1; 0 reads level0 alone
};

LevelChoice chooseLevels(const SamplerState& s, uint32_t count, float lod) {
    const float biased = lod + s.mipLodBias;
    LevelChoice c{isLinear(biased > 0.0f ? s.minFilter : s.magFilter), 0, 0.0f};
    const uint32_t last = count - 1;
    const uint32_t most = std::min(s.maxMipLevel, last);
    if (s.mipFilter == TextureFilter::None) {
        c.level0 = most;
        return c;
    }
    float l = biased;
    if (!(l >= float(most))) l = float(most);  // also NaN and -infinity
    if (l > float(last)) l = float(last);
    if (s.mipFilter == TextureFilter::Point) {
        c.level0 = std::min(uint32_t(l + 0.5f), last);
        return c;
    }
    c.level0 = uint32_t(l);
    if (c.level0 >= last) {
        c.level0 = last;
        return c;
    }
    c.frac = l - float(c.level0);
    return c;
}

// ---- Filtering -------------------------------------------------------------------------------

inline Float4 lerp(Float4 a, Float4 b, float f) {
    return a * (1.0f - f) + b * f;
}

// Filtered values to colours (unscaled 8-bit reads divide by 255; others by 1).
inline Float4 finish(const Resolved& r, Float4 v) {
    return r.scale == 1.0f ? v : v / r.scale;  // v / 1 is v
}

// Texel (x, y) of addressed indices; the border colour where either is -1 (which only border
// addressing gives, so loops without it leave the test out).
template <class Reader, bool Border = true>
inline Float4 texel2D(const Resolved& r, const LevelView& level, int32_t x, int32_t y) {
    if (Border && (x | y) < 0) return load4(r.border);
    return Reader::read(
        r, level.bits + size_t(uint32_t(y)) * level.pitch + size_t(uint32_t(x)) * Reader::bytes(r));
}

template <class Reader, bool Border = true>
inline Float4 point2D(const Resolved& r, const LevelView& level, const TextureAddress* modes,
                      float u, float v) {
    return texel2D<Reader, Border>(
        r, level, addressIndex(floorIndex(u * level.fwidth), level.width, modes[0]),
        addressIndex(floorIndex(v * level.fheight), level.height, modes[1]));
}

template <class Reader, bool Border = true>
inline Float4 linear2D(const Resolved& r, const LevelView& level, const TextureAddress* modes,
                       float u, float v) {
    int32_t x0, y0;
    float fx, fy;
    split(u * level.fwidth - 0.5f, x0, fx);
    split(v * level.fheight - 0.5f, y0, fy);
    const int32_t xa = addressIndex(x0, level.width, modes[0]),
                  xb = addressIndex(x0 + 1, level.width, modes[0]);
    const int32_t ya = addressIndex(y0, level.height, modes[1]),
                  yb = addressIndex(y0 + 1, level.height, modes[1]);
    const Float4 top = lerp(texel2D<Reader, Border>(r, level, xa, ya),
                            texel2D<Reader, Border>(r, level, xb, ya), fx);
    const Float4 bottom = lerp(texel2D<Reader, Border>(r, level, xa, yb),
                               texel2D<Reader, Border>(r, level, xb, yb), fx);
    return lerp(top, bottom, fy);
}

Float4 level2D(const Resolved& r, const LevelView& level, const TextureAddress* modes, bool linear,
               float u, float v) {
    return linear ? linear2D<GenericReader>(r, level, modes, u, v)
                  : point2D<GenericReader>(r, level, modes, u, v);
}

inline Float4 texel3D(const Resolved& r, const LevelView& level, int32_t x, int32_t y, int32_t z) {
    if ((x | y | z) < 0) return load4(r.border);
    const uint8_t* p;
    if (level.volume) {
        p = reinterpret_cast<const uint8_t*>(
            level.volume->slice(uint32_t(z))->decoded() +
            (size_t(uint32_t(y)) * uint32_t(level.width) + uint32_t(x)));
    } else {
        p = level.bits + size_t(uint32_t(z)) * level.slicePitch +
            size_t(uint32_t(y)) * level.pitch + size_t(uint32_t(x)) * r.texelBytes;
    }
    return GenericReader::read(r, p);
}

Float4 level3D(const Resolved& r, const LevelView& level, bool linear, float u, float v, float w) {
    const TextureAddress* modes = r.address;
    if (!linear)
        return texel3D(r, level, addressIndex(floorIndex(u * level.fwidth), level.width, modes[0]),
                       addressIndex(floorIndex(v * level.fheight), level.height, modes[1]),
                       addressIndex(floorIndex(w * level.fdepth), level.depth, modes[2]));
    int32_t x0, y0, z0;
    float fx, fy, fz;
    split(u * level.fwidth - 0.5f, x0, fx);
    split(v * level.fheight - 0.5f, y0, fy);
    split(w * level.fdepth - 0.5f, z0, fz);
    const int32_t x[2] = {addressIndex(x0, level.width, modes[0]),
                          addressIndex(x0 + 1, level.width, modes[0])};
    const int32_t y[2] = {addressIndex(y0, level.height, modes[1]),
                          addressIndex(y0 + 1, level.height, modes[1])};
    const int32_t z[2] = {addressIndex(z0, level.depth, modes[2]),
                          addressIndex(z0 + 1, level.depth, modes[2])};
    Float4 slices[2];
    for (int k = 0; k < 2; ++k) {
        const Float4 top =
            lerp(texel3D(r, level, x[0], y[0], z[k]), texel3D(r, level, x[1], y[0], z[k]), fx);
        const Float4 bottom =
            lerp(texel3D(r, level, x[0], y[1], z[k]), texel3D(r, level, x[1], y[1], z[k]), fx);
        slices[k] = lerp(top, bottom, fy);
    }
    return lerp(slices[0], slices[1], fz);
}

// Face of a direction by its major axis (z before y before x on ties) and the face coordinates.
uint32_t cubeFace(float x, float y, float z, float& u, float& v) {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    uint32_t face;
    float sc, tc, ma;
    if (az >= ax && az >= ay) {
        face = z >= 0.0f ? uint32_t(CubeFace::PositiveZ) : uint32_t(CubeFace::NegativeZ);
        sc = z >= 0.0f ? x : -x;
        tc = -y;
        ma = az;
    } else if (ay >= ax) {
        face = y >= 0.0f ? uint32_t(CubeFace::PositiveY) : uint32_t(CubeFace::NegativeY);
        sc = x;
        tc = y >= 0.0f ? z : -z;
        ma = ay;
    } else {
        face = x >= 0.0f ? uint32_t(CubeFace::PositiveX) : uint32_t(CubeFace::NegativeX);
        sc = x >= 0.0f ? -z : z;
        tc = -y;
        ma = ax;
    }
    if (ma > 0.0f && ma <= 3.4e38f) {
        u = (sc / ma + 1.0f) * 0.5f;
        v = (tc / ma + 1.0f) * 0.5f;
    } else {  // zero, infinite or NaN direction
        u = v = 0.5f;
    }
    return face;
}

constexpr TextureAddress kCubeAddress[3] = {TextureAddress::Clamp, TextureAddress::Clamp,
                                            TextureAddress::Clamp};

// Row loop of one level for a reader and filter.
template <class Reader, bool Linear, bool Border>
void row2D(const Resolved& r, const LevelView& level, float u, float v, float du, float dv,
           uint32_t n, float (*out)[4]) {
    for (uint32_t i = 0; i < n; ++i) {
        const float fi = float(i);
        store4(
            finish(r, Linear
                          ? linear2D<Reader, Border>(r, level, r.address, u + du * fi, v + dv * fi)
                          : point2D<Reader, Border>(r, level, r.address, u + du * fi, v + dv * fi)),
            out[i]);
    }
}

// The columns of a linearly filtered row: per sample its two addressed texel columns and the
// weight of the second, as linear2D splits them. The same for every row of a rectangle (and
// for every line of a picture drawn line by line): kept while the start, the step, the count and
// the level's width and addressing stay the same.
struct LinearColumns {
    uint32_t u = 0, du = 0, n = 0, fwidth = 0;
    int32_t width = -1;
    TextureAddress mode{};
    std::vector<int32_t> x;  // per sample: the left and the right column
    std::vector<float> fx;
};

const LinearColumns& linearColumns(const LevelView& level, TextureAddress mode, float u, float du, uint32_t n) {
    // A row's spans each have their own (a program reading a row in runs of 64 pixels, a run
    // each: 20 runs across a picture 1280 wide).
    static thread_local LinearColumns kept[32];
    static thread_local uint32_t next = 0;
    // Sample i's columns depend on u, du and i alone: a longer row from the same start holds a
    // shorter one's columns first (the spans of a triangle's edge start alike, their lengths
    // differ row by row).
    auto sameStart = [&](const LinearColumns& c) {
        return c.u == std::bit_cast<uint32_t>(u) && c.du == std::bit_cast<uint32_t>(du) &&
               c.fwidth == std::bit_cast<uint32_t>(level.fwidth) && c.width == level.width && c.mode == mode;
    };
    LinearColumns* shorter = nullptr;
    for (LinearColumns& c : kept) {
        if (!sameStart(c)) continue;
        if (c.n >= n) return c;
        shorter = &c;
    }
    LinearColumns* slot = shorter;
    if (!slot) {
        slot = &kept[next];
        next = (next + 1) % std::size(kept);
    }
    LinearColumns& cols = *slot;
    cols.u = std::bit_cast<uint32_t>(u);
    cols.du = std::bit_cast<uint32_t>(du);
    cols.n = n;
    cols.fwidth = std::bit_cast<uint32_t>(level.fwidth);
    cols.width = level.width;
    cols.mode = mode;
    cols.x.resize(size_t(n) * 2);
    cols.fx.resize(n);
    auto scalar = [&](uint32_t i) {
        int32_t x0;
        split((u + du * float(i)) * level.fwidth - 0.5f, x0, cols.fx[i]);
        cols.x[2 * i] = addressIndex(x0, level.width, mode);
        cols.x[2 * i + 1] = addressIndex(x0 + 1, level.width, mode);
    };
    uint32_t i = 0;
#if defined(__SSE2__)
    // Four samples side by side, each lane rounding as the scalar steps below do; a group with a
    // lane outside splitTexel's plain range or a column outside the level goes the scalar way.
    {
        constexpr float kPlain = 1073741824.0f;  // splitTexel's limit
        const __m128 start = _mm_set1_ps(u), step = _mm_set1_ps(du), scale = _mm_set1_ps(level.fwidth);
        const __m128 half = _mm_set1_ps(0.5f), lo = _mm_set1_ps(-kPlain), hi = _mm_set1_ps(kPlain);
        const __m128i last = _mm_set1_epi32(level.width - 1), one = _mm_set1_epi32(1);
        for (; i + 4 <= n; i += 4) {
            const __m128 fi = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(int32_t(i)), _mm_setr_epi32(0, 1, 2, 3)));
            const __m128 x = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(start, _mm_mul_ps(step, fi)), scale), half);
            if (_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(x, lo), _mm_cmple_ps(x, hi))) != 0xF) {
                for (uint32_t k = 0; k < 4; ++k) scalar(i + k);
                continue;
            }
            __m128i x0 = _mm_cvttps_epi32(x);
            x0 = _mm_add_epi32(x0, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(x0), x)));
            const __m128i x1 = _mm_add_epi32(x0, one);
            // Both columns inside [0, width - 1]: addressIndex leaves them as they are.
            const __m128i outside = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(x0, _mm_setzero_si128()),
                                                              _mm_cmpgt_epi32(x1, last)),
                                                 _mm_cmpgt_epi32(x0, last));
            if (_mm_movemask_epi8(outside) != 0) {
                for (uint32_t k = 0; k < 4; ++k) scalar(i + k);
                continue;
            }
            _mm_storeu_ps(&cols.fx[i], _mm_sub_ps(x, _mm_cvtepi32_ps(x0)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&cols.x[2 * i]), _mm_unpacklo_epi32(x0, x1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&cols.x[2 * i + 4]), _mm_unpackhi_epi32(x0, x1));
        }
    }
#endif
    for (; i < n; ++i) scalar(i);
    return cols;
}

#if defined(__SSE2__)
// Whether samples i .. i + 7 of a row's columns fall on the centres of eight texels in a row.
inline bool centreRun8(const LinearColumns& cols, uint32_t i) {
    const int32_t x = cols.x[2 * i];
    for (uint32_t k = 0; k < 8; ++k)
        if (cols.fx[i + k] != 0.0f || cols.x[2 * (i + k)] != x + int32_t(k)) return false;
    return true;
}
#endif

// Row loop for dv == 0: the rows read and their weight are worked out once, with the same
// arithmetic as point2D and linear2D, so the results are the same.
template <class Reader, bool Linear, bool Border>
void flatRow2D(const Resolved& r, const LevelView& level, float u, float v, float du, uint32_t n,
               float (*out)[4]) {
    const uint32_t bytes = Reader::bytes(r);
    const Float4 border = load4(r.border);
    auto rowAt = [&](int32_t y) {
        return y < 0 ? nullptr : level.bits + size_t(uint32_t(y)) * level.pitch;
    };
    auto texel = [&](const uint8_t* row, int32_t x) {
        return !Border || (row && x >= 0) ? Reader::read(r, row + size_t(uint32_t(x)) * bytes)
                                          : border;
    };
    if (!Linear) {
        const uint8_t* row =
            rowAt(addressIndex(floorIndex(v * level.fheight), level.height, r.address[1]));
        for (uint32_t i = 0; i < n; ++i) {
            const float x = (u + du * float(i)) * level.fwidth;
            store4(finish(r, texel(row, addressIndex(floorIndex(x), level.width, r.address[0]))),
                   out[i]);
        }
        return;
    }
    int32_t y0;
    float fy;
    split(v * level.fheight - 0.5f, y0, fy);
    const uint8_t* row0 = rowAt(addressIndex(y0, level.height, r.address[1]));
    const uint8_t* row1 = rowAt(addressIndex(y0 + 1, level.height, r.address[1]));
    // Samples on a texel centre read that texel: the blends with weight 0 give it back exactly
    // for the specialised readers (their values are finite and not below 0).
    const bool centreRow = kFiniteTexels<Reader> && fy == 0.0f;
    const LinearColumns& cols = linearColumns(level, r.address[0], u, du, n);
    // The texels of the last two columns read (a sample often shares a column with the one
    // before: the next one's left, or both when magnifying).
    int32_t heldX[2] = {-2, -2};  // -1 is the border's column
    Float4 held[2][2]{};          // [column][row]
    auto column = [&](int32_t x, Float4& t0, Float4& t1) {
        for (int k = 0; k < 2; ++k)
            if (heldX[k] == x) {
                t0 = held[k][0];
                t1 = held[k][1];
                return;
            }
        t0 = texel(row0, x);
        t1 = texel(row1, x);
    };
#if defined(__SSE2__)
    // 8-bit texels with AVX2, eight samples at a time: on the centres of eight texels in a row
    // read at once, else blended at once (a weight of 0 gives a texel back exactly, as the
    // centre's read gives it); the samples after the last eight as below.
    uint32_t first = 0;
    if constexpr (kByteReader<Reader>) {
        if (!Border && hasAvx2() && !spanLanesOff.load(std::memory_order_relaxed)) {
            for (; first + 8 <= n; first += 8) {
                if (centreRow && centreRun8(cols, first))
                    centreBytes8Avx2<kByteOrder<Reader>>(row0 + size_t(uint32_t(cols.x[2 * first])) * 4, r.scale,
                                                         out + first);
                else
                    flatBytes8Avx2<kByteOrder<Reader>>(row0, row1, &cols.x[2 * first], &cols.fx[first], fy, r.scale,
                                                       out + first);
            }
        }
    }
#else
    const uint32_t first = 0;
#endif
    for (uint32_t i = first; i < n; ++i) {
        const int32_t xa = cols.x[2 * i], xb = cols.x[2 * i + 1];
        const float fx = cols.fx[i];
        if (centreRow && fx == 0.0f) {
            store4(finish(r, texel(row0, xa)), out[i]);
            continue;
        }
        Float4 a0, a1, b0, b1;
        column(xa, a0, a1);
        column(xb, b0, b1);
        heldX[0] = xa, heldX[1] = xb;
        held[0][0] = a0, held[0][1] = a1, held[1][0] = b0, held[1][1] = b1;
        const Float4 top = lerp(a0, b0, fx);
        const Float4 bottom = lerp(a1, b1, fx);
        store4(finish(r, lerp(top, bottom, fy)), out[i]);
    }
}

template <class Reader, bool Border>
void row2D(const Resolved& r, const LevelView& level, bool linear, float u, float v, float du,
           float dv, uint32_t n, float (*out)[4]) {
    if (dv == 0.0f) {
        if (linear)
            flatRow2D<Reader, true, Border>(r, level, u, v + dv, du, n, out);
        else
            flatRow2D<Reader, false, Border>(r, level, u, v + dv, du, n, out);
    } else if (linear) {
        row2D<Reader, true, Border>(r, level, u, v, du, dv, n, out);
    } else {
        row2D<Reader, false, Border>(r, level, u, v, du, dv, n, out);
    }
}

template <class Reader>
void row2D(const Resolved& r, const LevelView& level, bool linear, float u, float v, float du,
           float dv, uint32_t n, float (*out)[4]) {
    if (r.address[0] == TextureAddress::Border || r.address[1] == TextureAddress::Border)
        row2D<Reader, true>(r, level, linear, u, v, du, dv, n, out);
    else
        row2D<Reader, false>(r, level, linear, u, v, du, dv, n, out);
}

LevelView viewOf(const Surface& s) {
    LevelView view;
    // The device settles the levels before it draws.
    view.bits = s.decoded() ? reinterpret_cast<const uint8_t*>(s.decoded()) : s.storage();
    view.pitch = s.decoded() ? s.width() * 4 : s.pitch();
    view.width = int32_t(s.width());
    view.height = int32_t(s.height());
    view.depth = 1;
    view.fwidth = float(s.width());
    view.fheight = float(s.height());
    view.fdepth = 1.0f;
    return view;
}

}  // namespace

// ---- Binding ---------------------------------------------------------------------------------

void Sampler::resolveCommon(Format format) {
    const Tables& t = tables();
    const bool srgb = state_.srgbTexture;
    const FormatReader* reader = nullptr;
    for (const FormatReader& candidate : kReaders)
        if (candidate.format == format) reader = &candidate;
    const bool block = isBlockFormat(format);
    const bool unscaled = !srgb && (block || (reader && reader->unscaled8));
    r_.tables = ChannelTables{unscaled ? t.raw8
                              : srgb   ? t.srgb8
                                       : t.linear8,
                              srgb ? t.srgb6 : t.linear6,
                              srgb ? t.srgb5 : t.linear5,
                              srgb ? t.srgb4 : t.linear4,
                              unscaled ? t.raw8 : t.linear8,
                              t.linear4,
                              srgb};
    r_.scale = unscaled ? 255.0f : 1.0f;
    if (block) {
        r_.read = readRgba8;
        r_.fast = FastFormat::Rgba8;
        r_.texelBytes = 4;
    } else if (reader) {
        r_.read = reader->read;
        r_.fast = reader->fast;
        r_.texelBytes = formatInfo(format)->bytesPerPixel;
    } else {
        r_.read = readNothing;
        r_.fast = FastFormat::Generic;
        r_.texelBytes = 0;
    }
    // The specialised loops read without sRGB decoding (8-bit ones unscaled).
    if (srgb) r_.fast = FastFormat::Generic;
    r_.address[0] = state_.addressU;
    r_.address[1] = state_.addressV;
    r_.address[2] = state_.addressW;
    // In the units the filter works in, so that dividing by the scale gives the colour / 255.
    const Rgba8 border = rgbaFromArgb(state_.borderColor);
    const float* units = unscaled ? t.raw8 : t.linear8;
    set(r_.border, units[border.r], units[border.g], units[border.b], units[border.a]);
}

void Sampler::bind(const Texture2D* texture, const SamplerState& state) {
    unbind();
    state_ = state;
    if (!texture) return;
    texture2D_ = texture;
    r_.kind = Kind::Texture2D;
    resolveCommon(texture->format());
    r_.levelCount = std::min(texture->levelCount(), kMaxLevels);
    for (uint32_t l = 0; l < r_.levelCount; ++l) r_.levels[l] = viewOf(*texture->level(l));
    r_.size0[0] = float(texture->width());
    r_.size0[1] = float(texture->height());
    r_.size0[2] = 1.0f;
}

void Sampler::bind(const CubeTexture* texture, const SamplerState& state) {
    unbind();
    state_ = state;
    if (!texture) return;
    cube_ = texture;
    r_.kind = Kind::Cube;
    resolveCommon(texture->format());
    r_.levelCount = std::min(texture->levelCount(), kMaxLevels);
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < r_.levelCount; ++l)
            r_.levels[f * r_.levelCount + l] = viewOf(*texture->face(CubeFace(f), l));
    const float edge = float(texture->edge());
    r_.size0[0] = r_.size0[1] = r_.size0[2] = edge;
}

void Sampler::bind(const VolumeTexture* texture, const SamplerState& state) {
    unbind();
    state_ = state;
    if (!texture) return;
    volume_ = texture;
    r_.kind = Kind::Volume;
    resolveCommon(texture->format());
    r_.levelCount = std::min(texture->levelCount(), kMaxLevels);
    const bool block = isBlockFormat(texture->format());
    for (uint32_t l = 0; l < r_.levelCount; ++l) {
        const Volume& volume = *texture->level(l);
        LevelView& view = r_.levels[l];
        view.bits = block ? nullptr : volume.slice(0)->bits();
        view.volume = block ? &volume : nullptr;
        view.pitch = volume.rowPitch();
        view.slicePitch = volume.slicePitch();
        view.width = int32_t(volume.width());
        view.height = int32_t(volume.height());
        view.depth = int32_t(volume.depth());
        view.fwidth = float(volume.width());
        view.fheight = float(volume.height());
        view.fdepth = float(volume.depth());
    }
    r_.size0[0] = float(texture->width());
    r_.size0[1] = float(texture->height());
    r_.size0[2] = float(texture->depth());
}

void Sampler::unbind() {
    texture2D_ = nullptr;
    cube_ = nullptr;
    volume_ = nullptr;
    // The rest is rewritten by the next bind; level views beyond the count are not read.
    r_.kind = Kind::None;
    r_.levelCount = 0;
}

void Sampler::refreshLevels() {
    if (texture2D_)
        for (uint32_t l = 0; l < r_.levelCount; ++l) r_.levels[l].bits = viewOf(*texture2D_->level(l)).bits;
    else if (cube_)
        for (uint32_t f = 0; f < 6; ++f)
            for (uint32_t l = 0; l < r_.levelCount; ++l)
                r_.levels[f * r_.levelCount + l].bits = viewOf(*cube_->face(CubeFace(f), l)).bits;
}

bool Sampler::isBound() const {
    return r_.kind != Kind::None;
}

// ---- Sampling --------------------------------------------------------------------------------

float Sampler::lodFromDerivatives(const float ddx[3], const float ddy[3]) const {
    if (r_.kind == Kind::None) return 0.0f;
    const uint32_t axes = r_.kind == Kind::Texture2D ? 2 : 3;
    float lx = 0.0f, ly = 0.0f;
    for (uint32_t i = 0; i < axes; ++i) {
        const float scale = r_.kind == Kind::Cube ? r_.size0[i] * 0.5f : r_.size0[i];
        const float x = ddx[i] * scale, y = ddy[i] * scale;
        lx += x * x;
        ly += y * y;
    }
    return 0.5f * std::log2(std::max(lx, ly));
}

Sampler::Levels Sampler::levelsAt(float lod) const {
    if (r_.kind == Kind::None) return {false, 0, 0.0f};
    const LevelChoice c = chooseLevels(state_, r_.levelCount, lod);
    return {c.linear, c.level0, c.frac};
}

void Sampler::sample2D(float u, float v, float lod, float out[4]) const {
    if (r_.kind != Kind::Texture2D) return set(out, 0.0f, 0.0f, 0.0f, 1.0f);
    const LevelChoice c = chooseLevels(state_, r_.levelCount, lod);
    Float4 result = level2D(r_, r_.levels[c.level0], r_.address, c.linear, u, v);
    if (c.frac != 0.0f)
        result =
            lerp(result, level2D(r_, r_.levels[c.level0 + 1], r_.address, c.linear, u, v), c.frac);
    store4(finish(r_, result), out);
}

namespace {

// sample2D's reads of one level at each of n coordinates.
template <class Reader, bool Linear, bool Border>
void span2D(const Resolved& r, const LevelView& level, const float (*tc)[4], uint32_t n, float (*out)[4]) {
    uint32_t i = 0;
#if defined(__SSE2__)
    if constexpr (Linear && !std::is_same_v<Reader, GenericReader>) {
        // Four samples' texel indices and weights side by side, each lane rounding as
        // linear2D's split does; where all four pairs of columns and rows lie inside the level
        // (addressing leaves them as they are) the texels are read and blended as linear2D
        // blends them, else the group goes through linear2D.
        constexpr float kPlain = 1073741824.0f;  // splitTexel's limit
        const __m128 sx = _mm_set1_ps(level.fwidth), sy = _mm_set1_ps(level.fheight);
        const __m128 half = _mm_set1_ps(0.5f), lo = _mm_set1_ps(-kPlain), hi = _mm_set1_ps(kPlain);
        const __m128i lastX = _mm_set1_epi32(level.width - 2), lastY = _mm_set1_epi32(level.height - 2);
        const __m128i zero = _mm_setzero_si128();
        auto plain = [&](__m128 x) { return _mm_and_ps(_mm_cmpgt_ps(x, lo), _mm_cmple_ps(x, hi)); };
        auto floorOf = [](__m128 x) {
            const __m128i t = _mm_cvttps_epi32(x);
            return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), x)));
        };
        const uint32_t bytes = Reader::bytes(r);
        // 8-bit texels blended four reads at a time with AVX2 (the same operations).
        const bool fastBytes = kByteReader<Reader> && hasAvx2() && !spanLanesOff.load(std::memory_order_relaxed);
        for (; i + 4 <= n; i += 4) {
            const __m128 u = _mm_setr_ps(tc[i][0], tc[i + 1][0], tc[i + 2][0], tc[i + 3][0]);
            const __m128 v = _mm_setr_ps(tc[i][1], tc[i + 1][1], tc[i + 2][1], tc[i + 3][1]);
            const __m128 x = _mm_sub_ps(_mm_mul_ps(u, sx), half), y = _mm_sub_ps(_mm_mul_ps(v, sy), half);
            if (_mm_movemask_ps(_mm_and_ps(plain(x), plain(y))) != 0xF) {
                for (uint32_t k = i; k < i + 4; ++k)
                    store4(finish(r, linear2D<Reader, Border>(r, level, r.address, tc[k][0], tc[k][1])), out[k]);
                continue;
            }
            const __m128i x0 = floorOf(x), y0 = floorOf(y);
            // x0 in [0, width - 2] and y0 in [0, height - 2]: both columns and both rows inside.
            const __m128i outside = _mm_or_si128(
                _mm_or_si128(_mm_cmplt_epi32(x0, zero), _mm_cmpgt_epi32(x0, lastX)),
                _mm_or_si128(_mm_cmplt_epi32(y0, zero), _mm_cmpgt_epi32(y0, lastY)));
            if (_mm_movemask_epi8(outside) != 0) {
                for (uint32_t k = i; k < i + 4; ++k)
                    store4(finish(r, linear2D<Reader, Border>(r, level, r.address, tc[k][0], tc[k][1])), out[k]);
                continue;
            }
            alignas(16) int32_t xs[4], ys[4];
            alignas(16) float fxs[4], fys[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(xs), x0);
            _mm_store_si128(reinterpret_cast<__m128i*>(ys), y0);
            _mm_store_ps(fxs, _mm_sub_ps(x, _mm_cvtepi32_ps(x0)));
            _mm_store_ps(fys, _mm_sub_ps(y, _mm_cvtepi32_ps(y0)));
            if (kByteReader<Reader> && fastBytes) {
                const uint8_t* p[4];
                for (uint32_t k = 0; k < 4; ++k)
                    p[k] = level.bits + size_t(uint32_t(ys[k])) * level.pitch + size_t(uint32_t(xs[k])) * 4;
                linearBytes4Avx2<kByteOrder<Reader>>(p, level.pitch, fxs, fys, r.scale, out + i);
                continue;
            }
            for (uint32_t k = 0; k < 4; ++k) {
                const uint8_t* p0 = level.bits + size_t(uint32_t(ys[k])) * level.pitch + size_t(uint32_t(xs[k])) * bytes;
                const uint8_t* p1 = p0 + level.pitch;
                const Float4 top = lerp(Reader::read(r, p0), Reader::read(r, p0 + bytes), fxs[k]);
                const Float4 bottom = lerp(Reader::read(r, p1), Reader::read(r, p1 + bytes), fxs[k]);
                store4(finish(r, lerp(top, bottom, fys[k])), out[i + k]);
            }
        }
    }
#endif
    for (; i < n; ++i)
        store4(finish(r, Linear ? linear2D<Reader, Border>(r, level, r.address, tc[i][0], tc[i][1])
                                : point2D<Reader, Border>(r, level, r.address, tc[i][0], tc[i][1])),
               out[i]);
}

template <class Reader>
void span2D(const Resolved& r, const LevelView& level, bool linear, const float (*tc)[4], uint32_t n,
            float (*out)[4]) {
    const bool border = r.address[0] == TextureAddress::Border || r.address[1] == TextureAddress::Border;
    if (linear)
        border ? span2D<Reader, true, true>(r, level, tc, n, out) : span2D<Reader, true, false>(r, level, tc, n, out);
    else
        border ? span2D<Reader, false, true>(r, level, tc, n, out) : span2D<Reader, false, false>(r, level, tc, n, out);
}

}  // namespace

void Sampler::sampleSpan2D(const float (*tc)[4], uint32_t n, float lod, float (*out)[4]) const {
    if (r_.kind != Kind::Texture2D) {
        for (uint32_t i = 0; i < n; ++i) set(out[i], 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const LevelChoice c = chooseLevels(state_, r_.levelCount, lod);
    if (c.frac != 0.0f) {  // two levels blended
        for (uint32_t i = 0; i < n; ++i) sample2D(tc[i][0], tc[i][1], lod, out[i]);
        return;
    }
    const LevelView& level = r_.levels[c.level0];
    switch (r_.fast) {
        case FastFormat::A8R8G8B8: return span2D<A8R8G8B8Reader>(r_, level, c.linear, tc, n, out);
        case FastFormat::X8R8G8B8: return span2D<X8R8G8B8Reader>(r_, level, c.linear, tc, n, out);
        case FastFormat::Rgba8: return span2D<Rgba8Reader>(r_, level, c.linear, tc, n, out);
        default: return span2D<GenericReader>(r_, level, c.linear, tc, n, out);
    }
}

void Sampler::sampleCube(float x, float y, float z, float lod, float out[4]) const {
    if (r_.kind != Kind::Cube) return set(out, 0.0f, 0.0f, 0.0f, 1.0f);
    float u, v;
    const uint32_t face = cubeFace(x, y, z, u, v);
    const LevelView* levels = r_.levels + face * r_.levelCount;
    const LevelChoice c = chooseLevels(state_, r_.levelCount, lod);
    Float4 result = level2D(r_, levels[c.level0], kCubeAddress, c.linear, u, v);
    if (c.frac != 0.0f)
        result =
            lerp(result, level2D(r_, levels[c.level0 + 1], kCubeAddress, c.linear, u, v), c.frac);
    store4(finish(r_, result), out);
}

void Sampler::sampleVolume(float u, float v, float w, float lod, float out[4]) const {
    if (r_.kind != Kind::Volume) return set(out, 0.0f, 0.0f, 0.0f, 1.0f);
    const LevelChoice c = chooseLevels(state_, r_.levelCount, lod);
    Float4 result = level3D(r_, r_.levels[c.level0], c.linear, u, v, w);
    if (c.frac != 0.0f)
        result = lerp(result, level3D(r_, r_.levels[c.level0 + 1], c.linear, u, v, w), c.frac);
    store4(finish(r_, result), out);
}

const uint8_t* Sampler::plainArgbLevel0(size_t* pitch, bool* xrgb) const {
    if (r_.kind != Kind::Texture2D || r_.levelCount == 0 || state_.srgbTexture) return nullptr;
    if (r_.fast != FastFormat::A8R8G8B8 && r_.fast != FastFormat::X8R8G8B8) return nullptr;
    const LevelView& level = r_.levels[0];
    *pitch = level.pitch;
    *xrgb = r_.fast == FastFormat::X8R8G8B8;
    return level.bits;
}

const uint8_t* Sampler::plainArgbVolumeLevel0(size_t* pitch, size_t* slicePitch, bool* xrgb) const {
    if (r_.kind != Kind::Volume || r_.levelCount == 0 || state_.srgbTexture) return nullptr;
    if (r_.fast != FastFormat::A8R8G8B8 && r_.fast != FastFormat::X8R8G8B8) return nullptr;
    const LevelView& level = r_.levels[0];
    if (!level.bits) return nullptr;
    *pitch = level.pitch;
    *slicePitch = level.slicePitch;
    *xrgb = r_.fast == FastFormat::X8R8G8B8;
    return level.bits;
}

const uint8_t* Sampler::plainA2B10G10R10Level0(size_t* pitch) const {
    if (r_.kind != Kind::Texture2D || r_.levelCount == 0 || state_.srgbTexture || !texture2D_) return nullptr;
    const Surface* level = texture2D_->level(0);
    if (!level || level->format() != Format::A2B10G10R10 || r_.read != readA2B10G10R10) return nullptr;
    *pitch = r_.levels[0].pitch;
    return r_.levels[0].bits;
}

const uint8_t* Sampler::plainR32FLevel0(size_t* pitch) const {
    if (r_.kind != Kind::Texture2D || r_.levelCount == 0 || !texture2D_) return nullptr;
    const Surface* level = texture2D_->level(0);
    if (!level || level->format() != Format::R32F || r_.read != readR32F) return nullptr;
    *pitch = r_.levels[0].pitch;
    return r_.levels[0].bits;
}

const uint8_t* Sampler::pointLevel0(size_t* pitch, size_t* rowBytes) const {
    if (r_.kind != Kind::Texture2D || r_.levelCount == 0 || r_.texelBytes == 0) return nullptr;
    const LevelChoice c = chooseLevels(state_, r_.levelCount, 0.0f);
    if (c.frac != 0.0f || c.linear || c.level0 != 0) return nullptr;
    const LevelView& level = r_.levels[0];
    if (!level.bits) return nullptr;
    *pitch = level.pitch;
    *rowBytes = size_t(level.width) * r_.texelBytes;
    return level.bits;
}

bool Sampler::rowSource(float v, float lod, RowSource& out) const {
    if (r_.kind != Kind::Texture2D || r_.levelCount == 0 || r_.texelBytes == 0) return false;
    const LevelChoice c = chooseLevels(state_, r_.levelCount, lod);
    const LevelChoice row = chooseLevels(state_, r_.levelCount, 0.0f);
    if (c.frac != 0.0f || row.frac != 0.0f || c.level0 != row.level0 || c.linear != row.linear) return false;
    const LevelView& level = r_.levels[c.level0];
    if (!level.bits) return false;
    auto rowAt = [&](int32_t y) { return y < 0 ? nullptr : level.bits + size_t(uint32_t(y)) * level.pitch; };
    out.bytes = size_t(level.width) * r_.texelBytes;
    if (!c.linear) {
        out.rows[0] = out.rows[1] = rowAt(addressIndex(floorIndex(v * level.fheight), level.height, r_.address[1]));
        out.weight = 0.0f;
        return true;
    }
    int32_t y0;
    split(v * level.fheight - 0.5f, y0, out.weight);
    out.rows[0] = rowAt(addressIndex(y0, level.height, r_.address[1]));
    out.rows[1] = rowAt(addressIndex(y0 + 1, level.height, r_.address[1]));
    return true;
}

bool Sampler::sampleRow2DSums(float u, float v, float du, float dv, uint32_t n, uint16_t (*sums)[4],
                              float (*others)[4]) const {
    if (r_.kind != Kind::Texture2D || dv != 0.0f) return false;
    if (r_.fast != FastFormat::A8R8G8B8 && r_.fast != FastFormat::X8R8G8B8) return false;
    if (r_.address[0] == TextureAddress::Border || r_.address[1] == TextureAddress::Border) return false;
    const LevelChoice c = chooseLevels(state_, r_.levelCount, 0.0f);
    if (c.frac != 0.0f || !c.linear) return false;
    const LevelView& level = r_.levels[c.level0];
    // The weights flatRow2D takes: twice the weight of each of the two texels on an axis.
    auto weights = [](float f, uint32_t& w0, uint32_t& w1) {
        if (f == 0.0f) {
            w0 = 2, w1 = 0;
        } else if (f == 0.5f) {
            w0 = w1 = 1;
        } else {
            return false;
        }
        return true;
    };
    int32_t y0;
    float fy;
    split(v * level.fheight - 0.5f, y0, fy);
    uint32_t wy0, wy1;
    if (!weights(fy, wy0, wy1)) return false;
    const uint8_t* row0 = level.bits + size_t(addressIndex(y0, level.height, r_.address[1])) * level.pitch;
    const uint8_t* row1 = level.bits + size_t(addressIndex(y0 + 1, level.height, r_.address[1])) * level.pitch;
    const bool opaque = r_.fast == FastFormat::X8R8G8B8;
    const LinearColumns& cols = linearColumns(level, r_.address[0], u, du, n);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [&](const uint8_t* p) {
        int32_t word;
        std::memcpy(&word, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
    };
    const __m128i rowWeight0 = _mm_set1_epi16(int16_t(wy0)), rowWeight1 = _mm_set1_epi16(int16_t(wy1));
    const __m128i alphaOne = _mm_set_epi16(0, 0, 0, 0, 1020, 0, 0, 0);
    const __m128i alphaMask = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
#endif
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t xa = uint32_t(cols.x[2 * i]) * 4, xb = uint32_t(cols.x[2 * i + 1]) * 4;
        const float fx = cols.fx[i];
        if (fx != 0.0f && fx != 0.5f) {
            // As flatRow2D filters it.
            auto texel = [&](const uint8_t* p) {
                return opaque ? X8R8G8B8Reader::read(r_, p) : A8R8G8B8Reader::read(r_, p);
            };
            const Float4 top = lerp(texel(row0 + xa), texel(row0 + xb), fx);
            const Float4 bottom = lerp(texel(row1 + xa), texel(row1 + xb), fx);
            store4(finish(r_, lerp(top, bottom, fy)), others[i]);
            sums[i][0] = kNoSum;
            continue;
        }
        const uint32_t wx0 = fx != 0.0f ? 1 : 2, wx1 = fx != 0.0f ? 1 : 0;
#if defined(__SSE2__)
        // b g r a in memory: the sums in 16-bit lanes, then r g b a.
        const __m128i x0 = _mm_set1_epi16(int16_t(wx0)), x1 = _mm_set1_epi16(int16_t(wx1));
        const __m128i top = _mm_add_epi16(_mm_mullo_epi16(lanes(row0 + xa), x0), _mm_mullo_epi16(lanes(row0 + xb), x1));
        const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(lanes(row1 + xa), x0), _mm_mullo_epi16(lanes(row1 + xb), x1));
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, rowWeight0), _mm_mullo_epi16(bottom, rowWeight1));
        sum = _mm_shufflelo_epi16(sum, _MM_SHUFFLE(3, 0, 1, 2));
        if (opaque) sum = _mm_or_si128(_mm_and_si128(sum, alphaMask), alphaOne);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sums[i]), sum);
#else
        const uint32_t w[4] = {wy0 * wx0, wy0 * wx1, wy1 * wx0, wy1 * wx1};
        const uint8_t* t[4] = {row0 + xa, row0 + xb, row1 + xa, row1 + xb};
        for (int k = 0; k < 3; ++k)  // b g r in memory to r g b
            sums[i][k] = uint16_t(w[0] * t[0][2 - k] + w[1] * t[1][2 - k] + w[2] * t[2][2 - k] + w[3] * t[3][2 - k]);
        sums[i][3] = opaque ? uint16_t(1020)
                            : uint16_t(w[0] * t[0][3] + w[1] * t[1][3] + w[2] * t[2][3] + w[3] * t[3][3]);
#endif
    }
    return true;
}

void Sampler::sampleRow2D(float u, float v, float du, float dv, uint32_t n, float (*out)[4]) const {
    if (r_.kind != Kind::Texture2D) {
        for (uint32_t i = 0; i < n; ++i) set(out[i], 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const LevelChoice c = chooseLevels(state_, r_.levelCount, 0.0f);
    if (c.frac != 0.0f) {  // two levels blended: the general path
        for (uint32_t i = 0; i < n; ++i)
            sample2D(u + du * float(i), v + dv * float(i), 0.0f, out[i]);
        return;
    }
    const LevelView& level = r_.levels[c.level0];
    switch (r_.fast) {
        case FastFormat::A8R8G8B8:
            return row2D<A8R8G8B8Reader>(r_, level, c.linear, u, v, du, dv, n, out);
        case FastFormat::X8R8G8B8:
            return row2D<X8R8G8B8Reader>(r_, level, c.linear, u, v, du, dv, n, out);
        case FastFormat::Rgba8:
            return row2D<Rgba8Reader>(r_, level, c.linear, u, v, du, dv, n, out);
        case FastFormat::R5G6B5:
            return row2D<Packed16Reader<kR5G6B5Packing>>(r_, level, c.linear, u, v, du, dv, n, out);
        case FastFormat::X1R5G5B5:
            return row2D<Packed16Reader<kX1R5G5B5Packing>>(r_, level, c.linear, u, v, du, dv, n,
                                                           out);
        case FastFormat::A1R5G5B5:
            return row2D<Packed16Reader<kA1R5G5B5Packing>>(r_, level, c.linear, u, v, du, dv, n,
                                                           out);
        case FastFormat::A4R4G4B4:
            return row2D<Packed16Reader<kA4R4G4B4Packing>>(r_, level, c.linear, u, v, du, dv, n,
                                                           out);
        case FastFormat::A8:
            return row2D<A8Reader>(r_, level, c.linear, u, v, du, dv, n, out);
        case FastFormat::L8:
            return row2D<L8Reader>(r_, level, c.linear, u, v, du, dv, n, out);
        case FastFormat::R32F:
            return row2D<R32FReader>(r_, level, c.linear, u, v, du, dv, n, out);
        case FastFormat::Generic:
            return row2D<GenericReader>(r_, level, c.linear, u, v, du, dv, n, out);
    }
}

bool setSamplerByteLanes(bool on) {
#if defined(__SSE2__)
    return !spanLanesOff.exchange(!on);
#else
    (void)on;
    return false;
#endif
}

}  // namespace gpu
