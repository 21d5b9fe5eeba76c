// Command performance: the steps of a command definition of the side's command list played one a
// frame into `cpu_sw` (levers written for an opponent on the left, mirrored otherwise), the final
// button by the step's button kind, charge and rotation steps, and button mashing while the move
// runs. Reads of a definition stay inside the words its step walk found.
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

// Turns a command definition into one input word per frame and then follows the move until it is
// over. The set-up binds the definition and its word count to the side's CpuWork, the input
// functions read the four-word step at cmd_pos and write cpu_sw, and the mash functions add
// presses afterwards. The three entry points are state machines called once a frame: s1 holds
// their phase and s2 the progress of a charge or rotation, and they leave through cpu_step_advance
// or cpu_tactic_end. Timer, count and alt_state serve several phases in turn, so each phase sets
// them before it uses them.
constexpr uint16_t kCmdStepCharge = 2;
constexpr uint16_t kCmdStepRotation = 7;
constexpr uint16_t kCmdInertWord = 21;  // an unassigned slot's first step word

constexpr uint16_t kCmdHoldPunch[4] = {0x10, 0x20, 0x40, 0x70};  // button kinds 8-11
// Frames that phase 99 of cpu_command waits after a dash in mode 12, by own character: 20 for
// character 6, 16 for character 1.
constexpr uint8_t kCmdDashTime[20] = {10, 16, 10, 10, 10, 10, 20, 10, 10, 10,
                                   10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
constexpr int16_t kCmdDashRoomFront = 165;
constexpr int16_t kCmdDashRoomBack = 140;
// Row by CPU level, column by a random draw of 0 to 7: 0 is no mashing, 1 steady presses, 2 a
// burst, a pause and then steady presses. In row 4, three draws give none, three give kind 2 and
// two give kind 1.
constexpr uint8_t kCmdMashKind[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 0, 2, 2},
    {0, 0, 0, 0, 0, 2, 2, 2}, {0, 0, 0, 2, 2, 2, 1, 1}, {0, 2, 2, 2, 2, 2, 1, 1},
    {2, 2, 2, 2, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1, 1, 1},
};
// The character whose delayed command waits for the toward lever to settle (0: none).
constexpr uint8_t kCmdDelayedCommand[20] = {0, 0, 29, 0, 31, 0, 32, 33, 0, 0,
                                         31, 29, 0, 0, 31, 0, 30, 0, 0, 0};
constexpr uint8_t kCmdRotation[2][9] = {{4, 1, 8, 2, 0}, {4, 2, 8, 1, 4, 2, 8, 1, 0}};

constexpr int16_t kCmdBusyLimit = 600;

// An id outside 0 to 19 falls back to 0, which keeps the 20-entry tables in range.
int cmdOwnChar(const PlayerWork* pw) { return pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0; }

// Reading past the counted words gives the end word, so callers may look ahead without a check of
// their own.
uint16_t cmdCmdWord(const CpuWork& w, int i) {
    return i >= 0 && i < w.cmd_words ? w.cpu_cmd_def[i] : kCmdEndWord;
}

// A step counts only if all four of its words are present; a partial one reads as the end of the
// walk.
uint16_t cmdStepType(const CpuWork& w) {
    if (w.cmd_pos + 3 >= w.cmd_words) return kCmdEndWord;
    return w.cpu_cmd_def[w.cmd_pos];
}

uint16_t cmdMirrorForOpponent(PlayerWork* pw, uint16_t word) {
    return opp_on_right(pw) == 1 ? mirror_lr(word) : word;
}

// The button of a button kind: the code in that header word, for kinds naming a header word.
uint16_t cmdKindButton(const CpuWork& w, int kind) {
    const int hk = kind & 0xf;
    // A kind past the header adds no button, which also keeps the read inside the header.
    if (hk >= kCmdHeaderWords) return 0;
    const uint16_t code = w.cpu_cmd_def[hk] & 0xf;
    return code < 12 ? button_code_mask_table[code] : 0;
}

