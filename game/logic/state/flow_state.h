#pragma once

#include "game/logic/state/flow_records.h"

// The form of the between-match sequence.
enum SeqForm : uint8_t { kSeqSelect, kSeqWon, kSeqBonus, kSeqSpecial };

struct FlowState {
    // flow/attract.cpp
    TextureList attract_logo_textures;
    PaletteList attract_logo_palettes;
    TextureGroup attract_logo_texture_group{&attract_logo_textures, &attract_logo_palettes};

    // flow/attract.h
    uint16_t attract_timer;
    uint8_t attract_display;
    uint8_t demo_counter;        // 0-3: the demo's human side by table 0, 1, 0, 1
    uint8_t demo_char_index;     // 0-3
    uint8_t demo_stage_counter;  // 0-3
    uint8_t logo_anim;           // 0-61
    uint8_t logo_alpha;          // 0-31
    uint8_t side_sa_type[2];
    uint8_t demo_cpu_bit;  // the computer opponent's random side bit of the coming demo

    // The flow's bytes and the fighters' round words the battle effects read: the fight hold, the
    // knock-out slow motion's skipped frames, the scenery hold and end, the end of battle
    // effects, the screen flash's flag and cleared words, the wipe, the computer control and the
    // round's result. The flow and the fighters write them.
    uint8_t play_stop;       // 1 the flow holds the fight, 0x81 the pause
    uint16_t ko_slow_skip;   // nonzero on the frames objects do not advance
    uint8_t scenery_hold;    // the scenery holds still and does not react
    uint8_t scenery_end_on;  // with a record's end_req: the scenery is asked to end
    uint8_t battle_fx_end;   // battle effects end at once
    uint8_t round_fx_end;    // effects bound to the round end
    uint8_t flash_on;        // set by a kind-0 screen flash until its end
    int16_t flash_cleared_words[2];
    uint8_t wipe_active;  // set while a screen wipe runs
    uint8_t cpu_control_on;
    uint8_t round_player_done;  // the round-flow players are done
    uint8_t round_flow_no[4];   // the round-flow phase, sub-phase and step
    uint8_t round_result_ready;
    int16_t round_winner;  // the side that won the round
    uint8_t hud_hidden;    // a darkening box hides the HUD bars
    uint8_t bg_hide;       // a backdrop hides the stage background layers

    // flow/battle_mode.cpp
    uint8_t bm_tally_lines;  // lines of the shown tally
    uint16_t bm_tally_wait;  // frames waited for the lines
    uint8_t bm_music_faded;  // the round flow has faded the music out this round

    uint32_t bm_bonus_final;  // the side's score once every object has been counted
    uint32_t bm_bonus_first;  // the points the bonus tally opens with (the broken object's)
    uint32_t bm_bonus_earned;  // the points the side scored in the bonus round, already in its score
    uint32_t bm_bonus_grade;  // the grade bonuses the tally adds last (the thrower's stage)
    uint8_t bm_bonus_shown;   // the bonus tally's texts are up

    // flow/battle_mode.h
    // The round flow's phase, sub-phase, step and tally step are `round_flow_no`.
    uint16_t round_phase_timer;
    uint8_t round_flow_result;  // 1 on the frame the bonus-stage round ends
    uint8_t hud_on;             // the battle HUD shows
    uint8_t round_count;        // rounds played in the match
    uint8_t round_wins[2];
    uint8_t perfect_count[2];
    uint8_t straight_wins[2];    // 0-11
    uint8_t round_perfect;       // the round was won without damage
    uint8_t match_over_display;  // the round's winner has the match (or the round was no KO)
    uint32_t perfect_bonus[2];
    uint32_t vitality_bonus[2];
    uint32_t time_bonus[2];
    uint32_t match_win_bonus;
    uint32_t match_start_score[2];  // each side's score at the match's round set-up
    uint32_t match_final_score;
    uint16_t rank_frames;        // fighting frames until the rank rises by 1
    uint8_t fighter_round_mode;  // 1 match start, 0 round re-set-up, 3 judgement display
    uint16_t battle_level = 3;   // 0-7: the human side's progress through the matches
    uint8_t special_stage_byte;  // 2 on the special stage or once a side qualifies for it
    uint8_t music_ramp_state;
    uint8_t music_ramp_count;
    uint8_t music_volume_offset;
    uint8_t music_ramp_running;
    uint8_t music_cue;
    uint8_t tally_shown;
    uint16_t bonus_objects;  // the bonus stage's objects counted for the tally
    uint8_t bonus_grade;
    uint8_t bonus_frame_byte;  // the bonus-stage players' routine reported the end

