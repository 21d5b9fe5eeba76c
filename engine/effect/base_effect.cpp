/*
 * Gives effect units their shared behaviour: placement in the world or on a parent, conversion of
 * frame time into whole steps, visibility tests and the packing of draw data. The setup calls
 * store rotation, offset and parent; updateWorldMatrix then builds the unscaled mFrame, and the
 * scaled world matrix follows from it. stepTime advances by the rate calcDeltaTimeRate last
 * stored, so that rate has to be current first. The effect list supplies the base frame rate and
 * an optional extra record that drives the boundary tests. The free functions at the end build
 * sort keys, quad corners and random picks from a counter the caller owns.
 */
#include "engine/effect/base_effect.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_values.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/framework/main_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/draw_context.h"

JX_DEFINE_ABSTRACT_CLASS(uBaseEffect, uCoord, 0);

namespace {

constexpr uint32_t kDefaultState = 0x40000000 | (2u << 16) | (2u << 12) | (8u << 4);

float mainFps() {
    sMain* main = sMain::getInstance();
    return main ? main->getFps() : 60.0f;
}

uint32_t effectVolume() {
    sEffect* effects = sEffect::getInstance();
    return effects ? effects->mEffectVolume : 2;
}

using effect_file::readU16;
using effect_file::readU32;

// The ten floats of the extra record's boundary shape, or null when the record names none or
// the shape lies outside the list's body.
const float* boundaryShape(const rEffectList* list, const uint8_t* record) {
    const uint16_t ofs = readU16(record + 8);
    if (ofs == 0) return nullptr;
    const uint8_t* body = list->getBody();
    // The offset counts from the record, not from the body. A record at 0x100 with offset 0x20
    // puts the shape at 0x120, so the body must reach 0x148 to hold its 40 bytes.
    const uint64_t at = static_cast<uint64_t>(record - body) + ofs;
    // The alignment check is what allows the bytes to be read as floats in place.
    if (at + 40 > list->getBodySize() || (at & 3) != 0) return nullptr;
    return reinterpret_cast<const float*>(body + at);
}

}  // namespace

// A negative joint number selects the unit's own world matrix. A null parent, or one that is not a
// uCoord, yields the identity, which is static so that the returned reference outlives the call.
const JxMatrix44& effectParentMatrix(cUnit* parent, int32_t jointNo) {
    static constexpr JxMatrix44 kIdentity = JxMatrix44::identity();
    if (!parent || !parent->getDTI()->isKindOf(&uCoord::DTI)) return kIdentity;
    auto* coord = static_cast<uCoord*>(parent);
    return jointNo < 0 ? coord->mWorldMatrix : coord->getJointMatrix(jointNo);
}

uBaseEffect::uBaseEffect() {
    mPos.w = 0.0f;
    mScale.w = 0.0f;
    for (float& a : mViewAlpha) a = 1.0f;
    initMembers();
    mDrawMode = 0;
    mWorldMatrix = JxMatrix44::identity();
}

uBaseEffect::~uBaseEffect() {
    if (mpEffectList) mpEffectList->release();
    mpEffectList = nullptr;
}

// The list pointer is overwritten without a release, so this may run only while the unit holds no
// list reference.
void uBaseEffect::initMembers() {
    mControl = kFirstFrame;
    mpEffectList = nullptr;
    mBaseFps = mainFps();
    mDeltaTimeRate = 1.0f;
    mDeltaTimeCoef = 1.0f;
    mTimeInterpolationRate = 1.0f;
    mInterpolation = 256;
    mTimer = 0;
    mStepCount = 0;
    mLoopFrame = 1;
    mKillNo = 0;
    mExclusionTrait = 0;
    mAxisRelation = kAxisNone;
    mState = kDefaultState;
    const uint32_t volume = effectVolume();
    setStateNibble(8, volume < 2 ? volume : 2);
    mpWatched = nullptr;
    mFrame = JxMatrix44::identity();
    mOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    mDir = {0.0f, 0.0f, 0.0f, 0.0f};
}

