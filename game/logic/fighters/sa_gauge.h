// `SaGauge`: one side's super-art gauge record (1P then 2P; a player's `sa_gauge` points at its
// side's record): the chosen art, its length and stocks, the fill and the state bytes of its
// use, full-gauge and partial-use machines. The fighters' actions raise and clear the signals
// and the start flags. Game thread only.
#pragma once

#include <cstdint>

struct SaGauge {
    int16_t art_no;        // chosen super art 0-3
    uint8_t art_slots[6];  // command slots of the art (0 none)
    uint8_t art_kind;
    uint8_t full_flag;   // 1 gauge full; 255 written when the full-gauge art starts
    uint8_t ready_flag;  // 1 a stock is available; 255 written when the art starts
    uint8_t ex_flag;     // 1 a partial use is possible; 255 written when it is used
    uint8_t drain_mul;
    uint8_t full_state;
    uint8_t gauge_b15;
    uint8_t use_state;
    uint8_t use_sub;
    uint8_t ex_state;
    uint8_t art_type;     // 0 stock art, 1 draining art, 3 single use per stock
    uint8_t use_signal;   // 1 while the art runs; 255 when it ends
    uint8_t full_signal;  // 1 while the full-gauge art runs; 255 when it ends
    int16_t length;
    int32_t fill;   // 16.16
    int32_t drain;  // 16.16 per frame
    int16_t stock_max;
    int16_t stock;
    int16_t ready_count;
    uint8_t art_extra;
    uint8_t use_all;
    int16_t fill_saved;
};
