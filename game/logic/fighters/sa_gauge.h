// The super-art gauge record of each side and the gains a blow gives: a guarded or parried blow
// gives its attacker the attack's on-hit amount, a taken blow gives both sides the on-guard
// amount, and a quick stand gives 3. Game thread only.
#pragma once

#include <cstdint>

struct ObjWork;
struct PlayerWork;

struct SaGauge {
    int16_t art_no;
    uint8_t art_slots[6];
    uint8_t art_kind;
    uint8_t full_flag;   // 255 while the full-gauge art runs
    uint8_t ready_flag;  // 255 while the art runs
    uint8_t ex_flag;     // 255 once a partial use was taken
    uint8_t drain_mul;
    uint8_t full_state;
    uint8_t gauge_b15;
    uint8_t use_state;
    uint8_t use_sub;
    uint8_t ex_state;
    uint8_t art_type;
    uint8_t use_signal;
    uint8_t full_signal;
    int16_t length;  // one stock, 64-128
    int32_t fill;    // 16.16
    int32_t drain;
    int16_t stock_max;
    int16_t stock;
    int16_t ready_count;
    uint8_t art_extra;
    uint8_t use_all;
    int16_t fill_saved;
};

extern SaGauge sa_gauge[2];
extern uint8_t sa_gauge_refresh[2];  // bit 0: the side's gauge display is rebuilt
extern uint8_t side_gauge_rate[2];   // gain-rate level 0-3: 0, 24, 32, 44 in 32nds
// Gauge amounts by character, attack gauge index and column (0 attack, 1 guarded or parried,
// 2 taken, 3 missed).
extern uint8_t sa_attack_gauge[20][16][4];

void sa_gauge_add(SaGauge* g, int32_t side, int32_t amount, int32_t block);
void sa_gauge_add_on_hit(ObjWork* attacker);
void sa_gauge_add_on_guard(PlayerWork* pw);
void sa_gauge_add_3(PlayerWork* pw);