    // flow/between_match.h
    uint8_t seq_step;
    uint8_t seq_sub;
    uint8_t seq_sub2;
    uint16_t seq_wait;
    uint16_t seq_wait2;
    uint8_t seq_result;
    uint8_t skip_count;  // attack presses left before the announcements always run fast
    int8_t opponent_candidates[2][2];  // per side the two candidates of the coming match

    uint8_t opponent_choice_last[2] = {1, 1};
    uint8_t special_entrance_seen[2][kSeqMatches];
    uint8_t next_opponent;
    uint8_t side_bonus_mark[2][2];  // per side and bonus kind: bit 0 offered, 0x80 played

    // flow/bonus_score.h
    ComboRec combo_rec[2][2];  // [side][record]
    int16_t bonus_hit_counts[2][kBonusClasses];
    uint8_t bonus_extra[2];
    uint8_t bonus_pending[2];    // 0-5
    uint8_t bonus_next_slot[2];  // 0-4
    BonusSlot bonus_slots[2][kBonusSlots];
    uint8_t bonus_finish_note[2];
    uint8_t bonus_state_done[2];  // the state event was given this round
    uint8_t bonus_event_byte[2];  // the fighters' count event, set per side
    uint8_t bonus_event_shown[2];
    uint8_t bonus_event_count[2];  // the earning side's count for a count event
    uint8_t bonus_hits;            // hit count of the last combo event, at most 99
    uint8_t bonus_note_taken;
    uint8_t bonus_first_attack;  // 0 none, side + 1, 3 settled
    uint8_t bonus_special_kind;  // 2 or 3
    uint8_t bonus_pending_total;
    uint8_t bonus_reset_flag;  // the flow asks for resets while set

    // flow/char_select.h
    SelectSide select_side[2];
    uint8_t select_done;

    uint8_t select_main_step;
    uint8_t select_opening_step;
    uint8_t select_appear_step;
    uint8_t select_human_mask;  // bit 0 side 0 human, bit 1 side 1 human
    uint8_t select_slide_step;
    uint8_t select_slide_pending;  // pending slide direction (0 none)
    uint8_t select_slide_kind;

    uint8_t select_slide_armed;
    uint8_t select_slide_mark;       // the slide in progress has been spawned
    uint8_t select_portrait_layout;  // 99 with two human sides, else the home side
    uint8_t select_skip;
    uint16_t select_stage;
    uint16_t select_wait;
    uint8_t select_current_side;
    uint8_t select_versus_shown;   // read by the presentation effects
    uint8_t cpu_final_matches;     // read by the computer opponent
    uint8_t cpu_late_match;        // read by the computer opponent
    int32_t select_scroll_target;  // 16.16, the slide's background target and speed
    int32_t select_scroll_speed;

    // flow/coin_task.h
    CoinRec coin_rec[kCoinSlots];
    int8_t coin_credits[kCoinSlots];
    uint8_t coin_message_column[2] = {2, 27};  // text column of each side's messages (2 and 27)
    uint8_t coin_attract_row = 22;             // text row of the attract coin message

    // Every text the coin and entry routines print goes through here (tests watch it).
    void (*coin_text_observer)(int32_t cx, int32_t cy, const char* text);

    // flow/entry.h
    EntryState entry_state[2];
    uint16_t entry_frames[2];
    uint8_t continue_used[2];
    uint8_t join_request[2];
    uint8_t join_blocked[2];
    uint8_t continue_hurry[2];      // read by the continue count effect
    uint8_t name_entry_started[2];  // the side pressed start during its name entry
    uint8_t entry_side;
    uint8_t home_side;  // shared with the character select
    uint16_t coin_task_timer;
    uint16_t join_result;
    uint8_t title_entry_step;      // the title routine's step after a start
    CoinMessage coin_msg[2];       // the coin text
    CoinMessage start_msg[2];      // the start prompt
    CoinMessage wait_msg[2];       // "PLEASE WAIT"
    CoinMessage more_msg[2];       // "INSERT n MORE COINS"
    CoinMessage game_over_msg[2];  // the game over's second sub-step and its timer

