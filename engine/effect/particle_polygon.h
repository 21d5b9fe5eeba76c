// cParticleGeneratorPolygon: the generator of kind 2 (sub-kind below 16). Each particle is one
// flat textured quad: a half-width and half-height that step by a rate or follow curves, a
// position, rotation and travel direction, a colour, an 8.8 size and either a texture pattern
// or a scrolling UV offset.
//
// Draws: format 2 writes four 32-byte vertices and one render command per quad into the drawing
// thread's primitive batch; format 27 does the same with the alpha faded by the particle block's
// draw-parameter record and an occlusion record per particle when the record asks for it. A quad
// lies in one of six planes around a pivot, turned by the particle's matrix or towards the
// camera, and may be cut into a grid of cells near the camera.
//
// Threads: init, start and the frame step run on the owner's thread; draws run on the draw
// contexts' job threads and only read the particles.
#pragma once

#include <cstdint>

#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"

struct ParticleDrawParam;

// One quad before packing: corners 0-3 (top-left, top-right, bottom-left, bottom-right without
// a swap), colour, size and the normal, tangent and mirror byte of corner 0.
struct PolygonQuad {
    JxVector3 corner[4];
    float u[4], v[4];
    uint32_t colour;
    uint16_t size;
    uint8_t mirror;
    JxVector3 normal, tangent;
};

// What every quad of one draw shares (from the particle block).
struct PolygonDrawSetup {
    float cornerScale[4];
    int32_t pivot[2];
    uint32_t shape;  // bits 0-3 alignment, 4-7 pivot type, 8-11 subdivisions, 16 order, 17 facing
    uint32_t subdivisionDistance;
    uint32_t colour = 0xFF000000;
    void fill(const uint8_t* block);
};

class cParticleGeneratorPolygon : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorPolygon)
public:
    static constexpr uint8_t kFormatQuads = 2;
    static constexpr uint8_t kFormatQuadsFaded = 27;

    // Particle block fields.
    enum : uint32_t {
        kParamFlags = 0x02,        // byte: bit 0 faded format, 0x40 emission direction
        kParamPriority = 0x03,     // byte
        kParamVertexWord = 0x0C,   // u32: low 16 bits in every vertex
        kParamDirectionAngles = 0x3E,  // u16
        kParamColourMode = 0x40,   // byte
        kParamColourCurve = 0x42,  // u16
        kParamColours = 0x48,      // two u32
        kParamPivot = 0x60,        // two i32, texels of the pattern cell
        kParamRotation = 0x170,    // three (base, range)
        kParamRotationRate = 0x188,
        kParamShape = 0x1A0,       // u32
        kParamDamping = 0x1A4,
        kParamUvScroll = 0x1A8,    // u32
        kParamRotationCurve = 0x1AC,
        kParamWidthCurve = 0x1B0,
        kParamHeightCurve = 0x1B4,
        kParamSubdivisionDistance = 0x1B8,
        kParamWidth = 0x1C0,       // base, range
        kParamHeight = 0x1C8,
        kParamWidthRate = 0x1D0,
        kParamHeightRate = 0x1D8,
        kParamCornerScales = 0x1E0,  // four floats
        kParamBytes = 0x1F0,
    };
    // Bytes of a UV-scroll descriptor in the particle block.
    static constexpr uint32_t kUvScrollDescriptorBytes = 0x40;

    // The kind's part of a particle record, after the common header and body.
    struct Body {
        PolygonPatternState pattern;
        float width[2];
        float height[2];
        uint32_t colour[2];  // after the fade
        uint32_t colourKey;
        uint32_t baseColour;
        float widthRate;     // or the width curve's random factor
        float heightRate;
        uint16_t patternFlags;
        uint16_t pad;
    };
    // The record (header, body and kind part, rounded to 16 bytes); a particle with a UV scroll
    // keeps its scroll record in 32 more bytes at the end.
    static constexpr uint32_t kRecordSize = (uint32_t(sizeof(Particle) + sizeof(Body)) + 15u) & ~15u;
    static constexpr uint32_t kUvScrollBytes = 32;

    // Step flags (Particle::spawnFlags) of the kind.
    static constexpr uint32_t kStepWidthRate = 0x2;
    static constexpr uint32_t kStepHeightRate = 0x4;
    static constexpr uint32_t kStepColourCurve = 0x20000;
    static constexpr uint32_t kStepWidthCurve = 0x2000000;
    static constexpr uint32_t kStepHeightCurve = 0x4000000;
    static constexpr uint32_t kFlagFadeColour = 0x40;
    static constexpr uint32_t kFlagChanged = 0x1000;
    static constexpr uint32_t kDrawNormals = 0x80;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    // Kind word bits 24-27: the owner's colour hook runs for every particle when not 0.
    static constexpr uint32_t kKindColourHook = 0x0F000000;

    ~cParticleGeneratorPolygon() override;
    // False when the base refuses, or when the particle block, its curves or its UV-scroll
    // descriptor do not lie within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's step; false ends the particle. The axis kind adds its own step.
    virtual bool moveParticle(Particle* p);
    void updateParticleEmitDirections();

    void drawFormat2(cDraw* context, uint32_t alpha);
    void drawFormat27(cDraw* context, uint32_t alpha);
    // The quad of one particle under matrix m; answers the particle's pattern flags.
    uint32_t buildQuad(const Particle* p, PolygonQuad& quad, const JxMatrix44& m, const PolygonDrawSetup& setup) const;
    // The quad cut into (n + 1) x (n + 1) cells, one command each.
    void writeQuadCells(cPrim* batch, const Particle* p, const PolygonQuad& quad, uint32_t vertexWord,
                        int32_t priority, uint32_t n) const;
    // One quad; false when it could not be drawn (negative priority, no memory).
    bool emitQuad(cPrim* batch, const Particle* p, const PolygonQuad& quad, uint32_t vertexWord, int32_t priority) const;

protected:
    // The base init and the checks of every block, curve and descriptor the kind reads; `lite`
    // leaves out what the lite kind never reads (colour, width and height curves, UV scroll).
    bool checkSetUp(uEffect* owner, uint32_t listIndex, uint32_t ordinal, bool lite);
    // Steps every live particle with moveParticle, freeing those that end, then runs the colour
    // hook and, with `directions`, the particles' emission-direction records.
    bool stepParticles(bool directions);
    // The owner's colour hook on the particle's current colour and size, copied into both slots
    // when `both`.
    void runColourHook(Particle* p, bool both);
    // One step's scale and rotation (the rotation curve's u32 offset and the damping read at the
    // kind's fields), each marking the particle changed when it steps; false when the scale ends
    // the particle.
    bool stepScaleAndRotation(Particle* p, uint32_t rotationCurveField, uint32_t dampingField);
    // `plain`: the lite kind's single path, alignment 0 and no cells whatever the shape word says.
    void writeQuads(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade, bool plain = false);
    // The particle's matrix for the draw moment from its interpolated rotation and direction:
    // the uniform scale here, a scale per local axis in the axis kind. The fourth row is 0.
    virtual void particleMatrix(JxMatrix44& out, const Particle* p, const JxVector3& rotation,
                                const JxVector3& direction, float t) const;
};
