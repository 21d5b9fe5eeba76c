// Line shapes: how a line particle's n points are laid out around it.
//
// Every particle of the line kinds (billboard strip, polyline, lite polyline, line, textured
// line) carries a shape word. Its low byte is the shape kind, the next byte the point count n;
// the kind decides what the particle's kind area holds (the area starts mWorkStride bytes into
// the record, its size is calcExtraBufferSize(n, kind, line mode)):
//
//   kind 0 trail           offsets[2][n], history[n]                         48n
//   kind 1 template        offsets[2][n], TemplateState                      32n + 96
//   kind 2 rooted trail    offsets[2][n], history[n], RootedTrailState       48n + 48
//   kind 3 rope            offsets[2][n], the rope's Strand record           64n + 144
//   kind 4 segment         offsets[2][n], SegmentState                       32n + 64
//   kind 5 chain           one ChainState record by line mode (no offsets)   192, 96, 176, 16
//   kind 6 jitter segment  offsets[2][n], jitter[n], JitterSegmentState      48n + 144
//
// offsets[k] is the point array of position slot k (16 bytes a point, w 0): each point relative
// to the particle's position of the same slot; the particle's current-slot bit picks the array
// that the shape update writes. The records below are the rest of the area; a slot pair holds a
// previous and a current value picked by the particle's slot bits. A line of no points has no
// kind area (its size is 0), so nothing is laid out or updated for it.
//
// The shape records (EmitterShapeRecord) are read in place from the line class's particle block;
// their offsets are the ShapeRecord* constants. Curve offsets in them count from the start of
// the particle block, 0 meaning none.
//
// Threads: written by the generator's frame step, read by its draws; never at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

// Shape kinds (bits 0-7 of the shape word); 7-255 go to the owner effect's hooks.
enum : uint32_t {
    SHAPE_TRAIL = 0,
    SHAPE_TEMPLATE = 1,
    SHAPE_ROOTED_TRAIL = 2,
    SHAPE_ROPE = 3,
    SHAPE_SEGMENT = 4,
    SHAPE_CHAIN = 5,
    SHAPE_JITTER_SEGMENT = 6,
};

// Line modes of the chain kind (bits 28-31 of the shape word); 4-15 lay nothing out.
enum : uint32_t {
    CHAIN_TETHER = 0,
    CHAIN_ARC = 1,
    CHAIN_JITTER_ARC = 2,
    CHAIN_STRAIGHT = 3,
};

inline uint32_t getShapeKind(uint32_t shapeWord) { return shapeWord & 0xFF; }
inline uint32_t getShapePointCount(uint32_t shapeWord) { return (shapeWord >> 8) & 0xFF; }
inline uint32_t getShapeLineMode(uint32_t shapeWord) { return shapeWord >> 28; }

// Particle spawnFlags bits the shapes use.
inline constexpr uint32_t kSpawnSegmentRate = 0x200;       // the segment length has a per-frame rate
inline constexpr uint32_t kSpawnShapeVectorRate = 0x400;   // the shape vector has a per-frame delta
inline constexpr uint32_t kSpawnChainStart = 0x2000;       // the chain is (re)started on the next pass
inline constexpr uint32_t kSpawnShapeVectorKeyed = 0x200000;  // the shape vector follows its curve
inline constexpr uint32_t kSpawnSegmentKeyed = 0x400000;      // the segment length follows its curve
inline constexpr uint32_t kSpawnShapeScaleKeyed = 0x800000;   // the scale / amplitude follows its curve

// ---- kind areas ----------------------------------------------------------------------------

// Kind 1, after the offset arrays.
struct TemplateState {
    JxVector3 rotation[2];  // Euler angles by slot
    JxVector3 rotationDelta;  // per-frame delta, or the rotation curve's random factors
    JxVector3 scale[2];
    JxVector3 scaleDelta;     // per-frame delta, or the scale curve's random factors
};
static_assert(sizeof(TemplateState) == 96);

// Kind 2, after the offset arrays and the history.
struct RootedTrailState {
    // Copy of the first 32 bytes of the particle's EmitContext (an AttachPoint); bits 16-23 of
    // its flag word hold the trail state.
    uint8_t attach[32];
    float maxLength;
    uint8_t pad[12];
};
static_assert(sizeof(RootedTrailState) == 48);
// Trail states (bits 16-23 of the attach record's flag word, byte 18 of the record).
enum : uint8_t {
    ROOTED_ALWAYS = 0,  // rooted for the particle's whole life
    ROOTED_UNTIL_TORN = 1,
    ROOTED_TORN = 2,    // torn loose: a plain trail
};
inline constexpr uint32_t kRootedTrailStateByte = 18;

