// The coin task (task slot 1): everything between money and play. By the routine `E_No[0]` the
// game flow sets, it shows the coin messages of the attract loop and the title, starts a side with
// a credit, lets the other side join (new challenger) during a game, offers a side that lost its
// continue, shows the game over and hands a side to the ranking name entry. Every start and join
// is announced to the host (`side_play_entry`). Game thread only.
//
// Per side the entry machine runs by `entry_state[side].state`: 0 not playing (may join), 1 the
// continue offer, 2 the name entry, 3 waiting for the screen to allow the name entry or the game
// over, 5 lost (may rejoin at once), 8 game over; 4, 6 and 7 do nothing.
#pragma once

#include <cstdint>

#include "game/logic/flow/flow_bytes.h"  // continue_count
#include "game/logic/state/flow_records.h"

// The task routine (slot 1).
void coin_task(TaskSlot* task);
void coin_task_attract();
void title_entry(uint32_t side);
void entry_side_step(uint32_t side, uint32_t kind);
int32_t join_check(uint16_t sw, uint16_t prev, uint32_t side);
int32_t start_check(uint16_t sw, uint16_t prev, uint32_t side);
void name_entry_start_check(uint32_t side);
void join_by_kind(uint32_t side, uint32_t kind);
void join_wipe_step();
void join_wipe_step_b();
void join_request_wipe_step();
void continue_countdown(uint32_t side);
void continue_expired(uint32_t side);
void continue_used_add(uint32_t side);
void game_over_step(uint32_t side);
void game_over_show(uint32_t side);
void name_store(uint32_t side);
void side_coin_message(uint32_t side);
void side_start_message(uint32_t side);
void please_wait_message(uint32_t side);
void more_coins_message(uint32_t side, uint32_t column, uint32_t n);
void start_prompt_message();
// The side's switch word this frame and last frame.
uint16_t entry_switch(uint32_t side);
uint16_t entry_switch_prev(uint32_t side);
// Clears every byte above (the game reset).
void entry_reset();
