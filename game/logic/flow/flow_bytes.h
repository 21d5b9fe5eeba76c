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
extern uint8_t menu_side_byte;    // in a versus game, the side whose intro may take the mirror table
extern int16_t stage_y_offset;    // the stage's vertical display offset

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
extern int8_t picture_slide[2];     // the select side's slide byte: its figure clears it on arrival
extern uint8_t select_timer;        // two-digit BCD
extern uint16_t select_timer_tick;  // frames left in the current count

// Bytes of the scripted sequences that the sequence effects read and write.
extern uint8_t flow_hold;           // the sequence holds: overlays jump to their last step
extern uint8_t screen_flow_flags;   // 1: an overlay or a delayed action is done
extern uint8_t bonus_hit_count;
extern uint8_t bonus_stop_count;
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

// Bytes of the select screen's faces, choice markers, choice buttons and camera moves.
struct ObjWork;
inline constexpr uint32_t kSelectFaces = 24;  // faces of the select grid, one enable byte each
struct ChoiceAnchor {
    int16_t x, y;
};
extern uint8_t face_enable[6][kSelectFaces];  // per settings set: 0 draws the face dimmed
extern int16_t side_decided[2];        // 0 choosing, negative once left; bit 15 set by the drop
extern uint8_t choice_busy[2];         // markers still entering
extern uint8_t choice_gather[2];       // markers still gathering
extern uint8_t marker_appeared[2];
extern uint8_t marker_shown[2][3];
extern uint8_t marker_pos[2][3];       // each marker's place 0-2 (0 the front)
extern ChoiceAnchor choice_anchor[2];  // the point the choice buttons follow
extern ObjWork* choice_buttons[2][2];  // the side's buttons of items 1 and 2 (null: none)
extern uint8_t select_scroll_done;     // set when a select camera move ends
extern uint8_t select_scroll_busy;     // set while a select camera move runs

