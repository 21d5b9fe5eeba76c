#include "engine/collision/geometry/distance_kernels.h"

#include <cmath>

// How the kernels are written: directions stay unnormalised and lengths squared. A position on
// a segment is found as a fraction of p1 - p0 and turned into a distance along it (one square
// root) only when the caller asks for that output. The point, line, ray and segment pair
// kernels are inline (distance_kernels_inline.h); this file holds their rare paths (degenerate
// segments, parallel segment pairs), the plane crossings and the triangle kernels.

namespace {

// Lowered to 1, then raised to 0 unless greater, so a NaN becomes 0.
inline float dkClamp01(float k) {
    k = k > 1.0f ? 1.0f : k;
    return k > 0.0f ? k : 0.0f;
}

// [SECTION] Small vector steps

inline JxVector3 dkAt(const JxVector3& o, const JxVector3& u, float t) {
    return {o.x + u.x * t, o.y + u.y * t, o.z + u.z * t, 0.0f};
}

inline float dkLen2(const JxVector3& v) {
    return vecDot(v, v);
}

inline float dkDist2(const JxVector3& a, const JxVector3& b) {
    return dkLen2(vecSub(a, b));
}

// |w + b v|^2 and |w + a u + b v|^2: the gap of two parametrised points.
inline float dkOff2(const JxVector3& w, const JxVector3& v, float b) {
    const float x = w.x + v.x * b, y = w.y + v.y * b, z = w.z + v.z * b;
    return x * x + y * y + z * z;
}

// A distance that is NaN or infinite means a non-finite input: report "nowhere near".
inline bool dkBad(float r) {
    return !(r <= FLT_MAX);
}

inline float dkFinish(float r, float sA, float sB, float* outA, float* outB) {
    if (dkBad(r)) {
        r = kJxNoCrossing;
        sA = 0.0f;
        sB = 0.0f;
    }
    if (outA) *outA = sA;
    if (outB) *outB = sB;
    return r;
}

// The distance along a segment of squared length len2 at fraction f of it (0 stays 0, also
// for an overflowing length).
inline float dkAlong(float f, float len2) {
    return f > 0.0f ? f * std::sqrt(len2) : 0.0f;
}

// The segment-point step on o + [0, 1] d (len2 = |d|^2, at least kJxEpsilon): the clamped
// fraction of the foot of q, and the squared distance of q from that point.
inline float dkSegFrac(const JxVector3& o, const JxVector3& d, float len2, const JxVector3& q, float* f) {
    const JxVector3 r = vecSub(q, o);
    const float k = dkClamp01(vecDot(d, r) / len2);
    *f = k;
    return dkOff2(r, d, -k);
}

// A segment with its unit direction and length, for the parallel pairs (rare: they take the
// plain projections the rules are stated in).
struct DkSeg {
    JxVector3 a;
    JxVector3 u;
    float length;
};

inline DkSeg dkUnitSeg(const JxLineSegment& s, float len2) {
    DkSeg g;
    g.a = s.p0;
    g.length = std::sqrt(len2);
    g.u = vecScale(vecSub(s.p1, s.p0), 1.0f / g.length);
    return g;
}

// The segment-point step in distances: t = u.(q - a) lowered to the length, then raised to 0
// unless it is greater.
inline float dkSegPoint(const DkSeg& s, const JxVector3& q, float* t) {
    float k = vecDot(s.u, vecSub(q, s.a));
    if (k > s.length) k = s.length;
    if (!(k > 0.0f)) k = 0.0f;
    *t = k;
    return dkDist2(q, dkAt(s.a, s.u, k));
}

}  // namespace

// [SECTION] Point against a line, ray or segment

float closestSegmentPoint(const JxLineSegment& segment, const JxVector3& point, JxVector3* offset,
                          JxVector3* closest, float* distance) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(d, d);
    float k = dkClamp01(vecDot(d, vecSub(point, segment.p0)) / len2);
    if (len2 < kJxEpsilon) k = 0.0f;
    const JxVector3 c = dkAt(segment.p0, d, k);
    const JxVector3 o = vecSub(point, c);
    const float r = vecDot(o, o);
    if (dkBad(r)) {
        *offset = vec3(0.0f, 0.0f, 0.0f);
        *closest = vec3(0.0f, 0.0f, 0.0f);
        *distance = 0.0f;
        return kJxNoCrossing;
    }
    *offset = o;
    *closest = c;
    *distance = dkAlong(k, len2);
    return r;
}

