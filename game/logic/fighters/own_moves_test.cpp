// The characters' own special routines in the fight: each starts through its attack number and
// runs its step machine on the animation events; the recovery heals up to the maximum, the rush
// loops between its phases, the homing leap aims twice, the self-hit enters its reaction, and the
// effects the routines name are spawned. Empty slots leave the player as it is.
#include "game/logic/fighters/own_moves.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_script_data.h"

namespace {

using namespace fighter_test;

constexpr uint32_t kOmNoAutoDefence = 0xc0;
constexpr int16_t kOmColumns = 96;
constexpr int16_t kOmSavedColumn = 40;   // where the saved alternate animation leads
constexpr uint16_t kOmStepSprite = 200;  // row 8, column 13: one sprite per frame from here

// Movement rows of the tests (x speed, x acc, x stop, y speed, y acc, y stop in 1/256 pixel):
// 0-7 on the ground at n + 1 pixels a frame, 8-15 hops (2 pixels forward, 8 up, gravity 0.5),
// 16 gravity 0.375 alone.
std::vector<uint8_t> omMoveRows() {
    std::vector<uint8_t> out(64 * 12, 0);
    auto put = [&out](int row, int word, int16_t v) {
        datagen::dataPut16(out, size_t(row * 12 + word * 2), uint16_t(v));
    };
    for (int n = 0; n < 8; ++n) put(n, 0, int16_t(256 * (n + 1)));
    for (int n = 8; n < 16; ++n) {
        put(n, 0, 512);
        put(n, 3, 8 * 256);
        put(n, 4, -128);
    }
    put(16, 4, -96);
    return out;
}

// Animations of the tests: every column of rows 0-9 one frame held for 255 frames (so that only
// the events a test sets arrive), row 8 column 13 a run of one-frame entries.
std::vector<uint8_t> omAnims() {
    datagen::AnimFrameSpec held;
    held.wait = 255;
    held.sprite = 1;
    datagen::AnimScript hold;
    hold.entries.push_back(datagen::animFrame(held));
    std::vector<std::vector<datagen::AnimScript>> rows(
        10, std::vector<datagen::AnimScript>(kOmColumns, hold));
    datagen::AnimScript run;
    for (uint16_t i = 0; i < 60; ++i) {
        datagen::AnimFrameSpec f;
        f.wait = 1;
        f.sprite = uint16_t(kOmStepSprite + i);
        run.entries.push_back(datagen::animFrame(f));
    }
    rows[8][13] = run;
    return datagen::animDataFile(rows);
}

class OwnMoves : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        gs().fighter_hooks = mHooks;
        hit_check_link();
        damage_react_link();
        for (uint8_t& b : gs().own_recovery_healed) b = 0;
        for (uint8_t& b : gs().own_gauge_display) b = 0;
    }
    void TearDown() override {
        LinkedFighterRig::TearDown();
        anim_regions_clear();  // the test data blocks go with the test
    }
    // Character c (1P) against `opp`, 1P facing right 120 pixels left of 2P, the test data given.
    void begin(uint8_t c, uint8_t opp = 0) {
        setChars(c, opp, true, true);
        gs().side_rules_a[0] = gs().side_rules_a[1] = kOmNoAutoDefence;
        ASSERT_TRUE(runToFight());
        run(2);
        mMoveRows = omMoveRows();
        mAnimFile = omAnims();
        anim_region_add(mMoveRows.data(), mMoveRows.size());
        anim_region_add(mAnimFile.data(), mAnimFile.size());
        PlayerWork& a = pw();
        a.tables[kTabVelRows] = mMoveRows.data();
        for (uint32_t r = 0; r < kAnimRows; ++r) mTables[r] = a.tables[r];
        ASSERT_TRUE(anim_file_install(&a, mAnimFile.data(), uint32_t(mAnimFile.size())));
        anim_set(&a, 0, 0);
        place(120);
    }
    // Starts move `move` of the player with data row `words` through the attack start.
    void start(int16_t move, std::vector<int16_t> words) {
        mRow = words;
        mRow.resize(3);
        PlayerWork& a = pw();
        a.move_row_ptr = mRow.data();
        a.anim_book.anim_slot[0].pos = {5, kOmSavedColumn, 0};
        attack_start(&a, move);
    }
    // One frame with animation event e shown.
    void frame(uint8_t e = 0) {
        pw().frame.anim_event = e;
        step();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
    // The character's own animations back (for what follows the move).
    void ownAnims() {
        for (uint32_t r = 0; r < kAnimRows; ++r) pw().tables[r] = mTables[r];
    }
    static PlayerWork& pw() { return gs().player_work[0]; }
    static PlayerWork& opp() { return gs().player_work[1]; }

    std::vector<uint8_t> mMoveRows, mAnimFile;
    std::vector<int16_t> mRow;
    const uint8_t* mTables[kAnimRows] = {};
};

