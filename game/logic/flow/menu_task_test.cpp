#include "game/logic/flow/menu_task.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

using flow_test::FlowTest;

namespace {

class MenuTaskTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        gs().G_No[0] = 2;
        gs().G_No[1] = 12;  // the game-start hand-over waits for the task
        gs().G_No[2] = 0;
    }
    // The title's last step: the task in slot 3 with menu 0; it runs from the next frame.
    void createMenu() {
        task_create(kMenuTaskSlot, &menu_task);
        task_runner();
    }
};

TEST_F(MenuTaskTest, SetUpThenStartThenHold) {
    createMenu();
    task_runner();
    TaskSlot& task = gs().task_slot[kMenuTaskSlot];
    EXPECT_EQ(task.step, 0);
    EXPECT_EQ(task.sub_step, 1);
    EXPECT_EQ(gs().G_No[2], 0);
    task_runner();
    EXPECT_EQ(gs().G_No[2], 1);  // mode 12 leaves its waiting step on the second frame
    EXPECT_EQ(task.step, kMenuHold);
    EXPECT_EQ(gs().settings_set, 1);
    EXPECT_EQ(gs().play_type, 0);
    EXPECT_EQ(gs().stage_choice, 20);
    for (uint32_t block = 0; block < 4; ++block) EXPECT_EQ(gs().handicap[block][1], 7);
    for (int i = 0; i < 5; ++i) task_runner();
    EXPECT_EQ(gs().G_No[2], 1);
    EXPECT_EQ(task.step, kMenuHold);
    EXPECT_EQ(task.state, 1);
}

TEST_F(MenuTaskTest, CreatesTheCoinTaskOnlyWhenItIsNotRunning) {
    createMenu();
    task_runner();
    task_runner();
    EXPECT_EQ(gs().task_slot[1].routine, &coin_task);
    EXPECT_EQ(gs().E_No[0], 1);
    EXPECT_EQ(gs().E_No[1], 2);
    EXPECT_EQ(gs().E_No[2], 2);

    SetUp();  // a fresh start
    task_create(1, &coin_task);
    task_runner();
    gs().E_No[0] = 4;
    createMenu();
    task_runner();
    task_runner();
    EXPECT_EQ(gs().E_No[0], 4);
}

// The set-up frame leaves a black screen at rest: planes, layers and zoom back to their start,
// the screen layer and slots 1 and 2 off screen, the menu panel of part 78 spawned; the start
// frame resets both sides' per-match state.
TEST_F(MenuTaskTest, SetUpRestsTheBackgroundAndTheStartResetsBothSides) {
    gs().bg_zoom_factor = 1.75f;
    gs().bg_layer_set[0].pos_x = 5 << 16;
    gs().bg_layer_set[2].scroll_x = 9 << 16;
    gs().bg_plane_scroll[1].x = 40;
    gs().bg_layer_pos[2].y = 12;
    for (uint32_t side = 0; side < 2; ++side) {
        gs().lost_matches[side] = 3;
        gs().continue_count[side] = 2;
        gs().score_work[side][0] = 5000;
        gs().side_saved_rank[side] = 7;
    }
    createMenu();
    task_runner();  // set-up
    EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 1.0f);
    EXPECT_EQ(gs().bg_layer_set[0].pos_x, 0x200 << 16);
    EXPECT_EQ(gs().bg_layer_set[2].scroll_x, 0);
    EXPECT_EQ(gs().bg_plane_scroll[1].x, 0);
    EXPECT_EQ(gs().bg_layer_pos[2].y, 0);
    for (int16_t slot : {1, 2}) {
        EXPECT_EQ(gs().screen_slot[slot].layer_x, 0x200) << slot;
        EXPECT_EQ(gs().screen_slot[slot].pos_x, 0x200 << 16) << slot;
    }
    EXPECT_EQ(gs().screen_part_state[78], 5);
    bool panel = false;
    for (int16_t layer = 0; layer < 8; ++layer) {
        const int16_t at = effect_find(layer, 0, 0x39);
        if (at >= 0 && gs().effect_pool[at].work2[1] == 78) panel = true;
    }
    EXPECT_TRUE(panel) << "no menu panel for part 78";
    task_runner();  // start
    for (uint32_t side = 0; side < 2; ++side) {
        EXPECT_EQ(gs().lost_matches[side], 0) << side;
        EXPECT_EQ(gs().continue_count[side], 0) << side;
        EXPECT_EQ(gs().score_work[side][0], 0u) << side;
        EXPECT_EQ(gs().side_saved_rank[side], kCpuRankStart) << side;
    }
}

