// Attack primitives: wait until the fighter is free, a press delay by level row, the press, and
// the follow-up mode that decides what the attack's result leads to (next step, end, a wait in
// state 3, a chain into family-B tactic 0).
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/fighters/attack_reach.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/random_stream.h"

using namespace cpu_view;

namespace {

// Press-delay rows by their cumulative counts of the values 1, 2, 4 and 6 (entries sorted, read
// with a random index): the given rows are anchors, the rows between them move linearly, so that
// every row presses at least as soon as the row above it.
struct atkDelayAnchor {
    int row;
    int cum[4];  // entries at most 1, 2, 4, 6
};

// Fills the rows from each anchor to the next, both ends included, so a shared anchor row is
// written twice with the same values. Anchor rows must rise strictly, because their difference is
// the divisor. Row 5 between the character anchors 0 and 10 gets the counts 14, 22, 28 and 32:
// fourteen 1s, eight 2s, six 4s and four 6s.
constexpr void atkFillDelayRows(uint8_t (*rows)[32], const atkDelayAnchor* a, int anchors) {
    constexpr uint8_t kValues[4] = {1, 2, 4, 6};
    for (int k = 0; k + 1 < anchors; ++k) {
        for (int r = a[k].row; r <= a[k + 1].row; ++r) {
            const int span = a[k + 1].row - a[k].row;
            for (int i = 0; i < 32; ++i) {
                uint8_t v = 6;
                // Runs from the largest value down so that the smallest one whose count exceeds
                // `i` is written last and wins. With the counts 14, 22, 28, 32, entry 20 becomes
                // 6, then 4, then stays at 2.
                for (int j = 3; j >= 0; --j) {
                    // Multiplying before dividing keeps the fraction that integer division would
                    // otherwise drop.
                    const int cum = a[k].cum[j] + (a[k + 1].cum[j] - a[k].cum[j]) * (r - a[k].row) / span;
                    if (i < cum) v = kValues[j];
                }
                rows[r][i] = v;
            }
        }
    }
}

// Both anchor lists run from row 0 to row 19, so those rows are complete. All characters share one
// curve, and in row 19 every entry is 1, the shortest delay.
constexpr PressDelayTables atkMakePressDelayTables() {
    PressDelayTables t{};
    constexpr atkDelayAnchor kChar[3] = {{0, {8, 16, 24, 32}}, {10, {20, 28, 32, 32}}, {19, {32, 32, 32, 32}}};
    constexpr atkDelayAnchor kStage[2] = {{0, {24, 30, 32, 32}}, {19, {32, 32, 32, 32}}};
    for (auto& rows : t.by_char) atkFillDelayRows(rows, kChar, 3);
    atkFillDelayRows(t.stage, kStage, 2);
    return t;
}

// Ends the tactic when the fighter's attack bytes stay set far longer than any move lasts.
constexpr int16_t kAtkBusyWaitLimit = 600;

// True tells the caller to do nothing more this frame. That includes the frame on which the limit
// ends the tactic, so a follow-up doesn't also advance the step that was just ended.
bool atkWaitWhileActive(PlayerWork* pw) {
    CpuWork& w = work(pw);
    if (!attack_active(pw) && !second_attack(pw)) {
        w.busy_frames = 0;
        return false;
    }
    if (++w.busy_frames >= kAtkBusyWaitLimit) {
        w.busy_frames = 0;
        ++w.busy_ends;
        cpu_tactic_end(pw);
    }
    return true;
}

// The press frame and the delay before it, shared by the plain and crouching presses.
bool atkDelayDone(PlayerWork* pw) {
    CpuWork& w = work(pw);
    // The count drops before the test, so a delay of 1 presses on the very call that tests it and
    // a delay of 4 on the fourth. A delay of 0 would wrap to 255 and hold the press back for 256
    // calls.
    w.delay = uint8_t(w.delay - 1);
    return w.delay == 0;
}

// Drops the buttons but keeps the lever, then stores the attack's result, which
// cpu_attack_followup reads from `hit_result` and doesn't fetch itself.
void atkPressFollowup(PlayerWork* pw, uint16_t mode) {
    CpuWork& w = work(pw);
    w.cpu_sw = w.keep_sw;
    w.hit_result = attack_result(pw);
    cpu_attack_followup(pw, mode);
}

}  // namespace

const PressDelayTables press_delay_tables = atkMakePressDelayTables();

