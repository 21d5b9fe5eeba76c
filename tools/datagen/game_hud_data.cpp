// The battle HUD's pictures in the system graphics pack. Texture 1: the vitality gauge frames,
// the bar columns, the stun frame, the cover piece and the name plates; texture 3: the portraits
// and their frame edge. Texture 0: the super-art stock box, bar frame, label and emblem foot;
// texture 2: the stock and maximum digits, the end pieces, the emblem images and the round
// timer's digits and frame (over the font, which the printers take from texture 0 only). Palette
// indices: 0 clear, 1 the page's ink, 2 the dark edge, 3-63 the page's ramp from dark to light.
#include <cstdint>

#include "game/logic/flow/hud_gauges.h"
#include "game/logic/runtime/character_names.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr int32_t kHudClear = 0, kHudInk = 1, kHudDark = 2;

// A vertical profile of a bar: light top, darker body, dark rims.
int32_t hudBarProfile(uint32_t y) {
    static const uint8_t kRows[8] = {2, 62, 56, 48, 42, 36, 28, 2};
    return kRows[y & 7];
}

// Ink of a 5 x 7 font glyph at glyph pixel (gx, gy), scaled by (sx, sy).
bool hudGlyphInk(char c, int32_t gx, int32_t gy, int32_t sx = 1, int32_t sy = 1) {
    if (gx < 0 || gy < 0 || gx >= 5 * sx || gy >= 7 * sy) return false;
    const uint8_t* rows = fontGlyph(c);
    return rows && (rows[gy / sy] >> (4 - gx / sx) & 1);
}

// A text of 5 x 7 glyphs at 6 pixels a letter, centred in a box `w` wide, from row `top`.
int32_t hudTextInk(const char* text, uint32_t x, uint32_t y, uint32_t w, uint32_t top) {
    uint32_t n = 0;
    while (text[n]) ++n;
    const int32_t left = int32_t(w - 6 * n + 1) / 2;
    const int32_t dx = int32_t(x) - left, dy = int32_t(y) - int32_t(top);
    if (dx < 0 || dy < 0 || dx >= int32_t(6 * n)) return -1;
    const int32_t k = dx / 6;
    if (hudGlyphInk(text[k], dx % 6, dy)) return kHudInk;
    if (hudGlyphInk(text[k], dx % 6 - 1, dy - 1)) return kHudDark;
    return -1;
}

// ---- Texture 1 ----------------------------------------------------------------------------------

// The vitality frame of side 0 (168 x 8, the end cap at the left); side 1 is its mirror image.
int32_t hudVitalFrame(uint32_t x, uint32_t y) {
    if (x < 8) {
        // The cap: a rounded plate of the ramp with a light rim.
        if ((x == 0 || x == 7) && (y == 0 || y == 7)) return kHudClear;
        if (x == 0 || y == 0 || y == 7) return kHudInk;
        return int32_t(20 + 5 * y);
    }
    if (y == 0 || y == 7 || x == 167) return kHudInk;
    if (y == 1 || y == 6) return kHudDark;
    return kHudClear;
}

// The stun frame (128 x 8): rails above and below, the end at the right.
int32_t hudStunFrame(uint32_t x, uint32_t y) {
    if (y == 0 || y == 7 || x == 127) return kHudInk;
    return kHudClear;
}

// A name plate (40 x 8): the name's seven glyph rows fill rows 0-6, so the plate's rim runs
// only down its ends and along row 7; a rim on row 0 as well would leave six rows and cut a
// stroke off every letter (E would read F, B R, O N, G A, L I).
int32_t hudPlate(uint32_t c, bool variant, uint32_t x, uint32_t y) {
    if ((x == 0 || x == 39) && y == 7) return kHudClear;
    if (x == 0 || x == 39 || y == 7) return variant ? kHudInk : kHudDark;
    const int32_t ink = hudTextInk(hudCharName(c), x, y, 40, 0);
    if (ink == kHudInk) return variant ? kHudDark : kHudInk;
    return variant ? 50 : kHudDark;
}

