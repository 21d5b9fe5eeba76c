// The round-start intros: which record the tables give a fighter (stage, own and opposing
// character, mirror matches, stage variants), how a record places both players, what happens to
// numbers from outside the tables, and whole intros of generated fighters run frame by frame by
// the players' battle frame with the effect layers until both stand ready, alike on every run.
#include "game/logic/flow/intro_seq.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_routine.h"
#include "game/logic/state/game_state.h"

namespace {

using namespace fighter_test;

constexpr int16_t kCentre = 512;

class IntroSeqTest : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        mStage = gs().bg_stage;
        mBg = gs().bg_no;
        mHold = gs().stage_flow_hold;
        gs().stage_flow_hold = 0;
        mVariant = gs().bg_stage_variant;
        mLayer = gs().bg_layer_set[1];
        mHalf = gs().bg_half_width;
        gs().bg_layer_set[1].start_x = kCentre;
        gs().bg_stage_variant = 0;
        gs().versus_flag = 0;
        gs().menu_side_byte = 0;
        intro_reset();
    }
    void TearDown() override {
        gs().bg_stage = mStage;
        gs().bg_no = mBg;
        gs().stage_flow_hold = mHold;
        gs().bg_stage_variant = mVariant;
        gs().bg_layer_set[1] = mLayer;
        gs().bg_half_width = mHalf;
        intro_reset();
        LinkedFighterRig::TearDown();
    }
    // The record intro_seq_select applies to player `s`: its sequence and x tell it apart.
    void choose(uint8_t stage, int16_t c1, int16_t c2, bool human1, bool human2) {
        gs().bg_stage = stage;
        gs().player_work[0].char_id = c1;
        gs().player_work[1].char_id = c2;
        gs().player_work[0].human = human1;
        gs().player_work[1].human = human2;
        for (int s = 0; s < 2; ++s) {
            gs().player_work[s].number = int16_t(s);
            intro_seq_select(&gs().player_work[s]);
        }
    }
    uint8_t mStage = 0, mVariant = 0;
    uint16_t mBg = 0;
    uint8_t mHold = 0;
    BgLayer mLayer{};
    int16_t mHalf = 0;
};

struct SelectCase {
    const char* name;
    uint8_t stage;
    int16_t own, opp;
    bool human;
    uint8_t variant;
    uint32_t record;
};

TEST_F(IntroSeqTest, TablesGiveTheRecordOfStageAndPair) {
    const SelectCase cases[] = {
        {"character 0 on stage 0", 0, 0, 1, false, 0, 19},
        {"stage 0 against character 0", 0, 1, 0, false, 0, 50},
        {"stage 0 otherwise stands", 0, 1, 2, false, 0, 0},
        {"by character", 5, 1, 2, false, 0, 22},
        {"pair rule", 5, 1, 6, false, 0, 48},
        {"home stage", 3, 3, 5, false, 0, 4},
        {"prop stages by opponent", 7, 4, 16, false, 0, 30},
        {"own kind on a prop stage", 7, 4, 4, false, 0, 52},
        {"mirror pair of a human", 7, 4, 4, true, 0, 6},
        {"character 12 at home", 12, 12, 3, false, 0, 8},
        {"against character 12 on stage 12", 12, 3, 12, false, 0, 15},
        {"stage 20", 20, 5, 1, false, 0, 28},
        {"stage 21", 21, 5, 1, false, 0, 27},
        {"mirror of character 9", 3, 9, 9, true, 0, 10},
        {"mirror of character 9 on stage 6", 6, 9, 9, true, 0, 0},
        {"character 8 never mirrors", 3, 8, 8, true, 0, 21},
        {"late stage against character 2", 5, 16, 2, false, 0, 33},
        {"stage 9 rule of character 18", 9, 18, 9, false, 0, 0},
        {"stage 12 rule of character 18", 12, 18, 15, false, 0, 15},
        {"a stage variant stands", 0, 0, 1, false, 1, 0},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        gs().bg_stage_variant = c.variant;
        choose(c.stage, c.own, c.opp, c.human, false);
        const IntroRecord& r = intro_record[c.record];
        EXPECT_EQ(gs().player_work[0].intro_no, int16_t(r.seq));
        EXPECT_EQ(gs().player_work[0].x >> 16, kCentre + r.dx);
        EXPECT_EQ(gs().player_work[0].y >> 16, r.y);
        EXPECT_EQ(gs().intro_param[0], r.param);
        EXPECT_EQ(gs().intro_mirror[0], c.human && c.own == c.opp && c.own != 8 ? 1 : 0);
    }
    // The mirror table's exception on the last stages.
    EXPECT_EQ(intro_table_mirror[17][12][20], 0);
    EXPECT_EQ(intro_table_mirror[17][17][20], 28);
    EXPECT_EQ(intro_table_normal[17][12][21], 27);
    // Entries where one rule meets another, read from the tables themselves (the mirror table
    // also holds pairs of different characters, by the same rules).
    struct Entry {
        const char* name;
        bool mirror;
        int c, o, s;
        uint8_t record;
    };
    const Entry entries[] = {
        {"a pair rule of stages 1-19 is not on stage 0", false, 1, 6, 0, 0},
        {"the same pair on stage 1", false, 1, 6, 1, 48},
        {"character 6's scenery stages include 14", false, 6, 0, 14, 25},
        {"but not 13", false, 6, 0, 13, 26},
        {"character 11 against 15", false, 11, 15, 3, 47},
        {"character 11 against 13 keeps its own", false, 11, 13, 3, 46},
        {"character 18 against 9 away from stage 9", false, 18, 9, 3, 42},
        {"character 18 on stage 9 against another", false, 18, 3, 9, 42},
        {"character 18 on stage 12 against 13", false, 18, 13, 12, 15},
        {"character 18 on stage 12 against 3", false, 18, 3, 12, 42},
        {"character 16 on a prop stage against 4", false, 16, 4, 7, 31},
        {"mirror: character 5 at home", true, 5, 5, 5, 17},
        {"mirror: character 5 elsewhere", true, 5, 5, 3, 0},
        {"mirror: character 16 against 19", true, 16, 19, 3, 32},
        {"mirror: character 16 against 2", true, 16, 2, 3, 0},
        {"mirror: character 16 against 0 on stage 0", true, 16, 0, 0, 33},
        {"mirror: character 16 against 0 on stage 5", true, 16, 0, 5, 33},
        {"mirror: character 11 against 2", true, 11, 2, 3, 51},
        {"mirror: character 11 against itself", true, 11, 11, 3, 0},
        {"mirror: character 2 against 11", true, 2, 11, 3, 51},
        {"mirror: character 6 against 1 on stage 0", true, 6, 1, 0, 0},
        {"mirror: character 6 against 1 on stage 3", true, 6, 1, 3, 49},
        {"mirror: character 6 against itself on stage 0", true, 6, 6, 0, 2},
        {"mirror: character 14 against 16 on stage 0", true, 14, 16, 0, 0},
        {"mirror: character 14 against 16 on stage 3", true, 14, 16, 3, 13},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ((e.mirror ? intro_table_mirror : intro_table_normal)[e.c][e.o][e.s], e.record);
    }
}

