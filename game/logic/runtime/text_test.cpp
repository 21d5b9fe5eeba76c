// Text, numbers and screen cells over the generated system graphics: glyph places and texels,
// proportional widths, the number printer's modes, cells, cell lists and the HUD cell map.
#include "game/logic/runtime/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

using runtime_test::RuntimeTest;

// A drawn rectangle: its pixel corners, texels (times 256) and references.
struct Drawn {
    // Corners and texels come from vertices 0 and 3 of a command, the two opposite corners. For a
    // slanted quad they don't give the whole outline, so that test reads the vertices itself.
    float x0, y0, x3, y3;
    float u0, v0, u3, v3;
    float z;
    uint32_t colour;
    // Palette handle in the high 16 bits, texture handle in the low 16.
    uint32_t texture;
};

// Fixture that starts each test with the system graphics loaded and an empty draw list, so a test
// can index the commands it submitted from 0.
class TextTest : public RuntimeTest {
protected:
    // The base set-up must run before the load. The list is emptied last, so nothing submitted
    // during set-up counts as a test's own output.
    void SetUp() override {
        RuntimeTest::SetUp();
        sys_graphics_load();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        clear();
    }
    // Display flags that tests change are put back here and not in the test bodies, because a
    // failed ASSERT leaves a body early.
    void TearDown() override {
        gs().disp_off = 0;
        gs().rule_text_display = 0;
        gs().rule_sa_display[0] = gs().rule_sa_display[1] = 0;
        RuntimeTest::TearDown();
    }
    // Only the count goes back to 0. Old commands stay in the array, but `drawn` stops at the
    // count and doesn't see them.
    void clear() { io().draw.draw_cmd_count = 0; }
    // Returns a copy in submission order, so a result taken before `clear` or a further print
    // stays valid.
    std::vector<Drawn> drawn() {
        std::vector<Drawn> out;
        const DrawCmdList& d = io().draw;
        for (uint32_t i = 0; i < d.draw_cmd_count; ++i) {
            const DrawCmd& c = d.draw_cmd[i];
            const DrawCmdVertex& a = c.vertex[0];
            const DrawCmdVertex& b = c.vertex[3];
            // Texture coordinates are fractions of a 256-texel page; times 256 they read as
            // texels. A u of 0.53125 becomes 136, the left edge of the glyph 'A'.
            out.push_back({a.x, a.y, b.x, b.y, a.u * 256, a.v * 256, b.u * 256, b.v * 256, a.z,
                           c.colour, c.texture});
        }
        return out;
    }
    uint32_t handle(uint32_t texture) {
        return ppg_texture_handle(&gs().sys_texlist, int32_t(texture));
    }
    uint32_t palette(uint32_t page) { return ppg_palette_handle(&gs().sys_pallist, int32_t(page)); }
};

TEST_F(TextTest, SystemGraphicsLoadsSixPagesAndSixtyFourPalettes) {
    for (uint32_t t = 0; t < kSysTextures; ++t) EXPECT_NE(handle(t), 0u) << t;
    // 64 palettes match the mask `page & 0x3F`, so every masked page number has a palette behind
    // it.
    EXPECT_EQ(gs().sys_pallist.count, 64);
    for (const PaletteList& list : gs().sys_named_pallist) EXPECT_EQ(list.count, 8);
    // A second reset gives the slots back first and loads again without stopping.
    const uint32_t first = handle(0);
    sys_graphics_load();
    EXPECT_FALSE(game_stopped());
    // The same handle as before shows that the slot was released and taken again; a slot still
    // held couldn't be handed out a second time.
    EXPECT_EQ(handle(0), first);
    // The three named palette lists hold the pack's palette sets 3, 2 and 1 in that order: each
    // list's first palette has the colours the set uploads when opened on its own.
    const uint32_t size = file_size_of(game_file::kSystemGraphics);
    const uint8_t* image = file_image_of(game_file::kSystemGraphics);
    ASSERT_NE(image, nullptr);
    auto setColours = [&](int32_t set) {
        // The open gets a private writable copy, so it can't alter the file image that later calls
        // of this lambda read again.
        std::vector<uint8_t> pack(image, image + size);
        PaletteList own{};
        EXPECT_EQ(ppg_pallist_open(&own, pack.data(), size, 0, set, 0), 1);
        const uint16_t slot = ppg_palette_handle(&own, 0);
        // The colours are copied out before the release below, after which the slot no longer
        // belongs to `own`.
        std::vector<uint8_t> colours(gs().ppg.palette_store[slot], gs().ppg.palette_store[slot] + 32);
        ppg_palette_release(&own, -1);
        return colours;
    };
    // Guards the loop below: if sets 3 and 1 had equal colours, lists in the reverse order would
    // pass as well.
    ASSERT_NE(setColours(3), setColours(1));
    for (uint32_t i = 0; i < 3; ++i) {
        const uint16_t slot = ppg_palette_handle(&gs().sys_named_pallist[i], 0);
        const std::vector<uint8_t> named(gs().ppg.palette_store[slot], gs().ppg.palette_store[slot] + 32);
        EXPECT_EQ(named, setColours(int32_t(3 - i))) << i;
    }
    // The font glyph of 'A' lies at texel (128 + 8, 32) of every page: ink in its columns 1-5.
    const uint8_t* texels = ppg_slot_texels(handle(3));
    uint32_t ink = 0;
    // 'A' is 65: 65 mod 16 = 1 gives x 128 + 8 = 136, and 65 div 16 = 4 gives y 32. Texels are one
    // byte each, 256 to a row, and ink is index 1.
    for (uint32_t y = 32; y < 40; ++y)
        for (uint32_t x = 136; x < 144; ++x) ink += texels[y * 256 + x] == 1;
    EXPECT_GT(ink, 8u);
}

