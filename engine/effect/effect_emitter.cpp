/*
 * Decides on each move() whether to create, update, end or leave alone an effect, from the
 * trigger, the control bits and the effect held. createEffect() hands over the settings and picks
 * a start call by camera, parent or plain position; applyControl() makes a similar choice again
 * for a held effect, with frames from the same helpers. The held effect and the counted list are
 * given up in setEffectList(), kill() and the destructor. The property table routes a write
 * through a setter where a bare one would skip a check or a reference count.
 */
#include "engine/effect/effect_emitter.h"

#include <cmath>

#include "engine/core/property_list.h"
#include "engine/effect/base_effect.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_property_access.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"

JX_DEFINE_CLASS(uEffectEmitter, cUnit, 0);

namespace {

uEffectEmitter& em(void* owner) {
    return *static_cast<uEffectEmitter*>(owner);
}


uCamera* asCamera(cUnit* unit) {
    return unit && unit->getDTI()->isKindOf(&uCamera::DTI) ? static_cast<uCamera*>(unit) : nullptr;
}

}  // namespace

// Takes the default line from the effect system, or 8 without one. The emitter's own line is first
// considered in start().
uEffectEmitter::uEffectEmitter() {
    sEffect* effects = sEffect::getInstance();
    mEffectMoveLine = static_cast<uint16_t>(effects ? effects->getEmitterEffectLine() : 8);
}

uEffectEmitter::~uEffectEmitter() {
    if (mpCurrent && isUnitAlive(mpCurrent)) mpCurrent->kill();
    mpCurrent = nullptr;
    if (mpEffectList) mpEffectList->release();
    mpEffectList = nullptr;
}

uint32_t uEffectEmitter::lastLine() {
    sUnit* units = sUnit::getInstance();
    const uint32_t count = units ? units->getLineCount() : 64;
    return count ? count - 1 : 0;
}

void uEffectEmitter::setEffectMoveLine(uint32_t line) {
    const uint32_t own = getMoveLine();
    const uint32_t last = lastLine();
    if (line > own)
        mEffectMoveLine = static_cast<uint16_t>(line < last ? line : last);
    else
        mEffectMoveLine = static_cast<uint16_t>(own < last ? own + 1 : last);
}

// Checks the stored line again, since the constructor's default or a directly written value was
// never compared with the emitter's own line.
void uEffectEmitter::start() {
    setEffectMoveLine(mEffectMoveLine);
}

// A different list first ends the held effect, which was started from the old one. The emitter
// owns one reference to the list it holds; null means it holds none.
void uEffectEmitter::setEffectList(rEffectList* list) {
    if (list != mpEffectList) endEffect();
    // Taken before the old one is given up: setting the held list again never frees it.
    if (list) list->addRef();
    if (mpEffectList) mpEffectList->release();
    mpEffectList = list;
}

// mEndType is read at this moment, so a change made after the effect was created still counts.
// With a value above 2 the effect simply plays on without the emitter.
void uEffectEmitter::endEffect() {
    if (mpCurrent && isUnitAlive(mpCurrent)) {
        switch (mEndType) {
            case 0: mpCurrent->finish(); break;
            case 1: mpCurrent->kill(); break;
            case 2: mpCurrent->keepHoldOff(); break;
            default: break;
        }
    }
    mpCurrent = nullptr;
}

// The fix flag protects only the emitter's own state. The effect is killed whatever mEndType says,
// and the null list then makes move() return before it creates anything.
void uEffectEmitter::kill() {
    if (!getFixFlag() && isUnitAlive(this)) setState(kStateDying);
    if (mpCurrent && isUnitAlive(mpCurrent)) mpCurrent->kill();
    mpCurrent = nullptr;
    if (mpEffectList) mpEffectList->release();
    mpEffectList = nullptr;
}

void uEffectEmitter::shiftOrigin(const JxVector3& offset, uint32_t) {
    mPos.x += offset.x;
    mPos.y += offset.y;
    mPos.z += offset.z;
}

JxMatrix44 uEffectEmitter::getLocalFrame() const {
    return quaternionToMatrix(mQuat, mOfs);
}

