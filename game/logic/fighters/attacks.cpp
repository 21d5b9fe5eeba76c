/*
 * Runs the attack state of a fighter, one call of `attack_category` per step. It resets the
 * per-step flags, lets `atkKind` or `special_move_dispatch` act, and sets the drawing or hit
 * priority field against the opponent's. The common kinds are small state machines: R_No[2] picks
 * the routine, R_No[3] its step, with 0 for setup. Animation events from the current frame move
 * them from step to step, and are used up by `attack_event_take`. Setup reads the data row behind
 * `move_row_ptr`, so the attack starts must have set that pointer first.
 */
#include "game/logic/fighters/attacks.h"

#include "game/logic/effects/services.h"
#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/state/game_state.h"

namespace {

// Event 1 starts the movement, 20 has a meaning of its own in each kind (turn, change of kind,
// next movement row), and 64 marks the move as over.
constexpr uint8_t kAtkEvMove = 1;
constexpr uint8_t kAtkEvSwitch = 20;
constexpr uint8_t kAtkEvOver = 64;
constexpr int16_t kAtkRowGround = 4;
constexpr int16_t kAtkRowMove = 5;


uint8_t& atkEvent(PlayerWork* pw) {
    return pw->frame.anim_event;
}

// Positions are 16.16 fixed point, so the shift leaves whole pixels: 0xFFFFF (just under 16.0)
// gives 15.
int32_t atkPixel(int32_t v) {
    return v >> 16;
}

// On the raised floor of battle kind 20 a standing fighter has y above 0, so a test of y alone
// would take it for airborne.
bool atkOnFloor(const PlayerWork* pw) {
    return pw->y <= 0 || (gs().battle_kind == 20 && pw->raised);
}

void atkTurn(PlayerWork* pw) {
    pw->facing = pw->facing_wanted;
}

void atkAirWindow(PlayerWork* pw) {
    pw->special_air = pw->special_flag ? 0 : 2;
}

void atkAnim(PlayerWork* pw, int16_t row) {
    anim_set(pw, row, attack_row_word(pw, 1));
}

// One move along the facing, accelerated.
void atkMoves(PlayerWork* pw) {
    // The position moves by the old speed before the acceleration is added. Swapping the two calls
    // would change the height and reach of the attack.
    obj_move_facing(pw);
    obj_vel_accel(pw);
}

// Kinds 0, 4 and 11-13: ground attacks switching on event 20.
void atkGround(PlayerWork* pw, bool keep_collide) {
    // `attack_category` sets `collide` back to 1 on every call, so a kind that wants it off has to
    // clear it each time, not just at setup.
    if (!keep_collide) pw->collide = 0;
    if (pw->R_No[3] == 0) {
        raised_height_set(pw);
        atkTurn(pw);
        guard_lever_set(pw, 0);
        atkAirWindow(pw);
        atkAnim(pw, kAtkRowGround);
        pw->R_No[3] = 1;
    } else {
        anim_step(pw);
    }
    // R_No[3] stays 1 through the change of kind, so the next call enters the new kind past its
    // setup and the animation runs on. Kinds 0 and 11-13 become 4, and a second event 20 turns 4
    // into 1, which then waits for event 1.
    if (attack_event_take(pw, kAtkEvSwitch)) {
        pw->R_No[2] = keep_collide ? 1 : 4;
        pw->collide = keep_collide ? 0 : 1;
    }
}

// Kinds 1 and 2: a step (1) or a slide (2) on the movement row of word 2.
void atkStepSlide(PlayerWork* pw, bool slide) {
    switch (pw->R_No[3]) {
        case 0:
            raised_height_set(pw);
            atkTurn(pw);
            guard_lever_set(pw, 0);
            atkAirWindow(pw);
            atkAnim(pw, kAtkRowGround);
            // The speed is only loaded here; the fighter stays in place until event 1 in step 1
            // makes the first move.
            obj_vel_load(pw, attack_row_word(pw, 2));
            pw->R_No[3] = 1;
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kAtkEvMove)) {
                obj_move_facing(pw);
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            if (slide) {
                atkMoves(pw);
                anim_step(pw);
                // The first event 1 started the slide and a second one stops it. The step remains
                // 2, so the animation plays on.
                if (attack_event_take(pw, kAtkEvMove)) obj_vel_clear(pw);
            } else {
                // The second argument is the step that a landing goes to; here 3, which only plays
                // the animation out.
                obj_fall_and_land(pw, 3);
            }
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Kind 3: the jump attack, and kind 15: the air attack that starts its own jump.
void atkJump(PlayerWork* pw, bool own_jump) {
    switch (pw->R_No[3]) {
        case 0:
            if (!own_jump) atkAirWindow(pw);
            // An attack begun in mid-air skips this block and keeps its flight. The own-jump kind
            // tests y alone, so the raised floor does not count as ground for it.
            if (own_jump ? pw->y <= 0 : atkOnFloor(pw)) {
                if (!own_jump) raised_height_set(pw);
                atkTurn(pw);
                guard_lever_set(pw, 0);
                if (own_jump) pw->y = 0;
                jump_start_from_move(*pw, pw->anim_hdr_a);
            }
            if (own_jump) pw->special_lock = 6;
            atkAnim(pw, kAtkRowGround);
            pw->R_No[3] = 1;
            break;
        case 1:
            // With vy at 5.0, the jump attack at y 15 stays in this step and at y 16 goes on to
            // the fall. For the own-jump kind the limit is 0, so from the floor it falls through
            // at once. Either way the fighter still moves in this call.
            if (pw->vy > 0 && atkPixel(pw->y) < (own_jump ? 0 : 16)) {
                atkMoves(pw);
                break;
            }
            pw->R_No[3] = 2;
            [[fallthrough]];
        case 2:
            obj_fall_and_land(pw, 3);
            // A landing has just changed the step, and the air-end logic must not then pull a
            // landed fighter back into a jump.
            if (!own_jump && pw->R_No[3] == 2) {
                air_attack_state(pw);
                // The event is taken first in the condition, so it is used up even when the rule
                // bit or the move class refuses the return to the jump.
                if (attack_event_take(pw, kAtkEvOver) && !(pw->rules_a & (1u << 20)) &&
                    air_attack_end_jump(pw)) {
                    pw->R_No[1] = 0;
                    // Step 1 enters the free jump action past its setup, so the flight continues
                    // instead of starting again.
                    pw->R_No[3] = 1;
                }
            }
            break;
        default:
            anim_step(pw);
            break;
    }
    // `attack_category` clears `special_lock_on` on every call, so it is derived again here from
    // the lock count after each step.
    if (own_jump) pw->special_lock_on = pw->special_lock != 0;
}

// Kind 5: the hopping attack.
void atkHop(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            atkTurn(pw);
            atkAnim(pw, kAtkRowMove);
            if (atkOnFloor(pw)) {
                raised_height_set(pw);
                pw->R_No[3] = 1;
            } else {
                // Started in the air, the hop has no take-off to wait for: it goes straight to the
                // falling step and spawns no dust effect.
                anim_loop_back_now(pw);
                pw->R_No[3] = 2;
            }
            pw->special_air = 0;
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kAtkEvMove)) {
                obj_move_facing(pw);
                pw->R_No[3] = 2;
                effect_a6_spawn(pw, pw->dust_kind);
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

// Kinds 6 and 7: row-5 attacks that turn on event 20.
void atkRow5(PlayerWork* pw, bool no_collide) {
    if (no_collide) pw->collide = 0;
    if (pw->R_No[3] == 0) {
        raised_height_set(pw);
        atkAirWindow(pw);
        atkAnim(pw, kAtkRowMove);
        pw->R_No[3] = 1;
    } else {
        anim_step(pw);
    }
    // Setup does not turn the fighter, so the old facing holds until event 20, which may already
    // come with the first frame.
    if (attack_event_take(pw, kAtkEvSwitch)) atkTurn(pw);
}

// Kind 8: the jumping multi-row attack.
void atkMultiRow(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0: {
            if (atkOnFloor(pw)) {
                atkTurn(pw);
                pw->y = 0;
                // Class 24 gives (4 / 2 AND 3) + 9 = 11. Class 26 gives 12, which is replaced by
                // 10, and class 28 wraps round to 9.
                int16_t row = int16_t(((pw->anim_hdr_a - 20) / 2 & 3) + 9);
                if (row > 11) row = 10;
                obj_vel_load(pw, row);
            }
            atkAirWindow(pw);
            atkAnim(pw, kAtkRowGround);
            pw->move_row = attack_row_word(pw, 2);
            pw->R_No[3] = 1;
            return;
        }
        case 1:
            anim_step(pw);
            // Before the take-off each event 20 replaces the speed with the next movement row; in
            // the fall, step 2 adds the row to the current speed instead.
            if (attack_event_take(pw, kAtkEvSwitch)) attack_next_row(pw, false);
            if (attack_event_take(pw, kAtkEvMove)) pw->R_No[3] = 2;
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            // After a landing the event belongs to the landing's animation, so the step is checked
            // before the event is taken.
            if (pw->R_No[3] == 2 && attack_event_take(pw, kAtkEvSwitch)) attack_next_row(pw, true);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Kind 9: the row-5 moving attack.
void atkRow5Move(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            raised_height_set(pw);
            atkAirWindow(pw);
            atkAnim(pw, kAtkRowMove);
            obj_vel_load(pw, attack_row_word(pw, 2));
            if (attack_event_take(pw, kAtkEvSwitch)) atkTurn(pw);
            pw->R_No[3] = 1;
            return;
        case 1:
            anim_step(pw);
            if (attack_event_take(pw, kAtkEvSwitch)) atkTurn(pw);
            if (attack_event_take(pw, kAtkEvMove)) {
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

// Kind 10: the rising attack; its result shapes the fall.
void atkRising(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            raised_height_set(pw);
            atkTurn(pw);
            atkAnim(pw, kAtkRowMove);
            obj_vel_load(pw, attack_row_word(pw, 2));
            pw->special_air = 0;
            pw->end_wait = 3;
            grade_count_1e(pw);
            // If the first frame already shows event 20, the rise begins on the next call without
            // passing through step 1.
            pw->R_No[3] = attack_event_take(pw, kAtkEvSwitch) ? 2 : 1;
            return;
        case 1:
            anim_step(pw);
            if (!attack_event_take(pw, kAtkEvSwitch)) return;
            pw->R_No[3] = 2;
            [[fallthrough]];
        case 2: {
            obj_fall_and_land(pw, 4);
            if (pw->R_No[3] != 2) return;
            // The result is read after this call's move, so the new speed counts from the next
            // one. From vx 4.0, a hit or guard leaves 1.0 and a parry gives -2.0.
            const int16_t r = pw->hit_result.hit_result_code;
            if (r == 1 || r == 2) {
                pw->vx /= 4;
                pw->R_No[3] = 4;
            } else if (r == 16 || r == 32) {
                pw->vx /= 4;
                pw->vy = 0;
                pw->R_No[3] = 3;
            } else if (r >= 64) {
                pw->vy = 0;
                pw->vx = -(pw->vx / 2);
                pw->R_No[3] = 4;
            }
            return;
        }
        case 3:
            // With `end_wait` at 3 the count runs 2, 1, 0 and the third call goes to step 4.
            // Meanwhile this step neither moves nor animates the fighter.
            if (--pw->end_wait <= 0) pw->R_No[3] = 4;
            return;
        case 4:
            obj_fall_and_land(pw, 5);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Kind 14: the locked ground attack.
void atkLocked(PlayerWork* pw) {
    pw->collide = 0;
    if (pw->R_No[3] == 0) {
        raised_height_set(pw);
        atkTurn(pw);
        pw->special_lock = 6;
        guard_lever_set(pw, 0);
        atkAnim(pw, kAtkRowGround);
        pw->R_No[3] = 1;
    } else {
        anim_step(pw);
    }
    pw->special_lock_on = pw->special_lock != 0;
}

void atkKind(PlayerWork* pw) {
    switch (pw->R_No[2]) {
        case 0:
        case 11:
        case 12:
        case 13:
            atkGround(pw, false);
            return;
        case 1:
            atkStepSlide(pw, false);
            return;
        case 2:
            atkStepSlide(pw, true);
            return;
        case 3:
            atkJump(pw, false);
            return;
        case 4:
            atkGround(pw, true);
            return;
        case 5:
            atkHop(pw);
            return;
        case 6:
            atkRow5(pw, true);
            return;
        case 7:
            atkRow5(pw, false);
            return;
        case 8:
            atkMultiRow(pw);
            return;
        case 9:
            atkRow5Move(pw);
            return;
        case 10:
            atkRising(pw);
            return;
        case 14:
            atkLocked(pw);
            return;
        case 15:
            atkJump(pw, true);
            return;
        default:
            return;
    }
}

}  // namespace

void attacks_hooks() {
    gs().fighter_hooks.category[4] = attack_category;
}

bool attack_event_take(PlayerWork* pw, uint8_t e) {
    // A different event stays in place, so several checks in a row can each look for their own.
    if (pw->frame.anim_event != e) return false;
    pw->frame.anim_event = 0;
    return true;
}

void attack_next_row(PlayerWork* pw, bool add) {
    const int16_t n = pw->move_row;
    if (add)
        obj_vel_add(pw, n);
    else
        obj_vel_load(pw, n);
    pw->move_row = int16_t(n + 1);
}

int16_t attack_row_word(const PlayerWork* pw, int32_t n) {
    // Without a row the result is 0, so an attack then shows animation column 0 and loads movement
    // row 0.
    return pw->move_row_ptr && n >= 0 && n < 3 ? pw->move_row_ptr[n] : 0;
}

void raised_height_set(PlayerWork* pw) {
    pw->y = gs().battle_kind == 20 && pw->raised ? int32_t(gs().platform_floor.top) * 65536 : 0;
}

int32_t air_attack_end_jump(PlayerWork* pw) {
    const int32_t c = pw->anim_hdr_a;
    // Only even classes 14-30 map to a jump: 14 gives action 18, 22 gives 22, 30 gives 26. On
    // refusal R_No[2] is left as it was.
    if (c < 14 || c > 30 || (c & 1)) return 0;
    pw->R_No[2] = int16_t(18 + (c - 14) / 2);
    return 1;
}

// Lag frames after an air attack's boxes are gone, from the character's table: by the result (none
// or still armed, hit, parry, guard) and (1 for a result with an air bit) + (move type AND 6).
int16_t air_attack_lag(const PlayerWork* pw) {
    const int16_t r = pw->hit_result.hit_result_code;
    int32_t t = 0;
    if (!pw->atk_armed && r != 0) {
        if (r == 1 || r == 2)
            t = 1;
        else if (r >= 64)
            t = 2;
        else if (r == 16 || r == 32)
            t = 3;
    }
    // The mask picks results 2, 32 and 128. The move type adds 0, 2, 4 or 6, so the index stays
    // within 0-7: result 2 with type 2 gives column 3.
    const int32_t i = ((r & 0xa2) ? 1 : 0) + (pw->anim_hdr_b & 6);
    // A character number outside 0-19 uses character 0's lags, which keeps the index inside the
    // table.
    const int32_t c = pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0;
    return gs().air_lag_table[c][t][i];
}

// Tracks an air attack through `air_state`: 0 waits for boxes, 1 is the live attack, 2 counts the
// lag, 3 reports the end through event 64. Boxes that are live again in state 2 or 3 lead back to
// 1, so a multi-hit attack is not cut short. Reaching the floor resets it.
void air_attack_state(PlayerWork* pw) {
    if (pw->y <= 0) {
        pw->air_state = 0;
        return;
    }
    const bool boxes =
        pw->box[kBoxRowWord[kBoxThrow]] != 0 || pw->box[kBoxRowWord[kBoxAttack]] != 0;
    const bool live = boxes && pw->atk_armed;
    switch (pw->air_state) {
        case 0:
            if (boxes) pw->air_state = 1;
            return;
        case 1:
            if (live) return;
            pw->air_count = uint8_t(air_attack_lag(pw));
            pw->air_state = 2;
            return;
        case 2:
            if (live) {
                pw->air_state = 1;
                return;
            }
            // The zero test comes first so that a lag of 0 ends at once instead of wrapping the
            // unsigned count. A lag of 3 takes three calls in this state.
            if (pw->air_count == 0 || --pw->air_count == 0) pw->air_state = 3;
            return;
        default:
            if (live)
                pw->air_state = 1;
            else if (!boxes && atkEvent(pw) == 0)
                atkEvent(pw) = kAtkEvOver;
            return;
    }
}

// Called for each step of an attack. The resets come before the kind's routine because that
// routine may override them, as with `collide` and `special_lock_on`; moved after it, they would
// undo its work.
void attack_category(PlayerWork* pw) {
    PlayerWork& opp = gs().player_work[(pw->number & 1) ^ 1];
    pw->base_prio = pw->def_prio;
    pw->jump_kind = 0;
    if (pw->stun) pw->stun->dizzy = 0;
    pw->juggle_timer = pw->combo_count = 0;
    pw->act_state = 3;
    pw->react_class = 0;
    pw->pushing = pw->push_pass = 0;
    pw->collide = 1;
    pw->push_on = 0;
    pw->hold = 0;
    pw->recover_timer = 0;
    pw->recover_on = pw->recover_ok = 0;
    pw->special_lock_on = pw->throw_escaped = 0;
    pw->push_immune = 0;
    attack_bonus_refund(pw, &opp);
    const bool common = pw->R_No[2] < kAttackKinds;
    // Step 0 is seen only on the attack's first call, since the kinds leave it during setup; these
    // fields then last for the whole attack.
    if (pw->R_No[3] == 0) {
        pw->special_first = 1;
        pw->dmg_last = 0;
        pw->dmg_add_mode = 0;
        pw->attack_aux = 0;
        pw->freeze_end_call = 0;
        if (common) action_scratch_clear(pw->number & 1);
    }
    act_state_release(*pw);
    if (common) {
        if (pw->sa_gauge) pw->sa_gauge->use_signal = pw->sa_gauge->full_signal = 0;
        atkKind(pw);
    } else {
        special_move_dispatch(pw);
        // A running art ends with its move's recovery: the gauge then spends the stock.
        SaGauge* g = pw->sa_gauge;
        // Checked after the dispatch, so an event raised by this call's animation step counts. It
        // is read without being cleared.
        if (g && g->use_signal == 1 && pw->frame.anim_event == kAtkEvOver) g->use_signal = 255;
    }
    // With the opponent's `def_prio` at 20, flip 1 gives 21, any other flip 13 and no flip 17.
    // This replaces the fighter's own value set at the top.
    if (pw->frame_flip2 == 1)
        pw->base_prio = int16_t(opp.def_prio + 1);
    else if (pw->frame_flip2)
        pw->base_prio = int16_t(opp.def_prio - 7);
    else
        pw->base_prio = int16_t(opp.def_prio - 3);
}