// Set-up of the command primitives; false when the step waits (or the tactic ended).
bool cmdCommandSetup(PlayerWork* pw, uint16_t mode, uint16_t command) {
    CpuWork& w = work(pw);
    cmd_slots_reset_01(side(pw));
    w.cpu_cmd_def = cpu_command_def(pw, command & 0xff, &w.cmd_words);
    if (!w.cpu_cmd_def) {
        w.cmd_words = 0;
        cpu_tactic_end(pw);
        return false;
    }
    w.cmd_pos = kCmdHeaderWords;
    w.cpu_sw = w.keep_sw;
    // Drops the mash mode in bits 8 to 11 but keeps bit 0x8000, so 0x8415 is compared as 0x8015.
    const uint16_t c = command & 0x80ff;
    // A nonzero answer means wait. The caller's s1 is still 0, so the whole set-up runs again next
    // frame.
    if (cpu_command_can_start(pw, mode, c)) return false;
    if (cpu_dash_blocked(pw, c)) cpu_tactic_end(pw);
    return true;
}

// True while the press-delay countdown has not gone from 1 to 0.
bool cmdDelayRunning(CpuWork& w) {
    // A delay of 3 holds two calls and lets the third through. Since only the drop from 1 to 0
    // counts, a delay of 0 wraps to 255 and goes on waiting.
    const uint8_t before = w.delay;
    w.delay = uint8_t(w.delay - 1);
    return !(before == 1 && w.delay == 0);
}

// The fighter's second attack byte still set: the step waits, at most kCmdBusyLimit frames.
bool cmdSecondAttackHeld(PlayerWork* pw) {
    CpuWork& w = work(pw);
    if (!second_attack(pw)) {
        // Cleared whenever the byte is off, so the limit applies to consecutive frames.
        w.busy_frames = 0;
        return false;
    }
    if (++w.busy_frames >= kCmdBusyLimit) {
        w.busy_frames = 0;
        ++w.busy_ends;
        cpu_tactic_end(pw);
    }
    return true;
}

// Presses and releases on alternate frames, so that each press is a new one. Here alt_state[0] is
// a plain toggle, not the mash kind it holds for cpu_mash_step.
void cmdAlternate(CpuWork& w, uint16_t word) {
    if (w.alt_state[0] == 0) {
        w.alt_state[0] = 1;
        w.cpu_sw = word;
    } else {
        w.alt_state[0] = 0;
        w.cpu_sw = 0;
    }
}

bool cmdMoveRunning(const PlayerWork* pw) { return action_class(pw) != 0 && attack_phase(pw) != 0x40; }

}  // namespace

const uint16_t* cpu_list_def(const uint16_t* const* list, int n, int16_t* words) {
    *words = 0;
    // A bad slot, an empty or dummy entry and an unassigned one all give null with a word count of
    // 0.
    if (!list || n < 0 || n >= kCmdListSize) return nullptr;
    const uint16_t* def = list[n];
    if (!def || def == cmd_dummy_def() || def[kCmdHeaderWords] == kCmdInertWord) return nullptr;
    // Steps are walked four words at a time, and the bound is tested before def[p] is read. With
    // the end word at index p the count is p + 2, which is too short for a further step, so
    // cmdStepType reports the end there.
    int p = kCmdHeaderWords;
    while (p + 4 <= kCpuCmdDefMaxWords && def[p] != kCmdEndWord) p += 4;
    *words = int16_t(p + 4 <= kCpuCmdDefMaxWords ? p + 2 : p);
    return def;
}

const uint16_t* cpu_command_def(PlayerWork* pw, int n, int16_t* words) {
    return cpu_list_def(cmd_list_of(side(pw)), n, words);
}

// Returns 0 when the command may start and 1 when it has to wait.
int cpu_command_can_start(PlayerWork* pw, uint16_t mode, uint16_t command) {
    CpuWork& w = work(pw);
    // The landing mark is good for one start: it is used up here and overrides the tests below.
    if (w.landed_mark) {
        w.landed_mark = 0;
        return 0;
    }
    if (action_class(pw) == 2) return 1;
    if (action_class(pw) != 4 || attack_phase(pw) == 0x40) return 0;
    const uint8_t f = attack_flags(pw);
    // These are the rules for starting out of a running attack. Slots 0 and 1 need flag 0x02;
    // commands with bit 0x8000 pass on 0x40; the rest need 0x20, or 0x08 in mode 14.
    if ((command & 0x7fff) <= 1) return (f & 0x02) ? 0 : 1;
    if ((command & 0x8000) && (f & 0x40)) return 0;
    if ((f & 0x20) || ((f & 0x08) && mode == 14)) return 0;
    return 1;
}

