// What the fighters offer the runtime below them: the attack value and the super-art gain that
// an attack start takes, and the command-slot reload of an animation command. Defined with the
// fighters' command recognition, gauge and attack routines; nothing else of the fighters is
// called from below them. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

// The value of the object's current attack: its row (0-15) of the character's attack gain table.
int16_t attack_value(const ObjWork* obj);
// Gain of the attack gain table's first column for the attacking player (an effect's owner).
void sa_gauge_add_by_attack(ObjWork* attacker, int16_t gauge_no);
// Reloads command slot n of player side `player` from its current command list.
void cmd_slot_reload(int player, int n);
