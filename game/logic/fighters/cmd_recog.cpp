/*
 * Turns each player's raw input word into command ready timers, the frame counts during which a
 * recognised lever or button sequence may be used. On a full frame the word is mirrored and given
 * its derived button bits, edges and hold counts go into the history, each slot in use runs its
 * step machine over that history, the ready timers tick, and the result is published to
 * `cmd_input`. All state lives per side in `gs()` (`cmd_work`, `cmd_history`, `cmd_slot`), so the
 * order history, slots, publish matters. `cmd_slots_init` has to come first, because it loads the
 * valid times and marks unused slots with a ready value of -1.
 */
#include "game/logic/fighters/cmd_recog.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/state/game_state.h"

namespace {

// Codes 0-15 ask that the listed buttons are held, whatever else is. Codes 16-31 widen the mask,
// so other buttons in it must be up: word 0x30 matches code 0 (0x30 & 0x10 is 0x10) but not code
// 16 (0x30 & 0x770 is 0x30, not 0x10). Codes with a zero mask match any word.
constexpr uint16_t kButtonMask[32] = {
    0x10,  0x20,  0x40,  0x80,  0x100, 0x200, 0x400, 0x800, 0x110, 0x220, 0x440, 0x880, 0,     0,     0,     0,
    0x770, 0x770, 0x770, 0x780, 0x770, 0x770, 0x770, 0x870, 0x770, 0x770, 0x770, 0x880, 0,     0,     0,     0};

// Slots whose ready state a new tap of another one takes away.
constexpr int kTapSet[] = {3, 4, 5, 6, 12};
// Longest chain of steps one slot may move through in one frame.
constexpr int kStepsPerRun = 32;

int sideOf(const PlayerWork& pw) {
    return pw.number & 1;
}

// The state one slot's step routine works on.
struct Run {
    int player;
    int n;
    // References into the game state: whatever a step changes here is kept for the next frame.
    // Only `chain` starts afresh with each run.
    CmdSlot& s;
    CmdWork& w;
    const CmdHistory& h;
    const PlayerWork& pw;
    const uint16_t* def;
    int chain;
};

// True when at least two of the three neighbouring buttons starting at `unit` are set and nothing
// else is: 3, 5, 6 and 7 are the three-bit values with two or more bits.
bool isTwoButtons(uint16_t bits, uint16_t unit) {
    return bits == 3 * unit || bits == 5 * unit || bits == 6 * unit || bits == 7 * unit;
}

bool exact(int16_t p3) {
    return (uint16_t(p3) & 0x8000) != 0;
}

// Lever test of a step: exact value, neutral, or any of the p3 bits (with a raw press when `press`).
bool leverTest(const Run& r, bool press) {
    const uint16_t p3 = uint16_t(r.s.p3);
    if (p3 & 0x8000) return r.h.lever == (p3 & 0xf);
    if (p3 == 0) return r.h.lever == 0;
    return (!press || (r.h.raw_pressed & 0xf)) && (r.h.lever & p3);
}

bool rawChange(const Run& r) {
    return ((r.h.raw ^ r.h.raw_prev) & 0xf) != 0;
}
bool rawPress(const Run& r) {
    return (r.h.raw_pressed & 0xf) != 0;
}

// A cancel word of 0 means none. Otherwise the whole held word must equal it, so one extra button
// held keeps the command alive.
bool cancelled(Run& r) {
    const uint16_t sw = r.h.sw;
    if ((r.s.cancel1 && r.s.cancel1 == sw) || (r.s.cancel2 && r.s.cancel2 == sw)) {
        r.s.type = 0;
        return true;
    }
    return false;
}

// Frame budget: p1 runs down; below 0 the slot restarts on its next run.
bool budgetOut(Run& r) {
    // A budget of 3 goes 2, 1, 0, -1, so the fourth run is the one that times out. Callers that
    // ignore the result still test the input on that run, and a success then loads the next step
    // over the type 0 written here.
    if (--r.s.p1 < 0) {
        r.s.type = 0;
        return true;
    }
    return false;
}

void restart(Run& r) {
    // Type 0 makes the next dispatch load the definition's first step and run it in that same
    // frame.
    r.s.type = 0;
}

// Loads the step at `p` into the slot (type and parameters, the pointer past it).
void loadStep(CmdSlot& s, const uint16_t* p) {
    s.type = int16_t(p[0]);
    // The end word is loaded as type 21, which dispatch ignores, so the slot rests until something
    // sets its type back to 0 or loads it again.
    if (s.type == 21 || s.type == int16_t(kCmdEndWord)) {
        s.type = 21;
        s.p1 = s.p2 = s.p3 = 0;
        s.p2_copy = 0;
        s.next = p + 1;
        return;
    }
    s.p1 = int16_t(p[1]);
    s.p2 = int16_t(p[2]);
    // `p2_copy` is the copy that most steps count down, leaving `p2` to refill it from.
    s.p2_copy = s.p2;
    s.p3 = int16_t(p[3]);
    s.next = p + 4;
}

void loadFirst(CmdSlot& s, const uint16_t* def) {
    loadStep(s, def + kCmdHeaderWords);
    // `loadStep` leaves these working fields alone, so they pass from step to step within a
    // definition; a fresh start clears them here.
    s.count[0] = s.count[1] = s.count[2] = 0;
    s.timer = 0;
    s.sub = 0;
}

void dispatch(Run& r);

void cmd_complete(Run& r) {
    // `cmd_ready_tick` runs later in the same frame, so a valid time of 8 is published as 7 on the
    // frame of completion.
    r.w.ready[r.n] = int16_t(r.w.valid[r.n]);
    r.s.type = 0;
}

void cmd_step_next(Run& r) {
    loadStep(r.s, r.s.next);
    // Type 10 judges the next raw change and restarts on a wrong one. Run at once, it would judge
    // the very change that satisfied the step before, so it waits for the next frame; other types
    // may chain within the frame.
    if (r.s.type != 10) dispatch(r);
}

void succeed(Run& r) {
    if (*r.s.next == kCmdEndWord)
        cmd_complete(r);
    else
        cmd_step_next(r);
}

void cmd_step_first(Run& r) {
    loadFirst(r.s, r.def);
    // A definition that begins with type 0 would lead straight back here, so it is not dispatched.
    if (r.s.type != 0) dispatch(r);
}

// Reloads the first step in place without running it (the rotation steps' time-out).
void reloadInPlace(Run& r) {
    loadFirst(r.s, r.def);
}

void stepLever(Run& r) {
    budgetOut(r);
    if (cancelled(r)) return;
    if (leverTest(r, true)) succeed(r);
}

void stepCharge(Run& r) {
    if (cancelled(r)) return;
    const uint16_t p3 = uint16_t(r.s.p3);
    const bool ex = exact(r.s.p3);
    const bool holding = ex ? r.h.lever == (p3 & 0xf) : (r.h.lever & p3) != 0;
    int16_t& charged = r.s.sub;
    if (holding) {
        if (!charged) {
            // An exact direction counts on the copy, which refills when the lever leaves, so the
            // hold must be unbroken. Otherwise `p2` itself runs down and a broken hold keeps its
            // progress. With `p2` 2 the count goes 1, 0, -1: three held frames charge it.
            int16_t& c = ex ? r.s.p2_copy : r.s.p2;
            if (--c < 0) charged = 1;
        }
        return;
    }
    if (charged) {
        charged = 0;
        succeed(r);
        return;
    }
    r.s.p2_copy = r.s.p2;
    // The budget runs only on frames when the lever is off the direction and no charge is stored,
    // so a long hold never times out.
    if (--r.s.p1 < 0) restart(r);
}

void stepButtonCharge(Run& r) {
    const uint16_t p3 = uint16_t(r.s.p3);
    int16_t& charged = r.s.sub;
    if ((r.h.sw & p3) == p3) {
        if (!charged && --r.s.p2_copy < 0) charged = 1;
        return;
    }
    // A finished charge pays out only once every button of `p3` is up; letting go of some of them
    // keeps the charge but runs the budget down.
    if (charged && !(r.h.sw & p3)) {
        charged = 0;
        succeed(r);
        return;
    }
    r.s.p2_copy = r.s.p2;
    if (--r.s.p1 < 0) restart(r);
}

// Releases of buttons held long (types 4, 8, 9): count[0] counts releases of buttons that were
// long-held on the previous frame (count[1]); the p2 copy is the window after the first release.
void releaseCount(Run& r, uint16_t first, int bits, int counter0, bool bitwise, int16_t hold, int16_t target) {
    int16_t& n = r.s.count[0];
    uint16_t longHeld = 0;
    for (int i = 0; i < bits; ++i) {
        const uint16_t bit = uint16_t(first << i);
        const uint16_t held = r.h.hold[counter0 + i];
        // The hold counter is already back at 0 on the frame of release, so the test relies on the
        // set remembered from the frame before.
        if ((r.h.released & bit) && (uint16_t(r.s.count[1]) & bit)) ++n;
        if (bitwise ? (held & uint16_t(hold)) != 0 : held >= uint16_t(hold)) longHeld |= bit;
    }
    r.s.count[1] = int16_t(longHeld);
    // The `n > 0` test makes a target of 0 still need one release.
    if (n > 0 && n >= target) {
        n = 0;
        r.s.p2_copy = r.s.p2;
        succeed(r);
        return;
    }
    // The window starts on the frame of the first counted release: with `p2` 10 the count is
    // dropped on the eleventh frame, that first one included.
    if (n && --r.s.p2_copy < 0) {
        n = 0;
        r.s.p2_copy = r.s.p2;
        if (bitwise) r.s.count[1] = 0;
    }
}

void stepLongRelease(Run& r) {
    // Here `p1` is the hold time a button must reach, not a budget, and `p3` is the number of
    // releases.
    releaseCount(r, 0x10, 6, 4, false, r.s.p1, r.s.p3);
}

// Punch and kick releases: long-held is a bitwise test of the hold counter against p3, which is
// also the count to reach; p1 only runs down. The kicks use the counters of bits 7-9.
void stepButtonRelease(Run& r) {
    --r.s.p1;
    const bool kicks = r.s.type == 9;
    releaseCount(r, kicks ? 0x100 : 0x10, 3, kicks ? 7 : 4, true, r.s.p3, r.s.p3);
}

// Sets ready itself and stays on this step, never calling `succeed`. Five presses of one button
// within a window start it; while ready is above 0, a single press renews it.
void stepOneButtonMash(Run& r) {
    const uint16_t group = r.s.p3 == 0x10 ? 0x10 : 0x100;
    for (int i = 0; i < 3; ++i)
        if (r.h.pressed & (group << i)) ++r.s.count[i];
    // The window ends for all three buttons together, so presses do not carry over from one window
    // to the next.
    if (--r.s.p1 < 0) {
        r.s.count[0] = r.s.count[1] = r.s.count[2] = 0;
        r.s.p1 = r.s.p2;
    }
    constexpr int16_t kPeriod[3] = {15, 12, 9};
    const int16_t ready = r.w.ready[r.n];
    // The highest button is looked at first and only one is served per frame; its period becomes
    // the new window.
    for (int i = 2; i >= 0; --i) {
        const int16_t c = r.s.count[i];
        if ((ready <= 0 && c >= 5) || (ready > 0 && r.s.p1 > 0 && c != 0)) {
            r.w.ready[r.n] = int16_t(r.w.valid[r.n]);
            r.s.count[i] = 0;
            r.s.p1 = kPeriod[i];
            return;
        }
    }
}

void stepExactPress(Run& r) {
    budgetOut(r);
    if (cancelled(r)) return;
    // Compares the whole word of new presses, so a second button or a lever direction pressed on
    // the same frame makes it fail.
    if (r.h.pressed == uint16_t(r.s.p3)) succeed(r);
}

void stepRotation(Run& r) {
    if (--r.s.p1 < 0) {
        reloadInPlace(r);
        r.s.p2 = 14;
    } else if (--r.s.p2 <= 0) {
        // The directions gathered so far are dropped on the 14th frame in a row without a cardinal
        // one. Diagonals do not refresh this gap.
        r.s.p2 = 14;
        r.s.sub = 0;
    }
    const uint16_t l = r.h.lever;
    int bit = -1;
    if (l == 1) bit = 0;
    else if (l == 2) bit = 1;
    else if (l == 4) bit = 2;
    else if (l == 8) bit = 3;
    if (bit < 0) return;
    // The order does not matter, only that all four come: levers 1, 4, 2, 8 take the set through
    // 1, 5, 7, 0xf.
    r.s.sub = int16_t(r.s.sub | (1 << bit));
    r.s.p2 = 14;
    if (r.s.sub == 0xf) {
        r.s.sub = 0;
        succeed(r);
    }
}

void stepNextChange(Run& r) {
    budgetOut(r);
    const uint16_t p3 = uint16_t(r.s.p3);
    if (p3 == 0) {
        // Neutral here means the whole raw word is 0, buttons included, though only a lever change
        // to something else restarts the slot.
        if (r.h.raw == 0) succeed(r);
        else if (rawChange(r)) restart(r);
        return;
    }
    if (!rawChange(r)) return;
    const bool ok = (p3 & 0x8000) ? r.h.lever == (p3 & 0xf) : (r.h.lever & p3) != 0;
    if (ok) succeed(r);
    else restart(r);
}

bool airborne(const PlayerWork& pw) {
    return pw.y > 0;
}

void tapCancelOthers(Run& r, bool airPair) {
    const bool member = std::find(std::begin(kTapSet), std::end(kTapSet), r.n) != std::end(kTapSet);
    if (member)
        for (int o : kTapSet)
            if (o != r.n && r.w.ready[o] != -1 && r.w.ready[o] < r.w.ready[r.n]) r.w.ready[o] = 0;
    if (!airPair) return;
    const CmdSlot* slots = gs().cmd_slot[r.player];
    // Of the airborne pair, the slot whose tap timer is still running wins, and the later tap
    // loses the ready value it was just given.
    if (r.n == 5 && slots[6].timer > 0) r.w.ready[5] = 0;
    if (r.n == 6 && slots[5].timer > 0) r.w.ready[6] = 0;
}

// Taps (types 11, 13, 24): sub-state 0 waits for neutral, 1 for the press, 2 for the return to
// neutral, 3 and 4 let the step timer run out.
void stepTap(Run& r) {
    const int type = r.s.type;
    const uint16_t dir = uint16_t(r.s.p3) & 0xf;
    CmdSlot& s = r.s;
    int16_t& ready = r.w.ready[r.n];
    switch (s.sub) {
        case 0:
            if (r.h.lever == 0) s.sub = 1;
            return;
        case 1: {
            if (type == 13 && !airborne(r.pw)) return;
            if (type == 11 && (r.n == 5 || r.n == 6) && !airborne(r.pw)) return;
            const bool hit = type == 24 ? rawChange(r) : rawPress(r);
            if (!hit) return;
            if (r.h.lever != dir) {
                // A wrong press must go back through neutral before the next try, except for type
                // 24, which goes on watching for changes.
                if (type != 24) s.sub = 0;
                return;
            }
            s.sub = 2;
            // Ready is granted on the press, before it is known to be a tap; the later sub-states
            // take it back if the lever is held or moved on.
            ready = int16_t(r.w.valid[r.n]);
            // The timer outlasts ready to keep a new tap from starting at once: with a valid time
            // of 8 it is 18, and the slot restarts on the 19th frame after the press.
            s.timer = int16_t(r.w.valid[r.n] + (type == 24 ? 3 : 10));
            s.p1 = 6;
            if (type != 24) tapCancelOthers(r, type == 11);
            return;
        }
        case 2:
            --s.p1;
            --s.timer;
            // Holding the direction until the sixth frame after the press is no longer a tap.
            if (s.p1 == 0) {
                ready = 0;
                s.sub = 3;
            } else if (r.h.lever == 0) {
                s.sub = 3;
            } else if (r.h.lever & 8) {
                ready = 0;
                s.sub = 3;
            } else if (r.h.lever != dir) {
                ready = 0;
                if (type == 24) restart(r);
                else s.sub = 3;
            }
            return;
        case 3:
            if (--s.timer < 0) {
                restart(r);
                return;
            }
            // A second press during the run-out withdraws ready but does not start a new tap; the
            // timer still has to finish.
            if ((r.h.pressed & 8) || r.h.pressed == dir) {
                ready = 0;
            } else if (r.h.pressed & 0xf) {
                ready = 0;
                if (type == 24) restart(r);
                else s.sub = 4;
            }
            return;
        default:
            if (--s.timer < 0) restart(r);
            return;
    }
}

void stepBackDown(Run& r) {
    if (cancelled(r)) {
        r.s.sub = 0;
        r.s.timer = 0;
        r.w.ready[r.n] = 0;
        return;
    }
    if (r.s.sub == 0) {
        if (r.h.lever & 8) r.s.sub = 1;
        return;
    }
    // Uses `cmd_step_next`, not `succeed`, so an end word here loads the inert step instead of
    // completing the command. A diagonal that still holds 0x8, such as 0xa, keeps the wait going.
    if (r.h.lever == 2) cmd_step_next(r);
    else if (!(r.h.lever & 8)) r.s.sub = 0;
}

void stepExtension(Run& r) {
    if (r.s.timer > 0 && --r.s.timer == 0) {
        restart(r);
        return;
    }
    const bool down = rawChange(r) && r.h.lever == 2;
    // Joins the presses of two frames, so the three buttons may arrive one frame apart.
    const bool threePunches = ((r.h.pressed | r.h.pressed_prev) & 0x70) == 0x70;
    if (down || threePunches) {
        int16_t& ready = r.w.ready[r.n];
        // The more ready time is left, the less a repeat gives: ready 0 gives 16, 6 gives 13, and
        // 14 or more gives 9.
        ready = int16_t(16 - std::min<int>(std::max<int>(ready, 0) / 2, 7));
        r.s.timer = 16;
    }
}

void stepGroupMash(Run& r) {
    --r.s.p1;
    const uint16_t group = r.s.p3 == 0x10 ? 0x70 : 0x700;
    int16_t& count = r.s.count[0];
    // Counts frames with a press, so two buttons hit on the same frame count once, unlike in
    // `stepPressCount`.
    if (r.h.pressed & group) ++count;
    int16_t& ready = r.w.ready[r.n];
    const int16_t refresh = (r.n & 1) ? 10 : 6;
    if (ready > 0) {
        // While ready, the count is judged only when the period ends: one press in it renews
        // ready, none lets ready run out.
        if (r.s.p1 > 0) return;
        if (count) {
            ready = int16_t(r.w.valid[r.n]);
            count = 0;
            r.s.p1 = refresh;
        } else {
            count = 0;
            r.s.p1 = r.s.p2;
        }
        return;
    }
    if (count >= 3) {
        ready = int16_t(r.w.valid[r.n]);
        count = 0;
        r.s.p1 = refresh;
    } else if (r.s.p1 < 0) {
        count = 0;
        r.s.p1 = r.s.p2;
    }
}

void stepHeldCount(Run& r) {
    if (budgetOut(r) || cancelled(r)) return;
    const uint16_t p3 = uint16_t(r.s.p3);
    bool add;
    // Exact and neutral forms count frames spent in that state; the any-bit form counts only raw
    // lever changes that land on one of the bits.
    if (p3 & 0x8000) add = r.h.lever == (p3 & 0xf);
    else if (p3 == 0) add = r.h.lever == 0;
    else add = rawChange(r) && (r.h.lever & p3);
    if (add) ++r.s.count[0];
    if (r.s.count[0] >= r.s.p2) succeed(r);
}

void stepPressCount(Run& r, uint16_t group) {
    if (budgetOut(r)) return;
    // Every button counts: two pressed on one frame add 2.
    r.s.count[0] = int16_t(r.s.count[0] + std::popcount(unsigned(r.h.pressed & group)));
    if (r.s.count[0] >= r.s.p3) {
        r.s.count[0] = 0;
        succeed(r);
    }
}

// Lever condition of the repeat and arm steps: a raw change (repeat) or press (arm) to the value.
bool leverEvent(const Run& r, bool change) {
    const uint16_t p3 = uint16_t(r.s.p3);
    const bool event = change ? rawChange(r) : rawPress(r);
    if (p3 & 0x8000) return event && r.h.lever == (p3 & 0xf);
    // Neutral needs no event, since a lever returning to the centre brings no raw press.
    if (p3 == 0) return r.h.lever == 0;
    return event && (r.h.lever & p3);
}

void stepRepeat(Run& r) {
    if (budgetOut(r) || cancelled(r)) return;
    if (leverEvent(r, true)) {
        r.w.ready[r.n] = int16_t(r.w.valid[r.n]);
        // Each repeat refills the budget from `p2` and the step never moves on; the slot restarts
        // when the repeats stop for too long.
        r.s.p1 = r.s.p2;
    }
}

void stepArm(Run& r) {
    budgetOut(r);
    if (cancelled(r)) return;
    if (leverEvent(r, false)) {
        // Ready is set before the definition has ended, so the steps after this one can keep it up
        // or renew it.
        r.w.ready[r.n] = int16_t(r.w.valid[r.n]);
        cmd_step_next(r);
    }
}

void stepPress(Run& r) {
    budgetOut(r);
    if (cancelled(r)) return;
    // Exact 0 is taken apart because `leverEvent` would ask for a raw press together with a
    // neutral lever.
    const bool ok = uint16_t(r.s.p3) == 0x8000 ? r.h.lever == 0 : leverEvent(r, false);
    if (ok) succeed(r);
}

void stepFullRotation(Run& r) {
    if (--r.s.p1 < 0) reloadInPlace(r);
    constexpr uint16_t kDirs[8] = {1, 9, 8, 0xa, 2, 6, 4, 5};
    for (int i = 0; i < 8; ++i)
        if (r.h.lever == kDirs[i]) r.s.timer = int16_t(r.s.timer | (1 << i));
    if ((r.s.timer & 0xff) == 0xff) {
        r.s.timer = 0;
        succeed(r);
    }
}

void stepRawPress(Run& r) {
    budgetOut(r);
    if (cancelled(r)) return;
    const uint16_t p3 = uint16_t(r.s.p3);
    // Reads the raw directions, which are not mirrored by facing, unlike the `lever` the other
    // steps compare.
    const uint16_t rp = r.h.raw_pressed & 0xf;
    bool ok;
    if (p3 & 0x8000) ok = rp == (p3 & 0xf);
    else if (p3 == 0) ok = rp == 0;
    else ok = (rp & p3) != 0;
    if (ok) succeed(r);
}

void stepLeverState(Run& r) {
    budgetOut(r);
    if (cancelled(r)) return;
    if (leverTest(r, false)) succeed(r);
}

void stepPressLeave(Run& r) {
    if (cancelled(r)) return;
    const uint16_t v = uint16_t(r.s.p3) & 0xf;
    // Needs a fresh edge of exactly this value: rolling from 9 to 1 presses nothing new, so it
    // does not start the step for 1. There is no budget; it waits as long as it takes.
    if ((r.h.pressed & 0xf) == v) {
        r.s.sub = 1;
        return;
    }
    if (r.h.lever == v) return;
    if (r.s.sub) {
        r.s.sub = 0;
        succeed(r);
    }
}

void dispatch(Run& r) {
    // Steps call back into dispatch when they succeed, and one held input can satisfy several in a
    // row. The limit ends that recursion; the step loaded last stays in the slot for the next
    // frame.
    if (++r.chain > kStepsPerRun) return;
    switch (r.s.type) {
        case 0: cmd_step_first(r); return;
        case 1: stepLever(r); return;
        case 2: stepCharge(r); return;
        case 3: stepButtonCharge(r); return;
        case 4: stepLongRelease(r); return;
        case 5: stepOneButtonMash(r); return;
        case 6: stepExactPress(r); return;
        case 7: stepRotation(r); return;
        case 8:
        case 9: stepButtonRelease(r); return;
        case 10: stepNextChange(r); return;
        case 11:
        case 13:
        case 24: stepTap(r); return;
        case 12: stepBackDown(r); return;
        case 14: stepExtension(r); return;
        case 15: stepGroupMash(r); return;
        case 16: stepHeldCount(r); return;
        case 17: stepPressCount(r, 0x70); return;
        case 18: stepPressCount(r, 0x700); return;
        case 19: stepRepeat(r); return;
        case 20: stepArm(r); return;
        case 22: stepPress(r); return;
        case 23: stepFullRotation(r); return;
        case 25: stepRawPress(r); return;
        case 26: stepLeverState(r); return;
        case 27: stepPressLeave(r); return;
        default: return;  // 21 inert; unknown types from data do nothing
    }
}

void cmd_ready_tick(int player) {
    CmdWork& w = gs().cmd_work[player];
    const uint16_t sw = gs().cmd_history[player].sw;
    for (int n = 0; n < kCmdSlots; ++n) {
        int16_t& ready = w.ready[n];
        if (ready == -1 || ready == 0) continue;
        CmdSlot& s = gs().cmd_slot[player][n];
        // The cancel words end a command even after it was recognised, and also send its slot back
        // to the first step.
        if ((s.cancel1 && s.cancel1 == sw) || (s.cancel2 && s.cancel2 == sw)) {
            ready = 0;
            s.type = 0;
        } else {
            --ready;
        }
    }
}

// The interpreter's view of the input: held and pressed words, the previous pressed edges, the
// forward/back byte, the command flags (the three pair presses and the forward/back byte, in the
// record's order) and the ready timers of the first 16 slots.
void publish(int player) {
    const CmdWork& w = gs().cmd_work[player];
    CmdInput& in = gs().cmd_input[player];
    in.held = w.sw;
    in.pressed = w.pressed;
    in.press2 = w.pressed_prev;
    in.lever_sense = w.fwd_back;
    for (int i = 0; i < 3; ++i) in.cmd_flag[i] = w.pair_press[i];
    in.cmd_flag[3] = w.fwd_back;
    for (int i = 0; i < 16; ++i) in.cmd_result[i] = w.ready[i];
}

}  // namespace

