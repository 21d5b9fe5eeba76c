// Colour effects bound to a fighter: character 0's colour cycle (0xc5) frame by frame, its
// restore on a knock-out and its end, and character 16's colour swap (0xda) while its art runs.
#include <cstring>
#include <vector>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;

using Row = std::vector<uint16_t>;

// Fixture for both colour effects. Each test spawns a record, advances layer 6 by hand and
// compares palette rows; side s owns row 16 * s for its first buffer and row 16 * s + 8 for its
// second.
class ColourFx : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.vitality = 160;
            // The swap writes a fixed 8 when it ends rather than a remembered value, so the
            // fighter has to start at 8 for a restore to be visible.
            p.atk_factor = 8;
            gs().side_char[s] = 0;
            gs().side_colour[s] = 0;
        }
        std::memset(gs().sa_gauge_work, 0, sizeof gs().sa_gauge_work);
        // Seeds run from 0x1000 to 0x17ff, each different and with bit 15 clear, so a seed can't
        // be mistaken for a drawn colour or for another row's seed.
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t i = 0; i < 64; ++i) gs().pal_ram_b[r][i] = uint16_t(0x1000 + r * 64 + i);
    }
    void TearDown() override {
        std::memset(gs().sa_gauge_work, 0, sizeof gs().sa_gauge_work);
        gs().side_char[0] = gs().side_char[1] = 0;
        FighterFxTest::TearDown();
    }
    // Returns a copy, so a snapshot keeps its values when the effect later rewrites the row.
    static Row row(uint32_t r, uint32_t first = 0, uint32_t n = 64) {
        return Row(gs().pal_ram_b[r] + first, gs().pal_ram_b[r] + first + n);
    }
    // Looks the record up afresh on each call, because a step may have freed it; null means layer
    // 6 holds none of that number.
    static ObjWork* fx(int16_t number) {
        const auto r = records(6, number);
        return r.empty() ? nullptr : r[0];
    }
};

TEST_F(ColourFx, CycleOnlyForCharacterZeroChosenAsItself) {
    const struct {
        int16_t ch;
        uint8_t chosen;
        bool made;
    } cases[] = {{0, 0, true}, {1, 1, false}, {0, 18, false}};
    // A refused character also returns 0, since -1 is kept for a failed record allocation, so only
    // the record's presence tells the cases apart. The pool is emptied each round to stop the
    // first case's record from being found in the later ones.
    for (const auto& c : cases) {
        effect_free_all();
        effect_pool_init();
        gs().player_work[1].char_id = c.ch;
        gs().side_char[1] = c.chosen;
        gs().side_colour[1] = 7;
        EXPECT_EQ(effect_spawn(0xc5, &gs().player_work[1], 0), 0);
        ASSERT_EQ(fx(0xc5) != nullptr, c.made) << c.ch << " " << int(c.chosen);
        if (c.made) {
            EXPECT_EQ(fx(0xc5)->sub_kind, 7);
            EXPECT_EQ(fx(0xc5)->side, 1);
        }
    }
}

TEST_F(ColourFx, CycleStartsWhenStandingAndLoopsItsSteps) {
    PlayerWork& p = gs().player_work[1];
    ASSERT_EQ(effect_c5_spawn(&p), 0);
    const Row before = row(16, 0, 48), other = row(0);
    run(6, 5);
    EXPECT_EQ(row(16, 0, 48), before);  // waits for the standing action
    // With R_No[1] at 0 this meets the start condition. The starting step sets duration 0 and the
    // loop flag, so the countdown drops below zero at once and step 1 shows on that same frame.
    p.R_No[2] = 1;
    std::vector<int16_t> steps;
    std::vector<Row> shown[5];
    for (int f = 0; f < 48; ++f) {
        step(6);
        const int16_t s = fx(0xc5)->work2[0];
        steps.push_back(s);
        shown[s].push_back(row(16, 0, 48));
    }
    std::vector<int16_t> want;
    // A step stays one frame longer than its stored duration, because the counter must pass zero:
    // 6 gives 7 frames and 4 gives 5. One loop is 7 + 5 + 7 + 5 = 24 frames, so 48 frames cover
    // two.
    for (int loop = 0; loop < 2; ++loop)
        for (const auto& [s, n] : {std::pair{1, 7}, {2, 5}, {3, 7}, {4, 5}}) want.insert(want.end(), n, int16_t(s));
    EXPECT_EQ(steps, want);
    for (int s = 1; s <= 4; ++s) {
        ASSERT_FALSE(shown[s].empty());
        for (const Row& r : shown[s]) EXPECT_EQ(r, shown[s][0]) << s;
        EXPECT_NE(shown[s][0], before) << s;
    }
    EXPECT_NE(shown[1][0], shown[2][0]);
    EXPECT_NE(row(24, 0, 48), before);  // the second buffer is written too
    EXPECT_EQ(row(0), other);  // the other side untouched
}

