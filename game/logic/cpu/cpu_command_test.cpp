// Command performance on fixture command lists: the lever steps one a frame (mirrored for an
// opponent on the right), the final button by button kind, a dash without a button and its
// dash time, charge and rotation steps, the delayed press, and the ends of a command number
// beyond the list, an empty slot, a definition without its end word and a move whose second
// attack byte never clears.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/logic/cpu/cpu_primitive_test_support.h"
#include "game/logic/fighters/cmd_tables.h"

using namespace cpu_prim_test;

namespace {

// Header: valid time, cancels, actions, flags word 7, button codes 0 (light punch), 1, 2, 3.
std::vector<uint16_t> header(uint16_t word7) { return {20, 0, 0, 0, 0, 0, 0, word7, 0, 1, 2, 3}; }

std::vector<uint16_t> def(uint16_t word7, std::initializer_list<std::array<uint16_t, 4>> steps) {
    std::vector<uint16_t> d = header(word7);
    for (const auto& s : steps) d.insert(d.end(), s.begin(), s.end());
    d.push_back(kCmdEndWord);
    d.push_back(0);
    return d;
}

class CpuCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSides();
        for (auto& e : list_) e = cmd_dummy_def();
        circle_ = def(0, {{1, 0, 0, 0x2}, {1, 0, 0, 0x6}, {1, 0, 0, 0x4}});
        dash_ = def(0x80, {{1, 0, 0, 0x4}, {1, 0, 0, 0}, {1, 0, 0, 0x4}});
        charge_ = def(0, {{2, 40, 0, 0x8}, {1, 0, 0, 0x4}});
        rotation_ = def(0, {{7, 0, 0, 0}});
        list_[0] = dash_.data();
        list_[30] = circle_.data();
        list_[32] = charge_.data();
        list_[33] = rotation_.data();
        list_[29] = circle_.data();
        cmd_list_set(0, list_);
    }
    void TearDown() override { resetSides(); }

    // Frames of cpu_command until the step leaves its input phase; the words produced.
    std::vector<uint16_t> perform(uint16_t mode, uint16_t command, uint16_t flags, int limit = 60) {
        std::vector<uint16_t> words;
        for (int f = 0; f < limit && S1() < 3 && T() == 0 && cw0().cpu_state[0] == 6; ++f)
            words.push_back(frame([&] { cpu_command(&p0(), mode, command, flags, 0xFFFF); }));
        return words;
    }

    const uint16_t* list_[kCmdListSize];
    std::vector<uint16_t> circle_, dash_, charge_, rotation_;
};

TEST_F(CpuCommandTest, StepsPlayOneAFrameMirroredForAnOpponentOnTheRight) {
    opponentOnTheLeft();
    EXPECT_EQ(perform(8, 30, 9), (std::vector<uint16_t>{0x2, 0x6, 0x24}));
    EXPECT_EQ(S1(), 3);
    resetSides();
    cmd_list_set(0, list_);
    EXPECT_EQ(perform(8, 30, 9), (std::vector<uint16_t>{0x2, 0xA, 0x28}));
    // The move over (phase 0x40): the step goes on.
    frame([&] { cpu_command(&p0(), 8, 30, 9, 0xFFFF); });
    EXPECT_EQ(T(), 1);
}

TEST_F(CpuCommandTest, FinalButtonByButtonKind) {
    struct Case {
        uint16_t flags;
        uint16_t button;
    };
    // Kinds 8-11 read header words 8-11 (codes 0-3); kind 12 names no header word (the first step
    // is not read as a code); 1545 is kind 9.
    const Case cases[] = {{8, 0x10}, {9, 0x20}, {10, 0x40}, {11, 0x70}, {12, 0}, {1545, 0x20}, {0x4009, 0x20}};
    for (const Case& c : cases) {
        resetSides();
        opponentOnTheLeft();
        cmd_list_set(0, list_);
        const std::vector<uint16_t> w = perform(8, 30, c.flags);
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(w[2], 0x4 | c.button) << c.flags;
    }
    // The super-art gauge's partial flag turns a three-punch request into all three punches.
    resetSides();
    opponentOnTheLeft();
    cmd_list_set(0, list_);
    gs().sa_gauge_work[0].ex_flag = 1;
    std::vector<uint16_t> w;
    for (int f = 0; f < 3; ++f) w.push_back(frame([&] { cpu_command(&p0(), 8, 30, 8, 0x70); }));
    EXPECT_EQ(w[2], 0x74);
}

