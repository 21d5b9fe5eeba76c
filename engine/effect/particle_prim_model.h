// cParticleGeneratorPrimModel: the generator of kind 6. Each particle is drawn as one small
// procedural mesh (prim_model_geometry.h): a ring band, a spheroid or a panel, plain or textured,
// chosen for the whole generator by the model format (bits 0-3 of the block's model word) and,
// for format 3, the model variant. A particle carries a full transform (position, Euler rotation,
// travel direction, a scale vector and a uniform scale), two colours, an 8.8 width, four free
// shape values that the mesh reads (radii, half-axes, offsets) and a texture pattern or a
// scrolling UV offset.
//
// Draws: format 6 builds every mesh as it is; format 31 first fetches the block's draw-parameter
// record, fades the alpha by distance and angle (for the generator, or each particle) and may
// attach an occlusion record per particle. The particle matrix may be combined with the camera's
// (the block's facing type and camera mode). Every face becomes one render command in the drawing
// thread's batch; the rings of a mesh are built in the scratch buffer the generator asks its
// owner for.
//
// Threads: init, start and the frame step run on the owner's thread; draws run on the draw
// contexts' job threads and only read the particles.
#pragma once

#include <cstdint>

#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"
#include "engine/effect/prim_model_geometry.h"

struct ParticleDrawParam;

class cParticleGeneratorPrimModel : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorPrimModel)
public:
    static constexpr uint8_t kFormatModels = 6;
    static constexpr uint8_t kFormatModelsFaded = 31;

    // Particle block fields (the mesh fields are PrimModelSettings').
    enum : uint32_t {
        kParamFlags = 0x02,          // byte: bit 0 the faded format
        kParamPriority = 0x03,       // byte: blend mode of the draw key
        kParamVertexTag = 0x0C,      // u32: low 16 bits in every vertex
        kParamDirectionAngles = 0x3E,  // u16
        kParamColourMode = 0x40,     // byte
        kParamColourCurve = 0x42,    // u16: first colour
        kParamColours = 0x48,        // two u32
        kParamModelWord = 0x170,     // u32: model format, ring axis, rotation order, travel axis, facing, view fade
        kParamGradient = 0x172,      // u16: bits 0-3 the colour-fade type (non-zero: a second colour)
        kParamFadeStart = 0x174,     // u16: the colour fade's start row, kept by every particle
        kParamVariant = 0x177,       // byte
        kParamSecondColours = 0x178, // two u32
        kParamScale = 0x190,         // three (base, range)
        kParamScaleRate = 0x1A8,
        kParamRotation = 0x1C0,
        kParamRotationRate = 0x1D8,
        kParamShape = 0x1F0,         // shapes 0, 1: base/range; rates at 0x200; shapes 2, 3 at 0x210, 0x220
        kParamUvScroll = 0x240,      // u32
        kParamSecondColourCurve = 0x244,  // u32
        kParamRotationCurve = 0x248,      // u32
        kParamScaleCurve = 0x24C,         // u32
        kParamShapeCurves = 0x250,        // four u16
        kParamDamping = 0x258,
        kParamStretch = 0x25C,
        kParamBytes = 0x260,
    };
    static constexpr uint32_t kUvScrollDescriptorBytes = 0x40;
    static constexpr uint32_t kUvScrollBytes = 32;

    // The kind's part of a particle record. The scale vectors, shape values, colour pairs and
    // scale rate sit where the model helpers of Particle read them (0xC0, 0xE0, 0x100, 0x130).
    struct Body {
        JxVector3 scaleVector[2];  // w 0
        JxVector4 shape[2];
        uint32_t colour[2][2];     // per slot: first, second (after the fade)
        float reserved[2];
        uint16_t uvScrollPos;      // record offset of the UV scroll, 0 = none
        uint16_t fadeStart;        // copy of the block's fade start
        uint32_t gradient;         // bits 0-3 the colour-fade type
        uint32_t baseColour[2];
        uint16_t colourKey[2];     // random factors of the colour curves
        uint32_t patternFlags;
        JxVector3 scaleRate;       // per step, or the curve's three random factors
        float shapeRate[4];        // per step, or the curve's random factor
        PatternState pattern;
    };
    static constexpr uint32_t kRecordSize = (uint32_t(sizeof(Particle) + sizeof(Body)) + 15u) & ~15u;

    // Step flags (Particle::spawnFlags).
    static constexpr uint32_t kStepMirrored = 0x4000;
    static constexpr uint32_t kStepFirstColourCurve = 0x20000;
    static constexpr uint32_t kStepSecondColourCurve = 0x40000;
    static constexpr uint32_t kStepScaleCurve = 0x800000;
    static constexpr uint32_t kStepShapeCurve = 0x1000000;  // << i for shape value i
    static constexpr uint32_t kFlagFadeColour = 0x40;
    // Kind word bits 24-27: the owner's colour hook runs for every particle when not 0.
    static constexpr uint32_t kKindColourHook = 0x0F000000;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    ~cParticleGeneratorPrimModel() override;
    // False when the base refuses, when the block, its curves or its UV-scroll descriptor do not
    // lie within the list, or when the mesh grid of the model format cannot be built (no
    // divisions or rows; a spheroid of fewer than two stacks or drawn past its last one).
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // The scratch request of the mesh, then the work buffer.
    bool allocBuffers() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's step; false ends it.
    bool updateParticle(Particle* p);
    // Every particle's emission direction turned by its current matrix.
    void updateDirectionRecords();
    // The particle's four UV corners (u, v) and whether the layout is rotated.
    bool calcUvRect(const Particle* p, float out[8]) const;

    // The outer builders: the plain family (format 6) and the draw-parameter family (31).
    void buildPrimModelFormat0(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat1(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat2(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat3(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat3Variant(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat4(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat5(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat0DrawParam(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat1DrawParam(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat2DrawParam(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat3DrawParam(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat3VariantDrawParam(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat4DrawParam(cDraw* context, uint32_t alpha, void* scratch);
    void buildPrimModelFormat5DrawParam(cDraw* context, uint32_t alpha, void* scratch);

    uint8_t mModelFormat = 0;
    uint8_t mModelVariant = 0;
    float mStretch = 0.0f;

private:
    using Geometry = void (*)(const PrimGeometryCall&);
    // One family member: the geometry without and with the view fade, whether the material is
    // bound, and the draw-parameter record (null: the plain family).
    void buildModels(cDraw* context, uint32_t alpha, void* scratch, Geometry plain, Geometry viewFade, bool textured,
                     bool drawParam);
    template <bool Facing, bool ViewFade>
    void drawParticles(cDraw* context, uint32_t alpha, struct PrimDrawState& state);
};
