// Command recognition run frame by frame from input scripts. Levers are written in number-pad
// notation relative to the opponent (6 forward, 2 down, 3 down-forward, ...) and turned into the
// raw screen word for the facing under test.
#include "game/logic/fighters/cmd_recog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/flow/game_hooks.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t LP = 0x10, MP = 0x20, HP = 0x40, LK = 0x100, MK = 0x200;

// Raw lever word for a number-pad direction, forward meaning right when facing +x.
uint16_t pad(int numpad, bool faceRight) {
    const uint16_t fwd = faceRight ? 0x8 : 0x4;
    const uint16_t back = fwd ^ 0xc;
    uint16_t w = 0;
    if (numpad >= 7) w |= 0x1;
    if (numpad <= 3) w |= 0x2;
    if (numpad % 3 == 0) w |= fwd;
    if (numpad % 3 == 1) w |= back;
    return w;
}

// One script line: a lever (number pad, 5 neutral) with buttons, held for some frames.
struct In {
    int lever;
    uint16_t buttons;
    int frames;
};

class CmdRecog : public ::testing::Test {
  protected:
    void SetUp() override { setUp(0, true); }
    void TearDown() override {
        cmd_list_set(0, nullptr);
        gs().cmd_alt_list[0] = 0;
        gs().tap_window_level[0] = 1;
    }

    void setUp(int chr, bool faceRight, const uint16_t* const* list = nullptr) {
        pw = &gs().player_work[0];
        std::memset(static_cast<ObjWork*>(pw), 0, sizeof(ObjWork));
        pw->number = 0;
        pw->char_id = int16_t(chr);
        pw->facing = pw->facing_wanted = faceRight ? 1 : 0;
        right = faceRight;
        cmd_list_set(0, list);
        if (gs().tap_window_level[0] == 0 && !keepLevel) gs().tap_window_level[0] = 1;
        gs().cmd_work[0].raw = 0;
        cmd_slots_init(*pw);
    }

    void frame(uint16_t raw) {
        gs().cmd_work[0].raw = raw;
        cmd_recognize(*pw);
    }

    // Runs a script; returns the ready timer of `slot` after each frame.
    std::vector<int> play(const std::vector<In>& script, int slot) {
        std::vector<int> out;
        for (const In& in : script)
            for (int i = 0; i < in.frames; ++i) {
                frame(uint16_t(pad(in.lever, right) | in.buttons));
                out.push_back(gs().cmd_work[0].ready[slot]);
            }
        return out;
    }

    bool readyAtEnd(const std::vector<In>& script, int slot) { return play(script, slot).back() > 0; }

    PlayerWork* pw = nullptr;
    bool right = true;
    bool keepLevel = false;
};

// A 56-entry list naming the inert definition except one slot.
struct OneSlotList {
    const uint16_t* list[kCmdListSize];
    OneSlotList(int slot, const uint16_t* def) {
        for (auto& p : list) p = cmd_dummy_def();
        list[slot] = def;
    }
};

constexpr int kGroundSlot = 28;  // enabled for every character

// ---- Motions, both facings ----------------------------------------------------------------------

struct MotionCase {
    const char* name;
    std::vector<uint16_t> steps;  // definition steps (type, p1, p2, p3) ...
    std::vector<In> script;
    bool ready;
};

std::vector<uint16_t> def(uint16_t valid, std::vector<uint16_t> steps) {
    std::vector<uint16_t> d = {valid, 0, 0, 1, 2, 3, 4, 3, 0, 1, 2, 0x13};
    d.insert(d.end(), steps.begin(), steps.end());
    d.push_back(28);
    d.push_back(0);
    return d;
}

const std::vector<uint16_t> kQcf = {1, 0, 0, 0x8002, 1, 10, 0, 0x8006, 1, 10, 0, 0x8004};
const std::vector<uint16_t> kDp = {27, 1, 0, 0x8004, 1, 5, 0, 0x8002, 1, 10, 0, 0x8006};
const std::vector<uint16_t> kHcb = {1, 0, 0, 0x8004, 1, 14, 0, 2, 1, 14, 0, 0x8008};
const std::vector<uint16_t> kChargeBf = {2, 42, 42, 8, 1, 10, 0, 0x8004};
const std::vector<uint16_t> kChargeBfExact = {2, 42, 42, 0x8008, 1, 10, 0, 0x8004};
const std::vector<uint16_t> kSpin = {7, 32, 32, 0};
const std::vector<uint16_t> kFullSpin = {23, 40, 0, 0};
const std::vector<uint16_t> kDownDown3 = {22, 1, 1, 0x8002, 10, 6, 0, 0, 10, 6, 0, 0x8002, 10, 6, 0, 0, 10, 6, 0, 0x8002};
const std::vector<uint16_t> kSequence = {6, 0, 0, 0x10, 6, 10, 0, 0, 6, 10, 0, 0x10, 22, 16, 0, 4, 6, 10, 0, 0x100};
const std::vector<uint16_t> kPunchCount = {17, 20, 0, 4};
const std::vector<uint16_t> kButtonCharge = {3, 60, 30, 0x10, 6, 10, 0, 0x100};
const std::vector<uint16_t> kBackDown = {12, 0, 0, 0, 6, 10, 0, 0x10};
const std::vector<uint16_t> kLongRelease = {4, 20, 10, 2};
const std::vector<uint16_t> kHeldCount = {16, 30, 5, 0x8006};
const std::vector<uint16_t> kTwoButtonCharge = {3, 60, 30, 0x30, 6, 10, 0, 0x100};
// Punch releases: long-held when the hold count has bit 1 (2, 3, 6, 7, ...), two releases within
// three frames of the first.
const std::vector<uint16_t> kPunchRelease = {8, 50, 3, 2};
// Kick releases, one to reach, long-held on an odd hold count.
const std::vector<uint16_t> kKickRelease = {9, 50, 3, 1};
const std::vector<uint16_t> kPressNeutral = {22, 6, 0, 0};
const std::vector<uint16_t> kPressExactNeutral = {22, 6, 0, 0x8000};

