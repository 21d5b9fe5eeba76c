/*
 * Turns strings, numbers, 8 x 8 texel cells and a few fixed animated pieces into scaled rectangles
 * and quads over the system group's textures. A printer first has begin make the group and palette
 * page current, then places its picture through rect, slantedQuad or its own vertices; the flat
 * rectangle alone skips begin, having no texture. The scrn_ functions instead write into a cell
 * map held in the game state, and scrn_draw sends that map through print_cell, one half per side.
 * Nothing is drawn while the display is off. sys_graphics_load fills the texture and palette lists
 * that text_state_init registers.
 */
#include "game/logic/runtime/text.h"

#include <cstring>
#include <utility>

#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint8_t kSysKey = 12;

// Depth of depth index n.
float depthOf(uint32_t n) {
    // The mask keeps the index inside the table's first 128 entries, so 130 reads entry 2.
    return gs().depth_table[n & 127];
}

// Makes the system group current with the page's palette; false while the display is off.
bool begin(uint32_t page) {
    // Tested before anything is selected, so a refused call leaves the current group and palette
    // as they were. Callers must draw nothing on false.
    if (gs().disp_off) return false;
    ppg_set_current_group(&gs().sys_group);
    // Callers may pass whole cell flags as the page: 141 (0x8D) selects palette 13, and its bit
    // 0x80 is left for the mirroring in cellBlock.
    group_palette_select(int32_t(page & 0x3F));
    return true;
}

// A screen-aligned rectangle in game pixels from texels (tu0, tv0)-(tu1, tv1) of a page.
void rect(float x0, float y0, float x1, float y1, float tu0, float tv0, float tu1, float tv1,
          float z, uint32_t colour, uint32_t texture) {
    // Two opposite corners of x, y, z, u, v, then one colour for the whole rectangle; the last
    // float stays 0. Texels are divided by 256 to give texture coordinates.
    float r[12] = {x0 * gs().screen_scale_x,
                   y0 * gs().screen_scale_y,
                   z,
                   tu0 / 256.0f,
                   tv0 / 256.0f,
                   x1 * gs().screen_scale_x,
                   y1 * gs().screen_scale_y,
                   z,
                   tu1 / 256.0f,
                   tv1 / 256.0f,
                   0,
                   0};
    // Copies the colour's bits. A plain assignment would convert the number to a float and lose
    // the packed channels.
    std::memcpy(&r[10], &colour, sizeof colour);
    sprite_submit_rect(r, int32_t(texture));
}

// One glyph of character c at pixel (x, y), texels with the half-texel inset of the printers.
void glyph(uint8_t c, float x, float y, float z, uint32_t colour) {
    // The glyph sheet has 16 columns starting at texel 128: 'A' (65) is column 1 of row 4, so u is
    // 136 and v is 32.
    const float u = 128.0f + 8.0f * (c % 16), v = 8.0f * (c / 16);
    rect(x, y, x + 8, y + 8, u + 0.5f, v + 0.5f, u + 8.5f, v + 8.5f, z, colour, 0);
}

// An 8 x 8-cell block with exact texel edges, mirrored by the flags' bits 0x80 and 0x40.
void cellBlock(int32_t cx, int32_t cy, uint32_t flags, uint32_t mode, uint32_t u, uint32_t v,
               uint32_t w, uint32_t h, float z) {
    float tu0 = 8.0f * u, tu1 = 8.0f * (u + w), tv0 = 8.0f * v, tv1 = 8.0f * (v + h);
    // Swapping the texture edges mirrors the picture while the screen rectangle stays where it is.
    if (flags & 0x80) std::swap(tu0, tu1);
    if (flags & 0x40) std::swap(tv0, tv1);
    rect(8.0f * cx, 8.0f * cy, 8.0f * (cx + int32_t(w)), 8.0f * (cy + int32_t(h)), tu0, tv0, tu1,
         tv1, z, kWhite, mode);
}

