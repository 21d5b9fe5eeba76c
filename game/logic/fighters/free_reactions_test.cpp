// Free actions over a synthetic animation file (row 0, one script per column: a loop mark, a
// movement event 1, a plain frame and the end 255) and movement rows: parries, poses, knock-back
// and throw-clash reactions, wall and air jumps and the raised-floor moves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/anim_file.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_script_data.h"

namespace {

// Columns run from 0 to 50, and 50 is used by action 57. Movement rows run from 0 to 29, and 29 is
// used by action 50. A test of a higher column or row needs these raised first.
constexpr int kColumns = 51;
constexpr int kRows = 30;
// Rows that also get an upward speed and gravity in SetUp. The others move along the floor, which
// is why the grounded knock-back rows 23, 24 and 26 are not listed.
constexpr int16_t kAirRows[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 25, 28, 29};

// Column c shows sprite 100 + c; entries: loop mark (entry 2), event 1, plain, end.
std::vector<uint8_t> reactionAnims() {
    std::vector<datagen::AnimScript> row(kColumns);
    for (int c = 0; c < kColumns; ++c) {
        const uint8_t events[4] = {0x82, 1, 0, 255};
        for (uint8_t e : events) {
            datagen::AnimFrameSpec f;
            f.event = e;
            // Entries before the end last two frames, so event 1 is reached within a few frames;
            // the waiting limits in the tests rest on this.
            f.wait = e == 255 ? 255 : 2;
            // Makes the column visible in the frame data: column 24 shows sprite 124.
            f.sprite = uint16_t(100 + c);
            row[size_t(c)].entries.push_back(datagen::animFrame(f));
        }
    }
    return datagen::animDataFile({row});
}

// Two fighters at pixels 200 and 260 facing each other, sharing one animation file and one set of
// movement rows. The fixture owns that data and both gauges, while the player records hold
// pointers to them.
class FreeReactions : public ::testing::Test {
protected:
    // Also run again by the table tests before each case.
    void SetUp() override {
        game_stop_clear();  // the check at the end is of this test's own stops
        // SetUp can run many times in one test, and assigning mAnims replaces its buffer, so the
        // ranges registered by the former run are dropped first.
        anim_regions_clear();
        mAnims = reactionAnims();
        std::memset(mRows, 0, sizeof mRows);
        for (auto& r : mRows) r[0] = 0x100;  // one pixel a frame forward
        for (int16_t n : kAirRows) {
            mRows[n][3] = 0x400;  // up 4, gravity 1/2
            mRows[n][4] = -0x80;
        }
        anim_region_add(mAnims.data(), mAnims.size());
        anim_region_add(mRows, sizeof mRows);
        for (int i = 0; i < 2; ++i) {
            PlayerWork& p = gs().player_work[i];
            // Resets the whole record, its pointers included, so the gauge, command, table and
            // target links have to be set again after this line.
            p = PlayerWork{};
            p.number = int16_t(i);
            p.kind = kKindPlayer;
            p.def_prio = 20;
            p.stun = &gs().stun_work[i];
            p.sa_gauge = &mGauge[i];
            p.cmd_work = &gs().cmd_work[i];
            p.tables[kTabVelRows] = reinterpret_cast<const uint8_t*>(mRows);
            ASSERT_TRUE(anim_file_install(&p, mAnims.data(), uint32_t(mAnims.size())));
            p.x = (i ? 260 : 200) << 16;
            p.facing = uint8_t(i ? 0 : 1);
            p.facing_wanted = p.facing;
            // i ^ 1 is the other player: 0 gives 1 and 1 gives 0.
            p.target = &gs().player_work[i ^ 1];
        }
        std::memset(gs().cmd_work, 0, sizeof gs().cmd_work);
        std::memset(mGauge, 0, sizeof mGauge);
        // Statistics start from zero so that a test can expect a count of exactly 1.
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        gs().side_knockback[0] = gs().side_knockback[1] = 0;
        gs().play_type = 0;
        gs().battle_kind = 0;
        gs().round_decided = 0;
        pw = &gs().player_work[0];
    }
    void TearDown() override {
        // Must come before the clear below, which would erase the report. A test thus also fails
        // if an action stopped the game on the way.
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        game_stop_clear();
        anim_regions_clear();
        gs().grade_on = 0;
        gs().play_type = 0;
        // The records point into this fixture's buffers and gauges, so they are emptied before the
        // fixture is destroyed.
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
    }
    void start(int16_t action) {
        pw->R_No[1] = 0;
        pw->R_No[2] = action;
        pw->R_No[3] = 0;
    }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) free_category(*pw);
    }
    // Frames while the action stays `action` (at most `limit`).
    int framesIn(int16_t action, int limit = 200) {
        // The frame that leaves the action is counted too. An action that never ends returns
        // `limit`, so a caller can tell it by comparing the result with that limit.
        int n = 0;
        while (pw->R_No[2] == action && n < limit) {
            frame();
            ++n;
        }
        return n;
    }
    // Frames until the step leaves `step` (at most `limit`).
    int framesWhile(int16_t step, int limit = 200) {
        // Watches the step and not the action, so a change of action that lands on the same step
        // number does not end the wait.
        int n = 0;
        while (pw->R_No[3] == step && n < limit) {
            frame();
            ++n;
        }
        return n;
    }

    std::vector<uint8_t> mAnims;
    int16_t mRows[kRows][6];
    SaGauge mGauge[2];
    PlayerWork* pw = nullptr;
};