TEST_F(TextTest, PrintTextPlacesGlyphsByCellAndLowersTheComma) {
    print_text(3, 5, 7, "A,B");
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 3u);
    // Cell 3 starts at pixel 24 and each character moves on 8. Row 5 is y 40, and the comma sits
    // at 42.
    const float x[3] = {24, 32, 40}, y[3] = {40, 42, 40};
    const uint8_t c[3] = {'A', ',', 'B'};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(d[i].x0, x[i]);
        EXPECT_FLOAT_EQ(d[i].y0, y[i]);
        EXPECT_FLOAT_EQ(d[i].x3, x[i] + 8);
        EXPECT_FLOAT_EQ(d[i].y3, y[i] + 8);
        // Font texels are taken half a texel in from the cell edge, at both ends, so the width
        // stays 8. For ',' (44): 44 mod 16 = 12 gives u 224.5 to 232.5, and 44 div 16 = 2 gives v
        // 16.5.
        EXPECT_FLOAT_EQ(d[i].u0, 128 + 8 * (c[i] % 16) + 0.5f);
        EXPECT_FLOAT_EQ(d[i].u3, 128 + 8 * (c[i] % 16) + 8.5f);
        EXPECT_FLOAT_EQ(d[i].v0, 8 * (c[i] / 16) + 0.5f);
        EXPECT_FLOAT_EQ(d[i].z, gs().depth_table[2]);
        EXPECT_EQ(d[i].colour, 0xFFFFFFFFu);
        EXPECT_EQ(d[i].texture, palette(7) << 16 | handle(0));
    }
    clear();
    print_text_plain(0, 0, 71, "A,");  // page 71 & 0x3F = 7; no lowered comma, depth index 1
    const std::vector<Drawn> p = drawn();
    ASSERT_EQ(p.size(), 2u);
    // The comma stays on the line at y 0, where `print_text` would put it at y 2.
    EXPECT_FLOAT_EQ(p[1].y0, 0);
    EXPECT_FLOAT_EQ(p[1].z, gs().depth_table[1]);
    EXPECT_EQ(p[1].texture >> 16, palette(7));
}

TEST_F(TextTest, ScreenScaleMultipliesEveryPosition) {
    gs().screen_scale_x = 2.0f;
    gs().screen_scale_y = 3.0f;
    print_text(1, 1, 0, "X");
    // Put back before the first ASSERT, since this fixture's `TearDown` doesn't touch the scales
    // and a failure would carry them further.
    gs().screen_scale_x = gs().screen_scale_y = 1.0f;
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 1u);
    // The scale applies to both corners, so the size grows too: (8, 8)-(16, 16) becomes (16,
    // 24)-(32, 48) at scales 2 and 3.
    EXPECT_FLOAT_EQ(d[0].x0, 16);
    EXPECT_FLOAT_EQ(d[0].y0, 24);
    EXPECT_FLOAT_EQ(d[0].x3, 32);
    EXPECT_FLOAT_EQ(d[0].y3, 48);
}

TEST_F(TextTest, TextWidthSumsTrimmedAdvances) {
    struct Case {
        const char* text;
        int32_t width;
    };
    // 'I', 'i' and 'l' advance 4 pixels and 'r' 7, while 'A' and 'B' keep the full 8. The byte
    // 0xC9 lies beyond the 128 entries of `glyph_trim`; it counts 4, as does 'I' (0x49), which has
    // the same low seven bits.
    const Case cases[] = {{"Ii", 8}, {"lr", 11}, {"", 0}, {"AB", 16}, {" ", 4}, {"\xC9", 4}};
    for (const Case& c : cases) EXPECT_EQ(text_width(c.text), c.width) << c.text;
}

