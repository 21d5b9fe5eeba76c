// The controller's states: initialisation, the choice of a tactic, the tactic states of the
// four families, the waits before them, the answer to an attack and the hold while a projectile
// passes; the situations of the fighter's own jump, movement, projectile, struck and holding
// states, and the watch that interrupts a tactic.
#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/cpu/cpu_tactics.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/runtime/random_stream.h"

namespace {

// Changes only the four state bytes: the timer, the tactic number and the step bytes keep their
// values, so a caller that starts a tactic also clears the steps.
void enterState(CpuWork& c, uint8_t state) {
    c.cpu_state[0] = state;
    c.cpu_state[1] = c.cpu_state[2] = c.cpu_state[3] = 0;
}

void clearSteps(CpuWork& c) {
    c.cpu_step[0] = c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
}

// Guard 2: the fighter is hit or held (class 3).
bool guardStruck(PlayerWork* pw) {
    if (cpu_view::action_class(pw) != 3) return false;
    enterState(cpu_view::work(pw), 13);
    cpu_state_clear_flags(pw);
    return true;
}

// Guards 1-3 of the tactic states.
bool tacticGuards(PlayerWork* pw) {
    // Order matters because the first guard that fires has already moved the controller to another
    // state and the rest are skipped. A true result means the caller must return without running
    // its tactic.
    return cpu_check_own_jump(pw) || guardStruck(pw) || cpu_check_stance(pw);
}

}  // namespace

// The number and owner are copied beside the pointer so that cpu_tracked_alive can tell when the
// record has been given to another object. A null object clears all three.
void cpu_track_object(PlayerWork* pw, ObjWork* object) {
    CpuWork& c = cpu_view::work(pw);
    c.tracked_obj = object;
    c.tracked_no = object ? object->number : 0;
    c.tracked_owner = object ? object->owner : nullptr;
}

bool cpu_tracked_alive(const PlayerWork* pw) {
    const CpuWork& c = cpu_view::work(pw);
    const ObjWork* o = c.tracked_obj;
    return o && o->active && o->number == c.tracked_no && o->owner == c.tracked_owner;
}

// Kind 2 covers actions 8-11 and kind 1 covers 14-16 and 18-23; action 17 falls between the ranges
// and gives 0. cpu_opp_airborne accepts either non-zero kind, while cpu_state_answer acts on kind
// 2 alone.
int cpu_movement_kind(int16_t action) {
    if (action >= 8 && action <= 11) return 2;
    if ((action >= 14 && action <= 16) || (action >= 18 && action <= 23)) return 1;
    return 0;
}

bool cpu_opp_airborne(PlayerWork* pw) {
    const PlayerWork* opp = cpu_view::opponent(pw);
    if (cpu_view::action_class(opp) != 1 || cpu_movement_kind(cpu_view::action_no(opp)) == 0 ||
        cpu_view::height(opp) == 0)
        return false;
    // A true answer also wipes the pending reaction code, so this is not a pure query.
    cpu_view::work(pw).reaction_code = 0;
    return true;
}

bool cpu_check_own_jump(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    // Bit 2 is raised by cpu_state_answer when it starts a reaction by character, and keeps the
    // movement of that reaction from being taken for a jump to handle here.
    if ((c.reaction_raised & 2) || cpu_view::action_class(pw) != 1) return false;
    // States 7 and 9 keep their guard lever through a movement action; state 7 deals with movement
    // kind 2 itself.
    if (c.cpu_state[0] == 7 || c.cpu_state[0] == 9 || c.guard_mark) return false;
    enterState(c, 10);
    c.answer_flag = 0;
    c.cpu_sw = 0x2;
    cpu_state_clear_flags(pw);
    return true;
}

bool cpu_check_stance(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (c.proj_count == 0xff || cpu_view::action_class(pw) != 0) return false;
    // The air jump (53) is not one: it is the second jump of the controller's own jump tactics,
    // which go on through it to their air attack or command and their landing.
    const int16_t a = cpu_view::action_no(pw);
    const bool stance = (a >= 31 && a <= 35) || a == 54 || a == 61 || a == 62 ||
                        (a >= 70 && a <= 78) || (a >= 83 && a <= 88);
    if (!stance) return false;
    // Unlike the other two guards, this one leaves the flags uncleared and the lever word as it
    // was.
    c.cpu_state[0] = 12;
    c.cpu_state[2] = c.cpu_state[3] = 0;
    c.timer = 15;
    c.cpu_state[1] = c.count == 8 ? 3 : 2;
    // Tested last so that height wins over the count: with a count of 8 the sub-state is 3 on the
    // ground but 1 in the air.
    if (cpu_view::height(pw) > 0) c.cpu_state[1] = 1;
    return true;
}