TEST_F(FreeReactions, ResetClearsTheGaugeSignals) {
    start(1);
    mGauge[0].use_signal = 255;
    mGauge[0].full_signal = 1;
    mGauge[0].ready_flag = 1;
    frame();
    EXPECT_EQ(mGauge[0].use_signal, 0);
    EXPECT_EQ(mGauge[0].full_signal, 0);
    EXPECT_EQ(mGauge[0].ready_flag, 1) << "only the signals";
}

// One grounded parry: the action, the react_class it sets and the animation column it plays. Class
// and column both rise by one from one action to the next, and the air parry 34 carries on with 8
// and 27.
struct ParryCase {
    int16_t action;
    uint8_t react_class;
    int16_t column;
};
constexpr ParryCase kGroundParries[] = {{31, 5, 24}, {32, 6, 25}, {33, 7, 26}};

TEST_F(FreeReactions, GroundParryTakesItsClassColumnAndSlowFrames) {
    for (const ParryCase& c : kGroundParries) {
        for (uint8_t hit_dir : {1, 2}) {
            // Brings back fresh records, so the previous case leaves no hit-stop, priority or step
            // behind.
            SetUp();
            start(c.action);
            pw->hit_dir = hit_dir;
            pw->hitstop_next = 6;
            pw->shake_next = 3;
            frame();
            EXPECT_EQ(pw->react_class, c.react_class) << c.action;
            EXPECT_EQ(pw->anim_col, c.column) << c.action;
            EXPECT_EQ(pw->frame.sprite, 100 + c.column);
            EXPECT_EQ(pw->collide, 0);
            EXPECT_EQ(pw->base_prio, 32);
            // hit_dir 1 gives (1 - 1) & 1 = 0 and hit_dir 2 gives 1, so the parry turns the
            // fighter whatever its facing was.
            EXPECT_EQ(pw->facing, (hit_dir - 1) & 1);
            EXPECT_EQ(pw->hitstop, -6) << "a pending hit-stop becomes slow frames";
            EXPECT_EQ(pw->shake_count, 3);
            EXPECT_EQ(pw->hitstop_next, 0);
            EXPECT_EQ(pw->R_No[3], 1);
            frame();
            EXPECT_EQ(pw->R_No[3], 2) << "loops back, then animates";
            EXPECT_EQ(pw->react_class, c.react_class) << "kept every frame";
            EXPECT_EQ(pw->collide, 1) << "only the first frame passes through";
            // Long enough for the two-frame entries to run out; the animation then rests on its
            // end entry.
            frame(8);
            EXPECT_EQ(pw->frame.anim_event, 255);
        }
    }
}

TEST_F(FreeReactions, ParryKeepsItsPriorityWhenTheOpponentFlips) {
    // With 2 here the parry does not take its own priority 32 but stays at the default 20.
    gs().player_work[1].frame_flip2 = 2;
    start(31);
    pw->hit_dir = 1;
    frame();
    EXPECT_EQ(pw->base_prio, 20);
}

