// The query records of static collision queries: the query's shape and motion, their per-part
// local copies, the hit callback or shapes, and the best hits found so far. A query driver
// builds one on its stack, walks the static objects with it (the per-part set-up and
// per-triangle callbacks fill it), finishes it and reads it.
//
//   ScrCollisionInfoBase            shape data, hit record, parameter block
//     ScrCollisionInfo              hit callback or query shapes, six local vectors
//       ScrCollisionInfoFind        nearest hit point, normal and distances
//         ScrCollisionInfoCastConvex      cast results and a distance setting
//           ScrCollisionInfoAdjustPosition  local shapes and the primary and probe slots
//       ScrCollisionInfoOriginal, ScrCollisionInfoPreTraverse  result space of their drivers
//       ScrCollisionInfoGetAreaPoly area query data and a box shape
//     ScrCollisionInfoFind4         result space of its driver
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"

class sCollision::ScrCollisionInfoBase : public JxObject {
    JX_DECLARE_CLASS(ScrCollisionInfoBase)
public:
    ScrCollisionInfoBase() : ScrCollisionInfoBase(kZeroVector, kZeroVector) {}
    ScrCollisionInfoBase(const JxVector3& start, const JxVector3& motion);
    ~ScrCollisionInfoBase() override = default;

    // Parameter-block accessors of the drivers.
    bool isSegmentMode() const { return mpParam && mpParam->isLineSegmentMode(); }
    bool isSphereMode() const { return mpParam && mpParam->isSphereMode(); }

    JxVector3 mStart;
    JxVector3 mStartWork;
    JxVector3 mBaseVector2 = {0, 0, 0, 0};
    JxVector3 mMotion;
    JxVector3 mMotionWork;
    JxVector3 mBaseVector5 = {0, 0, 0, 0};
    // Optional; the second float is the minimum probe length of push-out queries.
    const float* mpProbeLength = nullptr;
    SbcInfo mHitInfo;
    uint8_t mFound = 0;
    const Param* mpParam = nullptr;
    uint32_t mBaseWord = 0;
};

class sCollision::ScrCollisionInfo : public ScrCollisionInfoBase {
    JX_DECLARE_CLASS(ScrCollisionInfo)
public:
    using HitCallback = uint32_t (*)(ScrCollisionInfo* query, void* value);

    ScrCollisionInfo() = default;
    ScrCollisionInfo(const JxVector3& start, const JxVector3& motion, void* first, void* second);
    ~ScrCollisionInfo() override = default;

    void setHitCallback(HitCallback callback, void* value) {
        mpFirst = reinterpret_cast<void*>(callback);
        mpSecond = value;
    }
    HitCallback getHitCallback() const { return reinterpret_cast<HitCallback>(mpFirst); }
    void* getHitCallbackValue() const { return mpSecond; }
    // The query shape and the cast shape of convex casts and push-out queries.
    JxGeometry* getQueryShape() const { return static_cast<JxGeometry*>(mpFirst); }
    JxGeometry* getCastShape() const { return static_cast<JxGeometry*>(mpSecond); }

    void* mpFirst = nullptr;
    void* mpSecond = nullptr;
    JxVector3 mLocal[6] = {};
};

class sCollision::ScrCollisionInfoFind : public ScrCollisionInfo {
    JX_DECLARE_CLASS(ScrCollisionInfoFind)
public:
    ScrCollisionInfoFind() = default;
    ScrCollisionInfoFind(const JxVector3& start, const JxVector3& motion, void* first, void* second, void* result);
    ~ScrCollisionInfoFind() override = default;

    // The stored nearest normal, turned into world space by the hit's move matrix (rows 0-2)
    // and renormalised when the hit object carries a transform.
    JxVector3 getHitNormal(const SbcInfo& hit) const;

    JxVector3 mNearestPoint = {0, 0, 0, 0};
    JxVector3 mNearestNormal = {0, 0, 0, 0};
    float mNearestDist = kNoDistance;
    float mSecondDist = kNoDistance;
    void* mpResult = nullptr;
};