// Flag 0x4000 holds a button while the move runs: by button kind 8-11 the punches 0x10, 0x20,
// 0x40 and all three, 0x40 for any other kind; nothing without the flag.
TEST_F(CpuCommandTest, HoldPunchIsPressedWhileTheMoveRuns) {
    struct Case {
        uint16_t flags, held;
    };
    const Case cases[] = {{0x4008, 0x10}, {0x4009, 0x20}, {0x400A, 0x40}, {0x400B, 0x70},
                          {0x4003, 0x40}, {0x000A, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        resetSides();
        cmd_list_set(0, list_);
        opponentOnTheLeft();
        perform(8, 30, c.flags);
        p0().R_No[1] = 4;
        p0().frame.anim_event = 0;
        EXPECT_EQ(frame([&] { cpu_command(&p0(), 8, 30, c.flags, 0xFFFF); }), c.held);
        EXPECT_EQ(T(), 0);
    }
}

// Mash mode 1 stops once the fighter falls (vertical speed below 0), not at the top of its rise.
TEST_F(CpuCommandTest, MashModeOneStopsWhenTheFallBegins) {
    for (const int16_t vy : {2, 0, -1}) {
        resetSides();
        cw0().alt_state[0] = 1;
        cw0().alt_state[2] = 1;
        p0().vy = int32_t(vy) << 16;
        EXPECT_EQ(cpu_mash_stop(&p0()), vy < 0 ? 1 : 0) << vy;
        EXPECT_EQ(cw0().alt_state[0], vy < 0 ? 0 : 1) << vy;
    }
}

// A dash is refused when one of the opponent's effects lies close on the side it dashes to:
// the forward dash into an effect up to 165 pixels in front, the back dash into one up to 140
// behind; effects far away, on the other side or ending (R_No[1] 2) let it go. Both layouts, the
// offsets measured toward the opponent. A refused dash ends the tactic in its set-up frame.
TEST_F(CpuCommandTest, DashIntoAnEffectEndsTheTactic) {
    struct Case {
        const char* name;
        uint16_t command;
        int offset;  // toward the opponent from the own x
        int16_t r1;
        bool blocked;
    } cases[] = {
        {"forward, 100 in front", 0, 100, 0, true},
        {"forward, touching", 0, 0, 0, true},
        {"forward, 200 in front", 0, 200, 0, false},
        {"forward, 165 in front", 0, 165, 0, true},
        {"forward, 166 in front", 0, 166, 0, false},
        {"back, 140 behind", 1, -140, 0, true},
        {"back, 141 behind", 1, -141, 0, false},
        {"back, touching", 1, 0, 0, true},
        {"forward, 100 behind", 0, -100, 0, false},
        {"forward, ending effect", 0, 100, 2, false},
        {"back, 100 behind", 1, -100, 0, true},
        {"back, 200 behind", 1, -200, 0, false},
        {"back, 100 in front", 1, 100, 0, false},
        {"not a dash", 30, 100, 0, false},
    };
    const int16_t slot = 5;
    ObjWork& e = gs().effect_pool[slot];
    const ObjWork kept = e;
    for (bool left : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << (left ? ", opponent on the left" : ""));
            resetSides();
            if (left) opponentOnTheLeft();
            list_[1] = dash_.data();  // the back dash
            cmd_list_set(0, list_);
            const int toward = left ? -1 : 1;
            EXPECT_FALSE(cpu_dash_blocked(&p0(), k.command)) << "no effect";
            e = ObjWork{};
            e.active = 1;
            e.number = 7;
            e.owner = &p1();
            e.side = 1;
            e.R_No[0] = 1;
            e.R_No[1] = k.r1;
            e.x = (100 + toward * k.offset) * 65536;
            p1().links[0] = slot;
            EXPECT_EQ(cpu_dash_blocked(&p0(), k.command), k.blocked);
            if (k.command <= 1) {
                frame([&] { cpu_command(&p0(), 8, k.command, 8, 0xFFFF); });
                EXPECT_EQ(cw0().cpu_state[0], k.blocked ? 1 : 6);
            }
        }
    }
    e = kept;
}