TEST_F(TextTest, ProportionalTextTrimsGlyphsAndCentres) {
    // With `centre` 0 the text starts at `x` itself, and that start is what the call returns.
    const int32_t start = print_text_prop(0, 10, 20, 0, 0xFF00FF00, "Il,");
    EXPECT_EQ(start, 10);
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 3u);
    // I: 2 blank columns each side, 4 wide.
    EXPECT_FLOAT_EQ(d[0].x0, 10);
    EXPECT_FLOAT_EQ(d[0].x3, 14);
    // 'I' is 73 and 73 mod 16 = 9, so its cell starts at texel 200. Skipping 2 blank columns and
    // adding the half texel gives 202.5, and 4 columns on is 206.5.
    EXPECT_FLOAT_EQ(d[0].u0, 128 + 8 * ('I' % 16) + 2 + 0.5f);
    EXPECT_FLOAT_EQ(d[0].u3, 128 + 8 * ('I' % 16) + 6 + 0.5f);
    EXPECT_FLOAT_EQ(d[1].x0, 14);
    EXPECT_FLOAT_EQ(d[2].x0, 18);
    EXPECT_FLOAT_EQ(d[2].y0, 22);  // the comma 2 lower
    EXPECT_EQ(d[0].colour, 0xFF00FF00u);
    clear();
    // Centred in a width of 100: (100 - 12) / 2.
    EXPECT_EQ(print_text_prop(1, 100, 0, 0, 0xFFFFFFFF, "Il,"), 44);
    // The first glyph has to stand at the returned start. When centring, the `x` argument is the
    // width to centre in, not a position.
    EXPECT_FLOAT_EQ(drawn()[0].x0, 44);
}

TEST_F(TextTest, ScaledTextAdvancesByScaleAndSkipsTheDollar) {
    // At scale 2 a glyph is 16 x 16, so 'A' covers x 10-26 and y 20-36. The '$' submits nothing
    // but moves the pen 8, which puts 'B' at 34.
    print_text_scaled(10, 20, 0, "A$B", 2.0f, 9, 5);
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[0].x0, 10);
    EXPECT_FLOAT_EQ(d[0].x3, 26);
    EXPECT_FLOAT_EQ(d[0].y3, 36);
    EXPECT_FLOAT_EQ(d[1].x0, 34);  // 16 + 8 right of A
    EXPECT_EQ(d[0].colour, 0xB8FFFF00u);
    EXPECT_FLOAT_EQ(d[0].z, gs().depth_table[5]);
    // Scaled text goes out as a quad command, so the kind is checked as well as the corners.
    EXPECT_EQ(io().draw.draw_cmd[0].kind, uint32_t(kDrawCmdQuad));
    clear();
    print_text_scaled(0, 0, 0, "A", 1.0f, 200, 5);  // an unknown colour set draws white
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].colour, 0xFFFFFFFFu);
}

TEST_F(TextTest, Dec3DrawsTheDigitsOfItsMode) {
    struct Case {
        uint32_t value, mode;
        std::vector<std::pair<float, uint8_t>> digits;  // x, digit glyph
    };
    // The mode is the number of digits considered, counted from the ones, which stand in the given
    // cell: cell 10 is x 80, tens go to 72 and hundreds to 64. Leading zeros are left out: 105 in
    // mode 2 ignores the hundreds and drops the zero tens, but in mode 3 the hundreds digit makes
    // the tens 0 appear. Submission order is ones, hundreds, tens, and the rows below list it that
    // way.
    const Case cases[] = {
        {5, 2, {{80, 5}}},
        {105, 2, {{80, 5}}},
        {125, 2, {{80, 5}, {72, 2}}},
        {105, 3, {{80, 5}, {64, 1}, {72, 0}}},
        {7, 3, {{80, 7}}},
        {250, 1, {{80, 0}}},
        {99, 0, {}},
    };
    for (const Case& c : cases) {
        clear();
        print_dec3(10, 4, 0, c.value, c.mode);
        const std::vector<Drawn> d = drawn();
        ASSERT_EQ(d.size(), c.digits.size()) << c.value << " mode " << c.mode;
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_FLOAT_EQ(d[i].x0, c.digits[i].first) << c.value;
            // Digits are cut from glyph codes 0-9 in the first font row, not from the ASCII codes.
            // '5' is 53 and would lie in row 3, at v 24.5 and not 0.5.
            EXPECT_FLOAT_EQ(d[i].u0, 128 + 8 * c.digits[i].second + 0.5f) << c.value;
            EXPECT_FLOAT_EQ(d[i].v0, 0.5f);
            EXPECT_FLOAT_EQ(d[i].y0, 32);
        }
    }
}

