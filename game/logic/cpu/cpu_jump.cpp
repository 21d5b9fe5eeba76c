// Jump primitives: the jump lever (toward, away, straight up; a high jump through the down-then-up
// command), the air guard once per opponent attack, the air-to-air answer, attacks and commands
// pressed when distance and height conditions hold, and the landing follow-up.
#include <cstdlib>

#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/effects/services.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/random_stream.h"

using namespace cpu_view;

namespace {

constexpr uint8_t kJmpJumpCheck[8] = {8, 9, 10, 11, 12, 13, 14, 14};
constexpr uint16_t kJmpNone = 0xFFFF;
constexpr int kJmpHighJumpCommand = 2;

bool jmpListedSubkind(uint8_t k) {
    return k == 13 || k == 14 || k == 15 || (k >= 36 && k <= 39) || (k >= 77 && k <= 80) || k == 84 ||
           k == 85 || (k >= 122 && k <= 126) || k == 222;
}

int jmpAnswerEntry(const PlayerWork* pw, int row, int column) {
    return cpu_answer_table(table_char(pw), row, column);
}

bool jmpControlLocked(const PlayerWork* pw) { return (control_flags(pw) & 0x30000) != 0; }

// The air guard's row: the 10-row clock row plus the level bonus, the top row 10 once that sum
// reaches 7 (and in stage mode 2), row 2 for the attract demo's side; adjusted by (11, 1).
int jmpAirGuardRow(const PlayerWork* pw) {
    int raw = cpu_level_row10() + level_bonus();
    if (raw >= 7 || gs().stage_mode == 2) raw = 10;
    if (is_demo_side(pw)) raw = 2;
    const int row = cpu_level_adjust(raw, 11, 1);
    gs().level_row = uint8_t(row);
    return row;
}

// The characters whose opponents answer them in the air from 32 pixels further out.
bool jmpWideAirAnswer(int character) {
    return character == 1 || character == 5 || character == 6 || character == 8 || character == 13;
}

// The air answer's distance bound: an "at most" bound is widened by 32 pixels while the home
// side plays one of the characters above.
bool jmpAirDistanceHolds(PlayerWork* pw, uint16_t dcond) {
    if (dcond != kJmpNone && (dcond & 0x8000) && jmpWideAirAnswer(gs().side_char[gs().home_side & 1]))
        return work(pw).distance <= int((dcond & 0x7fff) + 32);
    return cpu_dcond(pw, dcond);
}

void jmpOwnCommand(PlayerWork* pw, int n) {
    CpuWork& w = work(pw);
    w.cpu_cmd_def = cpu_command_def(pw, n, &w.cmd_words);
    if (!w.cpu_cmd_def) w.cmd_words = 0;
    w.cmd_pos = kCmdHeaderWords;
}

void jmpStepNext(PlayerWork* pw) {
    ++step(pw);
    s1(pw) = s2(pw) = s3(pw) = 0;
}

bool jmpAirborne(const PlayerWork* pw) { return height(pw) > 0; }

// The countdown of the press delay; true in the frame it runs out.
bool jmpDelayOut(CpuWork& w) {
    w.delay = uint8_t(w.delay - 1);
    return w.delay == 0;
}

// The frame the press delay runs out: `S1` 2 and the jump's lever; false while a reaction acts
// or the delay runs.
bool jmpTakeOff(PlayerWork* pw, int16_t jumpdir, bool reset_slots) {
    if (cpu_reaction_check(pw)) return false;
    if (!jmpDelayOut(work(pw))) return false;
    s1(pw) = 2;
    if (reset_slots) cmd_slots_reset_01(side(pw));
    cpu_set_jump_lever(pw, jumpdir);
    return true;
}

// The lever of a high jump: only its left and right bits are kept for the up frames.
void jmpHighJumpLever(PlayerWork* pw, int16_t jumpdir) {
    CpuWork& w = work(pw);
    cpu_set_jump_lever(pw, jumpdir);
    w.cmd_sw &= 0xC;
    w.cpu_sw = 0;
}

// A jump step armed: phase `S1` 1, the jump-command slot cleared, the press delay set.
void jmpArm(PlayerWork* pw) {
    s1(pw) = 1;
    cmd_slot_reset_2(side(pw));
    cpu_set_press_delay(pw);
}

// The first frame of the plain jumps: the kept lever, the watch, and the end of the tactic while
// the control flags forbid a jump. True when the step goes no further this frame.
bool jmpPlainJumpStops(PlayerWork* pw) {
    cpu_keep(pw);
    if (cpu_reaction_check(pw)) return true;
    if (!jmpControlLocked(pw)) return false;
    cpu_tactic_end(pw);
    return true;
}

// The set-up shared by the attacking jumps: false while the step still waits or has ended.
bool jmpAttackJumpSetup(PlayerWork* pw, uint16_t mode, bool high_start) {
    CpuWork& w = work(pw);
    cpu_keep_from_mode(pw, mode & 0xf000);
    if (jmpControlLocked(pw)) {
        cpu_tactic_end(pw);
        return false;
    }
    if (high_start ? cpu_jump_busy(pw) : attack_running(pw)) return false;
    w.air_answered = 0;
    pw->hit_result.hit_result_code = 0;
    jmpArm(pw);
    return true;
}

void jmpKeepResult(PlayerWork* pw) {
    if (attack_result(pw)) work(pw).hit_result = attack_result(pw);
}

// The take-off frame of a jump step (phase `S1` 1): the jump's lever once the delay runs out,
// an air guard when asked, and the end of the tactic when an opponent projectile is coming.
// True in the frame of the take-off.
bool jmpTakeOffStep(PlayerWork* pw, int16_t jumpdir, bool reset_slots, bool guard) {
    if (!jmpTakeOff(pw, jumpdir, reset_slots)) return false;
    if (guard) cpu_air_guard(pw);
    if (cpu_projectile_jump_check(pw)) cpu_tactic_end(pw);
    return true;
}

// The jump's lever until the feet leave the ground, then phase `S1` 3.
void jmpRise(PlayerWork* pw) {
    CpuWork& w = work(pw);
    if (height(pw) <= 0) w.cpu_sw = w.cmd_sw;
    else s1(pw) = 3;
}

// The start of the attacking jumps from the ground: set-up, take-off and the jump's lever until
// the feet leave the ground. True once the phases from `S1` 3 on may run. The double jumps also
// guard at the take-off and keep `timer` at 2 until they leave the ground.
bool jmpGroundStart(PlayerWork* pw, uint16_t mode, int16_t jumpdir, bool double_jump) {
    CpuWork& w = work(pw);
    switch (s1(pw)) {
    case 0:
        if (!jmpAttackJumpSetup(pw, mode, false)) return false;
        [[fallthrough]];
    case 1:
        jmpTakeOffStep(pw, jumpdir, true, double_jump);
        return false;
    case 2:
        if (double_jump && height(pw) <= 0) w.timer = 2;
        jmpRise(pw);
        if (s1(pw) >= 3) w.cpu_sw |= w.keep_sw;
        return false;
    default:
        return true;
    }
}

// One frame of the jump command's input over the jump lever; phase `next` once it is complete.
void jmpJumpCommandInput(PlayerWork* pw, uint8_t next) {
    CpuWork& w = work(pw);
    const int r = cpu_command_input(pw, 8, kJmpNone, kJmpNone);
    if (!(w.cpu_sw & 0x2)) w.cpu_sw |= w.cmd_sw;
    if (r == -1) s1(pw) = next;
}

// The air answer's command played out until the landing (phase 99 once its input is complete).
void jmpAnswerCommand(PlayerWork* pw, uint16_t mode) {
    if (cpu_landing_followup(pw, mode & 0x7f)) return;
    if (cpu_command_input(pw, 8, kJmpNone, kJmpNone) == -1) s1(pw) = 99;
}

// After the press in the air: the result kept, the follow-up on landing.
void jmpPressedLanding(PlayerWork* pw, uint16_t mode) {
    jmpKeepResult(pw);
    cpu_landing_followup(pw, mode);
}

// The press in the air once the countdown of `timer` runs out: phase `next`.
void jmpPressOnTimer(PlayerWork* pw, uint16_t buttons, uint8_t next) {
    CpuWork& w = work(pw);
    cpu_air_guard(pw);
    if (--w.timer <= 0) {
        w.cpu_sw = cpu_air_buttons(pw, buttons);
        s1(pw) = next;
    }
}

// The press in the air once the distance and own-height conditions hold (phase `next`), unless
// the landing or the air answer takes the frame.
void jmpPressOnCond(PlayerWork* pw, uint16_t mode, uint16_t dcond, uint16_t hcond, uint16_t buttons,
                    uint8_t next, uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    CpuWork& w = work(pw);
    cpu_air_guard(pw);
    if (cpu_landing_followup(pw, mode) || cpu_air_answer(pw, air_dcond, air_hdiff, air_word)) return;
    if (cpu_dcond(pw, dcond) && cpu_hcond_own(pw, hcond)) {
        w.cpu_sw = cpu_air_buttons(pw, buttons);
        s1(pw) = next;
        w.hit_result = 0;
    }
}

// Once the opponent's attack is over: phase `next`, and the own move's input again when its hit
// allows a chain.
void jmpChainAfterHit(PlayerWork* pw, uint8_t next) {
    CpuWork& w = work(pw);
    if (w.opp_attack) return;
    s1(pw) = next;
    if (attack_result(pw) && (attack_flags(pw) & 0x08)) w.cpu_sw = cpu_move_input(pw);
}

}  // namespace

