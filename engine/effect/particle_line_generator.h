// cParticleGeneratorLine: the generators of kinds 4 and 14. Every particle draws one line through
// a chain of points, coloured from a first to an optional second colour along its length, with
// one width.
//
// Kind 4 draws the particle's own points, laid out around it by its line shape (the shape word
// at 0x50 of the particle block and the shape record at 0x60); kind 14 draws the chain the
// generator keeps in its point tables and steps once a frame (its late update) by the shape
// word's line mode. The points may be smoothed by cubic segments (rows per segment in the low
// nibble of 0x54) and, for kind 4 with particle flag 0x20000, cut where the particle stood still.
//
// Draws: format 4 (kind 4) and 17 (kind 14) write one 32-byte vertex a point and one line-strip
// command a particle into the drawing thread's primitive batch; 29 and 41 do the same with the
// alpha faded by the particle block's draw-parameter record. Kind 4 with a GPU sub-kind (bits 4-7
// of the word at 0x18) draws format 22 (46 faded): one two-vertex segment a particle, from its
// first point in the first colour to its second point in the second, pushed into a line context
// of the GPU particle system; without that system the buffer set-up fails and the owner records
// the missing context.
//
// The texline kinds (particle_texline.h) share the particle fields and the colour steps below.
//
// Threads: init, start, the buffers and the frame steps run on the owner's thread; draws run on
// the draw contexts' job threads, read the generator and write only the scratch buffer, the
// calling thread's batch, its context's command memory and the GPU context's slot of that draw
// context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/effect/particle.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"

class cPrim;

// Where a line kind keeps its colour and shape settings in its particle block.
struct LineBlockLayout {
    uint32_t shapeWord;     // u32: shape kind, point count, gradient pivot, gradient mode, line mode
    uint32_t rows;          // u32: low nibble the smoothing rows per segment
    uint32_t secondCurve;   // u16: offset of the second colour's curve
    uint32_t secondColours; // two u32
    uint32_t shapeRecord;   // the line shape record, the last field: the block's least size
};

// The particle fields of the line and texline kinds after the common body.
struct LineFields {
    uint32_t colour[2][2];  // [slot][first, second], faded
    uint32_t baseColour[2]; // first and second before fading
    uint16_t colourSeed[2];
    uint32_t pad;
    PatternState pattern;   // texlines only
};
static_assert(sizeof(LineFields) == 64);

// One point of the draw's scratch buffer (64 bytes); the point builders write the position.
struct LinePoint {
    float x, y, z;
    uint32_t colour;
    uint32_t unused0;
    uint16_t width;  // 8.8
    uint16_t unused1;
    float u, v;
    uint8_t unused2[32];
};
static_assert(sizeof(LinePoint) == 64);

// One vertex of a CPU line (32 bytes, one a point).
struct LineVertex {
    float x, y, z;
    uint32_t colour;
    uint32_t zero0;
    int16_t tag;    // low 16 bits of the block's word at 0x0C
    int16_t width;  // 8.8 width - 32768
    uint8_t zero1[7];
    uint8_t variation;
};
static_assert(sizeof(LineVertex) == 32);

