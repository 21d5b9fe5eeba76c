/*
 * Plays the poses that follow a decided round, one step per call for the winner and the loser.
 * Selection checks for a changed character, then for winners a special battle or scripted phase,
 * and otherwise goes through a per-character table. A routine treats R_No[3] equal to 0 as its
 * first frame, picks a column of animation row 9 there, and advances that animation on later
 * calls. Longer sequences share win_pose_mode (which variant) and win_pose_step (how far it has
 * got), a single pair for both sides, so a routine that reads them clears them first.
 */
#include "game/logic/fighters/win_poses.h"

#include <cstdlib>

#include "game/logic/effects/services.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr int16_t kPoseRow = 9;
// Length of the per-character tables below; a char_id must be brought into 0-19 before it indexes
// them.
constexpr uint32_t kChars = 20;

// Win routine by character.
constexpr uint8_t kWinRoutine[kChars] = {6, 0, 0, 6, 2, 7, 9, 3, 4, 1, 12, 0, 5, 14, 8, 13, 6, 10, 11, 15};
// Lose routine by character: 5 uses routine 2, 8 uses 1, 13 uses 3, and the rest use 0.
constexpr uint8_t kLoseClass[kChars] = {0, 0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0};
// Pose column for a winner whose character differs from the one recorded for its side.
constexpr uint8_t kMismatchWin[kChars] = {33, 32, 32, 32, 32, 32, 33, 32, 32, 37,
                                          32, 32, 32, 32, 34, 32, 32, 32, 32, 32};
// Per opponent character: the distance when both face the same way, then when they face apart.
constexpr int16_t kApproach[kChars][2] = {
    {-96, -16}, {-104, 0}, {-90, -16}, {-100, -8}, {-100, 0}, {-106, 0}, {12, -117},
    {-84, -21}, {-112, 0}, {-106, 4},  {-100, 0},  {-90, -16}, {-90, -16}, {-96, -16},
    {-90, -16}, {-90, -16}, {0, -96},  {-2, -112}, {-112, 4},  {-96, -6}};
// Character 4's stage table by background set; sets past it read as its common value 1.
constexpr uint8_t kChar4Stages[18] = {0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
// Indexed by a draw of 0-15, so repeated entries set the odds: column 42 fills 6 of 16 slots and
// 32 fills 4.
constexpr uint8_t kChar7Goes[16] = {42, 34, 33, 42, 32, 42, 32, 35, 42, 34, 33, 42, 32, 42, 32, 35};
// Column 41, the disappearing pose, fills 4 of these 16 slots.
constexpr uint8_t kChar7Won[16] = {36, 40, 41, 40, 41, 38, 40, 39, 36, 40, 41, 39, 41, 37, 39, 40};
// Entry 4 is column 36 here and in kChar9Won. win_routine_1 tests the draw, not the column, for
// the leap, so both tables must keep 36 in that slot.
constexpr uint8_t kChar9Goes[8] = {32, 33, 34, 32, 36, 37, 38, 33};
constexpr uint8_t kChar9Won[8] = {35, 39, 34, 35, 36, 37, 38, 39};
constexpr uint8_t kChar19Won[8] = {38, 37, 40, 39, 38, 40, 39, 36};

// Whole pixels to 16.16 fixed point: px(2) is 0x20000. Multiplying keeps negative input well
// defined; magnitudes of 32768 and up do not fit, except -32768 itself.
constexpr int32_t px(int32_t v) {
    return v * 65536;
}

// An id outside 0-19 is read as character 1, which gets win routine 0 and lose routine 0.
uint32_t charOf(const PlayerWork* pw) {
    return pw->char_id >= 0 && pw->char_id < int16_t(kChars) ? uint32_t(pw->char_id) : 1;
}

// The low bit keeps the index within the two-entry, per-side arrays whatever number holds.
uint32_t sideOf(const PlayerWork* pw) {
    return uint32_t(pw->number) & 1;
}

// Flipping the side bit gives the other entry. The reference is to live game state, so writes
// through it would change the opponent.
PlayerWork& opponentOf(const PlayerWork* pw) {
    return gs().player_work[sideOf(pw) ^ 1];
}

// Integer pixel part of the 16.16 position. The shift rounds down, so a position just below zero
// reads as -1, not 0.
int32_t ix(const ObjWork* o) {
    return o->x >> 16;
}

int32_t iy(const ObjWork* o) {
    return o->y >> 16;
}

// Nonzero facing means towards larger x, so a positive v is an advance and a negative v a retreat
// for either facing.
int32_t forward(const PlayerWork* pw, int32_t v) {
    return pw->facing ? v : -v;
}

int32_t bg1BaseX() {
    return gs().bg_layer_set[1].pos_x >> 16;
}

// The match goes on: rounds are left and the side has not won it yet.
bool matchGoesOn(const PlayerWork* pw, int32_t winsNeeded) {
    // With a setting of 1 and winsNeeded of 2, the match goes on while round_count is 0 or 1 and
    // this side has fewer than 2 wins. Reaching either limit selects the match-won poses.
    return gs().round_count < 2 * rounds_setting() && gs().round_wins[sideOf(pw)] < winsNeeded;
}

bool matchGoesOn(const PlayerWork* pw) {
    // The usual target is one win more than the setting; win_routine_5 passes its own lower
    // target.
    return matchGoesOn(pw, rounds_setting() + 1);
}

// R_No[3] must be 0 when a pose sequence begins. If it is left nonzero, the routine skips its
// choice and merely steps whatever animation is loaded.
bool firstFrame(const PlayerWork* pw) {
    return pw->R_No[3] == 0;
}

// Marks the first frame as done as well as loading the column, so the next call steps the
// animation instead of choosing again.
void pose(PlayerWork* pw, int32_t column) {
    pw->R_No[3] = 1;
    anim_set(pw, kPoseRow, int16_t(column));
}

// Stale values would send the later-frame branches into a variant that this round did not choose,
// or into the middle of one.
void clearModePair() {
    gs().win_pose_mode = gs().win_pose_step = 0;
}

// Later frames of the common shape.
void stepRunning(PlayerWork* pw) {
    // Other states leave the animation alone; 99, set for a computer winner in a special battle,
    // relies on that.
    if (pw->R_No[3] == 1 || pw->R_No[3] == 9) anim_step(pw);
}

// Inside the screen edges: the right edge first, the left edge only when clear of the right one.
void keepEdges(PlayerWork* pw) {
    if (screen_edge_limit(pw, gs().edge_right, 1)) screen_edge_limit(pw, gs().edge_left, 0);
}

// Both players inside their bonus-stage edges, 2P first.
void keepBonusEdges() {
    // Limits both players whichever one the caller is handling, since the two may each have their
    // own bonus-stage edges.
    for (int32_t s = 1; s >= 0; --s) {
        PlayerWork& p = gs().player_work[s];
        if (screen_edge_limit(&p, gs().bonus_edges[s][0], 1))
            screen_edge_limit(&p, gs().bonus_edges[s][1], 0);
    }
}

// First frame: the pose chosen by `pick` (which may also set the mode), later frames the common
// shape; the edges every frame.
template <class Pick>
void characterRoutine(PlayerWork* pw, Pick pick) {
    // pick must leave R_No[3] nonzero, normally by calling pose. Otherwise the next call counts as
    // a first frame again, drawing and choosing anew.
    if (firstFrame(pw)) {
        clearModePair();
        pick();
    } else {
        stepRunning(pw);
    }
    keepEdges(pw);
}

// Gives 0-15. Callers draw once and mask the same value for several decisions, so those decisions
// are linked; win_routine_14 shows the effect.
uint8_t r16() {
    return random_64() & 15;
}

void spawnFor(PlayerWork* pw, int16_t number, int16_t variant) {
    effect_spawn(number, pw, variant);
}

// Event 255 is what the routines here wait for as the end of an animation.
bool animEnded(const PlayerWork* pw) {
    return pw->frame.anim_event == 255;
}

// Replaces all four values, so no speed or acceleration from the fight leaks into the pose. Values
// are 16.16, and positive vy is upward.
void setMotion(PlayerWork* pw, int32_t vx, int32_t ax, int32_t vy, int32_t ay) {
    pw->vx = vx;
    pw->ax = ax;
    pw->vy = vy;
    pw->ay = ay;
}

}  // namespace

