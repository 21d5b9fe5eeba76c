// uMotionCamera: a camera unit that plays camera motions from a motion list (rMotionList).
//
// A camera motion's track 0 gives the eye, track 1 the target, track 2 a rotation quaternion
// whose image of (0, 1, 0) is the up vector, and track 3 (a scalar record, key_frame.h) the
// field of view in degrees; the motion record's field-of-view type word says whether the
// projection's x and y scales are both multiplied by the aspect. Each move samples the motion
// `mCut` at `mFrame` and advances the frame by mSpeed x delta time, looping the motion or going
// on to the next one when asked.
//
// The view adds mOffsetPos to eye and target, hangs both (and the up vector) on a joint of a
// parent transform unit (uCoord::getJointMatrix; a parent of another kind carries nothing), then moves eye and target along the camera's own axes by mTrackPos and
// mTrackTarget and rolls the view by mRoll degrees about its viewing axis. The projection adds
// mZoom degrees to the field of view, kept inside 0.01-179.99.
//
// A motion missing from the list, or one of a single frame, leaves the camera as it is; so does
// a track the motion lacks for the field it would set (a track 3 that is not a scalar record
// leaves the field of view).
//
// The camera holds one reference to its list (taken by setCameraList, given back when the list
// is replaced and in the destructor). The parent is not owned; it is dropped once it is ending.
//
// Threads: as the other camera units (the late move may run on a job thread; the rest touches
// only the unit and reads the list).
#pragma once

#include <cstdint>

#include "engine/model/key_frame.h"
#include "engine/render/camera_unit.h"

class cResource;
class rMotionList;

class uMotionCamera : public uCamera {
    JX_DECLARE_CLASS(uMotionCamera)
public:
    uMotionCamera();
    // Gives back the reference to the list.
    ~uMotionCamera() override;

    void registerProperties(JxPropertyList* list) override;
    // Drops an ending parent, plays the motion (while a list is set and the unit's second draw
    // flag, 0x4000, is on), then copies mTrackPos to mTrackTarget under mTrackLink.
    void move() override;
    // Moves eye and target unless the camera hangs on a parent.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    JxMatrix44 getViewMatrix() override;
    JxMatrix44 getProjectionMatrix() override;

    // Takes a reference to `list` (null, or anything but a motion list: none), gives back the
    // old one and forgets which motion the cursors were on. A list that cannot be referenced
    // (a dead resource, no resource manager) is not held.
    void setCameraList(cResource* list);
    rMotionList* getCameraList() const { return mpCameraList; }
    // The motion the track cursors stand on (-1: none yet).
    int32_t getCachedMotion() const { return mCachedMotion; }

    // Up vector of a rotation quaternion (x, y, z, w): the quaternion applied to (0, 1, 0).
    static JxVector3 upOf(const JxVector4& q);

    JxVector3 mOffsetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mTrackPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mTrackTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    float mZoom = 0.0f;  // degrees added to the field of view
    float mRoll = 0.0f;  // degrees about the viewing axis
    uint32_t mCut = 0;   // motion number in the list
    float mFrame = 0.0f;
    float mSpeed = 1.0f;    // frames per unit of delta time
    uint32_t mFovType = 0;  // 0: mFov is vertical; otherwise x and y scales times the aspect
    bool mTrackLink = false;
    bool mRepeat = false;
    bool mCutRepeat = false;  // with mRepeat: loop the same motion
    bool mShowPath = false;
    bool mShowLineOfSight = false;
    rMotionList* mpCameraList = nullptr;
    cUnit* mpParent = nullptr;
    int32_t mParentNo = -1;

private:
    void play();
    void startCursors(const rMotionList& list, uint32_t motion);
    // The parent's joint matrix, null without a transform unit as parent.
    const JxMatrix44* parentMatrix() const;

    int32_t mCachedMotion = -1;
    MotionTrackCursor mEyeCursor;
    MotionTrackCursor mTargetCursor;
    MotionTrackCursor mRotationCursor;
    ScalarTrackCursor mFovCursor;
    ScalarTrack mFovTrack{};  // the scalar track of the motion's scalar record
    bool mHasFov = false;
};
