// Bytes of the game flow that the screen, menu and round-message effects read and write: the
// round-message request, the message done flags, the flow marks, the screen-part state and delay
// per part number, the screen slots, the win marks, the select countdown and the banner flags.
// The flow writes the requests; the effects report back through the same bytes. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFlowMarks = 8;
inline constexpr uint32_t kScreenParts = 256;
inline constexpr uint32_t kScreenSlots = 8;
inline constexpr uint32_t kWinMarks = 4;

// A screen slot: the place that screen parts are set relative to; slot n is also BG layer n.
struct ScreenSlot {
    int16_t layer_x;  // where BG layer n is shown
    int16_t layer_y;
    int32_t speed_x;   // 16.16 per frame
    int32_t placed_x;  // 16.16, written when the flow places the slot
    int32_t placed_y;
    int32_t pos_x;  // 16.16
    int32_t pos_y;
    uint8_t on;
};

extern uint8_t round_message_req;   // nonzero: a round message is asked for (value 0-4)
extern uint8_t round_message_kind;  // 0 knock-out, 1 double knock-out, 2 time up, 3, 4
extern uint8_t message_done[4];     // set when a message's time is over
extern uint8_t flow_marks[kFlowMarks];
extern uint8_t stage_no;
extern uint8_t screen_part_state[kScreenParts];
extern uint8_t screen_part_delay[kScreenParts];
extern uint8_t screen_part_variant[kScreenParts];
inline constexpr uint32_t kMenuInstances = 8;
extern uint8_t menu_close[kMenuInstances];  // nonzero once the menu instance has closed
extern ScreenSlot screen_slots[kScreenSlots];
extern uint8_t win_mark_kind[2][kWinMarks];
extern uint8_t win_mark_pending[2][kWinMarks];
extern uint8_t win_mark_shown[2][kWinMarks];
extern uint8_t select_timer;        // two BCD digits
extern uint8_t select_timer_state;  // 0 runs, 2 holds
extern uint16_t select_timer_tick;  // frames left in the current count
extern uint8_t select_time_up;
extern uint8_t flow_hold;
extern uint8_t select_pause;
extern uint8_t round_banner_on;
extern uint8_t banner_flag;
extern int16_t screen_slot_goal_x[kScreenSlots];  // with the goal dx: where a slot slide stops
extern int16_t screen_slot_goal_dx[kScreenSlots];
extern int32_t slot_slide_speed;  // 16.16
extern int32_t slot_slide_accel;
extern uint8_t screen_flow_flags;  // bit 0: a slot slide arrived
extern uint8_t sound_mute;
extern uint8_t slide_skippable;
extern int16_t wipe_hold;
extern uint8_t logo_go;
inline constexpr uint32_t kSelectRows = 4;
extern uint8_t select_grid[kSelectRows * 8];  // the character of each select cell, 8 a row
extern int8_t select_col[2];                  // each side's cursor cell
extern int8_t select_row[2];
extern uint16_t select_decided[2];
extern uint8_t picture_hold[2];
extern uint8_t attack_held;
// The side's grid choice; a cursor outside the grid reads cell 0.
uint8_t select_choice(int16_t side);

// Asks for round message `kind` (0 knock-out, 1 double knock-out, 2 time up).
void round_message_request(uint8_t kind);
// Puts screen part 56 (the continue banner's backing box) into state 7 with delay 1.
void continue_box_open();
// Places slot n at (x, y) pixels (placed and position words) and marks it in use; slots
// outside the table are ignored.
void screen_slot_set_pos(int16_t n, int32_t x, int32_t y);
// The speed-up factor of a skippable slide: 1 unless an attack button of a human side is held.
int32_t button_speedup(int32_t factor);
// Clears every byte above.
void screen_bytes_reset();
