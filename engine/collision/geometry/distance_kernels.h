// Distance kernels: closest points and squared distances between points, infinite lines,
// rays, line segments, planes and triangles, and the crossings of segments, lines and rays with
// planes. They are the floor the overlap tests, contacts, GJK and sweeps stand on.
//
// Conventions:
// - Single precision throughout. Distances come back squared. A line or ray direction is a
//   unit vector, so a line or ray parameter is a distance from the origin; along a segment a
//   position is a distance from p0 (0 at p0, the segment's length at p1).
// - Every output pointer may be null unless its routine says "required"; nothing is written
//   through a null pointer. Every vector written has w = 0.
// - kJxNoCrossing (the largest finite float) marks a missing crossing in parameter outputs and
//   an empty minimum search.
// - The pair routines take a parallel tolerance; every caller passes kJxParallelTolerance:
//   two directions u and v count as parallel when 1 - (u.v)^2 <= tolerance.
// - A segment whose squared length is below kJxEpsilon is its point p0 (distance along it 0),
//   and a triangle of (nearly) zero area is its longest edge, so no kernel divides by zero.
// - A NaN or infinite input gives the distance kJxNoCrossing (so every "closer than" test
//   says no), the crossing tests false, and parameter outputs 0 or kJxNoCrossing: no NaN is
//   ever written.
//
// The routines keep no state and may run on any number of threads at once.
#pragma once

#include <cfloat>
#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/jx_math.h"

// The sentinel of missing crossings and empty searches.
inline constexpr float kJxNoCrossing = FLT_MAX;
// Parallel tolerance of line, ray and segment pairs (on 1 - cos^2 of their angle).
inline constexpr float kJxParallelTolerance = 0.001f;
// |n . direction| below this counts as parallel to a plane.
inline constexpr float kJxPlaneParallel = 1e-5f;

// [SECTION] Point against a line, ray or segment

// Squared distance from the point to the line; t receives the foot's parameter.
inline float distSqLinePoint(const JxLine& line, const JxVector3& point, float* t = nullptr);
// The same for a ray: the foot's parameter is raised to 0.
inline float distSqRayPoint(const JxRay& ray, const JxVector3& point, float* t = nullptr);
// Squared distance from the point to the segment; `distance` (required) receives the distance
// from p0 along the segment to the nearest point, clamped to 0..length.
inline float distSqSegmentPointImpl(const JxLineSegment& segment, const JxVector3& point, float* distance);
// The same with the output optional.
inline float distSqSegmentPoint(const JxLineSegment& segment, const JxVector3& point, float* distance = nullptr);
// The same with the offset (point - nearest), the nearest point and the distance along the
// segment, all three required; returns |offset|^2.
float closestSegmentPoint(const JxLineSegment& segment, const JxVector3& point, JxVector3* offset,
                          JxVector3* closest, float* distance);
inline float distSqSegmentPointVector(const JxLineSegment& segment, const JxVector3& point,
                                      JxVector3* offset, JxVector3* closest, float* distance) {
    return closestSegmentPoint(segment, point, offset, closest, distance);
}
// The unclamped ratio (p1 - p0).(q - p0) / |p1 - p0|^2: 0 at p0, 1 at p1 (0 for a segment
// of zero length).
float projectSegmentPoint(const JxLineSegment& segment, const JxVector3& point);

// [SECTION] Pairs of lines, rays and segments

// Each returns the squared distance of the closest points and writes their parameters (or
// distances along the segments). See the source for the parallel rules.
inline float distSqLineLine(const JxLine& a, const JxLine& b, float* tA, float* tB,
                     float tolerance = kJxParallelTolerance);
inline float distSqRayLine(const JxRay& ray, const JxLine& line, float* tRay, float* tLine,
                    float tolerance = kJxParallelTolerance);
