// Graphics groups, sprite banks, cell pages, object display, the quad list and matrices, sprite
// renderers and render items; the test task over the generated data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/test_task.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"
#include "tools/datagen/game_logic_data.h"

namespace {

using runtime_test::RuntimeTest;

class RenderTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(data_bank_load(1, 3), 1);
        ASSERT_EQ(data_bank_load(2, 4), 1);
        ASSERT_EQ(data_bank_load(game_bank::kShadow, 15), 1);
    }
    ObjWork object(int16_t group, uint16_t sprite, int16_t x, int16_t y) {
        ObjWork o{};
        o.disp_mode = 1;
        o.kind = 16;
        o.gfx_group = group;
        o.frame.sprite = sprite;
        o.disp_x = x;
        o.disp_y = y;
        o.prio = 40;
        return o;
    }
    // The texels of a group page's slot area as the page image holds them.
    const uint8_t* page(uint32_t group, uint32_t texture) {
        GfxGroup& g = gs().gfx_group[group];
        return g.pages + size_t(texture - g.first_page) * g.textures.page_size;
    }
};

TEST_F(RenderTest, GroupsLoadOnceAndGroup7FollowsTheStage) {
    EXPECT_EQ(gfx_group_kind(3), -1);
    EXPECT_EQ(gfx_group_load(3), 0x7FFF);
    EXPECT_EQ(gfx_group_load(3), 3);
    EXPECT_EQ(gfx_group_kind(3), 17);
    EXPECT_EQ(gs().gfx_group[3].cached, 1);
    gs().bg_stage = 17;
    gfx_group_load(7);
    EXPECT_EQ(gs().gfx_group[7].large_cells, 4u * 64);
    gfx_group_unload(7);
    gs().bg_stage = 0;
    gfx_group_load(7);
    EXPECT_EQ(gs().gfx_group[7].large_cells, 64u);
    gfx_group_unload(7);
    // Large pages by stage 0-21; the load records its stage.
    const uint32_t largeByStage[22] = {1, 3, 2, 1, 2, 1, 2, 2, 2, 1, 1, 2, 1, 1, 1, 2, 2, 4, 2, 4, 1, 2};
    for (uint32_t stage = 0; stage < 22; ++stage) {
        gs().bg_stage = uint8_t(stage);
        gfx_group_load(7);
        EXPECT_EQ(gs().gfx_group[7].large_cells, largeByStage[stage] * 64) << stage;
        EXPECT_EQ(gs().gfx_group[7].small_cells, 256u) << stage;
        EXPECT_EQ(gs().gfx_group7_stage, stage);
        gfx_group_unload(7);
    }
    gfx_group_unload(3);
    EXPECT_EQ(gfx_group_kind(3), -1);
    EXPECT_FALSE(game_stopped());
}

// Every group loads with its row of the group table: page counts, first page, holds, memory key,
// renderer kind and cached mode; 16-bit pages (kind 20) take twice the memory and no palette list,
// kind 18 the second palette set, the other kinds the first.
TEST_F(RenderTest, EveryGroupLoadsWithItsRowOfTheGroupTable) {
    const struct {
        uint32_t group, small, large, first;
        uint16_t hold;
        uint8_t key;
        int16_t kind;
        bool cached;
    } rows[] = {
        {1, 1, 1, 20, 0, 8, 18, false},     {2, 2, 4, 30, 8, 8, 17, false},
        {3, 3, 6, 40, 20, 9, 17, true},     {4, 3, 6, 50, 20, 9, 17, true},
        {5, 1, 4, 60, 2, 9, 18, true},      {6, 1, 5, 70, 0, 8, 17, false},
        {7, 1, 1, 80, 12, 9, 18, true},     {8, 2, 8, 1200, 16, 9, 18, false},
        {9, 4, 34, 500, 20, 9, 33, false},  {10, 4, 8, 80, 4, 9, 17, false},
        {11, 1, 2, 1000, 0, 8, 17, false},  {12, 1, 0, 1020, 10, 9, 18, false},
        {13, 1, 6, 1030, 2, 8, 18, true},   {14, 2, 6, 1100, 4, 8, 18, true},
        {15, 1, 2, 1120, 2, 8, 17, false},  {16, 1, 2, 960, 2, 8, 17, false},
        {17, 1, 1, 1140, 2, 8, 18, false},  {18, 1, 1, 1100, 0, 8, 20, false},
        {23, 1, 1, 1100, 0, 8, 20, false},
    };
    gs().bg_stage = 0;  // group 7: one large page
    for (const auto& r : rows) {
        SCOPED_TRACE(r.group);
        ASSERT_EQ(gfx_group_load(r.group), 0x7FFF);
        const GfxGroup& g = gs().gfx_group[r.group];
        const GfxGroupState& state = gs().gfx_group_state[r.group];
        EXPECT_EQ(gfx_group_kind(r.group), r.kind);
        EXPECT_EQ(g.cached, r.cached ? 1 : 0);
        EXPECT_EQ(g.small_cells, r.small * 256);
        EXPECT_EQ(g.large_cells, r.large * 64);
        EXPECT_EQ(g.first_page, r.first);
        EXPECT_EQ(g.first_large_page, r.first + r.small);
        EXPECT_EQ(g.small_hold, r.hold);
        EXPECT_EQ(g.large_hold, r.hold);
        EXPECT_EQ(gs().ramcnt_record[state.table_block].key, r.key);
        EXPECT_EQ(gs().ramcnt_record[state.page_block].key, r.key);
        const uint32_t texel = r.kind == 20 ? 2 : 1;
        EXPECT_GE(ramcnt_get_size(state.page_block), (r.small + r.large) * 65536 * texel);
        EXPECT_EQ(g.textures.page_size, 65536 * texel);
        EXPECT_EQ(g.textures.count, r.small + r.large);
        EXPECT_EQ(g.textures.first, int32_t(r.first));
        const PaletteList* palettes = r.kind == 20 ? nullptr : r.kind == 18 ? pal_list_b() : pal_list_a();
        EXPECT_EQ(g.group.palettes, palettes);
        ASSERT_GE(g.textures.count, 1);
        EXPECT_EQ(g.textures.entries[0].flags & 0x4000, r.kind == 20 ? 0 : 0x4000);
        gfx_group_unload(r.group);
        EXPECT_EQ(gfx_group_kind(r.group), -1);
    }
    EXPECT_FALSE(game_stopped());
}