TEST_F(IntroSeqTest, InVersusPlayTheMenuSideTakesTheMirrorTable) {
    gs().versus_flag = 1;
    gs().menu_side_byte = 1;
    choose(3, 9, 9, true, true);
    EXPECT_EQ(gs().intro_mirror[0], 0);
    EXPECT_EQ(gs().intro_mirror[1], 1);
    EXPECT_EQ(gs().player_work[0].intro_no, int16_t(intro_record[intro_table_normal[9][9][3]].seq));
    EXPECT_EQ(gs().player_work[1].intro_no, int16_t(intro_record[10].seq));
}

TEST_F(IntroSeqTest, SecondPlayerMirrorsThePlaceAndTakesTheOtherFacing) {
    PlayerWork& p1 = gs().player_work[0];
    PlayerWork& p2 = gs().player_work[1];
    p1.number = 0;
    p2.number = 1;
    intro_place(&p1, 9);
    intro_place(&p2, 5);
    EXPECT_EQ(p1.x >> 16, kCentre - 88);
    EXPECT_EQ(p1.y >> 16, 200);
    EXPECT_EQ(p1.facing, 1);
    EXPECT_EQ(p1.intro_no, 9);
    EXPECT_EQ(gs().intro_param[0], 16);
    EXPECT_EQ(p2.x >> 16, kCentre - 288);  // record 5 starts beyond the centre
    EXPECT_EQ(p2.facing, 1);               // (0 - 1) & 1
    EXPECT_EQ(gs().intro_flag[0], 1);      // record 5's partner flag goes to the opponent
    EXPECT_EQ(gs().intro_flag[1], 0);
    intro_place(&p2, 1);
    EXPECT_EQ(p2.x >> 16, kCentre + 88);
    EXPECT_EQ(p2.facing, 0);
}

TEST_F(IntroSeqTest, NumbersOutsideTheTablesAreBounded) {
    PlayerWork& p = gs().player_work[0];
    p.number = 0;
    intro_place(&p, 200);  // record 0
    EXPECT_EQ(p.intro_no, 0);
    EXPECT_EQ(p.x >> 16, kCentre - 88);
    // Characters and stages beyond the tables stand at the spot.
    for (const auto& c : std::vector<std::array<int16_t, 3>>{{25, 1, 5}, {1, -3, 5}, {1, 2, 40}}) {
        intro_place(&p, 3);
        choose(uint8_t(c[2]), c[0], c[1], false, false);
        EXPECT_EQ(p.intro_no, 0);
        EXPECT_EQ(p.x >> 16, kCentre - 88);
    }
    // A sequence number outside 0-41 ends the intro at once.
    for (int16_t n : {int16_t(42), int16_t(-1), int16_t(300)}) {
        gs().intro_progress = 0;
        p.intro_no = n;
        p.R_No[2] = 0;
        p.R_No[3] = 0;
        intro_seq_run(&p);
        EXPECT_EQ(p.R_No[2], 1);
        EXPECT_EQ(p.R_No[3], 0);
        EXPECT_EQ(gs().intro_progress, 1);
    }
}