inline float distSqRayRay(const JxRay& a, const JxRay& b, float* tA, float* tB, float tolerance = kJxParallelTolerance);
inline float distSqSegmentLine(const JxLineSegment& segment, const JxLine& line, float* sSegment, float* tLine,
                        float tolerance = kJxParallelTolerance);
inline float distSqRaySegment(const JxRay& ray, const JxLineSegment& segment, float* tRay, float* sSegment,
                       float tolerance = kJxParallelTolerance);
inline float distSqSegmentSegment(const JxLineSegment& a, const JxLineSegment& b, float* sA, float* sB,
                           float tolerance = kJxParallelTolerance);

// [SECTION] Crossings with planes

// The segment's distance from p0 to the plane along its unit direction goes to `distance`
// (required; kJxNoCrossing when |n.u| < 1e-5); true when it is >= 0 and its square is at most
// |p1 - p0|^2 + tolerance.
bool intersectSegmentPlane(const JxLineSegment& segment, const JxPlane& plane, float* distance,
                           float tolerance);
// The segment crosses the plane within 0..1 of p1 - p0: the distance along the segment and two
// records (the crossing point, normals facing p0's side for the plane and away for the
// segment, separation 0, travel = the distance, hit 1). When |n.(p1 - p0)| < 1e-5 the distance
// output receives kJxNoCrossing; a crossing outside the segment writes nothing.
bool castSegmentPlane(const JxLineSegment& segment, const JxPlane& plane, float* distance,
                      JxContact* segmentRecord, JxContact* planeRecord);
// Line parameter of the crossing (required). A line parallel to the plane gets kJxNoCrossing
// and is true only when it lies in the plane (|n.o + d| <= kJxEpsilon).
bool intersectLinePlane(const JxLine& line, const JxPlane& plane, float* t);
// Ray parameter of the crossing (required); false when parallel or behind the origin.
bool intersectRayPlane(const JxRay& ray, const JxPlane& plane, float* t);
// The line where two planes meet: a unit direction nA x nB and the point of that line nearest
// the world origin. False, nothing written, for parallel planes (either facing).
bool intersectPlanePlane(const JxPlane& a, const JxPlane& b, JxLine* line);

// [SECTION] Triangles

// Region code of the point's projection onto the plane of a, b, c: 0 inside (edges and
// corners included); bit 1 beyond edge a-b, bit 2 beyond edge c-a, bit 4 beyond edge b-c, the
// corner codes 3 (a), 5 (b) and 6 (c). Any height above the plane leaves the code unchanged.
int triangleOutcode(const JxVector3& a, const JxVector3& b, const JxVector3& c, const JxVector3& point);
// triangleOutcode of p and of q against p0, p1, p2.
void triangleOutcodes(int codes[2], const JxTriangle& triangle, const JxVector3& p, const JxVector3& q);
inline void triangleOutcodePair(int codes[2], const JxTriangle& triangle, const JxVector3& p,
                                const JxVector3& q) {
    triangleOutcodes(codes, triangle, p, q);
}
// Barycentric weights u (of p0), v (of p1), w (of p2) of the point's projection; returns
// 4 (u < 0) + 2 (v < 0) + (w < 0). A zero-area triangle gives code 7 and weights 0.
int triangleBarycentricRegion(const JxTriangle& triangle, const JxVector3& point, float* u, float* v, float* w);
inline int triangleWeights(const JxTriangle& triangle, const JxVector3& point, float* w0, float* s, float* t) {
    return triangleBarycentricRegion(triangle, point, w0, s, t);
}
// Squared distance from the point to the triangle.
inline float distSqTrianglePoint(const JxTriangle& triangle, const JxVector3& point);
// Squared distance from the segment to the triangle; `distance` receives the distance along
// the segment of its nearest point. A crossing that passes the edge test (slack 0.01 on
// ((pi - X) x (pj - pi)).n) counts as distance 0.
float distSqTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment, float* distance = nullptr);

// The inline definitions of the hot kernels above.
#include "engine/collision/geometry/distance_kernels_inline.h"
