// Point chains of the chain-shaped line particles (shape kind 5).
//
// A chain kind whose line mode is 0-3 and whose point count n is not 0 keeps, at the end of its
// work buffer, one PointTableEntry per particle record (16 bytes apart), then one point storage
// per record: calcPointBufferBytes(mode, n) bytes. Entry i points at storage i; a particle finds
// its entry by its record index. Every frame the generator rebuilds each live particle's chain
// from its interpolated position P to the anchor W (the chain state's anchor carried by the
// joint's second matrix) by the line mode:
//
//   0 tether        positions[n], velocities[n]  damped, length-constrained, simulated
//   1 arc           positions[n]                 a bulge laid fresh every frame
//   2 jittered arc  positions[n], jitter[n]      the arc plus stored random offsets
//   3 straight      positions[n]                 evenly from P to W
//
// Points are 16 bytes (x, y, z, w = 0). The tether's velocities and the jitter offsets carry from
// frame to frame; a tether is laid out and settled (startTether) on the first pass after its
// particle was emitted (spawn flag kSpawnChainStart), since its storage may still hold another
// particle's chain.
//
// Threads: written by the generator's frame step, read by its draws; never at the same time.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

struct ChainArc;
struct ChainStraight;
struct ChainTether;

// Bytes of one particle's point storage: 32 n for line modes 0 and 2, 16 n for 1 and 3, 0 for
// any other mode.
uint32_t calcPointBufferBytes(uint32_t lineMode, uint32_t n);

// One particle's chain: its line mode, point count and storage.
struct PointTableEntry {
    uint8_t type;   // line mode 0-3
    uint8_t count;  // points n
    uint8_t pad[6];
    JxVector3* points;

    void init(void* storage, uint32_t lineMode, uint32_t n);
    // Tether velocities or jitter offsets: the n points after the positions.
    JxVector3* second() const { return points + count; }
    // Adds d to x, y, z of every position.
    void shiftPoints(const JxVector3& d);

    // The line modes. P: the particle's interpolated position; W: the anchor in world space;
    // s: the generator's scale; slot: the particle's current-slot bit, picking the current
    // member of the chain state's slot pairs; t: the generator's interpolation factor.
    // Straight line: points evenly from P to W (the last write is W, so one point sits at W).
    void layStraightLine(const ChainStraight* chain, const JxVector3& P, const JxVector3& W, float s,
                         uint32_t slot, float t);
    // Arc: a sine bulge or two Hermite halves of height h along the bend direction.
    void layArc(const uint8_t* shapeRecord, const ChainArc* chain, const JxVector3& P, const JxVector3& W,
                float s, uint32_t slot, float t);
    // The arc plus the jitter offsets, renewed when the chain asks for it (that clears the request
    // and advances the chain's random counter).
    void layJitterArc(const uint8_t* shapeRecord, ChainArc* chain, const JxVector3& P, const JxVector3& W,
                      float s, uint32_t slot, float t);
    // Tether: lay-out of a fresh chain, one step (delta: the owner's time-step rate), the forced
    // step that adds the force F (weighted along the chain), and the start-up: lay-out, then the
    // chain's start-up steps with delta 1.
    void layTether(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s, uint32_t slot,
                   float t);
    void stepTether(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s, uint32_t slot,
                    float t, float delta);
    void stepTetherForced(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s,
                          uint32_t slot, float t, float delta, const JxVector3& F);
    void startTether(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s, uint32_t slot,
                     float t);
    void startTetherForced(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s,
                           uint32_t slot, float t, const JxVector3& F);

private:
    void stepTetherWith(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s, uint32_t slot,
                        float t, float delta, const JxVector3* F);
};
static_assert(sizeof(PointTableEntry) == 16);

// The bound shapes of a generator: a sphere, a segment and a point, each valid when its byte is
// 1; `group` is the owner effect's boundary type.
struct BoundShape {
    JxVector3 centre;
    JxVector3 segmentStart;
    JxVector3 segmentEnd;
    float radius;
    float pointValue;
    uint8_t sphereValid;
    uint8_t segmentValid;
    uint8_t pointValid;
    uint8_t group;

    // The copy a unit-feeding generator hands its unit: the valid bytes cleared, the group
    // copied, then each valid part of the source (positions with w 0) with its valid byte.
    void copyFrom(const BoundShape& source);
};
