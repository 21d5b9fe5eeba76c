// cParticleGeneratorPolyline and cParticleGeneratorLitePolyline: every particle drawn as a
// ribbon, a strip of quads laid along a chain of points with a width that may change from a start
// width to an end width along the chain, a colour that may change from a first to a second
// colour, and a texture that runs along the ribbon (a texture-pattern frame, or a repeating
// texture measured in ribbon length and scrolled).
//
// Kind 1 draws the particle's own point chain (laid out and stepped by its line shape,
// particle_line_shape.h) interpolated between two steps; kind 12 draws the chain the generator
// keeps in its point tables and rebuilds every frame (particle_point_chain.h). The lite class
// (kind 1, sub-kind 16 or more) has no keyed colour or width curves, one width, no UV scroll and
// no point tables.
//
// Draws (particle_polyline_draw.cpp), one builder per vertex format:
//   1, 26   own chain, pattern frame, CPU      12, 36   own chain cut at its first break, UV
//   15, 39  point tables, pattern frame, CPU           length and scroll, CPU
//   24, 48  own chain, pattern frame, GPU      19, 43   point tables, UV length and scroll, CPU
// the second of each pair fading the alpha by the particle block's draw-parameter record. A CPU
// ribbon is two 32-byte vertices a point, both on the point with the chain's unit tangent, the
// point's width and opposite side signs (the vertex program spreads them to the two edges), and
// one render command a particle; a GPU ribbon goes into the generator's polyline context, which
// joins a draw's ribbons into one strip.
//
// Threads: init, start, the buffers and the frame step run on the owner's thread; draws run on
// the draw contexts' job threads, read the particles and write only the scratch buffer, the
// batch, command memory and the GPU context's slot of that draw context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"

class cPrim;
struct ParticleDrawParam;

// One point of a CPU ribbon in the draw's scratch buffer (64 bytes).
struct PolylinePoint {
    float x, y, z;
    uint32_t colour;
    float width;
    uint16_t size;  // 8.8
    uint16_t unused0;
    float u;        // scroll formats: U along the ribbon
    float v;        // scroll formats: V across it
    uint8_t unused1[32];
};
static_assert(sizeof(PolylinePoint) == 64);

// One point of a GPU ribbon in the draw's scratch buffer (32 bytes).
struct PolylineGpuPoint {
    float x, y, z;
    uint32_t colour;
    uint16_t size;  // 8.8 size + 0x8000
    uint8_t unused[10];
    float width;
};
static_assert(sizeof(PolylineGpuPoint) == 32);

// One vertex of a CPU ribbon (two a point).
struct PolylineVertex {
    float x, y, z;
    uint32_t colour;
    int16_t u, v;
    int16_t tag;         // low 16 bits of the block's strip word
    int16_t size;        // 8.8 size - 32768
    int16_t sideWidth;   // trunc(width x -16) in vertex 0, trunc(width x 16) in vertex 1
    uint16_t unused;
    uint8_t tangent[3];  // trunc((c + 1) x 127.5) of the unit tangent
    uint8_t variation;
};
static_assert(sizeof(PolylineVertex) == 32);