const char* uBaseEffect::getTypeName() {
    if (!mpEffectList) return getDTI()->getName();
    const char* path = mpEffectList->getPath();
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

void uBaseEffect::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uCoord::shiftOrigin(offset, word);
    // The transform unit moves mPos only without a parent; an effect's position moves in
    // every case (under relation type 3 it is the effect's own place beside a live parent).
    if (mpParent) {
        mPos.x += offset.x;
        mPos.y += offset.y;
        mPos.z += offset.z;
    }
    // mFrame has to move along with mPos, because updateWorldMatrix reads the position back out of
    // it when the parent is lost.
    mFrame.m[3][0] += offset.x;
    mFrame.m[3][1] += offset.y;
    mFrame.m[3][2] += offset.z;
}

void uBaseEffect::setParent(cUnit* parent, int32_t jointNo) {
    setParentUnit(parent);
    mParentNo = jointNo;
}

// Clears the lost-parent bit on every change of parent, null included, so code that wants the bit
// set must set it after this call.
void uBaseEffect::setParentUnit(cUnit* unit) {
    setStateBit(kStateParentLost, false);
    mpParent = unit;
}

// mFrame itself stays free of mScale, so repeated rebuilds do not compound the scale.
void uBaseEffect::rebuildScaledMatrix() {
    mWorldMatrix = scaleRows(mFrame, mScale);
}

void uBaseEffect::parentEndAction() {
    switch (getEndType()) {
        case 0: finish(); break;
        case 1: mControl |= kEndRequest; break;
        case 2: keepHoldOff(); break;
        default: break;
    }
}

// Rebuilds mFrame for one of three situations: a live parent, a parent that has died since the
// last update, or no parent. Whichever applies, the scaled world matrix is refreshed last.
void uBaseEffect::updateWorldMatrix() {
    const JxVector3 zero{0.0f, 0.0f, 0.0f, 0.0f};
    const JxMatrix44 rot = quaternionToMatrix(mQuat, zero);
    if (mpParent && isUnitAlive(mpParent)) {
        if (getRelationType() == 3) {
            mFrame = rot;
            setTranslation(mFrame, mPos);
        } else {
            const JxMatrix44& p = effectParentMatrix(mpParent, mParentNo);
            mPos = transformPoint3(p, mOfs);
            // Type 2 follows the parent's position but keeps its own rotation; the remaining types
            // here turn with the parent as well.
            if (getRelationType() == 2) {
                mFrame = rot;
                setTranslation(mFrame, mPos);
            } else {
                mFrame = multiplyRotation(rot, p, mPos);
            }
        }
        if (!isParentValid()) parentEndAction();
    } else if (mpParent) {
        // The dead parent's matrix is not read. mFrame still holds the last placement, so rotation
        // and position are recovered from it, and later updates without a parent rebuild the
        // effect at the same spot.
        setParentUnit(nullptr);
        mQuat = matrixToQuaternion(mFrame);
        mPos = translationOf(mFrame);
        parentEndAction();
        setStateBit(kStateParentLost, true);
    } else {
        mFrame = rot;
        setTranslation(mFrame, mPos);
    }
    rebuildScaledMatrix();
}

void uBaseEffect::setEffectList(rEffectList* list) {
    // The new list's reference is taken before the old one is given up, so that setting the
    // list the unit already holds never frees it on the way.
    if (list) list->addRef();
    if (mpEffectList) mpEffectList->release();
    mpEffectList = list;
    // Must follow the assignment above, since the record is looked up through mpEffectList; with a
    // null list it switches the boundary tests off.
    applyBoundaryRecord();
    if (list) {
        mDrawMode = 0;
        mBaseFps = list->getBaseFps();
    } else {
        mControl |= kErrorNoList;
        mBaseFps = mainFps();
    }
}

void uBaseEffect::clear() {
    if (mpEffectList) mpEffectList->release();
    mpEffectList = nullptr;
    setStateBit(kStateParentLost, false);
    setStateBit(kStateBoundaryTests, false);
    mTimer = 0;
    mStepCount = 0;
}

