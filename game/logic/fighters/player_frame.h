// The players' battle frame: the phase machine of the round (start, fight, end) that sets both
// players up, runs their control in a decided order, applies the frame's hits, detects knock-outs
// and time-up and puts the winner and the loser into their poses; around it the display position,
// shake, push, screen edges, hit-list entries and the after-image history. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

void battle_players_frame();
int32_t bonus_players_frame_a();
int32_t bonus_players_frame_b();
void players_control();
void obj_shake_step(ObjWork* obj);
void player_disp_pos(PlayerWork* pw);
// The player as this frame records it in its history.
PlayerHistoryEntry player_history_entry(const PlayerWork& p);
void round_end_start(int16_t kind);
bool revival_ok(const PlayerWork* pw);
void layer6_and_players_draw();
void round_effects_free();
