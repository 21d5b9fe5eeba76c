#include "game/logic/runtime/random_stream.h"

#include "game/logic/state/game_state.h"

const uint8_t random_table_64[64] = {
    0, 6, 13, 4, 11, 1, 8, 15, 6, 12, 3, 10, 1, 7, 14, 5,
    12, 2, 9, 0, 7, 13, 4, 11, 2, 8, 15, 6, 13, 3, 10, 1,
    8, 14, 5, 12, 3, 9, 0, 7, 14, 4, 11, 2, 9, 15, 6, 13,
    4, 10, 1, 8, 15, 5, 12, 3, 10, 0, 7, 14, 5, 11, 2, 9,
};

const uint8_t random_table_128[128] = {
    0, 11, 22, 1, 13, 24, 3, 14, 26, 5, 16, 27, 7, 18, 29, 8,
    20, 31, 10, 21, 1, 12, 23, 2, 14, 25, 4, 15, 27, 6, 17, 28,
    8, 19, 30, 9, 21, 0, 11, 22, 2, 13, 24, 3, 15, 26, 5, 16,
    28, 7, 18, 29, 9, 20, 31, 10, 22, 1, 12, 23, 3, 14, 25, 4,
    16, 27, 6, 17, 29, 8, 19, 30, 10, 21, 0, 11, 23, 2, 13, 24,
    4, 15, 26, 5, 17, 28, 7, 18, 30, 9, 20, 31, 11, 22, 1, 12,
    24, 3, 14, 25, 5, 16, 27, 6, 18, 29, 8, 19, 31, 10, 21, 0,
    12, 23, 2, 13, 25, 4, 15, 26, 6, 17, 28, 7, 19, 30, 9, 20,
};

uint8_t random_64() {
    gs().random_index_64 = uint16_t((gs().random_index_64 + 1) & 63);
    return random_table_64[gs().random_index_64];
}

uint8_t random_128() {
    gs().random_index_128 = uint16_t((gs().random_index_128 + 1) & 127);
    return random_table_128[gs().random_index_128];
}

// The computer opponent's streams: while `play_mode` is set they run on their own indexes and
// tables so that a recorded game replays the same decisions whatever the player streams did.

const uint8_t random_table_32[32] = {16, 24, 5,  22, 10, 27, 14, 1,  20, 8,  29,
                                     3,  26, 11, 18, 0,  31, 15, 28, 7,  12, 23,
                                     4,  30, 9,  19, 2,  25, 13, 17, 21, 6};
const uint8_t random_table_16[16] = {9, 0, 5, 12, 3, 14, 7, 10, 1, 15, 6, 11, 2, 8, 13, 4};

namespace {

// The second tables: rows of 16 in reverse row order (the 32 table: its halves swapped).
uint8_t reversedRows(const uint8_t* table, uint32_t entries, uint32_t i) {
    const uint32_t rows = entries / 16;
    return table[(rows - 1 - i / 16) * 16 + i % 16];
}

uint16_t advance(uint16_t& index, uint32_t entries) {
    index = uint16_t((index + 1) & (entries - 1));
    return index;
}

}  // namespace

uint8_t cpu_random_128() {
    if (!gs().play_mode) return random_128();
    return reversedRows(random_table_128, 128, advance(gs().cpu_random_index_128, 128));
}

uint8_t cpu_random_64() {
    if (!gs().play_mode) return random_64();
    return reversedRows(random_table_64, 64, advance(gs().cpu_random_index_64, 64));
}

uint8_t cpu_random_32() {
    const uint16_t i = advance(gs().cpu_random_index_32[gs().play_mode ? 1 : 0], 32);
    return gs().play_mode ? reversedRows(random_table_32, 32, i) : random_table_32[i];
}

uint8_t cpu_random_16() {
    return random_table_16[advance(gs().cpu_random_index_16[gs().play_mode ? 1 : 0], 16)];
}

uint8_t random_64b() {
    return reversedRows(random_table_64, 64, advance(gs().random_index_64b, 64));
}
