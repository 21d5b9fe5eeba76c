// Bonus and score events: points a side earns against the other (a combo, the round's first
// attack, special hits, a state and a count event), each queued per receiving side with a message
// beside the earning side's gauge that counts the points up before they reach the score. The
// side named is always the side that received the hits; the points go to the other side. Game
// thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

void bonus_reset();
void bonus_work_clear(uint32_t side);
uint32_t bonus_combo_score(uint32_t side);
void score_add_points(uint32_t side, uint32_t points);
void bonus_event(uint32_t side, uint32_t kind);
void bonus_side_step(uint32_t side);
void bonus_disp_step(uint32_t side);
void bonus_frame();
// The points an event of `kind` would give now (before the limit: `combo` for kinds 0-2).
uint32_t bonus_event_points(uint32_t side, uint32_t kind, uint32_t combo);
