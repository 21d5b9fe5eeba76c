// Controller states 10-15, in which no tactic runs: the fighter's own jump (10) and committed
// movement (11), an opponent attack or effect met with a timed tap, a duck, a jump or a guard
// (12), button bursts while hit or held (13) and while the own attack holds the opponent (15),
// and the wait while the opponent is airborne (14).
#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/runtime/random_stream.h"

namespace {

// Lever bits that cpu_mash_buttons ORs in alternately, so successive presses differ even when the
// button word stays the same.
constexpr uint16_t kEsMashLever[2] = {0x8, 0x4};
// Lies outside the codes -1 to 3 that cpu_projectile_decide also returns, so the switch in state
// 12 can tell waiting from a decision.
constexpr int kEsStay = 100;  // the projectile decision keeps waiting

// The fighter's quick-recovery window: opened when it lands from a fall while its recovery timer
// runs, closed when the timer runs out (or the recovery tap is made). The tap is a short down.
uint8_t esAirByte(const PlayerWork* pw) {
    return pw->recover_on;
}
// The side's stun record's dizzy byte: set by the blow that fills the stun, cleared when the
// dizzy reaction begins, whose buttons and lever the fighter then mashes to shake it off.
uint8_t esAirEscape(const PlayerWork* pw) {
    return pw->stun ? pw->stun->dizzy : 0;
}

// Used in both directions by state 12: the projectile decision waits until the fighter is in one
// of these actions, while sub-state 2 waits until it has left them.
bool esStanceAction(int16_t a) {
    return (a >= 31 && a <= 35) || a == 53 || a == 54 || a == 61 || a == 62 ||
           (a >= 70 && a <= 78) || (a >= 83 && a <= 88);
}

// Clears both step counters but leaves cpu_state[0], timer and count alone. A caller that wants to
// start at step 1 must therefore set cpu_state[2] after this call, and a timer set before it
// survives.
void esSub(CpuWork& c, uint8_t sub) {
    c.cpu_state[1] = sub;
    c.cpu_state[2] = c.cpu_state[3] = 0;
}

// Guard 2: hit or held, to state 13.
bool esStruck(PlayerWork* pw) {
    if (pw->R_No[1] != 3) return false;
    CpuWork& c = cpu_view::work(pw);
    c.cpu_state[0] = 13;
    esSub(c, 0);
    cpu_state_clear_flags(pw);
    return true;
}

// A level row without the attract demo's rule: the raw row (plus bonus), the stage row in stage
// mode 2, adjusted by (count, base).
int esRowNoDemo(int raw, int count, int base, int stage) {
    if (gs().stage_mode == 2) raw = stage;
    const int row = cpu_level_adjust(raw, count, base);
    // The adjusted row is also published in the game state, as a byte, so calling this has an
    // effect beyond the return value.
    gs().level_row = uint8_t(row);
    return row;
}

// Bit 0x2 is down. cpu_lever gives toward the opponent for 0 and away for 1.
uint16_t esDownOrToward(PlayerWork* pw) {
    const uint8_t a = cpu_view::opponent(pw)->anim_hdr_a;
    return a == 0x20 || a == 0x21 ? 0x2 : cpu_lever(pw, 0);
}

// An active effect 13 (the tracked or target record, still the one taken).
bool esEffect13(const ObjWork* o) {
    return o && o->active && o->number == 13;
}

// Sub-state 1 of state 10 (and 0 of state 11): wait the jump out, guarding.
void esWaitJump(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    cpu_answer_lever(pw, cpu_view::opponent(pw));
    // In state 10, sub-state 9 is the mash of esAirMash. State 11 has no case 9, so there its
    // default branch ends the state on the next call.
    if (pw->R_No[2] == 25) {
        esSub(c, 9);
        return;
    }
    // Runs after cpu_answer_lever so that the recovery tap replaces the guard lever for this
    // frame.
    if (c.answer_flag && esAirByte(pw)) c.cpu_sw = 0x2;
    if (pw->R_No[1] != 1) cpu_end_with_reaction(pw);
}

// Takes two calls. The first sorts out the dizzy and plain-movement cases and rolls answer_flag;
// the second picks a sub-state from the table. Away and down are held meanwhile, unless the answer
// lever replaces them.
void esAirDecide(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_sw = uint16_t(cpu_lever(pw, 1) | 0x2);
    if (c.cpu_state[2] == 0) {
        if (esAirEscape(pw)) {
            esSub(c, 9);
        } else if (cpu_movement_kind(pw->R_No[2]) == 0) {
            esSub(c, 1);
        } else {
            c.cpu_state[2] = 1;
            const int row = cpu_level_row(pw, 8, 8, 0, 7, 0);
            if (cpu_random_128() < cpu_air_flag_table(cpu_view::table_char(pw), row)) c.answer_flag = 1;
        }
        return;
    }
    // With R_No[3] at 0 nothing is chosen yet: going back to step 0 repeats the checks, and the
    // answer_flag roll, on the next call.
    if (pw->R_No[3] == 0) {
        c.cpu_state[2] = 0;
        return;
    }
    const int row4 = cpu_level_row(pw, 4, 4, 0, 3, 0);
    const uint8_t v = cpu_air_substate_table(cpu_view::own_char(pw), row4, cpu_random_128());
    // 255 means no air action: the fighter answers with the lever this frame and stays in
    // sub-state 0, so the whole decision runs again.
    if (v == 255) {
        esSub(c, 0);
        const int row = cpu_level_row(pw, 10, 11, 1, 10, 0, true);
        c.answer_code = cpu_answer_table(cpu_view::table_char(pw), row, cpu_random_64());
        cpu_answer_lever(pw, cpu_view::opponent(pw));
        return;
    }
    // The table counts from 0 and the sub-states from 1. A value of 4 leads to sub-state 5 (air
    // special), and 5 to 7 lead to 6 to 8, which esAirAnswer turns into answer codes 0 to 2.
    esSub(c, uint8_t(v + 1));
}

// Performs command 46 in three steps: wait for attack phase 9, feed the input, then wait for the
// attack to finish. Whenever R_No[3] is 0 it falls back to the decision in sub-state 0.
void esAirCommand46(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (pw->R_No[3] == 0) {
        esSub(c, 0);
        return;
    }
    switch (c.cpu_state[2]) {
        case 0:
            if (pw->R_No[1] != 1) {
                cpu_end_with_reaction(pw);
                return;
            }
            if (cpu_view::attack_phase(pw) != 9) return;
            c.cpu_state[2] = 1;
            // cpu_step[1] is the progress counter of cpu_air_command; at 0 the next call loads the
            // command afresh instead of resuming an earlier one.
            c.cpu_step[1] = 0;
            return;
        case 1:
            if (cpu_air_command(pw, cpu_view::own_char(pw), 46, 8)) c.cpu_state[2] = 2;
            return;
        default:
            if (!cpu_view::attack_running(pw)) cpu_end_with_reaction(pw);
            return;
    }
}

// Like esAirCommand46, but it waits for phase 12 and draws the command from a table. The choice is
// kept in cpu_step[0] and cpu_step[7], because cpu_air_command needs the same values on every
// later call.
void esAirSpecial(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (pw->R_No[3] == 0) {
        esSub(c, 0);
        return;
    }
    if (pw->R_No[2] == 25) {
        esSub(c, 9);
        return;
    }
    c.cpu_sw = uint16_t(cpu_lever(pw, 1) | 0x2);
    const int ch = cpu_view::own_char(pw);
    switch (c.cpu_state[2]) {
        case 0: {
            if (pw->R_No[1] != 1) {
                cpu_end_with_reaction(pw);
                return;
            }
            if (cpu_view::attack_phase(pw) != 12) return;
            c.cpu_state[2] = 1;
            c.cpu_step[1] = 0;
            const int row4 = cpu_level_row(pw, 4, 4, 0, 3, 0);
            int k = cpu_random_128() & 3;
            uint8_t cmd = cpu_air_special_command(ch, row4, k);
            uint8_t kind = cpu_air_special_kind(ch, row4, k);
            // 255 marks an empty slot. Slot 0 stands in for it, with kind 8 rather than the kind
            // listed in the table.
            if (cmd == 255) {
                k = 0;
                cmd = cpu_air_special_command(ch, row4, 0);
                kind = 8;
            }
            const int16_t art = cpu_air_art_command(ch, cpu_view::gauge_art(pw) % 3);
            // An available art replaces only the command; the kind drawn above still applies to
            // it.
            if (cpu_view::gauge_flag_b(pw) && art != -1) cmd = uint8_t(art);
            c.cpu_step[0] = cmd;
            c.cpu_step[7] = kind;
            return;
        }
        case 1:
            if (cpu_air_command(pw, ch, c.cpu_step[0], c.cpu_step[7])) c.cpu_state[2] = 2;
            return;
        default:
            // The same call now has another meaning: the input is done, so a 1 here says the
            // fighter is back to neutral with no active attack.
            if (cpu_air_command(pw, ch, c.cpu_step[0], c.cpu_step[7]) == 1) cpu_end_with_reaction(pw);
            return;
    }
}

void esAirAnswer(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (c.cpu_state[2] == 0) {
        if (pw->R_No[1] != 1) {
            cpu_end_with_reaction(pw);
            return;
        }
        c.cpu_state[2] = 1;
        // Sub-states 6, 7 and 8 become answer codes 0, 1 and 2. The lever itself first moves on
        // the next call.
        c.answer_code = int16_t(c.cpu_state[1] - 6);
        return;
    }
    cpu_answer_lever(pw, cpu_view::opponent(pw));
    const bool busy = cpu_view::attack_phase(pw) != 0x40 && pw->R_No[1] != 0;
    // Both conditions must clear: the answer is held on while the opponent's attack is still
    // flagged, even if the fighter is already free.
    if (!busy && !c.opp_attack) cpu_end_with_reaction(pw);
}

void esAirMash(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (pw->R_No[1] != 1) {
        cpu_end_with_reaction(pw);
        return;
    }
    if (c.cpu_state[2] == 0) {
        // Mashing starts only in action 25 with R_No[3] set. The timer of 1 makes the very next
        // call press, and count then spaces the following presses.
        if (pw->R_No[2] != 25 || pw->R_No[3] == 0) return;
        c.cpu_state[2] = 1;
        c.timer = 1;
        c.count = cpu_air_mash_table(cpu_level_row(pw, 8, 8, 0, 7, 0), cpu_random_64());
        return;
    }
    c.cpu_sw = cpu_mash_buttons(pw, 0);
}

// The stance reaction chance of sub-state 2: code 13.
bool esStanceChance(PlayerWork* pw) {
    const int row = cpu_level_row(pw, 8, 8, 0, 7, 0);
    // Subtracting the situation value raises the chance. With a situation of 10 and a table entry
    // of 40, a roll of 49 gives 39 and passes, while 50 gives 40 and fails.
    if (cpu_random_128() - cpu_situation(pw) >= cpu_stance_chance_table(cpu_view::table_char(pw), row))
        return false;
    CpuWork& c = cpu_view::work(pw);
    c.reaction_code = 13;
    c.reaction_raised = 1;
    return true;
}

// Answer 2 of the projectile decision: hold away (and down) in the pass state.
void esJumpOver(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_state[0] = 9;
    esSub(c, 0);
    c.timer = 10;
    c.answer_code = 0;
    // Also written by esProjectileEnd and cpu_attack_tap when they give up the projectile answer;
    // cpu_enter_projectile_state puts the count back to 0.
    c.proj_count = 0xff;
    cmd_slots_reset_01(pw->number & 1);
    const ObjWork* t = cpu_tracked_effect(pw);
    c.cpu_sw = cpu_lever(pw, 1);
    // Down is left out if the tracked effect has bit 0x10 in atk_kind; with no tracked effect it
    // is added.
    if (!(t && (t->attack.atk_kind & 0x10))) c.cpu_sw |= 0x2;
}

void esProjectileEnd(PlayerWork* pw) {
    cpu_view::work(pw).proj_count = 0xff;
    cpu_end_with_reaction(pw);
}

}  // namespace

