/*
 * Plays special moves one call at a time: special_move_dispatch looks up a letter for the
 * character and the move number in R_No[2], then calls the shared or character-specific routine it
 * stands for. Apart from spMarked, the shared routines are small state machines on R_No[3], where
 * step 0 does the set-up, so a move has to begin with R_No[3] at 0. The animation drives them:
 * anim_step advances it, and event numbers in the frame's anim_event byte tell a routine when to
 * load a velocity, take off or stop. Progress is kept in PlayerWork between calls, with move_row
 * holding the velocity row in use.
 */
#include "game/logic/fighters/signature_moves.h"

#include "game/logic/fighters/attacks.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/heavy_pair_moves.h"
#include "game/logic/fighters/own_moves.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"

namespace {

// Routine kinds of moves 16-33 by character (letters of special_move_kind).
constexpr char kSpMoveTable[20][kSpecialMoves + 1] = {
    "AOHJAOO-------O-23", "RGAPRSJMOhH---O-23", "AGJArOaH------O-23", "AGJAHHA-H-----O-23",
    "JJALPRRHHAM-h-O-23", "RAAAAJAAAjH---W-23", "PPRPGHPGOO----O-23", "GORHROOOOHh---O-23",
    "GJJLLO-HA-----T-23", "AGaAAAAmjOOOO-O-23", "ADHAHDAO------O-23", "AGJLLHaR------W-23",
    "ALHsRGRaJh----OO23", "AOsJRRARH-----W-23", "AGJmLHaOROAO--O-23", "JPAAHHH-------O-23",
    "ROPOm---------O-23", "HHPPHPAOA-----O-23", "AOOAAOOOAjHO--O-23", "AOOhAO--------T-23",
};

// Event numbers that animation frames carry. A number has no fixed effect across routines: 20
// usually brings in the next velocity row, but spAirAdds adds a velocity on it and spPowerUp
// raises a bonus.
constexpr uint8_t kSpEvMove = 1;
constexpr uint8_t kSpEvRow = 20;
constexpr uint8_t kSpEvStop = 21;
constexpr uint8_t kSpEvAdd = 25;
constexpr uint8_t kSpEvSecond = 30;
constexpr uint8_t kSpEvBox = 31;
constexpr uint8_t kSpEvGauge = 40;
constexpr uint8_t kSpEvBack = 50;
constexpr uint8_t kSpEvOver = 64;
constexpr uint8_t kSpEvEnd = 255;
constexpr int16_t kSpRow = 5;

// Aim rows of the aimed jumps (flag word, frames, x mode, y mode) and, per aim row, the x
// distance and height beside each opponent character.
constexpr int16_t kSpAimRows[4][4] = {{0, 24, 2, 2}, {0, 20, 2, 2}, {0, 28, 2, 2}, {1, 0, 0, 0}};
// Added to or subtracted from the opponent's x, by aim row. Row 3 has flag 1 in kSpAimRows, which
// skips the aiming, so its zero here and its empty height row are not read.
constexpr int16_t kSpAimDist[4] = {40, 32, 48, 0};
constexpr int16_t kSpAimHeight[4][20] = {
    {32, 28, 28, 24, 32, 28, 36, 24, 28, 28, 24, 28, 28, 32, 28, 28, 28, 24, 32, 28},
    {48, 44, 44, 40, 48, 44, 52, 40, 44, 44, 40, 44, 44, 48, 44, 44, 44, 40, 48, 44},
    {16, 16, 16, 12, 16, 16, 20, 12, 16, 16, 12, 16, 16, 16, 16, 16, 16, 12, 16, 16},
    {},
};

// Returns a reference so that a caller can also clear the event, as spRevivalRefill does. A plain
// read through it leaves the event in place.
uint8_t& spEvent(PlayerWork* pw) {
    return pw->frame.anim_event;
}

// The use of a word depends on the routine. Word 1 is the animation column; word 0 is a velocity
// row for runs, an aim row in spAimStep and a height in spStepJump; word 2 is a velocity row.
int16_t spWord(const PlayerWork* pw, int32_t n) {
    return attack_row_word(pw, n);
}

// The common start: step 1, turn, height, animation (5, word 1).
void spStart(PlayerWork* pw) {
    // Leaving step 0 here makes the set-up run once per move; the next call goes on to the step 1
    // branch.
    pw->R_No[3] = 1;
    pw->facing = pw->facing_wanted;
    raised_height_set(pw);
    anim_set(pw, kSpRow, spWord(pw, 1));
}

void spMoves(PlayerWork* pw) {
    obj_vel_accel(pw);
    obj_move_facing(pw);
}

// The mask keeps the index at 0 or 1 whatever the number is: number 0 gives player 1, and number 1
// gives player 0.
const PlayerWork& spOpponent(const PlayerWork* pw) {
    return gs().player_work[(pw->number & 1) ^ 1];
}

// An id outside 0-19 falls back to character 0, which keeps the lookup within the 20 columns of
// kSpAimHeight.
int32_t spOppChar(const PlayerWork* pw) {
    const int32_t c = spOpponent(pw).char_id;
    return c >= 0 && c < 20 ? c : 0;
}

// The aim step of the aimed jumps: on 30 the player heads for a point beside the opponent.
void spAimStep(PlayerWork* pw) {
    if (attack_event_take(pw, kSpEvSecond)) {
        attack_next_row(pw);
        const int16_t w0 = spWord(pw, 0);
        const int32_t a = w0 >= 0 && w0 < 4 ? w0 : 3;  // an aim row outside the table aims nowhere
        if (kSpAimRows[a][0] == 0) {
            // The target lies short of the opponent on the side the player faces from. With the
            // opponent at 200 and aim row 0, the target x is 200 - 40 = 160 when facing is set and
            // 200 + 40 = 240 when it is not.
            const int16_t ox = int16_t(spOpponent(pw).disp_x);
            const int16_t d = kSpAimDist[a];
            pw->vx = 0;
            obj_move_to_from_vel(pw, kSpAimRows[a][1], int16_t(pw->facing ? ox - d : ox + d),
                                 kSpAimHeight[a][spOppChar(pw)], kSpAimRows[a][2],
                                 kSpAimRows[a][3]);
            // The aim is worked out from world x positions, while obj_move_facing moves relative
            // to the facing, so speed and acceleration change sign for a player with facing 0.
            if (!pw->facing) {
                pw->vx = -pw->vx;
                pw->ax = -pw->ax;
            }
        }
        // Counts up instead of setting a fixed step because spAimedHop also calls this from step
        // 2. From step 1 it gives 2; from step 2 it gives 3, which spAimedHop turns back into 2.
        ++pw->R_No[3];
        obj_move_facing(pw);
    } else if (attack_event_take(pw, kSpEvRow)) {
        attack_next_row(pw);
        ++pw->R_No[3];
        obj_move_facing(pw);
    }
}

// Differs from spPlain only in clearing collide on each call, the first one included.
void spAnim(PlayerWork* pw) {
    pw->collide = 0;
    if (pw->R_No[3] == 0)
        spStart(pw);
    else
        anim_step(pw);
}

void spPlain(PlayerWork* pw) {
    if (pw->R_No[3] == 0)
        spStart(pw);
    else
        anim_step(pw);
}

// Has no step 0 set-up: it sets no animation, facing or step and just advances whatever animation
// is already selected.
void spMarked(PlayerWork* pw) {
    anim_step(pw);
}

// The velocity is cleared so that the player stands still until an event loads a row, and move_row
// is set ahead of the first attack_next_row.
void spRunStart(PlayerWork* pw) {
    spStart(pw);
    obj_vel_clear(pw);
    pw->move_row = spWord(pw, 0);
}

void spRun(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        spRunStart(pw);
        return;
    }
    anim_step(pw);
    // Both events are handled before spMoves, so a new row or a stop already counts for this
    // frame's movement.
    if (attack_event_take(pw, kSpEvRow)) attack_next_row(pw);
    if (attack_event_take(pw, kSpEvStop)) obj_vel_clear(pw);
    spMoves(pw);
}