// Rewinds time and control flags for a fresh run while keeping the list, the parent and the
// placement. Restoring the rate to 1 matters because stepTime derives the first frame's step count
// from it.
void uBaseEffect::resetState() {
    setStateBit(kStateParentLost, false);
    mControl = (mControl & ~(kSleepMode | kRestartFlag | kEndRequest | kErrorMask)) | kFirstFrame;
    mTimeInterpolationRate = 1.0f;
    mInterpolation = 256;
    mTimer = 0;
    mStepCount = 0;
}

void uBaseEffect::calcDeltaTimeRate() {
    sEffect* effects = sEffect::getInstance();
    const float fps = effects ? effects->getEffectFps() : mainFps();
    // With a 30 fps list, a 60 fps effect rate and both time factors at 1, the result is 0.5, so
    // the effect advances one step every second frame.
    mDeltaTimeRate = mBaseFps / fps * (mDeltaTime * mDeltaTimeCoef);
}

void uBaseEffect::setupAt(const JxVector4& quat, const JxVector3& pos, uint32_t order) {
    mQuat = quat;
    setParentUnit(nullptr);
    mParentNo = -1;
    mOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    mPos = {pos.x, pos.y, pos.z, 0.0f};
    mOrder = static_cast<uint16_t>(order);
    updateWorldMatrix();
}

// Uses the matrix as given for both mFrame and the world matrix, without applying mScale. Only
// mPos receives the offset, carried through the matrix.
void uBaseEffect::setupWithMatrix(const JxMatrix44& matrix, const JxVector3& offset,
                                  uint32_t order) {
    mFrame = matrix;
    mWorldMatrix = matrix;
    mOfs = {offset.x, offset.y, offset.z, 0.0f};
    mQuat = matrixToQuaternion(matrix);
    mPos = transformPoint3(matrix, mOfs);
    mOrder = static_cast<uint16_t>(order);
}

void uBaseEffect::setupWithParent(const JxVector4& quat, cUnit* parent, int32_t jointNo,
                                  const JxVector3& offset, uint32_t order) {
    mQuat = quat;
    setParentUnit(parent);
    mParentNo = jointNo;
    mOfs = {offset.x, offset.y, offset.z, 0.0f};
    if (parent && isUnitAlive(parent)) {
        updateWorldMatrix();
    } else {
        // Without a live parent the offset serves as a world position. A dead parent stays in
        // mpParent, so the next updateWorldMatrix takes the lost-parent path and runs the end
        // action.
        mFrame = quaternionToMatrix(mQuat, mOfs);
        mPos = mOfs;
        rebuildScaledMatrix();
    }
    mOrder = static_cast<uint16_t>(order);
}

void uBaseEffect::setupWithParentDir(const JxVector3& dir, cUnit* parent, int32_t jointNo,
                                     const JxVector3& offset, uint32_t order, uint32_t axisType) {
    // The parent must be in place before setDir, which may need its matrix, and so must the axis
    // type. The identity rotation is a placeholder that setDir replaces unless the direction is
    // zero, hence the second matrix update.
    setupWithParent({0.0f, 0.0f, 0.0f, 1.0f}, parent, jointNo, offset, order);
    mAxisRelation = static_cast<uint8_t>((mAxisRelation & 0xf0) | (axisType & 0xf));
    setDir(dir);
    updateWorldMatrix();
}

void uBaseEffect::setupAtDir(const JxVector3& dir, const JxVector3& pos, uint32_t order,
                             uint32_t axisType) {
    setupAt({0.0f, 0.0f, 0.0f, 1.0f}, pos, order);
    mAxisRelation = static_cast<uint8_t>((mAxisRelation & 0xf0) | (axisType & 0xf));
    setDir(dir);
    updateWorldMatrix();
}

// Replaces the low four bits and keeps the high four: 0x31 with type 2 becomes 0x32. The stored
// direction is then aimed along the new axis, but mFrame changes only at the next
// updateWorldMatrix.
void uBaseEffect::setAxisType(uint32_t axisType) {
    mAxisRelation = static_cast<uint8_t>((mAxisRelation & 0xf0) | (axisType & 0xf));
    if ((axisType & 0xf) != kAxisNone) setDir(mDir);
}

