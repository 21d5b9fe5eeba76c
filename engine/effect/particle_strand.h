// Strands: chains of points that hang from an anchor and swing, and the strip path tables.
//
// A strand is a chain of pointCount points. Every frame each point but the root gets a velocity
// from an acceleration, keeps part of its old velocity, is pulled back when its segment is
// stretched, moves, and is then put back at exactly the segment length from its predecessor.
// Three users share the record and the code:
// - a rope particle (shape kind 3) keeps one strand in its kind area (type STRAND_ROPE);
// - a generator of base move type 4 keeps one in its motion data, after the 32-byte random
//   vector, hanging from its owner joint (STRAND_GENERATOR, two point slots so the previous
//   frame's points stay drawable);
// - a cloth particle keeps several columns of equal length hanging from points along an anchor
//   line (STRAND_CLOTH).
//
// Invariants after every step: the root point of each strand (each cloth column) is (0, 0, 0)
// and every other point is its offset from the root; the strand's anchor (a column's anchor)
// holds the root's absolute position; the root is never moved by the solver; all w lanes are 0.
// A strand of fewer than two points is never moved and its totalLength stays 0.
//
// Layouts in memory (all 16-byte aligned; sizes given by the byte helpers below):
//   rope:       Strand (144 bytes: the common part and `anchor`), velocities[n], positions[n]
//   generator:  Strand, velocities[n], positions slot 0 [n], positions slot 1 [n]
//   cloth:      Strand (the anchor word holds the cloth head), scallopAmount and padding up to
//               160 bytes, then per column: velocities[n], positions[n], anchor (columnStride
//               = 32 n + 16 bytes)
//
// The strip path tables: cumulative arc lengths along a strip of the path resource, sampled
// per segment, and the search that turns a travelled distance back into a table position.
//
// Threads: a strand belongs to one particle or one generator and is touched only by that
// generator's update; nothing here locks or allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

// The strand's parameters as the effect-list data holds them (read in place; 144 bytes). A
// random pair is a base then a range: value = base + range x u, u a draw of the random sequence.
struct [[gnu::packed]] StrandParams {
    // flags
    static constexpr uint16_t kDir1Local = 0x01;       // direction 1 scaled, not rotated
    static constexpr uint16_t kDir2Local = 0x02;       // the same for direction 2
    static constexpr uint16_t kDir1FromParticle = 0x04;
    static constexpr uint16_t kDir2FromParticle = 0x08;
    static constexpr uint16_t kForce = 0x10;           // force scale and falloff drawn
    static constexpr uint16_t kDir2Relative = 0x20;    // direction 2 turned with direction 1
    static constexpr uint16_t kElastic = 0x40;         // elastic length, else growth

    uint16_t flags;
    uint16_t warmUpSteps;      // solver steps run at setup
    uint32_t directionWord;    // bits 0-3 axis 1, 4-7 order 1, 8-11 axis 2, 12-15 order 2;
                               // byte 2 (bits 16-23) is the root ramp count
    float length[2];           // before scaling
    float growth[2];           // growth rate per frame
    float bias[2];             // 0 = direction 1 only, 1 = direction 2 only
    float accel[2];
    float retention[2];
    float stiffness[2];
    float dir1Angles[3][2];    // Euler x, y, z (radians)
    float dir2Angles[3][2];
    float forceScale[2];
    float forceFalloff[2];     // divided by pointCount - 1 when stored
    float elasticMaxFactor;    // maximum length = initial length x this
    float elasticReturnRate;   // per frame, x initial length
    float growthDecay;         // the growth rate is multiplied by it every frame
    uint16_t lengthCurve;      // offsets from the block the params lie in, 0 = none
    uint16_t biasCurve;
    uint32_t dir1Curve;
    uint32_t dir2Curve;

    uint32_t getAxis1() const { return directionWord & 0xF; }
    uint32_t getOrder1() const { return (directionWord >> 4) & 0xF; }
    uint32_t getAxis2() const { return (directionWord >> 8) & 0xF; }
    uint32_t getOrder2() const { return (directionWord >> 12) & 0xF; }
    uint32_t getRootRamp() const { return (directionWord >> 16) & 0xFF; }
};
static_assert(sizeof(StrandParams) == 144);
static_assert(offsetof(StrandParams, elasticMaxFactor) == 0x78 && offsetof(StrandParams, lengthCurve) == 0x84 &&
              offsetof(StrandParams, dir1Curve) == 0x88 && offsetof(StrandParams, dir2Curve) == 0x8C);

// Strand types (flags bits 12-15).
enum : uint32_t {
    STRAND_ROPE = 0x0000,
    STRAND_GENERATOR = 0x1000,
    STRAND_CLOTH = 0x2000,
};