TEST_F(IntroSeqTest, ResetClearsTheRoundsIntroBytes) {
    gs().intro_progress = 2;
    gs().intro_flag[0] = gs().intro_signal[1] = gs().intro_cue[0] = gs().intro_arrived[1] =
        gs().intro_wait[0] = 1;
    gs().bg_intro_active = gs().bg_shared_camera = 1;
    intro_reset();
    EXPECT_EQ(gs().intro_progress, 0);
    EXPECT_EQ(gs().intro_flag[0] | gs().intro_signal[1] | gs().intro_cue[0] |
                  gs().intro_arrived[1] | gs().intro_wait[0],
              0);
    EXPECT_EQ(gs().bg_intro_active | gs().bg_shared_camera, 0);
    EXPECT_EQ(gs().intro_centre_x, kCentre);
}

// ---- Whole intros -------------------------------------------------------------------------------

// The battle frame with the effect layers, as the game task runs them.
void introBattleTask(TaskSlot*) {
    ++gs().frame_counter;
    battle_players_frame();
    layer6_and_players_draw();
    for (int16_t l = 0; l < 6; ++l) effect_layer_run(l);
    hit_check_run();
    file_queue_step();
}

// The fall that pauses (record 29, sequence 26) stands in its first column for 20 counted frames
// and starts its fall onto the spot on the 20th, where the count reaches 0; until then it stays at
// its start, 512 + 168 = 680 and height 80.
TEST_F(IntroSeqTest, TheFallThatPausesStartsOnItsTwentiethCountedFrame) {
    PlayerWork& pw = gs().player_work[0];
    pw.number = 0;
    pw.char_id = 7;
    gs().player_work[1].char_id = 16;
    intro_place(&pw, 29);
    ASSERT_EQ(pw.intro_no, 26);
    pw.R_No[3] = 0;
    intro_seq_run(&pw);  // its first frame: the column and the count
    ASSERT_EQ(pw.R_No[3], 1);
    for (int n = 1; n < 20; ++n) {
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 1) << "counted frame " << n;
        ASSERT_EQ(pw.x >> 16, 680) << "counted frame " << n;
        ASSERT_EQ(pw.y >> 16, 80) << "counted frame " << n;
    }
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 2);
    EXPECT_EQ(gs().intro_signal[0], 0);
}

class IntroRound : public IntroSeqTest {
protected:
    void SetUp() override {
        IntroSeqTest::SetUp();
        gs().fighter_hooks.category[0] = [](PlayerWork* pw) { free_category(*pw); };
        effect_pool_init();
        gs().bg_half_width = 192;
        gs().bg_layer_set[1].scroll_x = gs().bg_layer_set[1].cam_x = gs().bg_layer_set[1].pos_x =
            kCentre << 16;
        boot(introBattleTask);
    }
    void TearDown() override {
        effect_free_all();
        IntroSeqTest::TearDown();
    }
    struct Outcome {
        uint32_t frames = 0;
        bool ready = false;
        std::set<int16_t> effects;  // numbers of the effects seen during the intro
        std::vector<uint64_t> hashes;
        int16_t seq[2] = {-1, -1};  // the sequences chosen
    };
    // A round start from the same state each time: fighters, pool, random streams and frame count.
    Outcome play(uint8_t stage, uint8_t c1, uint8_t c2, bool human, uint32_t limit = 900) {
        const FighterHooks hooks = gs().fighter_hooks;
        resetFighters();
        gs().fighter_hooks = hooks;
        gs().fighter_hooks.category[0] = [](PlayerWork* pw) { free_category(*pw); };
        effect_free_all();
        gs().random_index_64 = gs().random_index_128 = gs().random_index_64b = 0;
        gs().frame_counter = 0;
        gs().bg_stage = stage;
        gs().bg_no = stage;
        setChars(c1, c2, human, human);
        gs().round_start_kind = 1;
        gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
        intro_reset();
        Outcome o;
        for (; o.frames < limit && gs().pl_phase != 1; ++o.frames) {
            step();
            // From the intros' start on (the files may already be in from an earlier round).
            if (gs().player_work[0].R_No[0] >= 2 && gs().player_work[1].R_No[0] >= 2)
                o.hashes.push_back(stateHash());
            for (int s = 0; s < 2; ++s)
                if (gs().player_work[s].R_No[0] == 2 && o.seq[s] < 0)
                    o.seq[s] = gs().player_work[s].intro_no;
            for (int16_t i = 0; i < kEffectRecords; ++i)
                if (gs().effect_pool[i].active) o.effects.insert(gs().effect_pool[i].number);
        }
        o.ready = gs().pl_phase == 1;
        return o;
    }
    // Both fighters' data in (a whole round start of characters 1 and 2), then the round's intro
    // bytes cleared, for sequences run one call at a time.
    void loaded() {
        ASSERT_TRUE(play(5, 1, 2, true).ready);
        intro_reset();
        effect_free_all();
    }
};

struct RoundCase {
    const char* name;
    uint8_t stage, c1, c2;
    bool human;
    int16_t x1, x2;  // where each stands at the end, from the centre (kAny: anywhere)
    uint16_t progress;
    int16_t effect;  // an effect the intro shows (-1 none)
};
constexpr int16_t kAny = -9999;

