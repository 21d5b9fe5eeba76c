// Free actions without character data: the step machines, the per-frame reset, priorities and
// the jump choice. (Animations of a fighter without tables start nothing; the game-stop report
// they leave is cleared after each test.)
#include "game/logic/fighters/free_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

namespace {

// Two fighters without character data. Player 0 is the one under test and the one given a target;
// player 1 supplies the priority and the bonus records that some tests read back.
class FreeActions : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            PlayerWork& p = gs().player_work[i];
            // Clears just the ObjWork part of the record. Fields that PlayerWork adds keep what an
            // earlier test left unless the lines below set them, so a test that depends on such a
            // field must set it itself.
            std::memset(static_cast<ObjWork*>(&p), 0, sizeof(ObjWork));
            p.number = int16_t(i);
            p.kind = kKindPlayer;
            // The priorities expected below count from this value: 19 is one step behind it, 21
            // one step in front.
            p.def_prio = 20;
            p.same_prio = 0;
            p.stun = &gs().stun_work[i];
            p.jump_dir = 0;
        }
        pw = &gs().player_work[0];
        pw->target = &gs().player_work[1];
    }
    void TearDown() override { game_stop_clear(); }
    // Selects an action of category 0 at step 0, so the next free_category call runs its start
    // step. A test of a later step sets R_No[3] after this call.
    void start(int16_t action) {
        pw->R_No[1] = 0;
        pw->R_No[2] = action;
        pw->R_No[3] = 0;
    }
    PlayerWork* pw = nullptr;
};

TEST_F(FreeActions, ResetClearsThePerActionState) {
    start(1);
    pw->jump_kind = 2;
    pw->hold = 1;
    pw->collide = 0;
    pw->special_air = 5;
    pw->high_cancel = 1;
    gs().stun_work[0].dizzy = 1;
    // Differs from def_prio, so the 20 expected below has to come from the reset.
    pw->base_prio = 3;
    free_action_reset(*pw);
    EXPECT_EQ(pw->jump_kind, 0);
    EXPECT_EQ(pw->hold, 0);
    EXPECT_EQ(pw->collide, 1);
    EXPECT_EQ(pw->special_air, 0);
    EXPECT_EQ(pw->high_cancel, 0);
    EXPECT_EQ(gs().stun_work[0].dizzy, 0);
    EXPECT_EQ(pw->base_prio, 20);
    // The action number must be in place before the reset, which keeps high_cancel for action 17
    // but cleared it for action 1 above.
    start(17);
    pw->high_cancel = 1;
    free_action_reset(*pw);
    EXPECT_EQ(pw->high_cancel, 1) << "kept through the high jump start";
}

TEST_F(FreeActions, ActStateReleasedOnFollowUpEvents) {
    for (uint8_t e : {0, 1, 2, 3, 7, 20, 64, 255}) {
        // Set again for each event, since a release by one value would otherwise carry over and
        // hide that the next one did not release.
        pw->act_state = 3;
        pw->frame.anim_event = e;
        act_state_release(*pw);
        const bool released = e == 2 || e == 3 || e == 7 || e == 64 || e == 255;
        EXPECT_EQ(pw->act_state, released ? 0 : 3) << int(e);
    }
}

TEST_F(FreeActions, StepZeroStartsThenAnimates) {
    for (int16_t a : {1, 7, 8, 9, 27, 30, 39}) {
        start(a);
        free_category(*pw);
        EXPECT_EQ(pw->R_No[3], 1) << a;
        // Without animation data no event arrives to end the step, so the second call stays in
        // step 1.
        free_category(*pw);
        EXPECT_EQ(pw->R_No[3], 1) << a;
    }
}

TEST_F(FreeActions, TurnsTakeTheWantedFacing) {
    for (int16_t a : {2, 10}) {
        start(a);
        pw->facing = 0;
        pw->facing_wanted = 1;
        free_category(*pw);
        EXPECT_EQ(pw->facing, 1) << a;
    }
}

TEST_F(FreeActions, DashesMarkTheJumpKindAndBusyState) {
    start(5);
    pw->facing_wanted = 1;
    free_category(*pw);
    EXPECT_EQ(pw->jump_kind, 1);
    EXPECT_EQ(pw->act_state, 3);
    EXPECT_EQ(pw->facing, 1);
    // jump_kind still holds 1 from the first dash, so reading 2 shows that this start writes its
    // own value.
    start(6);
    free_category(*pw);
    EXPECT_EQ(pw->jump_kind, 2);
}

TEST_F(FreeActions, JumpStartsClearTheAirJump) {
    start(16);
    pw->air_jump_used = 1;
    free_category(*pw);
    EXPECT_EQ(pw->air_jump_used, 0);
    EXPECT_EQ(pw->act_state, 3);
}