// Kinds 4 and 6, after the offset arrays (kind 6: after the jitter offsets too).
struct SegmentState {
    JxVector3 rotation[2];
    JxVector3 rotationDelta;
    float length[2];
    float lengthRate;  // per-frame rate, or the length curve's random factor
    uint32_t pad;
};
static_assert(sizeof(SegmentState) == 64);

struct JitterSegmentState {
    SegmentState segment;
    JxVector3 amplitude[2];
    JxVector3 amplitudeDelta;  // per-frame delta, or the amplitude curve's random factors
    float coefficients[3];
    uint32_t randomCounter;    // the particle's own position in the random-float table
    uint32_t countdown;        // frames until the jitter is renewed
    uint8_t pad[12];
};
static_assert(sizeof(JitterSegmentState) == 144);

// Kind 5, line mode 0: a length-constrained chain between the particle and an anchor.
struct ChainTether {
    // tetherFlags bits.
    static constexpr uint16_t kLengthRate = 0x02;
    static constexpr uint16_t kLengthKeyed = 0x04;
    static constexpr uint16_t kGravityAKeyed = 0x08;
    static constexpr uint16_t kGravityBKeyed = 0x10;
    static constexpr uint16_t kParticlePinned = 0x40;  // with kAnchorPinned: both ends pinned
    static constexpr uint16_t kAnchorPinned = 0x80;    // without it the chain hangs from the particle

    JxVector3 anchor;        // in the frame of the owner joint's second matrix
    JxVector3 gravityA[2];   // world gravity from the particle end, by slot
    JxVector3 gravityB[2];   // world gravity from the anchor end, by slot
    float length[2];         // before the generator's scale
    float lengthRate;        // per-frame change, the length curve's factor, or (distance mode) the extra length
    uint16_t releaseCountdown;
    uint16_t tetherFlags;
    uint16_t startupSteps;   // tether steps run on the first frame
    uint16_t pad0;
    float gravity;           // gravity coefficient
    float damping;
    float stiffness;
    JxVector3 localGravityA;
    JxVector3 localGravityB;
    float gravityAFactors[3];
    float gravityBFactors[3];
    float lengthBlend;       // 1 / (k + 1): share of a distance change taken per frame
    float force;             // force coefficient, 0 without force
    float forceFalloff;      // per point (already divided by n - 1)
    uint8_t pad1[12];
};
static_assert(offsetof(ChainTether, length) == 80 && offsetof(ChainTether, gravity) == 100);
static_assert(offsetof(ChainTether, localGravityA) == 112 && offsetof(ChainTether, lengthBlend) == 168);
static_assert(sizeof(ChainTether) == 192);

// Kind 5, line modes 1 (arc, the first 96 bytes) and 2 (jittered arc, all of it).
struct ChainArc {
    JxVector3 anchor;
    JxVector3 bend[2];      // world bend direction, by slot
    JxVector3 bendAngles;   // Euler angles (one value, stepped in place)
    JxVector3 bendDelta;    // per-frame change, or the bend curve's random factors
    float arcHeight;
    uint8_t arcShape;       // 0 two Hermite halves, otherwise a sine bulge
    uint8_t pad0;
    uint16_t jitterFlags;   // kRenewJitter: the line mode draws new jitter offsets
    uint8_t pad1[8];
    // Jittered arc only.
    JxVector3 amplitude[2];
    JxVector3 amplitudeDelta;  // per-frame change, or the amplitude curve's random factors
    JxVector3 coefficients;
    uint32_t randomCounter;    // the chain's own position in the random-float table
    uint32_t countdown;        // frames until the jitter is renewed
    uint8_t pad2[8];

    static constexpr uint16_t kRenewJitter = 0x1;
};
static_assert(offsetof(ChainArc, arcHeight) == 80 && offsetof(ChainArc, jitterFlags) == 86);
static_assert(offsetof(ChainArc, amplitude) == 96 && offsetof(ChainArc, randomCounter) == 160);
static_assert(sizeof(ChainArc) == 176);
inline constexpr uint32_t kChainArcSize = 96;

