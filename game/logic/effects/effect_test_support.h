// Test support for effect groups: a fixture over the effect pool that runs a layer frame by frame
// and captures what each frame draws (every record the display services draw, with its place,
// priority, alpha, sprite and parts), the sounds requested and the flow bytes
// that changed. Tables of cases spawn each effect with the arguments its caller passes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sound_req.h"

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
        for (int16_t at = effect_layer_head[layer]; at >= 0; at = effect_pool[at].next_no)
            if (effect_pool[at].number == number) out.push_back(&effect_pool[at]);
        return out;
    }

    void watch(std::vector<WatchedBytes> bytes) { mWatched = std::move(bytes); }

    // Runs `layer` once and captures the frame.
    FrameShot step(int16_t layer) {
        std::vector<std::vector<uint8_t>> before;
        for (const WatchedBytes& w : mWatched) {
            const uint8_t* p = static_cast<const uint8_t*>(w.at);
            before.emplace_back(p, p + w.size);
        }
        FrameShot shot;
        sShot = &shot;
        disp_observer = observe;
        effect_layer_run(layer);
        disp_observer = nullptr;
        sShot = nullptr;
        shot.sounds = drainSounds();
        for (size_t k = 0; k < mWatched.size(); ++k) {
            const uint8_t* p = static_cast<const uint8_t*>(mWatched[k].at);
            for (uint32_t i = 0; i < mWatched[k].size; ++i)
                if (p[i] != before[k][i])
                    shot.changes.push_back({mWatched[k].name, i, before[k][i], p[i]});
        }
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

private:
    static void observe(const ObjWork* e) {
        if (e == &parts_obj) return;
        DrawShot d{e->number, e->disp_x, e->disp_y, e->prio, e->alpha, e->frame.sprite, {}};
        for (int32_t i = 0; i < e->parts_count && i < int32_t(kObjParts); ++i)
            d.parts.push_back(e->parts[i]);
        sShot->draws.push_back(std::move(d));
    }
    static inline FrameShot* sShot = nullptr;
};

}  // namespace effect_test
