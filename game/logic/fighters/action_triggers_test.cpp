// The remaining action triggers and helpers: dashes, jumps and guards, the raised floor, box
// tests, received-row reactions, pending values, the push on the raised floor, hit voices, the
// throw buttons and the statistics counters.
#include "game/logic/fighters/action_triggers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/logic/fighters/box_overlap.h"
#include "game/logic/fighters/box_test_support.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/saved_state_test_support.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/state/game_state.h"

namespace {

// Puts two fighters into a known state facing each other. The case loops call SetUp again by hand,
// so one case's result does not leak into the next.
class Triggers : public ::testing::Test {
protected:
    // What the fixture sets goes back as it was once the test ends.
    Triggers() {
        // vital_max, region_code and the sound handlers are not in this list, so the tests that
        // change them save and restore them by hand.
        mSaved.keep(gs().player_work, gs().cmd_work, gs().grade_stats, gs().grade_on,
                    gs().battle_kind, gs().round_decided, gs().platform_floor,
                    gs().side_guard_level);
    }
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            PlayerWork& p = gs().player_work[i];
            p = PlayerWork{};
            p.number = int16_t(i);
            p.kind = kKindPlayer;
            p.cmd_work = &gs().cmd_work[i];
            // The fighters stand 40 pixels apart and face each other, which is within the guard
            // distance of the level set below.
            p.x = (i ? 240 : 200) << 16;
            p.facing = uint8_t(i ? 0 : 1);
            p.facing_wanted = p.facing;
            p.target = &gs().player_work[i ^ 1];
            p.human = 1;
        }
        std::memset(gs().cmd_work, 0, sizeof gs().cmd_work);
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        gs().grade_on = 1;
        gs().battle_kind = 0;
        gs().round_decided = 0;
        // Left 100, right 300, top 64, face 150-250. The face is narrower than the floor, so a
        // test can tell the two ranges apart.
        gs().platform_floor = {100, 300, 64, 150, 250};
        // Level 1 allows guarding up to 112 pixels.
        gs().side_guard_level[0] = gs().side_guard_level[1] = 1;
        pw = &gs().player_work[0];
        opp = &gs().player_work[1];
    }
    void TearDown() override {
        // Animations set on fighters without animation data stop the game; that is not the
        // test's concern.
        game_stop_clear();
        gs().grade_on = 0;
        gs().battle_kind = 0;
        gs().platform_floor = {};
        // The registered regions point into mBoxes, a member of this fixture, so they must go
        // before the fixture does.
        anim_regions_clear();
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
    }
    // -1 marks a category other than 0, so a matching action number in the wrong category does not
    // pass.
    int16_t action() const { return pw->R_No[1] == 0 ? pw->R_No[2] : -1; }
    int16_t recoveries() const { return gs().grade_stats[0][0].count[kGradeRecovery]; }
    // Gives the opponent one attack box (x offset, width, y offset, height).
    void attackBox(PlayerWork& p, int16_t x, int16_t w, int16_t y, int16_t h) {
        // Sixteen words hold four boxes of four; the twelve words not given are zero.
        const int16_t box[16] = {x, w, y, h};
        // The fighter keeps a pointer to the boxes, so they are copied into a member that outlives
        // this call.
        std::memcpy(mBoxes, box, sizeof box);
        anim_region_add(mBoxes, sizeof mBoxes);
        p.box_ptrs[box_ptr_current(kBoxAttack)] = reinterpret_cast<const uint8_t*>(mBoxes);
    }
    SavedState mSaved;
    PlayerWork* pw = nullptr;
    PlayerWork* opp = nullptr;
    int16_t mBoxes[16] = {};
};

// ---- Dashes and jumps
// ----------------------------------------------------------------------------

struct DashCase {
    int16_t fwd_ready, back_ready;
    uint8_t fwd_back;
    uint32_t rules_a;
    int32_t y;
    int16_t action;  // 0 none
};
// The rows cover one slot ready, both ready with the lever choosing, none ready, each rule bit
// against its own direction, bit 8 leaving a forward dash alone, a fighter one pixel above the
// ground, and negative timers, which count as not ready.
constexpr DashCase kDashes[] = {
    {5, 0, 0, 0, 0, 5},       {0, 5, 0, 0, 0, 6},   {5, 5, 1, 0, 0, 5}, {5, 5, 2, 0, 0, 6},
    {0, 0, 1, 0, 0, 0},       {5, 0, 0, 4, 0, 0},   {0, 5, 0, 8, 0, 0}, {5, 0, 0, 8, 0, 5},
    {5, 0, 0, 0, 1 << 16, 0}, {-1, -1, 0, 0, 0, 0},
};