void uBaseEffect::setDir(const JxVector3& dir) {
    mDir = {dir.x, dir.y, dir.z, 0.0f};
    // A zero direction gives nothing to aim at, so it is remembered while mQuat keeps its value.
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) return;
    JxVector3 d = mDir;
    // For these relation types updateWorldMatrix multiplies the parent's rotation in, so the
    // direction is first brought into the parent's space; otherwise that rotation would count
    // twice. Normalizing removes any length change from a scaled parent.
    if (mpParent && isUnitAlive(mpParent) && getRelationType() <= 1) {
        d = vecNormalize(transformDir3(inverse(effectParentMatrix(mpParent, mParentNo)), d));
    }
    JxVector4 axis;
    getAxisVector(axis, getAxisType());
    mQuat = shortestArc({axis.x, axis.y, axis.z, 0.0f}, d);
}

// Level 3 bypasses the volume cap. With a volume of 1, level 2 is stored as 1 while level 3 stays
// 3.
void uBaseEffect::setLimitedLevel(uint32_t level) {
    if (level != 3) {
        const uint32_t volume = effectVolume();
        if (level > volume) level = volume;
    }
    setStateNibble(8, level);
}

void uBaseEffect::stepTime() {
    if (mControl & kFirstFrame) {
        mControl &= ~kFirstFrame;
        // The first frame does not add the delta rate. From the reset rate of 1 the count is
        // exactly mLoopFrame, so a loop frame of 5 runs five steps at once.
        mStepCount = static_cast<uint16_t>(truncOrZero<int32_t>(mTimeInterpolationRate) + mLoopFrame - 1);
    } else {
        mTimeInterpolationRate += mDeltaTimeRate;
        // Effect time runs forward only: a rate below zero (a negative frame rate or time
        // coefficient in the data) leaves the effect standing with no fraction, as a rate that is
        // not a number does, where the count would wrap into thousands of steps a frame.
        if (mTimeInterpolationRate < 0.0f) mTimeInterpolationRate = 0.0f;
        mStepCount = static_cast<uint16_t>(truncOrZero<int32_t>(mTimeInterpolationRate));
    }
    // Whole steps are taken out and the fraction carries over to the next frame. A rate of 2.75
    // gives 2 steps, leaves 0.75 and sets mInterpolation to 192 out of 256.
    mTimeInterpolationRate -= std::trunc(mTimeInterpolationRate);
    mInterpolation = truncSaturated<int32_t>(mTimeInterpolationRate * 256.0f);
}

// Returns true only when the unit was killed. In scheduler mode it is put to sleep instead, and
// the end request is cleared either way.
bool uBaseEffect::endEffect() {
    mControl &= ~kEndRequest;
    if (mControl & kSchedulerMode) {
        setSleep(true);
        return false;
    }
    kill();
    return true;
}

// Makes the same choice as parentEndAction, except that type 1 sets no end request and reports
// true, leaving the ending to the caller.
bool uBaseEffect::applyEndType() {
    switch (getEndType()) {
        case 0: finish(); return false;
        case 1: return true;
        case 2: keepHoldOff(); return false;
        default: return false;
    }
}

const uint8_t* uBaseEffect::getExtraRecord() const {
    if (!mpEffectList || mpEffectList->getExtraRecord() == 0) return nullptr;
    const uint32_t ofs = mpEffectList->getExtraRecord();
    // The sum is made in 64 bits so that a large offset cannot wrap past the size check.
    if (static_cast<uint64_t>(ofs) + rEffectList::kExtraRecordSize > mpEffectList->getBodySize())
        return nullptr;
    return mpEffectList->at(ofs);
}

const float* uBaseEffect::getBoundaryShape() const {
    const uint8_t* record = getExtraRecord();
    return record ? boundaryShape(mpEffectList, record) : nullptr;
}