// Fixed pitch: each character advances 8 pixels whatever its shape. With comma set, a ',' is drawn
// 2 pixels lower. A null string draws nothing and leaves the palette alone.
void printFixed(int32_t cx, int32_t cy, uint32_t page, const char* string, uint32_t depth,
                bool comma) {
    if (!string || !begin(page)) return;
    const float z = depthOf(depth);
    float x = 8.0f * cx;
    for (const char* p = string; *p; ++p, x += 8) {
        // Where char is signed, a byte above 127 would be negative and pick texels outside the
        // sheet.
        const uint8_t c = uint8_t(*p);
        glyph(c, x, 8.0f * cy + (comma && c == ',' ? 2.0f : 0.0f), z, kWhite);
    }
}

// Takes a screen cell position; the map's first row is screen row kScrnFirstRow. Outside the map
// the result is null, which is how the writers below clip, so each caller must test it.
ScrnCell* cellAt(int32_t col, int32_t row) {
    const int32_t r = row - kScrnFirstRow;
    if (col < 0 || col >= int32_t(kScrnCols) || r < 0 || r >= int32_t(kScrnRows)) return nullptr;
    return &gs().scrn_cells[r][col];
}

// Stock boxes of the S.A. gauge: side 0 in modes 0-2 (entries 0, 2, 4), side 1 mirrored.
constexpr int8_t kBoxCol[14] = {0, 0, 0, 1, 2, 4, 2, 4, 5, 1, 2, 3, 4, 5};
// The four arrays run in parallel: index 3 puts texel cell (9, 11) at column 1, row 25.
constexpr int8_t kBoxRow[14] = {25, 26, 27, 25, 25, 25, 26, 26, 26, 27, 27, 27, 27, 27};
// Texel positions count in cells of 8, so 9 stands for texel 72.
constexpr uint8_t kBoxU[14] = {12, 13, 14, 9, 10, 11, 12, 13, 11, 14, 15, 9, 10, 12};
constexpr uint8_t kBoxV[14] = {10, 10, 10, 11, 11, 11, 11, 11, 12, 11, 11, 12, 12, 12};

// The flags hold the palette page and, for side 1, the mirror bit 0x80: 141 is page 13 mirrored,
// 140 is page 12 mirrored.
constexpr CellList stockBox(uint32_t side, uint8_t flags) {
    CellList e{};
    e.count = 14;
    for (uint32_t i = 0; i < 14; ++i) {
        // Reflects the column across 48 columns: 0 becomes 47 and 5 becomes 42. This moves the
        // cells only; the pictures inside them turn through bit 0x80.
        e.dx[i] = side ? int8_t(47 - kBoxCol[i]) : kBoxCol[i];
        e.dy[i] = kBoxRow[i];
        e.u[i] = kBoxU[i];
        e.v[i] = kBoxV[i];
    }
    e.flags = flags;
    e.mode = 0;
    return e;
}

}  // namespace

// Texel rectangles of 22 x 17 at a pitch of 24, which leaves two texels between neighbours; the
// last two are 13 high.
const UiRect ui_sprite_table[kUiSprites] = {
    {0, 224, 22, 17},   {24, 224, 22, 17},  {48, 224, 22, 17},  {72, 224, 22, 17},
    {96, 224, 22, 17},  {120, 224, 22, 17}, {144, 224, 22, 17}, {168, 224, 22, 17},
    {192, 224, 22, 17}, {216, 224, 22, 17}, {0, 242, 22, 13},   {24, 242, 22, 13},
};
// Each entry is the matching one of ui_sprite_table moved in by one texel on every side: {24, 224,
// 22, 17} becomes {25, 225, 20, 15}.
const UiRect ui_icon_table[kUiIcons] = {
    {1, 225, 20, 15},   {25, 225, 20, 15},  {49, 225, 20, 15},  {73, 225, 20, 15},
    {97, 225, 20, 15},  {121, 225, 20, 15}, {145, 225, 20, 15}, {169, 225, 20, 15},
    {193, 225, 20, 15}, {217, 225, 20, 15}, {1, 243, 20, 11},   {25, 243, 20, 11},
};