TEST_F(Triggers, DashBySlotsLeverAndRules) {
    for (const DashCase& c : kDashes) {
        SetUp();
        gs().cmd_work[0].ready[0] = c.fwd_ready;
        gs().cmd_work[0].ready[1] = c.back_ready;
        gs().cmd_work[0].fwd_back = c.fwd_back;
        pw->rules_a = c.rules_a;
        pw->y = c.y;
        // Starting from nonzero values shows that a refused dash changes nothing: jump_kind must
        // still be 2, the action 1 and the step 4.
        pw->jump_kind = 2;
        pw->R_No[2] = 1;
        pw->R_No[3] = 4;
        const int32_t r = trigger_dash(pw);
        SCOPED_TRACE(testing::Message()
                     << c.fwd_ready << " " << c.back_ready << " " << int(c.fwd_back));
        EXPECT_EQ(r, c.action != 0);
        EXPECT_EQ(pw->R_No[2], c.action ? c.action : 1);
        EXPECT_EQ(pw->R_No[3], c.action ? 0 : 4);
        EXPECT_EQ(pw->jump_kind, c.action ? 0 : 2);
        EXPECT_EQ(recoveries(), c.action ? 1 : 0);
    }
}

TEST_F(Triggers, DashFromTheRaisedFloorCountsAsGround) {
    gs().battle_kind = 20;
    // Height 64 is off the ground, so the first attempt fails although the battle kind is 20;
    // raised is what makes the difference.
    pw->y = 64 << 16;
    gs().cmd_work[0].ready[0] = 3;
    EXPECT_EQ(trigger_dash(pw), 0);
    pw->raised = 1;
    EXPECT_EQ(trigger_dash(pw), 1);
    EXPECT_EQ(action(), 5);
}

struct JumpCase {
    uint16_t lever;
    int16_t slot2;
    uint32_t rules_a;
    // The same input is given to both triggers, because they differ: without a ready slot
    // trigger_jump falls back to 16, while trigger_high_jump refuses.
    int16_t jump, high_jump;  // 0 none
    int16_t counted;
};
// Rule 0x20000 turns the high jump into action 16, and 0x10000 forbids 16 but not 17. Lever 5
// still jumps because the up bit is tested alone, and a timer of -1 counts as not ready.
constexpr JumpCase kJumps[] = {
    {0, 0, 0, 0, 0, 0},        {1, 0, 0, 16, 0, 0},      {1, 4, 0, 17, 17, 1},
    {1, 4, 0x20000, 16, 0, 0}, {1, 0, 0x10000, 0, 0, 0}, {1, 4, 0x10000, 17, 17, 1},
    {2, 4, 0, 0, 0, 0},        {0x5, 0, 0, 16, 0, 0},    {1, -1, 0, 16, 0, 0},
};

TEST_F(Triggers, JumpAndHighJumpBySlotTwoAndRules) {
    for (const JumpCase& c : kJumps) {
        SCOPED_TRACE(testing::Message()
                     << c.lever << " " << c.slot2 << " " << std::hex << c.rules_a);
        SetUp();
        pw->lever_now = int16_t(c.lever);
        gs().cmd_work[0].ready[2] = c.slot2;
        pw->rules_a = c.rules_a;
        pw->jump_kind = 1;
        EXPECT_EQ(trigger_jump(pw), c.jump != 0);
        if (c.jump) {
            EXPECT_EQ(action(), c.jump);
            EXPECT_EQ(pw->jump_kind, 0);
        }
        EXPECT_EQ(recoveries(), c.counted);
        // The first trigger has already written its action and its count, so the fighter is
        // rebuilt before the second one is tried.
        SetUp();
        pw->lever_now = int16_t(c.lever);
        gs().cmd_work[0].ready[2] = c.slot2;
        pw->rules_a = c.rules_a;
        EXPECT_EQ(trigger_high_jump(pw), c.high_jump != 0);
        if (c.high_jump) {
            EXPECT_EQ(action(), 17);
        }
    }
}

TEST_F(Triggers, HighJumpOnlyFromTheGround) {
    pw->lever_now = 1;
    gs().cmd_work[0].ready[2] = 3;
    // Lever and slot would both allow the jump, so the height alone causes the refusal.
    pw->y = 10 << 16;
    EXPECT_EQ(trigger_high_jump(pw), 0);
    EXPECT_EQ(pw->R_No[2], 0);
}

// ---- Guards
// ---------------------------------------------------------------------------------------

