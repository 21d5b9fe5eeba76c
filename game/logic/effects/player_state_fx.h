// Effects that change the state of the fighter they are bound to while they live: 0xb7 links the
// stage camera to both fighters, 0xd2 hides the fighter and lets it reappear blinking and fading
// in. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/effects/services.h"
#include "game/logic/state/effect_records.h"

void player_state_fx_register();

// A record of effect `number` in pool layer `layer` bound to `owner` (owner kind, side and
// character copied: a player's own, an effect's owner words); null for a full pool.
ObjWork* player_fx_take(int16_t number, int16_t layer, ObjWork* owner);
// The player an effect is bound to; frees the record and gives null when it is none.
PlayerWork* player_fx_owner(ObjWork* e);

// Colour cycle of character 0 (only when the side's chosen character is 0 too) and the colour
// swap of character 16; 0 without spawning for other characters, -1 for a full pool.
int32_t effect_c5_spawn(ObjWork* player);
void player_colour_fx_register();

// True when the copying fighter may play its return move.
bool copy_ready(const PlayerWork* p);
// Puts back the side's own character when the player shows a copied one (or a change is pending).
void copy_char_restore(PlayerWork* p);
void player_copy_fx_register();

// The one place that names where the hit check reads a fighter's current four boxes of a kind.
const uint8_t*& fighter_boxes_at(ObjWork* obj, FighterBoxes kind);
// -1 without spawning in battle kind 20 or for a full pool; the player's `box_fx_no` names the
// new record, which supersedes an older one.
int32_t effect_cd_spawn(ObjWork* player);
void player_box_fx_register();
