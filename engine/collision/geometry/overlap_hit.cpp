/*
 * Answers yes-or-no touch queries by reducing a pair of shapes to a squared distance, a plane
 * evaluation, a slab test or a separating-axis test, and comparing the result with a limit. The
 * small helpers at the top strip a shape to its core (a centre or an axis segment), so the radius
 * enters only in the final comparison. Oriented-box queries against points with a radius, lines
 * and rays first build an OtBoxSpace and then reuse the axis-aligned routines; box against box
 * goes to testOBBOBB instead. Nothing is kept between calls, so the queries can run in whatever
 * order the caller likes.
 */
#include "engine/collision/geometry/overlap_hit.h"

#include <cmath>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/shape_bounds.h"
#include "engine/core/matrix44.h"

namespace {

// Sets the fourth word to 0 so that the radius, the sphere's own fourth value, does not travel
// along as a w component.
inline JxVector3 otCentre(const JxSphere& s) {
    return {s.x, s.y, s.z, 0.0f};
}

inline float otSquare(float x) {
    return x * x;
}

inline JxLineSegment otAxis(const JxCapsule& c) {
    return {c.p0, c.p1};
}

// The bound applies to the squared length: 0.001 catches axes shorter than about 0.032. Callers
// ask this first and use p0 alone when it holds, so the segment kernels are not handed an axis of
// almost no length.
inline bool otDegenerate(const JxCapsule& c, float bound) {
    const JxVector3 d = vecSub(c.p1, c.p0);
    return vecDot(d, d) < bound;
}

// Signed: positive on the side the normal points to. It is a true length only for a unit normal,
// which matters wherever the result is compared with a radius.
inline float otPlaneDistance(const JxPlane& plane, const JxVector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d;
}

// Leaves out plane.d because v is a direction or an axis, which has no position.
inline float otNormalDot(const JxPlane& plane, const JxVector3& v) {
    return plane.x * v.x + plane.y * v.y + plane.z * v.z;
}

// The other shape in the oriented box's space.
struct OtBoxSpace {
    // Must stay declared before lengthScale: members are initialised in declaration order, and
    // lengthScale is computed from this matrix.
    JxMatrix44 inverse;
    // One factor for a radius in all directions. With frame axes of length 2 the inverse has rows
    // of length 0.5, so a radius of 1 becomes 0.5 while the box keeps its plain extent.
    float lengthScale;
    JxAABB box;

    explicit OtBoxSpace(const JxOBB& obb)
        : inverse(obbInverseFrame(obb)),
          lengthScale(getLargestRowScale(inverse)),
          box{{-obb.extent.x, -obb.extent.y, -obb.extent.z, 0.0f}, {obb.extent.x, obb.extent.y, obb.extent.z, 0.0f}} {}

    JxVector3 point(const JxVector3& p) const { return transformPoint(inverse, {p.x, p.y, p.z, 0.0f}); }
    // Applies only the three axis rows and skips row 3, the translation, since moving the origin
    // must not change a direction. The result is not unit length when the frame is scaled.
    JxVector3 direction(const JxVector3& d) const {
        const float(&m)[4][4] = inverse.m;
        return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
                d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2], 0.0f};
    }
};

}  // namespace

// [SECTION] Points, lines, rays and segments

bool isHitLinePoint(const JxLine& line, const JxVector3& point, float threshold) {
    // The threshold is a squared length: pass 0.01 to accept gaps below 0.1. As the comparison is
    // strict, a threshold of 0 rejects even a point exactly on the line; the same holds for the
    // other threshold tests below.
    return distSqLinePoint(line, point) < threshold;
}

bool isHitLineLine(const JxLine& a, const JxLine& b, float threshold) {
    return distSqLineLine(a, b, nullptr, nullptr, kJxParallelTolerance) < threshold;
}

bool isHitLineRay(const JxLine& line, const JxRay& ray, float threshold) {
    // The kernel takes the ray first, so the arguments are swapped; isHitRayLine makes the
    // identical call and the two agree.
    return distSqRayLine(ray, line, nullptr, nullptr, kJxParallelTolerance) < threshold;
}

bool isHitLineSegment(const JxLine& line, const JxLineSegment& segment, float threshold) {
    return distSqSegmentLine(segment, line, nullptr, nullptr, kJxParallelTolerance) < threshold;
}

bool isHitRayPoint(const JxRay& ray, const JxVector3& point, float threshold) {
    return distSqRayPoint(ray, point) < threshold;
}