TEST_F(TextTest, CellsUseExactEdgesModesAndMirrors) {
    print_cell(2, 3, 5, 1, 4, 6, 7);
    // In the flags byte the low six bits are the palette page, 0x80 mirrors across and 0x40
    // mirrors down.
    print_cell(2, 3, 5 | 0x80, 1, 4, 6, 7);
    print_cell(2, 3, 5 | 0x40, 1, 4, 6, 7);
    // A block of 3 x 2 cells goes out as one rectangle, not six: pixels (8, 8)-(32, 24) from
    // texels (24, 32)-(48, 48).
    print_cell_block(1, 1, 5, 2, 3, 4, 3, 2, 7);
    print_cell(0, 0, 5, 9, 0, 0, 7);  // no texture 9: nothing
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_FLOAT_EQ(d[0].x0, 16);
    EXPECT_FLOAT_EQ(d[0].y0, 24);
    // Cells use the exact edges, 4 x 8 = 32 to 40, without the half-texel inset of the font
    // printers.
    EXPECT_FLOAT_EQ(d[0].u0, 32);
    EXPECT_FLOAT_EQ(d[0].u3, 40);
    EXPECT_FLOAT_EQ(d[0].v0, 48);
    EXPECT_FLOAT_EQ(d[0].v3, 56);
    EXPECT_EQ(d[0].texture, palette(5) << 16 | handle(1));
    EXPECT_FLOAT_EQ(d[0].z, gs().depth_table[7]);
    EXPECT_FLOAT_EQ(d[1].u0, 40);  // mirrored across
    EXPECT_FLOAT_EQ(d[1].u3, 32);
    EXPECT_FLOAT_EQ(d[2].v0, 56);  // mirrored down
    EXPECT_FLOAT_EQ(d[2].v3, 48);
    EXPECT_FLOAT_EQ(d[3].x3, 32);
    EXPECT_FLOAT_EQ(d[3].y3, 24);
    EXPECT_FLOAT_EQ(d[3].u3, 48);
    EXPECT_FLOAT_EQ(d[3].v3, 48);
    EXPECT_EQ(d[3].texture & 0xFFFF, handle(2));
}

TEST_F(TextTest, CellListsDrawAtDepthThreeAndFillTheMap) {
    // List entries carry map rows from 25 on, so an offset of -25 brings the first one to y 0.
    print_cell_list(1, 0, -25, 13);
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 14u);
    EXPECT_FLOAT_EQ(d[0].x0, 8 * 47);  // side 1: column 0 mirrored to 47
    EXPECT_FLOAT_EQ(d[0].y0, 0);
    EXPECT_FLOAT_EQ(d[0].u0, 8 * 12);
    EXPECT_FLOAT_EQ(d[0].z, gs().depth_table[3]);
    clear();
    print_cell_list(kCellListEntries, 0, 0, 13);  // past the table: nothing
    EXPECT_EQ(drawn().size(), 0u);
    // The same list stored in the map: text row 25 becomes index 0, and the flags and texture cell
    // are kept as the list gives them.
    scrn_put_list(0);
    EXPECT_EQ(gs().scrn_cells[0][0].flags, 13);
    EXPECT_EQ(gs().scrn_cells[0][0].u, 12);
    EXPECT_EQ(gs().scrn_cells[2][5].u, 12);
    EXPECT_EQ(gs().scrn_cells[2][5].v, 12);
    scrn_put_list(99);
    scrn_put_list(3);
    // 140 is 0x80 + 12: palette page 12, mirrored across.
    EXPECT_EQ(gs().scrn_cells[1][47].flags, 140);
    EXPECT_EQ(gs().scrn_cells[1][47].u, 13);
}

