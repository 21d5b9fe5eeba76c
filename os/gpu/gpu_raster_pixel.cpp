// The stages after the pixel program, each a loop over one span: depth and stencil, blending,
// the colour write mask and the write in the target's format.
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_raster_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gpu::raster {
namespace {

inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline float loadF(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
inline void storeF(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN -> 0
// Unsigned normalised value of `max` steps, rounded to nearest.
inline uint32_t unorm(float v, float max) { return uint32_t(clamp01(v) * max + 0.5f); }
inline float fromUnorm(uint32_t v, float max) { return float(v) / max; }

// ---- per-format pixels ------------------------------------------------------------------------

struct PxA8R8G8B8 {
    static constexpr uint32_t bpp = 4;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        c[0] = fromUnorm(p[2], 255.0f);
        c[1] = fromUnorm(p[1], 255.0f);
        c[2] = fromUnorm(p[0], 255.0f);
        c[3] = fromUnorm(p[3], 255.0f);
    }
    static void store(const float* c, uint8_t* p) {
        p[0] = uint8_t(unorm(c[2], 255.0f));
        p[1] = uint8_t(unorm(c[1], 255.0f));
        p[2] = uint8_t(unorm(c[0], 255.0f));
        p[3] = uint8_t(unorm(c[3], 255.0f));
    }
};
struct PxX8R8G8B8 {
    static constexpr uint32_t bpp = 4;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        PxA8R8G8B8::load(p, c);
        c[3] = 1.0f;
    }
    static void store(const float* c, uint8_t* p) {
        PxA8R8G8B8::store(c, p);
        p[3] = 255;
    }
};
struct PxA8B8G8R8 {
    static constexpr uint32_t bpp = 4;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        for (int i = 0; i < 4; ++i) c[i] = fromUnorm(p[i], 255.0f);
    }
    static void store(const float* c, uint8_t* p) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(unorm(c[i], 255.0f));
    }
};
struct PxR5G6B5 {
    static constexpr uint32_t bpp = 2;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        uint32_t v = load16(p);
        c[0] = fromUnorm(v >> 11, 31.0f);
        c[1] = fromUnorm((v >> 5) & 63, 63.0f);
        c[2] = fromUnorm(v & 31, 31.0f);
        c[3] = 1.0f;
    }
    static void store(const float* c, uint8_t* p) {
        store16(p, unorm(c[0], 31.0f) << 11 | unorm(c[1], 63.0f) << 5 | unorm(c[2], 31.0f));
    }
};
template <bool kAlpha>
struct Px1555 {
    static constexpr uint32_t bpp = 2;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        uint32_t v = load16(p);
        c[0] = fromUnorm((v >> 10) & 31, 31.0f);
        c[1] = fromUnorm((v >> 5) & 31, 31.0f);
        c[2] = fromUnorm(v & 31, 31.0f);
        c[3] = kAlpha ? float(v >> 15) : 1.0f;
    }
    static void store(const float* c, uint8_t* p) {
        uint32_t a = kAlpha ? unorm(c[3], 1.0f) : 1;
        store16(p, a << 15 | unorm(c[0], 31.0f) << 10 | unorm(c[1], 31.0f) << 5 | unorm(c[2], 31.0f));
    }
};
struct PxA4R4G4B4 {
    static constexpr uint32_t bpp = 2;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        uint32_t v = load16(p);
        c[0] = fromUnorm((v >> 8) & 15, 15.0f);
        c[1] = fromUnorm((v >> 4) & 15, 15.0f);
        c[2] = fromUnorm(v & 15, 15.0f);
        c[3] = fromUnorm(v >> 12, 15.0f);
    }
    static void store(const float* c, uint8_t* p) {
        store16(p, unorm(c[3], 15.0f) << 12 | unorm(c[0], 15.0f) << 8 | unorm(c[1], 15.0f) << 4 | unorm(c[2], 15.0f));
    }
};
struct PxA2B10G10R10 {
    static constexpr uint32_t bpp = 4;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        uint32_t v = load32(p);
        c[0] = fromUnorm(v & 1023, 1023.0f);
        c[1] = fromUnorm((v >> 10) & 1023, 1023.0f);
        c[2] = fromUnorm((v >> 20) & 1023, 1023.0f);
        c[3] = fromUnorm(v >> 30, 3.0f);
    }
    static void store(const float* c, uint8_t* p) {
        store32(p, unorm(c[0], 1023.0f) | unorm(c[1], 1023.0f) << 10 | unorm(c[2], 1023.0f) << 20 |
                       unorm(c[3], 3.0f) << 30);
    }
};
struct PxA8 {
    static constexpr uint32_t bpp = 1;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        c[0] = c[1] = c[2] = 0.0f;
        c[3] = fromUnorm(p[0], 255.0f);
    }
    static void store(const float* c, uint8_t* p) { p[0] = uint8_t(unorm(c[3], 255.0f)); }
};
struct PxL8 {
    static constexpr uint32_t bpp = 1;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        c[0] = c[1] = c[2] = fromUnorm(p[0], 255.0f);
        c[3] = 1.0f;
    }
    static void store(const float* c, uint8_t* p) { p[0] = uint8_t(unorm(c[0], 255.0f)); }
};
template <int kChannels>  // G16R16 (2), A16B16G16R16 (4)
struct PxUnorm16 {
    static constexpr uint32_t bpp = 2 * kChannels;
    static constexpr bool isFloat = false;
    static void load(const uint8_t* p, float* c) {
        c[0] = c[1] = c[2] = c[3] = 1.0f;
        for (int i = 0; i < kChannels; ++i) c[i] = fromUnorm(load16(p + 2 * i), 65535.0f);
    }
    static void store(const float* c, uint8_t* p) {
        for (int i = 0; i < kChannels; ++i) store16(p + 2 * i, unorm(c[i], 65535.0f));
    }
};
template <int kChannels>  // R16F, G16R16F, A16B16G16R16F
struct PxHalf {
    static constexpr uint32_t bpp = 2 * kChannels;
    static constexpr bool isFloat = true;
    static void load(const uint8_t* p, float* c) {
        c[0] = c[1] = c[2] = c[3] = 1.0f;
        for (int i = 0; i < kChannels; ++i) c[i] = halfToFloat(load16(p + 2 * i));
    }
    static void store(const float* c, uint8_t* p) {
        for (int i = 0; i < kChannels; ++i) store16(p + 2 * i, floatToHalf(c[i]));
    }
};
template <int kChannels>  // R32F, G32R32F, A32B32G32R32F
struct PxFloat {
    static constexpr uint32_t bpp = 4 * kChannels;
    static constexpr bool isFloat = true;
    static void load(const uint8_t* p, float* c) {
        c[0] = c[1] = c[2] = c[3] = 1.0f;
        for (int i = 0; i < kChannels; ++i) c[i] = loadF(p + 4 * i);
    }
    static void store(const float* c, uint8_t* p) {
        for (int i = 0; i < kChannels; ++i) storeF(p + 4 * i, c[i]);
    }
};