TEST_F(FreeActions, JumpChoiceByJudgedLever) {
    struct Case {
        int16_t start;
        uint8_t dir, facing, wanted;
        int16_t jump;
    };
    // Directions 0, 1, 2 give jumps 22, 21, 23 from action 16 and 25, 24, 26 from action 17. With
    // facing 1 and wanted 0 the direction is mirrored: 1 is taken as 2, so the jump is 23 instead
    // of 21.
    const Case cases[] = {
        {16, 0, 1, 1, 22}, {16, 1, 1, 1, 21}, {16, 2, 1, 1, 23}, {17, 0, 0, 0, 25}, {17, 1, 0, 0, 24},
        {17, 2, 0, 0, 26}, {16, 1, 1, 0, 23},  // turned round: forward becomes back
        {16, 9, 1, 1, 22},                     // a value outside the table is neutral
    };
    for (const Case& c : cases) {
        start(c.start);
        // Starts from step 1 so that the 0 checked below proves the chosen jump is entered at its
        // own start step.
        pw->R_No[3] = 1;
        pw->jump_dir = c.dir;
        pw->facing = c.facing;
        pw->facing_wanted = c.wanted;
        EXPECT_EQ(jump_choose(*pw), 1);
        EXPECT_EQ(pw->R_No[2], c.jump) << c.start << " " << int(c.dir);
        EXPECT_EQ(pw->R_No[3], 0);
        EXPECT_EQ(pw->facing, c.wanted);
        EXPECT_EQ(pw->jump_dir, 0);
    }
    start(1);
    EXPECT_EQ(jump_choose(*pw), 0);
    EXPECT_EQ(pw->R_No[2], 1);
}

TEST_F(FreeActions, JumpSetsItsLocksAndLands) {
    start(22);
    pw->raised = 1;
    free_category(*pw);
    EXPECT_EQ(pw->air_jump_lock, 4);
    EXPECT_EQ(pw->raised, 0);
    EXPECT_EQ(pw->R_No[3], 1);
    free_category(*pw);
    EXPECT_EQ(pw->R_No[3], 2) << "no speed on the floor: lands at once";
}

TEST_F(FreeActions, SamePriorityWalkingForwardDrawsBehind) {
    pw->same_prio = 1;
    start(3);
    free_category(*pw);
    EXPECT_EQ(pw->base_prio, 19);
    start(1);
    free_category(*pw);
    EXPECT_EQ(pw->base_prio, 21);
    // No new start here: the priority is worked out again on a frame of the running action, so
    // dropping same_prio takes it from 21 back to 20.
    pw->same_prio = 0;
    free_category(*pw);
    EXPECT_EQ(pw->base_prio, 20);
}

// The base is the opponent's 30, not the player's own 20: a flip of 1 gives 30 + 1 = 31, a flip of
// 2 gives 30 - 3 = 27.
TEST_F(FreeActions, FrameFlipTakesTheOpponentsPriority) {
    gs().player_work[1].def_prio = 30;
    start(1);
    pw->R_No[3] = 1;
    pw->frame_flip2 = 1;
    free_category(*pw);
    EXPECT_EQ(pw->base_prio, 31);
    pw->frame_flip2 = 2;
    free_category(*pw);
    EXPECT_EQ(pw->base_prio, 27);
}

// Back in the free actions after a blow: a hit (not a parry) drops the attack bonuses; out of
// a hit or a throw, the amounts recorded on the opponent are handed back and cleared there.
TEST_F(FreeActions, AttackBonusesAfterAHitOrAThrow) {
    // old_cat and old_act are the action just left. A refund gives 16 - 4 = 12, 8 - 3 = 5 and 2 -
    // 5 = -3, which is held at 0. After a hit the bonuses end at 0, and the opponent's records are
    // cleared as well.
    struct Case {
        int16_t old_cat, old_act;
        int16_t bonus[3];
        int16_t taken_left[3];
        const char* what;
    };
    // Bonuses 16, 8, 2; recorded on the opponent 4, 3, 5.
    const Case cases[] = {
        {1, 2, {0, 0, 0}, {0, 0, 0}, "hit: cleared, then nothing left to refund"},
        {1, 5, {12, 5, 0}, {0, 0, 0}, "parry: kept, the recorded amounts refunded (held at 0)"},
        {3, 2, {12, 5, 0}, {0, 0, 0}, "thrown: refunded"},
        {0, 1, {16, 8, 2}, {4, 3, 5}, "free: untouched"},
        {2, 0, {16, 8, 2}, {4, 3, 5}, "throwing: untouched"},
    };
    PlayerWork& opp = gs().player_work[1];
    for (const Case& c : cases) {
        start(1);
        pw->R_No[3] = 1;
        pw->R_No_old[1] = c.old_cat;
        pw->R_No_old[2] = c.old_act;
        // Both sides are filled again for each case, because a refund empties the opponent's
        // records and changes the bonuses.
        pw->atk_bonus[0] = 16;
        pw->atk_bonus[1] = 8;
        pw->atk_bonus[2] = 2;
        opp.bonus_taken[0] = 4;
        opp.bonus_taken[1] = 3;
        opp.bonus_taken[2] = 5;
        free_category(*pw);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pw->atk_bonus[i], c.bonus[i]) << c.what << ", bonus " << i;
            EXPECT_EQ(opp.bonus_taken[i], c.taken_left[i]) << c.what << ", recorded " << i;
        }
    }
}

