// The battle HUD's top strip: each side's vitality gauge (a coloured bar with a trailing damage
// bar), its stun gauge (flashing while the side is stunned), its name plate and its portrait.
// Side 0 grows leftwards from x 168, side 1 rightwards from x 216. The battle frame calls the
// frame steps once per frame while the HUD is on; the round set-up resets them. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/flow_records.h"

extern const HudCell hud_plate_cells[kHudChars + 1];
extern const HudCell hud_portrait_cells[kHudChars];

void vital_disp_reset();
void vital_disp_frame();
void vital_disp_update(uint32_t side);
void vital_disp_draw(uint32_t side);
void stun_disp_reset();
void stun_disp_clear();
void stun_disp_frame();
void stun_disp_update(uint32_t side);
void hud_name_plates();
void hud_side_portraits();