template <class P>
void loadRow(const uint8_t* src, uint32_t n, float (*out)[4]) {
    for (uint32_t i = 0; i < n; ++i, src += P::bpp) P::load(src, out[i]);
}
template <class P>
void storeRow(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst) {
    for (uint32_t i = 0; i < n; ++i, dst += P::bpp)
        if (live[i]) P::store(in[i], dst);
}
#if defined(__SSE2__)
// The eight-pixel colour row stores (store::storeArgbRowAvx2, overArgbRowAvx2, sumArgbRowAvx2)
// take AVX2 and FMA.
bool wideRowStores() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return have;
}
// A8R8G8B8 and X8R8G8B8 rows four channels at a time, eight pixels at a time where the machine
// has AVX2 and FMA (store::storeArgbRowAvx2, the same words).
template <bool kOpaque>
void storeRowArgb(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst) {
    static const bool avx2 = wideRowStores();
    if (avx2 && exactShortcuts()) {
        store::storeArgbRowOf<kOpaque>(in, live, n, dst);
        return;
    }
    const __m128i alpha = _mm_set1_epi32(kOpaque ? int32_t(0xFF000000u) : 0);
    for (uint32_t i = 0; i < n; ++i, dst += 4)
        if (live[i]) store::storeArgb(store::clampUnit(_mm_loadu_ps(in[i])), alpha, dst);
}
// R32F rows eight pixels at a time where the machine has AVX2.
void storeRowR32F(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const uint32_t done = avx2 ? store::storeR32FRowAvx2(in, live, n, dst) : 0;
    storeRow<PxFloat<1>>(in + done, live + done, n - done, dst + size_t(done) * 4);
}
// G16R16 rows eight pixels at a time where the machine has AVX2.
void storeRowG16R16(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const uint32_t done = avx2 ? store::storeG16R16RowAvx2(in, live, n, dst) : 0;
    storeRow<PxUnorm16<2>>(in + done, live + done, n - done, dst + size_t(done) * 4);
}
// A2B10G10R10 rows eight pixels at a time where the machine has AVX2.
void storeRowA2B10G10R10(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const uint32_t done = avx2 ? store::storeA2B10G10R10RowAvx2(in, live, n, dst) : 0;
    storeRow<PxA2B10G10R10>(in + done, live + done, n - done, dst + size_t(done) * 4);
}
#endif

template <class P>
constexpr TargetFormat makeTarget() {
    return TargetFormat{&loadRow<P>, &storeRow<P>, P::bpp, P::isFloat};
}

#if defined(__SSE2__)
constexpr TargetFormat kA8R8G8B8 = {&loadRow<PxA8R8G8B8>, &storeRowArgb<false>, PxA8R8G8B8::bpp,
                                    PxA8R8G8B8::isFloat};
constexpr TargetFormat kX8R8G8B8 = {&loadRow<PxX8R8G8B8>, &storeRowArgb<true>, PxX8R8G8B8::bpp,
                                    PxX8R8G8B8::isFloat};

// Source-over blending of live pixels into an A8R8G8B8 or X8R8G8B8 row with every channel
// written, pixel by pixel as writeColour's loops compute it (store::overArgb).
void overArgb(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst, bool opaque, bool alphaOne) {
    static const bool avx2 = wideRowStores();
    const uint32_t done = avx2 ? store::overArgbRowAvx2(in, live, n, dst, opaque, alphaOne) : 0;
    dst += size_t(done) * 4;
    for (uint32_t i = done; i < n; ++i, dst += 4)
        if (live[i]) store::overArgb(_mm_loadu_ps(in[i]), dst, opaque, alphaOne);
}
// Additive blending of live pixels (store::addArgb) into such a row.
void addArgb(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst, bool opaque) {
    for (uint32_t i = 0; i < n; ++i, dst += 4)
        if (live[i]) store::addArgb(_mm_loadu_ps(in[i]), dst, opaque);
}
// The source plus the target for colour, the target's alpha kept (store::sumArgb), into such a row.
void sumArgb(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst, bool opaque) {
    static const bool avx2 = wideRowStores();
    if (avx2) {
        // (The eight-pixel rows do every pixel.)
        if (opaque)
            store::sumArgbRowOf<true>(in, live, n, dst);
        else
            store::sumArgbRowOf<false>(in, live, n, dst);
        return;
    }
    for (uint32_t i = 0; i < n; ++i, dst += 4)
        if (live[i]) store::sumArgb(_mm_loadu_ps(in[i]), dst, opaque);
}
// Live pixels of such a row written without blending in the channels of `mask` alone
// (store::maskedArgb).
void maskedArgb(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst, bool opaque, uint32_t mask) {
    const uint32_t kept = store::keptBytes(mask);
    static const bool avx2 = wideRowStores();
    if (avx2) {
        // (The eight-pixel rows do every pixel.)
        store::keptArgbRowOf<false>(in, live, n, dst, opaque, kept);
        return;
    }
    for (uint32_t i = 0; i < n; ++i, dst += 4)
        if (live[i]) store::maskedArgb(_mm_loadu_ps(in[i]), dst, opaque, kept);
}
// The larger of colour and target in the channels of `mask` (store::maxArgb) for live pixels of
// such a row.
void maxArgb(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst, bool opaque, uint32_t mask) {
    const uint32_t kept = store::keptBytes(mask);
    static const bool avx2 = wideRowStores();
    if (avx2) {
        store::keptArgbRowOf<true>(in, live, n, dst, opaque, kept);
        return;
    }
    for (uint32_t i = 0; i < n; ++i, dst += 4)
        if (live[i]) store::maxArgb(_mm_loadu_ps(in[i]), dst, opaque, kept);
}
// Multiplying blending (colour times the target, alpha kept; store::multiplyArgb) of live pixels
// into such a row.
void multiplyArgb(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst, bool opaque) {
    for (uint32_t i = 0; i < n; ++i, dst += 4)
        if (live[i]) store::multiplyArgb(_mm_loadu_ps(in[i]), dst, opaque);
}
#else
constexpr TargetFormat kA8R8G8B8 = makeTarget<PxA8R8G8B8>();
constexpr TargetFormat kX8R8G8B8 = makeTarget<PxX8R8G8B8>();
#endif
constexpr TargetFormat kA8B8G8R8 = makeTarget<PxA8B8G8R8>();
constexpr TargetFormat kR5G6B5 = makeTarget<PxR5G6B5>();
constexpr TargetFormat kX1R5G5B5 = makeTarget<Px1555<false>>();
constexpr TargetFormat kA1R5G5B5 = makeTarget<Px1555<true>>();
constexpr TargetFormat kA4R4G4B4 = makeTarget<PxA4R4G4B4>();
#if defined(__SSE2__)
constexpr TargetFormat kA2B10G10R10 = {&loadRow<PxA2B10G10R10>, &storeRowA2B10G10R10, PxA2B10G10R10::bpp,
                                       PxA2B10G10R10::isFloat};