// Applies to command 0 (dash forward) and 1 (dash back). With the opponent on the right and the
// own side at x 100, an object at 265 is 165 in front and blocks command 0, while one at 266 does
// not. An object at the same x blocks both.
bool cpu_dash_blocked(PlayerWork* pw, uint16_t command) {
    if (command > 1) return false;
    PlayerWork* op = opponent(pw);
    const int16_t op_side = int16_t(side(op));
    const int toward = opp_on_right(pw) == 1 ? 1 : -1;
    for (int16_t n = 0; n < 8; ++n) {
        EffectWork* e = nullptr;
        if (!effect_link_get(op, op_side, n, &e) && !effect_link_get(pw, op_side, n, &e)) continue;
        // Objects in state 2 no longer count as being in the way.
        if (!e || e->R_No[1] == 2) continue;
        const int dx = (int(e->x >> 16) - pos_x(pw)) * toward;  // positive in front
        if (command == 0 && dx >= 0 && dx <= kCmdDashRoomFront) return true;
        if (command == 1 && dx <= 0 && -dx <= kCmdDashRoomBack) return true;
    }
    return false;
}

// Waits while any of the last nine history words is exactly the toward lever. The command must
// match the table entry whole, so the same slot with bit 0x8000 is not delayed.
bool cpu_command_delayed(PlayerWork* pw, uint16_t command) {
    const uint8_t c = kCmdDelayedCommand[cmdOwnChar(pw)];
    if (c == 0 || command != c) return false;
    const CpuWork& w = work(pw);
    const uint16_t toward = cpu_lever(pw, 0);
    for (int i = 0; i < 9; ++i)
        if (w.sw_history[i] == toward) return true;
    return false;
}

// Plays the step at cmd_pos. It returns 1 when more steps follow, 0 when the last lever went out
// with its button and the phase has been moved on here, and -1 when the walk is at its end or the
// command takes no button, which leaves the next phase to the caller.
int cpu_command_input(PlayerWork* pw, int kind, uint16_t command, uint16_t buttons) {
    CpuWork& w = work(pw);
    if (!w.cpu_cmd_def || cmdStepType(w) == kCmdEndWord) return -1;  // the walk is at its end
    const uint16_t in = cmdCmdWord(w, w.cmd_pos + 3) & 0x7fff;
    // Looks one step ahead, since the button belongs on the last step and that one is handled
    // separately below.
    if (cmdCmdWord(w, w.cmd_pos + 4) != kCmdEndWord && w.cmd_pos + 7 < w.cmd_words) {
        w.cpu_sw = cmdMirrorForOpponent(pw, input_pack10(in));
        w.cmd_pos = int16_t(w.cmd_pos + 4);
        return 1;
    }
    w.cpu_sw = cmdMirrorForOpponent(pw, in);
    if (w.cpu_cmd_def[7] == 0x80) return -1;
    w.cmd_pos = 7;
    // A three-button word given by the caller replaces the button of the kind, but only with the
    // gauge flag set.
    if (gauge_flag_c(pw) && (buttons == 0x70 || buttons == 0x700)) w.cpu_sw |= buttons;
    else w.cpu_sw |= cmdKindButton(w, kind);
    const int chr = cmdOwnChar(pw);
    // This command leaves the step at once: the buttons stay in keep_sw for the next step, which
    // starts in phase 1 for kind 10 and phase 0 otherwise.
    if (chr == 2 && command == 0x8015 && kind != 8) {
        ++step(pw);
        w.keep_sw = w.cpu_sw & 0x770;
        s1(pw) = kind == 10 ? 1 : 0;
        return 0;
    }
    if (w.cpu_state[0] == 10) w.alt_sw = w.cmd_sw = w.cpu_sw & 0x770;
    // Phase 5 of cpu_command belongs to this command.
    if (chr == 6 && command == 0x8016) s1(pw) = 5;
    else if (chr == 7 && command == 31) cpu_step_advance(pw);
    else ++s1(pw);
    return 0;
}

