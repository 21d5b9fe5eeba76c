// Condition waits: the distance and height condition words, the timed and state checks of the
// check table, the opponent-attack answer, when `cpu_wait_until` and `cpu_switch_by_check` move
// on or switch, and the frames a projectile needs to arrive.
#include <gtest/gtest.h>

#include <memory>

#include "game/logic/cpu/cpu_primitive_test_support.h"

using namespace cpu_prim_test;

namespace {

// Most tests loop over a case table: they put both sides back with resetSides, write raw fields of
// the players, CPU work and gauges, call the condition or step under test and compare its answer.
// The condition and check functions are called directly, while the wait and switch steps run
// inside frame, and their outcome is read back from T(), tactic_no and rerun. A step that moves on
// leaves T() at 1; one that switches leaves T() at 0 and tactic_no at 77. The sides are state
// shared by all the tests, so they are reset before and after each one.
class CpuChecksTest : public ::testing::Test {
protected:
    void SetUp() override { resetSides(); }
    void TearDown() override { resetSides(); }
};

// Bit 0x8000 turns the low bits from a lower limit into an upper one, both inclusive: 0x8064 holds
// at 100 and fails at 101, while plain 100 holds at 100 and fails at 99. 0xFFFF accepts even
// distance 999.
TEST_F(CpuChecksTest, DistanceCondition) {
    struct Case {
        int16_t distance;
        uint16_t dcond;
        bool holds;
    };
    const Case cases[] = {
        {100, 0xFFFF, true}, {999, 0xFFFF, true},  {100, 0x8064, true}, {101, 0x8064, false},
        {0, 0x8000, true},   {100, 100, true},     {99, 100, false},    {500, 100, true},
    };
    for (const Case& c : cases) {
        cw0().distance = c.distance;
        EXPECT_EQ(cpu_dcond(&p0(), c.dcond), c.holds) << c.distance << "/" << c.dcond;
    }
}

// With bit 0x8000 the speed counts too. At height 50 under 0x8040 (limit 64), the own condition
// needs a negative speed, while the opponent condition also takes 0 and refuses only the rising
// case. Without the bit speed is ignored: height 64 with speed 2 meets a plain 64.
TEST_F(CpuChecksTest, HeightConditionsOwnDescendingOpponentNotRising) {
    struct Case {
        int16_t height, speed;
        uint16_t hcond;
        bool own, opp;
    };
    const Case cases[] = {
        {50, -1, 0x8040, true, true},  {50, 0, 0x8040, false, true}, {50, 1, 0x8040, false, false},
        {70, -1, 0x8040, false, false}, {64, 2, 64, true, true},      {63, 2, 64, false, false},
        {0, 0, 0xFFFF, true, true},
    };
    for (const Case& c : cases) {
        for (PlayerWork* p : {&p0(), &p1()}) {
            // Positions and speeds are 16.16 fixed point, so the whole units of the case go into
            // the upper half.
            p->y = int32_t(c.height) << 16;
            p->vy = int32_t(c.speed) << 16;
        }
        EXPECT_EQ(cpu_hcond_own(&p0(), c.hcond), c.own) << c.height << "/" << c.speed;
        EXPECT_EQ(cpu_hcond_opp(&p0(), c.hcond), c.opp) << c.height << "/" << c.speed;
    }
}

TEST_F(CpuChecksTest, TimedChecksAnswerZeroForTheirFramesThenOne) {
    struct Case {
        int entry;
        int zeros;
    };
    for (const Case c : {Case{0, 30}, Case{3, 10}, Case{4, 1}, Case{5, 5}, Case{6, 60}}) {
        // A fresh start per entry keeps the frames counted for one check out of the next one's
        // count.
        resetSides();
        // The loop uses up the first answer of 1, so the call after it shows that the answer
        // stays. The bound of 200 ends the loop for a check that never gives 1.
        int zeros = 0;
        while (cpu_check(&p0(), c.entry, &p1()) == 0 && zeros < 200) ++zeros;
        EXPECT_EQ(zeros, c.zeros) << c.entry;
        EXPECT_EQ(cpu_check(&p0(), c.entry, &p1()), 1);  // stays 1
    }
    // Character 11 holding its art 1 keeps checks 3-6 waiting once their time is out.
    resetSides();
    p1().char_id = 11;
    gs().sa_gauge_work[1].ready_flag = 0xff;
    gs().sa_gauge_work[1].art_no = 1;
    // Check 3 runs out after 10 zeros, so the second half of these 20 calls is held by the art
    // alone. Clearing art_no then lets the very next call answer 1.
    for (int f = 0; f < 20; ++f) EXPECT_EQ(cpu_check(&p0(), 3, &p1()), 0);
    gs().sa_gauge_work[1].art_no = 0;
    EXPECT_EQ(cpu_check(&p0(), 3, &p1()), 1);
}

// The cases sit on both sides of each limit: check 11 turns between own vitality 48 and 49, check
// 13 wants at least 120 against at most 79, and check 14 wants strictly more than the opponent.
// Checks 16, 17 and 18 answer 1 for art 2, 1 and 0.
TEST_F(CpuChecksTest, StateChecks) {
    struct Case {
        int entry;
        int16_t own_vit, opp_vit;
        int16_t own_art;
        uint8_t opp_action;
        int answer;
    };
    const Case cases[] = {
        {1, 160, 160, 0, 0, 1},    {11, 48, 160, 0, 0, 1},   {11, 49, 160, 0, 0, 0},
        {12, 160, 160, 0, 2, 0},   {12, 160, 160, 0, 32, 0}, {12, 160, 160, 0, 33, 0},
        {12, 160, 160, 0, 34, 1},  {13, 120, 79, 0, 0, 1},   {13, 119, 79, 0, 0, 0},
        {13, 120, 80, 0, 0, 0},    {14, 100, 99, 0, 0, 1},   {14, 100, 100, 0, 0, 0},
        {16, 160, 160, 2, 0, 1},   {16, 160, 160, 1, 0, 0},  {17, 160, 160, 1, 0, 1},
        {18, 160, 160, 0, 0, 1},   {18, 160, 160, 2, 0, 0},  {10, 160, 160, 0, 0, 1},
    };
    for (const Case& c : cases) {
        resetSides();
        p0().vitality = c.own_vit;
        p1().vitality = c.opp_vit;
        gs().sa_gauge_work[0].art_no = c.own_art;
        p1().anim_hdr_a = c.opp_action;
        EXPECT_EQ(cpu_check(&p0(), c.entry, &p1()), c.answer) << c.entry;
    }
    // Entry 10 for character 9 with a filled stock: by the chosen art.
    resetSides();
    p0().char_id = 9;
    gs().sa_gauge_work[0].ready_flag = 0xff;
    EXPECT_EQ(cpu_check(&p0(), 10, &p1()), 0);
    gs().sa_gauge_work[0].art_no = 2;
    EXPECT_EQ(cpu_check(&p0(), 10, &p1()), 1);
}

// From one state that is answered with 3, the test spoils one input at a time: the second
// animation byte, the character, then opp_attack. The other inputs are put back first, so each 0
// has a single cause.
TEST_F(CpuChecksTest, OpponentAttackAnswerByOpponentCharacter) {
    cw0().opp_attack = 1;
    p1().char_id = 8;
    p1().anim_hdr_a = 20;
    p1().anim_hdr_b = 5;
    EXPECT_EQ(cpu_opp_attack_answer(&p0(), &p1()), 3);
    EXPECT_EQ(cw0().reaction_code, 15);
    p1().anim_hdr_b = 4;
    EXPECT_EQ(cpu_opp_attack_answer(&p0(), &p1()), 0);
    p1().char_id = 0;
    p1().anim_hdr_b = 5;
    EXPECT_EQ(cpu_opp_attack_answer(&p0(), &p1()), 0);
    cw0().opp_attack = 0;
    p1().char_id = 8;
    EXPECT_EQ(cpu_opp_attack_answer(&p0(), &p1()), 0);
}

// Failing conditions leave the decision to the check, whose zeros are waiting frames: 30 zeros of
// check 0 make the switch fall in frame 31, and 10 zeros of check 3 in frame 11. Conditions that
// hold move the step on in frame 1.
TEST_F(CpuChecksTest, WaitUntilSwitchesAdvancesOrWaits) {
    struct Case {
        uint16_t dcond, hcond;
        int16_t check;
        int frames;     // frame in which the step leaves
        bool switched;  // to (6, 77), else the next step
    };
    const Case cases[] = {
        {300, 0xFFFF, 0, 31, true},     // never in range: the 30-frame check switches
        {0x8000 | 300, 0xFFFF, 0, 1, false},
        {300, 0xFFFF, 1, 1, true},      // check 1 switches at once
        {0xFFFF, 0xFFFF, 6, 1, false},  // check 6 answers 0 in its first call
        {0xFFFF, 0xFFFF, 5, 1, false},
        {0xFFFF, 10, 3, 11, true},      // the opponent on the ground: height never at least 10
    };
    for (const Case& c : cases) {
        resetSides();
        cw0().keep_sw = 0x6;
        int f = 0;
        while (T() == 0 && cw0().tactic_no != 77 && f < 100) {
            // The kept word 0x6 has to come out of the frame that leaves the step as well as the
            // waiting ones.
            EXPECT_EQ(frame([&] { cpu_wait_until(&p0(), c.dcond, c.hcond, c.check, 6, 77); }), 0x6);
            ++f;
        }
        EXPECT_EQ(f, c.frames) << c.dcond << "/" << c.check;
        EXPECT_EQ(cw0().tactic_no == 77, c.switched);
        EXPECT_EQ(T(), c.switched ? 0 : 1);
        EXPECT_EQ(cw0().rerun, 1);
    }
}

TEST_F(CpuChecksTest, OwnHeightCheckUsesTheDistanceRules) {
    // Check 8 tests the own height without asking for a fall.
    p0().y = 40 << 16;
    // Still rising at speed 3, which the own height condition would refuse under bit 0x8000. Here
    // height 40 within the limit of 48 is enough to move on.
    p0().vy = 3 << 16;
    p0().R_No[1] = 4;  // attacking, so check 8 itself keeps answering 0
    frame([&] { cpu_wait_until(&p0(), 0xFFFF, 0x8000 | 48, 8, 6, 77); });
    EXPECT_EQ(T(), 1);
    resetSides();
    p0().y = 40 << 16;
    p0().R_No[1] = 4;
    p1().y = 40 << 16;
    // Height 40 is above the upper limit of 30, so the step stays where it is.
    frame([&] { cpu_wait_until(&p0(), 0xFFFF, 0x8000 | 30, 8, 6, 77); });
    EXPECT_EQ(T(), 0);
}

// Unlike the wait, this step is decided in a single frame: check 2 switches from vitality 49
// upward, and at 48 or less the tactic goes on to its next step.
TEST_F(CpuChecksTest, SwitchByCheckOnVitality) {
    struct Case {
        int16_t vitality;
        bool switched;
    };
    for (const Case c : {Case{160, true}, Case{49, true}, Case{48, false}, Case{1, false}}) {
        resetSides();
        p0().vitality = c.vitality;
        frame([&] { cpu_switch_by_check(&p0(), 2, 6, 77); });
        EXPECT_EQ(cw0().tactic_no == 77, c.switched) << c.vitality;
        EXPECT_EQ(T(), c.switched ? 0 : 1);
        EXPECT_EQ(cw0().rerun, 1);
    }
}

// The figures put the own side at x 100, so an object at 160 has 60 units to cover: 30 frames at
// speed 2, whatever its sign. Speed 0 counts as 4.5, and 60 / 4.5 = 13.3 drops to 13. An object
// already at 100 needs 0.
TEST_F(CpuChecksTest, ProjectileFramesToArrive) {
    struct Case {
        int16_t obj_x;
        int32_t speed;  // 16.16
        int frames;
    };
    const Case cases[] = {
        {160, -(2 << 16), 30}, {160, 2 << 16, 30}, {160, 0, 13},  // 60 / 4.5
        {40, 3 << 16, 20},     {100, 1 << 16, 0},  {190, 0x18000, 60},
    };
    auto obj = std::make_unique<ObjWork>();
    for (const Case& c : cases) {
        *obj = ObjWork{};
        obj->x = int32_t(c.obj_x) << 16;
        obj->vx = c.speed;
        EXPECT_EQ(cpu_projectile_frames(&p0(), obj.get()), c.frames) << c.obj_x;
    }
}

// At one unit a frame the object needs x minus 100 frames, and the step moves on when that is
// strictly below the character's figure: for 24 frames, x 123 (23 frames) advances and x 124 (24
// frames) does not.
TEST_F(CpuChecksTest, ProjectileWaitAdvancesInsideTheCharactersReach) {
    auto obj = std::make_unique<ObjWork>();
    obj->number = 13;
    obj->R_No[1] = 1;
    obj->vx = -(1 << 16);
    cw0().tracked_obj = obj.get();
    struct Case {
        int16_t chr, row, obj_x;
        bool advances;
    };
    // Character 0 row 0: 24 frames; character 12 row 3: 32; character 6 row 2: 14.
    const Case cases[] = {{0, 0, 123, true}, {0, 0, 124, false}, {12, 3, 131, true},
                          {12, 3, 132, false}, {6, 2, 113, true}, {6, 2, 114, false}};
    for (const Case& c : cases) {
        resetSides();
        // Set again after the reset, so the case does not depend on what the reset leaves in this
        // pointer.
        cw0().tracked_obj = obj.get();
        p0().char_id = c.chr;
        obj->x = int32_t(c.obj_x) << 16;
        frame([&] { cpu_wait_projectile(&p0(), c.row, 2, 6, 77, 0); });
        EXPECT_EQ(T() == 1, c.advances) << c.chr << "/" << c.obj_x;
    }
    // The projectile gone (effect number changed): check 2 switches.
    resetSides();
    obj->number = 14;
    cw0().tracked_obj = obj.get();
    frame([&] { cpu_wait_projectile(&p0(), 0, 2, 6, 77, 0); });
    EXPECT_EQ(cw0().tactic_no, 77);
}

}  // namespace
