// cParticleGeneratorTrail: the generator of kind 26. Every particle draws a ribbon along the path
// it has travelled.
//
// Each particle keeps a bounded history of N points behind its record, recorded every `step`
// frames: the newest point always sits on the particle, recorded points stay where they were
// laid down (only a translate of the whole generator moves them), the newest fixed point drifts
// by a small random vector until the next point is recorded, and once the history is full the
// oldest point slides toward the next one and is dropped at the next boundary. With the envelope
// on, the points age: the ribbon fades in next to the head, holds, fades out toward the tail and
// widens its old part by the taper; a particle that has stopped recording keeps aging its tail
// until it ends.
//
// The history is kept three times: in world space (the absolute array, oldest first), and
// relative to the particle's position of each of its two slots, so that a draw between two
// frames interpolates the whole trail without a second world-space copy.
//
// The draw (particle_trail_draw.cpp) turns a particle's history into one triangle strip of two
// TrailVertex records per point, interpolated to the draw moment, optionally cut where the
// particle stood still and smoothed by cubic segments, coloured by the age envelope, widened by
// the taper and given running texture coordinates (u along the trail). The sideways expansion
// of each point pair into the ribbon's two edges is the vertex program's.
//
// Threads: the update slots run on the thread that moves the owner effect; the draw on the draw
// context's job thread, reading the particles and writing only the scratch buffer, the batch's
// vertex memory and command memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/effect/particle.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"

// Particle block fields the trail reads beyond the shared ones (offsets from the block).
namespace trail_block {
inline constexpr uint32_t kFlagHalf = 0x02;       // u16: bit 0 draw-parameter formats
inline constexpr uint32_t kSubPriority = 0x03;    // u8
inline constexpr uint32_t kParamFlags = 0x04;     // u32: bit 17 the standstill cut
inline constexpr uint32_t kBlockTag = 0x0C;       // s32, low 16 bits into every vertex
inline constexpr uint32_t kDrawParam = 0x3E;      // u16 offset of the 48-byte draw parameters
inline constexpr uint32_t kColourMode = 0x40;     // u8
inline constexpr uint32_t kColourCurve = 0x42;    // u16 offset of the keyed colour curve
inline constexpr uint32_t kFirstColours = 0x48;   // two u32
inline constexpr uint32_t kPatternFlags = 0x50;   // u32: bit 12 the rotated texture
inline constexpr uint32_t kTrailWord = 0x170;     // u32: N, rows, spare points, envelope flags
inline constexpr uint32_t kStep = 0x174;          // u16
inline constexpr uint32_t kUvScroll = 0x176;      // u16 offset of the UV-scroll descriptor
inline constexpr uint32_t kJitter = 0x184;        // f32
inline constexpr uint32_t kRepeat = 0x188;        // f32 base, range
inline constexpr uint32_t kWidth = 0x190;         // f32 base, range
inline constexpr uint32_t kTaperRate = 0x198;     // f32 base, range
inline constexpr uint32_t kTaperAge = 0x1A0;      // u16 base, range (frames)
inline constexpr uint32_t kFadeIn = 0x1A4;        // u16 base, range
inline constexpr uint32_t kHold = 0x1A8;          // u16 base, range
inline constexpr uint32_t kFadeOut = 0x1AC;       // u16 base, range
inline constexpr uint32_t kBytes = 0x1B0;         // bytes of the block the trail reads
inline constexpr uint32_t kUvScrollBytes = 0x40;  // bytes of the UV-scroll descriptor
}  // namespace trail_block

// Trail word bits (the particle's copy; bits 0-15 the history capacity N).
inline constexpr uint32_t kTrailRecording = 1u << 16;
inline constexpr uint32_t kTrailHeld = 1u << 17;
inline constexpr uint32_t kTrailEnvelope = 1u << 18;
inline constexpr uint32_t kTrailPatternFrozen = 1u << 19;
inline constexpr uint32_t kTrailUniformFade = 1u << 20;
// An age no point reaches: no taper, no end.
inline constexpr uint16_t kTrailNever = 0xFFF0;