#else
constexpr TargetFormat kA2B10G10R10 = makeTarget<PxA2B10G10R10>();
#endif
constexpr TargetFormat kA8 = makeTarget<PxA8>();
constexpr TargetFormat kL8 = makeTarget<PxL8>();
#if defined(__SSE2__)
constexpr TargetFormat kG16R16 = {&loadRow<PxUnorm16<2>>, &storeRowG16R16, PxUnorm16<2>::bpp, PxUnorm16<2>::isFloat};
#else
constexpr TargetFormat kG16R16 = makeTarget<PxUnorm16<2>>();
#endif
constexpr TargetFormat kA16B16G16R16 = makeTarget<PxUnorm16<4>>();
constexpr TargetFormat kR16F = makeTarget<PxHalf<1>>();
constexpr TargetFormat kG16R16F = makeTarget<PxHalf<2>>();
constexpr TargetFormat kA16B16G16R16F = makeTarget<PxHalf<4>>();
#if defined(__SSE2__)
constexpr TargetFormat kR32F = {&loadRow<PxFloat<1>>, &storeRowR32F, PxFloat<1>::bpp, PxFloat<1>::isFloat};
#else
constexpr TargetFormat kR32F = makeTarget<PxFloat<1>>();
#endif
constexpr TargetFormat kG32R32F = makeTarget<PxFloat<2>>();
constexpr TargetFormat kA32B32G32R32F = makeTarget<PxFloat<4>>();

inline uint32_t stencilOp(StencilOp op, uint32_t s, uint32_t ref) {
    switch (op) {
        case StencilOp::Zero: return 0;
        case StencilOp::Replace: return ref;
        case StencilOp::IncrSat: return s < 255 ? s + 1 : 255;
        case StencilOp::DecrSat: return s > 0 ? s - 1 : 0;
        case StencilOp::Invert: return ~s & 0xff;
        case StencilOp::Incr: return (s + 1) & 0xff;
        case StencilOp::Decr: return (s - 1) & 0xff;
        default: return s;  // Keep
    }
}

// Blend factor for one channel c (0-2 colour, 3 alpha) of the source s and destination d.
inline float factor(Blend f, const float* s, const float* d, const float* k, int c) {
    switch (f) {
        case Blend::Zero: return 0.0f;
        case Blend::One: return 1.0f;
        case Blend::SrcColor:
        case Blend::SrcColor2: return s[c];
        case Blend::InvSrcColor:
        case Blend::InvSrcColor2: return 1.0f - s[c];
        case Blend::SrcAlpha: return s[3];
        case Blend::InvSrcAlpha: return 1.0f - s[3];
        case Blend::DestAlpha: return d[3];
        case Blend::InvDestAlpha: return 1.0f - d[3];
        case Blend::DestColor: return d[c];
        case Blend::InvDestColor: return 1.0f - d[c];
        case Blend::SrcAlphaSat: return c == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]);
        case Blend::BlendFactor: return k[c];
        case Blend::InvBlendFactor: return 1.0f - k[c];
        default: return 0.0f;
    }
}

inline float blendOp(BlendOp op, float s, float sf, float d, float df) {
    switch (op) {
        case BlendOp::Subtract: return s * sf - d * df;
        case BlendOp::RevSubtract: return d * df - s * sf;
        case BlendOp::Min: return std::min(s, d);
        case BlendOp::Max: return std::max(s, d);
        default: return s * sf + d * df;
    }
}

}  // namespace

const TargetFormat* targetFormat(Format format) {
    switch (format) {
        case Format::A8R8G8B8: return &kA8R8G8B8;
        case Format::X8R8G8B8: return &kX8R8G8B8;
        case Format::A8B8G8R8: return &kA8B8G8R8;
        case Format::R5G6B5: return &kR5G6B5;
        case Format::X1R5G5B5: return &kX1R5G5B5;
        case Format::A1R5G5B5: return &kA1R5G5B5;
        case Format::A4R4G4B4: return &kA4R4G4B4;
        case Format::A2B10G10R10: return &kA2B10G10R10;
        case Format::A8: return &kA8;
        case Format::L8: return &kL8;
        case Format::G16R16: return &kG16R16;
        case Format::A16B16G16R16: return &kA16B16G16R16;
        case Format::R16F: return &kR16F;
        case Format::G16R16F: return &kG16R16F;
        case Format::A16B16G16R16F: return &kA16B16G16R16F;
        case Format::R32F: return &kR32F;
        case Format::G32R32F: return &kG32R32F;
        case Format::A32B32G32R32F: return &kA32B32G32R32F;
        default: return nullptr;
    }
}