// ---- The step machines -------------------------------------------------------------------------

struct OmEvent {
    uint8_t event;  // shown on the first of the frames
    int frames;
    int16_t step;  // R_No[3] after them
};
struct OmCase {
    uint8_t chr;
    int16_t move;
    int16_t words[3];
    std::vector<OmEvent> events;
};

const OmCase kOmCases[] = {
    {0, 17, {16, 10, 8}, {{0, 1, 1}, {20, 1, 2}, {0, 60, 3}}},
    {0, 22, {0, 10, 0}, {{0, 1, 1}, {20, 1, 2}, {30, 1, 3}, {20, 1, 4}, {0, 60, 5}}},
    {1, 24, {12, 10, 8}, {{0, 1, 1}, {30, 1, 1}, {20, 1, 2}, {0, 60, 3}}},
    {2, 21, {0, 10, 0}, {{0, 1, 1}, {20, 3, 1}}},
    {6,
     24,
     {0, 10, 8},
     {{0, 1, 1},
      {20, 1, 1},
      {60, 1, 4},
      {20, 1, 4},
      {50, 1, 1},
      {70, 1, 4},
      {40, 1, 4},
      {71, 1, 1},
      {30, 1, 2},
      {0, 60, 3}}},
    {6, 25, {0, 10, 8}, {{0, 1, 1}, {60, 1, 4}, {30, 1, 2}, {0, 60, 3}}},
    {7, 17, {8, 10, 8}, {{0, 1, 1}, {20, 1, 1}, {21, 1, 1}, {30, 1, 2}, {1, 5, 2}, {0, 60, 4}}},
    {7, 21, {8, 10, 10}, {{0, 1, 1}, {88, 1, 1}, {20, 3, 2}, {30, 1, 2}, {0, 60, 3}}},
    {7, 22, {8, 10, 8}, {{0, 1, 1}, {30, 1, 1}, {20, 1, 2}, {30, 1, 2}, {0, 60, 3}}},
    {7, 23, {8, 10, 8}, {{0, 1, 1}, {30, 1, 1}, {20, 1, 2}, {0, 60, 3}}},
    {7, 24, {9, 10, 8}, {{0, 1, 1}, {20, 1, 1}, {30, 1, 1}, {0, 60, 2}}},
    {8, 21, {0, 10, 0}, {{0, 1, 1}, {20, 1, 1}, {0, 3, 1}}},
    {9, 25, {16, 10, 8}, {{0, 1, 1}, {20, 1, 2}, {1, 1, 1}, {20, 1, 2}, {1, 1, 2}, {0, 60, 3}}},
    {9,
     26,
     {8, 10, 0},
     {{0, 1, 1}, {20, 1, 1}, {1, 1, 2}, {0, 3, 2}, {1, 1, 1}, {1, 1, 2}, {0, 60, 3}}},
    {9, 27, {0, 10, 0}, {{0, 1, 1}, {20, 5, 1}}},
    {9, 28, {8, 10, 0}, {{0, 1, 1}, {20, 1, 2}, {0, 60, 3}}},
    {10, 23, {8, 10, 0}, {{0, 1, 1}, {20, 1, 1}, {30, 1, 3}, {21, 1, 1}, {0, 2, 1}}},
    {13, 17, {16, 10, 8}, {{0, 1, 1}, {20, 1, 2}, {0, 60, 3}}},
    {14, 23, {0, 10, 0}, {{0, 1, 1}, {20, 1, 1}, {10, 1, 2}, {0, 2, 2}, {21, 1, 3}}},
    {14, 25, {8, 10, 0}, {{0, 1, 1}, {20, 1, 1}, {10, 1, 2}, {0, 60, 3}, {40, 1, 1}}},
    {14, 27, {8, 10, 9}, {{0, 1, 1}, {20, 1, 2}, {0, 60, 3}}},
    {16, 17, {8, 10, 0}, {{0, 1, 1}, {10, 1, 2}, {0, 3, 2}, {20, 1, 2}, {25, 1, 4}, {0, 120, 5}}},
    {16, 19, {0, 10, 0}, {{0, 1, 1}, {10, 1, 1}}},
    {18, 17, {8, 10, 9}, {{0, 1, 1}, {20, 1, 1}, {25, 1, 1}, {30, 1, 3}, {0, 60, 4}}},
    {18, 18, {0, 10, 0}, {{0, 1, 1}, {20, 1, 1}, {21, 1, 2}, {20, 1, 2}}},
    {18, 21, {16, 10, 8}, {{0, 1, 1}, {20, 1, 2}, {0, 60, 3}}},
    {18, 23, {8, 10, 9}, {{0, 1, 1}, {20, 1, 2}, {20, 1, 2}, {30, 1, 2}, {0, 60, 3}}},
    {18, 27, {0, 10, 0}, {{0, 1, 1}, {20, 1, 1}, {21, 1, 1}}},
    {19,
     17,
     {8, 10, 9},
     {{0, 1, 1},
      {20, 1, 1},
      {25, 1, 1},
      {30, 1, 2},
      {0, 60, 3},
      {20, 1, 1},
      {35, 1, 2},
      {0, 60, 3}}},
    {19, 18, {8, 10, 0}, {{0, 1, 1}, {0, 60, 2}, {30, 1, 2}, {20, 1, 3}, {0, 60, 4}}},
    {19, 21, {8, 10, 9}, {{0, 1, 1}, {30, 1, 2}, {0, 60, 3}}},
};

