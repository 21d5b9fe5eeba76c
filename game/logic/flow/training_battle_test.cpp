// A fight set up in the first training play type: the player set-up gives each player its two
// training controllers, and from the first fighting frames on the dummy keeps the guard, stun and
// gauge rules its settings ask for while the other player keeps its own guard.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

class TrainingBattle : public game_task_test::BootedFlow {
protected:
    void TearDown() override {
        gs().play_type = 0;
        gs().dummy_side = 0;
        std::memset(gs().training_settings, 0, sizeof gs().training_settings);
        gs().side_human[0] = gs().side_human[1] = 0;
        gs().player_work[0].human = gs().player_work[1].human = 0;
        gs().game_on = 0;
        gs().versus_flag = 0;
        BootedFlow::TearDown();
    }
    // The record of effect `number` in layer 3 owned by `side`'s player, or null.
    static const ObjWork* controllerOf(int16_t number, int side) {
        for (int16_t at = gs().effect_layer_head[3]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == number &&
                gs().effect_pool[at].owner == &gs().player_work[side])
                return &gs().effect_pool[at];
        return nullptr;
    }
};

TEST_F(TrainingBattle, TheDummyKeepsItsRulesThroughTheFight) {
    bootFlow();
    battle_test::versusStart(1, true);
    gs().play_type = 3;
    gs().dummy_side = 1;
    gs().training_settings[1] = 1;  // every guard
    gs().training_settings[3] = 1;  // the stun held one short of the limit
    gs().training_settings[4] = 1;  // the gauge filled
    int n = 0;
    while (n < 1000 && !battle_test::fighting() && !game_stopped()) frame(), ++n;
    ASSERT_TRUE(battle_test::fighting()) << game_stop_report();
    for (int s = 0; s < 2; ++s) {
        const ObjWork* a = controllerOf(0x8f, s);
        const ObjWork* b = controllerOf(0x90, s);
        ASSERT_NE(a, nullptr) << s;
        ASSERT_NE(b, nullptr) << s;
        EXPECT_EQ(a->own_no, gs().player_work[s].trainer_a_no);
        EXPECT_EQ(b->own_no, gs().player_work[s].trainer_b_no);
    }
    for (int f = 0; f < 60; ++f) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        const PlayerWork& dummy = gs().player_work[1];
        EXPECT_EQ(dummy.rules_a & 0xd0, 0xd0u) << f;
        EXPECT_EQ(gs().stun_work[1].value >> 16, gs().stun_work[1].limit - 1) << f;
        EXPECT_EQ(gs().player_work[0].rules_a & 0x10, 0u) << f;  // the other's guard as set up
        EXPECT_EQ(gs().cmd_work[1].ready[7], 2) << f;
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(gs().player_work[s].rules_b & 0xd0000, 0x90000u) << s;  // gauge mode 1
        EXPECT_EQ(gs().sa_gauge_work[s].stock, gs().sa_gauge_work[s].stock_max) << s;
    }
}

}  // namespace
