// Test support for screen tests of the fight effects: the game screen with both sides set to one
// character played by people, the stage view's window around the screen, and everything the
// fighters and the effects changed put back afterwards.
#pragma once

#include <cstdint>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace effect_test {

class FightFxScreenTest : public runtime_test::ScreenTest {
protected:
    explicit FightFxScreenTest(uint8_t character) : mChar(character) {}
    void SetUp() override {
        mHooks = gs().fighter_hooks;  // the reset below clears the hooks other tests rely on
        mOffset = gs().stage_disp_offset_y;
        mView = gs().bg_layer_set[1].scroll_x;
        mSpecial = gs().special_stage;
        mFrames = gs().frame_counter;
        gs().frame_counter =
            0;  // effects that pace themselves by the frame counter start as in a new run
        gs().bg_layer_set[1].scroll_x = 192 << 16;  // the view's window around the screen
        gs().special_stage = 0;
        fighter_test::resetFighters();
        gs().side_char[0] = gs().side_char[1] = mChar;
        gs().side_human[0] = gs().side_human[1] = 1;
        runtime_test::ScreenTest::SetUp();
    }
    void TearDown() override {
        gs().stage_disp_offset_y = mOffset;
        gs().bg_layer_set[1].scroll_x = mView;
        gs().special_stage = mSpecial;
        gs().frame_counter = mFrames;
        effect_pool_init();
        hit_list_clear();
        fighter_test::resetFighters();
        runtime_test::ScreenTest::TearDown();
        gs().fighter_hooks = mHooks;
    }

private:
    uint8_t mChar;
    FighterHooks mHooks;
    decltype(gs().bg_layer_set[1].scroll_x) mView;
    decltype(gs().special_stage) mSpecial;
    int16_t mOffset = 0;
    uint16_t mFrames = 0;
};

}  // namespace effect_test