int cpu_charge_input(PlayerWork* pw, int) {
    CpuWork& w = work(pw);
    if (s2(pw) == 0) {
        s2(pw) = 1;
        // Frames already held count toward the charge. With a step word of 60 and 40 frames held,
        // the target is 62 and the timer starts at 40, so the 22nd call completes it.
        w.count = int16_t(cmdCmdWord(w, w.cmd_pos + 1) + 2);
        w.cmd_sw = cmdCmdWord(w, w.cmd_pos + 3);
        // The held count is picked by the lever as the definition writes it, so mirroring has to
        // come after.
        w.timer = w.cmd_sw == 0x2 ? w.hold_frames[0] : w.hold_frames[2];
        w.cmd_sw = cmdMirrorForOpponent(pw, w.cmd_sw);
    }
    if (s2(pw) == 1) {
        // Until status flag 0x02 is set the charge cannot complete, however long it has been held,
        // but the time still counts.
        if (!(status_flags(pw) & 0x02)) {
            w.cpu_sw = w.cmd_sw;
            ++w.timer;
            return 0;
        }
        s2(pw) = 2;
    }
    ++w.timer;
    w.cpu_sw = w.cmd_sw;
    if (w.timer < w.count) return 0;
    w.cmd_pos = int16_t(w.cmd_pos + 4);
    return cmdStepType(w) == kCmdEndWord ? 1 : 0;
}

// Gives one lever per call, with s2 as the index, and returns 1 on the last one, which also
// carries the button: 4, 1, 8, then 2 with the button. The table's final 0 is never played. The
// eight-lever row is for character 6 with art 0 and bit 0x8000.
int cpu_rotation_input(PlayerWork* pw, int kind, uint16_t command, uint16_t) {
    CpuWork& w = work(pw);
    const int doubled = (command & 0x8000) && cmdOwnChar(pw) == 6 && gauge_art(pw) == 0 ? 1 : 0;
    const uint8_t* seq = kCmdRotation[doubled];
    const int len = doubled ? 8 : 4;
    const int i = s2(pw) < len ? s2(pw) : len - 1;
    w.cpu_sw = seq[i];
    s2(pw) = uint8_t(i + 1);
    if (i + 1 < len) return 0;
    w.cpu_sw |= cmdKindButton(w, kind);
    return 1;
}

void cpu_mash_setup(PlayerWork* pw, uint16_t command) {
    CpuWork& w = work(pw);
    const int mode = (command >> 8) & 0xf;
    if (mode == 0) {
        w.alt_state[0] = 0;
        return;
    }
    // The mash kind has no fixed row for the attract demo's side.
    const int row = cpu_level_row(pw, 8, 8, 0, 7, kNoDemoRow);
    w.alt_state[0] = kCmdMashKind[row & 7][cpu_random_128() & 7];
    w.alt_state[1] = 0;
    w.alt_state[2] = uint8_t(mode);
    if (mode == 4) w.alt_state[3] = 60;
    w.alt_sw = 0x770;
}

// Returns 1 in the frame the mashing ends and clears the kind, which keeps it off afterwards. Mode
// 1 ends once the vertical speed is negative.
int cpu_mash_stop(PlayerWork* pw) {
    CpuWork& w = work(pw);
    bool stop = false;
    switch (w.alt_state[2]) {
    case 1: stop = speed_y(pw) < 0; break;
    case 2:
        // alt_state[3] remembers that the attack has been active, so the frames before it starts
        // are not taken for its end.
        if (w.alt_state[3] == 0) {
            if (attack_active(pw)) w.alt_state[3] = 1;
        } else if (w.alt_state[3] == 1) {
            stop = !attack_active(pw);
        }
        break;
    case 4:
        if (w.alt_state[3] == 0) {
            if (box_word(pw)) w.alt_state[3] = 1;
        } else if (w.alt_state[3] == 1) {
            w.alt_state[3] = 0;
            stop = true;
        }
        break;
    default: break;
    }
    if (!stop) return 0;
    w.alt_state[0] = 0;
    return 1;
}