// Also resets both sides' wait counters, which clearModePair leaves alone.
void char_special_work_clear() {
    clearModePair();
    gs().win_wait[0] = gs().win_wait[1] = 0;
}

// ---- Selection --------------------------------------------------------------------------------

namespace {

// Runs win routine n (0-15) or lose routine n (0-3).
void winRoutine(uint8_t n, PlayerWork* pw) {
    switch (n) {
        case 0:
            return win_routine_0(pw);
        case 1:
            return win_routine_1(pw);
        case 2:
            return win_routine_2(pw);
        case 3:
            return win_routine_3(pw);
        case 4:
            return win_routine_4(pw);
        case 5:
            return win_routine_5(pw);
        case 6:
            return win_routine_6(pw);
        case 7:
            return win_routine_7(pw);
        case 8:
            return win_routine_8(pw);
        case 9:
            return win_routine_9(pw);
        case 10:
            return win_routine_10(pw);
        case 11:
            return win_routine_11(pw);
        case 12:
            return win_routine_12(pw);
        case 13:
            return win_routine_13(pw);
        case 14:
            return win_routine_14(pw);
        case 15:
            return win_routine_15(pw);
        default:
            return;
    }
}

void loseRoutine(uint8_t n, PlayerWork* pw) {
    switch (n) {
        case 0:
            return lose_routine_0(pw);
        case 1:
            return lose_routine_1(pw);
        case 2:
            return lose_routine_2(pw);
        case 3:
            return lose_routine_3(pw);
        default:
            return;
    }
}

}  // namespace

// The order of the tests is the priority: a changed character wins over a special battle, which
// wins over the scripted phase. The per-character table is used when none of them applies. A null
// pw returns before camera_hold is touched.
void win_pose_select(PlayerWork* pw) {
    if (!pw) return;
    gs().camera_hold = 1;
    if (gs().side_char[sideOf(pw)] != pw->char_id) {
        win_pose_mismatch(pw);
    } else if (gs().battle_kind != 0) {
        win_pose_special_battle(pw);
    } else if (gs().pl_phase == 2 && gs().pl_sub == 3) {
        win_pose_scripted(pw);
    } else {
        winRoutine(kWinRoutine[charOf(pw)], pw);
    }
}