// The trail's particle record; the history (kind area) follows at the generator's work stride.
// Step, recorded age and capacity live in the shared body words (Particle::trailStepWords).
struct TrailParticle : Particle {
    PatternState pattern;
    float width[2];
    uint32_t colour[2];
    uint32_t baseColour;
    uint16_t colourSeed;
    uint16_t uvScrollAt;  // position of the UV-scroll record in the record, 0 = none
    uint32_t trailWord;
    uint16_t taperAge;
    uint16_t fadeInEnd;
    uint16_t holdEnd;
    uint16_t fadeOutEnd;
    float cutLength;
    float repeat;  // already multiplied by the texture aspect
    float widthFactor;
    float taperRate;
    float jitterAmplitude;
    JxVector3 jitter;

    uint32_t capacity() const { return trailWord & 0xFFFF; }
    uint32_t step() const { return trailStepWords().stepsPerPoint; }
    uint32_t recordedAge() const { return trailStepWords().steps; }
    // K = min(recorded age / step + 2, N): the points in use, the last one the head.
    uint32_t pointCount() const;
};
// The trail's own fields start where the base particle ends (GCC and Clang give offsetof on a
// derived record its plain meaning).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TrailParticle, pattern) == sizeof(Particle));
#pragma GCC diagnostic pop

// One drawn point (64 bytes, tail first) in the draw's scratch buffer.
struct TrailPoint {
    float x, y, z;
    uint32_t colour;  // RGBA, alpha in the top byte
    float width;
    uint16_t size;  // 8.8
    uint16_t unused0;
    float u;
    float v;
    uint8_t unused1[32];
};
static_assert(sizeof(TrailPoint) == 64);

// One vertex of the strip (32 bytes, two per point).
struct TrailVertex {
    float x, y, z;
    uint32_t colour;
    int16_t u;          // trunc(256 u) - 32767
    int16_t v;          // as u
    int16_t tag;        // low 16 bits of the block tag
    int16_t size;       // 8.8 size - 32768
    int16_t halfWidth;  // trunc(width x -16) for vertex 0, trunc(width x 16) for vertex 1
    uint16_t unused;
    uint8_t tangent[3];  // trunc((c + 1) x 127.5) of the unit tangent
    uint8_t variation;
};
static_assert(sizeof(TrailVertex) == 32);

// The working record of the draw-parameter formats for one draw.
struct DrawParamFade {
    ParticleDrawParam record;
    JxVector3 eye;
    JxVector3 position;
    uint32_t alpha;
};

