// cParticleManager: the abstract base of everything an effect unit plays from one entry of its
// effect list (the particle generators, the particle nodes, the unit generator).
//
// The owner effect (uEffect) creates one manager per enabled entry, chains them through mpNext
// in creation order and drives them through the virtual operations below: init, the particle
// buffer slice, chooseSeed, start, rewind, allocBuffers, then per frame preUpdate, update per
// step, postUpdate, lateUpdate, and isVisible / draw per draw context. The manager keeps the
// binding to its owner, entry, blocks and joint, the kind word, the two random counters and
// their seed, the frame's interpolation factors, its cull bound and the vibration and sound
// events of its emission.
//
// Random streams: a draw pre-increments counter A or B and reads entry (counter & 0xFFF) of the
// shared random-float or random-word table, so one seed replays one effect. Counter A serves the
// generator's start values, emission, fades, placement and motion; counter B the particles'
// initial parameters and line shapes.
//
// Threads: touched by the thread that moves the owner effect and, for isVisible and draw, by the
// thread of the draw context handed in; the two never overlap. No lock is taken.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_curve.h"

class cDraw;
class cResource;
class uEffect;
struct uEffectJoint;

class cParticleManager : public JxObject {
    JX_DECLARE_CLASS(cParticleManager)
public:
    // State flag bits (mStateFlags).
    static constexpr uint32_t kStateUpdated = 0x1;
    static constexpr uint32_t kStateDrawable = 0x2;
    static constexpr uint32_t kStateRunning = 0x4;
    static constexpr uint32_t kStateAlive = 0x7;
    static constexpr uint32_t kStateVibration = 0x10;
    static constexpr uint32_t kStateVibrationStop = 0x20;
    static constexpr uint32_t kStateSound = 0x40;
    static constexpr uint32_t kStateCurveCount = 0x200;
    static constexpr uint32_t kStateMainB6 = 0x400;
    static constexpr uint32_t kStatePreUpdated = 0x10000;
    static constexpr uint32_t kStateScaled = 0x20000;
    static constexpr uint32_t kStateKillFlagged = 0x20000000;
    static constexpr uint32_t kStateReleased = 0x40000000;
    static constexpr uint32_t kStateEnding = 0x80000000;
    // Kind word bits (mKindWord).
    static constexpr uint32_t kKindHold = 0x10000000;
    static constexpr uint32_t kKindPostUpdate = 0x20000000;
    static constexpr uint32_t kKindSquareFade = 0x40000000;
    static constexpr uint32_t kKindBlock18Bit17 = 0x80000000;
    static constexpr uint32_t kKindNone = 27;

    cParticleManager();
    // finishEvents, then gives a GPU context back.
    ~cParticleManager() override;

    // The root slots every class of the family keeps: the one-argument operation answers 0,
    // the object is active, there are no named properties.
    int open(intptr_t argument) override { return returnZero1(argument); }
    bool isActive() override { return returnTrue(); }
    void registerProperties(JxPropertyList* list) override { doNothing1(list); }
    // The shared one-line bodies that stand in several slots of the family: 0 for one
    // argument, true, empty with one argument, empty, empty with the draw's three arguments,
    // 0.
    static int returnZero1(intptr_t) { return 0; }
    static bool returnTrue() { return true; }
    static void doNothing1(const void*) {}
    static void doNothing() {}
    static void doNothing3(cDraw*, uint32_t, void*) {}
    static uint32_t returnZero() { return 0; }