// --- Entries ---

void cpu_enter_projectile_state(PlayerWork* pw, int16_t kind) {
    // Kind 0 meets a body attack and starts at step 0, where taps are still to be made. The other
    // kinds give their lever here and start at step 1, which only runs down the 9-call timer. The
    // kind stays in count, where cpu_projectile_decide looks for 8.
    CpuWork& c = cpu_view::work(pw);
    c.cpu_state[0] = 12;
    esSub(c, 0);
    c.timer = 9;
    c.proj_count = 0;
    if (kind == 0) {
        // The tap may itself move the controller to an answer state, so nothing after it may touch
        // the state fields.
        cpu_attack_tap(pw);
        return;
    }
    if (kind == 8) {
        cpu_projectile_lever(pw);
    } else {
        c.cpu_sw = esDownOrToward(pw);
    }
    c.cpu_state[2] = 1;
    c.count = kind;
}

void cpu_enter_move_state(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_state[0] = 11;
    c.cpu_state[2] = c.cpu_state[3] = 0;
    cpu_state_clear_flags(pw);
    const int row = cpu_level_adjust(cpu_level_row4(), 4, 0);
    // The starting sub-state is drawn at random from 16 entries in the level's row; the masks keep
    // both indices inside the table.
    c.cpu_state[1] = cpu_state11_table[row & 3][cpu_random_64() & 15];
}