TEST_F(FreeReactions, AirParryTurnsBouncesAndLands) {
    struct Case {
        uint8_t facing, hit_dir;
        bool turned;
    };
    // hit_dir 1 asks for facing 0 and hit_dir 2 for facing 1. The first case therefore turns from
    // 1 to 0 and has vx and ax negated, while the other two already face the right way and keep
    // their signs.
    for (const Case& c : {Case{1, 1, true}, Case{1, 2, false}, Case{0, 1, false}}) {
        SetUp();
        start(34);
        pw->facing = c.facing;
        pw->hit_dir = c.hit_dir;
        pw->y = 40 << 16;
        pw->vx = 0x20000;
        pw->ax = 0x1000;
        pw->vy = -0x50000;
        pw->ay = -0x8000;
        frame();
        EXPECT_EQ(pw->react_class, 8);
        EXPECT_EQ(pw->anim_col, 27);
        EXPECT_EQ(pw->vx, c.turned ? -0x20000 : 0x20000);
        EXPECT_EQ(pw->ax, c.turned ? -0x1000 : 0x1000);
        // A fall of 5 pixels a frame turns into a rise of 5 * 30 / 100 = 1.5 pixels, which is why
        // y is above 40 two frames later.
        EXPECT_EQ(pw->vy, 0x50000 * 30 / 100) << "bounces up at 30 per cent";
        frame();
        EXPECT_EQ(pw->R_No[3], 2);
        frame();
        EXPECT_EQ(pw->base_prio, 32);
        EXPECT_GT(pw->y, 40 << 16);
        const int n = framesWhile(2);
        EXPECT_EQ(pw->R_No[3], 3);
        EXPECT_EQ(pw->y, 0);
        // Loose bounds: more than 5 frames shows a real fall from the height of 40, and fewer than
        // 60 shows that the wait ended by landing and not by its limit.
        EXPECT_GT(n, 5);
        EXPECT_LT(n, 60);
    }
}

TEST_F(FreeReactions, TrainingPosesHoldTheStandingAnimation) {
    struct Case {
        int16_t action;
        int16_t vitality;
        bool restarts;
        int16_t prio;
    };
    // Action 40 goes back to column 0 with either vitality. Action 41 does so at 100 but leaves
    // the running animation alone at -1.
    const Case cases[] = {
        {40, 100, true, 38}, {40, -1, true, 38}, {41, 100, true, 34}, {41, -1, false, 34}};
    for (uint8_t type : {3, 4}) {
        for (const Case& c : cases) {
            SetUp();
            gs().play_type = type;
            // Column 5 is started beforehand so that a restart shows as column 0 and a kept
            // animation as 5.
            anim_set(pw, 0, 5);
            pw->vitality = c.vitality;
            start(c.action);
            frame();
            EXPECT_EQ(pw->R_No[3], 9);
            EXPECT_EQ(pw->base_prio, c.prio);
            EXPECT_EQ(pw->anim_col, c.restarts ? 0 : 5) << c.action << " " << c.vitality;
            frame();
            EXPECT_EQ(pw->R_No[3], 9);
        }
    }
}

// One reaction with the animation column and movement row it must use. `floor` means the first
// frame sets y to 0; `clash` means a throw clash, which has its own hit-stop and is counted in the
// grade statistics.
struct KnockCase {
    int16_t action;
    int16_t column, row;
    bool floor, clash;
};
constexpr KnockCase kKnocks[] = {{42, 38, 23, true, false},  {43, 39, 23, true, false},
                                 {44, 40, 24, true, false},  {45, 41, 25, false, false},
                                 {46, 42, 25, false, false}, {47, 43, 26, true, true},
                                 {49, 45, 28, false, true}};