TEST_F(TextTest, CellMapOperationsStayInsideTheMap) {
    // Rows are text rows 25-27 and are stored at index row - 25. The four bytes are flags, texture
    // number, u and v, so the 4 here ends up in `v`.
    scrn_put_cell(0, 25, 1, 2, 3, 4);
    scrn_put_cell(47, 27, 5, 6, 7, 8);
    scrn_put_cell(48, 25, 9, 9, 9, 9);  // outside: ignored
    scrn_put_cell(0, 24, 9, 9, 9, 9);
    scrn_put_cell(-1, 26, 9, 9, 9, 9);
    EXPECT_EQ(gs().scrn_cells[0][0].v, 4);
    EXPECT_EQ(gs().scrn_cells[2][47].flags, 5);
    // A block whose columns count from u, reversed with flip; clipped at the map's edge.
    scrn_put_block(45, 26, 3, 0, 1, 10, 20, 5, 4);
    // Of the 5 x 4 block only columns 45-47 and rows 26-27 lie in the map. Clipping drops cells
    // without shifting the rest: column 47 is the third, u 10 + 2 = 12, and row 27 is the second,
    // v 20 + 1 = 21.
    EXPECT_EQ(gs().scrn_cells[1][45].u, 10);
    EXPECT_EQ(gs().scrn_cells[1][47].u, 12);
    EXPECT_EQ(gs().scrn_cells[2][46].v, 21);
    // With flip the cells hold u 12, 11, 10 from left to right; the source order is reversed,
    // while the columns stay in place.
    scrn_put_block(10, 25, 3, 1, 1, 10, 20, 3, 1);
    EXPECT_EQ(gs().scrn_cells[0][10].u, 12);
    EXPECT_EQ(gs().scrn_cells[0][12].u, 10);
    scrn_set_flags(10, 25, 2, 1, 0x85);
    EXPECT_EQ(gs().scrn_cells[0][10].flags, 0x85);
    EXPECT_EQ(gs().scrn_cells[0][11].flags, 0x85);
    // Two columns from 10 are 10 and 11, so column 12 keeps the flags the block gave it.
    EXPECT_EQ(gs().scrn_cells[0][12].flags, 3);
    // The far corner (60, 30) lies outside the map and is clipped; the cells inside it are still
    // cleared.
    scrn_clear_rect(11, 25, 60, 30);
    EXPECT_EQ(gs().scrn_cells[0][10].flags, 0x85);
    EXPECT_EQ(gs().scrn_cells[0][11].flags, 0);
    EXPECT_EQ(gs().scrn_cells[2][47].flags, 0);
    scrn_put_cell(3, 26, 1, 0, 0, 0);
    scrn_put_cell(30, 26, 1, 0, 0, 0);
    scrn_clear_side(1);
    // There are only sides 0 and 1, so side 7 must leave column 3 alone, as the check below shows.
    scrn_clear_side(7);
    EXPECT_EQ(gs().scrn_cells[1][3].flags, 1);
    EXPECT_EQ(gs().scrn_cells[1][30].flags, 0);
    scrn_clear();
    EXPECT_EQ(gs().scrn_cells[1][3].flags, 0);
    // A cleared rectangle includes its last column and row; a side is exactly its 24 columns.
    for (int32_t row = 25; row <= 27; ++row)
        for (int32_t col = 0; col < 48; ++col) scrn_put_cell(col, row, 1, 0, 0, 0);
    // Starting from a full map, this shows both limits: columns 2-3 and rows 25-26 go, their
    // neighbours stay.
    scrn_clear_rect(2, 25, 3, 26);
    EXPECT_EQ(gs().scrn_cells[0][2].flags, 0);
    EXPECT_EQ(gs().scrn_cells[1][3].flags, 0);
    EXPECT_EQ(gs().scrn_cells[2][3].flags, 1);  // row 27 kept
    EXPECT_EQ(gs().scrn_cells[1][4].flags, 1);  // column 4 kept
    EXPECT_EQ(gs().scrn_cells[1][1].flags, 1);
    scrn_clear_side(1);
    // Side 1 starts at column 24, so 23 is the last column it must not touch.
    EXPECT_EQ(gs().scrn_cells[0][23].flags, 1);
    EXPECT_EQ(gs().scrn_cells[0][24].flags, 0);
    EXPECT_EQ(gs().scrn_cells[2][47].flags, 0);
}

TEST_F(TextTest, MapDrawsSetCellsOfShownSides) {
    scrn_put_cell(2, 26, 4, 1, 5, 6);
    scrn_put_cell(3, 26, 0, 1, 5, 6);  // flags 0: not drawn
    scrn_put_cell(30, 27, 0x84, 0, 7, 8);
    scrn_draw();
    EXPECT_EQ(drawn().size(), 0u);  // the text display rule is off
    // A map cell shows only when the text display rule is on and the `rule_sa_display` entry of
    // its side is set. Only side 1 is on here, so the cell in column 30 appears and the one in
    // column 2 doesn't.
    gs().rule_text_display = 1;
    gs().rule_sa_display[1] = 1;
    scrn_draw();
    std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].x0, 240);
    EXPECT_FLOAT_EQ(d[0].y0, 216);
    // Cell u 7 covers texels 56-64; flag 0x80 swaps the ends, so the left corner has 64.
    EXPECT_FLOAT_EQ(d[0].u0, 64);  // mirrored
    EXPECT_FLOAT_EQ(d[0].z, gs().depth_table[2]);
    clear();
    // Nothing is put into the map again: it is retained, so the next draw shows side 1 once more
    // and side 0 ahead of it.
    gs().rule_sa_display[0] = 1;
    scrn_draw();
    d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[0].x0, 16);
    EXPECT_EQ(d[0].texture, palette(4) << 16 | handle(1));
}

TEST_F(TextTest, DisplayOffDrawsNothingAndKeepsTheMap) {
    // Both rules are on, so `disp_off` alone is what keeps the map from being drawn.
    gs().rule_text_display = 1;
    gs().rule_sa_display[0] = 1;
    scrn_put_cell(2, 26, 4, 1, 5, 6);
    gs().disp_off = 1;
    print_text(0, 0, 0, "A");
    print_text_plain(0, 0, 0, "A");
    print_text_prop(0, 0, 0, 0, 0xFFFFFFFF, "A");
    print_text_scaled(0, 0, 0, "A", 1, 0, 2);
    print_dec3(3, 0, 0, 123, 3);
    print_cell(0, 0, 1, 0, 0, 0, 2);
    print_cell_block(0, 0, 1, 0, 0, 0, 2, 2, 2);
    print_cell_list(0, 0, 0, 1);
    scrn_draw();
    EXPECT_EQ(io().draw.draw_cmd_count, 0u);
    // The cell survives the skipped draw, ready to show when the display comes back.
    EXPECT_EQ(gs().scrn_cells[1][2].flags, 4);
    EXPECT_EQ(gs().scrn_cells[1][2].u, 5);
}