void cpu_keep_from_mode(PlayerWork* pw, uint16_t bits) {
    CpuWork& w = work(pw);
    if (bits == 0) {
        w.keep_sw = 0;
        return;
    }
    if (bits & 0x1000) w.keep_sw = 0x1;
    else if (bits & 0x2000) w.keep_sw |= 0x2;
    if (bits & 0x4000) w.keep_sw |= cpu_lever(pw, 0);
    else if (bits & 0x8000) w.keep_sw |= cpu_lever(pw, 1);
}

void cpu_jump_toward_lever(PlayerWork* pw) {
    CpuWork& w = work(pw);
    const int16_t target = target_x(pw);
    w.distance = int16_t(std::abs(target - pos_x(pw)));
    w.cmd_sw = target > pos_x(pw) ? 0x9 : 0x5;
}

void cpu_set_jump_lever(PlayerWork* pw, int16_t jumpdir) {
    CpuWork& w = work(pw);
    if (jumpdir == 2) {
        w.cmd_sw = w.cpu_sw = 0x1;
        return;
    }
    cpu_jump_toward_lever(pw);
    if (jumpdir != 0) w.cmd_sw = mirror_lr(w.cmd_sw);
    w.cpu_sw = w.cmd_sw;
}

bool cpu_jump_busy(PlayerWork* pw) {
    return attack_running(pw) && !(attack_flags(pw) & 0x05);
}

