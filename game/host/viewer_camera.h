// The viewer's camera control: an eye that orbits a target at a distance, moved by turns round
// the target (yaw about the world's up axis, pitch towards it, kept short of straight up and
// down), pans across the view (eye and target together) and dollies (towards or away from the
// target, never through it nor past a far limit), and put back where it started. It steers a
// uFreeCamera by writing its eye and target.
//
// Game thread.
#pragma once

#include "engine/core/vector_types.h"

class uFreeCamera;

class ViewerCameraControl {
public:
    static constexpr float kMinDistance = 20.0f;
    static constexpr float kMaxDistance = 20000.0f;
    static constexpr float kMaxPitch = 85.0f;  // degrees either way

    // Starts at `eye` looking at `target` (an eye on the target looks along +z).
    void start(const JxVector3& eye, const JxVector3& target);
    void reset() { start(mStartEye, mStartTarget); }

    void orbit(float yawDegrees, float pitchDegrees);
    void pan(float right, float up);
    // Moves the eye the fraction `fraction` of the distance towards the target (negative: away).
    void dolly(float fraction);

    // The eye; the very one it started at until it is moved.
    JxVector3 getEye() const;
    const JxVector3& getTarget() const { return mTarget; }
    float getDistance() const { return mDistance; }
    float getYaw() const { return mYaw; }
    float getPitch() const { return mPitch; }

    // The camera's eye and target := the control's.
    void apply(uFreeCamera& camera) const;

private:
    JxVector3 mStartEye = {0.0f, 0.0f, -1.0f, 0.0f};
    JxVector3 mStartTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    float mYaw = 0.0f;    // degrees; 0: the eye on the target's -z side
    float mPitch = 0.0f;  // degrees; positive: the eye above the target
    float mDistance = 1.0f;
    // Not moved since the start or a reset: the eye is exactly the one it started at.
    bool mAtStart = true;
};
