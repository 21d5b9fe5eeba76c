#include "engine/collision/geometry/triangle_hit.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/box_kernels.h"
#include "engine/core/matrix44.h"

namespace {

inline bool ttFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool ttFiniteTri(const JxTriangle& t) {
    return ttFinite(t.p0) && ttFinite(t.p1) && ttFinite(t.p2);
}

// The triangle's plane as the tests use it.
struct TtPlane {
    JxVector3 n;
    float d;
};

inline TtPlane ttPlaneOf(const JxTriangle& t) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0)));
    return {n, -vecDot(n, t.p0)};
}

inline bool ttEdgeTest(const JxTriangle& t, const JxVector3& n, const JxVector3& x) {
    const JxVector3* c[4] = {&t.p0, &t.p1, &t.p2, &t.p0};
    for (int i = 0; i < 3; ++i) {
        const JxVector3 e = vecSub(*c[i + 1], *c[i]);
        if (!(vecDot(vecCross(vecSub(*c[i], x), e), n) >= -0.01f)) return false;
    }
    return true;
}

inline JxPlane ttAsPlane(const TtPlane& p) {
    return {p.n.x, p.n.y, p.n.z, p.d};
}

// A triangle without area (its normal shorter than kJxEpsilon, or tiny beside its edges) has
// no plane to cross and would pass every edge test: its longest edge stands in for it.
inline bool ttFlat(const JxTriangle& t, JxLineSegment* longest) {
    const JxVector3 e1 = vecSub(t.p1, t.p0), e2 = vecSub(t.p2, t.p0), e3 = vecSub(t.p2, t.p1);
    const JxVector3 c = vecCross(e1, e2);
    const float c2 = vecDot(c, c);
    const float a = vecDot(e1, e1), b = vecDot(e2, e2), d = vecDot(e3, e3);
    if (c2 >= kJxEpsilon * kJxEpsilon && c2 > 1e-10f * a * b) return false;
    if (a >= b && a >= d) {
        *longest = {t.p0, t.p1};
    } else if (b >= d) {
        *longest = {t.p2, t.p0};
    } else {
        *longest = {t.p1, t.p2};
    }
    return true;
}

}  // namespace

bool isHitTrianglePoint(const JxTriangle& triangle, const JxVector3& point, bool checkPlane, float tolerance) {
    if (!ttFiniteTri(triangle) || !ttFinite(point)) return false;
    JxLineSegment edge;
    if (ttFlat(triangle, &edge)) return distSqSegmentPoint(edge, point) < 0.001f;
    const TtPlane pl = ttPlaneOf(triangle);
    if (checkPlane && std::fabs(vecDot(pl.n, point) - vecDot(pl.n, triangle.p0)) > tolerance) return false;
    return ttEdgeTest(triangle, pl.n, point);
}

bool intersectLineTriangle(const JxTriangle& triangle, const JxLine& line, JxVector3* point, float* t) {
    *t = kJxNoCrossing;
    if (!ttFiniteTri(triangle) || !ttFinite(line.from) || !ttFinite(line.dir)) return false;
    JxLineSegment edge;
    if (ttFlat(triangle, &edge)) {
        float s, tl;
        if (!(distSqSegmentLine(edge, line, &s, &tl) < 0.001f)) return false;
        *t = tl;
        *point = vecAdd(line.from, vecScale(line.dir, tl));
        return true;
    }
    const TtPlane pl = ttPlaneOf(triangle);
    const float k = vecDot(line.dir, pl.n);
    const float g = vecDot(pl.n, line.from) - vecDot(pl.n, triangle.p0);
    if (std::fabs(k) < kJxPlaneParallel) {
        if (!(std::fabs(g) <= kJxEpsilon)) return false;
        // In the plane: the edge test at a parameter of FLT_MAX would overflow, so the line is
        // tested against the edges (and against the inside, through its foot of p0).
        const JxLineSegment edges[3] = {{triangle.p0, triangle.p1}, {triangle.p1, triangle.p2}, {triangle.p0, triangle.p2}};
        bool hit = false;
        for (const JxLineSegment& e : edges) {
            float s, tl;
            if (distSqSegmentLine(e, line, &s, &tl) < 0.001f && (!hit || tl < *t)) {
                *t = tl;
                hit = true;
            }
        }
        if (hit) *point = vecAdd(line.from, vecScale(line.dir, *t));
        return hit;
    }
    const float s = -g / k;
    *t = s;
    *point = vecAdd(line.from, vecScale(line.dir, s));
    return ttEdgeTest(triangle, pl.n, *point);
}