TEST_F(ColourFx, CycleHoldsOnFrozenFrames) {
    PlayerWork& p = gs().player_work[0];
    p.fx_c5_state = 1;  // an intro's signal starts it too
    ASSERT_EQ(effect_c5_spawn(&p), 0);
    step(6);
    ASSERT_EQ(fx(0xc5)->work2[0], 1);
    gs().ko_slow_skip = 1;
    run(6, 20);
    EXPECT_EQ(fx(0xc5)->work2[0], 1);
    gs().ko_slow_skip = 0;
    // The frozen frames left the counter at 6. Six steps bring it to 0 and the seventh takes step
    // 2.
    run(6, 7);
    EXPECT_EQ(fx(0xc5)->work2[0], 2);
}

TEST_F(ColourFx, KnockOutRestoresTheBaseColoursUntilTheNextRoundPose) {
    PlayerWork& p = gs().player_work[0];
    p.R_No[2] = 1;
    const Row start = row(0, 0, 48);
    ASSERT_EQ(effect_c5_spawn(&p), 0);
    run(6, 3);
    const Row cycling = row(0, 0, 48);
    p.vitality = -1;
    // The first step only changes state, the second writes the base colours, and the third starts
    // waiting for the pose.
    run(6, 3);
    const Row base = row(0, 0, 48);
    EXPECT_NE(base, cycling);
    EXPECT_NE(base, start);
    run(6, 10);
    EXPECT_EQ(row(0, 0, 48), base);
    p.R_No[1] = 4;
    p.R_No[2] = 21;
    run(6, 5);
    EXPECT_EQ(row(0, 0, 48), base);
    p.R_No[1] = 0;
    p.R_No[2] = 1;
    // Vitality has to be back before the cycle resumes, or its running state would return to the
    // knock-out state.
    p.vitality = 160;
    // One step notices the pose has passed and rearms the counter; the next takes step 1.
    run(6, 2);
    EXPECT_EQ(fx(0xc5)->R_No[0], 1);
    EXPECT_EQ(row(0, 0, 48), cycling);  // the cycle resumes at its first step
}

TEST_F(ColourFx, CycleEndPutsTheBaseColoursBack) {
    PlayerWork& p = gs().player_work[0];
    p.R_No[2] = 1;
    ASSERT_EQ(effect_c5_spawn(&p), 0);
    step(6);
    // A knock-out is used here to capture the base colours, since the normal cycle never shows
    // step 0.
    p.vitality = -1;
    run(6, 2);
    const Row base = row(0, 0, 48);
    p.vitality = 160;
    p.R_No[1] = 4;
    p.R_No[2] = 21;
    run(6, 2);
    p.R_No[1] = 0;
    run(6, 3);
    ASSERT_NE(row(0, 0, 48), base);
    fx(0xc5)->end_req = 1;
    // Ending takes two steps: one moves to the final state, the next writes the base colours and
    // frees the record.
    run(6, 2);
    EXPECT_EQ(fx(0xc5), nullptr);
    EXPECT_EQ(row(0, 0, 48), base);
}