bool isHitRayLine(const JxRay& ray, const JxLine& line, float threshold) {
    return distSqRayLine(ray, line, nullptr, nullptr, kJxParallelTolerance) < threshold;
}

bool isHitRayRay(const JxRay& a, const JxRay& b, float threshold) {
    return distSqRayRay(a, b, nullptr, nullptr, kJxParallelTolerance) < threshold;
}

bool isHitRaySegment(const JxRay& ray, const JxLineSegment& segment, float threshold) {
    return distSqRaySegment(ray, segment, nullptr, nullptr, kJxParallelTolerance) < threshold;
}

bool isHitSegmentPoint(const JxLineSegment& segment, const JxVector3& point, float threshold) {
    return distSqSegmentPoint(segment, point) < threshold;
}

bool isHitSegmentLine(const JxLineSegment& segment, const JxLine& line, float threshold) {
    return distSqSegmentLine(segment, line, nullptr, nullptr, kJxParallelTolerance) < threshold;
}

bool isHitSegmentRay(const JxLineSegment& segment, const JxRay& ray) {
    return distSqRaySegment(ray, segment, nullptr, nullptr, kJxParallelTolerance) < kJxEpsilon;
}

bool isHitSegmentSegment(const JxLineSegment& a, const JxLineSegment& b, float threshold) {
    return distSqSegmentSegment(a, b, nullptr, nullptr, kJxParallelTolerance) < threshold;
}

// [SECTION] Spheres and capsules

bool isHitSpherePoint(const JxSphere& sphere, const JxVector3& point) {
    const JxVector3 d = vecSub(point, otCentre(sphere));
    // Comparing squares avoids a root and keeps the boundary inclusive: an offset of (3, 4, 0)
    // with radius 5 gives 25 <= 25, a hit.
    return vecDot(d, d) <= otSquare(sphere.r);
}

bool isHitSphereLine(const JxSphere& sphere, const JxLine& line) {
    return distSqLinePoint(line, otCentre(sphere)) <= otSquare(sphere.r);
}

bool isHitSphereRay(const JxSphere& sphere, const JxRay& ray) {
    return distSqRayPoint(ray, otCentre(sphere)) <= otSquare(sphere.r);
}

bool isHitSphereSegment(const JxSphere& sphere, const JxLineSegment& segment) {
    return distSqSegmentPoint(segment, otCentre(sphere)) <= otSquare(sphere.r);
}

bool isHitSphereSphere(const JxSphere& a, const JxSphere& b) {
    const JxVector3 d = vecSub(otCentre(b), otCentre(a));
    // The radii are added before squaring: 1 and 2 reach 9, whereas squaring them separately would
    // give only 5.
    return vecDot(d, d) <= otSquare(a.r + b.r);
}

bool isHitCapsulePoint(const JxCapsule& capsule, const JxVector3& point) {
    const float q = otDegenerate(capsule, kJxEpsilon) ? vecDot(vecSub(point, capsule.p0), vecSub(point, capsule.p0))
                                                       : distSqSegmentPoint(otAxis(capsule), point);
    return q <= otSquare(capsule.radius);
}

bool isHitCapsuleLine(const JxCapsule& capsule, const JxLine& line) {
    const float q = otDegenerate(capsule, kJxEpsilon)
                        ? distSqLinePoint(line, capsule.p0)
                        : distSqSegmentLine(otAxis(capsule), line, nullptr, nullptr, kJxParallelTolerance);
    return q <= otSquare(capsule.radius);
}

bool isHitCapsuleRay(const JxCapsule& capsule, const JxRay& ray) {
    const float q = otDegenerate(capsule, kJxEpsilon)
                        ? distSqRayPoint(ray, capsule.p0)
                        : distSqRaySegment(ray, otAxis(capsule), nullptr, nullptr, kJxParallelTolerance);
    return q <= otSquare(capsule.radius);
}

bool isHitCapsuleSegment(const JxCapsule& capsule, const JxLineSegment& segment) {
    const float q = otDegenerate(capsule, kJxEpsilon)
                        ? distSqSegmentPoint(segment, capsule.p0)
                        : distSqSegmentSegment(otAxis(capsule), segment, nullptr, nullptr, kJxParallelTolerance);
    return q <= otSquare(capsule.radius);
}

bool isHitCapsuleSphere(const JxCapsule& capsule, const JxSphere& sphere) {
    const JxVector3 c = otCentre(sphere);
    const float q = otDegenerate(capsule, kJxEpsilon) ? vecDot(vecSub(c, capsule.p0), vecSub(c, capsule.p0))
                                                       : distSqSegmentPoint(otAxis(capsule), c);
    return q <= otSquare(capsule.radius + sphere.r);
}

