// Damage and hit reactions (category 1): on a reaction's first frame the reaction number the hit
// check left in R_No[2] becomes one of 32 damage actions through the reaction rows, the damage is
// applied (vitality, knock-out, stun), and the action plays: flinches, slides, launches, bounces,
// the knock-down and lying, the dizzy state. A player whose animation armed a hit response
// switches to its saved routine instead. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct ReactRowTable {
    int16_t row[kReactRows][3];  // damage action, animation column, extra word
};
struct SlidePatternTable {
    int8_t pattern[8][32];  // x steps of the slides
};

extern const ReactRowTable react_rows;
extern const int16_t juggle_protect_table[4][16];
extern const SlidePatternTable slide_patterns;
extern const uint8_t slide_select[2][8][8];  // by `hit_slide` and the depth difference

// Links the damage category, the frame's damage step and the knocked-out fall trigger into the
// player control (done when the code loads).
void damage_react_link();

void damage_category(PlayerWork* pw);
void damage_action_reset(PlayerWork* pw);
void damage_apply(PlayerWork* pw);
void damage_apply_react(PlayerWork* pw);
void damage_apply_land(PlayerWork* pw);
void counter_switch(PlayerWork* pw, ObjWork* attacker);
// The set-up of the damage action a thrown player is let go into (its R_No[2]).
void damage_release_setup(PlayerWork* pw);
// Points `move_row_ptr` at reaction row n; a row past the table is refused (false) and the
// empty row is taken.
bool react_row_set(PlayerWork* pw, int32_t n);
int32_t ko_fall_trigger(PlayerWork* pw);
void down_land(PlayerWork* pw, int16_t step, int16_t divisor);
void down_land_slide(PlayerWork* pw, int16_t step, int16_t divisor);
void juggle_protect(PlayerWork* pw);
int16_t ko_reaction(int32_t reaction, int32_t level);
