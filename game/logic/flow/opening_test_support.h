// Test support for the opening and the title: a system task that loads the opening's pack under
// its memory key, then runs the opening and title routine with effect layers 3 and 4 once a
// frame, recording the routine's result and the frame on which each shot began.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/opening.h"
#include "game/logic/flow/opening_grids.h"
#include "game/logic/flow/title.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/state/game_state.h"

namespace opening_test {

struct OpeningRecord {
    uint16_t result = 0;
    uint32_t frames = 0;                   // frames of the routine run
    std::array<int32_t, 92> shot_start{};  // battle_frame_counter when each shot began, -1 never
    uint16_t last_shot = 0xFFFF;
    uint32_t most_alive[256] = {};  // by effect number: the most records alive in one frame
};

inline OpeningRecord& record() {
    static OpeningRecord r;
    return r;
}

inline void resetOpeningState() {
    gs().D_No[3] = 0;
    gs().opening_phase = gs().opening_scene = gs().opening_scene_step = 0;
    gs().opening_beat_index = gs().opening_beat_counter = 0;
    gs().opening_cue = 0;
    gs().opening_prev_cue = gs().opening_shot = 0;
    gs().opening_scene_timer = 0;
    gs().opening_done = gs().opening_piece_end_level = 0;
    gs().opening_landed = 0;
    gs().title_loaded = gs().title_timer = 0;
    gs().battle_frame_counter = 0;
    record() = OpeningRecord{};
    record().shot_start.fill(-1);
}

// Loads the opening's pack under key 29 and its pieces' bank (as the attract loop's opening step
// does).
inline bool loadOpeningPack() {
    data_bank_load_for(kOpeningDataKey, kOpeningBankKey);
    return file_load_to_block(stage_file::kOpening, kOpeningPackKey, 0) > 0;
}

inline void openingTask(TaskSlot* task) {
    if (task->step == 0) {
        effect_pool_init();
        // The display set-up's palette rows of the opening's pieces (the shared rows and theirs).
        pal_load_entry(156, 24);
        pal_load_entry(kOpeningPaletteEntry, 24);
        if (!loadOpeningPack()) return;
        task->step = 1;
    }
    gfx_groups_rebuild_lists();
    render_items_reset();
    OpeningRecord& r = record();
    r.result = opening_title_run();
    ++r.frames;
    if (gs().D_No[3] == 1 && gs().opening_phase == 1 && gs().battle_frame_counter > 0 &&
        gs().opening_shot < 92 && gs().opening_shot != r.last_shot) {
        if (r.shot_start[gs().opening_shot] < 0)
            r.shot_start[gs().opening_shot] = gs().battle_frame_counter;
        r.last_shot = gs().opening_shot;
    }
    effect_layer_run(3);
    effect_layer_run(4);
    uint32_t alive[256] = {};
    for (int16_t layer : {int16_t(3), int16_t(4)})
        for (int16_t at = gs().effect_layer_head[layer]; at >= 0; at = gs().effect_pool[at].next_no)
            ++alive[uint8_t(gs().effect_pool[at].number)];
    for (uint32_t n = 0; n < 256; ++n) r.most_alive[n] = std::max(r.most_alive[n], alive[n]);
    render_items_flush();
    gfx_groups_age();
    file_queue_step();
}

template <class Base>
class OpeningTestOf : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        resetOpeningState();
    }
    void TearDown() override {
        resetOpeningState();
        Base::TearDown();
    }
    void start() {
        resetOpeningState();
        this->boot(openingTask);
        for (uint32_t i = 0; i < 10 && gs().D_No[3] == 0 && !game_stopped(); ++i) this->frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        ASSERT_EQ(gs().D_No[3], 1);  // the pack loaded and the opening set up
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
};

}  // namespace opening_test
