// Writes the birth-placement, emission-volume, attach and collision fields of a generator's
// blocks into an effect list under construction (EffectListBuilder), for the default data, the
// tests and the fuzz seeds. Offsets are body offsets of the blocks the builder returned.
#pragma once

#include <cstdint>
#include <string>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle_placement.h"

// Main block: volume kind, extents and division count; `curveOffset` (from the main block,
// 0 = none) names a vec3 key curve of the extents.
void writeEmitVolume(EffectListBuilder& b, uint32_t main, uint8_t kind, const ValueRange3& extents,
                     uint16_t division, uint16_t curveOffset = 0);

struct BirthPlacementDesc {
    uint8_t directionMode = 0;   // 0 none, 1 outwards, 2 inwards, 3 the owner's direction, other +Z
    uint8_t placementFlags = 0;  // 0x10 surface probe, 0x20 along the surface normal
    uint8_t trailMode = 0;       // 0 none, 1 to the frame-start position, other the previous frame's
    float probeLength = 0.0f;
    float surfaceOffset = 0.0f;
};
void writeBirthPlacement(EffectListBuilder& b, uint32_t main, const BirthPlacementDesc& d);

struct AttachDesc {
    uint8_t kind = ATTACH_POINT;
    uint8_t flags = 0;  // 0x01 in order, 0x02 reversed, 0x08 closed, 0x10 centred, 0x20 any set, 0x40 on the model
    uint16_t set = 0;
    uint16_t distribution = 0;
    bool keepDirection = false;
};
void writeAttach(EffectListBuilder& b, uint32_t main, const AttachDesc& d);

struct HitEffectDesc {
    std::string list;  // path of the effect list started on a hit
    uint32_t index = 0;
    float value = 0.0f;
    uint32_t modes = 0;  // bits 4-7 and 0-3
};

struct ParticleCollisionDesc {
    uint8_t stopKind = ParticleCollisionBlock::kStopEnd;
    uint8_t flags = 0;  // events in bits 0-2, then the ParticleCollisionBlock flag bits
    uint8_t holdOff = 0;
    uint8_t notify = 0;
    float growth = 0.0f;
    float radius = 0.0f;
    float growthLimit = 0.0f;
    float bounce = 0.0f;
    float bounceRange = 0.0f;
    uint16_t bounces = 0;
    uint16_t bouncesRange = 0;
    float groundHeight = 0.0f;
    HitEffectDesc bounceHit;  // written when its list is named
    HitEffectDesc stopHit;
};
// A collision block (with its hit-effect records) for the motion block `move`; its body offset.
uint32_t writeParticleCollision(EffectListBuilder& b, uint32_t move, const ParticleCollisionDesc& d);
