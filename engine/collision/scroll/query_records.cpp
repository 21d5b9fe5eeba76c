/*
 * Holds the state of collision queries: the bounds of the moving shape, the nearest hits and the
 * triangle tests that find them. For position adjustment a set-up method first points the segment
 * or sphere in use at a part-space copy or at the world-space parameters. The test methods then
 * take one triangle at a time and keep the nearest hit in a primary and a probe slot, whose
 * distances are fractions of the tested segment or motion. finishSlots comes last, turning the
 * stored normals by the part's matrix and classing them again.
 */
#include "engine/collision/scroll/query_records.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/sweep/sphere_box_sweep.h"

JX_DEFINE_CLASS(sCollision::ScrCollisionInfoBase, JxObject, 0);
JX_DEFINE_CLASS(sCollision::ScrCollisionInfo, sCollision::ScrCollisionInfoBase, 0);
JX_DEFINE_CLASS(sCollision::ScrCollisionInfoFind, sCollision::ScrCollisionInfo, 0);
JX_DEFINE_CLASS(sCollision::ScrCollisionInfoCastConvex, sCollision::ScrCollisionInfoFind, 0);
JX_DEFINE_CLASS(sCollision::ScrCollisionInfoAdjustPosition, sCollision::ScrCollisionInfoCastConvex, 0);
JX_DEFINE_CLASS(sCollision::ScrCollisionInfoOriginal, sCollision::ScrCollisionInfo, 0);
JX_DEFINE_CLASS(sCollision::ScrCollisionInfoPreTraverse, sCollision::ScrCollisionInfo, 0);
JX_DEFINE_CLASS(sCollision::ScrCollisionInfoGetAreaPoly, sCollision::ScrCollisionInfo, 0);
JX_DEFINE_CLASS(sCollision::ScrCollisionInfoFind4, sCollision::ScrCollisionInfoBase, 0);