struct GuardCase {
    uint8_t armed, opp_facing, fwd_back;
    uint16_t lever;
    int32_t distance;
    uint8_t level;
    int32_t allowed;
};
// Starting from an allowed guard, the next rows break one condition at a time: no armed attack,
// equal facing, wrong lever side, up held. Down is allowed. The distance rows sit at the inclusive
// limits, such as 112 against 113 at level 1.
constexpr GuardCase kGuards[] = {
    {1, 0, 2, 0, 40, 1, 1},  {0, 0, 2, 0, 40, 1, 0},  {1, 1, 2, 0, 40, 1, 0},
    {1, 0, 1, 0, 40, 1, 0},  {1, 0, 2, 1, 40, 1, 0},  {1, 0, 2, 2, 40, 1, 1},
    {1, 0, 2, 0, 112, 1, 1}, {1, 0, 2, 0, 113, 1, 0}, {1, 0, 2, 0, 48, 0, 1},
    {1, 0, 2, 0, 49, 0, 0},  {1, 0, 2, 0, 512, 3, 1}, {1, 0, 2, 0, 300, 2, 0},
    {1, 0, 2, 0, 300, 7, 1},  // levels beyond the table wrap to 0-3
};

TEST_F(Triggers, GuardAllowedByAttackFacingLeverAndDistance) {
    for (const GuardCase& c : kGuards) {
        SetUp();
        opp->atk_armed = c.armed;
        opp->facing = c.opp_facing;
        gs().cmd_work[0].fwd_back = c.fwd_back;
        pw->lever_now = int16_t(c.lever);
        // The distance is set from the guarding fighter's own position, so the fixture's 40 pixels
        // do not matter here.
        opp->x = pw->x + (c.distance << 16);
        gs().side_guard_level[0] = c.level;
        EXPECT_EQ(guard_allowed_test(pw), c.allowed) << c.distance << " level " << int(c.level);
    }
}

struct HeightCase {
    int16_t box_y;  // the attack box's height above the opponent's feet (8 high, 16 wide)
    int16_t column;
    int32_t high;
};

TEST_F(Triggers, GuardHeightByTheAttackBoxDirection) {
    // Reference point of character 0: 8 forward, 56 up; the opponent 40 pixels ahead.
    // Directions count from straight down: a box below and ahead of the point is low (0).
    const HeightCase cases[] = {{0, 0, 0}, {64, 0, 1}, {120, 0, 1}, {0, 29, 0}, {120, 29, 1}};
    // Facing right, the point is at x 208, height 56. The opponent at 240 faces left, so its box
    // spans 216-232 with its centre at 224. With box_y 0 the centre is 4 high, 16 ahead and 52
    // below the point, close to straight down, hence low. With box_y 64 it is at 68, 12 above the
    // point, hence high.
    for (const HeightCase& c : cases) {
        // Both facings must agree, which exercises the mirrored reference point and the mirrored
        // direction.
        for (uint8_t facing : {1, 0}) {
            SetUp();
            pw->facing = facing;
            opp->facing = uint8_t(facing ^ 1);
            opp->x = pw->x + ((facing ? 40 : -40) << 16);
            attackBox(*opp, 8, 16, c.box_y, 8);
            pw->anim_row = 0;
            // Column 29 selects the narrower high range; these boxes lie far enough from its
            // borders to give the same answer as column 0.
            pw->anim_col = c.column;
            EXPECT_EQ(guard_height(pw), c.high) << c.box_y << " facing " << int(facing);
        }
    }
}

TEST_F(Triggers, GuardTriggerPicksThePose) {
    struct Case {
        uint16_t lever;
        int16_t box_y;
        int16_t pose;
    };
    // The first case has a high box yet expects 29, because holding down decides the pose before
    // the height is looked at.
    for (const Case& c : {Case{2, 64, 29}, Case{0, 64, 28}, Case{0, 0, 27}}) {
        SetUp();
        opp->atk_armed = 1;
        gs().cmd_work[0].fwd_back = 2;
        pw->lever_now = int16_t(c.lever);
        attackBox(*opp, 8, 16, c.box_y, 8);
        EXPECT_EQ(trigger_guard(pw), 1);
        EXPECT_EQ(action(), c.pose);
    }
    SetUp();
    opp->atk_armed = 1;
    // Apart from the rule bit, everything here permits a guard, so the refusal can come from the
    // bit alone.
    gs().cmd_work[0].fwd_back = 2;
    pw->rules_a = 0x10;
    EXPECT_EQ(trigger_guard(pw), 0) << "guarding disabled";
}

