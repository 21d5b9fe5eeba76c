/*
 * Runs a single effect unit: it loads an effect list, builds the particle generators, steps and
 * draws them, and spawns the child effect the list may name. The start methods place the unit
 * first and hand over the list last, because loading the list can build the generators at once. In
 * a frame, move finishes a pending setup and applies the kill range, moveAfter counts family
 * members, and moveLate updates the matrix, spends the elapsed steps in runSteps and decides
 * whether the unit ends. Units with an mpParentEffect form a family that copies the parent's
 * settings and follows a particle moved by the root's unit generator. The hooks near the end hold
 * neutral defaults, beside the collision casts, the hit-effect setup and the generator sounds.
 */
#include "engine/effect/effect_unit.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_effect_unit_generator.h"
#include "engine/effect/particle_generator.h"
#include "engine/framework/unit_system.h"
#include "engine/model/model_unit.h"
#include "engine/render/draw_context.h"
#include "engine/sound/sound_system.h"

JX_DEFINE_CLASS(uEffect, uBaseEffect, 0);

namespace {

using effect_file::readU16;
using effect_file::readU32;

// Sound handle of a generator: the effect's serial and the generator's ordinal.
int32_t soundHandle(const uEffect* effect, const cParticleManager* generator) {
    // Packs the low 23 bits of the serial above the low 8 bits of the ordinal, so the sign bit
    // stays clear: serial 5 with ordinal 3 gives 0x503. Handles repeat for serials 0x800000 apart
    // or ordinals 256 apart.
    return static_cast<int32_t>(((effect->getEffectSerial() & 0x7fffff) << 8) | (generator->mNo & 0xff));
}

// Emission-sound parameter bits: play at the joint's position; release rather than stop.
constexpr uint16_t kSeAtJoint = 0x1;
constexpr uint16_t kSeRelease = 0x2;

}  // namespace

// kFresh makes the first followUnitParticle call initialise the unit's particle. The serial goes
// into this unit's sound handles, and without an effect system it keeps its initial value.
uEffect::uEffect() {
    mControl = kFresh | kFirstFrame;
    if (sEffect* effects = sEffect::getInstance()) mEffectSerial = effects->nextEffectSerial();
}

uEffect::~uEffect() {
    clearGenerators();
}

const uint8_t* uEffect::getChildRecord() const {
    const uint8_t* extra = getExtraRecord();
    if (!extra) return nullptr;
    // The offset counts from the extra record, not from the start of the body, and 0 means the
    // list has no child record.
    const uint16_t ofs = readU16(extra + 0x0a);
    if (ofs == 0) return nullptr;
    // Computed in 64 bits so the sum cannot wrap. An extra record at 0x40 with offset 0x20 gives
    // 0x60, and the whole child record must fit in the body from there, otherwise the child is
    // treated as absent.
    const uint64_t at = static_cast<uint64_t>(extra - mpEffectList->getBody()) + ofs;
    if (at + rEffectList::kChildEffectRecordSize > mpEffectList->getBodySize()) return nullptr;
    return mpEffectList->getBody() + at;
}

// Start operations.

void uEffect::start(rEffectList* list, uint32_t groupMask, uint32_t materialMask) {
    // The masks and links are stored before setEffectList, which may build the generators straight
    // away. Clearing mpParentEffect also takes the unit out of a family it joined through
    // startAsChild, so moveAfter and moveLate stop tying its life to that parent.
    mGroupFlag = groupMask;
    mMaterialFlag = materialMask;
    mUnitLevel = 0;
    mpParentEffect = nullptr;
    mChildIndex = -1;
    setEffectList(list);
}

void uEffect::startAsChild(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                           uEffect* parent, int32_t childIndex, float spawnValue) {
    mGroupFlag = groupMask;
    mMaterialFlag = materialMask;
    mUnitLevel = 0;
    mpParentEffect = parent;
    // The index and the spawn value are just kept here. followUnitParticle passes them on when it
    // first sets up the unit's particle.
    mChildIndex = childIndex;
    mSpawnValue = spawnValue;
    setEffectList(list);
}

