// uEffect: the effect unit that plays an effect list. For every enabled entry of the list it
// owns one particle generator, and the joints the generators hang on; it follows a parent unit
// or joint, counts its life, ends by its end type, spawns a child effect from the list's child
// record and, in a unit-generator family, spawns children through a unit generator (the root)
// or follows its own unit particle (a child).
//
// Phases: move (kill-number gate and late set-up), moveAfter (children report to their root),
// moveLate (the effect's work: world matrix, boundary, time step, joints and generators), draw
// (the generators, once per draw context).
//
// Joint block: one zero-filled allocation holding the joints (index 0 to mJointNum - 1), then the
// generators' particle buffers in generator order, then, for a unit-generator child, its unit
// particle and that particle's work area.
//
// Threads: the move phases run on the move line's thread (a job thread for parallel lines); an
// effect touches itself, its generators and joints and only reads its parent effect and parent
// unit, except that a child adds itself to its root's live-children count in moveAfter (an
// atomic count). Draw runs per context and thread and only reads; the temporary buffer is the
// calling thread's slice.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/collision/system/collision_query.h"
#include "engine/effect/base_effect.h"
#include "engine/effect/effect_joint.h"

class cParticleManager;
class cEffectUnitGenerator;
struct Particle;
struct MotionWork;
struct EmitContext;
class JxPropertyList;

class uEffect : public uBaseEffect {
    JX_DECLARE_CLASS(uEffect)
public:
    using Joint = uEffectJoint;
    static constexpr uint32_t kKindCount = 27;
    // Child trigger nibble.
    enum ChildTrigger : uint32_t { kChildNever = 0, kChildOnFinish = 1, kChildOnHoldOff = 2, kChildCountdown = 3 };

    uEffect();
    // clearGenerators, then the base destructor.
    ~uEffect() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void moveLate() override;
    void moveAfter() override;
    void draw(cDraw* context) override;
    bool getBoundingSphere(float* x, float* y, float* z, float* radius) override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    // Joint matrix of the generator created n-th; otherwise the unit's world matrix.
    const JxMatrix44& getJointMatrix(int32_t n) override;
    void setParentUnit(cUnit* unit) override;
    void setEffectList(rEffectList* list) override;
    void finish() override;
    void restart() override;
    void clear() override;
    void keepHoldOff() override;
    void resetState() override;

    // Start operations: masks, unit level 0, then placement and setEffectList(list). The unit
    // system's start stays reachable beside them.
    using uBaseEffect::start;
    void start(rEffectList* list, uint32_t groupMask, uint32_t materialMask);
    void startAsChild(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                      uEffect* parent, int32_t childIndex, float spawnValue);
    void startWithParent(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                         const JxVector4& quat, cUnit* parent, int32_t jointNo,
                         const JxVector3& offset, uint32_t order);
    void startAt(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                 const JxVector4& quat, const JxVector3& pos, uint32_t order);
    void startWithMatrix(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                         const JxMatrix44& matrix, const JxVector3& offset, uint32_t order);
    void startWithParentDir(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                            const JxVector3& dir, cUnit* parent, int32_t jointNo,
                            const JxVector3& offset, uint32_t order, uint32_t axisType);
    void startAtDir(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                    const JxVector3& dir, const JxVector3& pos, uint32_t order, uint32_t axisType);

    uEffect* inheritUnitLevel(uEffect* parent);
    bool canCreateChildUnit() const;