namespace {

// Compared with lengths in some places and with squared lengths in others; as a squared length it
// stands for a length of about 0.000345.
constexpr float kRecordEpsilon = 1.1920929e-7f;

// The vector helpers built on this give w = 0, so a sphere radius carried in w has to be read from
// the original vector.
JxVector3 qrV(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxVector3 qrSub(const JxVector3& a, const JxVector3& b) { return qrV(a.x - b.x, a.y - b.y, a.z - b.z); }
JxVector3 qrAdd(const JxVector3& a, const JxVector3& b) { return qrV(a.x + b.x, a.y + b.y, a.z + b.z); }
JxVector3 qrScale(const JxVector3& a, float s) { return qrV(a.x * s, a.y * s, a.z * s); }
float qrDot(const JxVector3& a, const JxVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
JxVector3 qrCross(const JxVector3& a, const JxVector3& b) {
    return qrV(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float qrLength(const JxVector3& a) { return std::sqrt(qrDot(a, a)); }
JxVector3 qrFlat(const JxVector3& a) { return qrV(a.x, a.y, a.z); }

// Rows 0-2 of m weighted by v (a direction).
JxVector3 qrRotate(const JxMatrix44& m, const JxVector3& v) {
    return qrV(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
               v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}
JxVector3 qrTransform(const JxMatrix44& m, const JxVector3& p) {
    return qrAdd(qrRotate(m, p), qrV(m.m[3][0], m.m[3][1], m.m[3][2]));
}

// Only widens the box, so the caller must give it valid bounds first. pad is the radius or slack
// around p.
void qrGrowPoint(JxAABB* box, const JxVector3& p, float pad) {
    box->min = qrV(std::min(box->min.x, p.x - pad), std::min(box->min.y, p.y - pad), std::min(box->min.z, p.z - pad));
    box->max = qrV(std::max(box->max.x, p.x + pad), std::max(box->max.y, p.y + pad), std::max(box->max.z, p.z + pad));
}

uint32_t qrClassify(const sCollision::Param* param, const JxVector3& n, uint32_t attribute) {
    const sCollision* system = sCollision::getInstance();
    if (!system) return 0;
    return system->classifySurface(param ? param->mClassMode : 0, n, attribute);
}

}  // namespace

// [SECTION] Constructors

sCollision::ScrCollisionInfoBase::ScrCollisionInfoBase(const JxVector3& start, const JxVector3& motion)
    : mStart(qrFlat(start)), mStartWork(qrFlat(start)), mMotion(qrFlat(motion)), mMotionWork(qrFlat(motion)) {}

sCollision::ScrCollisionInfo::ScrCollisionInfo(const JxVector3& start, const JxVector3& motion, void* first,
                                               void* second)
    : ScrCollisionInfoBase(start, motion), mpFirst(first), mpSecond(second) {}

sCollision::ScrCollisionInfoFind::ScrCollisionInfoFind(const JxVector3& start, const JxVector3& motion, void* first,
                                                       void* second, void* result)
    : ScrCollisionInfo(start, motion, first, second), mpResult(result) {}

sCollision::ScrCollisionInfoCastConvex::ScrCollisionInfoCastConvex(const JxVector3& start, const JxVector3& motion,
                                                                   JxGeometry* queryShape, JxGeometry* castShape,
                                                                   void* result, float distanceSetting)
    : ScrCollisionInfoFind(start, motion, queryShape, castShape, result), mDistanceSetting(distanceSetting) {}

sCollision::ScrCollisionInfoAdjustPosition::ScrCollisionInfoAdjustPosition(
    const JxVector3& start, const JxVector3& motion, JxGeometry* queryShape, JxGeometry* castShape, void* result,
    float distanceSetting, float value, uint32_t word)
    : ScrCollisionInfoCastConvex(start, motion, queryShape, castShape, result, distanceSetting),
      mValue(value),
      mWord(word) {}

sCollision::ScrCollisionInfoGetAreaPoly::ScrCollisionInfoGetAreaPoly(const JxVector3& start, const JxVector3& motion,
                                                                     void* first, void* second, uint32_t word0,
                                                                     uint32_t word1, const JxVector3& vector,
                                                                     float value)
    : ScrCollisionInfo(start, motion, first, second),
      mAreaWord0(word0),
      mAreaWord1(word1),
      mAreaVector(qrFlat(vector)),
      mAreaValue(value) {}

// [SECTION] Results

JxVector3 sCollision::ScrCollisionInfoFind::getHitNormal(const SbcInfo& hit) const {
    if (!hit.mHasMatrix || !hit.mpMatrix) return mNearestNormal;
    JxVector3 n = qrRotate(*hit.mpMatrix, mNearestNormal);
    // Rounding or scale can leave the length off 1; a near-zero result is kept as it is, because
    // dividing by its length would blow up.
    const float len = qrLength(n);
    if (len >= kRecordEpsilon) n = qrScale(n, 1.0f / len);
    return n;
}

// Readies the record for another cast. mCastDist[0] keeps its value, whose sign skipTriangle
// reads.
void sCollision::ScrCollisionInfoCastConvex::resetResults() {
    mFound = 0;
    mNearestDist = kNoDistance;
    mSecondDist = kNoDistance;
    mCastDist[1] = kNoDistance;
    mCastResult = 0;
}

// Box around the cast shape at mStart and at mStart plus mMotion. No shape leaves out untouched,
// and a shape that is neither sphere nor capsule only has w cleared, so out must hold usable
// values beforehand.
void sCollision::ScrCollisionInfoCastConvex::getQueryBounds(JxAABB* out) const {
    const JxGeometry* shape = getCastShape();
    if (!shape) return;
    if (shape->getType() == kJxGeomSphere) {
        const JxSphere& s = static_cast<const JxGeomSphere*>(shape)->mSphere;
        const JxVector3 c0 = qrAdd(mStart, qrV(s.x, s.y, s.z));
        const JxVector3 c1 = qrAdd(c0, mMotion);
        // A radius of 0.5 moved 2 along x from 0 gives -0.51 to 2.51 on x.
        const float pad = s.r + 0.01f;
        out->min = out->max = c0;
        qrGrowPoint(out, c0, pad);
        qrGrowPoint(out, c1, pad);
    } else if (shape->getType() == kJxGeomCapsule) {
        const JxCapsule& c = static_cast<const JxGeomCapsule*>(shape)->mCapsule;
        const JxVector3 pts[4] = {qrAdd(mStart, c.p0), qrAdd(mStart, c.p1), qrAdd(qrAdd(mStart, c.p0), mMotion),
                                  qrAdd(qrAdd(mStart, c.p1), mMotion)};
        const float pad = c.radius + 0.001f;
        out->min = out->max = pts[0];
        for (const JxVector3& p : pts) qrGrowPoint(out, p, pad);
    }
    out->min.w = out->max.w = 0.0f;
}

// [SECTION] Per-part set-up

uint32_t sCollision::ScrCollisionInfoAdjustPosition::setupPartSegment(const JxMatrix44& inverse, JxAABB* box) {
    if (!mpParam) return 0;
    // The inverse takes the world points into the part's space, so its triangles can be tested
    // without transforming them.
    mLocalSegment[0] = qrTransform(inverse, mpParam->mSegment[0]);
    mLocalSegment[1] = qrTransform(inverse, mpParam->mSegment[1]);
    // Points into this record, so setting up the next part overwrites what it refers to.
    mpSegmentInUse = mLocalSegment;
    if (box) {
        qrGrowPoint(box, mLocalSegment[0], 0.0f);
        qrGrowPoint(box, mLocalSegment[1], 0.0f);
    }
    return 0;
}

uint32_t sCollision::ScrCollisionInfoAdjustPosition::setupWorldSegment(JxAABB* box) {
    if (!mpParam) return 0;
    // Borrowed from the parameter block, which has to outlive the tests.
    mpSegmentInUse = mpParam->mSegment;
    if (box) {
        qrGrowPoint(box, mpParam->mSegment[0], 0.0f);
        qrGrowPoint(box, mpParam->mSegment[1], 0.0f);
    }
    return 0;
}

uint32_t sCollision::ScrCollisionInfoAdjustPosition::setupPartSphere(const JxMatrix44& inverse, JxAABB* box) {
    if (!mpParam) return 0;
    const JxVector3& s = mpParam->mSphere;
    const JxVector3 c = qrTransform(inverse, s);
    // The radius passes unchanged, which fits only an inverse without scale.
    mLocalSphere = {c.x, c.y, c.z, s.w};
    // The direction is rotated as a unit vector and given its length back; a motion too short to
    // normalise is rotated directly.
    const float len = qrLength(mpParam->mMotion);
    if (len >= kRecordEpsilon)
        mLocalMotion = qrScale(qrRotate(inverse, qrScale(mpParam->mMotion, 1.0f / len)), len);
    else
        mLocalMotion = qrRotate(inverse, mpParam->mMotion);
    mpSphereInUse = &mLocalSphere;
    mpMotionInUse = &mLocalMotion;
    if (box) {
        qrGrowPoint(box, c, s.w);
        qrGrowPoint(box, qrAdd(c, mLocalMotion), s.w);
    }
    return 0;
}

uint32_t sCollision::ScrCollisionInfoAdjustPosition::setupWorldSphere(JxAABB* box) {
    if (!mpParam) return 0;
    mpSphereInUse = &mpParam->mSphere;
    mpMotionInUse = &mpParam->mMotion;
    if (box) {
        const JxVector3 c = qrFlat(mpParam->mSphere);
        qrGrowPoint(box, c, mpParam->mSphere.w);
        qrGrowPoint(box, qrAdd(c, mpParam->mMotion), mpParam->mSphere.w);
    }
    return 0;
}

// [SECTION] Triangle tests

bool sCollision::ScrCollisionInfoAdjustPosition::intersectSegmentTriangle(const JxVector3& p0, const JxVector3& p1,
                                                                          const JxVector3& a, const JxVector3& b,
                                                                          const JxVector3& c, const JxVector3& n,
                                                                          JxContact* out, bool frontOnly) {
    const JxVector3 d = qrSub(p1, p0);
    const float along = qrDot(n, d);
    if (frontOnly && along > 0.0f) return false;
    // Nearly parallel to the plane. d is not normalised, so this limit also drops very short
    // segments.
    if (std::fabs(along) < 1e-4f) return false;
    // With n = (0, 1, 0), a.y = 0, p0.y = 2 and p1.y = -2, along is -4 and t is -(2 - 0) / -4 =
    // 0.5.
    const float t = -(qrDot(n, p0) - qrDot(n, a)) / along;
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    const JxVector3 x = qrAdd(p0, qrScale(d, t));
    const JxVector3* corners[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        const JxVector3& p = *corners[i];
        const JxVector3& q = *corners[(i + 1) % 3];
        // The cross product is twice the area of x, p, q, signed by n, so the corners must run
        // counterclockwise around n. The slack of 0.01 is on that value: with a unit normal and an
        // edge of length 1, x may lie 0.01 outside, with length 10 only 0.001.
        if (qrDot(qrCross(qrSub(p, x), qrSub(q, p)), n) < -0.01f) return false;
    }
    if (out) {
        // The contact gets t, a fraction of the segment from 0 to 1 and not a length, while its
        // direction is made unit length.
        const float len = qrLength(d);
        out->set(x, len > 0.0f ? qrScale(d, 1.0f / len) : d, 0.0f, t, 1);
    }
    return true;
}

// True means the triangle is left out. Without a live owner no shape test is made; with one,
// triangles that are too thin or too small are dropped.
bool sCollision::ScrCollisionInfoAdjustPosition::skipTriangle(const SbcInfo& hit, const JxVector3& a,
                                                              const JxVector3& b, const JxVector3& c) const {
    if (hit.mpPartData && mCastDist[0] < 0.0f) return true;
    if (!hit.hasLiveOwner()) return false;
    const JxVector3 ab = qrSub(b, a);
    const JxVector3 bc = qrSub(c, b);
    const JxVector3 ca = qrSub(a, c);
    // Has to come before the divisions by edge length below.
    if (qrDot(ab, ab) < kRecordEpsilon || qrDot(bc, bc) < kRecordEpsilon || qrDot(ca, ca) < kRecordEpsilon)
        return true;
    const float dot = qrDot(qrScale(ab, 1.0f / qrLength(ab)), qrScale(bc, 1.0f / qrLength(bc)));
    if (std::fabs(dot) >= 0.9999999f) return true;
    const JxVector3 cr = qrCross(ab, bc);
    // This is the square of twice the area: the limit drops areas below 0.005, such as a right
    // angle with legs 0.1 and 0.05.
    return qrDot(cr, cr) < 1e-4f;
}

// Stores the hit with its normal still in the space of the test. Points x on the plane satisfy
// dot(n, x) + mPlaneD = 0, and mRefresh marks the slot for finishSlots.
void sCollision::ScrCollisionInfoAdjustPosition::takeSlot(Slot* slot, SbcInfo* record, uint32_t cls,
                                                          const JxVector3& n, const JxVector3& a, float distance,
                                                          const SbcInfo& hit) {
    slot->mClass = cls;
    slot->mNormal = qrFlat(n);
    slot->mPlaneD = -qrDot(n, a);
    slot->mDistance = distance;
    slot->mRefresh = 1;
    record->assign(hit);
}

// Gives the segment for the probe test; false, with p0 and p1 untouched, when neither mode is set
// or its geometry is missing.
bool sCollision::ScrCollisionInfoAdjustPosition::getProbeSegment(JxVector3* p0, JxVector3* p1) const {
    const float probe = mpProbeLength ? mpProbeLength[1] : 0.0f;
    if (isSegmentMode()) {
        if (!mpSegmentInUse) return false;
        const JxVector3 d = qrSub(mpSegmentInUse[1], mpSegmentInUse[0]);
        const float len = qrLength(d);
        // The probe can only lengthen: a segment of 2 stays 2 with a probe of 1 and becomes 5 with
        // a probe of 5.
        const float use = mpProbeLength && probe > len ? probe : len;
        *p0 = qrFlat(mpSegmentInUse[0]);
        *p1 = len > 0.0f ? qrAdd(*p0, qrScale(d, use / len)) : *p0;
        return true;
    }
    if (isSphereMode()) {
        if (!mpSphereInUse || !mpMotionInUse) return false;
        const JxVector3& m = *mpMotionInUse;
        const float len2 = qrDot(m, m);
        const float len = std::sqrt(len2);
        // Too short a motion gets a zero direction, so p0 and p1 meet and intersectSegmentTriangle
        // finds nothing.
        const JxVector3 unit = len2 > kRecordEpsilon ? qrScale(m, 1.0f / len) : kZeroVector;
        // The radius is added so that the segment reaches the sphere's leading surface: motion 2,
        // radius 0.5 and probe 5 give 5.5.
        const float use = (mpProbeLength && probe > len ? probe : len) + mpSphereInUse->w;
        *p0 = qrFlat(*mpSphereInUse);
        *p1 = qrAdd(*p0, qrScale(unit, use));
        return true;
    }
    return false;
}

// Keeps the nearest probe hit. Once the probe segment exists, the answer is the class held by the
// slot so far, even when this triangle missed.
uint32_t sCollision::ScrCollisionInfoAdjustPosition::testProbe(const SbcInfo& hit) {
    JxVector3 a, b, c;
    hit.getTriangle(&a, &b, &c);
    if (skipTriangle(hit, a, b, c)) return 0;
    JxVector3 p0, p1;
    if (!getProbeSegment(&p0, &p1)) return 0;
    JxVector3 n;
    hit.getLocalNormal(&n);
    JxContact contact;
    if (intersectSegmentTriangle(p0, p1, a, b, c, n, &contact, true) && contact.travel < mProbeSlot.mDistance)
        takeSlot(&mProbeSlot, &mProbeRecord, qrClassify(mpParam, n, hit.getAttribute()), n, a, contact.travel, hit);
    return mProbeSlot.mClass;
}

uint32_t sCollision::ScrCollisionInfoAdjustPosition::testTriangleSegment(const SbcInfo& hit) {
    if (!isSegmentMode() || !mpSegmentInUse) return 0;
    JxVector3 a, b, c;
    hit.getTriangle(&a, &b, &c);
    if (skipTriangle(hit, a, b, c)) return 0;
    JxVector3 n;
    hit.getLocalNormal(&n);
    uint32_t result = 0;
    JxContact contact;
    // Strictly less, so of two hits at the same distance the earlier triangle stays.
    if (intersectSegmentTriangle(mpSegmentInUse[0], mpSegmentInUse[1], a, b, c, n, &contact, true) &&
        contact.travel < mPrimarySlot.mDistance) {
        result = qrClassify(mpParam, n, hit.getAttribute());
        takeSlot(&mPrimarySlot, &mPrimaryRecord, result, n, a, contact.travel, hit);
    }
    // The probe segment may be longer, so its fractions differ from the primary ones: a hit 1
    // along a segment of 2 is 0.5, but 0.2 on a probe of 5.
    JxVector3 p0, p1;
    if (getProbeSegment(&p0, &p1) && intersectSegmentTriangle(p0, p1, a, b, c, n, &contact, true) &&
        contact.travel < mProbeSlot.mDistance)
        takeSlot(&mProbeSlot, &mProbeRecord, qrClassify(mpParam, n, hit.getAttribute()), n, a, contact.travel, hit);
    testProbe(hit);
    return result;
}

uint32_t sCollision::ScrCollisionInfoAdjustPosition::testTriangleSphere(const SbcInfo& hit) {
    if (!isSphereMode() || !mpSphereInUse || !mpMotionInUse) return 0;
    JxVector3 a, b, c;
    hit.getTriangle(&a, &b, &c);
    if (skipTriangle(hit, a, b, c)) return 0;
    JxVector3 n;
    hit.getLocalNormal(&n);
    const JxVector3& motion = *mpMotionInUse;
    const float len = qrLength(motion);
    const JxVector3 unit = len >= kRecordEpsilon ? qrScale(motion, 1.0f / len) : qrFlat(motion);
    const float facing = qrDot(n, unit);
    uint32_t result = 0;
    // Only triangles that face against the motion are swept; a zero motion gives facing 0 and is
    // dropped too.
    if (!(facing > 0.0f || std::fabs(facing) < 1e-4f)) {
        const JxSphere sphere{mpSphereInUse->x, mpSphereInUse->y, mpSphereInUse->z, mpSphereInUse->w};
        const JxTriangle tri{a, b, c};
        float travel = 0.0f;
        if (sweepSphereTriangle(sphere, tri, qrFlat(motion), &travel, nullptr, nullptr)) {
            const float f = len > 0.0f ? travel / len : 0.0f;
            const uint32_t cls = qrClassify(mpParam, n, hit.getAttribute());
            // On an exact tie a slope replaces a floor and a wall replaces either, so a wall and a
            // floor both hit at 0.5 leave the wall, whichever comes first.
            bool take = f < mPrimarySlot.mDistance;
            if (!take && f == mPrimarySlot.mDistance) {
                const uint32_t kind = cls & 0xf;
                take = (kind == kClassSlope && (mPrimarySlot.mClass & kClassFloor)) ||
                       (kind == kClassWall && (mPrimarySlot.mClass & (kClassFloor | kClassSlope)));
            }
            if (take) {
                takeSlot(&mPrimarySlot, &mPrimaryRecord, cls, n, a, f, hit);
                result = cls;
            }
        }
    }
    // Runs even when the sweep was refused or missed, as the probe has a slot of its own.
    testProbe(hit);
    return result;
}

// To be run once the triangles are done; mRefresh is cleared here, so a second call changes
// nothing until takeSlot sets it again.
void sCollision::ScrCollisionInfoAdjustPosition::finishSlots() {
    const sCollision* system = sCollision::getInstance();
    Slot* slots[2] = {&mPrimarySlot, &mProbeSlot};
    const SbcInfo* records[2] = {&mPrimaryRecord, &mProbeRecord};
    for (int i = 0; i < 2; ++i) {
        Slot& s = *slots[i];
        const SbcInfo& r = *records[i];
        if (!s.mRefresh) continue;
        s.mRefresh = 0;
        if (!r.mHasMatrix) continue;
        JxVector3 n;
        if (r.mpGeometryObject && r.mpMatrix) {
            n = qrRotate(*r.mpMatrix, s.mNormal);
            const float len = qrLength(n);
            if (len >= kRecordEpsilon) n = qrScale(n, 1.0f / len);
        } else {
            r.getNormal(&n);
            n = qrFlat(n);
        }
        // The plane keeps its point: -constant x the stored normal.
        const JxVector3 point = qrScale(s.mNormal, -s.mPlaneD);
        s.mPlaneD = -qrDot(n, point);
        // Replaced last, because the plane point above is built from the earlier normal.
        s.mNormal = n;
        if (system) {
            // The class was found with the untransformed normal, so a tilted part may change it. A
            // class forced by the attribute wins over the one from the normal.
            const uint32_t forced = system->classifyAttribute(r.getAttribute());
            s.mClass = forced ? forced : system->classifySurface(mpParam ? mpParam->mClassMode : 0, n, r.getAttribute());
        }
    }
}