int cpu_projectile_jump_check(PlayerWork* pw) {
    const int row = cpu_level_row(pw, 8, 8, 0, 7, 2, true);
    if (kJmpJumpCheck[row & 7] < cpu_random_64()) return 0;
    PlayerWork* op = opponent(pw);
    const int16_t op_side = int16_t(side(op));
    const int16_t x = pos_x(pw);
    const bool right = opp_on_right(pw) == 1;
    for (int16_t n = 0; n < 8; ++n) {
        EffectWork* e = nullptr;
        if (!effect_link_get(op, op_side, n, &e) || !e) continue;
        if (e->R_No[1] == 2 || e->facing == opp_on_right(pw)) continue;
        const int16_t ex = int16_t(e->x >> 16);
        if (right ? ex < x : ex > x) continue;
        if (e->data_no == 2 || !jmpListedSubkind(e->sub_kind)) continue;
        return 1;
    }
    return 0;
}

void cpu_air_guard(PlayerWork* pw) {
    CpuWork& w = work(pw);
    if (w.keep_sw) return;
    if (w.answered_count == w.opp_attack_count || !w.opp_attack) return;
    if (8 * move_range(opponent(pw)) + w.reach_extra + 32 < w.distance) return;
    w.answered_count = w.opp_attack_count;
    const int row = jmpAirGuardRow(pw);
    if (jmpAnswerEntry(pw, row, cpu_random_64()) == 3) {
        w.keep_sw = 0;
        return;
    }
    w.answer_code = int16_t(jmpAnswerEntry(pw, row, cpu_random_16()) | 0x8000);
    w.keep_sw = uint16_t(cpu_lever(pw, 1) | 0x2);
}

