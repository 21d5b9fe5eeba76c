// The random streams shared by fighters, effects and game flow: each call advances the stream's
// index word (wrapping) and returns the table entry at the new index. The `cpu_` streams share
// the player streams' indexes unless `play_mode` is set. Game thread only.
#pragma once

#include <cstdint>

extern const uint8_t random_table_64[64];    // 0-15, each value four times
extern const uint8_t random_table_128[128];  // 0-31, each value four times

uint8_t random_64();
uint8_t random_128();

extern const uint8_t random_table_32[32];
extern const uint8_t random_table_16[16];

uint8_t cpu_random_128();
uint8_t cpu_random_64();
uint8_t cpu_random_32();
uint8_t cpu_random_16();
uint8_t random_64b();
