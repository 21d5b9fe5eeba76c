// The primitives that move the step byte, switch tactics, wait, walk and guard.
#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/runtime/random_stream.h"

namespace {

uint8_t& stepT(CpuWork& c) {
    return c.cpu_step[0];
}
uint8_t& stepS1(CpuWork& c) {
    return c.cpu_step[1];
}

void slotsReset(PlayerWork* pw) {
    cmd_slots_reset_01(pw->number & 1);
}

// The guard lever: away, with down when guard has bit 1; none for guard 0.
uint16_t guardLever(PlayerWork* pw, uint16_t guard) {
    return guard ? uint16_t(cpu_lever(pw, 1) | (guard & 2)) : 0;
}

// The command definition of `command` (low byte) in the side's list; null past the list.
const uint16_t* ownCommand(PlayerWork* pw, uint16_t command) {
    const int n = command & 0xff;
    if (n >= kCmdListSize) return nullptr;
    const uint16_t* const* list = cmd_list_of(pw->number & 1);
    return list ? list[n] : nullptr;
}

// The charge test: the first step's lever held for its frames + 2.
bool chargeHeld(const CpuWork& c, const uint16_t* def) {
    if (!def) return false;
    const uint16_t lever = def[12 + 3] & 15;
    const int frames = def[12 + 1];
    const int held = lever == 2 ? c.hold_frames[0] : lever == 4 ? c.hold_frames[1]
                     : lever == 8 ? c.hold_frames[2]
                                  : -1;
    return held >= 0 && held >= frames + 2;
}

}  // namespace

// --- Step control ---

void cpu_step_next_rerun(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.rerun = 1;
    ++stepT(c);
}

void cpu_output_word(PlayerWork* pw, uint16_t word) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_sw = word;
    ++stepT(c);
}

void cpu_clear_lever_next(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    ++stepT(c);
    c.rerun = 1;
    c.keep_sw = 0;
}

void cpu_step_rerun(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.rerun = 1;
    ++stepT(c);
    c.no_reaction = 1;
    c.cpu_sw = c.keep_sw;
}

void cpu_set_lever_next(PlayerWork* pw, int16_t dir, uint16_t bits) {
    CpuWork& c = cpu_view::work(pw);
    ++stepT(c);
    c.rerun = 1;
    c.keep_sw = uint16_t(cpu_lever(pw, dir) | bits);
    c.cpu_sw = c.keep_sw;
}

// --- Switching ---

void cpu_switch_unless_stage_mode1(PlayerWork* pw, int16_t state, int16_t tac) {
    cpu_view::work(pw).rerun = 1;
    if (gs().stage_mode == 1)
        cpu_step_advance_short(pw);
    else
        cpu_switch_tactic(pw, state, tac);
}

void cpu_switch_if_stage_mode1(PlayerWork* pw, int16_t state, int16_t tac) {
    cpu_view::work(pw).rerun = 1;
    if (gs().stage_mode == 1)
        cpu_switch_tactic(pw, state, tac);
    else
        cpu_step_advance_short(pw);
}

void cpu_switch_by_distance(PlayerWork* pw, int16_t state, int16_t t0, int16_t t1, int16_t t2,
                            int16_t t3) {
    CpuWork& c = cpu_view::work(pw);
    const int16_t t[4] = {t0, t1, t2, t3};
    c.cpu_state[0] = uint8_t(state);
    cpu_keep(pw);
    c.rerun = 1;
    cpu_switch_tactic(pw, state, t[c.dist_class & 3]);
}

void cpu_switch_random(PlayerWork* pw, int16_t state, int16_t t0, int16_t t1, int16_t t2,
                       int16_t t3, int16_t row) {
    CpuWork& c = cpu_view::work(pw);
    const int16_t t[4] = {t0, t1, t2, t3};
    const int r = row >= 0 && row < 6 ? row : 0;
    const int k = cpu_switch_random_table[r][cpu_random_64() & 15];
    cpu_keep(pw);
    if (t[k] != 255) {
        c.rerun = 1;
        cpu_switch_tactic(pw, state, t[k]);
        return;
    }
    if (cpu_counter_trigger(pw)) return;
    stepT(c) = 255;
    c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
}