// Copies the record's settings into the unit's state. A second word of 0x00350003 holds view mask
// 3, nibble 5 and test bits 3; the mask and nibble are taken only if flag bits 0 and 1 ask for
// them, and otherwise keep their old values.
void uBaseEffect::applyBoundaryRecord() {
    const uint8_t* record = getExtraRecord();
    if (!record) {
        setStateBit(kStateBoundaryTests, false);
        return;
    }
    const uint32_t flags = readU32(record);
    const uint32_t word = readU32(record + 4);
    if (flags & 0x1) setDrawView(word & 0x3ff);
    if (flags & 0x2) setStateNibble(20, (word >> 16) & 0xf);
    setStateBit(kStateBoundaryTests, ((word >> 20) & 0xf) != 0);
}

// Returns the factor that multiplies the shape's sizes rather than a finished radius. Record flag
// 0x20 takes it from mScale; otherwise it is the length of the longest of mFrame's first three
// rows.
float uBaseEffect::boundaryRadius() const {
    const uint8_t* record = getExtraRecord();
    if (record && (readU32(record) & 0x20)) return getMaxComponent(mScale);
    float best = 0.0f;
    for (uint32_t r = 0; r < 3; ++r) {
        const float l = rowLength(mFrame, r);
        best = std::fmax(best, l * l);
    }
    return std::sqrt(best);
}

namespace {

// The boundary tests of the extra record against one camera: `sphereIn` and `boxIn` answer
// whether the shape is seen; the distance test uses the camera's eye.
template <class SphereIn, class BoxIn>
bool boundaryRejects(const uint8_t* record, const float* shape, const JxVector3& pos, float r,
                     const JxVector3& eye, SphereIn sphereIn, BoxIn boxIn) {
    const uint32_t tests = (readU32(record + 4) >> 20) & 0xf;
    // Without a shape, a requested sphere or box test counts as failed, while a distance test
    // alone rejects nothing.
    if (!shape) return (tests & 3) != 0;
    if (tests & 4) {
        const JxVector3 d = vecSub(pos, eye);
        // shape[9] is compared with a squared distance, so a value of 10000 rejects beyond 100
        // units.
        if (vecDot(d, d) > shape[9]) return true;
    }
    // Passing either the sphere or the box test is enough to keep the effect, so the box is tried
    // only when the sphere is absent or unseen.
    if ((tests & 1) && sphereIn(shape[8] * r)) return false;
    if (tests & 2) {
        const JxVector3 lo{pos.x + shape[0] * r, pos.y + shape[1] * r, pos.z + shape[2] * r, 0.0f};
        const JxVector3 hi{pos.x + shape[4] * r, pos.y + shape[5] * r, pos.z + shape[6] * r, 0.0f};
        if (boxIn(lo, hi)) return false;
    }
    // Reached when no shape test succeeded. With test bits 3 this rejects; with only the distance
    // bit set, the effect was near enough and is kept.
    return (tests & 3) != 0;
}

}  // namespace

// A missing record or camera system counts as outside here, whereas isCulled treats a missing
// record as not culled.
bool uBaseEffect::isOutsideView(uint32_t n) {
    const uint8_t* record = getExtraRecord();
    sCamera* cameras = sCamera::getInstance();
    if (!record || !cameras) return true;
    uCamera* camera = cameras->getViewport(n).mpCamera;
    const JxVector3 eye = camera ? camera->getWorldPosition() : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
    const JxVector3 pos = mPos;
    return boundaryRejects(
        record, boundaryShape(mpEffectList, record), pos, boundaryRadius(), eye,
        [&](float radius) {
            const JxVector4 sphere{pos.x, pos.y, pos.z, radius};
            return cameras->isSphereInViewport(n, &sphere);
        },
        [&](const JxVector3& lo, const JxVector3& hi) {
            JxAABB box;
            box.min = lo;
            box.max = hi;
            return cameras->isBoxInViewport(n, &box);
        });
}

