// cParticleGeneratorTexline: the generators of kinds 3 and 13. Every particle draws a textured
// line through a chain of points: one vertex a point, one frame of the texture pattern stretched
// along the whole chain (along v, or along u for a pattern with the swap flag), one width and a
// colour running from a first to an optional second colour (a gradient by one of the fade
// curves, starting at the shape word's pivot point).
//
// Kind 3 draws the particle's own points, laid out by its line shape (shape word at 0x170 of the
// particle block, the shape record at 0x180); kind 13 draws the chain the generator keeps in its
// point tables and steps once a frame by the shape word's line mode. Smoothing rows (low nibble
// of 0x174) and the standstill cut (particle flag 0x20000, kind 3) are the line kinds'.
//
// Draws: format 3 (kind 3) and 16 (kind 13), and 28 and 40 with the alpha faded by the block's
// draw-parameter record; one line-strip command a particle into the drawing thread's primitive
// batch, with the generator's texture. The particle record is the line kinds' (LineFields, its
// pattern state used here).
//
// Threads: as the line kinds (particle_line_generator.h).
#pragma once

#include <cstdint>

#include "engine/effect/particle_line_generator.h"

// One vertex of a texline (32 bytes, one a point).
struct TexlineVertex {
    float x, y, z;
    uint32_t colour;
    int16_t u;      // trunc(u x 4096)
    int16_t v;      // trunc(v x 4096)
    int16_t tag;    // low 16 bits of the block's word at 0x0C
    int16_t width;  // 8.8 width - 32768
    uint8_t zero[7];
    uint8_t variation;
};
static_assert(sizeof(TexlineVertex) == 32);

class cParticleGeneratorTexline : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorTexline)
public:
    static constexpr uint8_t kFormatTexline = 3;
    static constexpr uint8_t kFormatStoredTexline = 16;
    static constexpr uint8_t kFormatTexlineFaded = 28;
    static constexpr uint8_t kFormatStoredTexlineFaded = 40;

    enum : uint32_t {
        kParamShapeWord = 0x170,
        kParamRows = 0x174,
        kParamSecondCurve = 0x176,
        kParamSecondColours = 0x178,
        kParamShapeRecord = 0x180,
        kParamBytes = 0x180,
    };
    static constexpr LineBlockLayout kLayout{kParamShapeWord, kParamRows, kParamSecondCurve, kParamSecondColours,
                                             kParamShapeRecord};
    static constexpr uint32_t kRecordSize = line_kind::kRecordSize;

    cParticleGeneratorTexline() = default;

    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // The scratch request, then the point tables.
    bool allocBuffers() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    // Kind 13: the chain pass of the frame.
    void lateUpdate() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* particle, EmitContext* context) override;
    bool moveParticles() override;

    bool updateParticle(Particle* p);
    uint32_t shapeWord() const;
    uint32_t rowsPerSegment() const;
    const uint8_t* shapeRecord() const { return mpParticleBlock ? mpParticleBlock + kParamShapeRecord : nullptr; }

    // The points of one particle with colours, width and texture coordinates; 0 when it is not
    // drawn.
    uint32_t buildPoints(const Particle* p, LinePoint* points, const uint32_t colours[2]) const;
    // The texture coordinates of n points: the pattern frame's rectangle stretched along the
    // chain, point i at i / n of the way and the last point at the end.
    void fillPointUVs(const Particle* p, LinePoint* points, uint32_t n) const;
    // One vertex a point into `out`.
    void writeVertices(const Particle* p, const LinePoint* points, uint32_t n, TexlineVertex* out) const;

private:
    void writeTexlines(cDraw* context, uint32_t alpha, void* scratch, bool faded);
};