void cpu_switch_if_cornered(PlayerWork* pw, int16_t dist, int16_t state, int16_t tac) {
    const int x = cpu_view::pos_x(pw);
    const bool cornered =
        cpu_view::opp_on_right(pw) ? x - dist < gs().edge_left : gs().edge_right < x + dist;
    if (cornered)
        cpu_switch_tactic(pw, state, tac);
    else
        ++stepT(cpu_view::work(pw));
    cpu_keep(pw);
}

namespace {

void switchUnlessFlag(PlayerWork* pw, bool flag, int16_t state, int16_t tac) {
    CpuWork& c = cpu_view::work(pw);
    if (flag) {
        ++stepT(c);
    } else {
        c.cpu_state[0] = uint8_t(state);
        c.rerun = 1;
        cpu_switch_tactic(pw, state, tac);
    }
    cpu_keep(pw);
}

}  // namespace

void cpu_switch_unless_gauge_a(PlayerWork* pw, int16_t state, int16_t tac) {
    switchUnlessFlag(pw, pw->sa_gauge && pw->sa_gauge->ready_flag, state, tac);
}

void cpu_switch_unless_gauge_b(PlayerWork* pw, int16_t state, int16_t tac) {
    switchUnlessFlag(pw, pw->sa_gauge && pw->sa_gauge->ex_flag, state, tac);
}

void cpu_switch_unless_status40(PlayerWork* pw, int16_t state, int16_t tac) {
    cpu_view::work(pw).rerun = 1;
    // Bit 0x40 of the status bits: a super-art start was tried in the fighter's last frame.
    switchUnlessFlag(pw, (cpu_view::status_flags(pw) & 0x40) != 0, state, tac);
}

void cpu_switch_unless_charged(PlayerWork* pw, uint16_t command, int16_t state, int16_t tac) {
    CpuWork& c = cpu_view::work(pw);
    cpu_keep(pw);
    c.cpu_cmd_def = ownCommand(pw, command);
    if (!chargeHeld(c, c.cpu_cmd_def))
        cpu_switch_tactic(pw, state, tac);
    else
        ++stepT(c);
}

void cpu_super_art_by_gauge(PlayerWork* pw, int16_t t0, int16_t t1, int16_t t2, uint16_t dcond) {
    CpuWork& c = cpu_view::work(pw);
    if (!c.counter_armed && cpu_reaction_check(pw)) return;
    cpu_keep(pw);
    const SaGauge* g = pw->sa_gauge;
    int16_t t[3] = {t0, t1, t2};
    // An art number outside the three arts has no tactic: the next step, as for a - entry.
    if (!g || g->art_no < 0 || g->art_no > 2) {
        ++stepT(c);
        return;
    }
    const int a = g->art_no;
    if (t[a] == -1 || pw->gauge_block || (!g->full_flag && !g->ready_flag)) {
        ++stepT(c);
        return;
    }
    c.rerun = 1;
    // The art is kept only while the distance is in range: a plain bound is "at most", bit 15
    // "at least".
    auto outOfRange = [&](int art) {
        if (a != art) return false;
        return (dcond & 0x8000) ? c.distance < int(dcond & 0x7fff) : c.distance > int(dcond);
    };
    switch (pw->char_id) {
        case 1:
        case 11:
            if (outOfRange(1)) return void(++stepT(c));
            break;
        case 5:
            if (cpu_view::height(cpu_view::opponent(pw)) >= 16 || outOfRange(1)) return void(++stepT(c));
            break;
        case 6:
            if (outOfRange(0)) return void(++stepT(c));
            break;
        case 2:
            if (outOfRange(1)) return void(++stepT(c));
            if (a == 2) {
                c.pending_tactic = int16_t(dcond);
                c.cancel_flags = uint8_t(t2);
                t[2] = 55;
            }
            break;
        case 8:
            if (!(a == 2 && pw->vitality <= 160 / 2)) return void(++stepT(c));
            break;
        case 9:
            if (a == 1) t[1] = dcond ? int16_t(dcond) : int16_t(100 + cpu_gauge_random_table[cpu_random_64() & 15]);
            break;
        case 14:
            if (outOfRange(1) || outOfRange(2)) return void(++stepT(c));
            break;
        default: break;
    }
    cpu_switch_tactic(pw, 2, t[a]);
}