// Blank texels to cut from each glyph: high four bits on the left, low four on the right. A space
// (0x22) is thus 4 wide. The two must add up to less than 8 or the text would stop advancing; the
// largest sum here is 5.
const uint8_t glyph_trim[128] = {
    0,    0x12, 0,    0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0,    0,    0,
    0x22, 0x13, 0x12, 0, 0, 0, 0, 0x22, 0x22, 0x22, 0x01, 0x01, 0x22, 0x01, 0x22, 0,
    0,    0x12, 0,    0, 0, 0, 0, 0,    0,    0,    0x22, 0x22, 0x11, 0,    0x11, 0,
    0,    0,    0,    0, 0, 0, 0, 0,    0,    0x22, 0,    0,    0,    0,    0,    0,
    0,    0,    0,    0, 0, 0, 0, 0,    0,    0,    0,    0x11, 0,    0x11, 0x01, 0,
    0x22, 0,    0,    0, 0, 0, 0, 0,    0,    0x22, 0x02, 0,    0x22, 0,    0,    0,
    0,    0,    0x10, 0, 0, 0, 0, 0,    0,    0,    0,    0x12, 0x23, 0x21, 0,    0x21,
};

// Four corner colours per set: top left, bottom left, top right, bottom right. Set 2 gives the
// right corners another colour than the left ones.
const uint32_t text_colour_sets[kTextColourSets][4] = {
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFF888888, 0xFF888888, 0xFF888888, 0xFF888888},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFF6666FF, 0xFF6666FF},
    {0x86FFFFFF, 0x86FFFFFF, 0x86FFFFFF, 0x86FFFFFF},
    {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000},
    {0xA6FFFFFF, 0xA6FFFFFF, 0xA6FFFFFF, 0xA6FFFFFF},
    {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000},
    {0xB8FFFFFF, 0xB8FFFFFF, 0xB8FFFFFF, 0xB8FFFFFF},
    {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000},
    {0xB8FFFF00, 0xB8FFFF00, 0xB8FFFF00, 0xB8FFFF00},
    {0xFFCCAA00, 0xFFCCAA00, 0xFFCCAA00, 0xFFCCAA00},
};

// Even entries belong to side 0 and odd ones to side 1. The middle pair uses palette page 12, the
// outer pairs page 13.
const CellList cell_list_table[kCellListEntries] = {
    stockBox(0, 13),  stockBox(1, 141), stockBox(0, 12),
    stockBox(1, 140), stockBox(0, 13),  stockBox(1, 141),
};

void text_state_init() {
    ppg_lists_register(&gs().sys_texlist, &gs().sys_pallist);
    // These lists carry palettes alone, hence the null texture list.
    for (PaletteList& list : gs().sys_named_pallist) ppg_lists_register(nullptr, &list);
    scrn_clear();
}

// ---- Text ---------------------------------------------------------------------------------------

void print_text(int32_t cx, int32_t cy, uint32_t page, const char* string) {
    printFixed(cx, cy, page, string, 2, true);
}

// Differs from print_text in two ways: depth index 1 instead of 2, and commas are not lowered.
void print_text_plain(int32_t cx, int32_t cy, uint32_t page, const char* string) {
    printFixed(cx, cy, page, string, 1, false);
}

// Adds up the same trimmed advances that print_text_prop uses; if the two differed, centred text
// would sit off centre. "Hi" is 8 + 4 = 12 pixels, and null gives 0.
int32_t text_width(const char* string) {
    int32_t width = 0;
    for (const char* p = string; p && *p; ++p) {
        // The table covers 128 codes, so a higher byte takes the trim of the code 128 below it.
        const uint8_t trim = glyph_trim[uint8_t(*p) & 127];
        width += 8 - (trim >> 4) - (trim & 15);
    }
    return width;
}

