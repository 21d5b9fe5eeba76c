/*
 * Keeps an orbiting eye as a target, two angles and a distance, and works out the eye's position
 * from them on demand. Turns change the angles, pans the target and dollies the distance, so the
 * eye follows without being stored. Until the first move, the exact starting eye is returned
 * instead.
 */
#include "game/host/viewer_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/render/camera_unit.h"

namespace {

constexpr float kRadians = 3.14159265358979f / 180.0f;

}  // namespace

void ViewerCameraControl::start(const JxVector3& eye, const JxVector3& target) {
    mStartEye = eye;
    mStartTarget = target;
    mTarget = target;
    const float dx = eye.x - target.x, dy = eye.y - target.y, dz = eye.z - target.z;
    // Limits later moves only: an eye started 5 units away is reported there, then at 20 once
    // moved.
    mDistance = std::clamp(std::sqrt(dx * dx + dy * dy + dz * dz), kMinDistance, kMaxDistance);
    const float flat = std::sqrt(dx * dx + dz * dz);
    // Straight above or below the target, atan2(0, -0.0) would give half a turn, so yaw is set to
    // 0.
    mYaw = flat > 0.0f ? std::atan2(dx, -dz) / kRadians : 0.0f;
    mPitch = std::clamp(std::atan2(dy, flat) / kRadians, -kMaxPitch, kMaxPitch);
    mAtStart = true;
}

void ViewerCameraControl::orbit(float yawDegrees, float pitchDegrees) {
    mAtStart = false;
    // Wraps into -180 to 180: 170 plus 20 becomes -170, so repeated turns don't grow the angle.
    mYaw = std::remainder(mYaw + yawDegrees, 360.0f);
    mPitch = std::clamp(mPitch + pitchDegrees, -kMaxPitch, kMaxPitch);
}

void ViewerCameraControl::pan(float right, float up) {
    mAtStart = false;
    // The view's right and up axes (a right-handed view: looking along +z, right is -x): right
    // is horizontal, up is right x the line of sight.
    const float yaw = mYaw * kRadians, pitch = mPitch * kRadians;
    const JxVector3 sight = {-std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0.0f};
    const JxVector3 rightAxis = {-std::cos(yaw), 0.0f, -std::sin(yaw), 0.0f};
    const JxVector3 upAxis = {rightAxis.y * sight.z - rightAxis.z * sight.y, rightAxis.z * sight.x - rightAxis.x * sight.z,
                              rightAxis.x * sight.y - rightAxis.y * sight.x, 0.0f};
    // Only the target is moved; getEye adds an unchanged offset to it, so the eye shifts equally.
    mTarget.x += rightAxis.x * right + upAxis.x * up;
    mTarget.y += rightAxis.y * right + upAxis.y * up;
    mTarget.z += rightAxis.z * right + upAxis.z * up;
}

void ViewerCameraControl::dolly(float fraction) {
    mAtStart = false;
    mDistance = std::clamp(mDistance * (1.0f - fraction), kMinDistance, kMaxDistance);
}

JxVector3 ViewerCameraControl::getEye() const {
    if (mAtStart) return mStartEye;
    const float yaw = mYaw * kRadians, pitch = mPitch * kRadians;
    return {mTarget.x + mDistance * std::sin(yaw) * std::cos(pitch), mTarget.y + mDistance * std::sin(pitch),
            mTarget.z - mDistance * std::cos(yaw) * std::cos(pitch), 0.0f};
}

void ViewerCameraControl::apply(uFreeCamera& camera) const {
    camera.mCameraPos = getEye();
    camera.mTargetPos = mTarget;
}
