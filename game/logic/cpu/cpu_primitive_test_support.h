// Test support for the input primitives: both sides cleared and set up as two computer fighters
// on the ground, side 0 at x 100 facing side 1 at x 200 (its opponent on the right), side 0 in
// a family-B tactic with the reaction check off; one frame of a primitive as the controller runs
// it (the produced word cleared first). Game thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/state/game_state.h"

namespace cpu_prim_test {

inline PlayerWork& p0() { return gs().player_work[0]; }
inline PlayerWork& p1() { return gs().player_work[1]; }
inline CpuWork& cw0() { return gs().cpu_work[0]; }

inline void resetSides() {
    for (int s = 0; s < 2; ++s) {
        PlayerWork& p = gs().player_work[s];
        p = PlayerWork{};
        p.number = int16_t(s);
        p.kind = kKindPlayer;
        p.char_id = 0;
        p.vitality = 160;
        p.target = &gs().player_work[s ^ 1];
        for (int16_t& l : p.links) l = -1;
        gs().sa_gauge_work[s] = SaGauge{};
        p.sa_gauge = &gs().sa_gauge_work[s];
        p.frame.anim_event = 0x40;
        gs().cpu_work[s] = CpuWork{};
        gs().cpu_work[s].cpu_state[0] = 6;
        gs().cpu_work[s].no_reaction = 1;
        gs().cpu_work[s].distance = 100;
        gs().cpu_work[s].answered_count = -1;
        gs().cmd_alt_list[s] = 0;
        cmd_list_set(s, nullptr);
    }
    p0().x = 100 << 16;
    p1().x = 200 << 16;
    p0().facing = 1;
    p0().facing_wanted = 1;
    p1().facing_wanted = 0;
    gs().stage_mode = 0;
    gs().cpu_final_matches = 0;
}

// Side 1 moved to the left of side 0.
inline void opponentOnTheLeft() {
    p1().x = 40 << 16;
    p0().facing = 0;
    p0().facing_wanted = 0;
    p1().facing_wanted = 1;
}

// One frame: `cpu_sw` starts neutral, as in every controller frame.
template <class F>
uint16_t frame(F&& step_call) {
    cw0().cpu_sw = 0;
    cw0().rerun = 0;
    step_call();
    return cw0().cpu_sw;
}

inline uint8_t T() { return cw0().cpu_step[0]; }
inline uint8_t S1() { return cw0().cpu_step[1]; }

}  // namespace cpu_prim_test
