// Test support for the effects: a fixture over the effect pool that runs a layer frame by frame
// and captures what each frame draws (every record the display services draw, with its place,
// priority, alpha, sprite and parts), the sounds requested and the flow bytes that changed; and
// its screen form, which boots the runtime with a task that runs effect layer 4 each frame as the
// screens do and captures, besides, the frame's draw commands and the flow bytes the screen
// effects write (play stop, round-message request, done bytes, the select timer, screen-part
// states and delays, win marks, plates, the caption and the screen flow flags). Tables of cases
// spawn each effect by number with the arguments its caller passes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace effect_test {

struct DrawShot {
    int16_t number;
    int16_t x, y, prio, alpha;
    uint16_t sprite;
    std::vector<ObjPart> parts;
};

// A flow byte (or word, or array) the harness compares before and after each frame.
struct WatchedBytes {
    const char* name;
    void* at;
    uint32_t size;
};

struct ByteChange {
    std::string name;
    uint32_t offset;
    uint8_t before, after;
};

struct FrameShot {
    std::vector<DrawShot> draws;
    std::vector<uint16_t> sounds;  // numbers of the sounds requested this frame
    std::vector<ByteChange> changes;

    const ByteChange* change(const std::string& name, uint32_t offset = 0) const {
        for (const ByteChange& c : changes)
            if (c.name == name && c.offset == offset) return &c;
        return nullptr;
    }
};

// One spawn case: a name, the effect number, the layer it lives in and the spawn call.
struct SpawnCase {
    const char* name;
    int16_t number;
    int16_t layer;
    std::function<int32_t()> spawn;
};

class EffectTest : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        effect_pool_init();
        drainSounds();
    }

    // Records of effect `number` in `layer`, oldest first.
    static std::vector<ObjWork*> records(int16_t layer, int16_t number) {
        std::vector<ObjWork*> out;
        for (int16_t at = gs().effect_layer_head[layer]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == number) out.push_back(&gs().effect_pool[at]);
        return out;
    }

    void watch(std::vector<WatchedBytes> bytes) { mWatched = std::move(bytes); }

    // Runs `layer` once and captures the frame.
    FrameShot step(int16_t layer) {
        const auto before = snapshot();
        FrameShot shot;
        captureDraws(&shot.draws);
        effect_layer_run(layer);
        captureDraws(nullptr);
        shot.sounds = drainSounds();
        shot.changes = changes(before);
        return shot;
    }

    std::vector<FrameShot> run(int16_t layer, uint32_t frames) {
        std::vector<FrameShot> out;
        for (uint32_t i = 0; i < frames; ++i) out.push_back(step(layer));
        return out;
    }

    // Draws of effect `number` in a frame.
    static std::vector<DrawShot> drawsOf(const FrameShot& shot, int16_t number) {
        std::vector<DrawShot> out;
        for (const DrawShot& d : shot.draws)
            if (d.number == number) out.push_back(d);
        return out;
    }

    // The text a record's parts spell when each sprite is `base` + byte.
    static std::string spelled(const std::vector<ObjPart>& parts, uint16_t base) {
        std::string s;
        for (const ObjPart& p : parts) s += char(p.sprite - base);
        return s;
    }

    static std::vector<uint16_t> drainSounds() {
        std::vector<uint16_t> out;
        for (SoundReq& req : game_host().sound.sound_req) {
            if (req.kind == kSoundReqFree) continue;
            out.push_back(req.entry[3]);
            req = SoundReq{};
        }
        return out;
    }

    std::vector<WatchedBytes> mWatched;

    // Follows every record the display services draw into `into` (null: stop).
    static void captureDraws(std::vector<DrawShot>* into) {
        sDraws = into;
        gs().disp_observer = into ? observe : nullptr;
    }

    // The watched bytes' values now, for changes().
    std::vector<std::vector<uint8_t>> snapshot() const {
        std::vector<std::vector<uint8_t>> out;
        for (const WatchedBytes& w : mWatched) {
            const uint8_t* p = static_cast<const uint8_t*>(w.at);
            out.emplace_back(p, p + w.size);
        }
        return out;
    }
    std::vector<ByteChange> changes(const std::vector<std::vector<uint8_t>>& before) const {
        std::vector<ByteChange> out;
        for (size_t k = 0; k < mWatched.size(); ++k) {
            const uint8_t* p = static_cast<const uint8_t*>(mWatched[k].at);
            for (uint32_t i = 0; i < mWatched[k].size; ++i)
                if (p[i] != before[k][i]) out.push_back({mWatched[k].name, i, before[k][i], p[i]});
        }
        return out;
    }