TEST_F(Triggers, GuardPoseFollowsLeverAndHeight) {
    struct Case {
        int16_t pose;
        uint16_t lever;
        int16_t box_y;
        int16_t character;
        int16_t result;  // 0 no change
    };
    // Character 1 may switch between 27 and 28 and shares character 0's reference point, so the
    // box heights mean the same for both. Character 0 has a zero in char_guard_crouch and
    // therefore stays at 27 under a high box. Pose 30 lies outside the guard poses and is ignored.
    const Case cases[] = {
        {27, 2, 64, 1, 29}, {28, 2, 64, 1, 29}, {29, 2, 64, 1, 0}, {27, 0, 64, 1, 28},
        {28, 0, 0, 1, 27},  {27, 0, 0, 1, 0},   {28, 0, 64, 1, 0}, {29, 0, 64, 1, 28},
        {29, 0, 0, 1, 27},  {27, 0, 64, 0, 0},  {30, 2, 64, 1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        pw->char_id = c.character;
        pw->R_No[2] = c.pose;
        pw->lever_now = int16_t(c.lever);
        attackBox(*opp, 8, 16, c.box_y, 8);
        EXPECT_EQ(guard_pose_pick(pw), c.result != 0) << c.pose << " " << c.box_y;
        // A refused change must also leave the pose number as it was.
        EXPECT_EQ(pw->R_No[2], c.result ? c.result : c.pose);
    }
}

// ---- Raised floor -------------------------------------------------------------------------------

TEST_F(Triggers, PlatformZoneAndSupport) {
    struct Case {
        uint8_t human;
        int32_t x, y, vy;
        uint8_t decided;
        int32_t zone, support;
        uint8_t over, above;
    };
    // Height 64 equals the top and already counts as above, so there is no support. A vy of
    // 0x20000 is two whole pixels and fails the speed test. At x = 120 the fighter is over the
    // floor but outside the face, so zone is 0 while support is still given.
    const Case cases[] = {
        {1, 200, 60, 0, 0, 1, 0, 1, 0},        {1, 200, 64, 0, 0, 1, 1, 1, 1},
        {1, 200, 60, 0x20000, 0, 1, 1, 1, 0},  {1, 50, 60, 0, 0, 0, 1, 0, 0},
        {1, 120, 60, -0x30000, 0, 0, 0, 1, 0}, {0, 200, 60, 0, 0, 0, 1, 0, 0},
        {1, 200, 60, 0, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        pw->human = c.human;
        pw->x = c.x << 16;
        pw->y = c.y << 16;
        pw->vy = c.vy;
        gs().round_decided = c.decided;
        EXPECT_EQ(platform_zone_check(pw), c.zone) << c.x << " " << c.y;
        // The 9 shows that the support check writes both flags itself, even for a non-human
        // fighter, where the zone check returns early.
        pw->platform_over = pw->platform_above = 9;
        EXPECT_EQ(platform_support_check(pw), c.support) << c.x << " " << c.y;
        // Once the round is decided, the check returns before writing the flags, so they still
        // hold 9 and are not compared.
        if (!c.decided) {
            EXPECT_EQ(pw->platform_over, c.over);
            EXPECT_EQ(pw->platform_above, c.above);
        }
    }
    gs().round_decided = 0;
}

TEST_F(Triggers, StandingOnTheFloorEndsHighAbove) {
    pw->raised = 1;
    // Two pixels above the top of 64 is the last height that keeps the flag.
    pw->y = 66 << 16;
    EXPECT_EQ(platform_standing(pw), 1);
    pw->y = 67 << 16;
    EXPECT_EQ(platform_standing(pw), 0);
    EXPECT_EQ(pw->raised, 0);
}

TEST_F(Triggers, MovingAwayFromAPoint) {
    struct Case {
        int32_t y, vy, vx;
        uint8_t facing;
        int16_t x;
        int32_t away;
    };
    const Case cases[] = {
        {60, 0, 0x10000, 1, 100, 0},          // on the floor top, not rising: never
        {80, 0, 0x10000, 1, 100, 1},          // right of 100, moving right
        {80, 0, 0x10000, 1, 300, 0},          // left of 300, moving right
        {80, 0, 0x10000, 0, 300, 1},          // facing -x: moving left, away from 300
        {60, -0x10000, -0x10000, 1, 300, 1},  // falling past the top, moving left
        {80, 0, 0, 1, 100, 0},                // not moving
    };
    // SetUp is not repeated: the loop sets y, vy, vx and facing itself, and x stays at the
    // fixture's 200.
    for (const Case& c : cases) {
        pw->y = c.y << 16;
        pw->vy = c.vy;
        pw->vx = c.vx;
        pw->facing = c.facing;
        EXPECT_EQ(obj_moving_away(pw, c.x), c.away) << c.y << " " << c.vx << " " << c.x;
    }
}

TEST_F(Triggers, FallAndDropFromTheRaisedFloor) {
    gs().battle_kind = 20;
    // The push box reaches 16 pixels to either side of x, so facing does not change where it lies.
    static const int16_t kPush[4] = {-16, 32, 0, 80};
    for (PlayerWork* p : {pw, opp}) use_test_boxes(*p, kBoxPush, kPush);
    pw->y = 64 << 16;
    pw->x = 320 << 16;  // beside the floor
    // The boxes span 304-336 and 324-356, so they overlap horizontally and hold back the drop.
    opp->x = 340 << 16;
    EXPECT_EQ(platform_fall_trigger(pw), 0) << "not on the floor";
    pw->raised = 1;
    EXPECT_EQ(platform_drop_trigger(pw), 0) << "still over the opponent";
    pw->jump_kind = 1;
    // The fall starts in the very position where the drop was refused, because it does not look at
    // the opponent.
    EXPECT_EQ(platform_fall_trigger(pw), 1);
    EXPECT_EQ(action(), 54);
    EXPECT_EQ(pw->jump_kind, 0);
    // The opponent's box now spans 384-416, clear of 304-336.
    opp->x = 400 << 16;
    EXPECT_EQ(platform_drop_trigger(pw), 1);
    EXPECT_EQ(action(), 55);
    pw->x = 200 << 16;  // over the floor
    // A refused trigger would leave 55 from the step before; resetting the action keeps that old
    // value out of the next checks.
    pw->R_No[2] = 1;
    EXPECT_EQ(platform_fall_trigger(pw), 0);
    EXPECT_EQ(platform_drop_trigger(pw), 0);
    gs().battle_kind = 0;
    pw->x = 320 << 16;
    EXPECT_EQ(platform_fall_trigger(pw), 0) << "only in battle kind 20";
}

TEST_F(Triggers, FallingPlayerLandsOnTheRaisedFloor) {
    gs().battle_kind = 20;
    pw->x = 200 << 16;
    pw->y = 66 << 16;
    // Three pixels down per frame takes the fighter from 66 to 63, past the top at 64, so the
    // landing has to put it back on 64.
    pw->vy = -0x30000;
    pw->R_No[3] = 1;
    obj_fall_and_land(pw, 2);
    // The second argument is the step that R_No[3] receives on landing.
    EXPECT_EQ(pw->R_No[3], 2);
    EXPECT_EQ(pw->y, 64 << 16);
    EXPECT_EQ(pw->disp_y, 64);
    EXPECT_EQ(pw->vy, 0);
    EXPECT_EQ(pw->raised, 1);
    // Beside the floor the player falls through to the ground.
    pw->x = 50 << 16;
    pw->y = 66 << 16;
    pw->vy = -0x30000;
    pw->R_No[3] = 1;
    pw->raised = 0;
    obj_fall_and_land(pw, 2);
    EXPECT_EQ(pw->R_No[3], 1);
    // Beside the floor the same step ends at 63 with no correction, and the step number stays 1.
    EXPECT_EQ(pw->y, 63 << 16);
}

// ---- Boxes
// ----------------------------------------------------------------------------------------

TEST_F(Triggers, BoxOverlapMirrorsByFacing) {
    struct Case {
        int16_t ax;
        uint8_t af;
        int16_t bx;
        uint8_t bf;
        int16_t by;
        int16_t overlap;
        int32_t overlap_x;
    };
    // Box a: 0..+20 forward, 0..40 up; box b: 10 forward, 30 wide, by..by+10 up.
    const Case cases[] = {
        {100, 1, 100, 1, 0, 10, 1},  {100, 1, 95, 1, 0, 15, 1},  {100, 1, 125, 1, 0, 0, 0},
        {100, 0, 100, 0, 0, 10, 1},  {100, 1, 100, 0, 0, 0, 0},  {100, 1, 100, 1, 40, 0, 1},
        {100, 1, 100, 1, 35, 10, 1}, {100, 1, 140, 0, 0, 20, 1},
    };
    const int16_t a_box[4] = {0, 20, 0, 40};
    for (const Case& c : cases) {
        pw->x = c.ax << 16;
        pw->facing = c.af;
        opp->x = c.bx << 16;
        opp->facing = c.bf;
        const int16_t b_box[4] = {10, 30, c.by, 10};
        EXPECT_EQ(box_overlap(pw, opp, a_box, b_box), c.overlap)
            << c.bx << " " << int(c.bf) << " " << c.by;
        EXPECT_EQ(box_overlap_x(pw, opp, a_box, b_box), c.overlap_x) << c.bx << " " << int(c.bf);
    }
    // A box of zero width counts as no box, in either argument position.
    const int16_t none[4] = {0, 0, 0, 40};
    EXPECT_EQ(box_overlap(pw, opp, a_box, none), 0);
    EXPECT_EQ(box_overlap_x(pw, opp, none, a_box), 0);
    EXPECT_EQ(box_overlap(pw, opp, nullptr, a_box), 0);
}

TEST_F(Triggers, BoxCentreOfTheFirstAttackBoxWithAnOffset) {
    opp->x = 300 << 16;
    opp->y = 10 << 16;
    int16_t x = 0, y = 0;
    obj_box_centre(opp, &x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 10) << "no boxes: the position";
    const int16_t boxes[16] = {0, 40, 0, 40, 20, 10, 30, 8};  // the first has no offset
    std::memcpy(mBoxes, boxes, sizeof boxes);
    anim_region_add(mBoxes, sizeof mBoxes);
    opp->box_ptrs[box_ptr_current(kBoxAttack)] = reinterpret_cast<const uint8_t*>(mBoxes);
    opp->facing = 1;
    obj_box_centre(opp, &x, &y);
    // The box offset 20 plus half the width of 10 leads forward from x = 300, giving 325.
    EXPECT_EQ(x, 300 + 20 + 5);
    EXPECT_EQ(y, 10 + 30 + 4);
    opp->facing = 0;
    obj_box_centre(opp, &x, &y);
    // Facing left, the box spans 270-280, so its centre is 275. The half width is added to the
    // mirrored left edge, not subtracted.
    EXPECT_EQ(x, 300 - 30 + 5);
    // Boxes past a kind's count are none (the animation service bounds the set by its data).
    EXPECT_EQ(obj_attack_box(opp, 4), nullptr);
    EXPECT_EQ(obj_box(opp, kBoxPush, 1), nullptr);
}

// ---- Words, received rows, pending values
// ----------------------------------------------------------

TEST_F(Triggers, CommandWord24IsThePunchMashTimer) {
    gs().cmd_work[0].ready[8] = 5;
    EXPECT_EQ(cmd_word_24_get(pw), 5);
    // Pins the slot's byte offset, so a change to the fields before it in the command work shows
    // up here.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&gs().cmd_work[0].ready[8]) -
                  reinterpret_cast<const uint8_t*>(&gs().cmd_work[0]),
              0x24);
    // A fighter without command work must read as 0 instead of being followed through the null
    // pointer.
    pw->cmd_work = nullptr;
    EXPECT_EQ(cmd_word_24_get(pw), 0);
}

TEST_F(Triggers, ReceivedReactionByTheDirectionAhead) {
    struct Case {
        int32_t vx, vy;
        int16_t a, b;
    };
    // Direction 0 is straight up and 16 straight down, in steps of 11.25 degrees. A speed of 2
    // across and 4 down lies about 27 degrees from straight down, which falls in the middle group,
    // 11-14 or 18-21.
    const Case cases[] = {
        {0, 0x40000, 88, 91},         // straight up
        {0x40000, 0, 88, 91},         // +x (direction 8)
        {0x20000, -0x40000, 97, 39},  // down and +x
        {0, -0x40000, 98, 40},        // straight down
        {-0x40000, 0, 88, 91},        // -x (direction 24)
        {-0x20000, -0x40000, 97, 39},
    };
    for (const Case& c : cases) {
        pw->hit_char = -1;  // no attacker table: the speeds stay
        pw->recv_row = 3;
        pw->vx = c.vx;
        pw->vy = c.vy;
        // Without acceleration the position five frames ahead lies exactly along the speed, so the
        // expected direction can be read from vx and vy.
        pw->ax = pw->ay = 0;
        EXPECT_EQ(obj_vel_load_dir_a(pw), c.a) << c.vx << " " << c.vy;
        EXPECT_EQ(obj_vel_load_dir_b(pw), c.b) << c.vx << " " << c.vy;
        // The load also carries the received row over into move_row.
        EXPECT_EQ(pw->move_row, 3);
    }
}

TEST_F(Triggers, PendingValuesAreTakenOver) {
    pw->hitstop = 3;
    pw->shake_count = 1;
    // A negative hit-stop must pass through with its sign.
    pw->hitstop_next = -9;
    pw->shake_next = 6;
    obj_pending_stop_apply(pw);
    EXPECT_EQ(pw->hitstop, -9);
    EXPECT_EQ(pw->shake_count, 6);
    EXPECT_EQ(pw->hitstop_next, 0);
    EXPECT_EQ(pw->shake_next, 0);
}

TEST_F(Triggers, RoundVitalMax) {
    const int16_t saved = gs().vital_max;
    // Zero counts as unset and gives the default of 160.
    gs().vital_max = 0;
    EXPECT_EQ(round_vital_max(), 160);
    gs().vital_max = 144;
    EXPECT_EQ(round_vital_max(), 144);
    gs().vital_max = saved;
}

// ---- Push on the raised floor
// --------------------------------------------------------------------

TEST_F(Triggers, PlatformPushMovesOverlappingPlayersApart) {
    static const int16_t kPush[4] = {-16, 32, 0, 80};
    for (PlayerWork* p : {pw, opp}) use_test_boxes(*p, kBoxPush, kPush);
    gs().platform_floor.top = 64;
    // Above the floor top neither fighter is standing on it, and with vx at 0 neither counts as
    // moving away, so both are open to the push.
    pw->y = opp->y = 100 << 16;  // both in the air, not moving
    pw->x = 200 << 16;
    opp->x = 220 << 16;  // overlap 12: each moved by 12 x 21 / 64 = 3
    players_push_apart_platform();
    EXPECT_EQ(pw->x >> 16, 197);
    EXPECT_EQ(opp->x >> 16, 223);
    EXPECT_EQ(gs().push_side[0], 1);
    EXPECT_EQ(gs().push_side[1], 2);
    // A player against the left edge stays.
    pw->edge_touch = 2;
    players_push_apart_platform();
    EXPECT_EQ(pw->x >> 16, 197);
    // One standing on the floor is not pushed.
    pw->edge_touch = 0;
    pw->raised = 1;
    // At the height of the top, platform_standing keeps raised set and the push skips this
    // fighter.
    pw->y = 64 << 16;
    const int32_t x0 = pw->x;
    players_push_apart_platform();
    EXPECT_EQ(pw->x, x0);
    // Apart: the push sides clear.
    opp->x = 400 << 16;
    // Without overlap the function clears both sides and returns before any movement.
    players_push_apart_platform();
    EXPECT_EQ(gs().push_side[0], 0);
    EXPECT_EQ(gs().push_side[1], 0);
}

// ---- Voices, throw buttons, statistics ---------------------------------------------------------

std::vector<uint16_t>& voices() {
    static std::vector<uint16_t> v;
    return v;
}

TEST_F(Triggers, HitVoiceByReactionVariantAndRegion) {
    SoundObjHandler saved[1024];
    std::memcpy(saved, gs().sound_obj_handlers, sizeof saved);
    // Filling the whole table means a wrong index is still recorded, and the comparison of the
    // code then decides.
    for (auto& h : gs().sound_obj_handlers)
        h = [](ObjWork*, uint16_t code) { voices().push_back(code); };
    const uint8_t region = gs().region_code;
    struct Case {
        int16_t category;
        int16_t flags;
        uint8_t alt, region;
        uint16_t code;
    };
    // The second voice needs category 1 and flag 0x10 together; either one alone gives the first.
    // The alternate voice adds 0x600, turning 0x187 into 0x787, but region code 8 keeps the plain
    // code.
    const Case cases[] = {
        {0, 0x10, 0, 0, char_hit_voice[3][0]},
        {1, 0x10, 0, 0, char_hit_voice[3][1]},
        {1, 0, 0, 0, char_hit_voice[3][0]},
        {1, 0x10, 1, 0, uint16_t(char_hit_voice[3][1] + 0x600)},
        {0, 0, 1, 8, char_hit_voice[3][0]},
    };
    for (const Case& c : cases) {
        voices().clear();
        pw->char_id = 3;
        pw->R_No[1] = c.category;
        pw->hit_flags = c.flags;
        pw->voice_alt = c.alt;
        gs().region_code = c.region;
        hit_voice_play(pw);
        ASSERT_EQ(voices().size(), 1u);
        EXPECT_EQ(voices()[0], c.code);
    }
    // Flush: only while pending, for the players whose voice is pending.
    gs().region_code = 0;
    pw->voice_alt = 0;
    voices().clear();
    // The fighter's own flag is set while the global one is still clear, so the first flush must
    // do nothing.
    pw->voice_pending = 1;
    hit_voice_flush();
    EXPECT_TRUE(voices().empty());
    gs().hit_voice_pending = 1;
    // The opponent gets another character but no pending voice, so exactly one voice may play.
    opp->char_id = 5;
    hit_voice_flush();
    ASSERT_EQ(voices().size(), 1u);
    EXPECT_EQ(pw->voice_pending, 0);
    EXPECT_EQ(gs().hit_voice_pending, 0);
    gs().region_code = region;
    std::memcpy(gs().sound_obj_handlers, saved, sizeof saved);
}

TEST_F(Triggers, ThrowButtonsReady) {
    struct Case {
        uint32_t rules_b;
        uint8_t clash;
        uint16_t lever, pressed;
        uint8_t pair;
        int32_t ready;
    };
    // 0x110 shares no bit with the mask 0x660, while 0x130 adds 0x20 and 0x510 adds 0x400, and
    // both are refused. A clash is ready without any buttons, yet rule 0x400 overrides even that.
    // Lever down matters only under rule 0x800.
    const Case cases[] = {
        {0, 0, 0, 0x110, 1, 1}, {0, 0, 0, 0x110, 0, 0},     {0x400, 1, 0, 0x110, 1, 0},
        {0, 1, 0, 0, 0, 1},     {0x800, 0, 2, 0x110, 1, 0}, {0, 0, 2, 0x110, 1, 1},
        {0, 0, 0, 0x130, 1, 0}, {0, 0, 0, 0x510, 1, 0},
    };
    for (const Case& c : cases) {
        pw->rules_b = c.rules_b;
        pw->throw_clash = c.clash;
        pw->lever_now = int16_t(c.lever);
        gs().cmd_work[0].pressed = c.pressed;
        gs().cmd_work[0].pair_press[0] = c.pair;
        EXPECT_EQ(throw_buttons_ready(pw), c.ready) << std::hex << c.rules_b << " " << c.pressed;
    }
}

TEST_F(Triggers, StatisticsCountersHoldAtTheirLimitsPerMatchKind) {
    // Fifty calls exceed each of the three limits, so the counters must stop at 24, 16 and 36.
    for (int i = 0; i < 50; ++i) {
        grade_count_20(pw);
        grade_count_24(pw);
        grade_count_recovery(pw);
    }
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeChain], 24);
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeClash], 16);
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeRecovery], 36);
    EXPECT_EQ(gs().grade_stats[0][1].count[kGradeChain], 0);
    // The versus flag selects the first index of grade_stats, so this count lands in a separate
    // set.
    gs().versus_flag = 1;
    grade_count_20(opp);
    EXPECT_EQ(gs().grade_stats[1][1].count[kGradeChain], 1);
    gs().versus_flag = 0;
    // With grading off, the call must leave the counter at 0.
    gs().grade_on = 0;
    grade_count_20(opp);
    EXPECT_EQ(gs().grade_stats[0][1].count[kGradeChain], 0);
}

