/*
 * Works out contact records between a triangle and a line, ray, segment or capsule. Lines and rays
 * share one template: cross the plane, classify the crossing point by region, then measure to the
 * nearest edge or to the region's corner or edge. Segments go through tlcSegmentWork, which picks
 * the coplanar, crossing or apart case, and the capsule reuses it on its axis before taking off
 * the radius. The parameters passed between steps are lengths along unit directions, not
 * fractions, so a point is rebuilt from its start and a normalised direction. Nothing is kept
 * between calls.
 */
#include "engine/collision/geometry/triangle_line_contacts.h"

#include <cfloat>
#include <cmath>

#include "engine/collision/geometry/plane_contacts.h"
#include "engine/collision/geometry/plane_hit.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/sweep/plane_sweep.h"
#include "engine/collision/sweep/triangle_cast.h"

namespace {

// The triangle's plane and its normal (unnormalised when shorter than kJxEpsilon).
struct TlcPlane {
    JxVector3 n;
    JxPlane plane;
};

inline JxPlane tlcPlaneOf(const JxVector3& n, const JxVector3& onPlane) {
    return {n.x, n.y, n.z, -vecDot(n, onPlane)};
}

inline TlcPlane tlcTrianglePlane(const JxTriangle& t) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0)));
    return {n, tlcPlaneOf(n, t.p0)};
}

// Signed, and a true distance when the normal has unit length. For the corners (0, 0, 0), (4, 0,
// 0), (0, 0, 4) the cross product is (0, -16, 0), so n = (0, -1, 0), d = 0 and the point (1, 2, 1)
// has height -2.
inline float tlcHeight(const JxPlane& p, const JxVector3& q) {
    return p.x * q.x + p.y * q.y + p.z * q.z + p.d;
}

inline JxVector3 tlcAlong(const JxVector3& o, const JxVector3& u, float t) {
    return vecAdd(o, vecScale(u, t));
}

