// Test support for the screen effects: the runtime booted with a task that runs effect layer 4
// each frame, effects spawned by number with the flow's arguments, and per frame the draw
// commands, sounds and the flow bytes that the effects write.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"

namespace screen_fx_test {

// What one frame left behind.
struct FrameCapture {
    uint32_t draw_cmds = 0;
    uint32_t sounds = 0;
    uint8_t play_stop = 0;
    uint8_t round_message_req = 0;
    uint8_t message_done[4] = {};
    uint8_t select_timer = 0;
    uint8_t select_time_up = 0;
    uint8_t round_banner_on = 0;
    uint8_t screen_part_state[kScreenParts] = {};
    uint8_t screen_part_delay[kScreenParts] = {};
    uint8_t win_mark_shown[2][kWinMarks] = {};
};

// Runs effect layer 4 (and the layers given by `extra_layers`) as the screens do.
inline uint32_t extra_layers = 0;
// Called each frame after the input pass, before the layers run (tests set pad words there).
inline void (*before_layers)() = nullptr;

inline void screenLayerTask(TaskSlot* task) {
    gfx_groups_rebuild_lists();
    render_items_reset();
    if (before_layers) before_layers();
    for (int16_t layer = 0; layer < kEffectLayers; ++layer)
        if (layer == 4 || (extra_layers >> layer & 1)) effect_layer_run(layer);
    render_items_flush();
    gfx_groups_age();
    ++task->timer;
    file_queue_step();
}

inline void resetFlowBytes() {
    screen_bytes_reset();
    play_stop = 0;
    ko_slow_skip = 0;
    settings_set = 0;
}

class ScreenEffectTest : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        extra_layers = 0;
        before_layers = nullptr;
        boot(screenLayerTask);
        frame();  // the boot frame, before the task's first run
        sys_graphics_load();
        effect_pool_init();
        resetFlowBytes();
    }
    void TearDown() override {
        before_layers = nullptr;
        resetFlowBytes();
        RuntimeTest::TearDown();
    }
    // One frame: layer 4 runs inside game_main; the frame's output captured.
    FrameCapture step() {
        frame();
        FrameCapture c;
        c.draw_cmds = io().draw.draw_cmd_count;
        for (const SoundReq& r : io().sound.sound_req) {
            if (!r.kind) break;
            ++c.sounds;
        }
        c.play_stop = play_stop;
        c.round_message_req = round_message_req;
        std::memcpy(c.message_done, message_done, sizeof c.message_done);
        c.select_timer = select_timer;
        c.select_time_up = select_time_up;
        c.round_banner_on = round_banner_on;
        std::memcpy(c.screen_part_state, screen_part_state, sizeof c.screen_part_state);
        std::memcpy(c.screen_part_delay, screen_part_delay, sizeof c.screen_part_delay);
        std::memcpy(c.win_mark_shown, win_mark_shown, sizeof c.win_mark_shown);
        return c;
    }
    std::vector<FrameCapture> run(uint32_t frames) {
        std::vector<FrameCapture> out;
        for (uint32_t i = 0; i < frames; ++i) out.push_back(step());
        return out;
    }
    // Records of effect `number` in `layer`, oldest first.
    static std::vector<ObjWork*> records(int16_t number, int16_t layer = 4) {
        std::vector<ObjWork*> out;
        for (int16_t at = effect_layer_head[layer]; at >= 0; at = effect_pool[at].next_no)
            if (effect_pool[at].number == number) out.push_back(&effect_pool[at]);
        return out;
    }
    static void fillPool() {
        while (effect_alloc(0) >= 0) {
        }
    }
};

}  // namespace screen_fx_test
