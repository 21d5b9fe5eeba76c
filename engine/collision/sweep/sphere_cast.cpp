/*
 * Meets a sphere with a line, a ray, a ray along y or a segment, and reports the distance plus one
 * contact record for each of the two shapes. The casts share one construction: scChord finds the
 * foot of the sphere's centre on the line and the half chord around it, and the meeting points
 * then lie at t - h and t + h. The casts differ in which of these they take and in which positions
 * along the line they accept. On a miss they return false before anything is stored, so the
 * caller's outputs keep their old values.
 */
#include "engine/collision/sweep/sphere_cast.h"

#include <cmath>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/cast_records.h"

namespace {

// Below this r^2 - D a line grazes the sphere: the half chord is taken as 0.
constexpr float kScGraze = 1e-4f;

JxVector3 castSphereCentre(const JxSphere& s) {
    return {s.x, s.y, s.z, 0.0f};
}

// The line o + u t against the sphere: the foot parameter t of the centre, its squared
// distance D and the half chord h (0 when grazing).
struct ScChord {
    // Counted in lengths of u, while h is a true length. Adding or subtracting the two gives a
    // distance only when u has length 1.
    float t;
    float dist2;
    float h;
};

ScChord scChord(const JxVector3& o, const JxVector3& u, const JxSphere& sphere) {
    ScChord c;
    c.dist2 = distSqLinePoint(JxLine{o, u}, castSphereCentre(sphere), &c.t);
    // Negative when the line misses. The threshold test below then yields h = 0 and keeps the root
    // off negative values, so h = 0 alone does not mean a touch: callers must still compare dist2
    // with r^2.
    const float room = sphere.r * sphere.r - c.dist2;
    c.h = room > kScGraze ? std::sqrt(room) : 0.0f;
    return c;
}

// The sphere's outward normal at p.
JxVector3 scNormal(const JxSphere& sphere, const JxVector3& p) {
    return vecNormalize(vecSub(p, castSphereCentre(sphere)));
}

// The y direction is taken over as it is, sign included, so ray.dir has to be 1 or -1 for the
// result to be a distance.
JxRay scVertical(const JxRayY& ray) {
    return JxRay{JxVector3{ray.x, ray.y, ray.z, 0.0f}, JxVector3{0.0f, ray.dir, 0.0f, 0.0f}};
}

}  // namespace

// A line has no start, so the sign of t is not tested and the distance is negative when the entry
// point lies behind line.from.
bool castLineSphere(const JxLine& line, const JxSphere& sphere, float* distance, JxContact* lineRecord,
                    JxContact* sphereRecord) {
    const ScChord c = scChord(line.from, line.dir, sphere);
    if (c.dist2 > sphere.r * sphere.r) return false;
    const JxVector3 p = vecSub(castAt(line.from, line.dir, c.t), vecScale(vecNormalize(line.dir), c.h));
    const float e = c.t - c.h;
    const JxVector3 n = scNormal(sphere, p);
    castStore(distance, e);
    castFill(lineRecord, p, castNeg(n), 0.0f, e, true);
    castFill(sphereRecord, p, n, 0.0f, 0.0f, true);
    return true;
}

bool castRaySphere(const JxRay& ray, const JxSphere& sphere, float* distance, JxContact* rayRecord,
                   JxContact* sphereRecord) {
    const bool inside = isHitSpherePoint(sphere, ray.from);
    const ScChord c = scChord(ray.from, ray.dir, sphere);
    // For a start outside, a foot behind it means that the ray only moves away from the sphere. A
    // start inside may have t < 0 and still meets the surface ahead.
    if ((c.t < 0.0f && !inside) || c.dist2 > sphere.r * sphere.r) return false;
    // From outside the entry is taken, from inside the exit. With radius 1 and a unit ray towards
    // the centre from 3 away, t = 3, h = 1 and e = 2. Starting 0.5 past the centre and moving
    // outwards, t = -0.5 and e = 0.5.
    const float e = (c.t < 0.0f || inside) ? c.t + c.h : c.t - c.h;
    const JxVector3 p = castAt(ray.from, ray.dir, e);
    const JxVector3 n = scNormal(sphere, p);
    castStore(distance, e);
    castFill(rayRecord, p, castNeg(n), 0.0f, e, true);
    castFill(sphereRecord, p, n, 0.0f, 0.0f, true);
    return true;
}