int32_t print_text_prop(int32_t centre, int32_t x, int32_t y, uint32_t page, uint32_t colour,
                        const char* string) {
    // When centring, x is the sum of the area's left and right edges, not its middle: with x 384,
    // "Hi" (12 wide) starts at 186 and ends at 198, around 192.
    if (centre) x = (x - text_width(string)) / 2;
    const int32_t start = x;
    // The start is returned even when nothing can be drawn, so a caller can still lay out around
    // it.
    if (!string || !begin(page)) return start;
    const float z = depthOf(2);
    for (const char* p = string; *p; ++p) {
        const uint8_t c = uint8_t(*p);
        const uint8_t trim = glyph_trim[c & 127];
        const int32_t left = trim >> 4, right = trim & 15, advance = 8 - left - right;
        const float u = 128.0f + 8.0f * (c % 16), v = 8.0f * (c / 16);
        const float top = float(y) + (c == ',' ? 2.0f : 0.0f);
        // The screen width equals the trimmed texel width, so the glyph is cut and not squeezed:
        // 'i' shows its texels 2 to 6 over 4 pixels.
        rect(float(x), top, float(x + advance), top + 8, u + left + 0.5f, v + 0.5f,
             u + 8 - right + 0.5f, v + 8.5f, z, colour, 0);
        x += advance;
    }
    return start;
}

void print_text_scaled(float x, float y, uint32_t page, const char* string, float scale,
                       uint32_t colour_set, uint32_t depth) {
    if (!string || !begin(page)) return;
    // An unknown set falls back to set 0, plain white.
    const uint32_t* colours = text_colour_sets[colour_set < kTextColourSets ? colour_set : 0];
    const float z = depthOf(depth), size = 8.0f * scale;
    for (const char* p = string; *p; ++p) {
        const uint8_t c = uint8_t(*p);
        // '$' is not printed here; it serves as a half-width space of 4 pixels times the scale.
        if (c == '$') {
            x += 4.0f * scale;
            continue;
        }
        const float u = (128.0f + 8.0f * (c % 16) + 0.5f) / 256.0f,
                    v = (8.0f * (c / 16) + 0.5f) / 256.0f;
        const float du = 8.0f / 256.0f;
        // Corners top left, bottom left, top right, bottom right, as the colour sets.
        const float corner[4][4] = {{x, y, u, v},
                                    {x, y + size, u, v + du},
                                    {x + size, y, u + du, v},
                                    {x + size, y + size, u + du, v + du}};
        float quad[24];
        // Each vertex is six floats: x, y, z, u, v and the colour's bits. The full quad form is
        // needed because the corners may differ in colour, which rect cannot express.
        for (uint32_t k = 0; k < 4; ++k) {
            quad[6 * k] = corner[k][0] * gs().screen_scale_x;
            quad[6 * k + 1] = corner[k][1] * gs().screen_scale_y;
            quad[6 * k + 2] = z;
            quad[6 * k + 3] = corner[k][2];
            quad[6 * k + 4] = corner[k][3];
            std::memcpy(&quad[6 * k + 5], &colours[k], sizeof(uint32_t));
        }
        sprite_submit(quad, 0);
        x += size;
    }
}