// Carries the offset through the parent matrix: an unrotated parent at (100, 0, -50) and an offset
// of (0, 7, 0) give a frame at (100, 7, -50). Callers check mpParent first.
JxMatrix44 uEffectEmitter::getParentFrame(int32_t jointNo) const {
    const JxMatrix44 l = getLocalFrame();
    const JxMatrix44& p = effectParentMatrix(mpParent, jointNo);
    return multiplyRotation(l, p, transformPoint3(p, mOfs));
}

// Turns +Z onto the camera's viewing direction and places the local frame at the camera. Type 1
// drops the vertical part of that direction, so pitch has no effect; other values keep it.
JxMatrix44 uEffectEmitter::getCameraFrame() const {
    // An own camera, else the one the camera system draws with now.
    uCamera* camera = asCamera(mpCamera);
    // Only a null mpCamera falls back to the current camera. A unit of another class leaves camera
    // null and gives the local frame.
    if (!mpCamera) {
        sCamera* cameras = sCamera::getInstance();
        camera = cameras ? cameras->getCurrentCamera() : nullptr;
    }
    const JxMatrix44 l = getLocalFrame();
    if (!camera) return l;
    JxVector3 d = vecSub(camera->getWorldTarget(), camera->getWorldPosition());
    if (mCameraConstType == 1) d.y = 0.0f;
    d.w = 0.0f;
    if (vecLength(d) >= kEffectEpsilon) d = vecNormalize(d);
    JxVector4 q;
    // The formula below divides by s, which goes to zero as the direction nears -Z, so a fixed
    // half turn about +Y is used there.
    if (d.z < -0.999f) {
        q = {0.0f, 1.0f, 0.0f, 0.0f};
    } else {
        // The shortest turn from +Z onto d: the axis is their cross product and s is twice the
        // cosine of half the angle. For d = (1, 0, 0), s is 1.414 and q is (0, 0.707, 0, 0.707), a
        // quarter turn about +Y.
        const float s = std::sqrt(2.0f * (1.0f + d.z));
        q = {-d.y / s, d.x / s, 0.0f, s / 2.0f};
    }
    const JxMatrix44 c = quaternionToMatrix(q, camera->getWorldPosition());
    return multiplyRotation(l, c, transformPoint3(c, mOfs));
}

// Runs on moves after the one that created the effect. A setting whose bit is clear keeps the
// value the effect already has.
void uEffectEmitter::applyControl(uEffect* e) {
    const uint32_t c = mControlFlag;
    if ((c & 0x2) && mChainResetFlag) {
        e->setControl(uBaseEffect::kChainResetFlag, true);
        mChainResetFlag = false;
    }
    if (c & 0x4) e->setDrawFlag(mEffectTrans);
    if (c & 0x8) e->mDrawMode = mEffectDrawMode;
    if (c & 0x20) e->mChildLoopFrame = mChildLoopFrame;
    if (c & 0x40) e->mChildLifeFrame = mChildLifeFrame;
    if (c & 0x80) e->mChildWaitFrame = mChildWaitFrame;
    if (c & 0x100) e->mDeltaTimeCoef = mPlaySpeed;
    // The effect's own mode decides here; the emitter's mTimerControlMode is handed over only at
    // creation.
    if ((c & 0x200) && (e->getControl() & uBaseEffect::kTimerControlMode)) e->mTimer = mTimer;
    if (c & 0x400) {
        e->mParticleScale = mParticleScale;
        e->setParticle3DScale(mParticle3DScale);
    }
    if (c & 0x800) e->mScale = {mGeneratorScale.x, mGeneratorScale.y, mGeneratorScale.z, 0.0f};
    if (c & 0x10) e->mParentNo = mParentNo;
    if (!(c & 0x1000)) return;
    // Without the joint bit the placement follows the joint the effect already uses, even if the
    // emitter's mParentNo has changed since.
    const int32_t jointNo = (c & 0x10) ? mParentNo : e->mParentNo;
    const JxVector3 zero{0.0f, 0.0f, 0.0f, 0.0f};
    // The camera wins over a parent, as in createEffect(). The frame already holds rotation and
    // offset, so the position and direction code below is skipped.
    if (mCameraConstType != 0) {
        e->setupWithMatrix(getCameraFrame(), zero, mOrder);
        return;
    }
    if (mpParent && mParentConstType == 1) {
        e->setupWithMatrix(getParentFrame(jointNo), zero, mOrder);
        return;
    }
    if (mpParent && mParentConstType >= 2)
        e->mPos = translationOf(effectParentMatrix(mpParent, jointNo));
    else if (mpParent)
        e->mOfs = {mOfs.x, mOfs.y, mOfs.z, 0.0f};
    else
        e->mPos = {mPos.x, mPos.y, mPos.z, 0.0f};
    if (mAxisType == uBaseEffect::kAxisNone)
        e->mQuat = mQuat;
    else
        e->setDir(mDir);
}

