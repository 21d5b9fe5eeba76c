/*
 * Deals out pseudo-random bytes by stepping through fixed tables. Nothing is computed at run time:
 * a result depends only on the table and an index kept in the game state, so restoring the indexes
 * repeats the sequence. Each call moves its index before reading, so a zeroed index yields entry 1
 * first. `play_mode` picks the index, and for some streams the row order too.
 */
#include "game/logic/runtime/random_stream.h"

#include "game/logic/state/game_state.h"

const uint8_t random_table_64[64] = {
    3, 8, 6, 9, 14, 13, 9, 5, 10, 14, 1, 7, 4, 15, 2, 0,
    7, 5, 12, 15, 6, 3, 15, 11, 5, 10, 6, 3, 1, 14, 7, 4,
    13, 9, 2, 14, 15, 2, 8, 11, 6, 1, 10, 0, 0, 7, 11, 12,
    13, 12, 9, 8, 1, 3, 4, 5, 4, 0, 11, 8, 12, 13, 2, 10,
};

const uint8_t random_table_128[128] = {
    27, 4, 17, 6, 31, 10, 29, 2, 25, 19, 11, 22, 5, 15, 6, 20,
    24, 29, 3, 3, 30, 14, 3, 6, 1, 31, 18, 7, 27, 27, 28, 28,
    15, 25, 1, 4, 26, 19, 1, 12, 15, 14, 12, 21, 21, 28, 8, 1,
    22, 0, 2, 30, 25, 27, 7, 10, 21, 9, 16, 30, 9, 17, 15, 20,
    8, 24, 31, 26, 22, 0, 24, 8, 10, 23, 25, 5, 7, 20, 13, 16,
    9, 16, 2, 26, 29, 5, 0, 7, 28, 11, 14, 12, 19, 22, 18, 12,
    17, 13, 18, 31, 6, 16, 23, 4, 13, 10, 29, 3, 2, 11, 20, 26,
    21, 24, 23, 9, 19, 23, 11, 5, 0, 17, 4, 13, 18, 14, 8, 30,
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
// Holds 0-15 once each, so 16 calls in a row on one index return every value exactly once.
const uint8_t random_table_16[16] = {9, 0, 5, 12, 3, 14, 7, 10, 1, 15, 6, 11, 2, 8, 13, 4};

namespace {

// The second tables: rows of 16 in reverse row order (the 32 table: its halves swapped).
uint8_t reversedRows(const uint8_t* table, uint32_t entries, uint32_t i) {
    // `entries` must be a multiple of 16. With 128 entries and i = 17, rows is 8 and the result is
    // entry (8 - 1 - 1) * 16 + 1 = 97.
    const uint32_t rows = entries / 16;
    return table[(rows - 1 - i / 16) * 16 + i % 16];
}

uint16_t advance(uint16_t& index, uint32_t entries) {
    // The mask wraps correctly only when `entries` is a power of two: with 32, index 31 becomes 32
    // & 31 = 0.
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
    // Slot 0 serves normal play and slot 1 `play_mode`, so neither mode moves the other's
    // position.
    const uint16_t i = advance(gs().cpu_random_index_32[gs().play_mode ? 1 : 0], 32);
    return gs().play_mode ? reversedRows(random_table_32, 32, i) : random_table_32[i];
}

uint8_t cpu_random_16() {
    // Both modes read the same table in the same order; only the index slot differs.
    return random_table_16[advance(gs().cpu_random_index_16[gs().play_mode ? 1 : 0], 16)];
}

uint8_t random_64b() {
    // Ignores `play_mode` and keeps its own index, so these calls never shift `random_64`.
    return reversedRows(random_table_64, 64, advance(gs().random_index_64b, 64));
}