void cpu_enter_holding(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_state[0] = 15;
    esSub(c, 0);
    cpu_state_clear_flags(pw);
}

// --- Helpers ---

uint16_t cpu_mash_buttons(PlayerWork* pw, uint16_t word) {
    // Presses on the call that brings timer to 0, then reloads it from count. With timer 12 and
    // count 5, the 12th call presses and then every 5th. A timer that starts at 0 goes to -1 and
    // counts away from 0, which is how cpu_state_struck switches mashing off.
    CpuWork& c = cpu_view::work(pw);
    if (--c.timer != 0) return 0;
    c.timer = c.count;
    const uint16_t w = uint16_t(word | kEsMashLever[c.mash_toggle & 1]);
    c.mash_toggle ^= 1;
    return w;
}

// Steps in cpu_step[1]: 0 loads the command, 1 feeds its input, 2 waits for attack phase 0x40 to
// press cmd_sw, and 99 marks a missing or abandoned command. During step 1 a return of 1 means the
// input is complete; afterwards it means the fighter has finished the move.
int cpu_air_command(PlayerWork* pw, int, int command, int kind) {
    CpuWork& c = cpu_view::work(pw);
    uint8_t& s1 = c.cpu_step[1];
    if (s1 == 0) {
        s1 = 1;
        cmd_slots_reset_01(pw->number & 1);
        c.cpu_cmd_def = cpu_command_def(pw, command, &c.cmd_words);
        c.cmd_pos = 12;
        if (!c.cpu_cmd_def) {  // no such command: nothing to perform
            s1 = 99;
            return 1;
        }
        cpu_mash_setup(pw, uint16_t(command));
        // Set after cpu_mash_setup, so these values replace anything that call leaves in the two
        // words.
        c.alt_sw = c.cmd_sw = 0x110;
        return 0;
    }
    if (s1 == 1) {
        // The position is checked before the definition is read, and three further words must
        // follow it. At the starting position 12 that takes a definition of at least 16 words.
        const bool charge = c.cmd_pos >= 0 && c.cmd_pos + 3 < c.cmd_words &&
                            c.cpu_cmd_def[c.cmd_pos] == 2;
        if (charge) {
            if (cpu_charge_input(pw, kind & 0xf)) ++s1;
        } else if (cpu_command_input(pw, kind & 0xf, uint16_t(command), 0xffff) == -1) {
            s1 = 99;
        }
        // s1 refers to cpu_step[1] itself, so a step advanced during the input call counts here at
        // once. An abandoned input (99) returns 0, and later calls go straight to the finish test
        // below.
        return s1 == 2 ? 1 : 0;
    }
    if (s1 == 2 && cpu_view::attack_phase(pw) == 0x40) {
        c.cpu_sw = c.cmd_sw;
        ++s1;
    }
    if (c.cpu_cmd_def) cpu_mash_step(pw);
    return pw->R_No[1] == 0 && cpu_view::attack_active(pw) == 0 ? 1 : 0;
}

