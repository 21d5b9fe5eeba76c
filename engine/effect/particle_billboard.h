// cParticleGeneratorBillboard: the generator of kind 0 (sub-kind below 16). Each particle is one
// screen-facing textured quad: size, colour, scale, rotation, a vertex factor and a texture
// pattern, stepped every frame; an optional point light rides with the generator and animates
// its offset, colour and intensity.
//
// Draws: vertex format 0 writes four 32-byte vertices and one render command per particle into
// the drawing thread's primitive batch; format 25 does the same with the alpha faded by the
// particle block's draw-parameter record (distance and angle fades) and an occlusion record per
// particle when the record asks for it. Each vertex carries the particle centre, the corner
// codes, size, scale and rotation; the vertex program builds the camera-facing quad. The GPU
// formats (23, 47) hand one 32-byte record per particle (centre, colour, scale, pattern frame,
// size, rotation) to a billboard context of the GPU particle system, which expands it into the
// quad's four vertices; without that system (or when it gives no context) the generator fails
// its buffer set-up and the owner records the missing context.
//
// Threads: init, start, the buffers and the frame step run on the owner's thread; draws run on
// the draw contexts' job threads, only read the generator and write the calling thread's batch,
// its context's command memory and the GPU context's slot of that draw context.
#pragma once

#include <cstdint>

#include "engine/effect/frame_counter.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"

struct ParticleDrawParam;

class cParticleGeneratorBillboard : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorBillboard)
public:
    // Vertex formats of the class.
    static constexpr uint8_t kFormatQuads = 0;
    static constexpr uint8_t kFormatQuadsFaded = 25;
    static constexpr uint8_t kFormatGpu = 23;
    static constexpr uint8_t kFormatGpuFaded = 47;

    // Particle block fields.
    enum : uint32_t {
        kParamFlags = 0x02,       // u16: bit 0 draw-parameter fade, bit 6 emission direction
        kParamPriority = 0x03,    // byte: draw priority of the draw key
        kParamVertexWord = 0x0C,  // u32: low 16 bits written into every vertex
        kParamModeWord = 0x18,    // u32: bits 4-7 GPU path, bits 8-11 light kind
        kParamColourMode = 0x40,  // byte
        kParamColourCurve = 0x42, // u16
        kParamColours = 0x48,     // two u32
        kParamPivot = 0x60,       // two i32, texels
        kParamRotation = 0x170,   // f32 base, range
        kParamRotationRate = 0x178,
        kParamFactor = 0x180,
        kParamFactorRate = 0x188,
        kParamDamping = 0x190,
        kParamRandomSign = 0x194,
        kParamRotationCurve = 0x198,  // u32
        kParamLight = 0x19C,          // u32: the light block
        kParamBytes = 0x1A0,
    };
    // Light block fields.
    enum : uint32_t {
        kLightOffset = 0x00,
        kLightColour = 0x0C,
        kLightValue = 0x10,
        kLightValue2 = 0x14,
        kLightVectorCurve = 0x18,  // u32
        kLightColourCurve = 0x1C,  // u16
        kLightValueCurve = 0x1E,   // u16
        kLightBytes = 0x20,
    };
    // The light record kept at the end of the work buffer.
    struct Light {
        float offset[4];
        uint32_t colour;
        float value;
        float value2;
        float vectorFactors[3];  // third, second, first draw
        uint16_t colourSeed;
        uint16_t pad;
        float valueFactor;
    };
    static_assert(sizeof(Light) == 48);

    // Per-slot values of the draw.
    struct Slot {
        float scale;     // particle scale x the generator's scale
        float rotation;  // radians
        float factor;    // vertex factor, 0 to 15.9375
        float frame;     // pattern frame
    };
    // The kind's part of a particle record, after the common header and body.
    struct Body {
        cFrameCounter pattern;
        Slot slot[2];
        uint32_t colour[2];  // after the fade
        uint32_t baseColour;
        uint16_t colourSeed;
        uint16_t pad;
        float patternRandom;
        float rotationRate;  // or the rotation curve's random factor
        float factorRate;
        float pad2;
    };
    static constexpr uint32_t kRecordSize = sizeof(Particle) + sizeof(Body);

    // Step flags (Particle::spawnFlags) of the kind.
    static constexpr uint32_t kStepRotationRate = 0x1;
    static constexpr uint32_t kStepFactorRate = 0x8;
    static constexpr uint32_t kStepMirrored = 0x4000;
    static constexpr uint32_t kStepColourCurve = 0x20000;
    static constexpr uint32_t kStepRotationCurve = 0x1000000;
    // Generator particle flags (low half of the particle flag word).
    static constexpr uint32_t kFlagFrozenRotation = 0x8;
    static constexpr uint32_t kFlagFadeColour = 0x40;
    // State flags of the keyed light curves.
    static constexpr uint32_t kStateLightVector = 0x2000;
    static constexpr uint32_t kStateLightColour = 0x4000;
    static constexpr uint32_t kStateLightValue = 0x8000;
    // Draw-word bit of a generator with a light.
    static constexpr uint32_t kDrawLight = 0x800000;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    // False when the base refuses, or when the particle block, its curves or its light block do
    // not lie within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    bool allocBuffers() override;
    void updateScale() override;
    void translate(const JxVector3& displacement) override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's step; false ends the particle.
    bool moveParticle(Particle* p);
    void resetLight();
    void updateLight();
    // The light record (the base's point record), or null.
    Light* getLight() const { return reinterpret_cast<Light*>(const_cast<uint8_t*>(mpPointRecord)); }

    void buildQuads(cDraw* context, uint32_t alpha);
    void buildQuadsFaded(cDraw* context, uint32_t alpha);
    void buildGpu(cDraw* context, uint32_t alpha);
    void buildGpuFaded(cDraw* context, uint32_t alpha);

    // Particle block fields of the GPU path.
    enum : uint32_t {
        kParamGpuPass = 0x50,     // u16: bits 8, 9 and 12 mirror U, mirror V and swap of the draw key
        kParamGpuPattern = 0x52,  // byte: the pattern entry whose grid the context draws
    };

