// Level rows from the level clock and their adjustment by the difficulty setting; the open level
// tables never make a higher row weaker.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/cpu_test_support.h"

namespace {

using CpuLevel = cpu_test::CpuTest;

struct AdjustCase {
    int count, base;
    int shift[8];  // rows moved by difficulty 0-7
    int top[8];    // highest row reached by difficulty 0-7
};

// The shifts and ceilings the difficulty settings give for the three table shapes in use.
const AdjustCase kAdjustCases[] = {
    {8, 0, {-2, 0, 0, 0, 0, 0, 1, 4}, {7, 7, 7, 7, 7, 7, 7, 7}},
    {11, 1, {-3, -1, 0, 0, 0, 0, 2, 6}, {9, 9, 9, 9, 9, 9, 10, 10}},
    {20, 2, {-5, -1, 0, 0, 0, 0, 3, 10}, {17, 17, 17, 17, 17, 17, 18, 19}},
};

TEST_F(CpuLevel, AdjustOverDifficultyRowAndShape) {
    for (const AdjustCase& ac : kAdjustCases)
        for (int d = 0; d < 8; ++d) {
            setDifficulty(uint8_t(d));
            for (int row = 0; row < ac.count; ++row) {
                SCOPED_TRACE(testing::Message() << "count " << ac.count << " base " << ac.base
                                                << " difficulty " << d << " row " << row);
                const int want = std::clamp(row + ac.shift[d], 0, ac.top[d]);
                EXPECT_EQ(cpu_level_adjust(row, ac.count, ac.base), want);
                EXPECT_EQ(cpu_level_adjust_at(d, row, ac.count, ac.base), want);
            }
        }
}

TEST_F(CpuLevel, AdjustEdges) {
    EXPECT_EQ(cpu_level_adjust_at(0, 1, 8, 0), 0);
    EXPECT_EQ(cpu_level_adjust_at(7, 7, 8, 0), 7);
    for (int row = 0; row < 11; ++row) EXPECT_LT(cpu_level_adjust_at(4, row, 11, 1), 10);
    for (int row = 8; row < 11; ++row) EXPECT_EQ(cpu_level_adjust_at(6, row, 11, 1), 10);
    EXPECT_EQ(cpu_level_adjust_at(6, 7, 11, 1), 9);
}

struct RowCase {
    int16_t clock;
    int row4, row8, row8b, row10, row17;
};

TEST_F(CpuLevel, RowsFromTheClock) {
    const RowCase cases[] = {
        {0, 0, 0, 0, 0, 0},      {241, 0, 0, 0, 0, 0},    {242, 0, 0, 0, 0, 1},
        {481, 0, 0, 0, 0, 5},    {541, 0, 0, 0, 0, 6},    {542, 0, 1, 0, 0, 7},
        {631, 0, 2, 1, 2, 8},    {632, 1, 2, 2, 2, 9},    {751, 1, 4, 3, 4, 11},
        {871, 2, 6, 5, 6, 14},   {872, 3, 6, 6, 6, 14},   {991, 3, 7, 7, 8, 16},
        {992, 3, 7, 7, 8, 17},   {2048, 3, 7, 7, 9, 17},
    };
    for (const RowCase& rc : cases) {
        SCOPED_TRACE(rc.clock);
        gs().cpu_rank = rc.clock;
        EXPECT_EQ(cpu_level_row4(), rc.row4);
        EXPECT_EQ(cpu_level_row8(), rc.row8);
        EXPECT_EQ(cpu_level_row8b(), rc.row8b);
        EXPECT_EQ(cpu_level_row10(), rc.row10);
        EXPECT_EQ(cpu_level_row17(), rc.row17);
    }
}

TEST_F(CpuLevel, DifficultyRowsOf17) {
    struct Case {
        int d;
        int16_t clock;
        int row;
    } cases[] = {{0, 421, 0}, {0, 481, 1}, {0, 1171, 16}, {0, 1172, 17}, {2, 481, 5},
                 {3, 481, 6}, {6, 811, 16}, {6, 812, 17}, {7, 16, 0},    {7, 721, 15},
                 {7, 722, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << " " << c.clock);
        gs().cpu_rank = c.clock;
        EXPECT_EQ(cpu_level_row17d(c.d), c.row);
    }
}

TEST_F(CpuLevel, RecipeStageDemoAndBonus) {
    gs().cpu_rank = 481;  // row 0 of the 8-row tables
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2), 0);
    EXPECT_EQ(gs().level_row, 0);
    gs().region_code = 2;  // the bonus row outside region 1
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2, true), 1);
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2, false), 0);
    gs().stage_mode = 2;
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2), 7);
    gs().stage_mode = 0;
    gs().cpu_rank = 2048;
    gs().game_on = 0;
    gs().demo_cpu_bit = 0;  // side 0 is the demo's low side
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2), 2);
    EXPECT_EQ(cpu_level_row(opp(), 8, 8, 0, 7, 2), 7);
    setDifficulty(0);
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2), 0);  // 2 less 2
}