// A fresh working record: zero point and normal, separation FLT_MAX, travel 0, no hit.
inline JxContact tlcWorking() {
    JxContact c;
    c.set({0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, FLT_MAX, 0.0f, 0);
    return c;
}

// The corner of a corner region (3, 5, 6).
inline const JxVector3& tlcCorner(const JxTriangle& t, int region) {
    return region == 3 ? t.p0 : (region == 5 ? t.p1 : t.p2);
}

// The edge of an edge region (1, 2, 4), with its start and end as the region names them.
inline JxLineSegment tlcEdge(const JxTriangle& t, int region) {
    // Any code other than 1 and 2 ends up at p1-p2, so a caller that can get code 7 has to sort it
    // out first.
    if (region == 1) return {t.p0, t.p1};
    if (region == 2) return {t.p2, t.p0};
    return {t.p1, t.p2};
}

// A corner code is the sum of the codes of the two edges that meet there: 3 = 1 + 2 at p0, 5 = 1 +
// 4 at p1, 6 = 2 + 4 at p2. Code 7 is not a corner.
inline bool tlcIsCorner(int region) {
    return region == 3 || region == 5 || region == 6;
}

// The point of the edge at distance te from its start.
inline JxVector3 tlcEdgePoint(const JxLineSegment& e, float te) {
    // te is a length: on the edge (0, 0, 0) to (4, 0, 0), te = 1 gives (1, 0, 0). It counts from
    // the start that tlcEdge chose, which for region 2 is p2.
    return tlcAlong(e.p0, vecNormalize(vecSub(e.p1, e.p0)), te);
}

// The edge nearest an inside point by its weights, and the corner left over.
struct TlcNearestEdge {
    JxVector3 a;
    JxVector3 b;
    JxVector3 c;
};

// Leaves out the corner with the smallest weight and returns it as c. Weights (0.5, 0.3, 0.2) give
// a = p0, then 0.2 < 0.3 gives b = p1 and c = p2. On equal weights p1 goes before p0 and p2 before
// the remaining one, so three equal weights give the edge p1-p2.
inline TlcNearestEdge tlcNearestEdge(const JxTriangle& t, float w0, float w1, float w2) {
    TlcNearestEdge r;
    JxVector3 other;
    float wOther;
    if (w0 > w1) {
        r.a = t.p0;
        other = t.p1;
        wOther = w1;
    } else {
        r.a = t.p1;
        other = t.p0;
        wOther = w0;
    }
    if (w2 < wOther) {
        r.b = other;
        r.c = t.p2;
    } else {
        r.b = t.p2;
        r.c = other;
    }
    return r;
}

inline void tlcSet(JxContact* r, const JxVector3& p, const JxVector3& n, float sep, uint8_t hit) {
    if (r) r->set(p, n, sep, 0.0f, hit);
}

// Line and ray share every step but the crossing, the inside shortcut and the feature kernels.
template <bool kRay>
bool tlcLineLike(const JxTriangle& triangle, const JxVector3& from, const JxVector3& dir,
                 JxContact* record, float* distance) {
    const TlcPlane tp = tlcTrianglePlane(triangle);
    float t = 0.0f;
    JxContact W = tlcWorking();
    bool crossed;
    if constexpr (kRay) {
        crossed = castRayPlane(JxRay{from, dir}, tp.plane, &t, &W, nullptr);
    } else {
        crossed = castLinePlane(JxLine{from, dir}, tp.plane, &t, &W, nullptr);
    }
    // Without a crossing the result, hit flag included, is that of the origin taken as a point.
    if (!crossed) {
        if (distance) *distance = 0.0f;
        return contactTrianglePoint(triangle, from, record);
    }
    const JxVector3 X = W.point;
    float w0 = 0.0f, w1 = 0.0f, w2 = 0.0f;
    const int v = triangleWeights(triangle, X, &w0, &w1, &w2);
    if (distance) *distance = t;
    // The distance is already written here, so a caller without a record still gets it and skips
    // the feature search.
    if (!record) return v == 0;
    if (v == 0) {
        const TlcNearestEdge ne = tlcNearestEdge(triangle, w0, w1, w2);
        JxVector3 offset, E;
        float te;
        const float K = distSqSegmentPointVector(JxLineSegment{ne.a, ne.b}, X, &offset, &E, &te);
        // Compares squares to save a root. With the edge 0.5 away, K = 0.25: at t = 0.2 the ray
        // record wins (0.25 > 0.04) with separation -0.2, at t = 2 the edge record stands with
        // -0.5.
        if (kRay && K > t * t) {
            tlcSet(record, X, dir, -t, 1);
        } else {
            tlcSet(record, E, vecNormalize(vecSub(E, X)), -std::sqrt(K), 1);
        }
    } else if (tlcIsCorner(v)) {
        const JxVector3& V = tlcCorner(triangle, v);
        float tl = 0.0f;
        if constexpr (kRay) {
            distSqRayPoint(JxRay{from, dir}, V, &tl);
        } else {
            distSqLinePoint(JxLine{from, dir}, V, &tl);
        }
        const JxVector3 F = tlcAlong(from, dir, tl);
        const JxVector3 off = vecSub(V, F);
        tlcSet(record, F, vecNormalize(off), vecLength(off), 0);
    } else {
        // An edge region names its edge; a triangle too thin for weights (code 7) takes the
        // nearest of its three.
        JxVector3 bestE{}, bestL{};
        float best = FLT_MAX;
        for (const int e : {1, 2, 4}) {
            if (v != 7 && e != v) continue;
            const JxLineSegment edge = tlcEdge(triangle, e);
            float te = 0.0f, tl = 0.0f;
            float q;
            if constexpr (kRay) {
                q = distSqRaySegment(JxRay{from, dir}, edge, &tl, &te, kJxParallelTolerance);
            } else {
                // The two parameters come back in the order of the shapes, so te and tl trade
                // places compared with the ray call.
                q = distSqSegmentLine(edge, JxLine{from, dir}, &te, &tl, kJxParallelTolerance);
            }
            // A named edge is taken whatever q is, even when it is not a number. For code 7 the
            // strict comparison keeps the earlier edge on a tie.
            if (q < best || e == v) {
                best = q;
                bestE = tlcEdgePoint(edge, te);
                bestL = tlcAlong(from, dir, tl);
            }
        }
        const JxVector3 off = vecSub(bestE, bestL);
        tlcSet(record, bestL, vecNormalize(off), vecLength(off), 0);
    }
    return v == 0;
}

// The nearest point of a region's feature to the segment: the corner, or the edge's point.
struct TlcFeature {
    float dsq;
    float ts;
    JxVector3 onTriangle;
};

// Region 0 has no feature and leaves dsq at FLT_MAX. ts is the length from segment.p0 to the
// segment's nearest point.
inline TlcFeature tlcSegmentFeature(const JxTriangle& t, const JxLineSegment& segment, int region) {
    TlcFeature f{FLT_MAX, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
    if (tlcIsCorner(region)) {
        f.onTriangle = tlcCorner(t, region);
        f.dsq = distSqSegmentPoint(segment, f.onTriangle, &f.ts);
    } else if (region != 0) {
        const JxLineSegment edge = tlcEdge(t, region);
        float te = 0.0f;
        f.dsq = distSqSegmentSegment(segment, edge, &f.ts, &te, kJxParallelTolerance);
        f.onTriangle = tlcEdgePoint(edge, te);
    }
    return f;
}

// The segment against the triangle into the working record W and distance t, with the edge
// touch flag handed to the crossing step.
bool tlcSegmentWork(const JxTriangle& triangle, const JxLineSegment& segment, JxContact* W,
                    float* t, bool edgeTouch) {
    const JxVector3 u = vecNormalize(vecSub(segment.p1, segment.p0));
    const TlcPlane tp = tlcTrianglePlane(triangle);
    float b = tlcHeight(tp.plane, segment.p0);
    float a = tlcHeight(tp.plane, segment.p1);
    // Both conditions are needed: a parallel segment 0.5 above the plane is not coplanar. One near
    // end is enough, since over a length of 10 a slope just under 0.001 can lift the other end by
    // almost 0.01. A zero-length segment has a zero direction and passes the slope test.
    if (std::fabs(vecDot(tp.n, u)) < 0.001f && std::fmin(std::fabs(b), std::fabs(a)) < 0.001f) {
        return contactTriangleSegmentCoplanar(triangle, segment, tp.plane, b, a, W, t, edgeTouch);
    }
    if (isHitTriangleSegment(triangle, segment)) {
        return closestTriangleSegment(triangle, segment, tp.n, b, a, W, t, edgeTouch);
    }
    JxContact P = tlcWorking();
    float tp0 = 0.0f, s0 = 0.0f, s1 = 0.0f;
    contactPlaneSegment(tp.plane, segment, &s0, &s1, &P, &tp0, true);
    const int region = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, P.point);
    // The segment's plane contact lies over the face, so no edge or corner can be nearer and the
    // plane record is the answer.
    if (region == 0) {
        *W = P;
        *t = tp0;
        return false;
    }
    TlcFeature f;
    if (tlcIsCorner(region)) {
        // The corner's two edges, ties going to the second.
        const int firstEdge = region == 6 ? 2 : 1;
        // Region 3 tries edges 1 and 2, region 5 edges 1 and 4, region 6 edges 2 and 4. The corner
        // alone would not do, because the segment may run closer to the inner part of either edge;
        // both edges contain the corner, so it stays covered.
        const int second = region == 3 ? 2 : 4;
        const TlcFeature fa = tlcSegmentFeature(triangle, segment, firstEdge);
        const TlcFeature fb = tlcSegmentFeature(triangle, segment, second);
        f = fb.dsq > fa.dsq ? fa : fb;
    } else {
        f = tlcSegmentFeature(triangle, segment, region);
    }
    const JxVector3 S = tlcAlong(segment.p0, u, f.ts);
    const JxVector3 off = vecSub(S, f.onTriangle);
    W->set(f.onTriangle, vecNormalize(off), vecLength(off), 0.0f, 0);
    *t = f.ts;
    return false;
}

}  // namespace