// Mode gives the number of digit places, 1 to 3; mode 0 prints nothing. The ones digit stays in
// column cx and higher digits go to its left.
void print_dec3(int32_t cx, int32_t cy, uint32_t page, uint32_t value, uint32_t mode) {
    if (mode == 0 || !begin(page)) return;
    // Just the low byte is shown: 300 prints as 44.
    value &= 0xFF;
    uint8_t hundreds = 0, tens = 0;
    while (value >= 100) value -= 100, ++hundreds;
    while (value >= 10) value -= 10, ++tens;
    const uint8_t ones = uint8_t(value);
    const float z = depthOf(2), y = 8.0f * cy;
    // The digit's value is itself the glyph code, so the digits come from codes 0-9 in the sheet's
    // first row and not from ASCII '0'-'9'.
    glyph(ones, 8.0f * cx, y, z, kWhite);
    // Two places drop the hundreds without a mark: 105 has a tens digit of 0 and prints as 5.
    if (mode == 2 && tens) glyph(tens, 8.0f * (cx - 1), y, z, kWhite);
    if (mode == 3) {
        if (hundreds) glyph(hundreds, 8.0f * (cx - 2), y, z, kWhite);
        // A zero in the tens is drawn once there are hundreds, so 105 keeps its middle 0 while 7
        // has no leading zeros.
        if (tens || hundreds) glyph(tens, 8.0f * (cx - 1), y, z, kWhite);
    }
}

// ---- Cells and rectangles -----------------------------------------------------------------------

void print_ui_sprite(int32_t, int32_t, uint32_t texture, int32_t, int32_t, uint32_t page,
                     uint32_t entry) {
    // The entry's picture is not drawn: the routine only makes the texture and palette current.
    if (entry >= kUiSprites || texture >= kSysTextures) return;
    begin(page);
}

void print_ui_icon(int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, uint32_t icon) {
    // As the sprite form: the system texture and palette page 0 are made current, nothing drawn.
    if (icon >= kUiIcons) return;
    begin(0);
}

void print_cell(int32_t cx, int32_t cy, uint32_t flags, uint32_t mode, uint32_t u, uint32_t v,
                uint32_t depth) {
    // The flags do double duty: the low six bits are the palette page, 0x80 and 0x40 the
    // mirroring.
    if (!begin(flags)) return;
    cellBlock(cx, cy, flags, mode, u, v, 1, 1, depthOf(depth));
}

// Mirroring turns the block as a whole: with 0x80 and w 3, the leftmost screen cell shows the
// third texel cell.
void print_cell_block(int32_t cx, int32_t cy, uint32_t flags, uint32_t mode, uint32_t u, uint32_t v,
                      uint32_t w, uint32_t h, uint32_t depth) {
    if (!begin(flags)) return;
    cellBlock(cx, cy, flags, mode, u, v, w, h, depthOf(depth));
}

// The caller's flags replace the entry's own, while the texture comes from the entry. Mirror bits
// turn each cell in its place and do not move it, so a side 1 list needs 0x80 passed in.
void print_cell_list(uint32_t list, int32_t cx, int32_t cy, uint32_t flags) {
    if (list >= kCellListEntries || !begin(flags)) return;
    const CellList& e = cell_list_table[list];
    const float z = depthOf(3);
    for (uint32_t i = 0; i < e.count && i < kCellListMax; ++i)
        cellBlock(cx + e.dx[i], cy + e.dy[i], flags, e.mode, e.u[i], e.v[i], 1, 1, z);
}

void print_texel_rect(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                      float v1, uint32_t page, uint32_t mode, uint32_t depth) {
    // Empty or reversed screen rectangles are refused, but the texel edges are not checked, so
    // swapping u0 and u1 mirrors the picture. begin comes last so a refused call changes no
    // palette.
    if (x1 <= x0 || y1 <= y0 || mode >= kSysTextures || !begin(page)) return;
    rect(x0, y0, x1, y1, u0, v0, u1, v1, depthOf(depth), kWhite, mode);
}

void print_flat_rect(float x0, float y0, float x1, float y1, uint32_t colour, uint32_t depth) {
    // There is no texture or palette to select, so begin is not called and the display switch has
    // to be tested here.
    if (x1 <= x0 || y1 <= y0 || gs().disp_off) return;
    const float z = depthOf(depth);
    const float l = x0 * gs().screen_scale_x, r = x1 * gs().screen_scale_x;
    const float t = y0 * gs().screen_scale_y, b = y1 * gs().screen_scale_y;
    const float quad[12] = {l, t, z, r, t, z, l, b, z, r, b, z};
    quad_add_flagged(quad, 4, z, 0x20, colour);
}

