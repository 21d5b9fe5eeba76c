// The particle record and its side records.
//
// A generator's particle buffer (one slice of its owner effect's block) holds mParticleMax
// records of mStride bytes, then one MotionWork record, one fade record and optionally one
// EmitDirection record per particle, each array addressed by the particle's `index`
// (cParticleGenerator::layoutWorkBuffer gives the layout). Records move between the generator's
// active and free lists only; nothing is allocated per particle.
//
// The 64-byte common header is fixed; its list links are 32-bit offsets from the record itself
// (0 = none), so the header keeps its size on a 64-bit build. Position and other animated values
// keep two slots: `flags` bit 24 selects the current slot, bit 25 the previous one.
//
// Threads: a record is touched by its generator's move (the owner effect's thread) and read by
// the generator's draws, which never overlap the move.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

class cPrim;
class cUnit;
class uEffect;

// Move types (bits 20-23 of a generator's kind word).
enum : uint32_t {
    MOVE_FOLLOW = 0,
    MOVE_ACCEL = 1,
    MOVE_DAMPED = 2,
    MOVE_STRIP = 3,
    MOVE_POLYLINE = 4,
    MOVE_CURVE = 5,
    MOVE_LINE = 6,
    MOVE_CUSTOM = 7,
    MOVE_ORBIT = 8,
    MOVE_ACCEL_SIMPLE = 9,
    MOVE_DAMPED_SIMPLE = 10,
    MOVE_ORBIT_SIMPLE = 11,
};

struct Particle {
    // `flags` bits.
    static constexpr uint32_t kFrameFlagsMask = 0xFFFF;
    static constexpr uint32_t kRemove = 0x1;
    static constexpr uint32_t kHasDirection = 0x80;
    static constexpr uint32_t kWorldDirection = 0x100;
    static constexpr uint32_t kRelayPoints = 0x800;
    static constexpr uint32_t kVariationMask = 0xFF0000;
    static constexpr uint32_t kCurrentSlotBit = 1u << 24;
    static constexpr uint32_t kPreviousSlotBit = 1u << 25;
    static constexpr uint32_t kInUse = 1u << 26;
    static constexpr uint32_t kPatternRunning = 1u << 27;

    // Common header (64 bytes).
    int32_t prevLink;   // offset of the previous record on this record's list, 0 = head
    int32_t nextLink;   // offset of the next record, 0 = tail
    uint16_t index;     // record number, fixed when the buffer is linked
    uint16_t emitIndex; // emission stamp
    uint32_t flags;
    uint32_t spawnFlags;
    uint32_t age;
    uint32_t word0;     // kind-defined
    uint32_t word1;     // kind-defined
    JxVector3 pos[2];

    // Common body: the fields that code shared by several kinds addresses.
    float mScale[2];
    cUnit* linkedUnit;
    int32_t mSizeFixed[2];
    float mSize;
    float mSizeRandom;
    JxVector3 mRotation[2];
    JxVector3 dir[2];   // direction slot pair
    JxVector3 mRotationDelta;
    float mScaleRate;
    uint32_t shapeWord;
    uint32_t bodyWords[2];  // kind-defined

    Particle* prev() const { return linked(prevLink); }
    Particle* next() const { return linked(nextLink); }
    void setPrev(Particle* p) { prevLink = linkTo(p); }
    void setNext(Particle* p) { nextLink = linkTo(p); }

    uint32_t currentSlot() const { return (flags >> 24) & 1; }
    uint32_t previousSlot() const { return (flags >> 25) & 1; }
    JxVector3& current() { return pos[currentSlot()]; }
    JxVector3& previous() { return pos[previousSlot()]; }
    const JxVector3& current() const { return pos[currentSlot()]; }
    const JxVector3& previous() const { return pos[previousSlot()]; }
    // previous + (current - previous) x t, all four lanes.
    JxVector3 lerpPosition(float t) const;
    // The first particle after this one whose index word shares no set bit of its low two bits
    // with the LOD mask (mask 0: simply the next); null at the end of the list.
    Particle* nextUnmasked(uint32_t mask) const;
    // The rotation and direction slots for the draw moment: previous + (current - previous) x t
    // over all four lanes.
    JxVector3* lerpRotation(JxVector3* out, float t) const;
    JxVector3* lerpDirection(JxVector3* out, float t) const;