uint16_t cpu_sw_mask(uint16_t word) {
    // Keeps the lever and the six buttons, dropping 0x80 and 0x800, which `cmd_input_normalise`
    // derives.
    return word & 0x77f;
}

bool cmd_button_match(uint16_t code, uint16_t word) {
    code &= 31;
    return (kButtonMask[code] & word) == kButtonMask[code & 0xf];
}

uint16_t cmd_work_word(const CmdWork& w, int pos) {
    switch (pos) {
        case 0: return w.raw;
        case 1: return w.sw;
        case 2: return w.sw_prev;
        case 3: return w.pressed;
        case 4: return w.released;
        case 5: return w.changed;
        default: return 0;
    }
}

namespace {}

void cmd_list_set(int player, const uint16_t* const* list) {
    // Null gives the character's own list back. The pointer is kept, so the list must outlive its
    // use, with an entry for every slot in play. Valid times and steps already loaded stay as they
    // were until reloaded.
    gs().list_override[player & 1] = list;
}

const uint16_t* const* cmd_list_of(int player) {
    if (gs().list_override[player & 1]) return gs().list_override[player & 1];
    return cmd_list(gs().player_work[player & 1].char_id, gs().cmd_alt_list[player & 1] == 1);
}

uint16_t cmd_input_normalise(PlayerWork& pw) {
    const int p = sideOf(pw);
    CmdWork& w = gs().cmd_work[p];
    const CmdHistory& h = gs().cmd_history[p];
    uint16_t raw = w.raw;
    uint16_t word = raw;
    // On the raised floor's lever range the wanted facing follows the lever itself (a human
    // player turns by it there), so the lever is read by the facing the player shows.
    const uint8_t facing =
        gs().battle_kind == 20 && platform_zone_check(&pw) ? pw.facing : pw.facing_wanted;
    // Swaps 0x4 and 0x8; with both held the result is neither.
    if (facing && (word & 0xc)) word = uint16_t((word & 0xff3) | ((word & 0xc) ^ 0xc));
    // The history still holds the previous frame here, which is why this runs before
    // `cmd_input_history` shifts it.
    const uint16_t newly = raw & uint16_t(~h.raw);
    const uint16_t released = h.sw & uint16_t(~word);
    const auto decide = [&](uint16_t mask, uint16_t unit, uint16_t bit) {
        // The derived bit marks the frame on which two or more buttons of a group go down or come
        // up together. Pressing 0x30 sets 0x80 for that frame; with no new edge on the next, it is
        // cleared again.
        if (isTwoButtons(newly & mask, unit) || isTwoButtons(released & mask, unit)) {
            raw |= bit;
            word |= bit;
        } else {
            raw &= uint16_t(~bit);
            word &= uint16_t(~bit);
        }
    };
    decide(0xf0, 0x10, 0x80);
    decide(0xf00, 0x100, 0x800);
    w.raw = raw;
    return word;
}