class OwnMoveSteps : public OwnMoves, public ::testing::WithParamInterface<OmCase> {};

TEST_P(OwnMoveSteps, StepsFollowTheEvents) {
    const OmCase& c = GetParam();
    begin(c.chr);
    ASSERT_EQ(special_move_kind(c.chr, c.move), 'O');
    ASSERT_NE(own_move_routine(c.chr, c.move), nullptr);
    start(c.move, {c.words[0], c.words[1], c.words[2]});
    int k = 0;
    for (const OmEvent& e : c.events) {
        frame(e.event);
        for (int f = 1; f < e.frames; ++f) frame();
        EXPECT_EQ(pw().R_No[1], 4) << int(c.chr) << "/" << c.move << " event #" << k;
        EXPECT_EQ(pw().R_No[2], c.move);
        EXPECT_EQ(pw().R_No[3], e.step)
            << int(c.chr) << "/" << c.move << " event #" << k << " (" << int(e.event) << ")";
        ++k;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOwnRoutine, OwnMoveSteps, ::testing::ValuesIn(kOmCases),
                         [](const ::testing::TestParamInfo<OmCase>& i) {
                             return "C" + std::to_string(i.param.chr) + "M" +
                                    std::to_string(i.param.move);
                         });

// Every slot the move tables mark as the character's own, besides the heavy-pair move and the
// landing follow-up of character 12, has its routine; slots without one start nothing.
TEST_F(OwnMoves, EveryOwnSlotHasItsRoutineAndEmptySlotsDoNothing) {
    int own = 0;
    for (int32_t c = 0; c < 20; ++c)
        for (int16_t m = 16; m < 34; ++m) {
            const char k = special_move_kind(c, m);
            const bool expected =
                k == 'O' && m != 30 && !(c == 12 && m == 31) && !(c == 0 && m == 21);
            EXPECT_EQ(own_move_routine(c, m) != nullptr, expected) << c << "/" << m;
            own += expected;
        }
    EXPECT_EQ(own, 33);
    begin(8);
    const int32_t x = pw().x;
    start(22, {0, 10, 0});  // character 8's empty slot
    for (int f = 0; f < 5; ++f) frame(20);
    EXPECT_EQ(pw().R_No[1], 4);
    EXPECT_EQ(pw().R_No[3], 0) << "frozen in its first frame";
    EXPECT_EQ(pw().x, x);
}

// Each own slot runs a routine of its own; only character 6's two rushes (moves 24 and 25) share
// one.
TEST(OwnMoveRoutines, EachSlotRunsARoutineOfItsOwn) {
    struct Slot {
        int32_t chr, move;
        OwnMoveRoutine routine;
    };
    std::vector<Slot> slots;
    for (int32_t c = 0; c < 20; ++c)
        for (int32_t m = 16; m < 34; ++m)
            if (const OwnMoveRoutine r = own_move_routine(c, m)) slots.push_back({c, m, r});
    ASSERT_EQ(slots.size(), 33u);
    int shared = 0;
    for (size_t i = 0; i < slots.size(); ++i)
        for (size_t k = i + 1; k < slots.size(); ++k) {
            if (slots[i].routine != slots[k].routine) continue;
            ++shared;
            EXPECT_TRUE(slots[i].chr == 6 && slots[i].move == 24 && slots[k].chr == 6 &&
                        slots[k].move == 25)
                << slots[i].chr << "/" << slots[i].move << " and " << slots[k].chr << "/"
                << slots[k].move << " run the same routine";
        }
    EXPECT_EQ(shared, 1);
}

// ---- Behaviours --------------------------------------------------------------------------------

// Character 8's recovery heals 1, 2 and 3 on events 20, 22 and 24, never past the maximum, not
// in a bonus stage; two punches together end the repetition once.
TEST_F(OwnMoves, RecoveryHealsUpToTheMaximum) {
    begin(8);
    PlayerWork& a = pw();
    a.vitality = int16_t(a.vital_max - 5);
    start(21, {0, 10, 0});
    frame();
    frame(20);
    EXPECT_EQ(a.vitality, a.vital_max - 4);
    frame(21);
    EXPECT_EQ(a.vitality, a.vital_max - 4) << "other events heal nothing";
    frame(22);
    EXPECT_EQ(a.vitality, a.vital_max - 2);
    EXPECT_EQ(gs().own_recovery_healed[0], 0);
    frame(24);
    EXPECT_EQ(a.vitality, a.vital_max) << "held at the maximum";
    EXPECT_EQ(gs().own_recovery_healed[0], 1);
    frame(24);
    EXPECT_EQ(a.vitality, a.vital_max);

    a.vitality = int16_t(a.vital_max - 10);
    gs().battle_kind = 21;
    frame(24);
    gs().battle_kind = 0;
    EXPECT_EQ(a.vitality, a.vital_max - 10) << "no healing in a bonus stage";

    ASSERT_EQ(gs().own_recovery_repeat[0], 1);
    mScript[0][frameNo()] = 0x10;  // one punch: nothing
    frame();
    EXPECT_EQ(gs().own_recovery_repeat[0], 1);
    mScript[0][frameNo()] = 0x30;  // a second punch joins
    frame();
    EXPECT_EQ(gs().own_recovery_repeat[0], 0);
    EXPECT_EQ(a.anim_col, kOmSavedColumn) << "the repetition's end";
    a.anim_col = 10;
    mScript[0][frameNo()] = 0;
    frame();
    mScript[0][frameNo()] = 0x300;
    frame();
    EXPECT_EQ(a.anim_col, 10) << "only once";
}

// Character 6's rush: rows on 20, its second phase on 60 and 70, back on 50 and 71; touching the
// screen edge in the second phase switches to the saved animation and back to the rush.
TEST_F(OwnMoves, RushLoopsBetweenItsPhases) {
    begin(6);
    PlayerWork& a = pw();
    start(24, {2, 10, 8});
    frame();
    EXPECT_EQ(a.vx, 0) << "speeds cleared at the start";
    frame(20);
    EXPECT_EQ(a.vx, 3 * 256 * 256) << "row 2";
    EXPECT_EQ(a.move_row, 3);
    const int32_t x = a.x;
    frame();
    EXPECT_EQ(a.x - x, 3 * 65536) << "it moves";
    frame(70);
    EXPECT_EQ(a.R_No[3], 4);
    EXPECT_EQ(a.vx, 4 * 256 * 256) << "70 loads the next row";
    frame(40);
    EXPECT_EQ(a.vx, 0) << "40 stops";
    frame(50);
    EXPECT_EQ(a.R_No[3], 1);
    frame(60);
    EXPECT_EQ(a.R_No[3], 4);
    // The edge in the second phase.
    a.edge_touch = 1;
    a.frame.anim_event = 0;
    special_move_dispatch(&a);
    EXPECT_EQ(a.R_No[3], 1);
    EXPECT_EQ(a.anim_col, kOmSavedColumn);
    a.edge_touch = 1;
    special_move_dispatch(&a);
    EXPECT_EQ(a.R_No[3], 1) << "not in the rush itself";
    a.edge_touch = 0;
    frame(30);
    EXPECT_EQ(a.R_No[3], 2);
    EXPECT_GT(a.vy, 0) << "the air row of word 2";
    EXPECT_EQ(a.move_row, 9);
}

// Character 9's homing leap: two leaps, each toward its aim point against the opponent's
// character, then the landing.
TEST_F(OwnMoves, HomingLeapAimsTwice) {
    for (uint8_t o : {uint8_t(3), uint8_t(6)}) {
        begin(9, o);
        PlayerWork& a = pw();
        const int16_t frames = 14;
        start(25, {frames, 10, 8});
        frame();
        for (int leap = 0; leap < kOwnLeaps; ++leap) {
            const int16_t ox = opp().disp_x;
            frame(20);
            ASSERT_EQ(a.R_No[3], 2);
            const int16_t tx = int16_t(ox - own_leap_aim[leap][o][0]);
            const int16_t ty = own_leap_aim[leap][o][1];
            int best = 1 << 20;
            for (int f = 1; f < frames + 2 && a.R_No[3] == 2; ++f) {
                frame();
                best = std::min(best, std::abs((a.x >> 16) - tx) + std::abs((a.y >> 16) - ty));
            }
            EXPECT_LE(best, 2) << "opponent " << int(o) << " leap " << leap << " target " << tx
                               << "," << ty << " at " << (a.x >> 16) << "," << (a.y >> 16);
            if (leap == 0) {
                frame(1);
                EXPECT_EQ(a.R_No[3], 1) << "event 1 ends the first leap";
            }
        }
        for (int f = 0; f < 80 && a.R_No[3] == 2; ++f) frame(1);
        EXPECT_EQ(a.R_No[3], 3) << "lands after the second leap";
        frame(20);
        EXPECT_EQ(a.R_No[3], 3) << "no third leap";
        TearDown();
        SetUp();
    }
}

// Character 17's move 23 takes its own attack as a hit on event 50: reaction 91 with the
// smallest stop, no damage, facing the opponent.
TEST_F(OwnMoves, SelfHitEntersItsReaction) {
    begin(17);
    PlayerWork& a = pw();
    start(23, {0, 10, 0});
    frame();
    a.facing = a.facing_wanted = 0;  // turned away
    a.damage = 9;
    a.hit_char = 3;
    frame(49);
    EXPECT_EQ(a.R_No[1], 4);
    ownAnims();  // the reaction's animations
    frame(50);
    EXPECT_EQ(a.R_No[1], 1);
    EXPECT_EQ(a.R_No[2], 91);
    EXPECT_EQ(a.damage, 0);
    EXPECT_EQ(a.hit_char, 17) << "its own attack data";
    EXPECT_EQ(a.target3, &a);
    EXPECT_EQ(a.hitstop_next, 1);
    EXPECT_EQ(a.shake_next, 1);
    EXPECT_EQ(a.facing, 1) << "toward the opponent";
    run(3);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(a.R_No[1], 1) << "the reaction plays";
}

// Character 2's move 21 steps its repeating frames faster by the press weight.
TEST_F(OwnMoves, StepRepeatFollowsThePressWeight) {
    begin(2);
    PlayerWork& a = pw();
    start(21, {0, 10, 0});
    frame();
    for (int16_t w : {0, 1, 2, 6, 13, 14, 40}) {
        anim_set(&a, 8, 13);
        const uint16_t s = a.frame.sprite;
        a.press_weight = w;
        special_move_dispatch(&a);
        const int extra = w >= 14 ? 5 : own_step_repeat[w / 2];
        EXPECT_EQ(a.frame.sprite - s, 1 + extra) << "weight " << w;
    }
    anim_set(&a, 5, 10);
    a.press_weight = 14;
    special_move_dispatch(&a);
    EXPECT_EQ(a.anim_col, 10) << "elsewhere one step a frame";
}

// The effects the routines start: 0xda on character 16's event 10, the camera link with its row
// on character 16's flight and character 0's flight, the character copy of character 18.
TEST_F(OwnMoves, RoutinesStartTheirEffects) {
    begin(16);
    start(19, {0, 10, 0});
    frame();
    EXPECT_LT(effect_find(6, 0, 0xda), 0);
    frame(10);
    EXPECT_GE(effect_find(6, 0, 0xda), 0);
    TearDown();
    SetUp();

    begin(16);
    start(17, {0, 10, 0});
    frame();
    EXPECT_LT(effect_find(3, 0, 0xb7), 0);
    frame(10);
    const int16_t b7 = effect_find(3, 0, 0xb7);
    ASSERT_GE(b7, 0);
    EXPECT_EQ(gs().effect_pool[b7].sub_kind, 2);
    TearDown();
    SetUp();

    begin(0);
    start(22, {0, 10, 0});
    frame();
    const int16_t b7c0 = effect_find(3, 0, 0xb7);
    ASSERT_GE(b7c0, 0);
    EXPECT_EQ(gs().effect_pool[b7c0].sub_kind, 3);
    TearDown();
    SetUp();

    begin(18, 3);
    start(22, {0, 10, 0});
    frame();
    EXPECT_EQ(pw().R_No[3], 1);
    EXPECT_EQ(pw().anim_col, 10);
    EXPECT_GE(pw().copy_fx_no, 0);
}

// Character 0's flight falls knocked out when its vitality is gone before it leaves the ground.
TEST_F(OwnMoves, FlightFallsWhenKnockedOut) {
    begin(0);
    PlayerWork& a = pw();
    start(22, {0, 10, 0});
    frame();
    ASSERT_EQ(a.R_No[3], 1);
    a.vitality = -1;
    ownAnims();  // the fall's animation
    a.frame.anim_event = 0;
    special_move_dispatch(&a);
    EXPECT_EQ(a.R_No[1], 1);
    EXPECT_EQ(a.R_No[2], 0);
}

// Character 18's copy on the raised floor plays its other animation from step 9.
TEST_F(OwnMoves, CopyWithoutTheEffectPlaysItsOtherAnimation) {
    begin(18, 3);
    pw().input_off = 1;
    gs().battle_kind = 20;
    start(22, {0, 10, 0});
    special_move_dispatch(&pw());
    gs().battle_kind = 0;
    EXPECT_EQ(pw().R_No[3], 9);
    EXPECT_EQ(pw().anim_col, 12);
    EXPECT_EQ(pw().input_off, 0);
}

// Character 16's flight heads for the point beyond the screen centre and is held at the turning
// point high up, switching to its saved animation.
TEST_F(OwnMoves, FlightIsHeldAtTheTurningPoint) {
    begin(16);
    PlayerWork& a = pw();
    start(17, {0, 10, 0});
    frame();
    frame(10);
    EXPECT_GT(a.vy, 0) << "it rises";
    bool held = false;
    int16_t centre = 0;
    for (int f = 0; f < 40 && !held; ++f) {
        centre = bg_scroll_x();
        frame();
        held = a.R_No[3] == 4;
    }
    ASSERT_TRUE(held) << "x " << (a.x >> 16) << " y " << (a.y >> 16) << " centre " << bg_scroll_x();
    EXPECT_GT(a.y >> 16, 84);
    EXPECT_EQ((a.x >> 16) - centre, 142);
    EXPECT_EQ(a.vx, 0);
    EXPECT_EQ(a.anim_col, kOmSavedColumn);
    const int32_t x = a.x;
    for (int f = 0; f < 120 && a.R_No[3] == 4; ++f) frame();
    EXPECT_EQ(a.R_No[3], 5) << "it comes down";
    EXPECT_EQ(a.x, x) << "straight down";
    EXPECT_EQ(a.y, 0);
}

// The leaps of characters 13 and 18 and the dive of character 0 land beside the opponent, at the
// distance kept for the opponent's character.
TEST_F(OwnMoves, LeapsLandBesideTheOpponent) {
    struct Leap {
        uint8_t chr;
        int16_t move;
        int16_t dist;
    };
    const uint8_t o = 6;
    const Leap leaps[] = {
        {13, 17, own_lunge_offset[o]}, {18, 21, own_hop_aim[o][0]}, {0, 17, own_dive_aim[o][0]}};
    for (const Leap& l : leaps) {
        begin(l.chr, o);
        PlayerWork& a = pw();
        start(l.move, {16, 10, 8});
        const int16_t ox = opp().disp_x;
        frame();
        frame(20);
        int16_t best = 1000;
        for (int f = 0; f < 20; ++f) {
            frame();
            best = int16_t(std::min<int>(best, std::abs(ox - l.dist - (a.x >> 16))));
        }
        EXPECT_LE(best, 2) << int(l.chr) << "/" << l.move;
        TearDown();
        SetUp();
    }
}

// Characters 10 and 14 keep the direction they started in.
TEST_F(OwnMoves, DashesKeepTheirDirection) {
    for (uint8_t c : {uint8_t(10), uint8_t(14)}) {
        begin(c);
        PlayerWork& a = pw();
        start(int16_t(23), {1, 10, 0});
        frame();
        frame(20);
        const int32_t x = a.x;
        a.facing = a.facing_wanted = 0;
        frame();
        EXPECT_EQ(a.facing, 1) << int(c);
        EXPECT_GT(a.x, x) << int(c) << " still forward";
        TearDown();
        SetUp();
    }
}

// Character 18's move 18 stops all motion on event 64 or at the animation's end.
TEST_F(OwnMoves, HaltStopsOnTheEndEvents) {
    for (uint8_t e : {uint8_t(64), uint8_t(255)}) {
        begin(18);
        PlayerWork& a = pw();
        start(18, {3, 10, 0});
        frame();
        frame(20);
        ASSERT_NE(a.vx, 0);
        a.frame.anim_event = e;
        special_move_dispatch(&a);
        EXPECT_EQ(a.R_No[3], 3) << int(e);
        EXPECT_EQ(a.vx, 0) << int(e);
        TearDown();
        SetUp();
    }
}

// Character 18's move 23 takes the y acceleration of movement row 16 unless it is falling.
TEST_F(OwnMoves, FloatTakesTheGravityOfRowSixteen) {
    begin(18);
    PlayerWork& a = pw();
    a.vy = 0x20000;
    start(23, {8, 10, 9});
    frame();
    EXPECT_EQ(a.ay, -96 * 256);
    EXPECT_EQ(a.vy, 0x20000) << "the speed stays";
    TearDown();
    SetUp();
    begin(18);
    pw().vy = -0x20000;
    pw().ay = -0x1000;
    start(23, {8, 10, 9});
    frame();
    EXPECT_EQ(pw().ay, -0x1000) << "falling: its own";
}

// Character 18's jump turns off the wall it faces when high up with the lever toward it: 192
// pixels back from that edge, its wall animation and the camera link, and after the animation
// the jump goes on.
TEST_F(OwnMoves, JumpTurnsOffTheWall) {
    begin(18);
    PlayerWork& a = pw();
    start(17, {8, 10, 9});
    frame();
    frame(20);
    frame();
    ASSERT_GT(a.y, 0) << "the row of event 20 lifts it";
    a.y = 40 * 65536;
    a.edge_touch = 1;  // the right edge, which it faces
    a.guard_lever = 2;
    a.frame.anim_event = 0;
    special_move_dispatch(&a);
    EXPECT_EQ(a.R_No[3], 1) << "not without the lever toward the wall";
    a.y = 40 * 65536;
    a.edge_touch = 1;
    a.guard_lever = 1;
    special_move_dispatch(&a);
    EXPECT_EQ(a.R_No[3], 5);
    EXPECT_EQ(a.facing, 0);
    EXPECT_EQ(a.x >> 16, gs().edge_right - 192);
    EXPECT_EQ(a.anim_col, 65);
    const int16_t b7 = effect_find(3, 0, 0xb7);
    ASSERT_GE(b7, 0);
    EXPECT_EQ(gs().effect_pool[b7].sub_kind, 4);
    a.frame.anim_event = 20;
    special_move_dispatch(&a);
    EXPECT_EQ(a.R_No[3], 5) << "until the animation's end";
    a.frame.anim_event = 255;
    special_move_dispatch(&a);
    EXPECT_EQ(a.R_No[3], 6);
    special_move_dispatch(&a);
    EXPECT_EQ(a.R_No[3], 1);
}

// Character 19's follow-up keeps the special animation it comes from unless the opponent was
// struck low, and plays its own from any other; character 14's leap takes the throw box kept for
// the opponent's character while it falls.
TEST_F(OwnMoves, FollowUpAnimationAndLeapThrowBox) {
    begin(19);
    anim_set(&pw(), 5, 7);
    opp().hit_result.hit_y = 40;
    start(21, {8, 10, 9});
    frame();
    EXPECT_EQ(pw().R_No[3], 1);
    EXPECT_EQ(pw().anim_col, 7) << "the current animation goes on";
    TearDown();
    SetUp();
    begin(19);
    anim_set(&pw(), 5, 7);
    opp().hit_result.hit_y = 20;
    start(21, {8, 10, 9});
    frame();
    EXPECT_EQ(pw().anim_col, 55);
    TearDown();
    SetUp();
    // From the stance (row 0) the follow-up has no animation to go on with: it plays its own,
    // word 1's column of the special row.
    begin(19);
    opp().hit_result.hit_y = 40;
    start(21, {8, 10, 9});
    frame();
    EXPECT_EQ(pw().R_No[3], 1);
    EXPECT_EQ(pw().anim_book.anim_home.row, 5);
    EXPECT_EQ(pw().anim_col, 10);
    TearDown();
    SetUp();

    const uint8_t o = 3;
    begin(14, o);
    start(27, {8, 10, 9});
    frame();
    frame(20);
    frame();
    EXPECT_EQ(pw().box[4], own_grab_box_row[o]);
}

// Character 7's jump starts as every routine does: on the floor, its own animation (row 5, word 1's column) with speeds cleared; word 0's row is the first that
// event 20 loads, word 2's the one of event 30, and event 88 stops it in the air.
TEST_F(OwnMoves, CharacterSevensJumpStartsItsOwnAnimation) {
    struct Case {
        int16_t words[3];
        uint8_t event;
        int32_t vx, vy;  // 1/65536 pixel a frame after the event's row loads (rows of omMoveRows)
    };
    const Case cases[] = {
        {{8, 12, 3}, 20, 512 * 256, 8 * 256 * 256},  // a hop row: 2 forward, 8 up
        {{3, 14, 9}, 30, 512 * 256, 8 * 256 * 256},  // word 2's hop row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.words[1] << " event " << int(c.event));
        TearDown();
        SetUp();
        begin(7);
        PlayerWork& a = pw();
        anim_set(&a, 0, 1);  // walking
        a.vx = 7 * 65536;
        a.y = 5 * 65536;
        start(21, {c.words[0], c.words[1], c.words[2]});
        frame();
        EXPECT_EQ(a.R_No[3], 1);
        EXPECT_EQ(a.anim_row, 5);
        EXPECT_EQ(a.anim_col, c.words[1]) << "its own animation, not the walk";
        EXPECT_EQ(a.y, 0) << "on the floor";
        EXPECT_EQ(a.vx, 0);
        EXPECT_EQ(a.move_row, c.words[0]);
        frame(c.event);
        EXPECT_EQ(a.R_No[3], 2) << "in the air after the row";
        EXPECT_EQ(a.move_row, (c.event == 30 ? c.words[2] : c.words[0]) + 1);
        EXPECT_EQ(std::abs(a.vx), c.vx);
        EXPECT_EQ(a.vy, c.vy);
        frame(88);
        EXPECT_EQ(a.vx, 0) << "event 88 stops it";
        EXPECT_EQ(a.vy, 0);
    }
}

// Character 9's moves 27 and 28 set the side's gauge display.
TEST_F(OwnMoves, GaugeDisplayOfCharacterNine) {
    begin(9);
    start(27, {0, 10, 0});
    frame();
    EXPECT_EQ(gs().own_gauge_display[0], 2);
    start(28, {0, 10, 0});
    frame();
    EXPECT_EQ(gs().own_gauge_display[0], 16);
}

// Character 1's drop reaches the opponent's aim height in word 0's frames and its throw box
// takes the row kept for the opponent's character while it has one.
TEST_F(OwnMoves, DropAimsAtTheOpponentsHeight) {
    const uint8_t o = 6;
    begin(1, o);
    PlayerWork& a = pw();
    start(24, {12, 10, 8});
    frame();
    frame(20);
    ASSERT_EQ(a.R_No[3], 2);
    for (int f = 0; f < 12; ++f) frame();
    EXPECT_NEAR(a.y >> 16, own_drop_aim[o][0], 4);
    a.box[4] = 3;
    frame();
    EXPECT_EQ(a.box[4], own_drop_aim[o][1]);
}

}  // namespace