class sCollision::ScrCollisionInfoCastConvex : public ScrCollisionInfoFind {
    JX_DECLARE_CLASS(ScrCollisionInfoCastConvex)
public:
    ScrCollisionInfoCastConvex() = default;
    ScrCollisionInfoCastConvex(const JxVector3& start, const JxVector3& motion, JxGeometry* queryShape,
                               JxGeometry* castShape, void* result, float distanceSetting);
    ~ScrCollisionInfoCastConvex() override = default;

    // Ready for a further pass: not found, both nearest distances and the second cast distance
    // back to none, result flags cleared.
    void resetResults();
    // The box a convex cast walks: a sphere's at the start and at start + motion, padded by
    // radius + 0.01; a capsule's end points likewise, padded by radius + 0.001. Other cast
    // shapes leave the box as it was.
    void getQueryBounds(JxAABB* out) const;

    JxVector3 mCastVector[2] = {};
    float mCastDist[2] = {kNoDistance, kNoDistance};
    uint8_t mCastResult = 0;
    float mDistanceSetting = 0.01f;
    uint8_t mFlgHeadOn = 0;
    uint8_t mFlgCastSecond = 0;
    uint8_t mFlgCastThird = 1;
};

class sCollision::ScrCollisionInfoAdjustPosition : public ScrCollisionInfoCastConvex {
    JX_DECLARE_CLASS(ScrCollisionInfoAdjustPosition)
public:
    // A best hit: surface class, plane (normal and constant), distance, refresh flag.
    struct Slot {
        uint32_t mClass = 0;
        JxVector3 mNormal = {0, 0, 0, 0};
        float mPlaneD = 0;
        float mDistance = kNoDistance;
        uint8_t mRefresh = 0;
    };

    ScrCollisionInfoAdjustPosition() = default;
    ScrCollisionInfoAdjustPosition(const JxVector3& start, const JxVector3& motion, JxGeometry* queryShape,
                                   JxGeometry* castShape, void* result, float distanceSetting, float value,
                                   uint32_t word);
    ~ScrCollisionInfoAdjustPosition() override = default;

    // [SECTION] Per-part set-up (each answers 0 and grows `box` when given)
    // Moving part: the block's segment through the part's inverse matrix.
    uint32_t setupPartSegment(const JxMatrix44& inverse, JxAABB* box);
    // Still part: the block's segment as it is.
    uint32_t setupWorldSegment(JxAABB* box);
    // Moving part: the sphere centre through the inverse, the motion through its rotation.
    uint32_t setupPartSphere(const JxMatrix44& inverse, JxAABB* box);
    uint32_t setupWorldSphere(JxAABB* box);

    // [SECTION] Per-triangle tests against the triangle `hit` names (its local corners)
    // Segment mode: the segment in use and the probe segment; the primary hit's class or 0.
    uint32_t testTriangleSegment(const SbcInfo& hit);
    // Sphere mode: the swept sphere in use; the primary hit's class or 0.
    uint32_t testTriangleSphere(const SbcInfo& hit);
    // The probe segment alone; the probe slot's class.
    uint32_t testProbe(const SbcInfo& hit);
    // Push-out cast: the query shape pushed out of the triangle; the probe slot's class.
    uint32_t testTriangleCast(const SbcInfo& hit);
    // The probe segment of the mode; false when the mode's shape is missing.
    bool getProbeSegment(JxVector3* p0, JxVector3* p1) const;
    // World planes and classes of the refreshed slots of transformed objects.
    void finishSlots();

    // Segment p0-p1 against triangle a b c with unit normal n: hit with the crossing point
    // and parameter, edges widened by 0.01; segments along the plane never hit.
    static bool intersectSegmentTriangle(const JxVector3& p0, const JxVector3& p1, const JxVector3& a,
                                         const JxVector3& b, const JxVector3& c, const JxVector3& n,
                                         JxContact* out, bool frontOnly);
    // Whether a triangle is left out of the push-out tests (degenerate for a live owner, or a
    // static part while the first cast distance is negative).
    bool skipTriangle(const SbcInfo& hit, const JxVector3& a, const JxVector3& b, const JxVector3& c) const;

