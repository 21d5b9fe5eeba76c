#include "game/logic/flow/flow_bytes.h"

#include "game/logic/fighters/player_work.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/stage/bg_layer.h"

uint8_t G_No[4];
uint16_t special_stage;
uint8_t scene_freeze;
uint16_t ko_slow_count;
uint8_t flow_side_byte;
uint8_t versus_flag;
uint8_t side_entry_status[2];
uint16_t intro_progress;
uint8_t intro_signal[2];
uint8_t intro_mirror[2];
uint8_t menu_side_byte;
int16_t stage_y_offset;

bool flow_hold_active() {
    if (bg_stage != 0 && bg_stage_variant != 0) return true;
    if (player_work[0].char_id != 0 && player_work[1].char_id != 0) return true;
    if (versus_flag == 1) return true;
    return (side_entry_status[flow_side_byte & 1] & 0x80) != 0;
}

uint8_t play_type;
uint8_t dummy_side;
uint8_t screen_fx_end;
int16_t msg_current;
int8_t menu_row[2];
uint8_t menu_close[kMenuSlots];
int16_t menu_pulse_alpha;
ScreenSlot screen_slot[kMenuSlots];
uint8_t screen_part_state[kScreenParts];
uint8_t screen_part_delay[kScreenParts];
uint8_t screen_part_variant[kScreenParts];
uint8_t option_values[kOptionBlocks * 12];
uint8_t extra_option_page;
uint8_t extra_options[kExtraOptionLines];
uint8_t extra_option_defaults[kExtraOptionLines];
uint8_t select_grid[kSelectCols * kSelectRows];
int8_t select_col[2];
int8_t select_row[2];
uint8_t select_phase;
uint8_t select_faces_left;
uint16_t select_decided[2];
uint8_t picture_hold[2];
int8_t picture_slide[2];
uint8_t select_timer;
uint16_t select_timer_tick;

uint8_t flow_hold;
uint8_t screen_flow_flags;
uint8_t bonus_hit_count;
uint8_t bonus_stop_count;
uint32_t score_work[2][4];
uint16_t entry_count[2];

uint8_t item_frame_on;
uint8_t pad_type[2];
uint8_t menu_slides_left;
uint8_t mode_list_mode;
uint8_t mode_list_row;
uint8_t mode_list_values[kModeLists * 7];
uint8_t mode_list_values2[kModeLists * 8];

int16_t picture_shift_x;
uint8_t flow_marks[kFlowMarks];
uint8_t continue_side;
uint8_t side_entered[2];
uint8_t caption_side;
uint8_t item_pick[2];
uint8_t item_decided[2];
uint8_t side_choice[2];
uint8_t choice_settle[2];
uint16_t side_progress[2];
uint8_t face_enable[6][kSelectFaces];
int16_t side_decided[2];
uint8_t choice_busy[2];
uint8_t choice_gather[2];
uint8_t marker_appeared[2];
uint8_t marker_shown[2][3];
uint8_t marker_pos[2][3];
ChoiceAnchor choice_anchor[2];
ObjWork* choice_buttons[2][2];
uint8_t select_scroll_done;
uint8_t select_scroll_busy;

uint8_t D_No[4];
uint16_t battle_frame_counter;
int8_t continue_count[2];
uint8_t continue_start[2];
uint16_t continue_roll;
uint16_t continue_roll_count;

PlatformFloor platform_floor;
uint8_t side_knockback[2];
uint8_t side_guard_level[2];
uint8_t E_No[4];
uint8_t game_on;
uint32_t frame_counter;
int16_t cpu_rank;
uint8_t fight_active;
uint8_t pause_byte;
uint8_t round_suspend;
uint8_t round_over;
uint8_t screen_fx_hold;
uint8_t side_end[2];
uint8_t title_start_flag;
uint8_t select_started;
uint8_t demo_select;
uint8_t screen_wait;
uint8_t bg_draw_mode;
uint8_t versus_start;
uint32_t round_start_score[2];
int8_t kept_placement[2][4];
uint8_t records_index;
uint8_t records_flag;
uint8_t deciding_side;
uint8_t player_side;
int16_t cpu_rank_ceiling;
uint8_t draw_suppress;
uint8_t bg_layer_active[4];
uint16_t full_vitality;
uint8_t bonus_stage_kind;
uint16_t bonus_stage_word;
uint16_t mode_wait;
uint16_t screen_timer;
uint8_t region_offset[2];
uint8_t rule_mode_flags[4];
uint16_t rule_mode_word;
uint8_t screen_pause;
uint8_t wipe_started;
uint8_t wipe_skip[2];
uint8_t side_sa_memory[2];
uint8_t seq_skip;
uint8_t ending_seen;
uint8_t ending_skip_blocked;
uint8_t staff_roll_end;
int16_t staff_roll_speed;
int16_t staff_roll_tick;
int8_t side_chosen[2];
uint8_t side_sa_state[2];
uint8_t lost_matches[2];
uint8_t ending_side;
uint8_t special_match[2];
uint16_t companion_live[2];
uint8_t side_fx_flags[2];
uint8_t round_end_reached;
uint8_t side_stage[2];
uint8_t records_highlight[2];

void routine_set(uint8_t (&no)[4], uint32_t level, uint8_t value) {
    if (level > 3) return;
    no[level] = value;
    for (uint32_t i = level + 1; i < 4; ++i) no[i] = 0;
}
uint8_t side_art[2];
uint8_t side_colour[2];
uint8_t stop_frames_wait;
uint8_t hit_mark_off;
uint8_t battle_fx_hold;
uint8_t throws_on = 1;
uint8_t trade_hit;
uint8_t damage_level = 3;
int16_t screen_shake;

int8_t round_flow_state;
uint8_t bystander_react_bytes[4];
int16_t hud_gauge2_value[2];
uint8_t tally_ctrl;
uint8_t tally_side_mask;
uint32_t tally_values[kTallyValues];
uint8_t tally_number_flag;