float projectSegmentPoint(const JxLineSegment& segment, const JxVector3& point) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(d, d);
    if (len2 < kJxEpsilon) return 0.0f;  // a point: every projection falls on p0
    const float r = vecDot(d, vecSub(point, segment.p0)) / len2;
    return std::isfinite(r) ? r : 0.0f;
}

// [SECTION] Pairs of lines, rays and segments

namespace {

// Two segments within the parallel tolerance, neither a point: B taken in A's direction (its
// end points swapped when they face apart, and the distance along it reported from its own
// p0), and the pair found from the projections on A of A's and B's end points.
float dkParallelSegments(const JxLineSegment& a, const JxLineSegment& b, float a11, float a22, bool flip,
                         float* sA, float* sB) {
    const DkSeg A = dkUnitSeg(a, a11);
    DkSeg Bf = dkUnitSeg(b, a22);
    JxVector3 end = b.p1;
    if (flip) {
        Bf.a = b.p1;
        Bf.u = vecScale(Bf.u, -1.0f);
        end = b.p0;
    }
    const float ps = vecDot(A.u, vecSub(Bf.a, a.p0));
    const float pe = vecDot(A.u, vecSub(end, a.p0));
    const float pa1 = A.length;
    float tA, tBf, r;
    if (0.0f >= ps && 0.0f <= pe) {
        tA = 0.0f;
        r = dkSegPoint(Bf, a.p0, &tBf);
    } else if (pa1 >= ps && pa1 <= pe) {
        tA = A.length;
        r = dkSegPoint(Bf, a.p1, &tBf);
    } else if (ps >= 0.0f && pe <= pa1) {
        tBf = 0.0f;
        r = dkSegPoint(A, Bf.a, &tA);
    } else if (0.0f <= pe) {
        tA = A.length;
        tBf = 0.0f;
        r = dkDist2(a.p1, Bf.a);
    } else {
        tA = 0.0f;
        tBf = Bf.length;
        r = dkDist2(a.p0, end);
    }
    return dkFinish(r, tA, flip ? Bf.length - tBf : tBf, sA, sB);
}

}  // namespace

// The rare pairs, kept out of line so that the inline kernel keeps its registers: a segment
// too short to have a direction (it is its point p0) and segments within the parallel tolerance.
float jxdk::segmentPairRare(const JxLineSegment& a, const JxLineSegment& b, float a11, float a22, bool flip,
                            float* sA, float* sB) {
    // A NaN or infinite end point: no distance, parameters 0 (its squared lengths and the
    // lines' determinant are not numbers, which is what sends such a pair here).
    const JxVector3* const ends[4] = {&a.p0, &a.p1, &b.p0, &b.p1};
    for (const JxVector3* p : ends) {
        if (!(std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z))) {
            return dkFinish(kJxNoCrossing, 0.0f, 0.0f, sA, sB);
        }
    }
    const bool pointA = !(a11 >= kJxEpsilon), pointB = !(a22 >= kJxEpsilon);
    float f = 0.0f, r;
    if (pointA && pointB) return dkFinish(dkDist2(a.p0, b.p0), 0.0f, 0.0f, sA, sB);
    if (pointA) {
        r = dkSegFrac(b.p0, vecSub(b.p1, b.p0), a22, a.p0, &f);
        return dkFinish(r, 0.0f, dkAlong(f, a22), sA, sB);
    }
    if (pointB) {
        r = dkSegFrac(a.p0, vecSub(a.p1, a.p0), a11, b.p0, &f);
        return dkFinish(r, dkAlong(f, a11), 0.0f, sA, sB);
    }
    return dkParallelSegments(a, b, a11, a22, flip, sA, sB);
}

float jxdk::trianglePointEdges(const JxTriangle& triangle, const JxVector3& point) {
    const JxVector3* const v[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &point};
    for (const JxVector3* p : v) {
        if (!(std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z))) return kJxNoCrossing;
    }
    const float r0 = distSqSegmentPoint(JxLineSegment{triangle.p0, triangle.p1}, point);
    const float r1 = distSqSegmentPoint(JxLineSegment{triangle.p1, triangle.p2}, point);
    const float r2 = distSqSegmentPoint(JxLineSegment{triangle.p2, triangle.p0}, point);
    return std::fmin(std::fmin(r0, r1), r2);
}