void cmd_input_history(PlayerWork& pw) {
    const int p = sideOf(pw);
    CmdWork& w = gs().cmd_work[p];
    CmdHistory& h = gs().cmd_history[p];
    const uint16_t word = cmd_input_normalise(pw);
    // Each previous value is saved before its current one is overwritten; swapping these lines
    // would lose the edges.
    h.pressed_prev = h.pressed;
    w.pressed_prev = h.pressed_prev;
    h.raw_prev = h.raw;
    h.raw = w.raw;
    h.sw_prev = h.sw;
    h.sw = word;
    h.pressed = h.sw & uint16_t(~h.sw_prev);
    h.raw_pressed = h.raw & uint16_t(~h.raw_prev);
    h.changed = (h.sw_prev & uint16_t(~h.sw)) | h.pressed;
    h.lever = h.sw & 0xf;
    // Holds button releases only; a lever direction let go shows up in `changed`.
    h.released = h.sw_prev & uint16_t(~h.sw) & 0x770;
    const uint16_t both = h.pressed_prev | h.pressed;
    constexpr uint16_t kPairs[3] = {0x110, 0x220, 0x440};
    // Looks at two frames of presses, so the buttons of a pair may come one frame apart.
    for (int i = 0; i < 3; ++i) w.pair_press[i] = (both & kPairs[i]) == kPairs[i];
    const unsigned last = w.pressed;  // the pressed edges copied on the previous frame
    // Lever directions weigh 4, bits 0x10-0x40 weigh 2 and bits 0x100-0x400 weigh 1: a last word
    // of 0x14 gives 4 + 2 = 6.
    w.press_weight = uint16_t(4 * std::popcount(last & 0xfu) + 2 * std::popcount(last & 0x70u) +
                              std::popcount(last & 0x700u));
    for (int b = 0; b < 10; ++b) h.hold[b] = (h.sw & (1u << b)) ? uint16_t(h.hold[b] + 1) : 0;
    w.sw = h.sw;
    w.sw_prev = h.sw_prev;
    w.pressed = h.pressed;
    w.released = h.released;
    w.changed = h.changed;
    // Goes by the facing shown and the raw word, not the mirrored one; if both directions are
    // held, 1 wins.
    const uint16_t toward = pw.facing == 1 ? 0x8 : 0x4;
    const uint16_t away = toward ^ 0xc;
    w.fwd_back = (w.raw & toward) ? 1 : (w.raw & away) ? 2 : 0;
}