TEST_F(IntroRound, EachPairsIntroPlaysAndEndsWithBothReady) {
    const RoundCase cases[] = {
        {"random poses", 5, 1, 2, true, -120, 88, 2, -1},
        {"from afar against a runner", 0, 0, 3, true, -88, 88, 2, -1},
        {"the car drives a fighter in", 4, 4, 1, true, -88, 120, 2, 0x7d},
        {"a leap and a fall with the edge creature", 9, 9, 5, true, -88, 88, 2, 0x2e},
        {"bystanders cross", 3, 17, 7, true, kAny, 88, 2, 0xdc},
        {"the companion walks off", 7, 1, 6, true, -88, 88, 2, 0xdd},
        {"the last stage places no one", 20, 2, 3, true, -96, 96, 0, -1},
        {"a slide from beyond the centre", 5, 10, 10, true, -88, 88, 2, -1},
        {"rush figures around the opponent", 2, 5, 18, true, -88, 88, 2, 0xe3},
        // The fighter brought by the car passes low over the waiting one on its way: their bodies
        // touch for a frame and push it one pixel aside.
        {"a car waited for", 16, 16, 4, true, -111, 88, 2, 0x7e},
        {"a fall that pauses", 6, 7, 16, true, -88, 88, 2, 0x56},
        {"the motorbike", 7, 4, 4, false, -88, 88, 2, 0xe1},
        // The partner scene waits for a signal the opponent's own stage intro never gives: it
        // ends with the opponent's intro.
        {"the partner scene on the opponent's stage", 12, 19, 12, true, kAny, kAny, 2, -1},
    };
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = play(c.stage, c.c1, c.c2, c.human);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        ASSERT_TRUE(o.ready) << "after " << o.frames << " frames";
        EXPECT_EQ(gs().intro_progress, c.progress);
        if (c.progress) {
            EXPECT_GT(o.frames, 20u)
                << "sequences " << o.seq[0] << " and " << o.seq[1] << ", characters "
                << gs().player_work[0].char_id << " and " << gs().player_work[1].char_id
                << ", variant " << int(gs().bg_stage_variant) << ", stage "
                << int(gs().bg_stage);  // played over frames
        }
        for (int s = 0; s < 2; ++s) {
            const PlayerWork& p = gs().player_work[s];
            EXPECT_EQ(p.R_No[0], 4) << "player " << s;
            EXPECT_EQ(p.R_No[1], 0) << "player " << s;
            EXPECT_EQ(p.y, 0) << "player " << s;
            EXPECT_EQ(p.disp_mode, 1) << "player " << s;
            const int16_t want = s ? c.x2 : c.x1;
            if (want != kAny) {
                EXPECT_EQ(px(s) - kCentre, want) << "player " << s;
            }
        }
        if (c.effect >= 0) {
            EXPECT_TRUE(o.effects.count(c.effect)) << "effect " << c.effect;
        }
        effect_free_all();
    }
}

TEST_F(IntroRound, TheSameRoundStartPlaysAlikeTwice) {
    const Outcome a = play(4, 4, 1, true);
    const Outcome b = play(4, 4, 1, true);
    ASSERT_TRUE(a.ready);
    EXPECT_GT(a.hashes.size(), 60u);
    EXPECT_EQ(a.hashes, b.hashes);
    // Another pair plays another intro.
    const Outcome c = play(5, 1, 2, true);
    EXPECT_NE(a.hashes, c.hashes);
}

TEST_F(IntroRound, NoFighterLeavesItsIntroBeforeItsSequenceEnds) {
    // The car's fighter stays hidden until the car's cue and only then falls onto its spot.
    gs().bg_stage = gs().bg_no = 4;
    setChars(4, 1, true, true);
    gs().round_start_kind = 1;
    gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
    intro_reset();
    bool hidden_before_cue = false, seen_cue = false;
    for (uint32_t i = 0; i < 900 && gs().pl_phase != 1; ++i) {
        step();
        const PlayerWork& p = gs().player_work[0];
        if (p.R_No[0] == 2 && p.intro_no == 6 && !gs().intro_cue[0] && p.R_No[3] == 1)
            hidden_before_cue = p.disp_mode == 0;
        if (gs().intro_cue[0]) seen_cue = true;
        if (!seen_cue) {
            EXPECT_NE(p.R_No[0], 3) << "frame " << i;
        }
    }
    EXPECT_TRUE(hidden_before_cue);
    EXPECT_TRUE(seen_cue);
    EXPECT_EQ(gs().pl_phase, 1);
}

TEST_F(IntroRound, ReactionWaitsForTheCueThenPlaysOnceToItsEnd) {
    ASSERT_TRUE(play(5, 1, 2, true).ready);
    PlayerWork& p = gs().player_work[0];
    p.anim_book.anim_var[0] = 0;
    const int16_t row = p.anim_row, col = p.anim_col;
    intro_react(&p);
    EXPECT_EQ(gs().intro_react_step[0], 0);
    EXPECT_EQ(p.anim_row, row);
    EXPECT_EQ(p.anim_col, col);
    p.anim_book.anim_var[0] = 1;
    intro_react(&p);
    EXPECT_EQ(gs().intro_react_step[0], 1);
    EXPECT_EQ(p.anim_row, 1);
    EXPECT_EQ(p.anim_col, 60);
    EXPECT_EQ(p.y >> 16, -6);
    uint32_t n = 0;
    for (; n < 400 && gs().intro_react_step[0] == 1; ++n) intro_react(&p);
    EXPECT_EQ(gs().intro_react_step[0], 2);
    EXPECT_GT(n, 1u);
}

