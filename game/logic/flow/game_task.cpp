#include "game/logic/flow/game_task.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/fighters/random_stream.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/fighters/win_poses.h"
#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/between_match.h"
#include "game/logic/flow/bonus_score.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/hud_gauges.h"
#include "game/logic/flow/name_entry.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/flow/sa_gauge_disp.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/bg_routine.h"

namespace {

constexpr std::array<uint8_t, kRecordsBytes> makeDefaultRecords() {
    std::array<uint8_t, kRecordsBytes> t{};
    for (uint32_t row = 0; row < 20; ++row) {
        uint8_t* r = &t[row * 20];
        const uint32_t place = row % 5;
        // Initials: three glyph codes of the records font (10-35 the letters; "AAA".."EEE").
        r[0] = r[1] = r[2] = uint8_t(10 + place);
        const uint32_t score = 100000 - 10000 * place;
        for (uint32_t b = 0; b < 4; ++b) r[8 + b] = uint8_t(score >> (8 * b));
        r[14] = uint8_t(10 - place);
        r[16] = uint8_t(place);
    }
    return t;
}

constexpr std::array<uint8_t, 520> makeDefaultBlock() {
    std::array<uint8_t, 520> b{};
    constexpr uint8_t kButtons[8] = {0, 1, 2, 11, 3, 4, 5, 11};
    for (uint32_t k = 0; k < 8; ++k) b[k] = b[12 + k] = kButtons[k];
    b[24] = 2;
    b[25] = 99;
    b[26] = b[27] = b[28] = b[29] = 1;
    b[35] = b[38] = 1;
    b[41] = b[42] = 15;
    b[84] = 1;
    b[85] = b[86] = 3;
    b[89] = 1;
    b[94] = b[95] = 2;
    b[96] = b[97] = 8;
    b[98] = 2;
    for (uint32_t k = 100; k <= 103; ++k) b[k] = 2;
    for (uint32_t k = 108; k <= 113; ++k) b[k] = 1;
    const std::array<uint8_t, kRecordsBytes> records = makeDefaultRecords();
    for (uint32_t k = 0; k < kRecordsBytes; ++k) b[kRecordsOffset + k] = records[k];
    return b;
}

}  // namespace

constexpr std::array<uint8_t, 520> settings_default_block = makeDefaultBlock();
constexpr std::array<uint8_t, kRecordsBytes> records_default_table = makeDefaultRecords();
const int16_t cpu_rank_ceiling_base[kDifficulties] = {1171, 1081, 991, 946, 901, 856, 811, 0};