void cpu_restart_family_a(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.rerun = 1;
    c.cpu_state[0] = 2;
    c.tactic_no = c.pending_tactic ? c.pending_tactic
                                   : int16_t(cpu_restart_a_table[c.dist_class & 3][cpu_random_64() & 15]);
    c.cpu_step[0] = c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
}

// --- Waiting ---

void cpu_wait_by_distance(PlayerWork* pw, int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
    CpuWork& c = cpu_view::work(pw);
    if (stepS1(c) == 0) {
        const int16_t w[4] = {w0, w1, w2, w3};
        stepS1(c) = 1;
        c.timer = w[c.dist_class & 3];
        return;
    }
    if (c.timer-- == 1) cpu_step_advance_mid(pw);
}

void cpu_wait(PlayerWork* pw, int16_t frames) {
    CpuWork& c = cpu_view::work(pw);
    cpu_keep(pw);
    if (stepS1(c) == 0) {
        stepS1(c) = 1;
        if (frames)
            c.timer = frames;
        else
            c.timer = cpu_wait_short_table[cpu_level_row(pw, 4, 4, 0, 3, 2)][cpu_random_64() & 7];
        return;
    }
    if (--c.timer <= 0) cpu_step_advance_mid(pw);
}

void cpu_wait_kept(PlayerWork* pw, int16_t frames) {
    CpuWork& c = cpu_view::work(pw);
    c.counter_armed = 0;
    cpu_keep(pw);
    if (cpu_reaction_check(pw)) return;
    if (stepS1(c) == 0) {
        stepS1(c) = 1;
        if (frames)
            c.timer = frames;
        else
            c.timer = cpu_wait_long_table[cpu_level_row(pw, 8, 8, 0, 7, 2)][cpu_random_128() & 31];
        if (c.keep_sw & 0x2) c.timer = int16_t(c.timer + 50);
        return;
    }
    if (--c.timer <= 0) {
        cpu_step_advance_short(pw);
        c.carry_keep = 1;
    }
}

void cpu_wait_opponent_low(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (cpu_counter_trigger(pw)) return;
    if (stepS1(c) == 0) {
        slotsReset(pw);
        stepS1(c) = 1;
        return;
    }
    if (cpu_view::height(cpu_view::opponent(pw)) > 24) return;
    ++stepT(c);
    c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
    c.counter_armed = 0;
    c.reaction_raised_b = 0;
}

// --- Walking ---

void cpu_walk(PlayerWork* pw, int16_t dist, int16_t mode) {
    CpuWork& c = cpu_view::work(pw);
    if (stepS1(c) == 0) {
        stepS1(c) = 1;
        slotsReset(pw);
        c.timer = 120;
    }
    if (!c.opp_special) {
        const uint8_t carry = c.tactic_carry;
        if (cpu_reaction_check(pw)) return;
        c.tactic_carry = carry;
    }
    if (--c.timer <= 0) {
        cpu_tactic_end(pw);
        return;
    }
    const bool done = mode == 3 ? c.distance >= dist || cpu_view::stage_edge(pw)
                                : c.distance <= dist || cpu_view::push_contact(pw);
    if (done) {
        c.rerun = 1;
        cpu_step_advance_mid(pw);
        return;
    }
    cpu_toward_lever(pw);
    if (mode == 3) c.cpu_sw ^= 0xc;
}

void cpu_walk_frames(PlayerWork* pw, int16_t dir, int16_t frames, uint16_t) {
    CpuWork& c = cpu_view::work(pw);
    if (stepS1(c) == 0) {
        stepS1(c) = 1;
        slotsReset(pw);
        c.timer = frames;
        c.count = pw->facing;
        c.hold_sw = cpu_lever(pw, dir);
    }
    if (!c.opp_special && cpu_reaction_check(pw)) return;
    if (--c.timer <= 0) {
        cpu_step_advance_mid(pw);
        return;
    }
    if (pw->facing != c.count || cpu_view::stage_edge(pw) || cpu_view::push_contact(pw)) {
        cpu_tactic_end(pw);
        return;
    }
    c.cpu_sw = c.hold_sw;
}