void uEffect::startWithParent(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                              const JxVector4& quat, cUnit* parent, int32_t jointNo,
                              const JxVector3& offset, uint32_t order) {
    setupWithParent(quat, parent, jointNo, offset, order);
    // With no axis type, followUnitParticle leaves the orientation as placed instead of turning
    // the unit towards its particle's direction.
    setAxisType(kAxisNone);
    start(list, groupMask, materialMask);
}

void uEffect::startAt(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                      const JxVector4& quat, const JxVector3& pos, uint32_t order) {
    setupAt(quat, pos, order);
    setAxisType(kAxisNone);
    start(list, groupMask, materialMask);
}

void uEffect::startWithMatrix(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                              const JxMatrix44& matrix, const JxVector3& offset, uint32_t order) {
    setupWithMatrix(matrix, offset, order);
    setAxisType(kAxisNone);
    start(list, groupMask, materialMask);
}

void uEffect::startWithParentDir(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                                 const JxVector3& dir, cUnit* parent, int32_t jointNo,
                                 const JxVector3& offset, uint32_t order, uint32_t axisType) {
    setupWithParentDir(dir, parent, jointNo, offset, order, axisType);
    start(list, groupMask, materialMask);
}

void uEffect::startAtDir(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                         const JxVector3& dir, const JxVector3& pos, uint32_t order,
                         uint32_t axisType) {
    setupAtDir(dir, pos, order, axisType);
    start(list, groupMask, materialMask);
}

// Overrides of the base operations.

void uEffect::setEffectList(rEffectList* list) {
    // The kill number survives the generators' teardown: a unit read from a property file
    // gets it before its list.
    const uint16_t killNo = mKillNo;
    clearGenerators();
    mKillNo = killNo;
    // This mode belongs to the list being replaced. prepareRestart sets it again if the new list
    // asks for it.
    mControl &= ~kJointFixMode;
    uBaseEffect::setEffectList(list);
    // Reads the records of the current list, so it has to follow the base call that takes the new
    // one.
    prepareRestart();
    // In scheduler mode the generators are left for a later move() to build.
    if (!(mControl & kSchedulerMode)) setupGenerators();
}

void uEffect::prepareRestart() {
    mControl |= kJointUpdateFlag;
    // Dropping the trigger kind first means a list without a child record or child list cannot
    // fire a trigger left from before.
    mChildTrigger &= ~0xfu;
    const uint8_t* extra = getExtraRecord();
    if (!extra) return;
    if (readU32(extra) & 0x8) mControl |= kJointFixMode;
    const uint8_t* child = getChildRecord();
    if (child && mpEffectList->getChildList()) {
        // The trigger kind comes from bits 8 to 11 of the placement word, and the countdown fills
        // the upper half of mChildTrigger. A placement of 0x0213 with a countdown of 30 gives
        // 0x001E0002: kind 2, 30 steps.
        const uint32_t trigger = (readU16(child + 72) >> 8) & 0xf;
        mChildTrigger = trigger | (static_cast<uint32_t>(readU16(child + 74)) << 16);
    }
}

void uEffect::restart() {
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoints[i];
        j.mFlags &= ~Joint::kPhaseMask;
        j.mMode |= Joint::kModeActive;
    }
    mJointMoveNum = mJointNum;
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) g->stop();
    // The count has to be refilled, because moveLate ends the effect when it finds 0 moving
    // generators.
    mGeneratorMoveNum = mGeneratorNum;
    prepareRestart();
    resetState();
}

void uEffect::resetState() {
    uBaseEffect::resetState();
    // Marks the unit fresh again so that a family member initialises its particle anew on the next
    // follow.
    mControl |= kFresh;
    mRemainingLife = mLifeFrame;
}

void uEffect::clear() {
    clearGenerators();
    uBaseEffect::clear();
    mChildIndex = -1;
    mMaterialFlag = 0xffffffff;
    mGroupFlag = 0xffffffff;
    mUnitLevel = 0;
}

// The unit does not end here: its generators are told to die, and moveLate ends the effect once
// none of them moves. spawnChildEffect clears the trigger, so calling this in several frames still
// creates one child.
void uEffect::finish() {
    if (getChildTrigger() == kChildOnFinish) spawnChildEffect(1);
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) g->kill(true);
}

// While the root's generator is marked released, a family member comes here again in every
// followed frame. That does no harm, as the trigger is used up by the first spawn and the flag
// changes give the same result when repeated.
void uEffect::keepHoldOff() {
    if (getChildTrigger() == kChildOnHoldOff) spawnChildEffect(1);
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        g->mKindWord &= ~cParticleManager::kKindHold;
        g->mStateFlags |= cParticleManager::kStateReleased;
    }
}

