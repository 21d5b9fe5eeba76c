/*
 * Turns a camera's stored eye, target and up into view and projection matrices, and derives the
 * world eye and target back from the view. The free camera passes its points through joint
 * matrices on every query, so mCameraPos and mTargetPos keep the values from before the joint is
 * applied. Its move drops ending units and lets the pad edit eye, target and up; moveLate then
 * publishes the result, so running moveLate first would publish the state before steering. The
 * orthographic camera uses its stored points directly and inherits the late move.
 */
#include "engine/render/camera_unit.h"

#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/pad.h"
#include "engine/framework/vibration.h"
#include "engine/render/camera_system.h"

JX_DEFINE_ABSTRACT_CLASS(uCamera, cUnit, kJxDTIAbstract);

uCamera::uCamera() = default;

uCamera::~uCamera() {
    // The camera system can already be gone when a camera is destroyed, hence the null test.
    if (sCamera* system = sCamera::getInstance()) system->forgetCamera(this);
}

void uCamera::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("Camera", kJxPropGroup);
    // Each variable is registered by address, so a property reads and writes the live field of
    // this camera.
    list->addVariable(this, "mCameraPos", kJxPropVector3, &mCameraPos, 0);
    list->addVariable(this, "mTargetPos", kJxPropVector3, &mTargetPos, 0);
    list->addVariable(this, "mCameraUp", kJxPropVector3, &mCameraUp, 0);
    list->addVariable(this, "mNearPlane", kJxPropF32, &mNearPlane, 0);
    list->addVariable(this, "mFarPlane", kJxPropF32, &mFarPlane, 0);
    list->addVariable(this, "mFov", kJxPropF32, &mFov, 0);
    list->addVariable(this, "mAspect", kJxPropF32, &mAspect, 0);
    list->addMarker("", kJxPropGroupEnd);
}

// Inverts a look-at transform without a full matrix inverse. The translation row is -eye times the
// rotation, and the rotation's rows are orthonormal, so dotting with each row undoes it. With an
// identity rotation and translation (0, 0, -10) the eye is (0, 0, 10).
JxVector3 uCamera::eyeOf(const JxMatrix44& view) {
    const JxVector3 t = {view.m[3][0], view.m[3][1], view.m[3][2], 0.0f};
    JxVector3 eye = {0.0f, 0.0f, 0.0f, 0.0f};
    float* out[3] = {&eye.x, &eye.y, &eye.z};
    for (uint32_t j = 0; j < 3; ++j) {
        const JxVector3 row = {view.m[j][0], view.m[j][1], view.m[j][2], 0.0f};
        *out[j] = -vecDot(t, row);
    }
    return eye;
}

void uCamera::moveLate() {
    // The report comes first; the two world fields below are then computed from the view matrix as
    // it stands after that call.
    if (sCamera* system = sCamera::getInstance()) system->updateCamera(this);
    mWorldCameraPos = eyeOf(getViewMatrix());
    mWorldTargetPos = getTargetPosition();
}

void uCamera::shiftOrigin(const JxVector3& offset, uint32_t) {
    mCameraPos = vecAdd(mCameraPos, offset);
    mTargetPos = vecAdd(mTargetPos, offset);
}

JxVector3 uCamera::getTargetPosition() {
    const JxMatrix44 view = getViewMatrix();
    // The camera's z axis is column 2 of the view matrix and points from the target back to the
    // eye, which is why it is subtracted below. For an eye at (0, 0, -700) aimed at the origin, z
    // is (0, 0, -1) and the distance 700, giving (0, 0, 0).
    const JxVector3 z = {view.m[0][2], view.m[1][2], view.m[2][2], 0.0f};
    const float distance = vecLength(vecSub(mTargetPos, mCameraPos));
    return vecSub(eyeOf(view), vecScale(z, distance));
}

