/*
 * Meets a line, ray or segment with the triangle's plane, then lets signed edge products decide
 * whether the crossing lies within the three edges. The line and segment casts take a normalised
 * normal and leave the crossing to the plane casts, while the ray cast solves it inline from the
 * raw cross product. A segment lying in the plane has no single crossing and is matched against
 * the edge lines instead. The inside answer comes last, so filled outputs alone do not mean a hit.
 */
#include "engine/collision/sweep/triangle_cast.h"

#include <cmath>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/plane_sweep.h"

namespace {

constexpr float kTcSlack = -0.01f;
constexpr float kTcParallel = 1e-5f;
constexpr float kTcOnPlane = 0.001f;

JxVector3 tcNormal(const JxTriangle& tri) {
    return vecNormalize(vecCross(vecSub(tri.p1, tri.p0), vecSub(tri.p2, tri.p0)));
}

JxPlane tcPlane(const JxTriangle& tri, const JxVector3& n) {
    return JxPlane{n.x, n.y, n.z, -vecDot(n, tri.p0)};
}

bool tcEdgeKeeps(const JxVector3& a, const JxVector3& b, const JxVector3& p, const JxVector3& n) {
    return !(vecDot(vecCross(vecSub(a, p), vecSub(b, a)), n) < kTcSlack);
}

// The edges must run in the same winding that produced n, or the signs turn over. A height of p
// off the plane drops out of each product, so p is in effect judged by its projection along n.
bool tcInside(const JxTriangle& tri, const JxVector3& n, const JxVector3& p) {
    return tcEdgeKeeps(tri.p0, tri.p1, p, n) && tcEdgeKeeps(tri.p1, tri.p2, p, n) &&
           tcEdgeKeeps(tri.p2, tri.p0, p, n);
}

}  // namespace

bool castLineTriangle(const JxLine& line, const JxTriangle& triangle, float* distance, JxContact* lineRecord,
                      JxContact* triangleRecord) {
    const JxVector3 n = tcNormal(triangle);
    // A local record is needed because lineRecord may be null while the inside test still wants
    // the point.
    JxContact w;
    if (!castLinePlane(line, tcPlane(triangle, n), distance, &w, nullptr)) return false;
    if (lineRecord) *lineRecord = w;
    castFill(triangleRecord, w.point, n, 0.0f, 0.0f, true);
    return tcInside(triangle, n, w.point);
}

bool castRayTriangle(const JxRay& ray, const JxTriangle& triangle, float* distance, JxContact* rayRecord,
                     JxContact* triangleRecord) {
    // With the unnormalised normal N = |N| n the parameter -(N.(from - p0)) / (N.dir) is the
    // same, and the parallel and inside tests scale by |N|: compared squared, no root is taken
    // unless a record wants the unit normal. A normal shorter than kJxEpsilon is used as it is.
    const JxVector3 e1 = vecSub(triangle.p1, triangle.p0);
    const JxVector3 e2 = vecSub(triangle.p2, triangle.p0);
    const JxVector3 big = vecCross(e1, e2);
    const float big2 = vecDot(big, big);
    const bool unit = big2 >= kJxEpsilon * kJxEpsilon;
    const float scale2 = unit ? big2 : 1.0f;  // |N|^2 over |n|^2
    const float s = vecDot(big, ray.dir);
    // For N = (0, 4, 0) and dir (1, -9e-6, 0), s is -3.6e-5 and s * s about 1.3e-9, below 1e-10 *
    // 16, so the ray counts as parallel. An s of 0 also leaves here, ahead of the division.
    if (s * s < kTcParallel * kTcParallel * scale2) return false;
    const float f = vecDot(big, vecSub(ray.from, triangle.p0));
    const float t = -f / s;
    if (t < 0.0f) return false;
    const JxVector3 p = castAt(ray.from, ray.dir, t);
    if (rayRecord || triangleRecord) {
        const JxVector3 n = unit ? vecScale(big, 1.0f / std::sqrt(big2)) : big;
        // A start exactly on the plane (f = 0) gives t = 0, passes the test above and takes the
        // triangle's own normal.
        const JxVector3 facing = f >= 0.0f ? n : castNeg(n);
        castFill(rayRecord, p, castNeg(facing), 0.0f, t, true);
        castFill(triangleRecord, p, facing, 0.0f, t, true);
    }
    castStore(distance, t);
    // Inside: no edge's ((pi - p) x (pj - pi)).N below -0.01 |N|.
    const float limit2 = kTcSlack * kTcSlack * scale2;
    const JxVector3* corners[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &triangle.p0};
    for (int k = 0; k < 3; ++k) {
        // Squaring loses the sign, so w < 0 is asked first. With N = (0, 4, 0) and p 0.004 outside
        // an edge of length 2, w is -0.032 and its square 0.001024 stays under the limit 0.0016;
        // at 0.006 it is 0.002304 and the point is refused.
        const float w = vecDot(vecCross(vecSub(*corners[k], p), vecSub(*corners[k + 1], *corners[k])), big);
        if (w < 0.0f && w * w > limit2) return false;
    }
    return true;
}

bool castSegmentTriangle(const JxLineSegment& segment, const JxTriangle& triangle, float* distance,
                         JxContact* segmentRecord, JxContact* triangleRecord) {
    const JxVector3& a = segment.p0;
    const JxVector3 n = tcNormal(triangle);
    JxContact w = castBlankRecord(a);
    float d = 0.0f;
    bool found;
    if (intersectSegmentPlaneContact(segment, tcPlane(triangle, n), &d, &w, nullptr)) {
        found = tcInside(triangle, n, w.point);
    } else {
        // Only d equal to kJxNoCrossing goes on to the in-plane search. Measuring p0 alone is
        // enough there, as the segment runs along the plane.
        if (d != kJxNoCrossing || std::fabs(vecDot(n, vecSub(a, triangle.p0))) > kTcOnPlane) return false;
        // Lying in the plane: the nearest edge line it crosses within both extents.
        const JxVector3 axis = vecSub(segment.p1, a);
        const JxVector3 u = vecNormalize(axis);
        const float len = vecLength(axis);
        const JxVector3* corners[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &triangle.p0};
        float best = kJxNoCrossing;
        found = false;
        for (int k = 0; k < 3; ++k) {
            const JxVector3& q = *corners[k];
            const JxVector3 edge = vecSub(*corners[k + 1], q);
            const float edgeLen = vecLength(edge);
            const JxVector3 e = vecNormalize(edge);
            float ts = 0.0f, te = 0.0f;
            // Both directions are unit vectors, so ts and te are lengths and can be compared with
            // len and edgeLen.
            const float gap = distSqLineLine(JxLine{a, u}, JxLine{q, e}, &ts, &te, kJxParallelTolerance);
            if (gap < best && ts >= 0.0f && ts <= len && te >= 0.0f && te <= edgeLen) {
                best = gap;
                found = true;
                d = ts;
                // The point is taken on the edge rather than on the segment: a segment 0.0005
                // above the plane still reports a point of the triangle.
                w.set(castAt(q, e, te), u, 0.0f, ts, 1);
            }
        }
    }
    castStore(distance, d);
    if (segmentRecord) *segmentRecord = w;
    castFill(triangleRecord, w.point, castNeg(w.normal), w.separation, 0.0f, w.hit != 0);
    return found;
}
