// The choice tables of the tactic numbers, generated at build time from the tactic listings by
// fixed rules (tools/tactic_gen/tactic_choice.h): tactic numbers by distance class, character,
// level row and a random column. Higher level rows hold fewer pauses and fewer empty answers.
#pragma once

#include <cstdint>

// Family A by distance class, character, 8-row level row and a random 0-31.
extern const uint8_t tactic_a_table[4][20][8][32];
// Family A in the super-art situations 1-4 (index 0-3) by distance class, 4-row row and random.
extern const uint8_t tactic_a_art_table[4][4][4][32];
// The state-4 choice of characters 13-19 (index character - 13): class 0-3 by mode, result and
// random; tactic 0-3 by class and distance class.
extern const uint8_t tactic4_class_table_late[7][8][2][32];
extern const uint8_t tactic4_no_table_late[7][4][4];

// Family-B tactics of the reaction codes (255 none) by distance class: classes 0-2 codes 0-31,
// class 3 codes 0-15; then 4 level rows of 16 columns.
struct ReactionTables {
    uint8_t near[3][20][32][4][16];
    uint8_t far[20][16][4][16];
};
extern const ReactionTables reaction_tables;

// Family-C tactics by character, effect kind, 8-row level row and a random 0-15.
extern const uint8_t family_c_table[20][4][8][16];