const uint8_t rule_record_default[kRuleFlagBytes] = {
    1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 1, 1, 1, 1, 1, 0, 1,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
uint8_t rule_record[kSettingsBlocks][kRuleFlagBytes];
uint8_t char_available[kSettingsBlocks][kCharAvailable];
uint8_t handicap[kSettingsBlocks][2];
uint8_t settings_extra[2][kSettingsBlockBytes];

uint32_t settings_difficulty() {
    // Operator data: a difficulty past the table reads as the hardest.
    const uint8_t d = settings_block[settings_set % kSettingsBlocks][settings_off::kDifficulty];
    return d < kDifficulties ? d : kDifficulties - 1;
}

void cpu_rank_ceiling_update() {
    const int16_t value = int16_t(cpu_rank_ceiling_base[settings_difficulty()] + 20);
    const int16_t floor = region_code == 1 ? 1241 : 1061;
    cpu_rank_ceiling = value > floor ? value : floor;
}

void cpu_rank_from_difficulty() {
    const int32_t q = (int32_t(cpu_rank_ceiling) - kCpuRankStart) / 5;
    int32_t base = kCpuRankStart - 2 * q;
    if (base < 0) base = 0;
    cpu_rank = int16_t(base + int32_t(settings_difficulty()) * q);
}

void settings_operator_copy() {
    const uint8_t* words = game_host().settings.cfg_game_words;
    // The block offset of each word, in the order of cfg_game_words.
    static constexpr uint32_t kOffsets[6] = {settings_off::kDifficulty, settings_off::kDamage,
                                             settings_off::kTimeSpeed,  settings_off::kRounds,
                                             settings_off::kRounds + 1, settings_off::kBonusGame};
    for (auto& block : settings_block)
        for (uint32_t k = 0; k < 6; ++k) block[kOffsets[k]] = words[k];
}

void display_setup() {
    char_data_builtin_install();
    pal_load_entry(156, 24);
    pal_load_entry(157, 31);
    pal_load_entry(158, 31);
    pal_load_entry(20, 2);
    lang_bank_alloc();
    data_bank_load_for(29344, 15);
    data_bank_load_for(32560, 12);
    display_objects_setup();
}

namespace {

template <typename... T>
void gtPowerOnZero(T&... bytes) {
    (std::memset(&bytes, 0, sizeof bytes), ...);
}

}  // namespace

void work_state_power_on() {
    random_counters_reset();
    gtPowerOnZero(cpu_random_index_128, cpu_random_index_64, cpu_random_index_32,
                  cpu_random_index_16, play_mode);
    // Routine bytes, the sides' entries and settings (the reset sets most of them again).
    gtPowerOnZero(G_No, E_No, D_No, game_on, versus_flag, demo_flag, pause_byte, round_suspend,
                  side_human, side_entry_status, side_end, entry_state, continue_count);
    gtPowerOnZero(settings_block, settings_set, working_records, stage_no, score_work, win_streak);
    // The fighters' and sides' records and the attack instances' serial.
    gtPowerOnZero(player_work, stun_work, sa_gauge_work, side_rec, bonus_rec, cmd_work,
                  move_class_counts, score_total, side_refill_delay, attack_serial);
    // The play's bytes: select, rounds, match, results and scores, grades, name entry.
    gtPowerOnZero(side_char, cpu_rank, player_side, side_progress, kept_placement, select_side,
                  select_row, select_col, select_timer, select_main_step, select_opening_step);
    gtPowerOnZero(round_flow_no, pl_phase, ko_happened, play_stop, round_winner, bg_stage);
    gtPowerOnZero(round_over, round_count, round_wins, round_loser, round_result,
                  round_message_kind, battle_frame_no, battle_fx_end, after_bonus, perfect_count,
                  straight_wins, match_start_score, match_final_score, tally_shown, msg_current);
    gtPowerOnZero(score_shown, wins_shown, win_screen_seen, ending_side, entry_frames,
                  quote_history, lamp_blink_on, lamp_blink_index, lamp_blink_colour,
                  lamp_blink_count, grade_stats, grade_result, grade_level);
    gtPowerOnZero(name_entry_work, name_entry_name, name_entry_begun, name_entry_limit,
                  name_entry_end_frames, name_entry_result, name_blink, name_flash);
    // The select's choices and cursors, the sides' entries and orders of opponents, the match's
    // rule words and the HUD's displays: a play writes them, the next game chooses again.
    gtPowerOnZero(side_art, char_colour, side_colour, side_chosen, side_decided, side_sa_memory,
                  side_sa_state, side_stage, side_saved_rank, side_placement, side_hud_handicap,
                  face_enable, marker_appeared, marker_pos, marker_shown, choice_anchor, item_pick);
    gtPowerOnZero(select_grid, select_decided, select_timer_tick, select_scroll_done,
                  select_appear_step, select_current_side, select_done, select_human_mask,
                  select_scroll_speed, select_scroll_target, select_slide_armed, select_slide_kind,
                  select_slide_step, select_stage, flow_side_byte, presentation_byte);
    gtPowerOnZero(continue_used, entry_side, home_side, cpu_side, join_result, opponent_list,
                  opponent_order, opponent_candidates, grade_history);
    std::fill(std::begin(side_order_char), std::end(side_order_char), int8_t(-1));
    gtPowerOnZero(rule_flags_a, rule_flags_b, rule_words, rule_fixed, side_rules_a, side_rules_b,
                  side_vital_mode, cmd_slot, parry_threshold);
    gtPowerOnZero(sa_gauge_disp, sa_emblem_count, vital_disp, stun_disp, timer_count, timer_digits,
                  timer_reload, round_timer_copy);
    name_entry_current = nullptr;
    round_timer = 99;
    round_message = 255;
    battle_level = 3;
    quote_last = -1;
    // The screens' slots and parts (the menu pieces start from their slot's position), and the
    // dimming a match decided by judgement leaves on.
    gtPowerOnZero(screen_slot, screen_slot_goal_x, screen_part_state, screen_part_delay,
                  screen_part_variant, picture_shift_x, screen_dim);
    // What a played match's rounds leave: the knock-out and round-end bytes, the bonus messages,
    // the result screen, the win pose, the intro's facing and the stage's planes and camera.
    gtPowerOnZero(ko_slow_started, round_decided, round_human, time_bonus, bonus_first_attack,
                  bonus_next_slot, bonus_note_taken, bonus_slots, result_step, result_timer,
                  win_pose_mode, intro_mirror, bg_enable, bg_enable_shown, camera_hold, stage_flow_hold);
    timer_attr = kTimerAttr;
    // The background's animated tiles and their random draws.
    tile_anim_power_on();
}

void game_reset(TaskSlot* task) {
    task->step = 1;
    gfx_groups_init();
    display_setup();
    bg_state_clear();
    bg_layers_reset();
    bg_layers_link();
    text_state_init();
    sys_graphics_load();
    effect_pool_init();
    char_select_reset();
    between_match_reset();

    full_vitality = 160;
    round_suspend = 0;
    game_on = 0;
    play_type = 0;
    play_mode = 0;
    random_index_64 = random_index_128 = 0;
    side_human[0] = side_human[1] = 0;
    draw_suppress = 0;
    bg_draw_mode = 0;
    std::memset(bg_layer_active, 0, sizeof bg_layer_active);
    std::memset(E_No, 0, sizeof E_No);
    std::memset(G_No, 0, sizeof G_No);
    std::memset(D_No, 0, sizeof D_No);
    demo_flag = demo_select = fight_active = 0;
    bonus_stage_kind = 0;
    bonus_stage_word = 0;
    versus_flag = 0;
    mode_wait = 0;
    screen_wait = 0;
    title_start_flag = 0;
    seq_skip = 0;
    ending_seen = 0;
    settings_set = 1;

    file_queue_init();

    settings_load_at_reset();
    for (auto& record : rule_record) std::memcpy(record, rule_record_default, kRuleFlagBytes);
    for (uint32_t b = 0; b < kSettingsBlocks; ++b) {
        std::memcpy(&settings_block[b][settings_off::kShared],
                    &settings_block[0][settings_off::kShared], settings_off::kSharedBytes);
        char_available[b][0] = 0;
        for (uint32_t c = 1; c < 20; ++c) char_available[b][c] = 1;
        char_available[b][20] = 1;
        char_available[b][21] = 0;
        char_available[b][22] = 5;
        char_available[b][23] = 2;
        handicap[b][0] = handicap[b][1] = 7;
    }
    working_side_records_copy();

    settings_extra[0][9] = settings_extra[1][9] = 0xFF;
    if (region_code == 1) {
        region_offset[0] = region_offset[1] = 0;
    } else {
        region_offset[0] = 1;
        region_offset[1] = 2;
    }
    rule_mode_flags[0] = rule_mode_flags[1] = rule_mode_flags[3] = 0;
    rule_mode_flags[2] = 1;
    rule_mode_word = 0;
    cpu_rank_ceiling_update();
    sprite_culling_off(game_host().draw);
}

void system_step_prepare(TaskSlot* task) {
    task->step = 2;
    task->sub_step = 0;
}

void system_step_display(TaskSlot* task) {
    task->step = 3;
    display_reset();
    sprite_culling_on(game_host().draw);
}

void tasks_start(TaskSlot* task) {
    task_create(5, game_task);
    task->step = 4;
    task->sub_step = 0;
    routine_set(G_No, 0, 1);
    task_create(1, coin_task);
    task_kill(0);
}

void system_task(TaskSlot* task) {
    switch (task->step) {
        case 0:
            game_reset(task);
            break;
        case 1:
            system_step_prepare(task);
            break;
        case 2:
            system_step_display(task);
            break;
        case 3:
            tasks_start(task);
            break;
        default:
            break;
    }
}

void screen_pan_run() {
    effect_layers_screen();
    bg_draw();
    bg_layer_apply_quake(0);
    bg_plane_update(0);
    bg_layer_matrix(0);
}

void game_mode_run() {
    const uint8_t mode = G_No[1];
    if (mode == 2 || mode == 9) bg_draw_mode = 1;
    if (mode == 8) bg_draw_mode = 2;
    game_mode_dispatch(mode);
}

void game_task(TaskSlot*) {
    draw_suppress = 0;
    bg_draw_mode = 0;
    ++frame_counter;
    gfx_groups_rebuild_lists();
    // The per-player palette frame steps join here with the fighters' palette effects.
    switch (G_No[0]) {
        case 0:
            screen_pan_run();
            break;
        case 1:
            attract_run();
            break;
        case 2:
            game_mode_run();
            break;
        default:
            break;
    }
    gfx_groups_age();
    file_queue_step();
    if (G_No[0] == 2)
        host_game_on(game_host().play);
    else
        host_game_off(game_host().play);
}