TEST_F(RenderTest, CellsDecodeIntoTheirSlotsAsTheGeneratorDrewThem) {
    gfx_group_load(17);  // kind 18, one small and one large page
    ObjWork arrow = object(17, test_sprite::kArrow, 100, 100);
    disp_obj_screen(&arrow);
    ASSERT_EQ(gs().render_item_count, 3u);
    // The body (large slot 0 at texel 0, 0 of the large page), the head (small slot 0), the dot
    // (small slot 1 at texel 16, 0).
    const std::vector<uint8_t> body = datagen::testCellPixels(1, 0);
    const std::vector<uint8_t> head = datagen::testCellPixels(1, 1);
    const std::vector<uint8_t> dot = datagen::testCellPixels(1, 2);
    const uint8_t* large = page(17, gs().gfx_group[17].first_large_page);
    const uint8_t* small = page(17, gs().gfx_group[17].first_page);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(large[y * 256 + x], body[y * 32 + x]) << x << "," << y;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(small[y * 256 + x], head[y * 16 + x]);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(small[y * 256 + 16 + x], dot[y * 8 + x]);
    // The flush commits the pages into their slots and makes three draw commands.
    render_items_flush();
    EXPECT_EQ(io().draw.draw_cmd_count, 3u);
    const uint16_t slot = ppg_texture_handle(&gs().gfx_group[17].textures,
                                             int32_t(gs().gfx_group[17].first_large_page));
    EXPECT_EQ(std::memcmp(ppg_slot_texels(slot), large, 65536), 0);
    EXPECT_EQ(io().draw.draw_cmd[0].texture & 0xFFFF, slot);
}

ObjWork gTaskArrow;

// A task that only draws: the frame's flush after the tasks turns its items into commands.
void arrowTask(TaskSlot*) {
    disp_obj_screen(&gTaskArrow);
}

TEST_F(RenderTest, WhatATaskDrawsReachesTheFramesDrawList) {
    gfx_group_load(17);
    gTaskArrow = object(17, test_sprite::kArrow, 100, 100);
    task_create(2, arrowTask);
    frame();  // a new task runs from its second frame
    frame();
    EXPECT_EQ(io().draw.draw_cmd_count, 3u);
    frame();  // the next frame has its own three, not the last frame's again
    EXPECT_EQ(io().draw.draw_cmd_count, 3u);
    task_kill(2);
}

TEST_F(RenderTest, MirroredCellsLayOutReversedWithSwappedTextureCoordinates) {
    gfx_group_load(17);
    ObjWork arrow = object(17, test_sprite::kArrow, 100, 100);
    disp_obj_screen(&arrow);
    const RenderItem body = gs().render_items[0], head = gs().render_items[1];
    render_items_reset();
    arrow.facing = 1;
    disp_obj_screen(&arrow);
    const RenderItem mbody = gs().render_items[0], mhead = gs().render_items[1];
    // Plane 0 shows y upward from the screen's bottom edge: disp y 100 is screen row 124.
    EXPECT_FLOAT_EQ(body.x0, 100);
    EXPECT_FLOAT_EQ(body.y0, 124);
    EXPECT_FLOAT_EQ(body.x1, 132);
    EXPECT_FLOAT_EQ(head.x0, 132);
    EXPECT_FLOAT_EQ(mbody.x0, 68);
    EXPECT_FLOAT_EQ(mbody.x1, 100);
    EXPECT_FLOAT_EQ(mhead.x0, 52);
    EXPECT_FLOAT_EQ(body.tu0, 0.5f / 256);  // half a texel in at scale 1
    EXPECT_FLOAT_EQ(body.tu1, 32.5f / 256);  // both edges
    EXPECT_FLOAT_EQ(body.tv0, 0.5f / 256);
    EXPECT_FLOAT_EQ(mbody.tu0, 32.0f / 256);
    EXPECT_FLOAT_EQ(mbody.tu1, 0.0f);
    // At scale 2 the coordinates are not shifted.
    render_items_reset();
    arrow.facing = 0;
    arrow.zoom_on = 1;
    arrow.zoom_x = arrow.zoom_y = 127;
    disp_obj_screen(&arrow);
    EXPECT_FLOAT_EQ(gs().render_items[0].tu0, 0.0f);
    EXPECT_FLOAT_EQ(gs().render_items[0].x1 - gs().render_items[0].x0, 64.0f);
}

TEST_F(RenderTest, AClass2CellIsSkippedAndTheNextDrawn) {
    gfx_group_load(17);
    ObjWork checker = object(17, test_sprite::kChecker, 50, 50);
    disp_obj_screen(&checker);
    ASSERT_EQ(gs().render_item_count, 1u);
    EXPECT_FLOAT_EQ(gs().render_items[0].x1 - gs().render_items[0].x0, 16);
}

TEST_F(RenderTest, ASpriteWithoutItsBankDrawsNothingAndLeavesTheDepth) {
    gfx_group_load(17);
    data_bank_release(1);
    ObjWork arrow = object(17, test_sprite::kArrow, 100, 100);
    const float depth = gs().depth_table[40];
    disp_obj_screen(&arrow);
    EXPECT_EQ(gs().render_item_count, 0u);
    EXPECT_EQ(gs().depth_table[40], depth);
    ObjWork none = object(0, test_sprite::kArrow, 0, 0);
    EXPECT_EQ(disp_obj(&none), kDispNoGroup);
}

TEST_F(RenderTest, TheRenderItemListRefusesWhatDoesNotFit) {
    std::vector<RenderItem> items(kRenderItemMax + 1);
    std::memset(&items[kRenderItemMax], 0xAB, sizeof(RenderItem));
    render_items_attach(items.data());
    gfx_group_load(17);
    mtx_identity(nullptr);
    for (uint32_t i = 0; i < kRenderItemMax; ++i) ASSERT_EQ(render_item_add(10, 10, 8, 8, 20, 0, 0, 0, 17), 1);
    EXPECT_EQ(gs().render_item_count, kRenderItemMax);
    EXPECT_EQ(render_item_add(10, 10, 8, 8, 20, 0, 0, 0, 17), 0);
    EXPECT_EQ(gs().render_item_count, kRenderItemMax);
    const uint8_t* guard = reinterpret_cast<const uint8_t*>(&items[kRenderItemMax]);
    for (size_t i = 0; i < sizeof(RenderItem); ++i) ASSERT_EQ(guard[i], 0xAB);
    // An item off the screen is not added but the renderer goes on.
    render_items_reset();
    EXPECT_EQ(render_item_add(384, 10, 8, 8, 20, 0, 0, 0, 17), 1);
    EXPECT_EQ(render_item_add(10, 300, 8, 8, 20, 0, 0, 0, 17), 1);
    EXPECT_EQ(gs().render_item_count, 0u);
    // The edges: an 8 x 8 item (corner 1 at x + 8, y - 8) is culled once its first corner reaches
    // x 384 or y 224, or its second corner passes below 0.
    const struct {
        float x, y;
        bool added;
    } edges[] = {
        {383.5f, 10, true}, {384, 10, false}, {-8, 10, true},   {-8.5f, 10, false},
        {10, 223.5f, true}, {10, 224, false}, {10, 8, true},    {10, 7.5f, false},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(testing::Message() << e.x << ", " << e.y);
        render_items_reset();
        mtx_identity(nullptr);
        EXPECT_EQ(render_item_add(e.x, e.y, 8, 8, 20, 0, 0, 0, 17), 1);
        EXPECT_EQ(gs().render_item_count, e.added ? 1u : 0u);
    }
}