void cpu_end_with_reaction(PlayerWork* pw) {
    cpu_state_clear_flags(pw);
    if (cpu_reaction_check(pw)) return;
    CpuWork& c = cpu_view::work(pw);
    enterState(c, 1);
    c.cpu_sw = c.keep_sw;
}

// --- States 0-9 ---

void cpu_state_init(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    enterState(c, 1);
    c.crouch_sw = 0;
    c.hold_frames[0] = c.hold_frames[1] = c.hold_frames[2] = 0;
    c.opp_attack_count = 0;
    // -1 differs from the attack count of 0 set above, so the first attack is not mistaken for one
    // already answered.
    c.reacted_count = c.answered_count = -1;
    c.opp_kind_pos = 0;
    // Both sides' kept words are cleared, whichever side is being initialised.
    gs().cpu_work[0].keep_sw = gs().cpu_work[1].keep_sw = 0;
    c.proj_count = 0;
    const int ch = cpu_view::own_char(pw);
    for (int i = 0; i < 3; ++i) {
        c.near_thr[i] = cpu_near_thr_table[ch][i];
        c.far_thr[i] = cpu_far_thr_table[ch][i];
    }
    c.reach_extra = cpu_reach_extra_table[ch];
    cpu_state_clear_flags(pw);
    c.react_setting = cpu_react_setup(pw);
    (void)cpu_react_interval(pw);  // drawn and not kept
    c.stand_repeat_thr = 0;
    (void)cpu_random_128();
    for (uint16_t& w : c.sw_history) w = 0;
    // 0xff is none of the kinds cpu_same_kind_check looks for (0, 1 and 3), so an unfilled entry
    // breaks a run of equal kinds.
    c.opp_kinds[0] = c.opp_kinds[1] = c.opp_kinds[2] = 0xff;
}

void cpu_state_choose(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    // Set before the guard, because cpu_check_own_jump replaces the word with its own when it
    // fires.
    c.cpu_sw = c.keep_sw;
    if (cpu_check_own_jump(pw)) return;
    if (cpu_view::action_class(pw) == 3) {
        enterState(c, 13);
        cpu_state_clear_flags(pw);
        return;
    }
    enterState(c, 2);
    // Read before the flags are cleared and written back after, so the carry survives only when
    // carry_keep asks for it.
    const uint8_t carry = c.carry_keep ? c.tactic_carry : 0;
    cpu_state_clear_flags(pw);
    c.tactic_carry = carry;
    for (uint8_t& b : c.cpu_step) b = 0;
    cpu_choose_family_a(pw);
}

void cpu_choose_family_a(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    const int row = cpu_level_row(pw, 8, 8, 0, 7, 2);
    const uint8_t r = cpu_random_32();
    gs().last_random = r;
    const int ch = cpu_view::own_char(pw);
    // 0 keeps the character's ordinary table; another value selects an art table, and only while
    // the gauge is ready. Character 3 with art 2 ready gets 1, but with art 1 it stays at 0.
    // Character 9 always gets an art table when ready: 3 for art 0, otherwise 2.
    int k = 0;
    const SaGauge* g = pw->sa_gauge;
    if (g && g->ready_flag == 0xff) {
        if (ch == 9)
            k = g->art_no != 0 ? 2 : 3;
        else if ((ch == 3 || ch == 10) && g->art_no == 2)
            k = 1;
        else if (ch == 17 && g->art_no == 2)
            k = 4;
    }
    if (k) {
        const int row4 = cpu_level_row(pw, 4, 4, 0, 3, 2);
        c.tactic_no = cpu_tactic_a_art_pick(c.dist_class, k, row4, r);
    } else {
        c.tactic_no = cpu_tactic_a_pick(ch, c.dist_class, row, r);
    }
}

void cpu_state_tactic_a(PlayerWork* pw) {
    if (tacticGuards(pw)) return;
    cpu_tactic_dispatch(pw, kCpuFamilyA);
}

void cpu_state_wait4(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_sw = c.keep_sw;
    if (cpu_check_own_jump(pw)) return;
    if (guardStruck(pw)) return;
    if (cpu_counter_trigger(pw)) return;
    if (cpu_check_stance(pw)) return;
    // The test sees the value before the decrement, so a timer of 1 ends the wait on this call.
    if (c.timer-- != 1) return;
    // The choice must come before enterState: it reads the mode and hit bytes that cpu_enter_wait4
    // left in cpu_state[1] and [2], which enterState zeroes.
    cpu_choose_tactic4(pw);
    enterState(c, 4);
    clearSteps(c);
    cpu_state_clear_flags(pw);
}