TEST_F(CpuCommandTest, DashWithoutButtonWaitsTheCharactersDashTime) {
    struct Case {
        int16_t chr;
        int frames;
    };
    for (const Case c : {Case{0, 10}, Case{1, 16}, Case{6, 20}}) {
        resetSides();
        cmd_list_set(0, list_);
        p0().char_id = c.chr;
        opponentOnTheLeft();
        const std::vector<uint16_t> w = perform(12, 0, 8);
        EXPECT_EQ(w, (std::vector<uint16_t>{0x4, 0x0, 0x4}));
        EXPECT_EQ(S1(), 99);
        int n = 0;
        while (T() == 0 && n < 40) {
            frame([&] { cpu_command(&p0(), 12, 0, 8, 0xFFFF); });
            ++n;
        }
        EXPECT_EQ(n, c.frames) << c.chr;
    }
    // Another mode waits for the dash byte instead.
    resetSides();
    cmd_list_set(0, list_);
    perform(8, 0, 8);
    EXPECT_EQ(S1(), 4);
    p0().jump_kind = 1;
    p0().frame.anim_event = 0;
    frame([&] { cpu_command(&p0(), 8, 0, 8, 0xFFFF); });
    EXPECT_EQ(T(), 0);
    p0().jump_kind = 0;
    frame([&] { cpu_command(&p0(), 8, 0, 8, 0xFFFF); });
    EXPECT_EQ(T(), 1);
}

TEST_F(CpuCommandTest, ChargeStepHoldsFromTheCurrentHoldCount) {
    struct Case {
        int16_t held;
        int charge_frames;
    };
    // The step needs its 40 frames + 2 on the away counter (left, the opponent on the right).
    for (const Case c : {Case{50, 1}, Case{41, 1}, Case{30, 12}, Case{0, 42}}) {
        resetSides();
        cmd_list_set(0, list_);
        p0().tried_moves = 0x02;
        cw0().hold_frames[2] = c.held;
        int frames = 0;
        uint16_t w = 0;
        while (S1() == 2 || frames == 0) {
            w = frame([&] { cpu_command(&p0(), 8, 32, 10, 0xFFFF); });
            ++frames;
            if (cw0().cmd_pos != kCmdHeaderWords) break;
            EXPECT_EQ(w, 0x4);
            ASSERT_LT(frames, 80);
        }
        EXPECT_EQ(frames, c.charge_frames) << c.held;
        EXPECT_EQ(frame([&] { cpu_command(&p0(), 8, 32, 10, 0xFFFF); }), 0x48);
        EXPECT_EQ(S1(), 3);
    }
}

TEST_F(CpuCommandTest, RotationPlaysItsSequenceThenTheButton) {
    const std::vector<uint16_t> w = perform(8, 33, 8);
    EXPECT_EQ(w, (std::vector<uint16_t>{0x4, 0x1, 0x8, 0x2 | 0x10}));
    EXPECT_EQ(S1(), 3);
}

