// A whole fight of two scripted players in the booted game flow, drawn by the game screen unit:
// a one-round versus game from the round start; both back off, then 1P throws its projectile
// special again and again while 2P stands, until 2P is knocked out and 1P shows its win pose.
// The pads go in as raw pad words, through the pad mapping and the button configuration. Three
// pictures are compared with golden images: the projectile in flight, the first hit spark, the
// win pose.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/thrown_objects.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/fight_script_test_support.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using fight_script::kFightLeft;
using fight_script::kFightRight;
using fight_script::projectileCycle;
using fight_script::projectileMotion;
constexpr uint32_t kBackOff = 120;  // frames both walk back at the round start
constexpr uint8_t kHitMarkNumber = 0x02;

bool effectShown(uint8_t number) {
    for (const ObjWork& e : effect_pool)
        if (e.active && e.number == number && e.R_No[0] >= 1) return true;
    return false;
}

class FightScreen : public runtime_test::ScreenTest {
protected:
    void TearDown() override {
        io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
        runtime_test::ScreenTest::TearDown();
    }
    void hold(uint32_t side, uint16_t word) { io().pad_raw[side].held = flow_test::rawWord(word); }
};

TEST_F(FightScreen, ProjectileHitsAndKnockOutToTheWinPose) {
    int thrower = 0;
    while (thrower < 20 && projectileMotion(thrower) < 0) ++thrower;
    ASSERT_LT(thrower, 20) << "a character has a projectile special";
    const std::vector<uint16_t> cycle = projectileCycle(projectileMotion(thrower));
    boot(system_task);
    for (int i = 0; i < 6; ++i) frame();
    ASSERT_EQ(task_slot[5].routine, &game_task);
    battle_test::versusStart(1, true, uint8_t(thrower), uint8_t(thrower));  // a mirror match
    for (int n = 0; n < 1500 && !battle_test::fighting(); ++n) frame();
    ASSERT_TRUE(battle_test::fighting()) << "the round started";
    const int16_t startVitality = player_work[1].vitality;

    bool flightShot = false, sparkShot = false, thrown = false;
    uint32_t f = 0;
    for (; f < 6000 && !ko_happened; ++f) {
        // Both back off to throwing distance; then 1P throws and 2P stands.
        hold(0, f < kBackOff ? kFightLeft : cycle[(f - kBackOff) % cycle.size()]);
        hold(1, f < kBackOff ? kFightRight : 0);
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        const int16_t at = effect_find(kThrownLayer, 1, kThrownNumber);
        thrown |= at >= 0;
        if (!flightShot && at >= 0 && effect_pool[at].R_No[1] == 0 &&
            effect_pool[at].x - player_work[0].x >= (64 << 16) &&
            effect_pool[at].x < player_work[1].x - (48 << 16)) {
            flightShot = true;
            SCOPED_TRACE("the projectile in flight");
            gpu::test::expectMatchesGolden("fight_projectile_in_flight.png", gamePicture(), 384, 224, 2);
        }
        if (!sparkShot && effectShown(kHitMarkNumber)) {
            sparkShot = true;
            EXPECT_LT(player_work[1].vitality, startVitality);
            SCOPED_TRACE("the first hit spark");
            gpu::test::expectMatchesGolden("fight_hit_spark.png", gamePicture(), 384, 224, 2);
        }
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(flightShot);
    EXPECT_TRUE(sparkShot);
    ASSERT_TRUE(ko_happened) << "2P's vitality " << player_work[1].vitality << " after " << f << " frames";
    EXPECT_LE(player_work[1].vitality, 0);

    // The winner's pose: free action 40 playing its row-9 column; the picture once it holds.
    io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
    uint32_t posing = 0;
    for (uint32_t n = 0; n < 1500 && posing < 60; ++n) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        const PlayerWork& w = player_work[0];
        posing = w.R_No[2] == 40 && w.anim_row == 9 ? posing + 1 : 0;
    }
    ASSERT_EQ(posing, 60u) << "1P shows its win pose";
    EXPECT_NE(player_work[1].R_No[2], 40);
    gpu::test::expectMatchesGolden("fight_win_pose.png", gamePicture(), 384, 224, 2);
}

}  // namespace

namespace {

// A one-round versus match: 1P's projectiles knock 2P out, the round is won and the match with it;
// the tally adds the winner's bonuses, one number a line.
TEST_F(FightScreen, TheMatchWinningRoundsTallyGivesTheWinnersBonuses) {
    int thrower = 0;
    while (thrower < 20 && projectileMotion(thrower) < 0) ++thrower;
    ASSERT_LT(thrower, 20);
    const std::vector<uint16_t> cycle = projectileCycle(projectileMotion(thrower));
    boot(system_task);
    for (int i = 0; i < 6; ++i) frame();
    battle_test::versusStart(0, true, uint8_t(thrower), uint8_t(thrower));  // one round wins
    for (int n = 0; n < 1500 && !battle_test::fighting(); ++n) frame();
    ASSERT_TRUE(battle_test::fighting());
    for (uint32_t f = 0; f < 6000 && !ko_happened; ++f) {
        hold(0, f < kBackOff ? kFightLeft : cycle[(f - kBackOff) % cycle.size()]);
        hold(1, f < kBackOff ? kFightRight : 0);
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
    ASSERT_TRUE(ko_happened);
    io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
    // The tally's numbers are up (sub-step 2) and have had time to count.
    uint32_t shown = 0;
    for (uint32_t n = 0; n < 2000 && shown < 40; ++n) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        shown = round_flow_no[0] == round_phase::kTally && round_flow_no[1] == 2 ? shown + 1 : 0;
    }
    ASSERT_EQ(shown, 40u) << "the tally of the won match";
    EXPECT_EQ(round_wins[0], 1);
    EXPECT_GT(vitality_bonus[0], 0u);
    EXPECT_EQ(match_win_bonus, 30000u) << "a versus match won without a lost round";
    // 2P never struck: a perfect round. One number a line: the perfect, vitality, time and match
    // win bonuses.
    EXPECT_EQ(perfect_bonus[0], 50000u);
    uint32_t numbers = 0;
    for (const ObjWork& e : effect_pool) numbers += e.active && e.number == 0xa0 ? 1 : 0;
    EXPECT_EQ(numbers, 4u);
}

}  // namespace
