// Coins and credits as the game logic sees them: per slot the coins towards the next credit, the
// coins per credit, the coin event and the free-play copy, and a credit byte, refreshed from the
// host's play bytes before the tasks run. Spending lowers the game's own credit byte for the rest
// of the frame and reports the credit to the host, which takes the coins after the frame. Also the
// coin and credit texts of the attract loop and the title. Game thread only.
//
// The chute byte (the host's `cfg_chute`) picks the credit byte a side spends: 2, 6 and 11 give
// each side its own slot, 0-10 otherwise slot 0 for both, anything above 11 no slot (nothing is
// spent).
#pragma once

#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

extern const char coin_text_long[13][26];   // 25 columns
extern const char coin_text_short[12][15];  // 14 columns

uint8_t& coin_message_switch();

void coin_print(int32_t cx, int32_t cy, const char* text);
void coin_print_digit(int32_t cx, int32_t cy, uint32_t value);   // one digit
void coin_print_number(int32_t cx, int32_t cy, uint32_t value);  // up to three digits

// The host's settings bytes, as the coin and entry routines read them.
bool coin_mode9();
bool coin_event_mode();
bool coin_no_continue();
uint8_t coin_chute();
// The credit slot side s spends from (kNoCoinSlot: none).
int32_t coin_credit_slot(uint32_t side);
// Slot of the side's coin record and credit byte for its messages: 0, or the side's own slot with
// one chute per side.
uint32_t coin_side_slot(uint32_t side);

int32_t coin_use(uint32_t side);
int32_t coin_take_for_entry(uint32_t side);
int32_t coin_more_message(uint32_t side, uint32_t n);
int32_t credit_display(int32_t flag);
void attract_coin_message();
// Free play: the credits of slots 0 and 1 show 9.
void coin_free_play_fill();