void uEffect::setParentUnit(cUnit* unit) {
    mpParent = unit;
    // A model parent (or one of a class derived from it) lends its joints and their mirror
    // partners; every other unit only its frame.
    setStateBit(kStateParentModel, unit && unit->getDTI()->isKindOf(&uModel::DTI));
    markJointUpdates();
    setStateBit(kStateParentLost, false);
}

// Walks the linked list from the head, so the cost grows with n. An n past the end gives null.
cParticleManager* uEffect::getGeneratorAt(uint32_t n) const {
    cParticleManager* g = mpGenerators;
    for (uint32_t i = 0; g && i < n; ++i) g = g->mpNext;
    return g;
}

// n counts generators, not joints: the result is the matrix of the joint the n-th generator sits
// on. A negative or too large n, or a generator without a joint, falls back to the unit's world
// matrix.
const JxMatrix44& uEffect::getJointMatrix(int32_t n) {
    if (n >= 0 && n < mGeneratorNum) {
        cParticleManager* g = getGeneratorAt(static_cast<uint32_t>(n));
        if (g && g->mpJoint) return g->mpJoint->mMatrix;
    }
    return mWorldMatrix;
}

bool uEffect::getBoundingSphere(float* x, float* y, float* z, float* radius) {
    *x = mPos.x;
    *y = mPos.y;
    *z = mPos.z;
    *radius = mBoundingRadius;
    return true;
}

void uEffect::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uBaseEffect::shiftOrigin(offset, word);
    auto shift = [&](JxVector3& v) {
        v.x += offset.x;
        v.y += offset.y;
        v.z += offset.z;
    };
    if (mpUnitParticle) {
        // Both position slots move together, so the particle's displacement between them stays the
        // same and interpolation shows no jump.
        shift(mpUnitParticle->pos[0]);
        shift(mpUnitParticle->pos[1]);
    }
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoints[i];
        if (!(j.mMode & Joint::kModeActive)) continue;
        // Row 3 of the matrix holds the translation, so the rotation rows stay untouched.
        j.mMatrix.m[3][0] += offset.x;
        j.mMatrix.m[3][1] += offset.y;
        j.mMatrix.m[3][2] += offset.z;
        j.mSecondMatrix.m[3][0] += offset.x;
        j.mSecondMatrix.m[3][1] += offset.y;
        j.mSecondMatrix.m[3][2] += offset.z;
        // The remembered positions have to move too, otherwise the origin shift would look like
        // joint motion in the next step.
        shift(j.mPrevPos);
        shift(j.mFrameStartPos);
    }
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
        if (g->mStateFlags & cParticleManager::kStateUpdated) g->translate(offset);
}

// Returns the parent so that the call can stand inside an argument list. The new level is one
// deeper than the parent's.
uEffect* uEffect::inheritUnitLevel(uEffect* parent) {
    mUnitLevel = static_cast<uint8_t>(parent->mUnitLevel + 1);
    return parent;
}

bool uEffect::canCreateChildUnit() const {
    sEffect* effects = sEffect::getInstance();
    const uint32_t limit = effects ? effects->mChildUnitLevel : 2;
    // With the fallback limit of 2, units of level 0 and 1 may create children and a unit of level
    // 2 may not.
    return mUnitLevel < limit;
}

// Move phases.

bool uEffect::checkLinks() {
    // A dead link is reported once: it is set to null here, so the next call returns true again.
    // Callers must act on the false at once. The checks do not stop at the first dead link, so
    // several can be cleared together.
    bool alive = true;
    auto check = [&](auto*& link) {
        if (link && !isUnitAlive(link)) {
            link = nullptr;
            alive = false;
        }
    };
    check(mpParent);
    check(mpWatched);
    check(mpParentEffect);
    return alive;
}

bool uEffect::parentFamilyValid() const {
    const uEffect* p = mpParentEffect;
    // A living parent is not enough. It must also still be in the same group and own generators,
    // otherwise the member has nothing to follow.
    return p && isUnitAlive(p) && p->mGroupId == mGroupId && p->mGeneratorNum > 0;
}

