// The watch, the counter trigger, the reaction pick and the projectile answer: what the controller
// does with a reaction raised by the opponent character's routine, with an opponent attack under
// way and with an opponent effect coming at the fighter.
#include "game/logic/cpu/cpu_reactions.h"

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/effects/services.h"
#include "game/logic/runtime/random_stream.h"

namespace {

// Opponent action classes 0-7 on which the watch consults the reaction routines.
const uint8_t kRxReactionClass[8] = {1, 0, 0, 0, 1, 1, 0, 0};

// Effects with these sub-kinds are refused by cpu_incoming_effect even when they fly at the
// fighter: 13 is dropped, 20 goes through.
bool rxListedSubkind(uint8_t k) {
    return k == 13 || k == 14 || k == 15 || (k >= 36 && k <= 39) || (k >= 77 && k <= 80) ||
           k == 84 || k == 85 || (k >= 122 && k <= 126) || k == 222;
}

// Leaves cpu_step alone, so a caller whose new state counts on fresh steps clears them itself, as
// cpu_projectile_answer does.
void rxEnter(CpuWork& c, uint8_t state) {
    c.cpu_state[0] = state;
    c.cpu_state[1] = c.cpu_state[2] = c.cpu_state[3] = 0;
}

// Number and owner are kept beside the pointer because an effect record can be reused;
// cpu_tracked_effect compares them before handing the pointer out.
void rxTrack(CpuWork& c, ObjWork* obj) {
    c.tracked_obj = obj;
    c.tracked_no = obj ? obj->number : 0;
    c.tracked_owner = obj ? obj->owner : nullptr;
}

// The counter chance against an attacker (the opponent, or one of its effects).
int rxCounterChance(PlayerWork* pw, const ObjWork* attacker) {
    const int d = cpu_view::difficulty_setting();
    if (d == 0) return 0;
    const uint8_t kind = attacker->anim_hdr_b;
    // Kinds 0 and 1 are countered at difficulty 7 alone, kinds from 8 up at 6 and 7, and kinds 2-7
    // at any nonzero setting. At difficulty 3, kind 5 reaches the draw and kind 9 does not.
    if (d != 7 && (kind == 0 || kind == 1)) return 0;
    if (d != 6 && d != 7 && kind >= 8) return 0;
    const int row = cpu_level_row(pw, 8, 8, 0, 7, 2);
    const int r = cpu_random_128();
    const int f = cpu_situation(pw);
    // The situation lowers the draw, so a fighter in trouble counters more often: a draw of 20
    // with situation 4 counts as 16 and passes a table value of 17.
    return r - f < cpu_counter_table(cpu_view::table_char(pw), row) ? 1 : 0;
}

}  // namespace

// --- The watch ---

int cpu_reaction_check(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (c.reaction_raised || c.no_reaction) return 0;
    PlayerWork* opp = cpu_view::opponent(pw);
    // An airborne opponent comes before everything else and leads straight to state 14, without a
    // table pick.
    if (cpu_react_airborne(pw, opp, 0)) {
        rxEnter(c, 14);
        return 1;
    }
    // A pick that finds no tactic (-1) falls through to the projectile answer, just like a failed
    // chance.
    if ((cpu_react_chance_standing(pw, opp) && cpu_reaction_pick(pw) != -1) ||
        cpu_projectile_answer(pw))
        return 1;
    if (c.counter_armed) return cpu_counter_trigger(pw);
    if (cpu_react_special(pw) == 1) return 1;
    const int16_t cls = opp->R_No[1];
    // The range test must stay ahead of the lookup, since the class is signed and the array has
    // eight entries. Classes 0, 4 and 5 go on to the character routines.
    if (cls < 0 || cls > 7 || kRxReactionClass[cls] == 0) return cpu_projectile_answer(pw);
    gs().reaction_mode = 4;
    if ((cpu_react_by_char(pw) && cpu_reaction_pick(pw) != -1) || cpu_counter_trigger(pw))
        return 1;
    // The flag was clear at the earlier test, so if it is set now, a call made since then armed
    // it, and the second pass with mode 0 is skipped.
    if (c.counter_armed) return 0;
    gs().reaction_mode = 0;
    // A table without a tactic leaves the tactic running: that is no replacement.
    if (cpu_react_by_char(pw)) return cpu_reaction_pick(pw) == 1 ? 1 : 0;
    return 0;
}

// --- The counter trigger ---

int cpu_counter_trigger(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    PlayerWork* opp = cpu_view::opponent(pw);
    if (!c.opp_attack || c.answered_count == c.opp_attack_count) return 0;
    // Out of reach returns without marking the attack, so it is looked at again once the fighters
    // are closer. With range 4 and extra 56 the limit is 32 + 56 = 88: distance 100 stops here, 80
    // goes on.
    if (8 * cpu_view::move_range(opp) + c.reach_extra < c.distance) return 0;
    const int h = cpu_level_row(pw, 10, 11, 1, 10, 2, true);
    const int r = cpu_random_64();
    const int ch = cpu_view::table_char(pw);
    // Answer 3 lets the attack through. Storing its count keeps later calls from drawing again for
    // the same attack until one of them finds a new count.
    if (cpu_answer_table(ch, h, r) == 3) {
        c.answered_count = c.opp_attack_count;
        return 0;
    }
    if (rxCounterChance(pw, opp))
        cpu_enter_projectile_state(pw, 0);
    else
        cpu_enter_answer(pw, opp, cpu_answer_table(ch, h, cpu_random_16()));
    return 1;
}

