// Set-up of the two fighter records at the start of a battle and of each round, the stun records,
// and the game flow's per-side bytes the set-up reads. Character numbers outside 0-19 are read as
// character 0. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"
#include "game/logic/state/flow_records.h"

// Per-side bytes of the game flow that the set-up reads (the first two kept by the runtime).

extern const uint8_t char_data_no[20];
extern const uint8_t char_dust_kind[20];
extern const int16_t char_shadow[20][2];
extern const int16_t char_stun_limit[20];
extern const int32_t char_stun_decay[20];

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