// Kind 5, line mode 3.
struct ChainStraight {
    JxVector3 anchor;
};
static_assert(sizeof(ChainStraight) == 16);

// ---- shape records (offsets from the record's start) ---------------------------------------

enum : uint32_t {
    // Kind 1.
    SHAPE_TEMPLATE_SCALE = 0x00,          // ValueRange3
    SHAPE_TEMPLATE_SCALE_DELTA = 0x18,    // ValueRange3
    SHAPE_TEMPLATE_ROTATION = 0x30,       // ValueRange3
    SHAPE_TEMPLATE_ROTATION_DELTA = 0x48, // ValueRange3
    SHAPE_TEMPLATE_AXES = 0x60,           // u32: shape axis, rotation order, alignment axis nibbles
    SHAPE_TEMPLATE_DAMPING = 0x64,        // f32
    SHAPE_TEMPLATE_SCALE_CURVE = 0x68,    // u32
    SHAPE_TEMPLATE_ROTATION_CURVE = 0x6C, // u32
    SHAPE_TEMPLATE_POINTS = 0x70,         // n x (x, y, z f32, 4 bytes unread)

    // Kind 2.
    SHAPE_ROOTED_MAX_LENGTH = 0x00,       // f32 base, f32 range
    SHAPE_ROOTED_RECORD_SIZE = 0x08,

    // Kind 3 (the record is the rope's StrandParams).
    SHAPE_ROPE_ROOT_RAMP = 0x06,          // byte
    SHAPE_ROPE_LENGTH_CURVE = 0x84,       // u16
    SHAPE_ROPE_BIAS_CURVE = 0x86,         // u16
    SHAPE_ROPE_DIR1_CURVE = 0x88,         // u32
    SHAPE_ROPE_DIR2_CURVE = 0x8C,         // u32
    SHAPE_ROPE_RECORD_SIZE = 0x90,

    // Kinds 4 and 6.
    SHAPE_SEGMENT_ROTATION = 0x00,        // ValueRange3
    SHAPE_SEGMENT_ROTATION_DELTA = 0x18,  // ValueRange3
    SHAPE_SEGMENT_AXES = 0x30,            // u16
    SHAPE_SEGMENT_LENGTH_CURVE = 0x32,    // u16
    SHAPE_SEGMENT_DAMPING = 0x34,         // f32
    SHAPE_SEGMENT_LENGTH = 0x38,          // f32 base, f32 range
    SHAPE_SEGMENT_RATE = 0x40,            // f32 base, f32 range
    SHAPE_SEGMENT_RATE_DECAY = 0x48,      // f32
    SHAPE_SEGMENT_ROTATION_CURVE = 0x4C,  // u32
    SHAPE_SEGMENT_RECORD_SIZE = 0x50,
    // Kind 6.
    SHAPE_JITTER_COEFFICIENTS = 0x50,     // ValueRange3
    SHAPE_JITTER_INTERVAL = 0x68,         // u16 base, u16 range
    SHAPE_JITTER_AMPLITUDE_CURVE = 0x6C,  // u32
    SHAPE_JITTER_EASE = 0x70,             // 2 x f32
    SHAPE_JITTER_FLAGS = 0x78,            // u32
    SHAPE_JITTER_AMPLITUDE = 0x80,        // ValueRange3
    SHAPE_JITTER_AMPLITUDE_DELTA = 0x98,  // ValueRange3
    SHAPE_JITTER_RECORD_SIZE = 0xB0,

