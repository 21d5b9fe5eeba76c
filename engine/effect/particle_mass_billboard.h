// cParticleGeneratorMassBillboard: the generator of kind 8. Great numbers of small camera-facing
// billboards without rotation or direction of their own: each particle keeps a size, a scale, a
// colour and its own frame of the one pattern entry that all particles share.
//
// The particles are drawn only through a GPU particle context of the billboard kind: per
// visible particle one 32-byte record (centre, colour, scale, pattern frame, size, rotation 0),
// which the context expands into the quad's four corners, then once per draw the texture and
// the entry's grid, the draw key and the depth priority. Format 20 draws them as they are;
// format 44 fades their alpha by the particle block's draw-parameter record (by distance and
// angle to the eye), once for the generator or per particle.
//
// Threads: init, start, the buffers and the frame step run on the owner's thread; draws run on
// the draw contexts' job threads and write only their own slot of the billboard context.
#pragma once

#include <cstdint>

#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"

struct ParticleDrawParam;

class cParticleGeneratorMassBillboard : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorMassBillboard)
public:
    static constexpr uint8_t kFormatMass = 20;
    static constexpr uint8_t kFormatMassFaded = 44;

    // Particle block fields.
    enum : uint32_t {
        kParamFlags = 0x02,            // byte: bit 0 draw-parameter fade
        kParamPriority = 0x03,         // byte: blend mode of the draw key
        kParamDirectionAngles = 0x3E,  // u16: the particles' emission-direction angles
        kParamColourMode = 0x40,       // byte
        kParamColourCurve = 0x42,      // u16
        kParamColours = 0x48,          // two u32
        kParamPass = 0x50,             // u16: bits 8, 9 and 12 mirror U, mirror V and swap
        kParamPattern = 0x52,          // byte: the pattern entry every particle plays
        kParamBytes = 0x54,
    };

    // The kind's part of a particle record, after the common header and body (whose scale and
    // 8.8 size slots are the particle's). The pattern's playback rate lives in the header's
    // first kind word.
    struct Body {
        PatternState pattern;
        uint32_t colour[2];   // after the fade, by slot
        float drawnScale[2];  // scale x the generator's scale, by slot
        uint32_t baseColour;  // before the fade
        uint16_t colourSeed;
        uint16_t pad;
        uint32_t pad2[2];
    };
    static constexpr uint32_t kRecordSize = uint32_t(sizeof(Particle) + sizeof(Body));
    static_assert(kRecordSize % 16 == 0);

    static constexpr uint32_t kStepColourCurve = 0x20000;
    static constexpr uint32_t kStepScale = 0x100100;
    static constexpr uint32_t kFlagFadeColour = 0x40;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }
    // The seed of a colour curve from a random word: its low byte, or its bit 8 (0 or 256) when
    // the low byte is 0.
    static uint16_t colourSeed(uint32_t word) {
        const uint32_t low = word & 0xFF;
        return uint16_t(low ? low : word & 0x100);
    }

    // False when the base refuses, or when the particle block, its colour curve or its
    // direction angles do not lie within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // A billboard context for the budget; without one the owner records the missing context.
    bool allocBuffers() override;
    void translate(const JxVector3& displacement) override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's step: pattern frame, size, colour and scale; false ends the particle.
    bool moveParticle(Particle* p);

    void drawPlain(cDraw* context, uint32_t alpha);
    void drawFaded(cDraw* context, uint32_t alpha);

    // The record pushed for a particle: interpolated centre, the colour given (alpha already
    // faded), interpolated drawn scale, pattern frame and size, rotation 0.
    BillboardGpuRecord makeRecord(const Particle* p, uint32_t colour) const;
    // The same, written in place.
    void writeRecord(BillboardGpuRecord* out, const Particle* p, uint32_t colour) const;

private:
    void pushParticles(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade);
};