class cParticleGeneratorPolyline : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorPolyline)
public:
    enum : uint8_t {
        kFormatPattern = 1,
        kFormatScroll = 12,
        kFormatStoredPattern = 15,
        kFormatStoredScroll = 19,
        kFormatGpu = 24,
        kFormatPatternFaded = 26,
        kFormatScrollFaded = 36,
        kFormatStoredPatternFaded = 39,
        kFormatStoredScrollFaded = 43,
        kFormatGpuFaded = 48,
    };

    // Particle block fields.
    enum : uint32_t {
        kParamFlags = 0x02,          // u16: bit 0 faded formats, bit 6 emission direction
        kParamPriority = 0x03,       // byte
        kParamStripWord = 0x0C,      // u32: low 16 bits in every CPU vertex
        kParamDrawPath = 0x18,       // byte: low nibble colour hook, high nibble the GPU path
        kParamDrawParam = 0x3E,      // u16 offset of the draw-parameter record
        kParamColourMode = 0x40,     // byte: the colour pick
        kParamFirstCurve = 0x42,     // u16
        kParamColours = 0x48,        // two u32
        kParamPatternFlags = 0x50,   // u16: 0x100 flip U, 0x200 flip V, 0x1000 rotate (and aspect)
        kParamGpuSequence = 0x52,    // byte: the pattern entry of the GPU path
        kParamShapeKind = 0x170,     // byte
        kParamPoints = 0x171,        // byte: n
        kParamColourPivot = 0x172,   // byte
        kParamWidthPivot = 0x173,    // byte
        kParamModes = 0x174,         // u32: colour mode, width mode, point mode, smoothing rows
        kParamSecondColours = 0x178, // two u32
        kParamStartWidth = 0x180,    // f32 base, range
        kParamStartRate = 0x188,
        kParamEndWidth = 0x190,
        kParamEndRate = 0x198,
        kParamUvLength = 0x1A0,
        kParamSecondCurve = 0x1A8,   // u16
        kParamStartCurve = 0x1AA,    // u16
        kParamEndCurve = 0x1AC,      // u16
        kParamUvScroll = 0x1AE,      // u16 offset of the UV-scroll descriptor
        kParamShape = 0x1B0,         // the emitter-shape record
        kParamBytes = 0x1B0,
    };
    static constexpr uint32_t kUvScrollDescriptorBytes = 0x40;
    static constexpr uint32_t kUvScrollBytes = 32;
    // The chain cut at its first break (mParticleFlags).
    static constexpr uint32_t kParamCutAtBreak = 0x20000;

    // The kind's part of a particle record, after the common header and body.
    struct Body {
        PatternState pattern;
        uint32_t colour[2][2];   // [slot][first, second], after the fade
        uint32_t baseColour[2];  // first, second before the fade
        uint16_t colourKey[2];   // random factors of the two colour curves
        float uvLength;          // with the texture aspect
        uint32_t widthWord;      // bits 0-7 width pivot, 8-11 width mode
        uint16_t uvScrollAt;     // position of the UV-scroll block in the record, 0 = none
        uint16_t pad;
        float startWidth[2];     // scaled, by slot
        float endWidth[2];
        float startRaw, startRate;  // the rate, or the start-width curve's random factor
        float endRaw, endRate;
    };
    static constexpr uint32_t kRecordSize = (uint32_t(sizeof(Particle) + sizeof(Body)) + 15u) & ~15u;

    // Step flags (Particle::spawnFlags) of the kind.
    static constexpr uint32_t kStepStartRate = 0x1;
    static constexpr uint32_t kStepEndRate = 0x2;
    static constexpr uint32_t kStepFirstCurve = 0x20000;
    static constexpr uint32_t kStepSecondCurve = 0x40000;
    static constexpr uint32_t kStepStartCurve = 0x1000000;
    static constexpr uint32_t kStepEndCurve = 0x2000000;
    static constexpr uint32_t kFlagFadeColour = 0x40;
    // mGenFlags: the texture aspect is taken the other way round.
    static constexpr uint32_t kGenTextureAspect = 0x8000;
    // mDrawState bits.
    static constexpr uint32_t kDrawAxisChain = 1u << 26;
    static constexpr uint32_t kDrawLite = 1u << 27;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    ~cParticleGeneratorPolyline() override;
    // The base init, the checks of the block, its curves, UV-scroll descriptor and shape record,
    // and the layout: the record, the shape's area, the UV-scroll block.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    bool allocBuffers() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    // Kind 12: the point tables' chains rebuilt for this frame.
    void lateUpdate() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    virtual bool updateParticle(Particle* p);

    // Block words.
    uint32_t shapeKind() const { return mpParticleBlock ? mpParticleBlock[kParamShapeKind] : 0; }
    uint32_t pointCount() const { return mpParticleBlock ? mpParticleBlock[kParamPoints] : 0; }
    uint32_t modes() const;
    uint32_t colourMode() const { return modes() & 0xF; }
    uint32_t widthMode() const { return (modes() >> 4) & 0xF; }
    uint32_t pointMode() const { return (modes() >> 8) & 0xF; }
    uint32_t smoothRows() const { return (modes() >> 12) & 0xF; }
    const uint8_t* shapeRecord() const { return mpParticleBlock ? mpParticleBlock + kParamShape : nullptr; }
    // The particle's shape word: shape kind, n, colour pivot, colour mode | point mode << 4.
    uint32_t particleShapeWord() const;
    // Points a drawn chain may have: n + (n - 1) r.
    uint32_t drawnPoints() const;
    // Scratch bytes of the draw: a record a drawn point (32 on the GPU path, else 64), and 16 n
    // more when smoothing.
    uint32_t scratchBytes() const;
    bool hasPatterns() const { return getPatternResource() != nullptr; }

    // Attribute fills over m points (the smooth fills rescale the pivots to m of the n points).
    bool fillPointAttributes(const Particle* p, PolylinePoint* points, uint16_t rect[4], uint32_t alpha,
                             uint32_t m) const;
    bool fillSmoothPointAttributes(const Particle* p, PolylinePoint* points, uint16_t rect[4], uint32_t alpha,
                                   uint32_t m) const;
    bool fillScrollPointAttributes(const Particle* p, PolylinePoint* points, uint32_t alpha, uint32_t m) const;
    bool fillGpuPointAttributes(const Particle* p, PolylineGpuPoint* points, uint16_t rect[4], uint32_t alpha,
                                uint32_t m) const;
    bool fillSmoothGpuPointAttributes(const Particle* p, PolylineGpuPoint* points, uint16_t rect[4], uint32_t alpha,
                                      uint32_t m) const;

    // The CPU builders.
    void buildStripVertices(cDraw* context, uint32_t alpha, void* scratch);
    void buildScrollStripVertices(cDraw* context, uint32_t alpha, void* scratch);
    void buildStoredStripVertices(cDraw* context, uint32_t alpha, void* scratch);
    void buildStoredScrollStripVertices(cDraw* context, uint32_t alpha, void* scratch);
    void buildStripVerticesFaded(cDraw* context, uint32_t alpha, void* scratch);
    void buildScrollStripVerticesFaded(cDraw* context, uint32_t alpha, void* scratch);
    void buildStoredStripVerticesFaded(cDraw* context, uint32_t alpha, void* scratch);
    void buildStoredScrollStripVerticesFaded(cDraw* context, uint32_t alpha, void* scratch);
    // The GPU builders.
    void pushStrips(cDraw* context, uint32_t alpha, void* scratch);
    void pushStripsFaded(cDraw* context, uint32_t alpha, void* scratch);

    // One ribbon of m points into the batch: its vertices and render command; false when it was
    // skipped (negative priority, no vertex or command memory).
    bool writeStrip(cPrim* batch, const Particle* p, const PolylinePoint* points, uint32_t m, const uint16_t* rect,
                    int32_t priority) const;