// Unlike the winner's selection, this has no battle_kind test, and camera_hold is set just on the
// mismatch path.
void lose_pose_select(PlayerWork* pw) {
    if (!pw) return;
    if (gs().side_char[sideOf(pw)] != pw->char_id) {
        lose_pose_mismatch(pw);
        return;
    }
    loseRoutine(kLoseClass[charOf(pw)], pw);
}

// ---- Shared win routines ----------------------------------------------------------------------

void win_pose_generic(PlayerWork* pw) {
    // Draws one of columns 32-39. The mode pair is left uncleared because nothing on this path
    // reads it.
    if (firstFrame(pw))
        pose(pw, 32 + (r16() & 7));
    else
        stepRunning(pw);
    keepEdges(pw);
}

void win_pose_scripted(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        // One of columns 52-55.
        pose(pw, 52 + (r16() & 3));
    } else {
        stepRunning(pw);
    }
    keepEdges(pw);
}

void win_pose_mismatch(PlayerWork* pw) {
    if (firstFrame(pw))
        pose(pw, kMismatchWin[charOf(pw)]);
    else
        anim_step(pw);
    // The edge rule follows the kind of battle: bonus edges for both players, or screen edges for
    // this one.
    if (gs().battle_kind != 0)
        keepBonusEdges();
    else
        keepEdges(pw);
}

void win_pose_special_battle(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        const bool human = pw->human != 0;
        // A full score is exactly 20 in either counter; the two are not added together.
        const bool full = gs().bonus_hit_count == 20 || gs().bonus_stop_count == 20;
        if (gs().battle_kind == 20) {
            if (human)
                pose(pw, gs().select_force ? 67 : 65);
            else
                pw->R_No[3] = 99;  // a computer winner shows no pose
        } else if (human) {
            // For a human, 20 hits give 65, 15 give 66 and 10 give 67. A stop count of 20 gives 65
            // even with few hits.
            pose(pw, full ? 65 : gs().bonus_hit_count > 10 ? 66 : 67);
        } else {
            pose(pw, full ? 66 : 52);
        }
    } else {
        stepRunning(pw);
    }
    // Runs even when no pose is shown, so both players stay limited.
    keepBonusEdges();
}

// ---- Character routines -----------------------------------------------------------------------

// Characters 1, 2 and 11.
void win_routine_0(PlayerWork* pw) {
    win_pose_generic(pw);
}

// Character 9: no edge keeping at all.
void win_routine_1(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        // One draw of 0-7 serves both tables, so k == 4 means column 36 whether or not the match
        // is over.
        const uint8_t k = r16() & 7;
        if (matchGoesOn(pw)) {
            pose(pw, kChar9Goes[k]);
            if (k == 4) gs().win_pose_mode = 2;
        } else if (gs().finish_flags & 0x800) {
            // Cleared before pose 42 starts, because win_float_up waits for this variable to
            // become 1 and an old value could release it early. The finish flag is tested before
            // the stage, so it takes precedence on stage 9 too.
            pw->anim_book.anim_var[0] = 0;
            pose(pw, 42);
            gs().win_pose_mode = 3;
        } else if (gs().stage_no == 9) {
            pose(pw, 41);
            gs().win_pose_mode = 1;
        } else {
            pose(pw, kChar9Won[k]);
            if (k == 4) gs().win_pose_mode = 2;
        }
        return;
    }
    // Mode 0 covers the plain poses, which just run their animation.
    switch (gs().win_pose_mode) {
        case 1: win_leap_up(pw); break;
        case 2: win_leap_away(pw); break;
        case 3: win_float_up(pw); break;
        default: anim_step(pw); break;
    }
}

// Character 4.
void win_routine_2(PlayerWork* pw) {
    characterRoutine(pw, [pw] {
        const uint8_t r = r16();
        if (matchGoesOn(pw)) {
            pose(pw, 32);
            return;
        }
        const bool set = gs().bg_stage < 18 ? kChar4Stages[gs().bg_stage] != 0 : true;
        // A nonzero stage entry allows columns 36-39. A zero entry leaves two: an odd draw gives
        // 32 and an even one 38.
        pose(pw, set ? 36 + (r & 3) : (r & 1) ? 32 : 38);
    });
}

// Character 7: pose 41 of a won match makes the fighter disappear at its end.
void win_routine_3(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        const uint8_t k = r16();
        if (matchGoesOn(pw)) {
            pose(pw, kChar7Goes[k]);
        } else if (gs().stage_no == 7) {
            pose(pw, 43);
        } else {
            pose(pw, kChar7Won[k]);
            if (kChar7Won[k] == 41) gs().win_pose_mode = 1;
        }
    } else {
        anim_step(pw);
        // The animation is stepped first, so the fighter is hidden on the same call that reaches
        // the end event. Clearing the mode makes this happen once.
        if (gs().win_pose_mode == 1 && animEnded(pw)) {
            pw->disp_mode = 0;
            gs().win_pose_mode = 0;
        }
    }
    keepEdges(pw);
}

