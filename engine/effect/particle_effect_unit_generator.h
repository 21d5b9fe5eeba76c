// cEffectUnitGenerator: the one generator of a root effect whose list is played as a unit
// generator. It emits effect units instead of particles: each emitted "particle" is a new child
// effect of the owner's class playing the same list with the list's ordinary generators, placed
// like the owner, and moved afterwards as a particle of the list's unit move type (the child
// calls initUnitMove once and stepUnitMove every step on its own unit-move record).
//
// Depth is bounded: an owner whose unit level has reached the effect system's child level
// (default 2) creates no children, and each child sits one level below its owner, so child
// effects stop at the child level. The generator draws nothing; after its emission ends it
// lives while children still report to the owner.
//
// Threads: runs on the thread that moves the owner; the children are added to the unit system
// from there. The child calls come from the child's own move, on the owner's move line + 1.
#pragma once

#include <cstdint>

#include "engine/effect/particle_generator.h"

class cEffectUnitGenerator : public cParticleGenerator {
    JX_DECLARE_CLASS(cEffectUnitGenerator)
public:
    // Binds the list's unit texture set, unit-generator and unit move blocks and the unit word;
    // false without a ready unit texture set.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    bool setParticleBuffer(void*) override { return true; }
    void kill(bool forced) override;
    uint32_t getParticleMax() const override { return returnZero(); }
    bool allocBuffers() override { return true; }
    // Emits this frame's children.
    bool update() override;
    void postUpdate() override { doNothing(); }
    void lateUpdate() override { doNothing(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override { doNothing3(context, alpha, scratch); }

    // The child's unit-move record (a particle record with its motion part right after it):
    // placed by the base's position set-up with the emission value (the child's phase i / n)
    // and the child as random source, then its motion of the unit move type; a placement that
    // fails sets the record's end bit.
    virtual void initUnitMove(Particle* record, MotionWork* motion, float spawnValue, uEffect* child);
    // One step of the record by the move type's mover; a mover that ends it sets the end bit.
    // The mover's result.
    virtual bool stepUnitMove(Particle* record, MotionWork* motion);
    // The motion part of a child's unit-move record.
    static MotionWork* unitMotionOf(Particle* record) { return reinterpret_cast<MotionWork*>(record + 1); }

    // Children created so far, and frames in which the owner could create them.
    uint32_t getChildCount() const { return mEmitted; }
    uint32_t getEmissionFrames() const { return mEmitFrames; }

private:
    // Creates, places and starts child i of n; false when none could be made.
    bool createChild(uint32_t i, uint32_t n);
};