uint32_t uBaseEffect::updateBoundaryState() {
    // Visible is written first so that the early returns below leave the stored state in agreement
    // with the returned one.
    setStateNibble(28, kBoundaryVisible);
    const uint32_t type = getBoundaryType();
    if (!(mState & kStateBoundaryTests) || type == 0 || !getExtraRecord()) return kBoundaryVisible;
    sCamera* cameras = sCamera::getInstance();
    const uint32_t views = getDrawView();
    // One enabled viewport that sees the effect settles the matter. A view mask of 0x5 examines
    // viewports 0 and 2, skipping either one that has no camera.
    for (uint32_t n = 0; cameras && n < 8; ++n) {
        if (!cameras->getViewport(n).mpCamera || !(views & (1u << n))) continue;
        if (!isOutsideView(n)) return kBoundaryVisible;
    }
    // Not seen by any examined viewport, so the boundary type itself becomes the state; types
    // above 3 give 0.
    const uint32_t state = (type >= 1 && type <= 3) ? type : 0;
    setStateNibble(28, state);
    return state;
}

// Tests against the camera of the current draw rather than the viewports, and leaves the stored
// boundary state alone. Boundary type 2 is never culled here.
bool uBaseEffect::isCulled(cDraw* context) {
    const uint8_t* record = getExtraRecord();
    if (getBoundaryType() == 2 || !record || !(mState & kStateBoundaryTests) || !context)
        return false;
    const JxMatrix44* camera = context->getCameraMatrix();
    const JxVector3 eye = camera ? translationOf(*camera) : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
    const JxVector3 pos = mPos;
    return boundaryRejects(
        record, boundaryShape(mpEffectList, record), pos, boundaryRadius(), eye,
        [&](float radius) { return context->cullSphere(pos, radius) >= 0; },
        [&](const JxVector3& lo, const JxVector3& hi) { return context->cullBox(lo, hi) >= 0; });
}

void uBaseEffect::setTransparency(float alpha) {
    for (float& a : mViewAlpha) a = alpha;
}

// Checks what calcDrawFlags reads without checking: the 16-bit offset at byte 60 and the word it
// points to. An offset of 96 needs a block of at least 100 bytes; offset 0 means there is no such
// word.
bool uBaseEffect::drawFlagWordFits(const uint8_t* block, uint64_t bytes) {
    if (bytes < 62) return false;
    const uint16_t ofs = readU16(block + 60);
    return ofs == 0 || uint64_t{ofs} + 4 <= bytes;
}

uint32_t uBaseEffect::calcDrawFlags(const uint8_t* block) const {
    const uint32_t w = readU32(block + 4);
    uint32_t f = 0;
    if (w & 0xC00000) f |= 0x20000;
    if ((mControl & kNoFogMode) || (w & 0x1000)) f |= 0x1000;
    if (w & 0x4000000) f |= 0x10;
    if (w & 0x4) f |= 0x100;
    if (w & 0x20) f |= 0x2;
    if (w & 0x80) f |= 0x8;
    if (w & 0x2000) f |= 0x40000;
    if (w & 0x8000000) f |= 0x4000000;
    if (w & 0x80000000) f |= 0x4;
    // Either byte being nonzero is enough, since the sum is made in int and cannot wrap to zero.
    const bool variation = (block[22] + block[23]) != 0 && !(mControl & kVBInvalidMode);
    const uint32_t t = variation ? 0x200 : 0;
    // The order of this chain is a priority: the first matching case decides and the later bits of
    // the word are ignored.
    if (block[2] & 0x2) {
        f |= 0x20;
    } else if (w & 0x60000010) {
        // A word of 0x20000010 with variation on gives 0x1, 0x1000000 and 0x200 together, that is
        // 0x1000201.
        f |= 0x1;
        if (w & 0x20000000)
            f |= 0x1000000;
        else if (w & 0x40000000)
            f |= 0x2000000;
        f |= t;
    } else if (w & 0x4000) {
        f |= 0x200000 | t;
    } else if (w & 0x1000000) {
        f |= 0x1000000 | t;
    } else if (w & 0x2000000) {
        f |= 0x2000000 | t;
    } else if (w & 0x10000000) {
        f |= 0x200001;
    } else if (variation) {
        if (w & 0x400)
            f |= 0x800;
        else if (w & 0x800)
            f |= 0x400;
        else if (w & 0x8)
            f |= 0x100000;
        else
            f |= 0x200;
    }
    const uint16_t ofs = readU16(block + 60);
    // The pointed-to word sets exactly one of two bits, the first for the value 1 and the second
    // for anything else.
    if (ofs != 0) f |= readU32(block + ofs) == 1 ? 0x20000000 : 0x40000000;
    return f;
}