// Character 8: poses 33 and 35 continue the standing animation's timing.
void win_routine_4(PlayerWork* pw) {
    characterRoutine(pw, [pw] {
        const uint8_t r = r16();
        if (!matchGoesOn(pw)) {
            pose(pw, 36 + (r & 3));
            return;
        }
        const uint8_t k = r & 3;
        // Requires the standing animation, row 0 column 0. The anim_entry > 0 test also guards the
        // division below.
        if ((k == 1 || k == 3) && pw->anim_row == 0 && pw->anim_col == 0 && pw->anim_entry > 0) {
            pw->R_No[3] = 1;
            // The starting frame is the quotient plus 2: anim_pos 12 with anim_entry 4 starts at
            // 12 / 4 + 2 = 5. R_No[3] is set by hand above because pose is bypassed.
            anim_set_frame(pw, kPoseRow, int16_t(32 + k), int16_t(pw->anim_pos / pw->anim_entry + 2), 0);
        } else {
            pose(pw, 32 + k);
        }
    });
}

// Character 12: the match-won jump already at `rounds_setting` round wins.
void win_routine_5(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        const uint8_t r = r16();
        // With a setting of 1, a single round win is enough for the jump, where the other routines
        // would ask for two.
        if (matchGoesOn(pw, rounds_setting())) {
            pose(pw, 32 + (r & 3));
            gs().win_pose_mode = 1;
        } else {
            pose(pw, 36);
            // Launches 2 pixels forward and 8 up per move, with a downward acceleration of 0.375
            // pixel.
            setMotion(pw, forward(pw, px(2)), 0, px(8), -0x6000);
        }
    } else if (gs().win_pose_mode == 1) {
        stepRunning(pw);
    } else if (gs().win_pose_step == 0) {
        anim_step(pw);
        obj_move_x(pw);
        obj_move_y(pw);
        // Below ground means landed. The height is put back to 0, the animation moves to its
        // landing part, and step 1 ends the movement.
        if (pw->y < 0) {
            gs().win_pose_step = 1;
            pw->y = 0;
            anim_next(pw);
        }
    } else {
        anim_step(pw);
    }
    keepEdges(pw);
}

// Characters 0, 3 and 16.
void win_routine_6(PlayerWork* pw) {
    characterRoutine(pw, [pw] {
        const uint8_t r = r16();
        // Columns 32-35 while the match goes on, 36-39 once it is won.
        pose(pw, (matchGoesOn(pw) ? 32 : 36) + (r & 3));
    });
}

// Character 5: a won match against another character brings a companion first.
void win_routine_7(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        const uint8_t k = r16() & 7;
        // With character 5 on both sides the companion is skipped and the ordinary poses are used
        // even for a won match.
        const bool mirror = gs().player_work[0].char_id == 5 && gs().player_work[1].char_id == 5;
        if (matchGoesOn(pw) || mirror) {
            pose(pw, 32 + k);
        } else {
            // Draws 0-3 bring effect 0x52 and later pose 32; draws 4-7 bring 0x53 and later pose
            // 37. The mode remembers which.
            spawnFor(pw, k < 4 ? 0x52 : 0x53, 0);
            gs().win_pose_mode = k < 4 ? 1 : 2;
            pose(pw, 60);
            // Pose 60 is held until this variable turns nonzero, so it has to start at 0.
            pw->anim_book.anim_var[1] = 0;
        }
    } else if ((gs().win_pose_mode == 1 || gs().win_pose_mode == 2) && gs().win_pose_step == 0 &&
               pw->anim_book.anim_var[1] != 0) {
        // Advancing the step stops the follow-up pose from being restarted on each later call
        // while the variable stays nonzero.
        gs().win_pose_step = 1;
        pose(pw, gs().win_pose_mode == 1 ? 32 : 37);
    } else {
        anim_step(pw);
    }
    keepEdges(pw);
}

// Character 14.
void win_routine_8(PlayerWork* pw) {
    characterRoutine(pw, [pw] {
        const uint8_t r = r16();
        // The finish flag overrides the match check, so pose 40 can appear before the match is
        // won.
        if (gs().finish_flags & 0x800)
            pose(pw, 40);
        else
            pose(pw, (matchGoesOn(pw) ? 32 : 36) + (r & 3));
    });
}

// Character 6: a won match may bring one of its companions.
void win_routine_9(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        const uint8_t k = r16() & 7;
        // Draw 7 would give column 39, which is kept for the companion sequence below, so it falls
        // back to 32.
        pose(pw, k == 7 ? 32 : 32 + k);
        // Skipped while this side's companion is still live, so a second one is not brought in;
        // the pose chosen above then stands.
        if (!matchGoesOn(pw) && gs().companion_live[sideOf(pw)] == 0) {
            switch (k) {
                case 0: spawnFor(pw, 0xd8, 0); break;
                case 3: spawnFor(pw, 0x1e, 0); break;
                case 4: spawnFor(pw, 0x1f, 0); break;
                case 5: spawnFor(pw, 0x20, 0); break;
                case 7:
                    // Cleared before the spawn, so a value written while the effect is being set
                    // up is kept as the signal for pose 39.
                    pw->anim_book.anim_var[0] = 0;
                    spawnFor(pw, 0xd8, 1);
                    // Replaces pose 32 with row 0 column 0 for the wait. R_No[3] is already 1 from
                    // the earlier pose call.
                    anim_set(pw, 0, 0);
                    gs().win_pose_mode = 1;
                    break;
                default: break;
            }
        }
    } else if (gs().win_pose_mode == 1) {
        if (gs().win_pose_step == 0) {
            anim_step(pw);
            // Holds the waiting animation until the variable is set, then plays pose 39 once; step
            // 1 keeps it from restarting.
            if (pw->anim_book.anim_var[0] != 0) {
                gs().win_pose_step = 1;
                pose(pw, 39);
            }
        } else {
            anim_step(pw);
        }
    } else {
        stepRunning(pw);
    }
    keepEdges(pw);
}

