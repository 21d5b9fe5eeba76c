/*
 * Describes pixel formats through one constant table and converts rows of colour pixels between
 * their stored bytes and RGBA8. The size and kind queries look a format up there, and the two row
 * converters use the same entry both to refuse formats without per-pixel conversion and to step
 * through memory. Past that check a pixel goes through one switch for decoding or one for
 * encoding, built on small helpers for byte order, rounding and half floats.
 */
#include "os/gpu/gpu_format.h"

#include <cmath>
#include <cstring>

namespace gpu {
namespace {

// A format marked as colour here needs a case in both decodeOne and encodeOne: without one it
// would decode to zeros, and encodePixels would report success with the bytes unwritten.
constexpr FormatInfo kFormats[] = {
    {Format::A8R8G8B8, 4, 0, false, false, true, "A8R8G8B8"},
    {Format::X8R8G8B8, 4, 0, false, false, true, "X8R8G8B8"},
    {Format::R5G6B5, 2, 0, false, false, true, "R5G6B5"},
    {Format::X1R5G5B5, 2, 0, false, false, true, "X1R5G5B5"},
    {Format::A1R5G5B5, 2, 0, false, false, true, "A1R5G5B5"},
    {Format::A4R4G4B4, 2, 0, false, false, true, "A4R4G4B4"},
    {Format::A8, 1, 0, false, false, true, "A8"},
    {Format::A2B10G10R10, 4, 0, false, false, true, "A2B10G10R10"},
    {Format::A8B8G8R8, 4, 0, false, false, true, "A8B8G8R8"},
    {Format::G16R16, 4, 0, false, false, true, "G16R16"},
    {Format::A16B16G16R16, 8, 0, false, false, true, "A16B16G16R16"},
    {Format::L8, 1, 0, false, false, true, "L8"},
    {Format::A8L8, 2, 0, false, false, true, "A8L8"},
    {Format::Q8W8V8U8, 4, 0, false, false, false, "Q8W8V8U8"},
    {Format::V16U16, 4, 0, false, false, false, "V16U16"},
    {Format::D24S8, 4, 0, true, true, false, "D24S8"},
    {Format::D16, 2, 0, true, false, false, "D16"},
    {Format::L16, 2, 0, false, false, true, "L16"},
    {Format::Q16W16V16U16, 8, 0, false, false, false, "Q16W16V16U16"},
    {Format::R16F, 2, 0, false, false, true, "R16F"},
    {Format::G16R16F, 4, 0, false, false, true, "G16R16F"},
    {Format::A16B16G16R16F, 8, 0, false, false, true, "A16B16G16R16F"},
    {Format::R32F, 4, 0, false, false, true, "R32F"},
    {Format::G32R32F, 8, 0, false, false, true, "G32R32F"},
    {Format::A32B32G32R32F, 16, 0, false, false, true, "A32B32G32R32F"},
    {Format::DXT1, 0, 8, false, false, false, "DXT1"},
    {Format::DXT3, 0, 16, false, false, false, "DXT3"},
    {Format::DXT5, 0, 16, false, false, false, "DXT5"},
};

// 8-bit channel to an n-bit field and back, both rounded to nearest.
inline uint32_t toBits(uint8_t v, uint32_t max) { return (v * max + 127) / 255; }
// Adding half the divisor first rounds to nearest: a 5-bit 16 gives (16 x 255 + 15) / 31 = 132,
// and toBits takes 132 back to 16.
inline uint8_t fromBits(uint32_t q, uint32_t max) { return uint8_t((q * 255 + max / 2) / max); }

// Saturates before the cast, since converting an out-of-range float to an integer is undefined.
// Below 1 the sum stays under 256: 0.2 gives 51.5 and then 51.
inline uint8_t fromUnit(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return uint8_t(v * 255.0f + 0.5f);
}
inline float toUnit(uint8_t v) { return float(v) / 255.0f; }

// Built from single bytes, low byte first, so the result depends neither on the address's
// alignment nor on the host's byte order.
inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline float loadFloat(const uint8_t* p) {
    uint32_t bits = load32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline void storeFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    store32(p, bits);
}
inline uint8_t from16(uint32_t q) { return uint8_t((q * 255 + 32767) / 65535); }

// Packed names list channels from the highest bits down, so the little-endian bytes run the other
// way: A8R8G8B8 lies in memory as blue, green, red, alpha.
Rgba8 decodeOne(Format format, const uint8_t* p) {
    switch (format) {
    case Format::A8R8G8B8: return Rgba8{p[2], p[1], p[0], p[3]};
    case Format::X8R8G8B8: return Rgba8{p[2], p[1], p[0], 255};
    case Format::A8B8G8R8: return Rgba8{p[0], p[1], p[2], p[3]};
    case Format::R5G6B5: {
        uint32_t v = load16(p);
        return Rgba8{fromBits(v >> 11, 31), fromBits((v >> 5) & 63, 63), fromBits(v & 31, 31), 255};
    }
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: {
        uint32_t v = load16(p);
        uint8_t a = format == Format::X1R5G5B5 ? 255 : (v & 0x8000 ? 255 : 0);
        return Rgba8{fromBits((v >> 10) & 31, 31), fromBits((v >> 5) & 31, 31), fromBits(v & 31, 31), a};
    }
    case Format::A4R4G4B4: {
        uint32_t v = load16(p);
        return Rgba8{uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17),
                     uint8_t((v >> 12) * 17)};
    }
    case Format::A8: return Rgba8{0, 0, 0, p[0]};
    case Format::L8: return Rgba8{p[0], p[0], p[0], 255};
    case Format::A8L8: return Rgba8{p[0], p[0], p[0], p[1]};
    case Format::L16: {
        uint8_t l = from16(load16(p));
        return Rgba8{l, l, l, 255};
    }
    case Format::A2B10G10R10: {
        uint32_t v = load32(p);
        return Rgba8{fromBits(v & 1023, 1023), fromBits((v >> 10) & 1023, 1023), fromBits((v >> 20) & 1023, 1023),
                     fromBits(v >> 30, 3)};
    }
    case Format::G16R16: return Rgba8{from16(load16(p)), from16(load16(p + 2)), 255, 255};
    case Format::A16B16G16R16:
        return Rgba8{from16(load16(p)), from16(load16(p + 2)), from16(load16(p + 4)), from16(load16(p + 6))};
    case Format::R16F: return Rgba8{fromUnit(halfToFloat(load16(p))), 255, 255, 255};
    case Format::G16R16F:
        return Rgba8{fromUnit(halfToFloat(load16(p))), fromUnit(halfToFloat(load16(p + 2))), 255, 255};
    case Format::A16B16G16R16F:
        return Rgba8{fromUnit(halfToFloat(load16(p))), fromUnit(halfToFloat(load16(p + 2))),
                     fromUnit(halfToFloat(load16(p + 4))), fromUnit(halfToFloat(load16(p + 6)))};
    case Format::R32F: return Rgba8{fromUnit(loadFloat(p)), 255, 255, 255};
    case Format::G32R32F: return Rgba8{fromUnit(loadFloat(p)), fromUnit(loadFloat(p + 4)), 255, 255};
    case Format::A32B32G32R32F:
        return Rgba8{fromUnit(loadFloat(p)), fromUnit(loadFloat(p + 4)), fromUnit(loadFloat(p + 8)),
                     fromUnit(loadFloat(p + 12))};
    default: return Rgba8{0, 0, 0, 0};
    }
}

// Channels the format lacks are dropped: L8, A8L8 and L16 keep red as the luminance, and A8 keeps
// alpha alone.
void encodeOne(Format format, Rgba8 c, uint8_t* p) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = format == Format::X8R8G8B8 ? 255 : c.a;
        break;
    case Format::A8B8G8R8:
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
        break;
    case Format::R5G6B5: store16(p, toBits(c.r, 31) << 11 | toBits(c.g, 63) << 5 | toBits(c.b, 31)); break;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: {
        // One bit of alpha: 128 and above sets it, 127 and below clears it. X1R5G5B5 sets it
        // regardless.
        uint32_t a = format == Format::X1R5G5B5 || c.a >= 128 ? 0x8000 : 0;
        store16(p, a | toBits(c.r, 31) << 10 | toBits(c.g, 31) << 5 | toBits(c.b, 31));
        break;
    }
    case Format::A4R4G4B4:
        store16(p, toBits(c.a, 15) << 12 | toBits(c.r, 15) << 8 | toBits(c.g, 15) << 4 | toBits(c.b, 15));
        break;
    case Format::A8: p[0] = c.a; break;
    case Format::L8: p[0] = c.r; break;
    case Format::A8L8:
        p[0] = c.r;
        p[1] = c.a;
        break;
    // Times 257 repeats the byte in both halves, 0x40 becoming 0x4040, which from16 turns back
    // into 0x40 exactly.
    case Format::L16: store16(p, c.r * 257u); break;
    case Format::A2B10G10R10:
        store32(p, toBits(c.r, 1023) | toBits(c.g, 1023) << 10 | toBits(c.b, 1023) << 20 | toBits(c.a, 3) << 30);
        break;
    case Format::G16R16:
        store16(p, c.r * 257u);
        store16(p + 2, c.g * 257u);
        break;
    case Format::A16B16G16R16:
        store16(p, c.r * 257u);
        store16(p + 2, c.g * 257u);
        store16(p + 4, c.b * 257u);
        store16(p + 6, c.a * 257u);
        break;
    case Format::R16F: store16(p, floatToHalf(toUnit(c.r))); break;
    case Format::G16R16F:
        store16(p, floatToHalf(toUnit(c.r)));
        store16(p + 2, floatToHalf(toUnit(c.g)));
        break;
    case Format::A16B16G16R16F:
        store16(p, floatToHalf(toUnit(c.r)));
        store16(p + 2, floatToHalf(toUnit(c.g)));
        store16(p + 4, floatToHalf(toUnit(c.b)));
        store16(p + 6, floatToHalf(toUnit(c.a)));
        break;
    case Format::R32F: storeFloat(p, toUnit(c.r)); break;
    case Format::G32R32F:
        storeFloat(p, toUnit(c.r));
        storeFloat(p + 4, toUnit(c.g));
        break;
    case Format::A32B32G32R32F:
        storeFloat(p, toUnit(c.r));
        storeFloat(p + 4, toUnit(c.g));
        storeFloat(p + 8, toUnit(c.b));
        storeFloat(p + 12, toUnit(c.a));
        break;
    default: break;
    }
}

}  // namespace

