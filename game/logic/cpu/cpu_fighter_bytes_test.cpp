// The fighter bytes the controller reads, as the fighters' own frame writes them over the
// generated data: the super-art start's tried bit, which character 14's super-art tactics test
// before they enter the command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/logic/cpu/cpu_battle_test_support.h"
#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_tactics.h"
#include "game/logic/state/game_state.h"

namespace {

uint16_t fbStand(PlayerWork*) {
    return 0;
}

class CpuFighterBytes : public cpu_test::CpuBattleTest {
protected:
    // Characters c0 and c1 standing in a running fight, side 0 free to act.
    bool standing(uint8_t c0, uint8_t c1) {
        if (!startBattle(c0, c1, fbStand)) return false;
        for (int i = 0; i < 60 && !game_stopped(); ++i) frame();
        return gs().player_work[0].R_No[1] == 0 && gs().player_work[0].R_No[0] == 4;
    }
};

// The tactics of character 14 that check the super-art start before they go on: family and
// tactic, the step of the check and where the check sends the tactic otherwise.
struct Status40Case {
    const char* name;
    CpuFamily family;
    uint8_t state;
    int16_t tactic;
    uint8_t check_step;
    int16_t other_tactic;
};
constexpr Status40Case kStatus40Cases[] = {
    {"A14.52", kCpuFamilyA, 2, 52, 0, 124},   {"A14.150", kCpuFamilyA, 2, 150, 0, 124},
    {"B14.147", kCpuFamilyB, 6, 147, 0, 118}, {"B14.230", kCpuFamilyB, 6, 230, 1, 17},
    {"B14.231", kCpuFamilyB, 6, 231, 1, 17},
};

// One run of the tactic's check step on side 0; true when it moved on to the next step.
bool runCheck(const Status40Case& c) {
    CpuWork& w = gs().cpu_work[0];
    w.cpu_state[0] = c.state;
    w.tactic_no = c.tactic;
    std::memset(w.cpu_step, 0, sizeof w.cpu_step);
    w.cpu_step[0] = c.check_step;
    w.no_reaction = 1;
    cpu_tactic_dispatch(&gs().player_work[0], c.family);
    if (w.cpu_state[0] == c.state && w.tactic_no == c.tactic && w.cpu_step[0] == c.check_step + 1)
        return true;
    EXPECT_EQ(w.cpu_state[0], 6);
    EXPECT_EQ(w.tactic_no, c.other_tactic);
    EXPECT_EQ(w.cpu_step[0], 0);
    return false;
}

// A standing fighter's frame tries the super-art starts, which marks bit 0x40 of its tried
// bits; the five tactics then pass their check. A frame in which no start was tried (the bits
// cleared, as a fighter in a hit reaction leaves them) sends each to its other tactic.
TEST_F(CpuFighterBytes, CharacterFourteensSuperArtTacticsPassTheirCheckWhileTheStartIsTried) {
    ASSERT_TRUE(standing(14, 1)) << game_stop_report();
    PlayerWork& me = gs().player_work[0];
    EXPECT_TRUE(me.tried_moves & 0x40) << "the standing frame tried no super-art start";
    const uint16_t tried = me.tried_moves;
    for (const Status40Case& c : kStatus40Cases) {
        SCOPED_TRACE(c.name);
        me.tried_moves = tried;
        EXPECT_TRUE(runCheck(c));
        me.tried_moves = uint16_t(tried & ~0x40);
        EXPECT_FALSE(runCheck(c));
    }
}

// Every start of the chain marks the bit, whether or not the gauge lets it start: a fighter
// standing with an empty gauge marks it too, and the bit is gone in a frame of a hit reaction,
// whose decisions try no start.
TEST_F(CpuFighterBytes, TheTriedBitFollowsTheFramesThatTryASuperArt) {
    ASSERT_TRUE(standing(14, 1)) << game_stop_report();
    PlayerWork& me = gs().player_work[0];
    ASSERT_NE(me.sa_gauge, nullptr);
    me.sa_gauge->ready_flag = 0;
    frame();
    EXPECT_EQ(me.R_No[1], 0);
    EXPECT_TRUE(me.tried_moves & 0x40) << "an empty gauge: the start is still tried";
    me.R_No[1] = 1;  // a flinch: the damage decisions start nothing on its first frame
    me.R_No[2] = 1;
    me.R_No[3] = 0;
    frame();
    EXPECT_EQ(me.R_No[1], 1);
    EXPECT_FALSE(me.tried_moves & 0x40);
}

}  // namespace
