// The opening's picture grids over the generated opening pictures: the cell rules (kept list,
// same picture, releases), every animator kind run frame by frame by shot, the cells each shot
// places, the grids' draw commands and their limits, and the palette copy's bounds.
#include "game/logic/flow/opening_grids.h"

#include <gtest/gtest.h>

#include "game/logic/flow/opening_test_support.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

// Loads the opening's pack and runs the opening's load step, so the cell rules work on really
// loaded textures. It then clears the enable bits, the zoom and the landed flag, because the
// animators read and change all three.
class OpeningGridTest : public opening_test::OpeningTestOf<runtime_test::RuntimeTest> {
protected:
    void SetUp() override {
        OpeningTestOf::SetUp();
        ASSERT_TRUE(opening_test::loadOpeningPack());
        ASSERT_EQ(opening_title_run(), 0);  // the load step
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        bg_enable_clear(0xFF);
        bg_zoom_reset();
        gs().opening_landed = 0;
    }
    // The display flag and zoom are global state that some tests leave changed, so they are put
    // back before the base class cleans up.
    void TearDown() override {
        gs().disp_off = 0;
        bg_zoom_reset();
        OpeningTestOf::TearDown();
    }
    // Runs shot `shot` from its set-up for `frames` frames.
    static void animate(uint16_t shot, uint32_t frames) {
        // Zeroing the steps makes the first of the `frames` calls the set-up, so the grid has
        // moved `frames` - 1 times at the end.
        opening_grid_steps_reset();
        for (uint32_t i = 0; i < frames; ++i) opening_animate(shot);
    }
    // The shift drops the fraction by rounding down, as the animators' own pixel tests do.
    static int32_t gridX(uint32_t g) { return gs().bg_layer_set[g].scroll_x >> 16; }
    static int32_t gridY(uint32_t g) { return gs().bg_layer_set[g].pos_y >> 16; }
    static bool shown(uint32_t g) { return (gs().bg_enable >> g) & 1; }
    static uint32_t picture(int16_t n) { return uint32_t(kOpeningTextureBase + n); }
};

// One change of a single cell, from picture `before` to picture `set`, and what should follow from
// it.
struct CellCase {
    const char* name;
    int16_t before;  // 0: empty
    int16_t set;
    bool released;  // `before` no longer loaded
    bool changed;
};

TEST_F(OpeningGridTest, CellChangesReleaseOnlyPicturesOffTheKeptList) {
    const CellCase cases[] = {
        {"empty cell", 0, 5, false, true},
        {"same picture", 5, 5, false, false},
        {"picture replaced", 5, 6, true, true},
        {"kept picture replaced", 40, 7, false, true},
        {"replaced by a kept picture", 8, 50, false, false},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        opening_grids_reset();
        if (c.before) opening_cell_set(0, c.before, 1, 0, 0);
        // Placing `before` may have marked the cell, so the flag is cleared to show only the
        // second change.
        gs().opening_grid[0].cell[1][0].changed = 0;
        // Asked before the change, so that `released` means the texture really went from loaded to
        // not loaded.
        const bool loadedBefore =
            c.before && ppg_texture_loaded(&gs().opening_texture_list, int32_t(picture(c.before)));
        opening_cell_set(0, c.set, 1, 0, 1);
        const OpeningCell& cell = gs().opening_grid[0].cell[1][0];
        EXPECT_EQ(cell.texture, picture(c.set));
        EXPECT_EQ(cell.changed, c.changed ? 1 : 0);
        EXPECT_EQ(gs().opening_grid[0].last_texture, c.set);
        if (c.before) {
            EXPECT_EQ(loadedBefore && !ppg_texture_loaded(&gs().opening_texture_list,
                                                          int32_t(picture(c.before))),
                      c.released);
        }
    }
    // The two ends of the kept list and the number just below it.
    EXPECT_TRUE(opening_texture_kept(34));
    EXPECT_TRUE(opening_texture_kept(91));
    EXPECT_FALSE(opening_texture_kept(33));
    // Outside the grids and cells nothing is written.
    const OpeningGrid saved = gs().opening_grid[2];
    // One index too high in turn for grid, column and row. The byte compare of grid 2 catches a
    // write to any of its fields.
    opening_cell_set(3, 9, 0, 0, 0);
    opening_cell_set(2, 9, 4, 0, 0);
    opening_cell_set(2, 9, 0, 4, 0);
    EXPECT_EQ(std::memcmp(&saved, &gs().opening_grid[2], sizeof saved), 0);
}

// Where the window of `grid` should stand after `frames` frames of `shot`, in whole pixels, and
// whether its layer is enabled.
struct AnimCase {
    const char* name;
    uint16_t shot;
    uint32_t grid;
    uint32_t frames;
    bool shown;
    int32_t x, y;
};