TEST_F(RenderTest, ACellTableFullOfOtherCellsDrawsFromSlotZero) {
    gfx_group_load(17);
    GfxGroup& g = gs().gfx_group[17];
    for (uint32_t i = 0; i < g.large_cells; ++i) g.large_table[i] = {0, 0, int32_t(0x7F0000 + i)};
    ObjWork ring = object(17, test_sprite::kRing, 100, 100);
    disp_obj_screen(&ring);
    ASSERT_EQ(gs().render_item_count, 1u);
    EXPECT_FLOAT_EQ(gs().render_items[0].tu0, 0.5f / 256);
    EXPECT_FLOAT_EQ(gs().render_items[0].tv0, 0.5f / 256);
}

TEST_F(RenderTest, CachedSpritesGiveTheirCellsBackAfterTheirHold) {
    gfx_group_load(3);  // cached, hold 20
    ObjWork ring = object(3, test_sprite::kRing, 100, 100);
    gfx_groups_rebuild_lists();
    disp_obj_screen(&ring);
    GfxGroup& g = gs().gfx_group[3];
    EXPECT_EQ(g.active_list->large_count, 1u);
    int32_t used = 0;
    for (uint32_t i = 0; i < g.large_cells; ++i) used += g.large_table[i].key != -1;
    EXPECT_EQ(used, 1);
    for (int f = 0; f < 19; ++f) {
        gfx_groups_rebuild_lists();
        gfx_groups_age();
    }
    used = 0;
    for (uint32_t i = 0; i < g.large_cells; ++i) used += g.large_table[i].key != -1;
    EXPECT_EQ(used, 1);
    gfx_groups_rebuild_lists();
    gfx_groups_age();
    used = 0;
    for (uint32_t i = 0; i < g.large_cells; ++i) used += g.large_table[i].key != -1;
    EXPECT_EQ(used, 0);
}

// A cached sprite's cell in the group's second large page is given back with the sprite's hold
// like one in the first.
TEST_F(RenderTest, ACachedCellInASecondLargePageIsGivenBackToo) {
    gfx_group_load(3);  // cached, hold 20, six large pages
    GfxGroup& g = gs().gfx_group[3];
    for (uint32_t i = 0; i < 64; ++i) g.large_table[i] = {0, 0, int32_t(0x7F0000 + i)};  // page 0 taken
    gfx_groups_rebuild_lists();
    ObjWork ring = object(3, test_sprite::kRing, 100, 100);
    disp_obj_screen(&ring);
    ASSERT_NE(g.large_table[64].key, -1);
    for (int f = 0; f < 20; ++f) {
        gfx_groups_rebuild_lists();
        gfx_groups_age();
    }
    EXPECT_EQ(g.large_table[64].key, -1);
    EXPECT_EQ(g.large_table[0].key, 0x7F0000);  // the others' cells stay
}

TEST_F(RenderTest, AHoldZeroCellStaysUntilAPurge) {
    gfx_group_load(6);
    ObjWork ring = object(6, test_sprite::kRing, 100, 100);
    disp_obj_screen(&ring);
    for (int f = 0; f < 100; ++f) gfx_groups_age();
    int32_t used = 0;
    for (uint32_t i = 0; i < gs().gfx_group[6].large_cells; ++i)
        used += gs().gfx_group[6].large_table[i].key != -1;
    EXPECT_EQ(used, 1);
    gfx_groups_purge();
    used = 0;
    for (uint32_t i = 0; i < gs().gfx_group[6].large_cells; ++i)
        used += gs().gfx_group[6].large_table[i].key != -1;
    EXPECT_EQ(used, 0);
    // Group 9 keeps its cell tables and its state through a purge; group 6's state is reset.
    gfx_group_load(9);
    gs().gfx_group[9].small_table[0] = {3, 0, 42};
    gs().gfx_group_state[9].counter = 5;
    gs().gfx_group_state[6].counter = 5;
    gs().gfx_group_state[6].word_a = 1;
    gfx_groups_purge();
    EXPECT_EQ(gs().gfx_group[9].small_table[0].key, 42);
    EXPECT_EQ(gs().gfx_group[9].small_table[0].timer, 3);
    EXPECT_EQ(gs().gfx_group_state[9].counter, 5);
    EXPECT_EQ(gs().gfx_group_state[6].counter, 0);
    EXPECT_EQ(gs().gfx_group_state[6].word_a, 0x7FFF);
}

// A cell found again in a group's cache is held for the group's whole hold from then on.
TEST_F(RenderTest, ACellDrawnAgainIsHeldForTheWholeHoldAgain) {
    gfx_group_load(2);  // kind 17, not cached, holds 8
    GfxGroup& g = gs().gfx_group[2];
    auto cached = [&] {
        int32_t used = 0;
        for (uint32_t i = 0; i < g.large_cells; ++i) used += g.large_table[i].key != -1;
        return used;
    };
    ObjWork ring = object(2, test_sprite::kRing, 100, 100);
    disp_obj_screen(&ring);
    ASSERT_EQ(cached(), 1);
    for (int f = 0; f < 5; ++f) gfx_groups_age();
    disp_obj_screen(&ring);  // 3 frames were left: 8 again
    for (int f = 0; f < 7; ++f) gfx_groups_age();
    EXPECT_EQ(cached(), 1);
    gfx_groups_age();
    EXPECT_EQ(cached(), 0);
    // Small cells (the arrow's head and dot) age the same way.
    auto small = [&] {
        int32_t used = 0;
        for (uint32_t i = 0; i < g.small_cells; ++i) used += g.small_table[i].key != -1;
        return used;
    };
    ObjWork arrow = object(2, test_sprite::kArrow, 100, 100);
    disp_obj_screen(&arrow);
    ASSERT_EQ(small(), 2);
    for (int f = 0; f < 7; ++f) gfx_groups_age();
    EXPECT_EQ(small(), 2);
    gfx_groups_age();
    EXPECT_EQ(small(), 0);
}

// Kind 20 colours its cells when it decodes them: the same cell under two palette rows takes two
// slots (the row is the value of the cache key), and under a row drawn before, the slot it has.
TEST_F(RenderTest, DirectColourCellsAreCachedPerPaletteRow) {
    gfx_group_load(18);  // kind 20
    GfxGroup& g = gs().gfx_group[18];
    auto values = [&] {
        std::vector<uint16_t> v;
        for (uint32_t i = 0; i < g.large_cells; ++i)
            if (g.large_table[i].key != -1) v.push_back(g.large_table[i].value);
        std::sort(v.begin(), v.end());
        return v;
    };
    ObjWork ring = object(18, test_sprite::kRing, 100, 100);
    ring.base_attr = 1;
    disp_obj_screen(&ring);
    ring.base_attr = 2;
    disp_obj_screen(&ring);
    const std::vector<uint16_t> two = values();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], two[0] + 1);
    ring.base_attr = 1;
    disp_obj_screen(&ring);
    EXPECT_EQ(values(), two);
    ASSERT_EQ(gs().render_item_count, 3u);
    EXPECT_NE(gs().render_items[0].tu0, gs().render_items[1].tu0);  // two slots
    EXPECT_EQ(gs().render_items[0].tu0, gs().render_items[2].tu0);
}

