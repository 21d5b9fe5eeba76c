// Effects that belong to a fighter and act with it: the speed-up picture (0x78), the partner
// that flies in (0x79), the stage bystanders (0x81), the flying prop (0x82) and the sliding prop
// (0x83), the screen flash and blackout of a super art (0x85), the push or pull on the opponent
// (0x86), the colour flash over a fighter (0x8b) and the body pieces that come off a struck
// fighter (0x8e). Spawners return -1 when the pool is full (nothing is made) and 0 otherwise.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kAttachedChars = 20;
inline constexpr uint32_t kBystanders = 8;
inline constexpr uint32_t kBystanderStages = 22;
inline constexpr uint32_t kPropFlightRows = 9;
inline constexpr uint32_t kFlashRows = 11;

// Animation tables of the fight effects' script file: the attached pieces and props, then one
// per bystander.
inline constexpr uint32_t kAttachedAnimTable = 1;
inline constexpr uint32_t kBystanderAnimTable = 2;
// Columns of the attached table.
inline constexpr int16_t kPartnerColumn = 36;  // 37 and 38 the two stances
inline constexpr int16_t kPropFlyColumn = 14;  // 15 flying, 16 landed
inline constexpr int16_t kPropSlideColumn = 17;
inline constexpr int16_t kAttachedPieceColumn = 20;  // 20-27 the body pieces

struct SpeedupRow {
    int16_t dx, dy, column;
};
extern const SpeedupRow speedup_rows[kAttachedChars];
extern const uint8_t speedup_steps[7];
// Per stage x 4 + round number mod 4: the bystander numbers of sub-kinds 0-2, a spare.
extern const uint8_t bystander_pick[kBystanderStages * 4][4];
// By (frame parity) + 2 x round winner.
extern const uint8_t bystander_react[4][4];

int32_t effect_78_spawn(ObjWork* obj);
int32_t effect_79_spawn(ObjWork* player);
// Fills `bystander_react_bytes` for the round's end.
void bystander_react_pick();
// Bystander of sub-kind 0-2 (-1 for another sub-kind).
int32_t effect_81_spawn(ObjWork* player, int16_t sub_kind);
int32_t effect_82_spawn(ObjWork* obj);
int32_t effect_83_spawn(ObjWork* obj);
// Sub-kind 0 the screen flash, 1 the blackout (-1 for another).
int32_t effect_85_spawn(int16_t sub_kind);
// Variant 0 pushes, 1 pulls (-1 for another); 0 without spawning in the bonus stage's battles.
int32_t effect_86_spawn(ObjWork* player, uint8_t variant);
// Colour flash variant 0-10 (-1 for another).
int32_t effect_8b_spawn(ObjWork* player, uint8_t variant);
// The pieces the player's `hit_parts` asks for; -1 when `player` is not a player.
int32_t effect_8e_spawn_player_parts(ObjWork* player, uint8_t variant);
// One piece by a row (box number, dx, dy, column): -1 without a piece for column 0, a box number
// outside 0-3 or a box of zero width.
int32_t effect_8e_spawn_piece(ObjWork* player, const int16_t row[4], uint16_t attribute,
                              uint8_t blink);

void fighter_attached_register();