protected:
    enum class Source { Own, Stored };
    struct Fade;
    void buildStrips(cDraw* context, uint32_t alpha, void* scratch, Source source, bool scroll, bool faded);
    void buildGpuStrips(cDraw* context, uint32_t alpha, void* scratch, bool faded);
    // The points of one particle into the scratch buffer by its source and the cut; m, 0 for
    // none. `smoothed` tells whether the smooth fills follow.
    uint32_t gatherPoints(const Particle* p, void* out, uint32_t stride, Source source, bool cut,
                          bool* smoothed) const;
    template <class Point>
    bool fillColoursAndWidths(const Particle* p, Point* points, uint32_t alpha, uint32_t m, bool rescale) const;
    bool frameRect(const Particle* p, uint16_t rect[4]) const;
    bool checkSetUp(uEffect* owner, uint32_t listIndex, uint32_t ordinal, bool lite);
    bool initParticleCommon(Particle* p, EmitContext* c, bool lite);
    // Steps every live particle, freeing those that end, then the colour hook and, with
    // `directions`, the particles' emission directions.
    bool stepParticles(bool directions);
};

class cParticleGeneratorLitePolyline : public cParticleGeneratorPolyline {
    JX_DECLARE_CLASS(cParticleGeneratorLitePolyline)
public:
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    bool allocBuffers() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    bool updateParticle(Particle* p) override;
};