TEST_F(OpeningGridTest, AnimatorsMoveTheirGridFrameByFrame) {
    // Entry 0 is left out because the timer counts up before the table is read.
    constexpr int32_t kJitter3 = -8 + 2 + 1;  // jitter entries 1-3
    // The frame counts include the set-up. Drift in from the left for 5 frames makes 4 moves, 464
    // + 4 * 0.75 = 467 and -16 + 4 * 0.25 = -15; the jitter is back at 0 after 17 frames, which is
    // 16 moves.
    const AnimCase cases[] = {
        {"hidden", 0, 0, 3, false, 512, 0},
        {"jitter set-up", 1, 0, 1, true, 512, 0},
        {"jitter", 1, 0, 4, true, 512, kJitter3},
        {"jitter wraps to rest", 7, 0, 17, true, 512, 0},
        {"black screen", 41, 0, 2, false, 512, 0},
        {"picture swap", 44, 0, 5, true, 512, 0},
        {"pan across three", 64, 0, 11, true, 232, 0},
        {"pan across three stops past 704", 64, 0, 300, true, 708, 0},
        {"drift in from the left", 68, 0, 5, true, 467, -15},
        {"drift in from the right", 69, 0, 5, true, 557, -15},
        {"drift in holds at 512", 69, 0, 200, true, 512, 0},
        {"zoom out rise", 88, 0, 3, true, 512, -30},
        {"pan down four", 89, 0, 300, true, 512, 96},
        {"pan up four", 90, 0, 300, false, 512, 258},  // the enable bit stays as it was
        {"flash", 8, 0, 3, true, 512, 0},
        {"static pair", 55, 1, 3, true, 512, 0},
        {"panel sweep", 60, 1, 11, true, 376, 0},
        {"panel sweep stops once at or past 480", 60, 1, 100, true, 484, 0},  // 256 + 19 x 12
        {"panel sweep back", 62, 1, 11, true, 400, 0},
        {"panel sweep back for its whole shot", 62, 1, 100, true, 320, 0},
        {"grid B default", 3, 1, 3, false, 512, 0},
        {"scroll left", 0, 2, 5, false, 508, 0},
        {"scroll up", 2, 2, 5, false, 512, 4},
        {"scroll right", 28, 2, 5, false, 516, 0},
    };
    for (const AnimCase& c : cases) {
        SCOPED_TRACE(c.name);
        opening_grids_reset();
        // With every layer off first, `shown` reflects only what this shot's set-up did.
        bg_enable_clear(0xFF);
        bg_zoom_reset();
        animate(c.shot, c.frames);
        EXPECT_EQ(shown(c.grid), c.shown);
        EXPECT_EQ(gridX(c.grid), c.x);
        EXPECT_EQ(gridY(c.grid), c.y);
        EXPECT_EQ(gs().bg_layer_set[c.grid].disp_x,
                  c.x - 192);  // every frame ends with the display place
        EXPECT_EQ(gs().bg_layer_set[c.grid].disp_y, c.y);
    }
}

TEST_F(OpeningGridTest, ZoomAnimatorsStepTheBackgroundZoom) {
    animate(58, 1);  // zoom shake: 12 units in
    EXPECT_EQ(gs().bg_zoom, 52);
    // Six steps of 2 bring 52 back to 64, where the reset must also have cleared the factor and
    // offsets.
    for (uint32_t i = 0; i < 6; ++i) opening_animate(58);
    EXPECT_EQ(gs().bg_zoom, 64);
    EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 1.0f);
    EXPECT_EQ(gs().bg_zoom_offset_x, 0);
    EXPECT_EQ(gs().bg_zoom_offset_y, 0);
    opening_animate(58);  // the shake's first entry on both axes
    EXPECT_EQ(gridX(0), 520);
    EXPECT_EQ(gridY(0), 8);
    // The 15 entries left cancel the first one, and the five frames after them must not move the
    // window.
    for (uint32_t i = 0; i < 20; ++i) opening_animate(58);
    EXPECT_EQ(gridX(0), 512);
    EXPECT_EQ(gridY(0), 0);

    bg_zoom_reset();
    // The set-up and one still frame; the zoom step comes on the third.
    animate(86, 2);
    EXPECT_EQ(gs().bg_zoom, 64);
    opening_animate(86);  // the third frame
    EXPECT_EQ(gs().bg_zoom, 52);

    // Of the black screens only shot 87's resets the zoom.
    animate(41, 1);
    EXPECT_EQ(gs().bg_zoom, 52);
    // Shot 86 resets the zoom in its set-up, so it reaches 52 again and not 40, and shot 87 starts
    // from a zoomed background.
    animate(86, 3);
    animate(87, 1);
    EXPECT_EQ(gs().bg_zoom, 64);
    EXPECT_FALSE(shown(0));

    bg_zoom_reset();
    // The second frame makes the jump from 64 to 8, and from the third on the zoom returns by 1.
    animate(88, 2);
    EXPECT_EQ(gs().bg_zoom, 8);
    opening_animate(88);
    EXPECT_EQ(gs().bg_zoom, 9);
}

