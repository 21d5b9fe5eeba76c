// cParticleGeneratorPolygonStrip: the generator of kind 15. Every particle drags a ribbon behind
// it: each step it lays two edge points across its position (a width that lives, grows and
// shrinks like any particle value, split between the two sides by the edge ratio), pushes them
// onto the front of its own point history, and at draw time the history becomes a textured
// band of quads, smoothed by a cubic through neighbouring points, coloured from a head colour to
// a tail colour and mapped with one texture-pattern cell stretched along the whole band.
//
// The history lives behind the particle record (the kind area): c points of edge A, then c of
// edge B, point 0 the newest. A strip is born collapsed on its head, grows by one point a step up
// to c and then drops its oldest point each step; with a freeze delay it stops growing after
// that many steps (its edges pinned, the particle no longer moved) and stays until the particle
// ends.
//
// Draws: format 8 writes each quad (or, with width slices, each sliced strip) as 32-byte polygon
// vertices and one render command into the drawing thread's primitive batch; format 32 does the
// same with the alpha faded by the particle block's draw-parameter record and an occlusion
// record per particle when the record asks for it.
//
// Threads: init, start, the buffers and the frame step run on the owner's thread; draws run on
// the draw contexts' job threads, read the particles and write only the scratch buffer, the
// batch and command memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"

class cPrim;
struct ParticleDrawParam;

// One corner of a strip quad before packing.
struct StripCorner {
    JxVector3 position;
    uint32_t colour;
    uint16_t size;
    float u, v;
};

// What one particle's draw shares: its colours (faded), size, priority, block tag, the scratch
// bytes it may use, rows per segment and width slices.
struct StripDrawRecord {
    uint32_t headColour;
    uint32_t tailColour;
    uint32_t size;
    int32_t priority;
    uint32_t blockTag;
    uint32_t scratchBytes;
    uint32_t rows;
    uint32_t slices;
};