    // flow/flow_bytes.h
    uint8_t G_No[4];         // the game task's routine numbers
    uint16_t special_stage;  // non-zero during a special stage (21: the last one)
    uint8_t scene_freeze;    // bit 7 stops the background step
    uint16_t ko_slow_count;  // knock-out slow motion frames left
    uint8_t flow_side_byte;  // the side the game flow names (0 or 1)
    uint8_t versus_flag;     // 1 in a versus game
    uint8_t side_entry_status[2];
    uint16_t intro_progress;  // ready signals of the intros; the round starts at 2
    uint8_t intro_signal[2];  // a sequence's signal to the opponent's sequence
    uint8_t intro_mirror[2];  // the mirror table chose the side's intro
    uint8_t menu_side_byte;   // in a versus game, the side whose intro may take the mirror table

    uint8_t play_type;               // 3 and 4: the training play types
    uint8_t dummy_side;              // the training dummy's side
    uint8_t screen_fx_end;           // a results or between-match screen closes
    int16_t msg_current;             // the current message (the win quote's number)
    int8_t menu_row[2];              // the highlighted row of the open menu, per side
    uint8_t menu_close[kMenuSlots];  // nonzero: the slot's menu elements free themselves
    int16_t menu_pulse_alpha;
    ScreenSlot screen_slot[kMenuSlots];
    uint8_t screen_part_state[kScreenParts];
    uint8_t screen_part_delay[kScreenParts];
    uint8_t screen_part_variant[kScreenParts];
    uint8_t option_values[kOptionBlocks * 12];
    uint8_t extra_option_page;                         // 0 or 1
    uint8_t extra_options[kExtraOptionLines];          // by page x 7 + line
    uint8_t extra_option_defaults[kExtraOptionLines];  // the default settings block
    uint8_t select_grid[kSelectCols * kSelectRows];    // the character of each select cell
    int8_t select_col[2];
    int8_t select_row[2];
    uint8_t select_phase;
    uint8_t select_faces_left;
    uint16_t select_decided[2];
    uint8_t picture_hold[2];
    int8_t picture_slide[2];     // the select side's slide byte: its figure clears it on arrival
    uint8_t select_timer;        // two-digit BCD
    uint16_t select_timer_tick;  // frames left in the current count

    // Bytes of the scripted sequences that the sequence effects read and write.
    uint8_t flow_hold;          // the sequence holds: overlays jump to their last step
    uint8_t screen_flow_flags;  // 1: an overlay or a delayed action is done
    uint8_t bonus_hit_count;
    uint8_t bonus_stop_count;
    uint32_t score_work[2][4];  // per side; the first dword is the score
    uint16_t entry_count[2];

    uint8_t item_frame_on;     // during the pause the item texts are drawn only while set
    uint8_t pad_type[2];       // 1 switches two of the button pictures
    uint8_t menu_slides_left;  // menu labels still sliding in
    uint8_t mode_list_mode;
    uint8_t mode_list_row;
    uint8_t mode_list_values[kModeLists * 7];   // side 0: 7 values per mode
    uint8_t mode_list_values2[kModeLists * 8];  // side 1: 8 values per mode
    uint8_t menu_decided[2];  // per side: the side confirmed its choice
    uint8_t versus_allowed;   // 0 while the mode menu's versus entry is not available
    ScreenAdjust screen_adjust;
    BarValues bar_values;
    TextSlot text_slot[kTextSlots];
    uint16_t text_number;  // the number shown by text kinds 22-25
    uint8_t item_on_flags[kMenuItemFlags];
    uint8_t list_pick;  // the scrolling list's highlighted row, first shown row and row count
    uint8_t list_top;
    uint8_t list_count;
    // Training: the dummy's settings ([0] action, [1] guard mode, [2] stand mode, [3] stun mode,
    // [4] gauge mode of play type 3, [7] counter mode, [9] and [11] gauge modes of play type 4 for
    // the dummy and the other player, [10] the other player's guard rule of play type 4), the
    // training menu's option bytes by item, position and side, the recording byte and a byte per
    // side that is nonzero while replay data exists.
    uint8_t training_settings[kTrainingSettingBytes];
    uint8_t training_options[kTrainingItems][kTrainingPositions][2];
    uint8_t training_recording;
    uint8_t replay_data_flags[2];

    // Bytes of the between-match screens that their pictures and choice items read and write.
    int16_t picture_shift_x;         // x shift of the next group of screen pictures
    uint8_t flow_marks[kFlowMarks];  // byte 3 nonzero: the screen is closing
    uint8_t continue_side;
    uint8_t side_entered[2];   // nonzero while the side takes part in the game
    uint8_t caption_side;      // the side whose choice the items show
    uint8_t item_pick[2];      // the highlighted item, 1 or 2
    uint8_t item_decided[2];   // nonzero once chosen; bit 7 when the decided animation is over
    uint8_t side_choice[2];    // nonzero while a new highlight is taken over
    uint8_t choice_settle[2];  // its countdown
    uint16_t side_progress[2];