// The pointer refers to static storage, so it stays valid and is not to be freed. Enumerators
// without an entry, such as Unknown and R2VB, give null.
const FormatInfo* formatInfo(Format format) {
    for (const FormatInfo& info : kFormats)
        if (info.format == format) return &info;
    return nullptr;
}

bool isBlockFormat(Format format) {
    const FormatInfo* info = formatInfo(format);
    return info && info->blockBytes != 0;
}

bool isDepthFormat(Format format) {
    const FormatInfo* info = formatInfo(format);
    return info && info->isDepth;
}

bool isColourFormat(Format format) {
    const FormatInfo* info = formatInfo(format);
    return info && info->isColour;
}

uint32_t rowBytes(Format format, uint32_t width) {
    const FormatInfo* info = formatInfo(format);
    if (!info) return 0;
    // A partial block takes up a whole one: width 5 of DXT1 needs (5 + 3) / 4 = 2 blocks, 16
    // bytes. The division must come before the multiplication.
    if (info->blockBytes) return (width + 3) / 4 * info->blockBytes;
    return width * info->bytesPerPixel;
}

uint32_t rowCount(Format format, uint32_t height) {
    // An unknown format counts as a pixel format here and gives the height back, unlike rowBytes,
    // which gives 0.
    return isBlockFormat(format) ? (height + 3) / 4 : height;
}