bool intersectRayTriangle(const JxTriangle& triangle, const JxRay& ray, JxVector3* point, float* t) {
    *t = kJxNoCrossing;
    if (!ttFiniteTri(triangle) || !ttFinite(ray.from) || !ttFinite(ray.dir)) return false;
    JxLineSegment edge;
    if (ttFlat(triangle, &edge)) {
        float tr, s;
        if (!(distSqRaySegment(ray, edge, &tr, &s) < 0.001f)) return false;
        *t = tr;
        *point = vecAdd(ray.from, vecScale(ray.dir, tr));
        return true;
    }
    const TtPlane pl = ttPlaneOf(triangle);
    const float k = vecDot(ray.dir, pl.n);
    if (std::fabs(k) < kJxPlaneParallel) return false;
    const float s = -(vecDot(pl.n, ray.from) - vecDot(pl.n, triangle.p0)) / k;
    if (!(s >= 0.0f)) return false;
    *t = s;
    *point = vecAdd(ray.from, vecScale(ray.dir, s));
    return ttEdgeTest(triangle, pl.n, *point);
}

bool intersectSegmentTriangle(const JxTriangle& triangle, const JxLineSegment& segment, JxVector3* point,
                              float* distance) {
    *distance = 0.0f;
    if (!ttFiniteTri(triangle) || !ttFinite(segment.p0) || !ttFinite(segment.p1)) return false;
    const JxVector3 u = vecNormalize(vecSub(segment.p1, segment.p0));
    JxLineSegment edge;
    if (ttFlat(triangle, &edge)) {
        float ss, se;
        if (!(distSqSegmentSegment(segment, edge, &ss, &se) < 0.001f)) return false;
        *distance = ss;
        *point = vecAdd(segment.p0, vecScale(u, ss));
        return true;
    }
    const TtPlane pl = ttPlaneOf(triangle);
    const JxPlane plane = ttAsPlane(pl);
    float t;
    if (intersectSegmentPlane(segment, plane, &t, kJxEpsilon)) {
        *distance = t;
        *point = vecAdd(segment.p0, vecScale(u, t));
        return ttEdgeTest(triangle, pl.n, *point);
    }
    *distance = t;
    if (t != kJxNoCrossing || !(std::fabs(vecDot(pl.n, segment.p0) + pl.d) < 0.001f)) return false;
    // Lying in the plane.
    const JxLineSegment edges[3] = {{triangle.p0, triangle.p1}, {triangle.p1, triangle.p2}, {triangle.p0, triangle.p2}};
    for (const JxLineSegment& e : edges) {
        float se, ss;
        if (distSqSegmentSegment(e, segment, &se, &ss) < 0.001f) {
            *point = vecAdd(segment.p0, vecScale(u, ss));
            return true;
        }
    }
    if (ttEdgeTest(triangle, pl.n, segment.p0)) {
        *point = segment.p0;
        return true;
    }
    if (ttEdgeTest(triangle, pl.n, segment.p1)) {
        *point = segment.p1;
        return true;
    }
    return false;
}

bool isHitTriangleLine(const JxTriangle& triangle, const JxLine& line) {
    JxVector3 p;
    float t;
    return intersectLineTriangle(triangle, line, &p, &t);
}

bool isHitTriangleRay(const JxTriangle& triangle, const JxRay& ray) {
    JxVector3 p;
    float t;
    return intersectRayTriangle(triangle, ray, &p, &t);
}

bool isHitTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment) {
    // Both end points clearly on one side of the plane (farther than the in-plane band of
    // 0.001): no crossing and no lying in the plane, so the full test would say false.
    // A triangle without area takes the full test (its longest edge).
    const JxVector3 e1 = vecSub(triangle.p1, triangle.p0), e2 = vecSub(triangle.p2, triangle.p0);
    const JxVector3 n = vecCross(e1, e2);
    const float n2 = vecDot(n, n);
    if (n2 >= kJxEpsilon * kJxEpsilon && n2 > 1e-10f * vecDot(e1, e1) * vecDot(e2, e2)) {
        const float band = 0.001f * std::sqrt(n2);
        const float h0 = vecDot(n, vecSub(segment.p0, triangle.p0));
        const float h1 = vecDot(n, vecSub(segment.p1, triangle.p0));
        if ((h0 > band && h1 > band) || (h0 < -band && h1 < -band)) return false;
    }
    JxVector3 p;
    float t;
    return intersectSegmentTriangle(triangle, segment, &p, &t);
}