protected:
    // A newborn particle's rotation and vertex factor with their rates: the rotation from its
    // curve (a curve read every step gives its random factor as the rate) or from base and range,
    // negated when mirrored; the random draws in that order, the step flags set on `p`.
    struct RotationAndFactor {
        float rotation, rotationRate, factor, factorRate;
    };
    RotationAndFactor initRotationAndFactor(Particle* p);
    // The rotation part of that: from `curve` (null: base and range), the rate's sign drawn at
    // random with `randomSign`.
    struct Rotation {
        float rotation, rotationRate;
    };
    Rotation initRotation(Particle* p, const KeyCurve* curve, bool randomSign);
    // A newborn's pattern playback and draw key (priority, the pattern's mirror and swap bits,
    // the draw word).
    BillboardPatternState initPatternAndKey(Particle* p);
    // The draw key of a newborn whose pattern asks for `patternFlags`.
    void initDrawKey(Particle* p, uint32_t patternFlags);
    // One step's rotation into `now`: from the curve at `curveAt` or by the rate (damped by the
    // block's f32 at `dampingAt`), else kept; a frozen rotation stops both.
    void stepRotation(Particle* p, float* now, float before, float* rate, uint32_t curveAt,
                      uint32_t dampingAt);
    // One step's vertex factor into `now` by the rate (at most 15.9375), else kept; false when it
    // falls below 0, which ends the particle.
    bool stepFactor(const Particle* p, float* now, float before, float rate) const;

    // Both GPU builders; `fade` null for format 23.
    void writeGpu(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade);
    // The light block of the particle block, or null (kinds 0 and 19 at 0x19C, 20 at 0x1B0).
    const uint8_t* lightBlock() const;
    uint32_t modeWord() const;
    // False when the light block named at `at` does not lie within the list or its curves do not.
    bool checkLightBlock(uint32_t at) const;
    // Both builders; `fade` null for format 0.
    void writeQuads(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade);
};