TEST_F(Triggers, AttackStartFromThePointer) {
    // Without a move row nothing starts and the category stays 0.
    EXPECT_EQ(attack_start_from_ptr(pw), 0);
    EXPECT_EQ(pw->R_No[1], 0);
    // The first word becomes the action; the category is set to 4 by the function itself.
    const int16_t row[3] = {23, 5, 9};
    pw->move_row_ptr = row;
    // Nonzero event and step values show that starting the attack clears both.
    pw->frame.anim_event = 64;
    pw->R_No[3] = 3;
    EXPECT_EQ(attack_start_from_ptr(pw), 1);
    EXPECT_EQ(pw->R_No[1], 4);
    EXPECT_EQ(pw->R_No[2], 23);
    EXPECT_EQ(pw->R_No[3], 0);
    EXPECT_EQ(pw->frame.anim_event, 0);
}

// ---- The decision entries
// ------------------------------------------------------------------------

TEST_F(Triggers, DecisionEntriesStartTheirActions) {
    struct Case {
        Decide entry;
        uint16_t lever;
        int16_t action;
    };
    const Case cases[] = {{Decide::Walk, 8, 3},
                          {Decide::Crouch, 2, 8},
                          {Decide::Jump, 1, 16},
                          {Decide::StandUp, 0, 7}};
    for (const Case& c : cases) {
        SetUp();
        pw->lever_now = int16_t(c.lever);
        // A missing entry ends the test here, before the next line would call through a null
        // pointer.
        ASSERT_NE(gs().decision_fn[size_t(c.entry)], nullptr);
        // Calling through the table also checks the adapter that turns the fighter reference into
        // the pointer the trigger expects.
        EXPECT_EQ(gs().decision_fn[size_t(c.entry)](*pw, 0), 1);
        EXPECT_EQ(action(), c.action);
    }
    // These entries need more setup to start anything, so only their presence in the table is
    // checked.
    for (Decide d : {Decide::Turn, Decide::Dash, Decide::HighJump, Decide::Guard, Decide::WalkStop,
                     Decide::WallJump, Decide::AirJump, Decide::GuardAllowed, Decide::GuardPoseSet,
                     Decide::PlatformFall, Decide::PlatformDrop, Decide::Special})
        EXPECT_NE(gs().decision_fn[size_t(d)], nullptr) << int(d);
}

}  // namespace