namespace line_kind {

// Particle block fields every line kind reads.
inline constexpr uint32_t kParamFlagHalf = 0x02;     // u16: bit 0 the faded formats
inline constexpr uint32_t kParamPriority = 0x03;     // u8
inline constexpr uint32_t kParamTag = 0x0C;          // s32, low 16 bits into every vertex
inline constexpr uint32_t kParamModeWord = 0x18;     // u32: bits 4-7 the GPU path
inline constexpr uint32_t kParamDirection = 0x3E;    // u16 offset of the emission direction
inline constexpr uint32_t kParamColourMode = 0x40;   // u8
inline constexpr uint32_t kParamColourCurve = 0x42;  // u16
inline constexpr uint32_t kParamColours = 0x48;      // two u32
// Particle flag (block word 4): the standstill cut of kind 4 and 3.
inline constexpr uint32_t kParamCut = 0x20000;
// Step flags.
inline constexpr uint32_t kStepFirstCurve = 0x20000;
inline constexpr uint32_t kStepSecondCurve = 0x40000;
inline constexpr uint32_t kStepScale = 0x100 | 0x100000;
// Particle flag bit 6: colours faded by the particle's fade value.
inline constexpr uint32_t kFlagFadeColour = 0x40;
// Draw word bit 26: the chain shape in its tether mode (set by the start, carried by every
// particle's second command word).
inline constexpr uint32_t kDrawTetherChain = 1u << 26;

inline uint32_t gradientPivot(uint32_t shapeWord) { return (shapeWord >> 16) & 0xFF; }
inline uint32_t gradientMode(uint32_t shapeWord) { return (shapeWord >> 24) & 0xF; }

// A particle record: the common body and the line fields.
inline constexpr uint32_t kRecordSize = sizeof(Particle) + sizeof(LineFields);

inline LineFields* fieldsOf(Particle* p) { return reinterpret_cast<LineFields*>(p + 1); }
inline const LineFields* fieldsOf(const Particle* p) { return reinterpret_cast<const LineFields*>(p + 1); }

// Scratch bytes of the CPU draw of one particle of n points smoothed with r rows: 64 a produced
// point, and 16 an input point when smoothing.
uint32_t scratchBytes(uint32_t n, uint32_t rows);

// A newborn particle's colours: first and (with a gradient) second from their curves or pairs,
// faded by the emission fade into both slots; without a gradient the second is the first.
void initColours(cParticleGenerator& g, Particle* p, const LineBlockLayout& layout, float fade);
// One step's colours into the current slot: curves re-read, faded by the particle's fade value
// when flag bit 6 asks for it.
void stepColours(cParticleGenerator& g, Particle* p, const LineBlockLayout& layout);
// The start's colour settings: the pick mode and the first pair, the second pair with a gradient.
void startColours(cParticleGenerator& g, const LineBlockLayout& layout);
// The start's draw-mode nibbles by shape kind.
void applyShapeDrawMode(cParticleGenerator& g, const LineBlockLayout& layout);
// The particle's interpolated first and second colours (t256 0..256) with their alphas times
// `alpha` / 256; false when both alphas (or, without a gradient, the first) come to 0.
bool drawColours(const Particle* p, uint32_t t256, uint32_t alpha, bool gradient, uint32_t out[2]);
// The colour and width of m points from a particle of n points: the gradient's pivot as it is
// for the particle's own points (`scaled` false), scaled by (m - 1) / (n - 1) for produced ones;
// a particle of one point starts its gradient at 0.
void fillPoints(LinePoint* points, uint32_t m, uint32_t n, const uint32_t colours[2], uint32_t shapeWord,
                bool scaled, uint16_t width);
// The 32-bit colour of a gradient at point i of m: first + ((second - first) x f >> 8) per channel.
uint32_t gradientColour(uint32_t first, uint32_t second, uint32_t mode, uint32_t pivot, uint32_t m, uint32_t i);

// The draw-parameter fade of the faded formats: the record, the eye and the alpha shared by all
// particles (the generator's distance and emission direction) unless the record fades per
// particle.
struct Fade {
    ParticleDrawParam record{};
    JxVector3 eye{};
    uint32_t shared = 0;
    bool perParticle = false;
};
// False when the record cannot be had.
bool initFade(const cParticleGenerator& g, const cDraw* context, uint32_t alpha, Fade* out);
// A particle's alpha at its interpolated position `at`.
uint32_t particleAlpha(const cParticleGenerator& g, const Fade& fade, const Particle* p, const JxVector3& at,
                       uint32_t alpha);
// With the record's occlusion flag, the occlusion record at `at` attached to the batch.
void attachOcclusion(const Fade& fade, const JxVector3& at, cPrim* batch);

// The draw priority of a particle: the generator's, or with 0x7fff the depth key of `first`;
// negative: not drawn; at most 0x7ffe.
int32_t particlePriority(int32_t generatorPriority, const cPrim* batch, const float first[3]);

// What the line and texline generators do alike; `chainKind` is the kind number (14, 13) that
// draws the chain of the point tables.

// The set-up after the generator's own: the block's size, its two colour curves, the record
// layout with the shape's kind area, and the shape record inside the list.
bool initBlock(cParticleGenerator& g, const LineBlockLayout& layout);
// The point tables of the buffer set-up; false when the work buffer cannot be had.
bool allocPointTables(cParticleGenerator& g, uint32_t shapeWord);
// The frame steps after the generator's own: the particles' points moved with them; the shape's
// re-emission; the chain's pass (chain kind only).
void translate(cParticleGenerator& g, const JxVector3& displacement);
void postUpdate(cParticleGenerator& g, const LineBlockLayout& layout);
void lateUpdate(cParticleGenerator& g, uint32_t chainKind);
// A newborn particle after its shape word and draw words: size, colours, scale, its place on
// the shape, its emission direction, the owner's colour hook and its variation; false when it
// is not in use.
bool initParticle(cParticleGenerator& g, Particle* p, const EmitContext* c,
                  const LineBlockLayout& layout);
// One particle's step after the kind's own: size, colours, scale and shape; false ends it.
bool stepParticle(cParticleGenerator& g, Particle* p, const LineBlockLayout& layout);
}  // namespace line_kind