bool isHitTriangleAABB(const JxTriangle& triangle, const JxAABB& box) {
    if (!ttFiniteTri(triangle) || !ttFinite(box.min) || !ttFinite(box.max)) return false;
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    const JxVector3 e = vecSub(box.max, c);
    const JxVector3 v[3] = {vecSub(triangle.p0, c), vecSub(triangle.p1, c), vecSub(triangle.p2, c)};
    const JxVector3 f[3] = {vecSub(v[1], v[0]), vecSub(v[2], v[1]), vecSub(v[0], v[2])};
    const JxVector3 axes[3] = {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    for (const JxVector3& fi : f) {
        for (const JxVector3& ax : axes) {
            const JxVector3 a = vecCross(ax, fi);
            const float p0 = vecDot(v[0], a), p1 = vecDot(v[1], a), p2 = vecDot(v[2], a);
            const float r = e.x * std::fabs(a.x) + e.y * std::fabs(a.y) + e.z * std::fabs(a.z);
            const float lo = std::min({p0, p1, p2}), hi = std::max({p0, p1, p2});
            if (lo > r || hi < -r) return false;
        }
    }
    const float* pe = &e.x;
    for (int k = 0; k < 3; ++k) {
        const float a = (&v[0].x)[k], b = (&v[1].x)[k], d = (&v[2].x)[k];
        if (std::min({a, b, d}) > pe[k] || std::max({a, b, d}) < -pe[k]) return false;
    }
    // The triangle's plane against the box: projected half extent at least the centre's
    // distance from the plane.
    const JxVector3 n = vecCross(f[0], f[1]);
    const float dist = vecDot(n, v[0]);  // the plane through the corners, seen from the centre
    const float r = e.x * std::fabs(n.x) + e.y * std::fabs(n.y) + e.z * std::fabs(n.z);
    return std::fabs(dist) <= r;
}

bool isHitTriangleOBB(const JxTriangle& triangle, const JxOBB& box) {
    for (const auto& row : box.frame.m) {
        for (float x : row) {
            if (!std::isfinite(x)) return false;
        }
    }
    const JxMatrix44 inv = obbInverseFrame(box);
    const JxTriangle local{transformPoint(inv, triangle.p0), transformPoint(inv, triangle.p1),
                           transformPoint(inv, triangle.p2)};
    const JxAABB localBox{vec3(-box.extent.x, -box.extent.y, -box.extent.z), vec3(box.extent.x, box.extent.y, box.extent.z)};
    return isHitTriangleAABB(local, localBox);
}

namespace {

// Coplanar triangles: one meets the other when one of its edges meets it.
bool ttCoplanarHit(const JxTriangle& a, const JxTriangle& b) {
    const JxLineSegment edges[3] = {{b.p0, b.p1}, {b.p0, b.p2}, {b.p1, b.p2}};
    for (const JxLineSegment& e : edges) {
        if (isHitTriangleSegment(a, e)) return true;
    }
    return false;
}

}  // namespace

bool isHitTriangleTriangle(const JxTriangle& a, const JxTriangle& b) {
    if (!ttFiniteTri(a) || !ttFiniteTri(b)) return false;
    JxLineSegment edge;
    if (ttFlat(a, &edge)) return isHitTriangleSegment(b, edge);
    if (ttFlat(b, &edge)) return isHitTriangleSegment(a, edge);
    const TtPlane pa = ttPlaneOf(a);
    const TtPlane pb = ttPlaneOf(b);
    // Parallel planes, facing either way: the coplanar edge test (a triangle lying in the other's
    // plane has no crossing segment). Both ways round, so a triangle inside the other is found.
    if (std::fabs(vecDot(pb.n, pa.n)) >= 0.9999999f) return ttCoplanarHit(a, b) || ttCoplanarHit(b, a);
    const float d0 = vecDot(pa.n, b.p0) + pa.d;
    const float d1 = vecDot(pa.n, b.p1) + pa.d;
    const float d2 = vecDot(pa.n, b.p2) + pa.d;
    if ((d0 > 0.0f && d1 > 0.0f && d2 > 0.0f) || (d0 < 0.0f && d1 < 0.0f && d2 < 0.0f)) return false;
    const JxPlane plane = ttAsPlane(pa);
    const JxLineSegment edges[3] = {{b.p0, b.p1}, {b.p0, b.p2}, {b.p1, b.p2}};
    bool haveK = false, haveL = false;
    JxVector3 K{}, L{};
    for (const JxLineSegment& e : edges) {
        JxContact rec;
        float dist;
        if (!castSegmentPlane(e, plane, &dist, &rec, nullptr)) continue;
        if (!haveK) {
            K = rec.point;
            haveK = true;
        } else {
            L = rec.point;
            haveL = true;
        }
    }
    // Only points that were found take part: no crossing, no hit; one crossing is a point.
    if (!haveK) return false;
    if (!haveL) L = K;
    if (ttEdgeTest(a, pa.n, K) || ttEdgeTest(a, pa.n, L)) return true;
    const JxLineSegment aEdges[3] = {{a.p0, a.p1}, {a.p0, a.p2}, {a.p1, a.p2}};
    const JxVector3 kl = vecSub(L, K);
    if (vecDot(kl, kl) < kJxEpsilon) {
        for (const JxLineSegment& e : aEdges) {
            if (distSqSegmentPoint(e, K) < 0.001f) return true;
        }
        return false;
    }
    const JxLineSegment cut{K, L};
    for (const JxLineSegment& e : aEdges) {
        float s, t;
        if (distSqSegmentSegment(e, cut, &s, &t) < 0.001f) return true;
    }
    return false;
}

bool castRayYPlane(const JxRayY& ray, const JxPlane& plane, float* t, JxContact* rayRecord, JxContact* planeRecord) {
    const float k = plane.y * ray.dir;
    if (!(std::fabs(k) >= kJxPlaneParallel)) return false;
    const float s = plane.x * ray.x + plane.y * ray.y + plane.z * ray.z + plane.d;
    const float tt = -s / k;
    if (!(tt >= 0.0f) || !std::isfinite(tt)) return false;
    const JxVector3 n = vec3(plane.x, plane.y, plane.z);
    const JxVector3 N = s >= 0.0f ? n : vecScale(n, -1.0f);
    const JxVector3 X = vec3(ray.x, ray.y + ray.dir * tt, ray.z);
    if (!ttFinite(X) || !ttFinite(N)) return false;
    if (t) *t = tt;
    if (rayRecord) rayRecord->set(X, vecScale(N, -1.0f), 0.0f, tt, 1);
    if (planeRecord) planeRecord->set(X, N, 0.0f, tt, 1);
    return true;
}

bool castRayYTriangle(const JxRayY& ray, const JxTriangle& triangle, float* t, JxContact* rayRecord,
                      JxContact* triangleRecord) {
    if (!ttFiniteTri(triangle)) return false;
    const TtPlane pl = ttPlaneOf(triangle);
    JxContact local;
    local.set(vec3(0, 0, 0), vec3(0, 0, 0), kJxNoCrossing, 0.0f, 0);
    float tt;
    if (!castRayYPlane(ray, ttAsPlane(pl), &tt, &local, nullptr)) return false;
    const JxVector3& X = local.point;
    // Seen from above. Kept as the engine has always answered it: only one winding passes, the
    // other winding of the same triangle is not hit.
    const JxVector3* c[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &triangle.p0};
    for (int i = 0; i < 3; ++i) {
        const JxVector3& a = *c[i];
        const JxVector3& b = *c[i + 1];
        if (!((b.z - a.z) * (X.x - a.x) - (X.z - a.z) * (b.x - a.x) >= 0.0f)) return false;
    }
    if (t) *t = tt;
    if (rayRecord) *rayRecord = local;
    if (triangleRecord) triangleRecord->set(X, vecScale(local.normal, -1.0f), 0.0f, tt, 1);
    return true;
}

bool isHitRayYTriangle(const JxRayY& ray, const JxTriangle& triangle) {
    return castRayYTriangle(ray, triangle, nullptr, nullptr, nullptr);
}