// Returns 1 only when a new tap was made. Without a fresh opponent attack it does nothing; if the
// tap would repeat the last word, it hands over to the ordinary answer instead.
int cpu_attack_tap(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    PlayerWork* opp = cpu_view::opponent(pw);
    if (!opp->attack.attack_new) return 0;
    c.cpu_sw = esDownOrToward(pw);
    if (c.cpu_sw == c.sw_history[0]) {  // the same word as last frame: no new tap
        cpu_enter_answer(pw, opp, 0);
        c.proj_count = 0xff;
        return 0;
    }
    ++c.proj_count;
    return 1;
}

int cpu_projectile_lever(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_sw = 0;
    const ObjWork* t = cpu_tracked_effect(pw);
    if (!esEffect13(t) || !(t->attack.atk_kind & 0x03)) return 0;
    // Bit 0x02 takes precedence: an atk_kind of 0x03 is met toward the opponent, and 0x01 alone
    // with down. If neither bit is set the function has already returned 0 with the lever cleared.
    c.cpu_sw = (t->attack.atk_kind & 0x02) ? cpu_lever(pw, 0) : 0x2;
    return 1;
}

// Result codes: -1 gives up, 0 goes to the stance reaction, 1 taps after a fixed wait, 2 jumps
// away, 3 taps after a measured wait, and kEsStay asks again next frame.
int cpu_projectile_decide(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (!esStanceAction(pw->R_No[2])) return kEsStay;
    ++c.proj_count;
    if (c.count != 8) return kEsStay;
    ObjWork* o = c.target_obj;
    if (o && !(o->active && o == c.tracked_obj && o->number == c.tracked_no &&
               o->owner == c.tracked_owner))
        o = nullptr;  // freed or reused since it was chosen
    int f = 0;
    bool tracked = false;
    bool skip_to_roll = false;
    bool had13 = false;
    if (esEffect13(o)) {
        // An effect with vitality above 255 bypasses the search, so no measured f exists and a
        // successful roll returns 1 with its fixed wait.
        if (o->vitality > 255)
            skip_to_roll = true;
        else
            had13 = true;
    }
    if (!skip_to_roll) {
        f = cpu_find_projectile(pw);
        // Nothing found: if a valid effect 13 was the target, the stance reaction still gets its
        // chance; otherwise the state ends.
        if (f == 0) return had13 ? 0 : -1;
        if (f > 16) return kEsStay;
        c.target_obj = c.tracked_obj;
        tracked = true;
    }
    const int r = cpu_random_128() - cpu_situation(pw);
    const int row = cpu_level_adjust(cpu_level_row8(), 8, 0);
    // A failed roll means jumping away rather than tapping. As in esStanceChance, a higher
    // situation value makes success likelier.
    if (r >= cpu_projectile_roll_table(cpu_view::own_char(pw), row)) return 2;
    if (c.proj_count >= cpu_projectile_tries()) return kEsStay;
    if (!tracked) return 1;
    if (f < 9) return kEsStay;
    // f is 9 to 16 here, giving a wait of 1 to 8. With f at 12 the timer is 4, and sub-state 4
    // picks its lever on its 4th call.
    c.timer = int16_t(f - 8);
    return 3;
}

