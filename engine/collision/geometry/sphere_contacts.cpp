/*
 * Answers whether a sphere touches another shape and, when asked, records where and how deeply.
 * The point and sphere routines compare squared distances themselves and fill the whole record.
 * The segment, line and ray routines get a squared distance and a parameter from a distance
 * kernel, rebuild the nearest point from that parameter and hand it to one shared writer.
 * Finiteness is checked before a record is touched, so a rejected call leaves the caller's old
 * values in it.
 */
#include "engine/collision/geometry/sphere_contacts.h"

#include <cmath>

namespace {

inline bool scFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool scFinite(const JxSphere& s) {
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.r);
}

inline JxVector3 scCentre(const JxSphere& s) {
    return {s.x, s.y, s.z, 0.0f};
}

const JxVector3 kScAxisX = {1.0f, 0.0f, 0.0f, 0.0f};

// Point, normal and separation of the sphere's record toward the closest point c of the other
// shape, at distance `dist` from the centre; travel and hit are left as the caller had them.
void scWriteToward(const JxSphere& sphere, const JxVector3& c, float dist, JxContact* record) {
    // The segment, line and ray routines pass their record on unchecked, so a null one is caught
    // here.
    if (!record) return;
    const JxVector3 centre = scCentre(sphere);
    // A centre on the other shape has no direction toward it: the X axis stands in rather than a
    // division by zero.
    const JxVector3 n = dist < kJxEpsilon ? kScAxisX : vecScale(vecSub(c, centre), 1.0f / dist);
    record->point = vecAdd(centre, vecScale(n, sphere.r));
    record->normal = n;
    // The measured distance is kept even when the X axis stands in, whereas the point and sphere
    // routines count it as 0 in that case.
    record->separation = dist - sphere.r;
}

}  // namespace

bool contactSpherePoint(const JxSphere& sphere, const JxVector3& point, JxContact* sphereRecord) {
    if (!scFinite(sphere) || !scFinite(point)) return false;
    const JxVector3 centre = scCentre(sphere);
    const JxVector3 d = vecSub(point, centre);
    const float q = vecDot(d, d);
    const bool hit = sphere.r * sphere.r >= q;
    if (sphereRecord) {
        JxVector3 n = kScAxisX;
        float dist = 0.0f;
        // The limit applies to the squared distance, so the fallback covers points nearer than
        // about 0.032. At the centre itself the division below would be by zero.
        if (q >= kJxSphereContactDegenerate) {
            dist = std::sqrt(q);
            n = vecScale(d, 1.0f / dist);
        }
        sphereRecord->set(vecAdd(centre, vecScale(n, sphere.r)), n, dist - sphere.r, 0.0f, hit);
    }
    return hit;
}

bool contactSphereSphere(const JxSphere& a, const JxSphere& b, JxContact* recordA, JxContact* recordB) {
    if (!scFinite(a) || !scFinite(b)) return false;
    const JxVector3 ca = scCentre(a), cb = scCentre(b);
    const JxVector3 d = vecSub(cb, ca);
    const float q = vecDot(d, d);
    const float reach = a.r + b.r;
    // Comparing squares keeps a root's rounding out of the answer: radii 1 and 2 with centres 3
    // apart compare 9 with 9 and hit.
    const bool hit = reach * reach >= q;
    JxVector3 n = kScAxisX;
    float s = 0.0f;
    if (q >= kJxSphereContactDegenerate) {
        s = std::sqrt(q);
        n = vecScale(d, 1.0f / s);
    }
    const float separation = s - reach;
    if (recordA) recordA->set(vecAdd(ca, vecScale(n, a.r)), n, separation, 0.0f, hit);
    if (recordB) recordB->set(vecSub(cb, vecScale(n, b.r)), vecScale(n, -1.0f), separation, 0.0f, hit);
    return hit;
}

bool contactSphereSegment(const JxSphere& sphere, const JxLineSegment& segment, JxContact* sphereRecord,
                          float* distance) {
    float along = 0.0f;
    const float q = distSqSegmentPoint(segment, scCentre(sphere), &along);
    // Stored ahead of the finiteness check on purpose of order: with the check first, a rejected
    // call would leave this output unset.
    if (distance) *distance = along;
    if (!scFinite(sphere) || !scFinite(segment.p0) || !scFinite(segment.p1)) return false;
    // The parameter is a length, so it needs a unit direction. With the raw difference, a
    // parameter of 4 on a segment 4 long would land 16 from p0.
    const JxVector3 u = vecNormalize(vecSub(segment.p1, segment.p0));
    const JxVector3 c = vecAdd(segment.p0, vecScale(u, along));
    const float dist = std::sqrt(q);
    scWriteToward(sphere, c, dist, sphereRecord);
    return dist <= sphere.r;
}

bool contactSphereLine(const JxSphere& sphere, const JxLine& line, JxContact* sphereRecord, float* t) {
    float along = 0.0f;
    const float q = distSqLinePoint(line, scCentre(sphere), &along);
    if (t) *t = along;
    if (!scFinite(sphere) || !scFinite(line.from) || !scFinite(line.dir)) return false;
    // Here the parameter scales dir as given, with no normalizing step like the segment's.
    const JxVector3 c = vecAdd(line.from, vecScale(line.dir, along));
    const float dist = std::sqrt(q);
    scWriteToward(sphere, c, dist, sphereRecord);
    return dist <= sphere.r;
}

bool contactSphereRay(const JxSphere& sphere, const JxRay& ray, JxContact* sphereRecord, float* t) {
    float along = 0.0f;
    const float q = distSqRayPoint(ray, scCentre(sphere), &along);
    if (t) *t = along;
    if (!scFinite(sphere) || !scFinite(ray.from) || !scFinite(ray.dir)) return false;
    const JxVector3 c = vecAdd(ray.from, vecScale(ray.dir, along));
    const float dist = std::sqrt(q);
    scWriteToward(sphere, c, dist, sphereRecord);
    return dist <= sphere.r;
}