    uint8_t face_enable[6][kSelectFaces];  // per settings set: 0 draws the face dimmed
    int16_t side_decided[2];               // 0 choosing, negative once left; bit 15 set by the drop
    uint8_t choice_busy[2];                // markers still entering
    uint8_t choice_gather[2];              // markers still gathering
    uint8_t marker_appeared[2];
    uint8_t marker_shown[2][3];
    uint8_t marker_pos[2][3];       // each marker's place 0-2 (0 the front)
    ChoiceAnchor choice_anchor[2];  // the point the choice buttons follow
    ObjWork* choice_buttons[2][2];  // the side's buttons of items 1 and 2 (null: none)
    uint8_t select_scroll_done;     // set when a select camera move ends
    uint8_t
        select_scroll_busy;  // set while a select camera move runs; the move clears it at its end

    // Bytes of the game task, the title and the continue screen.
    uint8_t D_No[4];                // the screens' routine numbers ([3]: the opening and title)
    uint16_t battle_frame_counter;  // the game flow's frame counter
    int8_t continue_count[2];       // per side, two BCD digits; negative once over
    uint8_t continue_start[2];      // per side; the rolling digit waits while it is set (the
                                    // continue screen's wait, until its pictures have come in)
    uint16_t continue_roll;         // the digit the rolling continue digit shows
    uint16_t continue_roll_count;   // the roll counter the rolling digit starts at 10

    PlatformFloor platform_floor;  // the raised floor of battle kind 20
    uint8_t side_knockback[2];     // 2 while the side takes a knock-back reaction
    uint8_t side_guard_level[2];   // guard-distance level 0-3 of each side

    // Bytes of the game task, the coin task, the attract loop and the modes.
    uint8_t E_No[4];         // the coin task's routine, join sub-routine, step, spare
    uint8_t game_on;         // 1 while a credited game is in progress
    // The game's frame counter: game-task frames, counted at the start of each. Its low bits
    // blink the blinking objects and pace the trails, its low bit orders the players' control
    // and decides a simultaneous throw, its low 16 bits stamp a hold; it seeds the random
    // tables' indexes when a game starts.
    uint32_t frame_counter;
    int16_t cpu_rank;        // the computer opponent's strength rank
    uint8_t fight_active;
    uint8_t pause_byte;             // the wipes and the round flow hold the players
    uint8_t round_suspend;          // the round flow does nothing while set
    uint8_t round_over;             // set by the fighters when the round is decided
    uint8_t screen_fx_hold;         // set while certain screen effects run
    uint8_t side_end[2];            // the side's play has ended (result screens)
    uint8_t title_start_flag;       // the title's entry byte: a side started at the title
    uint8_t select_started;         // the character select's opening wipe is out
    uint8_t demo_select;            // the demo's character choice is made
    uint8_t screen_wait;            // the screen wait counter
    uint8_t bg_draw_mode;           // the background draw mode (cleared every game-task frame)
    uint8_t versus_start;           // a join after the round starts a versus game
    uint32_t round_start_score[2];  // each side's match score kept at the round start
    int8_t kept_placement[2][4];    // the placements kept at the end of a play
    uint8_t records_index;          // the first row of the records table shown
    uint8_t records_flag;  // 0 before the attract's first records display, 1 before its second

    uint8_t working_records[400];  // the working records table
    uint8_t deciding_side;         // the winner of the last match
    uint8_t player_side;           // the loser of the last match

    // Routine numbers, mode bytes and counters of the system, coin and game tasks and the modes.
    // The settings blocks, `settings_set` and `demo_flag` live with the pad mapping (pad.h),
    // `play_mode` with the random streams. A routine hands over by writing a higher byte of its
    // array and clearing the bytes below it (routine_set).
    int16_t cpu_rank_ceiling;    // its upper limit, from the difficulty and the region
    uint8_t draw_suppress;       // cleared by the game task every frame
    uint8_t bg_layer_active[4];  // the screen's background layers in use
    uint16_t full_vitality;      // the fighters' full vitality
    uint8_t bonus_stage_kind;    // non-zero: the next stage is a bonus stage (its kind)
    uint16_t bonus_stage_word;   // the running bonus stage's kind
    uint16_t mode_wait;          // the modes' general countdown
    uint16_t screen_timer;       // the attract and start screens' timer value
    uint8_t region_offset[2];    // read by the computer opponent and the fighters
    uint8_t rule_mode_flags[4];  // read by the rule-flag step
    uint16_t rule_mode_word;
    uint8_t screen_pause;  // set by the wipes and the screen fade programs
    uint8_t wipe_started;  // read by the super-art gauge display
    uint8_t wipe_skip[2];
    uint8_t side_sa_memory[2];  // the computer's S.A. memory of each side (0xFF: none)
    uint8_t seq_skip;           // the between-match sequences' skip byte
    uint8_t ending_seen;
    uint8_t ending_skip_blocked;  // buttons do not cut the ending short (also the name entry)
    uint8_t staff_roll_end;       // the staff roll is over: its lines leave
    int16_t staff_roll_speed;     // pixels a frame the staff-roll lines move
    int16_t staff_roll_tick;      // what a staff-roll line's hold loses each frame