    // Settings helpers of the line and primitive-model layouts.
    void lerpLineColor0(uint32_t* out, uint32_t factor) const;
    void lerpLineColor1(uint32_t* out, uint32_t factor) const;
    void copyLineSettings(const uint8_t* block);
    void initModelScaleVector(const JxVector3& value, const JxVector3& rate);
    void lerpScaledSize(JxVector3* out, float t) const;
    bool fillModelParam(struct ModelInstanceParam* out, float t, uint32_t factor, uint32_t fade) const;
    const uint8_t* getModelPatternRecord(const class rEffectAnim* anim, uint32_t factor) const;

    // Emission and curves (B)



    // Motion and fades (D)
    // Frame begin of a move: swaps the slots, carries the last position into the current slot,
    // counts the age and takes `flags16` as the low 16 flag bits.
    void beginMove(uint32_t flags16) {
        flags ^= kCurrentSlotBit | kPreviousSlotBit;
        const JxVector3& last = pos[previousSlot()];
        pos[currentSlot()] = {last.x, last.y, last.z, 0.0f};
        ++age;
        flags = (flags & ~kFrameFlagsMask) | (flags16 & kFrameFlagsMask);
    }



    // Birth, volumes, collision, attach points (E)



    // Per-particle parameters, patterns, culling, draw helpers (F)
    // Filter and light particles (fields in particle_filter.h; `block` is the particle block).
    // The start fills both slots of size, fade and value; the frame update writes the current
    // slot and answers the value it wrote.
    void initFilterType0(const uint8_t* block, float x);
    void initFilterType1(const uint8_t* block, float x);
    void initFilterType2(const uint8_t* block, float x);
    void initFilterType3(const uint8_t* block, float x);
    JxVector3 updateFilterType0(const uint8_t* block, float x);
    JxVector3 updateFilterType1(const uint8_t* block, float x);
    JxVector3 updateFilterType2(const uint8_t* block, float x);
    JxVector3 updateFilterType3(const uint8_t* block, float x);
    // The filter values of types 0 and 1 at fade x.
    JxVector3* calcFilterColor(JxVector3* out, const uint8_t* block, float x) const;
    JxVector3* calcFilterBlendColor(JxVector3* out, const uint8_t* block, float x) const;
    // A colour resolved by the spawn flags (own colour bytes, own intensity); the three-channel
    // form answers a fourth channel of 0.
    JxVector3* resolveFilterColor4(JxVector3* out, const JxVector3& colour) const;
    JxVector3* resolveFilterColor3(JxVector3* out, const JxVector3& colour) const;
    void initLightType(const uint8_t* block);
    // Draw helpers.
    // previous + ((current - previous) x t >> 8) of the 8.8 size slots; t in 0..256.
    int32_t lerpSize(uint32_t t) const;
    // True while `linkedUnit` is born or active; otherwise drops the link and answers false.
    bool hasLiveLinkedUnit();
    // The trail words from the particle block (u16 0x170, bits 24-27 of u32 0x170, u16 0x174).
    void initTrailWords(struct TrailWords& words, const uint8_t* block) const;
    // Adds v to every point of the current table of a cloth point set.
    static void translateClothPoints(struct ClothPointSet* set, const JxVector3& v);
    // Pattern initialisers by kind family (the state lies where the kind keeps it). With a
    // resource (or for the kinds that are always given one) the counter plays the chosen entry,
    // bit 27 is set and the answer is false; without one the state is cleared, bit 27 cleared
    // and the answer true (the caller sets up a UV scroll instead).
    bool initPatternPlayback(struct PolygonPatternState& s, const class rEffectAnim* resource,
                             const struct PatternSetup& setup);
    void initPatternBillboard(struct BillboardPatternState& s, const rEffectAnim* resource, const PatternSetup& setup);
    bool initPatternPolyline(struct PatternState& s, uint16_t& kindField, const rEffectAnim* resource,
                             const PatternSetup& setup);
    void initPatternStrip(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup);
    bool initPatternModel(struct ModelPatternState& s, const rEffectAnim* resource, const PatternSetup& setup,
                          uint8_t stages);
    bool initPatternPrimModel(PatternState& s, uint16_t& kindField, const rEffectAnim* resource,
                              const PatternSetup& setup);
    void initPatternMassBillboard(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup);
    void initPatternBillboardStrip(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup);
    void initPatternSizeBillboard(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup);
    void initPatternLightShaft(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup);
    void initPatternTrail(PatternState& s, uint16_t& kindField, const rEffectAnim* resource, const PatternSetup& setup);
    // The 24-byte frame record the state shows at factor t; null without a resource or when the
    // frame lies outside it.
    const uint8_t* getPatternRecord(const PatternState& s, const rEffectAnim* resource, float t) const;
    // Polygon-layout particles (particle_polygon.cpp): the frame record of the interpolated
    // pattern frame (null without a table), and the two colour slots blended per 8-bit channel
    // from the previous slot toward the current one by t256 (0..256).
    const uint8_t* getPolygonPatternRecord(const rEffectAnim* resource, float t) const;
    uint32_t lerpPolygonColor(uint32_t t256) const;
    // Polygon-strip particles (particle_polygon_strip.cpp): the 24-byte pattern cell of the
    // interpolated frame (null without a resource or playback), and the draw record's colours
    // (alpha times `alpha` / 256) and size; false when both colours end transparent.
    const uint8_t* getStripPatternRecord(const rEffectAnim* resource, float t) const;
    bool fillStripDrawRecord(struct StripDrawRecord* record, uint32_t t256, uint32_t alpha) const;
    // The Model kind's UV offsets of its stages (pattern offset and UV scroll records).
    void writeModelUvOffsets(const ModelPatternState& s, struct ModelUvOffsets* out, const rEffectAnim* resource,
                             float t) const;
    // Copies the 64-byte header of `source`; both position w lanes become 0.
    void copyHeader(const Particle& source);
    // Strand-shaped particles (particle_strand_draw.h). A cloth grid (its world points in
    // `scratch`) as lit quads, one command each; patternFrame is the 24-byte UV frame record or
    // null. A strip of `count` world points as billboards; patternRect is x, y, width, height.
    void writePolygonVertices(cPrim* batch, void* scratch, const uint8_t* patternFrame,
                              const struct ClothDrawInfo& info) const;
    void writeStripBillboards(cPrim* batch, const JxVector3* points, uint32_t count, const uint16_t patternRect[4],
                              const struct StripDrawInfo& info) const;

