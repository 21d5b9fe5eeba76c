// One player's control frame: the input word, its clean-up, the previous-frame copies, command
// recognition, and the routine of the player's phase (set-up, round entry, intro, ready, fight).
// The fight phase runs the input decisions, hit-stop and hold, the category routine, the
// vitality modes, the per-frame timers and the gauge. Game thread only.
#pragma once

#include <cstdint>

struct PlayerWork;

using PlayerRoutine = void (*)(PlayerWork* pw);

// Routines of the fighters that register themselves as they are linked in; an empty entry does
// nothing (a category without a routine leaves the player where it is).
struct FighterHooks {
    PlayerRoutine category[5];        // by R_No[1]: free, damage, throwing, thrown, special
    PlayerRoutine cmd_recognise;      // full command recognition of the player
    PlayerRoutine cmd_hold_count;     // only the hold counters, while `hold` is 1
    PlayerRoutine input_decide;       // the input decisions of the fight
    PlayerRoutine gauge_step;         // the side's super-art gauge
    PlayerRoutine gauge_reset;        // the side's gauge emptied (bonus stage start)
    PlayerRoutine gauge_fill;         // the side's gauge filled (bonus stage set-up)
    PlayerRoutine bonus_cpu;          // the bonus-stage opponent of a computer side
    PlayerRoutine damage_apply;       // the damage of the frame's hits
    PlayerRoutine hit_list_add;       // enter the player into the hit list
    uint16_t (*cpu_input)(PlayerWork* pw);  // the computer opponent's input word
    int16_t (*cmd_press_weight)(const PlayerWork* pw);
    int16_t (*cmd_recover_word)(const PlayerWork* pw);  // the recovery command was entered
    bool (*art_revival_ready)(const PlayerWork* pw);    // type-3 art with its stock ready
};

extern const uint8_t vital_mode_free[60];
extern const uint8_t vital_mode_damage[32];
extern const uint8_t vital_mode_category[5];

void player_control(PlayerWork* pw, uint16_t input);
void bonus_player_control(PlayerWork* pw, uint16_t input);
uint16_t lever_clean(uint16_t word);
int16_t hitstop_merge(int16_t a, int16_t b);
int32_t hitstop_step(PlayerWork* pw);
void player_timers_step(PlayerWork* pw);
void vital_mode_step(PlayerWork* pw);
void x_hist_step(PlayerWork* pw);
void attack_reset(PlayerWork* pw);
void player_misc_reset(PlayerWork* pw);
void player_place_start(PlayerWork* pw, int16_t d);
void vitality_setup(PlayerWork* pw, int16_t r);