void cmd_slots_run(PlayerWork& pw) {
    const int p = sideOf(pw);
    const uint16_t* const* list = cmd_list_of(p);
    for (int n = 0; n < kCmdSlots; ++n) {
        if (gs().cmd_work[p].ready[n] == -1) continue;
        Run r{p, n, gs().cmd_slot[p][n], gs().cmd_work[p], gs().cmd_history[p], pw, list[n], 0};
        dispatch(r);
    }
    // Ticks after all slots have run, so steps see the ready values left by the previous frame.
    cmd_ready_tick(p);
}

void cmd_recognize(PlayerWork& pw) {
    cmd_input_history(pw);
    cmd_slots_run(pw);
    publish(sideOf(pw));
}

void cmd_input_update(PlayerWork& pw) {
    // Keeps edges and hold counts current while slots and ready timers stand still, so recognition
    // can resume without false presses.
    cmd_input_history(pw);
    publish(sideOf(pw));
}

void cmd_header_load(PlayerWork& pw, int slot) {
    if (slot < 0 || slot >= kCmdSlots) return;
    const int p = sideOf(pw);
    const uint16_t* d = cmd_list_of(p)[slot];
    CmdWork& w = gs().cmd_work[p];
    CmdSlot& s = gs().cmd_slot[p][slot];
    int valid = d[0];
    s.cancel1 = d[1];
    s.cancel2 = d[2];
    for (int i = 0; i < 4; ++i) w.action[slot][i] = uint8_t(d[3 + i]);
    w.flags[slot] = d[7];
    for (int i = 0; i < 4; ++i) w.button[slot][i] = d[8 + i];
    if (slot == 3 || slot == 4 || slot == 5 || slot == 6 || slot == 12) {
        constexpr int kAdjust[4] = {-2, 0, 2, 4};
        valid += kAdjust[std::clamp<int>(gs().tap_window_level[p], 0, 3)];
        // Without this floor, a valid time of 1 at level 0 would become -1 and, copied into ready,
        // mark the slot as unused.
        valid = std::max(valid, 0);
    }
    if (slot >= 3 && slot <= 5) guard_threshold_set(p, slot, int16_t(valid));
    w.valid[slot] = uint16_t(valid);
}

