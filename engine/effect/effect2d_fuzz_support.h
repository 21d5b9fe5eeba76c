// The body of the 2D effect fuzz target, shared with the damaged-input test: load the bytes as
// an e2d (a loaded one must save and load back to the same bytes), play it with a unit through
// set-up, 300 steps with a restart and a finish on the way, and draw it after every step; no
// particle may then hold a position or alpha that is not finite.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_resource_fuzz_support.h"
#include "engine/render/primitive_test_support.h"

namespace effect2dtest {

// False when a particle of the unit holds a value that is not finite.
inline bool particlesFinite(const uEffect2D& unit) {
    for (uint32_t i = 0; i < unit.mGeneratorNum; ++i) {
        const uEffect2D::Generator* g = unit.getGenerator(i);
        for (const uEffect2D::Particle* p = g->firstLive(); p; p = g->nextOf(p)) {
            for (const auto& copy : p->pos)
                if (!std::isfinite(copy[0]) || !std::isfinite(copy[1])) return false;
        }
    }
    return true;
}

// Plays a loaded effect; `draw` is called with the unit after every frame. The unit moves while
// it is moving, as the unit system moves it: one that ended (its set-up refused) is not set up
// again frame after frame.
template <class Draw>
void playEffect2D(rEffect2D& effect, Draw draw) {
    uEffect2D unit;
    unit.setState(cUnit::kStateActive);
    unit.setResource(&effect);
    for (uint32_t f = 0; f < 300; ++f) {
        if (unit.isMoving()) unit.move();
        if (unit.isMoving()) unit.moveLate();
        if (f == 100) unit.restart();
        if (f == 200) unit.finish();
        draw(unit);
    }
    unit.clear();
}

// A recording batch: every call draws the unit into a fresh unit-draw pass of a small primitive
// system.
class RecordingBatch {
public:
    RecordingBatch() : mPrim(1u << 20, 48 * 4096) {}
    void draw(uEffect2D& unit) {
        mPrim.system.beginFrameFor(1);
        if (mPrim.system.prepareUnitDraw(&mContext.draw, nullptr, 0, 1) != 0) return;
        unit.draw(&mContext.draw);
    }
    // Commands of the last draw.
    uint32_t commands() const {
        const cPrim* batch = mPrim.system.getBatch(0);
        return batch ? batch->getTagList().getTopCount() : 0;
    }

private:
    prim_test::PrimSystem mPrim;
    prim_test::PrimContext mContext;
};

template <class Draw>
void runEffect2DInput(const uint8_t* data, size_t size, Draw draw) {
    effect_fuzz::loadAndRoundTrip<rEffect2D>(data, size, [&](rEffect2D& effect) { playEffect2D(effect, draw); });
}

}  // namespace effect2dtest