// The mask on the random index matches the 32 entries of a row. Stage modes 1 and 2 use one table
// for every fighter; elsewhere a character number outside 0 to 19 reads the rows of character 0.
int cpu_press_delay(PlayerWork* pw) {
    const int r = cpu_random_128() & 31;
    const int row = cpu_level_row(pw, 17, 20, 2, 19, 2, true);
    const int mode = gs().stage_mode;
    if (mode == 1 || mode == 2) return press_delay_tables.stage[row][r];
    const int chr = pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0;
    return press_delay_tables.by_char[chr][row][r];
}

void cpu_set_press_delay(PlayerWork* pw) {
    CpuWork& w = work(pw);
    // Step 0 of a tactic presses without a wait and draws no random delay; later steps do.
    w.delay = step(pw) != 0 ? uint8_t(cpu_press_delay(pw)) : 1;
    w.busy_frames = 0;  // the step's own wait on attack bytes starts from here
}

// True means the press must wait for the running attack. Either attack flag 0x04 or status flag
// 0x10 lets it through early, while attack flag 0x08 does so for mode 14 alone.
bool cpu_attack_busy(PlayerWork* pw, uint16_t mode, uint16_t) {
    if (!attack_running(pw)) return false;
    if (attack_flags(pw) & 0x04) return false;
    if (status_flags(pw) & 0x10) return false;
    if ((attack_flags(pw) & 0x08) && mode == 14) return false;
    return true;
}

namespace {

// The first frame of a plain press: the kept lever (away and down for a down press), then, once
// the fighter is free, `S1` 1 and the press delay; false while it waits.
bool atkFirstFrame(PlayerWork* pw, uint16_t mode, uint16_t buttons) {
    CpuWork& w = work(pw);
    if (cpu_reaction_check(pw)) return false;
    // Set before the busy test, so the lever is already held while the fighter finishes its
    // earlier attack.
    w.keep_sw = (buttons & 0x2) ? uint16_t(cpu_lever(pw, 1) | 0x2) : 0;
    w.cpu_sw = w.keep_sw;
    if (cpu_attack_busy(pw, mode, buttons)) return false;
    s1(pw) = 1;
    cpu_set_press_delay(pw);
    return true;
}

}  // namespace

// `S1` is 0 while waiting for the fighter, 1 during the delay and 2 from the press on. The first
// free frame runs on into the delay count, so a delay of 1 presses on that same frame. The
// follow-up starts on the next call and repeats until it changes the step. A reaction returns
// before the count moves.
void cpu_attack(PlayerWork* pw, uint16_t mode, uint16_t buttons) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0) {
        if (!atkFirstFrame(pw, mode, buttons)) return;
    } else if (s1(pw) >= 2) {
        atkPressFollowup(pw, mode);
        return;
    }
    if (cpu_reaction_check(pw)) return;
    if (atkDelayDone(pw)) {
        s1(pw) = 2;
        w.cpu_sw = uint16_t(buttons | w.keep_sw);
    } else {
        w.cpu_sw |= w.keep_sw;
    }
}

void cpu_attack_hold(PlayerWork* pw, uint16_t mode, uint16_t buttons, int16_t frames) {
    CpuWork& w = work(pw);
    switch (s1(pw)) {
    case 0:
        if (cpu_reaction_check(pw)) return;
        // Reloaded on each waiting frame, so the wait for the fighter uses up none of the hold.
        w.timer = frames;
        w.cpu_sw = w.keep_sw;
        if (cpu_attack_busy(pw, mode, buttons)) return;
        s1(pw) = 1;
        cpu_set_press_delay(pw);
        [[fallthrough]];
    case 1:
        if (cpu_reaction_check(pw)) return;
        if (atkDelayDone(pw)) {
            w.cpu_sw = buttons;
            w.crouch_sw = buttons & 0x2;
            s1(pw) = 2;
            // The press frame counts as part of the hold: with `frames` 10 the timer goes to 9,
            // nine more frames hold the buttons, and the next call moves to `S1` 3 without writing
            // any input.
            --w.timer;
        } else {
            // Until the press, the output is the down bit that `crouch_sw` held before this
            // attack, so a crouch carries over.
            w.cpu_sw = w.crouch_sw;
        }
        return;
    case 2:
        if (w.timer <= 0) {
            s1(pw) = 3;
            return;
        }
        w.cpu_sw = buttons;
        w.crouch_sw = buttons & 0x2;
        --w.timer;
        return;
    default:
        atkPressFollowup(pw, mode);
    }
}