int cpu_air_answer(PlayerWork* pw, uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    CpuWork& w = work(pw);
    if ((air_dcond == kJmpNone && air_hdiff == kJmpNone) || air_word == kJmpNone) return 0;
    const PlayerWork* op = opponent(pw);
    const uint8_t a = action_byte(op);
    if (!(a == 14 || a == 20 || a == 26 || height(op) > 0)) return 0;
    const int16_t hdiff = int16_t(std::abs(height(op) - height(pw)));
    bool hold = jmpAirDistanceHolds(pw, air_dcond);
    if (air_hdiff != kJmpNone)
        hold = hold && ((air_hdiff & 0x8000) ? hdiff <= int16_t(air_hdiff & 0x7fff) : hdiff >= int16_t(air_hdiff));
    if (!hold) return 0;
    if (s2(pw) == 0) {
        s2(pw) = 1;
        w.count = int16_t(cpu_wait_frames(pw) + 1);
        return 0;
    }
    if (--w.count > 0) return 0;
    w.air_answered = 1;
    if (air_word & 0x4000) {
        s1(pw) = uint8_t(s1(pw) + 2);
        jmpOwnCommand(pw, air_word & 0x3fff);
        return -1;
    }
    w.cpu_sw = air_word;
    ++s1(pw);
    return 1;
}

uint16_t cpu_air_buttons(PlayerWork* pw, uint16_t buttons) {
    if (!(buttons & 0x8000)) return buttons;
    return uint16_t((buttons & 0x7ffd) | cpu_lever(pw, 0) | 0x2);
}

uint16_t cpu_move_input(PlayerWork* pw) {
    const uint16_t mw = move_word(pw);
    uint16_t lever = kLeverCode[mw & 0xf];
    if (pw->facing) lever = mirror_lr(lever);
    return uint16_t(lever | input_buttons7(mw));
}

int cpu_landing_followup(PlayerWork* pw, uint16_t mode) {
    CpuWork& w = work(pw);
    const bool was_up = prev_height(pw) != 0;
    if (height(pw) != 0) return 0;
    if (!was_up && action_class(pw) == 4) return 0;
    w.cpu_sw = 0;
    if (w.air_answered) {
        cpu_end_try_counter(pw);
    } else {
        cpu_attack_followup(pw, mode);
        if (was_up) w.cpu_sw |= w.keep_sw;
        if (cpu_counter_trigger(pw) && !was_up) return 1;
    }
    w.landed_mark = 1;
    return 1;
}

void cpu_jump(PlayerWork* pw, int16_t jumpdir) {
    CpuWork& w = work(pw);
    switch (s1(pw)) {
    case 0:
        if (jmpPlainJumpStops(pw) || attack_running(pw)) return;
        jmpArm(pw);
        return;
    case 1:
        jmpTakeOffStep(pw, jumpdir, false, false);
        return;
    case 2:
        w.cpu_sw = w.cmd_sw;
        if (jmpAirborne(pw)) {
            s1(pw) = 3;
            cpu_keep(pw);
            cpu_air_guard(pw);
        }
        return;
    default:
        cpu_keep(pw);
        if (height(pw) == 0) jmpStepNext(pw);
        return;
    }
}

