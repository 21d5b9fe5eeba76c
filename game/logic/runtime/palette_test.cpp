// Palettes: set A's writes and flushes, set B's uploads, the placement of every type of palette
// file into its rows (both sides, both kinds of character file), the per-player saves, restores
// and swaps, and the default rows. Expected colours are worked out here from the file's own
// colours: the display format swaps red and blue, and the palette store holds the data format.
#include "game/logic/runtime/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

using runtime_test::RuntimeTest;

// Colour i of a test file: distinct for every index used here, the flag bit on every third.
uint16_t fileColour(uint32_t i) {
    return uint16_t(((i * 37 + 11) & 0x7FFF) | (i % 3 == 0 ? 0x8000 : 0));
}

// The data format (red 0-4, blue 10-14) in the display format (blue 0-4, red 10-14).
uint16_t display(uint16_t c) {
    return uint16_t((c & 0x8000) | ((c & 0x1F) << 10) | (c & 0x3E0) | ((c >> 10) & 0x1F));
}

// Every test runs on a copy of the game state that is put back afterwards.
class PaletteTest : public RuntimeTest {
protected:
    void SetUp() override {
        mSaved = game_state_save();
        RuntimeTest::SetUp();
    }
    void TearDown() override {
        RuntimeTest::TearDown();
        game_state_restore(*mSaved);
    }
    // A block of `bytes` bytes holding fileColour(0), fileColour(1), ...
    int16_t block(uint32_t bytes) {
        const int16_t b = ramcnt_alloc(bytes, 30, 0, 0);
        EXPECT_GT(b, 0);
        uint8_t* p = ramcnt_get_ptr(b);
        for (uint32_t i = 0; i < bytes / 2; ++i) {
            const uint16_t c = fileColour(i);
            std::memcpy(p + 2 * i, &c, 2);
        }
        return b;
    }
    static bool released(int16_t b) { return gs().ramcnt_record[b].in_use == 0; }
    // Colour k of the palette slot that set-B row `row` (or set-A row) uploads into.
    static uint16_t storedB(uint32_t row, uint32_t k) { return stored(pal_list_b(), row, k); }
    static uint16_t storedA(uint32_t row, uint32_t k) { return stored(pal_list_a(), row, k); }
    static uint16_t stored(PaletteList* list, uint32_t row, uint32_t k) {
        uint16_t c;
        std::memcpy(&c, gs().ppg.palette_store[ppg_palette_handle(list, int32_t(row))] + 2 * k, 2);
        return c;
    }
    // Set-B row `row` holds file colours first, first + 1, ... (converted) and its slot holds them
    // as they are in the file.
    static void expectRowB(uint32_t row, uint32_t first, bool uploaded = true) {
        for (uint32_t k = 0; k < 64; ++k) {
            ASSERT_EQ(gs().pal_ram_b[row][k], display(fileColour(first + k))) << "row " << row << " colour " << k;
            if (uploaded) {
                ASSERT_EQ(storedB(row, k), fileColour(first + k)) << "row " << row << " colour " << k;
            }
        }
    }
    // Every colour of set-B row `row` (and its slot) := v.
    static void fillRowB(uint32_t row, uint16_t v) {
        for (uint16_t& c : gs().pal_ram_b[row]) c = v;
        pal_upload_b(row, 1);
    }
    std::unique_ptr<GameState> mSaved;
};

TEST_F(PaletteTest, SetAWritesStopAtTheEndOfTheSet) {
    uint16_t colours[64];
    for (uint16_t& c : colours) c = 0x7FFF;
    gs().pal_dirty = 0;
    const uint8_t colour0 = gs().char_colour[0];
    pal_write_a(15 * 64 + 60, 64, colours);
    EXPECT_EQ(gs().pal_ram_a[15][63], 0x7FFF);
    EXPECT_EQ(gs().pal_dirty, 1u << 15);  // the word after the set is not written
    EXPECT_EQ(gs().char_colour[0], colour0);
    pal_write_a(16 * 64, 1, colours);  // past the set: nothing
    EXPECT_EQ(gs().pal_dirty, 1u << 15);
}

TEST_F(PaletteTest, CopyRowFlushesTheRowAtOnce) {
    for (uint32_t k = 0; k < 64; ++k) gs().pal_ram_b[300][k] = display(fileColour(k));
    gs().pal_dirty = 0;
    pal_copy_row(300, 12);
    EXPECT_EQ(gs().pal_dirty, 0u);
    for (uint32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(gs().pal_ram_a[12][k], display(fileColour(k)));
        EXPECT_EQ(storedA(12, k), fileColour(k));
    }
}

