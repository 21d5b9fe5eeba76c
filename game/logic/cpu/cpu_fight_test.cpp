// Two computer sides fight in the whole battle frame over the generated data: both walk and
// attack, neither goes 10 seconds without starting an attack, and the round ends by a knock-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint32_t kCfStartLimit = 600;
constexpr uint32_t kCfFrames = 60 * 600;  // ten minutes of fight at most

class CpuFight : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        mKeeper.keep(gs().fighter_hooks), mKeeper.keep(gs().frame_count),
            mKeeper.keep(gs().side_char);
        mKeeper.keep(gs().side_human), mKeeper.keep(gs().throws_on),
            mKeeper.keep(gs().char_data_records), mKeeper.keep(gs().cpu_work),
            mKeeper.keep(gs().cpu_rank);
        runtime_test::RuntimeTest::SetUp();
    }
    void TearDown() override {
        runtime_test::RuntimeTest::TearDown();
        random_fight::fightersReset();
        mKeeper.restore();
    }

    bool start(uint8_t c0, uint8_t c1) {
        std::memset(gs().char_data_records, 0, sizeof gs().char_data_records);
        gs().fighter_hooks = FighterHooks{};
        fighter_routines_link();
        cpu_hooks();
        random_fight::setUp(c0, c1);
        gs().side_human[0] = gs().side_human[1] = 0;
        // The game's rules: parries and guards only by the lever (no automatic defence).
        gs().side_rules_a[0] = gs().side_rules_a[1] = 0xc0;
        cpu_round_reset();
        gs().cpu_rank = 481;
        gs().frame_count = 0;
        boot(random_fight::battleFrame);
        random_fight::afterBoot();
        for (PlayerWork& p : gs().player_work) p.human = 0;
        for (uint32_t i = 0; i < kCfStartLimit && gs().pl_phase != 1 && !game_stopped(); ++i)
            frame();
        for (PlayerWork& p : gs().player_work) p.human = 0;
        return gs().pl_phase == 1;
    }

    flow_test::FlowBytesKeeper mKeeper;
};

struct FightCase {
    uint8_t c0, c1;
};

class CpuFights : public CpuFight, public ::testing::WithParamInterface<FightCase> {};

TEST_P(CpuFights, BothSidesAttackAndTheRoundEnds) {
    const FightCase fc = GetParam();
    ASSERT_TRUE(start(fc.c0, fc.c1)) << game_stop_report();
    // Frames a side stood free (class 0) since its last attack start, and the most of them.
    uint32_t attacks[2] = {}, walked[2] = {}, free_since[2] = {}, gap[2] = {}, free[2] = {};
    int16_t prev_class[2] = {gs().player_work[0].R_No[1], gs().player_work[1].R_No[1]};
    const int32_t start_x[2] = {gs().player_work[0].x >> 16, gs().player_work[1].x >> 16};
    uint32_t i = 0;
    for (; i < kCfFrames && gs().pl_phase == 1; ++i) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        for (int s = 0; s < 2; ++s) {
            const PlayerWork& p = gs().player_work[s];
            if (p.R_No[1] == 4 && prev_class[s] != 4) {
                ++attacks[s];
                free_since[s] = 0;
            } else if (p.R_No[1] == 0) {
                ++free[s];
                gap[s] = std::max(gap[s], ++free_since[s]);
            }
            prev_class[s] = p.R_No[1];
            if ((p.x >> 16) != start_x[s]) walked[s] = 1;
        }
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_LE(gap[s], 600u) << "side " << s << " stood free 10 s without an attack";
        // One attack or more in every 10 s the side stood free (not while it is hit or held).
        EXPECT_GT(attacks[s], free[s] / 600) << "side " << s << " in " << i << " frames";
    }
    EXPECT_EQ(walked[0] + walked[1], 2u);
    EXPECT_NE(gs().pl_phase, 1) << "no knock-out in " << i << " frames";
    EXPECT_TRUE(gs().player_work[0].vitality <= 0 || gs().player_work[1].vitality <= 0)
        << gs().player_work[0].vitality << " " << gs().player_work[1].vitality;
}

INSTANTIATE_TEST_SUITE_P(Pairs, CpuFights,
                         ::testing::Values(FightCase{0, 1}, FightCase{5, 12}, FightCase{19, 7}),
                         [](const ::testing::TestParamInfo<FightCase>& info) {
                             return "chars" + std::to_string(info.param.c0) + "_" +
                                    std::to_string(info.param.c1);
                         });

}  // namespace