// cParticleGeneratorBillboardStrip: kind 19. Each particle carries a chain of points laid out by
// a line shape (the chain block at 0x1C0: trail, template, rooted trail, rope, segment or
// jittered segment) and draws one billboard on every point, and on evenly spaced points between
// neighbours when its subdivision byte asks for it, the colour running from a first to a second
// colour along the chain by a gradient. Draws vertex format 9 (or 33 with the draw-parameter
// fade) through the strip billboard writer; both need the scratch buffer the kind asks its owner
// for (64 bytes a point) and draw nothing without it. Scale, rotation, vertex factor, pattern
// and light are the billboard's. The kind's record after the common body is StripBillboardFields
// (particle_strand_draw.h), the chain word is the common body's shape word.
class cParticleGeneratorBillboardStrip : public cParticleGeneratorBillboard {
    JX_DECLARE_CLASS(cParticleGeneratorBillboardStrip)
public:
    static constexpr uint8_t kFormatStrip = 9;
    static constexpr uint8_t kFormatStripFaded = 33;

    // Particle block fields beside the billboard's.
    enum : uint32_t {
        kParamChainType = 0x1A0,     // byte: the line shape of the chain
        kParamPointCount = 0x1A1,    // byte
        kParamGradient = 0x1A2,      // u16: low nibble gradient type (0: one colour), high byte start
        kParamSecondCurve = 0x1A4,   // u32: the second colour's curve
        kParamSecondColours = 0x1A8, // two u32
        kParamSubdivision = 0x1B0,   // byte kept in the particle
        kParamChainBlock = 0x1C0,    // the line shape record
        kStripParamBytes = 0x1C0,
    };
    // Line mode of every strip chain word (bit 6 of its top byte): no chain of its own.
    static constexpr uint32_t kChainLineMode = 4;
    // Rows of the smoothed chain: the most that 64 bytes of scratch a point hold (16-byte points,
    // 3n - 2 of them, and the n points they are fitted through).
    static constexpr uint32_t kSmoothRows = 2;
    // mParamFlags bit: draw the smoothed chain.
    static constexpr uint32_t kParamSmooth = 0x20000;
    // Step flag of the second colour's curve.
    static constexpr uint32_t kStepSecondCurve = 0x40000;

    static constexpr uint32_t kRecordSize = sizeof(Particle) + 96;

    // The chain word of the particle block: chain type, point count, gradient start, gradient
    // type with line mode 4.
    uint32_t chainWord() const;
    const uint8_t* chainBlock() const { return mpParticleBlock ? mpParticleBlock + kParamChainBlock : nullptr; }

    // False when the base refuses, or when the particle block, its curves, its light block or
    // its chain block do not lie within the list, or the chain's state does not fit the record.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // False when the owner's scratch buffer cannot hold 64 bytes a point.
    bool allocBuffers() override;
    void postUpdate() override;
    void translate(const JxVector3& displacement) override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    bool moveParticle(Particle* p);

    void buildStrip(cDraw* context, uint32_t alpha, void* scratch);
    void buildStripFaded(cDraw* context, uint32_t alpha, void* scratch);

private:
    void writeStrips(cDraw* context, uint32_t alpha, void* scratch, const ParticleDrawParam* fade);
};

// cParticleGeneratorSizeBillboard: kind 20. Each quad has its own width and height (world units)
// about a pivot, instead of one size scaled by the texel extents of its frame; both can follow a
// curve or grow by a rate, and a particle whose width or height falls to 0 or below ends. Draws
// vertex format 10 (or 34 with the draw-parameter fade): SizeVertex records whose corners are
// world-unit offsets from the centre, turned by the rotation in the vertex program.
class cParticleGeneratorSizeBillboard : public cParticleGeneratorBillboard {
    JX_DECLARE_CLASS(cParticleGeneratorSizeBillboard)
public:
    static constexpr uint8_t kFormatSize = 10;
    static constexpr uint8_t kFormatSizeFaded = 34;