// The fighters' ready phase reaches the reaction while the intro holds, and the free actions
// otherwise.
TEST_F(IntroRound, TheReadyPhaseRunsTheReactionWhileTheIntroHolds) {
    ASSERT_TRUE(play(5, 1, 2, true).ready);
    PlayerWork& p = gs().player_work[0];
    const int16_t ready[4] = {3, 0, 1, 0};
    std::memcpy(p.R_No, ready, sizeof ready);
    p.anim_book.anim_var[0] = 1;
    gs().intro_react_step[0] = 0;
    gs().intro_hold = 1;
    player_control(&p, 0);
    gs().intro_hold = 0;
    EXPECT_EQ(gs().intro_react_step[0], 1);
    EXPECT_EQ(p.anim_row, 1);
    EXPECT_EQ(p.anim_col, 60);
    EXPECT_EQ(p.y >> 16, -6);

    std::memcpy(p.R_No, ready, sizeof ready);
    player_control(&p, 0);
    EXPECT_EQ(gs().intro_react_step[0], 1);  // the stand action ran, not the reaction
    EXPECT_EQ(p.anim_row, 0);
    EXPECT_EQ(p.anim_col, 0);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// The counted intros: a count that starts with the sequence's first frame and ends it on the
// frame it goes below 0, that is one frame after it has counted its whole length. Sequence 11
// (record 12) counts 80 and leaves its step at 1, sequence 41 (record 53) counts 120.
TEST_F(IntroRound, CountedSequencesEndOnTheFrameTheirCountGoesBelowZero) {
    loaded();
    struct Case {
        uint32_t record;
        int16_t seq;
        uint32_t last;  // the call that ends it: the first frame, then count + 1 more
        int16_t step_after;
    };
    for (const Case c : {Case{12, 11, 82, 1}, Case{53, 41, 122, 0}}) {
        SCOPED_TRACE(testing::Message() << "record " << c.record);
        PlayerWork& pw = gs().player_work[0];
        pw.number = 0;
        gs().player_work[1].number = 1;
        intro_reset();
        intro_place(&pw, c.record);
        ASSERT_EQ(pw.intro_no, c.seq);
        pw.R_No[2] = pw.R_No[3] = 0;
        for (uint32_t n = 1; n < c.last; ++n) {
            intro_seq_run(&pw);
            ASSERT_EQ(pw.R_No[2], 0) << "call " << n;
            ASSERT_EQ(gs().intro_progress, 0) << "call " << n;
        }
        intro_seq_run(&pw);
        EXPECT_EQ(pw.R_No[2], 1);
        EXPECT_EQ(pw.R_No[3], c.step_after);
        EXPECT_EQ(gs().intro_progress, 1);
        effect_free_all();
    }
}

// The slide from beyond the centre (record 5, sequence 5): it stands at its start, 288 past the
// centre, while a count of 28 runs out (the first frame and 29 more), then brakes toward 96
// short of the centre in 27 frames and takes its spot, 88 short, on the 27th.
TEST_F(IntroRound, TheSlideWaitsItsCountThenBrakesTowardItsMark) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    pw.number = 0;
    gs().player_work[1].number = 1;
    intro_place(&pw, 5);
    ASSERT_EQ(pw.intro_no, 5);
    pw.R_No[2] = pw.R_No[3] = 0;
    for (uint32_t n = 1; n <= 30; ++n) {
        intro_seq_run(&pw);
        ASSERT_EQ(px(0), kCentre + 288) << "call " << n;  // the move starts after this call
        ASSERT_EQ(pw.R_No[3], n < 30 ? 1 : 2) << "call " << n;
    }
    for (uint32_t n = 1; n < 27; ++n) {
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 2) << "moving frame " << n;
    }
    // Braking: the last frame before the end leaves it well under a pixel from its mark.
    EXPECT_NEAR(px(0), kCentre - 96, 1);
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 3);
    EXPECT_EQ(px(0), kCentre - 88);
    EXPECT_EQ(pw.y, 0);
    EXPECT_EQ(pw.vx, 0);
}

// The walk of sequence 29 (record 40, variants 0 and 1): from 256 short of the centre at one
// pixel a frame it reaches its spot, 88 short, after exactly 168 frames and ends its intro on that
// frame, not one later.
TEST_F(IntroRound, TheWalkerEndsOnTheFrameItReachesItsSpot) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    pw.number = 0;
    gs().player_work[1].number = 1;
    intro_place(&pw, 40);
    ASSERT_EQ(pw.intro_no, 29);
    pw.R_No[2] = pw.R_No[3] = 0;
    intro_seq_run(&pw);  // the first frame draws the variant
    ASSERT_EQ(pw.R_No[3], 1);
    pw.anim_book.anim_var[2] = 0;  // the walk
    pw.anim_book.anim_var[1] = 1;  // the script's go
    intro_seq_run(&pw);
    ASSERT_EQ(pw.R_No[3], 4);
    ASSERT_EQ(px(0), kCentre - 256);
    for (uint32_t n = 1; n < 168; ++n) {
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[2], 0) << "frame " << n;
        ASSERT_EQ(px(0), kCentre - 256 + int32_t(n)) << "frame " << n;
    }
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[2], 1);
    EXPECT_EQ(px(0), kCentre - 88);
    EXPECT_EQ(gs().intro_progress, 1);
    effect_free_all();
}