void cpu_enter_wait4(PlayerWork* pw, int mode) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_state[0] = 3;
    c.cpu_state[1] = uint8_t(mode);
    c.cpu_state[2] = pw->hit_result.hit_result_code ? 1 : 0;
    c.cpu_state[3] = 0;
    // The extra 1 makes a wait of 0 frames end on the first count; a timer of 0 would step to -1
    // and miss the test for 1. A wait of 5 gives 6, so five counts pass and the sixth ends it.
    c.timer = int16_t(cpu_wait_frames(pw) + 1);
}

int cpu_wait_frames(PlayerWork* pw) {
    const int r = cpu_random_128() & 31;
    int row = cpu_level_row17d(cpu_view::difficulty_setting()) + cpu_view::level_bonus();
    if (gs().stage_mode == 2) row = 19;
    // Overrides the row of stage mode 2, but not the table: a demo side in that mode reads row 2,
    // after adjustment, of the stage table.
    if (cpu_view::is_demo_side(pw)) row = 2;
    row = cpu_level_adjust(row, 20, 2);
    if (gs().stage_mode == 1 || gs().stage_mode == 2) return cpu_wait_stage_table(row, r);
    return cpu_wait_char_table(cpu_view::own_char(pw), row, r);
}

void cpu_choose_tactic4(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    const int r = cpu_random_128() & 31;
    gs().last_random = uint8_t(r);
    const int ch = cpu_view::own_char(pw);
    const int cls = cpu_tactic4_class_table(ch, c.cpu_state[1] & 7, c.cpu_state[2] & 1, r);
    c.tactic_no = cpu_tactic4_no_table(ch, cls, c.dist_class & 3);
}

void cpu_state_tactic4(PlayerWork* pw) {
    if (tacticGuards(pw)) return;
    cpu_tactic_dispatch(pw, kCpuFamily4);
}

void cpu_state_wait_b(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_sw = c.keep_sw;
    if (cpu_check_own_jump(pw)) return;
    if (guardStruck(pw)) return;
    if (cpu_check_stance(pw)) return;
    // The counter is tried only while no reaction is raised, and after the stance check, where
    // cpu_state_wait4 tries it before.
    if (!c.reaction_raised_b && !c.reaction_raised && cpu_counter_trigger(pw)) return;
    if (c.timer-- != 1) return;
    // No tactic is drawn here: family B runs with the tactic_no already in place.
    enterState(c, 6);
    clearSteps(c);
}

void cpu_state_tactic_b(PlayerWork* pw) {
    if (tacticGuards(pw)) return;
    cpu_tactic_dispatch(pw, kCpuFamilyB);
}

void cpu_state_answer(PlayerWork* pw) {
    if (tacticGuards(pw)) return;
    CpuWork& c = cpu_view::work(pw);
    PlayerWork* opp = cpu_view::opponent(pw);
    if (cpu_view::action_class(pw) == 1 && cpu_movement_kind(cpu_view::action_no(pw)) == 2) {
        cpu_enter_move_state(pw);
        return;
    }
    // As long as the chance returns non-zero the guard lever is held; the lines below run once the
    // guard is given up.
    if (cpu_answer_chance(pw, opp)) {
        cpu_answer_lever(pw, opp);
        return;
    }
    c.counter_armed = 0;
    gs().reaction_mode = 4;
    if (cpu_react_by_char(pw)) {
        cpu_reaction_pick(pw);
        c.reaction_raised |= 2;
        return;
    }
    // cpu_repeat_check stores its reaction code before the pick runs. If no repeat is found, or
    // the pick gives -1, the controller is reset.
    if (cpu_repeat_check(pw) && cpu_reaction_pick(pw) != -1) return;
    cpu_state_reset(pw);
}

void cpu_enter_answer(PlayerWork* pw, PlayerWork* opponent, int16_t code) {
    CpuWork& c = cpu_view::work(pw);
    enterState(c, 7);
    // Nine calls of cpu_answer_chance hold the guard unconditionally; the tenth is the first to
    // look at the opponent.
    c.timer = 10;
    cmd_slots_reset_01(pw->number & 1);
    c.answer_code = code;
    cpu_answer_lever(pw, opponent);
}