float srgbToLinear(float v) {
    v = clamp01(v);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float v) {
    v = clamp01(v);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

#if defined(__SSE2__)
namespace {
// The less (or less-equal) test of D24S8 depths without stencil, four pixels at a time: each
// depth clamped to 0..1 and rounded as quantiseDepth does (in double precision), compared with
// the stored 24 bits; live pixels that fail are cleared, and with `write` the passing ones whose
// depth differs take it (their stencil byte kept).
void depthTestRow(uint8_t* row, uint8_t* live, const float* depth, uint32_t n, bool strict, bool write) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t alive;
        std::memcpy(&alive, live + i, 4);
        if (!alive) continue;
        const __m128 z = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(depth + i), zero), one);
        const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(z), scale), half));
        const __m128i hi =
            _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z, z)), scale), half));
        const __m128i zq = _mm_unpacklo_epi64(lo, hi);
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(i) * 4));
        const __m128i stored = _mm_srli_epi32(words, 8);
        // Both below 2^24: the signed comparisons order them as unsigned ones would.
        const __m128i fail = strict ? _mm_or_si128(_mm_cmpgt_epi32(zq, stored), _mm_cmpeq_epi32(zq, stored))
                                    : _mm_cmpgt_epi32(zq, stored);
        const uint32_t failBits = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(fail)));
        uint32_t passBits = 0;
        if (alive == 0x01010101u) {
            // Four live pixels (the most common group): the failing ones cleared.
            passBits = ~failBits & 0xfu;
            if (failBits) {
                uint32_t cleared = alive;
                for (uint32_t k = 0; k < 4; ++k)
                    if (failBits >> k & 1u) cleared &= ~(0xffu << (8 * k));
                std::memcpy(live + i, &cleared, 4);
            }
        } else {
            for (uint32_t k = 0; k < 4; ++k) {
                if (!live[i + k]) continue;
                if (failBits >> k & 1u)
                    live[i + k] = 0;
                else
                    passBits |= 1u << k;
            }
        }
        if (!write || !passBits) continue;
        const __m128i changed = _mm_andnot_si128(_mm_cmpeq_epi32(zq, stored), _mm_set1_epi32(-1));
        const uint32_t writeBits = passBits & uint32_t(_mm_movemask_ps(_mm_castsi128_ps(changed)));
        if (!writeBits) continue;
        // The written lanes take the new depth over their stencil byte; the others their own
        // word back (the four pixels lie in this rasteriser's row: nothing else writes them).
        const __m128i lane = _mm_setr_epi32(1, 2, 4, 8);
        const __m128i take = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int32_t(writeBits)), lane), lane);
        const __m128i merged = _mm_or_si128(_mm_slli_epi32(zq, 8), _mm_and_si128(words, _mm_set1_epi32(0xff)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + size_t(i) * 4),
                         _mm_or_si128(_mm_and_si128(take, merged), _mm_andnot_si128(take, words)));
    }
    for (; i < n; ++i) {
        if (!live[i]) continue;
        uint8_t* px = row + size_t(i) * 4;
        const uint32_t word = load32(px), zq = quantiseDepth(depth[i], true), stored = word >> 8;
        if (strict ? !(zq < stored) : !(zq <= stored))
            live[i] = 0;
        else if (write && zq != stored)
            store32(px, zq << 8 | (word & 0xff));
    }
}
}  // namespace
#endif

DepthRun depthRampTestRow(uint8_t* row, uint8_t* live, uint32_t n, float z0, float dz, bool strict, bool write,
                          bool killed, bool greater) {
    DepthRun run{0, n, 0};
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t* px = row + size_t(k) * 4;
        const uint32_t word = load32(px), zq = quantiseDepth(z0 + dz * float(k), true), stored = word >> 8;
        const bool pass = greater ? (strict ? zq > stored : zq >= stored) : strict ? zq < stored : zq <= stored;
        live[k] = pass != killed ? 1 : 0;
        if (!pass) continue;
        if (write && zq != stored) store32(px, zq << 8 | (word & 0xff));
        ++run.passed;
        run.first = std::min(run.first, k);
        run.last = k + 1;
    }
    return run;
}

