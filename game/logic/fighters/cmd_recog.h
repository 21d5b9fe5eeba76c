// Special-move command recognition. Each frame a fighter's input word runs through an input
// stage (lever made relative to the opponent, two-button bits decided, edges, releases and hold
// counters) and then through 56 command slots, each a small step machine over one command
// definition of the character's command list. A slot whose last step is satisfied becomes ready
// for its valid time; the action code starts moves from ready slots, the recogniser never does.
// Game thread only; all state is static (two players).
#pragma once

#include <cstdint>

struct PlayerWork;

inline constexpr int kCmdSlots = 56;

// Per-player command record read by the action code. The first six words keep this order: the
// low byte of a flags word names one of them by its position (`cmd_work_word`).
struct CmdWork {
    uint16_t raw;           // this frame's input word (bits 0x80 and 0x800 decided here)
    uint16_t sw;            // processed word: lever 0x4 forward, 0x8 back
    uint16_t sw_prev;       // previous processed word
    uint16_t pressed;       // processed word AND NOT previous
    uint16_t released;      // buttons released this frame (0x770)
    uint16_t changed;       // pressed, or released since the previous frame
    uint16_t pressed_prev;  // pressed edges of the previous frame
    uint16_t press_weight;  // 4 per lever bit, 2 per punch, 1 per kick of the previous pressed edges
    uint8_t pair_press[3];  // light, medium, heavy punch+kick pressed together (this or last frame)
    uint8_t fwd_back;       // raw lever: 1 toward the facing, 2 away, 0 no horizontal bit
    int16_t ready[kCmdSlots];  // -1 disabled, 0 idle, > 0 frames left ready
    uint16_t valid[kCmdSlots];
    uint8_t action[kCmdSlots][4];
    uint16_t flags[kCmdSlots];
    uint16_t button[kCmdSlots][4];
};

struct CmdSlot {
    int16_t type;  // current step type; 0 restarts from the first step
    int16_t p1, p2, p3;
    const uint16_t* next;  // the word after the current step
    int16_t p2_copy;
    uint16_t cancel1, cancel2;
    int16_t count[3];
    int16_t timer;
    int16_t sub;
};

// The recogniser's own input history, one per player.
struct CmdHistory {
    uint16_t sw, sw_prev, changed, pressed, pressed_prev;
    uint16_t raw_pressed, raw_prev, raw;
    uint16_t lever, released;
    uint16_t hold[10];  // frames each of bits 0-9 of the processed word has been set
};

void cmd_slots_init(PlayerWork& pw);
void cmd_headers_load(PlayerWork& pw);
void cmd_header_load(PlayerWork& pw, int slot);
void cmd_recognize(PlayerWork& pw);
void cmd_input_update(PlayerWork& pw);
void cmd_input_history(PlayerWork& pw);
uint16_t cmd_input_normalise(PlayerWork& pw);
void cmd_slots_run(PlayerWork& pw);
void cmd_slot_load(int player, int n, const uint16_t* const* list);
void cmd_slots_reset_01(int player);
void cmd_slot_reset_2(int player);
void cmd_slot_reload(int player, int n);
void cmd_slots_restart(PlayerWork& pw);
uint16_t cpu_sw_mask(uint16_t word);

// The command list the player uses now: its character's (by `cmd_alt_list`), or the list set with
// `cmd_list_set`.
const uint16_t* const* cmd_list_of(int player);
// Puts a 56-entry list in place of the player's character lists (null: back to them); for tools
// and tests that run their own definitions.
void cmd_list_set(int player, const uint16_t* const* list);
// Word `pos` of `cmd_work` counted from the raw word (0-5), 0 for any other position.
uint16_t cmd_work_word(const CmdWork& w, int pos);
// Button code test: (mask[code] AND word) == mask[code AND 0xf]; the code is taken modulo 32.
bool cmd_button_match(uint16_t code, uint16_t word);
