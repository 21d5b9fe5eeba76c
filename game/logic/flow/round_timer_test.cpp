// The round timer's speeds, blink and holds, the knock-out slow motion's frame skipping, and the
// round lamps' glyphs.
#include "game/logic/flow/round_timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

class RoundTimer : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        gs().fight_active = 1;
        gs().demo_flag = gs().demo_select = gs().round_suspend = 0;
        gs().bonus_stage_word = 0;
        gs().timer_frozen = 0;
        ko_slow_reset();
        gs().player_work[0].hold = gs().player_work[1].hold = 0;
        gs().settings_set = 1;
    }
    void TearDown() override {
        gs().fight_active = 0;
        gs().bonus_timer = gs().bonus_timer_copy = 0;
        gs().bonus_timer_stop = gs().bonus_time_up = 0;
        gs().player_work[0].hold = gs().player_work[1].hold = 0;
        gs().demo_flag = 0;
        ko_slow_reset();
        RuntimeTest::TearDown();
    }
    void speed(uint8_t s) { gs().settings_block[gs().settings_set][settings_off::kTimeSpeed] = s; }
    // Frames until the timer shows one count less.
    int framesPerCount() {
        const int16_t start = gs().round_timer;
        for (int n = 1; n <= 200; ++n) {
            round_timer_step();
            if (gs().round_timer != start) return n;
        }
        return -1;
    }
};

struct SpeedCase {
    uint8_t speed;
    int frames;
};

class TimerSpeed : public RoundTimer, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(TimerSpeed, ACountLastsTheTableValuePlusOneFrame) {
    speed(GetParam().speed);
    round_timer_reset(1);
    EXPECT_EQ(gs().round_timer, 99);
    EXPECT_EQ(framesPerCount(), GetParam().frames);
    EXPECT_EQ(framesPerCount(), GetParam().frames);
    EXPECT_EQ(gs().round_timer, 97);
    EXPECT_EQ(gs().timer_digits[0], 9);
    EXPECT_EQ(gs().timer_digits[1], 7);
    EXPECT_EQ(gs().round_timer_copy, 97);
}

