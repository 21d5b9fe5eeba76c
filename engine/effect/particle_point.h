// cParticleGeneratorPoint: the generator of kind 22. Every particle is one coloured point of a
// given 8.8 size, moved by the base movers; it has no texture pattern, rotation or scale.
//
// Points are drawn only through a GPU particle context of the point kind: the builders push one
// 32-byte record per visible particle (position, colour, size) and submit the slot once. Format
// 21 draws them as they are; format 45 fades their alpha by the particle block's draw-parameter
// record (by distance and angle to the eye), once for the generator or per particle.
//
// Threads: init, start, the buffers and the frame step run on the owner's thread; draws run on
// the draw contexts' job threads and write only their own slot of the point context.
#pragma once

#include <cstdint>

#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_generator.h"

struct ParticleDrawParam;

class cParticleGeneratorPoint : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorPoint)
public:
    static constexpr uint8_t kFormatPoints = 21;
    static constexpr uint8_t kFormatPointsFaded = 45;

    // Particle block fields.
    enum : uint32_t {
        kParamFlags = 0x02,            // byte: bit 0 draw-parameter fade, bit 6 emission direction
        kParamPriority = 0x03,         // byte: bits 5-12 of the draw key
        kParamDirectionAngles = 0x3E,  // u16
        kParamColourMode = 0x40,       // byte
        kParamColourCurve = 0x42,      // u16
        kParamColours = 0x48,          // two u32
        kParamBytes = 0x50,
    };

    // The kind's part of a particle record, after the common header and body (whose 8.8 size
    // slots are the point's size).
    struct Body {
        uint32_t colour[2];  // after the fade, by slot
        uint32_t baseColour;
        uint16_t colourSeed;
        uint16_t pad;
    };
    static constexpr uint32_t kRecordSize = (uint32_t(sizeof(Particle) + sizeof(Body)) + 15u) & ~15u;

    static constexpr uint32_t kStepColourCurve = 0x20000;
    static constexpr uint32_t kFlagFadeColour = 0x40;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    // False when the base refuses, or when the particle block, its colour curve or its
    // direction angles do not lie within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // A point context for the budget; without one the owner records the missing context.
    bool allocBuffers() override;
    void translate(const JxVector3& displacement) override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's step: size and colour. A point ends only by the base movers.
    bool moveParticle(Particle* p);

    void buildPoints(cDraw* context, uint32_t alpha);
    void buildPointsFaded(cDraw* context, uint32_t alpha);

    // The record pushed for a particle: interpolated position, colour (alpha already faded) and
    // size.
    GpuParticleVertex makeRecord(const Particle* p, uint32_t colour) const;

private:
    void pushPoints(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade);
};
