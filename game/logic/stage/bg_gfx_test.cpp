// Background graphics: the stage, screen and ending loaders over the generated packs, missing
// packs, the tile animation kinds, and the tiles a layer submits for the screen.
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "game/host/game_logic.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/stage/stage_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

// Fixture whose helpers compare what the loaders put into the texture groups with what a single
// layer's draw submits. Layers are drawn one at a time so that their commands can be told apart.
class BgGfx : public stage_test::StageTest {
protected:
    // The stage set up (graphics loaded, layers placed) without drawing.
    void setUpStage(uint32_t stage) {
        startStage(stage);
        // Each bg_main call advances one state: from state 0 the first loads the graphics and
        // clears the layer records, the second sets up layer 3 and runs the stage's routine for
        // the first time. One call alone would stop before the routine had run.
        bg_main();
        bg_main();
    }
    uint32_t loaded(TextureGroup& g, int32_t first, int32_t count) {
        uint32_t n = 0;
        // The range is half-open: a count of 64 from texture 100 covers 100 to 163, one whole
        // layer.
        for (int32_t t = first; t < first + count; ++t) n += ppg_texture_loaded(g.textures, t) ? 1 : 0;
        return n;
    }
    // Draw commands added by drawing layer n.
    std::vector<DrawCmd> drawLayer(uint32_t n) {
        // The command list keeps growing between draws, so the count is taken first and only the
        // commands behind it are returned, as copies that later draws do not touch.
        const uint32_t before = io().draw.draw_cmd_count;
        bg_draw_layer(n);
        return std::vector<DrawCmd>(io().draw.draw_cmd + before, io().draw.draw_cmd + io().draw.draw_cmd_count);
    }
    std::set<uint32_t> slots(const std::vector<DrawCmd>& cmds) {
        std::set<uint32_t> out;
        // The low 16 bits of a command's texture word are the slot number, which is also what
        // ppg_texture_handle is compared with below. A set makes the comparisons independent of
        // the order of the tiles.
        for (const DrawCmd& c : cmds) out.insert(c.texture & 0xFFFF);
        return out;
    }
};

TEST_F(BgGfx, EveryStageLoadsTheTilesOfItsMasks) {
    for (uint32_t s = 0; s < 22; ++s) {
        SCOPED_TRACE(s);
        setUpStage(s);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        const StageGfx& g = kStageGfx[s];
        // Bit n enables layer n. Stage 7 has bit 2 on top of its record's layers, and is also the
        // stage with three textures in the special group.
        EXPECT_EQ(gs().bg_enable, g.layers | (s == 7 ? 4 : 0));
        EXPECT_EQ(gs().bg_stage_is_7, s == 7 ? 1 : 0);
        for (uint32_t j = 0; j < g.loaded; ++j) {
            const uint32_t i = g.first_layer + j;
            EXPECT_EQ(loaded(gs().bg_layer_group[i], int32_t(100 + 64 * i), 64),
                      uint32_t(std::popcount(g.mask[j])));
            // The mask covers rows 4 to 7 of the layer from its top bit down, so bit 31 is tile
            // 132 + 64 i. On layer 0 a mask of 0x7e7e0000 gives tiles 133 to 138 and 141 to 146:
            // columns 1 to 6 of rows 4 and 5.
            for (uint32_t bit = 0; bit < 32; ++bit)  // exactly the tiles of the set bits: a clear bit is a hole
                EXPECT_EQ(ppg_texture_loaded(gs().bg_layer_group[i].textures,
                                             int32_t(132 + 64 * i + bit)),
                          ((g.mask[j] >> (31 - bit)) & 1) != 0);
            EXPECT_EQ(gs().bg_layer_depth[i], g.priority[i]);
        }
        // Animation textures are numbered straight after the last loaded layer's 64: with layers 0
        // and 1 loaded they begin at 64 * 2 + 100 = 228.
        const int32_t extraFirst = int32_t(64 * (g.first_layer + g.loaded) + 100);
        EXPECT_EQ(loaded(gs().bg_anim_group, extraFirst, g.extras), g.extras);
        EXPECT_EQ(loaded(gs().bg_special_group, 0, 3), s == 7 ? 3u : 0u);
        EXPECT_EQ(loaded(gs().bg_picture_group, 0, 3), s >= 20 ? 0u : 3u);
        EXPECT_EQ(gs().bg_layer_depth[3], 70);
        EXPECT_EQ(gs().bg_layer_attr[0], 300);
        EXPECT_EQ(gs().bg_layer3_tiles, 0);
    }
}