    float mValue = 0;
    uint32_t mWord = 0;
    JxVector3 mLocalSegment[2] = {};
    const JxVector3* mpSegmentInUse = nullptr;
    JxVector3 mLocalSphere = {0, 0, 0, 0};
    JxVector3 mLocalMotion = {0, 0, 0, 0};
    const JxVector3* mpSphereInUse = nullptr;
    const JxVector3* mpMotionInUse = nullptr;
    Slot mPrimarySlot;
    Slot mProbeSlot;
    uint8_t mAdjustFlag = 0;
    uint32_t mAdjustWord0 = 0;
    JxVector3 mAdjustVector = {0, 0, 0, 0};
    uint32_t mAdjustWord1 = 0;
    SbcInfo mPrimaryRecord;
    SbcInfo mProbeRecord;

private:
    void takeSlot(Slot* slot, SbcInfo* record, uint32_t cls, const JxVector3& n, const JxVector3& a, float distance,
                  const SbcInfo& hit);
};

class sCollision::ScrCollisionInfoOriginal : public ScrCollisionInfo {
    JX_DECLARE_CLASS(ScrCollisionInfoOriginal)
public:
    ScrCollisionInfoOriginal() = default;
    ScrCollisionInfoOriginal(const JxVector3& start, const JxVector3& motion, void* first, void* second)
        : ScrCollisionInfo(start, motion, first, second) {}
    ~ScrCollisionInfoOriginal() override = default;

    // Result space of its driver: the nearest hit's point, normal and distance.
    JxVector3 mResultPoint = {0, 0, 0, 0};
    JxVector3 mResultNormal = {0, 0, 0, 0};
    float mResultDist = kNoDistance;
};

class sCollision::ScrCollisionInfoPreTraverse : public ScrCollisionInfo {
    JX_DECLARE_CLASS(ScrCollisionInfoPreTraverse)
public:
    ScrCollisionInfoPreTraverse() = default;
    ScrCollisionInfoPreTraverse(const JxVector3& start, const JxVector3& motion, void* first, void* second)
        : ScrCollisionInfo(start, motion, first, second) {}
    ~ScrCollisionInfoPreTraverse() override = default;

    // Result space of its driver: the candidate buffer it fills.
    cResultBuffer* mpCandidates = nullptr;
};

class sCollision::ScrCollisionInfoGetAreaPoly : public ScrCollisionInfo {
    JX_DECLARE_CLASS(ScrCollisionInfoGetAreaPoly)
public:
    ScrCollisionInfoGetAreaPoly() = default;
    ScrCollisionInfoGetAreaPoly(const JxVector3& start, const JxVector3& motion, void* first, void* second,
                                uint32_t word0, uint32_t word1, const JxVector3& vector, float value);
    ~ScrCollisionInfoGetAreaPoly() override = default;

    void* mpArea0 = nullptr;
    void* mpArea1 = nullptr;
    uint32_t mAreaWord0 = 0;
    uint32_t mAreaWordMid = 0;
    uint32_t mAreaWord1 = 0;
    JxVector3 mAreaVector = {0, 0, 0, 0};
    float mAreaValue = 0;
    JxGeomOBB mBox;
};

class sCollision::ScrCollisionInfoFind4 : public ScrCollisionInfoBase {
    JX_DECLARE_CLASS(ScrCollisionInfoFind4)
public:
    ScrCollisionInfoFind4() = default;
    ScrCollisionInfoFind4(const JxVector3& start, const JxVector3& motion) : ScrCollisionInfoBase(start, motion) {}
    ~ScrCollisionInfoFind4() override = default;

    JxVector3 mVectors[6] = {};
    // Result space of its driver: one nearest distance per lane.
    float mLaneDist[4] = {kNoDistance, kNoDistance, kNoDistance, kNoDistance};
};