// Step 1 animates in place, step 2 is the airborne part and step 3 the run. Landing leads back to
// step 1, so one move can chain several hops and runs.
void spHopRun(PlayerWork* pw) {
    const int16_t step = pw->R_No[3];
    switch (step) {
        case 0:
            spRunStart(pw);
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kSpEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
            } else if (attack_event_take(pw, kSpEvSecond)) {
                attack_next_row(pw);
                // The vertical speed and acceleration are dropped so that the run that follows
                // does not inherit them from the row just loaded.
                pw->vy = pw->ay = 0;
                pw->stop_y = 0;
                pw->R_No[3] = 3;
            }
            break;
        case 2:
            obj_fall_and_land(pw, 1);
            // obj_fall_and_land may have landed the player and changed the step, so the event
            // counts only while step 2 still holds.
            if (pw->R_No[3] == 2 && attack_event_take(pw, kSpEvRow)) attack_next_row(pw);
            return;
        default:
            anim_step(pw);
            spMoves(pw);
            if (attack_event_take(pw, kSpEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
            } else if (attack_event_take(pw, kSpEvStop)) {
                obj_vel_clear(pw);
                pw->R_No[3] = 1;
            } else if (attack_event_take(pw, kSpEvSecond)) {
                attack_next_row(pw);
                pw->vy = pw->ay = 0;
            }
            return;
    }
    // Only step 1 gets here, as the other cases return. When it has just started a hop or run, the
    // player moves in this same frame instead of one frame later.
    if (pw->R_No[3] != step) obj_move_facing(pw);
}