TEST_F(PaletteTest, UploadsWriteOnlyTheirRows) {
    for (uint32_t row = 99; row <= 104; ++row) fillRowB(row, 0x1111);
    for (uint32_t row = 99; row <= 104; ++row)
        for (uint32_t k = 0; k < 64; ++k) gs().pal_ram_b[row][k] = display(fileColour(64 * row + k));
    pal_upload_b(100, 3);
    EXPECT_EQ(storedB(99, 0), display(0x1111));
    for (uint32_t row = 100; row <= 102; ++row) expectRowB(row, 64 * row);
    EXPECT_EQ(storedB(103, 0), display(0x1111));
    EXPECT_EQ(storedB(103, 63), display(0x1111));
}

// Type 1, a character file: the side's 16 rows and its four extra rows, for a side whose
// character is 0 (separate mirrored rows) and for one whose character is not (shared rows).
TEST_F(PaletteTest, CharacterFilesFillTheSidesRows) {
    struct Case {
        uint32_t side;
        uint8_t character, colour;
    };
    for (const Case c : {Case{0, 0, 2}, Case{1, 0, 3}, Case{0, 5, 1}, Case{1, 9, 4}}) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " character " << int(c.character));
        gs().side_char[c.side] = c.character;
        gs().char_colour[c.side] = c.colour;
        const uint32_t other = (c.side ^ 1) * 16;
        fillRowB(other, 0x2222);
        const int16_t b = block(6400);
        pal_load_file(c.side, b, 1, 0);
        EXPECT_TRUE(released(b));
        const uint32_t base = c.side * 16;
        const bool first = c.character == 0;
        expectRowB(base + 0, c.colour * 64);
        expectRowB(base + 8, first ? c.colour * 64 + 1792 : c.colour * 64);
        for (uint32_t k = 0; k < 6; ++k) {
            expectRowB(base + 1 + k, 1024 + 64 * k);
            expectRowB(base + 9 + k, (first ? 2816 : 1024) + 64 * k);
        }
        const uint32_t extra = c.side ? 506 : 502;
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t k = 0; k < 64; ++k)
                ASSERT_EQ(gs().pal_extra[c.side][64 * r + k], display(fileColour(1408 + 64 * r + k)));
            expectRowB(extra + r, 1408 + 64 * r);
        }
        EXPECT_EQ(gs().pal_ram_b[other][0], 0x2222);  // the other side's rows stay
    }
}

// Type 2, plain rows from the row index on; only index 32 also makes row 511 transparent.
TEST_F(PaletteTest, PlainRowFilesFillRowsFromTheirIndex) {
    fillRowB(511, 0x3333);
    fillRowB(203, 0x3333);
    gs().pal_ram_b[203][0] = 0x4444;  // not uploaded yet: an upload of row 203 would show
    const int16_t b = block(3 * 128);
    pal_load_file(0, b, 2, 200);
    EXPECT_TRUE(released(b));
    for (uint32_t r = 0; r < 3; ++r) expectRowB(200 + r, 64 * r);
    EXPECT_EQ(gs().pal_ram_b[203][0], 0x4444);
    EXPECT_EQ(storedB(203, 0), display(0x3333));
    EXPECT_EQ(gs().pal_ram_b[511][0], 0x3333);
    pal_load_file(0, block(128), 2, 32);
    expectRowB(32, 0);
    EXPECT_EQ(gs().pal_ram_b[511][0], 0);
    EXPECT_EQ(storedB(511, 0), 0);
    for (uint32_t k = 1; k < 64; ++k) {
        ASSERT_EQ(gs().pal_ram_b[511][k], 0x8000) << k;
        ASSERT_EQ(storedB(511, k), 0x8000) << k;
    }
}

