// Fuzzes the thrower's walk through a throw pattern: the input fills the pattern in play word by
// word (end marks anywhere or nowhere, any arc, count and wait), then runs `bonus_cpu_21` and the
// throwing action for up to 2000 frames, the thrower's pose and the release and catch words taken
// from the rest of the input. Nothing may read past the pattern or outside a table.
#include <cstdint>
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/state/game_state.h"

namespace {

struct PatternBytes {
    const uint8_t* data;
    size_t size, pos = 0;
    uint8_t u8() { return pos < size ? data[pos++] : 0; }
    int16_t s16() { return int16_t(u8() | u8() << 8); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameContextScope scope;  // the one game of the run, in a context of its own
    PatternBytes in{data, size};
    effect_pool_init();
    for (auto& entry : gs().bonus_pattern)
        for (int16_t& w : entry) w = in.s16();
    PlayerWork& t = gs().player_work[1];
    t = PlayerWork{};
    t.number = 1;
    t.R_No[2] = 1;
    gs().battle_kind = 21;
    gs().cpu_control_on = 1;
    bonus_stage_clear();
    for (int f = 0; f < 2000 && gs().bonus_state != 2; ++f) {
        const uint8_t b = in.u8();
        if (b & 1) t.frame.anim_event = kBonusThrowEvent;
        if (b & 2) t.ball_caught = 1;
        if (b & 4) {
            t.R_No[1] = 0;
            t.R_No[2] = int16_t(b >> 3);
            t.R_No[3] = 0;
        }
        bonus_cpu_21(&t);
        if (t.R_No[1] == 4 && t.R_No[2] == kBonusThrowAction) bonus_throw_action(&t);
        if (gs().bonus_entry < 0 || uint32_t(gs().bonus_entry) >= kBonusPatternEntries) __builtin_trap();
        if (f % 64 == 63) effect_pool_init();  // room for the next throws
    }
    gs().battle_kind = 0;
    return 0;
}