// Event 20 starts a fall that lands back in step 1, while event 30 loads the velocity row of word
// 2 and enters step 3, whose landing leads to the closing animation in step 4.
void spLunge(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spRunStart(pw);
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kSpEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
            } else if (attack_event_take(pw, kSpEvSecond)) {
                obj_vel_load(pw, spWord(pw, 2));
                // Passes only when bits 4-6 of sw are all set and bits 8-10 are all clear: 0x070
                // passes, 0x030 and 0x170 do not. The move is then left by rewriting the action
                // numbers, with step 0 so that the new action starts from its beginning.
                pw->R_No[3] = 3;
            } else if (attack_event_take(pw, kSpEvGauge) && pw->cmd_work &&
                       (pw->cmd_work->sw & 0x770) == 0x70) {
                pw->R_No[1] = 0;
                pw->R_No[2] = 6;
                pw->R_No[3] = 0;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 1);
            if (attack_event_take(pw, kSpEvSecond)) {
                obj_vel_load(pw, spWord(pw, 2));
                pw->R_No[3] = 3;
            }
            return;
        case 3:
            obj_fall_and_land(pw, 4);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Starts without spStart, so it neither turns the player nor resets the height. Step 0 runs on
// into the fall in the same call, and after landing only the animation continues.
void spAirAdds(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        anim_set(pw, kSpRow, spWord(pw, 1));
        pw->R_No[3] = 1;
    }
    if (pw->R_No[3] >= 2) {
        anim_step(pw);
        return;
    }
    obj_fall_and_land(pw, 2);
    if (pw->R_No[3] >= 2) return;
    if (attack_event_take(pw, kSpEvRow)) obj_vel_add(pw, spWord(pw, 2));
    if (attack_event_take(pw, kSpEvSecond)) obj_vel_add(pw, spWord(pw, 0));
}

void spMultiJump(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spStart(pw);
            pw->move_row = spWord(pw, 0);
            return;
        case 1:
            anim_step(pw);
            if (spEvent(pw) == kSpEvMove) pw->R_No[3] = 2;
            if (attack_event_take(pw, kSpEvRow)) attack_next_row(pw);
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] != 2) return;
            if (attack_event_take(pw, kSpEvRow)) attack_next_row(pw, true);
            if (attack_event_take(pw, kSpEvSecond)) obj_vel_load(pw, spWord(pw, 2));
            return;
        default:
            anim_step(pw);
            return;
    }
}