    // Per-side bytes of the entries, continues and the select that several screens reset and read.
    int8_t side_chosen[2];  // the select's chosen flag (-1 in a game)
    uint8_t side_sa_state[2];
    uint8_t lost_matches[2];
    uint8_t match_start_lost[2];  // each side's lost-match count at the match's set-up
    uint16_t match_start_level = 3;  // the fighters' battle level at the match's set-up
    uint8_t ending_side;           // the side whose result the ending shows
    uint8_t last_stage;            // set: the match just won leads to the ending whatever the count
    uint8_t records_char[2];       // per side, the character saved for the records at its play end
    uint8_t records_colour[2];     // and its colour
    uint8_t side_display[2];       // per-side display bytes (0xFF after a game start)
    int16_t side_grade_word[2];    // per side, 1 + its rank when on a versus streak, else 0
    uint8_t setup_message;         // the message byte the battle set-up writes (15)
    uint8_t special_match[2];      // the side's next match is the special match
    uint8_t special_finishes[2];   // per side, rounds of the play won by a special finish
    int8_t match_opponent[2][10];  // per side, the character beaten in each match (-1 none)
    int16_t match_grade[2][16];    // per side, each won match's rank (-1 none; 15: special match)
    uint16_t companion_live[2];    // per side: nonzero while its companion (0xd9) lives
    uint8_t round_end_reached;     // 0 at round set-up, 1 once the round flow reaches its end
    uint8_t side_stage[2];         // the stage each side fights on next
    uint8_t records_highlight[2];  // the rows to highlight per side (5 or more: none)

    // Per-side choices and battle bytes the fighters and their effects read.
    uint8_t side_art[2];       // the chosen super art 0-3
    uint8_t side_colour[2];    // the colour choice
    uint8_t stop_frames_wait;  // while set gauges gain nothing and some effects refuse to start
    uint8_t hit_mark_off;      // bit 7: no hit mark is created
    uint8_t battle_fx_hold;    // while set some battle effects skip their step and drawing

    // Bytes of the game flow that the hit check and the damage reactions read and write.
    uint8_t throws_on = 1;     // the hit check's throw pass runs while set
    uint8_t trade_hit;         // both players hit each other this frame
    uint8_t damage_level = 3;  // damage setting 0-7 (3: 100 per cent)
    int16_t screen_shake;      // the screen-shake counter

    // Bytes of the round flow that the stage bystanders (effect 0x81) read and fill.
    int8_t round_flow_state;           // the bystanders react while nonzero and count it down
    uint8_t bystander_react_bytes[4];  // the bystanders' reaction pattern, read by the round flow
    int16_t hud_gauge2_value[2];       // per side, the first word of the second HUD gauge pair

    // tally_ctrl bit 7: the tally texts free themselves; bit 0: start their colour scripts.
    uint8_t tally_ctrl;
    uint8_t tally_side_mask;  // bit 0 or 1 allows the colour scripts
    uint32_t tally_values[kTallyValues];
    uint8_t tally_number_flag;  // cleared when a tally number is created

    // flow/flow_helpers.h
    uint8_t wipe_hold_count;

    int8_t opponent_list[kOpponentList];
    int8_t opponent_order[2][2][kOpponentOrder];  // per side two rows
    uint8_t beaten_stage[2][kBeatenStages];
    uint8_t side_stage_count[2];
    int8_t side_order_char[2] = {-1,
                                 -1};  // the character the side's order was built for (-1: none)
    uint8_t human_side;                // one-player game: the human side
    uint8_t cpu_side;                  // and the computer side
    uint8_t round_human[2];            // the side is human in the current round
    uint16_t message_word[kMessageWords];
    uint8_t presentation_byte[kPresentationBytes];
    uint8_t screen_state_byte[4];
    int8_t side_placement[2][8];  // four placements (one per records table) and four more
    uint16_t win_streak[2];       // per side: consecutive wins (0-999), reset for the loser
    uint16_t side_saved_rank[2];
    uint8_t side_hud_handicap[2][2];
    uint8_t side_stage_history[2][10];
    uint8_t side_press[2];

