// What the computer opponent reads of the fighters and of the game flow, named as the
// controller uses it. It writes none of these.
#pragma once

#include <cstdint>

#include "game/logic/state/game_state.h"

inline CpuWork& cpu_of(const PlayerWork* pw) {
    return gs().cpu_work[pw->number & 1];
}

inline PlayerWork* cpu_opponent(const PlayerWork* pw) {
    return &gs().player_work[(pw->number & 1) ^ 1];
}

inline int16_t cpu_x(const ObjWork* o) {
    return int16_t(o->x >> 16);
}

// Height above the ground, 0 on it.
inline int16_t cpu_height(const ObjWork* o) {
    return int16_t(o->y >> 16);
}

inline int16_t cpu_vspeed(const ObjWork* o) {
    return int16_t(o->vy >> 16);
}

// 1 when the opponent stands to the right (at equal x: the side the fighter faces).
inline uint8_t cpu_opp_right(const PlayerWork* pw) {
    const int16_t own = cpu_x(pw), opp = cpu_x(cpu_opponent(pw));
    if (own != opp) return own < opp ? 1 : 0;
    return pw->facing ? 1 : 0;
}

inline int16_t cpu_action_class(const ObjWork* o) {
    return o->R_No[1];
}

inline int16_t cpu_action_no(const ObjWork* o) {
    return o->R_No[2];
}

// The fighter's action byte: its action number within the class.
inline int16_t cpu_action_byte(const ObjWork* o) {
    return o->R_No[2];
}

// Attack phase: the current frame's event byte (0x40 the end phase of an attack).
inline uint8_t cpu_attack_phase(const ObjWork* o) {
    return o->frame.anim_event;
}

// The attack-active byte: the fighters' armed byte, read only in the attack class (a byte left
// set by a blow on a projectile outlives the attack).
inline uint8_t cpu_attack_active(const PlayerWork* pw) {
    return pw->atk_armed && pw->R_No[1] == 4 ? 1 : 0;
}

inline uint8_t cpu_move_kind(const ObjWork* o) {
    return uint8_t(o->attack.atk_kind);
}

inline uint8_t cpu_stage_edge(const PlayerWork* pw) {
    return pw->edge_touch ? 1 : 0;
}

inline uint8_t cpu_push_contact(const PlayerWork* pw) {
    return pw->pushing ? 1 : 0;
}

// The difficulty setting of the settings block in use, 0-7.
inline uint8_t cpu_difficulty_setting() {
    const uint8_t d = gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty];
    return d < 8 ? d : 7;
}

// The level clock: the flow's rank of the computer opponent.
inline int16_t cpu_level_clock() {
    return gs().cpu_rank;
}

// One row is added to several lookups outside region 1.
inline uint8_t cpu_level_bonus() {
    return gs().region_code == 1 ? 0 : 1;
}

// True for the side the attract loop's demo plays at its fixed low row.
inline bool cpu_is_demo_side(const PlayerWork* pw) {
    return gs().game_on == 0 && (pw->number & 1) == gs().demo_cpu_bit;
}

// The reach byte of the opponent's move, in units of 8 pixels: the fighters keep none, so every
// move counts as reaching 96 pixels.
inline int cpu_move_range(const PlayerWork*) {
    return 12;
}