// Kind 18 adds the cell's 9-bit palette offset to the object's row: an offset of 0x105 on row 3
// draws with palette 264.
TEST_F(RenderTest, CellPaletteOffsetsKeepTheirNinthBit) {
    gfx_group_load(17);  // kind 18
    GfxGroup& g = gs().gfx_group[17];
    uint32_t count = 0;
    int16_t* cells = const_cast<int16_t*>(bank_sprite_cells(test_sprite::kArrow, &count));
    ASSERT_NE(cells, nullptr);
    ASSERT_GE(count, 1u);
    cells[2] = int16_t((uint16_t(cells[2]) & 0xC000) | 0x105);
    ObjWork arrow = object(17, test_sprite::kArrow, 100, 100);
    arrow.base_attr = 3;
    disp_obj_screen(&arrow);
    ASSERT_GE(gs().render_item_count, 1u);
    const uint32_t wanted = ppg_palette_handle(g.group.palettes, 264);
    ASSERT_NE(wanted, uint32_t(ppg_palette_handle(g.group.palettes, 8)));  // the two rows differ
    EXPECT_EQ(gs().render_items[0].texture >> 16, wanted);
}

// Kinds 33 and 36 draw cells placed in the pages in advance: each cell's size comes from its
// attribute (the same rectangles as the cell-cached renderer draws from the cells' headers), its
// page from attribute bit 13, and kind 33 adds the attribute's palette bits 0-3 to the object's
// row where kind 36 draws with row 0.
TEST_F(RenderTest, PlacedCellsDrawByTheirAttributes) {
    gfx_group_load(17);  // kind 18: the reference rectangles
    ObjWork arrow = object(17, test_sprite::kArrow, 100, 100);
    disp_obj_screen(&arrow);
    ASSERT_EQ(gs().render_item_count, 3u);
    const std::vector<RenderItem> cached(gs().render_items, gs().render_items + 3);

    gfx_group_load(9);  // kind 33
    GfxGroup& g = gs().gfx_group[9];
    data_bank_place_cells(g, test_sprite::kArrow);
    ASSERT_FALSE(game_stopped());
    uint32_t count = 0;
    int16_t* cells = const_cast<int16_t*>(bank_sprite_cells(test_sprite::kArrow, &count));
    ASSERT_EQ(count, 3u);
    const uint16_t offsets[3] = {1, 2, 0};
    for (uint32_t i = 0; i < 3; ++i) cells[4 * i + 2] = int16_t((uint16_t(cells[4 * i + 2]) & ~15u) | offsets[i]);
    const uint32_t largePage = ppg_texture_handle(&g.textures, int32_t(g.first_large_page));
    const uint32_t smallPage = ppg_texture_handle(&g.textures, int32_t(g.first_page));
    ASSERT_NE(largePage, smallPage);
    const uint32_t pages[3] = {largePage, smallPage, smallPage};  // body large; head and dot small

    for (const bool withPalette : {true, false}) {
        SCOPED_TRACE(withPalette ? "kind 33" : "kind 36");
        render_items_reset();
        ObjWork placed = object(9, test_sprite::kArrow, 100, 100);
        placed.base_attr = 5;
        placed.draw_attr = 5;
        placed.render_attr = 5;
        if (withPalette) disp_obj_screen(&placed);
        else render_kind36(g, &placed, 0);
        ASSERT_EQ(gs().render_item_count, 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const RenderItem& item = gs().render_items[i];
            EXPECT_FLOAT_EQ(item.x0, cached[i].x0);
            EXPECT_FLOAT_EQ(item.y0, cached[i].y0);
            EXPECT_FLOAT_EQ(item.x1, cached[i].x1);
            EXPECT_FLOAT_EQ(item.y1, cached[i].y1);
            EXPECT_EQ(item.texture & 0xFFFF, pages[i]);
            const int32_t row = withPalette ? 5 + offsets[i] : 0;
            EXPECT_EQ(item.texture >> 16, ppg_palette_handle(g.group.palettes, row));
        }
    }
}

// Two sprites of a cached group take two sprite records: a new sprite takes a record whose hold
// has run out, never one still held.
TEST_F(RenderTest, EachCachedSpriteKeepsItsOwnRecord) {
    gfx_group_load(3);  // cached
    GfxGroup& g = gs().gfx_group[3];
    gfx_groups_rebuild_lists();
    ObjWork ring = object(3, test_sprite::kRing, 100, 100);
    ObjWork arrow = object(3, test_sprite::kArrow, 200, 100);
    disp_obj_screen(&ring);
    disp_obj_screen(&arrow);
    std::vector<int32_t> keys;
    for (uint32_t r = 0; r < kSpriteRecords; ++r)
        if (g.records[r].hold) keys.push_back(g.records[r].key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int32_t>{test_sprite::kArrow, test_sprite::kRing}));
    // New cells take the lowest free slots in order: the ring large slot 0, the arrow's body
    // large slot 1 (texel 32), its head and dot small slots 0 and 1 (texels 0 and 16).
    ASSERT_EQ(gs().render_item_count, 4u);
    const float tu0[4] = {0.5f / 256, 32.5f / 256, 0.5f / 256, 16.5f / 256};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(gs().render_items[i].tu0, tu0[i]) << i;
    EXPECT_EQ(gs().render_items[0].texture & 0xFFFF, ppg_texture_handle(&g.textures, int32_t(g.first_large_page)));
    EXPECT_EQ(gs().render_items[2].texture & 0xFFFF, ppg_texture_handle(&g.textures, int32_t(g.first_page)));
    // Drawn again, each finds its own record: no third is taken.
    render_items_reset();
    disp_obj_screen(&ring);
    disp_obj_screen(&arrow);
    uint32_t held = 0;
    for (uint32_t r = 0; r < kSpriteRecords; ++r) held += g.records[r].hold != 0;
    EXPECT_EQ(held, 2u);
    EXPECT_EQ(gs().render_item_count, 4u);  // the ring's cell and the arrow's three
}

// The flush draws only the items of groups that finished a sprite this pass and whose pages
// could be committed (a group whose list is closed draws nothing).
TEST_F(RenderTest, TheFlushDrawsOnlyTheItemsOfReadyGroups) {
    gfx_group_load(17);
    GfxGroup& g = gs().gfx_group[17];
    mtx_identity(nullptr);
    io().draw.draw_cmd_count = 0;
    render_items_reset();
    ASSERT_EQ(render_item_add(10, 10, 8, 8, g.first_page, 0, 0, 0, 17), 1);
    render_items_flush();
    EXPECT_EQ(io().draw.draw_cmd_count, 0u);  // no sprite of group 17 finished: not ready
    render_items_reset();
    ASSERT_EQ(render_item_add(10, 10, 8, 8, g.first_page, 0, 0, 0, 17), 1);
    gs().group_ready[17] = 1;
    render_items_flush();
    EXPECT_EQ(io().draw.draw_cmd_count, 1u);
    render_items_reset();
    ASSERT_EQ(render_item_add(10, 10, 8, 8, g.first_page, 0, 0, 0, 17), 1);
    gs().group_ready[17] = 1;
    gfx_group_unload(17);  // its texture list closes
    render_items_flush();
    EXPECT_EQ(io().draw.draw_cmd_count, 1u);
    EXPECT_EQ(gs().group_ready[17], 0);
}