JxVector3 uCamera::jointPoint(cUnit* unit, int32_t joint, const JxVector3& point) {
    sVibrationLink* link = sVibration::getLink();
    if (!unit || !link) return point;
    const uint32_t state = unit->getState();
    // Joint matrices are used only while the unit is born or active; in any other state the point
    // comes back untransformed.
    if (state != cUnit::kStateBorn && state != cUnit::kStateActive) return point;
    JxMatrix44 m;
    if (!link->getJointMatrix(unit, joint, &m)) return point;
    return transformPoint(m, point);
}

// ---------------------------------------------------------------------------------------------
// uFreeCamera

JX_DEFINE_CLASS(uFreeCamera, uCamera, 0);

namespace {

bool isAlive(const cUnit* unit) {
    const uint32_t state = unit->getState();
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}

// Checked downcast for the property setters: null, or an object that is not a cUnit, becomes null
// instead of a wrongly typed pointer.
cUnit* unitOf(JxObject* value) {
    return value && value->getDTI()->isKindOf(&cUnit::DTI) ? static_cast<cUnit*>(value) : nullptr;
}

// Rotation by `angle` radians about the unit axis, from the quaternion of half the angle.
JxMatrix44 rotationAbout(const JxVector3& axis, float angle) {
    const float s = std::sin(angle * 0.5f), w = std::cos(angle * 0.5f);
    const float x = axis.x * s, y = axis.y * s, z = axis.z * s;
    JxMatrix44 m = JxMatrix44::identity();
    // Laid out for row vectors. A quarter turn about y has s = w = 0.7071, so m[0][2] is -1 and
    // (1, 0, 0) goes to (0, 0, -1). A zero axis makes x, y and z zero and leaves the identity.
    m.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m.m[0][1] = 2.0f * (x * y + z * w);
    m.m[0][2] = 2.0f * (x * z - y * w);
    m.m[1][0] = 2.0f * (x * y - z * w);
    m.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m.m[1][2] = 2.0f * (y * z + x * w);
    m.m[2][0] = 2.0f * (x * z + y * w);
    m.m[2][1] = 2.0f * (y * z - x * w);
    m.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return m;
}

// Row vector times the upper 3x3 part; the translation row is ignored, so this suits directions
// and offsets, not positions.
JxVector3 rotate(const JxVector3& v, const JxMatrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// A vector too short to divide by its length is returned as it is, which rotationAbout then turns
// into practically no rotation.
JxVector3 normalisedOrSame(const JxVector3& v) {
    const float length = vecLength(v);
    return length >= 1.1920929e-7f ? vecScale(v, 1.0f / length) : v;
}

}  // namespace

void uFreeCamera::registerProperties(JxPropertyList* list) {
    uCamera::registerProperties(list);
    list->addMarker("Coord", kJxPropGroup);
    // The unit pointers go through accessors so that every write passes unitOf; assigning an
    // object of another class clears the reference.
    list->addAccessor(
        this, "mpParent", kJxPropClassRef,
        +[](void* o) -> JxObject* { return static_cast<uFreeCamera*>(o)->mpParent; },
        +[](void* o, JxObject* v) { static_cast<uFreeCamera*>(o)->mpParent = unitOf(v); },
        kJxPropAttrRefOnly);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    list->addAccessor(
        this, "mpTarget", kJxPropClassRef,
        +[](void* o) -> JxObject* { return static_cast<uFreeCamera*>(o)->mpTarget; },
        +[](void* o, JxObject* v) { static_cast<uFreeCamera*>(o)->mpTarget = unitOf(v); },
        kJxPropAttrRefOnly);
    list->addVariable(this, "mTargetNo", kJxPropS32, &mTargetNo, 0);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("Control", kJxPropGroup);
    list->addVariable(this, "mControlPad", kJxPropS32, &mControlPad, 0);
    list->addVariable(this, "mControlSpeed", kJxPropVector3, &mControlSpeed, 0);
    list->addVariable(this, "mPadControl", kJxPropBool, &mPadControl, 0);
}

void uFreeCamera::shiftOrigin(const JxVector3& offset, uint32_t) {
    // With a parent, the eye is stored relative to the joint, and adding the offset would displace
    // it from that joint.
    if (!mpParent) mCameraPos = vecAdd(mCameraPos, offset);
    if (!mpTarget) mTargetPos = vecAdd(mTargetPos, offset);
}

JxVector3 uFreeCamera::getTargetPosition() {
    JxVector3 target = mTargetPos;
    if (mpTarget)
        target = jointPoint(mpTarget, mTargetNo, target);
    else if (mpParent)
        target = jointPoint(mpParent, mParentNo, target);
    target.w = 0.0f;
    return target;
}

JxMatrix44 uFreeCamera::getViewMatrix() {
    JxVector3 eye = mCameraPos, target = mTargetPos;
    if (mpParent) {
        eye = jointPoint(mpParent, mParentNo, eye);
        // The target falls back to the parent's joint only without a target unit, so it is never
        // carried by both.
        if (!mpTarget) target = jointPoint(mpParent, mParentNo, target);
    }
    if (mpTarget) target = jointPoint(mpTarget, mTargetNo, target);
    JxMatrix44 m;
    setLookAtRH(m, eye, target, mCameraUp);
    return m;
}

JxMatrix44 uFreeCamera::getProjectionMatrix() {
    JxMatrix44 m;
    // The factor converts mFov from degrees to radians: 40 becomes about 0.698.
    setPerspectiveFovRH(m, mNearPlane, mFarPlane, mFov * 0.017453292f, mAspect);
    return m;
}

void uFreeCamera::move() {
    // This runs before steer, which reads the view matrix and through it the joints of both units.
    if (mpParent && !isAlive(mpParent)) mpParent = nullptr;
    if (mpTarget && !isAlive(mpTarget)) mpTarget = nullptr;
    if (mControlPad >= 0 && mPadControl) steer();
}

void uFreeCamera::steer() {
    sPad* pads = sPad::getInstance();
    if (!pads || uint32_t(mControlPad) >= sPad::kPadCount) return;
    const sPad::Pad& pad = pads->mPad[mControlPad];
    const uint32_t on = pad.mOn;
    // Integer division truncates toward zero, which gives both the dead zone and the steps: 8190
    // yields 0, 16382 yields 2 and 32767 yields 4.
    const int32_t lx = pad.mLx / kStickStep, ly = pad.mLy / kStickStep;
    const int32_t rx = pad.mRx / kStickStep, ry = pad.mRy / kStickStep;
    const JxMatrix44 view = getViewMatrix();

    // One mode is chosen per call: depth, zoom or sideways and vertical movement. The depth
    // buttons win over LB, and the values of the other modes stay zero.
    int32_t dx = 0, dy = 0, dz = 0, zoom = 0;
    if ((on & (sPad::A | sPad::RB)) || (pads->mPad[0].mOn & sPad::UP))
        dz = pad.mLy / -kStickStep;
    else if (on & sPad::LB)
        zoom = ly;
    else
        dx = lx, dy = ly;
    JxVector3 m = {mControlSpeed.x * float(dx) * 2.0f, mControlSpeed.y * float(dy) * 2.0f,
                   mControlSpeed.z * float(dz) * 10.0f, 0.0f};
    // The two triggers multiply independently, so holding both gives a factor of 16.
    if (on & sPad::RT) m = vecScale(m, 4.0f);
    if (on & sPad::LT) m = vecScale(m, 4.0f);
    // View space to world space by the camera matrix's rotation (identity for a singular view).
    const JxMatrix44 camera = inverse(view);
    const JxVector3 world = vecScale(rotate(m, camera), mDeltaTime);
    // Eye and target move by the same vector, which keeps the viewing direction and the distance
    // that the zoom below starts from.
    mCameraPos = vecAdd(mCameraPos, world);
    mTargetPos = vecAdd(mTargetPos, world);

    if (zoom != 0) {
        const JxVector3 d = vecSub(mTargetPos, mCameraPos);
        const float n = vecLength(d);
        float o = float(zoom) * 10.0f * mControlSpeed.z;
        // Limits the step so the eye ends no nearer than two near planes. With a near plane of 16,
        // a distance of 60 and a step of 40, the remaining 20 is below 32, so the step becomes 28.
        if (2.0f * mNearPlane > n - o) o = n - 2.0f * mNearPlane;
        const JxVector3 direction = n >= 1.1920929e-7f ? vecScale(d, 1.0f / n) : d;
        mCameraPos = vecAdd(mCameraPos, vecScale(direction, o));
    }

    // Turning about the eye: pitch about the camera's side axis, yaw about world y.
    const float step = 0.017453292f * 0.33333334f * mDeltaTime;
    // Measured again because the zoom may have moved the eye.
    const JxVector3 d = vecSub(mTargetPos, mCameraPos);
    const JxMatrix44 pitch =
        rotationAbout(normalisedOrSame(vecCross(d, mCameraUp)), float(ry) * step);
    // The sign is flipped so that pushing the stick right turns the view right; a positive angle
    // about y turns a view along -z towards -x.
    const JxMatrix44 yaw = rotationAbout({0.0f, 1.0f, 0.0f, 0.0f}, float(-rx) * step);
    const JxMatrix44 turn = multiply(pitch, yaw);
    // Only the offset from the eye is rotated, so the eye stays put and the distance is kept.
    mTargetPos = vecAdd(mCameraPos, rotate(d, turn));
    // Up gets the same rotation as the offset, so the angle between them is unchanged and pitching
    // cannot bring the view onto the up vector.
    mCameraUp = rotate(mCameraUp, turn);
}

// ---------------------------------------------------------------------------------------------
// uOrthoCamera

JX_DEFINE_CLASS(uOrthoCamera, uCamera, 0);

// The base initialisers have run by now, so the world eye still holds the base default until the
// first late move.
uOrthoCamera::uOrthoCamera() {
    mCameraPos = {0.0f, 0.0f, -700.0f, 0.0f};
    mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
}

void uOrthoCamera::registerProperties(JxPropertyList* list) {
    // Goes straight to cUnit rather than uCamera: the shared fields are listed here under this
    // camera's own group, and mFov, which the projection does not use, is left out.
    cUnit::registerProperties(list);
    list->addMarker("Orthographic Camera", kJxPropGroup);
    list->addVariable(this, "mCameraPos", kJxPropVector3, &mCameraPos, 0);
    list->addVariable(this, "mTargetPos", kJxPropVector3, &mTargetPos, 0);
    list->addVariable(this, "mCameraUp", kJxPropVector3, &mCameraUp, 0);
    list->addVariable(this, "mNearPlane", kJxPropF32, &mNearPlane, 0);
    list->addVariable(this, "mFarPlane", kJxPropF32, &mFarPlane, 0);
    list->addVariable(this, "mScale", kJxPropF32, &mScale, 0);
    list->addVariable(this, "mViewHeight", kJxPropF32, &mViewHeight, 0);
    list->addVariable(this, "mAspect", kJxPropF32, &mAspect, 0);
    list->addMarker("", kJxPropGroupEnd);
}

JxMatrix44 uOrthoCamera::getViewMatrix() {
    JxMatrix44 m;
    setLookAtRH(m, mCameraPos, mTargetPos, mCameraUp);
    return m;
}

JxMatrix44 uOrthoCamera::getProjectionMatrix() {
    JxMatrix44 m;
    // A larger mScale shows a smaller area, so things look bigger. Aspect 2, height 500 and scale
    // 2 give a view 500 wide and 250 high.
    setOrthoRH(m, mAspect * mViewHeight / mScale, mViewHeight / mScale, mNearPlane, mFarPlane);
    return m;
}
