// Test support of the movers and fades: a bare generator on hand-built blocks, one joint and an
// owner effect that records its motion hooks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_block_writer.h"
#include "engine/effect/particle_fade.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_motion.h"

namespace motiontest {

// An effect that records the force, custom-motion and custom-move hooks.
class HookEffect : public uEffect {
public:
    uint32_t applyForce(uint32_t kind, float scale, const JxVector3& force, JxVector3* position) override {
        ++forceCalls;
        return uEffect::applyForce(kind, scale, force, position) | forceBits;
    }
    void initCustomMotion(cParticleManager* g, Particle* p, MotionWork* m, EmitContext* c, float v) override {
        ++customInits;
        uEffect::initCustomMotion(g, p, m, c, v);
    }
    bool moveCustomMotion(cParticleManager*, Particle*, MotionWork*, bool resync) override {
        customMoves.push_back(resync);
        return customKeeps;
    }

    uint32_t forceCalls = 0;
    uint32_t forceBits = 0;
    uint32_t customInits = 0;
    std::vector<bool> customMoves;
    bool customKeeps = true;
};

class BareGenerator : public cParticleGenerator {
public:
    void draw(cDraw*, uint32_t, void*) override {}
    int32_t getEntryCount(const void* record) const { return getFadeEntryCount(*this, record); }
};

// A generator of one move type and blend kind on the given blocks, with a budget of `budget`
// records linked into its free list.
class Rig {
public:
    Rig(uint32_t moveType, uint32_t blendKind, const ParticleBlockWriter& motion,
        const ParticleBlockWriter& color = makeColorBlock(), uint32_t budget = 8)
        : mMain(0xC0), mMotion(motion.bytes()), mColor(color.bytes()) {
        joint.mMatrix = JxMatrix44::identity();
        joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        joint.mScaleFactor = joint.mScale;
        gen.mpOwner = &owner;
        gen.mpJoint = &joint;
        gen.mpMainBlock = mMain.data();
        gen.mpMotionBlock = mMotion.data();
        gen.mpColorBlock = mColor.data();
        // The simple types run on the record of their base type (1, 2, 8).
        const uint32_t base = moveType == MOVE_ACCEL_SIMPLE    ? MOVE_ACCEL
                              : moveType == MOVE_DAMPED_SIMPLE ? MOVE_DAMPED
                              : moveType == MOVE_ORBIT_SIMPLE  ? MOVE_ORBIT
                                                               : moveType;
        gen.mKindWord = (blendKind << 12) | ((base & 0xF) << 16) | ((moveType & 0xF) << 20);
        gen.mParticleMax = static_cast<uint16_t>(budget);
        gen.mStateFlags = cParticleManager::kStateAlive;
        gen.layoutWorkBuffer(128, 0);
        mBuffer.assign(gen.mBufferSize + 16, 0);
        gen.setParticleBuffer(alignedBuffer());
        // Rotation order 0, axis +Y.
        gen.mGenFlags = (gen.mGenFlags & ~0xFFu) | (2u << 4);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Main block float pair at `at` (the direction weight is at 0x80).
    void mainRange(uint32_t at, float base, float span) {
        std::memcpy(mMain.data() + at, &base, 4);
        std::memcpy(mMain.data() + at + 4, &span, 4);
    }
    // Allocates a particle at `at` (both slots) with birth flags and gives it its motion.
    Particle* emit(const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}, uint32_t birthFlags = 0, EmitContext* context = nullptr) {
        Particle* p = gen.allocParticle(0);
        if (!p) return nullptr;
        p->pos[0] = p->pos[1] = {at.x, at.y, at.z, 0.0f};
        p->flags |= birthFlags;
        EmitContext local;
        EmitContext* c = context ? context : &local;
        gen.initParticleMotion(p, gen.getMotionWork(p), c);
        return p;
    }
    MotionWork* work(Particle* p) const { return gen.getMotionWork(p); }
    size_t liveCount() const {
        size_t n = 0;
        for (Particle* p = gen.getActiveHead(); p; p = p->next()) ++n;
        return n;
    }

    HookEffect owner;
    uEffectJoint joint{};
    BareGenerator gen;

private:
    void* alignedBuffer() {
        const auto at = reinterpret_cast<uintptr_t>(mBuffer.data());
        return mBuffer.data() + ((16 - (at & 15)) & 15);
    }

    std::vector<uint8_t> mMain;
    std::vector<uint8_t> mMotion;
    std::vector<uint8_t> mColor;
    std::vector<uint8_t> mBuffer;
};

}  // namespace motiontest
