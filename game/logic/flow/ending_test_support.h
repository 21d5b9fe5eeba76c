// Test support for the endings and the staff roll: a system task that runs the ending mode's
// frame (the background drawn in the ending's matrix mode, one ending frame, effect layer 4),
// with the attack buttons of side 0 pressed on chosen frames, recording per frame the ending's
// step and scene.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/ending.h"
#include "game/logic/flow/ending_frame_support.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/staff_roll.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace ending_test {

struct EndingRecord {
    uint32_t ending = 0;
    uint32_t frames = 0;
    int32_t result = 0;
    std::vector<uint16_t> step;   // ending_step after each frame
    std::vector<uint16_t> scene;  // ending_scene after each frame
    std::vector<uint8_t> cue;     // ending_cue after each frame
    std::vector<uint32_t> press;  // frames (0 on) on which side 0 presses button 0x10
    uint16_t held = 0;            // a switch word held on every frame
    uint64_t picture_steps = 0;   // the step routines the running ending pictures ran (a bit each)
};

inline EndingRecord& record() {
    static EndingRecord r;
    return r;
}

inline void endingTask(TaskSlot* task) {
    EndingRecord& r = record();
    ending_frame::setUp(task);
    ending_frame::beginDraw();
    gs().p1sw_prev = gs().p1sw;
    gs().p1sw = r.held;
    for (uint32_t f : r.press)
        if (f == r.frames) gs().p1sw = uint16_t(gs().p1sw | 0x10);
    gs().bg_draw_mode = 2;
    background_draw();
    r.result = ending_run(r.ending);
    effect_layer_run(4);
    r.step.push_back(gs().ending_step);
    r.scene.push_back(gs().ending_scene);
    r.cue.push_back(gs().ending_cue);
    for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no) {
        const EffectWork& e = gs().effect_pool[at];
        if (e.number == 0x92 && e.R_No[0] >= 0 && e.R_No[0] < 64) r.picture_steps |= uint64_t(1) << e.R_No[0];
    }
    ++r.frames;
    ending_frame::endDraw();
}

template <class Base>
class EndingTestOf : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        record() = EndingRecord{};
        gs().deciding_side = 0;
        gs().player_side = 1;
    }
    void TearDown() override {
        record() = EndingRecord{};
        Base::TearDown();
    }
    void start(uint32_t ending) {
        record() = EndingRecord{};
        record().ending = ending;
        this->boot(endingTask);
        for (uint32_t i = 0; i < 10 && record().frames == 0 && !game_stopped(); ++i) this->frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
    // Runs frames until `done` holds or `limit` frames have passed; false on the limit.
    template <class Done>
    bool runUntil(Done done, uint32_t limit) {
        for (uint32_t i = 0; i < limit; ++i) {
            if (done()) return true;
            this->frame();
            if (game_stopped()) return false;
        }
        return done();
    }
    // The frame (index into the record) on which the scene first became `scene`; -1 never.
    static int32_t sceneFrame(uint16_t scene) {
        const auto& s = record().scene;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == scene && record().step[i] >= 3) return int32_t(i);
        return -1;
    }
};

}  // namespace ending_test
