// Bytes of the game flow and the round-start intros that the stage background reads: the special
// stage, the scene freeze, the knock-out slow motion, the side choice of the last stages, the
// intro signals, and the stage-0 decision whether the round opens without the stage's pan.
// Game thread only.
#pragma once

#include <cstdint>

extern uint8_t G_No[4];            // the game task's routine numbers
extern uint16_t special_stage;    // non-zero during a special stage (21: the last one)
extern uint8_t scene_freeze;      // bit 7 stops the background step
extern uint16_t ko_slow_count;    // knock-out slow motion frames left
extern uint8_t flow_side_byte;    // the side the game flow names (0 or 1)
extern uint8_t versus_flag;       // 1 in a versus game
extern uint8_t side_entry_status[2];
extern uint16_t intro_progress;   // ready signals of the intros; the round starts at 2
extern uint8_t intro_signal[2];   // a sequence's signal to the opponent's sequence
extern uint8_t intro_mirror[2];   // the mirror table chose the side's intro

// True when the round opens without stage 0's pan: a stage variant on a stage other than 0,
// neither fighter character 0, a versus game, or the named side's entry bit 7.
bool flow_hold_active();

// Bytes of the menus and screens that the menu, text and select effects read and write.
inline constexpr uint32_t kMenuSlots = 8;       // screen slots (slot n is also BG layer n)
inline constexpr uint32_t kFlowMarks = 8;
inline constexpr uint32_t kScreenParts = 256;   // screen-part numbers
inline constexpr uint32_t kOptionBlocks = 8;    // option value blocks of 12 bytes
inline constexpr uint32_t kExtraOptionLines = 14;   // the extra training options, two pages of 7
inline constexpr uint32_t kSelectCols = 8;      // character-select cells per row
inline constexpr uint32_t kSelectRows = 3;

struct ScreenSlot {
    int16_t layer_x;
    int16_t layer_y;
    int32_t speed_x;
    int32_t placed_x;
    int32_t placed_y;
    int32_t pos_x;  // 16.16
    int32_t pos_y;
    uint8_t on;  // placed by the flow
};

extern uint8_t play_type;       // 3 and 4: the training play types
extern uint8_t dummy_side;      // the training dummy's side
extern uint8_t screen_fx_end;   // a results or between-match screen closes
extern int16_t msg_current;     // the current message (the win quote's number)
extern int8_t menu_row[2];      // the highlighted row of the open menu, per side
extern uint8_t menu_close[kMenuSlots];  // nonzero: the slot's menu elements free themselves
extern int16_t menu_pulse_alpha;
extern ScreenSlot screen_slot[kMenuSlots];
extern uint8_t screen_part_state[kScreenParts];
extern uint8_t screen_part_delay[kScreenParts];
extern uint8_t screen_part_variant[kScreenParts];
extern uint8_t option_values[kOptionBlocks * 12];
extern uint8_t extra_option_page;                       // 0 or 1
extern uint8_t extra_options[kExtraOptionLines];            // by page x 7 + line
extern uint8_t extra_option_defaults[kExtraOptionLines];    // the default settings block
extern uint8_t select_grid[kSelectCols * kSelectRows];  // the character of each select cell
extern int8_t select_col[2];
extern int8_t select_row[2];
extern uint8_t select_phase;
extern uint8_t select_faces_left;
extern uint16_t select_decided[2];
extern uint8_t picture_hold[2];
extern uint8_t select_timer;        // two-digit BCD
extern uint16_t select_timer_tick;  // frames left in the current count

// Bytes of the scripted sequences that the sequence effects read and write.
extern uint8_t flow_hold;           // the sequence holds: overlays jump to their last step
extern uint8_t screen_flow_flags;   // 1: an overlay or a delayed action is done
extern uint8_t bonus_hit_count;
extern uint8_t bonus_stop_count;
extern uint16_t opening_scene;      // the opening's scene counter
extern uint16_t opening_count;      // frames of the current opening scene
extern uint32_t score_work[2][4];   // per side; the first dword is the score
extern uint16_t entry_count[2];

// Bytes of the pause, button-configuration and option menus.
inline constexpr uint32_t kModeLists = 8;  // modes of the mode list
extern uint8_t item_frame_on;      // during the pause the item texts are drawn only while set
extern uint8_t pad_type[2];        // 1 switches two of the button pictures
extern uint8_t menu_slides_left;   // menu labels still sliding in
extern uint8_t mode_list_mode;
extern uint8_t mode_list_row;
extern uint8_t mode_list_values[kModeLists * 7];   // side 0: 7 values per mode
extern uint8_t mode_list_values2[kModeLists * 8];  // side 1: 8 values per mode

// Bytes of the between-match screens that their pictures and choice items read and write.
extern int16_t picture_shift_x;   // x shift of the next group of screen pictures
extern uint8_t flow_marks[kFlowMarks];  // byte 3 nonzero: the screen is closing
extern uint8_t continue_side;
extern uint8_t side_entered[2];   // nonzero while the side takes part in the game
extern uint8_t caption_side;      // the side whose choice the items show
extern uint8_t item_pick[2];      // the highlighted item, 1 or 2
extern uint8_t item_decided[2];   // nonzero once chosen; bit 7 when the decided animation is over
extern uint8_t side_choice[2];    // nonzero while a new highlight is taken over
extern uint8_t choice_settle[2];  // its countdown
extern uint16_t side_progress[2];

// Bytes of the game flow that the hit check and the damage reactions read and write.
extern uint8_t throws_on;         // the hit check's throw pass runs while set
extern uint8_t trade_hit;         // both players hit each other this frame
extern uint8_t damage_level;      // damage setting 0-7 (3: 100 per cent)
extern int16_t screen_shake;      // the screen-shake counter
extern uint8_t stop_frames_wait;  // while set the gauges gain nothing