    uint8_t working_options[kWorkingOptions];
    uint8_t working_time_index;
    uint8_t working_buttons[2][12];
    uint8_t working_extra[32];

    // Screen fade program.
    uint8_t fade_program_running;

    // Scripted input.
    const uint16_t* demo_input_ptr[2];
    uint32_t demo_input_left[2];
    uint16_t demo_input_wait[2];

    // The play's result for the continue and ending displays: the player side's streak and score.
    uint16_t shown_streak;
    uint32_t shown_score;

    // flow/game_modes.h
    uint8_t sequence_step;  // the between-match sequence's step
    uint8_t after_bonus;    // set when the bonus stage hands over

    // flow/game_task.h
    // Beside each block: the character-availability record, the handicap pair and the rule flags.
    uint8_t char_available[kSettingsBlocks][kCharAvailable];
    uint8_t handicap[kSettingsBlocks][2];
    uint8_t rule_record[kSettingsBlocks][kRuleFlagBytes];

    // The two further records after the six blocks (their byte 9 is set to 0xFF at reset).
    uint8_t settings_extra[2][kSettingsBlockBytes];

    // flow/grade_stats.h
    GradeStats grade_stats[2][2];      // [match kind][side]
    GradeHistory grade_history[2][2];  // [match kind][side]
    // Starts of each attack-row move in the match: [match kind][side][row 4, row 5][column].
    int16_t grade_move_count[2][2][2][kGradeMoveColumns];
    GradeShow grade_show[2];
    GradeResult grade_result[2];
    int16_t grade_level[2];  // the rank 0-31 of the side's last match
    uint8_t grade_on;        // statistics are counted

    // flow/hud_gauges.h
    uint16_t gauge_freeze[2];  // non-zero: the side's gauges keep their picture
    uint8_t hud_quad_hide;     // a screen effect hides the HUD's flat quads
    VitalDisp vital_disp[2];
    StunDisp stun_disp[2];

    // flow/intro_seq.h
    // Per-side intro state (index 0 the first player). intro_progress, intro_signal and
    // intro_mirror are flow bytes (flow_bytes.h).
    uint8_t intro_flag[2];     // the opponent record's partner flag
    uint8_t intro_appear[2];   // a hidden fighter may appear (set by its summoning effect)
    uint8_t intro_wait[2];     // set by effects, cleared and awaited by sequence 28
    int16_t intro_timer_a[2];  // frame counters of the sequences
    int16_t intro_timer_b[2];
    uint16_t intro_param[2];   // the record's animation column
    uint8_t intro_cue[2];      // the vehicle's cue (its frame mark 2 until it leaves)
    uint8_t intro_arrived[2];  // the vehicle has driven in
    int16_t intro_centre_x;    // the x around which the vehicles are placed
    uint8_t intro_react_step[2];

    // While set the fighters' ready phase runs intro_react in place of their free actions.
    uint8_t intro_hold;

    // flow/menu_task.h
    uint8_t menu_key_repeat[2];  // repeat counters of the menu keys
    uint8_t menu_key_stage[2];
    uint8_t stage_choice;  // the stage a side asked for (20: none)

    // flow/name_entry.h
    NameEntryWork name_entry_work[2];
    uint16_t name_entry_begun[2];      // set by the first call, cleared by name_entry_reset
    int16_t name_entry_limit[2];       // overall frames left
    int16_t name_entry_end_frames[2];  // the end wait
    uint8_t name_entry_name[2][4];     // the ranking name in text glyph codes
    NameBlink name_blink[2][kNamePlaces];
    int32_t name_entry_result;
    NameEntryWork* name_entry_current;
    NameFlash name_flash;

    // flow/opening.cpp
    PaletteList opening_palettes;

    // flow/opening.h
    uint8_t opening_phase;  // 0 initialising, 1 running; the title pop's step afterwards
    uint8_t opening_scene;  // scene 0-16 while running; the set-up step while initialising
    uint8_t opening_scene_step;
    uint16_t opening_beat_index;  // next entry of the beat table (0-256)
    uint16_t opening_beat_counter;
    uint8_t opening_cue;  // the cue last raised (0 before the first)
    uint16_t opening_prev_cue;
    uint16_t opening_shot;  // 0-91; 32767 once the sequence is over
    int16_t opening_scene_timer;
    uint16_t opening_done;
    uint16_t opening_piece_end_level;  // title-set pieces at or below it end
    uint8_t opening_landed;            // a dropping title piece has come to rest

