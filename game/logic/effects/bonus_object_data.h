// The breakable bonus object's data file (game_file::kBonusObjectData), shared by the generator,
// the game and the tests. It fills data record 17: a count word, then one 32-bit offset per
// section. The animation section is an animation data file whose row 0 holds the object's
// columns (the body's, the pieces' and the debris table's); the debris section holds the 24-byte
// debris rows, the velocity section the debris pieces' velocity rows, the looks section the
// pieces' looks by their level and the body's frame.
#pragma once

#include <cstdint>

#include "game/logic/effects/bonus_data.h"

namespace bonus_object_data {

enum Section : uint32_t { kSecAnim, kSecDebris, kSecVelocity, kSecLooks, kSections };
// Record 17's pointer slot of each section.
inline constexpr uint8_t kRecordSlot[kSections] = {0, 1, 2, 3};

// The body's columns of row 0. Its frames' events: while idle the bob of the body, the player on
// it and the pieces (0-12); in a hit reaction the pieces' sway (0-6); 255 the end.
inline constexpr uint32_t kWreckColumn = 70;     // the wreck's stages, one a level change
inline constexpr uint32_t kCollapseColumn = 71;  // falling, landing; events 2 and 3 throw debris
inline constexpr uint32_t kStepOffColumn = 76;   // the player steps off, then frame 9
inline constexpr uint32_t kStepOnColumn = 77;    // the player steps on, then frame 18
inline constexpr uint32_t kHitColumn = 80;       // 80-85 by hit level and side, 86-91 carrying the player
inline constexpr uint32_t kCarryHitOffset = 6;
inline constexpr uint32_t kFlyColumn = 92;  // 92-95 thrown toward -x by hit level, 96-99 toward +x
inline constexpr uint32_t kFlyColumns = 8;
// The column base of the body and of each piece; a piece's column base + 7 shows the piece broken
// loose, one frame for each body frame 1-18.
inline constexpr int16_t kColumnBase[8] = {70, 60, 50, 0, 40, 30, 20, 10};
inline constexpr uint32_t kPieceBreakOffset = 7;
inline constexpr uint16_t kBodyStill = 9, kBodyCarrying = 18;

// The lean of the body's frames 1-9 (10-18 the same under the player's weight) at its top: the
// pieces' sway of its hit reactions, +1 to +3 and -1 to -3, then a squeeze, a stretch and still.
inline constexpr int8_t kFrameLean[9] = {1, 2, 3, -1, -2, -3, 0, 0, 0};
constexpr int32_t frameLean(uint32_t frame) {
    return frame >= 1 ? kFrameLean[(frame - 1) % 9] : 0;
}
// The object's shadow (0xc7, drawn with the shadow colours) lies under the standing body in
// column 68 and under the wreck in column 69; under the standing body it sways with the lean of
// the body's frame, read from the body's sprite.
inline constexpr uint32_t kShadowColumn = 68;
inline constexpr uint32_t kWreckShadowColumn = 69;
constexpr int16_t shadow_sway(uint16_t bodySprite) {
    const int32_t f = int32_t(bodySprite) - int32_t(bonus_data::kBodyFrame);
    return int16_t(f >= 1 && f <= 18 ? frameLean(uint32_t(f)) : 0);
}

// A piece's look: its sprite and its hurt box (0 none, else the piece whose box it is), entry
// lookIndex (piece, level, body frame) of the looks section.
struct PieceLook {
    uint16_t sprite;
    int16_t box;
};
static_assert(sizeof(PieceLook) == 4);
inline constexpr uint32_t kLookFrames = 18;
inline constexpr uint32_t kLooks = 8 * 8 * kLookFrames;  // pieces 0 (none) to 7
constexpr uint32_t lookIndex(uint32_t piece, uint32_t level, uint32_t frame) {
    return kLookFrames * (8 * piece + level) + frame - 1;
}

// Debris columns of row 0: the debris pieces' tumbling chunks 100-103, the chunk whose piece makes the
// object's player react (120), the sparks of a burst (113, 114) and those of the twin spark
// (132-143); the columns no one plays hold the first chunk.
inline constexpr uint32_t kColumns = 144;
inline constexpr uint32_t kDebrisColumn = 100;
inline constexpr uint32_t kDebrisColumns = 4;
inline constexpr uint32_t kReactColumn = 120;
inline constexpr uint32_t kSparkColumn = 113;
inline constexpr uint32_t kTwinSparkColumn = 132;
inline constexpr uint32_t kTwinSparkColumns = 12;

// A debris row (24 bytes): behaviour 0-8, animation column (120 also makes the object's player
// react), offset from the start point, priority bases while rising and falling and their modes
// (high nibble rising, low falling: 1 adds 24, 15 adds 68, others the owner's priority), the
// thrown mark, velocity row, bounces before settling, direction flag (the random ground line
// negated, the drift upward), end mode (0 vanish, 1 stay, 2+ blink 20 frames), display mode at
// start, and the ground line y (0: random).
struct DebrisRow {
    int16_t behaviour, column, dx, dy, prio_rise, prio_fall;
    uint8_t prio_modes, thrown;
    int16_t vel;
    uint8_t bounces, dir_flag, end_mode, disp_mode;
    int16_t unused, ground;
};
static_assert(sizeof(DebrisRow) == 24);

inline constexpr uint32_t kDebrisRows = 16;
inline constexpr DebrisRow kDebris[kDebrisRows] = {
    {1, 100, -40, 40, 0, 0, 0x11, 0, 0, 2, 0, 2, 1, 0, 0},  {8, 101, 30, 50, 0, 0, 0x1f, 0, 1, 1, 0, 1, 1, 0, 0},
    {1, 102, -10, 70, 0, 0, 0x11, 0, 2, 2, 1, 2, 1, 0, 0},  {6, 103, 20, 30, 0, 0, 0x11, 1, 3, 0, 0, 0, 1, 0, 0},
    {3, 101, 50, 20, 0, 0, 0xf1, 0, 4, 0, 0, 1, 1, 0, 0},   {6, 100, -50, 60, 0, 0, 0x11, 1, 5, 0, 0, 0, 1, 0, 0},
    {2, 103, 0, 90, 0, 0, 0x11, 0, 6, 1, 0, 2, 1, 0, 0},    {6, 102, -30, 10, 0, 0, 0x11, 1, 7, 0, 0, 0, 1, 0, 0},
    {4, 102, 10, 40, 0, 0, 0x11, 0, 1, 2, 0, 1, 1, 0, 0},   {1, 100, -20, 20, 0, 0, 0x11, 0, 3, 1, 0, 1, 1, 0, 0},
    {5, 101, 40, 80, 0, 0, 0x11, 0, 5, 0, 0, 0, 1, 0, 0},   {8, 103, -60, 30, 0, 0, 0x11, 0, 0, 0, 0, 2, 1, 0, 0},
    {7, 100, 60, 50, 0, 0, 0x11, 0, 6, 0, 0, 1, 1, 0, 0},   {1, 120, -5, 60, 0, 0, 0x11, 0, 2, 2, 0, 2, 1, 0, 0},
    {3, 102, 25, 15, 0, 0, 0x1f, 0, 4, 1, 1, 1, 1, 0, 0},   {6, 103, -45, 45, 0, 0, 0x11, 1, 7, 0, 0, 0, 1, 0, 0},
};

// Velocity rows of four words (x speed, x acceleration, y speed, y acceleration; 1/256 pixel):
// the first eight are the rows the debris rows name; the generator makes the others from them.
inline constexpr uint32_t kVelocityRows = 83;
inline constexpr uint32_t kBaseVelocityRows = 8;
inline constexpr int16_t kBaseVelocity[kBaseVelocityRows][4] = {
    {-640, 0, 1536, -96}, {512, 0, 1280, -96},  {-384, 0, 1792, -112}, {896, 0, 1024, -96},
    {-1024, 0, 1024, -80}, {256, 0, 2048, -128}, {768, 0, 1536, -112}, {-256, 0, 1280, -96},
};
// Velocity row `n`: a base row, faster by a sixteenth per further round of the eight.
constexpr void velocityRow(uint32_t n, int16_t (&out)[4]) {
    const int16_t* b = kBaseVelocity[n % kBaseVelocityRows];
    const int32_t scale = 16 + int32_t(n / kBaseVelocityRows);
    for (uint32_t k = 0; k < 4; ++k) out[k] = int16_t(b[k] * scale / 16);
}

}  // namespace bonus_object_data