// --- The states ---

void cpu_state_air(PlayerWork* pw) {
    // Being struck is checked first, so a hit moves to state 13 before any stance or air logic can
    // write a lever.
    if (esStruck(pw) || cpu_check_stance(pw)) return;
    CpuWork& c = cpu_view::work(pw);
    switch (c.cpu_state[1]) {
        case 0: esAirDecide(pw); return;
        case 1: esWaitJump(pw); return;
        case 2:
        case 3:  // nothing while in the air; the landing ends the state
            if (pw->R_No[1] != 1) cpu_end_with_reaction(pw);
            return;
        case 4: esAirCommand46(pw); return;
        case 5: esAirSpecial(pw); return;
        case 6:
        case 7:
        case 8: esAirAnswer(pw); return;
        case 9: esAirMash(pw); return;
        default: cpu_end_with_reaction(pw); return;
    }
}

void cpu_state_move(PlayerWork* pw) {
    if (esStruck(pw) || cpu_check_stance(pw)) return;
    CpuWork& c = cpu_view::work(pw);
    switch (c.cpu_state[1]) {
        case 0: esWaitJump(pw); return;
        case 1:
            if (c.cpu_state[2] == 0) {
                // Pressed for a single call; step 1 then waits for R_No[1] to return to 0,
                // checking for an own jump meanwhile.
                c.cpu_sw = 0x10;
                c.cpu_state[2] = 1;
                return;
            }
            if (pw->R_No[1] != 0) {
                cpu_check_own_jump(pw);
                return;
            }
            cpu_end_with_reaction(pw);
            return;
        case 2:
        case 3: {
            const uint8_t sub = c.cpu_state[1];
            if (pw->R_No[1] != 1) {
                c.cpu_state[0] = 1;
                esSub(c, 0);
                c.cpu_sw = c.keep_sw;
            }
            if (c.cpu_state[3] == 0) {
                c.cpu_state[3] = 1;
                c.timer = 4;
                c.cmd_sw = cpu_lever(pw, sub == 2 ? 0 : 1);
                c.cpu_sw = c.cmd_sw;
                return;
            }
            // Repeats the lever word as taps: after the first press the next comes on the 4th
            // call, and later ones on every 3rd.
            if (--c.timer <= 0) {
                c.timer = 3;
                c.cpu_sw = c.cmd_sw;
            }
            return;
        }
        default: cpu_end_with_reaction(pw); return;
    }
}