TEST_F(FreeReactions, KnockBackReactionsByTheirRows) {
    for (const KnockCase& c : kKnocks) {
        SetUp();
        // On for the clash count read below; TearDown switches it off again.
        gs().grade_on = 1;
        start(c.action);
        pw->hit_dir = 1;
        pw->facing = 1;
        // hit_dir 1 and this wanted facing both lead to 0, so one check serves both kinds of
        // reaction as long as the fighter begins with facing 1.
        pw->facing_wanted = 0;
        pw->y = 30 << 16;
        pw->hitstop_next = 5;
        // One of the flags that cause a push, so push_on is expected to be 1.
        pw->hit_flags = 2;
        frame();
        SCOPED_TRACE(c.action);
        EXPECT_EQ(pw->anim_col, c.column);
        EXPECT_EQ(pw->move_row, c.row);
        EXPECT_EQ(pw->y == 0, c.floor) << "the floor flag puts the player down";
        EXPECT_EQ(pw->push_on, 1);
        EXPECT_EQ(gs().side_knockback[0], 2);
        EXPECT_EQ(pw->facing, 0) << "from hit_dir, or the wanted facing for a clash";
        if (c.clash) {
            // A clash ignores the pending 5 and uses a fixed -18, without shake; the pending value
            // is still cleared.
            EXPECT_EQ(pw->hitstop, -18);
            EXPECT_EQ(pw->shake_count, 0);
            EXPECT_EQ(pw->hitstop_next, 0);
            EXPECT_EQ(gs().grade_stats[0][0].count[kGradeClash], 1);
        } else {
            EXPECT_EQ(pw->hitstop, -5) << "pending taken over, positive negated";
            EXPECT_EQ(gs().grade_stats[0][0].count[kGradeClash], 0);
        }
        frame();
        EXPECT_EQ(pw->R_No[3], 2);
        // Taken before the wait: the frame that meets event 1 both moves the fighter and changes
        // the step, so x has already changed when step 3 is seen.
        const int32_t x0 = pw->x;
        const int waited = framesWhile(2, 20);
        EXPECT_EQ(pw->R_No[3], 3);
        EXPECT_LE(waited, 4) << "moves on event 1";
        EXPECT_NE(pw->x, x0);
        if (c.clash) {
            EXPECT_EQ(pw->frame.anim_event, 0) << "a clash clears the event";
        }
        // Grounded and airborne reactions both go through step 3 to step 4; the airborne ones have
        // to fall to y 0 on the way.
        framesWhile(3);
        EXPECT_EQ(pw->R_No[3], 4);
        EXPECT_EQ(pw->y, 0);
    }
}

TEST_F(FreeReactions, KnockBackPushesOnlyForItsHitFlags) {
    for (int16_t flags : {0, 1, 2, 4, 8, 16, 0x14}) {
        SetUp();
        start(42);
        pw->hit_flags = flags;
        frame();
        // The mask 0xb is 1, 2 and 8. Flags 4 and 16 do not push, alone or together as 0x14.
        EXPECT_EQ(pw->push_on, (flags & 0xb) ? 1 : 0) << flags;
    }
}

// The grabbing side differs from the reactions above: its hit-stop is -17 and it shakes for 8,
// whatever is pending (7 here). It faces the wanted way, and just the airborne action 50 keeps its
// height and later lands.
TEST_F(FreeReactions, ThrowClashGrabbingSide) {
    struct Case {
        int16_t action, column, row;
        bool air;
    };
    for (const Case& c : {Case{48, 44, 27, false}, Case{50, 46, 29, true}}) {
        SetUp();
        start(c.action);
        pw->facing = 0;
        pw->facing_wanted = 1;
        pw->y = 20 << 16;
        pw->hitstop_next = 7;
        frame();
        SCOPED_TRACE(c.action);
        EXPECT_EQ(pw->act_state, 3);
        EXPECT_EQ(pw->facing, 1);
        EXPECT_EQ(pw->anim_col, c.column);
        EXPECT_EQ(pw->move_row, c.row);
        EXPECT_EQ(pw->hitstop, -17);
        EXPECT_EQ(pw->shake_count, 8);
        EXPECT_EQ(pw->y == 0, !c.air);
        frame();
        framesWhile(2, 20);
        EXPECT_EQ(pw->R_No[3], 3);
        // Read after step 3 has begun, so the growth checked below is movement in that step and
        // not the first move on event 1.
        const int32_t x0 = pw->x;
        frame();
        EXPECT_GT(pw->x, x0) << "moves on after event 1";
        if (c.air) {
            framesWhile(3);
            EXPECT_EQ(pw->R_No[3], 4);
            EXPECT_EQ(pw->y, 0);
        }
    }
}