namespace {

// Packs three scattered flags into bits 0 to 2, so 0x1200 becomes 6.
uint32_t flipCode(uint32_t flipFlags) {
    return ((flipFlags & 0x100) ? 1u : 0u) | ((flipFlags & 0x200) ? 2u : 0u) |
           ((flipFlags & 0x1000) ? 4u : 0u);
}

// The counter advances before the lookup, so its starting value is not itself used, and adding or
// dropping a draw shifts the index of every later one.
uint32_t nextWord(uint32_t* counter) {
    return particleRandomWord(++*counter);
}

float nextFloat(uint32_t* counter) {
    return particleRandomFloat(++*counter);
}

// Fixed-point blend in signed arithmetic, because b may be less than a. From 16 to 80 at 0.5 it
// adds 64 * 128 >> 8 = 32 and gives 48.
uint32_t blendByte(uint32_t a, uint32_t b, float f) {
    const int32_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
    return static_cast<uint8_t>(ia + (((ib - ia) * static_cast<int32_t>(f * 256.0f)) >> 8));
}

}  // namespace

// Keeps bits 0 to 4 and 16 to 25 of key[0], so the caller must have set them beforehand. Priority
// fills bits 5 to 15 and the flips start at bit 26: priority 3 with flips 0x1200 adds 0x18000060.
void setDrawSortKey(uint32_t key[2], uint32_t priority, uint32_t flipFlags, uint32_t value) {
    key[1] = value;
    key[0] = (key[0] & 0x03FF001F) | ((priority & 0x7FF) << 5) | (flipCode(flipFlags) << 26);
}

// Sets the same three flip bits as setDrawSortKey but only adds them; flips already present in the
// input remain.
void addSortKeyFlipBits(uint32_t out[2], const uint32_t in[2], uint32_t flipFlags) {
    out[0] = in[0];
    out[1] = in[1];
    if (flipFlags & 0x200) out[0] |= 0x8000000;
    if (flipFlags & 0x100) out[0] |= 0x4000000;
    if (flipFlags & 0x1000) out[0] |= 0x10000000;
}