TEST_F(TextTest, OffscreenRectanglesAreDroppedWhileCulling) {
    sprite_culling_on(io().draw);
    // Cells 48 and 49 start at x 384 and 392, at or past the right edge, and cell -2 covers x -16
    // to -8. Only the last 'A' is left.
    print_text(48, 0, 0, "AB");
    print_text(-2, 0, 0, "A");
    print_text(0, 0, 0, "A");
    sprite_culling_off(io().draw);
    EXPECT_EQ(drawn().size(), 1u);
    // At the edges: dropped once the first corner reaches x 384 or y 224 or the second corner
    // lies below 0; drawn otherwise, and always while culling is off.
    const struct {
        float x0, y0, x1, y1;
        bool drawn;
    } edges[] = {
        {383.5f, 10, 391.5f, 18, true}, {384, 10, 392, 18, false}, {-8, 10, 0, 18, true},
        {-8.5f, 10, -0.5f, 18, false},  {10, 223.5f, 18, 231.5f, true}, {10, 224, 18, 232, false},
        {10, -8, 18, 0, true},          {10, -8.5f, 18, -0.5f, false},
    };
    // The rectangles below go straight to `sprite_submit_rect`, without a print routine that would
    // make the system group current first.
    ppg_set_current_group(&gs().sys_group);
    for (const bool culling : {true, false}) {
        for (const auto& e : edges) {
            SCOPED_TRACE(testing::Message() << e.x0 << ", " << e.y0 << (culling ? " culling" : ""));
            clear();
            // Layout of the array: x, y, z, u, v of the first corner, the same five for the
            // second, then the colour in element 10.
            float r[12] = {e.x0, e.y0, 0.5f, 0, 0, e.x1, e.y1, 0.5f, 1, 1, 0, 0};
            const uint32_t white = 0xFFFFFFFF;
            // The colour travels as raw bits in a float slot. An assignment would convert the
            // number and change the bits.
            std::memcpy(&r[10], &white, sizeof white);
            if (culling) sprite_culling_on(io().draw);
            sprite_submit_rect(r, 0);
            // Switched off before the check, so each pass sets the culling state it needs and none
            // carries over.
            sprite_culling_off(io().draw);
            EXPECT_EQ(drawn().size(), e.drawn || !culling ? 1u : 0u);
        }
    }
}

// Game starts register their lists again; the list reset must still reach lists first
// registered after several starts.
TEST_F(TextTest, RepeatedStartsKeepRegisteringNewLists) {
    boot(nullptr);
    boot(nullptr);
    // Registration takes the list's address and a later start writes through it, so the list must
    // outlive this test body; hence static.
    static TextureList late;
    // A static keeps its value when the test is repeated in one process, so it is emptied first.
    late = TextureList{};
    ppg_lists_register(&late, nullptr);
    // A mark for the list reset to wipe: it goes back to 0 only if the last start still reaches
    // this list.
    late.open = 1;
    boot(nullptr);
    EXPECT_EQ(late.open, 0);
}

// ---- UI pictures --------------------------------------------------------------------------------