void cpu_state_projectile(PlayerWork* pw) {
    if (cpu_check_own_jump(pw) || esStruck(pw)) return;
    CpuWork& c = cpu_view::work(pw);
    switch (c.cpu_state[1]) {
        case 0:
            if (c.cpu_state[2] == 0) {
                if (cpu_view::opponent(pw)->R_No[1] != 4) {
                    cpu_end_with_reaction(pw);
                    return;
                }
                // Step 1 needs both a tap and the controller still in state 12, as cpu_attack_tap
                // can hand over to another state.
                if (cpu_attack_tap(pw) && c.cpu_state[0] == 12) {
                    c.cpu_state[2] = 1;
                    c.timer = 9;
                }
                return;
            }
            if (cpu_check_stance(pw)) return;
            if (--c.timer <= 0) cpu_end_with_reaction(pw);
            return;
        case 1:
            if (cpu_view::height(pw) == 0) cpu_end_with_reaction(pw);
            return;
        case 2:
            if (esStanceAction(pw->R_No[2])) return;
            // The reaction stands only if the roll passes and cpu_reaction_pick finds one; a
            // result of -1 ends the state like a failed roll.
            if (esStanceChance(pw) && cpu_reaction_pick(pw) != -1) return;
            cpu_end_with_reaction(pw);
            return;
        case 3:
            switch (cpu_projectile_decide(pw)) {
                case kEsStay: return;
                case 0: esSub(c, 2); return;
                case 1:
                    // esSub keeps the timer, so sub-state 4 counts these 15 calls down before it
                    // taps.
                    c.timer = 15;
                    esSub(c, 4);
                    return;
                case 3: esSub(c, 4); return;
                case 2: esJumpOver(pw); return;
                default: esProjectileEnd(pw); return;
            }
        case 4:
            if (--c.timer > 0) return;
            // The lever is chosen only now, from the effect as it is after the wait. If that is no
            // longer a tappable effect 13, the state ends without a tap.
            if (cpu_projectile_lever(pw) == 1) {
                esSub(c, 0);
                c.cpu_state[2] = 1;
                c.timer = 9;
                return;
            }
            esProjectileEnd(pw);
            return;
        default: esProjectileEnd(pw); return;
    }
}

void cpu_state_struck(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (c.cpu_state[1] == 0) {
        esSub(c, 1);
        if (cpu_view::move_number(cpu_view::opponent(pw)) == 1) {
            c.timer = 12;
            c.count = cpu_mash13_table(cpu_level_row(pw, 8, 8, 0, 7, 0), cpu_random_64());
        } else {
            const int raw = cpu_level_row17d(cpu_view::difficulty_setting()) + cpu_view::level_bonus();
            const int row = esRowNoDemo(raw, 18, 0, 17);
            // All or nothing: 1 presses on every following call, since count is 1 too, while 0
            // keeps cpu_mash_buttons from pressing.
            c.timer = cpu_random_128() < cpu_mash_chance_table(cpu_view::table_char(pw), row) ? 1 : 0;
            c.count = 1;
        }
        return;
    }
    // Once the fighter leaves the struck state, neutral resets the controller; for other values
    // only an own jump is looked for, and mashing stops.
    if (pw->R_No[1] != 3) {
        if (pw->R_No[1] == 0)
            cpu_state_reset(pw);
        else
            cpu_check_own_jump(pw);
        return;
    }
    // With the alternating lever bits the words pressed are 0x778 and 0x774 in turn.
    c.cpu_sw = cpu_mash_buttons(pw, 0x770);
}

void cpu_state_opp_air(PlayerWork* pw) {
    // Asked anew on each call: the state lasts as long as the airborne reaction reports that it
    // has something to do.
    if (cpu_react_airborne(pw, cpu_view::opponent(pw), 0)) return;
    cpu_end_with_reaction(pw);
}

void cpu_state_holding(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (c.cpu_state[1] == 0) {
        esSub(c, 1);
        // The first press comes on the next call; the table value in count sets the gap between
        // later ones.
        c.timer = 1;
        const int row = esRowNoDemo(cpu_level_row4(), 4, 0, 3);
        c.count = cpu_mash15_table(row, cpu_random_64());
        return;
    }
    // Both sides must still be in the hold, the fighter in 2 and the opponent in 3. If either
    // leaves, the controller resets at once and no further buttons are pressed.
    if (pw->R_No[1] != 2 || cpu_view::opponent(pw)->R_No[1] != 3) {
        cpu_state_reset(pw);
        return;
    }
    c.cpu_sw = cpu_mash_buttons(pw, 0x770);
}
