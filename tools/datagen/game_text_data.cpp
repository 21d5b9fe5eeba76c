// The system graphics pack: the font and HUD cells that the text and cell printers cut out.
#include <cstdint>
#include <vector>

#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr uint32_t kPages = 6;
constexpr uint32_t kEdge = 256;
constexpr uint16_t kColourWord = 0x1555;

// Indices of a page: 0 clear, 1 the page's text colour, 2 the dark edge, 3-63 a ramp.
constexpr uint8_t kInk = 1;
constexpr uint8_t kEdgeInk = 2;

// Glyph rows of character c: the digits for 0-9 (the number printers' glyphs), the font's
// letters for 0x20-0x7E.
const uint8_t* glyphRows(uint32_t c) {
    if (c < 10) return fontGlyph(char('0' + c));
    return c < 128 ? fontGlyph(char(c)) : nullptr;
}

uint8_t fontTexel(uint32_t x, uint32_t y) {
    const uint32_t c = (x - 128) / 8 + 16 * (y / 8), gx = x % 8, gy = y % 8;
    const uint8_t* rows = glyphRows(c);
    if (!rows) return 0;
    // Five columns from column 1, seven rows from row 0, a shadow one down and right inside
    // them: column 7 and row 7 stay clear, so a glyph sampled one texel early shows no
    // neighbour.
    auto ink = [&](uint32_t cx, uint32_t cy) {
        return cx >= 1 && cx <= 5 && cy <= 6 && (rows[cy] >> (5 - cx)) & 1;
    };
    if (ink(gx, gy)) return kInk;
    if (gx >= 1 && gy >= 1 && gy <= 6 && ink(gx - 1, gy - 1)) return kEdgeInk;
    return 0;
}

// Cell (u, v): row 11 holds the bar cells with u lit columns (u 0-8) under a rim in the page's
// ink (the bar's upper rail; the super-art gauge's frame cells give the lower one); the others are one
// continuous panel per page, a diagonal ramp with a thin light rule every 32 texels, so that
// blocks of neighbouring cells join into one picture.
uint8_t cellTexel(uint32_t t, uint32_t x, uint32_t y) {
    const uint32_t u = x / 8, v = y / 8, cx = x % 8, cy = y % 8;
    if (v == 11 && u <= 8) return cy == 0 ? kInk : cx < u ? uint8_t(40 + cy * 2) : kEdgeInk;
    if (x % 32 == 31 || y % 32 == 31) return kInk;
    return uint8_t(3 + (x / 3 + y / 5 + t * 11) % 60);
}

// Pages 20-22 are the round messages' and the continue banner's brightness steps (20 the
// steady one, 22 the brightest of the flash): gold to near white, which reads over any stage
// with the messages' dark outline.
constexpr uint32_t kMessagePage = 20;
// The glyphs' edge is a bronze bevel on these pages: scaled up, the edge texels blend into the
// strokes, and a dark edge would leave them thin.
constexpr uint32_t kMessageInk[3] = {0xFFFFC830, 0xFFFFE070, 0xFFFFF4C0};
constexpr uint32_t kMessageEdge[3] = {0xFFA85C10, 0xFFC07418, 0xFFD89030};

uint32_t pageColour(uint32_t set, uint32_t p, uint32_t i) {
    if (i == 0) return 0;
    const bool message = set == 0 && p >= kMessagePage && p < kMessagePage + 3;
    if (i == kEdgeInk) return message ? kMessageEdge[p - kMessagePage] : 0xFF202020;
    const uint32_t hue = (p * 47 + set * 90) % 360;
    if (i == kInk && message) return kMessageInk[p - kMessagePage];
    if (i == kInk) return set == 0 && p == 0 ? 0xFFFFFFFF : packHueColour(hue, 255) | 0xFF404040;
    return packHueColour(hue + i * 2, 80 + (i - 3) * 175 / 60);
}

std::vector<uint8_t> paletteSet(uint32_t set, uint32_t count) {
    std::vector<uint8_t> raw;
    for (uint32_t p = 0; p < count; ++p)
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t argb = pageColour(set, p, i);
            const uint32_t a = argb >> 31, r = argb >> 19 & 31, g = argb >> 11 & 31,
                           b = argb >> 3 & 31;
            const uint32_t value = a << 15 | r << 10 | g << 5 | b;
            raw.push_back(uint8_t(value >> 8));
            raw.push_back(uint8_t(value));
        }
    const uint8_t fields[8] = {0,
                               0,
                               2,
                               1,
                               uint8_t(kColourWord >> 8),
                               uint8_t(kColourWord & 0xFF),
                               uint8_t(count >> 8),
                               uint8_t(count)};
    return packChunk("pPAL", fields, packCompress(raw, 2));
}

}  // namespace

uint8_t systemGraphicsTexel(uint32_t t, uint32_t x, uint32_t y) {
    if (const int32_t hud = hudTexel(t, x, y); hud >= 0) return uint8_t(hud);
    if (t == 0)
        if (const int32_t name = nameEntryTexel(x, y); name >= 0) return uint8_t(name);
    if (x >= 128 && y < 128) return fontTexel(x, y);
    if (const int32_t mark = winMarkTexel(x, y); mark >= 0) return uint8_t(mark);
    if (const int32_t button = uiPictureTexel(x, y); button >= 0) return uint8_t(button);
    return cellTexel(t, x, y);
}

std::vector<uint8_t> makeSystemGraphicsPack() {
    std::vector<uint8_t> pack;
    for (uint32_t t = 0; t < kPages; ++t) {
        std::vector<uint8_t> texels(kEdge * kEdge);
        for (uint32_t y = 0; y < kEdge; ++y)
            for (uint32_t x = 0; x < kEdge; ++x)
                texels[y * kEdge + x] = systemGraphicsTexel(t, x, y);
        const uint8_t fields[8] = {
            kEdge / 16, kEdge / 16, 2, 1, uint8_t(kColourWord >> 8), uint8_t(kColourWord & 0xFF),
            0,          0};
        packAppend(pack, packChunk("pTEX", fields, packCompress(texels, 2)));
    }
    packAppend(pack, paletteSet(0, 64));
    for (uint32_t set = 1; set < 4; ++set) packAppend(pack, paletteSet(set, 8));
    const uint8_t none[8] = {};
    packAppend(pack, packChunk("pEND", none, {}));
    return pack;
}

}  // namespace datagen
