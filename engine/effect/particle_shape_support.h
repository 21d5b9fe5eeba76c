// Helpers shared by the line-shape, chain-shape and initial-vector code (not a public header).
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/particle_placement.h"

class cParticleGenerator;
struct Particle;

namespace shape_detail {

inline constexpr float kShortVector = 1.1920929e-7f;
// mSeed bit 23: vectors get a per-frame delta; bit 16: that delta takes a random sign.
inline constexpr uint32_t kSeedDelta = 1u << 23;
inline constexpr uint32_t kSeedDeltaSign = 1u << 16;

inline const ValueRange3& rangesAt(const uint8_t* record, uint32_t offset) {
    return *reinterpret_cast<const ValueRange3*>(record + offset);
}
inline JxVector3 mul3(const JxVector3& a, const JxVector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, 0.0f}; }

// The particle's travel direction: normalised, or as stored when shorter than 2^-23 (w 0).
JxVector3 travelOf(const cParticleGenerator& g, const Particle* p);
// The both-slots switch of the shape update: the owner joint moved late this frame, or the
// generator's kind word bit 29.
bool bothSlots(const cParticleGenerator& g);
// A vector that may follow a vec3 curve (the template's scale, the jitter amplitudes) and its
// per-frame delta: from the curve at `curveAt` with three drawn factors (a keyed curve keeps the
// factors as the delta), else three draws on the start ranges; then, unless keyed, three draws
// on the delta ranges.
void drawScaledVector(cParticleGenerator& g, Particle* p, const uint8_t* record, uint32_t curveAt, uint32_t startAt,
                      uint32_t deltaAt, JxVector3* value, JxVector3* delta);
// A count from a (u16 base, u16 range) pair: one word draw, even when the range is 0.
uint32_t drawInterval(cParticleGenerator& g, const uint8_t* pair);

}  // namespace shape_detail
