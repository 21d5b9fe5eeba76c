/*
 * Advances one fighter by one frame, from an input word to the action, vitality, timer and gauge
 * steps. A control entry point takes the word from the pad or a computer controller, cleans its
 * lever bits and blanks it when the player may not act. The common control frame then saves last
 * frame's state, recognises commands and runs the phase selected by R_No[0]. In the fight phase
 * hitstop decides whether the routine for category R_No[1] runs, and the timers and gauge follow.
 * Routines from other modules are reached through gs().fighter_hooks, while flags such as any_held
 * in gs() let one player's hold stop the other's timers.
 */
#include "game/logic/fighters/player_control.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/services.h"
#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Indexed by the action R_No[2] while the category is 0. Bit 1 lets vitality mode 0 drain, bit 2
// lets mode 2 restore: action 1 holds 3 and allows both, action 5 only the drain, action 16 only
// the restore. Entries past the 40 listed are zero and allow neither.
const uint8_t vital_mode_free[60] = {0, 3, 3, 3, 3, 1, 1, 3, 3, 3, 3, 0, 0, 0, 0, 0, 2, 2, 1, 1,
                                     1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 2, 2, 2, 2, 2, 3, 3, 1, 3};
// The same bit 1 for category 1: here mode 0 drains only in actions 1-7 and 25.
const uint8_t vital_mode_damage[32] = {0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
// Marks categories 1 and 3, in which mode 3 restores nothing and after which its delay starts
// again.
const uint8_t vital_mode_category[5] = {0, 1, 0, 1, 0};

namespace {

// Keeps bits 0-6 and 8-10 of a computer controller's word; pad input is passed on without this
// mask.
constexpr uint16_t kInputMask = 0x77f;

// Defence values by row (damage level + 4 x round rule) and column (2 human, else difficulty plus
// the extra level): a higher damage level defends less.
constexpr int32_t kDefenceRows = 12, kDefenceCols = 12;
const int16_t kDefence[kDefenceRows][kDefenceCols] = {
    {1593, 1687, 1781, 1875, 1968, 2062, 2156, 2250, 2343, 2437, 2531, 2625},
    {1062, 1125, 1187, 1250, 1312, 1375, 1437, 1500, 1562, 1625, 1687, 1750},
    {929, 984, 1039, 1094, 1148, 1203, 1258, 1312, 1367, 1421, 1476, 1530},
    {796, 843, 890, 937, 984, 1031, 1078, 1124, 1171, 1218, 1264, 1311},
    {697, 738, 779, 820, 861, 902, 943, 984, 1025, 1066, 1107, 1148},
    {597, 632, 668, 703, 738, 773, 808, 844, 879, 914, 949, 984},
    {498, 527, 557, 586, 615, 644, 674, 703, 732, 762, 791, 820},
    {398, 422, 445, 469, 492, 516, 539, 562, 586, 609, 633, 656},
    {1195, 1265, 1336, 1406, 1476, 1547, 1617, 1687, 1757, 1828, 1898, 1969},
    {797, 844, 890, 937, 984, 1031, 1078, 1125, 1172, 1219, 1265, 1312},
    {697, 738, 779, 820, 861, 902, 943, 984, 1025, 1066, 1107, 1148},
    {597, 632, 668, 703, 738, 773, 808, 843, 878, 913, 948, 983},
};

// The index comes from pointer subtraction, so pw must point into gs().player_work itself, not to
// a copy; the XOR swaps entries 0 and 1.
PlayerWork& opponentOf(PlayerWork* pw) {
    return gs().player_work[(pw - gs().player_work) ^ 1];
}

// A hook that is not set is skipped, so callers need no null test of their own.
void run(PlayerRoutine r, PlayerWork* pw) {
    if (r) r(pw);
}

// Calls the category 0 routine whatever R_No[1] holds; the phases before the fight use this
// instead of the category dispatch in fightStep.
void freeActions(PlayerWork* pw) {
    run(gs().fighter_hooks.category[0], pw);
}

void gaugeStep(PlayerWork* pw) {
    run(gs().fighter_hooks.gauge_step, pw);
}

// Out is -1, not 0: a player at vitality 0 is still in play until one more drain step.
void setVitalityOut(PlayerWork* pw) {
    pw->vitality = -1;
    pw->ko_flags = 4;
    pw->ko = 1;
    pw->act_state = 3;
    gs().attack_on = 0;
}

// Phase 0: the record's round state.
void phaseSetup(PlayerWork* pw) {
    std::memset(pw->x_hist, 0, sizeof pw->x_hist);
    vitality_setup(pw, 0);
    player_shadow_reset(pw);
    pw->bonus_mode = 0;
    pw->hitstop = pw->shake_count = pw->hitstop_next = pw->shake_next = 0;
    pw->juggle_timer = 0;
    pw->no_hit = pw->air_wait = pw->pushing = pw->push_pass = 0;
    stun_reset(pw);
    pw->recover_timer = 0;
    pw->recover_on = pw->recover_ok = 0;
    effect_link_clear(pw);
    pw->attr_over1 = pw->attr_over2 = 0;
    pw->platform_over_top = pw->platform_above = pw->platform_over = 0;
    pw->hold = pw->ko_mark = pw->revived = 0;
    player_misc_reset(pw);
    pw->char_change = pw->input_off = pw->push_on = pw->raised = 0;
    pw->R_No_x2 = 0;
    pw->recover_delay = 40;
    pw->slots_used = 0;
    // The phase was already chosen for this frame, so entry runs on the next one.
    pw->R_No[0] = 1;
    if (pw->char_id == 18) pal_set_player(uint32_t(pw->number & 1));
    sa_gauge_round_start(pw);
    gaugeStep(pw);
}

// Phase 1: round entry by the round's start kind.
void phaseEntry(PlayerWork* pw) {
    // The four values are phase, category, action and step: kReady goes straight to phase 3 in
    // action 1, kIntro to phase 2 in action 0.
    static const int16_t kReady[4] = {3, 0, 1, 0};
    static const int16_t kIntro[4] = {2, 0, 0, 0};
    const uint8_t kind = gs().round_start_kind;
    std::memcpy(pw->R_No, kind == 1 || kind == 2 ? kIntro : kReady, sizeof pw->R_No);
    if (!gs().players_hidden) pw->disp_mode = 1;
    if (kind == 1 || kind == 2) {
        intro_seq_select(pw);
    } else if (kind == 3) {
        player_place_start(pw, 128);
    } else if (!gs().players_hidden) {
        player_place_start(pw, 88);
    } else {
        // Hidden players are not placed; their gauge is set up and filled instead.
        sa_gauge_setup(pw->number);
        sa_gauge_fill(&gs().sa_gauge_work[pw->number & 1]);
    }
    if (kind == 0) ++gs().entry_counter;
    freeActions(pw);
    gaugeStep(pw);
}

// Phase 2: the intro runs until it ends in the standing action.
void phaseIntro(PlayerWork* pw) {
    // The switch to phase 3 takes effect next frame; the free actions below still run once more
    // under this one.
    if (pw->R_No[2] == 1) {
        pw->R_No[0] = 3;
        if (!gs().players_hidden) pw->disp_mode = 1;
        pw->frame.anim_event = 0;
    }
    freeActions(pw);
    gaugeStep(pw);
}

// Phase 3: ready; while the intro holds, the intro's reaction in place of the free actions.
void phaseReady(PlayerWork* pw) {
    if (gs().intro_hold)
        intro_react(pw);
    else
        freeActions(pw);
    gaugeStep(pw);
}

// The order matters: the input decision may change the category before the dispatch, and hitstop
// is settled before anything that a freeze must stop. A frozen player skips the category routine,
// juggle timer and vitality step, but still gets its timers and gauge.
void fightStep(PlayerWork* pw, bool vital_modes) {
    pw->tried_moves = 0;
    wall_contact_count(pw);  // the air-jump lock runs out, the wall frames count
    if (pw->hold != 1) run(gs().fighter_hooks.input_decide, pw);
    // Dropping both stops makes hitstop_step report no freeze, so the category routine runs this
    // frame.
    if (pw->push_pass) pw->hitstop = pw->hitstop_next = 0;
    if (!hitstop_step(pw)) {
        const int16_t cat = pw->R_No[1];
        if (cat >= 0 && cat < 5) run(gs().fighter_hooks.category[cat], pw);
        // Falls by 2 from any positive value, so parity decides the end: 4, 2, 0 leaves no_hit
        // clear, while 5, 3, 1, -1 sets it. A value at or below zero is no longer changed here.
        if (!gs().any_held && pw->hitstop == 0 && pw->juggle_timer > 0) pw->juggle_timer -= 2;
        pw->no_hit = pw->juggle_timer < 0;
        if (vital_modes) vital_mode_step(pw);
    }
    if (!gs().any_held) player_timers_step(pw);
    gaugeStep(pw);
}

void phaseFight(PlayerWork* pw) { fightStep(pw, true); }

// The bonus stage: set-up with the gauge always full, entry placed at 96 (or 128), a computer
// player of battle kind 20 standing aside at once, and a fight without vitality modes.
void bonusSetup(PlayerWork* pw) {
    phaseSetup(pw);
    // Must follow phaseSetup, which clears bonus_mode.
    pw->bonus_mode = 1;
    run(gs().fighter_hooks.gauge_fill, pw);
}

void bonusEntry(PlayerWork* pw) {
    const uint8_t kind = gs().round_start_kind;
    const bool intro = kind == 1 || kind == 2;
    static const int16_t kReady[4] = {3, 0, 1, 0};
    static const int16_t kIntro[4] = {2, 0, 0, 0};
    std::memcpy(pw->R_No, intro ? kIntro : kReady, sizeof pw->R_No);
    if (!gs().players_hidden) pw->disp_mode = 1;
    if (gs().battle_kind == 20 && !pw->human) {
        // Overrides the state just copied, even for an intro start: phase 3, action 51, at x 468
        // in 16.16 fixed point.
        pw->R_No[0] = 3;
        pw->R_No[2] = 51;
        pw->x = 468 << 16;
        pw->y = 0;
    } else if (intro) {
        intro_seq_select(pw);
    } else if (!gs().players_hidden) {
        player_place_start(pw, kind == 3 ? 128 : 96);
    }
    freeActions(pw);
    gaugeStep(pw);
}

void bonusFight(PlayerWork* pw) { fightStep(pw, false); }

// The round phases 0-4 (set-up, entry, intro, ready, fight); the bonus stage has set-up, entry and
// fight of its own.
enum class Phases { kRound, kBonus };

// Phases 2 and 3 are shared by both sets; a phase outside 0-4 does nothing.
void runPhase(Phases set, int16_t phase, PlayerWork* pw) {
    const bool bonus = set == Phases::kBonus;
    switch (phase) {
        case 0:
            return bonus ? bonusSetup(pw) : phaseSetup(pw);
        case 1:
            return bonus ? bonusEntry(pw) : phaseEntry(pw);
        case 2:
            return phaseIntro(pw);
        case 3:
            return phaseReady(pw);
        case 4:
            return bonus ? bonusFight(pw) : phaseFight(pw);
        default:
            return;
    }
}

// The common part of both control frames after the input word.
void controlFrame(PlayerWork* pw, uint16_t word, Phases phases, bool recognise_always) {
    const int32_t side = pw->number & 1;
    gs().player_input_word[side] = word;
    // Saved before the phase runs, so later steps can compare against the frame's start;
    // vital_mode_step uses R_No_old[1] to notice that a category has just ended.
    std::memcpy(pw->R_No_old, pw->R_No, sizeof pw->R_No);
    pw->R_No_old[4] = pw->R_No_x1;
    pw->R_No_old[5] = pw->R_No_x2;
    pw->R_No_old[6] = pw->R_No_x3;
    pw->pos_old[0] = int16_t(pw->x >> 16);
    pw->pos_old[1] = int16_t(pw->y >> 16);
    pw->pos_old[2] = pw->z;
    x_hist_step(pw);
    pw->act_state_old = pw->act_state;
    pw->attack_prev = 0;
    pw->vital_old = pw->vitality;

    // A held player's commands are not recognised. These hooks run with the new input word already
    // stored but player_input_prev still holding last frame's.
    if (pw->hold != 1)
        run(gs().fighter_hooks.cmd_recognise, pw);
    else if (recognise_always)
        run(gs().fighter_hooks.cmd_hold_count, pw);
    if (gs().fighter_hooks.cmd_press_weight)
        pw->press_weight = gs().fighter_hooks.cmd_press_weight(pw);
    // The mask wraps the sum within 15 bits, so it never turns negative: 32767 + 1 gives 0.
    pw->press_sum = int16_t((pw->press_sum + pw->press_weight) & 0x7fff);
    // Only bits that were up last frame remain: 0x01 followed by 0x11 gives 0x10.
    // player_input_prev must therefore be updated after this line.
    pw->lever_press = int16_t(word & ~gs().player_input_prev[side]);
    pw->lever_now = int16_t(word);
    lever_side_of(pw);  // the guard test of the hit check reads this frame's lever
    gs().player_input_prev[side] = word;

    runPhase(phases, pw->R_No[0], pw);
}

// A human player's word: its pad, or the computer opponent's controller, at its highest level,
// for the player the host hands to it.
uint16_t humanWord(PlayerWork* pw, uint16_t input) {
    // 0 means no side is handed over; 1 and 2 name sides 0 and 1.
    const uint8_t autoplay = game_host().autoplay_player;
    if (!autoplay || autoplay != (pw->number & 1) + 1 || !gs().fighter_hooks.cpu_input) return input;
    // Raised only around this one call, so the other side's controller is not affected.
    gs().autoplay_top = 1;  // the controller plays this side at its highest level
    const uint16_t word = gs().fighter_hooks.cpu_input(pw);
    gs().autoplay_top = 0;
    return uint16_t(word & kInputMask);
}

// An index outside the table counts as a clear bit; the sign is tested before the unsigned
// compare.
bool tableBit(const uint8_t* table, uint32_t n, int16_t i, uint8_t bit) {
    return i >= 0 && uint32_t(i) < n && (table[i] & bit);
}

}  // namespace

// Resolves lever bits that contradict each other, so the result never holds both 1 and 2, or both
// 4 and 8. For example 3 becomes 2, 7 becomes 5, 12 becomes 8 and 15 becomes 0. Bits above the low
// four pass unchanged.
uint16_t lever_clean(uint16_t word) {
    static const uint16_t kClean[16] = {0, 1, 2, 2, 4, 5, 6, 5, 8, 9, 10, 9, 8, 5, 10, 0};
    return uint16_t((word & ~15u) | kClean[word & 15]);
}

// Takes the larger magnitude with the sign of the first argument, so the argument order matters:
// (-3, 8) gives -8, (3, -8) gives 8. A first argument of 0 gives a positive result.
int16_t hitstop_merge(int16_t a, int16_t b) {
    const int32_t ma = a < 0 ? -a : a, mb = b < 0 ? -b : b;
    const int32_t m = ma > mb ? ma : mb;
    return int16_t(a < 0 ? -m : m);
}

void player_control(PlayerWork* pw, uint16_t input) {
    uint16_t word =
        pw->human ? humanWord(pw, input)
                  : uint16_t((gs().fighter_hooks.cpu_input ? gs().fighter_hooks.cpu_input(pw) : 0) &
                             kInputMask);
    word = lever_clean(word);
    // Cleared only after the controller has been called, so a computer player's controller still
    // runs on frames where its word is discarded.
    if (pw->input_off || pw->revived || pw->ko || pw->round_over) word = 0;
    if (!pw->ko && !pw->round_over) pw->turn_done = 0;
    controlFrame(pw, word, Phases::kRound, true);
}

void bonus_player_control(PlayerWork* pw, uint16_t input) {
    uint16_t word = pw->human ? humanWord(pw, input) : input;
    if (!pw->human) {
        // Runs before controlFrame saves the old state, so whatever it changes in the record is
        // already part of this frame's starting values.
        run(gs().fighter_hooks.bonus_cpu,
            pw);  // the bonus-stage opponent acts on the record itself
        word = 0;
    } else if (pw->input_off) {
        word = 0;
    }
    if (pw->ko || pw->round_over) word = 0;
    controlFrame(pw, lever_clean(word), Phases::kBonus, false);
}

// Counts the freeze by one frame and returns 1 if the player's action must stand still. The sign
// of hitstop selects the kind: negative values count up to zero while the animation keeps
// stepping, positive ones count down with the animation stopped.
int32_t hitstop_step(PlayerWork* pw) {
    int32_t frozen = 0;
    if (pw->hitstop_next && pw->hitstop) {
        // At step 0 of an action the running stop is folded into the pending one and no freeze is
        // reported, so the action's first step gets to run. At later steps the pending stop is
        // folded into the running one and counted at once.
        if (pw->R_No[3] == 0) {
            pw->hitstop_next = hitstop_merge(pw->hitstop_next, pw->hitstop);
            pw->hitstop = 0;
            if (pw->hold) gs().any_held = 1;
            return 0;
        }
        pw->hitstop = hitstop_merge(pw->hitstop, pw->hitstop_next);
        pw->hitstop_next = 0;
    }
    if (pw->hitstop) {
        frozen = 1;
        if (pw->hitstop < 0) {
            ++pw->hitstop;
            anim_step(pw);
        } else {
            --pw->hitstop;
            if (pw->hold == 2) {
                // Gives back the tick taken above on the frame recorded in hold_frame. With
                // hitstop 10 and hold_at 8 the count stays at 10 on that frame, then goes 9, 8,
                // where hold turns from 2 to 1 and the low byte of the input word is kept.
                if (int16_t(gs().frame_counter) == pw->hold_frame) ++pw->hitstop;
                if (pw->hitstop <= pw->hold_at) {
                    pw->hold_input = uint8_t(gs().player_input_word[pw->number & 1]);
                    pw->hold = 1;
                }
            }
        }
        const PlayerWork& opp = opponentOf(pw);
        // A player at step 0 of category 1 or 3 still runs while the opponent is in neither,
        // although its hitstop has been counted.
        if (pw->R_No[3] == 0 && (pw->R_No[1] == 1 || pw->R_No[1] == 3) && opp.R_No[1] != 1 &&
            opp.R_No[1] != 3)
            frozen = 0;
        if (pw->hitstop == 0 && pw->freeze_end_call) anim_resume_saved_c(pw);
    }
    if (pw->hold) gs().any_held = 1;
    return frozen;
}

void player_timers_step(PlayerWork* pw) {
    if (pw->air_wait) --pw->air_wait;
    if (pw->special_lock) --pw->special_lock;
    if (pw->recover_on) {
        // Expiry is tested before the command, so the last tick accepts nothing: a timer of 3
        // gives two chances. Success closes the window and leaves recover_ok set; expiry clears
        // both flags.
        if (--pw->recover_timer < 1) {
            pw->recover_timer = 0;
            pw->recover_on = pw->recover_ok = 0;
        } else if (gs().fighter_hooks.cmd_recover_word && gs().fighter_hooks.cmd_recover_word(pw)) {
            pw->recover_timer = 0;
            pw->recover_on = 0;
            pw->recover_ok = 1;
        }
    }
    if (pw->hitstop == 0) stun_decay_step(pw);
    // Training: the side's super-art commands stay ready.
    const int32_t side = pw->number & 1;
    // Written again on each step, so a used command becomes ready once more. Slot 0 and slots
    // outside the ready array are passed over.
    if (gs().training_side_flags[side].arts_ready && pw->cmd_work) {
        const SaGauge& g = gs().sa_gauge_work[side];
        for (const uint8_t slot : g.art_slots)
            if (slot != 0 && slot < kCmdSlots) pw->cmd_work->ready[slot] = 9;
    }
}

// Applies the side's vitality mode: 0 drains, 2 restores in permitted actions, 3 restores after a
// delay, 4 restores on each step, and other values do nothing. It runs after the category routine,
// so R_No already shows this frame's new action.
void vital_mode_step(PlayerWork* pw) {
    if (gs().round_decided || pw->ko || either_player_held()) return;
    if (pw->revived) {
        pw->vitality = -1;
        return;
    }
    const int16_t cat = pw->R_No[1], act = pw->R_No[2];
    switch (gs().side_vital_mode[pw->number & 1]) {
        case 0:
            if (gs().vital_tick_b != 0) return;
            // Categories 0 and 1 drain only where their table allows and category 3 never does;
            // the rest drain, apart from the two character 0 cases below.
            if (cat == 0 && !tableBit(vital_mode_free, 60, act, 1)) return;
            if (cat == 1 && !tableBit(vital_mode_damage, 32, act, 1)) return;
            if (cat == 3) return;
            if (pw->char_id == 0 && cat == 4) {
                if (act == 21) {
                    gs().attack_on = 1;
                    return;
                }
                if (act == 22 && pw->anim_hdr_a == 23) return;
            }
            // Going from 1 to 0 keeps the player in; the next drain reaches -1 and ends it.
            if (--pw->vitality < 0) setVitalityOut(pw);
            return;
        case 2:
            if (gs().vital_tick_a == 0 && cat == 0 && tableBit(vital_mode_free, 60, act, 2) &&
                pw->vitality < kVitalFull)
                ++pw->vitality;
            return;
        case 3:
            if (tableBit(vital_mode_category, 5, cat, 1)) return;
            // Leaving category 1 or 3 starts the delay at 40, and this same call takes it to 39.
            // Vitality first rises on the 41st step.
            if (tableBit(vital_mode_category, 5, pw->R_No_old[1], 1)) pw->recover_delay = 40;
            if (pw->recover_delay) {
                --pw->recover_delay;
            } else if (pw->vitality < kVitalFull) {
                ++pw->vitality;
            }
            return;
        case 4:
            if (pw->vitality < kVitalFull) ++pw->vitality;
            return;
        default:
            return;
    }
}

// Shifts the history down one place and adds the current whole-pixel x. x_moved is signed, newest
// minus oldest, so 100 to 116 gives 16; x_speed8 is an eighth of the distance.
void x_hist_step(PlayerWork* pw) {
    std::memmove(pw->x_hist, pw->x_hist + 1, sizeof pw->x_hist - sizeof pw->x_hist[0]);
    const int16_t x = int16_t(pw->x >> 16);
    pw->x_hist[7] = x;
    pw->x_moved = int16_t(x - pw->x_hist[0]);
    pw->x_speed8 = int16_t(int32_t(get_distance(pw->x_hist[0], 0, x, 0)) >> 3);
}

void attack_reset(PlayerWork* pw) {
    pw->attack.attack_id = 0;
    pw->attack_words[0] = pw->attack_words[1] = 0;
}

void player_misc_reset(PlayerWork* pw) {
    pw->char_counter = 0;
    std::memset(pw->atk_bonus, 0, sizeof pw->atk_bonus);
    pw->damage_cut = 0;
    pw->atk_factor = pw->def_factor = 8;
}

// Puts side 0 d to the left of the scroll position facing 1, and side 1 d to the right facing 0:
// scroll 512 with d 88 gives 424 and 600. The shift is done unsigned because x may be negative.
void player_place_start(PlayerWork* pw, int16_t d) {
    const int32_t side = pw->number & 1;
    pw->x = int32_t(uint32_t(bg_scroll_x() + (side ? d : -d)) << 16);
    pw->facing = side ? 0 : 1;
    pw->facing_wanted = pw->facing;
    pw->y = 0;
    gaugeStep(pw);
}

void vitality_setup(PlayerWork* pw, int16_t r) {
    static const int16_t kAdjust[7] = {-450, -300, -150, 0, 150, 300, 450};
    const uint32_t block = gs().settings_set % kSettingsBlocks;
    const int32_t side = pw->number & 1;
    // Each step of r moves down four rows. Damage level 1 with r 1 selects row 5, where a human's
    // column 2 gives 668; the clamps keep the lookup inside the table.
    int32_t row = int32_t(gs().settings_block[block][settings_off::kDamage]) + 4 * r;
    row = row < 0 ? 0 : row >= kDefenceRows ? kDefenceRows - 1 : row;
    int32_t col = pw->human ? 2 : int32_t(settings_difficulty()) + gs().cpu_level_extra;
    if (col >= kDefenceCols) col = kDefenceCols - 1;
    const uint8_t adj = uint8_t(gs().side_defence_adjust[side]);
    // An adjustment outside 0-6 falls back to entry 3, which adds nothing.
    pw->defence_base = int16_t(kDefence[row][col] + kAdjust[adj < 7 ? adj : 3]);
    pw->damage_unit = 32;
    const int16_t max = round_vital_max();
    // Needs a nonzero maximum. The division truncates: a base of 668 with a maximum of 160 gives
    // 133.
    pw->defence_div = int16_t(int32_t(pw->defence_base) * 32 / max);
    pw->vitality = pw->vital_old = pw->vital_max = max;
    pw->damage = 0;
    // The handicap: outside play type 0 a side starts with (handicap + 1) eighths of the maximum.
    if (gs().play_type != 0) {
        const int32_t eighths = int32_t(gs().handicap[block][side]) + 1;
        // Handicap 7 gives the full maximum and 3 gives half; vital_max is left at the full value.
        pw->vitality = pw->vital_old = int16_t(int32_t(max) * eighths / 8);
    }
}