bool contactTriangleLine(const JxTriangle& triangle, const JxLine& line, JxContact* triangleRecord,
                         float* distance) {
    return tlcLineLike<false>(triangle, line.from, line.dir, triangleRecord, distance);
}

bool contactTriangleRay(const JxTriangle& triangle, const JxRay& ray, JxContact* triangleRecord,
                        float* distance) {
    return tlcLineLike<true>(triangle, ray.from, ray.dir, triangleRecord, distance);
}

bool contactTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment,
                            JxContact* triangleRecord, float* distance) {
    // tlcSegmentWork writes through its pointers without testing them, so it gets locals and the
    // caller's pointers are tested afterwards.
    JxContact W = tlcWorking();
    float t = 0.0f;
    const bool hit = tlcSegmentWork(triangle, segment, &W, &t, false);
    if (triangleRecord) *triangleRecord = W;
    if (distance) *distance = t;
    return hit;
}

bool closestTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment,
                            const JxVector3& normal, float s0, float s1, JxContact* triangleRecord,
                            float* distance, bool edgeTouch) {
    (void)s0;
    (void)s1;
    // The plane is rebuilt through p0, so the normal has to belong to this triangle.
    const JxPlane plane = tlcPlaneOf(normal, triangle.p0);
    const JxVector3 u = vecNormalize(vecSub(segment.p1, segment.p0));
    float tx = 0.0f;
    JxContact Xr = tlcWorking();
    JxVector3 X;
    if (intersectSegmentPlaneContact(segment, plane, &tx, &Xr, nullptr)) {
        X = Xr.point;
    } else {
        // The crossing test's slack let through a segment that stops just short of the plane:
        // its end nearer the plane stands for the crossing.
        const bool nearP1 =
            std::fabs(tlcHeight(plane, segment.p1)) < std::fabs(tlcHeight(plane, segment.p0));
        // Ends at heights 0.5 and 0.0005 take p1, with tx the whole segment length; equal heights
        // take p0 with tx = 0.
        X = nearP1 ? segment.p1 : segment.p0;
        tx = nearP1 ? vecLength(vecSub(segment.p1, segment.p0)) : 0.0f;
    }
    float w0 = 0.0f, w1 = 0.0f, w2 = 0.0f;
    const int V = triangleWeights(triangle, X, &w0, &w1, &w2);
    if (V != 0) {
        TlcFeature f;
        if (V == 7) {
            // A triangle without area: the nearest of its three edges.
            f = tlcSegmentFeature(triangle, segment, 1);
            for (const int e : {2, 4}) {
                const TlcFeature g = tlcSegmentFeature(triangle, segment, e);
                if (g.dsq < f.dsq) f = g;
            }
        } else {
            f = tlcSegmentFeature(triangle, segment, V);
        }
        const JxVector3 S = tlcAlong(segment.p0, u, f.ts);
        if (distance) *distance = f.ts;
        // The limit is on the squared distance, about 0.032 in length. A gap of 0.02 (0.0004) is a
        // touch with separation 0, recorded at the segment's point with the plane normal; a gap of
        // 0.05 (0.0025) is a miss, recorded at the triangle's point.
        if (f.dsq >= 0.001f) {
            tlcSet(triangleRecord, f.onTriangle, vecNormalize(vecSub(S, f.onTriangle)),
                   std::sqrt(f.dsq), 0);
            return false;
        }
        tlcSet(triangleRecord, S, normal, 0.0f, 1);
        return true;
    }
    const TlcNearestEdge ne = tlcNearestEdge(triangle, w0, w1, w2);
    const JxLineSegment edge{ne.a, ne.b};
    float te = 0.0f;
    float D = distSqSegmentPoint(edge, X, &te);
    JxVector3 bestTri = tlcEdgePoint(edge, te);
    JxVector3 bestSeg = X;
    float bestT = tx;
    // On the edge, the vector from X to the edge has next to no length and gives no direction. The
    // normal is taken instead from the opposite corner to its foot on the edge line: for the edge
    // (0, 0, 0) to (4, 0, 0) and the corner (0, 0, 4) it is (0, 0, -1).
    if (edgeTouch && D < kJxEpsilon) {
        const JxVector3 edgeDir = vecNormalize(vecSub(ne.b, ne.a));
        float tl = 0.0f;
        distSqLinePoint(JxLine{ne.a, edgeDir}, ne.c, &tl);
        const JxVector3 F = tlcAlong(ne.a, edgeDir, tl);
        tlcSet(triangleRecord, X, vecNormalize(vecSub(F, ne.c)), 0.0f, 1);
        if (distance) *distance = tx;
        return true;
    }
    JxContact P = tlcWorking();
    float tp = 0.0f, h0 = 0.0f, h1 = 0.0f;
    contactPlaneSegment(plane, segment, &h0, &h1, &P, &tp, false);
    // An end over the face adds nothing. For an end outside, the whole segment is measured against
    // that region's feature, and it replaces the best way out when strictly shorter.
    for (const JxVector3* end : {&segment.p0, &segment.p1}) {
        const int region = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, *end);
        if (region == 0) continue;
        const TlcFeature f = tlcSegmentFeature(triangle, segment, region);
        if (f.dsq < D) {
            D = f.dsq;
            bestTri = f.onTriangle;
            bestSeg = tlcAlong(segment.p0, u, f.ts);
            bestT = f.ts;
        }
    }
    // Squaring drops the sign of the plane separation. With D = 0.25, a plane separation of -0.3
    // wins (0.09), while -0.8 (0.64) leaves the in-plane way out with separation -0.5. A tie stays
    // in the plane.
    if (D > P.separation * P.separation) {
        if (triangleRecord) *triangleRecord = P;
        if (distance) *distance = tp;
    } else {
        // This normal runs from the segment's point to the triangle's, the reverse of the apart
        // record in tlcSegmentWork.
        tlcSet(triangleRecord, bestTri, vecNormalize(vecSub(bestTri, bestSeg)), -std::sqrt(D), 1);
        if (distance) *distance = bestT;
    }
    return true;
}