// [SECTION] Crossings with planes

namespace {

inline float dkPlaneValue(const JxPlane& plane, const JxVector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d;
}

inline JxVector3 dkPlaneNormal(const JxPlane& plane) {
    return vec3(plane.x, plane.y, plane.z);
}

inline void dkFill(JxContact* record, const JxVector3& p, const JxVector3& n, float sep, float travel, uint8_t hit) {
    if (record) record->set(p, n, sep, travel, hit);
}

}  // namespace

bool intersectSegmentPlane(const JxLineSegment& segment, const JxPlane& plane, float* distance, float tolerance) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(d, d);
    const float f0 = dkPlaneValue(plane, segment.p0);
    if (len2 < kJxEpsilon) {
        // A point meets the plane when it lies on it.
        const bool on = std::fabs(f0) <= kJxEpsilon;
        *distance = on ? 0.0f : kJxNoCrossing;
        return on;
    }
    const float length = std::sqrt(len2);
    const float s = vecDot(dkPlaneNormal(plane), d) / length;
    if (!(s <= -kJxPlaneParallel || s >= kJxPlaneParallel)) {  // parallel, or NaN
        *distance = kJxNoCrossing;
        return false;
    }
    const float e = -f0 / s;
    if (!std::isfinite(e)) {
        *distance = kJxNoCrossing;
        return false;
    }
    *distance = e;
    return e >= 0.0f && e * e <= len2 + tolerance;
}

bool castSegmentPlane(const JxLineSegment& segment, const JxPlane& plane, float* distance,
                      JxContact* segmentRecord, JxContact* planeRecord) {
    const JxVector3 n = dkPlaneNormal(plane);
    const JxVector3 D = vecSub(segment.p1, segment.p0);
    const float f0 = dkPlaneValue(plane, segment.p0);
    const float a = vecDot(n, D);
    float f;
    if (vecDot(D, D) < kJxEpsilon) {
        // A point: it meets the plane when it lies on it.
        if (!(std::fabs(f0) <= kJxEpsilon)) {
            if (distance) *distance = kJxNoCrossing;
            return false;
        }
        f = 0.0f;
    } else {
        if (!(a <= -kJxPlaneParallel || a >= kJxPlaneParallel)) {  // parallel, or NaN
            if (distance) *distance = kJxNoCrossing;
            return false;
        }
        f = -f0 / a;
        if (!(f >= 0.0f && f <= 1.0f)) return false;
    }
    const JxVector3 x = dkAt(segment.p0, D, f);
    const float travel = f * vecLength(D);
    if (!std::isfinite(travel) || !std::isfinite(x.x + x.y + x.z)) {
        if (distance) *distance = kJxNoCrossing;
        return false;
    }
    const JxVector3 facing = f0 < 0.0f ? vecScale(n, -1.0f) : n;
    if (distance) *distance = travel;
    dkFill(segmentRecord, x, vecScale(facing, -1.0f), 0.0f, travel, 1);
    dkFill(planeRecord, x, facing, 0.0f, travel, 1);
    return true;
}

bool intersectLinePlane(const JxLine& line, const JxPlane& plane, float* t) {
    const float a = vecDot(dkPlaneNormal(plane), line.dir);
    const float b = dkPlaneValue(plane, line.from);
    if (a > -kJxPlaneParallel && a < kJxPlaneParallel) {
        *t = kJxNoCrossing;
        return std::fabs(b) <= kJxEpsilon;
    }
    const float k = -b / a;
    if (!std::isfinite(k)) {
        *t = kJxNoCrossing;
        return false;
    }
    *t = k;
    return true;
}

bool intersectRayPlane(const JxRay& ray, const JxPlane& plane, float* t) {
    const float a = vecDot(dkPlaneNormal(plane), ray.dir);
    if (!(a <= -kJxPlaneParallel || a >= kJxPlaneParallel)) {
        *t = kJxNoCrossing;
        return false;
    }
    const float k = -dkPlaneValue(plane, ray.from) / a;
    if (!std::isfinite(k)) {
        *t = kJxNoCrossing;
        return false;
    }
    *t = k;
    return k >= 0.0f;
}

