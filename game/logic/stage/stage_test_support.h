// Test support: a battle stage over the generated data, run by a task as the battle frame runs
// it (the background step, then the background draw), with two fighters standing on the floor.
#pragma once

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/bg_routine.h"
#include "game/logic/state/game_state.h"

namespace stage_test {

inline void stageTask(TaskSlot*) {
    bg_main();
    bg_draw();
}

// Clears the flow and fighter state the background reads.
inline void resetInputs() {
    gs().special_stage = 0;
    gs().scene_freeze = 0;
    gs().ko_slow_count = 0;
    gs().flow_side_byte = 1;
    gs().versus_flag = 0;
    std::memset(gs().side_entry_status, 0, sizeof gs().side_entry_status);
    gs().intro_progress = 0;
    std::memset(gs().intro_signal, 0, sizeof gs().intro_signal);
    std::memset(gs().intro_mirror, 0, sizeof gs().intro_mirror);
    std::memset(gs().G_No, 0, sizeof gs().G_No);
    gs().bg_stage_variant = 0;
    gs().bg_shared_camera = 0;
    gs().bg_quake_x = gs().bg_quake_y = 0;
    gs().camera_flags = gs().camera_flags_prev = 0;
    gs().camera_target_x = gs().camera_target_y = 0;
    gs().camera_zoom_amount = 0;
    for (uint32_t s = 0; s < 2; ++s) {
        PlayerWork& p = gs().player_work[s];
        static_cast<ObjFields&>(p) = ObjFields{};
        p.camera = 0;
        p.focus_self = 1;
        p.focus_opp = 0;
        p.edge_lock = 0;
        p.char_id = int16_t(s ? 2 : 1);
        p.number = int16_t(s);
        p.human = 1;
        p.x = int32_t(uint32_t(s ? 600 : 424) << 16);
        p.y = 0;
        p.focus_x = int16_t(s ? 600 : 424);
        p.focus_y = 0;
    }
}

// Places both fighters (pixels) and their focus.
inline void placePlayers(int32_t x1, int32_t x2, int32_t y1 = 0, int32_t y2 = 0) {
    const int32_t xs[2] = {x1, x2}, ys[2] = {y1, y2};
    for (uint32_t s = 0; s < 2; ++s) {
        gs().player_work[s].x = int32_t(uint32_t(xs[s]) << 16);
        gs().player_work[s].y = int32_t(uint32_t(ys[s]) << 16);
        gs().player_work[s].focus_x = int16_t(xs[s]);
        gs().player_work[s].focus_y = int16_t(ys[s]);
    }
}

// The runtime (`Base`: a runtime test fixture) booted with the background task in slot 0 and
// the stage's packs loaded.
template <class Base>
class StageTestOf : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        resetInputs();
    }
    void startStage(uint32_t stage, TaskRoutine task = stageTask) {
        this->boot(task);
        effect_pool_init();
        resetInputs();
        gs().bg_stage = uint8_t(stage);
        ASSERT_TRUE(bg_stage_files_load(stage));
        bg_layers_release();
        bg_state_clear();
    }
    // n frames of the game: the task steps the background and draws it.
    void frames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            bg_camera_track_players();
            this->frame();
        }
    }
    int16_t px(int32_t v) const { return int16_t(v >> 16); }
};

using StageTest = StageTestOf<runtime_test::RuntimeTest>;

}  // namespace stage_test