// Being enabled does not mean having tiles: layer 1 is on here with no texture loaded, and its
// draw must pass over every hole without a command.
TEST_F(BgGfx, Stage17LoadsOneLayerThoughTwoAreEnabled) {
    setUpStage(17);
    EXPECT_EQ(gs().bg_enable, 3);
    EXPECT_EQ(loaded(gs().bg_layer_group[0], 100, 64), 12u);  // 0x7e7e0000
    EXPECT_EQ(loaded(gs().bg_layer_group[1], 164, 64), 0u);
    EXPECT_TRUE(drawLayer(1).empty());
}

// A missing pack or block loads nothing and the layers draw nothing: no pointer is taken from
// an absent block.
TEST_F(BgGfx, MissingPacksLoadAndDrawNothing) {
    startStage(3);
    // The blocks are released after startStage and before the first bg_main, the call that loads
    // from them.
    ramcnt_release_key(kBgStageKey);
    ramcnt_release_key(kBgPictureKey);
    bg_main();
    bg_main();
    EXPECT_FALSE(game_stopped());
    EXPECT_EQ(gs().bg_enable, 3);  // the layers are on, with no tiles
    EXPECT_EQ(loaded(gs().bg_layer_group[0], 100, 64), 0u);
    for (uint32_t n = 0; n < 4; ++n) EXPECT_TRUE(drawLayer(n).empty()) << n;
    ramcnt_release_key(kBgScreenKey);
    bg_setup(0);
    EXPECT_FALSE(game_stopped());
    EXPECT_TRUE(drawLayer(0).empty());
    gs().bg_gfx_layer_count = 1;
    bg_gfx_load_ending(25);  // past the endings: wraps to a valid one; the file is present
    EXPECT_FALSE(game_stopped());
}

TEST_F(BgGfx, GroupsNeverLinkedDrawNothing) {
    boot(nullptr);
    // Empty groups have no texture list behind them. The layer 3 flag is the one an ending load
    // sets to 1 and a stage load leaves at 0, so layer 3 is tried with it on.
    gs().bg_layer_group[0] = gs().bg_layer_group[1] = gs().bg_layer_group[2] = gs().bg_anim_group =
        TextureGroup{};
    gs().bg_layer3_tiles = 1;
    for (uint32_t n = 0; n < 4; ++n) EXPECT_TRUE(drawLayer(n).empty()) << n;
    EXPECT_FALSE(game_stopped());
}