bool decodePixels(Format format, const void* src, uint32_t count, Rgba8* dst) {
    const FormatInfo* info = formatInfo(format);
    // Testing for null is not enough: depth, signed and block formats are in the table too, and a
    // block format's pixel size of 0 would keep p from advancing.
    if (!info || !info->isColour) return false;
    const auto* p = static_cast<const uint8_t*>(src);
    if (format == Format::A8R8G8B8) {  // the common case, without the switch per pixel
        for (uint32_t i = 0; i < count; ++i, p += 4) dst[i] = Rgba8{p[2], p[1], p[0], p[3]};
        return true;
    }
    for (uint32_t i = 0; i < count; ++i, p += info->bytesPerPixel) dst[i] = decodeOne(format, p);
    return true;
}

bool encodePixels(Format format, const Rgba8* src, uint32_t count, void* dst) {
    const FormatInfo* info = formatInfo(format);
    if (!info || !info->isColour) return false;
    auto* p = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < count; ++i, p += info->bytesPerPixel) encodeOne(format, src[i], p);
    return true;
}

uint16_t floatToHalf(float value) {
    uint32_t f;
    std::memcpy(&f, &value, 4);
    uint32_t sign = (f >> 16) & 0x8000;
    int32_t exponent = int32_t((f >> 23) & 0xff);
    uint32_t mantissa = f & 0x7fffff;
    // Infinity and NaN. Bit 0x200 is set for a NaN because its payload may vanish in the shift:
    // 0x7f800001 has payload 1, which shifts to 0 and would otherwise come out as infinity.
    if (exponent == 255) return uint16_t(sign | 0x7c00 | (mantissa ? 0x200 | (mantissa >> 13) : 0));
    // Moves the exponent from the float's bias of 127 to the half's 15. 100000 has stored exponent
    // 143, so e = 31, past the largest finite half.
    int32_t e = exponent - 127 + 15;
    if (e >= 31) return uint16_t(sign | 0x7c00);
    uint32_t shift, half;
    if (e <= 0) {
        // Anything below 2^-25 is under half of the smallest half, 2^-24, and rounds to a signed
        // zero. Zeros and subnormal floats leave here too, so the implicit leading bit is added to
        // normal floats only.
        if (e < -10) return uint16_t(sign);
        mantissa |= 0x800000;
        // A subnormal half counts units of 2^-24. For 3 x 2^-25, e is -9 and the shift 23:
        // 0xc00000 gives 1 with a remainder of exactly one half, which the rounding below takes to
        // 2.
        shift = uint32_t(14 - e);
        half = mantissa >> shift;
    } else {
        shift = 13;
        half = uint32_t(e) << 10 | mantissa >> 13;
    }
    uint32_t rest = mantissa & ((1u << shift) - 1);
    uint32_t halfway = 1u << (shift - 1);
    // The carry gives the right result: 65520 lies halfway above 0x7bff and becomes 0x7c00,
    // infinity, and a subnormal 0x3ff becomes 0x400, the smallest normal half.
    if (rest > halfway || (rest == halfway && (half & 1))) ++half;  // may carry into the exponent
    return uint16_t(sign | half);
}

float halfToFloat(uint16_t half) {
    uint32_t sign = uint32_t(half & 0x8000) << 16;
    uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ff;
    if (exponent == 0) {
        // Zero and subnormals have no implicit bit, so the mantissa is scaled directly. Negating
        // afterwards keeps the sign of zero: 0x8000 gives -0.
        float v = std::ldexp(float(mantissa), -24);
        return sign ? -v : v;
    }
    // 112 is the bias difference 127 - 15, so the exponent 15 of 1.0 becomes 127. Exponent 31 goes
    // to the float's 255 instead, with the mantissa kept for NaN.
    uint32_t f = exponent == 31 ? sign | 0x7f800000 | mantissa << 13 : sign | (exponent + 112) << 23 | mantissa << 13;
    float v;
    std::memcpy(&v, &f, 4);
    return v;
}

}  // namespace gpu