// The mash kind of a command is drawn from the clock's row even for the attract demo's side:
// at the top of the clock every entry of the top row mashes (2, 2, then 1 x 6), where the
// demo's low row 2 would mash only for the last two random values of eight.
TEST_F(CpuLevel, TheMashKindHasNoAttractDemoRow) {
    gs().cpu_rank = 2048;
    gs().game_on = 0;
    gs().demo_cpu_bit = 0;  // side 0 is the demo's low side
    for (PlayerWork* pw : {me(), opp()}) {
        CpuWork& c = cpu_view::work(pw);
        for (int draw = 0; draw < 32; ++draw) {
            SCOPED_TRACE(testing::Message() << "side " << pw->number << " draw " << draw);
            c.alt_state[0] = 0;
            cpu_mash_setup(pw, 0x100);
            EXPECT_EQ(gs().level_row, 7);
            EXPECT_TRUE(c.alt_state[0] == 1 || c.alt_state[0] == 2) << int(c.alt_state[0]);
            EXPECT_EQ(c.alt_state[2], 1);
        }
    }
    // The demo's row stays for the lookups that name it.
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2), 2);
}

// The host's autoplay side: while the controller plays it, every lookup reads the highest
// difficulty and the top of the level clock, whatever the setting and the flow's rank.
TEST_F(CpuLevel, TheAutoplaySideReadsTheTopLevel) {
    setDifficulty(0);
    gs().cpu_rank = 241;
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2), 0);
    EXPECT_EQ(cpu_projectile_tries(), 2);
    gs().autoplay_top = 1;
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2), 7);
    EXPECT_EQ(cpu_level_row(me(), 10, 11, 1, 10, 2), 10);
    EXPECT_EQ(cpu_level_row17d(cpu_view::difficulty_setting()), 17);
    EXPECT_EQ(cpu_projectile_tries(), 10);
    gs().autoplay_top = 0;
    EXPECT_EQ(cpu_level_row(me(), 8, 8, 0, 7, 2), 0);
}

TEST_F(CpuLevel, ProjectileTriesByDifficulty) {
    const int want[8] = {2, 2, 3, 3, 3, 4, 6, 10};
    for (int d = 0; d < 8; ++d) {
        setDifficulty(uint8_t(d));
        EXPECT_EQ(cpu_projectile_tries(), want[d]) << d;
    }
}

// The open tables: a higher level row lets fewer attacks through, guards more of them by the
// attack, waits no longer and counters no less often; the rows given are kept.
TEST_F(CpuLevel, OpenTablesGrowStrongerByRow) {
    for (int ch = 0; ch < kCpuChars; ++ch) {
        int through_below = 17, by_attack_below = 0;
        for (int row = 0; row < 11; ++row) {
            int through = 0, by_attack = 0;
            for (int col = 0; col < 16; ++col) {
                const uint8_t a = cpu_answer_table(ch, row, col);
                EXPECT_LE(a, 3);
                through += a == 3;
                by_attack += a == 0;
            }
            EXPECT_LE(through, through_below) << "character " << ch << " row " << row;
            EXPECT_GE(by_attack, by_attack_below) << "guards by the attack, character " << ch
                                                  << " row " << row;
            through_below = through;
            by_attack_below = by_attack;
        }
        EXPECT_EQ(by_attack_below, 16) << "the top row guards every attack by its flags";
        EXPECT_EQ(through_below, 0) << "the top row guards every attack";
        for (int col = 0; col < 32; ++col)
            for (int row = 1; row < 20; ++row) {
                EXPECT_LE(cpu_wait_char_table(ch, row, col), cpu_wait_char_table(ch, row - 1, col));
                EXPECT_GE(cpu_wait_char_table(ch, row, col), 1);
            }
        for (int row = 1; row < 8; ++row)
            EXPECT_GE(cpu_counter_table(ch, row), cpu_counter_table(ch, row - 1));
    }
    for (int col = 0; col < 32; ++col)
        for (int row = 1; row < 20; ++row)
            EXPECT_LE(cpu_wait_stage_table(row, col), cpu_wait_stage_table(row - 1, col));
    const uint8_t counter0[8] = {2, 2, 2, 2, 3, 4, 5, 7};
    for (int row = 0; row < 8; ++row) EXPECT_EQ(cpu_counter_table(0, row), counter0[row]);
    const uint8_t state11_3[16] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(cpu_state11_table[3][i], state11_3[i]);
}

}  // namespace
