#include <gtest/gtest.h>

#include <tuple>

#include "game/logic/flow/char_select.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/opening.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/state/game_state.h"

using flow_test::FlowTest;

namespace {

class AttractTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        mDemoBytes.keep(gs().demo_counter), mDemoBytes.keep(gs().battle_level),
            mDemoBytes.keep(gs().rank_frames), mDemoBytes.keep(gs().side_sa_memory);
        mDemoBytes.keep(gs().bonus_stage_kind), mDemoBytes.keep(gs().bonus_stage_word),
            mDemoBytes.keep(gs().demo_select), mDemoBytes.keep(gs().demo_cpu_bit);
        display_setup();  // the game reset's: the demo fights need the language bank
        gs().G_No[0] = 1;
    }
    void TearDown() override {
        mDemoBytes.restore();
        FlowTest::TearDown();
    }
    flow_test::FlowBytesKeeper mDemoBytes;
    // One game-task frame of the attract loop.
    void frame() {
        attract_run();
        file_queue_step();
    }
    // What the sound requests of one frame stopped: every common sound (kind 100) and the music
    // (music sub-code 1).
    struct Stops {
        bool sounds = false, music = false;
    };
    Stops stopsOf() {
        Stops out;
        for (const SoundReq& req : io().sound.sound_req) {
            out.sounds |= req.kind == kSoundReqStopSe;
            out.music |= req.kind != kSoundReqFree && req.entry[0] == 127 && req.entry[1] == 1;
        }
        return out;
    }
    void clearSoundRequests() {
        for (SoundReq& req : io().sound.sound_req) req = SoundReq{};
    }
};

TEST_F(AttractTest, TheLoopRunsItsScreensInOrderAndBackToTheLogo) {
    std::vector<int> steps;
    int logoGrow = 0, logoHold = 0, logoIn = 0, logoOut = 0;
    uint8_t e1AfterSetup = 0, e1AfterLogo = 0, demoKindAtFirstDemo = 0xFF;
    std::vector<std::pair<uint8_t, uint8_t>> records;
    uint32_t logoDraws = 0;
    for (int i = 0; i < 14000 && !game_stopped(); ++i) {  // the opening runs about 2100 frames,
        // the demo with select up to about 2900
        const uint8_t before = gs().G_No[1];
        if (gs().G_No[1] == 1 && gs().D_No[1] == 4) ++logoGrow;
        if (gs().G_No[1] == 1 && gs().D_No[1] == 5) ++logoIn;
        if (gs().G_No[1] == 1 && gs().D_No[1] == 7) ++logoOut;
        const bool hold = gs().G_No[1] == 1 && gs().D_No[1] == 6;
        logoHold += hold;
        io().draw.draw_cmd_count = 0;
        frame();
        if (hold) logoDraws += io().draw.draw_cmd_count;
        if (gs().G_No[1] == before) continue;
        steps.push_back(gs().G_No[1]);
        if (before == 0) e1AfterSetup = gs().E_No[1];
        if (before == 1 && gs().G_No[1] == 2) e1AfterLogo = gs().E_No[1];
        if (gs().G_No[1] == 3) demoKindAtFirstDemo = gs().D_No[0];
        if (gs().G_No[1] == 4 || gs().G_No[1] == 6)
            records.push_back({gs().records_index, gs().records_flag});
        if (steps.size() == 7) break;
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 1}));
    EXPECT_EQ(e1AfterSetup, 99);
    EXPECT_EQ(e1AfterLogo, 2);
    EXPECT_EQ(demoKindAtFirstDemo, 1);
    EXPECT_EQ(records, (std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}, {5, 1}}));
    EXPECT_EQ(logoGrow, 61);
    EXPECT_EQ(logoHold, 256);
    // The fades in and out at speed 8: 31 steps of 8 below 255, and the frame that reports done.
    EXPECT_EQ(logoIn, 32);
    EXPECT_EQ(logoOut, 32);
    EXPECT_EQ(logoDraws, 256u);  // the still logo, one sprite a frame
    EXPECT_EQ(gs().E_No[1], 99);
    EXPECT_EQ(gs().demo_flag, 0);
}