void cpu_answer_lever(PlayerWork* pw, ObjWork* object) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_sw = cpu_lever(pw, 1);
    if (c.answer_code == 2) {
        c.cpu_sw |= 0x2;
    } else if (c.answer_code == 0 && object) {
        // Crouch only against an attack guarded crouching and not standing, from the ground.
        const int16_t a = cpu_view::action_byte(object);
        const uint8_t attr = cpu_view::attack_attribute(object);
        // Action 20 counts as high whatever its attribute. Action 5 with attribute 0x08 is guarded
        // crouching, but with 0x18 or 0x00 standing.
        const bool high = (a >= 14 && a <= 30) || (attr & 0x10) || !(attr & 0x08);
        if (!high) c.cpu_sw |= 0x2;
    }
}

int cpu_answer_chance(PlayerWork* pw, PlayerWork* opponent) {
    CpuWork& c = cpu_view::work(pw);
    if (c.timer-- != 1) return 1;
    // Put back to 1 so that every later call goes past the countdown and checks the attack again.
    c.timer = 1;
    if (!c.opp_attack) return 0;
    if (cpu_view::action_class(pw) != 1 && cpu_view::action_class(opponent) != 4) return 0;
    // One draw per counted attack: later calls during the same attack keep the code already drawn.
    if (c.answered_count == c.opp_attack_count) return 1;
    c.answered_count = c.opp_attack_count;
    const int row = cpu_level_row(pw, 10, 11, 1, 10, 2, true);
    c.answer_code = cpu_answer_table(cpu_view::table_char(pw), row, cpu_random_64());
    return 1;
}

int cpu_repeat_check(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (c.dist_class == 3) return 0;
    // The mask drops the low three bits, so each case covers eight kinds: 8-15 give code 28, while
    // 24-39 and 48-55 give 14.
    switch (c.opp_attack_kind & 0xf8) {
        case 8: c.reaction_code = 28; return 1;
        case 24:
        case 32:
        case 48: c.reaction_code = 14; return 1;
        default: return cpu_same_kind_check(pw);
    }
}

int cpu_same_kind_check(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (c.dist_class > 1) return 0;
    const uint8_t b = c.opp_kinds[0];
    int n;
    if (cpu_view::opponent(pw)->char_id == 4 && b == 3) {
        n = 2 + (cpu_random_128() & 1);
    } else {
        // The random bit is drawn before the kind is tested, so a kind that is rejected still uses
        // up a draw; swapping the two would shift later draws.
        n = 3 + (cpu_random_128() & 1);
        if (b != 0 && b != 1) return 0;
    }
    for (int i = 1; i < n; ++i)
        if (c.opp_kinds[i] != b) return 0;
    c.reaction_code = 32;
    return 32;
}

void cpu_state_tactic_c(PlayerWork* pw) {
    if (tacticGuards(pw)) return;
    cpu_tactic_dispatch(pw, kCpuFamilyC);
}

void cpu_state_pass(PlayerWork* pw) {
    if (guardStruck(pw)) return;
    if (cpu_check_stance(pw)) return;
    CpuWork& c = cpu_view::work(pw);
    ObjWork* obj = c.tracked_obj;
    // Must precede any use of obj, which may be null or reused.
    if (!cpu_tracked_alive(pw)) {  // the effect was freed or its record taken by another
        cpu_end_with_reaction(pw);
        return;
    }
    cpu_answer_lever(pw, obj);
    if (c.timer > 0) {
        --c.timer;
        return;
    }
    bool done = obj->R_No[0] == 2 || obj->number != 13;
    if (!done) {
        if (cpu_view::own_char(pw) == 18) {
            // Character 18 waits until the object is more than 48 behind it. With the object at
            // 100 and the fighter at 160, past is -60: done if facing is set, not done if it is
            // clear.
            const int16_t past = int16_t(cpu_view::pos_x(obj) - cpu_view::pos_x(pw));
            done = pw->facing ? past < -48 : past > 48;
        } else {
            done = cpu_view::action_class(pw) != 1;
        }
    }
    if (done) cpu_end_with_reaction(pw);
    // While the hold goes on, the next call only counts this down and returns, so the end is
    // tested on every second call.
    c.timer = 1;
}

// The object must already be tracked through cpu_track_object, since cpu_state_pass ends at once
// without a live one. The first lever is judged from the opponent, later ones from the tracked
// object.
void cpu_enter_pass(PlayerWork* pw, PlayerWork* opponent) {
    CpuWork& c = cpu_view::work(pw);
    enterState(c, 9);
    c.timer = 10;
    cmd_slots_reset_01(pw->number & 1);
    c.answer_code = 0;
    cpu_answer_lever(pw, opponent);
}