// The pictures, draw mode and keep value expected in grid A's two middle cells of row 0.
struct PlacedCase {
    uint16_t shot;
    int16_t first, second;  // pictures of cells (1,0) and (2,0); 0 empty
    uint16_t mode;
    uint32_t keep;
};

TEST_F(OpeningGridTest, ShotsPlaceTheirPictures) {
    // Covers table rows of modes 0, 1, 2 and 3, a row with an empty second cell (shot 21), both
    // ends of the swap shots (42 and 52), and kinds with fixed pictures.
    const PlacedCase cases[] = {
        {1, 48, 49, 0, 0},  {3, 69, 70, 2, 0},  {4, 53, 52, 1, 0},  {21, 56, 0, 0, 1},
        {75, 84, 83, 3, 1}, {42, 36, 37, 0, 1}, {52, 46, 47, 0, 1}, {58, 5, 6, 0, 0},
        {86, 18, 19, 0, 0}, {14, 69, 70, 0, 1},
    };
    for (const PlacedCase& c : cases) {
        SCOPED_TRACE(c.shot);
        opening_grids_reset();
        // One frame is enough, since pictures are placed by the set-up.
        animate(c.shot, 1);
        const OpeningCell& a = gs().opening_grid[0].cell[1][0];
        const OpeningCell& b = gs().opening_grid[0].cell[2][0];
        EXPECT_EQ(a.texture, picture(c.first));
        EXPECT_EQ(b.texture, c.second ? picture(c.second) : 0u);
        EXPECT_EQ(a.mode, c.mode);
        EXPECT_EQ(a.keep, c.keep);
    }
    opening_grids_reset();
    // Checks two opposite corners of the four: the first picture, 30, at the upper left and the
    // last, 33, at the lower right.
    animate(89, 1);  // two over two
    EXPECT_EQ(gs().opening_grid[0].cell[1][1].texture, picture(30));
    EXPECT_EQ(gs().opening_grid[0].cell[2][0].texture, picture(33));
}

TEST_F(OpeningGridTest, FlashAndColourStepsGiveFiveColoursThenBlack) {
    // Written out again here, so a change to the animator's own table makes the test fail.
    const uint32_t colours[5] = {0xFF005888u, 0xFF00A0B0u, 0xFF005888u, 0xFF000058u, 0xFF000000u};
    animate(8, 1);
    EXPECT_EQ(gs().opening_grid[0].cell[1][0].tint, kOpeningTintBlack);
    // Two frames more than there are colours, to check that the tint falls back to black and stays
    // there.
    for (uint32_t i = 0; i < 7; ++i) {
        opening_animate(8);
        const uint32_t want = i < 5 ? colours[i] : kOpeningTintBlack;
        EXPECT_EQ(gs().opening_grid[0].cell[1][0].tint, want) << i;
        EXPECT_EQ(gs().opening_grid[0].cell[2][0].tint, want) << i;
    }
    // Colour steps wait for a landed title piece; each frame adds one full-screen quad.
    quad_list_reset();
    // One quad from the set-up and two from the frame steps. Nothing has landed, so the colour
    // index stays at 0.
    animate(54, 3);
    EXPECT_EQ(quad_list_count(), 3u);
    EXPECT_EQ(gs().opening_colour_index, 0);
    gs().opening_landed = 1;
    // Five frames use up the colours and three more add black quads, so the index stops at 5 and
    // the list holds 3 + 8 = 11.
    for (uint32_t i = 0; i < 8; ++i) opening_animate(54);
    EXPECT_EQ(gs().opening_colour_index, 5);
    EXPECT_EQ(quad_list_count(), 11u);
    quad_list_reset();
    gs().disp_off = 1;
    animate(41, 3);  // the black screen draws nothing under disp_off
    EXPECT_EQ(quad_list_count(), 0u);
}