bool intersectPlanePlane(const JxPlane& a, const JxPlane& b, JxLine* line) {
    const JxVector3 nA = dkPlaneNormal(a);
    const JxVector3 nB = dkPlaneNormal(b);
    const float c = vecDot(nA, nB);
    // Parallel planes have no meeting line, whichever way they face.
    if (!(std::fabs(c) < 0.99999988f)) return false;
    const JxVector3 C = vecCross(nA, nB);
    const float len2 = vecDot(C, C);
    const JxVector3 V = vecSub(vecScale(nA, b.d), vecScale(nB, a.d));
    // (V x C) / |C|^2 lies on both planes, whatever their angle.
    const JxVector3 origin = vecScale(vecCross(V, C), 1.0f / len2);
    const JxVector3 dir = vecScale(C, 1.0f / std::sqrt(len2));
    if (!std::isfinite(origin.x + origin.y + origin.z + dir.x + dir.y + dir.z)) return false;
    line->from = origin;
    line->dir = dir;
    return true;
}

// [SECTION] Triangles

int triangleOutcode(const JxVector3& a, const JxVector3& b, const JxVector3& c, const JxVector3& point) {
    const JxVector3 e1 = vecSub(b, a);
    const JxVector3 e2 = vecSub(c, a);
    const JxVector3 r = vecSub(point, a);
    const float d11 = vecDot(e1, e1), d22 = vecDot(e2, e2), d12 = vecDot(e1, e2);
    const float d1r = vecDot(e1, r), d2r = vecDot(e2, r);
    const float S = d22 * d1r - d12 * d2r;
    const float T = d11 * d2r - d12 * d1r;
    const float det = d11 * d22 - d12 * d12;
    if (det < S + T) {
        if (S < 0.0f) return 6;
        if (T < 0.0f) return 5;
        return 4;
    }
    if (S < 0.0f && T < 0.0f) return 3;
    if (S < 0.0f) return 2;
    if (T < 0.0f) return 1;
    return 0;
}

void triangleOutcodes(int codes[2], const JxTriangle& triangle, const JxVector3& p, const JxVector3& q) {
    codes[0] = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, p);
    codes[1] = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, q);
}

namespace {

// The triangle's edges, its unnormalised normal e1 x e2 (|e1 x e2|^2 = det) and whether it is
// too thin to have a face: its area is below a relative epsilon of the product of two edges'
// squared lengths (or exactly 0).
struct DkTriFrame {
    JxVector3 e1, e2;  // p1 - p0, p2 - p0
    JxVector3 n;       // e1 x e2
    float d11, d22, d12, det;
    bool degenerate;
};

inline DkTriFrame dkFrameOf(const JxTriangle& t) {
    DkTriFrame f;
    f.e1 = vecSub(t.p1, t.p0);
    f.e2 = vecSub(t.p2, t.p0);
    f.d11 = vecDot(f.e1, f.e1);
    f.d22 = vecDot(f.e2, f.e2);
    f.d12 = vecDot(f.e1, f.e2);
    f.n = vecCross(f.e1, f.e2);
    f.det = vecDot(f.n, f.n);
    f.degenerate = !(f.det > 1e-10f * f.d11 * f.d22) || !(f.det > 0.0f);
    return f;
}

// The longest edge of a triangle, the stand-in of a triangle without area.
inline JxLineSegment dkLongestEdge(const JxTriangle& t) {
    const float a = dkDist2(t.p0, t.p1), b = dkDist2(t.p1, t.p2), c = dkDist2(t.p2, t.p0);
    if (a >= b && a >= c) return {t.p0, t.p1};
    if (b >= c) return {t.p1, t.p2};
    return {t.p2, t.p0};
}

// 0 when x and y are finite, NaN otherwise: added to a result it marks a non-finite input.
inline float dkProbe(const JxVector3& x, const JxVector3& y) {
    return (x.x + x.y + x.z + y.x + y.y + y.z) * 0.0f;
}

}  // namespace

