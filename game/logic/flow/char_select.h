// The character select: each human side moves a cursor over the grid of characters, confirms with
// an attack button (the button gives the colour), then picks one of the character's three super
// arts. The select game mode calls char_select_run once a frame until it returns 1. With one human
// side the between-match sequence chooses the first opponent before the versus presentation. The
// pictures are effects steered through the screen-part bytes; the grid place and line of each
// cursor and the chosen flag live in the shared select bytes the effects read (select_col,
// select_row, select_decided). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/attract.h"  // kDemoPairs
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/state/flow_records.h"

// Lever directions of the cursor moves.
namespace select_dir {
inline constexpr uint8_t kUp = 1;
inline constexpr uint8_t kDown = 2;
inline constexpr uint8_t kLeft = 4;
inline constexpr uint8_t kRight = 8;
}  // namespace select_dir

extern const int8_t select_grid_master[kSelectLines][kSelectPlaces];

// The attract demo's scripted select input (cursor, super art, first opponent), by demo character
// index and side; unused words at the end read as no input.
inline constexpr uint32_t kDemoSelectWords = 24;
extern const uint16_t demo_select_input[kDemoPairs][2][kDemoSelectWords];

// The frame of the select game mode: 1 once the screen is done.
int32_t char_select_run();
void char_select_screen();
void char_select_setup();
void select_join_slide();
// One cursor move from (line, place) in a direction; keeps stepping until an available character.
void select_cursor_move(uint32_t side, uint8_t direction);
// The reduced lever direction of the low four bits of a word (1 up, 2 down, 4 left, 8 right).
uint8_t select_lever_reduce(uint16_t word);
void select_cursor_step(uint32_t side, uint16_t edges);
uint8_t select_hold_repeat(uint32_t side);
uint16_t select_button_collect(uint32_t side);
// The colour of a confirmation with `edges` while the side's input word is `held`.
uint8_t select_colour_pick(uint32_t side, uint16_t edges, uint16_t held);
// Lowers the side's saved rank after continues; `cpu_rank` takes it.
void select_continue_easing(uint32_t side);
void sa_type_select(uint32_t side, uint16_t edges, uint16_t held);
void select_side_steps(uint32_t side);
void select_side_sub(uint32_t side);
void select_main_steps();
uint16_t select_stage_pick();
// The select pictures' bank and palette row (a bank already in stays).
void select_pictures_load();
// True when the character is available in the settings block in use (bounded reads).
bool select_char_available(int32_t character);
// The whole select state back to its power-on values (the kept choices too).
void char_select_reset();