void cpu_jump_command(PlayerWork* pw, int16_t character, int16_t jumpdir) {
    CpuWork& w = work(pw);
    switch (s1(pw)) {
    case 0: {
        if (jmpPlainJumpStops(pw) || cpu_jump_busy(pw)) return;
        const int c = character >= 0 && character < 20 ? character : 0;
        w.cpu_cmd_def = cpu_list_def(cmd_list(c, gs().cmd_alt_list[side(pw)] == 1), kJmpHighJumpCommand,
                                     &w.cmd_words);
        jmpArm(pw);
        return;
    }
    case 1:
        if (!jmpTakeOff(pw, jumpdir, false)) return;
        w.cmd_pos = kCmdHeaderWords;
        w.cpu_sw = 0;
        if (cpu_projectile_jump_check(pw)) cpu_tactic_end(pw);
        return;
    case 2:
        jmpJumpCommandInput(pw, 3);
        return;
    case 3:
        w.cpu_sw = w.cmd_sw;
        if (jmpAirborne(pw)) {
            cpu_keep(pw);
            cpu_air_guard(pw);
            s1(pw) = 4;
        }
        return;
    default:
        cpu_keep(pw);
        cpu_air_guard(pw);
        if (height(pw) == 0) jmpStepNext(pw);
        return;
    }
}

void cpu_jump_attack_cond(PlayerWork* pw, uint16_t dcond, uint16_t hcond, uint16_t mode,
                          uint16_t buttons, int16_t jumpdir, uint16_t air_dcond, uint16_t air_hdiff,
                          uint16_t air_word) {
    CpuWork& w = work(pw);
    if (!jmpGroundStart(pw, mode, jumpdir, false)) return;
    switch (s1(pw)) {
    case 3:
        jmpPressOnCond(pw, mode, dcond, hcond, buttons, 4, air_dcond, air_hdiff, air_word);
        break;
    case 4:
        cpu_air_guard(pw);
        jmpPressedLanding(pw, mode & 0x7f);
        break;
    case 5:
        jmpAnswerCommand(pw, mode);
        break;
    default:
        w.hit_result = attack_result(pw);
        cpu_landing_followup(pw, mode & 0xfff);
        break;
    }
    if (s1(pw) >= 3) w.cpu_sw |= w.keep_sw;
}

void cpu_jump_attack(PlayerWork* pw, uint16_t mode, int16_t frames, uint16_t buttons, int16_t jumpdir) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0) {
        if (cpu_reaction_check(pw)) return;
        w.timer = frames;
    }
    if (!jmpGroundStart(pw, mode, jumpdir, false)) return;
    switch (s1(pw)) {
    case 3:
        jmpPressOnTimer(pw, buttons, 4);
        break;
    default:
        cpu_air_guard(pw);
        jmpPressedLanding(pw, mode & 0xfff);
        break;
    }
    if (s1(pw) >= 3) w.cpu_sw |= w.keep_sw;
}

namespace {

// The take-off frame of a high jump (phase `S1` 1): once the delay runs out, phase 2, the
// command's walk from its first step and the up frames' lever, with an air guard. True then.
bool jmpHighTakeOff(PlayerWork* pw, int16_t jumpdir) {
    CpuWork& w = work(pw);
    if (cpu_reaction_check(pw)) return false;
    if (!jmpDelayOut(w)) return false;
    s1(pw) = 2;
    w.cmd_pos = kCmdHeaderWords;
    jmpHighJumpLever(pw, jumpdir);
    cpu_air_guard(pw);
    return true;
}

// Up with the jump lever's left and right until the feet leave the ground, then phase 4.
void jmpHighRise(PlayerWork* pw) {
    CpuWork& w = work(pw);
    w.cpu_sw = uint16_t(w.cmd_sw | 0x1);
    if (jmpAirborne(pw)) s1(pw) = 4;
}

// The high-jump start through the side's own command 2: set-up, delay and the command's input.
// Answers true once the phases from `S1` 4 on may run.
bool jmpHighJumpStart(PlayerWork* pw, uint16_t mode, int16_t jumpdir) {
    switch (s1(pw)) {
    case 0:
        if (!jmpAttackJumpSetup(pw, mode, true)) return false;
        jmpOwnCommand(pw, kJmpHighJumpCommand);
        [[fallthrough]];
    case 1:
        jmpHighTakeOff(pw, jumpdir);
        return false;
    case 2:
        jmpJumpCommandInput(pw, 3);
        return false;
    case 3:
        jmpHighRise(pw);
        return false;
    default: return true;
    }
}

// The manual high-jump start: one frame of down, then up with the jump lever's left and right.
bool jmpManualHighJumpStart(PlayerWork* pw, int16_t jumpdir) {
    CpuWork& w = work(pw);
    switch (s1(pw)) {
    case 1:
        if (jmpHighTakeOff(pw, jumpdir) && cpu_projectile_jump_check(pw)) cpu_tactic_end(pw);
        return false;
    case 2:
        if (cpu_reaction_check(pw)) return false;
        w.cpu_sw = 0x2;
        w.cmd_sw |= 0x1;
        s1(pw) = 3;
        return false;
    case 3:
        jmpHighRise(pw);
        return false;
    default: return true;
    }
}

// The plain start of the command jumps: delay, jump lever, until airborne (phase `S1` 2).
bool jmpCommandJumpSetup(PlayerWork* pw, uint16_t command, bool high_start) {
    CpuWork& w = work(pw);
    if (!high_start) {
        if (cpu_reaction_check(pw)) return false;
        cpu_keep(pw);
        if (attack_running(pw)) return false;
        w.air_answered = 0;
    } else if (cpu_jump_busy(pw)) {
        return false;
    }
    jmpOwnCommand(pw, command & 0xff);
    s1(pw) = 1;
    cpu_set_press_delay(pw);
    return true;
}

}  // namespace

