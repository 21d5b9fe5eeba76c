#include "engine/render/camera_unit.h"

#include "engine/core/jx_math.h"
#include "engine/core/property_list.h"
#include "engine/render/camera_system.h"

JX_DEFINE_ABSTRACT_CLASS(uCamera, cUnit, kJxDTIAbstract);

uCamera::uCamera() = default;

uCamera::~uCamera() {
    if (sCamera* system = sCamera::getInstance()) system->forgetCamera(this);
}

void uCamera::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("Camera", kJxPropGroup);
    list->addVariable(this, "mCameraPos", kJxPropVector3, &mCameraPos, 0);
    list->addVariable(this, "mTargetPos", kJxPropVector3, &mTargetPos, 0);
    list->addVariable(this, "mCameraUp", kJxPropVector3, &mCameraUp, 0);
    list->addVariable(this, "mNearPlane", kJxPropF32, &mNearPlane, 0);
    list->addVariable(this, "mFarPlane", kJxPropF32, &mFarPlane, 0);
    list->addVariable(this, "mFov", kJxPropF32, &mFov, 0);
    list->addVariable(this, "mAspect", kJxPropF32, &mAspect, 0);
    list->addMarker("", kJxPropGroupEnd);
}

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
    const JxVector3 z = {view.m[0][2], view.m[1][2], view.m[2][2], 0.0f};
    const float distance = vecLength(vecSub(mTargetPos, mCameraPos));
    return vecSub(eyeOf(view), vecScale(z, distance));
}