// 99 counts of the table value plus one frame each, then the timer stays at 0.
TEST_P(TimerSpeed, AWholeRoundLasts99Counts) {
    speed(GetParam().speed);
    round_timer_reset(1);
    int frames = 0;
    while (gs().round_timer != 0 && frames < 10000) {
        round_timer_step();
        ++frames;
    }
    EXPECT_EQ(frames, 99 * GetParam().frames);
    for (int i = 0; i < 100; ++i) round_timer_step();
    EXPECT_EQ(gs().round_timer, 0);
    EXPECT_EQ(gs().timer_digits[0], 0);
    EXPECT_EQ(gs().timer_digits[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TimerSpeed,
                         ::testing::Values(SpeedCase{0, 61}, SpeedCase{1, 54}, SpeedCase{2, 38},
                                           SpeedCase{3, 30}, SpeedCase{9, 61}));

// The operator's time-limit setting (the third game word) is the time speed of every settings
// block: the count from 99 to 98 takes the speed table's value plus one frame.
TEST_F(RoundTimer, TheOperatorsTimeSettingPicksTheSpeed) {
    const int kFrames[kTimerSpeeds] = {61, 54, 38, 30};
    GameSettingsBytes& settings = io().settings;
    const GameSettingsBytes kept = settings;
    for (uint8_t limit = 0; limit < kTimerSpeeds; ++limit) {
        SCOPED_TRACE(int(limit));
        settings.cfg_game_words[2] = limit;
        settings_operator_copy();
        for (const auto& block : gs().settings_block)
            EXPECT_EQ(block[settings_off::kTimeSpeed], limit);
        round_timer_reset(1);
        EXPECT_EQ(framesPerCount(), kFrames[limit]);
        EXPECT_EQ(gs().round_timer, 98);
    }
    settings = kept;
}

TEST_F(RoundTimer, TheBlinkStartsAt30AndQuickensAt10) {
    speed(3);
    round_timer_reset(1);
    gs().round_timer = 31;
    framesPerCount();
    EXPECT_EQ(gs().round_timer, 30);
    EXPECT_EQ(gs().timer_blink_on, 0);
    round_timer_step();  // the first frame of the count at 30
    EXPECT_EQ(gs().timer_blink_on, 1);
    EXPECT_EQ(gs().timer_attr, 5);
    // Period 3: the colour changes every 4 frames.
    uint8_t last = gs().timer_attr;
    int changes = 0;
    for (int i = 0; i < 12; ++i) {
        round_timer_step();
        changes += gs().timer_attr != last;
        last = gs().timer_attr;
    }
    EXPECT_EQ(changes, 3);
    gs().round_timer = 11;
    framesPerCount();
    EXPECT_EQ(gs().round_timer, 10);
    // The count's first frame at 10 restarts the blink: the colour changes at once, then every
    // 2 frames.
    std::vector<int> changed;
    for (int i = 0; i < 12; ++i) {
        round_timer_step();
        if (gs().timer_attr != last) changed.push_back(i);
        last = gs().timer_attr;
    }
    EXPECT_EQ(changed, (std::vector<int>{0, 2, 4, 6, 8, 10}));
    // The count to 0 puts the digits back in their normal colour.
    gs().round_timer = 1;
    gs().timer_attr = 6;
    framesPerCount();
    EXPECT_EQ(gs().round_timer, 0);
    EXPECT_EQ(gs().timer_attr, kTimerAttr);
}

TEST_F(RoundTimer, HoldsStopTheCountAndZeroStaysZero) {
    speed(3);
    round_timer_reset(1);
    struct Hold {
        const char* name;
        uint8_t* byte;
    } holds[] = {{"demo", &gs().demo_flag},
                 {"frozen", &gs().timer_frozen},
                 {"suspend", &gs().round_suspend},
                 {"select", &gs().demo_select}};
    for (const Hold& h : holds) {
        *h.byte = 1;
        for (int i = 0; i < 100; ++i) round_timer_step();
        EXPECT_EQ(gs().round_timer, 99) << h.name;
        *h.byte = 0;
    }
    gs().fight_active = 0;
    for (int i = 0; i < 100; ++i) round_timer_step();
    EXPECT_EQ(gs().round_timer, 99);
    gs().fight_active = 1;
    gs().ko_slow_skip = 1;  // a frame the slow motion skips
    for (int i = 0; i < 100; ++i) round_timer_step();
    EXPECT_EQ(gs().round_timer, 99) << "slow motion";
    gs().ko_slow_skip = 0;
    gs().player_work[1].hold = 5;  // a player's hold
    for (int i = 0; i < 100; ++i) round_timer_step();
    EXPECT_EQ(gs().round_timer, 99) << "hold";
    gs().player_work[1].hold = 0;
    gs().round_timer = 0;
    for (int i = 0; i < 100; ++i) round_timer_step();
    EXPECT_EQ(gs().round_timer, 0);
}

// The bonus stage's timer: 50 counts of 61 frames (the reload 60 plus one), the fight ended and
// the time-up byte set at 0, where it stays; the stop byte, a hold and the slow motion hold it.
// A take lowers it by one, or to 0 at once, and answers 0 at 0.
TEST_F(RoundTimer, TheBonusTimerCountsFiftyCountsAndIsTakenToZero) {
    bonus_timer_start();
    EXPECT_EQ(gs().bonus_timer, 50);
    EXPECT_EQ(gs().bonus_timer_digits[0], 5);
    EXPECT_EQ(gs().bonus_timer_digits[1], 0);
    for (int i = 0; i < 60; ++i) bonus_timer_step();
    EXPECT_EQ(gs().bonus_timer, 50);
    bonus_timer_step();
    EXPECT_EQ(gs().bonus_timer, 49);
    EXPECT_EQ(gs().bonus_timer_copy, 49);
    EXPECT_EQ(gs().bonus_timer_digits[0], 4);
    EXPECT_EQ(gs().bonus_timer_digits[1], 9);
    struct Hold {
        const char* name;
        std::function<void(bool)> set;
    };
    const Hold holds[] = {
        {"stop", [](bool on) { gs().bonus_timer_stop = on; }},
        {"hold", [](bool on) { gs().player_work[0].hold = on ? 3 : 0; }},
        {"slow motion", [](bool on) { gs().ko_slow_skip = on; }},
        {"suspend", [](bool on) { gs().round_suspend = on; }},
    };
    for (const Hold& h : holds) {
        h.set(true);
        for (int i = 0; i < 200; ++i) bonus_timer_step();
        EXPECT_EQ(gs().bonus_timer, 49) << h.name;
        h.set(false);
    }
    gs().bonus_timer = 1;
    for (int i = 0; i < 61; ++i) bonus_timer_step();
    EXPECT_EQ(gs().bonus_timer, 0);
    EXPECT_EQ(gs().fight_active, 0) << "the time up ends the fight";
    EXPECT_EQ(gs().bonus_time_up, 1);
    gs().fight_active = 1;
    for (int i = 0; i < 200; ++i) bonus_timer_step();
    EXPECT_EQ(gs().bonus_timer, 0) << "0 counts no further";
    EXPECT_EQ(bonus_timer_take(0), 0);
    EXPECT_EQ(gs().bonus_timer, 0);
    gs().bonus_timer = 12;
    EXPECT_EQ(bonus_timer_take(0), 11);
    EXPECT_EQ(gs().bonus_timer_digits[0], 1);
    EXPECT_EQ(gs().bonus_timer_digits[1], 1);
    EXPECT_EQ(bonus_timer_take(1), 0);
    EXPECT_EQ(gs().bonus_timer, 0);
    EXPECT_EQ(gs().bonus_timer_digits[1], 0);
}

TEST_F(RoundTimer, SlowMotionRunsOneFrameInFourThenThreeThenTwo) {
    ko_slow_start();
    EXPECT_EQ(gs().ko_slow_count, kKoSlowFrames);
    gs().battle_frame_counter = 0;
    std::vector<uint16_t> factors;
    int ran = 0;
    for (int i = 0; i < 95; ++i) {
        ++gs().battle_frame_counter;
        ko_slow_step();
        factors.push_back(gs().ko_slow_factor);
        ran += gs().ko_slow_skip == 0;
    }
    // Counter 94-64: factor 3; 63-48: 2; 47-1: 1; then 0.
    EXPECT_EQ(factors[0], 3);
    EXPECT_EQ(factors[30], 3);
    EXPECT_EQ(factors[31], 2);
    EXPECT_EQ(factors[46], 2);
    EXPECT_EQ(factors[47], 1);
    EXPECT_EQ(factors[93], 1);
    EXPECT_EQ(factors[94], 0);
    int counts[4] = {};
    for (uint16_t f : factors) ++counts[f < 4 ? f : 0];
    EXPECT_EQ(counts[3], 31);
    EXPECT_EQ(counts[2], 16);
    EXPECT_EQ(counts[1], 47);
    EXPECT_EQ(counts[0], 1);
    EXPECT_LT(ran, 95 / 2) << "fewer than half of the frames ran";
    ++gs().battle_frame_counter;
    ko_slow_step();
    EXPECT_EQ(gs().ko_slow_skip, 0);
}

TEST_F(RoundTimer, ASecondKnockOutRestartsTheSlowMotionAndTheDemoHasNone) {
    ko_slow_start();
    for (int i = 0; i < 40; ++i) ko_slow_step();
    ko_slow_start();
    EXPECT_EQ(gs().ko_slow_count, kKoSlowFrames);
    gs().demo_flag = 1;
    ko_slow_step();
    EXPECT_EQ(gs().ko_slow_count, kKoSlowFrames);
}

// The computer's rank climbs by 1 every 60 fighting frames and stops at its ceiling; the demo's
// select, a bonus stage and frames without fighting leave it and its frame counter alone.
TEST_F(RoundTimer, TheRankRisesEverySixtyFightingFramesUpToItsCeiling) {
    gs().cpu_rank = 500;
    gs().cpu_rank_ceiling = 502;
    gs().rank_frames = kRankFrames;
    for (int i = 0; i < 59; ++i) rank_timer_step();
    EXPECT_EQ(gs().cpu_rank, 500);
    rank_timer_step();  // the 60th
    EXPECT_EQ(gs().cpu_rank, 501);
    EXPECT_EQ(gs().rank_frames, kRankFrames);
    for (int i = 0; i < 60; ++i) rank_timer_step();
    EXPECT_EQ(gs().cpu_rank, 502);
    for (int i = 0; i < 120; ++i) {
        rank_timer_step();
        ASSERT_EQ(gs().cpu_rank, 502) << "the ceiling holds, frame " << i;
    }
    gs().cpu_rank = 700;  // above a lowered ceiling: brought down to it
    rank_timer_step();
    EXPECT_EQ(gs().cpu_rank, 502);

    const struct {
        const char* name;
        uint8_t fight, demoSelect;
        uint16_t bonusStage;
    } still[] = {
        {"no fighting", 0, 0, 0},
        {"the demo with the select", 1, 1, 0},
        {"a bonus stage", 1, 0, 21},
    };
    for (const auto& c : still) {
        SCOPED_TRACE(c.name);
        gs().cpu_rank = 100;
        gs().cpu_rank_ceiling = 1000;
        gs().rank_frames = 1;  // one step would raise it
        gs().fight_active = c.fight;
        gs().demo_select = c.demoSelect;
        gs().bonus_stage_word = c.bonusStage;
        for (int i = 0; i < 120; ++i) rank_timer_step();
        EXPECT_EQ(gs().cpu_rank, 100);
        EXPECT_EQ(gs().rank_frames, 1);
    }
    gs().demo_select = 0;
    gs().bonus_stage_word = 0;
}

TEST(RoundLamps, MarksPastTheGlyphRowShowThePlainWin) {
    struct {
        uint8_t mark;
        uint32_t column;
    } cases[] = {{0, 0}, {1, 2}, {3, 6}, {7, 14}, {8, 2}, {200, 2}, {255, 2}};
    for (const auto& c : cases) EXPECT_EQ(round_lamp_glyph(c.mark), c.column) << int(c.mark);
}

}  // namespace
