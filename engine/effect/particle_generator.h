// The particle generator interface an effect unit drives: cParticleManager and
// cParticleGenerator, the particle record the generators keep, and the unit generator
// (cEffectUnitGenerator) through which a unit-generator effect spawns and moves child effects.
//
// An effect (uEffect) creates one generator per enabled entry of its effect list, chains them
// through mpNext in creation order, hangs each on one of its joints and calls the virtual
// operations below in their frame order: preUpdate, then per step update, then postUpdate and
// endFrame; draw per draw context. The generator kinds themselves (billboards, polylines, ...)
// derive from cParticleGenerator; until a kind's class exists, an entry of that kind cannot be
// set up. The bases here keep the fields the effect reads and writes and answer neutrally.
//
// Threads: a generator is touched only by its owner effect's move phases and by its draws,
// which only read it.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"

class cDraw;
class cResource;
class uEffect;
struct uEffectJoint;

// A particle record: flag word and two position slots (bit 25 picks the current slot, bit 24
// the previous one).
struct Particle {
    static constexpr uint32_t kDead = 0x1;
    static constexpr uint32_t kHasDirection = 0x80;
    static constexpr uint32_t kWorldDirection = 0x100;
    static constexpr uint32_t kPreviousSlot = 1u << 24;
    static constexpr uint32_t kCurrentSlot = 1u << 25;

    uint32_t mFlags;
    uint32_t mChildIndex;
    Particle* mpNext;
    JxVector3 mSlot[2];
    JxVector3 mDirection;

    uint32_t currentSlot() const { return (mFlags & kCurrentSlot) ? 1 : 0; }
    uint32_t previousSlot() const { return (mFlags & kPreviousSlot) ? 1 : 0; }
    JxVector3& current() { return mSlot[currentSlot()]; }
    JxVector3& previous() { return mSlot[previousSlot()]; }
    // Writes x, y, z and w 0 into the current slot.
    void setPosition(const JxVector3& v) { current() = {v.x, v.y, v.z, 0.0f}; }
    // current + (previous - current) x t, all four lanes.
    JxVector3 lerpPosition(float t) const;
};

class cParticleManager : public JxObject {
    JX_DECLARE_CLASS(cParticleManager)
public:
    // Flag word bits.
    static constexpr uint32_t kFlagActive = 0x1;
    static constexpr uint32_t kFlagAlive = 0x7;
    static constexpr uint32_t kFlagEnding = 0x20000000;
    static constexpr uint32_t kFlagReleased = 0x40000000;
    // Mode word bits.
    static constexpr uint32_t kModeHold = 0x10000000;
    static constexpr uint32_t kModeRefresh = 0x20000000;
    // Sound flag bits.
    static constexpr uint32_t kSoundAtJoint = 0x10000;
    static constexpr uint32_t kSoundRelease = 0x20000;

    cParticleManager();
    ~cParticleManager() override;

    // Binds the generator to its owner and list entry: owner, list index, ordinal, list joint
    // number (low byte of entry word 0) and the entry's main block. False when the owner has no
    // list or the entry does not exist.
    virtual bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal);
    virtual void setParticleBuffer(void* buffer);
    virtual void start();
    virtual void rewind();
    // Emission stopped; the alive bits set again (the generator runs out).
    virtual void stop();
    // soft 1: emission ends and live particles run out (ending flag).
    virtual void kill(uint32_t soft);
    virtual void preUpdate();
    virtual bool allocBuffers();
    virtual void translate(const JxVector3& offset);
    // True while the generator is running.
    virtual bool update();
    virtual void postUpdate();
    virtual void endFrame();
    virtual bool isVisible(cDraw* context);
    virtual void draw(cDraw* context, uint32_t alpha, void* buffer);
    // Picks the generator's random seed from its parameter record.
    virtual void pickSeed();
    // Sound request of the generator's parameter record: resource and request number, or null.
    virtual cResource* getSoundRequest(int32_t* requestNo);

    uEffect* mpOwner = nullptr;
    uint16_t mOrdinal = 0;
    uint16_t mListIndex = 0;
    uint16_t mJointIndex = 0xffff;
    uint16_t mListJointNo = 0xffff;
    uint32_t mParticleBuffSize = 0;
    uEffectJoint* mpJoint = nullptr;
    cParticleManager* mpNext = nullptr;
    uint32_t mFlags = kFlagAlive;
    uint32_t mMode = 0;
    uint32_t mWorkBuffSize = 0;
    uint8_t mDrawMode = 0;
    uint32_t mSoundFlags = 0;
    const uint8_t* mpMainBlock = nullptr;
    void* mpParticleBuffer = nullptr;
    // Live particles, first to last.
    Particle* mpParticles = nullptr;
};

class cParticleGenerator : public cParticleManager {
    JX_DECLARE_CLASS(cParticleGenerator)
public:
    cParticleGenerator();
    ~cParticleGenerator() override;
};

// Spawns and moves the child effects of a unit-generator list (one per effect).
class cEffectUnitGenerator : public cParticleGenerator {
    JX_DECLARE_CLASS(cEffectUnitGenerator)
public:
    // Starts the child's unit particle in direction slot `slot` with the spawn value.
    virtual void initUnitParticle(Particle* particle, uint32_t slot, uEffect* child,
                                  float spawnValue);
    // Advances the unit particle by one step.
    virtual void moveUnitParticle(Particle* particle, uint32_t slot);
};

// Bytes of the per-particle work area of a unit move type (0-8); 0 for other values.
uint32_t getUnitMoveWorkSize(uint32_t moveType);
