// The step, switch, wait, walk and guard primitives, frame by frame, against their stated
// timings, levers and step moves.
#include <gtest/gtest.h>

#include <set>

#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/cpu/cpu_test_support.h"

namespace {

using CpuSteps = cpu_test::CpuTest;

constexpr uint16_t kToward = 0x8;  // the opponent stands on the right
constexpr uint16_t kAway = 0x4;

TEST_F(CpuSteps, StepControl) {
    struct Case {
        const char* name;
        void (*run)(PlayerWork*);
        uint16_t kept_before;
        uint16_t word, kept;
        uint8_t rerun, no_reaction;
    } cases[] = {
        {"next_rerun", [](PlayerWork* p) { cpu_step_next_rerun(p); }, 0x2, 0, 0x2, 1, 0},
        {"output", [](PlayerWork* p) { cpu_output_word(p, 0x202); }, 0x2, 0x202, 0x2, 0, 0},
        {"clear_lever", [](PlayerWork* p) { cpu_clear_lever_next(p); }, 0x6, 0, 0, 1, 0},
        {"rerun", [](PlayerWork* p) { cpu_step_rerun(p); }, 0x6, 0x6, 0x6, 1, 1},
        {"lever_away_all", [](PlayerWork* p) { cpu_set_lever_next(p, 1, 0xffff); }, 0, 0xffff,
         0xffff, 1, 0},
        {"lever_toward_down", [](PlayerWork* p) { cpu_set_lever_next(p, 0, 0x2); }, 0, 0xa,
         0xa, 1, 0},
        {"lever_none", [](PlayerWork* p) { cpu_set_lever_next(p, 5, 0x10); }, 0x4, 0x10, 0x10,
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu() = CpuWork{};
        cpu().keep_sw = c.kept_before;
        cpu().cpu_step[0] = 3;
        cpu().cpu_step[1] = 4;
        EXPECT_EQ(step([&] { c.run(me()); }), c.word);
        EXPECT_EQ(cpu().cpu_step[0], 4);
        EXPECT_EQ(cpu().cpu_step[1], 4) << "the phase bytes keep their values";
        EXPECT_EQ(cpu().keep_sw, c.kept);
        EXPECT_EQ(cpu().rerun, c.rerun);
        EXPECT_EQ(cpu().no_reaction, c.no_reaction);
    }
}

TEST_F(CpuSteps, SwitchByDistancePicksTheClassEntry) {
    const int distances[4] = {40, 100, 150, 300};
    for (int cls = 0; cls < 4; ++cls) {
        place(0, distances[cls]);
        EXPECT_EQ(cpu().dist_class, cls);
        cpu().cpu_step[0] = 2;
        step([&] { cpu_switch_by_distance(me(), 6, 10, 11, 12, 13); });
        EXPECT_EQ(cpu().cpu_state[0], 6);
        EXPECT_EQ(cpu().tactic_no, 10 + cls);
        EXPECT_EQ(cpu().cpu_step[0], 0);
        EXPECT_EQ(cpu().rerun, 1);
    }
}

TEST_F(CpuSteps, SwitchToStateOneEndsTheTactic) {
    cpu().cpu_state[0] = 6;
    cpu().tactic_no = 40;
    cpu_switch_tactic(me(), 1, 12);
    EXPECT_EQ(cpu().cpu_state[0], 1);
    EXPECT_EQ(cpu().tactic_no, 40);
}

TEST_F(CpuSteps, SwitchRandomByRow) {
    // Row 3 picks index 0 in 5 of 16 columns, 1 in 8, 2 in 2, 3 in 1.
    std::set<int16_t> seen;
    int zeros = 0;
    for (int i = 0; i < 64; ++i) {
        cpu().cpu_state[0] = 2;
        step([&] { cpu_switch_random(me(), 6, 20, 21, 22, 23, 3); });
        seen.insert(cpu().tactic_no);
        zeros += cpu().tactic_no == 20;
        EXPECT_EQ(cpu().cpu_state[0], 6);
    }
    EXPECT_EQ(seen, (std::set<int16_t>{20, 21, 22, 23}));
    EXPECT_EQ(zeros, 20) << "64 draws walk the 64-entry stream once: 4 x 5 zeros";
    // All entries 255: the step byte becomes 255 and the tactic's end runs next.
    cpu().cpu_state[0] = 2;
    cpu().cpu_step[0] = 1;
    cpu().cpu_step[1] = 5;
    step([&] { cpu_switch_random(me(), 6, 255, 255, 255, 255, 0); });
    EXPECT_EQ(cpu().cpu_state[0], 2);
    EXPECT_EQ(cpu().cpu_step[0], 255);
    EXPECT_EQ(cpu().cpu_step[1], 0);
}

TEST_F(CpuSteps, SwitchIfCornered) {
    struct Case {
        int x0, x1, dist;
        bool cornered;
    } cases[] = {
        {-300, 0, 48, true},    // 48 behind reaches past the left limit -320
        {-272, 0, 48, false},   // exactly at the limit
        {-273, 0, 48, true},
        {300, 0, 48, true},     // opponent on the left: the right limit
        {0, 100, 48, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        place(c.x0, c.x1);
        cpu().cpu_state[0] = 2;
        cpu().cpu_step[0] = 0;
        cpu().tactic_no = 3;
        step([&] { cpu_switch_if_cornered(me(), int16_t(c.dist), 6, 15); });
        EXPECT_EQ(cpu().cpu_state[0], c.cornered ? 6 : 2);
        EXPECT_EQ(cpu().tactic_no, c.cornered ? 15 : 3);
        EXPECT_EQ(cpu().cpu_step[0], c.cornered ? 0 : 1);
    }
}

TEST_F(CpuSteps, RestartFamilyAByDistanceOrPending) {
    for (int i = 0; i < 32; ++i) {
        cpu().cpu_state[0] = 6;
        step([&] { cpu_restart_family_a(me()); });
        EXPECT_EQ(cpu().cpu_state[0], 2);
        EXPECT_GE(cpu().tactic_no, 56);
        EXPECT_LE(cpu().tactic_no, 60);
    }
    cpu().pending_tactic = 44;
    step([&] { cpu_restart_family_a(me()); });
    EXPECT_EQ(cpu().tactic_no, 44);
}

TEST_F(CpuSteps, WaitsCountTheirFrames) {
    struct Case {
        const char* name;
        void (*run)(PlayerWork*);
        uint16_t kept;
        int frames;   // frames before the step moves on (the first frame sets the timer)
        bool keeps;   // produces the kept word meanwhile
    } cases[] = {
        {"wait 5", [](PlayerWork* p) { cpu_wait(p, 5); }, 0x4, 5, true},
        {"wait 1", [](PlayerWork* p) { cpu_wait(p, 1); }, 0x4, 1, true},
        {"kept 10", [](PlayerWork* p) { cpu_wait_kept(p, 10); }, 0x4, 10, true},
        {"kept 10, down held", [](PlayerWork* p) { cpu_wait_kept(p, 10); }, 0x6, 60, true},
        {"by distance class 1", [](PlayerWork* p) { cpu_wait_by_distance(p, 3, 9, 20, 30); },
         0x4, 9, false},
    };
    place(0, 100);  // class 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu() = CpuWork{};
        const int16_t near[3] = {51, 123, 187};
        for (int i = 0; i < 3; ++i) cpu().near_thr[i] = near[i];
        refresh();
        cpu().cpu_state[0] = 2;
        cpu().keep_sw = c.kept;
        for (int f = 0; f <= c.frames; ++f) {
            ASSERT_EQ(cpu().cpu_step[0], 0) << "frame " << f;
            EXPECT_EQ(step([&] { c.run(me()); }), c.keeps ? c.kept : 0);
        }
        EXPECT_EQ(cpu().cpu_step[0], 1);
    }
    EXPECT_EQ(cpu().carry_keep, 0);
}

TEST_F(CpuSteps, WaitKeptHandsTheCarryOn) {
    cpu().cpu_state[0] = 2;
    for (int f = 0; f <= 3; ++f) step([&] { cpu_wait_kept(me(), 3); });
    EXPECT_EQ(cpu().cpu_step[0], 1);
    EXPECT_EQ(cpu().carry_keep, 1);
}

// A kept lever with down (a crouching guard) lengthens the wait by 50 frames; the kept word is
// produced throughout.
TEST_F(CpuSteps, WaitKeptWithDownWaitsFiftyFramesLonger) {
    struct Case {
        uint16_t kept;
        int frames;  // calls after the set-up frame until the step advances
    } cases[] = {{0x0, 3}, {0x4, 3}, {0x10, 3}, {0x2, 53}, {0x6, 53}, {0xa, 53}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kept);
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        cpu().reaction_raised_b = 1;  // no reaction interrupts the wait
        cpu().keep_sw = k.kept;
        EXPECT_EQ(step([&] { cpu_wait_kept(me(), 3); }), k.kept);
        for (int f = 1; f < k.frames; ++f) {
            EXPECT_EQ(step([&] { cpu_wait_kept(me(), 3); }), k.kept);
            ASSERT_EQ(cpu().cpu_step[0], 0) << "frame " << f;
        }
        step([&] { cpu_wait_kept(me(), 3); });
        EXPECT_EQ(cpu().cpu_step[0], 1);
    }
}

TEST_F(CpuSteps, WaitsFromTheLevelTables) {
    // Clock 481: row 0 of both tables.
    const std::set<int> shortRow0 = {30, 40, 50};
    const std::set<int> longRow0 = {130, 110, 90, 80, 60};
    for (int i = 0; i < 16; ++i) {
        cpu().cpu_step[1] = 0;
        step([&] { cpu_wait(me(), 0); });
        EXPECT_TRUE(shortRow0.count(cpu().timer)) << cpu().timer;
        cpu().cpu_step[1] = 0;
        cpu().keep_sw = 0;
        step([&] { cpu_wait_kept(me(), 0); });
        EXPECT_TRUE(longRow0.count(cpu().timer)) << cpu().timer;
    }
    gs().cpu_rank = 2048;  // row 3 and row 7
    const std::set<int> shortRow3 = {5, 10, 20, 30, 40};
    const std::set<int> longRow7 = {10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 16; ++i) {
        cpu().cpu_step[1] = 0;
        step([&] { cpu_wait(me(), 0); });
        EXPECT_TRUE(shortRow3.count(cpu().timer)) << cpu().timer;
        cpu().cpu_step[1] = 0;
        step([&] { cpu_wait_kept(me(), 0); });
        EXPECT_TRUE(longRow7.count(cpu().timer)) << cpu().timer;
    }
}

TEST_F(CpuSteps, WalkTowardEndsAfter120Frames) {
    place(-200, 200);
    cpu().cpu_state[0] = 2;
    for (int f = 1; f < 120; ++f) {
        EXPECT_EQ(step([&] { cpu_walk(me(), 55, 2); }), kToward) << f;
        ASSERT_EQ(cpu().cpu_state[0], 2) << f;
    }
    step([&] { cpu_walk(me(), 55, 2); });
    EXPECT_EQ(cpu().cpu_state[0], 1) << "the 120th frame ends the tactic";
    EXPECT_EQ(cpu().cpu_step[0], 0);
}

TEST_F(CpuSteps, WalkDoneCases) {
    struct Case {
        const char* name;
        int x1;
        int16_t dist, mode;
        uint8_t push, edge;
        bool done;
        uint16_t lever;
    } cases[] = {
        {"toward, far", 200, 55, 2, 0, 0, false, kToward},
        {"toward, reached", 55, 55, 2, 0, 0, true, 0},
        {"toward, pushing", 200, 55, 2, 1, 0, true, 0},
        {"toward, at the edge", 200, 55, 2, 0, 1, false, kToward},
        {"away, near", 100, 150, 3, 0, 0, false, kAway},
        {"away, reached", 150, 150, 3, 0, 0, true, 0},
        {"away, back at the edge", 100, 150, 3, 0, 1, true, 0},
        {"away, pushing", 100, 150, 3, 1, 0, false, kAway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        place(0, c.x1);
        me()->push_done = c.push;
        me()->edge_touch = c.edge;
        EXPECT_EQ(step([&] { cpu_walk(me(), c.dist, c.mode); }), c.lever);
        EXPECT_EQ(cpu().cpu_step[0], c.done ? 1 : 0);
        EXPECT_EQ(cpu().rerun, c.done ? 1 : 0);
    }
}

TEST_F(CpuSteps, WalkFramesHoldsItsLever) {
    for (int16_t dir : {0, 1}) {
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        place(0, 100);
        for (int f = 1; f < 6; ++f)
            EXPECT_EQ(step([&] { cpu_walk_frames(me(), dir, 6, 0); }), dir ? kAway : kToward);
        EXPECT_EQ(cpu().cpu_step[0], 0);
        step([&] { cpu_walk_frames(me(), dir, 6, 0); });
        EXPECT_EQ(cpu().cpu_step[0], 1);
    }
    // Turning round ends the tactic.
    cpu() = CpuWork{};
    cpu().cpu_state[0] = 2;
    step([&] { cpu_walk_frames(me(), 0, 20, 0); });
    me()->facing ^= 1;
    step([&] { cpu_walk_frames(me(), 0, 20, 0); });
    EXPECT_EQ(cpu().cpu_state[0], 1);
}

TEST_F(CpuSteps, GuardsKeepTheGuardLever) {
    cpu().cpu_state[0] = 2;
    EXPECT_EQ(step([&] { cpu_guard(me(), 2, 0); }), kAway | 0x2);
    EXPECT_EQ(cpu().keep_sw, kAway | 0x2);
    EXPECT_EQ(cpu().cpu_step[0], 1);
    EXPECT_EQ(cpu().counter_armed, 1);
    // A strict guard against a special stays.
    cpu() = CpuWork{};
    cpu().cpu_state[0] = 2;
    cpu().opp_special = 1;
    EXPECT_EQ(step([&] { cpu_guard(me(), 1, 1); }), kAway);
    EXPECT_EQ(cpu().cpu_step[0], 0);
    // Until clear: waits while the opponent's attack is active.
    cpu() = CpuWork{};
    cpu().cpu_state[0] = 2;
    cpu().opp_attack = 1;
    for (int f = 0; f < 5; ++f) EXPECT_EQ(step([&] { cpu_guard_until_clear(me(), 2, 1); }), 0x6);
    EXPECT_EQ(cpu().guard_mark, 1);
    EXPECT_EQ(cpu().cpu_step[0], 0);
    cpu().opp_attack = 0;
    step([&] { cpu_guard_until_clear(me(), 2, 1); });
    EXPECT_EQ(cpu().cpu_step[0], 1);
    EXPECT_EQ(cpu().guard_mark, 0);
}

// The answer's guard lever: away, with down by the code; code 0 guards by the attack row's guard
// flags, crouching only against an attack guarded low and not high from the ground.
TEST_F(CpuSteps, AnswerLeverGuardsByTheCodeAndTheAttack) {
    struct Case {
        const char* name;
        int16_t code;
        uint8_t guard_flags;  // the opponent's attack row, byte 5
        uint8_t action_byte;  // the opponent's move class (14-30 airborne)
        uint16_t lever;
    } cases[] = {
        {"low attack", 0, 0x09, 0, kAway | 0x2},
        {"low attack from the air", 0, 0x09, 20, kAway},
        {"either guard", 0, 0x1b, 0, kAway},
        {"high attack", 0, 0x36, 0, kAway},
        {"crouching attack guarded either way", 0, 0x18, 32, kAway},
        {"unguardable", 0, 0x00, 0, kAway},
        {"crouching guard", 2, 0x36, 0, kAway | 0x2},
        {"standing guard", 1, 0x09, 0, kAway},
        {"let through", 3, 0x09, 0, kAway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().answer_code = c.code;
        opp()->attack.attack_data[5] = c.guard_flags;
        opp()->anim_hdr_a = c.action_byte;
        EXPECT_EQ(step([&] { cpu_answer_lever(me(), opp()); }), c.lever);
    }
}

TEST_F(CpuSteps, HoldWhileAttacked) {
    cpu().cpu_state[0] = 2;
    cpu().opp_attack = 1;
    for (int f = 0; f < 15; ++f)
        EXPECT_EQ(step([&] { cpu_hold_while_attacked(me(), 0x10, 0); }), 0x10 | kToward);
    EXPECT_EQ(cpu().cpu_step[0], 0);
    cpu().opp_attack = 0;
    step([&] { cpu_hold_while_attacked(me(), 0x10, 0); });
    EXPECT_EQ(cpu().cpu_step[0], 1);
    // Ten frames at least, without a lever for dir -1.
    cpu() = CpuWork{};
    cpu().cpu_state[0] = 2;
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(step([&] { cpu_hold_while_attacked(me(), 0x40, -1); }), 0x40);
        EXPECT_EQ(cpu().cpu_step[0], 0) << f;
    }
    step([&] { cpu_hold_while_attacked(me(), 0x40, -1); });
    EXPECT_EQ(cpu().cpu_step[0], 1);
}

TEST_F(CpuSteps, ProjectileStateIfNear) {
    cpu().cpu_state[0] = 2;
    step([&] { cpu_projectile_state_if_near(me(), 2); });
    EXPECT_EQ(cpu().cpu_state[0], 1) << "no attack: the tactic ends";
    // The opponent's move reaches 8 pixels times its move-range byte.
    cpu().cpu_state[0] = 2;
    cpu().opp_attack = 1;
    opp()->anim_hdr2 = 7;  // 56 pixels: 60 is out of reach
    place(0, 60);
    step([&] { cpu_projectile_state_if_near(me(), 2); });
    EXPECT_EQ(cpu().cpu_state[0], 1) << "out of reach: the tactic ends";
    cpu().cpu_state[0] = 2;
    cpu().crouch_sw = 0x2;
    opp()->anim_hdr2 = 8;  // 64 pixels
    EXPECT_EQ(step([&] { cpu_projectile_state_if_near(me(), 2); }), kAway | 0x2);
    EXPECT_EQ(cpu().cpu_state[0], 7);
    EXPECT_EQ(cpu().answer_code, 2);
    EXPECT_EQ(cpu().timer, 10);
}

TEST_F(CpuSteps, SuperArtByGaugeDistanceSense) {
    me()->sa_gauge = &gs().sa_gauge_work[0];
    me()->sa_gauge->art_no = 1;
    me()->sa_gauge->full_flag = 1;
    me()->char_id = 1;
    struct Case {
        uint16_t dcond;
        int distance;
        bool switched;
    } cases[] = {{0xffff, 0, false}, {0xffff, 300, false}, {0x59, 89, true},
                 {0x59, 90, false},  {0x8000 | 60, 59, false}, {0x8000 | 60, 60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dcond << " " << c.distance);
        place(0, c.distance);
        cpu().cpu_state[0] = 2;
        cpu().cpu_step[0] = 1;
        cpu().counter_armed = 1;
        step([&] { cpu_super_art_by_gauge(me(), 40, 41, 42, c.dcond); });
        if (c.switched) {
            EXPECT_EQ(cpu().tactic_no, 41);
            EXPECT_EQ(cpu().cpu_step[0], 0);
        } else {
            EXPECT_EQ(cpu().cpu_step[0], 2);
        }
    }
    // The distance bound by character and art: characters 1 and 11 test it for art 1 only,
    // character 6 for art 0, character 14 for arts 1 and 2; other arts go at any distance.
    struct ArtCase {
        int16_t ch;
        int8_t art;
        int distance;
        bool switched;
    } arts[] = {{14, 2, 89, true}, {14, 2, 90, false}, {14, 1, 90, false}, {14, 0, 300, true},
                {6, 0, 90, false}, {6, 1, 300, true},  {11, 1, 90, false}, {11, 2, 300, true},
                {1, 0, 300, true}};
    for (const ArtCase& c : arts) {
        SCOPED_TRACE(testing::Message() << "character " << c.ch << " art " << int(c.art) << " at " << c.distance);
        me()->char_id = c.ch;
        me()->sa_gauge->art_no = c.art;
        place(0, c.distance);
        cpu().cpu_state[0] = 2;
        cpu().cpu_step[0] = 1;
        cpu().counter_armed = 1;
        step([&] { cpu_super_art_by_gauge(me(), 40, 41, 42, 0x59); });
        if (c.switched) {
            EXPECT_EQ(cpu().tactic_no, 40 + c.art);
            EXPECT_EQ(cpu().cpu_step[0], 0);
        } else {
            EXPECT_EQ(cpu().cpu_step[0], 2);
        }
    }
    me()->char_id = 1;
    me()->sa_gauge->art_no = 1;
    // No full gauge and no stock: the next step.
    me()->sa_gauge->full_flag = 0;
    cpu().cpu_step[0] = 1;
    step([&] { cpu_super_art_by_gauge(me(), 40, 41, 42, 0x59); });
    EXPECT_EQ(cpu().cpu_step[0], 2);
}

}  // namespace

namespace {

TEST_F(CpuSteps, BackOffWalksAwayTwelveTimesInSixteen) {
    int walks = 0, jumps_away = 0, jumps_toward = 0;
    for (int i = 0; i < 64; ++i) {
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        place(0, 60);
        cpu_back_off(me(), 200, 0);
        const uint8_t s3 = cpu().cpu_step[3];
        walks += s3 == 4;
        jumps_away += s3 == 2;
        jumps_toward += s3 == 1;
    }
    EXPECT_EQ(walks, 48);
    EXPECT_EQ(jumps_away, 16) << "320 pixels of room behind";
    EXPECT_EQ(jumps_toward, 0);
    // Kind 1 always jumps: toward with the back near the limit, away with room.
    const struct {
        int x0;
        uint8_t s3;
    } cases[] = {{-200, 1}, {-190, 2}, {0, 2}};
    for (const auto& c : cases) {
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        place(c.x0, c.x0 + 60);
        cpu_back_off(me(), 200, 1);
        EXPECT_EQ(cpu().cpu_step[3], c.s3) << c.x0;
    }
    // Kind 2 walks toward, 3 away.
    for (int16_t kind : {2, 3}) {
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        place(0, 100);
        EXPECT_EQ(step([&] { cpu_back_off(me(), 50 + 100 * (kind - 2), kind); }),
                  kind == 2 ? kToward : kAway);
    }
}

}  // namespace

namespace {

TEST_F(CpuSteps, SuperArtByGaugeBranchesOnlyForTheThreeArts) {
    // Character 19 sets no condition of its own: a full gauge branches to the chosen art's
    // tactic; an art number outside 0-2 names none and the step goes on.
    me()->sa_gauge = &gs().sa_gauge_work[0];
    me()->sa_gauge->full_flag = 1;
    me()->char_id = 19;
    struct Case {
        int16_t art;
        int16_t tactic;  // -1: the next step
    } cases[] = {{0, 46}, {1, 47}, {2, 48}, {3, -1}, {-1, -1}, {7, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.art);
        me()->sa_gauge->art_no = c.art;
        cpu().cpu_state[0] = 2;
        cpu().tactic_no = 52;
        cpu().cpu_step[0] = 0;
        cpu().counter_armed = 1;  // no watch before the branch
        step([&] { cpu_super_art_by_gauge(me(), 46, 47, 48, 0); });
        EXPECT_EQ(cpu().cpu_state[0], 2);
        if (c.tactic >= 0) {
            EXPECT_EQ(cpu().tactic_no, c.tactic);
            EXPECT_EQ(cpu().cpu_step[0], 0);
            EXPECT_EQ(cpu().rerun, 1);
        } else {
            EXPECT_EQ(cpu().tactic_no, 52);
            EXPECT_EQ(cpu().cpu_step[0], 1);
        }
    }
}

}  // namespace
