// The opening's scene effects (0x9c): pictures of the opening's picture set, each shown from a
// first shot of the opening to the shot from which it is gone, placed by a row of eight words
// and moved in a straight line toward a target by a motion row. A piece spawned before its first
// shot waits hidden; one spawned at or past its end shot is freed on its first run. Effect 0x9b
// is a routine that does nothing and has no spawner. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kOpeningPieceRows = 61;

// Palette row offset (row 300 + it), x, y, priority, animation column, start frame, first shot,
// end shot.
struct OpeningPieceRow {
    int16_t palette, x, y, prio, column, frame, first_shot, end_shot;
};
// Motion mode (0x10 x up to the target, 0x20 x down, 0x100 y up, 0x200 y down, or both axes by
// their sum), target, scale (63: full size, no zoom), then 16.16 speeds and accelerations.
struct OpeningPieceMotion {
    uint16_t mode;
    int16_t target_x, target_y;
    int16_t scale;
    int32_t vx, ax, vy, ay;
};

extern const OpeningPieceRow opening_piece_row[kOpeningPieceRows];
extern const OpeningPieceMotion opening_piece_motion[kOpeningPieceRows];
// Piece 27's palette rows (offsets from 300) while it flashes.
extern const int16_t opening_piece_flash[6];

// Returns -1 when the pool is full or `piece` is outside 0-60, else 0.
int32_t effect_9c_spawn_opening_part(int16_t piece);

namespace opening_effects {
void registerKinds();
}