TEST_F(AttractTest, TheLogoPictureIsRequired) {
    io().file_image_table[stage_file::kLogo] = nullptr;
    io().file_size[stage_file::kLogo] = 0;
    for (int i = 0; i < 10 && !game_stopped(); ++i) frame();
    ASSERT_TRUE(game_stopped());
    EXPECT_STREQ(game_stop_report(), "maker logo picture missing");
    game_stop_clear();
}

// The opening step loads the bank of the opening's scene pieces with the pack, so that the
// opening's load finds it (data key 35904) and places its cells in graphics group 9; the opening's
// release gives the bank and its block back.
TEST_F(AttractTest, TheOpeningStepBringsThePiecesBankAndTheOpeningGivesItBack) {
    const uint8_t bank = gs().sprite_bank_of[kOpeningDataKey];
    ASSERT_NE(bank, 0);
    EXPECT_EQ(gs().bank_record[bank].loaded, 0);
    for (int i = 0; i < 2000 && !game_stopped() && !(gs().G_No[1] == 2 && gs().D_No[3] == 1); ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    ASSERT_EQ(gs().D_No[3], 1);  // the opening has loaded
    EXPECT_EQ(gs().bank_record[bank].loaded, 1);
    EXPECT_EQ(gs().ramcnt_record[gs().bank_record[bank].block].key, kOpeningBankKey);
    EXPECT_EQ(gfx_group_kind(kOpeningGfxGroup), 33);
    // Every cell of every picture of the bank is placed in the group's pages.
    const BankDescriptor& d = bank_descriptor[bank];
    uint32_t pictures = 0;
    for (uint32_t s = 0; s < d.sprite_count; ++s) {
        uint32_t count = 0;
        const int16_t* cells = bank_sprite_cells(uint16_t(d.first_sprite + s), &count);
        if (!cells || count == 0) continue;
        ++pictures;
        for (uint32_t i = 0; i < count; ++i) EXPECT_NE(uint16_t(cells[4 * i + 2]) & 0x1000, 0) << s;
    }
    EXPECT_GT(pictures, 0u);
    for (int i = 0; i < 3000 && !game_stopped() && gs().G_No[1] == 2; ++i) frame();
    ASSERT_EQ(gs().G_No[1], 3);  // on to the first demo
    EXPECT_EQ(gs().bank_record[bank].loaded, 0);
    EXPECT_EQ(ramcnt_find_key(kOpeningBankKey), 0);
    EXPECT_EQ(gfx_group_kind(kOpeningGfxGroup), -1);
}

// A game started while the logo shows, then back to the attract loop: the logo loads again.
TEST_F(AttractTest, TheLogoLoadsAgainAfterAStartDuringTheLogo) {
    for (int i = 0; i < 40 && gs().D_No[1] < 4; ++i) frame();
    ASSERT_EQ(gs().G_No[1], 1);
    ASSERT_GE(gs().D_No[1], 4);
    coinMode(0);
    host(0, 0, 1);
    frame();
    frame();
    ASSERT_EQ(gs().G_No[0], 2);
    host(0, 0, 0);
    attract_restart();
    for (int i = 0; i < 40 && gs().D_No[1] < 4; ++i) frame();
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GE(gs().D_No[1], 4);
    game_stop_clear();
}

TEST_F(AttractTest, TheWaitingStepRestartsTheLoop) {
    gs().G_No[1] = 99;
    gs().screen_wait = 3;
    frame();
    frame();
    EXPECT_EQ(gs().G_No[1], 99);
    frame();
    EXPECT_EQ(gs().G_No[0], 1);
    EXPECT_EQ(gs().G_No[1], 1);
    EXPECT_EQ(gs().E_No[0], 0);
    EXPECT_EQ(gs().E_No[1], 99);
    EXPECT_EQ(gs().game_on, 0);
    EXPECT_EQ(gs().settings_set, 0);
}

struct AttractStartCase {
    uint8_t mode;
    uint8_t event_mode;
    uint8_t credits0, credits1, coins1;
    uint16_t sw0, sw1;
    int expect_side;  // -1: no start
    uint16_t prev0 = 0, prev1 = 0;  // the switch words of the frame before
};

class AttractStartTest : public AttractTest,
                         public ::testing::WithParamInterface<AttractStartCase> {};

TEST_P(AttractStartTest, StartDetection) {
    const AttractStartCase& c = GetParam();
    coinMode(c.mode);
    settings().cfg_event_mode = c.event_mode;
    if (c.mode == 10) coin_free_play_fill();
    host(0, 0, c.credits0);
    host(1, c.coins1, c.credits1);
    if (c.mode == 10) coin_free_play_fill();
    press(c.prev0, c.prev1);
    press(c.sw0, c.sw1);
    gs().entry_side = 0;
    gs().G_No[1] = 1;
    EXPECT_FALSE(attract_start_detect());
    if (c.expect_side < 0) {
        EXPECT_EQ(gs().G_No[3], 0);
        return;
    }
    EXPECT_EQ(gs().G_No[3], 1);
    EXPECT_EQ(file_queue_flush_pending(), 1);
    EXPECT_FALSE(attract_start_detect());  // reported once the flush is done
    file_queue_step();
    EXPECT_TRUE(attract_start_detect());
    const uint32_t s = uint32_t(c.expect_side);
    EXPECT_EQ(gs().side_human[s], 1);
    EXPECT_EQ(gs().side_entry_status[s], 1);
    EXPECT_EQ(gs().side_human[s ^ 1], c.event_mode);
    EXPECT_EQ(gs().home_side, c.event_mode ? 0 : s);
    if (c.event_mode) {
        EXPECT_EQ(gs().side_entry_status[s ^ 1], 1);
        EXPECT_EQ(gs().entry_side, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, AttractStartTest,
    ::testing::Values(AttractStartCase{0, 0, 0, 0, 0, 0x4000, 0x4000, -1},
                      // Money on either side starts the game as side 0.
                      AttractStartCase{0, 0, 1, 0, 0, 0, 0, 0},
                      AttractStartCase{0, 0, 0, 1, 0, 0, 0, 0},
                      AttractStartCase{1, 0, 0, 0, 1, 0, 0, 0},
                      // In free play only a start button does, for the side that pressed.
                      AttractStartCase{10, 0, 0, 0, 0, 0, 0, -1},
                      AttractStartCase{10, 0, 0, 0, 0, 0, 0x4000, 1},
                      AttractStartCase{10, 0, 0, 0, 0, 0x4000, 0x4000, 0},
                      // A start button held from the frame before is no new press.
                      AttractStartCase{10, 0, 0, 0, 0, 0x4000, 0, -1, 0x4000, 0},
                      AttractStartCase{10, 0, 0, 0, 0, 0x4000, 0x4000, 1, 0x4000, 0},
                      AttractStartCase{0, 1, 1, 0, 0, 0, 0, 0}));

// The coin message's row follows the screen: low while the opening's pictures run, in the band
// under the picture on the title, the screens' row once the loop moves on, and the screens' row
// again when a game starts in the middle of the opening.
TEST_F(AttractTest, TheCoinMessageRowFollowsTheOpeningAndTheTitle) {
    for (int i = 0; i < 2000 && !game_stopped() && !(gs().G_No[1] == 2 && gs().D_No[3] == 1); ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    frame();
    EXPECT_EQ(gs().coin_attract_row, kCoinRowOpening);
    for (int i = 0; i < 2500 && !game_stopped() && gs().D_No[3] < 2; ++i) frame();
    frame();
    ASSERT_GE(gs().D_No[3], 2);
    EXPECT_EQ(gs().coin_attract_row, kCoinRowTitle);
    for (int i = 0; i < 1000 && !game_stopped() && gs().G_No[1] == 2; ++i) frame();
    ASSERT_EQ(gs().G_No[1], 3);
    EXPECT_EQ(gs().coin_attract_row, kCoinRowScreens);
}

TEST_F(AttractTest, AStartDuringTheOpeningLeavesTheCoinMessageOnTheScreensRow) {
    for (int i = 0; i < 2000 && !game_stopped() && !(gs().G_No[1] == 2 && gs().D_No[3] == 1); ++i) frame();
    frame();
    ASSERT_EQ(gs().coin_attract_row, kCoinRowOpening);
    coinMode(0);
    host(0, 0, 1);
    frame();
    frame();
    ASSERT_EQ(gs().G_No[0], 2);
    EXPECT_EQ(gs().coin_attract_row, kCoinRowScreens);
    host(0, 0, 0);
    game_stop_clear();
}

TEST_F(AttractTest, AStartEntersTheGameModes) {
    coinMode(0);
    host(0, 0, 1);
    gs().G_No[1] = 6;
    frame();  // seen; the flush runs with the frame
    EXPECT_EQ(gs().G_No[0], 1);
    frame();
    EXPECT_EQ(gs().G_No[0], 2);
    EXPECT_EQ(gs().E_No[0], 1);
}

// A start button pressed on the frame a screen ends is not lost: the screens wait while a start
// is pending.
TEST_F(AttractTest, AFreePlayStartOnTheLastFrameOfAScreenIsKept) {
    coinMode(10);
    gs().G_No[1] = 4;  // the records display, which ends this frame
    press(0, 0x4000);
    frame();
    EXPECT_EQ(gs().G_No[1], 4);
    release();
    frame();
    EXPECT_EQ(gs().G_No[0], 2);
    EXPECT_EQ(gs().side_human[1], 1);
}

TEST_F(AttractTest, TitleWaitHoldsThirtyFrames) {
    gs().title_loaded = 0;
    gs().G_No[3] = 0;
    int frames = 0;
    while (!attract_title_wait() && frames < 100) ++frames;
    EXPECT_EQ(frames, 31);
    EXPECT_EQ(gs().title_loaded, 1);
}

TEST_F(AttractTest, DemoCountersAdvanceTogetherAndWrap) {
    gs().demo_char_index = gs().demo_stage_counter = 0;
    for (uint32_t i = 0; i < kDemoPairs; ++i) {
        demo_chars_set();
        EXPECT_EQ(gs().side_char[0], demo_char_pairs[i][0]);
        EXPECT_EQ(gs().side_char[1], demo_char_pairs[i][1]);
        gs().bg_stage_variant = 1;
        demo_stage_choose();
        EXPECT_TRUE(gs().stage_no == demo_stage_pairs[i][0] ||
                    gs().stage_no == demo_stage_pairs[i][1]);
        EXPECT_EQ(gs().bg_stage, gs().stage_no);  // the demo fight's background
        EXPECT_EQ(gs().bg_stage_variant, 0);
    }
    EXPECT_EQ(gs().demo_char_index, 0);
    EXPECT_EQ(gs().demo_stage_counter, 0);
    demo_sa_types_set();
    for (uint8_t t : gs().side_sa_type) EXPECT_LE(t, 2);
}

// The demo's characters bring their rule flags into flag word A of their side: bits 0xC0000 for
// most characters, 0x40000 alone for character 9 and 0x80000 alone for character 15.
TEST_F(AttractTest, DemoCharactersBuildTheirRuleFlags) {
    for (uint32_t i = 0; i < kDemoPairs; ++i) {
        gs().demo_char_index = uint8_t(i);
        gs().rule_flags_a[0] = gs().rule_flags_a[1] = 0;
        gs().side_char[0] = gs().side_char[1] = i % 2 ? 9 : 15;  // the flags of other characters
        demo_chars_set();
        for (uint32_t side = 0; side < 2; ++side) {
            const uint8_t c = demo_char_pairs[i][side];
            const uint32_t want = c == 15 ? 0x80000u : c == 9 ? 0x40000u : 0xC0000u;
            EXPECT_EQ(gs().rule_flags_a[side] & 0xC0000u, want) << "pair " << i << " side " << side;
        }
    }
}

// The next demo as the records display prepares it: characters, stage, S.A. types and the
// characters' files; the display ends with a closing wipe and the screen wait 24.
void demoPrepared() {
    demo_chars_set();
    demo_stage_choose();
    demo_sa_types_set();
    file_queue_request_group(0, gs().side_char[0]);
    file_queue_request_group(1, gs().side_char[1]);
    wipe_start(0);
    gs().screen_wait = 24;
}

struct DemoFrames {
    std::vector<uint32_t> per_step = std::vector<uint32_t>(8, 0);  // frames by `D_No[1]`
    bool fought = false;  // the round flow reached the fight in the fight's main step
    uint8_t first_select_human[2] = {0xFF, 0xFF};
};

struct StraightDemoCase {
    int32_t round_over_at;  // frame of the timed step at which the round ends; -1 never
    uint32_t timed_frames, end_frames;
};

class StraightDemoTest : public AttractTest,
                         public ::testing::WithParamInterface<StraightDemoCase> {};

// The straight demo fights 1800 frames, or until the round ends and 90 frames more; then 16
// frames and the closing wipe take it back to the attract loop's records.
TEST_P(StraightDemoTest, TheFightRunsItsTimeAndEndsInTheLoop) {
    const StraightDemoCase& c = GetParam();
    gs().G_No[1] = 5;
    gs().D_No[0] = 0;
    gs().demo_counter = 3;
    gs().settings_set = 1;  // the demo ends the play bytes
    demoPrepared();
    DemoFrames f;
    int32_t timed = 0, rankAtSetUp = -1, cpuBit = -1;
    gs().cpu_rank = 0;
    // The computer's random bit is the next random value's low bit: one whose second bit is set.
    uint16_t at = 0;
    while (!(random_table_64[(at + 1) & 63] & 2)) ++at;
    gs().sound_flags = 3;
    Stops last, beforeLast;
    for (int i = 0; i < 4000 && gs().G_No[1] == 5 && !game_stopped(); ++i) {
        const uint8_t step = gs().D_No[1];
        if (step == 3 && c.round_over_at >= 0 && timed == c.round_over_at) gs().round_over = 1;
        if (step == 0) gs().random_index_64 = at;
        clearSoundRequests();
        frame();
        beforeLast = last;
        last = stopsOf();
        if (step == 0 && gs().D_No[1] == 1) rankAtSetUp = gs().cpu_rank, cpuBit = gs().demo_cpu_bit;
        ++f.per_step[step & 7];
        if (step == 3) {
            ++timed;
            f.fought |= gs().fight_active != 0;
        }
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(gs().G_No[1], 6);
    EXPECT_TRUE(f.fought);
    EXPECT_EQ(f.per_step[3], c.timed_frames);
    EXPECT_EQ(f.per_step[4], c.end_frames);
    EXPECT_EQ(f.per_step[5], 16u);
    EXPECT_EQ(gs().records_index, 5);
    EXPECT_EQ(gs().records_flag, 1);
    // Every sound stops in the frame the demo hands back to the loop, not before.
    EXPECT_TRUE(last.sounds);
    EXPECT_TRUE(last.music);
    EXPECT_FALSE(beforeLast.sounds);
    EXPECT_EQ(gs().demo_counter, 0);  // advanced after 3: back to 0
    EXPECT_EQ(gs().game_on, 0);
    EXPECT_EQ(gs().settings_set, 0);
    EXPECT_EQ(gs().battle_level, 7);
    EXPECT_EQ(rankAtSetUp, 2048);  // the rank of no game
    EXPECT_EQ(cpuBit, random_table_64[(at + 1) & 63] & 1);
    gs().round_over = 0;
}

INSTANTIATE_TEST_SUITE_P(Ends, StraightDemoTest,
                         ::testing::Values(StraightDemoCase{-1, 1799, 1},
                                           StraightDemoCase{300, 301, 90}));

// The first demo shows the character select with the demo counter's side human, then fights
// 1200 frames; both end bytes are set one frame before the fight's time is up.
TEST_F(AttractTest, TheDemoWithSelectChoosesThenFightsTwelveHundredFrames) {
    gs().G_No[1] = 3;
    gs().D_No[0] = 1;
    gs().demo_counter = 1;  // table 0, 1, 0, 1: side 1
    demoPrepared();
    DemoFrames f;
    uint8_t endsAtLastFightFrame[2] = {0, 0}, endsBefore = 0xFF;
    gs().sound_flags = 1;  // common sounds only: the music is left alone
    Stops last, beforeLast;
    for (int i = 0; i < 8000 && gs().G_No[1] == 3 && !game_stopped(); ++i) {
        const uint8_t step = gs().D_No[1];
        if (step == 4 && gs().attract_timer == 2) endsBefore = uint8_t(gs().side_end[0] | gs().side_end[1]);
        if (step == 4 && gs().attract_timer == 1)
            endsAtLastFightFrame[0] = gs().side_end[0], endsAtLastFightFrame[1] = gs().side_end[1];
        clearSoundRequests();
        frame();
        beforeLast = last;
        last = stopsOf();
        if (step == 0 && gs().D_No[1] == 1)
            f.first_select_human[0] = gs().side_human[0], f.first_select_human[1] =
                                                              gs().side_human[1];
        ++f.per_step[step & 7];
        if (step == 4) f.fought |= gs().fight_active != 0;
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(gs().G_No[1], 4);
    EXPECT_EQ(f.first_select_human[0], 0);
    EXPECT_EQ(f.first_select_human[1], 1);
    EXPECT_GT(f.per_step[1], 0u);  // the select ran until its choice
    EXPECT_TRUE(f.fought);
    EXPECT_EQ(f.per_step[4], 1200u);
    EXPECT_EQ(endsBefore, 0);  // not yet one frame earlier
    EXPECT_EQ(endsAtLastFightFrame[0], 1);
    EXPECT_EQ(endsAtLastFightFrame[1], 1);
    EXPECT_EQ(f.per_step[5], 16u);
    EXPECT_EQ(gs().records_index, 0);
    EXPECT_EQ(gs().records_flag, 0);
    EXPECT_TRUE(last.sounds);
    EXPECT_FALSE(beforeLast.sounds);
    EXPECT_EQ(gs().demo_counter, 1);  // only the straight demo advances it
}

// The demo's human side chooses by its script: its side's character of the demo pair, well
// before the select timer (30 counts of 50 frames) could force a choice.
class DemoSelectTest : public AttractTest,
                       public ::testing::WithParamInterface<std::tuple<uint8_t, uint8_t>> {};

TEST_P(DemoSelectTest, TheScriptChoosesThePairsCharacterBeforeTheTimer) {
    const auto [index, counter] = GetParam();
    const uint32_t human = counter & 1;  // the human side by table 0, 1, 0, 1
    gs().G_No[1] = 3;
    gs().D_No[0] = 1;
    gs().demo_counter = counter;
    gs().demo_char_index = index;
    const uint8_t wanted = demo_char_pairs[index][human];
    flow_test::FlowBytesKeeper kept;
    kept.keep(gs().char_available), kept.keep(gs().select_col), kept.keep(gs().select_row);
    kept.keep(gs().select_side), kept.keep(gs().side_char), kept.keep(gs().demo_char_index);
    // The game reset's availability: character 0 off, 1-19 on, in the attract's block too.
    gs().char_available[gs().settings_set][0] = 0;
    for (uint32_t c = 1; c < 20; ++c) gs().char_available[gs().settings_set][c] = 1;
    // A cursor outside the grid starts at its side's first place.
    gs().select_col[0] = gs().select_col[1] = -1;
    wipe_start(0);
    gs().screen_wait = 24;
    uint32_t selectFrames = 0;
    bool forced = false;
    for (int i = 0; i < 4000 && gs().D_No[1] <= 1 && !game_stopped(); ++i) {
        frame();
        if (gs().D_No[1] == 1) ++selectFrames;
        forced |= gs().select_force != 0;
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(gs().D_No[1], 2);
    EXPECT_FALSE(forced);
    EXPECT_LT(selectFrames, 1500u);
    EXPECT_EQ(gs().select_side[human].character, wanted);
    EXPECT_EQ(gs().side_char[human], wanted);
    const uint8_t cpu = gs().side_char[human ^ 1];
    EXPECT_TRUE(cpu >= 1 && cpu < 20 && cpu != wanted) << int(cpu);
}

INSTANTIATE_TEST_SUITE_P(Demos, DemoSelectTest,
                         ::testing::Combine(::testing::Values(uint8_t(0), uint8_t(1), uint8_t(2),
                                                              uint8_t(3)),
                                            ::testing::Values(uint8_t(0), uint8_t(1))));

// Each side's demo S.A. type is the entry of the type table 0, 0, 0, 1, 1, 1, 2, 2 that the next
// value of the 64-entry random table (its low three bits) picks; the colours are cleared.
TEST_F(AttractTest, DemoSuperArtTypesComeFromTheTableByTheRandomStream) {
    constexpr uint8_t kTypes[8] = {0, 0, 0, 1, 1, 1, 2, 2};
    bool seen[3] = {false, false, false};
    for (uint16_t at = 0; at < 64; ++at) {
        gs().random_index_64 = at;
        gs().side_colour[0] = gs().side_colour[1] = 3;
        demo_sa_types_set();
        for (uint32_t side = 0; side < 2; ++side) {
            const uint8_t value = random_table_64[(at + 1 + side) & 63];
            EXPECT_EQ(gs().side_sa_type[side], kTypes[value & 7]) << at << " side " << side;
            EXPECT_EQ(gs().side_colour[side], 0);
            seen[gs().side_sa_type[side]] = true;
        }
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(AttractTest, DemoModeResetSeedsTheRandomTables) {
    gs().frame_counter = 0x1C5;
    gs().game_on = 0;
    demo_mode_reset();
    EXPECT_EQ(gs().cpu_rank, 2048);
    EXPECT_EQ(gs().random_index_64, 0x05);
    EXPECT_EQ(gs().random_index_128, 0x45);
    gs().game_on = 1;
    demo_mode_reset();
    EXPECT_EQ(gs().cpu_rank, 481);
    gs().game_on = 0;
}

TEST_F(AttractTest, DemoModeResetClearsTheBonusStageAndTheComputersMemory) {
    gs().bonus_stage_kind = 21;
    gs().bonus_stage_word = 20;
    gs().side_sa_memory[0] = gs().side_sa_memory[1] = 2;
    gs().battle_level = 7;
    gs().rank_frames = 5;
    gs().fight_active = gs().title_start_flag = 1;
    demo_mode_reset();
    EXPECT_EQ(gs().bonus_stage_kind, 0);
    EXPECT_EQ(gs().bonus_stage_word, 0);
    EXPECT_EQ(gs().side_sa_memory[0], 0xFF);
    EXPECT_EQ(gs().side_sa_memory[1], 0xFF);
    EXPECT_EQ(gs().battle_level, 3);
    EXPECT_EQ(gs().rank_frames, 60);
    EXPECT_EQ(gs().fight_active, 0);
    EXPECT_EQ(gs().title_start_flag, 0);
}

}  // namespace