void cmd_headers_load(PlayerWork& pw) {
    const int p = sideOf(pw);
    const int chr = pw.char_id >= 0 && pw.char_id < kCmdChars ? pw.char_id : 0;
    for (int k = 0; k < kCmdClasses; ++k) {
        const int start = cmd_class_start[k];
        const int limit = k + 1 < kCmdClasses ? cmd_class_start[k + 1] : kCmdSlots;
        // The clamp needs the class starts in ascending order. Slots from `end` to the next class
        // have no command for this character and are switched off.
        const int end = std::clamp<int>(cmd_class_end[chr][k], start, limit);
        for (int n = start; n < end; ++n) cmd_header_load(pw, n);
        // This only switches slots off; the clearing in `cmd_slots_init` is what switches them on
        // again, so a change of character should go through there.
        for (int n = end; n < limit; ++n) gs().cmd_work[p].ready[n] = -1;
    }
}

void cmd_slots_init(PlayerWork& pw) {
    const int p = sideOf(pw);
    std::memset(gs().cmd_slot[p], 0, sizeof gs().cmd_slot[p]);
    // With an empty history, whatever is held on the next frame counts as newly pressed.
    std::memset(&gs().cmd_history[p], 0, sizeof gs().cmd_history[p]);
    CmdWork& w = gs().cmd_work[p];
    const uint16_t raw = w.raw;
    std::memset(&w, 0, sizeof w);
    // The raw word is input already handed over for this side, so it survives the clearing.
    w.raw = raw;
    pw.cmd_work = &w;
    cmd_headers_load(pw);
    publish(p);
}