bool isHitCapsuleCapsule(const JxCapsule& a, const JxCapsule& b) {
    // Either capsule may collapse to a point on its own, which gives four cases: point to point,
    // point to segment in both orders, and segment to segment. The combined reach is the same in
    // all of them.
    const bool flatA = otDegenerate(a, kJxEpsilon), flatB = otDegenerate(b, kJxEpsilon);
    const float reach = otSquare(a.radius + b.radius);
    if (flatA && flatB) {
        const JxVector3 d = vecSub(b.p0, a.p0);
        return vecDot(d, d) <= reach;
    }
    if (flatA) return distSqSegmentPoint(otAxis(b), a.p0) <= reach;
    if (flatB) return distSqSegmentPoint(otAxis(a), b.p0) <= reach;
    return distSqSegmentSegment(otAxis(a), otAxis(b), nullptr, nullptr, kJxParallelTolerance) <= reach;
}

bool isHitTriangleSphere(const JxTriangle& triangle, const JxSphere& sphere) {
    // The slack is in squared units, so its effect shrinks as the radius grows: radius 0 still
    // hits at about 0.032, while radius 1 hits only to about 1.0005.
    return distSqTrianglePoint(triangle, otCentre(sphere)) - otSquare(sphere.r) <= 0.001f;
}

bool isHitTriangleCapsule(const JxTriangle& triangle, const JxCapsule& capsule) {
    const float q = otDegenerate(capsule, 0.001f) ? distSqTrianglePoint(triangle, capsule.p0)
                                                  : distSqTriangleSegment(triangle, otAxis(capsule));
    return q - otSquare(capsule.radius) <= 0.001f;
}

// [SECTION] Planes

bool isHitLinePlane(const JxLine& line, const JxPlane& plane) {
    const float a = otNormalDot(plane, line.dir);
    const float f = otPlaneDistance(plane, line.from);
    // Needed because the return below is a negated condition: a NaN makes its comparisons false,
    // and the negation would turn that into a hit.
    if (std::isnan(a) || std::isnan(f)) return false;
    return !(a > -kJxPlaneParallel && a < kJxPlaneParallel && std::fabs(f) > kJxEpsilon);
}

bool isHitRayYPlane(const JxRayY& ray, const JxPlane& plane) {
    const float a = ray.dir * plane.y;
    // Written as a negated >= so that NaN is rejected along with a ray that runs almost parallel
    // to the plane; it also keeps the division below away from zero.
    if (!(std::fabs(a) >= kJxPlaneParallel)) return false;
    const float f = otPlaneDistance(plane, {ray.x, ray.y, ray.z, 0.0f});
    // The ray parameter of the crossing. For the plane y = 2 (normal y 1, d -2) and a ray from y =
    // 0, dir 1 gives 2, a hit, and dir -1 gives -2, a miss.
    return -f / a >= 0.0f;
}

bool isHitAABBPlane(const JxAABB& box, const JxPlane& plane) {
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    const JxVector3 h = vecSub(box.max, c);
    // The absolute values pick the corner farthest along the normal without visiting all eight. A
    // box from -1 to 1 against the plane y = 3 compares 3 with a reach of 1 and misses.
    return std::fabs(otPlaneDistance(plane, c)) <=
           std::fabs(plane.x) * h.x + std::fabs(plane.y) * h.y + std::fabs(plane.z) * h.z;
}

bool isHitOBBPlane(const JxOBB& box, const JxPlane& plane) {
    const float(&m)[4][4] = box.frame.m;
    // Rows 0 to 2 are the box's axes and row 3 is its centre, all in world space, so no inverse is
    // needed here.
    const auto row = [&](int i) { return JxVector3{m[i][0], m[i][1], m[i][2], 0.0f}; };
    const float reach = std::fabs(otNormalDot(plane, row(0))) * box.extent.x +
                        std::fabs(otNormalDot(plane, row(1))) * box.extent.y +
                        std::fabs(otNormalDot(plane, row(2))) * box.extent.z;
    return std::fabs(otPlaneDistance(plane, row(3))) <= reach;
}

