// cParticleGeneratorLensFlare: the generator of kind 7. Every particle draws a lens flare: a
// chain of screen-space sprites (flare elements, up to 255 records of 32 bytes at 0x120 of the
// particle block) placed on the line from the particle's point on the screen through the centre
// of the viewport to the mirrored point on the other side, each a frame of one of the texture's
// patterns with its own colour, pivot, size and rotation.
//
// The flare fades as its source leaves the viewport (over the edge fade distance in pixels),
// with the distance and direction fade of the draw-parameter record at 0x70 and with the
// particle's own fade value; its size follows the particle's scale and the effect system's
// lens-flare scale of the drawing view. The direction of the particle (Euler angles from a curve
// or from base and range, turning the axis of byte 0x41) only feeds the direction fade.
//
// Draws vertex format 7: four 32-byte vertices (one sprite) and one command per element into the
// drawing thread's primitive batch, all four on the element's pixel position with their corner
// offsets, which the screen sprite program spreads out.
//
// Threads: as every generator: the steps on the owner's thread, the draw on the draw context's
// job thread, writing only its batch and command memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/effect/particle.h"
#include "engine/effect/particle_generator.h"

// One flare element as the particle block holds it.
struct LensFlareElement {
    uint8_t pattern;
    uint8_t frame;
    uint16_t orientation;  // 0x100 mirror u, 0x200 mirror v, 0x1000 quarter turn
    uint32_t colour;
    uint16_t pivotX, pivotY;  // texels from the frame's left and top edges
    uint8_t variation;
    uint8_t unused[3];
    float size;
    float place;         // 0 at the source, 1 at the mirrored point
    float rotation;      // radians
    float rotationRate;  // radians per unit of eye distance
};
static_assert(sizeof(LensFlareElement) == 32);

// One sprite corner (32 bytes).
struct LensFlareVertex {
    float x, y;  // viewport pixels
    float z;     // 0
    uint32_t colour;
    uint16_t u, v;  // texels
    uint16_t zero;
    uint16_t size;      // the particle's 8.8 size - 32768
    uint16_t scale;     // element size x 256 - 32768
    uint16_t rotation;  // (4096ths of a turn & 0xfff) - 32768
    uint8_t cornerX, cornerY;  // 128 + offset in units of 4 texels
    uint8_t marker;            // 0x90
    uint8_t variation;
};
static_assert(sizeof(LensFlareVertex) == 32);

// The particle fields after the common body; the element colours (two halves of n, one a
// slot) lie in the kind area.
struct LensFlareFields {
    JxVector3 world[2];  // direction turned into the world, by slot
    float fade[2];
    float curveRandom[3];
    uint32_t pad[3];
};
static_assert(sizeof(LensFlareFields) == 64);

class cParticleGeneratorLensFlare : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorLensFlare)
public:
    static constexpr uint8_t kFormatFlare = 7;

    enum : uint32_t {
        kParamPriority = 0x03,
        kParamElementCount = 0x40,  // u8, 0 refused
        kParamAxes = 0x41,          // u8: bits 0-3 rotation order, 4-7 axis
        kParamEdgeFade = 0x42,      // u16, pixels
        kParamAngleCurve = 0x44,    // u16
        kParamAngles = 0x48,        // three (base, range) pairs
        kParamOcclusionWords = 0x60,
        kParamDrawParam = 0x70,     // 48 bytes
        kParamAnimPath = 0xA0,      // the pattern resource's path (64 bytes)
        kParamTexturePath = 0xE0,   // the texture's path (64 bytes)
        kParamElements = 0x120,
    };
    static constexpr uint32_t kRecordSize = sizeof(Particle) + sizeof(LensFlareFields);
    static constexpr uint32_t kStepScale = 0x100 | 0x100000;
    static constexpr uint32_t kStepAngleCurve = 0x200000;

    cParticleGeneratorLensFlare() = default;

    // Base init, at least one element, the element records and the angle curve inside the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void translate(const JxVector3& displacement) override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* particle, EmitContext* context) override;
    bool moveParticles() override;

    uint32_t elementCount() const { return mpParticleBlock ? mpParticleBlock[kParamElementCount] : 0; }
    const LensFlareElement* element(uint32_t i) const;
    // The particle's colour half of slot `slot` (n colours).
    uint32_t* colours(Particle* p, uint32_t slot) const;
    const uint32_t* colours(const Particle* p, uint32_t slot) const;
    // The local direction of the particle's angles.
    JxVector3 direction(const JxVector3& angles) const;
    // Writes the four corners of element `e` at pixel (x, y); the texel rectangle (x, y, w, h).
    static void writeElement(LensFlareVertex out[4], const LensFlareElement& e, float x, float y, uint32_t colour,
                             uint32_t word0, const uint16_t rect[4], int32_t size88, float scale, int32_t turn);
};
