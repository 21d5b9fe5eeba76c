// Effects that change the state of the fighter they are bound to while they live: 0xb7 links the
// stage camera to both fighters, 0xd2 hides the fighter and lets it reappear blinking and fading
// in. Game thread only.
#pragma once

#include <cstdint>

struct ObjWork;

// Camera link for `owner` by row 0-5 (how it ends); -1 for another row or a full pool.
int32_t effect_b7_spawn(ObjWork* owner, int16_t row);
// Vanish of `player` for `frames` frames; runs its first step at once. -1 when the pool is full.
int32_t effect_d2_spawn(ObjWork* player, int16_t frames);

void player_state_fx_register();

struct PlayerWork;
// A record of effect `number` in pool layer `layer` bound to `owner` (owner kind, side and
// character copied: a player's own, an effect's owner words); null for a full pool.
ObjWork* player_fx_take(int16_t number, int16_t layer, ObjWork* owner);
// The player an effect is bound to; frees the record and gives null when it is none.
PlayerWork* player_fx_owner(ObjWork* e);

// Colour cycle of character 0 (only when the side's chosen character is 0 too) and the colour
// swap of character 16; 0 without spawning for other characters, -1 for a full pool.
int32_t effect_c5_spawn(ObjWork* player);
int32_t effect_da_spawn(ObjWork* player);
void player_colour_fx_register();

// Character copy of `player` (character 18's special move); -1 while `stop_frames_wait` is set or
// for a full pool. The player's `copy_fx_no` names the live one; an older one restores and ends.
int32_t effect_cf_spawn(ObjWork* player);
// True when the copying fighter may play its return move.
bool copy_ready(const PlayerWork* p);
// Puts back the side's own character when the player shows a copied one (or a change is pending).
void copy_char_restore(PlayerWork* p);
void player_copy_fx_register();

// Box interpolation (0xcd): moves a fighter's four hurt and four attack boxes smoothly from one
// animation frame's boxes to the next frame's, where the frame's box flags ask for it, and
// points the fighter's current hurt and attack boxes at the side's interpolated arrays.
inline constexpr uint32_t kInterpBoxes = 4;
enum class FighterBoxes { Hurt, Attack };
// The one place that names where the hit check reads a fighter's current four boxes of a kind.
const uint8_t*& fighter_boxes_at(ObjWork* obj, FighterBoxes kind);
// -1 without spawning in battle kind 20 or for a full pool; the player's `box_fx_no` names the
// new record, which supersedes an older one.
int32_t effect_cd_spawn(ObjWork* player);
void player_box_fx_register();
