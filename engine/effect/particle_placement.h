// Records of a particle's birth place and of its collision: the value ranges emission volumes
// are drawn from, the volume kinds, the attach record of a particle placed on the owner's
// vertex resource, the collision block of the effect-list data and the answer bits of the
// collision test. The operations that use them are members of cParticleGenerator
// (particle_volume.cpp, particle_birth.cpp, particle_attach.cpp, particle_collision.cpp).
//
// All records are read in place from the effect list (little-endian) or live in a particle's
// side records; nothing here owns memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

// Three base and range float pairs from which a vector is drawn (effect-list layout, 24 bytes).
struct ValueRange3 {
    float x;
    float xRange;
    float y;
    float yRange;
    float z;
    float zRange;
};
static_assert(sizeof(ValueRange3) == 24);

// Emission volume kinds (main block byte +0x78); values above 8 act as VOLUME_NONE.
enum : uint32_t {
    VOLUME_NONE = 0,
    VOLUME_BOX_X = 1,
    VOLUME_BOX_Y = 2,
    VOLUME_BOX_Z = 3,
    VOLUME_CYLINDER_X = 4,
    VOLUME_CYLINDER_Y = 5,
    VOLUME_CYLINDER_Z = 6,
    VOLUME_SPHERE = 7,
    VOLUME_DOME = 8,
};

// Attach kinds (main block byte +0x7C).
enum : uint32_t {
    ATTACH_POINT = 0,
    ATTACH_EDGE = 1,
    ATTACH_STRIP = 2,
    ATTACH_SMOOTH_STRIP = 3,
    ATTACH_TRIANGLE = 4,
};

// A particle's place on the vertex resource, chosen at birth and evaluated every frame. It
// shares its layout with the first 32 bytes of an EmitContext and follows the first 32 bytes
// of a MOVE_FOLLOW particle's MotionWork.
struct AttachPoint {
    // Flag bits (the upper half of the word holding setIndex).
    static constexpr uint16_t kBornWithDirection = 0x100;  // particle flag 0x80 at birth
    static constexpr uint16_t kBornInWorld = 0x200;        // particle flag 0x100 at birth
    static constexpr uint16_t kSkinned = 0x400;            // evaluate on the owner's model
    static constexpr uint16_t kClosed = 0x800;             // the strip is closed

    JxVector3 offset;     // added to the evaluated point (w 0)
    uint16_t setIndex;
    uint16_t flags;
    uint16_t pointIndex;  // point, segment or triangle
    uint16_t pointCount;  // points of the set (triangles for ATTACH_TRIANGLE)
    float t;              // fraction along the segment, or the first triangle weight
    float v;              // the second triangle weight
};
static_assert(sizeof(AttachPoint) == 32);
static_assert(offsetof(AttachPoint, setIndex) == 16 && offsetof(AttachPoint, t) == 24);

// The collision block of a generator's motion block (at the motion block plus its u16 at 0x06).
struct ParticleCollisionBlock {
    // Bytes read: the fields up to the ground height.
    static constexpr uint32_t kSize = 0x24;
    // Bytes of a hit-effect record: the list path, then index, value and modes.
    static constexpr uint32_t kHitRecordSize = 0x4C;
    static constexpr uint32_t kHitIndex = 0x40;
    static constexpr uint32_t kHitValue = 0x44;
    static constexpr uint32_t kHitModes = 0x48;
    // Stop kinds (byte 0).
    static constexpr uint8_t kStopEnd = 0;
    static constexpr uint8_t kStopRest = 1;
    static constexpr uint8_t kStopPass = 2;
    // Flag byte (byte 1).
    static constexpr uint8_t kNoPathCollision = 0x08;
    static constexpr uint8_t kSphere = 0x10;
    static constexpr uint8_t kBounceEvent = 0x20;
    static constexpr uint8_t kGround = 0x40;
};

// Answer bits of cParticleGenerator::collideParticle, ORed into the particle's flags.
enum : uint32_t {
    COLLIDE_END = 0x0001,
    COLLIDE_STOP_RELEASE = 0x0002,
    COLLIDE_STOP_EVENT_A = 0x0004,
    COLLIDE_STOP_EVENT_B = 0x0008,
    COLLIDE_HIT = 0x0010,
    COLLIDE_BOUNCED = 0x0020,
    COLLIDE_BOUNCE_EVENT = 0x2000,
};
