// Set-up of the two fighter records at the start of a battle and of each round, the stun records,
// and the game flow's per-side bytes the set-up reads. Character numbers outside 0-19 are read as
// character 0. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/flow_bytes.h"  // play_type

struct PlayerWork;

// Per-side bytes of the game flow that the set-up reads (the first two kept by the runtime).
extern uint8_t side_char[2];   // character number
extern uint8_t side_human[2];  // entry byte: 1 human
extern uint32_t side_rules_a[2];
extern uint32_t side_rules_b[2];
extern uint8_t side_stun_limit[2];     // setting 0-3
extern uint8_t side_stun_recover[2];   // setting 0-3
extern uint8_t ko_slow_started;

// The recogniser builds a player's command slots when it is linked in.
extern void (*player_cmd_slots_build)(PlayerWork* pw);

extern const uint8_t char_data_no[20];
extern const uint8_t char_dust_kind[20];
extern const int16_t char_shadow[20][2];
extern const int16_t char_stun_limit[20];
extern const int32_t char_stun_decay[20];

inline constexpr uint32_t kScratchWords = 9;
extern uint32_t action_scratch[2][kScratchWords];

void player_work_init(PlayerWork* pw, int32_t side);
void player_work_reload(PlayerWork* pw, int32_t side);
void player_work_round_init(PlayerWork* pw);
void players_setup();
void players_setup_round();
void players_clear_setup();
void player_shadow_reset(PlayerWork* pw);
void stun_setup(int32_t side);
void stun_reset(PlayerWork* pw);
void stun_decay_step(PlayerWork* pw);
void action_scratch_clear(int32_t side);
bool player_helpless(int32_t side);