void spDashStop(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spRunStart(pw);
            return;
        case 1:
        case 4: {
            // Read before the events below can change the step. Step 4 shares this code but
            // ignores event 50 and pushes, since the run has already been stopped by then.
            const bool first = pw->R_No[3] == 1;
            anim_step(pw);
            if (attack_event_take(pw, kSpEvRow)) attack_next_row(pw);
            if (attack_event_take(pw, kSpEvSecond)) {
                pw->move_row = spWord(pw, 2);
                attack_next_row(pw);
                pw->R_No[3] = 2;
            }
            if (attack_event_take(pw, kSpEvGauge)) obj_vel_clear(pw);
            if (first && attack_event_take(pw, kSpEvBack)) pw->R_No[3] = 4;
            spMoves(pw);
            // Comes after the events, so a push also overrides a jump that event 30 began in this
            // same frame.
            if (first && pw->R_No[3] != 4 && (pw->edge_pushed || pw->push_dir)) {
                anim_resume_saved_a(pw);  // pushed back: the run stops where it was saved
                pw->R_No[3] = 4;
            }
            return;
        }
        case 2:
            obj_fall_and_land(pw, 3);
            if (attack_event_take(pw, kSpEvSecond)) attack_next_row(pw);
            return;
        default:
            anim_step(pw);
            return;
    }
}

void spAimedStart(PlayerWork* pw) {
    spStart(pw);
    // Word 0 holds the aim row for these moves, so the velocity row comes from word 2 instead.
    pw->move_row = spWord(pw, 2);
}

// Event 1 switches between step 2, which falls, and step 3, which only animates, so the animation
// can hold the player in mid-air. Landing ends in step 3 as well.
void spAimedJump(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spAimedStart(pw);
            return;
        case 1:
            anim_step(pw);
            spAimStep(pw);
            return;
        case 2:
            if (attack_event_take(pw, kSpEvRow)) attack_next_row(pw);
            if (attack_event_take(pw, kSpEvMove))
                pw->R_No[3] = 3;
            else
                obj_fall_and_land(pw, 3);
            return;
        default:
            anim_step(pw);
            if (attack_event_take(pw, kSpEvMove)) pw->R_No[3] = 2;
            return;
    }
}

void spAimedHop(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spAimedStart(pw);
            return;
        case 1:
            anim_step(pw);
            spAimStep(pw);
            return;
        case 3:
            pw->R_No[3] = 2;
            [[fallthrough]];
        default:
            obj_fall_and_land(pw, 1);
            // Checked after the fall because a landing returns to step 1. While still airborne,
            // event 30 can aim again at the opponent's current position.
            if (pw->R_No[3] == 2) spAimStep(pw);
            if (pw->R_No[3] == 3) pw->R_No[3] = 2;
            return;
    }
}

void spStepJump(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spStart(pw);
            obj_vel_load(pw, spWord(pw, 2));
            // Runs after the velocity load because it works on the row just loaded. The speed
            // stays unused until event 20 lifts the player off.
            obj_aim_to_y(pw, spWord(pw, 0), 0);
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kSpEvRow)) {
                obj_move_facing(pw);
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            return;
        default:
            anim_step(pw);
            return;
    }
}