bool castRayYSphere(const JxRayY& ray, const JxSphere& sphere, float* distance, JxContact* rayRecord,
                    JxContact* sphereRecord) {
    return castRaySphere(scVertical(ray), sphere, distance, rayRecord, sphereRecord);
}

// Unlike castRaySphere, this accepts a sphere behind the start, so the distance can be negative.
// The normals are also swapped: the first record gets the outward one.
bool castRaySphereSide(const JxRay& ray, const JxSphere& sphere, bool exitSide, float* distance,
                       JxContact* firstRecord, JxContact* secondRecord) {
    const ScChord c = scChord(ray.from, ray.dir, sphere);
    if (c.dist2 > sphere.r * sphere.r) return false;
    // A grazing line has h = 0, so both sides give the foot.
    const float e = exitSide ? c.t + c.h : c.t - c.h;
    const JxVector3 p = castAt(ray.from, ray.dir, e);
    const JxVector3 n = scNormal(sphere, p);
    castStore(distance, e);
    castFill(firstRecord, p, n, 0.0f, e, true);
    castFill(secondRecord, p, castNeg(n), 0.0f, 0.0f, true);
    return true;
}

bool castRayYSphereSide(const JxRayY& ray, const JxSphere& sphere, bool exitSide, float* distance,
                        JxContact* firstRecord, JxContact* secondRecord) {
    return castRaySphereSide(scVertical(ray), sphere, exitSide, distance, firstRecord, secondRecord);
}

bool castSegmentSphere(const JxLineSegment& segment, const JxSphere& sphere, float* distance,
                       JxContact* segmentRecord, JxContact* sphereRecord) {
    const JxVector3 axis = vecSub(segment.p1, segment.p0);
    const float len = vecLength(axis);
    if (len < kJxEpsilon) {
        // No direction to cast along: the segment is its point p0, at rest.
        JxContact w;
        if (!contactSpherePoint(sphere, segment.p0, &w)) return false;
        castStore(distance, 0.0f);
        castFill(segmentRecord, w.point, castNeg(w.normal), w.separation, 0.0f, true);
        castFill(sphereRecord, w.point, w.normal, w.separation, 0.0f, true);
        return true;
    }
    const JxVector3 u = vecScale(axis, 1.0f / len);
    const bool in0 = isHitSpherePoint(sphere, segment.p0);
    // A sphere is convex, so with both ends inside the segment never crosses the surface. The far
    // end p1 is reported instead, with the segment's direction as normal and its depth as a
    // separation that is not positive.
    if (in0 && isHitSpherePoint(sphere, segment.p1)) {
        const float sep = vecLength(vecSub(segment.p1, castSphereCentre(sphere))) - sphere.r;
        castStore(distance, len);
        castFill(segmentRecord, segment.p1, u, sep, len, true);
        castFill(sphereRecord, segment.p1, castNeg(u), sep, len, true);
        return true;
    }
    // From inside, cast back from the outside end so the first meeting is the exit.
    const JxVector3 o = in0 ? segment.p1 : segment.p0;
    const JxVector3 dir = in0 ? castNeg(u) : u;
    const ScChord c = scChord(o, dir, sphere);
    // The start o is outside here, so a foot behind it rules out a hit, as for a ray.
    if (c.t < 0.0f || c.dist2 > sphere.r * sphere.r) return false;
    const float e = c.t - c.h;
    // The surface is met only beyond the other end of the segment.
    if (e > len) return false;
    const JxVector3 p = castAt(o, dir, e);
    const JxVector3 n = scNormal(sphere, p);
    // Turns a distance measured back from p1 into one from p0. With radius 1, p0 at the centre and
    // p1 3 away, e = 3 - 1 = 2 and along = 3 - 2 = 1. Both records carry this value, whereas the
    // ray casts give the second record 0.
    const float along = in0 ? len - e : e;
    castStore(distance, along);
    castFill(segmentRecord, p, castNeg(n), 0.0f, along, true);
    castFill(sphereRecord, p, n, 0.0f, along, true);
    return true;
}