void PrintTo(const MotionCase& c, std::ostream* os) {
    *os << c.name;
}

class MotionTest : public CmdRecog, public ::testing::WithParamInterface<std::tuple<MotionCase, bool>> {};

TEST_P(MotionTest, RecognisedFrameByFrame) {
    const auto& [c, faceRight] = GetParam();
    const std::vector<uint16_t> d = def(12, c.steps);
    OneSlotList l(kGroundSlot, d.data());
    setUp(0, faceRight, l.list);
    EXPECT_EQ(readyAtEnd(c.script, kGroundSlot), c.ready) << c.name << (faceRight ? " facing right" : " facing left");
}

const MotionCase kMotions[] = {
    {"quarter circle, 10-frame gaps", kQcf, {{2, 0, 1}, {5, 0, 0}, {2, 0, 9}, {3, 0, 1}, {3, 0, 9}, {6, 0, 1}}, true},
    {"quarter circle, 11-frame gap", kQcf, {{2, 0, 11}, {3, 0, 1}, {6, 0, 1}}, false},
    {"quarter circle, forward leg 11 frames late", kQcf, {{2, 0, 1}, {3, 0, 10}, {6, 0, 1}}, true},
    {"quarter circle backwards is not forwards", kQcf, {{2, 0, 1}, {1, 0, 1}, {4, 0, 1}}, false},
    {"quarter circle with button held through", kQcf, {{2, LP, 1}, {3, LP, 1}, {6, LP, 1}}, true},
    {"dragon punch", kDp, {{5, 0, 1}, {6, 0, 1}, {2, 0, 1}, {3, 0, 1}}, true},
    {"dragon punch forward held never leaves", kDp, {{5, 0, 1}, {6, 0, 8}}, false},
    {"dragon punch forward held long before the down", kDp, {{5, 0, 1}, {6, 0, 7}, {2, 0, 1}, {3, 0, 1}}, true},
    {"dragon punch from down-forward slid to forward is no press", kDp,
     {{5, 0, 1}, {3, 0, 1}, {6, 0, 1}, {2, 0, 1}, {3, 0, 1}}, false},
    {"half circle back through any down", kHcb, {{6, 0, 1}, {3, 0, 1}, {1, 0, 1}, {4, 0, 1}}, true},
    {"half circle skipping down", kHcb, {{6, 0, 1}, {5, 0, 1}, {4, 0, 1}}, false},
    {"charge back 43 frames then forward", kChargeBf, {{4, 0, 43}, {6, 0, 1}}, true},
    {"charge back 42 frames is short", kChargeBf, {{4, 0, 42}, {6, 0, 1}}, false},
    {"charge down-back counts as back", kChargeBf, {{1, 0, 43}, {6, 0, 1}}, true},
    {"charge any form adds up across a break", kChargeBf, {{1, 0, 30}, {5, 0, 5}, {1, 0, 13}, {6, 0, 1}}, true},
    {"charge exact form starts over after a break", kChargeBfExact, {{4, 0, 30}, {5, 0, 5}, {4, 0, 13}, {6, 0, 1}}, false},
    {"charge exact form, unbroken", kChargeBfExact, {{4, 0, 43}, {6, 0, 1}}, true},
    {"charge released to up-forward fails the exact forward", kChargeBf, {{4, 0, 43}, {9, 0, 1}}, false},
    {"rotation: forward, down, back, up", kSpin, {{6, 0, 1}, {2, 0, 1}, {4, 0, 1}, {8, 0, 1}}, true},
    {"rotation with diagonals between", kSpin, {{6, 0, 1}, {3, 0, 1}, {2, 0, 1}, {1, 0, 1}, {4, 0, 1}, {7, 0, 1}, {8, 0, 1}}, true},
    {"rotation gap of 13 frames forgets", kSpin, {{6, 0, 1}, {2, 0, 1}, {4, 0, 1}, {5, 0, 13}, {8, 0, 1}}, false},
    {"rotation gap of 12 frames keeps", kSpin, {{6, 0, 1}, {2, 0, 1}, {4, 0, 1}, {5, 0, 12}, {8, 0, 1}}, true},
    {"rotation over 32 frames starts over", kSpin, {{6, 0, 1}, {5, 0, 10}, {2, 0, 1}, {5, 0, 10}, {4, 0, 1}, {5, 0, 10}, {8, 0, 1}}, false},
    {"full rotation through all eight", kFullSpin, {{8, 0, 1}, {7, 0, 1}, {4, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {6, 0, 1}, {9, 0, 1}}, true},
    {"full rotation missing a diagonal", kFullSpin, {{8, 0, 1}, {4, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {6, 0, 1}, {9, 0, 1}}, false},
    {"full rotation missing up-forward", kFullSpin, {{8, 0, 1}, {7, 0, 1}, {4, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {6, 0, 1}}, false},
    {"down, neutral x3", kDownDown3, {{2, 0, 1}, {5, 0, 1}, {2, 0, 1}, {5, 0, 1}, {2, 0, 1}}, true},
    {"down, neutral x3 too slow", kDownDown3, {{2, 0, 1}, {5, 0, 8}, {2, 0, 1}, {5, 0, 1}, {2, 0, 1}}, false},
    {"button sequence", kSequence, {{5, LP, 1}, {5, 0, 1}, {5, LP, 1}, {6, 0, 1}, {5, LK, 1}}, true},
    {"button sequence with an extra press", kSequence, {{5, LP, 1}, {5, 0, 1}, {5, LP | MP, 1}, {6, 0, 1}, {5, LK, 1}}, false},
    {"four punch presses", kPunchCount, {{5, LP, 1}, {5, 0, 1}, {5, LP | MP, 1}, {5, 0, 1}, {5, HP, 1}}, true},
    {"three punch presses", kPunchCount, {{5, LP, 1}, {5, 0, 1}, {5, LP | MP, 1}, {5, 0, 1}}, false},
    {"button charge then kick", kButtonCharge, {{5, LP, 31}, {5, 0, 1}, {5, LK, 1}}, true},
    {"button charge too short", kButtonCharge, {{5, LP, 20}, {5, 0, 1}, {5, LK, 1}}, false},
    {"button charge one frame short", kButtonCharge, {{5, LP, 30}, {5, 0, 1}, {5, LK, 1}}, false},
    {"two-button charge, both let go", kTwoButtonCharge, {{5, LP | MP, 31}, {5, LP, 1}, {5, 0, 1}, {5, LK, 1}}, true},
    {"two-button charge, one still held", kTwoButtonCharge, {{5, LP | MP, 31}, {5, LP | LK, 1}}, false},
    {"back then down then punch", kBackDown, {{4, 0, 3}, {2, 0, 1}, {2, LP, 1}}, true},
    {"back, neutral, down breaks it", kBackDown, {{4, 0, 3}, {5, 0, 1}, {2, 0, 1}, {2, LP, 1}}, false},
    {"two long presses released", kLongRelease, {{5, LP | MK, 21}, {5, MK, 1}, {5, 0, 1}}, true},
    {"second release after the window", kLongRelease, {{5, LP | MK, 21}, {5, MK, 12}, {5, 0, 1}}, false},
    {"short presses do not count", kLongRelease, {{5, LP, 5}, {5, 0, 1}, {5, MK, 5}, {5, 0, 1}}, false},
    {"two presses of exactly the hold time released together", kLongRelease, {{5, LP | MK, 20}, {5, 0, 1}}, true},
    {"two presses one frame short of the hold time", kLongRelease, {{5, LP | MK, 19}, {5, 0, 1}}, false},
    {"punch releases with bit 1 in the hold counts", kPunchRelease, {{5, LP, 2}, {5, MP, 2}, {5, 0, 1}}, true},
    {"punch releases: a hold count of 4 has no bit 1", kPunchRelease, {{5, LP, 4}, {5, MP, 2}, {5, 0, 1}}, false},
    {"punch releases: the window's end forgets the long-held buttons", kPunchRelease,
     {{5, LP, 2}, {5, 0, 1}, {5, HP, 1}, {5, HP | MP, 2}, {5, MP, 1}, {5, 0, 1}}, false},
    // The kicks go by the hold counters of bits 7-9: medium kick by the light kick's counter.
    {"kick releases: medium kick by the light kick's count", kKickRelease, {{5, LK | MK, 1}, {5, LK, 1}}, true},
    {"kick releases: medium kick alone has no count", kKickRelease, {{5, MK, 1}, {5, 0, 1}}, false},
    {"held down-forward five frames", kHeldCount, {{3, 0, 5}}, true},
    {"held down-forward four frames", kHeldCount, {{3, 0, 4}}, false},
    {"press step, neutral form: a held neutral is enough", kPressNeutral, {{2, 0, 1}, {5, 0, 3}}, true},
    {"press step, exact neutral: a held neutral is enough", kPressExactNeutral, {{2, 0, 1}, {5, 0, 3}}, true},
    {"press step, exact neutral: buttons do not matter", kPressExactNeutral, {{2, 0, 1}, {5, LP, 3}}, true},
    {"press step, exact neutral: not while a lever is held", kPressExactNeutral, {{2, 0, 4}}, false},
};

INSTANTIATE_TEST_SUITE_P(BothFacings, MotionTest, ::testing::Combine(::testing::ValuesIn(kMotions), ::testing::Bool()));

// ---- Ready windows and buffers -------------------------------------------------------------------

TEST_F(CmdRecog, CompletedCommandStaysReadyValidTimeMinusOneFrames) {
    // Forward dash (valid time 8): ready on the completion frame and the 6 frames after.
    const auto r = play({{6, 0, 1}, {5, 0, 1}, {6, 0, 1}, {5, 0, 10}}, 0);
    const std::vector<int> want = {0, 0, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0};
    EXPECT_EQ(r, want);
}

TEST_F(CmdRecog, ReadyCommandIsABufferForLaterButtons) {
    // A quarter circle done early still shows ready 8 frames later (valid time 12).
    const std::vector<uint16_t> d = def(12, kQcf);
    OneSlotList l(kGroundSlot, d.data());
    setUp(0, true, l.list);
    const auto r = play({{2, 0, 1}, {3, 0, 1}, {6, 0, 1}, {5, 0, 9}, {5, LP, 1}}, kGroundSlot);
    EXPECT_EQ(r[2], 11);
    EXPECT_EQ(r.back(), 1);
}

TEST_F(CmdRecog, HoldingDownCancelsAReadyDash) {
    const auto r = play({{6, 0, 1}, {5, 0, 1}, {6, 0, 1}, {2, 0, 1}}, 0);
    EXPECT_EQ(r[2], 7);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(gs().cmd_slot[0][0].type, 0);
}

TEST_F(CmdRecog, FurtherForwardTapsRefreshTheDash) {
    const auto r = play({{6, 0, 1}, {5, 0, 1}, {6, 0, 1}, {5, 0, 3}, {6, 0, 1}}, 0);
    EXPECT_EQ(r[5], 4);
    EXPECT_EQ(r[6], 7);
    // Each tap also gives the next one a fresh six frames: the next tap four frames later still
    // refreshes it, eight frames after the tap that completed the dash.
    const auto again = play({{5, 0, 3}, {6, 0, 1}}, 0);
    EXPECT_EQ(again.back(), 7);
}

// The dash's cancel words (back and down for the forward dash, forward and down for the back
// dash) restart it while it waits between its taps; up does not.
TEST_F(CmdRecog, CancelWordsRestartADashBetweenItsTaps) {
    struct Case {
        int slot, tap, between;
        bool ready;
    };
    const Case cases[] = {
        {0, 6, 2, false}, {0, 6, 4, false}, {0, 6, 8, true},
        {1, 4, 2, false}, {1, 4, 6, false}, {1, 4, 8, true},
    };
    for (const Case& c : cases) {
        setUp(0, true);
        EXPECT_EQ(readyAtEnd({{c.tap, 0, 1}, {5, 0, 1}, {c.between, 0, 1}, {c.tap, 0, 1}}, c.slot), c.ready)
            << "slot " << c.slot << ", lever " << c.between << " between the taps";
    }
}

TEST_F(CmdRecog, DashNeedsTheNeutralBetweenWithinSixFrames) {
    EXPECT_FALSE(readyAtEnd({{6, 0, 8}, {5, 0, 1}, {6, 0, 1}}, 0));
    setUp(0, true);
    EXPECT_FALSE(readyAtEnd({{6, 0, 1}, {5, 0, 8}, {6, 0, 1}}, 0));
    setUp(0, true);
    EXPECT_TRUE(readyAtEnd({{6, 0, 1}, {5, 0, 6}, {6, 0, 1}}, 0));
}

TEST_F(CmdRecog, BackDashBothFacings) {
    for (bool faceRight : {true, false}) {
        setUp(0, faceRight);
        EXPECT_TRUE(readyAtEnd({{4, 0, 1}, {5, 0, 1}, {4, 0, 1}}, 1)) << faceRight;
        EXPECT_EQ(gs().cmd_work[0].ready[0], 0);
    }
}

TEST_F(CmdRecog, ForwardMotionFollowsTheFacing) {
    // The same raw input (left, neutral, left) is a forward dash facing left, a back dash facing right.
    for (bool faceRight : {false, true}) {
        setUp(0, faceRight);
        for (uint16_t w : {0x4, 0, 0x4}) frame(w);
        EXPECT_EQ(gs().cmd_work[0].ready[0] > 0, !faceRight);
        EXPECT_EQ(gs().cmd_work[0].ready[1] > 0, faceRight);
    }
}

TEST_F(CmdRecog, HighJumpWorksOnTheRawLeverEitherFacing) {
    for (bool faceRight : {true, false}) {
        setUp(0, faceRight);
        EXPECT_TRUE(readyAtEnd({{2, 0, 1}, {5, 0, 4}, {8, 0, 1}}, 2));
        setUp(0, faceRight);
        EXPECT_TRUE(readyAtEnd({{2, 0, 1}, {5, 0, 7}, {8, 0, 1}}, 2)) << "up on the eighth frame after";
        setUp(0, faceRight);
        EXPECT_FALSE(readyAtEnd({{2, 0, 1}, {5, 0, 8}, {8, 0, 1}}, 2)) << "up on the ninth frame after";
    }
}

// ---- Taps and their windows ------------------------------------------------------------------------

TEST_F(CmdRecog, ForwardTapIsReadyOnlyWhenReleasedWithinFiveFrames) {
    auto r = play({{5, 0, 1}, {6, 0, 1}, {5, 0, 1}}, 3);
    EXPECT_EQ(r[1], 10);
    EXPECT_EQ(r[2], 9);
    setUp(0, true);
    r = play({{5, 0, 1}, {6, 0, 7}}, 3);
    EXPECT_EQ(r[6], 5) << "five frames after the press";
    EXPECT_EQ(r[7], 0) << "held past the window";
    setUp(0, true);
    r = play({{5, 0, 1}, {6, 0, 5}, {5, 0, 1}}, 3);
    EXPECT_EQ(r[6], 5) << "back to neutral on the fifth frame after the press";
}

TEST_F(CmdRecog, TapFromDownForwardIsNotATap) {
    EXPECT_FALSE(readyAtEnd({{5, 0, 1}, {3, 0, 1}, {6, 0, 1}}, 3));
}

TEST_F(CmdRecog, TapTakesNoNewTapUntilItsStepTimerRunsOut) {
    auto r = play({{5, 0, 1}, {6, 0, 1}, {5, 0, 2}, {6, 0, 1}}, 3);
    EXPECT_EQ(r.back(), 0) << "pressing the direction again takes the ready state away";
    // The press on frame 1 loads the step timer with the valid time + 10; it falls below 0 on
    // frame valid + 12, the next frame starts the step over waiting for neutral, so the first new
    // tap is the press after valid + 12 neutral frames.
    keepLevel = true;
    struct Case {
        int level;
        int valid;
        int neutral;
        int ready;
    };
    const Case cases[] = {
        {0, 9, 20, 0},   {0, 9, 21, 8},  {1, 11, 22, 0},
        {1, 11, 23, 10}, {3, 15, 26, 0}, {3, 15, 27, 14},
    };
    for (const Case& c : cases) {
        gs().tap_window_level[0] = int16_t(c.level);
        setUp(0, true);
        ASSERT_EQ(gs().cmd_work[0].valid[3], c.valid);
        r = play({{5, 0, 1}, {6, 0, 1}, {5, 0, c.neutral}, {6, 0, 1}}, 3);
        EXPECT_EQ(r.back(), c.ready)
            << "level " << c.level << ", " << c.neutral << " neutral frames";
    }
}

TEST_F(CmdRecog, TapWindowLevelAdjustsTapValidTimes) {
    keepLevel = true;
    const int want[4] = {9, 11, 13, 15};
    for (int level = 0; level < 4; ++level) {
        gs().tap_window_level[0] = int16_t(level);
        setUp(0, true);
        EXPECT_EQ(gs().cmd_work[0].valid[3], want[level]);
        EXPECT_EQ(gs().cmd_work[0].valid[5], want[level] - 3);
        EXPECT_EQ(gs().cmd_work[0].valid[12], want[level] - 5);
        EXPECT_EQ(gs().cmd_work[0].valid[7], 2) << "not a tap slot";
    }
    // The valid times of the forward, down and air forward taps also set the parry thresholds of
    // their kinds (3-5): valid - offset - 2 and valid - offset - 3, judgment level 0 offsetting -1.
    gs().parry_judgment[0] = 0;
    for (int level = 0; level < 4; ++level) {
        gs().tap_window_level[0] = int16_t(level);
        setUp(0, true);
        for (int slot = 3; slot <= 5; ++slot) {
            const int valid = gs().cmd_work[0].valid[slot];
            EXPECT_EQ(gs().parry_threshold[0][(slot - 3) * 2], valid - 1)
                << "level " << level << " slot " << slot;
            EXPECT_EQ(gs().parry_threshold[0][(slot - 3) * 2 + 1], valid - 2)
                << "level " << level << " slot " << slot;
        }
    }
}

TEST_F(CmdRecog, OutOfRangeTapWindowLevelIsBounded) {
    keepLevel = true;
    gs().tap_window_level[0] = -7;
    setUp(0, true);
    EXPECT_EQ(gs().cmd_work[0].valid[3], 9);
    gs().tap_window_level[0] = 300;
    setUp(0, true);
    EXPECT_EQ(gs().cmd_work[0].valid[3], 15);
}

TEST_F(CmdRecog, NewTapClearsOtherTapsWithLowerReadyTimers) {
    play({{5, 0, 1}, {2, 0, 1}, {5, 0, 2}}, 4);
    ASSERT_GT(gs().cmd_work[0].ready[4], 0);
    play({{6, 0, 1}}, 3);
    EXPECT_GT(gs().cmd_work[0].ready[3], 0);
    EXPECT_EQ(gs().cmd_work[0].ready[4], 0);
    EXPECT_EQ(gs().cmd_work[0].ready[5], 0) << "air tap not recognised on the ground";
}

TEST_F(CmdRecog, TapKeepsAnotherTapAsFreshAsItself) {
    // Two forward taps of the same valid time readied by one press: neither takes the other away.
    const std::vector<uint16_t> tap = def(11, {11, 0, 0, 4});
    OneSlotList l(3, tap.data());
    l.list[12] = tap.data();
    setUp(0, true, l.list);
    play({{5, 0, 1}, {6, 0, 1}}, 3);
    EXPECT_EQ(gs().cmd_work[0].ready[3], 10);
    EXPECT_EQ(gs().cmd_work[0].ready[12], 10);
}

TEST_F(CmdRecog, AirTapOnlyWhileAirborne) {
    // The air forward and down taps (slots 5 and 6) need a height above 0.
    for (int32_t y : {-8, 0, 1, 40})
        for (const auto& [slot, lever] : {std::pair{5, 6}, std::pair{6, 2}}) {
            setUp(0, true);
            pw->y = y;
            play({{5, 0, 1}, {lever, 0, 1}}, slot);
            EXPECT_EQ(gs().cmd_work[0].ready[slot] > 0, y > 0) << "slot " << slot << " at height " << y;
        }
}

TEST_F(CmdRecog, ShortDownTapForRecovery) {
    const auto r = play({{5, 0, 1}, {2, 0, 1}, {5, 0, 1}}, 7);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 0);
    // The short tap (valid time 2, step timer 5): it reacts to a change of the lever, not only a
    // press; a wrong lever in its window or a lever press after it restarts it at once, while
    // back or down again keep it from a new tap until its step timer runs out.
    struct Case {
        const char* name;
        std::vector<In> script;
        int ready;
    };
    const Case cases[] = {
        {"a change to another lever first keeps it waiting", {{5, 0, 1}, {6, 0, 1}, {2, 0, 1}}, 1},
        {"down-back in the window", {{5, 0, 1}, {2, 0, 1}, {1, 0, 1}, {5, 0, 1}, {2, 0, 1}}, 0},
        {"down-forward in the window restarts", {{5, 0, 1}, {2, 0, 1}, {3, 0, 1}, {5, 0, 1}, {2, 0, 1}}, 1},
        {"down again within the step time", {{5, 0, 1}, {2, 0, 1}, {5, 0, 1}, {2, 0, 1}, {5, 0, 1}, {2, 0, 1}}, 0},
        {"a forward press after it restarts", {{5, 0, 1}, {2, 0, 1}, {5, 0, 1}, {6, 0, 1}, {5, 0, 1}, {2, 0, 1}}, 1},
        {"down again once the step time is over",
         {{5, 0, 1}, {2, 0, 1}, {5, 0, 1}, {2, 0, 1}, {5, 0, 5}, {2, 0, 1}}, 1},
    };
    for (const Case& c : cases) {
        setUp(0, true);
        EXPECT_EQ(play(c.script, 7).back(), c.ready) << c.name;
    }
    // Slot 7 is the recovery command player control reads.
    const FighterHooks saved = gs().fighter_hooks;
    cmd_recog_hooks();
    setUp(0, true);
    EXPECT_EQ(gs().fighter_hooks.cmd_recover_word(pw), 0);
    play({{5, 0, 1}, {2, 0, 1}}, 7);
    EXPECT_EQ(gs().fighter_hooks.cmd_recover_word(pw), 1);
    play({{5, 0, 1}}, 7);
    EXPECT_EQ(gs().fighter_hooks.cmd_recover_word(pw), 0);
    gs().fighter_hooks = saved;
}

// ---- Mashes ---------------------------------------------------------------------------------------

TEST_F(CmdRecog, PunchMashNeedsThreePressesThenRefreshes) {
    std::vector<In> s = {{5, LP, 1}, {5, 0, 1}, {5, MP, 1}, {5, 0, 1}};
    EXPECT_FALSE(readyAtEnd(s, 8));
    const auto r = play({{5, HP, 1}, {5, 0, 1}}, 8);
    EXPECT_EQ(r[0], 6);
    // Ready keeps refreshing while pressing on.
    const auto more = play({{5, 0, 4}, {5, LP, 1}, {5, 0, 1}, {5, 0, 1}}, 8);
    EXPECT_GT(more.back(), 0);
}

TEST_F(CmdRecog, SlowPressesNeverMakeAMash) {
    EXPECT_FALSE(readyAtEnd({{5, LP, 1}, {5, 0, 30}, {5, LP, 1}, {5, 0, 30}, {5, LP, 1}}, 8));
}

TEST_F(CmdRecog, OneButtonMashNeedsFivePressesOfOneKick) {
    const std::vector<uint16_t> d = def(7, {5, 98, 98, 0x100});
    OneSlotList l(kGroundSlot, d.data());
    setUp(0, true, l.list);
    std::vector<In> four, five;
    for (int i = 0; i < 4; ++i) four.insert(four.end(), {{5, LK, 1}, {5, 0, 1}});
    EXPECT_FALSE(readyAtEnd(four, kGroundSlot));
    EXPECT_TRUE(readyAtEnd({{5, LK, 1}}, kGroundSlot));
}

TEST_F(CmdRecog, OneButtonMashRefreshesOnlyWithinItsButtonsPeriod) {
    // After the fifth press the next press refreshes the ready timer only while the period of its
    // button (light 15, medium 12, heavy 9 frames) still runs: on frame period - 1 after it, not on
    // frame period. Valid time 20 keeps the command ready past every period.
    constexpr uint16_t HK = 0x400;
    const std::vector<uint16_t> d = def(20, {5, 98, 98, 0x100});
    OneSlotList l(kGroundSlot, d.data());
    struct Case {
        uint16_t button;
        int period;
    };
    const Case cases[] = {{LK, 15}, {MK, 12}, {HK, 9}};
    for (const Case& c : cases) {
        for (int late = 0; late < 2; ++late) {
            setUp(0, true, l.list);
            std::vector<In> s;
            for (int i = 0; i < 4; ++i) s.insert(s.end(), {{5, c.button, 1}, {5, 0, 1}});
            s.push_back({5, c.button, 1});
            ASSERT_EQ(play(s, kGroundSlot).back(), 19) << "ready from the fifth press";
            const auto r = play({{5, 0, c.period - 2 + late}, {5, c.button, 1}}, kGroundSlot);
            EXPECT_EQ(r.back(), late ? 19 - c.period : 19)
                << "button " << c.button << (late ? " late" : " in time");
        }
    }
}

// ---- The input stage ---------------------------------------------------------------------------------

TEST_F(CmdRecog, TwoPunchBitOnSameFramePressAndRelease) {
    frame(LP | MP);
    EXPECT_TRUE(gs().cmd_work[0].sw & 0x80);
    frame(LP | MP);
    EXPECT_FALSE(gs().cmd_work[0].sw & 0x80);
    frame(0);
    EXPECT_TRUE(gs().cmd_work[0].sw & 0x80) << "both released together";
    frame(LP);
    frame(LP | MP);
    EXPECT_FALSE(gs().cmd_work[0].sw & 0x80) << "pressed one frame apart";
    frame(0);
    frame(MK | LK);
    EXPECT_TRUE(gs().cmd_work[0].sw & 0x800);
    EXPECT_TRUE(gs().cmd_work[0].raw & 0x800);
    frame(LP | MP | HP);
    EXPECT_TRUE(gs().cmd_work[0].sw & 0x80) << "three punches count as two";
}

TEST_F(CmdRecog, MirroringClearsHighBitsOnlyWhenItHappens) {
    frame(0xf000 | 0x8);
    EXPECT_EQ(gs().cmd_work[0].sw, 0x4);
    frame(0xf000 | 0x2);
    EXPECT_EQ(gs().cmd_work[0].sw & 0xf000, 0xf000);
    setUp(0, false);
    frame(0xf000 | 0x8);
    EXPECT_EQ(gs().cmd_work[0].sw, 0xf008);
    setUp(0, true);
    frame(0xc);
    EXPECT_EQ(gs().cmd_work[0].sw & 0xc, 0) << "left and right together are neither";
}

// On the raised floor's lever range a human player's wanted facing follows the lever itself, so
// the lever is mirrored by the facing the player shows there; elsewhere, for the computer and in
// other battle kinds the wanted facing mirrors it.
TEST_F(CmdRecog, RaisedFloorLeverRangeMirrorsByTheShownFacing) {
    const PlatformFloor saved = gs().platform_floor;
    const int16_t kind = gs().battle_kind;
    gs().platform_floor = PlatformFloor{300, 400, 40, 320, 380};
    const struct {
        int16_t kind;
        uint8_t human;
        int16_t x;
        uint16_t sw;  // processed lever of a raw right (0x8), facing -x but wanted +x
    } cases[] = {
        {20, 1, 350, 0x8},  // in the range: the shown facing (-x) keeps right as back
        {20, 1, 320, 0x8},  // the range's edges count
        {20, 1, 380, 0x8},
        {20, 1, 319, 0x4},  // outside the range: the wanted facing (+x) makes it forward
        {20, 1, 381, 0x4},
        {20, 0, 350, 0x4},  // a computer player always uses the wanted facing
        {0, 1, 350, 0x4},   // other battle kinds too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " human " << int(c.human) << " x " << c.x);
        setUp(0, true);
        gs().battle_kind = c.kind;
        pw->human = c.human;
        pw->x = int32_t(c.x) << 16;
        pw->facing = 0;
        pw->facing_wanted = 1;
        frame(0x8);
        EXPECT_EQ(gs().cmd_work[0].sw, c.sw);
    }
    gs().platform_floor = saved;
    gs().battle_kind = kind;
}

TEST_F(CmdRecog, HistoryWordsAndPressWeight) {
    frame(pad(3, true) | LP);
    EXPECT_EQ(gs().cmd_work[0].pressed, 0x6 | LP);
    EXPECT_EQ(gs().cmd_work[0].press_weight, 0);
    frame(pad(3, true) | LP | LK);
    EXPECT_EQ(gs().cmd_work[0].press_weight, 4 * 2 + 2)
        << "from the previous frame's pressed edges";
    EXPECT_EQ(gs().cmd_work[0].pair_press[0], 1);
    EXPECT_EQ(gs().cmd_work[0].pressed_prev, 0x6 | LP);
    frame(LK);
    EXPECT_EQ(gs().cmd_work[0].press_weight, 1);
    EXPECT_EQ(gs().cmd_work[0].released, LP);
    EXPECT_EQ(gs().cmd_work[0].changed, 0x6 | LP);
    EXPECT_EQ(gs().cmd_work[0].fwd_back, 0);
    frame(0x8);
    EXPECT_EQ(gs().cmd_work[0].fwd_back, 1);
    EXPECT_EQ(gs().cmd_input[0].lever_sense, 1);
    EXPECT_EQ(gs().cmd_input[0].held, 0x4);
    frame(0x4);
    EXPECT_EQ(gs().cmd_work[0].fwd_back, 2);
    // Released buttons are the six attack buttons only: the two-punch bit going off is none.
    frame(LP | MP);
    ASSERT_TRUE(gs().cmd_work[0].sw & 0x80);
    frame(0);
    EXPECT_EQ(gs().cmd_work[0].released, LP | MP);
}

// The animation commands' four command flags: the light, medium and heavy pair presses, then the
// forward/back byte.
TEST_F(CmdRecog, CommandFlagsCarryThePairPressesAndTheLeverSense) {
    struct Case {
        uint16_t word;
        int16_t flags[4];
    };
    const Case cases[] = {
        {MP | MK, {0, 1, 0, 0}},
        {0, {0, 1, 0, 0}},  // the previous frame's edges still count
        {0, {0, 0, 0, 0}},
        {LP | LK | 0x8, {1, 0, 0, 1}},
        {0x4, {1, 0, 0, 2}},
        {HP | 0x400, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        frame(c.word);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gs().cmd_input[0].cmd_flag[i], c.flags[i]) << c.word << " " << i;
    }
}

// The interpreter's view carries the ready timers of all of the first 16 slots.
TEST_F(CmdRecog, InterpreterViewCopiesTheFirstSixteenReadyTimers) {
    play({{5, 0, 1}, {2, 0, 1}, {5, 0, 1}, {2, 0, 1}}, 13);
    ASSERT_GT(gs().cmd_work[0].ready[15], 0) << "down, neutral, down: slots 13-15";
    for (int n = 0; n < 16; ++n) EXPECT_EQ(gs().cmd_input[0].cmd_result[n], gs().cmd_work[0].ready[n]) << n;
}

// A cancel word seen while the command is ready also restarts the slot's step, here a rotation
// (which makes no cancel test of its own): the directions gathered before are gone.
TEST_F(CmdRecog, ReadyCancelRestartsTheStep) {
    std::vector<uint16_t> d = def(12, kSpin);
    d[1] = LP;  // cancel word 1: light punch alone
    OneSlotList l(kGroundSlot, d.data());
    setUp(0, true, l.list);
    const auto r = play({{6, 0, 1}, {2, 0, 1}, {4, 0, 1}, {8, 0, 1}, {6, 0, 1}, {2, 0, 1}, {4, 0, 1}, {5, LP, 1}, {8, 0, 1}},
                        kGroundSlot);
    EXPECT_EQ(r[3], 11);
    EXPECT_EQ(r[7], 0) << "cancelled";
    EXPECT_EQ(r[8], 0) << "up alone does not finish the second rotation";
}

// The raw press step reads screen directions: a raw right press is right whichever way the
// fighter faces.
TEST_F(CmdRecog, RawPressStepReadsTheScreenLever) {
    const std::vector<uint16_t> d = def(12, {25, 10, 0, 0x8008});
    OneSlotList l(kGroundSlot, d.data());
    for (bool faceRight : {true, false}) {
        setUp(0, faceRight, l.list);
        frame(0);
        frame(0x8);
        EXPECT_GT(gs().cmd_work[0].ready[kGroundSlot], 0) << (faceRight ? "facing right" : "facing left");
        setUp(0, faceRight, l.list);
        frame(0);
        frame(0x4);
        EXPECT_EQ(gs().cmd_work[0].ready[kGroundSlot], 0) << (faceRight ? "facing right" : "facing left");
    }
}

TEST_F(CmdRecog, HeldFramesKeepReadyTimers) {
    play({{6, 0, 1}, {5, 0, 1}, {6, 0, 1}}, 0);
    ASSERT_EQ(gs().cmd_work[0].ready[0], 7);
    for (int i = 0; i < 5; ++i) {
        gs().cmd_work[0].raw = 0;
        cmd_input_update(*pw);
    }
    EXPECT_EQ(gs().cmd_work[0].ready[0], 7);
    frame(0);
    EXPECT_EQ(gs().cmd_work[0].ready[0], 6);
}

TEST_F(CmdRecog, NextChangeStepWaitsForTheFrameAfter) {
    // Slot 13: down, neutral, down; the down that completes the press is not seen again.
    auto r = play({{5, 0, 1}, {2, 0, 1}, {5, 0, 1}, {2, 0, 1}}, 13);
    EXPECT_EQ(r.back(), 3);
    setUp(0, true);
    r = play({{5, 0, 1}, {2, 0, 1}, {1, 0, 1}, {2, 0, 1}}, 13);
    EXPECT_EQ(r.back(), 0) << "a change to another lever restarts";
    setUp(0, true);
    r = play({{5, 0, 1}, {2, 0, 1}, {5, 0, 3}, {2, 0, 1}}, 13);
    EXPECT_EQ(r.back(), 3) << "the neutral may last: the last down waits for a change";
    setUp(0, true);
    r = play({{5, 0, 1}, {2, 0, 1}, {5, LP, 1}, {2, 0, 1}}, 13);
    EXPECT_EQ(r.back(), 0) << "a button held through the neutral is no neutral word";
}

// The extension step: a change to down, or all three punches pressed over two frames, sets the
// ready timer to 16 less half of it (at most 7 less) and its step timer to 16; 16 frames without
// either restart the slot. Armed here by a down press that makes it ready for 40 frames.
TEST_F(CmdRecog, ExtensionStepShortensTheReadyTimeByHalfOfIt) {
    const std::vector<uint16_t> d = def(40, {20, 6, 0, 0x8002, 14, 0, 0, 0});
    OneSlotList l(kGroundSlot, d.data());
    setUp(0, true, l.list);
    auto r = play({{5, 0, 1}, {2, 0, 1}, {5, 0, 1}, {2, 0, 1}, {5, LP | MP, 1}, {5, HP, 1}}, kGroundSlot);
    // 40 -> 16 - 7 = 9; 7 -> 16 - 3 = 13; 11 -> 16 - 5 = 11; each less the frame's tick.
    EXPECT_EQ(r, (std::vector<int>{0, 8, 7, 12, 11, 10}));
    // The step timer set on the last frame runs out on the 16th frame after it: the slot restarts
    // and needs the arming press again.
    r = play({{5, 0, 16}, {2, 0, 1}}, kGroundSlot);
    EXPECT_EQ(r[15], 0);
    EXPECT_EQ(r.back(), 8);
}

TEST_F(CmdRecog, RestartAllKeepsReadyTimersAndRestartsSteps) {
    play({{6, 0, 1}, {5, 0, 1}, {6, 0, 1}, {2, 0, 1}}, 0);
    cmd_slots_restart(*pw);
    for (int n = 0; n < kCmdSlots; ++n) {
        if (gs().cmd_work[0].ready[n] != -1) {
            EXPECT_EQ(gs().cmd_slot[0][n].type, 0) << n;
        }
    }
    play({{3, 0, 1}, {6, 0, 1}}, 0);
    EXPECT_EQ(gs().cmd_work[0].ready[0], 0);
}

TEST_F(CmdRecog, SlotReloadClearsReadyAndLoadsFirstStep) {
    play({{6, 0, 1}, {5, 0, 1}, {6, 0, 1}}, 0);
    play({{4, 0, 1}, {5, 0, 1}, {4, 0, 1}}, 1);
    ASSERT_GT(gs().cmd_work[0].ready[1], 0);
    cmd_slots_reset_01(0);
    EXPECT_EQ(gs().cmd_work[0].ready[0], 0);
    EXPECT_EQ(gs().cmd_slot[0][0].type, 1);
    EXPECT_EQ(gs().cmd_slot[0][0].p3, 4);
    EXPECT_EQ(gs().cmd_work[0].ready[1], 0);
    EXPECT_EQ(gs().cmd_slot[0][1].type, 1);
    EXPECT_EQ(gs().cmd_slot[0][1].p3, 8);
    cmd_slot_reload(0, 99);  // out of range: ignored
    cmd_slot_reset_2(0);
    EXPECT_EQ(gs().cmd_slot[0][2].type, 25);
}

TEST_F(CmdRecog, CpuWordMask) {
    EXPECT_EQ(cpu_sw_mask(0xffff), 0x77f);
}

// ---- Bounds on data-taken indexes ---------------------------------------------------------------------

TEST(CmdData, ButtonCodesAreBoundedAndMatchTheirMasks) {
    EXPECT_TRUE(cmd_button_match(0, 0x10 | 0x100));
    EXPECT_TRUE(cmd_button_match(0x12, 0x40));
    EXPECT_FALSE(cmd_button_match(0x12, 0x40 | 0x100));
    EXPECT_TRUE(cmd_button_match(0x13, 0x80 | 0x30));
    EXPECT_FALSE(cmd_button_match(0x13, 0x80 | 0x100));
    EXPECT_TRUE(cmd_button_match(0x17, 0x800 | 0x300));
    EXPECT_EQ(cmd_button_match(0xffff, 0x40), cmd_button_match(31, 0x40));
    CmdWork w{};
    w.pressed = 0x1234;
    w.changed = 0x55;
    EXPECT_EQ(cmd_work_word(w, 3), 0x1234);
    EXPECT_EQ(cmd_work_word(w, 5), 0x55);
    EXPECT_EQ(cmd_work_word(w, 0x80), 0);
    EXPECT_EQ(cmd_work_word(w, -1), 0);
}

TEST(CmdData, CharacterNumbersOutsideTheTableUseCharacterZero) {
    EXPECT_EQ(cmd_list(-1, false), cmd_list(0, false));
    EXPECT_EQ(cmd_list(20, true), cmd_list(0, true));
}

TEST_F(CmdRecog, OutOfRangeCharacterSetsUpAsCharacterZero) {
    setUp(250, true);
    for (int n = 0; n < kCmdSlots; ++n) {
        const bool unused = n >= 32 || (n >= 16 && n < 20) || n == 23 || (n >= 26 && n < 28);
        EXPECT_EQ(gs().cmd_work[0].ready[n] == -1, unused) << n;
    }
}

TEST_F(CmdRecog, UnknownStepTypesAndRunawayChainsAreHarmless) {
    const std::vector<uint16_t> d = def(12, {99, 0, 0, 0, 1, 0, 0, 0});
    OneSlotList l(kGroundSlot, d.data());
    setUp(0, true, l.list);
    EXPECT_FALSE(readyAtEnd({{5, 0, 10}}, kGroundSlot));
}

}  // namespace

// ---- Through player control --------------------------------------------------------------------------

#include "game/logic/fighters/player_control.h"

namespace {

TEST_F(CmdRecog, PlayerControlFeedsTheRecogniser) {
    pw->human = 1;
    pw->R_No[0] = -1;  // no phase routine: only the input part of the control frame
    pw->input_off = pw->revived = pw->ko = pw->round_over = 0;
    pw->hold = 0;
    for (uint16_t w : {0x8, 0x0, 0x8}) player_control(pw, w);
    EXPECT_EQ(gs().cmd_work[0].ready[0], 7) << "forward dash facing right";
    EXPECT_EQ(pw->cmd_work, &gs().cmd_work[0]);
    pw->hold = 1;
    player_control(pw, 0x0);
    EXPECT_EQ(gs().cmd_work[0].ready[0], 7) << "held: no count-down";
    pw->hold = 0;
    player_control(pw, 0x0);
    EXPECT_EQ(gs().cmd_work[0].ready[0], 6);
    for (uint16_t w : {0x0, 0x2, 0x0}) player_control(pw, w);
    EXPECT_EQ(pw->press_weight, 4) << "the down press, a frame later";
}

}  // namespace
