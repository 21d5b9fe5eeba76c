/*
 * Turns block-compressed texels into 8-bit RGBA. decodeDxtRegion picks a block decoder by format,
 * walks the blocks that touch the requested rectangle and copies out the pixels lying inside it.
 * The block decoders share one colour routine, which writes all 16 pixels including alpha; the two
 * formats with separate alpha then overwrite that alpha, so their colours must be decoded first.
 * No state is kept between calls.
 */
#include "os/gpu/gpu_dxt.h"

#include <cstddef>

namespace gpu {
namespace {

// Repeating the top bits in the low ones makes the ends exact: 5-bit 31 gives 248 | 7 = 255, and
// 16 gives 128 | 4 = 132.
Rgba8 widen565(uint32_t v) {
    uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return Rgba8{uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255};
}

// (wa * a + wb * b) / (wa + wb), rounded to nearest.
inline uint8_t mix(uint32_t a, uint32_t wa, uint32_t b, uint32_t wb) {
    uint32_t total = wa + wb;
    return uint8_t((a * wa + b * wb + total / 2) / total);
}

Rgba8 mixColour(Rgba8 a, uint32_t wa, Rgba8 b, uint32_t wb) {
    return Rgba8{mix(a.r, wa, b.r, wb), mix(a.g, wa, b.g, wb), mix(a.b, wa, b.b, wb), 255};
}

void decodeColours(const uint8_t* block, bool allowTransparent, Rgba8* out) {
    uint32_t c0 = block[0] | block[1] << 8;
    uint32_t c1 = block[2] | block[3] << 8;
    Rgba8 palette[4];
    palette[0] = widen565(c0);
    palette[1] = widen565(c1);
    // Equal endpoints also take the three-colour branch when transparency is allowed.
    if (c0 > c1 || !allowTransparent) {
        palette[2] = mixColour(palette[0], 2, palette[1], 1);
        palette[3] = mixColour(palette[0], 1, palette[1], 2);
    } else {
        palette[2] = mixColour(palette[0], 1, palette[1], 1);
        palette[3] = Rgba8{0, 0, 0, 0};
    }
    uint32_t indexes = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                       uint32_t(block[7]) << 24;
    for (int i = 0; i < 16; ++i) out[i] = palette[(indexes >> (2 * i)) & 3];
}

}  // namespace

void decodeDxt1Block(const uint8_t* block, Rgba8* out) { decodeColours(block, true, out); }

void decodeDxt3Block(const uint8_t* block, Rgba8* out) {
    decodeColours(block + 8, false, out);
    for (int i = 0; i < 16; ++i) {
        // The even pixel of each pair sits in the low nibble; times 17 maps 0-15 onto 0-255
        // exactly, 8 to 136.
        uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 15;
        out[i].a = uint8_t(a * 17);
    }
}

void decodeDxt5Block(const uint8_t* block, Rgba8* out) {
    decodeColours(block + 8, false, out);
    uint32_t a0 = block[0], a1 = block[1];
    uint8_t alpha[8];
    alpha[0] = uint8_t(a0);
    alpha[1] = uint8_t(a1);
    if (a0 > a1) {
        // With a0 = 255 and a1 = 0, k = 1 gives (255 * 6 + 3) / 7 = 219.
        for (uint32_t k = 1; k <= 6; ++k) alpha[1 + k] = mix(a0, 7 - k, a1, k);
    } else {
        for (uint32_t k = 1; k <= 4; ++k) alpha[1 + k] = mix(a0, 5 - k, a1, k);
        alpha[6] = 0;
        alpha[7] = 255;
    }
    // The 3-bit indexes straddle bytes (pixel 2 takes bits 6 to 8), so all 48 bits are joined
    // first.
    uint64_t indexes = 0;
    for (int i = 0; i < 6; ++i) indexes |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i].a = alpha[(indexes >> (3 * i)) & 7];
}

bool decodeDxtRegion(Format format, const uint8_t* src, uint32_t srcPitch, uint32_t width,
                     uint32_t height, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                     Rgba8* dst, uint32_t dstPitch) {
    void (*decode)(const uint8_t*, Rgba8*);
    uint32_t blockBytes;
    switch (format) {
    case Format::DXT1: decode = decodeDxt1Block, blockBytes = 8; break;
    case Format::DXT3: decode = decodeDxt3Block, blockBytes = 16; break;
    case Format::DXT5: decode = decodeDxt5Block, blockBytes = 16; break;
    default: return false;
    }
    if (x0 > x1 || y0 > y1 || x1 > width || y1 > height) return false;
    // Must come before the loops: with x1 or y1 at 0, subtracting 1 would wrap to the largest
    // uint32_t.
    if (x0 == x1 || y0 == y1) return true;
    Rgba8 pixels[16];
    for (uint32_t by = y0 / 4; by <= (y1 - 1) / 4; ++by) {
        for (uint32_t bx = x0 / 4; bx <= (x1 - 1) / 4; ++bx) {
            decode(src + by * srcPitch + bx * blockBytes, pixels);
            for (uint32_t py = 0; py < 4; ++py) {
                uint32_t y = by * 4 + py;
                if (y < y0 || y >= y1) continue;
                for (uint32_t px = 0; px < 4; ++px) {
                    uint32_t x = bx * 4 + px;
                    if (x >= x0 && x < x1) dst[size_t(y) * dstPitch + x] = pixels[py * 4 + px];
                }
            }
        }
    }
    return true;
}

}  // namespace gpu