// w and h are half extents, so each anchor spans 2w by 2h around, beside or above the origin. An
// unknown anchor or plane collapses all four corners onto the matrix's origin.
void buildQuadCorners(JxVector3 out[4], uint32_t anchor, uint32_t plane, const int32_t pivot[2],
                      const uint8_t* textureSize, const float cornerScale[4],
                      const JxMatrix44& matrix, float w, float h, uint32_t flipFlags) {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    switch (anchor) {
        case 0: left = -w; right = w; top = h; bottom = -h; break;
        case 1: left = 0; right = 2 * w; top = 0; bottom = -2 * h; break;
        case 2: left = -2 * w; right = 0; top = 0; bottom = -2 * h; break;
        case 3: left = 0; right = 2 * w; top = 2 * h; bottom = 0; break;
        case 4: left = -2 * w; right = 0; top = 2 * h; bottom = 0; break;
        case 5: left = -w; right = w; top = 0; bottom = -2 * h; break;
        case 6: left = -w; right = w; top = 2 * h; bottom = 0; break;
        case 7: left = 0; right = 2 * w; top = h; bottom = -h; break;
        case 8: left = -2 * w; right = 0; top = h; bottom = -h; break;
        case 9: {
            // The pivot is scaled so that 1 means the middle and 2 the far edge. Pivot 16 on a 64
            // wide texture gives u = 0.5, hence left = -0.5w and right = 1.5w; flip 0x100 turns u
            // into 1.5 and swaps the two sides.
            float u = 1.0f, v = 1.0f;
            if (textureSize) {
                int16_t tw, th;
                std::memcpy(&tw, textureSize + 4, 2);
                std::memcpy(&th, textureSize + 6, 2);
                u = static_cast<float>(pivot[0]) / static_cast<float>(tw) * 2.0f;
                v = static_cast<float>(pivot[1]) / static_cast<float>(th) * 2.0f;
            }
            if (flipFlags & 0x100) u = 2.0f - u;
            if (flipFlags & 0x200) v = 2.0f - v;
            // The quarter turn exchanges the axes, and both new values must be computed from the
            // old pair before either is overwritten.
            if (flipFlags & 0x1000) {
                const float nu = v, nv = 2.0f - u;
                u = nu;
                v = nv;
            }
            left = -(u * w);
            right = (2.0f - u) * w;
            top = v * h;
            bottom = (v - 2.0f) * h;
            break;
        }
        default: break;
    }
    const float hx[4] = {left, right, left, right};
    const float vy[4] = {top, top, bottom, bottom};
    // Under the quarter turn each corner position moves to a neighbouring output slot: the top
    // left goes to slot 1, the top right to slot 3. cornerScale is still indexed by the position
    // before the turn.
    static constexpr uint32_t kTurnedSlot[4] = {1, 3, 0, 2};
    for (uint32_t k = 0; k < 4; ++k) {
        float hor = hx[k];
        const float ver = vy[k];
        if (plane == 1 || plane == 2 || plane == 5) hor = -hor;
        JxVector3 c{0.0f, 0.0f, 0.0f, 0.0f};
        switch (plane) {
            case 0: case 1: c = {0.0f, hor, ver, 0.0f}; break;
            case 2: case 3: c = {hor, 0.0f, ver, 0.0f}; break;
            case 4: case 5: case 6: c = {hor, ver, 0.0f, 0.0f}; break;
            default: break;
        }
        c = vecScale(c, cornerScale[k]);
        out[(flipFlags & 0x1000) ? kTurnedSlot[k] : k] = transformPoint3(matrix, c);
    }
}

// Each enabling flag draws one word and an odd word sets its flip; a flag that is off draws
// nothing. Flags 0x800 with an odd word return 0xA00. The test order fixes which draw serves which
// flip.
uint32_t pickRandomFlips(uint32_t flags, uint32_t* counter) {
    uint32_t out = flags;
    if ((flags & 0x10) && (nextWord(counter) & 1)) out |= 0x4;
    if ((flags & 0x800) && (nextWord(counter) & 1)) out |= 0x200;
    if ((flags & 0x400) && (nextWord(counter) & 1)) out |= 0x100;
    return out;
}

uint32_t pickColor(const uint32_t colors[2], uint32_t flags, uint32_t* counter) {
    if ((flags & 0xf) == 0) {
        // Without bit 0x20 the first colour is returned and the counter does not move; with it, an
        // even word picks the second.
        if ((flags & 0x20) && (nextWord(counter) & 1) == 0) return colors[1];
        return colors[0];
    }
    float f[4];
    if (flags & 0x10) {
        for (float& v : f) v = nextFloat(counter);
    } else {
        // A single draw shared by all four bytes keeps the result on the straight line between the
        // two colours, while flag 0x10 lets each byte vary separately.
        const float one = nextFloat(counter);
        for (float& v : f) v = one;
    }
    uint32_t out = 0;
    for (uint32_t b = 0; b < 4; ++b) {
        const uint32_t a = (colors[0] >> (8 * b)) & 0xff;
        const uint32_t c = (colors[1] >> (8 * b)) & 0xff;
        // The index runs backwards so that the first draw goes to the highest byte and the last to
        // the lowest.
        const float fb = (flags & 0x10) ? f[3 - b] : f[0];
        out |= blendByte(a, c, fb) << (8 * b);
    }
    return out;
}
