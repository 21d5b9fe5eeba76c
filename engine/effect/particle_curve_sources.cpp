// Time sources of the keyed curves a manager reads: the particle's age or the manager's frame,
// the owner's timer, its parent's timer and the effect system's frame counter.
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_manager.h"

namespace {

// Sources 2-4; `own` answers sources 0, 1 and 5-7.
uint32_t curveTimeBySource(const cParticleManager& g, const KeyCurve* curve, uint32_t own) {
    switch (curve->getTimeSource()) {
    case 1: return g.mFrame;
    case 2: return g.mpOwner ? g.mpOwner->mTimer : 0;
    case 3:
        if (!g.mpOwner) return 0;
        return g.mpOwner->mpParentEffect ? g.mpOwner->mpParentEffect->mTimer : g.mpOwner->mTimer;
    case 4: {
        const sEffect* system = sEffect::getInstance();
        return system ? system->mFrameCount : 0;
    }
    default: return own;
    }
}

}  // namespace

uint32_t cParticleManager::getCurveTime(const KeyCurve* curve, const Particle* p) const {
    return curveTimeBySource(*this, curve, p->age);
}