class cParticleGeneratorLine : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorLine)
public:
    static constexpr uint8_t kFormatLine = 4;
    static constexpr uint8_t kFormatStoredLine = 17;
    static constexpr uint8_t kFormatGpuLine = 22;
    static constexpr uint8_t kFormatLineFaded = 29;
    static constexpr uint8_t kFormatStoredLineFaded = 41;
    static constexpr uint8_t kFormatGpuLineFaded = 46;

    // Particle block fields of the line kinds beyond the shared ones.
    enum : uint32_t {
        kParamShapeWord = 0x50,
        kParamRows = 0x54,
        kParamSecondCurve = 0x56,
        kParamSecondColours = 0x58,
        kParamShapeRecord = 0x60,
        kParamBytes = 0x60,
    };
    static constexpr LineBlockLayout kLayout{kParamShapeWord, kParamRows, kParamSecondCurve, kParamSecondColours,
                                             kParamShapeRecord};
    static constexpr uint32_t kRecordSize = line_kind::kRecordSize;

    cParticleGeneratorLine() = default;

    // Base init, the block's fields, curves and shape record inside the list, and the layout
    // of a particle record and its shape's kind area.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // The GPU context (GPU formats), the scratch request and the point tables.
    bool allocBuffers() override;
    // Moves the particles with their points.
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    // Kind 14: the chain pass of the frame.
    void lateUpdate() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* particle, EmitContext* context) override;
    bool moveParticles() override;

    // One particle's step; false ends it.
    bool updateParticle(Particle* p);
    uint32_t shapeWord() const;
    uint32_t rowsPerSegment() const;
    const uint8_t* shapeRecord() const { return mpParticleBlock ? mpParticleBlock + kParamShapeRecord : nullptr; }
    bool isGpuPath() const;

    // Builders: the CPU line strips (formats 4, 17 and their faded forms) and the GPU segments.
    void buildLineVertices(cDraw* context, uint32_t alpha, void* scratch);
    void buildStoredLineVertices(cDraw* context, uint32_t alpha, void* scratch);
    void buildLineVerticesFaded(cDraw* context, uint32_t alpha, void* scratch);
    void buildStoredLineVerticesFaded(cDraw* context, uint32_t alpha, void* scratch);
    void pushLineSegments(cDraw* context, uint32_t alpha, void* scratch);
    void pushLineSegmentsFaded(cDraw* context, uint32_t alpha, void* scratch);

    // The points of one particle into the scratch buffer and their colours; 0 when it is not
    // drawn.
    uint32_t buildPoints(const Particle* p, LinePoint* points, const uint32_t colours[2]) const;
    // Colour and width of the particle's own n points (the gradient pivot as it is), and of m
    // points produced from them (the pivot scaled by (m - 1) / (n - 1)).
    void fillPointColors(const Particle* p, LinePoint* points, const uint32_t colours[2]) const;
    void fillSmoothPointColors(const Particle* p, LinePoint* points, uint32_t m, const uint32_t colours[2]) const;

private:
    void writeLines(cDraw* context, uint32_t alpha, void* scratch, bool faded);
    void writeSegments(cDraw* context, uint32_t alpha, void* scratch, bool faded);
};
