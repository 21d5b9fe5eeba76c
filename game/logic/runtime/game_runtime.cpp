#include "game/logic/runtime/game_runtime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "game/host/game_logic.h"
#include "game/logic/effects/services.h"
#include "game/logic/flow/services.h"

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
#include "game/logic/stage/services.h"
#include "game/logic/state/game_state.h"
#include "os/memory/pages.h"

GameContext* game_context = nullptr;

namespace {

// The screen flip of plane 0 and the planes' start: stage-style coordinates, y up from the
// bottom edge of the 384 x 224 screen.
void planesReset() {
    const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, float(kScreenHeight), 0, 1};
    for (float* m : gs().bg_matrix) std::memcpy(m, flip, sizeof flip);
}

}  // namespace

// A context starts on a large-page boundary, so that large pages can back the whole of it.
// (It stays a heap block, which leak checkers search for the pointers it holds.)
constexpr std::align_val_t kGameContextAlignment{size_t(2) << 20};

// The block comes zeroed from calloc, whose fresh pages the system zero-fills only when they are
// first touched: the state's members are built over those zeros, and the tens of megabytes no
// member gives a value are not written at all. The block's own start is kept just below the
// context.
void* GameContext::operator new(size_t size) {
    const size_t alignment = size_t(kGameContextAlignment);
    void* block = std::calloc(1, size + alignment);
    if (!block) throw std::bad_alloc();
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + alignment - 1) & ~(alignment - 1);
    void* p = reinterpret_cast<void*>(at);
    static_cast<void**>(p)[-1] = block;
    os::adviseLargePages(p, size);
    return p;
}

void GameContext::operator delete(void* p, size_t) {
    if (p) std::free(static_cast<void**>(p)[-1]);
}

// `state` is default-initialised over the zeroed block: the same bytes as value-initialising it.
GameContext::GameContext() : own_host(std::make_unique<GameHostIo>()) {
    host = own_host.get();
    system_task = ::system_task;
    GameContext* previous = game_context_switch(this);
    game_hooks_install();
    game_context_switch(previous);
}

GameContext::~GameContext() {
    if (game_context == this) game_context = nullptr;
}

GameContext* game_context_switch(GameContext* context) {
    GameContext* previous = game_context;
    game_context = context;
    return previous;
}

void game_power_on() {
    GameState& state = game_context->state;
    std::destroy_at(&state);
    // Zero bytes, then the members' initial values: the same bytes as value-initialising it,
    // with the pages of the heaps and tables no member gives a value handed back untouched.
    os::zeroBytes(&state, sizeof state);
    asm volatile("" : : "r"(&state) : "memory");  // the zeros stay: the state is built over them
    ::new (static_cast<void*>(&state)) GameState;
    ppg_stamp_all();
    game_hooks_install();
}

// The state holds plain records only: a byte copy is a whole copy.
static_assert(std::is_trivially_copyable_v<GameState>);

std::unique_ptr<GameState> game_state_save() {
    auto snapshot = std::make_unique_for_overwrite<GameState>();  // every byte copied below
    std::memcpy(static_cast<void*>(snapshot.get()), &gs(), sizeof(GameState));
    return snapshot;
}

void game_state_restore(const GameState& snapshot) {
    std::memcpy(static_cast<void*>(&gs()), &snapshot, sizeof(GameState));
    ppg_stamp_all();
}

GameContextScope::GameContextScope()
    : mContext(std::make_unique<GameContext>()), mPrevious(game_context_switch(mContext.get())) {}

GameContextScope::~GameContextScope() {
    game_context_switch(mPrevious);
}

void game_set_host(GameHostIo* io) {
    game_context->host = io ? io : game_context->own_host.get();
}

GameHostIo& game_host() {
    return *game_context->host;
}

void game_stop(const char* report) {
    if (gs().stop_report) return;
    gs().stop_report = report;
    std::fprintf(stderr, "game logic stopped: %s\n", report);
}

bool game_stopped() {
    return gs().stop_report != nullptr;
}

const char* game_stop_report() {
    return gs().stop_report;
}

void game_stop_clear() {
    gs().stop_report = nullptr;
}

void game_set_system_task(TaskRoutine routine) {
    game_context->system_task = routine;
}

void game_boot() {
    game_stop_clear();
    gs().sound_flags = 0;
    ppg_lists_reset();
    quad_list_reset();
    game_init();
    pal_init();
    ppg_swizzle_init();
    depth_table_init();
}

void game_init() {
    render_items_attach(gs().render_item_store);
    ppg_init(gs().ppg_area, sizeof gs().ppg_area);
    zlib_heap_init(gs().zlib_area, sizeof gs().zlib_area);
    ramcnt_init(gs().ramcnt_area, sizeof gs().ramcnt_area);
    gs().blink_clock = 0;
    gs().region_code = 1;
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
    std::memset(gs().task_slot, 0, sizeof gs().task_slot);
    gs().coin_sound_count = 0;
    coin_setup();
    attract_logo_forget();
    if (game_context->system_task) task_create(0, game_context->system_task);
}

void game_main() {
    if (game_stopped()) return;
    depth_table_reset();
    pad_map();
    pad_distribute();
    gs().battle_frame_flag = 0;
    render_items_reset();
    game_tasks_step();
    quad_list_flush();
    render_items_flush();
    ++gs().blink_clock;
    bg_enable_copy();
    bg_positions_latch();
    bg_positions_zoom();
    music_update();
}

TaskSlot* task_create(uint16_t slot, TaskRoutine routine) {
    if (slot >= kTaskSlots) return nullptr;
    TaskSlot& task = gs().task_slot[slot];
    task = TaskSlot{};
    task.routine = routine;
    task.state = 2;
    return &task;
}

void task_kill(uint16_t slot) {
    if (slot >= kTaskSlots) return;
    TaskSlot& task = gs().task_slot[slot];
    task.state = 0;
    if (task.end_routine) task.end_routine(slot);
}

void task_runner() {
    coin_read();
    if (gs().coin_sound_count > 0) {
        sound_request(106);
        gs().coin_sound_count = 0;
    }
    for (TaskSlot& task : gs().task_slot) {
        if (game_stopped()) return;
        if (task.state == 1) {
            if (task.routine) task.routine(&task);
        } else if (task.state == 2) {
            task.state = 1;
        }
    }
}

void game_tasks_step() {
    gs().screen_scale_x = 1.0f;
    gs().screen_scale_y = 1.0f;
    task_runner();
}

void display_reset() {
    gs().screen_scale_x = 1.0f;
    gs().screen_scale_y = 1.0f;
}
