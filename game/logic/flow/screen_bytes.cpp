#include "game/logic/flow/screen_bytes.h"

#include <cstring>

#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/stage/bg_layer.h"

uint8_t round_message_req;
uint8_t round_message_kind;
uint8_t message_done[4];
uint8_t stage_no;
uint8_t win_mark_kind[2][kWinMarks];
uint8_t win_mark_pending[2][kWinMarks];
uint8_t win_mark_shown[2][kWinMarks];
uint8_t select_timer_state;
uint8_t select_time_up;
uint8_t select_pause;
uint8_t round_banner_on;
uint8_t banner_flag;
int16_t screen_slot_goal_x[kScreenSlots];
int16_t screen_slot_goal_dx[kScreenSlots];
int32_t slot_slide_speed;
int32_t slot_slide_accel;
int32_t slot_slide_speed_y;
int32_t slot_slide_accel_y;
int32_t slot_slide_step_x;
int32_t slot_slide_step_y;
uint8_t sound_mute;
uint8_t slide_skippable;
int16_t wipe_hold;
uint8_t logo_go;
uint8_t attack_held;
uint8_t plate_shown[2];
uint8_t picture_shown[2][3];
uint8_t picture_side_b;
uint8_t picture_side_c;
uint8_t round_layout_flag;
uint16_t caption_text;
CaptionAnchor caption_anchor[kCaptionAnchors];
RankingEntry ranking_table[kRankingEntries];
uint16_t play_record_word[2];

uint16_t side_record_word(int16_t side) {
    return play_record_word[side & 1];
}

int32_t attack_button_new() {
    constexpr uint16_t kAttackButtons = 0x770;
    const uint16_t now[2] = {p1sw, p2sw}, before[2] = {p1sw_prev, p2sw_prev};
    for (uint32_t side = 0; side < 2; ++side)
        if (player_work[side].human && (now[side] & ~before[side] & kAttackButtons)) return 1;
    return 0;
}

void round_message_request(uint8_t kind) {
    round_message_req = 1;
    round_message_kind = kind;
}

void continue_box_open() {
    screen_part_state[56] = 7;
    screen_part_delay[56] = 1;
}

void screen_slot_set_pos(int16_t n, int32_t x, int32_t y) {
    if (n < 0 || n >= int16_t(kScreenSlots)) return;
    ScreenSlot& s = screen_slot[n];
    s.placed_x = s.pos_x = x << 16;
    s.placed_y = s.pos_y = y << 16;
    s.layer_x = int16_t(x);
    s.layer_y = int16_t(y);
    s.on = 1;
}

int32_t button_speedup(int32_t factor) {
    constexpr uint16_t kAttackButtons = 0x770;
    if (!game_on) return 1;  // the attract screens keep their pace
    const uint16_t words[2] = {p1sw, p2sw};
    for (uint32_t side = 0; side < 2; ++side)
        if (player_work[side].human && (words[side] & kAttackButtons)) return factor;
    return 1;
}

uint8_t select_choice(int16_t side) {
    const int32_t s = side & 1, col = select_col[s], row = select_row[s];
    if (col < 0 || col >= int32_t(kSelectCols) || row < 0 || row >= int32_t(kSelectRows)) return select_grid[0];
    return select_grid[row * kSelectCols + col];
}

void match_stage_store(uint8_t stage) {
    stage_no = bg_stage = stage;
    bg_stage_variant = 0;
}

void screen_bytes_reset() {
    round_message_req = round_message_kind = 0;
    std::memset(message_done, 0, sizeof message_done);
    std::memset(flow_marks, 0, sizeof flow_marks);
    battle_kind = 0;
    stage_no = 0;
    std::memset(screen_part_state, 0, sizeof screen_part_state);
    std::memset(screen_part_delay, 0, sizeof screen_part_delay);
    std::memset(screen_part_variant, 0, sizeof screen_part_variant);
    std::memset(menu_close, 0, sizeof menu_close);
    std::memset(screen_slot, 0, sizeof screen_slot);
    std::memset(win_mark_kind, 0, sizeof win_mark_kind);
    std::memset(win_mark_pending, 0, sizeof win_mark_pending);
    std::memset(win_mark_shown, 0, sizeof win_mark_shown);
    select_timer = select_timer_state = select_time_up = 0;
    select_timer_tick = 0;
    flow_hold = select_pause = round_banner_on = banner_flag = 0;
    std::memset(screen_slot_goal_x, 0, sizeof screen_slot_goal_x);
    std::memset(screen_slot_goal_dx, 0, sizeof screen_slot_goal_dx);
    slot_slide_speed = slot_slide_accel = 0;
    slot_slide_speed_y = slot_slide_accel_y = slot_slide_step_x = slot_slide_step_y = 0;
    screen_flow_flags = sound_mute = slide_skippable = logo_go = 0;
    wipe_hold = 0;
    std::memset(select_grid, 0, sizeof select_grid);
    std::memset(select_col, 0, sizeof select_col);
    std::memset(select_row, 0, sizeof select_row);
    std::memset(select_decided, 0, sizeof select_decided);
    std::memset(picture_hold, 0, sizeof picture_hold);
    std::memset(picture_slide, 0, sizeof picture_slide);
    attack_held = 0;
    std::memset(plate_shown, 0, sizeof plate_shown);
    std::memset(picture_shown, 0, sizeof picture_shown);
    picture_side_b = picture_side_c = round_layout_flag = 0;
    caption_text = 0;
    std::memset(caption_anchor, 0, sizeof caption_anchor);
    std::memset(ranking_table, 0, sizeof ranking_table);
    std::memset(play_record_word, 0, sizeof play_record_word);
}