// Kind 2 sets up on call 1, presses on calls 2, 4 and 6, pauses for 24 calls and presses again on
// call 31 and every second call after it. Presses are added to cpu_sw, so the caller has to write
// the frame's base word first.
void cpu_mash_step(PlayerWork* pw) {
    CpuWork& w = work(pw);
    if (cpu_mash_stop(pw) == 1 || w.alt_state[0] == 0) return;
    uint8_t& phase = w.alt_state[1];
    auto pressEvery2 = [&] {
        if (--w.timer > 0) return false;
        w.cpu_sw |= w.alt_sw;
        w.timer = 2;
        return true;
    };
    if (w.alt_state[0] == 2) {
        switch (phase) {
        case 0:
            phase = 1;
            w.timer = 1;
            w.count = 3;
            return;
        case 1:
            if (pressEvery2() && --w.count <= 0) {
                phase = 2;
                w.count = 24;
            }
            return;
        case 2:
            if (--w.count <= 0) {
                phase = 3;
                w.timer = 1;
                w.count = 2;
            }
            return;
        default: pressEvery2(); return;
        }
    }
    if (phase == 0) {
        phase = 1;
        w.timer = 1;
        w.count = 2;
        return;
    }
    pressEvery2();
}

// Phases in s1: 0 set-up, 1 press delay, 2 inputs, 3 the attack running, 4 a dash, 5 the special
// hold, 99 a fixed wait. Phases 0 to 2 can fall through, so the first input may go out in the same
// frame as the set-up.
void cpu_command(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags, uint16_t buttons) {
    CpuWork& w = work(pw);
    const int kind = flags & 0xf;
    switch (s1(pw)) {
    case 0:
        if (!cmdCommandSetup(pw, mode, command)) return;
        s1(pw) = 1;
        cpu_set_press_delay(pw);
        // With flag 0x4000 a button stays down while the move runs: kind 9 holds 0x20, and kinds
        // outside 8 to 11 hold 0x40.
        w.hold_sw = (flags & 0x4000) ? (kind >= 8 && kind <= 11 ? kCmdHoldPunch[kind - 8] : 0x40) : 0;
        [[fallthrough]];
    case 1:
        if (cmdDelayRunning(w)) {
            w.cpu_sw = w.keep_sw;
            return;
        }
        if (cpu_command_delayed(pw, command & 0x80ff)) {
            if (cpu_reaction_check(pw)) return;
            // A delay of 1 runs out on the next call, so the lever history is tested again each
            // frame.
            w.delay = 1;
            return;
        }
        s1(pw) = 2;
        cpu_mash_setup(pw, command);
        [[fallthrough]];
    case 2: {
        if (cpu_reaction_check(pw)) return;
        const uint16_t type = cmdStepType(w);
        if (type == kCmdStepCharge || type == kCmdStepRotation) {
            const int done = type == kCmdStepCharge ? cpu_charge_input(pw, kind)
                                                    : cpu_rotation_input(pw, kind, command, buttons);
            if (done) ++s1(pw);
            return;
        }
        if (cpu_command_input(pw, kind, command, buttons) != -1) return;
        // Reached only when no button was sent. Dashes do not go through the attack phase: in mode
        // 12 they wait a fixed time, otherwise until dash_byte clears.
        if ((command & 0xf) > 1) {
            s1(pw) = 3;
        } else if (mode == 12) {
            s1(pw) = 99;
            w.timer = kCmdDashTime[cmdOwnChar(pw)];
        } else {
            s1(pw) = 4;
        }
        return;
    }
    case 3:
        w.cpu_sw = w.keep_sw;
        if (cmdSecondAttackHeld(pw)) return;
        if (attack_phase(pw) == 0x40 || action_class(pw) == 0) {
            cpu_step_advance(pw);
            return;
        }
        // Replaces the kept word before the mashing adds its presses to it.
        w.cpu_sw = w.hold_sw;
        cpu_mash_step(pw);
        w.hit_result = attack_result(pw);
        cpu_attack_followup(pw, mode);
        return;
    case 4:
        w.cpu_sw = w.keep_sw;
        if (attack_phase(pw) == 0x40 || dash_byte(pw) == 0) cpu_step_advance(pw);
        return;
    case 5:
        if (w.distance > 112) w.cpu_sw = 0x40;
        if (attack_phase(pw) == 0x40 || action_class(pw) == 0) cpu_step_advance(pw);
        return;
    default:
        w.cpu_sw = w.keep_sw;
        if (--w.timer <= 0) cpu_step_advance(pw);
        return;
    }
}

