// cParticleGeneratorClothPolygon: the generator of kind 17. Each particle is a piece of cloth, a
// flag or banner: S strands of N points hang side by side from an edge through the particle's
// position, simulated as the columns of a cloth strand record (particle_strand.h); the edge can
// carry a standing wave (every (W + 1)-th strand on the straight edge, the ones between pushed
// out along the edge normal), and two chaotic flutter oscillators ripple the hanging cloth
// across its strands and down its points. At draw time the strands' points form a grid drawn as
// (S - 1) x (N - 1) textured, lit quads (vertex formats 18 and 42, the quad writer of
// particle_strand_draw.h).
//
// The class shares the polygon kind's colour, size, scale, rotation, pattern and direction
// handling and its vertex layout; the edge's half-length takes the place of the half-width.
//
// Particle record (16-byte aligned parts, sizes from S and N):
//   Particle header and body
//   StrandDrawFields      the quad writer's fields (draw key, pattern flags, S and N)
//   Body                  the polygon fields (width = the edge's half-length; no height, no
//                         UV scroll)
//   draw grid             S x N x 32 bytes: per strand N points of slot 0 then N of slot 1, each
//                         the point's offset from its strand's anchor; the slot of flag bit 24
//                         holds this step's points
//   Strand                the cloth strand record, Strand::clothBytes(S, N) bytes
//   ClothFlutter          the oscillators and the edge normal
//   phase lines           S floats (oscillator A, one a strand), then N (oscillator B, one a
//                         point)
// The record's stride is a 16-bit field: S and N must keep it below 65536 bytes (31 strands of
// 31 points fit, 32 of 32 do not). S or N below 2 leave the cloth no width or no length; init
// refuses both, as it refuses a record too large and strand parameters or curves outside the
// list.
//
// Threads: init, start and the frame step run on the owner's thread; draws run on the draw
// contexts' job threads, read the particles and write only into the scratch buffer they are
// given (the calling job thread's slice of the effect system's temporary memory).
#pragma once

#include <cstdint>

#include "engine/effect/particle_polygon.h"
#include "engine/effect/particle_strand.h"
#include "engine/effect/particle_strand_draw.h"

struct ParticleDrawParam;

// The two flutter oscillators of a cloth: each a logistic map x = rate x x (1 - x) that drives
// a line of phases (A: one a strand, B: one a point). Every step a line moves one entry along and
// its first entry advances by baseStep + chaoticScale x x, wrapped into 0 .. 1; point (i, j)
// hangs out along the edge normal by j / (N - 1) x (amplitude A x sin(2 pi phaseA[i]) +
// amplitude B x sin(2 pi phaseB[j])) x the generator's scale.
struct ClothFlutter {
    float amplitude[2];     // 0 for an oscillator that is off
    float baseStep[2];
    float chaoticScale[2];
    float state[2];         // 0.01 .. 0.99
    float rate[2];          // 3.96
    float pointStep;        // 1 / (N - 1)
    float waveAmplitude;    // the standing wave's length along the edge normal
    JxVector3 edgeNormal;   // of the current edge frame
};
static_assert(sizeof(ClothFlutter) == 64);

class cParticleGeneratorClothPolygon : public cParticleGeneratorPolygon {
    JX_DECLARE_CLASS(cParticleGeneratorClothPolygon)
public:
    static constexpr uint8_t kFormatCloth = 18;
    static constexpr uint8_t kFormatClothFaded = 42;

    // Particle block fields of the kind (the others as the polygon kind's).
    enum : uint32_t {
        kParamShape = 0x1A0,         // u16: bits 0-3 edge plane, 4-7 rotation order, 8-11 travel axis
        kParamStrands = 0x1A2,       // byte S
        kParamPoints = 0x1A3,        // byte N
        kParamForceReduction = 0x1A4,  // float: the sag of the wind across the strands
        kParamFlutterFlags = 0x1A8,  // byte: bit 0 oscillator A, bit 1 oscillator B
        kParamWaveSpacing = 0x1A9,   // byte W, 0: no wave
        kParamDamping = 0x1AC,       // rotation rate damping
        kParamFlutterA = 0x1B0,      // amplitude base, range, base step, chaotic scale
        kParamFlutterB = 0x1C0,
        kParamWaveAmplitude = 0x1D0,  // base, range
        kParamRotationCurve = 0x1D8,  // u32
        kParamLengthCurve = 0x1DC,    // u32: the edge half-length
        kParamLength = 0x1E0,         // base, range
        kParamLengthRate = 0x1E8,     // base, range
        kParamStrand = 0x1F0,         // StrandParams (144 bytes)
        kParamBytes = kParamStrand + 144,
    };