void cpu_high_jump_attack(PlayerWork* pw, uint16_t mode, int16_t frames, uint16_t buttons,
                          int16_t jumpdir) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0) w.timer = frames;
    if (!jmpHighJumpStart(pw, mode, jumpdir)) return;
    switch (s1(pw)) {
    case 4:
        jmpPressOnTimer(pw, buttons, (mode & 0x80) ? 7 : 6);
        break;
    case 6:
        cpu_air_guard(pw);
        jmpChainAfterHit(pw, 7);
        break;
    default:
        jmpPressedLanding(pw, mode & 0xfff);
        break;
    }
    w.cpu_sw |= w.keep_sw;
}

void cpu_high_jump_attack_cond(PlayerWork* pw, uint16_t dcond, uint16_t hcond, uint16_t mode,
                               uint16_t buttons, int16_t jumpdir, uint16_t air_dcond,
                               uint16_t air_hdiff, uint16_t air_word) {
    CpuWork& w = work(pw);
    if (!jmpHighJumpStart(pw, mode, jumpdir)) return;
    switch (s1(pw)) {
    case 4:
        jmpPressOnCond(pw, mode, dcond, hcond, buttons, (mode & 0x80) ? 8 : 5, air_dcond, air_hdiff,
                       air_word);
        break;
    case 6:
        jmpAnswerCommand(pw, mode);
        break;
    case 7:
        if (jmpDelayOut(w)) {
            w.cpu_sw = w.cpu_cmd_def && w.cmd_words > 8 ? w.cpu_cmd_def[8] : 0;
            ++s1(pw);
        }
        break;
    case 5:
    case 8:
        w.hit_result = attack_result(pw);
        cpu_landing_followup(pw, mode & 0xfff);
        break;
    default:
        jmpChainAfterHit(pw, 8);
        break;
    }
    w.cpu_sw |= w.keep_sw;
}

namespace {

// The phases of the double jumps from the first airborne frame on; `o` is 1 after the manual
// high-jump start, which takes one phase more.
void jmpDoubleJumpAir(PlayerWork* pw, int o, uint16_t mode, uint16_t hcond, int16_t jumpdir2,
                   uint16_t dcond, uint16_t hcond2, uint16_t buttons, uint16_t air_dcond,
                   uint16_t air_hdiff, uint16_t air_word) {
    CpuWork& w = work(pw);
    const int phase = s1(pw) - o;
    if (phase == 3) {
        cpu_air_guard(pw);
        if (buttons != kJmpNone) {
            if (cpu_landing_followup(pw, mode) || cpu_air_answer(pw, air_dcond, air_hdiff, air_word)) return;
            if (!cpu_hcond_own(pw, hcond)) return;
        } else if (cpu_landing_followup(pw, mode)) {
            return;  // landed before the second jump could start: the step does not wait for ever
        }
        if (pw->air_jump_lock || pw->disp_y < 48) return;
        cpu_set_jump_lever(pw, jumpdir2);
        s1(pw) = uint8_t(s1(pw) + (buttons == kJmpNone ? 2 : 1));
    } else if (phase == 4) {
        cpu_air_guard(pw);
        if (cpu_landing_followup(pw, mode) || cpu_air_answer(pw, air_dcond, air_hdiff, air_word)) return;
        if (cpu_dcond(pw, dcond) && cpu_hcond_own(pw, hcond2)) {
            w.cpu_sw = buttons;
            s1(pw) = uint8_t(5 + o);
            w.hit_result = 0;
        }
    } else if (phase == 5) {
        jmpPressedLanding(pw, mode & 0x7f);
    } else if (phase == 6) {
        jmpAnswerCommand(pw, mode);
    } else {
        cpu_landing_followup(pw, mode & 0xfff);
    }
}

}  // namespace