// --- Guarding and holding ---

void cpu_hold_while_attacked(PlayerWork* pw, uint16_t word, int16_t dir) {
    CpuWork& c = cpu_view::work(pw);
    if (stepS1(c) == 0) {
        stepS1(c) = 1;
        slotsReset(pw);
        c.timer = 10;
        c.hold_sw = word;
        if (dir != -1) c.hold_sw |= cpu_lever(pw, dir);
        c.cpu_sw = c.hold_sw;
        return;
    }
    c.cpu_sw = c.hold_sw;
    if (--c.timer <= 0) {
        c.timer = 1;
        if (!c.opp_attack) cpu_step_advance_mid(pw);
    }
}

void cpu_hold_while_opponent_airborne(PlayerWork* pw, uint16_t guard) {
    CpuWork& c = cpu_view::work(pw);
    if (stepS1(c) == 0) {
        stepS1(c) = 1;
        slotsReset(pw);
        c.hold_sw = guardLever(pw, guard);
    }
    c.cpu_sw = c.hold_sw;
    if (cpu_opp_airborne(pw) && !c.opp_special) return;
    cpu_step_advance_short(pw);
}

void cpu_guard(PlayerWork* pw, uint16_t guard, int16_t strict) {
    CpuWork& c = cpu_view::work(pw);
    if (stepS1(c) == 0) {
        stepS1(c) = 1;
        slotsReset(pw);
        c.keep_sw = guardLever(pw, guard);
    }
    c.cpu_sw = c.keep_sw;
    const PlayerWork* opp = cpu_view::opponent(pw);
    if (cpu_view::action_class(opp) == 1 && cpu_view::action_byte(opp) == 24) return;
    if (!c.opp_special || (strict == 0 && cpu_view::attack_phase(opp) == 11)) {
        cpu_step_advance_short(pw);
        c.rerun = 1;
        c.counter_armed = 1;
    }
}

void cpu_guard_until_clear(PlayerWork* pw, uint16_t guard, int16_t by_flag) {
    CpuWork& c = cpu_view::work(pw);
    if (stepS1(c) == 0) {
        stepS1(c) = 1;
        slotsReset(pw);
        c.keep_sw = guardLever(pw, guard);
        if (guard) c.guard_mark = 1;
    }
    c.cpu_sw = c.keep_sw;
    if (cpu_view::action_class(pw) == 1) return;
    if (by_flag ? c.opp_attack != 0 : cpu_view::action_class(cpu_view::opponent(pw)) == 4) return;
    cpu_step_advance_short(pw);
    c.guard_mark = 0;
    if (!by_flag) c.counter_armed = 0;
}

// --- Leaving for other states ---

void cpu_projectile_state_if_near(PlayerWork* pw, int16_t code) {
    CpuWork& c = cpu_view::work(pw);
    PlayerWork* opp = cpu_view::opponent(pw);
    if (!c.opp_attack || 8 * cpu_view::move_range(opp) + c.reach_extra < c.distance) {
        cpu_tactic_end(pw);
        return;
    }
    cpu_enter_answer(pw, opp, code);
    c.cpu_sw |= c.crouch_sw;
}

// --- Backing off: walk away, or jump away (toward when the back is near the stage limit) ---

void cpu_back_off(PlayerWork* pw, int16_t dist, int16_t kind) {
    CpuWork& c = cpu_view::work(pw);
    uint8_t& s3 = c.cpu_step[3];
    if (s3 == 0) {
        auto jumpChoice = [&] {
            const int x = cpu_view::pos_x(pw);
            const int room = cpu_view::opp_on_right(pw) ? x - gs().edge_left : gs().edge_right - x;
            s3 = room >= kCpuBackJumpRoom ? 2 : 1;
        };
        if (kind == 0) {
            if (cpu_random_64() < 4)
                jumpChoice();
            else
                s3 = 4;
        } else if (kind == 1) {
            jumpChoice();
        } else {
            s3 = uint8_t(kind + 1);
        }
    }
    if (s3 == 1 || s3 == 2)
        cpu_jump(pw, int16_t(s3 - 1));
    else if (s3 == 3 || s3 == 4)
        cpu_walk(pw, dist, int16_t(s3 - 1));
}