// If no effect can be had, control mode tries again on the next move() because mEmitFlag stays
// set; in fire and forget the trigger is already used up.
void uEffectEmitter::createEffect() {
    sEffect* effects = sEffect::getInstance();
    uEffect* e = effects ? effects->createEffect() : nullptr;
    if (!e) return;
    if (sUnit* units = sUnit::getInstance()) {
        // mEffectMoveLine is public and can be written past its setter, so the upper bound is
        // applied again.
        const uint32_t last = lastLine();
        units->addUnit(mEffectMoveLine < last ? mEffectMoveLine : last, e, 0);
    }
    e->setControl(uBaseEffect::kEventMode, mEventMode);
    e->setControl(uBaseEffect::kTimerControlMode, mTimerControlMode);
    e->mDeltaTimeCoef = mPlaySpeed;
    e->mScale = {mGeneratorScale.x, mGeneratorScale.y, mGeneratorScale.z, 0.0f};
    e->mParticleScale = mParticleScale;
    e->setParticle3DScale(mParticle3DScale);
    e->setRelationType(mRelationType);
    e->setStateNibble(0, mEndType);
    e->setLoopFrame(mLoopFrame);
    e->setLifeFrame(mLifeFrame);
    e->mWaitFrame = mWaitFrame;
    e->mChildLoopFrame = mChildLoopFrame;
    e->mChildLifeFrame = mChildLifeFrame;
    e->mChildWaitFrame = mChildWaitFrame;
    e->setDrawFlag(mEffectTrans);
    e->mDrawMode = mEffectDrawMode;
    const JxVector3 zero{0.0f, 0.0f, 0.0f, 0.0f};
    if (mCameraConstType != 0) {
        e->startWithMatrix(mpEffectList, mGroupMask, mMaterialMask, getCameraFrame(), zero, mOrder);
    } else if (mpParent && mParentConstType == 1) {
        e->startWithMatrix(mpEffectList, mGroupMask, mMaterialMask, getParentFrame(mParentNo), zero,
                           mOrder);
        // The joint number is not among the arguments of startWithMatrix(), so it is stored here;
        // applyControl() reads it when the joint bit is clear.
        e->mParentNo = mParentNo;
    } else if (mpParent && mParentConstType >= 2) {
        // The frame's translation already includes the offset, which then goes through that frame
        // as well: an unrotated parent at (100, 0, 0) and an offset of (0, 5, 0) give (100, 10,
        // 0).
        const JxVector3 pos = transformPoint3(getParentFrame(mParentNo), mOfs);
        if (mAxisType == uBaseEffect::kAxisNone)
            e->startAt(mpEffectList, mGroupMask, mMaterialMask, mQuat, pos, mOrder);
        else
            e->startAtDir(mpEffectList, mGroupMask, mMaterialMask, mDir, pos, mOrder, mAxisType);
        e->mParentNo = mParentNo;
    } else if (mpParent) {
        if (mAxisType == uBaseEffect::kAxisNone)
            e->startWithParent(mpEffectList, mGroupMask, mMaterialMask, mQuat, mpParent, mParentNo,
                               mOfs, mOrder);
        else
            e->startWithParentDir(mpEffectList, mGroupMask, mMaterialMask, mDir, mpParent,
                                  mParentNo, mOfs, mOrder, mAxisType);
    } else if (mAxisType == uBaseEffect::kAxisNone) {
        e->startAt(mpEffectList, mGroupMask, mMaterialMask, mQuat, mPos, mOrder);
    } else {
        e->startAtDir(mpEffectList, mGroupMask, mMaterialMask, mDir, mPos, mOrder, mAxisType);
    }
    e->mKillNo = mKillNo;
    // In control mode the emitter holds the effect. Otherwise the link runs the other way and
    // mpCurrent stays null, so a later trigger finds nothing to end.
    if (mControlFlag != 0)
        mpCurrent = e;
    else
        e->mpWatched = this;
}