// The common recovery pose (slot 33) moves a player that is 3 or more pixels up down and forward
// by its character's pair, and puts a lower one at height -8.
TEST_F(OwnMoves, RecoveryPoseMovesDownAndForwardByTheCharactersPair) {
    constexpr int8_t kPair[20][2] = {{1, 9},  {14, 19}, {5, 31}, {8, 24}, {9, 28},  {4, 22}, {6, -10},
                                     {6, 35}, {15, 24}, {6, 26}, {8, 24}, {5, 31},  {4, 32}, {1, 9},
                                     {5, 30}, {1, 23},  {6, 22}, {13, 25}, {-4, 22}, {0, 17}};
    int tried = 0;
    for (uint8_t c = 0; c < 20; ++c) {
        if (special_move_kind(c, 33) != '3') continue;
        SCOPED_TRACE(int(c));
        if (tried++) {
            TearDown();
            mScript[0].clear();
            mScript[1].clear();
            SetUp();
        }
        begin(c);
        PlayerWork& a = pw();
        const int32_t x = a.x >> 16;
        a.y = 60 << 16;
        start(33, {0, 0, 0});
        frame();
        EXPECT_EQ(a.R_No[3], 1);
        EXPECT_EQ(a.x >> 16, x + (a.facing ? kPair[c][0] : -kPair[c][0]));
        EXPECT_EQ(a.y >> 16, 60 - kPair[c][1]);
        a.R_No[3] = 0;
        a.y = 2 << 16;
        frame();
        EXPECT_EQ(a.y >> 16, -8) << "a low player is put at -8";
    }
    EXPECT_GT(tried, 0) << "some character's slot 33 is the common recovery pose";
}