#if defined(__SSE2__)
namespace {
// Bit k of a byte as byte k of a word, 0 or 1: the live bytes of eight lanes from their mask (or,
// turned over, their killed bytes).
struct LaneBytes {
    uint64_t of[256];
    constexpr explicit LaneBytes(uint32_t flip) : of() {
        for (uint32_t bits = 0; bits < 256; ++bits)
            for (uint32_t k = 0; k < 8; ++k) of[bits] |= uint64_t((bits ^ flip) >> k & 1u) << (8 * k);
    }
};
constexpr LaneBytes kLaneBytes{0}, kKilledLaneBytes{0xff};

// depthRampTestRowAvx2 for one test, writing or not, its bytes live or killed; with `clamp` each
// depth held to 0..1 (NaN to 0), without it the ramp known to lie there already.
template <bool strict, bool write, bool killed, bool greater, bool clamp>
__attribute__((target("avx2"))) DepthRun rampTestRow(uint8_t* row, uint8_t* live, uint32_t n, float z0, float dz) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), eight = _mm256_set1_ps(8.0f);
    const __m256 av = _mm256_set1_ps(z0), dv = _mm256_set1_ps(dz);
    const auto depthAt = [&](__m256 kv) __attribute__((always_inline, target("avx2"))) {
        const __m256 z = _mm256_add_ps(av, _mm256_mul_ps(dv, kv));
        return clamp ? _mm256_min_ps(_mm256_max_ps(z, zero), one) : z;
    };
    // The passing pixels whose depth differs take it, their stencil bytes kept: those whose
    // rounded depth is below the stored one (the less-equal test's passing pixels of another
    // depth, the less test's passing pixels), or above it for the greater tests. Only the
    // `lanes` when not `whole`.
    const auto writeLanes = [&](uint8_t* p, __m256 z, __m256i words, bool whole, __m256i lanes)
                                __attribute__((always_inline, target("avx2"))) {
        store::DepthLanes8 d;
        d.zq = store::quantiseDepth8(z);
        d.words = words;
        const __m256i stored = _mm256_srli_epi32(words, 8);
        const __m256i differs = greater ? _mm256_cmpgt_epi32(d.zq, stored) : _mm256_cmpgt_epi32(stored, d.zq);
        store::writeDepthLanes8(p, whole, d, whole ? differs : _mm256_and_si256(differs, lanes));
    };
    // The lanes that pass: the less tests without rounding (depthPassLanes8); the greater ones on
    // the rounded depths (quantiseDepth8, quantiseDepth's), both below 2^24, so that the signed
    // comparisons order them as unsigned ones would.
    const auto passLanes = [&](__m256 z, __m256i words) __attribute__((always_inline, target("avx2"))) {
        if constexpr (!greater) {
            return store::depthPassLanes8(z, words, strict);
        } else {
            const __m256i zq = store::quantiseDepth8(z), stored = _mm256_srli_epi32(words, 8);
            const __m256i above = _mm256_cmpgt_epi32(zq, stored);
            return _mm256_castsi256_ps(strict ? above : _mm256_or_si256(above, _mm256_cmpeq_epi32(zq, stored)));
        }
    };
    // Eight whole pixels from pixel i, their indices kv: their live bytes, and the mask of those
    // that passed.
    const auto group = [&](uint32_t i, __m256 kv) __attribute__((always_inline, target("avx2"))) {
        const __m256 z = depthAt(kv);
        uint8_t* p = row + size_t(i) * 4;
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const uint32_t bits = uint32_t(_mm256_movemask_ps(passLanes(z, words)));
        const uint64_t bytes = (killed ? kKilledLaneBytes : kLaneBytes).of[bits];
        std::memcpy(live + i, &bytes, 8);
        if constexpr (write)
            if (bits) writeLanes(p, z, words, true, _mm256_setzero_si256());
        return bits;
    };
    // The first `count` (1..7) pixels from pixel i through masked lanes (nothing past them read
    // or written).
    const auto part = [&](uint32_t i, __m256 kv, uint32_t count) __attribute__((always_inline, target("avx2"))) {
        const __m256 z = depthAt(kv);
        uint8_t* p = row + size_t(i) * 4;
        const __m256i lanes =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i words = _mm256_maskload_epi32(reinterpret_cast<const int*>(p), lanes);
        const uint32_t bits = uint32_t(_mm256_movemask_ps(passLanes(z, words))) & ((1u << count) - 1);
        uint64_t bytes = (killed ? kKilledLaneBytes : kLaneBytes).of[bits];
        // (In at most three stores: no call to copy a variable count.)
        uint8_t* l = live + i;
        if (count & 4) {
            const uint32_t four = uint32_t(bytes);
            std::memcpy(l, &four, 4);
            bytes >>= 32, l += 4;
        }
        if (count & 2) {
            const uint16_t two = uint16_t(bytes);
            std::memcpy(l, &two, 2);
            bytes >>= 16, l += 2;
        }
        if (count & 1) *l = uint8_t(bytes);
        if constexpr (write)
            if (bits) writeLanes(p, z, words, false, lanes);
        return bits;
    };
    // (Pixel indices stay far below 2^24: each float(k) is exact, so stepping them by eight is,
    // and so is stepping back.)
    __m256 kv = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    DepthRun run{0, n, 0};
    if (n < 8) {
        if (const uint32_t bits = n ? part(0, kv, n) : 0) {
            run.first = uint32_t(__builtin_ctz(bits));
            run.passed = uint32_t(__builtin_popcount(bits));
            run.last = 32 - uint32_t(__builtin_clz(bits));
        }
        return run;
    }
    // Up to the first pair of groups of eight with a pixel that passes, then the other pairs (the
    // last pair with a passing pixel kept for the run's end), a last group of eight, then the
    // last n % 8 pixels. (Two groups a step: one look at their passing pixels, one count.)
    const __m256 sixteen = _mm256_set1_ps(16.0f);
    uint32_t i = 0, bits = 0, lastAt = 0, lastBits = 0;
    const auto pair = [&](uint32_t at, __m256 k) __attribute__((always_inline, target("avx2"))) {
        return group(at, k) | group(at + 8, _mm256_add_ps(k, eight)) << 8;
    };
    for (; i + 16 <= n; i += 16, kv = _mm256_add_ps(kv, sixteen))
        if ((bits = pair(i, kv)) != 0) break;
    if (bits) {
        run.first = i + uint32_t(__builtin_ctz(bits));
        run.passed = uint32_t(__builtin_popcount(bits));
        lastAt = i, lastBits = bits;
        for (i += 16, kv = _mm256_add_ps(kv, sixteen); i + 16 <= n; i += 16, kv = _mm256_add_ps(kv, sixteen))
            if ((bits = pair(i, kv)) != 0) {
                run.passed += uint32_t(__builtin_popcount(bits));
                lastAt = i, lastBits = bits;
            }
    }
    if (i + 8 <= n) {
        if ((bits = group(i, kv)) != 0) {
            if (run.first == n) run.first = i + uint32_t(__builtin_ctz(bits));
            run.passed += uint32_t(__builtin_popcount(bits));
            lastAt = i, lastBits = bits;
        }
        i += 8, kv = _mm256_add_ps(kv, eight);
    }
    if (i < n) {
        const uint32_t rest = n - i;
        if constexpr (strict && write) {
            // (A pixel the groups wrote fails the less or greater test against its own depth:
            // not tested again.)
            bits = part(i, kv, rest);
        } else {
            // The eight pixels that end the row: those of the group before tested again, which
            // leaves their live bytes and depths as they are (a less-equal or greater-equal test
            // passes a depth written by it, and no test writes where it fails); only the last
            // `rest` counted.
            const uint32_t back = 8 - rest;
            i = n - 8;
            bits = group(i, _mm256_sub_ps(kv, _mm256_set1_ps(float(back)))) >> back << back;
        }
        if (bits) {
            if (run.first == n) run.first = i + uint32_t(__builtin_ctz(bits));
            run.passed += uint32_t(__builtin_popcount(bits));
            lastAt = i, lastBits = bits;
        }
    }
    if (lastBits) run.last = lastAt + 32 - uint32_t(__builtin_clz(lastBits));
    return run;
}