// The UI sprite and icon printers make the texture group and palette current and draw nothing.
TEST_F(TextTest, UiSpritesSelectTheirPaletteAndDrawNothing) {
    struct Case {
        uint32_t texture, page, entry;
        bool selects;
    };
    const Case cases[] = {
        {1, 5, 3, true},
        {2, 9, 11, true},
        {1, 5, kUiSprites, false},    // beyond the table
        {kSysTextures, 5, 0, false},  // beyond the textures
    };
    for (const Case& c : cases) {
        // Null and 0 are marks: a rejected entry has to leave both exactly so, which separates
        // "selected" from "left over from the case before".
        gs().current_group = nullptr;
        gs().current_palette = 0;
        print_ui_sprite(10, 20, c.texture, 22, 17, c.page, c.entry);
        EXPECT_TRUE(drawn().empty()) << c.entry;
        EXPECT_EQ(gs().current_group, c.selects ? &gs().sys_group : nullptr) << c.entry;
        EXPECT_EQ(gs().current_palette, c.selects ? palette(c.page) : 0u) << c.entry;
    }
    // With the display off even the selection is skipped, so the null group stays.
    gs().disp_off = 1;
    gs().current_group = nullptr;
    print_ui_sprite(10, 20, 1, 22, 17, 5, 3);
    EXPECT_EQ(gs().current_group, nullptr);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(TextTest, UiIconsSelectPageZeroAndDrawNothing) {
    ObjWork label{};
    label.disp_x = 100;
    label.disp_y = 60;
    // Points at a local, so it is set back to null before the test ends and `label` goes out of
    // scope.
    gs().disp_last_drawn = &label;
    gs().current_palette = 0;
    print_ui_icon(-44, 12, 68, 23, 19, 128, 2);
    EXPECT_EQ(gs().current_group, &gs().sys_group);
    EXPECT_EQ(gs().current_palette, palette(0));
    gs().current_group = nullptr;
    print_ui_icon(-44, 12, 68, 23, 19, 0, kUiIcons);  // beyond the table: nothing selected
    EXPECT_EQ(gs().current_group, nullptr);
    gs().disp_last_drawn = nullptr;
    EXPECT_TRUE(drawn().empty());
}

TEST_F(TextTest, ButtonPicturesDifferFromEachOther) {
    // Texels of the generated pages under each UI sprite: every picture its own.
    const uint8_t* page = ppg_slot_texels(handle(1));
    std::vector<std::vector<uint8_t>> pictures;
    for (const UiRect& r : ui_sprite_table) {
        std::vector<uint8_t> texels;
        for (uint32_t y = r.v; y < uint32_t(r.v + r.h); ++y)
            for (uint32_t x = r.u; x < uint32_t(r.u + r.w); ++x)
                texels.push_back(page[y * 256 + x]);
        pictures.push_back(texels);
    }
    for (size_t a = 0; a < pictures.size(); ++a) {
        // Index 1 is the ink index that the font check counts too, so a picture without any has no
        // label.
        EXPECT_NE(std::count(pictures[a].begin(), pictures[a].end(), 1), 0) << a;  // a label
        // Starting at `a` + 1 compares each pair once and never a picture with itself.
        for (size_t b = a + 1; b < pictures.size(); ++b) EXPECT_NE(pictures[a], pictures[b]);
    }
}

}  // namespace

// ---- Fixed pieces ---------------------------------------------------------------------------------

namespace {

struct FoldCase {
    int32_t step;
    uint32_t columns;  // to each side of x 192
};

class FoldingPanelTest : public TextTest, public testing::WithParamInterface<FoldCase> {};

// Three strips of 8-pixel columns from page 29, opened to each side of the centre by the step
// (0-16; beyond 16 it stays fully open).
TEST_P(FoldingPanelTest, OpensItsThreeStripsByTheStep) {
    const FoldCase c = GetParam();
    draw_folding_panel(c.step);
    const std::vector<Drawn> d = drawn();
    // Three strips, two sides, one 8 x 8 cell per column: step 8 gives 3 x 2 x 8 = 48 rectangles,
    // step 0 none.
    ASSERT_EQ(d.size(), 3 * 2 * c.columns);
    // Started at the opposite edges, so the first rectangle replaces both.
    float left = 384, right = 0;
    for (const Drawn& q : d) {
        EXPECT_FLOAT_EQ(q.x3 - q.x0, 8.0f);  // 8-pixel columns
        EXPECT_FLOAT_EQ(q.y3 - q.y0, 8.0f);
        EXPECT_GE(q.y0, 88.0f);
        EXPECT_LE(q.y3, 112.0f);
        EXPECT_EQ(q.texture >> 16, palette(29));
        EXPECT_FLOAT_EQ(q.z, gs().depth_table[3]);
        left = std::min(left, q.x0), right = std::max(right, q.x3);
    }
    // With no columns the extremes still hold their starting values and would say nothing.
    if (c.columns) {
        EXPECT_FLOAT_EQ(left, 192.0f - 8.0f * float(c.columns));
        EXPECT_FLOAT_EQ(right, 192.0f + 8.0f * float(c.columns));
    }
}

// Steps 20 and -3 check the limits: above 16 the panel stays at 16 columns a side, below 0 it
// draws nothing.
INSTANTIATE_TEST_SUITE_P(Steps, FoldingPanelTest,
                         testing::Values(FoldCase{0, 0}, FoldCase{1, 1}, FoldCase{8, 8}, FoldCase{16, 16},
                                         FoldCase{20, 16}, FoldCase{-3, 0}));

}  // namespace

