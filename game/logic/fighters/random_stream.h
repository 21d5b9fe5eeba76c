// The random streams shared by fighters, effects and game flow: each call advances the stream's
// index word (wrapping) and returns the table entry at the new index. Game thread only.
#pragma once

#include <cstdint>

extern uint16_t random_index_64;
extern uint16_t random_index_128;
extern const uint8_t random_table_64[64];    // 0-15, each value four times
extern const uint8_t random_table_128[128];  // 0-31, each value four times

uint8_t random_64();
uint8_t random_128();