void cpu_double_jump_attack(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                            int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t buttons,
                            uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0 && jmpControlLocked(pw)) {
        cpu_tactic_end(pw);
        return;
    }
    if (!jmpGroundStart(pw, mode, jumpdir, true)) return;
    jmpDoubleJumpAir(pw, 0, mode, hcond, jumpdir2, dcond, hcond2, buttons, air_dcond, air_hdiff, air_word);
    if (s1(pw) >= 3) w.cpu_sw |= w.keep_sw;
}

void cpu_high_double_jump_attack(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                                 int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t buttons,
                                 uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0) {
        if (jmpControlLocked(pw)) {
            cpu_tactic_end(pw);
            return;
        }
        if (!jmpAttackJumpSetup(pw, mode, true)) return;
    }
    if (!jmpManualHighJumpStart(pw, jumpdir)) return;
    jmpDoubleJumpAir(pw, 1, mode, hcond, jumpdir2, dcond, hcond2, buttons, air_dcond, air_hdiff, air_word);
    if (s1(pw) >= 3) w.cpu_sw |= w.keep_sw;
}

namespace {

// The phases of the command jumps after the start (plain: from `S1` 3, manual high start: from 4).
void jmpCommandJumpAir(PlayerWork* pw, int o, uint16_t mode, uint16_t hcond, int16_t jumpdir2,
                    uint16_t dcond, uint16_t hcond2, uint16_t command, uint16_t flags,
                    uint16_t buttons, uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    CpuWork& w = work(pw);
    switch (s1(pw) - o) {
    case 3:
        cpu_air_guard(pw);
        if (cpu_landing_followup(pw, mode) || cpu_air_answer(pw, air_dcond, air_hdiff, air_word)) return;
        if (!cpu_hcond_own(pw, hcond)) return;
        cpu_set_jump_lever(pw, jumpdir2);
        if (--w.timer <= 0) ++s1(pw);
        return;
    case 4:
        // Landed before the distance held: the follow-up, not a wait on the ground.
        if (cpu_landing_followup(pw, mode & 0x7f)) return;
        if (cpu_dcond(pw, dcond) && cpu_hcond_own(pw, hcond2)) s1(pw) = uint8_t(s1(pw) + 2);
        return;
    case 5:
        jmpPressedLanding(pw, mode & 0x7f);
        return;
    case 6:
        cpu_keep(pw);
        if (cpu_command_input(pw, flags & 0xf, command, buttons) == -1) s1(pw) = 99;
        return;
    default:
        w.hit_result = attack_result(pw);
        cpu_mash_step(pw);
        cpu_landing_followup(pw, mode & 0xfff);
        return;
    }
}

void jmpCommandJumpCond(PlayerWork* pw, bool high, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                     int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t command,
                     uint16_t flags, uint16_t buttons, uint16_t air_dcond, uint16_t air_hdiff,
                     uint16_t air_word) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0) {
        if (!jmpCommandJumpSetup(pw, command, false)) return;
        w.timer = 2;
    }
    if (high) {
        if (!jmpManualHighJumpStart(pw, jumpdir)) return;
    } else if (s1(pw) == 1) {
        if (jmpTakeOffStep(pw, jumpdir, true, true)) w.cmd_pos = kCmdHeaderWords;
        return;
    } else if (s1(pw) == 2) {
        w.cpu_sw = w.cmd_sw;
        w.timer = 2;
        if (jmpAirborne(pw)) s1(pw) = 3;
        return;
    }
    jmpCommandJumpAir(pw, high ? 1 : 0, mode, hcond, jumpdir2, dcond, hcond2, command, flags, buttons,
                   air_dcond, air_hdiff, air_word);
    if (s1(pw) >= 3) w.cpu_sw |= w.keep_sw;
}