TEST_F(CpuCommandTest, DelayedCommandWaitsWhileTheTowardLeverWasRecent) {
    struct Case {
        int history_index;  // where the toward lever alone was produced; -1 none
        bool delayed;
    };
    for (const Case c : {Case{0, true}, Case{8, true}, Case{9, false}, Case{-1, false}}) {
        resetSides();
        cmd_list_set(0, list_);
        p0().char_id = 2;  // its delayed command is 29
        if (c.history_index >= 0) cw0().sw_history[c.history_index] = 0x8;
        cw0().sw_history[2] = c.history_index == 2 ? 0x8 : 0x9;  // toward with up does not count
        for (int f = 0; f < 3; ++f) frame([&] { cpu_command(&p0(), 8, 29, 8, 0xFFFF); });
        if (c.delayed) {
            EXPECT_EQ(S1(), 1) << c.history_index;
            EXPECT_EQ(cw0().delay, 1);
        } else {
            EXPECT_EQ(S1(), 3) << c.history_index;  // three steps, one a frame
        }
    }
}

// The definition of a list slot: its words run to the end word and the word after it; an
// unassigned slot (a first step word of 21) or a dummy entry has none.
TEST_F(CpuCommandTest, ListDefinitionWordsAndUnassignedSlots) {
    int16_t words = -1;
    EXPECT_EQ(cpu_list_def(list_, 30, &words), circle_.data());
    EXPECT_EQ(words, int16_t(kCmdHeaderWords + 3 * 4 + 2)) << "three steps, the end word and one more";
    EXPECT_EQ(cpu_list_def(list_, 32, &words), charge_.data());
    EXPECT_EQ(words, int16_t(kCmdHeaderWords + 2 * 4 + 2));
    std::vector<uint16_t> inert = def(0, {{21, 0, 0, 0x2}});
    list_[40] = inert.data();
    words = -1;
    EXPECT_EQ(cpu_list_def(list_, 40, &words), nullptr);
    EXPECT_EQ(words, 0);
    words = -1;
    EXPECT_EQ(cpu_list_def(list_, 41, &words), nullptr) << "a dummy entry";
    EXPECT_EQ(words, 0);
    list_[40] = cmd_dummy_def();
}

// Whether the own action keeps a command from starting (1) or lets it start (0): a fresh landing
// lets it start once; a guard (class 2) keeps it; outside an attack or once the attack ends it
// starts; a dash (0, 1) starts during an attack that allows a dash cancel (0x02), a move marked
// 0x8000 during one that allows a special cancel (0x40), any command during a chain cancel (0x20)
// and, in mode 14, during a cancel 0x08.
TEST_F(CpuCommandTest, CommandStartHeldBackByTheOwnAction) {
    struct Case {
        uint8_t landed;
        int16_t r1;
        uint8_t event, cancel;
        uint16_t command, mode;
        int held;
    };
    const Case cases[] = {
        {1, 2, 0, 0, 5, 8, 0},      {0, 2, 0, 0, 5, 8, 1},      {0, 0, 0, 0, 5, 8, 0},
        {0, 4, 0x40, 0, 5, 8, 0},   {0, 4, 0, 0, 1, 8, 1},      {0, 4, 0, 0x02, 1, 8, 0},
        {0, 4, 0, 0x02, 0, 8, 0},   {0, 4, 0, 0x02, 2, 8, 1},   {0, 4, 0, 0x40, 0x8005, 8, 0},
        {0, 4, 0, 0x40, 5, 8, 1},   {0, 4, 0, 0x20, 5, 8, 0},   {0, 4, 0, 0x08, 5, 14, 0},
        {0, 4, 0, 0x08, 5, 13, 1},  {0, 4, 0, 0, 5, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "landed " << int(c.landed) << " class " << c.r1 << " event "
                                        << int(c.event) << " cancel " << int(c.cancel) << " command "
                                        << c.command << " mode " << c.mode);
        resetSides();
        cw0().landed_mark = c.landed;
        p0().R_No[1] = c.r1;
        p0().frame.anim_event = c.event;
        p0().frame.cancel_bits = c.cancel;
        EXPECT_EQ(cpu_command_can_start(&p0(), c.mode, c.command), c.held);
        EXPECT_EQ(cw0().landed_mark, 0);
        if (c.landed) { EXPECT_EQ(cpu_command_can_start(&p0(), c.mode, c.command), 1) << "only once"; }
    }
}

