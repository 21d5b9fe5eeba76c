// Throwing (category 2) and being thrown (category 3). A throw starts as an attack from the throw
// buttons; when the hit check connects it, the thrower plays its throw animation (row 2), whose
// events deal the damage, place the hit mark, turn the thrower round and hand both players on,
// and the thrown player follows the hold-position rows of the thrower's frames (row 3) until it
// is let go. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct PlayerWork;

// Throw attempts of the common throw tables: row 4 columns by direction index (0 neither, 1 back,
// 2 forward), on the ground and in the air.
inline constexpr int16_t kThrowTryColumn = 58;
inline constexpr int16_t kAirThrowTryColumn = 61;
// Row 2 columns of the throws the generated fighters use: forward, backward and in the air.
inline constexpr int16_t kThrowColumnFront = 0;
inline constexpr int16_t kThrowColumnBack = 1;
inline constexpr int16_t kThrowColumnAir = 2;
// The thrown player's received movement row (its rows n x 4 .. n x 4 + 3: the throw's arcs).
inline constexpr int16_t kThrowKnockRow = 15;
// Movement row of the air throw's fall.
inline constexpr int16_t kThrowFallRow = 7;

// The common throw tables by direction index, rows of three words: attack kind (R_No[2] of
// category 4), animation column of row 4, movement row.
extern const int16_t ground_throw_table[3][3];
extern const int16_t air_throw_table[3][3];
extern const uint8_t char_throw_flags[20];  // bit 0x10: throws in the air

// Hold-position row (8 bytes) of a character's hold table (the character data's entry 13): where
// the thrown player is placed from the thrower, the side it is drawn on, the frame it shows and
// its facing. A thrower's frame names its row in bytes 16-17 (0 none).
struct HoldPos {
    int16_t x;  // subtracted from the thrower's x when the thrower faces +x, added otherwise
    int16_t y;
    uint8_t prio_flag;  // 2 behind
    uint8_t frame;      // frame number of the thrown player's animation
    uint8_t facing;     // XORed with the thrower's facing
    uint8_t spare;
};
static_assert(sizeof(HoldPos) == 8);
// The row the thrower's current frame names, or null (no row, or one outside the table).
const HoldPos* hold_pos_of(const PlayerWork* thrower);

// Starts a throw attempt from the throw buttons (category 4); 1 when it started.
int32_t throw_start(PlayerWork* pw);
void throw_category(PlayerWork* pw);
void thrown_category(PlayerWork* pw);
void throw_anim_start(PlayerWork* pw, int16_t row, int16_t column);
void throw_clash_check(PlayerWork* pw, PlayerWork* opponent);
// 1 when the thrower has let go (its `pushing` is clear): the thrown player falls away.
int32_t thrown_release_check(PlayerWork* pw, PlayerWork* thrower);

// Links the two categories and the throw trigger (done when the code loads).
void throws_link();
