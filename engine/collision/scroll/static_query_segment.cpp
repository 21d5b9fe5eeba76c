#include "engine/collision/scroll/static_query_segment.h"

#include <cmath>

#include "engine/collision/geometry/distance_kernels.h"

namespace {

// Below this |n.D| the segment runs along the plane.
constexpr float kSqsParallel = 1e-4f;
// The inside test's slack on the triple product n.((X - P) x (Y - X)), which is |XY| times
// the distance of P beyond the line of edge XY...
constexpr float kSqsInsideSlack = -0.1f;
// ...and the farthest a point outside may be from that edge itself. The slack alone reaches
// 0.1 / |XY| from the edge's line, and where two edges meet at a sharp corner their shifted
// lines meet far beyond it: 16 units past the sharp corner of a thin ledge's side.
constexpr float kSqsInsideReach = 0.1f;
// A segment along the plane meets an edge within this distance...
constexpr float kSqsEdgeReach = 0.001f;
// ...found with this parallel tolerance.
constexpr float kSqsEdgeParallel = 0.001f;

bool sqsInside(const JxTriangle& t, const JxVector3& n, const JxVector3& p) {
    const JxVector3* v[3] = {&t.p0, &t.p1, &t.p2};
    for (int k = 0; k < 3; ++k) {
        const JxVector3& x = *v[k];
        const JxVector3& y = *v[(k + 1) % 3];
        const float triple = vecDot(n, vecCross(vecSub(x, p), vecSub(y, x)));
        if (triple < kSqsInsideSlack) return false;
        if (triple < 0.0f && distSqSegmentPoint(JxLineSegment{x, y}, p) > kSqsInsideReach * kSqsInsideReach)
            return false;
    }
    return true;
}

// The crossing of a segment not parallel to the plane (g = n.D, not below the parallel limit
// when two-sided): fraction t in 0..1 and not beyond best.
bool sqsCrossing(const JxVector3& p0, const JxVector3& n, const JxVector3& planePoint, float g, float best,
                 float* fraction) {
    const float d = -vecDot(n, planePoint);
    const float t = -(vecDot(n, p0) + d) / g;
    if (t > best || t < 0.0f || t > 1.0f) return false;
    *fraction = t;
    return true;
}

}  // namespace

bool isDegenerateLiveTriangle(const JxTriangle& t) {
    const JxVector3 e0 = vecSub(t.p1, t.p0);
    const JxVector3 e1 = vecSub(t.p2, t.p1);
    const JxVector3 e2 = vecSub(t.p0, t.p2);
    const float l0 = vecDot(e0, e0), l1 = vecDot(e1, e1), l2 = vecDot(e2, e2);
    if (l0 < kJxEpsilon || l1 < kJxEpsilon || l2 < kJxEpsilon) return true;
    const float c = vecDot(e0, e1) / std::sqrt(l0 * l1);
    if (std::fabs(c) >= 0.9999999f) return true;
    const JxVector3 x = vecCross(e0, e1);
    return vecDot(x, x) < 1e-4f;
}

bool segmentMissesTrianglePlane(const JxVector3& p0, const JxVector3& direction, const JxVector3& corner,
                                const JxVector3& n, float best, bool twoSided) {
    const float g = vecDot(n, direction);
    if (!twoSided && g > 0.0f) return true;
    if (std::fabs(g) < kSqsParallel) return true;
    float t = 0.0f;
    return !sqsCrossing(p0, n, corner, g, best, &t);
}

bool castSegmentTriangleFraction(const JxVector3& p0, const JxVector3& direction, const JxTriangle& triangle,
                                 const JxVector3& n, float best, bool twoSided, float* fraction) {
    const float g = vecDot(n, direction);
    if (!twoSided && g > 0.0f) return false;
    if (std::fabs(g) < kSqsParallel) return false;
    float t = 0.0f;
    if (!sqsCrossing(p0, n, triangle.p0, g, best, &t)) return false;
    if (!sqsInside(triangle, n, vecAdd(p0, vecScale(direction, t)))) return false;
    *fraction = t;
    return true;
}

bool castSegmentTriangleEdgesFraction(const JxVector3& p0, const JxVector3& direction, const JxTriangle& triangle,
                                      const JxVector3& n, float best, bool twoSided, float* fraction) {
    const float g = vecDot(n, direction);
    if (!twoSided && g > 0.0f) return false;
    if (std::fabs(g) >= kSqsParallel) return castSegmentTriangleFraction(p0, direction, triangle, n, best, twoSided,
                                                                        fraction);
    const float length = vecLength(direction);
    if (!(length > 0.0f)) return false;
    const JxLineSegment segment{p0, vecAdd(p0, direction)};
    const JxVector3* v[3] = {&triangle.p0, &triangle.p1, &triangle.p2};
    float nearest = 3.4028235e38f;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        const JxLineSegment edge{*v[k], *v[(k + 1) % 3]};
        float along = 0.0f;
        const float dSq = distSqSegmentSegment(segment, edge, &along, nullptr, kSqsEdgeParallel);
        if (dSq > kSqsEdgeReach * kSqsEdgeReach) continue;
        const float t = along / length;
        if (t < nearest) nearest = t;
        any = true;
    }
    if (!any || nearest > best) return false;
    *fraction = nearest;
    return true;
}

bool castSegmentQuadFraction(const JxVector3& p0, const JxVector3& direction, const JxVector3& n,
                             const JxVector3& planePoint, const JxVector3& c1, const JxVector3& c2,
                             const JxVector3& c3, const JxVector3& c4, float best, bool twoSided, float* fraction,
                             bool* second) {
    const JxVector3 u = vecNormalize(direction);
    const float gu = vecDot(n, u);
    if (!twoSided && gu > 0.0f) return false;
    if (std::fabs(gu) < kSqsParallel) return false;
    float t = 0.0f;
    if (!sqsCrossing(p0, n, planePoint, vecDot(n, direction), best, &t)) return false;
    const JxVector3 p = vecAdd(p0, vecScale(direction, t));
    if (triangleOutcode(c1, c2, c3, p) == 0) {
        *second = false;
    } else if (triangleOutcode(c1, c2, c4, p) == 0) {
        *second = true;
    } else {
        return false;
    }
    *fraction = t;
    return true;
}