void uEffect::move() {
    if (!isReady()) {
        if (!checkLinks()) {
            endEffect();
            return;
        }
        // Without a list there is nothing to build yet, so the unit waits instead of ending.
        if (!mpEffectList) return;
        if (!setupGenerators()) {
            endEffect();
            return;
        }
    }
    sEffect* effects = sEffect::getInstance();
    // Kill number 0 exempts a unit from the range, and both ends are inclusive: with a range of
    // 1..1, units numbered 1 end and units numbered 2 stay.
    if (mKillNo != 0 && effects && mKillNo >= effects->mKillNoMin && mKillNo <= effects->mKillNoMax)
        endEffect();
}

void uEffect::moveAfter() {
    if (!isReady() && !checkLinks()) endEffect();
    // The root zeroes the count and the members add themselves in their own moveAfter, so the
    // number is right only when the root runs before them. Relaxed ordering is enough for a plain
    // counter that publishes no other data.
    if (isUnitGeneratorRoot()) mLiveChildren.store(0, std::memory_order_relaxed);
    if (mpParentEffect) {
        if (parentFamilyValid())
            mpParentEffect->mLiveChildren.fetch_add(1, std::memory_order_relaxed);
        else
            kill();
    }
}

void uEffect::runSteps(uint32_t n) {
    // A root drives its first generator alone, without the follow and refresh work below. With n =
    // 0 its loop does not run, so mGeneratorMoveNum keeps its last value and moveLate does not end
    // the root for a frame without steps.
    if (isUnitGeneratorRoot()) {
        beginUnitFrame();
        for (uint32_t s = 0; s < n; ++s) {
            mStepIndex = static_cast<uint16_t>(s);
            updateJoints();
            mGeneratorMoveNum = (mpGenerators && mpGenerators->update()) ? 1 : 0;
            saveJointHistory();
        }
        return;
    }
    beginGeneratorFrame();
    // Following the particle moves the unit's position and frame, so it comes before the joints
    // are updated from them.
    if (mpParentEffect && mpUnitParticle) followUnitParticle();
    for (uint32_t s = 0; s < n; ++s) {
        mStepIndex = static_cast<uint16_t>(s);
        // The order within a step matters: generators work from the joints of this step, and the
        // history is saved last so that the next step sees these joints as the previous ones.
        updateJoints();
        updateGenerators();
        saveJointHistory();
    }
    // A frame without a step still refreshes joints and generators, so they keep up with a unit
    // that was moved while its time stood still.
    if (n == 0) {
        refreshJoints();
        refreshGenerators();
    }
    postUpdateGenerators();
}

void uEffect::moveLate() {
    if (!isReady()) {
        if (!checkLinks()) endEffect();
        return;
    }
    if (mpWatched && !isUnitAlive(mpWatched)) {
        mpWatched = nullptr;
        endEffect();
        return;
    }
    if (mpParentEffect) {
        if (!parentFamilyValid()) {
            endEffect();
            return;
        }
        const uEffect* p = mpParentEffect;
        // A family member takes visibility, sleep, time rate and scale from its parent every
        // frame, so values set on the member itself are overwritten here.
        setDrawFlag(p->isDrawing());
        setSleep(p->isSleep());
        mDeltaTimeCoef = p->mDeltaTimeCoef;
        mScale = {p->mScale.x, p->mScale.y, p->mScale.z, 0.0f};
        mParticleScale = p->mParticleScale;
    }
    updateWorldMatrix();
    if (mControl & kEndRequest) {
        endEffect();
        return;
    }
    // State 2 starts the finish but lets this frame run on, so the particles can die out. State 3
    // ends the unit at once.
    const uint32_t boundary = updateBoundaryState();
    if (boundary == 2) {
        finish();
    } else if (boundary == 3) {
        endEffect();
        return;
    }
    // Handled before the sleep test, so a sleeping unit is still reset.
    if (isRestart()) restart();
    if (isSleep()) return;
    calcDeltaTimeRate();
    stepTime();
    const uint32_t n = mStepCount;
    // A life of 0 means no limit. With 5 frames left and 2 steps, 3 remain. With 2 left and 2
    // steps the life is used up, and applyEndType decides whether the unit ends now or goes on. In
    // later frames it is asked again, even when no step has passed.
    if (mLifeFrame != 0) {
        if (mRemainingLife > n) {
            mRemainingLife = static_cast<uint16_t>(mRemainingLife - n);
        } else {
            mRemainingLife = 0;
            if (applyEndType()) {
                endEffect();
                return;
            }
        }
    }
    runSteps(n);
    if (mGeneratorMoveNum == 0) endEffect();
    // These one-shot flags are used up by a real step. In a frame with n = 0 they stay set, so the
    // request behind them is not lost.
    if (n != 0) mControl &= ~(kJointUpdateFlag | kChainResetFlag);
    if (!(mControl & kTimerControlMode)) mTimer += n;
    if (getChildTrigger() == kChildCountdown) {
        // A countdown of 5 with 3 steps leaves 2. A countdown of 3 with 5 steps spawns the child
        // with 5 - 3 + 1 = 3 steps, so it catches up on the time since its due moment.
        const uint32_t countdown = getChildCountdown();
        if (countdown > n)
            mChildTrigger = (mChildTrigger & 0xffff) | ((countdown - n) << 16);
        else
            spawnChildEffect(n - countdown + 1);
    }
}