private:
    static void observe(const ObjWork* e) {
        if (e == &gs().parts_obj || !sDraws) return;
        DrawShot d{e->number, e->disp_x, e->disp_y, e->prio, e->alpha, e->frame.sprite, {}};
        for (int32_t i = 0; i < e->parts_count && i < int32_t(kObjParts); ++i)
            d.parts.push_back(e->parts[i]);
        sDraws->push_back(std::move(d));
    }
    static inline std::vector<DrawShot>* sDraws = nullptr;
};

// ---- The screen form ----------------------------------------------------------------------------

// What one frame of the booted runtime left behind.
struct FrameCapture {
    uint32_t draw_cmds = 0;
    uint32_t sounds = 0;
    std::vector<DrawShot> draws;  // the records drawn, in order
    std::vector<ByteChange> changes;  // the watched bytes that changed
    uint8_t play_stop = 0;
    uint8_t round_message_req = 0;
    uint8_t message_done[4] = {};
    uint8_t select_timer = 0;
    uint8_t select_force = 0;
    uint8_t round_banner_on = 0;
    uint8_t screen_flow_flags = 0;
    uint16_t caption_text = 0;
    uint8_t plate_shown[2] = {};
    uint8_t screen_part_state[kScreenParts] = {};
    uint8_t screen_part_delay[kScreenParts] = {};
    uint8_t win_mark_shown[2][kWinMarks] = {};

    const ByteChange* change(const std::string& name, uint32_t offset = 0) const {
        for (const ByteChange& c : changes)
            if (c.name == name && c.offset == offset) return &c;
        return nullptr;
    }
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
    gs().play_stop = 0;
    gs().ko_slow_skip = 0;
    gs().settings_set = 0;
    gs().stage_disp_offset_y = 0;
}

class ScreenEffectTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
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
        captureDraws(nullptr);
        resetFlowBytes();
        EffectTest::TearDown();
    }
    using EffectTest::records;
    using EffectTest::run;
    using EffectTest::step;
    // One frame: layer 4 runs inside game_main; the frame's output captured.
    FrameCapture step() {
        FrameCapture c;
        const auto before = snapshot();
        captureDraws(&c.draws);
        frame();
        captureDraws(nullptr);
        c.changes = changes(before);
        c.draw_cmds = io().draw.draw_cmd_count;
        for (const SoundReq& r : io().sound.sound_req) {
            if (!r.kind) break;
            ++c.sounds;
        }
        c.play_stop = gs().play_stop;
        c.round_message_req = gs().round_message_req;
        std::memcpy(c.message_done, gs().message_done, sizeof c.message_done);
        c.select_timer = gs().select_timer;
        c.select_force = gs().select_force;
        c.round_banner_on = gs().round_banner_on;
        c.screen_flow_flags = gs().screen_flow_flags;
        c.caption_text = gs().caption_text;
        std::memcpy(c.plate_shown, gs().plate_shown, sizeof c.plate_shown);
        std::memcpy(c.screen_part_state, gs().screen_part_state, sizeof c.screen_part_state);
        std::memcpy(c.screen_part_delay, gs().screen_part_delay, sizeof c.screen_part_delay);
        std::memcpy(c.win_mark_shown, gs().win_mark_shown, sizeof c.win_mark_shown);
        return c;
    }
    std::vector<FrameCapture> run(uint32_t frames) {
        std::vector<FrameCapture> out;
        for (uint32_t i = 0; i < frames; ++i) out.push_back(step());
        return out;
    }
    // Records of effect `number` in layer 4, oldest first.
    static std::vector<ObjWork*> records(int16_t number) { return records(4, number); }
    static void fillPool() {
        while (effect_alloc(0) >= 0) {
        }
    }
};

}  // namespace effect_test
