// The round message, message texts, round banner, win marks, continue banner and select
// countdown spawned by number and run frame by frame through effect layer 4, with the flow bytes
// they read set by the tests and the bytes they write captured each frame.
#include "game/logic/effects/round_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/character_names.h"
#include "game/logic/runtime/display.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FrameCapture;
using effect_test::ScreenEffectTest;
using RoundMessages = ScreenEffectTest;

// Frames until the first capture for which `pred` holds; -1 when none does.
int32_t firstFrame(const std::vector<FrameCapture>& frames,
                   const std::function<bool(const FrameCapture&)>& pred) {
    for (size_t i = 0; i < frames.size(); ++i)
        if (pred(frames[i])) return int32_t(i);
    return -1;
}

// ---- Spawned by number --------------------------------------------------------------------------

struct SpawnCase {
    const char* name;
    int16_t number;
    int16_t variant;  // the argument the flow passes
    void (*setup)();
    uint32_t frames;
    bool draws;         // draws on some frame
    bool freed_at_end;  // the record is gone after `frames`
    void (*check)(const std::vector<FrameCapture>&);
};

const SpawnCase kSpawnCases[] = {
    {"RoundMessageServesAKnockOut", 0x54, 0, [] { round_message_request(0); }, 100, true, false,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_EQ(f[0].play_stop, 1);
         // Request 1 holds for 90 frames, then done byte 0 and play resumes.
         const int32_t done =
             firstFrame(f, [](const FrameCapture& c) { return c.message_done[0]; });
         EXPECT_EQ(done, 90);
         EXPECT_EQ(f[size_t(done)].play_stop, 0);
         EXPECT_EQ(f[size_t(done)].round_message_req, 0);
     }},
    {"MessageTextWaitsForItsDoneByte", 0x38, 5, [] {}, 40, true, false,
     [](const std::vector<FrameCapture>& f) {
         for (const FrameCapture& c : f) EXPECT_GT(c.draw_cmds, 0u);
     }},
    {"BannerRaisesItsFlag", 0x51, 3, [] {}, 10, false, false,
     [](const std::vector<FrameCapture>& f) { EXPECT_EQ(f[0].round_banner_on, 1); }},
    {"WinMarkCommitsAfterItsBlink", 0x5C, 2, [] { gs().win_mark_kind[0][2] = 3; }, 130, true, true,
     [](const std::vector<FrameCapture>& f) {
         const int32_t shown =
             firstFrame(f, [](const FrameCapture& c) { return c.win_mark_shown[0][2]; });
         // Six blinks (2 + 2 frames, the last off phase 3) before the last pair.
         EXPECT_EQ(shown, 25);
         EXPECT_EQ(f[size_t(shown)].win_mark_shown[0][2], 3);
     }},
    {"ContinueBannerOpensItsBox", 0x66, 0, [] {}, 200, true, true,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_EQ(f[0].screen_part_state[56], 7);
         EXPECT_EQ(f[0].screen_part_delay[56], 1);
     }},
    {"SelectCountdownCountsInBcd", 0x69, 0,
     [] {
         gs().select_timer = 0x30;
         gs().select_timer_tick = 50;
     },
     101, false, false,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_EQ(f[49].select_timer, 0x30);
         EXPECT_EQ(f[50].select_timer, 0x29);
         EXPECT_EQ(f[100].select_timer, 0x28);
     }},
};

class SpawnByNumber : public ScreenEffectTest, public ::testing::WithParamInterface<SpawnCase> {};

TEST_P(SpawnByNumber, RunsFrameByFrame) {
    const SpawnCase& c = GetParam();
    c.setup();
    ObjWork owner{};
    ASSERT_EQ(effect_spawn(c.number, &owner, c.variant), 0);
    ASSERT_EQ(records(c.number).size(), 1u);
    const std::vector<FrameCapture> frames = run(c.frames);
    EXPECT_EQ(firstFrame(frames, [](const FrameCapture& f) { return f.draw_cmds > 0; }) >= 0,
              c.draws);
    EXPECT_EQ(records(c.number).empty(), c.freed_at_end);
    c.check(frames);
}

