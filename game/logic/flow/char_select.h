// The character select: each human side moves a cursor over the grid of characters, confirms with
// an attack button (the button gives the colour), then picks one of the character's three super
// arts. The select game mode calls char_select_run once a frame until it returns 1. With one human
// side the between-match sequence chooses the first opponent before the versus presentation. The
// pictures are effects steered through the screen-part bytes; the grid place and line of each
// cursor and the chosen flag live in the shared select bytes the effects read (select_col,
// select_row, select_decided). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/screen_bytes.h"

inline constexpr uint32_t kSelectPlaces = 8;
inline constexpr uint32_t kSelectLines = 3;
inline constexpr uint16_t kSelectChosenDone = 0x8000;

// Lever directions of the cursor moves.
namespace select_dir {
inline constexpr uint8_t kUp = 1;
inline constexpr uint8_t kDown = 2;
inline constexpr uint8_t kLeft = 4;
inline constexpr uint8_t kRight = 8;
}  // namespace select_dir

// One side's select record. The bytes the select's effects write live with them: the place, line
// and chosen flag in select_col, select_row and select_decided; the entry wait and the slide byte
// in picture_hold and picture_slide (the side's pictures count them down as they come in); the
// S.A. state, direction, lock and the panels still entering in side_decided, side_choice,
// choice_settle and choice_busy (the S.A. panels, effect 0x4f, clear the direction and lock when
// their move ends and set bit 15 of the state when the chosen one has dropped).
struct SelectSide {
    uint8_t step;        // 0 enter, 1 appear, 2 character cursor, 3 wait, 4 S.A. type, 5 idle
    uint8_t sub;         // sub-step 0-3 beside the step
    uint8_t phase;       // the sub-step's phase
    uint8_t moved;       // the cursor moved this frame
    uint8_t move_delay;  // lever edges act only in a frame where it reaches 0
    uint8_t hold_state;  // 0 idle, 1 repeating
    uint8_t hold_dir;    // held direction
    uint8_t hold_count;
    uint8_t hold_stage;  // 1-2
    uint8_t character;
    uint8_t prev_character;  // the last character this side confirmed (kept between selects)
    uint16_t sa_cursor;      // 0-2
    uint8_t sa_type;         // the confirmed super art
    uint8_t last_sa_type;    // kept between selects; the S.A. cursor starts there
    uint8_t sa_flag;         // the flag kept beside the S.A. memory
    uint8_t colour;          // 0-12
    uint8_t collect_state;   // button collector: 0 idle, 1 collecting
    uint16_t collect_buttons;
    uint8_t collect_frames;
    uint8_t panel_hold;  // blocks the cursor while set
    uint8_t panel_bytes[2];
    uint8_t voice_list;  // 0-3
    uint8_t voice_next;  // 0-2
    uint8_t continuing;  // entered with its previous choice
    uint8_t sa_wait;     // the 40-frame wait of a side without S.A. choice
};

extern const int8_t select_grid_master[kSelectLines][kSelectPlaces];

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
