#include "game/logic/fighters/throws.h"

#include "game/logic/effects/services.h"
#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/attacks.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

const int16_t ground_throw_table[3][3] = {
    {0, kThrowTryColumn, 0}, {0, kThrowTryColumn + 1, 0}, {0, kThrowTryColumn + 2, 0}};
const int16_t air_throw_table[3][3] = {{3, kAirThrowTryColumn, kThrowFallRow},
                                       {3, kAirThrowTryColumn + 1, kThrowFallRow},
                                       {3, kAirThrowTryColumn + 2, kThrowFallRow}};
const uint8_t char_throw_flags[20] = {0,    0, 0x10, 0, 0, 0,    0x10, 0, 0, 0,
                                      0x10, 0, 0,    0, 0, 0x10, 0,    0, 0, 0x10};

namespace {

constexpr uint32_t kTwHoldSlot = 15;  // the character data's hold-position table
constexpr uint16_t kTwTriedThrow = 0x100;
constexpr int16_t kTwRowThrow = 2;
constexpr int16_t kTwRowHeld = 3;

int32_t twIpart(int32_t v) {
    return v >> 16;
}

PlayerWork& twOpp(PlayerWork* pw) {
    return gs().player_work[(pw->number & 1) ^ 1];
}

// The thrown player of a thrower: the object the hit check linked, else the opponent.
PlayerWork* twVictim(PlayerWork* pw) {
    PlayerWork* v = player_of(pw->target2);
    return v ? v : &twOpp(pw);
}

PlayerWork* twThrower(PlayerWork* pw) {
    PlayerWork* t = player_of(pw->target3);
    return t ? t : &twOpp(pw);
}

void twRoutine(PlayerWork* pw, const int16_t (&w)[3]) {
    pw->R_No[1] = w[0];
    pw->R_No[2] = w[1];
    pw->R_No[3] = w[2];
}

// The reset both categories run at the top of every frame.
void twResetCommon(PlayerWork* pw) {
    pw->base_prio = pw->def_prio;
    pw->jump_kind = 0;
    pw->juggle_timer = pw->combo_count = 0;
    pw->act_state = 3;
    pw->react_class = 0;
    pw->push_on = 0;
    pw->dmg_mode = 0;
    pw->special_first = 0;
    if (pw->sa_gauge) pw->sa_gauge->use_signal = pw->sa_gauge->full_signal = 0;
    pw->special_air = 0;
    pw->freeze_end_call = pw->high_cancel = 0;
    pw->push_immune = 0;
}

void twRecoveryClosed(PlayerWork* v) {
    v->recover_on = v->recover_ok = 0;
    v->recover_timer = 0;
}

// The hit point of a throw: between the two players, at the thrown player's middle.
void twThrowHitPoint(PlayerWork* t, PlayerWork* v) {
    t->hit_result.hit_x = int16_t((twIpart(t->x) + twIpart(v->x)) / 2);
    t->hit_result.hit_y = int16_t(twIpart(v->y) + 40);
    t->hit_result.hit_prio = int16_t(t->prio - 8);
}

// ---- Throw events -------------------------------------------------------------------------------

void twThrowEvents(PlayerWork* pw) {
    PlayerWork* v = twVictim(pw);
    uint8_t& e = pw->frame.anim_event;
    switch (e) {
        case 2:
            e = 0;
            damage_apply_direct(pw, v);
            combo_count_hit(pw, v);
            if (gs().hit_check_hooks.count_hit) gs().hit_check_hooks.count_hit(pw);
            break;
        case 3:
            e = 4;
            damage_apply_land(v);
            twThrowHitPoint(pw, v);
            effect_02_spawn_hit_mark(pw, 0, 1, pw->facing);
            if (v->recover_len) {
                v->recover_on = 1;
                v->recover_ok = 0;
                v->recover_timer = v->recover_len;
            } else {
                twRecoveryClosed(v);
            }
            break;
        case 5:
            damage_apply_land(v);
            e = 0;
            twRecoveryClosed(v);
            break;
        case 6:
            pw->facing ^= 1;
            e = 0;
            break;
        case 7:
            e = 0;
            twRoutine(pw, pw->R_No_save);
            break;
        case 8:
            e = 0;
            twRoutine(v, pw->throw_next);
            grade_count_22(pw);
            break;
        case 9:
            grade_count_22(pw);
            e = 0;
            break;
        default:
            break;
    }
}

// ---- Throwing actions ---------------------------------------------------------------------------

void twStart(PlayerWork* pw, int16_t column) {
    throw_anim_start(pw, kTwRowThrow, column);
    pw->R_No[3] = 1;
}

// Plain throws (actions 1, 2, 3, 6, 8): the animation and its events.
void twPlain(PlayerWork* pw) {
    const int16_t action = pw->R_No[2];
    if (pw->R_No[3] == 0) {
        const int16_t add = action == 2 ? twVictim(pw)->dust_kind : 0;
        twStart(pw, int16_t(pw->anim_col + add));
    } else {
        anim_step(pw);
    }
    uint8_t& e = pw->frame.anim_event;
    if (action == 3 && e == 7 && pw->move_row_ptr) obj_vel_load(pw, pw->move_row_ptr[2]);
    if (action == 6 && e == 20) {
        combo_count_hits(pw, twVictim(pw), 14);
        e = 0;
    }
    if (action == 8 && e == 50) {
        pw->R_No[1] = 4;
        pw->R_No[2] = 23;
        pw->R_No[3] = 1;
        e = 0;
        return;
    }
    twThrowEvents(pw);
}

// The row `move_row` loads and `move_row` advances.
void twNextRow(PlayerWork* pw) {
    const int16_t n = pw->move_row;
    obj_vel_load(pw, n);
    pw->move_row = int16_t(n + 1);
}

// Jumping throw (4).
void twJumping(PlayerWork* pw) {
    uint8_t& e = pw->frame.anim_event;
    switch (pw->R_No[3]) {
        case 0:
            twStart(pw, pw->anim_col);
            obj_vel_clear(pw);
            pw->move_row = pw->move_row_ptr ? pw->move_row_ptr[2] : 0;
            break;
        case 1:
            anim_step(pw);
            if (e == 20) {
                e = 0;
                twNextRow(pw);
                pw->R_No[3] = 2;
            }
            break;
        case 2:
            obj_fall_and_land(pw, 1);
            if (e == 30) {
                e = 0;
                twNextRow(pw);
                pw->R_No[3] = 3;
            }
            break;
        case 3:
            obj_fall_and_land(pw, 4);
            break;
        default:
            anim_step(pw);
            break;
    }
    twThrowEvents(pw);
}

// Repeated jumps (5) from the row the throw animation names.
void twRepeated(PlayerWork* pw) {
    uint8_t& e = pw->frame.anim_event;
    auto addRow = [pw] {
        const int16_t n = pw->move_row;
        obj_vel_add(pw, n);
        pw->move_row = int16_t(n + 1);
    };
    switch (pw->R_No[3]) {
        case 0:
            twStart(pw, pw->anim_col);
            break;
        case 1:
            anim_step(pw);
            if (e == 1) {
                e = 0;
                pw->R_No[3] = 2;
            } else if (e == 20) {
                e = 0;
                addRow();
            } else if (e == 22) {
                e = 0;
                twNextRow(pw);
            }
            break;
        case 2:
            obj_fall_and_land(pw, 1);
            if (e == 1) {
                e = 0;
                pw->R_No[3] = 1;
            } else if (e == 20) {
                e = 0;
                addRow();
            }
            break;
        default:
            anim_step(pw);
            break;
    }
    twThrowEvents(pw);
}

// Run-and-slam (7): past 64 pixels beyond the stage's limits the thrower takes its alternate
// animation.
bool twRangeTest(PlayerWork* pw) {
    const int32_t x = twIpart(pw->x);
    const int32_t left = bg_stage_left() - 64, right = bg_stage_right() + 64;
    if (x >= left && x <= right) return false;
    anim_switch_saved(pw);
    twNextRow(pw);
    pw->R_No[3] = 3;
    return true;
}

void twRunAndSlam(PlayerWork* pw) {
    uint8_t& e = pw->frame.anim_event;
    const int16_t step = pw->R_No[3];
    switch (step) {
        case 0:
            twStart(pw, pw->anim_col);
            obj_vel_clear(pw);
            pw->move_row = pw->move_row_ptr ? pw->move_row_ptr[2] : 0;
            pw->end_wait = 10;
            break;
        case 1:
            anim_step(pw);
            if (e == 30) {
                e = 0;
                twNextRow(pw);
                pw->R_No[3] = 2;
                twRangeTest(pw);
            }
            break;
        case 2:
            obj_move_facing(pw);
            obj_vel_accel(pw);
            anim_step(pw);
            twRangeTest(pw);
            break;
        case 3:
            obj_fall_and_land(pw, 6);
            if (pw->R_No[3] == 3 && --pw->end_wait <= 0) pw->R_No[3] = 4;
            break;
        case 4:
            obj_fall_and_land(pw, 6);
            if (pw->R_No[3] == 4 && twOpp(pw).edge_touch) {
                anim_next(pw);
                pw->R_No[3] = 5;
            }
            break;
        case 5:
            obj_fall_and_land(pw, 6);
            break;
        default:
            anim_step(pw);
            break;
    }
    // Its events count only while it holds still or lands.
    if (step == 1 || step == 2 || step == 4 || pw->R_No[3] == 6) twThrowEvents(pw);
}

void twThrowAction(PlayerWork* pw) {
    switch (pw->R_No[2]) {
        case 1:
        case 2:
        case 3:
        case 6:
        case 8:
            twPlain(pw);
            break;
        case 4:
            twJumping(pw);
            break;
        case 5:
            twRepeated(pw);
            break;
        case 7:
            twRunAndSlam(pw);
            break;
        default:
            break;  // 0 and actions outside the table: nothing
    }
}

// ---- Being thrown -------------------------------------------------------------------------------

void twRelease(PlayerWork* pw, PlayerWork* t) {
    if (pw->anim_row == kTwRowHeld && pw->anim_col == 60) {
        if (pw->ko)
            anim_resume_saved_b(pw);
        else
            anim_next(pw);
        pw->R_No_save[0] = 1;
        pw->R_No_save[1] = 12;
        pw->R_No_save[2] = 1;
    } else if (pw->ko) {
        anim_resume_saved_b(pw);
    } else {
        anim_next(pw);
    }
    twRoutine(pw, pw->R_No_save);
    pw->react_col = pw->anim_col;
    if (pw->y < 0) pw->y = 0;
    damage_release_setup(pw);
    react_row_set(pw, t->attack.attack_data[0]);
    if (!pw->recover_ok) {
        pw->recover_timer = pw->recover_len;
        pw->recover_on = 0;
    }
}

void twThrownEvents(PlayerWork* pw, PlayerWork* t) {
    uint8_t& e = pw->frame.anim_event;
    switch (e) {
        case 2:
            pw->shake_count = pw->shake_next;
            pw->shake_next = 0;
            e = 0;
            break;
        case 3:
            effect_spawn(0x6b, pw, 0);
            e = 0;
            break;
        case 9:
            twRelease(pw, t);
            break;
        default:
            break;
    }
}

// Held (1) and leading (2): the thrown player follows the thrower's hold rows, or leads it.
void twHeld(PlayerWork* pw, bool leading) {
    PlayerWork* t = twThrower(pw);
    if (pw->R_No[3] == 0) {
        pw->R_No[3] = 1;
        anim_set(pw, kTwRowHeld, t->throw_next[1]);
        t->push_mode = leading ? 1 : 0;
        pw->press_sum = 0;
        return;
    }
    if (thrown_release_check(pw, t)) return;
    if (const HoldPos* h = hold_pos_of(t)) {
        if (h->frame != pw->held_frame) {
            anim_jump_to_frame(pw, h->frame);
            pw->held_frame = h->frame;
        } else {
            anim_step(pw);
        }
        pw->facing = uint8_t((h->facing ^ t->facing) & 1);
        const int32_t dx = int32_t(h->x) << 16, dy = int32_t(h->y) << 16;
        if (leading) {
            t->x = t->facing ? pw->x + dx : pw->x - dx;
            t->y = pw->y - dy;
        } else {
            pw->x = t->facing ? t->x - dx : t->x + dx;
            pw->y = t->y + dy;
        }
        pw->base_prio = int16_t(t->base_prio + (h->prio_flag == 2 ? -1 : 1));
    }
    twThrownEvents(pw, t);
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------------

const HoldPos* hold_pos_of(const PlayerWork* thrower) {
    const uint16_t n = thrower->frame.frame_spare;
    if (n == 0) return nullptr;
    const uint8_t* row = anim_table_row(thrower->tables[kTwHoldSlot], uint32_t(n) * sizeof(HoldPos),
                                        sizeof(HoldPos));
    return reinterpret_cast<const HoldPos*>(row);
}

int32_t throw_start(PlayerWork* pw) {
    if (gs().round_decided || (pw->rules_b & 0x100)) return 0;
    pw->tried_moves = uint16_t(pw->tried_moves | kTwTriedThrow);
    const CmdWork* cw = pw->cmd_work;
    if (!cw || !cw->pair_press[0]) return 0;
    const uint16_t lever = cw->sw;  // 0x4 forward, 0x8 back
    const int32_t dir = (lever & 8) ? 1 : (lever & 4) ? 2 : 0;
    const int16_t* row;
    if (pw->anim_hdr_a >= 14 && pw->anim_hdr_a <= 30) {
        const int32_t c = pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0;
        if (!(char_throw_flags[c] & 0x10) || twIpart(pw->y) < 24) return 0;
        row = air_throw_table[dir];
    } else {
        if (lever & 3) return 0;
        row = ground_throw_table[dir];
    }
    anim_save_pos(pw);
    pw->move_row_ptr = row;
    attack_start_from_ptr(pw);
    pw->special_cancel = 0;
    pw->chain_pending = 0;
    pw->attack.atk_landed = 0;
    pw->atk_armed = 0;
    pw->hit_result.hit_result_code = 0;
    pw->frame.cancel_bits = 0;
    return 1;
}

void throw_anim_start(PlayerWork* pw, int16_t row, int16_t column) {
    anim_set(pw, row, column);
    pw->special_lock = uint8_t(uint16_t(pw->throw_next[0]) >> 8);
    pw->throw_next[0] = int16_t(pw->throw_next[0] & 0xff);
}

void throw_category(PlayerWork* pw) {
    twResetCommon(pw);
    if (pw->stun) pw->stun->dizzy = 0;
    pw->pushing = 1;
    pw->push_pass = 0;
    pw->collide = 1;
    pw->hold = 0;
    pw->recover_timer = 0;
    pw->recover_on = pw->recover_ok = 0;
    pw->special_lock_on = pw->throw_escaped = 0;
    PlayerWork& opp = twOpp(pw);
    attack_bonus_refund(pw, &opp);
    twThrowAction(pw);
    throw_clash_check(pw, player_of(pw->target2));
    if (opp.R_No[2] != 3 && pw->frame_flip2)
        pw->base_prio = int16_t(opp.def_prio + (pw->frame_flip2 == 1 ? 1 : -3));
}

void throw_clash_check(PlayerWork* pw, PlayerWork* opponent) {
    if (!opponent || (!opponent->special_lock_on && opponent->throw_escaped)) return;
    if (!pw->special_lock || pw->R_No[1] != 2) return;
    if (!throw_buttons_ready(opponent)) return;
    pw->R_No[1] = 0;
    pw->R_No[2] = twIpart(pw->y) < 9 ? 48 : 50;
    pw->R_No[3] = 0;
    pw->hitstop = pw->hitstop_next = 0;
    opponent->R_No[1] = 0;
    opponent->R_No[2] = twIpart(opponent->y) < 9 ? 47 : 49;
    opponent->R_No[3] = 0;
    opponent->hitstop = 1;
    opponent->hitstop_next = 0;
}

void thrown_category(PlayerWork* pw) {
    twResetCommon(pw);
    pw->pushing = 0;
    pw->push_pass = 1;
    pw->collide = 0;
    if (pw->R_No[3] != 0) pw->hold = 0;
    if (pw->R_No[3] == 0) {
        const PlayerWork* t = twThrower(pw);
        pw->recover_len = pw->recover_timer = t->throw_next[0];
        pw->recover_on = 0;
        pw->held_frame = 1;
        action_scratch_clear(pw->number & 1);
    }
    switch (pw->R_No[2]) {
        case 1:
            twHeld(pw, false);
            break;
        case 2:
            twHeld(pw, true);
            break;
        default:
            break;  // 0, 3 and actions outside the table: nothing
    }
}

int32_t thrown_release_check(PlayerWork* pw, PlayerWork* thrower) {
    if (thrower->pushing) return 0;
    pw->R_No[1] = 1;
    pw->R_No[2] = 88;
    pw->R_No[3] = 0;
    pw->hitstop = pw->hitstop_next = 0;
    pw->dy_next = (pw->frame_flip & 2) ? int16_t(-sprite_height(pw->frame.sprite)) : 0;
    return 1;
}

void throws_link() {
    gs().fighter_hooks.category[2] = throw_category;
    gs().fighter_hooks.category[3] = thrown_category;
    if (!gs().fighter_hooks.category[4])
        gs().fighter_hooks.category[4] = attack_category;  // the attempts
    gs().decision_fn[size_t(Decide::Throw)] = [](PlayerWork& pw, int) {
        return int(throw_start(&pw));
    };
}
