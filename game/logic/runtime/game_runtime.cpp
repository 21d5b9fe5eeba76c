#include "game/logic/runtime/game_runtime.h"

#include <cstdio>
#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/attract.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_plane.h"

TaskSlot task_slot[kTaskSlots];
uint32_t blink_clock;
float screen_scale_x = 1.0f;
float screen_scale_y = 1.0f;
uint8_t region_code;
int32_t coin_sound_count;

namespace {

GameHostIo* gHost = nullptr;
const char* gStopReport = nullptr;
TaskRoutine gSystemTask = system_task;

alignas(64) uint8_t gPpgArea[kPpgHeapBytes];
alignas(64) uint8_t gZlibArea[kZlibHeapBytes];
alignas(64) uint8_t gRamcntArea[13u << 20];
RenderItem gRenderItems[kRenderItemMax];

void noHost() {
    static GameHostIo fallback;
    gHost = &fallback;
}

// The screen flip of plane 0 and the planes' start: stage-style coordinates, y up from the
// bottom edge of the 384 x 224 screen.
void planesReset() {
    const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, float(kScreenHeight), 0, 1};
    for (float* m : bg_matrix) std::memcpy(m, flip, sizeof flip);
}

}  // namespace

void game_set_host(GameHostIo* io) {
    gHost = io;
}

GameHostIo& game_host() {
    if (!gHost) noHost();
    return *gHost;
}

void game_stop(const char* report) {
    if (gStopReport) return;
    gStopReport = report;
    std::fprintf(stderr, "game logic stopped: %s\n", report);
}

bool game_stopped() {
    return gStopReport != nullptr;
}

const char* game_stop_report() {
    return gStopReport;
}

void game_stop_clear() {
    gStopReport = nullptr;
}

void game_set_system_task(TaskRoutine routine) {
    gSystemTask = routine;
}

void game_boot() {
    game_stop_clear();
    sound_flags = 0;
    ppg_lists_reset();
    quad_list_reset();
    game_init();
    pal_init();
    ppg_swizzle_init();
    depth_table_init();
}

void game_init() {
    render_items_attach(gRenderItems);
    ppg_init(gPpgArea, sizeof gPpgArea);
    zlib_heap_init(gZlibArea, sizeof gZlibArea);
    ramcnt_init(gRamcntArea, sizeof gRamcntArea);
    blink_clock = 0;
    region_code = 1;
    display_reset();
    sound_state_reset();
    sound_state_clear();
    file_queue_init();
    pad_settings_defaults();
    gfx_groups_init();
    data_banks_reset();
    display_objects_setup();
    text_state_init();
    fade_state_init();
    effect_kinds_install();
    effect_pool_init();
    planesReset();
    std::memset(task_slot, 0, sizeof task_slot);
    coin_sound_count = 0;
    coin_setup();
    attract_logo_forget();
    if (gSystemTask) task_create(0, gSystemTask);
}

void game_main() {
    if (game_stopped()) return;
    depth_table_reset();
    pad_map();
    pad_distribute();
    battle_frame_flag = 0;
    render_items_reset();
    game_tasks_step();
    quad_list_flush();
    render_items_flush();
    ++blink_clock;
    bg_enable_copy();
    bg_positions_latch();
    bg_positions_zoom();
    music_update();
}

TaskSlot* task_create(uint16_t slot, TaskRoutine routine) {
    if (slot >= kTaskSlots) return nullptr;
    TaskSlot& task = task_slot[slot];
    task = TaskSlot{};
    task.routine = routine;
    task.state = 2;
    return &task;
}

void task_kill(uint16_t slot) {
    if (slot >= kTaskSlots) return;
    TaskSlot& task = task_slot[slot];
    task.state = 0;
    if (task.end_routine) task.end_routine(slot);
}

void task_runner() {
    coin_read();
    if (coin_sound_count > 0) {
        sound_request(106);
        coin_sound_count = 0;
    }
    for (TaskSlot& task : task_slot) {
        if (game_stopped()) return;
        if (task.state == 1) {
            if (task.routine) task.routine(&task);
        } else if (task.state == 2) {
            task.state = 1;
        }
    }
}

void game_tasks_step() {
    screen_scale_x = 1.0f;
    screen_scale_y = 1.0f;
    task_runner();
}

void display_reset() {
    screen_scale_x = 1.0f;
    screen_scale_y = 1.0f;
}
