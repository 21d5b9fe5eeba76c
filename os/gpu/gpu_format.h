// Pixel formats of the software graphics device. Values are the Direct3D 9 format codes
// (block-compressed formats as their four-character codes), so format fields read from files and
// records carry over unchanged.
//
// Every format has a storage description (bytes per pixel or per 4x4 block). Colour formats
// convert rows of pixels to and from RGBA8 (four bytes R, G, B, A in memory); channels a format
// lacks read as 255 (alpha, and green/blue of one- and two-channel formats) or 0 (colour of A8),
// as sampling does. Depth formats, signed formats and block formats have no per-pixel
// conversion: block formats are decoded by 4x4 blocks (gpu_dxt.h), depth is read through the
// surface. All functions are pure and may be called from any thread.
#pragma once

#include <cstdint>

namespace gpu {

constexpr uint32_t makeFourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

enum class Format : uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,  // alpha in bit 15
    A4R4G4B4 = 26,
    A8 = 28,
    A2B10G10R10 = 31,
    A8B8G8R8 = 32,
    G16R16 = 34,
    A16B16G16R16 = 36,
    L8 = 50,
    A8L8 = 51,
    Q8W8V8U8 = 63,
    V16U16 = 64,
    D24S8 = 75,  // depth in bits 8-31, stencil in bits 0-7
    D16 = 80,
    L16 = 81,
    Q16W16V16U16 = 110,
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    DXT1 = makeFourCc('D', 'X', 'T', '1'),
    DXT3 = makeFourCc('D', 'X', 'T', '3'),
    DXT5 = makeFourCc('D', 'X', 'T', '5'),
    R2VB = makeFourCc('R', '2', 'V', 'B'),  // render-to-vertex-buffer probe; never a resource here
};

// One pixel as four bytes in memory: red, green, blue, alpha.
struct Rgba8 {
    uint8_t r, g, b, a;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};
static_assert(sizeof(Rgba8) == 4);

struct FormatInfo {
    Format format;
    uint8_t bytesPerPixel;  // 0 for block formats
    uint8_t blockBytes;     // bytes per 4x4 block; 0 for pixel formats
    bool isDepth;           // D24S8, D16
    bool hasStencil;        // D24S8
    bool isColour;          // converts to and from RGBA8 pixel by pixel
    const char* name;       // "A8R8G8B8", ...
};

// The description of a format, or null for a value this device does not know.
const FormatInfo* formatInfo(Format format);
inline bool isKnownFormat(Format format) { return formatInfo(format) != nullptr; }
bool isBlockFormat(Format format);
bool isDepthFormat(Format format);
bool isColourFormat(Format format);

// Bytes of one row of pixels (or of one row of 4x4 blocks) of the given width; 0 for an unknown
// format.
uint32_t rowBytes(Format format, uint32_t width);
// Rows of storage for the given height: the height, or the number of block rows.
uint32_t rowCount(Format format, uint32_t height);

// Converts count pixels of a colour format to RGBA8 and back. False (nothing written) when the
// format is not a colour format. src and dst need no alignment.
bool decodePixels(Format format, const void* src, uint32_t count, Rgba8* dst);
bool encodePixels(Format format, const Rgba8* src, uint32_t count, void* dst);

// A D3D colour word (0xAARRGGBB) as RGBA8 and back.
inline Rgba8 rgbaFromArgb(uint32_t argb) {
    return Rgba8{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}
inline uint32_t argbFromRgba(Rgba8 c) {
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// IEEE half-precision conversions (round to nearest even; infinities and NaN kept).
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t half);

}  // namespace gpu
