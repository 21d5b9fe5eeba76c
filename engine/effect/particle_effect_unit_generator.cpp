#include "engine/effect/particle_effect_unit_generator.h"

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_motion.h"
#include "engine/framework/unit_system.h"

// ---- set-up --------------------------------------------------------------------------------

bool cEffectUnitGenerator::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    // No list entry and no particle block: the list's unit data only.
    mpOwner = owner;
    mNo = uint16_t(ordinal);
    mListIndex = uint16_t(listIndex);
    mpParticleBlock = nullptr;
    const rEffectList* list = getList();
    if (!list) return false;
    mpTextureSet = list->getSet(list->getListNum());
    if (!mpTextureSet || !mpTextureSet->isReady()) return false;
    mpMainBlock = list->getUnitGeneratorMain() ? blockOf(list->getUnitGeneratorMain() << 8) : nullptr;
    mpMotionBlock = list->getUnitGeneratorMove() ? blockOf(list->getUnitGeneratorMove() << 8) : nullptr;
    const uint32_t mode = list->getUnitGeneratorType(), move = list->getUnitMoveType();
    mKindWord = kKindNone | mode << 8 | 9u << 12 | move << 16 | move << 20;
    mWorkSize = 96;
    mMotionSize = uint16_t(getUnitMoveWorkSize(move));
    mParticleMax = 0;
    return true;
}

void cEffectUnitGenerator::kill(bool forced) {
    cParticleManager::kill(forced);
    if ((mMainFlags & 1) && forced) mStateFlags |= kStateKillFlagged;
    if (!(mMainFlags & 2) || forced) {
        mStateFlags |= kStateEnding;
        mEmitState = 5;
    } else {
        mEmitState = 6;
    }
}

// ---- children ------------------------------------------------------------------------------

bool cEffectUnitGenerator::update() {
    mGenFlags ^= kGenCurrentSlot | kGenPreviousSlot;
    updateScale();
    const uint32_t n = getEmitMode() == 2 ? emitOnce() : emitCount();
    if (mpMotionData) prepareExtraData(false);
    if (n == 0) {
        if (mpOwner->getLiveChildren() != 0) return true;
        if ((mStateFlags & kStateEnding) && (mStateFlags & kStateRunning)) {
            finishEvents();
            return false;
        }
        return true;
    }
    // At the effect system's child level the owner creates no children this frame.
    if (!mpOwner->canCreateChildUnit()) return true;
    for (uint32_t i = 0; i < n; ++i)
        if (createChild(i, n)) ++mEmitted;
    ++mEmitFrames;
    return true;
}

bool cEffectUnitGenerator::createChild(uint32_t i, uint32_t n) {
    uEffect* owner = mpOwner;
    uEffect* child = owner->createChildInstance();
    if (!child) return false;
    if (sUnit* units = sUnit::getInstance()) {
        const uint32_t last = units->getLineCount() ? units->getLineCount() - 1 : 0;
        const uint32_t line = owner->getMoveLine() + 1;
        units->addUnitLike(line < last ? line : last, child, owner);
    }
    child->mRandomCounter = uint16_t(mEmitted + (mSeed & 0xFFFF));
    child->mDeltaTimeCoef = owner->mDeltaTimeCoef;
    child->mScale = {owner->mScale.x, owner->mScale.y, owner->mScale.z, 0.0f};
    child->mParticleScale = owner->mParticleScale;
    child->setParticle3DScale(owner->mParticle3DScale);
    // The remaining frames of the owner's child loop; 0 or past 600 is not taken.
    child->setLoopFrame(uint32_t(owner->mChildLoopFrame) + owner->mTimer - 1);
    child->mLifeFrame = owner->mChildLifeFrame;
    child->mWaitFrame = owner->mChildWaitFrame;
    child->setLimitedLevel(owner->getParticleVolume());
    child->setStateNibble(12, owner->getStateNibble(12));
    child->setStateNibble(16, owner->getStateNibble(16));
    child->setControl(0x80, (owner->mControl & 0x80) != 0);
    // Placement by the follow mode, which becomes the child's axis type: on the owner's parent
    // when it hangs on one, else at the owner's place; with the joint's matrix (6) or the
    // owner's direction.
    const uint32_t follow = (mModeWord >> 12) & 0xF;
    const uEffectJoint* joint = mpJoint;
    if (owner->mpParent && joint) {
        if (follow == 6)
            child->setupWithParent(joint->mQuat, owner->mpParent, joint->mParentNo, joint->mOffset, 0);
        else
            child->setupWithParentDir(owner->mDir, owner->mpParent, joint->mParentNo, joint->mOffset, 0, follow);
    } else if (follow == 6 && joint) {
        JxMatrix44 at = joint->mMatrix;
        at.m[3][0] = owner->mPos.x;
        at.m[3][1] = owner->mPos.y;
        at.m[3][2] = owner->mPos.z;
        child->setupWithMatrix(at, {0.0f, 0.0f, 0.0f, 0.0f}, 0);
    } else {
        child->setupAtDir(owner->mDir, owner->mPos, 0, follow);
    }
    // The seed: the child counter, or the emission-frame counter with shape-flag bit 25.
    const uint32_t counter = (mEmitFlags & (1u << 25)) ? mEmitFrames : mEmitted;
    const int32_t seed = int32_t((mSeed & 0xFFFF) + counter);
    child->startAsChild(owner->getEffectList(), owner->mGroupFlag, owner->mMaterialFlag, owner, seed,
                        float(i) / float(n));
    // The unit block's first byte holds draw-mode bits for the child, as a particle block's first
    // byte does for its owner.
    if (mpMainBlock) child->mDrawMode |= mpMainBlock[0];
    child->setDrawView(owner->getDrawView());
    child->mKillNo = owner->mKillNo;
    child->inheritUnitLevel(owner);
    return true;
}

// ---- the children's movement ----------------------------------------------------------------

void cEffectUnitGenerator::initUnitMove(Particle* p, MotionWork* m, float spawnValue, uEffect* child) {
    EmitContext c;
    c.mFraction = spawnValue;
    c.mpRandomSource = child;
    p->flags |= Particle::kPreviousSlotBit;
    if (!placeParticle(p, m, &c)) p->flags |= Particle::kRemove;
    initParticleMotion(p, m, &c);
}

bool cEffectUnitGenerator::stepUnitMove(Particle* p, MotionWork* m) {
    const bool moved = stepParticle(p, m);
    if (!moved) p->flags |= Particle::kRemove;
    return moved;
}