void spJumpSlide(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spStart(pw);
            obj_vel_load(pw, spWord(pw, 0));
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kSpEvRow)) {
                obj_move_facing(pw);
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            // Shows what the second argument of obj_fall_and_land means: it is the step entered on
            // landing. The vertical motion is cleared at that moment, while the horizontal speed
            // is kept for the slide in step 3.
            if (pw->R_No[3] == 3) {
                if (pw->stop_x == 2) pw->stop_x = 1;
                pw->vy = pw->ay = 0;
            }
            return;
        case 3:
            spMoves(pw);
            anim_step(pw);
            // The slide ends on event 64 or on the end mark 255, so it also stops when the
            // animation runs out without a 64.
            if (spEvent(pw) == kSpEvOver || spEvent(pw) == kSpEvEnd) {
                pw->vx = pw->ax = 0;
                pw->R_No[3] = 4;
            }
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Landing returns to step 1, so each further event 20 begins another jump with the next row. Event
// 30 in the air reloads the current row without advancing.
void spJumpRows(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spStart(pw);
            obj_vel_clear(pw);
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kSpEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
            }
            return;
        default:
            obj_fall_and_land(pw, 1);
            if (pw->R_No[3] == 2 && attack_event_take(pw, kSpEvSecond))
                obj_vel_load(pw, pw->move_row);
            return;
    }
}

void spGroundRowsFall(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spRunStart(pw);
            return;
        case 1:
            anim_step(pw);
            spMoves(pw);
            // The events come after spMoves here, unlike in spRun, so a newly loaded row first
            // moves the player on the next call.
            if (attack_event_take(pw, kSpEvRow)) attack_next_row(pw);
            if (attack_event_take(pw, kSpEvAdd)) attack_next_row(pw, true);
            if (attack_event_take(pw, kSpEvSecond)) {
                obj_vel_load(pw, spWord(pw, 2));
                pw->R_No[3] = 2;
            }
            return;
        case 2:
        case 3:
            obj_fall_and_land(pw, 4);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Unlike spJumpRows, the landing leads to step 3, which only plays out the animation, so there is
// a single jump.
void spJumpRow2(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            spStart(pw);
            obj_vel_clear(pw);
            pw->move_row = spWord(pw, 2);
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kSpEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] == 2 && attack_event_take(pw, kSpEvRow)) attack_next_row(pw, true);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Raises v up to the limit but never lowers a value that is already above it. With add 3 and limit
// 12, 5 becomes 8, 10 becomes 12 and 20 stays 20. The sum is formed as int, so it cannot wrap
// before the comparison.
void spBonusUp(int16_t& v, int16_t add, int16_t limit) {
    v = int16_t(v + add > limit ? (v > limit ? v : limit) : v + add);
}

// The heavy-pair power-ups shared by several characters: `attack10` raises the attack bonus by
// 10 on event 20 (limit 10), otherwise the stun bonus rises by 6 on event 64 (limit 24).
void spPowerUp(PlayerWork* pw, bool attack10) {
    // The attack bonus is given on event 20, before the move is over, but the stun bonus waits for
    // event 64, so a move cut short earlier gives none. From 0, the stun bonus reaches its limit
    // after four raises of 6.
    pw->collide = 0;
    if (pw->R_No[3] == 0) {
        spStart(pw);
        return;
    }
    anim_step(pw);
    if (attack_event_take(pw, kSpEvGauge)) sa_gauge_add_special(pw);
    if (attack10 && attack_event_take(pw, kSpEvRow)) spBonusUp(pw->atk_bonus[0], 10, 10);
    if (spEvent(pw) == kSpEvOver) {
        if (!attack10) spBonusUp(pw->atk_bonus[2], 6, 24);
        heavy_pair_statistic(pw);
    }
}