// ---- Fixed pieces --------------------------------------------------------------------------------

const uint8_t fixed_tile_table[kFixedTiles][2] = {
    {0, 4}, {2, 4}, {4, 4}, {6, 4}, {8, 4}, {10, 4}, {12, 4}, {14, 4}, {0, 6}, {2, 6}, {4, 6}, {6, 6}, {8, 6},
    {10, 6}, {12, 6}, {14, 6}, {0, 4}, {2, 4}, {4, 4}, {6, 4}, {8, 4}, {10, 4}, {12, 4}, {14, 4}, {0, 6}, {2, 6},
};

namespace {

// The fixed pieces use texture 1, while the glyphs come from texture 0.
constexpr uint32_t kFixedPieceTexture = 1;
constexpr uint32_t kFixedPieceDepth = 3;

// A quad of four corners (top left, top right, bottom left, bottom right) in game pixels over
// the texels (u0, v0)-(u1, v1).
void slantedQuad(const float x[4], float y0, float y1, float u0, float v0, float u1, float v1, float z) {
    const float sx = gs().screen_scale_x, sy = gs().screen_scale_y;
    // Corners go row by row, unlike the column order in print_text_scaled. The two corners of a
    // row share their y, so a quad can lean sideways only.
    const float ys[4] = {y0, y0, y1, y1}, us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    float quad[24];
    for (uint32_t k = 0; k < 4; ++k) {
        quad[6 * k] = x[k] * sx;
        quad[6 * k + 1] = ys[k] * sy;
        quad[6 * k + 2] = z;
        quad[6 * k + 3] = us[k] / 256.0f;
        quad[6 * k + 4] = vs[k] / 256.0f;
        std::memcpy(&quad[6 * k + 5], &kWhite, sizeof kWhite);
    }
    sprite_submit(quad, int32_t(kFixedPieceTexture));
}

}  // namespace

void draw_folding_panel(int32_t step) {
    // Opens one cell to each side of column 24 per step: step 4 covers columns 20 to 27, step 16
    // columns 8 to 39. The texel column follows the screen column, so the picture is uncovered in
    // place and does not slide.
    const int32_t open = step < 0 ? 0 : step > 16 ? 16 : step;
    if (open == 0 || !begin(kFixedPiecePage)) return;
    const float z = depthOf(kFixedPieceDepth);
    for (int32_t strip = 0; strip < 3; ++strip)
        for (int32_t c = 24 - open; c < 24 + open; ++c)
            cellBlock(c, 11 + strip, kFixedPiecePage, kFixedPieceTexture, uint32_t(c % 16), uint32_t(strip), 1, 1, z);
}

void draw_centre_band(int32_t step) {
    // Grows 8 pixels to each side of x 184 per step; the limit of 23 reaches x 0 on the left and
    // 368 on the right.
    const int32_t grow = step < 0 ? 0 : step > 23 ? 23 : step;
    if (grow == 0 || !begin(kFixedPiecePage)) return;
    // The same width serves for pixels and texels, so the band is revealed at scale 1 and not
    // stretched.
    const float z = depthOf(kFixedPieceDepth), w = 8.0f * float(grow);
    // The left half is the right half mirrored: both start from their texels at x 184.
    rect(184.0f - w, 88, 184.0f, 112, w, 24, 0, 48, z, kWhite, kFixedPieceTexture);
    rect(184.0f, 88, 184.0f + w, 112, 0, 24, w, 48, z, kWhite, kFixedPieceTexture);
}