void uEffect::draw(cDraw* context) {
    // A unit-generator root draws nothing itself; its family members draw their own generators.
    if (!mpEffectList || isSleep() || isUnitGeneratorRoot()) return;
    if (mpParentEffect && parentFamilyValid() && !mpParentEffect->isDrawing()) return;
    if (isCulled(context)) return;
    const uint32_t view = context ? context->getViewNumber() : 0;
    // Converts the alpha to a fixed-point value where 256 is opaque. 0.5 gives 128, and a value
    // below 1/256 truncates to 0, which skips the draw.
    const uint32_t alpha = static_cast<uint32_t>(getViewAlpha(view) * 256.0f);
    if (alpha == 0) return;
    void* buffer = nullptr;
    sEffect* effects = sEffect::getInstance();
    // The thread index selects the scratch slice, so units drawn on different threads do not
    // overwrite each other. The generators of this unit share the buffer one after another, so its
    // contents do not last from one to the next. The buffer is null when the request does not fit
    // a slice.
    if (mTempBuffRequest != 0 && effects)
        buffer = effects->getTempBuffer(context ? context->getThreadIndex() : 0, mTempBuffRequest);
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
        if (g->isVisible(context)) g->draw(context, alpha, buffer);
}

// Unit-generator families and child effects.

void uEffect::followUnitParticle() {
    uEffect* root = mpParentEffect;
    if (!root || !root->isUnitGeneratorRoot() || !root->mpGenerators) return;
    // The cast relies on the root test above.
    auto* ug = static_cast<cEffectUnitGenerator*>(root->mpGenerators);
    Particle* p = mpUnitParticle;
    mStepIndex = 0;
    // Runs once after a start or restart. Swapping kFresh for kFollowing also arms the single
    // finish() further down.
    if (mControl & kFresh) {
        p->word0 = static_cast<uint32_t>(mChildIndex);
        p->flags = 0;
        ug->initUnitMove(p, cEffectUnitGenerator::unitMotionOf(p), mSpawnValue, this);
        mControl = (mControl & ~kFresh) | kFollowing;
    }
    for (uint32_t s = 0; s < mStepCount; ++s) ug->stepUnitMove(p, cEffectUnitGenerator::unitMotionOf(p));
    // The unit finishes when its particle is removed or the root's generator is killed. Clearing
    // kFollowing keeps later frames from finishing it again while its own particles fade.
    if ((p->flags & Particle::kRemove) || (ug->mStateFlags & cParticleManager::kStateKillFlagged)) {
        if (mControl & kFollowing) {
            mControl &= ~kFollowing;
            finish();
        }
    } else if (ug->mStateFlags & cParticleManager::kStateReleased) {
        keepHoldOff();
    }
    // Interpolated on every call, so the unit moves smoothly even in a frame without steps.
    mPos = p->lerpPosition(mTimeInterpolationRate);
    mPos.w = 0.0f;
    if (getAxisType() != kAxisNone && (p->flags & Particle::kHasDirection)) {
        JxVector3 d = vecNormalize(p->dir[p->currentSlot()]);
        // A direction not flagged as world space is relative to the joint of the root's generator,
        // so it is rotated into the world first.
        if (!(p->flags & Particle::kWorldDirection) && ug->mpJoint)
            d = transformDir3(ug->mpJoint->mMatrix, d);
        setDir(d);
        const JxMatrix44 rot = quaternionToMatrix(mQuat, mPos);
        // Copies the three rotation rows; the translation row is written by setTranslation after
        // this block.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) mFrame.m[r][c] = rot.m[r][c];
    }
    setTranslation(mFrame, mPos);
    // The scaled matrix is derived from mFrame, so it must be rebuilt after the frame changes.
    rebuildScaledMatrix();
}