TEST_F(FreeActions, ActionsOutsideTheTableDoNothing) {
    for (int16_t a : {-1, 59, 1000}) {
        start(a);
        free_category(*pw);
        EXPECT_EQ(pw->R_No[2], a);
        EXPECT_EQ(pw->R_No[3], 0);
    }
}

}  // namespace

// ---- With a movement table -------------------------------------------------------------------------

#include "game/logic/runtime/anim.h"

namespace {

class FreeMoves : public FreeActions {
  protected:
    void SetUp() override {
        FreeActions::SetUp();
        // 16 rows of (vx, ax, stop x, vy, ay, stop y) in 1/256 pixels.
        std::memset(rows, 0, sizeof rows);
        const int16_t walkF[6] = {0x200, 0, 0, 0, 0, 0};      // walk forward: 2 pixels a frame
        const int16_t walkB[6] = {-0x100, 0, 0, 0, 0, 0};     // walk back
        const int16_t jump[6] = {0x300, 0, 0, 0x600, -0x80, 0};  // up 6, gravity 1/2
        // The actions fix the row numbers: walking forward reads row 0, walking back row 1 and
        // jump 22 row 10.
        std::memcpy(rows[0], walkF, sizeof walkF);
        std::memcpy(rows[1], walkB, sizeof walkB);
        std::memcpy(rows[10], jump, sizeof jump);
        anim_region_add(rows, sizeof rows);
        pw->tables[kTabVelRows] = reinterpret_cast<const uint8_t*>(rows);
        pw->facing = 1;
        // Positions carry 16 fraction bits, so this is pixel 100. Table speeds carry 8, so 0x100
        // in a row adds 1 << 16 here.
        pw->x = 100 << 16;
    }
    void TearDown() override {
        anim_regions_clear();
        FreeActions::TearDown();
    }
    int16_t rows[16][6];
};

TEST_F(FreeMoves, WalkForwardMovesHalfSpeedOnItsFirstFrameOnly) {
    start(3);
    const int32_t x0 = pw->x;
    free_category(*pw);
    // The row gives 2 pixels a frame. The first frame moves 1 and the later ones 2, so the sums
    // are 1, 3 and 5.
    EXPECT_EQ(pw->x - x0, 1 << 16);
    free_category(*pw);
    EXPECT_EQ(pw->x - x0, 3 << 16);
    free_category(*pw);
    EXPECT_EQ(pw->x - x0, 5 << 16);
}

TEST_F(FreeMoves, WalkBackMovesFullSpeedAtOnceAndFollowsTheFacing) {
    start(4);
    pw->facing = 0;
    const int32_t x0 = pw->x;
    free_category(*pw);
    // The row's -0x100 is one pixel back, and facing 0 reverses its sign. The full pixel on the
    // first call shows that walking back has no halved frame.
    EXPECT_EQ(pw->x - x0, 1 << 16) << "back for a fighter facing -x is +x";
}

TEST_F(FreeMoves, JumpRisesFallsAndLands) {
    start(22);  // jump row 4: movement row 10
    int frames = 0;
    int32_t top = 0;
    free_category(*pw);
    // Speed 6 losing 1/2 a frame reaches 0 after 12 frames, more than 30 pixels up, and coming
    // down takes about as long, hence the 20 to 30 frames below. The limit of 100 ends the loop if
    // the fighter never lands.
    while (pw->R_No[3] == 1 && frames < 100) {
        free_category(*pw);
        top = std::max(top, pw->y);
        ++frames;
    }
    EXPECT_EQ(pw->R_No[3], 2);
    EXPECT_EQ(pw->y, 0);
    EXPECT_GT(top, 30 << 16);
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 30);
    EXPECT_GT(pw->x, 100 << 16) << "forward for a fighter facing +x";
}

}  // namespace