TEST_F(BgGfx, LayerTilesFollowTheScrollAndTheZoom) {
    setUpStage(5);
    // displayFrom subtracts the half width, so a display x of 320 is a layer centred at 512: 512 -
    // 192.
    ASSERT_EQ(gs().bg_layer_disp[1].x, 320);
    gs().bg_layer_disp[1].y = 16;
    std::vector<DrawCmd> cmds = drawLayer(1);
    ASSERT_FALSE(cmds.empty());
    const float depth = gs().depth_table[gs().bg_layer_depth[1]];
    for (const DrawCmd& c : cmds) {
        EXPECT_EQ(c.kind, kDrawCmdSprite);
        EXPECT_FLOAT_EQ(c.vertex[3].x - c.vertex[0].x, 128.0f);
        EXPECT_EQ(int32_t(c.vertex[0].x + 320) % 128, 0);  // tile columns at multiples of 128
        EXPECT_FLOAT_EQ(c.vertex[0].z, depth);
        // A tile is submitted while part of it can show. At display x 320, column 2 lies at -64 to
        // 64 and is drawn, while column 6 would begin at 768 - 320 = 448, past the 384-pixel
        // screen.
        EXPECT_LT(c.vertex[0].x, 384.0f);
        EXPECT_GE(c.vertex[3].x, 0.0f);
    }
    const size_t plain = cmds.size();
    gs().bg_layer_disp[1].x = 330;
    cmds = drawLayer(1);
    for (const DrawCmd& c : cmds) EXPECT_EQ(int32_t(c.vertex[0].x + 330) % 128, 0);
    gs().bg_zoom = 96;  // zoomed out: more tiles, each smaller
    // The plain level is 64, so level 96 shrinks a tile to 128 * 64 / 96 = 85.33 pixels and the
    // screen spans 4.5 columns instead of 3.
    gs().bg_zoom_factor = 64.0f / 96.0f;
    cmds = drawLayer(1);
    EXPECT_GT(cmds.size(), plain);
    for (const DrawCmd& c : cmds) EXPECT_NEAR(c.vertex[3].x - c.vertex[0].x, 128.0f * 64 / 96, 0.01);
    gs().bg_zoom_factor = 1.0f / 1023.0f;  // the range never leaves the area
    // At this factor the screen would span far more than the whole 1024 x 1024 area, so the 8 x 8
    // grid has to bound the count at 64.
    cmds = drawLayer(1);
    EXPECT_LE(cmds.size(), 64u);
}

TEST_F(BgGfx, PictureLayerIsFixedAndShownWhileTheTilesAreOff) {
    setUpStage(5);
    gs().disp_off = 1;
    EXPECT_TRUE(drawLayer(1).empty());
    std::vector<DrawCmd> cmds = drawLayer(3);
    // Cleared before the ASSERT below, which leaves the test function at once when it fails.
    gs().disp_off = 0;
    ASSERT_EQ(cmds.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(cmds[i].vertex[0].x, 128.0f * i);
        EXPECT_FLOAT_EQ(cmds[i].vertex[3].x, 128.0f * (i + 1));
        EXPECT_FLOAT_EQ(cmds[i].vertex[3].y, 224.0f);
        // 0.875 is 224 / 256: the quad is 224 lines high and stops at that share of the texture's
        // height.
        EXPECT_FLOAT_EQ(cmds[i].vertex[3].v, 0.875f);
        EXPECT_FLOAT_EQ(cmds[i].vertex[0].z, gs().depth_table[70]);
    }
    gs().bg_layer_disp[3].x = 200;  // scrolling does not move it
    EXPECT_FLOAT_EQ(drawLayer(3)[1].vertex[0].x, 128.0f);
}

TEST_F(BgGfx, AnimatedTilesFollowTheirScripts) {
    setUpStage(18);  // tile 143: 7 frames each of 143, 228, 229, 230, 231, 232, 231, ...
    ASSERT_EQ(gs().tile_anim_type, 0);
    ASSERT_EQ(gs().tile_anim_count, 2);
    EXPECT_EQ(gs().tile_anim_layers[0], 1);
    const uint16_t own = ppg_texture_handle(gs().bg_layer_group[0].textures, 143);
    const uint16_t first = ppg_texture_handle(gs().bg_anim_group.textures, 228);
    ASSERT_NE(own, 0);
    ASSERT_NE(first, 0);
    gs().bg_layer_disp[0] = {300, 260};  // tile 143 (column 3, row 5) on screen
    // Drawing layer 0 steps the scripts once.
    std::vector<uint16_t> shown;
    // Fifteen draws cover two full holds and the first frame of the third picture, 7 + 7 + 1. The
    // recorded classes are 0 for the tile's own picture, 1 for texture 228 and 2 for neither.
    for (int f = 0; f < 15; ++f) {
        const std::set<uint32_t> s = slots(drawLayer(0));
        shown.push_back(s.count(own) ? 0 : s.count(first) ? 1 : 2);
    }
    const std::vector<uint16_t> expect = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2};
    EXPECT_EQ(shown, expect);
    gs().ko_slow_count = 3;  // no script advances in slow motion
    const int16_t counter = gs().tile_anim[0].counter;
    drawLayer(0);
    EXPECT_EQ(gs().tile_anim[0].counter, counter);
    gs().ko_slow_count = 0;
}