TEST_F(FreeReactions, WallJumpReboundsAwayFromTheTouchedEdge) {
    for (uint8_t edge : {1, 2}) {
        SetUp();
        start(52);
        pw->edge_touch = edge;
        pw->y = 60 << 16;
        pw->vx = -0x30000;
        pw->vy = 0x20000;
        frame();
        EXPECT_EQ(pw->facing, edge == 1 ? 0 : 1);
        EXPECT_EQ(pw->air_jump_used, 1);
        EXPECT_EQ(pw->act_state, 3);
        EXPECT_EQ(pw->anim_col, 48);
        // The arithmetic is in whole pixels: 2 * 4 / 3 is 2, plus 2 gives 4 pixels up. Sideways, 3
        // * 5 / 4 is 3, and the old -3 comes out positive for both edges because vx counts forward
        // along the facing.
        EXPECT_EQ(pw->vy, (2 * 4 / 3 + 2) << 16);
        EXPECT_EQ(pw->vx, (3 * 5 / 4) << 16);
        const int n = framesIn(52, 20);
        EXPECT_LT(n, 20);
        // The rebound goes over to jump 21 at step 1, past that jump's start step.
        EXPECT_EQ(pw->R_No[2], 21);
        EXPECT_EQ(pw->R_No[3], 1);
        EXPECT_EQ(pw->anim_col, 14);
    }
}

TEST_F(FreeReactions, AirJumpByTheJudgedLeverWithReducedSpeeds) {
    struct Case {
        uint8_t judged, facing, wanted;
        int16_t jump;
    };
    // Lever 1 gives jump 21 and 2 gives 23 while the facing stays. If the fighter turns, the two
    // swap: 1 with facing 1 and wanted 0 gives 23, and 2 with facing 0 and wanted 1 gives 21.
    const Case cases[] = {
        {0, 1, 1, 22}, {1, 1, 1, 21}, {2, 1, 1, 23}, {1, 1, 0, 23}, {2, 0, 1, 21}};
    for (const Case& c : cases) {
        SetUp();
        start(53);
        pw->y = 80 << 16;
        pw->facing = c.facing;
        pw->facing_wanted = c.wanted;
        gs().cmd_work[0].raw = c.judged ? 1 : 0;
        gs().cmd_work[0].fwd_back = c.judged;
        frame();
        EXPECT_EQ(pw->air_jump_used, 1);
        EXPECT_EQ(pw->anim_col, 49);
        // The lever is let go after the first frame, so the jump chosen later must come from the
        // direction judged at the start.
        gs().cmd_work[0].raw = 0;
        gs().cmd_work[0].fwd_back = 0;
        framesIn(53, 20);
        EXPECT_EQ(pw->R_No[2], c.jump) << int(c.judged) << int(c.facing) << int(c.wanted);
        EXPECT_EQ(pw->R_No[3], 1);
        EXPECT_EQ(pw->facing, c.wanted);
        EXPECT_EQ(pw->vx, (1 * 6 / 10) << 16) << "one pixel x 6 / 10 rounds to 0";
        // Whole pixels again: 4 * 8 / 10 drops from 3.2 to 3.
        EXPECT_EQ(pw->vy, (4 * 8 / 10) << 16);
    }
}

TEST_F(FreeReactions, RaisedFloorFallPicksTheSideOfTheOpponent) {
    struct Case {
        uint8_t facing;
        int32_t opp_x;
        int16_t jump;
    };
    // The player stands at 200. An opponent on the side it faces leads to jump 18, one behind it
    // to jump 20.
    for (const Case& c : {Case{1, 300, 18}, Case{1, 100, 20}, Case{0, 100, 18}, Case{0, 300, 20}}) {
        SetUp();
        start(54);
        pw->facing = c.facing;
        gs().player_work[1].x = c.opp_x << 16;
        frame();
        EXPECT_EQ(pw->anim_col, 12);
        framesWhile(1, 20);
        EXPECT_EQ(pw->R_No[2], c.jump);
        // Unlike the wall and air jumps, this one is entered at step 0, so its start step still
        // runs.
        EXPECT_EQ(pw->R_No[3], 0);
    }
}

