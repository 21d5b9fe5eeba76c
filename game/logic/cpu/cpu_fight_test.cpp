// Two computer sides fight in the whole battle frame over the generated data: both walk and
// attack, neither stands long without starting an attack nor stays 10 seconds in one, a dizzy
// takes several blows, and the round ends by a knock-out; every character fights on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/logic/cpu/cpu_battle_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint32_t kCfFrames = 60 * 600;  // ten minutes of fight at most

class CpuFight : public cpu_test::CpuBattleTest {
protected:
    bool start(uint8_t c0, uint8_t c1) { return startBattle(c0, c1); }
};

struct FightCase {
    uint8_t c0, c1;
    uint32_t free_limit;  // frames a side may stand free without starting an attack
};

class CpuFights : public CpuFight, public ::testing::WithParamInterface<FightCase> {};

TEST_P(CpuFights, BothSidesAttackAndTheRoundEnds) {
    const FightCase fc = GetParam();
    ASSERT_TRUE(start(fc.c0, fc.c1)) << game_stop_report();
    // Frames a side stood free (class 0) since its last attack start, and the most of them.
    uint32_t attacks[2] = {}, walked[2] = {}, free_since[2] = {}, gap[2] = {}, able[2] = {};
    // Frames a side has been in the same attack, and the most of them.
    uint32_t same_attack[2] = {}, longest_attack[2] = {};
    int16_t prev_class[2] = {gs().player_work[0].R_No[1], gs().player_work[1].R_No[1]};
    const int32_t start_x[2] = {gs().player_work[0].x >> 16, gs().player_work[1].x >> 16};
    // Blows (frames of lost vitality) since the side's last dizzy, and the fewest that led to one:
    // a blow adds at most 14 stun (24 with the largest stun bonus) against a limit of 56 or more.
    uint32_t blows[2] = {}, fewest_to_dizzy[2] = {~0u, ~0u};
    int16_t prev_vital[2] = {gs().player_work[0].vitality, gs().player_work[1].vitality};
    uint8_t prev_dizzy[2] = {};
    uint32_t i = 0;
    for (; i < kCfFrames && gs().pl_phase == 1; ++i) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        for (int s = 0; s < 2; ++s) {
            const PlayerWork& p = gs().player_work[s];
            if (p.R_No[1] == 4 && prev_class[s] != 4) {
                ++attacks[s];
                free_since[s] = 0;
                same_attack[s] = 0;
            } else if (p.R_No[1] == 0) {
                gap[s] = std::max(gap[s], ++free_since[s]);
            }
            if (p.R_No[1] != 1 && p.R_No[1] != 3) ++able[s];  // neither struck nor held
            if (p.R_No[1] == 4) longest_attack[s] = std::max(longest_attack[s], ++same_attack[s]);
            prev_class[s] = p.R_No[1];
            if ((p.x >> 16) != start_x[s]) walked[s] = 1;
            if (p.vitality < prev_vital[s]) ++blows[s];
            prev_vital[s] = p.vitality;
            const uint8_t dizzy = gs().stun_work[s].dizzy;
            if (dizzy && !prev_dizzy[s]) {
                fewest_to_dizzy[s] = std::min(fewest_to_dizzy[s], blows[s]);
                blows[s] = 0;
            }
            prev_dizzy[s] = dizzy;
        }
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_LE(gap[s], fc.free_limit) << "side " << s << " stood free " << gap[s] / 60
                                         << " s without an attack";
        EXPECT_LE(longest_attack[s], 600u) << "side " << s << " stuck in one attack 10 s";
        EXPECT_GE(fewest_to_dizzy[s], 3u) << "side " << s << " dizzied by " << fewest_to_dizzy[s]
                                          << " blows";
        EXPECT_GT(attacks[s], able[s] / 600) << "side " << s << ": " << attacks[s] << " attacks in "
                                             << able[s] << " frames free of hits and holds";
    }
    EXPECT_EQ(walked[0] + walked[1], 2u);
    EXPECT_NE(gs().pl_phase, 1) << "no knock-out in " << i << " frames";
    EXPECT_TRUE(gs().player_work[0].vitality <= 0 || gs().player_work[1].vitality <= 0)
        << gs().player_work[0].vitality << " " << gs().player_work[1].vitality;
}

// Three pairs that press on, and every character once on each side: the more patient ones
// (character 9's jumps without an attack, the pauses of the low level rows) within 30 s.
std::vector<FightCase> cfCases() {
    std::vector<FightCase> out = {{0, 1, 600}, {5, 12, 600}, {19, 7, 600}};
    for (uint8_t c = 0; c < 20; ++c) out.push_back({c, uint8_t((c + 9) % 20), 1800});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Pairs, CpuFights, ::testing::ValuesIn(cfCases()),
                         [](const ::testing::TestParamInfo<FightCase>& info) {
                             return "chars" + std::to_string(info.param.c0) + "_" +
                                    std::to_string(info.param.c1);
                         });

}  // namespace