int cpu_counter_chance(PlayerWork* pw, PlayerWork* opponent) {
    return rxCounterChance(pw, opponent);
}

// A higher result means a worse position. Vitality 10, one round behind and timer 5 give 1 + 2 + 1
// = 4.
int cpu_situation(PlayerWork* pw) {
    const int side = pw->number & 1;
    int f = pw->vitality <= 48 ? 1 : 0;
    if (gs().round_wins[side] < gs().round_wins[side ^ 1]) f += 2;
    if (gs().round_timer <= 14) f += 1;
    if (pw->char_id == 16 && cpu_view::gauge_flag_b(pw) == 0xff && cpu_view::gauge_art(pw) == 2)
        f += 20;
    return f;
}

// --- The reaction pick ---

int cpu_reaction_row(PlayerWork* pw, int flag) {
    // The 8-row row is halved: the table holds four rows per code.
    int row = flag ? cpu_level_row8b() >> 1 : cpu_level_row4();
    // Both forms give 3 here, the last of the four rows, whatever the level functions returned.
    if (gs().stage_mode == 2) row = flag ? 7 >> 1 : 3;
    (void)pw;
    gs().level_row = uint8_t(row);
    return row;
}

int cpu_reaction_column(PlayerWork* pw) {
    int r = cpu_random_64();
    gs().last_random = uint8_t(r);
    const PlayerWork* opp = cpu_view::opponent(pw);
    // Setting bit 3 moves the column into the upper half, 8-15: a draw of 3 becomes 11, and 11
    // stays. last_random was stored before this and keeps the plain draw.
    if (cpu_view::gauge_flag_b(pw) || pw->vitality <= 48 || opp->vitality <= 48) r |= 8;
    return r;
}

// Answers 1 or -1 and never 0, so callers must compare the result instead of testing it for truth.
int cpu_reaction_pick(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    // These two codes reclassify the distance by the far thresholds. With 51, 155 and 219,
    // distance 140 becomes class 1; beyond the last threshold it stays 3.
    if (c.reaction_code == 11 || c.reaction_code == 30) {
        c.dist_class = 3;
        for (int i = 0; i < 3; ++i)
            if (c.distance <= c.far_thr[i]) {
                c.dist_class = int16_t(i);
                break;
            }
    }
    c.reacted_count = c.opp_attack_count;
    c.tactic_carry = 0;
    c.idle_count = 0;
    // Bits from 12 up select the halved row and the low 12 bits are the table code: 0x1003 is code
    // 3 with the flag set.
    int row = cpu_reaction_row(pw, c.reaction_code >> 12);
    if (cpu_view::is_demo_side(pw)) row = 1;
    int code = c.reaction_code & 0xfff;
    int col;
    // The table has no code 32, so it is read as 28, limited to columns 0-7. Low vitality does not
    // shift this column.
    if (code == 32) {
        col = cpu_random_64() & 7;
        c.reaction_code = 28;
        code = 28;
    } else {
        col = cpu_reaction_column(pw);
    }
    const int dc = c.dist_class & 3;
    const uint8_t n = cpu_reaction_table(dc, cpu_view::own_char(pw), code, row, col);
    // cpu_state is untouched on this path, so the running tactic continues; only the flags are
    // dropped and this distance class cools down.
    if (n == 255) {
        c.reaction_raised = 0;
        c.counter_armed = 0;
        c.table_cooldown[dc] = 120;
        return -1;
    }
    c.tactic_no = n;
    c.table_cooldown[dc] = 0;
    c.counter_armed = 1;
    c.cpu_state[1] = c.cpu_state[2] = c.cpu_state[3] = 0;
    c.timer = int16_t(cpu_wait_frames(pw));
    // Codes 19 and 25 start in state 6 at once, even with a nonzero wait; others wait in state 5
    // unless the wait is 0.
    if (code != 25 && code != 19 && c.timer != 0) {
        c.cpu_state[0] = 5;
    } else {
        c.cpu_state[0] = 6;
        c.cpu_step[0] = c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
    }
    return 1;
}

int cpu_standing_chance(PlayerWork* pw) {
    return cpu_standing_chance_table(cpu_level_row(pw, 8, 8, 0, 7, 2));
}

// --- The projectile answer ---