int32_t hudTexture1(uint32_t x, uint32_t y) {
    const uint32_t u = x / 8, v = y / 8;
    if (u == 0 && (v == kHudLagRow || v == kHudBarRow || v == kHudStunBarRow))
        return hudBarProfile(y);
    if (u == kHudCoverU && v == kHudCoverV) return (x + y) % 4 == 0 ? 8 : kHudDark;
    if (v == kHudFrameRow && u < 21) return hudVitalFrame(x, y % 8);
    if (v == kHudFrameRow + 1 && u < 21) return hudVitalFrame(167 - x, y % 8);
    if (v == kHudStunFrameRow && u < 16) return hudStunFrame(x, y % 8);
    for (uint32_t c = 0; c <= kHudChars; ++c) {
        const HudCell cell = hud_plate_cells[c];
        if (v == cell.v && u >= cell.u && u < cell.u + 5u)
            return hudPlate(c < kHudChars ? c : 14, c == kHudChars, x - 8u * cell.u, y % 8);
    }
    return -1;
}

// ---- Texture 3: portraits -----------------------------------------------------------------------

// A bust in the character's colours (40 x 24): a head and shoulders on a ramp, the initial on the
// chest, a dark rim.
int32_t hudPortrait(uint32_t c, uint32_t x, uint32_t y) {
    if (x == 0 || y == 0 || x == 39 || y == 23) return kHudDark;
    const int32_t hx = int32_t(x) - 20, hy = int32_t(y) - 9;
    if (hx * hx + hy * hy * 2 <= 36) return hx < -2 && hy < -2 ? kHudInk : 50;  // the head
    const int32_t sy = int32_t(y) - 17;
    if (sy >= 0 && hx * hx <= 60 + 20 * sy) {
        if (hudGlyphInk(hudCharName(c)[0], int32_t(x) - 18, int32_t(y) - 16, 1, 1)) return kHudInk;
        return 30;  // the shoulders
    }
    return int32_t(4 + y / 3);
}

int32_t hudTexture3(uint32_t x, uint32_t y) {
    const uint32_t u = x / 8, v = y / 8;
    if (u == kHudPortraitEdge.u && (v == kHudPortraitEdge.v || v == kHudPortraitEdge.v + 1u))
        return x % 8 >= 6 ? kHudInk : x % 8 >= 4 ? kHudDark : kHudClear;
    for (uint32_t c = 0; c < kHudChars; ++c) {
        const HudCell cell = hud_portrait_cells[c];
        if (u >= cell.u && u < cell.u + 5u && v >= cell.v && v < cell.v + 3u)
            return hudPortrait(c, x - 8u * cell.u, y - 8u * cell.v);
    }
    return -1;
}

// ---- Texture 0: the stock box and its neighbours ------------------------------------------------

// The stock box as it stands on the screen (columns 0-5, rows 25-27 -> 48 x 24 pixels).
int32_t hudBoxImage(uint32_t x, uint32_t y) {
    if (x < 40) {
        if ((x == 0 || x == 39) && (y == 0 || y == 23)) return kHudClear;
        if (x == 0 || x == 39 || y == 0 || y == 23) return kHudInk;
        return kHudDark;
    }
    // Column 5: the joint to the bar on row 26, its rails in line with the bar's rims (the bar
    // cells' top row and the frame's rail at the top of row 27).
    if (y < 8 || y > 17) return kHudClear;
    if (y == 8 || y == 16) return kHudInk;
    return kHudDark;
}

struct HudBoxCell {
    uint8_t u, v, col, row;
};
constexpr HudBoxCell kHudBoxCells[14] = {
    {12, 10, 0, 0}, {13, 10, 0, 1}, {14, 10, 0, 2}, {9, 11, 1, 0},  {10, 11, 2, 0},
    {11, 11, 4, 0}, {12, 11, 2, 1}, {13, 11, 4, 1}, {11, 12, 5, 1}, {14, 11, 1, 2},
    {15, 11, 2, 2}, {9, 12, 3, 2},  {10, 12, 4, 2}, {12, 12, 5, 2}};

