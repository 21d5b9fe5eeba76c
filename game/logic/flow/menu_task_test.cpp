#include "game/logic/flow/menu_task.h"

#include <gtest/gtest.h>

#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"

using flow_test::FlowTest;

namespace {

class MenuTaskTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        G_No[0] = 2;
        G_No[1] = 12;  // the game-start hand-over waits for the task
        G_No[2] = 0;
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
    TaskSlot& task = task_slot[kMenuTaskSlot];
    EXPECT_EQ(task.step, 0);
    EXPECT_EQ(task.sub_step, 1);
    EXPECT_EQ(G_No[2], 0);
    task_runner();
    EXPECT_EQ(G_No[2], 1);  // mode 12 leaves its waiting step on the second frame
    EXPECT_EQ(task.step, kMenuHold);
    EXPECT_EQ(settings_set, 1);
    EXPECT_EQ(play_type, 0);
    EXPECT_EQ(stage_choice, 20);
    for (uint32_t block = 0; block < 4; ++block) EXPECT_EQ(handicap[block][1], 7);
    for (int i = 0; i < 5; ++i) task_runner();
    EXPECT_EQ(G_No[2], 1);
    EXPECT_EQ(task.step, kMenuHold);
    EXPECT_EQ(task.state, 1);
}

TEST_F(MenuTaskTest, CreatesTheCoinTaskOnlyWhenItIsNotRunning) {
    createMenu();
    task_runner();
    task_runner();
    EXPECT_EQ(task_slot[1].routine, &coin_task);
    EXPECT_EQ(E_No[0], 1);
    EXPECT_EQ(E_No[1], 2);
    EXPECT_EQ(E_No[2], 2);

    SetUp();  // a fresh start
    task_create(1, &coin_task);
    task_runner();
    E_No[0] = 4;
    createMenu();
    task_runner();
    task_runner();
    EXPECT_EQ(E_No[0], 4);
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
    side_human[0] = 1;
    side_human[1] = c.human1;
    createMenu();
    task_runner();
    task_runner();
    EXPECT_EQ(side_human[0], c.expect_human[0]);
    EXPECT_EQ(side_human[1], c.expect_human[1]);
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
    G_No[0] = 1;
    G_No[1] = 1;
    task_create(1, &coin_task);
    task_runner();
    io().play.side[0].credits = 1;  // common chutes: the credit lands on slot 0
    task_runner();
    ASSERT_TRUE(attract_start_detect() == false);
    EXPECT_EQ(G_No[3], 1);
    file_queue_flush_flag = 0;
    ASSERT_TRUE(attract_start_detect());
    game_start();
    EXPECT_EQ(E_No[0], 1);
    task_runner();  // the coin task game_start created again starts on this frame
    task_runner();  // title step 0
    startPress(1);
    task_runner();
    EXPECT_EQ(side_human[1], 1);
    EXPECT_EQ(io().play.side[1].playState, kPlayEntered);
    EXPECT_EQ(used(0), 1);
    release();
    G_No[0] = 2;
    G_No[1] = 12;
    G_No[2] = 0;
    createMenu();
    task_runner();
    task_runner();
    EXPECT_EQ(side_human[1], 1);
    EXPECT_EQ(side_entry_status[1], 1);
    EXPECT_EQ(side_human[0], 0);
    EXPECT_EQ(side_entry_status[0], 0);
    EXPECT_EQ(G_No[2], 1);
    EXPECT_EQ(E_No[0], 1);  // the coin task kept its title routine
}

}  // namespace