// The hop of sequence 7 gives way to the pose of sequence 1 (column 17) when the opponent is
// character 12 on stage 12; its own character does not count.
TEST_F(IntroRound, TheHopGivesWayOnlyToCharacter12AsTheOpponentOnItsStage) {
    loaded();
    struct Case {
        int16_t own, opp;
        int16_t seq_after, step_after, column;
    };
    gs().bg_stage = 12;
    for (const Case c : {Case{3, 12, 1, 3, 17}, Case{12, 3, 7, 1, 8}}) {
        SCOPED_TRACE(testing::Message() << "own " << c.own << " against " << c.opp);
        PlayerWork& pw = gs().player_work[0];
        pw.number = 0;
        gs().player_work[1].number = 1;
        gs().player_work[1].char_id = c.opp;
        pw.char_id = c.own;
        intro_place(&pw, 7);
        ASSERT_EQ(pw.intro_no, 7);
        pw.R_No[2] = pw.R_No[3] = 0;
        intro_seq_run(&pw);
        EXPECT_EQ(pw.intro_no, c.seq_after);
        EXPECT_EQ(pw.R_No[3], c.step_after);
        EXPECT_EQ(pw.anim_row, kIntroRow);
        EXPECT_EQ(pw.anim_col, c.column);
        effect_free_all();
    }
}

// The walk-in of sequence 10 (record 10) at 1.5 pixels a frame from 216 short of the centre: the
// 86th step is the first at or past the spot (128 away); there it takes the spot and counts its
// ready signal while its arrival pose still plays.
TEST_F(IntroRound, TheWalkInCountsItsSignalOnArrival) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    pw.number = 0;
    gs().player_work[1].number = 1;
    intro_place(&pw, 10);
    ASSERT_EQ(pw.intro_no, 10);
    pw.R_No[2] = pw.R_No[3] = 0;
    intro_seq_run(&pw);  // the first frame starts the walk
    for (uint32_t n = 1; n < 86; ++n) {
        intro_seq_run(&pw);
        ASSERT_LT(px(0), kCentre - 88) << "step " << n;
        ASSERT_EQ(gs().intro_progress, 0) << "step " << n;
    }
    intro_seq_run(&pw);
    EXPECT_EQ(px(0), kCentre - 88);
    EXPECT_EQ(gs().intro_progress, 1);
    EXPECT_EQ(pw.R_No[2], 0);  // the pose plays on
    EXPECT_EQ(pw.R_No[3], 2);
    EXPECT_EQ(pw.anim_col, 20);
}

// The partner scene of sequence 14 (record 15) against character 12 on stage 12 waits in column
// 60 for the opponent's signal: signal 1 cuts to the stand (row 0 column 0) and ends the intro
// there with its step left at 1 and its ready signal counted; signal 2 plays the scene on.
TEST_F(IntroRound, ThePartnerSceneEndsOrPlaysOnByTheOpponentsSignal) {
    loaded();
    struct Case {
        uint8_t signal;
        int16_t done, step_after, row;
        uint16_t progress;
    };
    gs().bg_stage = 12;
    for (const Case c : {Case{1, 1, 1, 0, 1}, Case{2, 0, 2, kIntroRow, 0}}) {
        SCOPED_TRACE(testing::Message() << "signal " << int(c.signal));
        intro_reset();
        PlayerWork& pw = gs().player_work[0];
        PlayerWork& opp = gs().player_work[1];
        pw.number = 0;
        opp.number = 1;
        opp.char_id = 12;
        opp.R_No[0] = 1;  // the opponent not yet in its intro
        intro_place(&pw, 15);
        ASSERT_EQ(pw.intro_no, 14);
        pw.R_No[2] = pw.R_No[3] = 0;
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 1);
        ASSERT_EQ(pw.anim_col, 60);
        intro_seq_run(&pw);  // no signal yet: it waits
        ASSERT_EQ(pw.R_No[3], 1);
        ASSERT_EQ(pw.R_No[2], 0);
        gs().intro_signal[1] = c.signal;
        intro_seq_run(&pw);
        EXPECT_EQ(pw.R_No[2], c.done);
        EXPECT_EQ(pw.R_No[3], c.step_after);
        EXPECT_EQ(pw.anim_row, c.row);
        EXPECT_EQ(gs().intro_progress, c.progress);
    }
}