TEST_F(FreeReactions, DropTowardTheOpponentAimsAtItsPushBox) {
    struct Case {
        uint8_t facing;
        int16_t speed8;
        int32_t vx;
    };
    // The opponent stands right of the player (its push box centre at 260).
    for (const Case& c : {Case{1, 20, 16 << 16}, Case{1, 2, 3 << 16}, Case{0, 20, -(16 << 16)}}) {
        SetUp();
        start(55);
        pw->raised = 1;
        pw->y = 40 << 16;
        pw->facing = c.facing;
        pw->x_speed8 = c.speed8;
        frame();
        EXPECT_EQ(pw->raised, 0);
        EXPECT_EQ(pw->air_jump_used, 1);
        EXPECT_EQ(pw->anim_col, 18);
        EXPECT_EQ(pw->vx, c.vx);
        // A third of the 4 pixels a frame that the airborne rows give.
        EXPECT_EQ(pw->vy, 0x40000 / 3);
        framesWhile(1);
        EXPECT_EQ(pw->R_No[3], 2);
        EXPECT_EQ(pw->y, 0);
    }
}

TEST_F(FreeReactions, DropFromTheFloorTurnsItsColumnWhenFacingAway) {
    for (uint8_t facing : {1, 0}) {
        SetUp();
        start(56);
        pw->raised = 1;
        pw->facing = facing;
        pw->y = 40 << 16;
        frame();
        EXPECT_EQ(pw->anim_col, facing ? 16 : 14);
        // The opponent is on the +x side in both passes. Facing away, the speed is negated along
        // with the change of column from 16 to 14, so the drop still goes toward the opponent.
        EXPECT_EQ(pw->vx, facing ? 0x10000 : -0x10000);
        EXPECT_EQ(pw->move_row, 17);
    }
}

TEST_F(FreeReactions, ClimbDownFacesTheOpponentAndLands) {
    // Either side of the player's own x of 200, to get both facings.
    for (int32_t opp_x : {300, 100}) {
        SetUp();
        start(57);
        gs().player_work[1].x = opp_x << 16;
        pw->y = 30 << 16;
        frame();
        EXPECT_EQ(pw->facing, opp_x > 200 ? 1 : 0);
        EXPECT_EQ(pw->y, 0);
        EXPECT_EQ(pw->anim_col, 50);
        framesWhile(1, 20);
        EXPECT_EQ(pw->R_No[3], 2);
        framesWhile(2);
        EXPECT_EQ(pw->R_No[3], 3);
    }
}

// With both players on the same default priority the air parry's own priority of its fall wins
// over its step behind (20 - 1 = 19), which is left only while the opponent's frame shows 2.
TEST_F(FreeReactions, SamePriorityAirParryFallsAtItsOwnPriority) {
    for (const uint8_t flip : {uint8_t(0), uint8_t(2)}) {
        SetUp();
        pw->same_prio = 1;
        gs().player_work[1].frame_flip2 = flip;
        start(34);
        pw->hit_dir = 2;
        pw->y = 40 << 16;
        pw->vy = 0x40000;
        pw->ay = -0x8000;
        // Two frames bring the parry to step 2; its own priority is first expected on the third.
        frame(2);
        ASSERT_EQ(pw->R_No[3], 2);
        frame();
        ASSERT_EQ(pw->R_No[3], 2) << "still airborne";
        EXPECT_EQ(pw->base_prio, flip == 2 ? 19 : 32) << int(flip);
    }
}

TEST_F(FreeReactions, SamePriorityOfTheNewActions) {
    struct Case {
        int16_t action;
        int16_t prio;
    };
    for (const Case& c : {Case{34, 19}, Case{52, 21}, Case{53, 21}, Case{57, 21}, Case{56, 21}}) {
        SetUp();
        pw->same_prio = 1;
        start(c.action);
        pw->hit_dir = 2;
        pw->y = 30 << 16;
        frame();
        // The second frame is the last that suits action 34: on the third it would take its
        // falling priority of 32 instead of 20 - 1 = 19.
        frame();
        EXPECT_EQ(pw->base_prio, c.prio) << c.action;
    }
}

}  // namespace