void draw_tile_rows() {
    if (!begin(kFixedPiecePage)) return;
    const float z = depthOf(kFixedPieceDepth);
    for (int32_t row = 0; row < 2; ++row)
        for (uint32_t i = 0; i < kFixedTiles; ++i) {
            // Tile i starts at 16 * i - 16, so tile 1 is at x 0 and tile 0 ends at the screen's
            // left edge.
            const float x = -16.0f + 16.0f * float(i), y = 88.0f + 16.0f * float(row);
            // The table counts in 8-texel units and a tile is 16 texels wide, which is why its
            // entries step by 2.
            const float u = 8.0f * fixed_tile_table[i][0], v = 8.0f * fixed_tile_table[i][1];
            rect(x, y, x + 16, y + 16, u, v, u + 16, v + 16, z, kWhite, kFixedPieceTexture);
        }
}

// Draws the strip and slides its two ends inward a pixel per step up to 8. Returns 1 from step 8
// on.
int32_t draw_slanted_strip(int32_t step) {
    const int32_t s = step < 0 ? 0 : step > 8 ? 8 : step;
    if (begin(kFixedPiecePage)) {
        const float z = depthOf(kFixedPieceDepth);
        for (int32_t row = 0; row < 2; ++row) {
            const float y0 = 76.0f + 24.0f * float(row), y1 = y0 + 24;
            for (int32_t i = 0; i < 23; ++i) {
                const float x = 8.0f + 16.0f * float(i);
                const float corners[4] = {x + 8, x + 24, x, x + 16};  // the top leans right
                slantedQuad(corners, y0, y1, 0, 64, 16, 88, z);
            }
        }
        // At step 8 the left end covers x -8 to 8 and the right one 376 to 392, so they meet the
        // strip's lower corners at 8 and 376.
        const float left = -16.0f + float(s), right = 384.0f - float(s);
        const float l[4] = {left, left + 16, left, left + 16}, r[4] = {right, right + 16, right, right + 16};
        slantedQuad(l, 76, 124, 16, 64, 32, 112, z);
        slantedQuad(r, 76, 124, 32, 112, 16, 64, z);  // the left end turned about
    }
    // Outside the display test on purpose of order: the result depends on the step alone, so a
    // caller waiting for 1 still gets it while the display is off.
    return s >= 8 ? 1 : 0;
}

// ---- HUD cell map -------------------------------------------------------------------------------

void scrn_clear() {
    // All-zero cells have flags 0, which scrn_draw takes as empty.
    std::memset(gs().scrn_cells, 0, sizeof gs().scrn_cells);
}

void scrn_clear_side(uint32_t side) {
    if (side > 1) return;
    // A side owns 24 columns: 0-23 for side 0, 24-47 for side 1.
    for (auto& row : gs().scrn_cells) std::memset(&row[24 * side], 0, 24 * sizeof(ScrnCell));
}

void scrn_put_cell(int32_t col, int32_t row, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    // A position outside the map is dropped silently. The four bytes are the cell's flags, mode, u
    // and v, in the order scrn_put_list passes them.
    if (ScrnCell* cell = cellAt(col, row)) *cell = {b0, b1, b2, b3};
}

void scrn_put_block(int32_t col, int32_t row, uint8_t b0, uint32_t flip, uint8_t b1, uint32_t u,
                    uint32_t v, uint32_t w, uint32_t h) {
    for (uint32_t j = 0; j < h && j < kScrnRows; ++j)
        for (uint32_t i = 0; i < w && i < kScrnCols; ++i) {
            // Flip reverses the order of the cells: u 4 and w 3 give 6, 5, 4. The picture inside
            // each cell turns only if b0 also has bit 0x80, so a true mirror needs both.
            const uint32_t tu = flip ? u + (w - 1 - i) : u + i;
            scrn_put_cell(col + int32_t(i), row + int32_t(j), b0, b1, uint8_t(tu), uint8_t(v + j));
        }
}

// Both corners are included, so equal corners clear one cell and a reversed range clears none.
void scrn_clear_rect(int32_t col0, int32_t row0, int32_t col1, int32_t row1) {
    for (int32_t row = row0; row <= row1; ++row)
        for (int32_t col = col0; col <= col1; ++col)
            if (ScrnCell* cell = cellAt(col, row)) *cell = ScrnCell{};
}

