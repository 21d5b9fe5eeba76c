// Particle motion: the motion block fields the initial-motion routines and the movers read, the
// tails of the MotionWork record that the path and orbit move types add after the free-flight
// head, and the draw source of a particle's motion values.
//
// A MotionWork record is one element of the generator's motion array (its size by base move
// type is getUnitMoveWorkSize). The free-flight head (MotionWork) is common; MOVE_FOLLOW keeps its
// 32-byte attach record after mBounce, the orbit types keep OrbitTail after mAccelVec (which
// holds their anchor), and the path types keep PathTail from mVelocity on.
//
// Threads: used by the generator's move and initialisers only (the owner effect's thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/particle.h"

class cParticleGenerator;
class uEffect;
struct KeyCurve;

// Motion block offsets.
enum : uint32_t {
    MOTION_FLAGS = 0x00,
    MOTION_FORCE_KIND = 0x04,
    MOTION_AXIS_ORDER = 0x05,
    MOTION_COLLISION = 0x06,
    MOTION_FORCE_SCALE = 0x08,
    MOTION_ANGLES = 0x10,
    MOTION_SPEED = 0x28,
    MOTION_GRAVITY = 0x30,
    MOTION_DIRECTION_CURVE = 0x38,
    MOTION_SPEED_CURVE = 0x3A,
    MOTION_FALL_CURVE = 0x3C,
    MOTION_ACCEL = 0x40,
    MOTION_TIMER = 0x48,
    MOTION_ORBIT_ANGLES = 0x50,
    MOTION_ORBIT_SPIN = 0x68,
    MOTION_ORBIT_RADIUS = 0x90,
    MOTION_ORBIT_GROWTH = 0x98,
    MOTION_ORBIT_FLAGS = 0xA4,
    MOTION_ORBIT_PHASE = 0xA8,
    MOTION_ORBIT_SPEED = 0xB0,
    // Path types.
    MOTION_PATH_END = 0x41,
    MOTION_PATH_TIMER_CURVE = 0x42,
    MOTION_PATH_TIMER = 0x44,
    MOTION_PATH_ACCEL = 0x48,
    MOTION_PATH_START = 0x70,
    MOTION_PATH_CURVE = 0x70,
    MOTION_PATH_HOPS = 0xC8,
    MOTION_RELEASE_MODE = 0x40,
    MOTION_STRIP_DESCRIPTOR = 0x78,  // MOVE_STRIP: interpolation, closed, on model, strip number
    MOTION_STRIP_NUMBER = 0x7A,
    MOTION_STRIP_SAMPLES = 0x7C,     // MOVE_STRIP: length-table entries per strip point
    MOTION_LINE_LENGTH = 0x78,       // MOVE_LINE: line length factor
    MOTION_STRAND_POINTS = 0x78,     // MOVE_POLYLINE: strand point count (byte)
    MOTION_HOP_EASE = 0xC0,          // MOVE_STRIP hopping: ease curve of the hop fraction
    MOTION_ORBIT_SPIN_DECAY = 0x80,
    MOTION_ORBIT_GROWTH_DECAY = 0xA0,
    MOTION_ORBIT_SPEED_DECAY = 0xB8,
    // Bytes a motion block must span for the fields of its move type.
    MOTION_BLOCK_FREE_SIZE = 0x50,
    MOTION_BLOCK_ORBIT_SIZE = 0xBC,
    MOTION_BLOCK_PATH_SIZE = 0x78,
    MOTION_BLOCK_LINE_SIZE = 0x7C,  // MOVE_LINE and MOVE_POLYLINE read the word at 0x78
    MOTION_BLOCK_STRIP_SIZE = 0xCC,
};

// Collision block offsets read at birth.
enum : uint32_t {
    COLLISION_HOLD_OFF = 0x02,
    COLLISION_GROWTH = 0x04,
    COLLISION_RADIUS = 0x08,
    COLLISION_GROWTH_LIMIT = 0x0C,
    COLLISION_BOUNCE = 0x10,
    COLLISION_BOUNCES = 0x18,
    COLLISION_BLOCK_SIZE = 0x24,  // through the ground height read by the collision tests
};

// Main block: direction weight (base, range).
inline constexpr uint32_t kMainDirectionWeight = 0x80;
// Header bit of a direction curve whose keys are angles in 1/4096 turn.
inline constexpr uint32_t kAngleCurveFlag = 0x100;
// Generator spawn stamp: the joint was mirrored at start.
inline constexpr uint32_t kSpawnMirrored = 0x4000;

// MotionWork::mState bits.
inline constexpr uint8_t MOTION_STATE_MASK = 0x03;
inline constexpr uint8_t MOTION_STATE_REST = 0;
inline constexpr uint8_t MOTION_STATE_COLLIDE = 1;
inline constexpr uint8_t MOTION_STATE_FREE = 2;
inline constexpr uint8_t MOTION_STATE_DEAD = 3;
inline constexpr uint8_t MOTION_STATE_FALL_SCALED = 0x04;
inline constexpr uint8_t MOTION_STATE_GROWING = 0x10;