void cmd_slot_load(int player, int n, const uint16_t* const* list) {
    if (n < 0 || n >= kCmdSlots || !list) return;
    player &= 1;
    CmdSlot& s = gs().cmd_slot[player][n];
    loadFirst(s, list[n]);
    // Drops any ready time still running, and also puts a slot marked -1 into play.
    gs().cmd_work[player].ready[n] = 0;
}

void cmd_slots_reset_01(int player) {
    cmd_slot_load(player, 0, cmd_list_of(player));
    cmd_slot_load(player, 1, cmd_list_of(player));
}

void cmd_slot_reset_2(int player) {
    cmd_slot_load(player, 2, cmd_list_of(player));
}

void cmd_slot_reload(int player, int n) {
    cmd_slot_load(player, n, cmd_list_of(player));
}

void cmd_slots_restart(PlayerWork& pw) {
    const int p = sideOf(pw);
    // Only the progress through the steps is lost; ready times already earned keep running.
    for (int n = 0; n < kCmdSlots; ++n)
        if (gs().cmd_work[p].ready[n] != -1) gs().cmd_slot[p][n].type = 0;
}

namespace {

// Player control hands the frame's input word over here; the set-up builds the slots.
void recogniseHook(PlayerWork* pw) {
    // The raw word has to be copied in first, as the history is built from it.
    gs().cmd_work[sideOf(*pw)].raw = gs().player_input_word[sideOf(*pw)];
    cmd_recognize(*pw);
}

void holdHook(PlayerWork* pw) {
    gs().cmd_work[sideOf(*pw)].raw = gs().player_input_word[sideOf(*pw)];
    cmd_input_update(*pw);
}

}  // namespace

void cmd_recog_hooks() {
    // Player control reaches this code through these hooks, so they must be set before it runs a
    // frame or builds the slots.
    gs().fighter_hooks.cmd_recognise = recogniseHook;
    gs().fighter_hooks.cmd_hold_count = holdHook;
    gs().fighter_hooks.cmd_press_weight = [](const PlayerWork* pw) {
        return int16_t(gs().cmd_work[sideOf(*pw)].press_weight);
    };
    gs().fighter_hooks.cmd_recover_word = [](const PlayerWork* pw) {
        return int16_t(gs().cmd_work[sideOf(*pw)].ready[7] > 0);
    };
    gs().player_cmd_slots_build = [](PlayerWork* pw) { cmd_slots_init(*pw); };
}