int32_t hudLabel(const char* text, uint32_t w, uint32_t x, uint32_t y) {
    const int32_t ink = hudTextInk(text, x, y, w, 0);
    if (ink == kHudInk) return kHudDark;
    if (ink == kHudDark) return 63;
    return 40 + int32_t(y) * 2;
}

int32_t hudTexture0(uint32_t x, uint32_t y) {
    const uint32_t u = x / 8, v = y / 8, cx = x % 8, cy = y % 8;
    for (const HudBoxCell& b : kHudBoxCells)
        if (u == b.u && v == b.v) return hudBoxImage(8u * b.col + cx, 8u * b.row + cy);
    // The bar frame under the bar (row 27): the bar's lower rail and its shadow, the floor
    // showing below.
    if (u == 15 && v == 12) return cy == 0 ? kHudInk : cy == 1 ? kHudDark : kHudClear;
    if (v == 2 && u >= 10 && u < 16) return hudLabel("S.A.MAX", 48, x - 80, cy);
    if (v == 3 && u < 5) return hudLabel("MAX", 40, x, cy);
    // The emblem feet: side 0 from (13, 12), side 1 from (14, 8).
    if ((v == 12 && (u == 13 || u == 14)) || (v == 8 && (u == 14 || u == 15)))
        return cy == 0 ? kHudInk : cy < 3 ? 50 : cy < 7 ? 30 : kHudDark;
    return -1;
}

// ---- Texture 2: digits, end pieces and emblems --------------------------------------------------

int32_t hudDigit(uint32_t d, uint32_t x, uint32_t y, int32_t sy) {
    const char c = char('0' + d);
    // Bold: each glyph column doubled over the box's dark interior.
    if (hudGlyphInk(c, int32_t(x) - 1, int32_t(y) - 1, 1, sy) ||
        hudGlyphInk(c, int32_t(x) - 2, int32_t(y) - 1, 1, sy))
        return kHudInk;
    return kHudDark;
}

// An end piece (16 x 16): a rounded cap with the art type's mark.
int32_t hudEndPiece(char mark, uint32_t x, uint32_t y) {
    const int32_t dx = int32_t(x) - 4, dy = int32_t(y) - 8;
    if (x < 4 && dx * dx + dy * dy > 64) return kHudClear;
    if (x > 14) return kHudClear;
    if (y == 0 || y == 15 || x == 14) return kHudInk;
    if (hudGlyphInk(mark, int32_t(x) - 4, int32_t(y) - 1, 1, 2)) return kHudInk;
    return int32_t(8 + y * 2);
}

// Emblem image k (32 x 16): a ring with four spokes turned by the image, in the ramp.
int32_t hudEmblem(uint32_t k, uint32_t x, uint32_t y) {
    const int32_t dx = int32_t(x) - 16, dy = (int32_t(y) - 8) * 2;
    const int32_t r2 = dx * dx + dy * dy;
    if (r2 > 15 * 15) return kHudClear;
    if (r2 > 12 * 12) return kHudInk;
    const int32_t turn = int32_t(k % 4);
    const bool spoke = turn == 0   ? (dx == 0 || dy == 0)
                       : turn == 1 ? (dx == dy || dx == -dy)
                       : turn == 2 ? (dx == 2 * dy || -dx == 2 * dy)
                                   : (2 * dx == dy || -2 * dx == dy);
    if (spoke) return k < 4 ? 60 : kHudInk;
    return int32_t(10 + r2 / 8);
}

// ---- Texture 2: the round timer -----------------------------------------------------------------

// Timer digit d (16 x 32, cells (2d, 2)-(2d + 1, 5)): the glyph two texels a column and four a
// row (`sy`), centred, in the page's ink with a dark shadow, the rest clear. The bonus-stage
// timer's digits (16 x 24, cells (2d, 6)-(2d + 1, 8)) are three texels a row.
int32_t hudTimerDigit(uint32_t d, uint32_t x, uint32_t y, int32_t sy = 4) {
    const char c = char('0' + d);
    const int32_t top = sy == 4 ? 2 : 1;
    if (hudGlyphInk(c, int32_t(x) - 3, int32_t(y) - top, 2, sy)) return kHudInk;
    if (hudGlyphInk(c, int32_t(x) - 4, int32_t(y) - top - 1, 2, sy)) return kHudDark;
    return kHudClear;
}

