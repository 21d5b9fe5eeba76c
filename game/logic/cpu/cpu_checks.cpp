// Condition waits: the distance and height condition words, the 19 checks the waits call, the
// opponent-attack answer that comes before them, and the frames a projectile needs to arrive.
#include <cstdlib>

#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/fighters/hit_check.h"

using namespace cpu_view;

// Limits in frames for cpu_wait_projectile, which picks the row by its argument and the column by
// char_id. The step advances once the estimated arrival is strictly below the entry: with 24, an
// estimate of 24 still waits and 23 goes on.
const uint8_t projectile_reach_table[4][20] = {
    {24, 28, 28, 26, 28, 24, 28, 25, 24, 28, 26, 28, 22, 24, 28, 28, 28, 28, 28, 28},
    {22, 22, 20, 22, 24, 24, 24, 22, 24, 24, 26, 22, 20, 22, 22, 22, 22, 22, 22, 22},
    {10, 10, 10, 10, 10, 10, 14, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {22, 22, 20, 30, 20, 24, 24, 22, 24, 24, 26, 22, 32, 22, 22, 22, 22, 22, 22, 22},
};

namespace {

constexpr uint16_t kChkAlways = 0xFFFF;

// "At most" with bit 15, else "at least".
bool chkWindowHolds(int16_t value, uint16_t cond) {
    // Bit 15 picks the direction and the low 15 bits hold the limit: 0x8028 holds for values up to
    // 40, 0x0070 for values from 112.
    if (cond == kChkAlways) return true;
    if (cond & 0x8000) return value <= int16_t(cond & 0x7fff);
    return value >= int16_t(cond);
}

int16_t chkChr(const PlayerWork* pw) { return pw->char_id; }

// First call of a timed check: the phase is set and the timer loaded.
bool chkFirstCall(CpuWork& w, int16_t frames) {
    // Relies on check_phase being cleared when a wait begins, which chkWaitStart does; a phase
    // left at 1 would make the check run on an old timer.
    if (w.check_phase != 0) return false;
    w.check_phase = 1;
    w.timer = frames;
    return true;
}

// The timer loses a frame; true once it has run out (and it is then held at 1).
bool chkTimerOut(CpuWork& w) {
    if (--w.timer > 0) return false;
    // Held at 1 so that the next call runs out again, rather than counting on below zero.
    w.timer = 1;
    return true;
}

// The loading call does not count: with 10 frames the first call loads, the next nine return 0 and
// the eleventh can pass. While the opponent's gauge condition holds, the result stays 0 even after
// the time is up, and the check passes on the first call after it lifts.
int chkWaitedCheck(PlayerWork* pw, int16_t frames) {
    CpuWork& w = work(pw);
    if (chkFirstCall(w, frames)) return 0;
    if (--w.timer > 0) return 0;
    const PlayerWork* op = opponent(pw);
    if (gauge_flag_b(op) == 0xff && chkChr(op) == 11 && gauge_art(op) == 1) return 0;
    w.timer = 1;
    return 1;
}


int chkActionTest(PlayerWork* pw, const PlayerWork* op, uint8_t kind) {
    if (cpu_opp_action_is(pw, op, 20, kind)) {
        work(pw).reaction_code = 15;
        return 3;
    }
    return 0;
}

}  // namespace

bool cpu_dcond(PlayerWork* pw, uint16_t dcond) { return chkWindowHolds(work(pw).distance, dcond); }

bool cpu_hcond_own(PlayerWork* pw, uint16_t hcond) {
    if (hcond == kChkAlways) return true;
    // The at-most form also requires the fighter to be falling, so one with zero vertical speed
    // fails it at any height. 0xFFFF has bit 15 set as well and must be handled first, or it would
    // demand a fall too.
    if (hcond & 0x8000) return speed_y(pw) < 0 && height(pw) <= int16_t(hcond & 0x7fff);
    return height(pw) >= int16_t(hcond);
}

bool cpu_hcond_opp(PlayerWork* pw, uint16_t hcond) {
    const PlayerWork* op = opponent(pw);
    if (hcond == kChkAlways) return true;
    // Unlike the own-height test, zero vertical speed is accepted, so an opponent standing on the
    // ground can satisfy an at-most condition.
    if (hcond & 0x8000) return speed_y(op) <= 0 && height(op) <= int16_t(hcond & 0x7fff);
    return height(op) >= int16_t(hcond);
}

// Returns 1 when the check holds, 0 when it does not or not yet, and -1 for a case the caller
// treats apart: cpu_wait_until raises a reaction, cpu_switch_by_check stays in the step. The waits
// reach entries 0 to 8, the switch 9 to 18. Only entry 2 reads the second object.
int cpu_check(PlayerWork* pw, int entry, ObjWork* second) {
    CpuWork& w = work(pw);
    PlayerWork* op = opponent(pw);
    switch (entry) {
    case 0:
        if (chkFirstCall(w, 30)) return 0;
        return chkTimerOut(w) ? 1 : 0;
    case 2:
        if (!second) return 1;
        return (second->R_No[1] == 2 || second->number != 13) ? 1 : 0;
    case 3: return chkWaitedCheck(pw, 10);
    case 4: return chkWaitedCheck(pw, 1);
    case 5: return chkWaitedCheck(pw, 5);
    case 6: return chkWaitedCheck(pw, 60);
    case 7:
        // The result is ignored on purpose of order: the opponent's fall is tested from the first
        // frame, and the timer loses a frame in that same call, so it runs out on call 30, where
        // entry 0 needs 31.
        chkFirstCall(w, 30);
        if (speed_y(op) < 0 && height(op) < 40) {
            if (w.dist_class >= 3) return 1;
            w.reaction_code = 26;
            return -1;
        }
        return chkTimerOut(w) ? 1 : 0;
    case 8:
        chkFirstCall(w, 180);
        if (speed_x(pw) == 0 && height(pw) == 0 && action_class(pw) != 4) return 1;
        return chkTimerOut(w) ? 1 : 0;
    case 9: return cpu_react_stand_repeat(pw, op, 29, 33, 32) ? 1 : 0;
    case 10:
        if (gauge_flag_b(pw) == 0xff && chkChr(pw) == 9) return gauge_art(pw) != 0 ? 1 : 0;
        return 1;
    case 11: return pw->vitality <= 48 ? 1 : 0;
    case 12: {
        const uint8_t a = action_byte(op);
        return (a == 2 || a == 32 || a == 33) ? 0 : 1;
    }
    case 13: return (op->vitality < 80 && pw->vitality >= 120) ? 1 : 0;
    case 14: return op->vitality < pw->vitality ? 1 : 0;
    case 15:
        // Keeps its phase in the step's own s1, not in check_phase. Until 120 calls have passed or
        // the distance drops below 112, each call sets cpu_sw and returns -1, which holds
        // cpu_switch_by_check in this step.
        if (s1(pw) == 0) {
            s1(pw) = 1;
            w.timer = 120;
        } else if (s1(pw) != 1) {
            return -1;
        }
        if (--w.timer <= 0) return 1;
        if (w.distance < 112) return 1;
        w.cpu_sw = 0x40;
        return -1;
    case 16: return gauge_art(pw) == 2 ? 1 : 0;
    case 17: return gauge_art(pw) == 1 ? 1 : 0;
    case 18: return gauge_art(pw) == 0 ? 1 : 0;
    default: return 1;  // entry 1, and numbers beyond the table: always
    }
}

// Returns 0 for no answer, so the caller's check still runs; 2 when cpu_wait_until has nothing
// more to do this frame; 3 when it must still call cpu_reaction_pick.
int cpu_opp_attack_answer(PlayerWork* pw, PlayerWork* op) {
    if (!work(pw).opp_attack) return 0;
    switch (chkChr(op)) {
    case 1: return cpu_react_jump_in(pw, op, 15) ? 3 : 0;
    case 3:
    case 10: return cpu_react_move(pw, op, 0, 0, 43, -1, -1) ? 2 : 0;
    case 5:
        if (cpu_react_move(pw, op, 0, 0, 42, -1, -1)) return 2;
        return chkActionTest(pw, op, 4);
    case 8: return chkActionTest(pw, op, 5);
    case 9: return cpu_react_move(pw, op, 15, 8, 44, 1, -1) ? 3 : 0;
    default: return 0;
    }
}

namespace {

// Every frame of a condition wait: keep the lever, phase 0 on the first frame; true when the
// reaction check acted.
bool chkWaitStart(PlayerWork* pw) {
    cpu_keep(pw);
    if (s1(pw) == 0) {
        s1(pw) = 1;
        work(pw).check_phase = 0;
    }
    return cpu_reaction_check(pw) != 0;
}

}  // namespace

void cpu_wait_until(PlayerWork* pw, uint16_t dcond, uint16_t hcond, int16_t check, int16_t state,
                    int16_t tac) {
    CpuWork& w = work(pw);
    if (chkWaitStart(pw)) return;
    PlayerWork* op = opponent(pw);
    int a = cpu_opp_attack_answer(pw, op);
    // A check number outside 0 to 8 becomes entry 1, which holds at once, so the wait switches
    // tactic in its first frame unless a reaction or attack answer comes first.
    if (a == 0) a = cpu_check(pw, check >= 0 && check <= 8 ? check : 1, op);
    switch (a) {
    case 0: {
        // Check 8 waits on the fighter's own movement, so its own height is measured, here without
        // the falling requirement of cpu_hcond_own.
        const bool h = check == 8 ? chkWindowHolds(height(pw), hcond) : cpu_hcond_opp(pw, hcond);
        if (cpu_dcond(pw, dcond) && h) {
            w.rerun = 1;
            cpu_step_advance_short(pw);
        }
        return;
    }
    case 1:
        w.rerun = 1;
        cpu_switch_tactic(pw, state, tac);
        return;
    case 2: return;
    case 3: cpu_reaction_pick(pw); return;
    default:
        w.reaction_raised = 1;
        cpu_reaction_pick(pw);
        return;
    }
}

int cpu_projectile_frames(PlayerWork* pw, ObjWork* object) {
    // Zero is below every table entry, so a wait without an object advances at once.
    if (!object) return 0;
    const int64_t front = int64_t(obj_box_front_x(object)) * 65536;
    // Positions and speeds carry 16 fraction bits. A front edge 180 pixels away at 4.5 pixels a
    // frame gives 40 frames. The substitute speed also prevents a division by zero.
    const int64_t speed = object->vx != 0 ? object->vx : 0x48000;  // 4.5 pixels a frame
    const int16_t q = int16_t((front - pw->x) / speed);
    // The sign only tells the side and direction of travel, so the count is made positive.
    return q < 0 ? -int32_t(q) : q;
}

void cpu_wait_projectile(PlayerWork* pw, int16_t row, int16_t check, int16_t state, int16_t tac,
                         uint16_t) {
    CpuWork& w = work(pw);
    if (chkWaitStart(pw)) return;
    int a = cpu_opp_attack_answer(pw, opponent(pw));
    if (a == 0) a = cpu_check(pw, check >= 0 && check <= 8 ? check : 1, w.tracked_obj);
    if (a == 1) {
        cpu_switch_tactic(pw, state, tac);
        return;
    }
    const int r = row >= 0 && row < 4 ? row : 0;
    const int c = pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0;
    if (cpu_projectile_frames(pw, w.tracked_obj) < projectile_reach_table[r][c]) {
        w.rerun = 1;
        cpu_step_advance_short(pw);
    }
}

void cpu_switch_by_check(PlayerWork* pw, int16_t check, int16_t state, int16_t tac) {
    CpuWork& w = work(pw);
    // Checks 0 to 9 map to entries 9 to 18; other numbers take entry 1 and simply advance the
    // step.
    const int a = cpu_check(pw, check >= 0 && check <= 9 ? 9 + check : 1, opponent(pw));
    if (a == -1) return;
    w.rerun = 1;
    // Here a failed check switches the tactic and a passed one advances, the reverse of
    // cpu_wait_until.
    if (a == 0) cpu_switch_tactic(pw, state, tac);
    else cpu_step_advance_short(pw);
}