// Character 17: a won match walks up to or past the opponent.
void win_routine_10(PlayerWork* pw) {
    PlayerWork& opp = opponentOf(pw);
    // Refreshed on each call, so the winner stays one priority above the opponent even if the
    // opponent's value changes.
    pw->base_prio = pw->prio = int16_t(opp.prio + 1);
    if (firstFrame(pw)) {
        clearModePair();
        const uint8_t r = r16();
        if (matchGoesOn(pw)) {
            pose(pw, 32 + (r & 3));
        } else {
            // No pose is loaded here: the walk starts from step 0 on the next call, so the first
            // frame must be marked as done by hand.
            pw->R_No[3] = 1;
            int16_t mode = (r & 1) ? 1 : 2;
            // An odd draw walks up to the opponent, an even one walks past. Bit 1 asks for the
            // special arrival, granted within 224 pixels of an opponent in column 67: then a draw
            // of 3 gives mode 3 and 2 gives mode 4.
            if (std::abs(ix(pw) - ix(&opp)) <= 224 && (r & 2) && opp.anim_col == 67) mode += 2;
            gs().win_pose_mode = mode;
        }
        keepEdges(pw);
        return;
    }
    // The walks go without edge limits, because win_walk_past has to leave the screen.
    switch (gs().win_pose_mode) {
        case 1:
        case 3: win_walk_to_opponent(pw); break;
        case 2:
        case 4: win_walk_past(pw); break;
        default:
            stepRunning(pw);
            keepEdges(pw);
            break;
    }
}

// Character 18: a won match may hop off or jump out of the screen.
void win_routine_11(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        const uint8_t k = r16() & 3;
        if (matchGoesOn(pw)) {
            pose(pw, 32 + k);
        } else if (gs().round_layout_flag) {
            pose(pw, 38);
            spawnFor(pw, 0xd5, 0);
            gs().win_pose_mode = 1;
        } else {
            pose(pw, 36 + k);
            // Draw 0 jumps out, draw 1 just poses in column 37, and draws 2 and 3 bring effect
            // 0xd5 and hop off.
            if (k == 0) {
                gs().win_pose_mode = 2;
            } else if (k >= 2) {
                spawnFor(pw, 0xd5, 0);
                gs().win_pose_mode = 1;
            }
        }
        keepEdges(pw);
        return;
    }
    switch (gs().win_pose_mode) {
        case 1: win_hop_off(pw); break;
        case 2: win_jump_out(pw); break;
        default:
            stepRunning(pw);
            keepEdges(pw);
            break;
    }
}

// Character 10.
void win_routine_12(PlayerWork* pw) {
    characterRoutine(pw, [pw] {
        // Columns 32-39 whatever the score; a won match adds the effect, not a different pose.
        pose(pw, 32 + (r16() & 7));
        if (!matchGoesOn(pw)) spawnFor(pw, 0xde, 1);
    });
}

// Character 15: holding up at a won match picks pose 40.
void win_routine_13(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        const uint8_t r = r16();
        if (matchGoesOn(pw)) {
            pose(pw, 32 + (r & 3));
        } else if ((sideOf(pw) ? gs().p2sw : gs().p1sw) & 0x1) {
            // Reads the switches of the winner's own side, on the first frame alone; holding up
            // later changes nothing.
            pose(pw, 40);
            return;  // no edge keeping on this frame
        } else {
            pose(pw, 36 + (r & 3));
        }
    } else {
        stepRunning(pw);
    }
    keepEdges(pw);
}

// Character 13: an even draw at a won match hops over to the opponent first.
void win_routine_14(PlayerWork* pw) {
    if (firstFrame(pw)) {
        clearModePair();
        const uint8_t r = r16();
        if (matchGoesOn(pw)) {
            pose(pw, 32 + (r & 3));
        } else if (r & 1) {
            // The draw is odd here, so r & 3 is 1 or 3 and the column is 37 or 39.
            pose(pw, 36 + (r & 3));
        } else {
            // Marks the first frame as done without loading a pose; win_hop_to_opponent sets up
            // its own animation on the next call.
            pw->R_No[3] = 1;
            gs().win_pose_mode = 1;
        }
    } else if (gs().win_pose_mode == 1) {
        win_hop_to_opponent(pw);
    } else {
        stepRunning(pw);
    }
    keepEdges(pw);
}

// Character 19.
void win_routine_15(PlayerWork* pw) {
    characterRoutine(pw, [pw] {
        const uint8_t r = r16();
        // Won matches use columns 36-40, with 38, 39 and 40 twice as likely as 36 and 37.
        pose(pw, matchGoesOn(pw) ? 32 + (r & 3) : kChar19Won[r & 7]);
    });
}

// ---- Variants ---------------------------------------------------------------------------------

