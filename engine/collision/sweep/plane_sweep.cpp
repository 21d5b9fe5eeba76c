/*
 * Solves linear crossing equations to find where a line, ray, sphere or box meets a plane, and
 * fills one contact record per participant. Both ray forms share one horizontal-plane helper. The
 * box sweep is reduced to a sphere sweep: the box's reach along the normal serves as a radius, and
 * the resulting length places the box for a contact query that supplies its point and normal.
 * Static contact is tested before any sweep, so the division only handles shapes that start apart.
 */
#include "engine/collision/sweep/plane_sweep.h"

#include <cmath>

#include "engine/collision/geometry/plane_contacts.h"
#include "engine/collision/sweep/cast_records.h"

namespace {

constexpr float kPsParallel = 1e-5f;
constexpr float kPsFlat = 0.001f;
// Compared with n.motion, where motion is not normalised, so a very short motion straight at the
// plane also counts as parallel.
constexpr float kPsSweepParallel = 1e-4f;
// A swept box's records come from its contact placed this far short of the touch.
constexpr float kPsBoxBackOff = 0.001f;

// Crossing of the horizontal plane at height parameter t; the facing normal is +Y when the
// start lies on or above the plane.
bool psCastXZ(const JxVector3& from, const JxVector3& dir, float d, float* distance, JxContact* casterRecord,
              JxContact* planeRecord) {
    if (std::fabs(dir.y) < kPsFlat) return false;
    const float f = from.y + d;
    // From y = 5 with d = -2 and dir.y = -1, f is 3 and t is 3. A start on the plane gives a zero
    // t, which passes the next test as a hit.
    const float t = -f / dir.y;
    if (t < 0.0f) return false;
    const JxVector3 p = castAt(from, dir, t);
    const JxVector3 facing{0.0f, f >= 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
    castStore(distance, t);
    castFill(casterRecord, p, castNeg(facing), 0.0f, t, true);
    castFill(planeRecord, p, facing, 0.0f, t, true);
    return true;
}

}  // namespace

bool castLinePlane(const JxLine& line, const JxPlane& plane, float* distance, JxContact* lineRecord,
                   JxContact* planeRecord) {
    const JxVector3 n = castPlaneNormal(plane);
    const float s = vecDot(n, line.dir);
    const bool result = !castWithin(s, kPsParallel);
    float t = 0.0f;
    if (result) {
        const float f = castPlaneValue(plane, line.from);
        if (std::fabs(f) > kJxEpsilon) t = -f / s;
    }
    // In the parallel case t is still 0, so this point is the line's start.
    const JxVector3 p = castAt(line.from, line.dir, t);
    castStore(distance, t);
    castFill(lineRecord, p, castNeg(n), 0.0f, t, result);
    castFill(planeRecord, p, n, 0.0f, 0.0f, result);
    return result;
}

bool castRayPlaneXZ(const JxRay& ray, float d, float* distance, JxContact* rayRecord, JxContact* planeRecord) {
    return psCastXZ(ray.from, ray.dir, d, distance, rayRecord, planeRecord);
}

bool castRayYPlaneXZ(const JxRayY& ray, float d, float* distance, JxContact* rayRecord, JxContact* planeRecord) {
    return psCastXZ(JxVector3{ray.x, ray.y, ray.z, 0.0f}, JxVector3{0.0f, ray.dir, 0.0f, 0.0f}, d, distance,
                    rayRecord, planeRecord);
}

bool sweepSpherePlane(const JxSphere& sphere, const JxPlane& plane, const JxVector3& motion, float* distance,
                      JxContact* sphereRecord, JxContact* planeRecord) {
    if (contactSpherePlane(sphere, plane, sphereRecord, planeRecord)) return true;
    const JxVector3 n = castPlaneNormal(plane);
    if (std::fabs(vecDot(n, motion)) < kPsSweepParallel) {
        const JxVector3 zero{0.0f, 0.0f, 0.0f, 0.0f};
        castFill(sphereRecord, zero, zero, 0.0f, 0.0f, false);
        castFill(planeRecord, zero, zero, 0.0f, 0.0f, false);
        return false;
    }
    const JxVector3 c{sphere.x, sphere.y, sphere.z, 0.0f};
    const float o = castPlaneValue(plane, c);
    const JxVector3 facing = o >= 0.0f ? n : castNeg(n);
    // Gap over closing speed: centre height 5, radius 1 and motion -8 along y give 4 / 8 = 0.5.
    // Moving away turns the divisor negative, and the parallel test above keeps it from being
    // zero.
    const float f = (std::fabs(o) - sphere.r) / -vecDot(facing, motion);
    const JxVector3 p = vecSub(castAt(c, motion, f), vecScale(facing, sphere.r));
    const bool result = f >= 0.0f && f <= 1.0f;
    const float travel = vecLength(motion) * f;
    castStore(distance, travel);
    castFill(sphereRecord, p, castNeg(facing), 0.0f, travel, result);
    castFill(planeRecord, p, facing, 0.0f, 0.0f, result);
    return result;
}

bool sweepAABBPlane(const JxAABB& box, const JxPlane& plane, const JxVector3& motion, float* distance,
                    JxContact* boxRecord, JxContact* planeRecord) {
    if (contactAABBPlane(box, plane, boxRecord, planeRecord, false)) {
        castStore(distance, 0.0f);
        return true;
    }
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    // Half extents projected on the normal: half extents of 1 and normal (0.6, 0.8, 0) give 1.4,
    // the distance from centre to the farthest corner along the normal.
    const float reach = std::fabs(plane.x) * (box.max.x - c.x) + std::fabs(plane.y) * (box.max.y - c.y) +
                        std::fabs(plane.z) * (box.max.z - c.z);
    // Stays 0 if the sphere sweep reports a static overlap, since that path returns true without
    // writing the distance.
    float t = 0.0f;
    // Null records keep a miss from overwriting what the static box contact left in the caller's
    // records.
    if (!sweepSpherePlane(JxSphere{c.x, c.y, c.z, reach}, plane, motion, &t, nullptr, nullptr)) return false;
    // t is a length, not a fraction, hence the unit direction. Below 0.001 the step points
    // backwards.
    const JxVector3 step = vecScale(vecNormalize(motion), t - kPsBoxBackOff);
    const JxAABB moved{vecAdd(box.min, step), vecAdd(box.max, step)};
    JxContact w = castBlankRecord(moved.min);
    contactAABBPlane(moved, plane, &w, nullptr, false);
    // The box's contact normal points from the box toward the plane, as the mover's record
    // wants it; the plane's record faces the box.
    castStore(distance, t);
    castFill(boxRecord, w.point, w.normal, 0.0f, t, true);
    castFill(planeRecord, w.point, castNeg(w.normal), 0.0f, 0.0f, true);
    return true;
}

bool sweepAABBPlaneXZ(const JxAABB& box, float d, const JxVector3& motion, float* distance, JxContact* boxRecord,
                      JxContact* planeRecord) {
    return sweepAABBPlane(box, JxPlane{0.0f, 1.0f, 0.0f, d}, motion, distance, boxRecord, planeRecord);
}