// Whether every one of the n D24S8 words of a row stores a depth that fails the test against
// every rounded depth from lo to hi: beyond hi (greater-equal) or from it on (greater), short
// of lo (less-equal) or up to it (less). The words are compared whole (unsigned) with the
// first word of the failing side, the stencil byte below the depth's bits; the look stops at
// the first eight that hold a depth that might pass.
template <bool strict, bool greater>
__attribute__((target("avx2"))) bool noneCanPass(const uint8_t* row, uint32_t n, uint32_t lo, uint32_t hi) {
    // Greater tests: the failing words are those from `bound` on; less tests: those below it.
    const uint64_t bound = greater ? uint64_t(strict ? hi : hi + 1) << 8 : uint64_t(strict ? lo + 1 : lo) << 8;
    if (greater ? bound > 0xffffffffu : bound == 0) return false;
    // (Less tests: a word fails when it is at most bound - 1.)
    const uint32_t edge = greater ? uint32_t(bound) : uint32_t(bound - 1);
    const __m256i edges = _mm256_set1_epi32(int32_t(edge));
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(i) * 4));
        const __m256i kept = greater ? _mm256_max_epu32(w, edges) : _mm256_min_epu32(w, edges);
        if (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(kept, w))) != 0xffffffffu) return false;
    }
    for (; i < n; ++i) {
        const uint32_t w = load32(row + size_t(i) * 4);
        if (greater ? w < edge : w > edge) return false;
    }
    return true;
}

template <bool strict, bool write, bool killed, bool greater>
__attribute__((target("avx2"))) DepthRun rampTestRow(uint8_t* row, uint8_t* live, uint32_t n, float z0, float dz) {
    // Each depth rounded once as the lanes round it, float(k) exact: the ramp steps one way
    // (each rounding keeps the order), so it lies between its two ends; where both lie in 0..1
    // no depth needs holding there. (With a finite step the first depth is z0 itself, or its
    // zero's other sign; a step that is not finite makes the last depth NaN or infinite. A float
    // from +0 to 1 is one whose bits, unsigned, are at most 1's: NaN, negative ones and -0 are
    // not.)
    const float tail = z0 + dz * float(n ? n - 1 : 0);
    uint32_t headBits, tailBits;
    std::memcpy(&headBits, &z0, 4);
    std::memcpy(&tailBits, &tail, 4);
    if (std::max(headBits, tailBits) <= 0x3f800000u) {
        // And so their rounded depths (rounding keeps the order too) lie between the ends'. A row
        // whose every stored depth fails against all of them passes no pixel and writes no depth:
        // its live bytes all 0 (killed bytes 1), without a depth rounded.
        const uint32_t head = quantiseDepth(z0, true), last = quantiseDepth(tail, true);
        if (n && noneCanPass<strict, greater>(row, n, std::min(head, last), std::max(head, last))) {
            std::memset(live, killed ? 1 : 0, n);
            return DepthRun{0, n, 0};
        }
        return rampTestRow<strict, write, killed, greater, false>(row, live, n, z0, dz);
    }
    return rampTestRow<strict, write, killed, greater, true>(row, live, n, z0, dz);
}

template <bool greater>
__attribute__((target("avx2"))) DepthRun rampTestRowOf(uint8_t* row, uint8_t* live, uint32_t n, float z0, float dz,
                                                       bool strict, bool write, bool killed) {
    if (killed) {
        if (strict)
            return write ? rampTestRow<true, true, true, greater>(row, live, n, z0, dz)
                         : rampTestRow<true, false, true, greater>(row, live, n, z0, dz);
        return write ? rampTestRow<false, true, true, greater>(row, live, n, z0, dz)
                     : rampTestRow<false, false, true, greater>(row, live, n, z0, dz);
    }
    if (strict)
        return write ? rampTestRow<true, true, false, greater>(row, live, n, z0, dz)
                     : rampTestRow<true, false, false, greater>(row, live, n, z0, dz);
    return write ? rampTestRow<false, true, false, greater>(row, live, n, z0, dz)
                 : rampTestRow<false, false, false, greater>(row, live, n, z0, dz);
}
}  // namespace

__attribute__((target("avx2"))) DepthRun depthRampTestRowAvx2(uint8_t* row, uint8_t* live, uint32_t n, float z0,
                                                              float dz, bool strict, bool write, bool killed,
                                                              bool greater) {
    return greater ? rampTestRowOf<true>(row, live, n, z0, dz, strict, write, killed)
                   : rampTestRowOf<false>(row, live, n, z0, dz, strict, write, killed);
}
#else
DepthRun depthRampTestRowAvx2(uint8_t* row, uint8_t* live, uint32_t n, float z0, float dz, bool strict, bool write,
                              bool killed, bool greater) {
    return depthRampTestRow(row, live, n, z0, dz, strict, write, killed, greater);
}
#endif