// Placing a bank's cells decodes each cell once: a later entry of the same cell with the same
// low palette bits takes the first entry's slot, one with other low bits a slot of its own; the
// placed attribute keeps the flips and the low palette bits; cells past the last slot stay
// unplaced.
TEST_F(RenderTest, PlacingCellsSharesASlotOnlyBetweenEntriesOfTheSameCellAndPaletteBits) {
    gfx_group_load(9);
    GfxGroup& g = gs().gfx_group[9];
    const uint32_t smallCells = g.small_cells;
    const struct {
        const char* name;
        uint16_t headBits, dotBits;
        uint32_t smallSlots;
        bool dotPlaced;
        uint16_t dotSlot;
    } cases[] = {
        {"same cell, same bits", 2, 2, smallCells, true, 0},
        {"same cell, other bits", 2, 1, smallCells, true, 1},
        {"one small slot", 2, 1, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data_bank_release(1);
        ASSERT_EQ(data_bank_load(1, 3), 1);  // the bank as the file holds it
        uint32_t count = 0;
        int16_t* cells = const_cast<int16_t*>(bank_sprite_cells(test_sprite::kArrow, &count));
        ASSERT_EQ(count, 3u);
        const uint16_t head = uint16_t(cells[4 * 1 + 3]);
        cells[4 * 1 + 2] = int16_t(0x4000 | c.headBits);  // flipped vertically
        cells[4 * 2 + 2] = int16_t(c.dotBits);
        cells[4 * 2 + 3] = int16_t(head);  // the dot entry now shows the head's cell
        g.small_cells = c.smallSlots;
        data_bank_place_cells(g, test_sprite::kArrow);
        g.small_cells = smallCells;
        ASSERT_FALSE(game_stopped());
        const uint16_t headAttr = uint16_t(cells[4 * 1 + 2]), dotAttr = uint16_t(cells[4 * 2 + 2]);
        EXPECT_EQ(headAttr & 0x1000, 0x1000);
        EXPECT_EQ(headAttr & 0xC003, 0x4000 | c.headBits);
        EXPECT_EQ(cells[4 * 1 + 3], 0);
        if (c.dotPlaced) {
            EXPECT_EQ(dotAttr & 0x1000, 0x1000);
            EXPECT_EQ(dotAttr & 3, c.dotBits);
            EXPECT_EQ(uint16_t(cells[4 * 2 + 3]), c.dotSlot);
        } else {
            EXPECT_EQ(dotAttr, c.dotBits);
            EXPECT_EQ(uint16_t(cells[4 * 2 + 3]), head);
        }
    }
}

// The language switch copies the language bank into its block once and then empties the cell
// caches (the cells of the old language are stale); while the bank is in, it does nothing.
TEST_F(RenderTest, TheLanguageSwitchLoadsItsBankOnceAndPurgesTheCellCaches) {
    lang_bank_alloc();
    gfx_group_load(6);  // hold 0: a cell stays until a purge
    GfxGroup& g = gs().gfx_group[6];
    auto cached = [&] {
        int32_t used = 0;
        for (uint32_t i = 0; i < g.large_cells; ++i) used += g.large_table[i].key != -1;
        return used;
    };
    ObjWork ring = object(6, test_sprite::kRing, 100, 100);
    gs().lang_loaded = 255;
    disp_obj_screen(&ring);
    ASSERT_EQ(cached(), 1);
    data_bank_lang_switch();
    ASSERT_FALSE(game_stopped());
    EXPECT_EQ(gs().lang_loaded, 0);
    EXPECT_EQ(gs().bank_record[game_bank::kLanguage].loaded, 1);
    EXPECT_EQ(cached(), 0);
    disp_obj_screen(&ring);
    data_bank_lang_switch();  // already in: the cache stays
    EXPECT_EQ(cached(), 1);
}

TEST_F(RenderTest, VisibilityBlinkAndPlayerPaletteRows) {
    gfx_group_load(17);
    ObjWork a = object(17, test_sprite::kRing, 100, 100);
    a.disp_mode = 2;
    ObjWork b = a;
    b.blink_phase = 1;
    gs().frame_counter = 0;
    EXPECT_EQ(disp_obj_screen(&a), kDispDrawn);
    EXPECT_EQ(disp_obj_screen(&b), kDispHidden);
    gs().frame_counter = 1;
    EXPECT_EQ(disp_obj_screen(&a), kDispHidden);
    EXPECT_EQ(disp_obj_screen(&b), kDispDrawn);
    ObjWork player = object(17, test_sprite::kRing, 100, 100);
    player.kind = 1;
    player.base_attr = 0;
    player.facing = 1;
    disp_obj(&player);
    EXPECT_EQ(player.draw_attr, 8);
    player.frame_flip = 1;
    disp_obj(&player);
    EXPECT_EQ(player.draw_attr, 0);
    ObjWork hidden = object(17, 0, 0, 0);
    EXPECT_EQ(disp_obj(&hidden), kDispHidden);
}

// A part drawn with its owner's palette takes the owner's mirrored variant (+8) only while its own
// attribute equals the owner's; a part with an attribute of its own keeps it unchanged.
TEST_F(RenderTest, APartTakesTheMirroredVariantOnlyWithItsOwnersAttribute) {
    gfx_group_load(17);
    ObjWork owner = object(17, test_sprite::kRing, 100, 100);
    owner.kind = 1;
    owner.base_attr = 0x12;
    struct Case {
        const char* name;
        uint16_t attr;
        uint8_t facing, flip;
        int16_t drawn;
    };
    const Case cases[] = {
        {"owner's attribute, facing +x", 0x12, 1, 0, 0x1a},
        {"owner's attribute, facing +x, flipped", 0x12, 1, 1, 0x12},
        {"owner's attribute, facing -x", 0x12, 0, 0, 0x12},
        {"own attribute, facing +x", 0x30, 1, 0, 0x30},
        {"own attribute, facing -x, flipped", 0x30, 0, 1, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjWork part = object(17, test_sprite::kRing, 100, 100);
        part.kind = 0x20;
        part.owner = &owner;
        part.base_attr = c.attr;
        part.facing = c.facing;
        part.frame_flip = c.flip;
        disp_obj(&part);
        EXPECT_EQ(part.draw_attr, c.drawn);
    }
}

TEST_F(RenderTest, AutoGroupsShadowsPartsAndBoxes) {
    ObjWork o = object(0, 29838, 0, 0);
    disp_obj_auto(&o);
    EXPECT_EQ(o.gfx_group, 14);
    o.frame.sprite = 29839;
    disp_obj_auto(&o);
    EXPECT_EQ(o.gfx_group, 2);
    o.base_attr = 32;
    disp_obj_auto(&o);
    EXPECT_EQ(o.gfx_group, 14);

    gfx_group_load(17);
    ObjWork s = object(17, test_sprite::kRing, 100, 100);
    s.shadow_size = 20;
    s.shadow_y = 0;
    s.y = 0;
    disp_shadow(&s, 0);
    EXPECT_EQ(gs().shadow_obj.frame.sprite, 29448 + 20);
    s.y = 256 << 16;
    disp_shadow(&s, 0);
    EXPECT_EQ(gs().shadow_obj.frame.sprite, 29448 + 4);
    s.shadow_size = 10;
    disp_shadow(&s, 0);
    EXPECT_EQ(gs().shadow_obj.frame.sprite, 29448);

    render_items_reset();
    ObjWork parts = object(17, 0, 100, 100);
    parts.parts_count = 3;
    parts.parts_prio_step = 1;
    for (int i = 0; i < 3; ++i) parts.parts[i] = {int16_t(i * 40), 0, 0, test_sprite::kRing};
    const float d39 = gs().depth_table[39], d38 = gs().depth_table[38];
    EXPECT_EQ(disp_obj_parts(&parts), kDispDrawn);
    EXPECT_EQ(gs().render_item_count, 3u);
    EXPECT_NE(gs().depth_table[39], d39);
    EXPECT_NE(gs().depth_table[38], d38);

    ObjWork box{};
    box.disp_mode = 1;
    box.base_attr = 3;
    box.box_w = 10;
    box.box_h = 10;
    quad_list_reset();
    EXPECT_EQ(disp_obj_box_screen(&box), kDispDrawn);
    EXPECT_EQ(quad_list_count(), 1u);
    box.data_no = 2;
    disp_obj_box_screen(&box);
    EXPECT_EQ(quad_list_count(), 6u);
    gs().disp_off = 1;
    EXPECT_EQ(disp_obj_box_screen(&box), kDispDrawn);
    EXPECT_EQ(quad_list_count(), 6u);
    gs().disp_off = 0;
    box.disp_mode = 0;
    EXPECT_EQ(disp_obj_box_screen(&box), kDispHidden);
}

TEST_F(RenderTest, ScreenDimTintsAllButTwoObjects) {
    ObjWork o = object(17, test_sprite::kRing, 0, 0);
    gs().screen_dim = 1;
    disp_obj_screen(&o);
    EXPECT_EQ(o.blend, 1);
    EXPECT_EQ(o.blend_sub, 7);
    ObjWork keep = o;
    keep.number = 70;
    keep.blend = 0;
    disp_obj_screen(&keep);
    EXPECT_EQ(keep.blend, 0);
    gs().screen_dim = 0;
    disp_obj_screen(&o);
    EXPECT_EQ(o.blend, 0);
    EXPECT_EQ(tint_table[1][7], 0x888888u);
    EXPECT_EQ(tint_table[2][15], 0x0000FFu);
    EXPECT_EQ(tint_table[3][15], 0x00FF00u);
    EXPECT_EQ(tint_table[4][15], 0xFF0000u);
}

TEST(QuadList, DepthOrderAndCapacity) {
    GameHostIo io;
    game_set_host(&io);
    quad_list_reset();
    const float v[12] = {};
    quad_list_add(v, 0.5f, 1, 0);
    quad_list_add(v, 0.7f, 2, 0);
    quad_list_add(v, 0.5f, 3, 0);
    io.draw.draw_cmd_count = 0;
    quad_list_flush();
    ASSERT_EQ(io.draw.draw_cmd_count, 3u);
    EXPECT_EQ(io.draw.draw_cmd[0].colour, 2u);
    EXPECT_EQ(io.draw.draw_cmd[1].colour, 1u);
    EXPECT_EQ(io.draw.draw_cmd[2].colour, 3u);
    // An entry as deep as the head goes after it.
    quad_list_add(v, 0.5f, 4, 0);
    quad_list_add(v, 0.5f, 5, 0);
    io.draw.draw_cmd_count = 0;
    quad_list_flush();
    ASSERT_EQ(io.draw.draw_cmd_count, 2u);
    EXPECT_EQ(io.draw.draw_cmd[0].colour, 4u);
    EXPECT_EQ(io.draw.draw_cmd[1].colour, 5u);
    for (uint32_t i = 0; i < kQuadListMax; ++i) EXPECT_EQ(quad_list_add(v, 0.1f, 0, 0), 1);
    EXPECT_EQ(quad_list_add(v, 0.1f, 0, 0), 0);
    quad_list_reset();
    game_set_host(nullptr);
}

TEST(Matrices, TranslateThenScaleScalesFirst) {
    float m[16];
    mtx_identity(m);
    mtx_translate(m, 10, 20, 0);
    mtx_scale(m, 2, 2, 1);
    const float in[3] = {1, 1, 0};
    float out[3];
    mtx_transform_point(m, in, out);
    EXPECT_FLOAT_EQ(out[0], 12);
    EXPECT_FLOAT_EQ(out[1], 22);
}

// A product a := b x a moves a point by b first: a translation by (10, 20) times a scale by
// (2, 3) takes (1, 1, 0) to (2, 3, 0) and then to (12, 23, 0).
TEST(Matrices, AProductAppliesItsSecondMatrixFirst) {
    float a[16], b[16];
    const float move[4] = {10, 20, 0, 1};
    mtx_translation(a, move);
    mtx_identity(b);
    b[0] = 2;
    b[5] = 3;
    mtx_multiply(a, b);
    const float in[3] = {1, 1, 0};
    float out[3];
    mtx_transform_point(a, in, out);
    EXPECT_FLOAT_EQ(out[0], 12);
    EXPECT_FLOAT_EQ(out[1], 23);
    EXPECT_FLOAT_EQ(out[2], 0);
}

TEST_F(RenderTest, CellPagesPlaceCellsInZOrder) {
    uint8_t header[16] = {};
    header[8] = header[9] = 16;
    header[11] = 129;
    static uint8_t pages[2][65536];
    TextureList list{};
    ASSERT_EQ(ppg_texlist_create_blank(&list, header, &pages[0][0], 5, 2, 0), 1);
    std::vector<uint8_t> cell(256);
    for (uint32_t i = 0; i < 256; ++i) cell[i] = uint8_t(i);
    ppg_cell_write(&list, 5, cell.data(), 0x3F, 256);
    // Texel (x, y) of the cell holds the source index with x in the odd bits, y in the even.
    EXPECT_EQ(pages[0][48 * 256 + 240], 0);
    EXPECT_EQ(pages[0][48 * 256 + 241], 2);
    EXPECT_EQ(pages[0][49 * 256 + 240], 1);
    EXPECT_EQ(pages[0][63 * 256 + 255], 255);
    std::vector<uint8_t> large(1024, 9);
    ppg_cell_write(&list, 6, large.data(), 0x3F, 1024);
    EXPECT_EQ(pages[1][224 * 256 + 224], 9);
    EXPECT_EQ(list.entries[1].flags & 0x2000, 0x2000);
    ppg_texlist_commit(&list);
    EXPECT_EQ(list.entries[1].flags & 0x2000, 0);
    ppg_cell_write(&list, 6, large.data(), 1, 300);  // other sizes only mark the page
    EXPECT_EQ(list.entries[1].flags & 0x2000, 0x2000);
    EXPECT_EQ(ppg_texture_release(&list, -1), 0);
}

TEST_F(RenderTest, CellMappedDrawingByCellsAndMirrored) {
    uint32_t size = 0;
    const int16_t block = file_load_to_block(game_file::kTestPacks + 3, 20, 0);
    uint8_t* pack = ramcnt_get_ptr(block);
    size = ramcnt_get_size(block);
    TextureList textures{};
    PaletteList palettes{};
    ASSERT_EQ(ppg_texlist_open(&textures, pack, size, 0, 2), 1);
    ASSERT_EQ(ppg_pallist_open(&palettes, pack, size, 0, 0, 0), 1);
    ppg_texlist_assign(&textures, 0);
    ppg_texlist_assign(&textures, 1);
    ppg_texture_load(&textures, 1, 0);
    TextureGroup group{&textures, &palettes};
    float block20[20] = {0, 0, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 32, 0.25f, 1, 1};
    io().draw.draw_cmd_count = 0;
    ASSERT_EQ(ppg_draw_cellmap(block20, 0xFFFFFFFF, &group, 1, 0, 0, 0), 1);
    ASSERT_EQ(io().draw.draw_cmd_count, 2u);
    const DrawCmd& second = io().draw.draw_cmd[1];  // cell 2, 2 x 2 cells, palette 1
    EXPECT_FLOAT_EQ(second.vertex[0].x, 32);
    EXPECT_FLOAT_EQ(second.vertex[3].x, 64);
    EXPECT_FLOAT_EQ(second.vertex[0].u, 0.5f);
    EXPECT_EQ(second.texture >> 16, ppg_palette_handle(&palettes, 1));
    io().draw.draw_cmd_count = 0;
    ppg_draw_cellmap(block20, 0xFFFFFFFF, &group, 1, 0, 1, 0);
    const DrawCmd& mirrored = io().draw.draw_cmd[1];
    EXPECT_FLOAT_EQ(mirrored.vertex[0].x, 0);
    EXPECT_FLOAT_EQ(mirrored.vertex[3].x, 32);
    EXPECT_FLOAT_EQ(mirrored.vertex[0].u, 1.0f);
    EXPECT_FLOAT_EQ(mirrored.vertex[3].u, 0.5f);
    // A cell of two columns and one row (size byte 0x10) at cell 2 of the 4 x 2 cells: x 32-64,
    // y 0-16, v 0-0.5; flipped vertically y 16-32 with v from 0.5 at vertex 0 to 0 at vertex 3.
    uint8_t* chunk = pack + textures.chunk_offsets[textures.entries[1].flags & 0xFFF];
    ASSERT_EQ(chunk[16 + 3 + 1], 2);
    chunk[16 + 3 + 2] = 0x10;
    const struct {
        uint32_t flip;
        float y0, y3, v0, v3;
    } wide[] = {{0, 0, 16, 0, 0.5f}, {2, 16, 32, 0.5f, 0}};
    for (const auto& w : wide) {
        SCOPED_TRACE(w.flip);
        io().draw.draw_cmd_count = 0;
        ASSERT_EQ(ppg_draw_cellmap(block20, 0xFFFFFFFF, &group, 1, 0, w.flip, 0), 1);
        ASSERT_EQ(io().draw.draw_cmd_count, 2u);
        const DrawCmd& cmd = io().draw.draw_cmd[1];
        EXPECT_FLOAT_EQ(cmd.vertex[0].x, 32);
        EXPECT_FLOAT_EQ(cmd.vertex[3].x, 64);
        EXPECT_FLOAT_EQ(cmd.vertex[0].y, w.y0);
        EXPECT_FLOAT_EQ(cmd.vertex[3].y, w.y3);
        EXPECT_FLOAT_EQ(cmd.vertex[0].v, w.v0);
        EXPECT_FLOAT_EQ(cmd.vertex[3].v, w.v3);
    }
    // A cell whose palette (base + its offset) lies past the palette list draws with palette 0,
    // whatever lies after the list's entries in memory.
    uint16_t four[4] = {101, 102, 103, 104};
    PaletteList three{};
    three.open = 1;
    three.count = 3;
    three.entries = four;
    TextureGroup past{&textures, &three};
    io().draw.draw_cmd_count = 0;
    ASSERT_EQ(ppg_draw_cellmap(block20, 0xFFFFFFFF, &past, 1, 0, 0, 2), 1);
    ASSERT_EQ(io().draw.draw_cmd_count, 2u);
    EXPECT_EQ(io().draw.draw_cmd[1].texture >> 16, 0u);  // 2 + 1: past the three
    // Off the screen: nothing. Never loaded: nothing. After a group close: one rectangle.
    float off[20] = {400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 460, 32, 0, 1, 1};
    EXPECT_EQ(ppg_draw_cellmap(off, 0, &group, 1, 0, 0, 0), 0);
    EXPECT_EQ(ppg_draw_quad(block20, 0, &group, 0, 0), 0);
    // Whole quads: a direct-colour texture draws with palette 0 whatever palette is asked for;
    // an indexed one with the palette list's entry, the current palette for a negative index,
    // and 0 for an index past the list's three palettes.
    ASSERT_EQ(ppg_texture_load(&textures, 0, 0), 1);
    const uint32_t direct = ppg_texture_handle(&textures, 0), indexed = ppg_texture_handle(&textures, 1);
    ASSERT_NE(direct, 0u);
    gs().current_palette = 77;
    const struct {
        int32_t texture, palette;
        uint32_t word;
    } quads[] = {
        {0, 1, direct},
        {0, -1, direct},
        {1, 2, uint32_t(ppg_palette_handle(&palettes, 2)) << 16 | indexed},
        {1, -1, 77u << 16 | indexed},
        {1, 3, indexed},
    };
    for (const auto& q : quads) {
        SCOPED_TRACE(q.texture * 10 + q.palette);
        io().draw.draw_cmd_count = 0;
        ASSERT_EQ(ppg_draw_quad(block20, 0, &group, q.texture, q.palette), 1);
        ASSERT_EQ(io().draw.draw_cmd_count, 1u);
        EXPECT_EQ(io().draw.draw_cmd[0].texture, q.word);
    }
    ppg_group_close(&group);
    io().draw.draw_cmd_count = 0;
    EXPECT_EQ(ppg_draw_cellmap(block20, 0, &group, 1, 0, 0, 0), 1);
    EXPECT_EQ(io().draw.draw_cmd_count, 1u);
    // The whole texture's corners (u, v) of vertices 0 and 3 by the flip.
    const float corners[4][4] = {{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}};
    for (uint32_t flip = 0; flip < 4; ++flip) {
        SCOPED_TRACE(flip);
        io().draw.draw_cmd_count = 0;
        ASSERT_EQ(ppg_draw_cellmap(block20, 0, &group, 1, 0, flip, 0), 1);
        ASSERT_EQ(io().draw.draw_cmd_count, 1u);
        const DrawCmd& cmd = io().draw.draw_cmd[0];
        EXPECT_FLOAT_EQ(cmd.vertex[0].u, corners[flip][0]);
        EXPECT_FLOAT_EQ(cmd.vertex[0].v, corners[flip][1]);
        EXPECT_FLOAT_EQ(cmd.vertex[3].u, corners[flip][2]);
        EXPECT_FLOAT_EQ(cmd.vertex[3].v, corners[flip][3]);
    }
}

TEST_F(RenderTest, PaletteRowsConvertAndFlushByTheDirtyMask) {
    EXPECT_EQ(pal_convert(0x001F), 0x7C00);
    EXPECT_EQ(pal_convert(0x8000), 0x8000);
    uint16_t colours[64];
    for (uint16_t i = 0; i < 64; ++i) colours[i] = uint16_t(0x8000 | i);
    gs().pal_dirty = 0;
    pal_write_a(64, 64, colours);
    EXPECT_EQ(gs().pal_dirty, 2u);
    pal_write_a(12 * 64 + 3, 1, colours);
    EXPECT_EQ(gs().pal_dirty, 2u | 1u << 12);
    pal_flush_a();
    EXPECT_EQ(gs().pal_dirty, 0u);
    const uint16_t slot = ppg_palette_handle(pal_list_a(), 1);
    uint16_t stored = 0;
    std::memcpy(&stored, gs().ppg.palette_store[slot] + 2 * 5, 2);
    EXPECT_EQ(stored, 0x8000 | (5 << 10));  // display blue bits 0-4 go to the store's bits 10-14
    // A type-2 file at row 32 makes row 511 the transparent row.
    EXPECT_EQ(pal_load_entry(20, 2), 1);
    EXPECT_EQ(gs().pal_ram_b[511][0], 0);
    EXPECT_EQ(gs().pal_ram_b[511][1], 0x8000);
    EXPECT_EQ(gs().pal_ram_b[511][63], 0x8000);
    uint16_t transparentRow[2];
    std::memcpy(transparentRow, gs().ppg.palette_store[ppg_palette_handle(pal_list_b(), 511)], 4);
    EXPECT_EQ(transparentRow[0], 0);
    EXPECT_EQ(transparentRow[1], 0x8000);
    EXPECT_NE(gs().pal_ram_b[33][5], 0);
}

TEST_F(RenderTest, TestTaskLoadsItsFilesOverFramesAndDrawsTheScene) {
    boot(runtime_test_task);
    uint32_t frames = 0;
    while (gs().task_slot[0].step < 2 && frames < 200) {
        frame();
        ++frames;
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GT(frames, 10u);  // the queue serves one handler step a frame
    EXPECT_LT(frames, 200u);
    EXPECT_EQ(gs().bank_record[1].loaded, 1);
    EXPECT_EQ(gs().bank_record[2].loaded, 1);
    EXPECT_EQ(gs().bank_record[game_bank::kShadow].loaded, 1);
    frame();
    frame();
    EXPECT_GT(io().draw.draw_cmd_count, 30u);
    // The shadows of the two shadowed arrows: drawn from the shadow group's pages, translucent.
    uint32_t shadows = 0;
    const uint16_t shadowPage = ppg_texture_handle(&gs().gfx_group[17].textures,
                                                   int32_t(gs().gfx_group[17].first_large_page));
    for (uint32_t i = 0; i < io().draw.draw_cmd_count; ++i) {
        const DrawCmd& cmd = io().draw.draw_cmd[i];
        if ((cmd.texture & 0xFFFF) == shadowPage && cmd.colour >> 24 == 255 - 144) ++shadows;
    }
    EXPECT_EQ(shadows, 2u);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

}  // namespace

namespace {

// The render items of the frame so far, in order.
std::vector<RenderItem> renderItems() {
    return std::vector<RenderItem>(gs().render_items, gs().render_items + gs().render_item_count);
}

bool sameItems(const std::vector<RenderItem>& a, const std::vector<RenderItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x0 != b[i].x0 || a[i].y0 != b[i].y0 || a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 ||
            a[i].tu0 != b[i].tu0 || a[i].tv0 != b[i].tv0 || a[i].texture != b[i].texture)
            return false;
    return true;
}

}  // namespace

// A menu panel's three-band picture: its sprite and the two after it, each band standing under
// the one before by that band's height, the whole as tall as the three heights together.
TEST_F(RenderTest, APanelBandPictureStacksItsThreeBandsDownTheScreen) {
    lang_bank_alloc();
    data_bank_lang_switch();  // the bands are pictures of the language bank
    gfx_group_load(13);
    ObjWork panel = object(13, kPanelBandSprite, 192, 180);
    int32_t heights[kPanelBands] = {};
    for (uint16_t k = 0; k < kPanelBands; ++k) {
        heights[k] = sprite_height(uint16_t(kPanelBandSprite + k));
        EXPECT_GT(heights[k], 0) << k;
    }
    // Each band alone where the stack puts it.
    std::vector<RenderItem> expected;
    std::vector<float> bandTop, bandBottom;
    int32_t below = 0;
    for (uint16_t k = 0; k < kPanelBands; ++k) {
        render_items_reset();
        ObjWork band = object(13, uint16_t(kPanelBandSprite + k), 192, int16_t(180 - below));
        ASSERT_EQ(disp_obj_screen(&band), kDispDrawn);
        const std::vector<RenderItem> items = renderItems();
        ASSERT_FALSE(items.empty()) << k;
        float top = items[0].y0, bottom = items[0].y1;
        for (const RenderItem& it : items) {
            top = std::min({top, it.y0, it.y1});
            bottom = std::max({bottom, it.y0, it.y1});
        }
        bandTop.push_back(top), bandBottom.push_back(bottom);
        expected.insert(expected.end(), items.begin(), items.end());
        below += heights[k];
    }
    render_items_reset();
    EXPECT_EQ(panel_band_draw(&panel), kDispDrawn);
    EXPECT_TRUE(sameItems(renderItems(), expected));
    EXPECT_EQ(panel.frame.sprite, kPanelBandSprite);  // the object keeps its sprite and place
    EXPECT_EQ(panel.disp_y, 180);
    // Each band's top row lies the heights of the bands above it lower than the first band's (the
    // cells below a band's picture may reach past its bottom).
    const float sy = gs().screen_scale_y;
    int32_t above = 0;
    for (uint16_t k = 1; k < kPanelBands; ++k) {
        above += heights[k - 1];
        const float byTop = std::abs(bandTop[k] - bandTop[0]), byBottom = std::abs(bandBottom[k] - bandBottom[0]);
        const bool topRow = std::abs(byTop - float(above) * sy) < 0.01f || std::abs(byBottom - float(above) * sy) < 0.01f;
        EXPECT_TRUE(topRow) << k << ": " << byTop << " " << byBottom << " " << float(above) * sy;
    }
    // A hidden panel draws no band.
    render_items_reset();
    panel.disp_mode = 0;
    EXPECT_EQ(panel_band_draw(&panel), kDispHidden);
    EXPECT_EQ(gs().render_item_count, 0u);
}