TEST_F(CpuCommandTest, NumberBeyondTheListOrAnEmptySlotEndsTheTactic) {
    for (const uint16_t command : {uint16_t(56), uint16_t(60), uint16_t(255), uint16_t(31), uint16_t(0x8031)}) {
        resetSides();
        cmd_list_set(0, list_);
        cw0().keep_sw = 0x6;
        EXPECT_EQ(frame([&] { cpu_command(&p0(), 8, command, 8, 0xFFFF); }), 0x6);
        EXPECT_EQ(cw0().cpu_state[0], 1) << command;
        EXPECT_EQ(cw0().cpu_cmd_def, nullptr);
        resetSides();
        cmd_list_set(0, list_);
        frame([&] { cpu_do_command(&p0(), 8, command, 8, 0xFFFF); });
        EXPECT_EQ(cw0().cpu_state[0], 1) << command;
    }
}

TEST_F(CpuCommandTest, StepWalkStopsAtTheLongestDefinitionWithoutAnEndWord) {
    // A definition of exactly the readable size with no end word: 32 steps, then the button.
    std::vector<uint16_t> open(kCpuCmdDefMaxWords, 0x2);
    const std::vector<uint16_t> h = header(0);
    std::copy(h.begin(), h.end(), open.begin());
    for (int p = kCmdHeaderWords; p + 4 <= kCpuCmdDefMaxWords; p += 4) open[p] = 1;
    list_[40] = open.data();
    cmd_list_set(0, list_);
    opponentOnTheLeft();
    const std::vector<uint16_t> w = perform(8, 40, 9, 100);
    ASSERT_EQ(w.size(), size_t((kCpuCmdDefMaxWords - kCmdHeaderWords) / 4));
    EXPECT_EQ(w.back(), 0x22);
    EXPECT_EQ(S1(), 3);
    EXPECT_LE(cw0().cmd_words, kCpuCmdDefMaxWords);
}

TEST_F(CpuCommandTest, SecondAttackByteThatNeverClearsEndsTheTacticAfter600Frames) {
    perform(8, 30, 9);
    ASSERT_EQ(S1(), 3);
    p0().pushing = 1;
    for (int f = 1; f < 600; ++f) {
        frame([&] { cpu_command(&p0(), 8, 30, 9, 0xFFFF); });
        ASSERT_EQ(cw0().cpu_state[0], 6) << f;
    }
    frame([&] { cpu_command(&p0(), 8, 30, 9, 0xFFFF); });
    EXPECT_EQ(cw0().cpu_state[0], 1);
    EXPECT_EQ(cw0().busy_ends, 1);
}

TEST_F(CpuCommandTest, MashAlternatesUntilTheMoveEnds) {
    std::vector<uint16_t> w;
    for (int f = 0; f < 4; ++f) w.push_back(frame([&] { cpu_command_mash(&p0(), 8, 30, 0x100, 3); }));
    // Set-up and delay, then the word and neutral in turn while the move has not started.
    EXPECT_EQ(w, (std::vector<uint16_t>{0, 0x100, 0, 0x100}));
    p0().anim_hdr2 = uint32_t(30) << 24;
    frame([&] { cpu_command_mash(&p0(), 8, 30, 0x100, 3); });
    EXPECT_EQ(S1(), 3);
    int frames = 0;
    while (S1() == 3 && frames < 10) {
        frame([&] { cpu_command_mash(&p0(), 8, 30, 0x100, 3); });
        ++frames;
    }
    EXPECT_EQ(frames, 3);
    p0().anim_hdr2 = 0;
    frame([&] { cpu_command_mash(&p0(), 8, 30, 0x100, 3); });
    EXPECT_EQ(T(), 1);
}

}  // namespace