struct MenuStartingSideCase {
    uint8_t human1;
    uint8_t event_mode;
    uint8_t expect_human[2];
};

class StartingSideTest : public MenuTaskTest,
                         public ::testing::WithParamInterface<MenuStartingSideCase> {};

TEST_P(StartingSideTest, SideOneStartsWhenItIsHuman) {
    const MenuStartingSideCase& c = GetParam();
    settings().cfg_event_mode = c.event_mode;
    gs().side_human[0] = 1;
    gs().side_human[1] = c.human1;
    createMenu();
    task_runner();
    task_runner();
    EXPECT_EQ(gs().side_human[0], c.expect_human[0]);
    EXPECT_EQ(gs().side_human[1], c.expect_human[1]);
}

INSTANTIATE_TEST_SUITE_P(Sides, StartingSideTest,
                         ::testing::Values(MenuStartingSideCase{1, 0, {0, 1}},
                                           MenuStartingSideCase{0, 0, {1, 0}},
                                           MenuStartingSideCase{2, 0, {1, 0}},
                                           // Event mode keeps both sides in.
                                           MenuStartingSideCase{1, 1, {1, 1}}));

// Side 1 inserts a coin in the attract loop, presses start at the title and, through the menu
// task, is the one human side of the game that follows.
TEST_F(MenuTaskTest, Side1EntersThroughTheTitleAndTheMenuTask) {
    coinMode(0);
    gs().G_No[0] = 1;
    gs().G_No[1] = 1;
    task_create(1, &coin_task);
    task_runner();
    io().play.side[0].credits = 1;  // common chutes: the credit lands on slot 0
    task_runner();
    ASSERT_TRUE(attract_start_detect() == false);
    EXPECT_EQ(gs().G_No[3], 1);
    gs().file_queue_flush_flag = 0;
    ASSERT_TRUE(attract_start_detect());
    game_start();
    EXPECT_EQ(gs().E_No[0], 1);
    task_runner();  // the coin task game_start created again starts on this frame
    task_runner();  // title step 0
    startPress(1);
    task_runner();
    EXPECT_EQ(gs().side_human[1], 1);
    EXPECT_EQ(io().play.side[1].playState, kPlayEntered);
    EXPECT_EQ(used(0), 1);
    release();
    gs().G_No[0] = 2;
    gs().G_No[1] = 12;
    gs().G_No[2] = 0;
    createMenu();
    task_runner();
    task_runner();
    EXPECT_EQ(gs().side_human[1], 1);
    EXPECT_EQ(gs().side_entry_status[1], 1);
    EXPECT_EQ(gs().side_human[0], 0);
    EXPECT_EQ(gs().side_entry_status[0], 0);
    EXPECT_EQ(gs().G_No[2], 1);
    EXPECT_EQ(gs().E_No[0], 1);  // the coin task kept its title routine
}

}  // namespace

namespace {

// The menu set-up's panel (screen part 78) shows the three-band picture, drawn band under band.
TEST_F(MenuTaskTest, TheSetUpsPanelShowsTheThreeBandPicture) {
    lang_bank_alloc();
    data_bank_lang_switch();  // the bands are pictures of the language bank
    gfx_group_load(13);
    createMenu();
    task_runner();  // the set-up: part 78 in state 5 and its panel
    render_items_reset();
    effect_layer_run(4);
    ObjWork* panel = nullptr;
    for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no)
        if (gs().effect_pool[at].number == 0x39) panel = &gs().effect_pool[at];
    ASSERT_NE(panel, nullptr) << game_stop_report();
    EXPECT_EQ(panel->frame.sprite, kPanelBandSprite);
    EXPECT_EQ(panel->prio, 78);  // state 5: the variant frame at slot y + 16, priority 78
    const uint32_t drawn = gs().render_item_count;
    // The same frame drawn band by band: each band's sprite lower by the heights above it.
    render_items_reset();
    int32_t below = 0;
    for (uint16_t k = 0; k < kPanelBands; ++k) {
        ObjWork band = *panel;
        band.frame.sprite = uint16_t(kPanelBandSprite + k);
        band.disp_y = int16_t(panel->disp_y - below);
        disp_obj_screen(&band);
        below += sprite_height(band.frame.sprite);
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(gs().render_item_count, 0u);
    EXPECT_EQ(drawn, gs().render_item_count);
}

}  // namespace