bool isHitCapsulePlane(const JxCapsule& capsule, const JxPlane& plane) {
    const float r = capsule.radius;
    const float s0 = otPlaneDistance(plane, capsule.p0);
    // Has to come before the division by length below, which would otherwise meet a zero or tiny
    // axis.
    if (otDegenerate(capsule, kJxEpsilon)) return std::fabs(s0) <= r;
    const JxVector3 axis = vecSub(capsule.p1, capsule.p0);
    const float length = vecLength(axis);
    const float a = otNormalDot(plane, vecScale(axis, 1.0f / length));
    // Kept as documented: the comparisons below are signed, so a capsule wholly behind the plane
    // counts as touching it.
    if (std::fabs(a) >= 0.001f) {
        // Distance from p0 along the unit axis to the plane, hence comparable with length. With s0
        // = 3, a = -1 and length 2, t is 3: the axis stops short, p1 lies 1 away, and a radius of
        // 1 still touches.
        const float t = -s0 / a;
        if (t >= 0.0f) return t <= length || otPlaneDistance(plane, capsule.p1) <= r;
        // A negative t means the axis leads away from the plane, so p0 is the nearer end and
        // decides alone.
        return s0 <= r;
    }
    // Almost parallel: both ends lie at nearly the same distance, so p0 stands for the whole axis.
    return s0 <= r;
}

// [SECTION] Boxes

bool isHitAABBLine(const JxAABB& box, const JxLine& line) {
    return intersectAABBLine(box, line, nullptr);
}

bool isHitSphereOBB(const JxSphere& sphere, const JxOBB& box) {
    const OtBoxSpace space(box);
    return distSqAABBPoint(space.box, space.point(otCentre(sphere))) <= otSquare(sphere.r * space.lengthScale);
}

bool isHitOBBSphere(const JxOBB& box, const JxSphere& sphere) {
    return isHitSphereOBB(sphere, box);
}

bool isHitCapsuleOBB(const JxCapsule& capsule, const JxOBB& box) {
    if (otDegenerate(capsule, kJxEpsilon))
        return isHitSphereOBB({capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.radius}, box);
    const OtBoxSpace space(box);
    // End points and radius must be carried over together; a world-space radius against box-space
    // points would be wrong for a scaled frame.
    const JxCapsule local{space.point(capsule.p0), space.point(capsule.p1), capsule.radius * space.lengthScale, {}};
    return isHitCapsuleAABB(local, space.box);
}

bool isHitOBBCapsule(const JxOBB& box, const JxCapsule& capsule) {
    const OtBoxSpace space(box);
    const JxCapsule local{space.point(capsule.p0), space.point(capsule.p1), capsule.radius * space.lengthScale, {}};
    const float reach = otSquare(local.radius);
    // Judging the carried points means a scaled frame can put a very short capsule on the other
    // side of the bound than isHitCapsuleOBB does, so the two argument orders may take different
    // branches.
    if (otDegenerate(local, kJxEpsilon)) return distSqAABBPoint(space.box, local.p0) <= reach;
    return distSqAABBSegment(space.box, otAxis(local)) <= reach;
}

bool isHitOBBLine(const JxOBB& box, const JxLine& line) {
    const OtBoxSpace space(box);
    // Normalised again after the transform, because the inverse of a scaled frame changes the
    // direction's length.
    return intersectAABBLine(space.box, {space.point(line.from), vecNormalize(space.direction(line.dir))}, nullptr);
}

bool isHitOBBRay(const JxOBB& box, const JxRay& ray) {
    const OtBoxSpace space(box);
    return intersectAABBRay(space.box, {space.point(ray.from), vecNormalize(space.direction(ray.dir))}, nullptr);
}

bool isHitOBBOBB(const JxOBB& a, const JxOBB& b) {
    // Scratch records for testOBBOBB, dropped on return; only its boolean result is used.
    JxContact recordA{}, recordB{};
    recordA.separation = recordB.separation = FLT_MAX;
    return testOBBOBB(a, b, &recordA, &recordB, true, false);
}

bool isHitAABBOBB(const JxAABB& box, const JxOBB& obb) {
    // The negated form also turns away NaN corners. Equal corners pass, so a flat box is still
    // tested.
    if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z)) return false;
    JxOBB asOriented;
    // The identity supplies the unit axes; only the translation row is overwritten below.
    asOriented.frame = JxMatrix44::identity();
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    asOriented.frame.m[3][0] = c.x;
    asOriented.frame.m[3][1] = c.y;
    asOriented.frame.m[3][2] = c.z;
    // Half sizes, measured from the centre: corners (-1, 0, 2) and (2, 1, 3) give centre (0.5,
    // 0.5, 2.5) and extent (1.5, 0.5, 0.5).
    asOriented.extent = vecSub(box.max, c);
    return isHitOBBOBB(asOriented, obb);
}