    // Trail particles: the step counter, the steps per trail point and the trail point capacity,
    // kept by the trail kind in bodyWords (steps | stepsPerPoint << 16, capacity).
    struct TrailStepWords {
        uint16_t steps;
        uint16_t stepsPerPoint;
        uint16_t capacity;
    };
    TrailStepWords trailStepWords() const {
        return {static_cast<uint16_t>(bodyWords[0]), static_cast<uint16_t>(bodyWords[0] >> 16),
                static_cast<uint16_t>(bodyWords[1])};
    }
    void setTrailStepWords(const TrailStepWords& w) {
        bodyWords[0] = uint32_t{w.steps} | uint32_t{w.stepsPerPoint} << 16;
        bodyWords[1] = (bodyWords[1] & 0xFFFF0000u) | w.capacity;
    }
    // The steps of a trail's history that a drawn trail of `drawn` points (smoothed with `rows`
    // rows) covers: out = (steps hidden at the start, steps covered).
    void getTrailSegmentRange(uint16_t out[2], uint32_t drawn, uint32_t rows) const;



private:
    Particle* linked(int32_t link) const {
        return link ? reinterpret_cast<Particle*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + link)
                    : nullptr;
    }
    int32_t linkTo(const Particle* p) const {
        return p ? static_cast<int32_t>(reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(this)) : 0;
    }
};
static_assert(offsetof(Particle, pos) == 0x20);
static_assert(offsetof(Particle, mScale) == 0x40);
static_assert(offsetof(Particle, mSizeFixed) == 0x50);
static_assert(sizeof(Particle) % 16 == 0);

