// The super-art gauge display of the battle screen's bottom strip: per side a stock box with the
// stocks held and the stock maximum, a bar that fills 8 pixels a cell and an end piece of the
// side's art type, all written into the HUD cell map (rows 25-27; side 0 columns 0-23, side 1 the
// mirror image in columns 24-47) except one backing quad. It follows the side's gauge record and
// reacts to the gauge's events: the box blinks after a change, the gauge flashes when it becomes
// full, the bar's colour cycles while a spend can be paid, and a draining art shows an emblem and
// the bar draining. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSaDispColumns = 16;
inline constexpr uint32_t kSaFillLevels = 9;

struct SaGaugeDisp {
    const int16_t* fill_table;    // texture column of a bar cell by lit pixels 0-8
    const int16_t* column_table;  // the side's 16 bar columns
    int16_t shown_fill;
    int16_t prev_fill;
    int16_t fill_flags;  // low byte: the flags of the bar cells
    int16_t shown_stocks;
    int16_t max_stocks;
    int16_t cells;
    int16_t length;
    int16_t stock_step_on;
    int16_t event_on;
    int16_t timer;
    int16_t blink_count;
    uint8_t blink_phase;
    uint8_t max_flash;
    uint8_t max_shown;
    uint8_t plain_step;
    uint8_t draining;
    uint8_t draining_step;
    int16_t cycle_count;
    int16_t cycle_index;
    int16_t label_width;
    int16_t label_pos;
    uint8_t art_event;
    uint8_t spend_event;
    uint8_t cycle_off;
    uint8_t restore_saved;
    uint8_t round_over;
};

extern const int16_t sa_fill_table[kSaFillLevels];
extern const int16_t sa_column_table[2][kSaDispColumns];

void sa_gauge_disp_setup();
void sa_gauge_disp_setup_full();
void sa_gauge_disp_frame();
void sa_gauge_disp_reset(int32_t side);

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