bool contactTriangleCapsule(const JxTriangle& triangle, const JxCapsule& capsule,
                            JxContact* triangleRecord, JxContact* capsuleRecord) {
    const JxVector3 axis = vecSub(capsule.p1, capsule.p0);
    const float r = capsule.radius;
    if (vecDot(axis, axis) < 0.001f) {
        const JxSphere sphere{capsule.p0.x, capsule.p0.y, capsule.p0.z, r};
        return contactTriangleSphere(triangle, sphere, triangleRecord, capsuleRecord);
    }
    const JxVector3 u = vecNormalize(axis);
    JxContact W = tlcWorking();
    float t = 0.0f;
    // The returned flag is not used, since the radius decides the hit. The edge touch flag is set
    // because the normal is needed below to reach the capsule's surface, even when the axis
    // crosses right on an edge.
    tlcSegmentWork(triangle, JxLineSegment{capsule.p0, capsule.p1}, &W, &t, true);
    const float s = W.separation - r;
    const bool hit = W.separation < r;
    if (triangleRecord) triangleRecord->set(W.point, W.normal, s, W.travel, hit ? 1 : 0);
    if (capsuleRecord) {
        // From the axis point at t, steps back against the triangle's normal by the radius. An
        // axis 2 above the face with normal (0, 1, 0) and radius 0.5 gives a point at height 1.5
        // and separation 1.5.
        const JxVector3 p = vecSub(tlcAlong(capsule.p0, u, t), vecScale(W.normal, r));
        capsuleRecord->set(p, vecScale(W.normal, -1.0f), s, 0.0f, hit ? 1 : 0);
    }
    return hit;
}