void cpu_attack_crouch(PlayerWork* pw, uint16_t mode, uint16_t buttons) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0) {
        if (cpu_reaction_check(pw)) return;
        w.cpu_sw = w.keep_sw;
        if (cpu_attack_busy(pw, mode, buttons)) return;
        s1(pw) = 1;
        cpu_set_press_delay(pw);
    } else if (s1(pw) >= 2) {
        atkPressFollowup(pw, mode);
        return;
    }
    if (cpu_reaction_check(pw)) return;
    if (atkDelayDone(pw)) {
        // Down is left out when the opponent's action byte is 32. The choice is made on the press
        // frame and stored in `keep_sw`, so the follow-up holds the same lever.
        const uint16_t d = action_byte(opponent(pw)) == 32 ? 0 : 0x2;
        w.cpu_sw = uint16_t(buttons | d);
        w.keep_sw = d;
        s1(pw) = 2;
    } else {
        w.cpu_sw |= w.keep_sw;
    }
    if (w.crouch_sw & 0x2) w.cpu_sw |= cpu_lever(pw, 1);
}

namespace {

// The first frame of the lever-and-press variants: it retries while the own attack runs and
// allows neither a follow-up (0x04) nor a cancel (0x08).
bool atkDirPressStart(PlayerWork* pw) {
    CpuWork& w = work(pw);
    if (cpu_reaction_check(pw)) return false;
    w.cpu_sw = w.keep_sw;
    // Unlike cpu_attack_busy, this looks at neither the status flags nor the mode.
    if (attack_running(pw) && !(attack_flags(pw) & 0x0C)) return false;
    cmd_slots_reset_01(side(pw));
    s1(pw) = 1;
    cpu_set_press_delay(pw);
    return true;
}

}  // namespace

void cpu_attack_dir(PlayerWork* pw, uint16_t mode, int16_t dir, uint16_t buttons) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0) {
        if (!atkDirPressStart(pw)) return;
    } else if (s1(pw) >= 2) {
        // Action class 2 after the press goes to the holding routine, and the follow-up mode is
        // then not used.
        if (action_class(pw) == 2) {
            cpu_enter_holding(pw);
            return;
        }
        atkPressFollowup(pw, mode);
        return;
    }
    if (cpu_reaction_check(pw)) return;
    if (atkDelayDone(pw)) {
        w.cpu_sw = uint16_t(buttons | cpu_lever(pw, dir));
        s1(pw) = 2;
    }
}

// Reach is tested once, on the first free frame; a distance equal to the reach still counts as in
// range. That frame returns before the delay count, so even a delay of 1 presses one call later
// than in cpu_attack.
void cpu_attack_if_in_range(PlayerWork* pw, uint16_t mode, uint16_t buttons, int16_t state, int16_t tac) {
    CpuWork& w = work(pw);
    if (s1(pw) == 0) {
        if (!atkFirstFrame(pw, mode, buttons)) return;
        w.cpu_sw = 0;
        cpu_jump_toward_lever(pw);
        if (attack_reach(pw->char_id, uint16_t(buttons & 0x770)) < w.distance) cpu_switch_tactic(pw, state, tac);
        return;
    }
    if (s1(pw) >= 2) {
        atkPressFollowup(pw, mode);
        return;
    }
    if (cpu_reaction_check(pw)) return;
    w.cpu_sw = 0;
    if (atkDelayDone(pw)) {
        s1(pw) = 2;
        w.cpu_sw = buttons;
    }
}

void cpu_attack_dir_hold(PlayerWork* pw, uint16_t mode, int16_t dir, uint16_t buttons,
                         int16_t frames) {
    CpuWork& w = work(pw);
    switch (s1(pw)) {
    case 0:
        // Set before the start check, so waiting frames don't shorten the hold.
        w.timer = frames;
        if (!atkDirPressStart(pw)) return;
        [[fallthrough]];
    case 1:
        if (cpu_reaction_check(pw)) return;
        if (atkDelayDone(pw)) {
            // The direction goes out on this frame only; the remaining hold frames send `buttons`
            // alone.
            w.cpu_sw = uint16_t(buttons | cpu_lever(pw, dir));
            --w.timer;
            s1(pw) = 2;
        }
        return;
    case 2:
        if (w.timer <= 0) {
            s1(pw) = 3;  // a frame without output
            return;
        }
        w.cpu_sw = buttons;
        w.crouch_sw = buttons & 0x2;
        --w.timer;
        return;
    default:
        if (action_class(pw) == 2) {
            cpu_enter_holding(pw);
            return;
        }
        atkPressFollowup(pw, mode);
    }
}