// Sequence 19 (no record names it; it is set by hand here): 130 frames small and far off at (629, 340), then, on the frame the
// count runs out, full size, the first player turned to face the centre, and a 32-frame move onto
// its spot that starts from rest on both axes; on landing it clears the opponent's intro flag
// (and not its own).
TEST_F(IntroRound, TheFighterFromAfarComesInAcceleratingAndClearsTheOpponentsFlag) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    pw.number = 0;
    gs().player_work[1].number = 1;
    intro_place(&pw, 0);
    pw.intro_no = 19;
    pw.R_No[2] = pw.R_No[3] = 0;
    for (uint32_t n = 1; n <= 130; ++n) {
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 1) << "call " << n;
        ASSERT_EQ(px(0), 629) << "call " << n;
        ASSERT_EQ(pw.y >> 16, 340) << "call " << n;
        ASSERT_EQ(pw.facing, 0) << "call " << n;
    }
    intro_seq_run(&pw);
    ASSERT_EQ(pw.R_No[3], 2);
    EXPECT_EQ(pw.facing, 1);
    EXPECT_EQ(pw.zoom_on, 0);
    gs().intro_flag[0] = gs().intro_flag[1] = 1;
    for (uint32_t n = 1; n <= 16; ++n) intro_seq_run(&pw);
    // Half the time from rest covers a quarter of the way: 629 - 205 / 4 = 577.75, where a
    // steady move would stand near 526.
    EXPECT_GT(px(0), 565);
    EXPECT_LT(px(0), 590);
    EXPECT_GT(pw.y >> 16, 340 * 3 / 4 - 15);
    for (uint32_t n = 17; n < 32; ++n) {
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 2) << "moving frame " << n;
    }
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 3);
    EXPECT_EQ(px(0), kCentre - 88);
    EXPECT_EQ(pw.y, 0);
    EXPECT_EQ(gs().intro_flag[1], 0);
    EXPECT_EQ(gs().intro_flag[0], 1);
    effect_free_all();
}

// Sequence 28 (record 31) waits on its opponent: it clears the opponent's wait byte (not its own)
// and stands until that byte is raised; later, at its midway cue, it waits while the opponent's
// intro is still in its first three steps, then counts 20 frames.
TEST_F(IntroRound, TheAwaitingSequenceFollowsTheOpponentsBytes) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    PlayerWork& opp = gs().player_work[1];
    pw.number = 0;
    opp.number = 1;
    intro_place(&pw, 31);
    ASSERT_EQ(pw.intro_no, 28);
    pw.R_No[2] = pw.R_No[3] = 0;
    gs().intro_wait[0] = gs().intro_wait[1] = 1;
    intro_seq_run(&pw);
    EXPECT_EQ(gs().intro_wait[1], 0);
    EXPECT_EQ(gs().intro_wait[0], 1);
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 1);  // its own byte does not let it go
    gs().intro_wait[1] = 1;
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 2);
    // The wait on the opponent's step.
    pw.R_No[3] = 3;
    opp.R_No[2] = 0;
    opp.R_No[3] = 2;
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 3);
    opp.R_No[3] = 3;
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 4);
    for (uint32_t n = 1; n < 20; ++n) {
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 4) << "counted frame " << n;
    }
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 5);
    effect_free_all();
}

// Sequence 36 (record 48) stands until the opponent's script variable 0 reaches 3, then takes
// the opponent's default priority and counts 16 frames before it moves.
TEST_F(IntroRound, TheNeighbourWaitsForTheOpponentsCue) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    PlayerWork& opp = gs().player_work[1];
    pw.number = 0;
    opp.number = 1;
    intro_place(&pw, 48);
    ASSERT_EQ(pw.intro_no, 36);
    pw.R_No[2] = pw.R_No[3] = 0;
    opp.anim_book.anim_var[0] = 0;
    opp.def_prio = 77;
    intro_seq_run(&pw);
    ASSERT_EQ(pw.R_No[3], 1);
    for (const int16_t cue : {int16_t(0), int16_t(1), int16_t(2)}) {
        opp.anim_book.anim_var[0] = cue;
        intro_seq_run(&pw);
        EXPECT_EQ(pw.R_No[3], 1) << "cue " << cue;
    }
    opp.anim_book.anim_var[0] = 3;
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 2);
    EXPECT_EQ(pw.prio, 77);
    for (uint32_t n = 1; n < 16; ++n) {
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 2) << "counted frame " << n;
    }
    intro_seq_run(&pw);
    EXPECT_EQ(pw.R_No[3], 3);
    opp.anim_book.anim_var[0] = 0;
    effect_free_all();
}

// Sequence 21 (record 20) draws r = random & 7: 6 and 7 place it by record 24 (sequence 20,
// 256 past the centre) in column 14, the others play column r + 8 on the standing spot. Every
// place of the draws' table is tried, so both kinds of draw come up.
TEST_F(IntroRound, TheRandomPoseSometimesStepsAside) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    pw.number = 0;
    gs().player_work[1].number = 1;
    const uint16_t index = gs().random_index_64;
    for (uint16_t start = 0; start < 64; ++start) {
        const uint8_t r = random_table_64[(start + 1) & 63] & 7;
        SCOPED_TRACE(testing::Message() << "draw " << int(r));
        intro_place(&pw, 20);
        ASSERT_EQ(pw.intro_no, 21);
        pw.R_No[2] = pw.R_No[3] = 0;
        gs().random_index_64 = start;
        intro_seq_run(&pw);
        EXPECT_EQ(pw.R_No[3], 1);
        EXPECT_EQ(pw.anim_row, kIntroRow);
        if (r >= 6) {
            EXPECT_EQ(pw.intro_no, 20);
            EXPECT_EQ(px(0), kCentre + 256);
            EXPECT_EQ(pw.anim_col, 14);
        } else {
            EXPECT_EQ(pw.intro_no, 21);
            EXPECT_EQ(px(0), kCentre - 88);
            EXPECT_EQ(pw.anim_col, r + 8);
        }
    }
    gs().random_index_64 = index;
}