void Rasterizer::depthStencil(int32_t y, int32_t x0, uint32_t n, bool backFace) {
    const PixelPipeline& p = *pipe_;
    Surface& ds = *p.depth;
    const bool d24 = ds.format() == Format::D24S8;
    const uint32_t bpp = d24 ? 4 : 2;
    uint8_t* const bytes = heldDepth_ ? heldDepth_ : ds.bits();
    uint8_t* row = bytes + size_t(y) * ds.pitch() + size_t(x0) * bpp;
    const bool useStencil = p.stencil && d24;
    const StencilSide& side = p.twoSided && backFace ? p.back : p.front;
    const uint32_t ref = p.stencilRef & 0xff, mask = p.stencilMask & 0xff, wmask = p.stencilWriteMask & 0xff;
    const uint32_t refMasked = ref & mask;
    uint8_t* live = live_.data();
    // A test every stored depth passes that writes nothing (always; the nearest depth, less or
    // equal; the farthest, greater or equal) leaves the pixels and the depths as they are.
    if (!useStencil && !(p.depthTest && p.depthWrite)) {
        bool every = !p.depthTest || p.depthFunc == Compare::Always;
        // (The look stops at the first depth that decides it.)
        if (!every && p.depthFunc == Compare::LessEqual) {
            every = true;
            for (uint32_t i = 0; i < n && every; ++i) every = depth_[i] <= 0.0f;
        } else if (!every && p.depthFunc == Compare::GreaterEqual) {
            every = true;
            for (uint32_t i = 0; i < n && every; ++i) every = depth_[i] >= 1.0f;
        }
        if (every) return;
    }
    // A test without stencil: each live pixel's depth against the stored one, written where it
    // passes and differs (the stencil byte kept) when the draw writes depth.
    if (d24 && !useStencil && p.depthTest && exactShortcuts()) {
        const bool write = p.depthWrite;
#if defined(__SSE2__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (p.depthFunc == Compare::LessEqual || p.depthFunc == Compare::Less) {
            const bool strict = p.depthFunc == Compare::Less;
            const uint32_t done = avx2 ? store::depthTestRowAvx2(row, live, depth_.data(), n, strict, write) : 0;
            depthTestRow(row + size_t(done) * 4, live + done, depth_.data() + done, n - done, strict, write);
            return;
        }
        if (avx2 && (p.depthFunc == Compare::GreaterEqual || p.depthFunc == Compare::Greater)) {
            store::depthTestRowAvx2(row, live, depth_.data(), n, p.depthFunc == Compare::Greater, write, true);
            return;
        }
#endif
        const auto test = [&](auto passes) {
            for (uint32_t i = 0; i < n; ++i) {
                if (!live[i]) continue;
                uint8_t* px = row + size_t(i) * 4;
                const uint32_t word = load32(px), zq = quantiseDepth(depth_[i], true);
                if (!passes(zq, word >> 8))
                    live[i] = 0;
                else if (write && zq != word >> 8)
                    store32(px, zq << 8 | (word & 0xff));
            }
        };
        switch (p.depthFunc) {
            case Compare::LessEqual: test([](uint32_t z, uint32_t stored) { return z <= stored; }); return;
            case Compare::Less: test([](uint32_t z, uint32_t stored) { return z < stored; }); return;
            default: test([&](uint32_t z, uint32_t stored) { return compare(p.depthFunc, z, stored); }); return;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!live[i]) continue;
        uint8_t* px = row + size_t(i) * bpp;
        uint32_t word = d24 ? load32(px) : load16(px);
        uint32_t stored = d24 ? word >> 8 : word;
        uint32_t s = d24 ? word & 0xff : 0;
        uint32_t newS = s;
        bool pass = true;
        uint32_t zq = stored;
        if (useStencil && !compare(side.func, refMasked, s & mask)) {
            newS = stencilOp(side.fail, s, ref);
            pass = false;
        } else {
            if (p.depthTest) {
                zq = quantiseDepth(depth_[i], d24);
                pass = compare(p.depthFunc, zq, stored);
            }
            if (useStencil) newS = stencilOp(pass ? side.pass : side.zFail, s, ref);
        }
        if (!pass) live[i] = 0;
        uint32_t outS = (s & ~wmask) | (newS & wmask);
        uint32_t outZ = pass && p.depthTest && p.depthWrite ? zq : stored;
        if (outS != s || outZ != stored) {
            if (d24)
                store32(px, outZ << 8 | outS);
            else
                store16(px, outZ);
        }
    }
}

void Rasterizer::planStores() {
    const PixelPipeline& p = *pipe_;
    auto is = [](const BlendChannel& b, Blend src) {
        return b.src == src && b.dst == Blend::InvSrcAlpha && b.op == BlendOp::Add;
    };
    // Colour by the source factor src plus the target, the target's alpha kept.
    auto plusTarget = [&p](Blend src) {
        return p.colourBlend.src == src && p.colourBlend.dst == Blend::One && p.colourBlend.op == BlendOp::Add &&
               p.alphaBlend.src == Blend::Zero && p.alphaBlend.dst == Blend::One && p.alphaBlend.op == BlendOp::Add;
    };
    const bool exact = exactShortcuts();
    for (uint32_t t = 0; t < kMaxRenderTargets; ++t) {
        StorePlan& s = storePlan_[t];
        s = StorePlan{};
        if (t >= p.colourCount || !p.colour[t]) continue;
        const Surface& target = *p.colour[t];
        const TargetFormat* f = targetFormat(target.format());
        const uint32_t mask = p.writeMask[t] & 0xf;
        s.format = f;
        s.mask = mask;
        s.written = mask && f && (t == 0 || outputs_[t]);
        if (!f) continue;
        s.bytesPerPixel = f->bytesPerPixel;
        s.opaque = f == &kX8R8G8B8;
        const bool allChannels = mask == 0xf && !p.srgbWrite;
        // Source over, the blend of most sprites: the general loop's arithmetic without its
        // choices per channel; or the same with alpha's source factor one.
        s.sourceOver = p.blend && allChannels && !f->isFloat && is(p.colourBlend, Blend::SrcAlpha) &&
                       is(p.alphaBlend, Blend::SrcAlpha);
#if defined(__SSE2__)
        s.alphaOne = p.blend && allChannels && is(p.colourBlend, Blend::SrcAlpha) && is(p.alphaBlend, Blend::One);
#endif
        if (!p.blend && allChannels) {
            s.way = StoreWay::Plain;  // stores clamp normalised formats themselves
            continue;
        }
#if defined(__SSE2__)
        if (!(f == &kA8R8G8B8 || f == &kX8R8G8B8) || !exact) continue;
        if (s.sourceOver || s.alphaOne)
            s.way = StoreWay::Over;
        else if (p.blend && allChannels && plusTarget(Blend::SrcAlpha))
            s.way = StoreWay::Add;  // colour by source alpha plus the target
        else if (p.blend && allChannels && plusTarget(Blend::One))
            s.way = StoreWay::Sum;  // colour plus the target
        else if (!p.blend && !p.srgbWrite)
            s.way = StoreWay::Masked;  // some channels written, no blend
        else if (p.blend && allChannels && p.colourBlend.src == Blend::DestColor &&
                 p.colourBlend.dst == Blend::Zero && p.colourBlend.op == BlendOp::Add &&
                 p.alphaBlend.src == Blend::Zero && p.alphaBlend.dst == Blend::One && p.alphaBlend.op == BlendOp::Add)
            s.way = StoreWay::Multiply;  // colour times the target, alpha kept
        else if (p.blend && !p.srgbWrite && p.colourBlend.op == BlendOp::Max && p.alphaBlend.op == BlendOp::Max)
            s.way = StoreWay::Max;  // the larger of colour and target, whatever the factors
#else
        (void)exact;
        (void)plusTarget;
#endif
    }
}