// `S1` 0 watches the animation and the cancel check. Setting it to 99 skips both from the next
// call on and leaves the rest to follow-up mode 8, which waits for the attack bytes to clear. If
// the attack is already over, the step advances at once.
void cpu_wait_attack_end(PlayerWork* pw, int16_t frames) {
    CpuWork& w = work(pw);
    const bool running = attack_phase(pw) != 0x40 && action_class(pw) != 0;
    if (s1(pw) == 0) {
        if (!running) {
            cpu_step_advance(pw);
            return;
        }
        cpu_keep(pw);
        // Replaces a zero or negative entry size, which could not serve as a divisor below. With
        // `anim_pos` 24 and an entry size of 8 the quotient is 3, so `frames` 3 is reached.
        const int16_t entry = pw->anim_entry > 0 ? pw->anim_entry : 1;
        if (pw->anim_row == 8 && pw->anim_col == 13 && pw->anim_pos / entry >= frames) s1(pw) = 99;
        if (cpu_cancel_check(pw) == 1) s1(pw) = 99;
        return;
    }
    if (s1(pw) == 1) {
        cpu_keep(pw);
        if (cpu_cancel_check(pw) == 1) s1(pw) = 99;
    }
    if (running) {
        w.hit_result = attack_result(pw);
        cpu_attack_followup(pw, 8);
    } else {
        cpu_step_advance(pw);
    }
}

// Returns 1 when the opponent does something that `cancel_flags` watches for: 0x01 vertical
// movement, 0x02 coming closer, 0x04 moving away, 0x08 attacking, 0x20 any horizontal movement
// while `opp_special` is 0.
int cpu_cancel_check(PlayerWork* pw) {
    CpuWork& w = work(pw);
    const uint8_t f = w.cancel_flags;
    // While `S1` is 0 the check runs only if flag 0x01 is set; the other flags alone take effect
    // from `S1` 1 on.
    if (!(f & 0x01) && s1(pw) == 0) return 0;
    if ((f & 0x08) && w.opp_attack) return 1;
    const PlayerWork* op = opponent(pw);
    int m = 0;
    if (pos_x(op) != op->pos_old[0]) m = cpu_opp_moving_away(pw, opponent(pw)) ? -1 : 1;
    if ((f & 0x01) && pos_x(op) != 0) {
        // `S2` marks that the distance class has been stored in `S3`, so the choice between the
        // near and far rule stays fixed while the fighters move. Both bytes must be 0 when the
        // step begins.
        if (s2(pw) == 0) {
            s2(pw) = 1;
            s3(pw) = uint8_t(w.dist_class);
        }
        const int16_t vy = speed_y(op);
        const bool low_fall = vy < 0 && height(op) <= 40;
        // Near, in classes 0 to 2, any rise cancels. Farther out a rise counts only when the
        // opponent also moves away. A fall at height 40 or less cancels at both distances.
        if (s3(pw) <= 2) {
            if (vy > 0 || low_fall) return 1;
        } else if ((vy > 0 && m == -1) || low_fall) {
            return 1;
        }
    }
    if (m != 0) {
        if ((f & 0x02) && m == 1) return 1;
        if ((f & 0x04) && m == -1) return 1;
        if ((f & 0x20) && w.opp_special == 0) return 1;
    }
    return 0;
}

void cpu_press_hp_hk(PlayerWork* pw, uint16_t lever) {
    CpuWork& w = work(pw);
    if (s1(pw) >= 2) {
        cpu_keep(pw);
        if (!(action_class(pw) == 4 && action_no(pw) == 30)) cpu_step_advance(pw);
        return;
    }
    if (s1(pw) == 0) {
        if (cpu_reaction_check(pw)) return;
        if (control_flags(pw) & 0x1) {
            cpu_tactic_end(pw);
            return;
        }
        s1(pw) = 1;
        // The value 0xFFFF leaves the kept lever as it was. Otherwise bit 0 picks the direction
        // and bit 1 adds down, so 3 gives direction 1 with down.
        if (lever != 0xFFFF) w.keep_sw = uint16_t(cpu_lever(pw, int16_t(lever & 1)) | (lever & 2));
    }
    // Waits at `S1` 1 until status flag 0x80 appears, then sends the buttons for one frame; later
    // calls keep the input until action 30 of class 4 is over.
    if (status_flags(pw) & 0x80) {
        ++s1(pw);
        w.cpu_sw = 0x440;
    }
}