INSTANTIATE_TEST_SUITE_P(Numbers, SpawnByNumber, ::testing::ValuesIn(kSpawnCases),
                         [](const ::testing::TestParamInfo<SpawnCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(RoundMessages, SpawnersAnswerMinusOneWhenThePoolIsFull) {
    fillPool();
    EXPECT_EQ(effect_54_spawn(), -1);
    EXPECT_EQ(effect_38_spawn(0, 0), -1);
    EXPECT_EQ(effect_51_spawn(1), -1);
    EXPECT_EQ(effect_5c_spawn(0, 0), -1);
    EXPECT_EQ(effect_66_spawn(), -1);
    EXPECT_EQ(effect_69_spawn(), -1);
    EXPECT_EQ(gs().round_banner_on, 0);
    EXPECT_EQ(gs().screen_part_state[56], 0);
}

// ---- Round message ------------------------------------------------------------------------------

struct MessageCase {
    uint8_t request;
    uint8_t kind;
    uint8_t battle;
    uint8_t stage;
    bool stops;
    int32_t done_frame;
    uint32_t done_byte;
    int16_t text;  // the message text spawned
};

TEST_F(RoundMessages, EachKindShowsItsTextForItsDelayAndMarksItsDoneByte) {
    const MessageCase cases[] = {
        {1, 0, 0, 0, true, 90, 0, 0},    {1, 1, 0, 0, true, 90, 0, 1},
        {2, 2, 0, 0, true, 50, 0, 2},    {2, 2, 20, 20, true, 90, 0, 2},
        {3, 3, 0, 0, false, 50, 3, 3},   {4, 9, 0, 0, false, 50, 2, 4},
        {200, 4, 0, 0, false, 50, 2, 4},  // a request past the delay table
    };
    for (const MessageCase& m : cases) {
        SCOPED_TRACE(int(m.kind) * 1000 + m.request);
        effect_pool_init();
        effect_test::resetFlowBytes();
        gs().battle_kind = m.battle;
        gs().stage_no = m.stage;
        ASSERT_EQ(effect_54_spawn(), 0);
        run(3);  // nothing asked yet
        EXPECT_TRUE(records(0x38).empty());
        gs().round_message_req = m.request;
        gs().round_message_kind = m.kind;
        const std::vector<FrameCapture> f = run(120);
        ASSERT_EQ(records(0x54).size(), 1u);
        EXPECT_EQ(f[0].play_stop, m.stops ? 1 : 0);
        const int32_t done =
            firstFrame(f, [&](const FrameCapture& c) { return c.message_done[m.done_byte]; });
        EXPECT_EQ(done, m.done_frame);
        EXPECT_EQ(f[size_t(done)].play_stop, 0);
        EXPECT_EQ(f[size_t(done)].round_message_req, 0);
        EXPECT_TRUE(records(0x38).empty());
    }
}

TEST_F(RoundMessages, KindThreeLeavesPlayRunningButStillClearsTheStop) {
    ASSERT_EQ(effect_54_spawn(), 0);
    gs().round_message_req = 3;
    gs().round_message_kind = 3;
    step();
    EXPECT_EQ(gs().play_stop, 0);
    gs().play_stop = 1;  // stopped by someone else meanwhile
    run(50);
    EXPECT_EQ(gs().message_done[3], 1);
    EXPECT_EQ(gs().play_stop, 0);
}

TEST_F(RoundMessages, FlowMarkZeroEndsTheRoundMessageRecord) {
    ASSERT_EQ(effect_54_spawn(), 0);
    run(5);
    gs().flow_marks[0] = 1;
    step();
    EXPECT_TRUE(records(0x54).empty());
}

TEST_F(RoundMessages, ServesEveryRequestOfTheBattle) {
    ASSERT_EQ(effect_54_spawn(), 0);
    for (int32_t round = 0; round < 3; ++round) {
        gs().message_done[0] = 0;
        round_message_request(0);
        run(91);
        EXPECT_EQ(gs().message_done[0], 1);
        EXPECT_EQ(gs().round_message_req, 0);
    }
}

// ---- Message texts ------------------------------------------------------------------------------

TEST_F(RoundMessages, MessageTextFollowsItsScriptThenHoldsUntilDone) {
    struct Case {
        uint8_t battle;
        uint8_t stage;
        int32_t script_frames;  // frames in steps 0 and 1
    };
    // Script A: start (21, 2), eleven pairs of 2 frames; script B: start (20, 12), one of 12.
    const Case cases[] = {{0, 0, 24}, {0, 20, 24}, {20, 20, 24}, {1, 20, 24}, {20, 3, 24}};
    for (const Case& c : cases) {
        effect_pool_init();
        effect_test::resetFlowBytes();
        gs().battle_kind = c.battle;
        gs().stage_no = c.stage;
        ASSERT_EQ(effect_38_spawn(2, 1), 0);
        ObjWork* e = records(0x38)[0];
        int32_t frames = 0;
        while (e->R_No[0] != 2 && frames < 100) {
            step();
            ++frames;
        }
        EXPECT_EQ(frames, c.script_frames);
        EXPECT_EQ(e->work[0], c.battle && c.stage == 20 ? 1 : 0);
        run(30);
        EXPECT_EQ(records(0x38).size(), 1u);
        gs().message_done[1] = 1;
        step();
        EXPECT_TRUE(records(0x38).empty());
    }
}

TEST_F(RoundMessages, MessageColourRowsFollowScriptA) {
    ASSERT_EQ(effect_38_spawn(0, 0), 0);
    ObjWork* e = records(0x38)[0];
    std::vector<int16_t> rows;
    for (int i = 0; i < 10; ++i) {
        step();
        rows.push_back(e->work[3]);
    }
    // Drawn with 21 (start), then the pairs (22, 2) (21, 2) (20, 2) (21, 2) ...
    const std::vector<int16_t> want = {21, 22, 22, 21, 21, 20, 20, 21, 21, 22};
    EXPECT_EQ(rows, want);
}

// The round message's kinds: 0 knock-out, 1 double knock-out, 2 time up, 3 draw, 4 perfect.
TEST_F(RoundMessages, EachRoundMessageKindShowsItsOwnText) {
    const struct {
        uint8_t kind;
        const char* text;
    } cases[] = {
        {0, "K.O."}, {1, "DOUBLE K.O."}, {2, "TIME OVER"}, {3, "DRAW GAME"}, {4, "PERFECT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        effect_pool_init();
        effect_test::resetFlowBytes();
        ASSERT_EQ(effect_54_spawn(), 0);
        gs().round_message_req = 1;
        gs().round_message_kind = c.kind;
        run(2);
        ASSERT_EQ(records(kMessageTextEffect).size(), 1u);
        EXPECT_STREQ(message_text(records(kMessageTextEffect)[0]->sub_kind), c.text);
    }
}

// The one-player match's result, message 5 for a human winner and 6 for a computer winner, says
// who won: a player who lost may still continue, so it never reads "GAME OVER" (the coin task
// prints that once the continue has run out), and no fixed message does.
TEST_F(RoundMessages, TheMatchResultSaysWhoWonAndNoMessageIsTheGameOver) {
    EXPECT_STREQ(message_text(5), "YOU WIN");
    EXPECT_STREQ(message_text(6), "YOU LOSE");
    for (int16_t m = 0; m < kMessageTexts; ++m) EXPECT_STRNE(message_text(m), "GAME OVER") << m;
}

// The winner's caption of every character 0-19 is its name, as the select and the HUD show it,
// and "WINS".
TEST_F(RoundMessages, EveryCharactersWinCaptionNamesIt) {
    std::set<std::string> texts;
    for (int16_t c = 0; c < 20; ++c) {
        const char* text = message_char_text(c);
        ASSERT_NE(text, nullptr) << c;
        EXPECT_EQ(std::string(text), std::string(characterName(uint32_t(c))) + " WINS");
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 20u) << "a caption of its own for each";
    EXPECT_STREQ(message_char_text(1), "KAITO WINS");
}

TEST_F(RoundMessages, MessageNumbersOutsideTheTablesDrawNothing) {
    // Message numbers come from callers' bytes: 7 + a character past the name table, and
    // characters below 0, have no text.
    EXPECT_NE(message_text(6), nullptr);
    EXPECT_EQ(message_text(7), nullptr);
    EXPECT_EQ(message_text(-1), nullptr);
    EXPECT_NE(message_char_text(kMessageChars - 1), nullptr);
    EXPECT_EQ(message_char_text(kMessageChars), nullptr);
    EXPECT_EQ(message_char_text(-3), nullptr);
    ASSERT_EQ(effect_38_spawn(7 + 200, 0), 0);  // character 200
    const FrameCapture bad = step();
    EXPECT_EQ(bad.draw_cmds, 0u);
    effect_pool_init();
    ASSERT_EQ(effect_38_spawn(7 + 3, 0), 0);
    EXPECT_GT(step().draw_cmds, 0u);
}

TEST_F(RoundMessages, DoneIndexFromTheCallerIsBounded) {
    ASSERT_EQ(effect_38_spawn(0, 9), 0);
    EXPECT_LT(records(0x38)[0]->data_no, 4);
}

// ---- Round banner -------------------------------------------------------------------------------

TEST_F(RoundMessages, BannerWaitsFliesInHoldsAndFliesOut) {
    for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
    gs().bg_half_width = 192;
    screen_slot_set_pos(1, 192, 112);
    gs().stage_disp_offset_y = 40;
    ASSERT_EQ(effect_51_spawn(5), 0);
    ObjWork* e = records(0x51)[0];
    run(4);
    EXPECT_EQ(e->R_No[0], 0);
    EXPECT_EQ(e->disp_mode, 0);
    step();
    EXPECT_EQ(e->R_No[0], 1);
    EXPECT_EQ(e->x >> 16, 192 - 416);
    EXPECT_EQ(e->disp_y, 112 - 24 + 40 - 1);
    int32_t frames = 0;
    while (e->R_No[0] == 1 && frames < 100) {
        step();
        ++frames;
    }
    EXPECT_GE(e->x >> 16, 192 - 16);
    // vx 14 + 1 per frame: 14 + 15 + ... past 400 pixels in 18 frames.
    EXPECT_EQ(frames, 18);
    run(38);
    EXPECT_EQ(e->R_No[0], 2);
    step();
    EXPECT_EQ(e->R_No[0], 3);
    frames = 0;
    while (!records(0x51).empty() && frames < 200) {
        step();
        ++frames;
    }
    EXPECT_TRUE(records(0x51).empty());
    EXPECT_GT(frames, 1);
}

// ---- Win marks ----------------------------------------------------------------------------------

TEST_F(RoundMessages, WinMarkBlinksSixTimesAndCommitsAtTheEnd) {
    gs().win_mark_kind[1][0] = 2;
    ASSERT_EQ(effect_5c_spawn(1, 0), 0);
    EXPECT_EQ(gs().win_mark_pending[1][0], 2);
    std::string pattern;
    for (int i = 0; i < 25; ++i) {
        const FrameCapture c = step();
        pattern += c.draw_cmds ? '#' : '.';
        EXPECT_EQ(c.win_mark_shown[1][0], 0);
    }
    EXPECT_EQ(pattern, "##..##..##..##..##..##...");
    const FrameCapture last = step();
    EXPECT_EQ(last.win_mark_shown[1][0], 2);
    EXPECT_TRUE(records(0x5C).empty());
}

TEST_F(RoundMessages, WinMarkKindAndPlaceFromFlowBytesAreBounded) {
    // A kind byte past the glyph row and a side and mark out of range still stay in the tables.
    gs().win_mark_kind[1][3] = 250;
    ASSERT_EQ(effect_5c_spawn(7, 11), 0);
    EXPECT_EQ(gs().win_mark_pending[1][3], 250);
    const FrameCapture c = step();
    EXPECT_GT(c.draw_cmds, 0u);
    run(30);
    EXPECT_EQ(gs().win_mark_shown[1][3], 250);
}

// ---- Continue banner ----------------------------------------------------------------------------

TEST_F(RoundMessages, ContinueBannerOpensHoldsAndBreaksUp) {
    gs().banner_flag = 1;
    ASSERT_EQ(effect_66_spawn(), 0);
    ObjWork* e = records(0x66)[0];
    step();
    EXPECT_EQ(gs().banner_flag, 0);
    EXPECT_EQ(e->work[6], 2);
    int32_t frames = 1;
    while (e->R_No[0] == 1) {
        step();
        ++frames;
    }
    EXPECT_EQ(e->work[6], 18);
    while (e->R_No[0] < 4 && frames < 400) {
        step();
        ++frames;
    }
    EXPECT_EQ(frames, 143);
    EXPECT_EQ(e->work[6], kBannerLetters);
    frames = 0;
    // The break-up draws until the frame that reports its end.
    uint32_t drawn = 0;
    while (!records(0x66).empty() && frames < 100) {
        drawn += step().draw_cmds > 0 ? 1 : 0;
        ++frames;
    }
    EXPECT_TRUE(records(0x66).empty());
    EXPECT_EQ(frames, 13);
    EXPECT_EQ(drawn, 12u);
}

// ---- Select countdown ---------------------------------------------------------------------------

// The countdown's subtraction is the bonus stage's two-digit BCD one: 1 from the count, with the
// borrow word cleared first.
TEST(BcdSub, TheCountdownsSubtractionTakesItsBorrowFromTheSharedWord) {
    struct Case {
        uint8_t value, amount, want;
        int16_t borrow;
    };
    const Case cases[] = {{0x30, 1, 0x29, 0}, {0x10, 1, 0x09, 0},    {0x01, 1, 0x00, 0},
                          {0x00, 1, 0x99, 1}, {0x99, 0x11, 0x88, 0}, {0x45, 0x09, 0x36, 0}};
    GameContextScope scope;
    for (const Case& c : cases) {
        gs().bcd_borrow = 0;
        EXPECT_EQ(bcd_sub(c.amount, c.value), c.want) << int(c.value);
        EXPECT_EQ(gs().bcd_borrow, c.borrow);
    }
}

// A borrow left in the shared word by another subtraction does not reach the count: the
// countdown clears it before it takes one away, and leaves the word as its own subtraction set it.
TEST_F(RoundMessages, TheCountdownClearsTheBorrowBeforeItCounts) {
    gs().select_timer = 0x10;
    gs().select_timer_tick = 1;
    gs().bcd_borrow = 1;
    ASSERT_EQ(effect_69_spawn(), 0);
    const std::vector<FrameCapture> f = run(3);
    EXPECT_EQ(f.back().select_timer, 0x09);
    EXPECT_EQ(gs().bcd_borrow, 0);
}

TEST_F(RoundMessages, CountdownSignalsTimeUpThirtyFramesAfterZero) {
    gs().select_timer = 0x02;
    gs().select_timer_tick = 50;
    ASSERT_EQ(effect_69_spawn(), 0);
    const std::vector<FrameCapture> f = run(200);
    const int32_t zero = firstFrame(f, [](const FrameCapture& c) { return c.select_timer == 0; });
    EXPECT_EQ(zero, 100);
    const int32_t up = firstFrame(f, [](const FrameCapture& c) { return c.select_force; });
    EXPECT_EQ(up, zero + 30);
    // Raised again: time up taken back and the count resumes.
    gs().select_timer = 0x05;
    step();
    EXPECT_EQ(gs().select_force, 0);
    run(50);
    EXPECT_EQ(gs().select_timer, 0x04);
}

TEST_F(RoundMessages, CountdownHoldsWhilePausedHeldOrInSets4And5) {
    struct Hold {
        void (*set)();
    };
    const Hold holds[] = {{[] { gs().flow_hold = 1; }},
                          {[] { gs().select_pause = 1; }},
                          {[] { gs().settings_set = 4; }},
                          {[] { gs().settings_set = 5; }},
                          {[] { gs().select_timer_state = 2; }}};
    for (const Hold& h : holds) {
        effect_pool_init();
        effect_test::resetFlowBytes();
        gs().select_timer = 0x10;
        gs().select_timer_tick = 50;
        ASSERT_EQ(effect_69_spawn(), 0);
        h.set();
        run(120);
        EXPECT_EQ(gs().select_timer, 0x10);
        effect_test::resetFlowBytes();
        gs().select_timer = 0x10;
        gs().select_timer_tick = 50;
        run(52);
        EXPECT_EQ(gs().select_timer, 0x09);
    }
}

TEST_F(RoundMessages, CountdownRaisedBeforeTimeUpGoesBackToCounting) {
    gs().select_timer = 0x01;
    gs().select_timer_tick = 1;
    ASSERT_EQ(effect_69_spawn(), 0);
    run(3);
    EXPECT_EQ(gs().select_timer, 0);
    run(10);
    gs().select_timer = 0x20;
    run(25);
    EXPECT_EQ(gs().select_force, 0);
    run(30);
    EXPECT_EQ(gs().select_timer, 0x19);
}

}  // namespace
