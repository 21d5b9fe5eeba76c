/*
 * Plays camera cuts from a motion list and turns the result into view and projection matrices. On
 * each move the current cut's tracks are sampled into eye, target, up and field of view, and the
 * frame then advances, possibly on to the next cut. The tracks are read through cursors that are
 * set up again whenever the cut or the list changes. The matrix getters add the offsets, parent
 * joint, zoom and roll on the fly and never write them back, so they can be called repeatedly
 * between moves.
 */
#include "engine/model/motion_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource.h"
#include "engine/model/coord_unit.h"
#include "engine/model/motion_list.h"

JX_DEFINE_CLASS(uMotionCamera, uCamera, 0);

namespace {

constexpr float kDegrees = 0.017453292f;
// Keeps the angle inside the open range from 0 to 180 degrees, as the projection has no finite,
// non-zero scale at either end.
constexpr float kFovMin = 0.01f, kFovMax = 179.99f;

uMotionCamera& cameraOf(void* o) {
    return *static_cast<uMotionCamera*>(o);
}

// Reads the unit straight away, so callers test the pointer for null first.
bool isAlive(const cUnit* unit) {
    const uint32_t state = unit->getState();
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}

cUnit* unitOf(JxObject* value) {
    return value && value->getDTI()->isKindOf(&cUnit::DTI) ? static_cast<cUnit*>(value) : nullptr;
}

JxVector3 point3(const JxVector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// Direction `v` through the upper 3 x 3 of a row-vector matrix.
JxVector3 rotateBy(const JxVector3& v, const JxMatrix44& m) {
    // Row 3 is left out, so a direction turns with the matrix but is not shifted by its position.
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

JxVector3 rowOf(const JxMatrix44& m, uint32_t r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// p + a.x X + a.y Y + a.z Z for the camera axes X, Y, Z (rows 0-2 of the camera matrix).
JxVector3 alongAxes(const JxVector3& p, const JxVector3& a, const JxMatrix44& camera) {
    JxVector3 out = vecAdd(p, vecScale(rowOf(camera, 0), a.x));
    out = vecAdd(out, vecScale(rowOf(camera, 1), a.y));
    out = vecAdd(out, vecScale(rowOf(camera, 2), a.z));
    out.w = 0.0f;
    return out;
}

// Turn about the local z axis by `angle` radians, from the quaternion of half the angle.
JxMatrix44 rollAboutZ(float angle) {
    const float z = std::sin(angle * 0.5f), w = std::cos(angle * 0.5f);
    JxMatrix44 m = JxMatrix44::identity();
    // With z and w as sine and cosine of the half angle, these terms equal the cosine and sine of
    // the whole angle. At 90 degrees both are about 0.707, so the first row becomes (0,1,0).
    m.m[0][0] = 1.0f - 2.0f * z * z;
    m.m[0][1] = 2.0f * z * w;
    m.m[1][0] = -2.0f * z * w;
    m.m[1][1] = 1.0f - 2.0f * z * z;
    return m;
}

}  // namespace

uMotionCamera::uMotionCamera() = default;

uMotionCamera::~uMotionCamera() {
    // Gives back the reference that setCameraList took.
    if (mpCameraList) mpCameraList->release();
    mpCameraList = nullptr;
}

void uMotionCamera::setCameraList(cResource* list) {
    rMotionList* next = list && list->getDTI()->isKindOf(&rMotionList::DTI)
                            ? static_cast<rMotionList*>(list)
                            : nullptr;
    // The new reference first: the same list set again must not go on the way.
    if (next && !next->addRef()) next = nullptr;
    if (mpCameraList) mpCameraList->release();
    mpCameraList = next;
    // The cursors still refer to the old list; -1 matches no cut, so the next play sets them up
    // again.
    mCachedMotion = -1;
}

void uMotionCamera::registerProperties(JxPropertyList* list) {
    uCamera::registerProperties(list);
    list->addVariable(this, "mFovType", kJxPropU32, &mFovType, 0);
    list->addMarker("Coord", kJxPropGroup);
    list->addAccessor(
        this, "mpParent", kJxPropClassRef,
        +[](void* o) -> JxObject* { return cameraOf(o).mpParent; },
        +[](void* o, JxObject* v) { cameraOf(o).mpParent = unitOf(v); }, kJxPropAttrRefOnly);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    list->addMarker("Offset", kJxPropGroup);
    list->addVariable(this, "mOffsetPos", kJxPropVector3, &mOffsetPos, 0);
    list->addVariable(this, "mTrackPos", kJxPropVector3, &mTrackPos, 0);
    list->addVariable(this, "mTrackTarget", kJxPropVector3, &mTrackTarget, 0);
    list->addVariable(this, "mTrackLink", kJxPropBool, &mTrackLink, 0);
    list->addVariable(this, "mZoom", kJxPropF32, &mZoom, 0);
    list->addVariable(this, "mRoll", kJxPropF32, &mRoll, 0);
    list->addMarker("Resource", kJxPropGroup);
    JxProperty resource;
    resource.initCustomAccessor(
        this, "mpCameraList", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return cameraOf(o).mpCameraList; }),
        jxPropertyFn(+[](void* o, cResource* r) { cameraOf(o).setCameraList(r); }), 0, nullptr,
        nullptr);
    list->addProperty(resource);
    list->addMarker("Motion", kJxPropGroup);
    list->addVariable(this, "mCut", kJxPropU32, &mCut, 0);
    list->addVariable(this, "mFrame", kJxPropF32, &mFrame, 0);
    list->addVariable(this, "mSpeed", kJxPropF32, &mSpeed, 0);
    list->addVariable(this, "mRepeat", kJxPropBool, &mRepeat, 0);
    list->addVariable(this, "mCutRepeat", kJxPropBool, &mCutRepeat, 0);
    list->addVariable(this, "mShowPath", kJxPropBool, &mShowPath, 0);
    list->addVariable(this, "mShowLineOfSight", kJxPropBool, &mShowLineOfSight, 0);
}

JxVector3 uMotionCamera::upOf(const JxVector4& q) {
    // The y axis turned by a unit quaternion. Identity gives (0,1,0); a quarter turn about z (z =
    // w = 0.707) gives (-1,0,0).
    return {2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
            2.0f * (q.y * q.z + q.w * q.x), 0.0f};
}

void uMotionCamera::move() {
    // Drops a dead parent before anything else, after which the camera's positions are no longer
    // taken as relative to it.
    if (mpParent && !isAlive(mpParent)) mpParent = nullptr;
    if (mpCameraList && getDraw2Flag()) play();
    // Equal offsets for eye and target slide the camera sideways without turning it.
    if (mTrackLink) mTrackTarget = mTrackPos;
}

void uMotionCamera::startCursors(const rMotionList& list, uint32_t motion) {
    // The result is used without a check, so the motion number must be valid; play looks it up
    // before calling this.
    const rMotionList::MotionData& m = *list.getMotion(motion);
    const MotionTrack* tracks = m.mTrackNum ? list.getTracks(m) : nullptr;
    MotionTrackCursor* vectors[3] = {&mEyeCursor, &mTargetCursor, &mRotationCursor};
    for (uint32_t i = 0; i < 3; ++i) {
        *vectors[i] = MotionTrackCursor();
        // A missing track, or a scalar record where a vector track belongs, leaves its field.
        if (i < m.mTrackNum && !motionTrackIsScalar(tracks[i].mKeyType))
            list.initCursor(vectors[i], &tracks[i]);
    }
    mFovCursor = ScalarTrackCursor();
    // The fourth track counts as field of view only if it holds scalars; otherwise mFov keeps its
    // value.
    mHasFov = m.mTrackNum > 3 && motionTrackIsScalar(tracks[3].mKeyType);
    if (mHasFov) {
        // Kept in a member because the cursor is given its address and is used long after this
        // call.
        mFovTrack = scalarTrackOf(tracks[3]);
        initScalarTrackCursor(&mFovCursor, &mFovTrack, list.getBlock());
    }
    mCachedMotion = int32_t(motion);
}

void uMotionCamera::play() {
    const rMotionList& list = *mpCameraList;
    const rMotionList::MotionData* motion = list.getMotion(mCut);
    if (!motion || motion->mFrameNum == 1) return;
    if (mFrame < 0.0f) mFrame = 0.0f;
    // Widened before subtracting, so a motion of no frames gives -1 rather than an unsigned wrap
    // to a huge number.
    const float last = float(int64_t(motion->mFrameNum) - 1);
    if (!mRepeat && mFrame > last) mFrame = last;
    if (int32_t(mCut) != mCachedMotion) startCursors(list, mCut);

    // Never before frame 0, even for a motion of no frames.
    const float t = std::max(std::min(mFrame, last), 0.0f);
    // Each value changes only if its track exists, so a cut without one keeps what the previous
    // cut or a property set.
    if (mEyeCursor.mpTrack) mCameraPos = point3(sampleMotionTrack(&mEyeCursor, t));
    if (mTargetCursor.mpTrack) mTargetPos = point3(sampleMotionTrack(&mTargetCursor, t));
    if (mRotationCursor.mpTrack) mCameraUp = upOf(sampleMotionTrack(&mRotationCursor, t));
    if (mHasFov) mFov = sampleScalarTrack(&mFovCursor, t);
    mFovType = motion->mFovType;

    // The frame advances after sampling, so frame 0 of a cut is shown before time moves on.
    mFrame += mSpeed * mDeltaTime;
    if (mFrame >= last) {
        if (mRepeat) {
            // The overshoot is dropped: with last at 29, frame 28.5 plus a step of 1 restarts at
            // 0, not 0.5. The next cut follows, or cut 0 after the final one, unless mCutRepeat
            // holds the current cut. Its cursors are set up on the next play.
            mFrame = 0.0f;
            if (!mCutRepeat) mCut = mCut + 1 < list.getMotionNum() ? mCut + 1 : 0;
        } else {
            mFrame = last;
        }
    }
}

void uMotionCamera::shiftOrigin(const JxVector3& offset, uint32_t) {
    // With a parent the positions are in the parent joint's space, so moving the world origin must
    // not change them.
    if (mpParent) return;
    mCameraPos = vecAdd(mCameraPos, offset);
    mTargetPos = vecAdd(mTargetPos, offset);
}

const JxMatrix44* uMotionCamera::parentMatrix() const {
    // Checked again here because the parent may have died since the last move. Null means that the
    // camera's positions are used as they stand.
    if (!mpParent || !isAlive(mpParent) || !mpParent->getDTI()->isKindOf(&uCoord::DTI))
        return nullptr;
    return &static_cast<uCoord*>(mpParent)->getJointMatrix(mParentNo);
}

JxMatrix44 uMotionCamera::getViewMatrix() {
    // mOffsetPos is added before the parent transform, so it follows the parent joint's axes.
    JxVector3 eye = vecAdd(mCameraPos, mOffsetPos), target = vecAdd(mTargetPos, mOffsetPos),
              up = mCameraUp;
    eye.w = target.w = up.w = 0.0f;
    if (const JxMatrix44* joint = parentMatrix()) {
        eye = transformPoint(*joint, eye);
        target = transformPoint(*joint, target);
        up = rotateBy(up, *joint);
        eye.w = target.w = 0.0f;
    }
    JxMatrix44 view;
    // This first view serves only to find the camera's axes, which the track offsets need; the
    // second look-at then uses the shifted points.
    setLookAtRH(view, eye, target, up);
    // Track offsets along the camera's own axes (the rows of the camera matrix).
    const JxMatrix44 axes = inverse(view);
    eye = alongAxes(eye, mTrackPos, axes);
    target = alongAxes(target, mTrackTarget, axes);
    setLookAtRH(view, eye, target, up);
    // Roll about the camera's own z axis: the turn applied in camera space, then back to a view.
    const JxMatrix44 camera = multiply(rollAboutZ(mRoll * kDegrees), inverse(view));
    return inverse(camera);
}

JxMatrix44 uMotionCamera::getProjectionMatrix() {
    const float fov = std::clamp(mZoom + mFov, kFovMin, kFovMax);
    JxMatrix44 m;
    setPerspectiveFovRH(m, mNearPlane, mFarPlane, fov * kDegrees, mAspect);
    if (mFovType != 0) {
        // In the usual form m[1][1] is the cotangent of half the angle and m[0][0] is that divided
        // by the aspect. Scaling both makes the angle span the width instead of the height: at 90
        // degrees and aspect 2, 0.5 and 1 become 1 and 2.
        m.m[0][0] *= mAspect;
        m.m[1][1] *= mAspect;
    }
    return m;
}