int triangleBarycentricRegion(const JxTriangle& triangle, const JxVector3& point, float* u, float* v, float* w) {
    const DkTriFrame f = dkFrameOf(triangle);
    const float det = f.d11 * f.d22 - f.d12 * f.d12;
    const JxVector3 r = vecSub(point, triangle.p0);
    const float d1r = vecDot(f.e1, r), d2r = vecDot(f.e2, r);
    float bv = (f.d22 * d1r - f.d12 * d2r) / det;
    float bw = (f.d11 * d2r - f.d12 * d1r) / det;
    float bu = 1.0f - bv - bw;
    int code;
    if (f.degenerate || !std::isfinite(bu + bv + bw)) {
        bu = bv = bw = 0.0f;
        code = 7;
    } else {
        code = 4 * (bu < 0.0f) + 2 * (bv < 0.0f) + (bw < 0.0f);
    }
    if (u) *u = bu;
    if (v) *v = bv;
    if (w) *w = bw;
    return code;
}

float distSqTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment, float* distance) {
    // Any infinite or NaN coordinate turns this sum non-finite.
    const JxVector3 all = vecAdd(vecAdd(segment.p0, segment.p1), vecAdd(vecAdd(triangle.p0, triangle.p1), triangle.p2));
    if (!std::isfinite(all.x * 0.0f + all.y * 0.0f + all.z * 0.0f)) return dkFinish(kJxNoCrossing, 0, 0, distance, nullptr);
    const JxVector3 D = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(D, D);
    if (len2 < kJxEpsilon) {
        const float r = distSqTrianglePoint(triangle, segment.p0);
        return dkFinish(r, 0.0f, 0.0f, distance, nullptr);
    }
    const DkTriFrame f = dkFrameOf(triangle);
    if (f.degenerate) {
        float t;
        const float r = distSqSegmentSegment(segment, dkLongestEdge(triangle), &t, nullptr);
        return dkFinish(r, t, 0.0f, distance, nullptr);
    }
    // Heights over the plane scaled by |n| (n = e1 x e2 unnormalised): h / |n| is the
    // signed distance, h^2 / det its square.
    const JxVector3& n = f.n;
    const float h0 = vecDot(n, vecSub(segment.p0, triangle.p0));
    const float h1 = vecDot(n, vecSub(segment.p1, triangle.p0));
    const float nd = vecDot(n, D);
    // |unit n . D| >= 1e-5: the segment crosses the plane at fraction fr.
    if (nd * nd >= kJxPlaneParallel * kJxPlaneParallel * f.det) {
        const float fr = -h0 / nd;
        if (fr >= 0.0f && fr <= 1.0f) {
            const JxVector3 x = dkAt(segment.p0, D, fr);
            // Each edge's ((pi - X) x (pj - pi)).unit n at least -0.01.
            const float slack = -0.01f * std::sqrt(f.det);
            const JxVector3* c[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &triangle.p0};
            bool inside = true;
            for (int i = 0; i < 3; ++i) {
                const JxVector3 e = vecSub(*c[i + 1], *c[i]);
                inside &= vecDot(vecCross(vecSub(*c[i], x), e), n) >= slack;
            }
            if (inside) return dkFinish(0.0f, distance ? dkAlong(fr, len2) : 0.0f, 0.0f, distance, nullptr);
        }
    }
    int codes[2];
    triangleOutcodes(codes, triangle, segment.p0, segment.p1);
    float best = kJxNoCrossing, bestT = 0.0f;
    const float inv = 1.0f / f.det;
    if (codes[0] == 0) {
        best = h0 * h0 * inv;
        bestT = 0.0f;
    }
    if (codes[1] == 0 && h1 * h1 * inv < best) {
        best = h1 * h1 * inv;
        bestT = distance ? std::sqrt(len2) : 0.0f;
    }
    if (codes[0] != 0 || codes[1] != 0) {
        // Outside the triangle's prism the nearest point lies on an edge; a segment can pass
        // by an edge that neither end point's region names, so all three are compared.
        const JxLineSegment edges[3] = {{triangle.p0, triangle.p1}, {triangle.p1, triangle.p2}, {triangle.p2, triangle.p0}};
        for (const JxLineSegment& e : edges) {
            float t = 0.0f;
            const float r = distSqSegmentSegment(segment, e, distance ? &t : nullptr, nullptr);
            if (r < best) {
                best = r;
                bestT = t;
            }
        }
    }
    return dkFinish(best, bestT, 0.0f, distance, nullptr);
}