// Type 3, the sides' source rows in data format: channel 2 sets both sides from their colour
// choices (mirrored as normal); channel s sets side s, its mirrored row from 2048 bytes further
// on while the other side's character is 0. Each side's rows are then saved.
TEST_F(PaletteTest, SideColourFilesSetTheSourceRowsAndSave) {
    auto expectSource = [](uint32_t s, uint32_t normal, uint32_t mirrored) {
        for (uint32_t k = 0; k < 64; ++k) {
            ASSERT_EQ(gs().pal_side_source[s][0][k], fileColour(normal + k)) << s << " " << k;
            ASSERT_EQ(gs().pal_side_source[s][1][k], fileColour(mirrored + k)) << s << " " << k;
        }
    };
    gs().char_colour[0] = 1;
    gs().char_colour[1] = 3;
    gs().side_char[0] = 0;
    gs().side_char[1] = 0;
    std::memset(gs().palette_side_save, 0, sizeof gs().palette_side_save);
    for (uint32_t row : {0u, 3u, 16u, 19u, 504u, 508u}) fillRowB(row, uint16_t(0x4000 + row));
    int16_t b = block(4096);
    pal_load_file(2, b, 3, 0);
    EXPECT_TRUE(released(b));
    expectSource(0, 64, 64);
    expectSource(1, 192, 192);
    EXPECT_EQ(gs().palette_side_save[0][0][0], 0x4000);
    EXPECT_EQ(gs().palette_side_save[0][3][0], 0x4003);
    EXPECT_EQ(gs().palette_side_save[0][4][0], 0x4000 + 504);
    EXPECT_EQ(gs().palette_side_save[1][0][0], 0x4000 + 16);
    EXPECT_EQ(gs().palette_side_save[1][3][0], 0x4000 + 19);
    EXPECT_EQ(gs().palette_side_save[1][4][0], 0x4000 + 508);
    // Side 1 alone, the other side's character 0: its own mirrored row.
    std::memset(gs().palette_side_save, 0, sizeof gs().palette_side_save);
    gs().char_colour[1] = 2;
    pal_load_file(1, block(4096), 3, 0);
    expectSource(1, 128, 128 + 1024);
    expectSource(0, 64, 64);
    EXPECT_EQ(gs().palette_side_save[1][4][0], 0x4000 + 508);
    EXPECT_EQ(gs().palette_side_save[0][4][0], 0);  // side 0 not saved
    // Side 0 alone while side 1's character is not 0: the normal row serves both.
    gs().side_char[1] = 6;
    gs().char_colour[0] = 5;
    pal_load_file(0, block(4096), 3, 0);
    expectSource(0, 320, 320);
}

// Types 4, 5 and 6: one, three or two rows by the side's colour choice into side rows d.. and
// d + 8..
TEST_F(PaletteTest, RowGroupFilesFillNormalAndMirroredRows) {
    struct Case {
        uint32_t type, rows, stride;
    };
    for (const Case c : {Case{4, 1, 64}, Case{5, 3, 192}, Case{6, 2, 128}}) {
        for (uint32_t side : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " side " << side);
            gs().char_colour[side] = 2;
            const uint32_t base = side * 16 + 3;
            fillRowB(base + c.rows, 0x5555);
            fillRowB(base + 8 + c.rows, 0x5555);
            const int16_t b = block(4 * 384);
            pal_load_file(side, b, c.type, 3);
            EXPECT_TRUE(released(b));
            for (uint32_t r = 0; r < c.rows; ++r) {
                expectRowB(base + r, 2 * c.stride + 64 * r);
                expectRowB(base + 8 + r, 2 * c.stride + 64 * r);
            }
            EXPECT_EQ(gs().pal_ram_b[base + c.rows][0], 0x5555);
            EXPECT_EQ(gs().pal_ram_b[base + 8 + c.rows][0], 0x5555);
        }
    }
}

// Type 7: each side's 16 colours by its character and colour choice into rows 40 and 41.
TEST_F(PaletteTest, ExtraColourFilesFillRows40And41) {
    gs().side_char[0] = 2;
    gs().char_colour[0] = 3;
    gs().side_char[1] = 1;
    gs().char_colour[1] = 6;
    fillRowB(40, 0x6666);
    fillRowB(41, 0x6666);
    const int16_t b = block(2 * 4 * 256);
    pal_load_file(0, b, 7, 0);
    EXPECT_TRUE(released(b));
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(gs().pal_ram_b[40][k], display(fileColour(2 * 256 + 3 * 16 + k))) << k;
        EXPECT_EQ(gs().pal_ram_b[41][k], display(fileColour(1 * 256 + 6 * 16 + k))) << k;
        EXPECT_EQ(storedB(40, k), fileColour(2 * 256 + 3 * 16 + k)) << k;
        EXPECT_EQ(storedB(41, k), fileColour(1 * 256 + 6 * 16 + k)) << k;
    }
    EXPECT_EQ(gs().pal_ram_b[40][16], 0x6666);
}