// Character 0's and character 1's heavy-pair power-ups.
void spPowerUpOwn(PlayerWork* pw) {
    pw->collide = 0;
    if (pw->R_No[3] == 0) {
        spStart(pw);
        return;
    }
    anim_step(pw);
    if (attack_event_take(pw, kSpEvGauge)) sa_gauge_add_special(pw);
    if (pw->char_id == 0) {
        // Event 64 is only read, not taken, so moving on to step 2 is what keeps the bonuses and
        // the statistic from being applied again.
        if (pw->R_No[3] == 1 && spEvent(pw) == kSpEvOver) {
            spBonusUp(pw->atk_bonus[0], 16, 16);
            spBonusUp(pw->atk_bonus[1], 8, 8);
            spBonusUp(pw->atk_bonus[2], 2, 2);
            pw->R_No[3] = 2;
            heavy_pair_statistic(pw);
        }
        return;
    }
    // With one event 20 and one event 30 per move, the first bonus goes 0, 3, 5, then 8, 10, then
    // 12, where the limit cuts 13. The second gains 4 per move and reaches 16 after four.
    if (attack_event_take(pw, kSpEvRow)) {
        spBonusUp(pw->atk_bonus[0], 3, 12);
        spBonusUp(pw->atk_bonus[1], 2, 16);
    }
    if (attack_event_take(pw, kSpEvSecond)) {
        spBonusUp(pw->atk_bonus[0], 2, 12);
        spBonusUp(pw->atk_bonus[1], 2, 16);
    }
    if (spEvent(pw) == kSpEvOver) heavy_pair_statistic(pw);
}

// Character 0, move 21: the revival refill.
void spRevivalRefill(PlayerWork* pw) {
    pw->collide = 0;
    switch (pw->R_No[3]) {
        case 0:
            spStart(pw);
            pw->charge_gain = 0;
            obj_vel_clear(pw);
            // Back on its feet: a later knock-out of the round slows the game down again.
            gs().ko_slow_started = 0;
            pw->revived = 0;
            return;
        case 1: {
            anim_step(pw);
            const uint8_t e = spEvent(pw);
            if (e) {
                spEvent(pw) = 0;
                // Maps events 20, 22, 24, 26 and 28 to gains of 1, 2, 3, 4 and 0 per call; an odd
                // number counts as the even one below it. The gain stays in force until another
                // event in the range replaces it.
                if (e >= 20 && e <= 28) {
                    static const int16_t kGain[5] = {1, 2, 3, 4, 0};
                    pw->charge_gain = kGain[(e - 20) / 2];
                }
            }
            pw->vitality = int16_t(pw->vitality + pw->charge_gain);
            // Overshoot is cut back to the maximum: 158 plus 3 with a maximum of 160 ends at 160.
            // A negative maximum gives 0. The refill then stops and the player is pulled down
            // until landing.
            if (pw->vitality >= pw->vital_max) {
                pw->R_No[3] = 2;
                pw->vitality = pw->vital_max < 0 ? int16_t(0) : pw->vital_max;
                pw->ay = -0x8000;
                pw->charge_gain = 0;
                anim_switch_saved(pw);
            }
            return;
        }
        case 2:
            obj_fall_and_land(pw, 3);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Common move 32: enters at step 1; after event 30 it drops.
void spCommon32(PlayerWork* pw) {
    // Without a step 0 set-up, the animation selected before this routine was entered carries on.
    if (pw->R_No[3] == 0) pw->R_No[3] = 1;
    if (pw->R_No[3] == 1) {
        anim_step(pw);
        if (attack_event_take(pw, kSpEvSecond)) {
            obj_vel_clear(pw);
            pw->ay = -0x8000;
            pw->R_No[3] = 2;
        }
        return;
    }
    if (pw->R_No[3] <= 3)
        obj_fall_and_land(pw, 4);
    else
        anim_step(pw);
}

// The recovery pose's move down and forward, by character: x, y in pixels.
constexpr int8_t kSp33Offset[20][2] = {{1, 9},  {14, 19}, {5, 31}, {8, 24}, {9, 28}, {4, 22}, {6, -10},
                                       {6, 35}, {15, 24}, {6, 26}, {8, 24}, {5, 31}, {4, 32}, {1, 9},
                                       {5, 30}, {1, 23},  {6, 22}, {13, 25}, {-4, 22}, {0, 17}};

// Common move 33: the recovery pose; event 31 reloads the frame's boxes, event 40 drops.
void spCommon33(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            obj_vel_clear(pw);
            // Near or below the ground the offset table is not used, and the player is put 8
            // pixels below zero. Higher up, character 0 moves 1 pixel forward and 9 down, while
            // character 6's negative entry moves it 10 up.
            if ((pw->y >> 16) < 3) {
                pw->y = -8 * 65536;
            } else {
                // The unsigned remainder keeps the index within 0-19 even for a negative id; -1
                // gives 15.
                const int8_t* off = kSp33Offset[uint32_t(pw->char_id) % 20];
                pw->x += (pw->facing ? off[0] : -off[0]) * 65536;
                pw->y -= off[1] * 65536;
            }
            // The column is fixed at 1 for all characters instead of coming from word 1 of the
            // attack row.
            anim_set(pw, kSpRow, 1);
            pw->input_off = 0;
            pw->R_No[3] = 1;
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kSpEvBox)) {
                anim_reload_box(pw);
                pw->special_first = 0;
            }
            if (attack_event_take(pw, kSpEvGauge)) {
                obj_vel_clear(pw);
                pw->ay = -0x8000;
                pw->collide = 1;
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            return;
        default:
            anim_step(pw);
            return;
    }
}