void cpu_end_try_counter(PlayerWork* pw) {
    if (cpu_counter_trigger(pw)) return;
    step(pw) = 255;
    s1(pw) = s2(pw) = s3(pw) = 0;
}

// Returns 1 after switching to family-B tactic 0 with the current move's input in `chain_input`,
// and 0 if this move was already chained or status flag 0x10 is clear.
int cpu_chain_to_b(PlayerWork* pw) {
    CpuWork& w = work(pw);
    const uint16_t mw = move_word(pw);
    if (w.chain_move == int16_t(mw) || !(status_flags(pw) & 0x10)) return 0;
    w.chain_move = int16_t(mw);
    uint16_t lever = kLeverCode[mw & 0xf];
    if (pw->facing) lever = mirror_lr(lever);
    w.chain_input = int16_t(input_buttons7(mw) | lever);
    // Tactic 0 saves nothing, so a further chain from within the chained tactic keeps the first
    // return point. From state 2, tactic 12, step 3 the saved values are 2, 12 and 4, which
    // resumes after the step that chained.
    if (w.tactic_no != 0) {
        w.saved_state = w.cpu_state[0];
        w.saved_step = int16_t(step(pw) + 1);
        s1(pw) = s2(pw) = s3(pw) = 0;
        w.saved_tactic = w.tactic_no;
    }
    w.cpu_state[0] = 6;
    step(pw) = s1(pw) = s2(pw) = s3(pw) = 0;
    w.tactic_no = 0;
    return 1;
}

void cpu_attack_followup(PlayerWork* pw, uint16_t mode) {
    CpuWork& w = work(pw);
    // The low seven bits choose the case. Modes 0 to 7 still pass the higher bits on to the wait
    // state.
    const int m = mode & 0x7f;
    const uint8_t hr = w.hit_result;
    const bool busy = attack_running(pw);
    switch (m) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        // Results 1 to 3 go on with the tactic, while 4 and above count with an attack that ended
        // without a result. A result of 0 during a running attack waits for the next frame.
        if (hr >= 1 && hr <= 3) {
            cpu_step_advance(pw);
        } else if (hr >= 4 || !busy) {
            cpu_enter_wait4(pw, mode & 0xfff);
        }
        return;
    case 9:
        if (hr) cpu_step_advance(pw);
        else if (!busy) cpu_end_try_counter(pw);
        return;
    case 10:
        // Differs from mode 9 in both outcomes: a result of 4 or more ends the tactic, and an
        // attack that ends without a result still advances.
        if (hr >= 4) cpu_end_try_counter(pw);
        else if (hr || !busy) cpu_step_advance(pw);
        return;
    case 11:
        if (atkWaitWhileActive(pw)) return;
        if (hr >= 4) cpu_end_try_counter(pw);
        else if (hr) cpu_step_advance(pw);
        else if (!busy) cpu_end_try_counter(pw);
        return;
    case 12: case 14:
        // Advances without waiting for the attack's result.
        cpu_step_advance(pw);
        w.reaction_raised = 1;
        return;
    case 13:
        if (hr >= 4) {
            cpu_end_try_counter(pw);
            return;
        }
        if ((status_flags(pw) & 0x10) && cpu_chain_to_b(pw)) return;
        // The chained move stays marked while its attack runs, so it is not chained again.
        if (busy) return;
        // The attack is over, so the same move may be chained again later.
        w.chain_move = -1;
        if (hr == 0) {
            cpu_end_try_counter(pw);
        } else if (w.cpu_state[0] == 6 && w.tactic_no == 0) {
            w.cpu_state[0] = uint8_t(w.saved_state);
            step(pw) = uint8_t(w.saved_step);
            s1(pw) = s2(pw) = s3(pw) = 0;
            w.tactic_no = w.saved_tactic;
        } else {
            cpu_step_advance(pw);
        }
        return;
    default:  // 8 and everything above 14
        if (atkWaitWhileActive(pw)) return;
        if (hr || !busy) cpu_step_advance(pw);
        return;
    }
}