TEST_F(BgGfx, Stage10PagesLayer1EveryFourFrames) {
    setUpStage(10);
    ASSERT_EQ(gs().tile_anim_type, 2);
    gs().bg_layer_disp[1] = {320, 0};
    // Each draw counts as a frame: this one and the three repeats below are the four frames of the
    // first page, and the fifth draw begins the second.
    const std::set<uint32_t> page0 = slots(drawLayer(1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(slots(drawLayer(1)), page0);
    const std::set<uint32_t> page1 = slots(drawLayer(1));
    for (uint32_t s : page1) EXPECT_EQ(page0.count(s), 0u);  // every tile from the next page
    for (uint32_t s : page1) EXPECT_TRUE(gs().ppg.texture_slot[s].in_use);
    gs().screen_dim = 1;
    for (const DrawCmd& c : drawLayer(1)) EXPECT_EQ(c.colour, 0xFFA0A0A0u);
    gs().screen_dim = 0;
    // With the dimmed draw, 18 draws have gone by after this loop. A cycle is 4 pages of 4 frames,
    // 16 draws, so the nineteenth falls into the first page again.
    for (int i = 0; i < 12; ++i) drawLayer(1);
    EXPECT_EQ(slots(drawLayer(1)), page0);  // four pages, then the first again
}

TEST_F(BgGfx, Stage3FlashesBetweenItsNormalRuns) {
    setUpStage(3);
    ASSERT_EQ(gs().tile_anim_type, 1);
    gs().bg_layer_disp[1] = {0, 240};
    // The thirteen shared tiles alternate their own pictures and 228-240, brightness alternating.
    std::vector<uint32_t> colours;
    for (int f = 0; f < 12; ++f) {
        // 0 records a frame in which no tile differed from full white; otherwise the colour of the
        // last tinted tile is kept.
        uint32_t colour = 0;
        for (const DrawCmd& c : drawLayer(1))
            if (c.colour != 0xFFFFFFFFu) colour = c.colour;
        colours.push_back(colour);
    }
    EXPECT_EQ(colours[0], 0u);  // row 0 shown 2 frames, own pictures at full brightness
    EXPECT_EQ(colours[1], 0u);
    EXPECT_EQ(colours[2], 0xFFF5F5F5u);
    EXPECT_EQ(colours[3], 0u);
    EXPECT_EQ(colours[4], 0xFFF5F5F5u);
}

TEST_F(BgGfx, ScreenBackgroundsLoadTheirTiles) {
    for (uint32_t s = 0; s < stage_file::kScreens; ++s) {
        SCOPED_TRACE(s);
        // A fresh boot for each screen, so that tiles left by the previous one cannot satisfy the
        // checks.
        boot(nullptr);
        ASSERT_TRUE(bg_screen_file_load(s));
        bg_setup(s);
        const ScreenGfx& g = kScreenGfx[s];
        EXPECT_EQ(loaded(gs().bg_layer_group[0], 132, 32), uint32_t(std::popcount(g.mask)));
        EXPECT_TRUE(ppg_texture_loaded(gs().bg_layer_group[0].textures, 148));
        // Textures 148 and 152 are mask bits 15 and 11, counted down from bit 31 at 132. The first
        // is in every screen's mask, the second just in the full 0xffff.
        EXPECT_EQ(ppg_texture_loaded(gs().bg_layer_group[0].textures, 152), g.mask == 0xffff);
        EXPECT_EQ(gs().bg_layer_attr[0], g.palette_base);
        EXPECT_EQ(gs().bg_layer_depth[0], g.priority);
        EXPECT_EQ(gs().bg_enable_shown, 1);
        // bg_setup does not latch the positions. In a stage bg_main ends with these two calls, so
        // they are made by hand before the draw.
        bg_positions_latch();
        bg_positions_zoom();
        EXPECT_FALSE(drawLayer(0).empty());
    }
}

TEST_F(BgGfx, EndingPicturesLoadAllRowsAndAnimateTwiceOnTwoLayers) {
    boot(nullptr);
    // No stage set-up has run to choose a layer count, so it is set by hand before each load: 2,
    // then 3, then 1.
    gs().bg_gfx_layer_count = 2;
    bg_gfx_load_ending(2);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(gs().bg_layer3_tiles, 1);
    EXPECT_EQ(gs().tile_anim_type, 7);
    EXPECT_EQ(loaded(gs().bg_layer_group[0], 100, 64), 24u);
    EXPECT_EQ(loaded(gs().bg_layer_group[1], 164, 64), 8u);
    // Two layers own textures 100 to 227, so the animation frames start at 228.
    EXPECT_EQ(loaded(gs().bg_anim_group, 228, 96), 96u);
    EXPECT_LE(ramcnt_find_key(kBgStageKey), 0);  // the block is released after the upload
    EXPECT_EQ(gs().tile_anim_count, 16);
    EXPECT_EQ(gs().tile_anim_layers[0], 1);
    EXPECT_EQ(gs().tile_anim_layers[1], 1);
    EXPECT_EQ(gs().tile_anim[0].counter, 6);
    drawLayer(0);
    drawLayer(1);
    EXPECT_EQ(gs().tile_anim[0].counter, 4);  // both marked layers step every script
    EXPECT_EQ(gs().bg_layer_depth[0], 84);
    gs().bg_gfx_layer_count = 3;
    // The previous ending's textures are released before the next load fills the groups again.
    bg_layers_release();
    bg_gfx_load_ending(14);
    EXPECT_EQ(gs().tile_anim_type, 5);
    EXPECT_EQ(gs().tile_anim_count, 20);
    EXPECT_EQ(loaded(gs().bg_picture_group, 416, 24), 24u);
    bg_layers_release();
    gs().bg_gfx_layer_count = 1;
    bg_gfx_load_ending(15);
    EXPECT_EQ(gs().tile_anim_type, 6);
    EXPECT_EQ(gs().tile_anim_count, 16);
    // The script's row and selection are set directly instead of stepping up to them. Tile 132 is
    // column 0 of row 4.
    gs().tile_anim_row = 1;
    gs().tile_anim_sel = 1;
    gs().bg_layer_disp[0] = {0, 240};
    const uint16_t replaced = ppg_texture_handle(gs().bg_anim_group.textures, 164);
    ASSERT_NE(replaced, 0);
    EXPECT_EQ(slots(drawLayer(0)).count(replaced), 1u);  // tile 132 shows 164
    EXPECT_FALSE(game_stopped());
}

TEST_F(BgGfx, ReleaseFreesTheTexturesAndTheMask) {
    setUpStage(7);
    uint32_t used = 0;
    // Slots are numbered from 1, since handle 0 stands for no texture. The parts below add up to
    // 55.
    for (uint32_t n = 1; n <= kTextureSlots; ++n) used += gs().ppg.texture_slot[n].in_use;
    ASSERT_EQ(used, 12u + 25 + 12 + 3 + 3);  // both layers, animation, panels, picture
    bg_layers_release();
    uint32_t left = 0;
    for (uint32_t n = 1; n <= kTextureSlots; ++n) left += gs().ppg.texture_slot[n].in_use;
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(gs().bg_enable | gs().bg_enable_shown | gs().bg_tiles_off, 0);
    EXPECT_EQ(gs().tile_anim_count, 0);
    setUpStage(7);  // loads again over released lists
    EXPECT_FALSE(game_stopped());
}

}  // namespace