uEffect* uEffect::createChildInstance() {
    return new uEffect();
}

void uEffect::spawnChildEffect(uint32_t steps) {
    // The trigger is cleared before the checks, so it is used up even when no child can be made.
    // prepareRestart arms it again.
    mChildTrigger &= ~0xfu;
    const uint8_t* record = getChildRecord();
    rEffectList* childList = mpEffectList ? mpEffectList->getChildList() : nullptr;
    if (!record || !childList || !canCreateChildUnit()) return;
    uEffect* child = createChildInstance();
    if (!child) return;
    if (sUnit* units = sUnit::getInstance()) {
        const uint32_t last = units->getLineCount() ? units->getLineCount() - 1 : 0;
        const uint32_t line = getMoveLine() + 1;
        units->addUnitLike(line < last ? line : last, child, this);
    }
    // Scale, time rate and loop frames are handed over before start(), which may build the child's
    // generators at once.
    child->mDeltaTimeCoef = mDeltaTimeCoef;
    child->mScale = mScale;
    child->mParticleScale = mParticleScale;
    child->mParticle3DScale = mParticle3DScale;
    child->setLoopFrame(steps);
    child->setLimitedLevel(getParticleVolume());
    child->setStateNibble(12, getStateNibble(12));
    child->setStateNibble(16, getStateNibble(16));
    child->setControl(kTextureOmitMode, (mControl & kTextureOmitMode) != 0);

    int32_t genIndex;
    // Copied bytewise because the record may sit at an unaligned address. A negative index names
    // no generator, and the child is then placed by this unit's own rotation and offset.
    std::memcpy(&genIndex, record + 76, 4);
    const Joint* joint = nullptr;
    for (cParticleManager* g = mpGenerators; g && genIndex >= 0; g = g->mpNext)
        if (g->mListIndex == static_cast<uint32_t>(genIndex)) {
            joint = g->mpJoint;
            break;
        }
    // Bits 0 to 3 hold the axis type, bits 4 to 7 the rotation order, and bit 12 detaches the
    // child from the parent unit. 0x1023 means axis 3, order 2, detached.
    const uint16_t placement = readU16(record + 72);
    const uint32_t axis = placement & 0xf;
    const uint32_t order = (placement >> 4) & 0xf;
    JxVector3 d = mDir;
    // The unit's current direction is reused when the axis types match. Otherwise the child's axis
    // is rotated by this unit's quaternion to get a world direction.
    if (axis != getAxisType()) {
        JxVector4 a;
        getAxisVector(a, axis);
        d = vecNormalize(transformDir3(quaternionToMatrix(mQuat, {0, 0, 0, 0}), {a.x, a.y, a.z, 0.0f}));
    }
    const JxVector4 quat = joint ? joint->mQuat : mQuat;
    const JxVector3 offset = joint ? joint->mOffset : mOfs;
    const int32_t parentNo = joint ? joint->mParentNo : mParentNo;
    // Without a parent unit, or with the detach bit set, the child is placed once at this unit's
    // current position.
    if (mpParent && !(placement & 0x1000)) {
        if (axis == kAxisNone) {
            child->setAxisType(kAxisNone);
            child->setupWithParent(quat, mpParent, parentNo, offset, order);
        } else {
            child->setupWithParentDir(d, mpParent, parentNo, offset, order, axis);
        }
    } else if (axis == kAxisNone) {
        child->setAxisType(kAxisNone);
        child->setupAt(quat, mPos, order);
    } else {
        child->setupAtDir(d, mPos, order, axis);
    }
    const uint32_t groupMask = readU32(record + 64);
    const uint32_t materialMask = readU32(record + 68);
    // A mask of 0 in the record means the child inherits this unit's mask. start() leaves the
    // child without an mpParentEffect, so it lives on after this effect ends.
    child->start(childList, groupMask ? groupMask : mGroupFlag,
                 materialMask ? materialMask : mMaterialFlag);
    // Combined with OR so that draw bits the child already has stay set.
    child->mDrawMode |= mDrawMode;
    child->setDrawView(getDrawView());
    child->mKillNo = mKillNo;
}