void jmpCommandJumpAttack(PlayerWork* pw, bool high, uint16_t mode, uint16_t command, uint16_t flags,
                       uint16_t buttons, uint16_t dcond, uint16_t hcond, int16_t jumpdir,
                       uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    CpuWork& w = work(pw);
    const int o = high ? 1 : 0;
    if (s1(pw) == 0 && !jmpCommandJumpSetup(pw, command, high)) return;
    if (high) {
        const bool delaying = s1(pw) == 1;
        if (!jmpManualHighJumpStart(pw, jumpdir)) {
            // The mash belongs to this command: none is left running from an earlier one.
            if (delaying && s1(pw) == 2) cpu_mash_setup(pw, command);
            return;
        }
    } else if (s1(pw) == 1) {
        if (!jmpDelayOut(w)) return;
        s1(pw) = 2;
        w.cmd_pos = kCmdHeaderWords;
        cpu_set_jump_lever(pw, jumpdir);
        cpu_mash_setup(pw, command);
        if (cpu_projectile_jump_check(pw)) cpu_tactic_end(pw);
        return;
    } else if (s1(pw) == 2) {
        w.cpu_sw = w.cmd_sw;
        if (jmpAirborne(pw)) s1(pw) = 3;
        return;
    }
    switch (s1(pw) - o) {
    case 3:
        cpu_air_guard(pw);
        w.hit_result = attack_result(pw);
        if (cpu_landing_followup(pw, mode) || cpu_air_answer(pw, air_dcond, air_hdiff, air_word)) break;
        if (cpu_dcond(pw, dcond) && cpu_hcond_own(pw, hcond)) s1(pw) = uint8_t(s1(pw) + 2);
        cpu_landing_followup(pw, mode & 0xfff);
        break;
    case 4:
        jmpPressedLanding(pw, mode & 0xfff);
        break;
    case 5:
        cpu_keep(pw);
        if (cpu_landing_followup(pw, mode & 0xfff)) break;
        if (cpu_command_input(pw, flags & 0xf, command, buttons) == -1) s1(pw) = 99;
        cpu_landing_followup(pw, mode & 0xfff);
        break;
    default:
        w.hit_result = attack_result(pw);
        cpu_mash_step(pw);
        cpu_landing_followup(pw, mode & 0xfff);
        break;
    }
    if (s1(pw) >= 3) w.cpu_sw |= w.keep_sw;
}

}  // namespace

void cpu_jump_command_cond(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                           int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t command,
                           uint16_t flags, uint16_t buttons, uint16_t air_dcond, uint16_t air_hdiff,
                           uint16_t air_word) {
    jmpCommandJumpCond(pw, false, mode, jumpdir, hcond, jumpdir2, dcond, hcond2, command, flags, buttons,
                    air_dcond, air_hdiff, air_word);
}

void cpu_jump_command_cond_b(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                             int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t command,
                             uint16_t flags, uint16_t buttons, uint16_t air_dcond,
                             uint16_t air_hdiff, uint16_t air_word) {
    jmpCommandJumpCond(pw, true, mode, jumpdir, hcond, jumpdir2, dcond, hcond2, command, flags, buttons,
                    air_dcond, air_hdiff, air_word);
}

void cpu_jump_command_attack(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                             uint16_t buttons, uint16_t dcond, uint16_t hcond, int16_t jumpdir,
                             uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    jmpCommandJumpAttack(pw, false, mode, command, flags, buttons, dcond, hcond, jumpdir, air_dcond,
                      air_hdiff, air_word);
}

void cpu_jump_command_attack_b(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                               uint16_t buttons, uint16_t dcond, uint16_t hcond, int16_t jumpdir,
                               uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    jmpCommandJumpAttack(pw, true, mode, command, flags, buttons, dcond, hcond, jumpdir, air_dcond,
                      air_hdiff, air_word);
}