// Two halves growing from x 184 by 8 pixels a step, from y 88 to 112.
TEST_F(TextTest, TheCentreBandGrowsBothHalvesFromX184) {
    for (int32_t step : {1, 5, 12}) {
        SCOPED_TRACE(step);
        clear();
        draw_centre_band(step);
        const std::vector<Drawn> d = drawn();
        ASSERT_EQ(d.size(), 2u);
        // At step 5 the left half covers x 144-184 and the right half x 184-224; the edge at 184
        // stays fixed.
        EXPECT_FLOAT_EQ(d[0].x0, 184.0f - 8.0f * float(step));
        EXPECT_FLOAT_EQ(d[0].x3, 184.0f);
        EXPECT_FLOAT_EQ(d[1].x0, 184.0f);
        EXPECT_FLOAT_EQ(d[1].x3, 184.0f + 8.0f * float(step));
        for (const Drawn& q : d) {
            EXPECT_FLOAT_EQ(q.y0, 88.0f);
            EXPECT_FLOAT_EQ(q.y3, 112.0f);
            EXPECT_EQ(q.texture >> 16, palette(29));
        }
        EXPECT_FLOAT_EQ(d[0].u0, d[1].u3);  // the left half mirrors the right
        EXPECT_FLOAT_EQ(d[0].u3, d[1].u0);
    }
    clear();
    // At step 0 both halves would be 0 wide, and nothing is submitted.
    draw_centre_band(0);
    EXPECT_TRUE(drawn().empty());
}

// Two rows of 26 tiles, each tile from its entry of the tile table, side by side.
TEST_F(TextTest, TheTileRowsLayTwoRowsOfTwentySixTiles) {
    draw_tile_rows();
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 2 * kFixedTiles);
    for (uint32_t row = 0; row < 2; ++row)
        for (uint32_t i = 0; i < kFixedTiles; ++i) {
            SCOPED_TRACE(testing::Message() << row << " " << i);
            // Tiles come a whole row at a time, so tile `i` of the second row is command 26 + `i`.
            const Drawn& q = d[row * kFixedTiles + i];
            EXPECT_FLOAT_EQ(q.u0, 8.0f * fixed_tile_table[i][0]);
            EXPECT_FLOAT_EQ(q.v0, 8.0f * fixed_tile_table[i][1]);
            EXPECT_FLOAT_EQ(q.y0, d[row * kFixedTiles].y0);  // one row
            if (i) {
                EXPECT_FLOAT_EQ(q.x0, d[row * kFixedTiles + i - 1].x3);  // side by side
            }
        }
    EXPECT_FLOAT_EQ(d[kFixedTiles].y0, d[0].y3);  // the second row under the first
}

// Two rows of 23 slanted 16 x 24 tiles and two end pieces that slide one pixel a step; the strip
// reports its end at the eighth step.
TEST_F(TextTest, TheSlantedStripSlidesItsEndsInAndEndsAtTheEighthStep) {
    const DrawCmdList& list = io().draw;
    // Element 0 holds the end piece's x at step 0, element 1 at step 8.
    float leftEnd[2] = {}, rightEnd[2] = {};
    for (int32_t step = 0; step <= 8; ++step) {
        SCOPED_TRACE(step);
        clear();
        EXPECT_EQ(draw_slanted_strip(step), step == 8 ? 1 : 0);
        ASSERT_EQ(list.draw_cmd_count, 2u * 23 + 2);
        for (uint32_t i = 0; i < 2 * 23; ++i) {
            const DrawCmd& c = list.draw_cmd[i];
            // Vertices run top left, top right, bottom left, bottom right. A slant shows as
            // different x values on vertices 0 and 2, which `Drawn` doesn't hold.
            EXPECT_FLOAT_EQ(c.vertex[1].x - c.vertex[0].x, 16.0f);  // 16 wide
            EXPECT_FLOAT_EQ(c.vertex[2].y - c.vertex[0].y, 24.0f);  // 24 tall
            EXPECT_NE(c.vertex[0].x, c.vertex[2].x);                // slanted
        }
        // The end pieces follow the 46 tiles: command 46 is the left one, 47 the right one.
        const float l = list.draw_cmd[46].vertex[0].x, r = list.draw_cmd[47].vertex[0].x;
        if (step == 0) leftEnd[0] = l, rightEnd[0] = r;
        if (step == 8) leftEnd[1] = l, rightEnd[1] = r;
    }
    EXPECT_FLOAT_EQ(leftEnd[1] - leftEnd[0], 8.0f);  // one pixel a step, inward
    // The right piece moves towards smaller x, so this difference is taken the other way round.
    EXPECT_FLOAT_EQ(rightEnd[0] - rightEnd[1], 8.0f);
    // The result stays 1 past the eighth step, so a caller whose counter has run on still learns
    // that the strip is in.
    EXPECT_EQ(draw_slanted_strip(12), 1);
}

// Under `disp_off` no piece draws.
TEST_F(TextTest, TheFixedPiecesDrawNothingWhileTheDisplayIsOff) {
    gs().disp_off = 1;
    draw_folding_panel(16);
    draw_centre_band(8);
    draw_tile_rows();
    // The result depends on the step alone: a caller waiting for the strip to finish gets its 1
    // even while nothing is shown.
    EXPECT_EQ(draw_slanted_strip(8), 1);
    EXPECT_EQ(io().draw.draw_cmd_count, 0u);
}