    // Binds the manager to its owner, entry, texture set and main block. False when the entry
    // does not exist, its texture set is not ready or a block it names does not fit the list.
    virtual bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal);
    virtual bool setParticleBuffer(void* buffer);
    virtual void start();
    // Both random counters := seed.
    virtual void rewind();
    virtual void stop();
    virtual void kill(bool forced);
    virtual void preUpdate();
    virtual uint32_t getParticleMax() const;
    virtual uint32_t getParticleCount() const;
    virtual bool allocBuffers();
    virtual void updateScale() = 0;
    virtual void translate(const JxVector3& displacement) = 0;
    // One frame step; false once the manager has ended.
    virtual bool update() = 0;
    virtual void postUpdate() = 0;
    virtual void lateUpdate() = 0;
    virtual void draw(cDraw* context, uint32_t alpha, void* scratch) = 0;
    virtual bool isVisible(cDraw* context);

    // True when the manager is not to be drawn in this context (distance and bound tests).
    bool isCulled(cDraw* context) const;
    // The vibration and sound that emission starts, and their end.
    void startEvents();
    void finishEvents();

    // Random draws: pre-increment the counter, read the table.
    float randomFloatA() { return particleRandomFloatAt(++mRandomA); }
    uint32_t randomWordA() { return particleRandomWordAt(++mRandomA); }
    float randomFloatB() { return particleRandomFloatAt(++mRandomB); }
    uint32_t randomWordB() { return particleRandomWordAt(++mRandomB); }

    uint32_t getKindNo() const { return mKindWord & 0xFF; }
    uint32_t getEmitMode() const { return (mKindWord >> 8) & 0xF; }
    uint32_t getBlendKind() const { return (mKindWord >> 12) & 0xF; }
    uint32_t getBaseMoveType() const { return (mKindWord >> 16) & 0xF; }
    uint32_t getMoveType() const { return (mKindWord >> 20) & 0xF; }
    uint32_t getMatrixMode() const { return (mSeed >> 16) & 0xFF; }
    uint32_t getCullShape() const { return (mSeed >> 24) & 0xF; }
    uint32_t getParticleVolume() const { return mSeed >> 28; }
    // The entry's effect list and the entry itself (null before init).
    const rEffectList* getList() const;
    const rEffectList::GeneratorEntry* getEntry() const;

    // Emission and curves (B)
    // Seed from the main block's seed table (negative: random below 4096); both counters.
    void chooseSeed();
    cResource* getSoundRequest();
    // The draw parameter record's two range values from its float curve.
    void updateDrawRange();
    // Time of a curve without a particle by its time source (1 and 0, 5-7: mFrame), and the
    // same one frame back for sources other than 1.
    uint32_t getGeneratorCurveTime(const struct KeyCurve* curve) const;
    uint32_t getGeneratorCurveTimePrev(const struct KeyCurve* curve) const;
    // Generator curves between two update steps, blended by the owner's interpolation factor.
    JxVector3& evalCurveVec3Lerp(JxVector3& out, const struct KeyCurve* curve, const float factors[3]) const;
    uint32_t& evalCurveColorLerp(uint32_t& out, const struct KeyCurve* curve, uint32_t factor) const;
    float evalCurveFloatLerp(const struct KeyCurve* curve, float factor) const;



    // Motion and fades (D)
    void initFadeEnvelope(Particle* p, FadeEnvelope* f);
    void initFadeKeyed(Particle* p, FadeKeyed* f);
    void initFadeDelayed(Particle* p, FadeEnvelope* f);
    void initFadeCycle(Particle* p, FadeCycle* f);
    // Fade steps by blend kind; false ends the particle.
    bool stepFadeEnvelope(Particle* p, FadeEnvelope* f);
    bool stepFadeDelayed(Particle* p, FadeEnvelope* f);
    bool stepFadeKeyed(Particle* p, FadeKeyed* f);
    bool stepFadeCycle(Particle* p, FadeCycle* f);
    // True when the colour block holds the fields and curves of the blend kind within its
    // `available` bytes (kinds without fade need none).
    bool checkFadeData(size_t available) const;
    // Time of a particle's curve by its time source (0 and 5-7: the particle's age; the others
    // as getGeneratorCurveTime), for the fades that a manager runs.
    uint32_t getCurveTime(const KeyCurve* curve, const Particle* p) const {
        const uint32_t source = curve->getTimeSource();
        return source >= 1 && source <= 4 ? getGeneratorCurveTime(curve) : p->age;
    }



    // Birth, volumes, collision, attach points (E)



    // Per-particle parameters, patterns, culling, draw helpers (F)
    // True when no camera of viewport 0-7 can see the manager's cull bound.
    bool isCulledInView(uint32_t viewport) const;
    uint32_t updateViewCulling();



    uEffect* mpOwner = nullptr;
    cParticleManager* mpNext = nullptr;
    uint32_t mStateFlags = kStateAlive;
    uint16_t mNo = 0xFFFF;
    uint16_t mListIndex = 0xFFFF;
    uEffectJoint* mpJoint = nullptr;
    uint16_t mJointNo = 0xFFFF;
    uint16_t mJointIndex = 0xFFFF;
    uint32_t mBufferSize = 0;
    void* mpParticleBuffer = nullptr;
    rEffectList::TextureSet* mpTextureSet = nullptr;
    void* mpGpuContext = nullptr;
    const uint8_t* mpMainBlock = nullptr;
    const uint8_t* mpParticleBlock = nullptr;
    const uint8_t* mpColorBlock = nullptr;
    const uint8_t* mpMotionBlock = nullptr;
    uint32_t mKindWord = kKindNone;
    uint8_t mViewMask = 0;
    uint8_t mScenePass = 16;
    uint8_t mVertexFormat = 55;
    uint8_t mEmitState = 0;
    uint32_t mRandomA = 0;
    uint32_t mRandomB = 0;
    uint32_t mSeed = 0x20000000;
    JxVector3 mBoundMin = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mBoundMax = {0.0f, 0.0f, 0.0f, 0.0f};
    float mBoundRadius = 0.0f;
    float mBoundDistSq = 0.0f;
    uint32_t mFrame = 0;
    uint32_t mMainFlags = 0;
    uint32_t mParticleFlags = 0;
    uint32_t mWorkSize = 0;
    float mLerpT = 1.0f;
    uint32_t mLerpT256 = 256;
    uint32_t mDrawFlags = 0;
    int32_t mVibration = -1;
    uint16_t mSeNo = 0;
    uint16_t mSeParam = 0;

protected:
    static float particleRandomFloatAt(uint32_t counter);
    static uint32_t particleRandomWordAt(uint32_t counter);
    // Block of an entry word (entry table + offset), null when the word names none.
    const uint8_t* blockOf(uint32_t word) const;
};
