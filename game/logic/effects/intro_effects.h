// The round-start intros' effects: bystanders who cross the stage (0xdc), a companion who stands
// beside its fighter and walks off on the fighter's cue (0xdd), the vehicles that drive a fighter
// in with a part that follows them (0xe1 with 0xe2, the car 0x7d with 0x7e), the intro rush
// figures around the opponent (0xe3) and the prop a fighter holds and throws away (0x80). The
// sequences synchronise with them through `intro_cue`, `intro_arrived` and the owner's script
// variable 0 (intro_seq.h). Their animations are the intro table of the intro script file.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

// Running animations of the bystanders: column and x speed for facing 0 (facing 1 the negation).
struct IntroRunAnim {
    int16_t column;
    int32_t speed;
};
extern const IntroRunAnim intro_run_25, intro_stop_18, intro_run_26, intro_run_26_fast,
    intro_run_27, intro_run_52;
extern const int16_t intro_pause_table[16];
// Rush-figure rows: x from the opponent, dy, priority step, facing, shadow size, waits 1 and 2.
struct IntroRushRow {
    int16_t x, dy, prio, facing, shadow, wait1, wait2;
};
extern const IntroRushRow intro_rush_row[6];

// The intro table (row tables of the intro script file), or null when the file is missing.
const uint8_t* intro_anim_table(uint32_t table);

int32_t effect_dc_spawn(int16_t facing, int16_t variant);
int32_t effect_dd_spawn(ObjWork* player);
int32_t effect_e1_spawn(ObjWork* player);
int32_t effect_e2_spawn(ObjWork* vehicle);
int32_t effect_e3_spawn(ObjWork* player);
int32_t effect_7d_spawn(ObjWork* fighter, int16_t left_side);
int32_t effect_7e_spawn(ObjWork* car);
int32_t effect_80_spawn(ObjWork* fighter);

void effect_7d_routine(ObjWork* e);
void effect_7e_routine(ObjWork* e);
void effect_80_routine(ObjWork* e);

namespace intro_effects {
void registerKinds();
}