    // Step flags of the half-length (Particle::spawnFlags).
    static constexpr uint32_t kStepLengthRate = 0x2;
    static constexpr uint32_t kStepLengthCurve = 0x2000000;

    // Where the parts of a record lie (bytes from its start) for S strands of N points.
    struct Layout {
        uint32_t body;
        uint32_t grid;
        uint32_t strand;
        uint32_t flutter;
        uint32_t phases;
        uint32_t bytes;  // the whole record
    };
    static Layout layoutFor(uint32_t strands, uint32_t points);
    // Bytes of the scratch buffer a draw needs: the S x N points, their normals and the cells'
    // face normals fit in ((2S - 1) x N x 32 + 15) AND NOT 15.
    static uint32_t scratchBytes(uint32_t strands, uint32_t points);

    static Body* clothBodyOf(Particle* p);
    static const Body* clothBodyOf(const Particle* p);
    // The parts of a particle's record (S and N from its StrandDrawFields). Grid point j of
    // strand i in slot `slot` is gridOf(p)[gridIndex(N, i, j, slot)].
    static JxVector3* gridOf(Particle* p);
    static const JxVector3* gridOf(const Particle* p);
    static uint32_t gridIndex(uint32_t points, uint32_t i, uint32_t j, uint32_t slot) {
        return (2 * i + (slot & 1)) * points + j;
    }
    static Strand* strandOf(Particle* p);
    static const Strand* strandOf(const Particle* p);
    static ClothFlutter* flutterOf(Particle* p);
    static const ClothFlutter* flutterOf(const Particle* p);
    static float* phaseLineOf(Particle* p, uint32_t oscillator);
    static const float* phaseLineOf(const Particle* p, uint32_t oscillator);
    // The rows of a particle's strand record (S and N from its draw fields): each strand's
    // stride 32 N + 16, the point step 1 / (N - 1), both phase lines cleared.
    static void layoutRows(Particle* p);

    // False when the base refuses, S or N is below 2, the record would pass the 16-bit stride,
    // or the block, its curves or its strand parameters do not lie within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // Asks the owner for the draw's scratch buffer, then takes the work buffer.
    bool allocBuffers() override;
    // Both position slots and every strand anchor of each live particle move with the generator.
    void translate(const JxVector3& displacement) override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's step; false ends the particle.
    bool moveParticle(Particle* p) override;

    // The edge frame under matrix rows R0-R2 (translation unused) for half-length a and wave
    // amplitude: edge start, edge end, normal and normal x amplitude by the edge plane.
    void buildEdgeFrame(ClothAnchorLine& out, const JxMatrix44& m, float halfLength, float amplitude) const;
    // The S x N world points of a particle for the draw moment under matrix m (strand-major).
    void writeClothPoints(const Particle* p, JxVector3* out, const JxMatrix44& m) const;
    void drawFormat18(cDraw* context, uint32_t alpha, void* scratch);
    void drawFormat42(cDraw* context, uint32_t alpha, void* scratch);

private:
    void writeCloths(cDraw* context, uint32_t alpha, void* scratch, const ParticleDrawParam* fade);
    // Each present strand curve's flag (at birth) and read time for particle p.
    void refreshStrandCurveTimes(Particle* p, Strand& s, bool setFlags) const;
    // The grid's `slot` from the strand's points and the flutter's ripple.
    void copyGrid(Particle* p, uint32_t slot);
    static void stepFlutter(Particle* p);
    // The owner's colour hook on the particle's current colour and size, copied into both slots
    // when `both`.
    void runClothColourHook(Particle* p, bool both);
};
