// The bonus stages as the booted game flow runs them from the mode's set-up: the thrower's stage
// mid-throw (balls in flight, the counter of the balls to come, the set digit and title, the
// bar) and the stage's hand-over once its pattern is thrown; compared with golden images.
#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

class BonusStageScreen : public runtime_test::ScreenTest {
protected:
    // A one-player game (1P human with character 5) entering the bonus stage of `kind`.
    void bonusStart(uint8_t kind) {
        boot(system_task);
        for (int i = 0; i < 6; ++i) frame();
        ASSERT_EQ(gs().task_slot[5].routine, &game_task);
        battle_test::versusStart(1, false, battle_test::kShownChar, kind == 21 ? 12 : battle_test::kShownChar);
        gs().human_side = 0;
        gs().bonus_stage_kind = kind;
        match_stage_store(kind);
        gs().grade_level[0] = 0;
        gs().side_stage[1] = 3;
        file_queue_request_set(kind == 21 ? 12 : 3);  // as the between-match sequence asks
        routine_set(gs().G_No, 1, game_mode::kBonus);
    }
    int live(int16_t number) {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool)
            if (e.active && e.number == number) ++n;
        return n;
    }
    // Frames until `done` holds (at most `limit`); false when it never did.
    template <typename F>
    bool runUntil(F done, int limit) {
        for (int n = 0; n < limit; ++n) {
            if (done()) return true;
            frame();
            if (game_stopped()) return false;
        }
        return done();
    }
};

TEST_F(BonusStageScreen, TheThrowersStageMidThrow) {
    bonusStart(21);
    ASSERT_TRUE(runUntil([] { return gs().bonus_state == 1; }, 2000)) << game_stop_report();
    EXPECT_EQ(gs().battle_kind, 21);
    EXPECT_EQ(gs().bonus_left, 20);
    EXPECT_EQ(live(0xb3), 1);
    EXPECT_EQ(live(0xaa), 1);
    EXPECT_EQ(live(0x6f), 2);
    // A ball thrown back at the player on its way across the view.
    ASSERT_TRUE(runUntil(
        [] {
            for (const EffectWork& e : gs().effect_pool)
                if (e.active && e.number == 0xbc && e.disp_mode && e.R_No[2] == 0 && gs().bonus_left < 20 &&
                    e.disp_x > 300 && e.disp_x < 560 && e.disp_y < 110)
                    return true;
            return false;
        },
        2000));
    EXPECT_LT(gs().bonus_left, 20);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    gpu::test::expectMatchesGolden("bonus_throw.png", gamePicture(), 384, 224, 2);
}

TEST_F(BonusStageScreen, TheThrowersStageShowsTheSetTitle) {
    bonusStart(21);
    ASSERT_TRUE(runUntil(
        [] {
            for (const EffectWork& e : gs().effect_pool)
                if (e.active && e.number == 0xc0 && e.R_No[0] == 1 && e.work2[4] < 40) return true;
            return false;
        },
        2000));
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    gpu::test::expectMatchesGolden("bonus_title.png", gamePicture(), 384, 224, 2);
}

TEST_F(BonusStageScreen, TheThrowersStageEndsWhenItsPatternIsThrownAndHandsOver) {
    bonusStart(21);
    ASSERT_TRUE(runUntil([] { return gs().G_No[1] == game_mode::kAfterBonus; }, 6000))
        << "bonus state " << gs().bonus_state << " entry " << gs().bonus_entry << " step "
        << gs().bonus_step << " mode step " << int(gs().G_No[2]) << " " << game_stop_report();
    EXPECT_EQ(gs().bonus_state, 2);
    EXPECT_EQ(gs().bonus_left, 0);
    EXPECT_EQ(gs().battle_kind, 0);
}

// A player punching all along (light punch on and off) reaches the balls thrown at it: the hit
// check resolves its blows against them and they count as struck back or stopped.
TEST_F(BonusStageScreen, APunchingPlayerReachesTheBalls) {
    bonusStart(21);
    int n = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            const bool down = (++n / 3) % 2 == 0;
            io().pad_raw[0].held = down ? 0x8000u : 0u;
            io().pad_raw[0].pressed = down && n % 3 == 0 ? 0x8000u : 0u;
            return gs().G_No[1] == game_mode::kAfterBonus;
        },
        8000))
        << game_stop_report();
    EXPECT_GT(gs().bonus_hit_count + gs().bonus_stop_count, 0);
    EXPECT_LE(gs().bonus_hit_count + gs().bonus_stop_count, 20);
}

// The object's stage: the body and its pieces hit until the body breaks, debris flying.
TEST_F(BonusStageScreen, TheObjectsStageMidBreak) {
    bonusStart(20);
    ASSERT_TRUE(runUntil([] { return gs().bonus_state == 1; }, 2000)) << game_stop_report();
    EXPECT_EQ(gs().battle_kind, 20);
    ObjWork* body = gs().player_work[1].bonus_obj;
    ASSERT_TRUE(body);
    EXPECT_EQ(body->number, 0x7a);
    EXPECT_EQ(live(0x7b), 7);
    // The player's blows, as the hit check leaves them, until the body's hit points are gone.
    int blows = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            if (body->work2[3]) return true;  // broken
            for (EffectWork& e : gs().effect_pool)
                if (e.active && e.number == 0x7b && e.sub_kind == 4 && e.R_No[1] == 0 && (gs().frame_count % 6) == 0) {
                    e.hit.damage = 120;
                    e.R_No[1] = 1;
                    e.R_No[2] = 0;
                    ++blows;
                }
            return false;
        },
        3000));
    EXPECT_GT(blows, 3);
    for (int i = 0; i < 14; ++i) frame();
    EXPECT_GT(live(0xca), 0);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    gpu::test::expectMatchesGolden("bonus_break.png", gamePicture(), 384, 224, 2);
}

}  // namespace