// The timer frame's left edge (8 x 32, cells (31, 6)-(31, 9)), drawn one row below the digits'
// top: a rail down the middle with a foot at the top and one at the bottom that meets the bottom
// piece's rail. The right edge is its mirror image.
int32_t hudTimerEdge(uint32_t x, uint32_t y) {
    const bool rail = (x >= 3 && x <= 5 && y <= 28) || (x >= 3 && (y <= 2 || (y >= 26 && y <= 28)));
    if (!rail) return kHudClear;
    if (x == 3 || y == 0 || y == 28 || (y == 2 && x > 5) || (y == 26 && x > 5)) return kHudInk;
    return int32_t(30 + y);
}

// The timer frame's bottom (32 x 8, cells (3, 18)-(6, 18)): the rail on rows 2-4.
int32_t hudTimerBottom(uint32_t y) {
    if (y < 2 || y > 4) return kHudClear;
    return y == 3 ? 58 : kHudInk;
}

// The bonus-stage timer's edge piece (8 x 8, cell (20, 6)) right of the digits' last row: a foot
// that turns up at the outer side; the left one is its mirror image.
int32_t hudBonusEdge(uint32_t x, uint32_t y) {
    const bool foot = (y >= 5 && y <= 6) || (x >= 6 && y >= 1 && y <= 6);
    if (!foot) return kHudClear;
    return x == 7 || y == 6 ? kHudDark : kHudInk;
}

// A blank timer cell (8 x 24, cells (31, 2)-(31, 4)), shown when the timer is off: a dash.
int32_t hudTimerBlank(uint32_t x, uint32_t y) {
    if (y >= 10 && y <= 13 && x >= 1 && x <= 6) return y == 10 || y == 13 ? kHudDark : kHudInk;
    return kHudClear;
}

int32_t hudTexture2(uint32_t x, uint32_t y) {
    const uint32_t u = x / 8, v = y / 8, cx = x % 8, cy = y % 8;
    if (v < 2) return hudEmblem(u / 4, x % 32, y);
    if (u < 20 && v >= 2 && v <= 5) return hudTimerDigit(u / 2, x % 16, y - 16);
    if (u == 31 && v >= 6 && v <= 9) return hudTimerEdge(cx, y - 48);
    if (u < 20 && v >= 6 && v <= 8) return hudTimerDigit(u / 2, x % 16, y - 48, 3);
    if (u == 20 && v == 6) return hudBonusEdge(cx, cy);
    if (u >= 3 && u <= 6 && v == 18) return hudTimerBottom(cy);
    if (u == 31 && v >= 2 && v <= 4) return hudTimerBlank(cx, y - 16);
    if (u >= 21 && u <= 30 && (v == 4 || v == 5)) {
        if (v == 4 && cy == 0) return kHudInk;  // the box's top edge runs over the stock digit
        return hudDigit(u - 21, cx, y - 32, 2);
    }
    if (u >= 21 && u <= 30 && v == 6) return hudDigit(u - 21, cx, cy, 1);
    if (u >= 21 && u <= 30 && v == 7)
        return hudDigit(u - 21, 7 - cx, cy, 1);  // mirrored for side 1
    if (u >= 21 && u <= 28 && (v == 2 || v == 3)) {
        static const char kMarks[4] = {'1', '2', '3', 'X'};
        return hudEndPiece(kMarks[(u - 21) / 2], x - 8 * (21 + 2 * ((u - 21) / 2)), y - 16);
    }
    return -1;
}

}  // namespace

const char* hudCharName(uint32_t c) {
    return characterName(c);
}

int32_t hudTexel(uint32_t t, uint32_t x, uint32_t y) {
    switch (t) {
        case 0:
            return hudTexture0(x, y);
        case 1:
            return hudTexture1(x, y);
        case 2:
            return hudTexture2(x, y);
        case 3:
            return hudTexture3(x, y);
        default:
            return -1;
    }
}

}  // namespace datagen