// MotionWork::mFlags bits.
inline constexpr uint16_t MOTION_FLAG_ON_PATH = 0x0001;
inline constexpr uint16_t MOTION_FLAG_PATH_ORIENTED = 0x0002;
inline constexpr uint16_t MOTION_FLAG_DIRECTION_CURVE = 0x0010;
inline constexpr uint16_t MOTION_FLAG_ANGLE_CURVE = 0x0020;
inline constexpr uint16_t MOTION_FLAG_SPEED_CURVE = 0x0040;
inline constexpr uint16_t MOTION_FLAG_FALL_CURVE = 0x0080;
inline constexpr uint16_t MOTION_FLAG_JUMP = 0x0100;
inline constexpr uint16_t MOTION_FLAG_CARRIED = 0x0200;
inline constexpr uint16_t MOTION_FLAG_TIMED = 0x0400;
inline constexpr uint16_t MOTION_FLAG_HOP_FORWARD = 0x0800;
inline constexpr uint16_t MOTION_FLAG_HOP_BACKWARD = 0x1000;

// Path-end bits (motion block byte MOTION_PATH_END).
inline constexpr uint8_t PATH_END_RELEASE = 0x01;       // released at once at the path end
inline constexpr uint8_t PATH_END_KILL = 0x02;          // the particle ends at the path end
inline constexpr uint8_t PATH_END_RELEASE_FLAG = 0x04;  // the particle carries flag 0x0002 there

// Particle flag bits the movers write (low 16 bits of Particle::flags).
inline constexpr uint32_t PATH_END_REACHED = 0x0400;   // the path's end was reached this frame
inline constexpr uint32_t PARTICLE_MOVED = 0x0180;     // travel direction present, in world space
inline constexpr uint32_t PARTICLE_JUMPED = 0x0800;    // not interpolated this frame
inline constexpr uint32_t PARTICLE_CARRIED = 0x0200;   // per-frame flag: directions stay in the joint's frame
inline constexpr uint32_t PARTICLE_COLLIDED = 0x0010;
inline constexpr uint32_t PARTICLE_BOUNCED = 0x0020;
// Per-frame flag of the kinds that draw particles along their travel direction: a path
// particle gets the direction of its first step at birth.
inline constexpr uint32_t kParticleDrawsAlongTravel = 0x4000;

// The orbit types' fields after the anchor (mAccelVec).
struct OrbitTail {
    JxVector3 mOrbitAngles;
    JxVector3 mOrbitSpin;
    float mOrbitRadius;
    float mOrbitGrowth;
    float mOrbitPhase;
    float mOrbitSpeed;
};
static_assert(sizeof(OrbitTail) == 48);

// The path types' fields from mVelocity on (MOVE_POLYLINE keeps its path angles in mAccelVec).
struct PathTail {
    JxVector3 mOrigin;
    JxVector3 mAccelVec;
    JxVector3 mPathAngles;
    float mParamHint[2];
    uint16_t mHopCount;
    uint16_t mHopIndex;
};
static_assert(sizeof(PathTail) == 60);

// MOVE_CURVE: its curve factors where MOVE_STRIP keeps mParamHint and the hop fields.
struct CurvePathTail {
    JxVector3 mOrigin;
    JxVector3 mAccelVec;
    JxVector3 mPathAngles;
    float mCurveRandom[3];
};
static_assert(sizeof(CurvePathTail) == 60);

inline JxVector3& anchorOf(MotionWork& m) { return m.mAccelVec; }
inline OrbitTail& orbitOf(MotionWork& m) { return *reinterpret_cast<OrbitTail*>(&m + 1); }
inline PathTail& pathOf(MotionWork& m) { return *reinterpret_cast<PathTail*>(&m.mVelocity); }
inline CurvePathTail& curvePathOf(MotionWork& m) { return *reinterpret_cast<CurvePathTail*>(&m.mVelocity); }
// MOVE_FOLLOW: the 32-byte attach record after mBounce (offset 4 floats, flag word, reference).
inline uint8_t* attachOf(MotionWork& m) { return reinterpret_cast<uint8_t*>(&m.mSpeed); }
inline constexpr uint32_t kAttachRecordSize = 32;
inline constexpr uint32_t kAttachFlagsAt = 16;
inline constexpr uint32_t kAttachBirthDirection = 1u << 24;
inline constexpr uint32_t kAttachBirthWorld = 1u << 25;

// The draws of one particle's motion values: the random-source effect's own counter when the
// emission context names one, else the generator's counter A.
class MotionDraws {
public:
    MotionDraws(cParticleGenerator& generator, uEffect* source) : mGenerator(generator), mpSource(source) {}
    float nextFloat();
    uint32_t nextWord();
    // f32 base + range x draw, the pair at `at` of `block`.
    float range(const uint8_t* block, uint32_t at);
    // u16 base + draw mod (range + 1); the word is drawn even when the range is 0.
    uint32_t range16(const uint8_t* block, uint32_t at);
    // Three f32 base and range pairs (x, y, z), three draws in that order.
    JxVector3 range3(const uint8_t* block, uint32_t at);

private:
    cParticleGenerator& mGenerator;
    uEffect* mpSource;
};

// The motion block's curve whose u16 offset is at `at`, or null.
const KeyCurve* getMotionCurve(const cParticleGenerator& g, uint32_t at);
// The direction curve's angles at the particle's curve time with its factors mDirRandom (three
// words for an angle curve, else three floats), in radians, w 0.
JxVector3 evalMotionDirection(const cParticleGenerator& g, const Particle* p, const MotionWork* m, bool angle);