class cParticleGeneratorTrail : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorTrail)
public:
    static constexpr uint8_t kFormatPlain = 13;
    static constexpr uint8_t kFormatFaded = 37;

    cParticleGeneratorTrail() = default;

    // Base init, the block check (history capacity of at least 2, a step of at least 1, every
    // curve and record the trail reads inside the list) and the work-buffer layout.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // Scratch for the largest trail the draw builds, then the work buffer.
    bool allocBuffers() override;
    // Also moves every particle's world-space history.
    void translate(const JxVector3& displacement) override;
    // The head point follows the particle.
    void postUpdate() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* particle, EmitContext* context) override;
    bool moveParticles() override;

    // Particle steps.
    bool moveParticle(TrailParticle* p);
    bool stepHistory(TrailParticle* p);
    void resetHistory(TrailParticle* p);
    void rebaseHistory(TrailParticle* p, bool both);
    void rollJitter(TrailParticle* p, const JxVector3& direction);

    // History arrays of a particle: relative array of slot s, the absolute array.
    JxVector3* relativePoints(TrailParticle* p, uint32_t slot) const;
    const JxVector3* relativePoints(const TrailParticle* p, uint32_t slot) const;
    JxVector3* absolutePoints(TrailParticle* p) const;
    const JxVector3* absolutePoints(const TrailParticle* p) const;

    // Scratch bytes the draw of one particle needs: 64 (N + r (N - 1) + E), plus 16 N when
    // smoothing.
    uint64_t scratchBytes() const;
    // Rows per segment r and spare points E of the block's trail word.
    uint32_t rowsPerSegment() const;
    uint32_t sparePoints() const;

    // The eight builders the draw picks by format (13 plain, 37 with the draw-parameter fade)
    // and point source: interpolated history, smoothed, cut at the standstill, smoothed and cut.
    // Each takes the draw's three arguments.
    void drawLerp13(cDraw* context, uint32_t alpha, void* scratch);
    void drawSmooth13(cDraw* context, uint32_t alpha, void* scratch);
    void drawCut13(cDraw* context, uint32_t alpha, void* scratch);
    void drawSmoothCut13(cDraw* context, uint32_t alpha, void* scratch);
    void drawLerp37(cDraw* context, uint32_t alpha, void* scratch);
    void drawSmooth37(cDraw* context, uint32_t alpha, void* scratch);
    void drawCut37(cDraw* context, uint32_t alpha, void* scratch);
    void drawSmoothCut37(cDraw* context, uint32_t alpha, void* scratch);
    // The builder the draw runs for a format and variant (1 with rows per segment, + 2 with
    // the cut flag); null for a format the trail does not serve.
    using Builder = void (cParticleGeneratorTrail::*)(cDraw*, uint32_t, void*);
    static Builder builderFor(uint8_t format, uint32_t variant);
    // The one body of the eight builders: point source by variant (0 plain, 1 smoothed, 2 cut,
    // 3 smoothed and cut) and format.
    void drawTrails(cDraw* context, uint32_t alpha, void* scratch, uint32_t variant, bool faded);
    // Point sources into the scratch buffer; the points written, 0 when nothing is to be drawn.
    uint32_t lerpHistory(const TrailParticle* p, TrailPoint* out) const;
    uint32_t lerpHistory16(const TrailParticle* p, JxVector3* out) const;
    uint32_t buildSmoothPoints(const TrailParticle* p, TrailPoint* out, uint32_t rows) const;
    uint32_t cutStandstill(TrailPoint* points, uint32_t n) const;
    uint32_t buildSmoothCutPoints(const TrailParticle* p, TrailPoint* out, uint32_t rows) const;
    // Fill steps over the n points from the tail.
    void fillPointColors(const TrailParticle* p, TrailPoint* points, uint32_t n, uint32_t colour, uint16_t start,
                         uint16_t span, uint32_t rows) const;
    void fillPointWidths(const TrailParticle* p, TrailPoint* points, uint32_t n, uint16_t start, uint16_t span,
                         uint32_t rows) const;
    void fillPointUVs(const TrailParticle* p, TrailPoint* points, uint32_t n, const float rect[4]) const;
    uint32_t splitPointUVs(TrailPoint* points, uint32_t n, uint32_t spare) const;
    // The two vertices of every point, into `out`.
    // vNear is the v of the near edge (the texture rectangle's top, without scroll).
    void writeVertices(const TrailParticle* p, const TrailPoint* points, uint32_t n, float vNear,
                       TrailVertex* out) const;

    // The draw-parameter fade: the record (a neutral one when the block names none), the eye
    // and, unless the record fades per particle, the generator's faded alpha. False when the
    // record is occlusion-tested and occlusion drawing is off.
    bool initDrawParamFade(DrawParamFade* fade, const cDraw* context, uint32_t alpha) const;
    // The particle's faded alpha (and its interpolated position, kept in the record).
    uint32_t getParticleAlpha(DrawParamFade* fade, const TrailParticle* p, uint32_t alpha) const;

    bool rotatedTexture() const { return (mGenFlags & kGenRotatedTexture) != 0; }
    static constexpr uint32_t kGenRotatedTexture = 0x8000;

private:
    const uint8_t* uvScrollDescriptor() const;
    void ownerHook(TrailParticle* p, bool intoBoth);
};
