/*
 * Builds the default settings and records at compile time, runs the start-up sequence, and then
 * drives one game frame at a time. The system task walks its slot's step from 0 to 4, one step per
 * frame, and its last step creates the coin and game tasks and frees its own slot. From then on
 * the game task picks its routine from `G_No[0]` alone and finishes the frame with the list
 * ageing, the file queue and the host's in-game flag. The rank functions depend on order: the
 * ceiling comes from the settings block in use, and the rank comes from the ceiling.
 */
#include "game/logic/flow/game_task.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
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
#include "game/logic/flow/records_default_data.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/flow/sa_gauge_disp.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

namespace {

// Four tables of five rows, each row 20 bytes, so `row / 5` picks the table and `row % 5` the
// place within it. Bytes not written here stay zero from the initialiser.
constexpr std::array<uint8_t, kRecordsBytes> makeDefaultRecords() {
    std::array<uint8_t, kRecordsBytes> t{};
    for (uint32_t row = 0; row < 20; ++row) {
        uint8_t* r = &t[row * 20];
        const uint32_t place = row % 5;
        const records_default::DefaultRow& d = records_default::kDefaultRows[row / 5][place];
        // Initials: three glyph codes of the records font (10-35 the letters).
        for (uint32_t i = 0; i < 3; ++i) r[i] = uint8_t(10 + d.initials[i] - 'A');
        r[4] = d.character;
        const uint32_t score = 100000 - 10000 * place;
        // The score is stored low byte first whatever the host's byte order. Place 1 has 90000
        // (0x15F90), which becomes 0x90, 0x5F, 0x01, 0x00.
        for (uint32_t b = 0; b < 4; ++b) r[8 + b] = uint8_t(score >> (8 * b));
        r[12] = d.grade;
        r[14] = uint8_t(10 - place);
        r[16] = uint8_t(place);
    }
    return t;
}

constexpr std::array<uint8_t, 520> makeDefaultBlock() {
    std::array<uint8_t, 520> b{};
    constexpr uint8_t kButtons[8] = {0, 1, 2, 11, 3, 4, 5, 11};
    // Both sides get the same button layout, one at offset 0 and one at offset 12. The four bytes
    // after each row of eight stay zero.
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

// The extern declarations in the header give these two external linkage, which constexpr alone
// would not, so the header must stay included above them.
constexpr std::array<uint8_t, 520> settings_default_block = makeDefaultBlock();
constexpr std::array<uint8_t, kRecordsBytes> records_default_table = makeDefaultRecords();
const int16_t cpu_rank_ceiling_base[kDifficulties] = {1171, 1081, 991, 946, 901, 856, 811, 0};

const uint8_t rule_record_default[kRuleFlagBytes] = {
    1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 1, 1, 1, 1, 1, 0, 1,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};

uint32_t settings_difficulty() {
    // Operator data: a difficulty past the table reads as the hardest.
    const uint8_t d =
        gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty];
    // The clamp keeps the value usable as an index into `cpu_rank_ceiling_base`: with eight
    // difficulties, a stored 200 reads as 7.
    return d < kDifficulties ? d : kDifficulties - 1;
}

void cpu_rank_ceiling_update() {
    const int16_t value = int16_t(cpu_rank_ceiling_base[settings_difficulty()] + 20);
    // In region 1 the floor decides at every difficulty, because the largest table value gives
    // only 1171 + 20 = 1191. Elsewhere only difficulties 0 and 1 rise above the floor, with 1191
    // and 1101; difficulty 2 gives 1011 and is lifted to 1061.
    const int16_t floor = gs().region_code == 1 ? 1241 : 1061;
    gs().cpu_rank_ceiling = value > floor ? value : floor;
}

// Spreads the rank in equal steps of a fifth of the distance from the start rank to the ceiling,
// with difficulty 2 on the start rank and 7 near the ceiling. For a ceiling of 1241, q is (1241 -
// 481) / 5 = 152, the base is 481 - 304 = 177, and difficulty 7 gives 177 + 7 * 152 = 1241.
// `cpu_rank_ceiling` must be current before the call.
void cpu_rank_from_difficulty() {
    const int32_t q = (int32_t(gs().cpu_rank_ceiling) - kCpuRankStart) / 5;
    int32_t base = kCpuRankStart - 2 * q;
    // A high ceiling would push the lowest ranks below zero. Once the base is clamped, difficulty
    // 2 no longer lands on the start rank: a ceiling of 2000 gives q = 303 and a rank of 606.
    if (base < 0) base = 0;
    gs().cpu_rank = int16_t(base + int32_t(settings_difficulty()) * q);
}

void settings_operator_copy() {
    const uint8_t* words = game_host().settings.cfg_game_words;
    // The block offset of each word, in the order of cfg_game_words.
    static constexpr uint32_t kOffsets[6] = {settings_off::kDifficulty, settings_off::kDamage,
                                             settings_off::kTimeSpeed,  settings_off::kRounds,
                                             settings_off::kRounds + 1, settings_off::kBonusGame};
    for (auto& block : gs().settings_block)
        for (uint32_t k = 0; k < 6; ++k) block[kOffsets[k]] = words[k];
}

void display_setup() {
    char_data_builtin_install();
    pal_load_entry(156, 24);
    pal_load_entry(157, 31);
    pal_load_entry(158, 31);
    pal_load_entry(kOpeningPaletteEntry, 24);
    pal_load_entry(20, 2);
    lang_bank_alloc();
    data_bank_load_for(29344, 15);
    data_bank_load_for(32560, 12);
    display_objects_setup();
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

    gs().full_vitality = 160;
    gs().round_suspend = 0;
    gs().game_on = 0;
    gs().play_type = 0;
    gs().play_mode = 0;
    gs().random_index_64 = gs().random_index_128 = 0;
    gs().side_human[0] = gs().side_human[1] = 0;
    gs().draw_suppress = 0;
    gs().bg_draw_mode = 0;
    std::memset(gs().bg_layer_active, 0, sizeof gs().bg_layer_active);
    std::memset(gs().E_No, 0, sizeof gs().E_No);
    std::memset(gs().G_No, 0, sizeof gs().G_No);
    std::memset(gs().D_No, 0, sizeof gs().D_No);
    gs().demo_flag = gs().demo_select = gs().fight_active = 0;
    gs().bonus_stage_kind = 0;
    gs().bonus_stage_word = 0;
    gs().versus_flag = 0;
    gs().mode_wait = 0;
    gs().screen_wait = 0;
    gs().title_start_flag = 0;
    gs().seq_skip = 0;
    gs().ending_seen = 0;
    // Selects the block that `settings_difficulty` reads when the ceiling is computed at the end
    // of this reset.
    gs().settings_set = 1;

    file_queue_init();

    settings_load_at_reset();
    for (auto& record : gs().rule_record) std::memcpy(record, rule_record_default, kRuleFlagBytes);
    for (uint32_t b = 0; b < kSettingsBlocks; ++b) {
        std::memcpy(&gs().settings_block[b][settings_off::kShared],
                    &gs().settings_block[0][settings_off::kShared], settings_off::kSharedBytes);
        gs().char_available[b][0] = 0;
        for (uint32_t c = 1; c < 20; ++c) gs().char_available[b][c] = 1;
        gs().char_available[b][20] = 1;
        gs().char_available[b][21] = 0;
        gs().char_available[b][22] = 5;
        gs().char_available[b][23] = 2;
        gs().handicap[b][0] = gs().handicap[b][1] = 7;
    }
    // Has to follow the filling of the blocks, since it carries block 1's records and button
    // options into the working copies.
    working_side_records_copy();

    gs().settings_extra[0][9] = gs().settings_extra[1][9] = 0xFF;
    if (gs().region_code == 1) {
        gs().region_offset[0] = gs().region_offset[1] = 0;
    } else {
        gs().region_offset[0] = 1;
        gs().region_offset[1] = 2;
    }
    gs().rule_mode_flags[0] = gs().rule_mode_flags[1] = gs().rule_mode_flags[3] = 0;
    gs().rule_mode_flags[2] = 1;
    gs().rule_mode_word = 0;
    // Needs both the selected block and its loaded difficulty, so it cannot move above the
    // settings load.
    cpu_rank_ceiling_update();
    // Culling stays off through the next step as well; `system_step_display` turns it on again.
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

// Hands over from start-up to the running game. `G_No[0]` becomes 1 here, so the game task's first
// dispatch goes to the attract loop and not to the screen pan.
void tasks_start(TaskSlot* task) {
    task_create(5, game_task);
    task->step = 4;
    task->sub_step = 0;
    routine_set(gs().G_No, 0, 1);
    task_create(1, coin_task);
    // Frees the slot this function is running from, so the system task is not called again and the
    // reset cannot repeat.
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

// Sets the background draw mode before the dispatch, so the mode's own drawing already sees it.
// `mode` is read once, so a change of `G_No[1]` during the dispatch takes effect on the next
// frame.
void game_mode_run() {
    const uint8_t mode = gs().G_No[1];
    if (mode == 2 || mode == 9) gs().bg_draw_mode = 1;
    if (mode == 8) gs().bg_draw_mode = 2;
    game_mode_dispatch(mode);
}

void game_task(TaskSlot*) {
    gs().draw_suppress = 0;
    // Cleared every frame, so a mode that needs another value has to set it again each time it
    // runs.
    gs().bg_draw_mode = 0;
    ++gs().frame_counter;
    gfx_groups_rebuild_lists();
    // The per-player palette frame steps join here with the fighters' palette effects.
    switch (gs().G_No[0]) {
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
    // Reads `G_No[0]` again after the dispatch, so a routine that enters or leaves the game modes
    // is reported to the host in the same frame.
    if (gs().G_No[0] == 2)
        host_game_on(game_host().play);
    else
        host_game_off(game_host().play);
}
