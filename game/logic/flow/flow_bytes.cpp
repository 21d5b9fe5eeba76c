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
uint8_t select_timer;
uint16_t select_timer_tick;

uint8_t flow_hold;
uint8_t screen_flow_flags;
uint8_t bonus_hit_count;
uint8_t bonus_stop_count;
uint16_t opening_scene;
uint16_t opening_count;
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

uint8_t throws_on = 1;
uint8_t trade_hit;
uint8_t damage_level = 3;
int16_t screen_shake;
uint8_t stop_frames_wait;