    // Generator hooks (defaults neutral; derived effects may replace them).
    virtual void onParticleVertex(cParticleManager* generator, void* vertex, uint32_t kind, uint32_t extra);
    virtual float filterModelValue(cParticleManager* generator, Particle* particle, float value);
    // The colour a particle gives its screen-filter pass, and a particle-driven light's colour
    // (both at the particle's position): here the colour unchanged.
    virtual void adjustFilterColor(JxVector4* out, cParticleManager* generator, const JxVector3& position,
                                   const JxVector4& colour);
    virtual void adjustLightColor(JxVector3* out, cParticleManager* generator, const JxVector3& position,
                                  const JxVector3& colour);
    virtual uint32_t getFilterView();
    virtual uint32_t getLightView();
    // The custom generator's hooks: the owner's bytes per particle and scratch bytes per draw
    // for a particle block, a new particle's set-up (with its birth fade), a particle's step
    // (false ends it; here every particle ends at its first step), the generator's extra step
    // and its draw (here nothing).
    virtual uint32_t getCustomParticleBytes(const uint8_t* particleBlock);
    virtual uint32_t getCustomTempBytes(const uint8_t* particleBlock);
    virtual void initCustomParticle(cParticleManager* generator, Particle* particle, float fade);
    virtual bool moveCustomParticle(cParticleManager* generator, Particle* particle);
    virtual void emitCustomShape(cParticleManager* generator, Particle* particle);
    virtual void updateCustomShape(cParticleManager* generator, void* shape);
    virtual void updateCustomExtra(cParticleManager* generator, Particle* particle, void* a, void* b, void* c);
    virtual bool testParticle(cParticleManager* generator, Particle* particle, const void* record, uint32_t flag);
    virtual void moveCustomExtra(cParticleManager* generator);
    virtual void drawCustom(cParticleManager* generator, cDraw* context, uint32_t alpha, void* buffer);
    // A new uEffect from the class's allocator, or null.
    virtual uEffect* createChildInstance();
    virtual bool setupGenerators();
    virtual void clearGenerators();
    virtual bool checkLinks();
    virtual bool isEntryEnabled(uint32_t entry);
    virtual void beginUnitFrame();
    virtual void beginGeneratorFrame();
    virtual void updateJoint(Joint* joint);
    virtual const JxMatrix44& getParentJointMatrix(int32_t jointNo, bool symmetric);
    virtual const JxMatrix44& getSecondParentJointMatrix(int32_t jointNo, bool symmetric);
    virtual void onGeneratorPreUpdate(cParticleManager* generator);
    virtual void onNodePreUpdate(cParticleManager* node);
    virtual void onGeneratorScaleUpdate(cParticleManager* generator);
    // Per-particle colour hook of generators whose kind word's colour-hook nibble is set: may
    // rewrite `count` colours and the 8.8 size in place. Leaves them unchanged here.
    virtual void adjustParticleColors(cParticleManager* generator, uint32_t* colours, uint32_t count, int32_t* size);
    virtual void onNodeScaleUpdate(cParticleManager* node);
    // kind 1: velocity += direction x strength; answers 0.
    // Custom motion of MOVE_CUSTOM particles: the initialiser (empty here) and the per-frame move
    // (true keeps the particle; here it keeps it unchanged).
    virtual void initCustomMotion(cParticleManager* generator, Particle* particle, MotionWork* work,
                                  EmitContext* context, float value);
    virtual bool moveCustomMotion(cParticleManager* generator, Particle* particle, MotionWork* work, bool resync);
    virtual uint32_t applyForce(uint32_t kind, float strength, const JxVector3& direction, JxVector3* velocity);
    // Particle collision queries against the static collision world, with the effect system's
    // query parameters: a hit answers non-zero and fills the hit record; `extraBits` may receive
    // bits the particle's flags take on. The segment query answers 0 for a segment shorter than
    // kJxEpsilon; the sphere query sweeps from start to *end and may move *end.
    virtual uint32_t castSegment(sCollision::TriangleInfo* hit, uint32_t* extraBits, const JxVector3 segment[2],
                                 const uint8_t* collisionBlock);
    virtual uint32_t castSphere(sCollision::TriangleInfo* hit, uint32_t* extraBits, JxVector3* end, const JxVector3& start,
                                float radius, const uint8_t* collisionBlock);
    // A particle bounced (first) or stopped (second) on the collision world; answer 0.
    virtual uint32_t notifyParticleHit(const uint8_t* collisionBlock, sCollision::TriangleInfo* hit, uint32_t answer);
    virtual uint32_t notifyParticleHitSecond(const uint8_t* collisionBlock, sCollision::TriangleInfo* hit, uint32_t answer);
    virtual uint32_t getHitMaterialFlag(Particle* particle);
    virtual uint32_t getHitMaterialFlagSecond(Particle* particle);
    // Value handed to a hit effect of a bounce or a stop whose record gives none: mHitEffectValue.
    virtual float getBounceHitValue(const sCollision::TriangleInfo* hit);
    virtual float getStopHitValue(const sCollision::TriangleInfo* hit);
    // A hit effect: placed at `pos` facing along `normal` with axis type modeB and rotation
    // order modeA, keeps index and value as its own hit-effect index and value, has no parent,
    // then starts on the list.
    void setupHitEffect(rEffectList* list, uint32_t index, float value, const JxVector3& pos, const JxVector3& normal,
                        uint32_t modeA, uint32_t modeB);
    // The settings a hit effect takes over from this effect before its setup.
    void passSettingsToHitEffect(uEffect* child) const;
    virtual void playGeneratorSound(cParticleManager* generator);
    virtual void stopGeneratorSound(cParticleManager* generator);