// Saved rows come back into the normal and mirrored rows; the source rows restore rows 0 and 8;
// a swap takes the other side's rows 1-6, 9-14 and its named row.
TEST_F(PaletteTest, PlayerSaveSetRestoreAndSwap) {
    for (uint32_t row = 0; row < 32; ++row) fillRowB(row, uint16_t(0x100 + row));
    fillRowB(504, 0x1504);
    fillRowB(508, 0x1508);
    pal_save_player(1);
    for (uint32_t row = 16; row < 32; ++row) fillRowB(row, 0);
    fillRowB(508, 0);
    pal_set_player(1);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(gs().pal_ram_b[16 + k][5], 0x110 + k);
        EXPECT_EQ(gs().pal_ram_b[24 + k][5], 0x110 + k);  // the mirrored rows take the same
        EXPECT_EQ(storedB(24 + k, 5), display(uint16_t(0x110 + k)));
    }
    EXPECT_EQ(gs().pal_ram_b[20][0], 0);  // row 4 was not saved
    EXPECT_EQ(gs().pal_ram_b[28][0], 0);
    EXPECT_EQ(gs().pal_ram_b[508][0], 0x1508);
    EXPECT_EQ(storedB(508, 0), display(0x1508));
    EXPECT_EQ(gs().pal_ram_b[504][0], 0x1504);

    for (uint32_t k = 0; k < 64; ++k) {
        gs().pal_side_source[0][0][k] = fileColour(k);
        gs().pal_side_source[0][1][k] = fileColour(100 + k);
    }
    pal_restore_rows(0);
    expectRowB(0, 0);
    expectRowB(8, 100);
    EXPECT_EQ(gs().pal_ram_b[1][0], 0x101);

    for (uint32_t row = 0; row < 32; ++row) fillRowB(row, uint16_t(0x100 + row));
    pal_swap_sides(0);
    for (uint32_t k = 1; k <= 6; ++k) {
        EXPECT_EQ(gs().pal_ram_b[k][0], 0x110 + k) << k;
        EXPECT_EQ(gs().pal_ram_b[8 + k][0], 0x118 + k) << k;
        EXPECT_EQ(storedB(8 + k, 0), display(uint16_t(0x118 + k))) << k;
    }
    EXPECT_EQ(gs().pal_ram_b[0][0], 0x100);  // rows 0, 7, 8 and 15 stay
    EXPECT_EQ(gs().pal_ram_b[7][0], 0x107);
    EXPECT_EQ(gs().pal_ram_b[8][0], 0x108);
    EXPECT_EQ(gs().pal_ram_b[15][0], 0x10F);
    EXPECT_EQ(gs().pal_ram_b[504][0], 0x1508);
    EXPECT_EQ(storedB(504, 0), display(0x1508));
    EXPECT_EQ(gs().pal_ram_b[21][0], 0x115);  // the other side is unchanged
    pal_swap_sides(1);
    EXPECT_EQ(gs().pal_ram_b[508][0], 0x1508);
    EXPECT_EQ(gs().pal_ram_b[17][0], 0x111);
}

TEST_F(PaletteTest, DefaultRowsInBothSets) {
    pal_defaults();
    for (uint32_t k = 0; k < 64; ++k) {
        const uint16_t one = display(pal_default_table[0][k]), two = display(pal_default_table[1][k]);
        for (uint32_t row : {7u, 15u}) {
            ASSERT_EQ(gs().pal_ram_b[row][k], one) << row;
            ASSERT_EQ(storedB(row, k), pal_default_table[0][k]) << row;
        }
        for (uint32_t row : {23u, 31u}) {
            ASSERT_EQ(gs().pal_ram_b[row][k], two) << row;
            ASSERT_EQ(storedB(row, k), pal_default_table[1][k]) << row;
        }
        ASSERT_EQ(gs().pal_ram_a[1][k], one);
        ASSERT_EQ(gs().pal_ram_a[9][k], two);
        ASSERT_EQ(storedA(1, k), pal_default_table[0][k]);
        ASSERT_EQ(storedA(9, k), pal_default_table[1][k]);
    }
    EXPECT_EQ(gs().pal_dirty, 0u);
}

}  // namespace