using SpRoutine = void (*)(PlayerWork*);

// A letter without a case gives null, and the dispatcher then does nothing, so a new letter in
// kSpMoveTable needs a case here too.
SpRoutine spTemplate(char k) {
    switch (k) {
        case 'A':
            return spAnim;
        case 'R':
            return spRun;
        case 'H':
            return spHopRun;
        case 'L':
            return spLunge;
        case 'a':
            return spAirAdds;
        case 'm':
            return spMultiJump;
        case 'D':
            return spDashStop;
        case 'j':
            return spAimedJump;
        case 'h':
            return spAimedHop;
        case 'S':
            return spStepJump;
        case 's':
            return spJumpSlide;
        case 'r':
            return spJumpRows;
        case 'P':
            return spPlain;
        case 'M':
            return spMarked;
        case 'G':
            return spGroundRowsFall;
        case 'J':
            return spJumpRow2;
        case 'T':
            return [](PlayerWork* pw) { spPowerUp(pw, false); };
        case 'W':
            return [](PlayerWork* pw) { spPowerUp(pw, true); };
        case '2':
            return spCommon32;
        case '3':
            return spCommon33;
        default:
            return nullptr;
    }
}

// The character's own routines that are built; the others leave the player as it is.
SpRoutine spOwn(int32_t chr, int32_t move) {
    // The order decides who gets a move: this line claims move 30 of characters 0 and 1 before
    // heavy_pair_routine is asked. A move 30 that neither takes ends as null and is not passed to
    // own_move_routine.
    if (move == 30 && (chr == 0 || chr == 1)) return spPowerUpOwn;
    if (const HeavyPairRoutine r = heavy_pair_routine(chr, move)) return r;
    if (chr == 0 && move == 21) return spRevivalRefill;
    if (move != 30) return own_move_routine(chr, move);
    return nullptr;
}

}  // namespace

// Moves count from 16, so character 0's move 18 reads index 2 of its string, 'H', which is
// spHopRun. The range checks come first because both numbers index the table directly.
char special_move_kind(int32_t chr, int32_t move) {
    if (chr < 0 || chr >= 20 || move < kSpecialFirstMove ||
        move >= kSpecialFirstMove + kSpecialMoves)
        return '-';
    return kSpMoveTable[chr][move - kSpecialFirstMove];
}

void special_move_dispatch(PlayerWork* pw) {
    const int32_t chr = pw->char_id, move = pw->R_No[2];
    // Tested before the table lookup, so in this battle kind a computer-controlled player's throw
    // replaces whatever the table holds for that move number.
    if (move == kBonusThrowAction && gs().battle_kind == 21 && !pw->human) {
        bonus_throw_action(pw);  // the bonus stage's thrower
        return;
    }
    const char k = special_move_kind(chr, move);
    const SpRoutine r = k == 'O' ? spOwn(chr, move) : spTemplate(k);
    if (r) r(pw);
}