TEST_F(OpeningGridTest, VisibleCellsBecomeOneQuadEachWithinTheGridsLimits) {
    animate(1, 1);  // cells (1,0), (2,0) at x 512, y 0
    // Zeroed so that the count covers this draw call alone.
    io().draw.draw_cmd_count = 0;
    opening_grids_draw();
    ASSERT_EQ(io().draw.draw_cmd_count, 2u);
    const DrawCmd& left = io().draw.draw_cmd[0];
    const DrawCmd& right = io().draw.draw_cmd[1];
    // Window centre 512 gives a left edge of 320, so column 1 starts at 256 - 320 = -64 and column
    // 2 at 192. Row 0 runs from -32 to 224.
    EXPECT_FLOAT_EQ(left.vertex[0].x, -64.0f * gs().screen_scale_x);
    EXPECT_FLOAT_EQ(left.vertex[0].y, -32.0f * gs().screen_scale_y);
    EXPECT_FLOAT_EQ(right.vertex[0].x, 192.0f * gs().screen_scale_x);
    EXPECT_FLOAT_EQ(right.vertex[3].y, 224.0f * gs().screen_scale_y);
    EXPECT_EQ(left.colour, kOpeningTintNormal);
    // The low 16 bits of the command's texture word are compared with the handle of picture 48.
    EXPECT_EQ(left.texture & 0xFFFF,
              ppg_texture_handle(&gs().opening_texture_list, int32_t(picture(48))));

    struct Limit {
        const char* name;
        int16_t x, y;
        uint32_t draws;
    };
    // 641 + 383 and 801 + 223 both make 1024, one pixel past the grid, which skips the grid. In
    // the last two rows the window covers columns 0 and 1 of row 0, where only cell (0,0) is
    // filled.
    const Limit limits[] = {
        {"x above 640 draws nothing", 641, 0, 0},
        {"y above 800 draws no cell", 320, 801, 0},
        {"the window at the grid's left edge", 0, 0, 1},
        {"negative positions clamp to 0", -50, -9, 1},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.name);
        opening_grids_reset();
        opening_cell_set(0, 48, 0, 0, 0);
        opening_cell_set(0, 49, 3, 3, 0);
        bg_enable_set(1);
        // Written straight to the display position, which is what drawing reads, so no animator
        // has to run.
        gs().bg_layer_set[0].disp_x = l.x;
        gs().bg_layer_set[0].disp_y = l.y;
        io().draw.draw_cmd_count = 0;
        opening_grids_draw();
        EXPECT_EQ(io().draw.draw_cmd_count, l.draws);
    }
    // Each grid draws by its own enable bit.
    opening_grids_reset();
    opening_cell_set(1, 48, 1, 0, 0);
    gs().bg_layer_set[1].disp_x = 320;
    gs().bg_layer_set[1].disp_y = 0;
    bg_enable_clear(0xFF);
    // Bit 0 is grid A, whose cells the reset emptied, so a quad here could only come from grid B's
    // cell.
    bg_enable_set(1);
    io().draw.draw_cmd_count = 0;
    opening_grids_draw();
    EXPECT_EQ(io().draw.draw_cmd_count, 0u) << "grid A shown, grid B's cell hidden";
    bg_enable_clear(1);
    // Bit 1 is grid B. The count is still 0 from the check above, so it needs no second reset.
    bg_enable_set(2);
    opening_grids_draw();
    EXPECT_EQ(io().draw.draw_cmd_count, 1u) << "grid B shown";
    opening_grids_reset();
    opening_cell_set(0, 48, 0, 0, 0);
    opening_cell_set(0, 49, 3, 3, 0);
    bg_enable_clear(0xFF);
    bg_enable_set(1);
    // A hidden grid and disp_off draw nothing.
    bg_enable_clear(1);
    io().draw.draw_cmd_count = 0;
    opening_grids_draw();
    EXPECT_EQ(io().draw.draw_cmd_count, 0u);
    bg_enable_set(1);
    gs().disp_off = 1;
    opening_grids_draw();
    EXPECT_EQ(io().draw.draw_cmd_count, 0u);
}

TEST_F(OpeningGridTest, PaletteCopyStaysInsideBothSets) {
    // Distinct values show an offset or a short copy, which equal ones would hide.
    for (uint32_t i = 0; i < 64; ++i) gs().pal_ram_b[356][i] = uint16_t(0x1000 + i);
    std::memset(gs().pal_ram_a, 0, sizeof gs().pal_ram_a);
    opening_palette_load(16, 356 * 4, 4);  // 64 colours to set-A colour 256
    EXPECT_EQ(gs().pal_ram_a[4][0], 0x1000);
    EXPECT_EQ(gs().pal_ram_a[4][63], 0x1000 + 63);
    // The colour right after the 64 copied ones must still be 0, which pins the length.
    EXPECT_EQ(gs().pal_ram_a[5][0], 0);
    // Past the end of either set nothing (or only what fits) is copied.
    opening_palette_load(63, 356 * 4, 4);  // set A holds 1024 colours: 16 of them fit
    // Start 63 * 16 = 1008 is row 15, colour 48 of set A, with 16 colours left before the end.
    EXPECT_EQ(gs().pal_ram_a[15][48], 0x1000);
    // 64 * 16 = 1024 is the first start past set A, so nothing is copied.
    opening_palette_load(64, 0, 4);
    opening_palette_load(0, 2048, 4);
    // Asks for 16000 colours, far more than set A holds, so the length has to be cut.
    opening_palette_load(0, 2047, 1000);
    EXPECT_FALSE(game_stopped());
}

}  // namespace
