// The bonus stages as the booted game flow runs them from the mode's set-up: the thrower's stage
// mid-throw (balls in flight, the counter of the balls to come, the set digit and title, the
// bar) and the stage's hand-over once its pattern is thrown; the object's stage broken by the
// player's blows; compared with golden images.
#include <gtest/gtest.h>

#include <algorithm>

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
    // The human side's pad on its frame `n` of the object's stage: up to the object, then light
    // and heavy punches in turn, crouching every other 64 frames.
    void strike(int n) {
        const uint32_t punch = (n / 4) % 2 == 0 ? ((n / 8) % 2 ? 0x8000u : 0x1000u) : 0u;
        const bool low = (n / 64) % 2 == 1;
        io().pad_raw[0].held = ((gs().player_work[0].x >> 16) < 376 ? 0x20u : low ? 0x40u : 0u) | punch;
        io().pad_raw[0].pressed = n % 4 == 0 ? punch : 0u;
    }
    // The player striking on (`strike`) until `done` holds, for at most 3000 frames.
    template <typename F>
    bool strikeUntil(F done) {
        return runUntil(
            [&] {
                strike(++mStrikes);
                return done();
            },
            3000);
    }
    int mStrikes = 0;
    // The object's stage running: its body (null when the stage never came), with its seven
    // pieces.
    ObjWork* objectStage() {
        bonusStart(20);
        if (!runUntil([] { return gs().bonus_state == 1; }, 2000)) return nullptr;
        EXPECT_EQ(gs().battle_kind, 20);
        ObjWork* body = gs().player_work[1].bonus_obj;
        if (!body) return nullptr;
        EXPECT_EQ(body->number, 0x7a);
        EXPECT_EQ(live(0x7b), 7);
        return body;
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

// The object's stage, mid-break: the doors cracked and chipped under the player's blows (a door's
// slot down to 30 % or less), debris flying; the body still stands.
TEST_F(BonusStageScreen, TheObjectsStageMidBreak) {
    ObjWork* body = objectStage();
    ASSERT_TRUE(body) << game_stop_report();
    ASSERT_TRUE(strikeUntil([&] { return (body->work[4] <= 150 || body->work[5] <= 150) && live(0xca) > 2; }));
    EXPECT_EQ(body->work2[3], 0);  // not broken
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    gpu::test::expectMatchesGolden("bonus_break.png", gamePicture(), 384, 224, 2);
}

// The object's collapse: the body has just broken under the player's blows and falls in, debris
// flying.
TEST_F(BonusStageScreen, TheObjectsCollapse) {
    ObjWork* body = objectStage();
    ASSERT_TRUE(body) << game_stop_report();
    ASSERT_TRUE(strikeUntil([&] { return body->work2[3] != 0; }));  // broken
    int more = 14;
    ASSERT_TRUE(strikeUntil([&] { return --more < 0; }));
    EXPECT_GT(live(0xca), 0);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    gpu::test::expectMatchesGolden("bonus_collapse.png", gamePicture(), 384, 224, 2);
}

// The object's stage played: the human side walks up to the object and strikes it, standing and
// crouching in turn, as the hit check resolves its blows. Its pieces break, debris and sparks fly,
// the body collapses into the wreck, and the wreck's own hit points are struck away until it is
// thrown off: the stage ends by the object, with time left on its clock.
TEST_F(BonusStageScreen, APlayersBlowsBreakTheObjectAndThrowItOff) {
    bonusStart(20);
    ASSERT_TRUE(runUntil([] { return gs().bonus_state == 1; }, 2000)) << game_stop_report();
    ObjWork* body = gs().player_work[1].bonus_obj;
    ASSERT_TRUE(body);
    int n = 0, brokenAt = 0, debris = 0, sparks = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            strike(++n);
            if (!brokenAt && body->work2[3]) brokenAt = n;
            debris = std::max(debris, live(0xca));
            sparks = std::max(sparks, live(0xcb));
            return gs().bonus_state == 2;
        },
        4000))
        << "body hp " << body->work[0] << " broken " << body->work2[3] << " step " << body->R_No[0]
        << "." << body->R_No[1] << " " << game_stop_report();
    EXPECT_GT(brokenAt, 0) << "never broken";
    EXPECT_EQ(body->R_No[0], 2);
    EXPECT_EQ(body->R_No[1], 9);
    EXPECT_FALSE(gs().bonus_time_up) << "the stage ended by its clock";
    EXPECT_GT(gs().bonus_timer, 0);
    EXPECT_TRUE(gs().bonus_hit_count & 2) << "the wreck was not thrown off";
    EXPECT_GT(debris, 0);
    EXPECT_GT(sparks, 0);
    // The stage hands over to the screens after it.
    ASSERT_TRUE(runUntil([] { return gs().G_No[1] == game_mode::kAfterBonus; }, 3000)) << game_stop_report();
}

}  // namespace