    // Kind 5, line mode 0 (its first 0x90 bytes are laid out as StrandParams).
    CHAIN_TETHER_FLAGS = 0x00,            // u16
    CHAIN_TETHER_STARTUP = 0x02,          // u16
    CHAIN_TETHER_AXES = 0x04,             // u32
    CHAIN_TETHER_LENGTH = 0x08,           // pair
    CHAIN_TETHER_LENGTH_RATE = 0x10,      // pair
    CHAIN_TETHER_GRAVITY = 0x20,          // pair
    CHAIN_TETHER_DAMPING = 0x28,          // pair
    CHAIN_TETHER_STIFFNESS = 0x30,        // pair
    CHAIN_TETHER_GRAVITY_A = 0x38,        // 3 pairs
    CHAIN_TETHER_GRAVITY_B = 0x50,        // 3 pairs
    CHAIN_TETHER_FORCE = 0x68,            // pair
    CHAIN_TETHER_FALLOFF = 0x70,          // pair
    CHAIN_TETHER_RATE_DECAY = 0x80,       // f32
    CHAIN_TETHER_LENGTH_CURVE = 0x84,     // u16
    CHAIN_TETHER_GRAVITY_A_CURVE = 0x88,  // u32
    CHAIN_TETHER_GRAVITY_B_CURVE = 0x8C,  // u32
    CHAIN_TETHER_RELEASE = 0x90,          // u16 base, u16 range
    CHAIN_TETHER_BLEND_FRAMES = 0x94,     // u16 base, u16 range
    CHAIN_TETHER_EXTRA_LENGTH = 0x98,     // pair
    CHAIN_TETHER_VOLUME = 0xA0,           // ValueRange3
    CHAIN_TETHER_VOLUME_KIND = 0xB8,      // u32
    CHAIN_TETHER_DIVISION = 0xBC,         // u16
    CHAIN_TETHER_MODE = 0xBE,             // u16
    CHAIN_TETHER_RECORD_SIZE = 0xC0,

    // Kind 5, line modes 1-3.
    CHAIN_ARC_VOLUME = 0x00,              // ValueRange3
    CHAIN_ARC_VOLUME_KIND = 0x18,         // u32
    CHAIN_ARC_DIVISION = 0x1C,            // u16
    CHAIN_ARC_BEND = 0x20,                // 3 pairs
    CHAIN_ARC_BEND_DELTA = 0x38,          // 3 pairs
    CHAIN_ARC_WORD = 0x50,                // u32
    CHAIN_ARC_BEND_CURVE = 0x54,          // u32
    CHAIN_ARC_HEIGHT = 0x58,              // pair
    CHAIN_ARC_EASE = 0x60,                // 2 x f32
    CHAIN_ARC_DAMPING = 0x68,             // f32
    CHAIN_ARC_COEFFICIENTS = 0x70,        // 3 pairs
    CHAIN_ARC_INTERVAL = 0x88,            // u16 base, u16 range
    CHAIN_ARC_AMPLITUDE_CURVE = 0x8C,     // u32
    CHAIN_ARC_AMPLITUDE = 0x90,           // 3 pairs
    CHAIN_ARC_AMPLITUDE_DELTA = 0xA8,     // 3 pairs
    CHAIN_STRAIGHT_RECORD_SIZE = 0x1E,
    CHAIN_ARC_RECORD_SIZE = 0x6C,
    CHAIN_JITTER_ARC_RECORD_SIZE = 0xC0,
};

// Kind 6 flags (+0x78).
inline constexpr uint32_t kJitterEase = 0x100;
inline constexpr uint32_t kJitterLimit = 0x200;
inline constexpr uint32_t kJitterFrozen = 0x400;
// Tether mode bits (+0xBE).
inline constexpr uint16_t kTetherReleaseParticle = 0x01;
inline constexpr uint16_t kTetherReleaseAnchor = 0x02;
inline constexpr uint16_t kTetherDistance = 0x04;
// Tether record flags (+0x00).
inline constexpr uint16_t kTetherGravityALocal = 0x01;
inline constexpr uint16_t kTetherGravityBLocal = 0x02;
inline constexpr uint16_t kTetherGravityAFromTravel = 0x04;
inline constexpr uint16_t kTetherGravityBFromTravel = 0x08;
inline constexpr uint16_t kTetherForce = 0x10;

// Bytes of the shape record a shape word reads (template points included; 0 for kinds that read
// none and for kinds 7-255, whose records belong to the owner effect).
uint32_t getShapeRecordSize(uint32_t shapeWord);

// The kind-area records (by byte offset into the area, for n points).
inline uint32_t shapeOffsetsBytes(uint32_t n) { return 32 * n; }
inline uint32_t shapeHistoryOffset(uint32_t n) { return 32 * n; }
inline uint32_t shapeStateOffset(uint32_t kind, uint32_t n) {
    switch (kind) {
        case SHAPE_ROOTED_TRAIL:
        case SHAPE_JITTER_SEGMENT: return 48 * n;
        case SHAPE_CHAIN: return 0;
        default: return 32 * n;
    }
}