void win_leap_up(PlayerWork* pw) {
    // Waits for event 1, rises off the top, then reappears in pose 40 at height 200 with the
    // background lifted.
    switch (gs().win_pose_step) {
        case 0:
            anim_step(pw);
            if (pw->frame.anim_event == 1) {
                gs().win_pose_step = 1;
                anim_next(pw);
                pw->vy = px(15);
                // About 0.023 pixel, so the rise hardly slows and passes 256 in roughly 18 moves.
                pw->ay = -1536;
            }
            break;
        case 1:
            // The animation freezes on event 2 while the upward movement continues.
            if (pw->frame.anim_event != 2) anim_step(pw);
            obj_move_y(pw);
            if (iy(pw) > 256) {
                gs().win_pose_step = 2;
                gs().bg_lift = 2;
                pose(pw, 40);
                pw->y = px(200);
            }
            break;
        default: anim_step(pw); break;
    }
}

void win_leap_away(PlayerWork* pw) {
    PlayerWork& opp = opponentOf(pw);
    // Kept one below the opponent's priority on each call, the reverse of win_routine_10.
    pw->prio = pw->def_prio = int16_t(opp.prio - 1);
    const uint32_t side = sideOf(pw);
    switch (gs().win_pose_step) {
        case 0:
            anim_step(pw);
            if (pw->frame.anim_event == 9) {
                gs().win_pose_step = 1;
                setMotion(pw, forward(pw, px(6)), forward(pw, 0x1000), px(10), -1536);
            }
            break;
        case 1: {
            // Event 99 holds the last frame until the fighter is out of sight; the movement goes
            // on regardless.
            if (pw->frame.anim_event != 99) anim_step(pw);
            obj_move_x(pw);
            obj_move_y(pw);
            // Measured from background layer 1, in the direction of flight, so the same 320-pixel
            // margin works for both facings.
            const bool gone = pw->facing ? ix(pw) > bg1BaseX() + 320 : ix(pw) < bg1BaseX() - 320;
            if (gone) {
                gs().win_pose_step = 2;
                effect_layer_request_end(3, 0x0d);  // the thrown objects still flying end
            }
            break;
        }
        case 2:
            gs().win_pose_step = 3;
            anim_set_frame(pw, kPoseRow, 36, 7, 0);
            // The counter belongs to one side, unlike the step, which both sides share.
            gs().win_wait[side] = 48;
            break;
        case 3:
            // Counts down before testing: from 48, 47 calls just wait and the 48th goes on to the
            // return.
            if (--gs().win_wait[side] > 0) break;
            gs().win_pose_step = 4;
            // Places the fighter 328 pixels out on the side it faces away from, so moving forward
            // at 1.5 pixels brings it back into view. vy and ay keep their old values but no
            // longer matter, as later steps move x alone.
            pw->x = px(pw->facing ? bg1BaseX() - 328 : bg1BaseX() + 328);
            setMotion(pw, forward(pw, 0x18000), 0, pw->vy, pw->ay);
            pw->y = 0;
            [[fallthrough]];
        default:
            obj_move_x(pw);
            anim_step(pw);
            break;
    }
}

void win_float_up(PlayerWork* pw) {
    switch (gs().win_pose_step) {
        case 0:
            anim_step(pw);
            // anim_var[0] is a handshake: 0 while waiting, 1 to start rising, and 2 set here once
            // the top is reached.
            if (pw->anim_book.anim_var[0] == 1) gs().win_pose_step = 1;
            break;
        case 1: {
            anim_step(pw);
            // Tested before this call's pixel is added, so a rise from 0 changes pose with the
            // height at 42.
            const bool high = iy(pw) >= 41;
            pw->y += px(1);
            if (high) {
                gs().win_pose_step = 2;
                pw->anim_book.anim_var[0] = 2;
                pose(pw, 43);
            }
            break;
        }
        default: anim_step(pw); break;
    }
}

// d is the signed distance along the winner's facing: negative while the opponent is ahead,
// positive once passed. Facing right at x 300 with the opponent at 400 gives -100, which meets
// character 4's limit of -100 when both face the same way but not its 0 when they face apart.
bool win_close_enough(const PlayerWork* pw) {
    const PlayerWork& opp = opponentOf(pw);
    const int32_t d = pw->facing ? ix(pw) - ix(&opp) : ix(&opp) - ix(pw);
    // Falls back to row 0 here, whereas charOf falls back to character 1.
    const uint32_t oc = opp.char_id >= 0 && opp.char_id < int16_t(kChars) ? uint32_t(opp.char_id) : 0;
    return d >= kApproach[oc][pw->facing == opp.facing ? 0 : 1];
}

int32_t win_approach_check(PlayerWork* pw) {
    // Holds the facing that would look at the opponent; winWalkUp compares it with the current one
    // to decide on a turn.
    pw->work2[0] = ix(pw) < ix(&opponentOf(pw)) ? 1 : 0;
    if (!win_close_enough(pw)) return 1;
    // Already being in range drops the special arrival: modes 3 and 4 become 1 and 2, matching
    // pose 36 loaded below.
    if (gs().win_pose_mode == 3) gs().win_pose_mode = 1;
    if (gs().win_pose_mode == 4) gs().win_pose_mode = 2;
    anim_set(pw, kPoseRow, 36);
    pw->work2[0] = pw->facing;
    // Step 4 is where both walks continue after arrival, so turning and walking are skipped. The 0
    // result tells winWalkUp not to touch the step.
    gs().win_pose_step = 4;
    return 0;
}

