// The super-art gauge display of the battle screen's bottom strip: per side a stock box with the
// stocks held and the stock maximum, a bar that fills 8 pixels a cell and an end piece of the
// side's art type, all written into the HUD cell map (rows 25-27; side 0 columns 0-23, side 1 the
// mirror image in columns 24-47) except one backing quad. It follows the side's gauge record and
// reacts to the gauge's events: the box blinks after a change, the gauge flashes when it becomes
// full, the bar's colour cycles while a spend can be paid, and a draining art shows an emblem and
// the bar draining. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

extern const int16_t sa_fill_table[kSaFillLevels];
extern const int16_t sa_column_table[2][kSaDispColumns];

void sa_gauge_disp_setup();
void sa_gauge_disp_setup_full();
void sa_gauge_disp_frame();

void sa_gauge_disp_fill_draw(uint32_t side);
void sa_gauge_disp_box_draw(uint32_t side, uint32_t mode);
void sa_gauge_disp_stock_digit(int32_t value, uint32_t index, uint32_t side);
void sa_gauge_disp_max_digit(int32_t value, uint32_t index, uint32_t side);
void sa_gauge_disp_end_piece(uint32_t side, int32_t column);
void sa_gauge_disp_label(uint32_t side, int32_t cells, int32_t width, int32_t pos);
void sa_gauge_disp_emblem_show(uint32_t side);
void sa_gauge_disp_backing(uint32_t side, int32_t cells);
void sa_gauge_disp_colour_pick(uint32_t side);
void sa_gauge_disp_redraw(uint32_t side);
void sa_gauge_disp_cycle(uint32_t side);
void sa_gauge_disp_stock_sound(uint32_t side);