    // Particle block fields that differ from the billboard's.
    enum : uint32_t {
        kParamWidth = 0x180,  // f32 base, range
        kParamWidthRate = 0x188,
        kParamHeight = 0x190,
        kParamHeightRate = 0x198,
        kParamPivotX = 0x1A0,  // f32 fractions of width and height
        kParamPivotY = 0x1A4,
        kParamSizeDamping = 0x1A8,
        kParamSizeRandomSign = 0x1AC,  // bit 0
        kParamSizeLight = 0x1B0,
        kParamSizeRotationCurve = 0x1B4,  // u32
        kParamWidthCurve = 0x1B8,
        kParamHeightCurve = 0x1BC,
        kSizeParamBytes = 0x1C0,
    };
    // One step's size: pivot offsets (fraction x extent), width, height.
    struct SizeSlot {
        float pivotX, pivotY, width, height;
    };
    struct SizeBody {
        cFrameCounter pattern;
        SizeSlot size[2];
        float frame[2];
        uint32_t colour[2];  // after the fade
        float rotation[2];   // radians
        uint32_t baseColour;
        uint16_t colourSeed;
        uint16_t pad;
        float patternRandom;
        float rotationRate;  // or the rotation curve's random factor
        float widthRate;     // or the width curve's random factor
        float heightRate;    // or the height curve's random factor
    };
    static constexpr uint32_t kRecordSize = sizeof(Particle) + sizeof(SizeBody);
    // The vertex of formats 10 and 34.
    struct SizeVertex {
        float x, y, z;
        uint32_t colour;
        uint16_t u, v;
        uint16_t word;
        int16_t size;      // 8.8 size - 0x8000
        int16_t turn;      // rotation x 4096 / 2 pi, low 16 bits
        int16_t cornerX;   // world units from the centre
        int16_t cornerY;
        int16_t variation; // variation byte - 128
    };
    static_assert(sizeof(SizeVertex) == 32);

    static constexpr uint32_t kStepWidthRate = 0x2;
    static constexpr uint32_t kStepHeightRate = 0x4;
    static constexpr uint32_t kStepWidthCurve = 0x2000000;
    static constexpr uint32_t kStepHeightCurve = 0x4000000;

    static SizeBody* sizeBodyOf(Particle* p) {
        return reinterpret_cast<SizeBody*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle));
    }
    static const SizeBody* sizeBodyOf(const Particle* p) {
        return reinterpret_cast<const SizeBody*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    // False when the base refuses, or when the particle block, its curves or its light block do
    // not lie within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    bool allocBuffers() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    bool moveParticle(Particle* p);

    void buildSizeQuads(cDraw* context, uint32_t alpha);
    void buildSizeQuadsFaded(cDraw* context, uint32_t alpha);

private:
    void writeSizeQuads(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade);
};

// cParticleGeneratorLiteBillboard: kind 0 with sub-kind 16 or more. The billboard reduced: no
// curves, no vertex factor (always 1), no light and no GPU path, always drawn by the plain
// billboard builder. Its type record hangs under cParticleGenerator; it shares the billboard's
// record layout, set-up checks and builder.
class cParticleGeneratorLiteBillboard : public cParticleGeneratorBillboard {
    JX_DECLARE_CLASS(cParticleGeneratorLiteBillboard)
public:
    static constexpr uint32_t kEmitLite = 0x8000000;  // of mEmitFlags: the birth helpers skip their curves

    void start() override;
    bool allocBuffers() override;
    void updateScale() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    bool moveParticle(Particle* p);
};