    // Generator of one entry kind and sub-kind (null: the class does not exist or no memory);
    // the unit generator of a unit-generator list.
    virtual cParticleManager* newGenerator(uint32_t kind, uint32_t subKind);
    virtual cParticleManager* newUnitGenerator();

    // Set-up stages and frame steps.
    bool createGenerators();
    bool allocJoints();
    bool initJoints();
    bool startGenerators();
    void markJointUpdates();
    bool checkTempBuffSize(uint32_t bytes);
    void updateJoints();
    void updateGenerators();
    void saveJointHistory();
    void refreshJoints();
    void refreshGenerators();
    void postUpdateGenerators();
    void toCameraSpace(Joint* joint);
    bool shouldUpdateJoint() const;
    void spawnChildEffect(uint32_t steps);
    void followUnitParticle();

    void setLifeFrame(uint32_t v);
    void setParticle3DScale(const JxVector3& v) { mParticle3DScale = {v.x, v.y, v.z, 0.0f}; }
    void setConstUpdateMode(bool on);
    bool isUnitGeneratorRoot() const { return (mControl & kUnitGeneratorRoot) != 0; }
    cParticleManager* getGenerators() const { return mpGenerators; }
    Joint* getJoints() const { return mpJoints; }
    Joint* getJoint(uint32_t i) const { return i < mJointNum ? &mpJoints[i] : nullptr; }
    Particle* getUnitParticle() const { return mpUnitParticle; }
    uint32_t getChildTrigger() const { return mChildTrigger & 0xf; }
    uint32_t getChildCountdown() const { return mChildTrigger >> 16; }
    uint32_t getLiveChildren() const { return mLiveChildren.load(std::memory_order_relaxed); }
    uint32_t getRemainingLife() const { return mRemainingLife; }
    uint32_t getEffectSerial() const { return mEffectSerial; }
    // The list's child-effect record (inside the extra record), or null.
    const uint8_t* getChildRecord() const;

    JxVector3 mParticle3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
    float mParticleScale = 1.0f;
    uint16_t mRemainingLife = 0;
    uint16_t mLifeFrame = 0;
    uint16_t mWaitFrame = 0;
    uint8_t mLightPriority = 127;
    uint8_t mUnitLevel = 0;
    float mGravityCoef = 1.0f;
    // Random counter of particles whose emission names this effect as their random source.
    uint16_t mRandomCounter = 0;
    uint32_t mHitEffectIndex = 0;
    float mHitEffectValue = 0.0f;
    uint32_t mTempBuffRequest = 0;
    int32_t mChildIndex = -1;
    uint32_t mGroupFlag = 0xffffffff;
    uint32_t mMaterialFlag = 0xffffffff;
    uEffect* mpParentEffect = nullptr;
    uint32_t mGroupId = 0;
    uint16_t mChildLoopFrame = 0;
    uint16_t mChildLifeFrame = 0;
    uint16_t mChildWaitFrame = 0;
    uint16_t mGeneratorNum = 0;
    uint16_t mGeneratorMoveNum = 0;
    uint16_t mJointNum = 0;
    uint16_t mJointMoveNum = 0;
    uint32_t mGeneratorBuffSize = 0;
    float mSpawnValue = 0.0f;
    float mBoundingRadius = 50.0f;
    uint32_t mChildTrigger = 0;
    int32_t mDrawDepthBias = 0;
    uint16_t mStepIndex = 0;

protected:
    // The generator created as the n-th (null beyond the list).
    cParticleManager* getGeneratorAt(uint32_t n) const;
    // Ends the effect; moveLate's phase ends with it.
    void prepareRestart();
    bool parentFamilyValid() const;

private:
    void freeJointBlock();
    void runSteps(uint32_t steps);

    std::atomic<uint16_t> mLiveChildren{0};
    uint32_t mEffectSerial = 0;
    cParticleManager* mpGenerators = nullptr;
    Joint* mpJoints = nullptr;
    Particle* mpUnitParticle = nullptr;
};