namespace {

// Steps 0-3 of both walks: turn to the opponent when needed, walk until close enough, then the
// arrival pose.
void winWalkUp(PlayerWork* pw, int16_t arrival) {
    switch (gs().win_pose_step) {
        case 0:
            if (!win_approach_check(pw)) break;
            if (pw->facing == pw->work2[0]) {
                gs().win_pose_step = 2;
            } else {
                gs().win_pose_step = 1;
                anim_set(pw, kPoseRow, 40);
                // Facing flips as the turn animation starts, so step 2 already gets a speed
                // towards the opponent.
                pw->facing ^= 1;
            }
            break;
        case 1:
            anim_step(pw);
            if (animEnded(pw)) gs().win_pose_step = 2;
            break;
        case 2:
            gs().win_pose_step = 3;
            anim_set(pw, kPoseRow, 41);
            pw->ax = 0;
            // 1.75 pixels per move towards the opponent.
            pw->vx = forward(pw, 0x1C000);
            break;
        case 3:
            anim_step(pw);
            obj_move_x(pw);
            // Checked after moving, so the stop can overshoot the limit by up to the length of one
            // move.
            if (win_close_enough(pw)) {
                gs().win_pose_step = 4;
                anim_set(pw, kPoseRow, arrival);
            }
            break;
        default: break;
    }
}

}  // namespace

void win_walk_to_opponent(PlayerWork* pw) {
    // Arrival is column 36 for mode 1 and 37 for mode 3; from step 4 on the pose just runs.
    if (gs().win_pose_step < 4)
        winWalkUp(pw, gs().win_pose_mode == 1 ? 36 : 37);
    else
        anim_step(pw);
}

void win_walk_past(PlayerWork* pw) {
    switch (gs().win_pose_step) {
        case 4:
            // Lets the arrival pose finish before the walk resumes past the opponent.
            anim_step(pw);
            if (animEnded(pw)) {
                gs().win_pose_step = 5;
                anim_set(pw, kPoseRow, 41);
                pw->vx = forward(pw, 0x1C000);
            }
            break;
        case 5: {
            anim_step(pw);
            obj_move_x(pw);
            // 64 pixels beyond half the background width, so the fighter is well outside before
            // step 6 stops both movement and animation.
            const int32_t edge = gs().bg_half_width + 64;
            if (pw->facing ? ix(pw) > bg_scroll_x() + edge : ix(pw) < bg_scroll_x() - edge)
                gs().win_pose_step = 6;
            break;
        }
        case 6: break;
        default:
            // Handles steps 0-3, arriving in column 36 for mode 2 and 39 for mode 4.
            winWalkUp(pw, gs().win_pose_mode == 2 ? 36 : 39);
            break;
    }
}

void win_hop_off(PlayerWork* pw) {
    switch (gs().win_pose_step) {
        case 0:
            anim_step(pw);
            if (pw->frame.anim_event == 1) {
                gs().win_pose_step = 1;
                // Straight up at 7.5 pixels, slowed by 0.375; the sideways speed is zeroed until
                // event 2.
                setMotion(pw, 0, 0, 0x78000, -0x6000);
            }
            break;
        case 1:
            obj_move_y(pw);
            anim_step(pw);
            if (pw->frame.anim_event == 2) {
                gs().win_pose_step = 2;
                // Flies forward at 8 pixels, starting slightly downward at half a pixel, while the
                // positive acceleration of 0.25 turns the dip into a climb.
                setMotion(pw, forward(pw, px(8)), 0, -0x8000, 0x4000);
            }
            break;
        case 2:
            obj_move_x(pw);
            obj_move_y(pw);
            // Once out of the widened view the step moves to 3, where the fighter is left in
            // place.
            if (!obj_in_view_margin(pw, 208)) gs().win_pose_step = 3;
            break;
        default: break;
    }
}

void win_jump_out(PlayerWork* pw) {
    // Saved on entry because the switch may advance the step; the edge limit at the end then still
    // covers the landing call that moves from 1 to 2.
    const int16_t step = gs().win_pose_step;
    switch (step) {
        case 0:
            anim_step(pw);
            if (pw->frame.anim_event == 1) {
                gs().win_pose_step = 1;
                // Jumps backwards at 3 pixels while rising at 7.5.
                setMotion(pw, forward(pw, -px(3)), 0, 0x78000, -0x5000);
            }
            break;
        case 1:
            obj_move_y(pw);
            obj_move_x(pw);
            anim_step(pw);
            if (pw->frame.anim_event == 2) {
                gs().win_pose_step = 2;
                anim_next(pw);
                pw->y = 0;
            }
            break;
        case 2:
            anim_step(pw);
            if (pw->frame.anim_event == 9) gs().win_pose_step = 3;
            break;
        case 3:
            anim_step(pw);
            // A steady rise with no acceleration: from the ground it takes 129 calls to get above
            // 256.
            pw->y += px(2);
            if (iy(pw) > 256) gs().win_pose_step = 4;
            break;
        default: break;
    }
    // Applies to the wait and the backward jump; the later steps do not move sideways.
    if (step <= 1) keepEdges(pw);
}

bool win_near_opponent(PlayerWork* pw) {
    const int32_t ox = ix(&opponentOf(pw));
    // A side effect callers depend on: win_hop_to_opponent copies this into facing before a hop.
    // The result is true at 87 pixels and false at 88.
    pw->facing_wanted = ix(pw) < ox ? 1 : 0;
    return std::abs(ix(pw) - ox) < 88;
}