// Sequence 1 with its intro flag set plays the partner scene: its random pose runs on, and at the
// pose's midway cue (event 9) it turns to the record's column only once the flag has been
// cleared; while the flag stays set the cue passes and it keeps to the scene.
TEST_F(IntroRound, ThePartnerSceneTurnsToTheRecordsColumnAtTheCueOnlyWithoutTheFlag) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    pw.number = 0;
    gs().player_work[1].number = 1;
    int32_t cueCall = -1;  // the call that meets the cue, from the scene kept to its end
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "flag cleared before the cue" : "flag kept");
        intro_reset();
        intro_place(&pw, 0);
        pw.intro_no = 1;
        pw.R_No[2] = pw.R_No[3] = 0;
        gs().intro_flag[0] = 1;
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 1);
        const int16_t pose = pw.anim_col;
        ASSERT_LT(pose, 4);
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 2) << "the flag holds it in the partner scene";
        if (cleared) gs().intro_flag[0] = 0;
        bool cue = false;
        for (int32_t n = 0; n < 60 && pw.R_No[3] == 2; ++n) {
            intro_seq_run(&pw);
            if (pw.R_No[3] == 2) {
                ASSERT_EQ(pw.anim_col, pose) << "call " << n;
                if (pw.frame.anim_event == 9 && !cue) cueCall = n;
                cue |= pw.frame.anim_event == 9;
            } else {
                cue = true;
                EXPECT_TRUE(cleared) << "left the scene at call " << n;
                EXPECT_EQ(n, cueCall) << "the turn comes with the cue";
            }
        }
        EXPECT_TRUE(cue) << "the pose passed its cue";
        if (cleared) {
            EXPECT_EQ(pw.R_No[3], 3);
            EXPECT_EQ(pw.anim_row, kIntroRow);
            EXPECT_EQ(pw.anim_col, gs().intro_param[0] + 8);
        } else {
            EXPECT_EQ(pw.R_No[3], 2);
            EXPECT_EQ(pw.anim_col, pose);
        }
    }
    gs().intro_flag[0] = 0;
}

// Sequence 33 drops from height 80 in column 12, falling at 0.5 a frame, onto its spot in 42
// frames without touching the visible byte; on landing it stands on the floor at frame 2 of
// column 12 and counts its ready signal. Against character 7 it brings effect 0xdc.
TEST_F(IntroRound, TheDropLandsOnItsSpotAtTheSecondFrameOfItsColumn) {
    loaded();
    PlayerWork& pw = gs().player_work[0];
    PlayerWork& opp = gs().player_work[1];
    pw.number = 0;
    opp.number = 1;
    const auto companions = [] {
        int32_t n = 0;
        for (int16_t i = 0; i < kEffectRecords; ++i)
            n += gs().effect_pool[i].active && gs().effect_pool[i].number == 0xdc;
        return n;
    };
    for (const uint8_t opponent : {uint8_t(2), uint8_t(7)}) {
        SCOPED_TRACE(testing::Message() << "against character " << int(opponent));
        effect_free_all();
        intro_reset();
        opp.char_id = opponent;
        intro_place(&pw, 0);
        pw.intro_no = 33;
        pw.R_No[2] = pw.R_No[3] = 0;
        pw.disp_mode = 0;
        intro_seq_run(&pw);
        ASSERT_EQ(pw.R_No[3], 1);
        EXPECT_EQ(pw.y >> 16, 80);
        EXPECT_EQ(pw.anim_row, kIntroRow);
        EXPECT_EQ(pw.anim_col, 12);
        EXPECT_EQ(pw.ay, -0x8000);
        EXPECT_EQ(companions(), opponent == 7 ? 1 : 0);
        int32_t calls = 0;
        while (pw.R_No[3] == 1 && calls < 100) {
            intro_seq_run(&pw);
            ++calls;
        }
        EXPECT_EQ(calls, 42);
        EXPECT_EQ(pw.R_No[3], 3);
        EXPECT_EQ(px(0), kCentre - 88);
        EXPECT_EQ(pw.y, 0);
        EXPECT_EQ(gs().intro_progress, 1);
        EXPECT_EQ(pw.disp_mode, 0) << "the visible byte is left alone";
        // The landing pose is the column's second frame, not its first.
        PlayerWork second = pw, first = pw;
        anim_set_frame(&second, kIntroRow, 12, 2, 0);
        anim_set_frame(&first, kIntroRow, 12, 1, 0);
        ASSERT_NE(first.frame.sprite, second.frame.sprite);
        EXPECT_EQ(pw.frame.sprite, second.frame.sprite);
        EXPECT_EQ(pw.anim_col, 12);
    }
    effect_free_all();
}

// Sequence 38 (record 37) plays column 19 for the first player and column 20 for the second.
TEST_F(IntroRound, TheSideDecidesTheColumnOfSequence38) {
    loaded();
    for (int16_t s = 0; s < 2; ++s) {
        PlayerWork& pw = gs().player_work[s];
        pw.number = s;
        gs().player_work[s ^ 1].number = int16_t(s ^ 1);
        intro_place(&pw, 37);
        ASSERT_EQ(pw.intro_no, 38);
        pw.R_No[2] = pw.R_No[3] = 0;
        intro_seq_run(&pw);
        EXPECT_EQ(pw.anim_row, kIntroRow) << "player " << s;
        EXPECT_EQ(pw.anim_col, s ? 20 : 19) << "player " << s;
    }
}

}  // namespace
