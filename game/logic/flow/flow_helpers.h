// Small routines shared by the game modes, screens and menus: the wipe wrappers, button tests,
// per-side resets, the copies between settings block 1 and the working option bytes, screen and
// background wrappers, the score and win-count texts, the screen fade programs, the order of the
// computer opponents of a one-player game and the reader of scripted input. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

extern const uint8_t rival_table[kRivals];

// Wipes: the wait routines draw one step of the wipe; 1 on the fourth frame after it completed.
void wipe_start(int32_t kind);
int32_t wipe_out_wait(int32_t kind);
int32_t wipe_in_wait(int32_t kind);

// Button tests (attack buttons are mask 0x770 of p1sw / p2sw).
int32_t human_button_pressed();
int32_t round_human_button_pressed();
uint16_t side_attack_press(uint32_t side, uint8_t limit);

// Side and round state.
void side_state_reset(uint32_t side);
void versus_flag_update();
void message_words_clear();
void presentation_clear();
void beaten_stage_clear(uint32_t side);
void placements_clear(uint32_t side);
void side_setup();
// Adds to a score word, saturating at 99,999,900.
void score_add(uint32_t& score, uint32_t points);

// Settings copies.
void settings_block1_to_working();
void working_side_records_copy();
void settings_defaults_into_blocks();
void settings_load_at_reset();

// Screen and background wrappers.
void bg_layers_update();
void effect_layers_screen();
void effect_layers_battle();
int32_t side_files_ready();
void background_draw();
void screen_reset();

// Texts: the score as up to eight digits with leading zeros blank (at least one digit), and the
// win count ("WIN" or "WINS" with up to three digits before it). Both write into `out` and
// return it; the print forms draw at a text cell.
char* score_digits(uint32_t value, char out[9]);
char* win_count_text(uint32_t count, char out[9]);
void win_count_print(uint32_t count, int32_t column, int32_t row);
void notice_lines_draw();
// The battle HUD's score of each human side (its score of the running match kind plus its
// continues) and the win-count line.
void score_display();
// The side whose versus streak the win-count line shows (-1: none) and its column.
int32_t win_count_line_side(int32_t* column);
void win_count_line();
void continue_display_copy();
uint32_t side_total_score(uint32_t side);
// A line of the region notice, centred on the 48-column text screen.
using NoticeLine = char[48];
const NoticeLine* notice_lines(uint32_t* count);

// Screen fade programs: start returns 1 when it started (none was running); step returns 1 once
// the program has ended; step-or-idle returns 1 when no program runs.
int32_t fade_program_start(uint8_t n);
int32_t fade_program_step();
int32_t fade_step_or_idle();

// Opponent order of a one-player game.
uint32_t opponent_list_build(uint32_t side);
int32_t opponent_pick(uint32_t position, uint32_t kind, uint32_t random);
void opponent_order_build(uint32_t side);
void opponent_order_build_all(uint32_t side);

// Scripted input: the side's words (`count` of them); past the end it reads 0.
void demo_input_set(uint32_t side, const uint16_t* words, uint32_t count);
uint16_t demo_input_read(uint32_t side);
// Clears the random-table indexes, the third stream's index, `frame_counter` and
// `battle_frame_counter`.
void random_counters_reset();