    // flow/opening_grids.h
    OpeningGrid opening_grid[kOpeningGrids];
    OpeningSlide opening_slide[kOpeningGrids];

    // The opening's texture group (the list opened over the opening's pack).
    TextureList opening_texture_list;
    TextureGroup opening_texture_group{&opening_texture_list, nullptr};

    // Index of the next colour of the colour-steps and flash animators.
    uint8_t opening_colour_index;

    // flow/records.h
    uint8_t records_candidate[2][kRecordRowBytes];  // each side's row built at the play end
    uint16_t records_frame_flag;  // the display's frame flag word (0x100 while it holds)
    uint16_t records_timer;
    uint8_t records_done;

    // flow/result_screens.h
    uint8_t result_step;  // shared by the win and lose screens
    uint8_t result_sub;
    uint16_t result_timer;
    uint8_t result_done;
    uint8_t result_button;  // an attack button of the screen's sides this frame
    uint32_t score_shown;   // the winner's score on the win screen
    uint16_t wins_shown;    // the winner's versus streak on the win screen
    uint8_t win_screen_seen[2];
    uint8_t continue_step;
    uint8_t continue_sub;
    uint16_t continue_timer;
    uint8_t continue_shown;    // set while the continue screen shows its pictures
    uint8_t play_end_step;
    uint8_t play_end_sub;
    uint8_t play_end_done;
    uint16_t result_fx_wait;  // frames waited for the pictures' slide
    uint16_t result_bg_word;       // the result screens' background word (40)
    uint8_t game_over_fx_display;  // set by the game-over display
    uint8_t play_end_display[2];   // set by the play end's stage picture (0, 1)

    // flow/round_timer.h
    // The round timer's value is the fighters' `round_timer` (time over at 0).
    int16_t round_timer_copy;  // the value the round-end bonuses read
    uint8_t timer_count;       // frames left in the current count
    uint8_t timer_reload;
    uint8_t timer_digits[2];  // tens, ones
    uint8_t timer_blink_on;
    int8_t timer_blink_wait;
    uint8_t timer_blink_index;        // 0-3
    uint8_t timer_attr = kTimerAttr;  // the digits' palette row
    uint8_t timer_frozen;             // drawn in the normal colour and not counted
    uint8_t timer_shown = 1;          // 0 draws four blank cells in place of the digits

    int16_t bonus_timer;  // the bonus stage's count (50 at start)
    int16_t bonus_timer_copy;
    uint8_t bonus_timer_count;
    uint8_t bonus_timer_digits[2];
    uint8_t bonus_timer_stop;
    uint8_t bonus_time_up;  // set when the bonus count reaches 0

    uint16_t ko_slow_factor;  // frames skipped per frame run

    uint8_t lamp_blink_on;
    uint8_t lamp_blink_index;
    uint8_t lamp_blink_colour;
    uint8_t lamp_blink_count;

    // flow/rule_flags.h
    uint32_t rule_flags_a[2];
    uint32_t rule_flags_b[2];
    RuleWords rule_words;
    uint8_t rule_bit27_clear[2];  // bit 0x08000000 of the side's flag word A is clear
    uint8_t rule_top_bits[2];     // either of bits 0xC0000000 of flag word A is set
    uint8_t rule_fixed[2];        // both set to 1 by every build

    // flow/sa_gauge_disp.h
    SaGaugeDisp sa_gauge_disp[2];

    uint8_t sa_event[2];  // 0x01 a stock gained, 0x02 a spend began, 0x04 an art's effect began
    uint8_t sa_stock_busy[2];
    uint8_t sa_fill_hold[2];
    uint8_t sa_full_shown[2];
    uint8_t sa_emblem_on[2];
    uint8_t sa_emblem_shown[2];
    uint8_t sa_wipe_pending[2];
    uint16_t sa_colour_index;
    uint8_t sa_emblem_image;
    uint8_t sa_emblem_count;
    uint8_t sa_wipe_latch;
    uint8_t sa_wipe_done;