// The cloth's own fields in the strand's anchor word.
struct ClothHead {
    float columnStep;      // 1 / (columns - 1); 0 for a single column
    float sagAmount;       // depth of the sag factor across the columns
    float scallopStep;     // pi / (k + 1) for a scallop count k >= 1, else 0
    uint8_t columns;
    uint8_t clothFlags;    // non-zero: the column steps add the sag term
    uint16_t columnStride; // 32 x pointCount + 16
};
static_assert(sizeof(ClothHead) == 16);

// The anchor line of a cloth, relative to the particle position (w = 0).
struct ClothAnchorLine {
    JxVector3 start;
    JxVector3 end;
    JxVector3 axis;     // unit axis (not read here)
    JxVector3 scallop;  // axis x scallopAmount
};

struct alignas(16) Strand {
    // State flags (bits 0-11).
    static constexpr uint32_t kGrowth = 0x2;
    static constexpr uint32_t kLengthCurve = 0x4;
    static constexpr uint32_t kDir1Curve = 0x8;
    static constexpr uint32_t kDir2Curve = 0x10;
    static constexpr uint32_t kBiasCurve = 0x20;
    static constexpr uint32_t kElasticMode = 0x200;
    static constexpr uint32_t kStateMask = 0xFFF;
    static constexpr uint32_t kTypeMask = 0xF000;

    static constexpr uint32_t kHeaderBytes = 144;       // rope and generator strand
    static constexpr uint32_t kClothHeaderBytes = 160;  // cloth: the columns start here

    float length;        // current length before scaling
    float lengthRate;    // growth rate, length velocity (elastic), or a length curve's factor
    float totalLength;   // sum of the segment lengths after the last step
    float accel;
    float retention;
    float stiffness;
    float bias;
    uint32_t flags;      // bits 0-11 state, 12-15 type, 16-23 pointCount, 24-31 rootRamp
    uint16_t lengthTime;  // curve read times, refreshed by the caller before every step
    uint16_t dir1Time;
    uint16_t dir2Time;
    uint16_t biasTime;
    float forceScale;
    float forceFalloff;
    float dir1Random[3];
    float dir2Random[3];
    float biasRandom;
    float initialLength;
    JxVector3 worldDir1;
    JxVector3 localDir1;
    JxVector3 localDir2;
    union {
        JxVector3 anchor;  // rope and generator strand: the anchor at the last step
        ClothHead cloth;   // cloth
    };

    // Flags word of a strand before setup: type | pointCount << 16 | rootRamp << 24.
    static uint32_t makeFlags(uint32_t type, uint32_t pointCount, uint32_t rootRamp) {
        return (type & kTypeMask) | (pointCount & 0xFF) << 16 | (rootRamp & 0xFF) << 24;
    }
    uint32_t getType() const { return flags & kTypeMask; }
    uint32_t getPointCount() const { return (flags >> 16) & 0xFF; }
    uint32_t getRootRamp() const { return flags >> 24; }
    bool isCloth() const { return getType() == STRAND_CLOTH; }

    // Bytes of each layout for n points (c columns).
    static uint32_t ropeBytes(uint32_t n) { return kHeaderBytes + 32 * n; }
    static uint32_t generatorBytes(uint32_t n) { return kHeaderBytes + 48 * n; }
    static uint32_t clothBytes(uint32_t columns, uint32_t n) { return kClothHeaderBytes + columns * (32 * n + 16); }

    // Rope and generator strand arrays; slot 1 exists for the generator strand only.
    JxVector3* velocities() { return reinterpret_cast<JxVector3*>(bytes() + kHeaderBytes); }
    JxVector3* positions(uint32_t slot) { return velocities() + getPointCount() * (1 + (slot & 1)); }
    // Cloth: scallop length and the column blocks.
    float& scallopAmount() { return *reinterpret_cast<float*>(bytes() + kHeaderBytes); }
    uint8_t* columnBlock(uint32_t j) { return bytes() + kClothHeaderBytes + size_t{j} * cloth.columnStride; }
    JxVector3* columnVelocities(uint32_t j) { return reinterpret_cast<JxVector3*>(columnBlock(j)); }
    JxVector3* columnPositions(uint32_t j) { return columnVelocities(j) + getPointCount(); }
    JxVector3& columnAnchor(uint32_t j) { return columnPositions(j)[getPointCount()]; }

    // The cloth fields a cloth generator fills before placeClothAnchors and initStrand. One
    // column gets a column step of 0 (it hangs from the line's start). flags must already hold
    // the type and point count.
    void setUpCloth(uint32_t columns, float sagAmount, uint32_t scallopCount, float scallopLength, uint8_t clothFlags);