void win_hop_to_opponent(PlayerWork* pw) {
    switch (gs().win_pose_step) {
        case 0:
            gs().win_pose_step = 1;
            // Already near means no hop at all: step 5 loads pose 36 on the next call.
            if (win_near_opponent(pw)) {
                gs().win_pose_step = 5;
                break;
            }
            pw->facing = pw->facing_wanted;
            anim_set(pw, 0, 4);
            // Speeds are loaded after the turn, and the fall through plays the first jump step on
            // this same call.
            obj_vel_load(pw, 2);
            [[fallthrough]];
        case 1:
            // Movement begins once event 1 arrives; until then the take-off animation runs in
            // place.
            if (pw->frame.anim_event == 1) {
                gs().win_pose_step = 2;
                obj_move_facing(pw);
            } else {
                anim_step(pw);
            }
            break;
        case 2:
            obj_move_facing(pw);
            obj_vel_accel(pw);
            anim_step(pw);
            // The frame's own vertical offset counts towards the height, so landing is judged by
            // where the picture is. Offset, height and speed are then all cleared to stand on the
            // ground.
            if (pw->frame_dy + iy(pw) <= 0) {
                gs().win_pose_step = 3;
                pw->disp_y = 0;
                pw->y = 0;
                pw->vy = 0;
                anim_switch_saved(pw);
            }
            break;
        case 3:
            anim_step(pw);
            // Event 64 in the landing decides: near enough lets the animation finish, otherwise
            // step 0 aims again and hops once more.
            if (pw->frame.anim_event == 64) gs().win_pose_step = win_near_opponent(pw) ? 4 : 0;
            break;
        case 4:
            anim_step(pw);
            if (animEnded(pw)) gs().win_pose_step = 5;
            break;
        case 5:
            gs().win_pose_step = 6;
            anim_set(pw, kPoseRow, 36);
            break;
        default: anim_step(pw); break;
    }
}

// ---- Lose routines ----------------------------------------------------------------------------

namespace {

// These two pl_sub values mean the loser stays down, so the lose poses leave its animation alone.
bool knockedOut() {
    return gs().pl_sub == 0 || gs().pl_sub == 4;
}

// The low pose of a lose routine with its first pose column given (or picked by the draw).
void losePoseLow(PlayerWork* pw, int32_t first) {
    // Returns before R_No[3] is set, so if pl_sub changes later the pose still gets its first
    // frame.
    if (knockedOut()) return;  // the loser keeps its knock-down
    if (firstFrame(pw))
        pose(pw, first);
    else
        stepRunning(pw);
    keepEdges(pw);
}

// Has no knock-down test; its callers come here with pl_sub equal to 3.
void losePoseScripted(PlayerWork* pw, int32_t first) {
    if (firstFrame(pw))
        pose(pw, first);
    else if (pw->R_No[3] != 0)
        anim_step(pw);
    keepEdges(pw);
}

}  // namespace

void lose_pose_low(PlayerWork* pw) {
    // Draws one of columns 24-31, just on the call that will use it. The plain 24 passed at other
    // times is ignored.
    losePoseLow(pw, knockedOut() || !firstFrame(pw) ? 24 : 24 + (r16() & 7));
}

void lose_pose_scripted(PlayerWork* pw) {
    // Columns 56-59, drawn on the first frame; the 56 passed later has no effect.
    losePoseScripted(pw, firstFrame(pw) ? 56 + (r16() & 3) : 56);
}

void lose_routine_0(PlayerWork* pw) {
    if (gs().pl_sub == 3)
        lose_pose_scripted(pw);
    else
        lose_pose_low(pw);
}

void lose_routine_1(PlayerWork* pw) {
    lose_routine_0(pw);
}

// Character 5: a decided match brings its companion effect first.
void lose_routine_2(PlayerWork* pw) {
    if (gs().pl_sub == 3) {
        lose_pose_scripted(pw);
        return;
    }
    if (!firstFrame(pw)) {
        lose_pose_low(pw);
        return;
    }
    // Set before anything else so the effect is requested once, even when a knocked-down loser
    // gets no pose to mark the frame.
    pw->R_No[3] = 1;
    // Judged by the round winner's wins, not the loser's: with a setting of 1, two wins or a
    // round_count of 2 decide the match.
    const bool decided = gs().round_count >= 2 * rounds_setting() ||
                         gs().round_wins[uint32_t(gs().round_winner) & 1] >= rounds_setting() + 1;
    if (!gs().flash_on && decided) spawnFor(pw, 0x79, 0);
    // A knocked-down loser keeps its animation but may still have brought the effect above.
    if (!knockedOut()) pose(pw, 24 + (r16() & 7));
    keepEdges(pw);
}

// Character 13: fixed poses by region.
void lose_routine_3(PlayerWork* pw) {
    // Region 1 uses columns 56 and 24, other regions 58 and 28; no random draw is made.
    const bool first = gs().region_code == 1;
    if (gs().pl_sub == 3)
        losePoseScripted(pw, first ? 56 : 58);
    else
        losePoseLow(pw, first ? 24 : 28);
}

void lose_pose_mismatch(PlayerWork* pw) {
    // Set before the knock-down test, so the camera is held even when the loser gets no pose.
    gs().camera_hold = 1;
    if (knockedOut()) return;
    if (firstFrame(pw))
        pose(pw, pw->char_id == 13 ? 28 : 24);
    else
        stepRunning(pw);
    keepEdges(pw);
}