    // flow/screen_bytes.h
    uint8_t round_message_req;   // nonzero: a round message is asked for (value 0-4)
    uint8_t round_message_kind;  // 0 knock-out, 1 double knock-out, 2 time up, 3, 4
    uint8_t message_done[4];     // set when a message's time is over
    uint8_t stage_no;
    uint8_t win_mark_kind[2][kWinMarks];
    uint8_t win_mark_pending[2][kWinMarks];
    uint8_t win_mark_shown[2][kWinMarks];
    uint8_t select_timer_state;  // 0 runs, 2 holds
    uint8_t select_force;      // raised by the select timer while its count stays 0; cleared each
                                 // select frame
    uint8_t select_pause;
    uint8_t round_banner_on;
    uint8_t banner_flag;
    int16_t screen_slot_goal_x[kScreenSlots];  // with the goal dx: where a slot slide stops
    int16_t screen_slot_goal_dx[kScreenSlots];
    int32_t slot_slide_speed;  // 16.16
    int32_t slot_slide_accel;
    int32_t slot_slide_speed_y;  // the same for y
    int32_t slot_slide_accel_y;
    int32_t slot_slide_step_x;  // the slide step words that follow them
    int32_t slot_slide_step_y;
    uint8_t sound_mute;
    uint8_t slide_skippable;
    int16_t wipe_hold;
    uint8_t logo_go;
    uint8_t attack_held;

    uint8_t plate_shown[2];                         // a side's between-match plate has shown
    uint8_t picture_shown[2][3];                    // per side and menu instance 0-2
    uint8_t picture_side_b;                         // the side whose character picture 65 shows
    uint8_t picture_side_c;                         // the side of pictures 72 and 73
    uint8_t round_layout_flag;                      // the second row set of the round-end pictures
    uint16_t caption_text;                          // the caption's current text kind (0 none)
    CaptionAnchor caption_anchor[kCaptionAnchors];  // pictures 67 and 68
    RankingEntry ranking_table[kRankingEntries];

    // flow/title.cpp
    TextureList title_screen_textures;
    PaletteList title_screen_palettes;
    TextureGroup title_screen_group{&title_screen_textures, &title_screen_palettes};

    // flow/title.h
    uint16_t title_loaded;  // 1 while the title picture's texture is loaded
    uint16_t title_timer;   // the title pop's and the title hold's counter

    // The start-up screens' texture group (590).
    TextureList startup_textures;
    PaletteList startup_palettes;
    TextureGroup startup_group{&startup_textures, &startup_palettes};

    // flow/between_match.cpp
    SeqForm seqForm;

    // flow/replay_input.cpp: the recording of a game with `play_mode` 1, per side: runs of the
    // side's input word (the word in the low 12 bits, the run's frames - 1 in the top 4).
    uint8_t replay_op[2];   // 99: the side is played back, the computer word is only returned
    uint8_t cpu_fed[2];     // the computer wrote the side's word this frame (recorded once)
    uint16_t replay_rec[2][kReplayRecEntries];
    uint16_t replay_rec_len[2];  // runs in use
    uint8_t replay_rec_full[2];  // a frame found no room: the recording ends before it
    // flow/ending.h
    uint16_t ending_step;          // step of the ending's main sequence (0-12)
    uint16_t ending_phase;         // the character routine's phase: 0 set-up, 1 scenes, 2 finished
    uint16_t ending_scene;         // the scene shown; the ending pictures end after theirs
    uint16_t ending_number;        // the ending being shown
    uint16_t ending_finished;      // 1 after the last scene
    int16_t ending_scene_timer;    // frames left in the scene; also the closing and roll waits
    uint8_t ending_done;           // 1 once the whole ending is over
    uint8_t ending_cue;            // raised by a scene routine or a picture for another
    uint8_t ending_entry_seen[2];  // the deciding side's name entry had letters
    uint8_t ending_char;           // the character whose ending runs (set by the round flow)
    uint8_t ending_layer_current;  // the layer record the scene routine works on
    EndingLayerWork ending_layer_work[kEndingLayers];
    int16_t ending_bob_index[kEndingLayers];
    int16_t ending_bob_wait[kEndingLayers];
    int16_t ending_ripple_phase;   // the rippling picture's phase (0-511)
    // The ending pictures' background words.
    int16_t ending_bg_phase;
    int16_t ending_bg_count_a;
    int16_t ending_bg_count_b;
    int16_t ending_hold_frames = 360;
    // flow/staff_roll.h
    uint8_t roll_step;    // 0 set-up, 1 rolling, 3 closing wait, 4 or more over
    uint16_t roll_line;   // the next row of the credit table
    int32_t roll_done;    // 1 once the roll is over
    int16_t roll_speed;   // frames counted off the wait a frame
    int32_t roll_arg;     // the roll's argument (not used)
    // effects/ending_text.h
    EndingTextState ending_text_state;
};
