// uCamera: base of the camera units, the units that describe one camera (eye, target, up, near
// and far planes, field of view, aspect) and that the camera system binds to its viewports.
//
// Each frame the camera system writes a bound camera's aspect and reads its view and projection
// matrices (the two pure operations, supplied by each kind of camera). In its late move a camera
// reports to the camera system, which rebuilds the culling frustum of every viewport bound to
// it, and then refreshes its world eye and world target from its own view matrix.
//
// A camera that is deleted while still bound unbinds itself, so no viewport keeps a pointer to
// a freed unit.
//
// uFreeCamera: a look-at camera whose eye can hang on a joint of a parent unit and whose target
// on a joint of a target unit, steered with a game pad when asked. uOrthoCamera: an
// orthographic look-at camera. Joint matrices come from the vibration system's scene link
// (sVibrationLink::getJointMatrix); a joint it does not know leaves the point as it is.
//
// Threads: the late move may run on a job thread (the camera system's intake takes its lock);
// everything else touches only the unit itself.
#pragma once

#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class uCamera : public cUnit {
    JX_DECLARE_CLASS(uCamera)
public:
    uCamera();
    // Unbinds the camera from every viewport still holding it.
    ~uCamera() override;

    void registerProperties(JxPropertyList* list) override;
    // Reports to the camera system, then stores the eye of the view matrix as the world eye and
    // getTargetPosition as the world target.
    void moveLate() override;
    // Adds the offset to the eye and the target.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;

    // The point in front of the eye at the eye-target distance: eye - Z x |mTargetPos -
    // mCameraPos|, with the eye and the camera's z axis Z taken from the view matrix.
    virtual JxVector3 getTargetPosition();
    // View matrix (row vectors, translation in row 3) and projection matrix.
    virtual JxMatrix44 getViewMatrix() = 0;
    virtual JxMatrix44 getProjectionMatrix() = 0;

    // Eye of a view matrix: (-T.V0, -T.V1, -T.V2), T its translation row and Vj its rows.
    static JxVector3 eyeOf(const JxMatrix44& view);

    const JxVector3& getWorldPosition() const { return mWorldCameraPos; }
    const JxVector3& getWorldTarget() const { return mWorldTargetPos; }

    float mFarPlane = 4000000.0f;
    float mNearPlane = 16.0f;
    // Width / height; the camera system overwrites it every frame while the camera is bound.
    float mAspect = 1.0f;
    // Vertical field of view in degrees.
    float mFov = 40.0f;
    JxVector3 mCameraPos = {0.0f, 200.0f, -700.0f, 0.0f};
    JxVector3 mCameraUp = {0.0f, 1.0f, 0.0f, 0.0f};
    JxVector3 mTargetPos = {0.0f, 200.0f, 0.0f, 0.0f};

protected:
    // `point` moved by the world matrix of the unit's joint; unchanged when no link knows it.
    static JxVector3 jointPoint(cUnit* unit, int32_t joint, const JxVector3& point);

    JxVector3 mWorldCameraPos = mCameraPos;
    JxVector3 mWorldTargetPos = mTargetPos;
};

class uFreeCamera : public uCamera {
    JX_DECLARE_CLASS(uFreeCamera)
public:
    // Stick steps: a full deflection of 32767 gives 4.
    static constexpr int32_t kStickStep = 8191;

    void registerProperties(JxPropertyList* list) override;
    // Drops a parent or target that is ending, then steers with the pad when asked.
    void move() override;
    // Moves the eye unless it hangs on a parent, the target unless it hangs on a target unit.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    // mTargetPos through the target unit's joint, else the parent's, else as it is.
    JxVector3 getTargetPosition() override;
    JxMatrix44 getViewMatrix() override;
    JxMatrix44 getProjectionMatrix() override;

    cUnit* mpParent = nullptr;
    int32_t mParentNo = -1;
    cUnit* mpTarget = nullptr;
    int32_t mTargetNo = -1;
    int32_t mControlPad = -1;
    JxVector3 mControlSpeed = {1.0f, 1.0f, 1.0f, 0.0f};
    bool mPadControl = false;

private:
    void steer();
};

class uOrthoCamera : public uCamera {
    JX_DECLARE_CLASS(uOrthoCamera)
public:
    // Eye (0, 0, -700) looking at the origin.
    uOrthoCamera();
    void registerProperties(JxPropertyList* list) override;
    JxMatrix44 getViewMatrix() override;
    // Width mAspect x mViewHeight / mScale, height mViewHeight / mScale.
    JxMatrix44 getProjectionMatrix() override;

    float mViewHeight = 500.0f;
    float mScale = 1.0f;
};