class cParticleGeneratorPolygonStrip : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorPolygonStrip)
public:
    static constexpr uint8_t kFormatPlain = 8;
    static constexpr uint8_t kFormatFaded = 32;

    // Particle block fields.
    enum : uint32_t {
        kParamFlags = 0x02,            // u16: bit 0 faded format, bit 6 emission direction
        kParamPriority = 0x03,         // byte
        kParamBlockTag = 0x0C,         // s32: low 16 bits in every vertex
        kParamDirectionAngles = 0x3E,  // u16
        kParamColourMode = 0x40,       // byte: the colour pick
        kParamHeadCurve = 0x42,        // u16
        kParamColours = 0x48,          // two u32
        kParamCapacity = 0x170,        // byte: points kept per edge
        kParamStripMode = 0x171,       // byte: low nibble colour mode, high nibble width slices
        kParamSpare = 0x172,           // byte copied into the particle
        kParamRows = 0x173,            // byte: rows per segment of the smoothed band
        kParamDrawMode = 0x174,        // u32: axis, rotation order, travel axis
        kParamTailCurve = 0x176,       // u16
        kParamRotationCurve = 0x178,   // u16
        kParamWidthCurve = 0x17A,      // u16
        kParamEdgeRatio = 0x17C,       // f32
        kParamSecondColours = 0x180,   // two u32
        kParamDamping = 0x188,         // f32
        kParamFreezeBase = 0x18C,      // u16 steps
        kParamFreezeRange = 0x18E,     // u16
        kParamRotation = 0x190,        // ValueRange3
        kParamRotationRate = 0x1A8,    // ValueRange3
        kParamWidth = 0x1C0,           // f32 base, range
        kParamWidthRate = 0x1C8,       // f32 base, range
        kParamBytes = 0x1D0,
    };

    // The kind's part of a particle record, after the common header and body.
    struct Body {
        PatternState pattern;
        uint32_t colour[2][2];    // [slot][head, tail], after the fade
        uint32_t baseColour[2];   // head, tail before the fade
        uint16_t colourKey[2];    // random keys of the head and tail curves
        uint8_t zero;
        uint8_t capacity;         // c
        uint8_t spare;            // block byte 0x172
        uint8_t colourMode;       // colour mode nibble | 0x40
        uint16_t patternFlags;
        uint16_t length;          // L: valid history points, 0..c
        float edgeRatio;
        float width[2];
        float widthRate;          // or the width curve's random factor
        uint16_t freeze;          // steps left before the strip freezes, 0 = never
        uint16_t pad;
        JxVector3 edgeA[2];
        JxVector3 edgeB[2];
    };
    static constexpr uint32_t kRecordSize = (uint32_t(sizeof(Particle) + sizeof(Body)) + 15u) & ~15u;

    // Step flags (Particle::spawnFlags) of the kind.
    static constexpr uint32_t kStepFrozen = 0x1;
    static constexpr uint32_t kStepWidthRate = 0x2;
    static constexpr uint32_t kStepHeadCurve = 0x20000;
    static constexpr uint32_t kStepTailCurve = 0x40000;
    static constexpr uint32_t kStepWidthCurve = 0x2000000;
    static constexpr uint32_t kFlagFadeColour = 0x40;
    static constexpr uint32_t kFlagChanged = 0x1000;
    static constexpr uint32_t kDrawNormals = 0x80;
    // Kind word bits 24-27: the owner's colour hook runs for every particle when not 0.
    static constexpr uint32_t kKindColourHook = 0x0F000000;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    ~cParticleGeneratorPolygonStrip() override;
    // The base init, the checks of the block and every curve and record it names, and the
    // layout: the record, then c points of each edge.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // The scratch the draw needs, then the work buffer.
    bool allocBuffers() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    // The strip heads placed at the draw moment (and, when the owner runs faster than one frame
    // an update and the joint is followed, the history moved with them).
    void lateUpdate() override { moveExtra(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;

    // Steps.
    bool moveParticle(Particle* p);
    void moveExtra();
    void updateEdgesCurrent(Particle* p) const { updateEdges(p, p->currentSlot()); }
    void updateEdgesPrevious(Particle* p) const { updateEdges(p, p->previousSlot()); }
    void updateEdges(Particle* p, uint32_t slot) const;
    void copyEdgesToPrevious(Particle* p) const;
    void resetStrip(Particle* p);
    void advanceStrip(Particle* p);
    void tickFreeze(Particle* p);
    void setInitialRotation(Particle* p, const JxVector3& angles, const JxVector3& rate) const;

    // History of a particle: c points of edge A, then c points of edge B.
    JxVector3* historyA(Particle* p) const { return reinterpret_cast<JxVector3*>(getKindArea(p)); }
    JxVector3* historyB(Particle* p) const { return historyA(p) + capacity(); }
    const JxVector3* historyA(const Particle* p) const { return reinterpret_cast<const JxVector3*>(getKindArea(p)); }
    const JxVector3* historyB(const Particle* p) const { return historyA(p) + capacity(); }
    uint32_t capacity() const { return mpParticleBlock ? mpParticleBlock[kParamCapacity] : 0; }
    uint32_t rows() const { return mpParticleBlock ? mpParticleBlock[kParamRows] : 0; }
    uint32_t slices() const { return mpParticleBlock ? mpParticleBlock[kParamStripMode] >> 4 : 0; }
    // Scratch bytes the draw of one particle uses.
    uint32_t scratchBytes() const;

    // Draw.
    void drawPlain(cDraw* context, uint32_t alpha, void* scratch);
    void drawFaded(cDraw* context, uint32_t alpha, void* scratch);
    // Copies the particle's points at the draw moment into a and b (room for max(c, 4) points
    // each); the point count.
    uint32_t gatherStripPoints(const Particle* p, JxVector3* a, JxVector3* b) const;
    // The cell rectangle (ua, va, ub, vb) after the mirror flags, and the pattern flags.
    uint32_t getStripUVs(const Particle* p, float rect[4]) const;
    void buildStripQuads(cPrim* batch, const Particle* p, const StripDrawRecord& record, void* scratch) const;
    void buildStripSlices(cPrim* batch, const Particle* p, const StripDrawRecord& record, void* scratch) const {
        buildStripQuads(batch, p, record, scratch);
    }
    // The 2s + 4 corners of a quad sliced across its width, as one strip; nothing above 3 slices.
    bool writeWidthSlices(cPrim* batch, const Particle* p, const StripCorner quad[4], const StripDrawRecord& record,
                          StripCorner* out) const;
    // One quad (corners A_r, A_r+1, B_r, B_r+1) or sliced strip of `count` corners.
    bool emitCorners(cPrim* batch, const Particle* p, const StripCorner* corners, uint32_t count,
                     const StripDrawRecord& record) const;

private:
    void writeStrips(cDraw* context, uint32_t alpha, void* scratch, const ParticleDrawParam* fade);
};