// Differs from cpu_command in that it gives up when control flags 0x30000 are set or the
// projectile jump check answers, tests reactions before the delay, and spends a frame of its own
// on the mash set-up.
void cpu_do_command(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                    uint16_t buttons) {
    CpuWork& w = work(pw);
    const int kind = flags & 0xf;
    switch (s1(pw)) {
    case 0:
        if (control_flags(pw) & 0x30000) {
            cpu_tactic_end(pw);
            return;
        }
        if (!cmdCommandSetup(pw, mode, command)) return;
        w.air_answered = 0;
        s1(pw) = 1;
        cpu_set_press_delay(pw);
        [[fallthrough]];
    case 1:
        if (cpu_reaction_check(pw)) return;
        if (cmdDelayRunning(w)) {
            cpu_keep(pw);
            return;
        }
        if (cpu_projectile_jump_check(pw)) {
            cpu_tactic_end(pw);
            return;
        }
        s1(pw) = 2;
        [[fallthrough]];
    case 2:
        if (cpu_reaction_check(pw)) return;
        if (cmdStepType(w) == kCmdStepCharge) {
            if (cpu_charge_input(pw, kind)) ++s1(pw);
            return;
        }
        if (cpu_command_input(pw, kind, command, buttons) == -1) s1(pw) = 99;
        return;
    case 3:
        cpu_mash_setup(pw, command);
        ++s1(pw);
        return;
    default:
        cpu_keep(pw);
        w.hit_result = attack_result(pw);
        if (attack_phase(pw) == 0x40 || action_class(pw) == 0) {
            cpu_step_advance(pw);
            return;
        }
        cpu_mash_step(pw);
        // Mode 12 is followed up as an attack, other modes on landing with the top four bits
        // removed.
        if (mode == 12) cpu_attack_followup(pw, 12);
        else cpu_landing_followup(pw, mode & 0xfff);
        return;
    }
}

// Uses the definition only for the set-up tests and plays none of its steps. The word is tapped
// until move_number shows the command's slot, then for a limited time more, and the step ends when
// that move is over.
void cpu_command_mash(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t word,
                      int16_t frames) {
    CpuWork& w = work(pw);
    const uint8_t number = uint8_t(command & 0xff);
    switch (s1(pw)) {
    case 0:
        if (!cmdCommandSetup(pw, mode, command)) return;
        s1(pw) = 1;
        cpu_set_press_delay(pw);
        w.hold_sw = 0;
        [[fallthrough]];
    case 1:
        if (cmdDelayRunning(w)) {
            w.cpu_sw = w.keep_sw;
            return;
        }
        s1(pw) = 2;
        // Clears the toggle so that the first tap is a press.
        w.alt_state[0] = w.alt_state[1] = 0;
        w.timer = frames;
        return;
    case 2:
        cmdAlternate(w, word);
        if (move_number(pw) == number) s1(pw) = 3;
        return;
    case 3:
        // The count drops before the tap, so frames = 3 gives two more input frames.
        if (--w.timer <= 0) {
            s1(pw) = 4;
            return;
        }
        cmdAlternate(w, word);
        if (move_number(pw) != number) s1(pw) = 4;
        return;
    default:
        if (move_number(pw) == number || cmdMoveRunning(pw)) return;
        cpu_step_advance(pw);
        return;
    }
}