    // Layouts (setup): every point on a line from the root, velocities 0, then the params'
    // warm-up steps. dir1 and dir2 are the world directions (normalised here; shorter than
    // 2^-23: used as they are); force is the generator's force vector.
    void layOutStraight(const StrandParams* params, uint32_t slot, float segment, const JxVector3& dir1,
                        const JxVector3& force);
    void layOutBlended(const StrandParams* params, uint32_t slot, float segment, const JxVector3& dir1,
                       const JxVector3& dir2, const JxVector3& force);
    void layOutClothStraight(const StrandParams* params, float segment, const JxVector3& dir1, const JxVector3& force);
    void layOutClothBlended(const StrandParams* params, float segment, const JxVector3& dir1, const JxVector3& dir2,
                            const JxVector3& force);

    // Solver steps of one strand or one cloth column; each writes totalLength. segment is the
    // scaled segment length, accel1 and accel2 the world directions times accel.
    void stepStraight(JxVector3* positions, JxVector3* velocities, const JxVector3& accel1, float segment);
    void stepStraightForce(JxVector3* positions, JxVector3* velocities, const JxVector3& accel1, float segment,
                           const JxVector3& force);
    void stepBlended(JxVector3* positions, JxVector3* velocities, const JxVector3& accel1, const JxVector3& accel2,
                     float segment);
    void stepBlendedForce(JxVector3* positions, JxVector3* velocities, const JxVector3& accel1,
                          const JxVector3& accel2, float segment, const JxVector3& force);
    void stepClothColumnStraight(JxVector3* positions, JxVector3* velocities, const JxVector3& accel1, float segment,
                                 const JxVector3& force, uint32_t column);
    void stepClothColumnStraightForce(JxVector3* positions, JxVector3* velocities, const JxVector3& accel1,
                                      float segment, const JxVector3& force, uint32_t column);
    void stepClothColumnBlended(JxVector3* positions, JxVector3* velocities, const JxVector3& accel1,
                                const JxVector3& accel2, float segment, const JxVector3& force, uint32_t column);
    void stepClothColumnBlendedForce(JxVector3* positions, JxVector3* velocities, const JxVector3& accel1,
                                     const JxVector3& accel2, float segment, const JxVector3& force, uint32_t column);

    // Cloth anchors: column j hangs at particlePos + start (1 - f) + end f + scallop |sin(j
    // scallopStep)|, f = j x columnStep. place sets every column's anchor; move (after placing
    // them again when `replace`) sets each column's root to its displacement and the anchor to
    // its place.
    void placeClothAnchors(const JxVector3& particlePos, const ClothAnchorLine& line);
    void moveClothAnchors(const JxVector3& particlePos, const ClothAnchorLine& line, bool replace);

    // Subtracts each strand's (column's) root from all its points of `slot`.
    void rebase(uint32_t slot);

private:
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
};
static_assert(sizeof(Strand) == Strand::kHeaderBytes);
static_assert(offsetof(Strand, worldDir1) == 80 && offsetof(Strand, anchor) == 128);

// ---- strip path tables ------------------------------------------------------------------------

// Path types (low byte of motion block word 0x78).
enum : uint32_t {
    PATH_STRAIGHT = 1,
    PATH_HERMITE = 2,
    PATH_CUBIC = 3,
};

// s cumulative lengths of the Hermite segment from a to b (tangents b - a and c - b) into
// table[0 .. s-1], starting from `sum`; answers the new sum. s = 1 adds the chord.
float hermiteSegmentLengths(float* table, const JxVector3& a, const JxVector3& b, const JxVector3& c, float sum,
                            uint32_t s);
// s cumulative lengths along the cubic through w[0..3] (at parameters 0-3) from w[i] to
// w[i + 1], interval i in 0..2; answers the new sum. s = 1 adds the chord.
float cubicSegmentLengths(float* table, const JxVector3 w[4], uint32_t interval, float sum, uint32_t s);
// The fractional table position of travelled distance d, searching from table position
// `start` up to `end` entries; `end` when d lies at or past the last entry.
float findPathParameter(const float* table, uint32_t end, float d, float start);
// Fills the length table of p points by path type (s samples per segment, closed or open):
// table entries as many as pathTableEntries answers. Other path types leave the table alone.
void fillPathLengthTable(float* table, const JxVector3* points, uint32_t p, uint32_t pathType, uint32_t s,
                         bool closed);
// Entries of the length table: s x (p - 1) open, s x p closed (0 without points).
uint32_t pathTableEntries(uint32_t p, uint32_t s, bool closed);

class cParticleGenerator;
// Bytes of a base move type 3 generator's motion data after its random vector: the length
// table (align16(4 s segments)) and, for a followed strip, its kept points (16 p).
uint64_t stripPathDataBytes(const cParticleGenerator& g);
// True when a StrandParams record at `at` and the curves it names lie within the `available`
// bytes of `block` (curve offsets count from the block).
bool checkStrandParams(const uint8_t* block, size_t available, uint32_t at);