// Generator hooks.

void uEffect::onParticleVertex(cParticleManager*, void*, uint32_t, uint32_t) {}
// The base hooks are neutral: values and colours pass through unchanged and the requested byte
// counts are 0, so a derived class overrides just the hooks it needs.
float uEffect::filterModelValue(cParticleManager*, Particle*, float value) { return value; }
void uEffect::adjustFilterColor(JxVector4* out, cParticleManager*, const JxVector3&, const JxVector4& colour) {
    *out = colour;
}
void uEffect::adjustLightColor(JxVector3* out, cParticleManager*, const JxVector3&, const JxVector3& colour) {
    *out = colour;
}
uint32_t uEffect::getFilterView() { return getDrawView(); }
uint32_t uEffect::getLightView() { return getDrawView(); }
uint32_t uEffect::getCustomParticleBytes(const uint8_t*) { return 0; }
uint32_t uEffect::getCustomTempBytes(const uint8_t*) { return 0; }
void uEffect::initCustomParticle(cParticleManager*, Particle*, float) {}
bool uEffect::moveCustomParticle(cParticleManager*, Particle*) { return false; }
void uEffect::emitCustomShape(cParticleManager*, Particle*) {}
void uEffect::updateCustomShape(cParticleManager*, void*) {}
void uEffect::updateCustomExtra(cParticleManager*, Particle*, void*, void*, void*) {}
bool uEffect::testParticle(cParticleManager*, Particle*, const void*, uint32_t) { return true; }
void uEffect::moveCustomExtra(cParticleManager*) {}
void uEffect::drawCustom(cParticleManager*, cDraw*, uint32_t, void*) {}
void uEffect::onGeneratorPreUpdate(cParticleManager*) {}
void uEffect::onNodePreUpdate(cParticleManager*) {}
void uEffect::onGeneratorScaleUpdate(cParticleManager*) {}
void uEffect::adjustParticleColors(cParticleManager*, uint32_t*, uint32_t, int32_t*) {}
void uEffect::onNodeScaleUpdate(cParticleManager*) {}

// Only kind 1 changes the velocity. The direction is not normalised here, so its length scales the
// push: (0, 2, 0) with strength 3 adds 6 to y.
uint32_t uEffect::applyForce(uint32_t kind, float strength, const JxVector3& direction,
                             JxVector3* velocity) {
    if (kind == 1) {
        velocity->x += direction.x * strength;
        velocity->y += direction.y * strength;
        velocity->z += direction.z * strength;
    }
    return 0;
}

// The collision system has no static-collision queries yet: a cast never hits.
namespace {

// Uses the system's adhesion settings so that effect casts share its masks, and falls back to
// default parameters when no effect system exists.
sCollision::Param collisionParam() {
    const sEffect* effects = sEffect::getInstance();
    return effects ? sCollision::Param(effects->mAdhesionParam) : sCollision::Param();
}

}  // namespace

uint32_t uEffect::castSegment(sCollision::TriangleInfo* hit, uint32_t*, const JxVector3 segment[2], const uint8_t*) {
    const JxVector3 d = vecSub(segment[1], segment[0]);
    // This compares the squared length, so a segment whose ends nearly coincide counts as a miss
    // without a query.
    if (vecDot(d, d) < kJxEpsilon) return 0;
    return sCollision::checkSegmentHit(sCollision::Segment{segment[0], segment[1]}, 0, hit, collisionParam());
}

uint32_t uEffect::castSphere(sCollision::TriangleInfo* hit, uint32_t*, JxVector3* end, const JxVector3& start, float radius,
                             const uint8_t*) {
    // The sphere sits at the origin because start already carries the position. The cast takes a
    // displacement, so start is subtracted from the end point.
    const sCollision::Sphere sphere{{0.0f, 0.0f, 0.0f, 0.0f}, radius};
    return sCollision::castSphere(start, vecSub(*end, start), sphere, hit, collisionParam());
}