// Changes the flags and keeps mode, u and v, so cells can be hidden with 0 and shown again later
// or given another palette page.
void scrn_set_flags(int32_t col, int32_t row, uint32_t w, uint32_t h, uint8_t b0) {
    for (uint32_t j = 0; j < h && j < kScrnRows; ++j)
        for (uint32_t i = 0; i < w && i < kScrnCols; ++i)
            if (ScrnCell* cell = cellAt(col + int32_t(i), row + int32_t(j))) cell->flags = b0;
}

// Unlike print_cell_list, the entry's own flags are stored and its positions are taken as absolute
// screen cells.
void scrn_put_list(uint32_t list) {
    if (list >= kCellListEntries) return;
    const CellList& e = cell_list_table[list];
    for (uint32_t i = 0; i < e.count && i < kCellListMax; ++i)
        scrn_put_cell(e.dx[i], e.dy[i], e.flags, e.mode, e.u[i], e.v[i]);
}

void scrn_draw() {
    if (!gs().rule_text_display || gs().disp_off) return;
    for (uint32_t side = 0; side < 2; ++side) {
        // A side switched off is skipped, but its cells stay in the map and reappear when it is
        // switched on.
        if (!gs().rule_sa_display[side]) continue;
        for (uint32_t r = 0; r < kScrnRows; ++r)
            for (uint32_t c = 24 * side; c < 24 * side + 24; ++c) {
                // Flags of 0 mean an empty cell, so palette page 0 can appear through the map only
                // with a mirror bit set.
                const ScrnCell& cell = gs().scrn_cells[r][c];
                if (cell.flags)
                    print_cell(int32_t(c), kScrnFirstRow + int32_t(r), cell.flags, cell.mode,
                               cell.u, cell.v, 2);
            }
    }
}

// ---- Loading ------------------------------------------------------------------------------------

void sys_graphics_load() {
    ppg_set_current_group(&gs().sys_group);
    // A reload at the next reset gives the previous slots back first.
    ppg_texture_release(&gs().sys_texlist, -1);
    ppg_palette_release(&gs().sys_pallist, -1);
    for (PaletteList& list : gs().sys_named_pallist) ppg_palette_release(&list, -1);
    const int16_t block = file_load_to_block(game_file::kSystemGraphics, kSysKey, 0);
    // No block was obtained, so there is nothing to release and the lists stay unopened.
    if (block < 1) {
        game_stop("system graphics file missing");
        return;
    }
    uint8_t* pack = ramcnt_get_ptr(block);
    const uint32_t size = file_size_of(game_file::kSystemGraphics);
    // The named lists take palette sets 3, 2 and 1 in that order; set 0 goes to the main list
    // below.
    for (uint32_t i = 0; i < 3; ++i)
        if (ppg_pallist_open(&gs().sys_named_pallist[i], pack, size, 0, int32_t(3 - i), 0) < 0)
            game_stop("system graphics: palette set missing");
    if (ppg_pallist_open(&gs().sys_pallist, pack, size, 0, 0, 0) < 0)
        game_stop("system graphics: palette set missing");
    ppg_texlist_open(&gs().sys_texlist, pack, size, 0, kSysTextures);
    // game_stop can return, so the flag is tested before each texture: after a missing palette set
    // no texture is loaded, yet the block is still released below.
    for (uint32_t t = 0; t < kSysTextures && !game_stopped(); ++t) {
        ppg_texlist_assign(&gs().sys_texlist, int32_t(t));
        ppg_texture_load(&gs().sys_texlist, int32_t(t), 0);
    }
    // pack points into this block, so the release must follow the last open and load, and pack
    // must not be used afterwards.
    ramcnt_release(block);
    ppg_group_close(&gs().sys_group);
    for (TextureGroup& group : gs().sys_named_group) ppg_group_close(&group);
    scrn_clear();
}
