// The steps the move-bound sprites, bursts and trails share: the frozen-frame test, pixel and
// 16.16 conversions, the end of an animation, the ending and the closing steps (2 -> 3 -> free). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/state/game_state.h"

namespace move_fx {

// A frame on which the fight stands still: effects draw but neither animate, move nor count.
inline bool frozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

inline int32_t fixed(int32_t pixel) {
    return int32_t(uint32_t(pixel) << 16);
}

inline int16_t pixel(int32_t v) {
    return int16_t(v >> 16);
}

// The animation has run to its end mark.
inline bool ended(const ObjWork* e) {
    return e->frame.anim_event == 255;
}

// Hidden, and freed by the closing steps one and two frames later.
inline void end(ObjWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 2;
}

// True when the record is in its closing steps (and has taken one).
inline bool closing(ObjWork* e) {
    if (e->R_No[0] == 2) {
        e->R_No[0] = 3;
        return true;
    }
    if (e->R_No[0] >= 3) {
        effect_free(e);
        return true;
    }
    return false;
}

}  // namespace move_fx