uint32_t uEffect::notifyParticleHit(const uint8_t*, sCollision::TriangleInfo*, uint32_t) { return 0; }
uint32_t uEffect::notifyParticleHitSecond(const uint8_t*, sCollision::TriangleInfo*, uint32_t) { return 0; }
// Both kinds of hit report the value that setupHitEffect stored in this unit.
float uEffect::getBounceHitValue(const sCollision::TriangleInfo*) { return mHitEffectValue; }
float uEffect::getStopHitValue(const sCollision::TriangleInfo*) { return mHitEffectValue; }

// Copies the same settings as spawnChildEffect except the loop frames, so a new inherited setting
// should be considered in both places.
void uEffect::passSettingsToHitEffect(uEffect* child) const {
    child->mDeltaTimeCoef = mDeltaTimeCoef;
    child->mScale = mScale;
    child->mParticleScale = mParticleScale;
    child->mParticle3DScale = mParticle3DScale;
    child->setLimitedLevel(getParticleVolume());
    child->setStateNibble(12, getStateNibble(12));
    child->setStateNibble(16, getStateNibble(16));
    child->setControl(kTextureOmitMode, (mControl & kTextureOmitMode) != 0);
}

void uEffect::setupHitEffect(rEffectList* list, uint32_t index, float value, const JxVector3& pos,
                             const JxVector3& normal, uint32_t modeA, uint32_t modeB) {
    // modeB is the axis type and modeA the rotation order. Without an axis the normal is ignored
    // and the effect starts with no rotation.
    if (modeB == kAxisNone) {
        setAxisType(kAxisNone);
        setupAt({0.0f, 0.0f, 0.0f, 1.0f}, pos, modeA);
    } else {
        setupAtDir(normal, pos, modeA, modeB);
    }
    // Stored before start(), whose generators may already need them. Passing the unit's own masks
    // keeps the values set before this call.
    mHitEffectIndex = index;
    mHitEffectValue = value;
    mpParentEffect = nullptr;
    start(list, mGroupFlag, mMaterialFlag);
}
uint32_t uEffect::getHitMaterialFlag(Particle*) { return mMaterialFlag; }
uint32_t uEffect::getHitMaterialFlagSecond(Particle*) { return mMaterialFlag; }

void uEffect::playGeneratorSound(cParticleManager* generator) {
    int32_t requestNo = 0;
    cResource* request = generator->getSoundRequest();
    requestNo = generator->mSeNo;
    sSound* sound = sSound::getInstance();
    if (!request || !sound) return;
    // Built from the same serial and ordinal as in stopGeneratorSound, which is how the stop finds
    // this sound again.
    const int32_t handle = soundHandle(this, generator);
    if (generator->mSeParam & kSeAtJoint) {
        // The position is read once, at the moment of playing; a generator without a joint uses
        // the unit's position. The attached variant below passes the unit and joint index instead.
        const JxVector3 p = generator->mpJoint ? generator->mpJoint->getPosition() : mPos;
        const float pos[5] = {p.x, p.y, p.z, 0.0f, 0.0f};
        sound->playRequestAt(request, requestNo, handle, pos);
    } else {
        sound->playRequestAttached(request, requestNo, handle, this, generator->mJointIndex);
    }
}

void uEffect::stopGeneratorSound(cParticleManager* generator) {
    int32_t requestNo = 0;
    cResource* request = generator->getSoundRequest();
    requestNo = generator->mSeNo;
    sSound* sound = sSound::getInstance();
    if (!request || !sound) return;
    const int32_t handle = soundHandle(this, generator);
    // Stop mode cuts the sound off. Otherwise it is released when the generator asks for that or
    // when the request loops, since a loop would not end by itself. A one-shot sound without the
    // release bit plays to its end.
    if (mControl & kSeStopMode)
        sound->stopRequest(request, requestNo, handle, 0);
    else if ((generator->mSeParam & kSeRelease) ||
             sound->isRequestLooping(request, requestNo))
        sound->releaseRequest(request, requestNo, handle, 0);
}

void uEffect::initCustomMotion(cParticleManager*, Particle*, MotionWork*, EmitContext*, float) {}

bool uEffect::moveCustomMotion(cParticleManager*, Particle*, MotionWork*, bool) { return true; }