// The colours the cycle and the swap write are drawn colours (the display flag of bit 15 set),
// and the cycle keeps colour 0 clear: a colour without the flag is clear, and the fighter's
// pixels of it vanish (character 0 stood as its skin alone, a legless torso over its shadow).
TEST_F(ColourFx, TheCycleAndTheSwapWriteDrawnColours) {
    PlayerWork& p = gs().player_work[1];
    ASSERT_EQ(effect_c5_spawn(&p), 0);
    p.R_No[2] = 1;
    // Thirty frames exceed the 24 of a full loop, so all four cycle steps are checked in both
    // buffers.
    for (int f = 0; f < 30; ++f) {
        step(6);
        for (const uint32_t r : {16u, 24u}) {
            const Row cycled = row(r, 0, 48);
            EXPECT_EQ(cycled[0], 0) << "frame " << f << " row " << r;
            for (uint32_t i = 1; i < cycled.size(); ++i)
                ASSERT_TRUE(cycled[i] & 0x8000) << "frame " << f << " row " << r << " colour " << i;
        }
    }
    effect_free_all();
    effect_pool_init();
    PlayerWork& q = gs().player_work[0];
    q.char_id = 16;
    gs().sa_gauge_work[0].ready_flag = 0xff;
    ASSERT_EQ(effect_da_spawn(&q), 0);
    step(6);
    for (const uint16_t c : row(0, 1, 12)) EXPECT_TRUE(c & 0x8000) << std::hex << c;
}

TEST_F(ColourFx, SwapOnlyForCharacterSixteen) {
    gs().player_work[0].char_id = 3;
    EXPECT_EQ(effect_spawn(0xda, &gs().player_work[0], 0), 0);
    EXPECT_EQ(fx(0xda), nullptr);
}

TEST_F(ColourFx, SwapLastsWhileTheArtRunsThenRestores) {
    PlayerWork& p = gs().player_work[1];
    p.char_id = 16;
    p.rules_a = 0x101;
    gs().sa_gauge_work[1].ready_flag = 0xff;
    const Row first = row(16), second = row(24);
    ASSERT_EQ(effect_da_spawn(&p), 0);
    step(6);
    EXPECT_NE(row(16, 1, 12), Row(first.begin() + 1, first.begin() + 13));
    EXPECT_EQ(row(16, 1, 12), row(24, 1, 12));
    EXPECT_EQ(row(16, 13, 51), Row(first.begin() + 13, first.end()));  // only 12 colours
    EXPECT_EQ(row(16, 0, 1), Row(first.begin(), first.begin() + 1));
    EXPECT_EQ(p.atk_factor, 14);
    EXPECT_EQ(p.rules_a, 0x131u);
    run(6, 10);
    ASSERT_NE(fx(0xda), nullptr);
    // Clearing the flag restores everything in a single step.
    gs().sa_gauge_work[1].ready_flag = 0;
    step(6);
    EXPECT_EQ(fx(0xda), nullptr);
    EXPECT_EQ(row(16), first);
    // Only the first buffer's 12 colours were saved, and both rows receive them: colour 1 of row
    // 24 was seeded 0x1601 and ends as 0x1401.
    EXPECT_EQ(row(24, 1, 12), Row(first.begin() + 1, first.begin() + 13));
    EXPECT_EQ(p.atk_factor, 8);
    EXPECT_EQ(p.rules_a, 0x101u);
    EXPECT_NE(row(24), second);  // the second buffer takes the first's saved colours
}

// The end request alone must finish the swap, so the ready flag stays at 0xff throughout.
TEST_F(ColourFx, SwapEndsOnItsEndRequest) {
    PlayerWork& p = gs().player_work[0];
    p.char_id = 16;
    gs().sa_gauge_work[0].ready_flag = 0xff;
    const Row first = row(0);
    ASSERT_EQ(effect_da_spawn(&p), 0);
    step(6);
    fx(0xda)->end_req = 1;
    step(6);
    EXPECT_EQ(fx(0xda), nullptr);
    EXPECT_EQ(row(0), first);
    EXPECT_EQ(p.atk_factor, 8);
}

}  // namespace