void Rasterizer::writeColour(int32_t y, int32_t x0, uint32_t n) {
    const PixelPipeline& p = *pipe_;
    for (uint32_t t = 0; t < p.colourCount; ++t) {
        const StorePlan& s = storePlan_[t];
        if (!s.written) continue;
        uint8_t* const bytes = heldColour_[t] ? heldColour_[t] : p.colour[t]->bits();
        uint8_t* const row = bytes + size_t(y) * p.colour[t]->pitch() + size_t(x0) * s.bytesPerPixel;
        // The ways most spans take, called from here as writeColourTo calls them (the rest of
        // its work needs more of the draw's state).
        auto* colour = reinterpret_cast<float (*)[4]>(t == 0 ? colours_.data() : extraColours_[t - 1].data());
        switch (s.way) {
            case StoreWay::Plain: s.format->store(colour, live_.data(), n, row); continue;
#if defined(__SSE2__)
            case StoreWay::Over: overArgb(colour, live_.data(), n, row, s.opaque, s.alphaOne); continue;
            case StoreWay::Sum: sumArgb(colour, live_.data(), n, row, s.opaque); continue;
#endif
            default: writeColourTo(t, row, n);
        }
    }
}

void Rasterizer::writeColourTo(uint32_t t, uint8_t* row, uint32_t n) {
    const PixelPipeline& p = *pipe_;
    const uint8_t* live = live_.data();
    auto* src = reinterpret_cast<float (*)[4]>(colours_.data());
    auto* dst = reinterpret_cast<float (*)[4]>(dest_.data());
    {
        const StorePlan& plan = storePlan_[t];
        const uint32_t mask = plan.mask;
        const TargetFormat* f = plan.format;
        float (*colour)[4] = t == 0 ? src : reinterpret_cast<float (*)[4]>(extraColours_[t - 1].data());
        switch (plan.way) {
            case StoreWay::Plain: f->store(colour, live, n, row); return;
#if defined(__SSE2__)
            case StoreWay::Over: overArgb(colour, live, n, row, plan.opaque, plan.alphaOne); return;
            case StoreWay::Add: addArgb(colour, live, n, row, plan.opaque); return;
            case StoreWay::Sum: sumArgb(colour, live, n, row, plan.opaque); return;
            case StoreWay::Masked: maskedArgb(colour, live, n, row, plan.opaque, mask); return;
            case StoreWay::Multiply: multiplyArgb(colour, live, n, row, plan.opaque); return;
            case StoreWay::Max: maxArgb(colour, live, n, row, plan.opaque, mask); return;
#endif
            default: break;
        }
        const bool sourceOver = plan.sourceOver;
#if defined(__SSE2__)
        const bool alphaOneOver = plan.alphaOne;
#endif
        float (*out)[4] = colour;
#if defined(__SSE2__)
        // Over blends whose live pixels are all opaque (alpha at least 1): s x 1 + d x 0 is s for
        // the target's finite d, so each pixel is its colour clamped, and the target is not read.
        if ((sourceOver || alphaOneOver) && !f->isFloat && exactShortcuts()) {
            static const bool avx2 = wideRowStores();
            bool opaque = true;
            if (avx2)
                opaque = store::allLiveCoveredAvx2(colour, live, n);
            else
                for (uint32_t i = 0; i < n && opaque; ++i) opaque = !live[i] || colour[i][3] >= 1.0f;
            // (The store clamps each channel to 0..1 itself, as a normalised format's store
            // does: the colours go to it as they are.)
            if (opaque) {
                f->store(colour, live, n, row);
                return;
            }
        }
#endif
        const bool needDest = p.blend || mask != 0xf;
        if (needDest) f->load(row, n, dst);
#if defined(__SSE2__)
        if ((sourceOver || alphaOneOver) && !f->isFloat && exactShortcuts()) {
            // Four channels of a pixel at once, each the operations of the loops below (clamp01
            // as max then min: a NaN gives 0, -0 gives +0): colour s x sa + d x (1 - sa), alpha
            // by sa (source over) or by one (s x 1 is s).
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
            const __m128 alphaOne =
                _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, alphaOneOver ? -1 : 0));
            for (uint32_t i = 0; i < n; ++i) {
                if (!live[i]) continue;
                const __m128 s = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(colour[i]), zero), one);
                const __m128 sa = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
                const __m128 sf = _mm_or_ps(_mm_andnot_ps(alphaOne, sa), _mm_and_ps(alphaOne, one));
                const __m128 blended = _mm_add_ps(
                    _mm_mul_ps(s, sf), _mm_mul_ps(_mm_loadu_ps(dst[i]), _mm_sub_ps(one, sa)));
                _mm_storeu_ps(out[i], _mm_min_ps(_mm_max_ps(blended, zero), one));
            }
            f->store(out, live, n, row);
            return;
        }
#endif
        if (sourceOver) {
            for (uint32_t i = 0; i < n; ++i) {
                if (!live[i]) continue;
                float s[4];
                for (int c = 0; c < 4; ++c) s[c] = clamp01(colour[i][c]);
                const float sa = s[3], da = 1.0f - s[3];
                for (int c = 0; c < 4; ++c) out[i][c] = clamp01(s[c] * sa + dst[i][c] * da);
            }
            f->store(out, live, n, row);
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (!live[i]) continue;
            float s[4], d[4];
            for (int c = 0; c < 4; ++c) s[c] = f->isFloat ? colour[i][c] : clamp01(colour[i][c]);
            if (p.blend) {
                for (int c = 0; c < 4; ++c) d[c] = dst[i][c];
                if (p.srgbWrite)
                    for (int c = 0; c < 3; ++c) d[c] = srgbToLinear(d[c]);
                float r[4];
                for (int c = 0; c < 3; ++c) {
                    const BlendChannel& b = p.colourBlend;
                    r[c] = blendOp(b.op, s[c], factor(b.src, s, d, p.blendFactor, c), d[c],
                                   factor(b.dst, s, d, p.blendFactor, c));
                }
                const BlendChannel& a = p.alphaBlend;
                r[3] = blendOp(a.op, s[3], factor(a.src, s, d, p.blendFactor, 3), d[3],
                               factor(a.dst, s, d, p.blendFactor, 3));
                for (int c = 0; c < 4; ++c) s[c] = f->isFloat ? r[c] : clamp01(r[c]);
            }
            if (p.srgbWrite)
                for (int c = 0; c < 3; ++c) s[c] = linearToSrgb(s[c]);
            for (int c = 0; c < 4; ++c) out[i][c] = (mask >> c) & 1 ? s[c] : dst[i][c];
        }
        f->store(out, live, n, row);
    }
}

}  // namespace gpu::raster
