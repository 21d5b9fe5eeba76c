/*
 * Small accessors through which the game flow and the screen effects exchange requests and
 * positions, all by way of the shared state that gs() returns. Writers leave a value there and
 * return at once; nothing here waits for or calls the reader. The button and selection readers
 * change nothing, so they can be called repeatedly within a frame with the same result.
 * screen_bytes_reset zeroes the shared fields, so it must run before new requests, placements or
 * grid contents are stored.
 */
#include "game/logic/flow/screen_bytes.h"

#include <cstring>

#include "game/logic/state/game_state.h"

// The rank word of the side's statistics record of the current match kind: the rank of its last
// match (the win screen's grade stamps).
uint16_t side_record_word(int16_t side) {
    // Any nonzero versus_flag picks row 1, and the mask keeps the side in range: side 3 reads side
    // 1.
    return uint16_t(gs().grade_stats[gs().versus_flag ? 1 : 0][side & 1].count[kGradeRankIndex]);
}

int32_t attack_button_new() {
    constexpr uint16_t kAttackButtons = 0x770;
    const uint16_t now[2] = {gs().p1sw, gs().p2sw}, before[2] = {gs().p1sw_prev, gs().p2sw_prev};
    // Only bits that are down now and were up before count: 0x010 before and 0x030 now leaves
    // 0x020, a new press, while 0x010 in both leaves 0.
    for (uint32_t side = 0; side < 2; ++side)
        if (gs().player_work[side].human && (now[side] & ~before[side] & kAttackButtons)) return 1;
    return 0;
}

void round_message_request(uint8_t kind) {
    // Kind 0 is a real message, so this flag, not the kind, marks a request; a second request
    // overwrites the first.
    gs().round_message_req = 1;
    gs().round_message_kind = kind;
}

void continue_box_open() {
    gs().screen_part_state[56] = 7;
    gs().screen_part_delay[56] = 1;
}

void screen_slot_set_pos(int16_t n, int32_t x, int32_t y) {
    if (n < 0 || n >= int16_t(kScreenSlots)) return;
    ScreenSlot& s = gs().screen_slot[n];
    // Positions are 16.16 fixed point while the layer words hold whole pixels: x = 3 stores
    // 0x30000 and 3.
    s.placed_x = s.pos_x = x << 16;
    s.placed_y = s.pos_y = y << 16;
    s.layer_x = int16_t(x);
    s.layer_y = int16_t(y);
    s.on = 1;
}

int32_t button_speedup(int32_t factor) {
    constexpr uint16_t kAttackButtons = 0x770;
    if (!gs().game_on) return 1;  // the attract screens keep their pace
    // Unlike attack_button_new, this ignores the previous words, so a held button returns the
    // factor on each call.
    const uint16_t words[2] = {gs().p1sw, gs().p2sw};
    for (uint32_t side = 0; side < 2; ++side)
        if (gs().player_work[side].human && (words[side] & kAttackButtons)) return factor;
    return 1;
}

uint8_t select_choice(int16_t side) {
    const int32_t s = side & 1, col = gs().select_col[s], row = gs().select_row[s];
    if (col < 0 || col >= int32_t(kSelectCols) || row < 0 || row >= int32_t(kSelectRows))
        return gs().select_grid[0];
    // Cells are stored row by row: row 2, column 1 is cell 2 * kSelectCols + 1.
    return gs().select_grid[row * kSelectCols + col];
}

void match_stage_store(uint8_t stage) {
    gs().stage_no = gs().bg_stage = stage;
    // Clearing the variant keeps one chosen for an earlier stage from carrying over.
    gs().bg_stage_variant = 0;
}

void screen_bytes_reset() {
    gs().round_message_req = gs().round_message_kind = 0;
    // sizeof covers the whole table only while the member is an array; for a pointer it would give
    // just the pointer's size.
    std::memset(gs().message_done, 0, sizeof gs().message_done);
    std::memset(gs().flow_marks, 0, sizeof gs().flow_marks);
    gs().battle_kind = 0;
    gs().stage_no = 0;
    std::memset(gs().screen_part_state, 0, sizeof gs().screen_part_state);
    std::memset(gs().screen_part_delay, 0, sizeof gs().screen_part_delay);
    std::memset(gs().screen_part_variant, 0, sizeof gs().screen_part_variant);
    std::memset(gs().menu_close, 0, sizeof gs().menu_close);
    // Zeroing also clears each slot's on mark, so a slot stays out of use until it is placed
    // again.
    std::memset(gs().screen_slot, 0, sizeof gs().screen_slot);
    std::memset(gs().win_mark_kind, 0, sizeof gs().win_mark_kind);
    std::memset(gs().win_mark_pending, 0, sizeof gs().win_mark_pending);
    std::memset(gs().win_mark_shown, 0, sizeof gs().win_mark_shown);
    gs().select_timer = gs().select_timer_state = gs().select_force = 0;
    gs().select_timer_tick = 0;
    gs().flow_hold = gs().select_pause = gs().round_banner_on = gs().banner_flag = 0;
    std::memset(gs().screen_slot_goal_x, 0, sizeof gs().screen_slot_goal_x);
    std::memset(gs().screen_slot_goal_dx, 0, sizeof gs().screen_slot_goal_dx);
    gs().slot_slide_speed = gs().slot_slide_accel = 0;
    gs().slot_slide_speed_y = gs().slot_slide_accel_y = gs().slot_slide_step_x =
        gs().slot_slide_step_y = 0;
    gs().screen_flow_flags = gs().sound_mute = gs().slide_skippable = gs().logo_go = 0;
    gs().wipe_hold = 0;
    std::memset(gs().select_grid, 0, sizeof gs().select_grid);
    std::memset(gs().select_col, 0, sizeof gs().select_col);
    std::memset(gs().select_row, 0, sizeof gs().select_row);
    std::memset(gs().select_decided, 0, sizeof gs().select_decided);
    std::memset(gs().picture_hold, 0, sizeof gs().picture_hold);
    std::memset(gs().picture_slide, 0, sizeof gs().picture_slide);
    gs().attack_held = 0;
    std::memset(gs().plate_shown, 0, sizeof gs().plate_shown);
    std::memset(gs().picture_shown, 0, sizeof gs().picture_shown);
    gs().picture_side_b = gs().picture_side_c = gs().round_layout_flag = 0;
    gs().caption_text = 0;
    std::memset(gs().caption_anchor, 0, sizeof gs().caption_anchor);
    std::memset(gs().ranking_table, 0, sizeof gs().ranking_table);
}
