// Test, fuzz and benchmark support of the 2D effects: a world with the effect system and a
// resource stub that answers the animation "anim" (four frames), the texture "tex" and an empty
// model (no primitives, no materials) as "model" and as the default data's "model\gems", loading
// of e2d images, a driver that runs a unit's three phases, and a hash of a unit's particles.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/jx_stream_test_support.h"
#include "engine/effect/effect2d_builder.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/model/model_resource.h"
#include "engine/render/draw_context.h"
#include "engine/render/texture_resource.h"

namespace effect2dtest {

class World {
public:
    // "anim": entries 0-3 of `frames` frames each, frame f the 32 x 32 texels at (32 f, 0),
    // normalised to (f / 4, 0.25) - ((f + 1) / 4, 0.75).
    explicit World(uint32_t frames = 4) {
        auto* anim = static_cast<rEffectAnim*>(mResources.provide(&rEffectAnim::DTI, "anim"));
        const uint32_t patterns = 4 * rEffectAnim::kEntrySize;
        if (anim && anim->allocData(patterns + rEffectAnim::kPatternSize * frames)) {
            uint8_t* d = anim->getData();
            for (uint32_t e = 0; e < 4; ++e) {
                rEffectAnim::AnimEntry entry{};
                entry.patternOffset = patterns;
                entry.frameCount = uint16_t(frames);
                entry.frameWidth = entry.frameHeight = 32;
                std::memcpy(d + rEffectAnim::kEntrySize * e, &entry, sizeof(entry));
            }
            for (uint32_t f = 0; f < frames; ++f) {
                const rEffectAnim::PatternRecord r{uint16_t(32 * f), 0, 32, 32, float(f) / 4, 0.25f, float(f + 1) / 4,
                                                   0.75f};
                std::memcpy(d + patterns + rEffectAnim::kPatternSize * f, &r, sizeof(r));
            }
        }
        mResources.provide(&rTexture::DTI, "tex");
        if (cResource* model = mResources.provide(&rModel::DTI, "model"))
            mResources.provide(model, &rModel::DTI, "model\\gems");
    }

    // The image loaded as an e2d (null when the load fails); the caller releases it.
    rEffect2D* load(const std::vector<uint8_t>& image) {
        auto* r = static_cast<rEffect2D*>(rEffect2D::DTI.newInstance());
        VectorStream stream(image);
        if (r && !r->load(&stream)) {
            r->release();
            return nullptr;
        }
        return r;
    }

    effecttest::StubResources& resources() { return mResources; }
    sEffect& effects() { return mEffects; }

private:
    effecttest::StubResources mResources;
    sEffect mEffects;
};

// A sprite entry of the given capacity with the test animation and texture.
inline Effect2DBuilder::Entry spriteEntry(uint32_t capacity = 8) {
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(capacity);
    e.kind = Effect2DBuilder::kindBlock(0);
    return e;
}

// A camera of the context that maps pixels (x right, y down) of a w x h frame to clip space,
// depth as given.
inline void setScreenCamera(cDraw& d, uint32_t w, uint32_t h) {
    JxMatrix44 screen = JxMatrix44::identity();
    screen.m[0][0] = 2.0f / float(w);
    screen.m[1][1] = -2.0f / float(h);
    screen.m[3][0] = -1.0f;
    screen.m[3][1] = 1.0f;
    d.setCamera(JxMatrix44::identity(), screen, JxRect{0, 0, int32_t(w), int32_t(h)}, 0.0f);
}

// Runs one frame of a unit: move, then late move.
inline void frame(uEffect2D& unit) {
    unit.move();
    unit.moveLate();
}

// FNV-1a over every live particle of every generator (its record bytes) and the counts.
inline uint64_t stateHash(const uEffect2D& unit) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (uint32_t i = 0; i < unit.mGeneratorNum; ++i) {
        const uEffect2D::Generator* g = unit.getGenerator(i);
        mix(&g->liveCount, sizeof(g->liveCount));
        mix(&g->emitted, sizeof(g->emitted));
        for (const uEffect2D::Particle* p = g->firstLive(); p; p = g->nextOf(p)) {
            // Links differ with the order of frees; the rest of the record is the state.
            mix(&p->slot, g->particleSize - 4u);
        }
    }
    return h;
}

}  // namespace effect2dtest
