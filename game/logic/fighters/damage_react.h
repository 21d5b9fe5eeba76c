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

// Thrown-position row: where a player thrown into position is put from the thrower (x
// subtracted when the thrower faces +x, added otherwise), the facing bit added to the thrower's
// facing, and the part row and picture it shows (picture 0: the one it shows).
struct ThrownPos {
    int16_t x, y;
    uint8_t facing;
    uint16_t part;
    uint16_t sprite;
};
inline constexpr int32_t kThrownPosRows = 4;
struct ThrownPosTable {
    ThrownPos row[20][kThrownPosRows];  // by character and `throw_pos_row`
};
// Dizzy durations by group (0 where the move-type class of type / 8 is a normal attack, else 1),
// table ((type / 2) AND 3) and random draw.
inline constexpr int32_t kDizzyGroups = 2;
struct DizzyTable {
    int16_t time[kDizzyGroups][4][64];
};

extern const ReactRowTable react_rows;
extern const ThrownPosTable thrown_pos_rows;
extern const DizzyTable dizzy_durations;
extern const int16_t air_recovery_columns[20];  // row 0 column of the air recovery, by character
extern const int16_t juggle_protect_table[4][16];
extern const SlidePatternTable slide_patterns;
extern const uint8_t slide_select[2][8][8];  // by `hit_slide` and the depth difference

// Links the damage category, the frame's damage step and the knocked-out fall trigger into the
// player control (done when the code loads).
void damage_react_link();

void damage_category(PlayerWork* pw);
// Runs the damage action of R_No[2] at its step R_No[3] (the category's third step).
void damage_action(PlayerWork* pw);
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
// The row a character is put at by `throw_pos_row` (row 0 for rows past the table).
const ThrownPos& thrown_pos_of(int32_t character, int32_t row);
// The dizzy duration after a last blow of move type `last_hit_move`, by the random draw.
int16_t dizzy_duration(int32_t last_hit_move, int32_t draw);
