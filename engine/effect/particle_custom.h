// cParticleGeneratorCustom: the generator of kind 16. It keeps the whole particle machinery of
// the base (emission, lists, motion, fades, the colour hook) and hands everything particular to
// its owner effect through six hooks of uEffect: the bytes each particle carries for the owner,
// the scratch bytes its draw needs, a new particle's set-up, a particle's step, the generator's
// extra step and its draw. With an owner that keeps uEffect's hooks, particles carry no bytes of
// the owner's, end at their first step and nothing is drawn.
//
// Record: the common particle (header and body); the owner's bytes follow it (getKindArea), their
// count rounded up to a multiple of 16. The kind reads no field of its own; the colour hook is
// given the particle's colour slot (bodyWords, by slot) and 8.8 size slot of the written step.
//
// Threads: every slot but draw runs on the thread that moves the owner effect; draw runs on the
// draw context's job thread, so the owner's draw hook must only read the particles.
#pragma once

#include <cstdint>

#include "engine/effect/particle_generator.h"

class cParticleGeneratorCustom : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorCustom)
public:
    static constexpr uint8_t kFormat = 49;
    static constexpr uint32_t kRecordSize = uint32_t(sizeof(Particle));
    // Particle block fields.
    enum : uint32_t {
        kParamColourMode = 0x40,  // byte
        kParamColours = 0x48,     // two u32
        kParamBytes = 0x50,
    };

    // The base init, then the layout with the owner's bytes per particle; false when either
    // fails or the block does not hold the fields start reads.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // The owner's scratch need against the effect system's scratch size, then the work buffer.
    bool allocBuffers() override;
    void translate(const JxVector3& displacement) override;
    void lateUpdate() override { moveExtra(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    void moveExtra();

    // The owner's bytes of a particle.
    uint8_t* getOwnerBytes(Particle* p) const { return getKindArea(p); }
    const uint8_t* getOwnerBytes(const Particle* p) const { return getKindArea(p); }
    // The owner's bytes per particle as laid out (a multiple of 16).
    uint32_t getOwnerByteCount() const { return uint32_t(mStride) - mWorkStride; }
};