ObjWork* cpu_incoming_effect(PlayerWork* pw, int slot) {
    PlayerWork* opp = cpu_view::opponent(pw);
    const int16_t opp_side = int16_t(opp->number & 1);
    EffectWork* e = nullptr;
    // The opponent's list first, then the fighter's own list for an effect of the opponent's side.
    if (!effect_link_get(opp, opp_side, int16_t(slot), &e) &&
        !effect_link_get(pw, opp_side, int16_t(slot), &e))
        return nullptr;
    if (!e) return nullptr;
    const uint8_t right = cpu_view::opp_on_right(pw);
    // Facing equal to the opponent's side means the effect is flying away: with the opponent on
    // the right, only facing 0 approaches.
    if (e->R_No[1] == 2 || e->facing == right || e->R_No[0] != 1) return nullptr;
    const int16_t ex = cpu_view::pos_x(e), x = cpu_view::pos_x(pw);
    if (right ? ex < x : ex > x) return nullptr;  // behind the fighter
    if (e->data_no == 2 || rxListedSubkind(e->sub_kind)) return nullptr;
    return e;
}

ObjWork* cpu_tracked_effect(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    ObjWork* o = c.tracked_obj;
    if (!o) return nullptr;
    if (!o->active || o->number != c.tracked_no || o->owner != c.tracked_owner) {
        c.tracked_obj = nullptr;
        return nullptr;
    }
    return o;
}

int cpu_projectile_answer(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    if (c.proj_cooldown) {
        --c.proj_cooldown;
        return 0;
    }
    if (c.cpu_state[0] == 8) return 0;
    for (int n = 0; n < 8; ++n) {
        ObjWork* e = cpu_incoming_effect(pw, n);
        if (!e) continue;
        const int f = cpu_projectile_frames(pw, e);
        // The first effect kept, in slot order and not by nearness, decides for the whole call;
        // letting it through also ends the search.
        if (cpu_projectile_skip(pw)) return 0;
        // State 8 has to be entered before the choice, because cpu_start_family_c may replace it
        // with the pass state.
        rxEnter(c, 8);
        c.cpu_step[0] = c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
        rxTrack(c, e);
        cpu_choose_family_c(pw, e, f);
        return 1;
    }
    return 0;
}

int cpu_projectile_skip(PlayerWork* pw) {
    const int row = cpu_level_row(pw, 10, 10, 0, 9, 2);
    // A draw below the table value answers the effect, so higher values let fewer through: against
    // 28, draws 0-27 answer and 28-31 skip.
    if (cpu_random_128() < cpu_projectile_skip_table(cpu_view::table_char(pw), row)) return 0;
    cpu_view::work(pw).proj_cooldown = 60;
    return 1;
}

// Unlike cpu_projectile_answer, this ignores cooldown and skip chance and changes no state beyond
// the tracked effect.
int cpu_find_projectile(PlayerWork* pw) {
    for (int n = 0; n < 8; ++n) {
        ObjWork* e = cpu_incoming_effect(pw, n);
        if (!e) continue;
        rxTrack(cpu_view::work(pw), e);
        return cpu_projectile_frames(pw, e);
    }
    return 0;
}

void cpu_choose_family_c(PlayerWork* pw, ObjWork* object, int frames) {
    CpuWork& c = cpu_view::work(pw);
    // With more frames left than the table value there is time for a drawn tactic; otherwise the
    // choice is between the counter, 9, and the guard, 0.
    if (projectile_reach_table[0][cpu_view::own_char(pw)] < frames) {
        const int d = cpu_view::difficulty_setting();
        if (d == 7 && pw->vitality < 4 && (cpu_random_128() & 15) == 0)
            c.tactic_no = 9;
        else if ((d == 6 || d == 7) && pw->vitality <= 1 && (cpu_random_128() & 7) == 0)
            c.tactic_no = 9;
        else
            c.tactic_no = int16_t(cpu_family_c_pick(pw, object, cpu_projectile_kind(object->sub_kind)));
    } else {
        c.tactic_no = rxCounterChance(pw, object) ? 9 : 0;
    }
    cpu_start_family_c(pw, object);
}

int cpu_family_c_pick(PlayerWork* pw, ObjWork*, int kind) {
    if (kind < 0 || kind > 3) return 0;  // 255: no kind
    const int row = cpu_level_row(pw, 8, 8, 0, 7, 4);
    return cpu_family_c_table(cpu_view::own_char(pw), kind, row, cpu_random_64());
}

void cpu_start_family_c(PlayerWork* pw, ObjWork* object) {
    CpuWork& c = cpu_view::work(pw);
    switch (c.tactic_no) {
        case 0: break;
        case 9: c.counter_armed = 1; return;
        case 10:
            // Tactic 10 is drawn again as kind 0; a result of 0 falls to the guard below.
            c.tactic_no = int16_t(cpu_family_c_pick(pw, object, 0));
            if (c.tactic_no != 0) return;
            break;
        default: return;  // the family-C tactic runs in state 8
    }
    // Hold the guard lever while the effect passes; the lever looks at the effect.
    cpu_enter_pass(pw, cpu_view::opponent(pw));
    cpu_answer_lever(pw, object);
}