// The helpers every vertex builder calls once a particle, kept inline for the builders' loops.
inline JxVector3 Particle::lerpPosition(float t) const {
    const JxVector3& a = previous();
    const JxVector3& b = current();
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

inline Particle* Particle::nextUnmasked(uint32_t mask) const {
    Particle* p = next();
    const uint32_t lowBits = mask & 3;
    while (p && (p->index & lowBits)) p = p->next();
    return p;
}

inline int32_t Particle::lerpSize(uint32_t t) const {
    const int32_t previous = mSizeFixed[previousSlot()], current = mSizeFixed[currentSlot()];
    // In 64 bits: sizes far apart (the data may ask for any) would overflow the difference.
    return int32_t(previous + ((int64_t(current) - previous) * int32_t(t) >> 8));
}

// The record the frame step hands a generator's particle initialiser for each new particle.
struct EmitContext {
    JxVector3 mLocal = {0.0f, 0.0f, 0.0f, 0.0f};  // local birth position
    uint32_t mAttachFlags = 0;                      // attach record: flag word
    uint32_t mAttachRef = 0;                        //   and point reference
    float mAttachParam[2] = {0.0f, 0.0f};
    float mFade = 1.0f;
    float mFraction = 0.0f;                         // i / n of the frame's n particles
    uEffect* mpRandomSource = nullptr;              // effect whose counter draws, or null
};
static_assert(offsetof(EmitContext, mFade) == 32);

// The per-particle motion record; its size by base move type is getUnitMoveWorkSize (only the
// free and path types reach the later fields).
struct MotionWork {
    JxVector3 mTravel;
    uint8_t mState;
    uint8_t mBounces;
    uint8_t mHoldOff;
    uint8_t mForceKind;
    float mForceScale;
    float mRadius;
    float mBounce;
    float mSpeed;
    float mAccel;
    float mGravity;
    float mFall;
    float mDirRandom[3];
    float mSpeedRandom;
    float mGravityRandom;
    uint16_t mFlags;
    int16_t mTimer;
    float mParam[2];
    JxVector3 mVelocity;
    JxVector3 mAccelVec;

    uint32_t motionState() const { return mState & 3; }

    // Motion and fades (D)
    // The orbit types' position: the anchor plus the orbit offset at the phase, turned by the
    // orbit angles in rotation `order` (and, aligned, onto the travel direction from `axis`).
    JxVector3* orbitPosition(JxVector3* out, const JxVector3& scale, uint32_t order);
    JxVector3* orbitPositionAligned(JxVector3* out, const JxVector3& scale, uint32_t order, uint32_t axis);



    // Birth, volumes, collision, attach points (E)
    // MOVE_FOLLOW: the attach record that follows mBounce.
    struct AttachPoint* getAttach();
    const struct AttachPoint* getAttach() const;


};
static_assert(offsetof(MotionWork, mBounce) == 28);
static_assert(offsetof(MotionWork, mVelocity) == 80);
static_assert(sizeof(MotionWork) == 112);

// The emission-direction record of a generator or of one particle (48 bytes).
struct EmitDirection {
    JxVector3 local;     // the emitting axis in joint space
    JxVector3 world[2];  // in world space, by slot

    // Emission and curves (B)
    // `params` null: the record becomes zero.
    void update(const uint8_t* params, const struct uEffectJoint* joint);



};
static_assert(sizeof(EmitDirection) == 48);

// Fade records by blend kind; the first field is always the fade value.
struct FadeEnvelope {
    float mValue;
    uint16_t mFadeIn;
    uint16_t mHold;
    uint16_t mFadeOut;
    uint16_t mCounter;
    uint16_t mHoldLimit;
    uint8_t mPhase;
    uint8_t mHoldFlags;

    // Each non-zero count shifted right, never below 1.
    void shortenFrames(uint32_t shift);
};
static_assert(sizeof(FadeEnvelope) == 16);

struct FadeKeyed {
    float mValue;
    float mRandom;
    uint16_t mFadeOut;
    uint16_t mCounter;
    uint8_t mPhase;
};
static_assert(sizeof(FadeKeyed) <= 16);

struct FadeCycle {
    float mValue;
    uint16_t mCounter;
    uint8_t mPhase;
    uint16_t mFadeOut;
    uint16_t mPeriod;
    uint16_t mTime;
    uint8_t mCurve[32];  // the colour block's four-point curve, copied

    // Each non-zero count shifted right, never below 1.
    void shortenFrames(uint32_t shift);
};
static_assert(sizeof(FadeCycle) == 48);

// The 32-byte per-instance record of the primitive-model draw.
struct ModelInstanceParam {
    float params[4];
    uint32_t color0;
    uint32_t color1;
    int32_t size;
    uint32_t unused;
};
static_assert(sizeof(ModelInstanceParam) == 32);