// Bytes of the game task, the title and the continue screen.
extern uint8_t D_No[4];                 // the screens' routine numbers ([3]: the opening and title)
extern uint16_t battle_frame_counter;   // the game flow's frame counter
extern int8_t continue_count[2];        // per side, two BCD digits; negative once over
extern uint8_t continue_start[2];       // per side; the rolling digit waits while it is set
extern uint16_t continue_roll;          // the digit the rolling continue digit shows
extern uint16_t continue_roll_count;    // the roll counter the rolling digit starts at 10
// Bytes of the fighters' raised floor, knock-back and guard settings.
struct PlatformFloor {
    int16_t left, right;            // the raised floor's x range
    int16_t top;                    // its top height
    int16_t face_left, face_right;  // the range where the lever sets the facing
};
extern PlatformFloor platform_floor;  // the raised floor of battle kind 20
extern uint8_t side_knockback[2];     // 2 while the side takes a knock-back reaction
extern uint8_t side_guard_level[2];   // guard-distance level 0-3 of each side
// Bytes of the game task, the coin task, the attract loop and the modes.
extern uint8_t E_No[4];           // the coin task's routine, join sub-routine, step, spare
extern uint8_t game_on;           // 1 while a credited game is in progress
extern uint32_t frame_counter;    // game-task frames
extern int16_t cpu_rank;           // the computer opponent's strength rank
extern uint8_t fight_active;
extern uint8_t pause_byte;        // the wipes and the round flow hold the players
extern uint8_t round_suspend;     // the round flow does nothing while set
extern uint8_t round_over;        // set by the fighters when the round is decided
extern uint8_t screen_fx_hold;    // set while certain screen effects run
extern uint8_t side_end[2];       // the side's play has ended (result screens)
extern uint8_t title_start_flag;  // the title's entry byte: a side started at the title
extern uint8_t select_started;    // the character select's opening wipe is out
extern uint8_t demo_select;       // the demo's character choice is made
extern uint8_t screen_wait;       // the screen wait counter
extern uint8_t bg_draw_mode;      // the background draw mode (cleared every game-task frame)
extern uint8_t versus_start;      // a join after the round starts a versus game
extern uint32_t round_start_score[2];  // each side's match score kept at the round start
extern int8_t kept_placement[2][4];    // the placements kept at the end of a play
extern uint8_t records_index;          // the first row of the records table shown
extern uint8_t records_flag;           // 0 before the attract's first records display, 1 before its second
inline constexpr uint32_t kRecordRows = 20;   // four tables of five rows
inline constexpr uint32_t kRecordRowBytes = 20;
extern uint8_t working_records[kRecordRows * kRecordRowBytes];  // the working records table
extern uint8_t deciding_side;          // the winner of the last match
extern uint8_t player_side;            // the loser of the last match
// Routine numbers, mode bytes and counters of the system, coin and game tasks and the modes. The
// settings blocks, `settings_set` and `demo_flag` live with the pad mapping (pad.h), `play_mode`
// with the random streams. A routine hands over by writing a higher byte of its array and clearing
// the bytes below it (routine_set).
extern int16_t cpu_rank_ceiling;  // its upper limit, from the difficulty and the region
extern uint8_t draw_suppress;       // cleared by the game task every frame
extern uint8_t bg_layer_active[4];  // the screen's background layers in use
extern uint16_t full_vitality;      // the fighters' full vitality
extern uint8_t bonus_stage_kind;    // non-zero: the next stage is a bonus stage (its kind)
extern uint16_t bonus_stage_word;   // the running bonus stage's kind
extern uint16_t mode_wait;          // the modes' general countdown
extern uint16_t screen_timer;       // the attract and start screens' timer value
extern uint8_t region_offset[2];    // read by the computer opponent and the fighters
extern uint8_t rule_mode_flags[4];  // read by the rule-flag step
extern uint16_t rule_mode_word;
extern uint8_t screen_pause;  // set by the wipes and the screen fade programs
extern uint8_t wipe_started;  // read by the super-art gauge display
extern uint8_t wipe_skip[2];
extern uint8_t side_sa_memory[2];  // the computer's S.A. memory of each side (0xFF: none)
extern uint8_t seq_skip;           // the between-match sequences' skip byte
extern uint8_t ending_seen;
extern uint8_t ending_skip_blocked;  // buttons do not cut the ending short (also the name entry)
extern uint8_t staff_roll_end;     // the staff roll is over: its lines leave
extern int16_t staff_roll_speed;   // pixels a frame the staff-roll lines move
extern int16_t staff_roll_tick;    // what a staff-roll line's hold loses each frame
// Per-side bytes of the entries, continues and the select that several screens reset and read.
extern int8_t side_chosen[2];  // the select's chosen flag (-1 in a game)
extern uint8_t side_sa_state[2];
extern uint8_t lost_matches[2];
extern uint8_t ending_side;           // the side whose result the ending shows
extern uint8_t special_match[2];      // the side's next match is the special match
extern uint16_t companion_live[2];  // per side: nonzero while its companion (0xd9) lives
extern uint8_t side_fx_flags[2];    // per side; bit 2: a gauge piece of kind 1 or 2 started
extern uint8_t round_end_reached;   // 0 at round set-up, 1 once the round flow reaches its end
extern uint8_t side_stage[2];         // the stage each side fights on next
extern uint8_t records_highlight[2];  // the rows to highlight per side (5 or more: none)

// Writes `value` into byte `level` of a routine-number array and clears the bytes after it.
void routine_set(uint8_t (&no)[4], uint32_t level, uint8_t value);
// Per-side choices and battle bytes the fighters and their effects read.
extern uint8_t side_art[2];        // the chosen super art 0-3
extern uint8_t side_colour[2];     // the colour choice
extern uint8_t stop_frames_wait;   // while set gauges gain nothing and some effects refuse to start
extern uint8_t hit_mark_off;       // bit 7: no hit mark is created
extern uint8_t battle_fx_hold;     // while set some battle effects skip their step and drawing
// Bytes of the game flow that the hit check and the damage reactions read and write.
extern uint8_t throws_on;         // the hit check's throw pass runs while set
extern uint8_t trade_hit;         // both players hit each other this frame
extern uint8_t damage_level;      // damage setting 0-7 (3: 100 per cent)
extern int16_t screen_shake;      // the screen-shake counter

// Bytes of the round flow that the stage bystanders (effect 0x81) read and fill.
extern int8_t round_flow_state;           // the bystanders react while nonzero and count it down
extern uint8_t bystander_react_bytes[4];  // the bystanders' reaction pattern, read by the round flow
extern int16_t hud_gauge2_value[2];       // per side, the first word of the second HUD gauge pair
// Bytes of the round-end and match-end tallies that the tally texts read.
inline constexpr uint32_t kTallyValues = 8;
// tally_ctrl bit 7: the tally texts free themselves; bit 0: start their colour scripts.
extern uint8_t tally_ctrl;
extern uint8_t tally_side_mask;  // bit 0 or 1 allows the colour scripts
extern uint32_t tally_values[kTallyValues];
extern uint8_t tally_number_flag;  // cleared when a tally number is created