void uEffectEmitter::move() {
    if (mpParent && !isUnitAlive(mpParent)) mpParent = nullptr;
    if (mpCurrent && !isUnitAlive(mpCurrent)) {
        mpCurrent = nullptr;
        // An effect that ended by itself counts as played. If the trigger stayed set, the code
        // below would create a new one at once.
        if (mControlFlag != 0) mEmitFlag = false;
    }
    // A trigger set while there is no list stays pending and fires once a list is there.
    if (!mpEffectList) return;
    if (!mEmitFlag) {
        // Without bit 0x1 the effect stays held and plays on, but gets no updates until the
        // trigger is set again.
        if (mControlFlag & 0x1) endEffect();
        return;
    }
    if (mControlFlag == 0) {
        // Only an effect left over from control mode can still be held here, because fire and
        // forget never stores one.
        endEffect();
        mEmitFlag = false;
        createEffect();
        return;
    }
    if (mpCurrent) {
        applyControl(mpCurrent);
        return;
    }
    createEffect();
}

// Byte and 16-bit fields go through 32-bit accessors, while fields that match their property type
// are bound directly. Each group marker needs its end marker.
void uEffectEmitter::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addVariable(this, "mEmitFlag", kJxPropBool, &mEmitFlag, 0);
    list->addVariable(this, "mControlFlag", kJxPropU32, &mControlFlag, 0);
    list->addMarker("ResourceFlag", kJxPropGroup, kJxPropAttrNoSave);
    list->addArrayAccessor(this, "Group", kJxPropBool, effectprop::getMaskBit<uEffectEmitter, &uEffectEmitter::mGroupMask>,
                           effectprop::setMaskBit<uEffectEmitter, &uEffectEmitter::mGroupMask>, effectprop::getMaskCount, effectprop::setMaskCount, 0);
    list->addArrayAccessor(this, "Material", kJxPropBool, effectprop::getMaskBit<uEffectEmitter, &uEffectEmitter::mMaterialMask>,
                           effectprop::setMaskBit<uEffectEmitter, &uEffectEmitter::mMaterialMask>, effectprop::getMaskCount, effectprop::setMaskCount, 0);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
    list->addMarker("Resource", kJxPropGroup, 0x6);
    JxProperty resource;
    // The list is reference counted, so writes go through setEffectList() instead of to the
    // pointer. A resource of another class is taken as null and so drops the list held until then.
    resource.initCustomAccessor(
        this, "mpEffectList", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return em(o).getEffectList(); }),
        jxPropertyFn(+[](void* o, cResource* r) {
            em(o).setEffectList(r && r->getDTI()->isKindOf(&rEffectList::DTI) ? static_cast<rEffectList*>(r)
                                                                               : nullptr);
        }),
        0, nullptr, nullptr);
    list->addProperty(resource);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
    list->addMarker("Create", kJxPropGroup, 0x6);
    list->addAccessor(this, "mEffectMoveLine", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mEffectMoveLine>,
                      +[](void* o, uint32_t v) { em(o).setEffectMoveLine(v); }, 0);
    list->addAccessor(this, "mKillNo", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mKillNo>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mKillNo>, 0);
    list->addVariable(this, "mEventMode", kJxPropBool, &mEventMode, 0);
    list->addVariable(this, "mSyncUpdateMode", kJxPropBool, &mSyncUpdateMode, 0);
    list->addVariable(this, "mTimerControlMode", kJxPropBool, &mTimerControlMode, 0);
    list->addVariable(this, "mUGInvalidMode", kJxPropBool, &mUGInvalidMode, 0);
    list->addVariable(this, "mpParent", kJxPropClassRef, &mpParent, kJxPropAttrRefOnly);
    list->addVariable(this, "mpCamera", kJxPropClassRef, &mpCamera, kJxPropAttrRefOnly);
    list->addAccessor(this, "mParentConstType", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mParentConstType>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mParentConstType>, 0);
    list->addAccessor(this, "mCameraConstType", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mCameraConstType>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mCameraConstType>, 0);
    list->addAccessor(this, "mOrder", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mOrder>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mOrder>, 0);
    list->addAccessor(this, "mAxisType", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mAxisType>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mAxisType>, 0);
    list->addAccessor(this, "mRelationType", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mRelationType>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mRelationType>, 0);
    list->addAccessor(this, "mEndType", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mEndType>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mEndType>, 0);
    list->addAccessor(this, "mLoopFrame", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mLoopFrame>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mLoopFrame>, 0);
    list->addAccessor(this, "mLifeFrame", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mLifeFrame>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mLifeFrame>, 0);
    list->addAccessor(this, "mWaitFrame", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mWaitFrame>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mWaitFrame>, 0);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
    list->addMarker("Control", kJxPropGroup, 0x6);
    list->addVariable(this, "mChainResetFlag", kJxPropBool, &mChainResetFlag, 0);
    list->addVariable(this, "mEffectTrans", kJxPropBool, &mEffectTrans, 0);
    list->addAccessor(this, "mEffectDrawMode", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mEffectDrawMode>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mEffectDrawMode>, 0);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    list->addVariable(this, "mPlaySpeed", kJxPropF32, &mPlaySpeed, 0);
    list->addAccessor(this, "mChildLoopFrame", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mChildLoopFrame>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mChildLoopFrame>, 0);
    list->addAccessor(this, "mChildLifeFrame", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mChildLifeFrame>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mChildLifeFrame>, 0);
    list->addAccessor(this, "mChildWaitFrame", kJxPropU32, effectprop::getU32<uEffectEmitter, &uEffectEmitter::mChildWaitFrame>,
                      effectprop::setU32<uEffectEmitter, &uEffectEmitter::mChildWaitFrame>, 0);
    list->addVariable(this, "mTimer", kJxPropU32, &mTimer, 0);
    list->addVariable(this, "mParticleScale", kJxPropF32, &mParticleScale, 0);
    list->addVariable(this, "mParticle3DScale", kJxPropVector3, &mParticle3DScale, 0);
    list->addVariable(this, "mGeneratorScale", kJxPropVector3, &mGeneratorScale, 0);
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, 0);
    list->addVariable(this, "mOfs", kJxPropVector3, &mOfs, 0);
    list->addVariable(this, "mQuat", kJxPropQuaternion, &mQuat, 0);
    // An Euler view of mQuat without storage of its own. Both directions use the current mOrder,
    // so set mOrder before writing an angle; changing it later leaves mQuat alone and alters only
    // the angles read back.
    list->addAccessor(
        this, "mAngle", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            auto* out = static_cast<JxVector3*>(buffer);
            *out = quaternionToEuler(em(o).mQuat, em(o).mOrder);
            return out;
        },
        +[](void* o, const void* v) {
            const auto* a = static_cast<const JxVector3*>(v);
            em(o).mQuat = eulerToQuaternion({a->x, a->y, a->z, 0.0f}, em(o).mOrder);
        },
        kJxPropAttrNoSave);
    list->addVariable(this, "mDir", kJxPropVector3, &mDir, 0);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
    list->addVariable(this, "mShowMatrix", kJxPropBool, &mShowMatrix, 0);
    list->addVariable(this, "mShowSize", kJxPropF32, &mShowSize, 0);
}
