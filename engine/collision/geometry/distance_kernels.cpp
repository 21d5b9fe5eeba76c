#include "engine/collision/geometry/distance_kernels.h"

#include <cmath>

namespace {

// A segment prepared for the pair kernels: start, unit direction and length; `point` when it
// is too short to have a direction (then u = 0 and length = 0).
struct DkSeg {
    JxVector3 a;
    JxVector3 u;
    float length;
    bool point;
};

inline DkSeg dkMakeSeg(const JxLineSegment& s) {
    DkSeg g;
    g.a = s.p0;
    const JxVector3 d = vecSub(s.p1, s.p0);
    const float len2 = vecDot(d, d);
    if (len2 < kJxEpsilon) {
        g.u = vec3(0.0f, 0.0f, 0.0f);
        g.length = 0.0f;
        g.point = true;
    } else {
        g.length = std::sqrt(len2);
        g.u = vecScale(d, 1.0f / g.length);
        g.point = false;
    }
    return g;
}

inline JxVector3 dkAt(const JxVector3& o, const JxVector3& u, float t) {
    return {o.x + u.x * t, o.y + u.y * t, o.z + u.z * t, 0.0f};
}

inline float dkDist2(const JxVector3& a, const JxVector3& b) {
    const JxVector3 d = vecSub(a, b);
    return vecDot(d, d);
}

// The segment-point step: t = u.(q - a) lowered to the length, then raised to 0 unless it is
// greater (so NaN becomes 0).
inline float dkSegPoint(const DkSeg& s, const JxVector3& q, float* t) {
    float k = vecDot(s.u, vecSub(q, s.a));
    if (k > s.length) k = s.length;
    if (!(k > 0.0f)) k = 0.0f;
    *t = k;
    return dkDist2(q, dkAt(s.a, s.u, k));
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

// The shared setup of two linear primitives a + sA u and b + sB v.
struct DkPair {
    float c, den, p, q;
    bool parallel;
    float sA, sB;  // closest parameters of the two infinite lines (when not parallel)
    float gap2;    // their squared distance, ((b - a).(u x v))^2 / |u x v|^2
};

inline DkPair dkSolvePair(const JxVector3& a, const JxVector3& u, const JxVector3& b, const JxVector3& v,
                           float tolerance) {
    DkPair s;
    const JxVector3 ba = vecSub(b, a);
    s.c = vecDot(u, v);
    // 1 - c^2 for unit directions, taken as |u x v|^2: near parallel the difference 1 - c^2
    // loses most of its digits, the cross product does not.
    const JxVector3 n = vecCross(u, v);
    s.den = vecDot(n, n);
    s.p = vecDot(u, ba);
    s.q = -vecDot(v, ba);
    s.parallel = s.den <= tolerance;
    if (s.parallel) {
        s.sA = 0.0f;
        s.sB = s.q;
    } else {
        // (p + c q) and (q + c p), formed as (u - c v).(b - a) and (c u - v).(b - a).
        s.sA = vecDot(vecSub(u, vecScale(v, s.c)), ba) / s.den;
        s.sB = vecDot(vecSub(vecScale(u, s.c), v), ba) / s.den;
        // Far from the origins the two closest points carry the rounding of their size; the
        // gap along the common normal does not.
        const float h = vecDot(ba, n);
        s.gap2 = h * h / s.den;
    }
    return s;
}

inline float dkPairDist(const JxVector3& a, const JxVector3& u, float sA, const JxVector3& b, const JxVector3& v,
                      float sB) {
    return dkDist2(dkAt(a, u, sA), dkAt(b, v, sB));
}

}  // namespace

// [SECTION] Point against a line, ray or segment

float distSqLinePoint(const JxLine& line, const JxVector3& point, float* t) {
    const JxVector3 r = vecSub(point, line.from);
    const float k = vecDot(line.dir, r);
    return dkFinish(dkDist2(r, vecScale(line.dir, k)), k, 0.0f, t, nullptr);
}

float distSqRayPoint(const JxRay& ray, const JxVector3& point, float* t) {
    const JxVector3 r = vecSub(point, ray.from);
    float k = vecDot(ray.dir, r);
    if (!(k > 0.0f)) k = 0.0f;
    return dkFinish(dkDist2(r, vecScale(ray.dir, k)), k, 0.0f, t, nullptr);
}

float distSqSegmentPointImpl(const JxLineSegment& segment, const JxVector3& point, float* distance) {
    // The clamped ratio along p1 - p0 (the length's square root only when it is asked for).
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const JxVector3 q = vecSub(point, segment.p0);
    const float len2 = vecDot(d, d);
    float k = 0.0f;
    if (len2 >= kJxEpsilon) {
        k = vecDot(d, q) / len2;
        if (k > 1.0f) k = 1.0f;
        if (!(k > 0.0f)) k = 0.0f;
    }
    const JxVector3 gap = vecSub(q, vecScale(d, k));
    float r = vecDot(gap, gap);
    if (dkBad(r)) {
        r = kJxNoCrossing;
        k = 0.0f;
    }
    if (distance) *distance = k == 0.0f ? 0.0f : k * std::sqrt(len2);
    return r;
}

float distSqSegmentPoint(const JxLineSegment& segment, const JxVector3& point, float* distance) {
    return distSqSegmentPointImpl(segment, point, distance);
}

float closestSegmentPoint(const JxLineSegment& segment, const JxVector3& point, JxVector3* offset,
                          JxVector3* closest, float* distance) {
    const DkSeg s = dkMakeSeg(segment);
    float t;
    dkSegPoint(s, point, &t);
    const JxVector3 c = dkAt(s.a, s.u, t);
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
    *distance = t;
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

float distSqLineLine(const JxLine& a, const JxLine& b, float* tA, float* tB, float tolerance) {
    const DkPair s = dkSolvePair(a.from, a.dir, b.from, b.dir, tolerance);
    const float r = s.parallel ? dkPairDist(a.from, a.dir, s.sA, b.from, b.dir, s.sB) : s.gap2;
    return dkFinish(r, s.sA, s.sB, tA, tB);
}

float distSqRayLine(const JxRay& ray, const JxLine& line, float* tRay, float* tLine, float tolerance) {
    const DkPair s = dkSolvePair(ray.from, ray.dir, line.from, line.dir, tolerance);
    float sA = s.sA, sB = s.sB;
    if (!s.parallel) {
        if (!(sA < 0.0f)) return dkFinish(s.gap2, sA, sB, tRay, tLine);
        sA = 0.0f;
        sB = s.q;
    }
    return dkFinish(dkPairDist(ray.from, ray.dir, sA, line.from, line.dir, sB), sA, sB, tRay, tLine);
}

float distSqRayRay(const JxRay& a, const JxRay& b, float* tA, float* tB, float tolerance) {
    const DkPair s = dkSolvePair(a.from, a.dir, b.from, b.dir, tolerance);
    float sA = s.sA, sB = s.sB;
    const float clampQ = s.q > 0.0f ? s.q : 0.0f;
    const float clampP = s.p > 0.0f ? s.p : 0.0f;
    if (s.parallel) {
        // The parameter lands on the ray that starts behind the other.
        if (vecDot(a.dir, b.from) < vecDot(a.dir, a.from)) {
            sA = 0.0f;
            sB = clampQ;
        } else {
            sB = 0.0f;
            sA = clampP;
        }
    } else if (sA < 0.0f && sB < 0.0f) {
        if (sA < sB) {
            sA = 0.0f;
            sB = clampQ;
        } else {
            sB = 0.0f;
            sA = clampP;
        }
    } else if (sA < 0.0f) {
        sA = 0.0f;
        sB = clampQ;
    } else if (sB < 0.0f) {
        sB = 0.0f;
        sA = clampP;
    } else {
        return dkFinish(s.gap2, sA, sB, tA, tB);
    }
    return dkFinish(dkPairDist(a.from, a.dir, sA, b.from, b.dir, sB), sA, sB, tA, tB);
}

float distSqSegmentLine(const JxLineSegment& segment, const JxLine& line, float* sSegment, float* tLine,
                        float tolerance) {
    const DkSeg g = dkMakeSeg(segment);
    if (g.point) {
        float t;
        const float r = distSqLinePoint(line, g.a, &t);
        return dkFinish(r, 0.0f, t, sSegment, tLine);
    }
    const DkPair s = dkSolvePair(g.a, g.u, line.from, line.dir, tolerance);
    float sA = s.sA, sB = s.sB;
    if (!s.parallel) {
        if (sA < 0.0f) {
            sA = 0.0f;
            sB = s.q;
        } else if (sA > g.length) {
            sA = g.length;
            sB = vecDot(line.dir, vecSub(segment.p1, line.from));
        } else {
            return dkFinish(s.gap2, sA, sB, sSegment, tLine);
        }
    }
    return dkFinish(dkPairDist(g.a, g.u, sA, line.from, line.dir, sB), sA, sB, sSegment, tLine);
}

float distSqRaySegment(const JxRay& ray, const JxLineSegment& segment, float* tRay, float* sSegment,
                       float tolerance) {
    const DkSeg g = dkMakeSeg(segment);
    if (g.point) {
        float t;
        const float r = distSqRayPoint(ray, g.a, &t);
        return dkFinish(r, t, 0.0f, tRay, sSegment);
    }
    const JxVector3& a = ray.from;
    const JxVector3& u = ray.dir;
    const DkPair s = dkSolvePair(a, u, g.a, g.u, tolerance);
    float sA = s.sA, sB = s.sB;
    const float along0 = vecDot(u, vecSub(segment.p0, a));
    const float along1 = vecDot(u, vecSub(segment.p1, a));
    if (s.parallel) {
        if (vecDot(u, segment.p0) <= vecDot(u, segment.p1)) {
            sB = g.length;
            sA = along1 > 0.0f ? along1 : 0.0f;
        } else {
            sB = 0.0f;
            sA = along0 > 0.0f ? along0 : 0.0f;
        }
    } else if (sB > g.length || sB < 0.0f) {
        const bool far = sB > g.length;
        const float along = far ? along1 : along0;
        if (along >= 0.0f) {
            sB = far ? g.length : 0.0f;
            sA = along;
        } else {
            sA = 0.0f;
            const float r = dkSegPoint(g, a, &sB);
            return dkFinish(r, sA, sB, tRay, sSegment);
        }
    } else if (sA < 0.0f) {
        sA = 0.0f;
        const float r = dkSegPoint(g, a, &sB);
        return dkFinish(r, sA, sB, tRay, sSegment);
    } else {
        return dkFinish(s.gap2, sA, sB, tRay, sSegment);
    }
    return dkFinish(dkPairDist(a, u, sA, g.a, g.u, sB), sA, sB, tRay, sSegment);
}

float distSqSegmentSegment(const JxLineSegment& a, const JxLineSegment& b, float* sA, float* sB,
                           float tolerance) {
    const DkSeg A = dkMakeSeg(a);
    const DkSeg B = dkMakeSeg(b);
    float tA = 0.0f, tB = 0.0f, r;
    if (A.point && B.point) {
        r = dkDist2(a.p0, b.p0);
        return dkFinish(r, 0.0f, 0.0f, sA, sB);
    }
    if (A.point) {
        r = dkSegPoint(B, a.p0, &tB);
        return dkFinish(r, 0.0f, tB, sA, sB);
    }
    if (B.point) {
        r = dkSegPoint(A, b.p0, &tA);
        return dkFinish(r, tA, 0.0f, sA, sB);
    }
    const DkPair s = dkSolvePair(A.a, A.u, B.a, B.u, tolerance);
    if (s.parallel) {
        // B taken in A's direction.
        const bool flip = s.c < 0.0f;
        DkSeg Bf = B;
        JxVector3 end = b.p1;
        if (flip) {
            Bf.a = b.p1;
            Bf.u = vecScale(B.u, -1.0f);
            end = b.p0;
        }
        const float ps = vecDot(A.u, vecSub(Bf.a, a.p0));
        const float pe = vecDot(A.u, vecSub(end, a.p0));
        const float pa1 = A.length;
        float tBf;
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
            tBf = B.length;
            r = dkDist2(a.p0, end);
        }
        tB = flip ? B.length - tBf : tBf;
        return dkFinish(r, tA, tB, sA, sB);
    }
    tA = s.sA;
    tB = s.sB;
    bool haveR = false;
    r = 0.0f;
    if (tA > A.length || tA < 0.0f) {
        const bool far = tA > A.length;
        const JxVector3& end = far ? a.p1 : a.p0;
        const float ratio = vecDot(B.u, vecSub(end, b.p0)) / B.length;
        if (ratio > 1.0f) {
            r = dkSegPoint(A, b.p1, &tA);
            tB = B.length;
        } else if (ratio < 0.0f) {
            r = dkSegPoint(A, b.p0, &tA);
            tB = 0.0f;
        } else {
            r = dkSegPoint(B, end, &tB);
            tA = far ? A.length : 0.0f;
        }
        haveR = true;
    }
    if (tB > B.length) {
        tB = B.length;
        r = dkSegPoint(A, b.p1, &tA);
        haveR = true;
    } else if (tB < 0.0f) {
        tB = 0.0f;
        r = dkSegPoint(A, b.p0, &tA);
        haveR = true;
    }
    if (!haveR) r = s.gap2;
    return dkFinish(r, tA, tB, sA, sB);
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
    const DkSeg g = dkMakeSeg(segment);
    const float f0 = dkPlaneValue(plane, segment.p0);
    if (g.point) {
        // A point meets the plane when it lies on it.
        const bool on = std::fabs(f0) <= kJxEpsilon;
        *distance = on ? 0.0f : kJxNoCrossing;
        return on;
    }
    const float s = vecDot(dkPlaneNormal(plane), g.u);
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
    return e >= 0.0f && e * e <= g.length * g.length + tolerance;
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

// The triangle's edges and whether it is too thin to have a face: its area is below a
// relative epsilon of the product of two edges' squared lengths (or exactly 0).
struct DkTriFrame {
    JxVector3 e1, e2;  // p1 - p0, p2 - p0
    JxVector3 n;       // unit normal when not degenerate
    float d11, d22, d12;
    bool degenerate;
};

inline DkTriFrame dkFrameOf(const JxTriangle& t) {
    DkTriFrame f;
    f.e1 = vecSub(t.p1, t.p0);
    f.e2 = vecSub(t.p2, t.p0);
    f.d11 = vecDot(f.e1, f.e1);
    f.d22 = vecDot(f.e2, f.e2);
    f.d12 = vecDot(f.e1, f.e2);
    const JxVector3 cr = vecCross(f.e1, f.e2);
    const float c2 = vecDot(cr, cr);
    f.degenerate = !(c2 > 1e-10f * f.d11 * f.d22) || !(c2 > 0.0f);
    f.n = f.degenerate ? vec3(0.0f, 0.0f, 0.0f) : vecScale(cr, 1.0f / std::sqrt(c2));
    return f;
}

// The longest edge of a triangle, the stand-in of a triangle without area.
inline JxLineSegment dkLongestEdge(const JxTriangle& t) {
    const float a = dkDist2(t.p0, t.p1), b = dkDist2(t.p1, t.p2), c = dkDist2(t.p2, t.p0);
    if (a >= b && a >= c) return {t.p0, t.p1};
    if (b >= c) return {t.p1, t.p2};
    return {t.p2, t.p0};
}

inline float dkEdgeDist(const JxVector3& p, const JxVector3& q, const JxVector3& x) {
    return distSqSegmentPoint(JxLineSegment{p, q}, x, nullptr);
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

float distSqTrianglePoint(const JxTriangle& triangle, const JxVector3& point) {
    const JxVector3 &p0 = triangle.p0, &p1 = triangle.p1, &p2 = triangle.p2;
    // The region by the weights scaled by det = |e1 x e2|^2, with no division.
    const JxVector3 e1 = vecSub(p1, p0), e2 = vecSub(p2, p0), q = vecSub(point, p0);
    const JxVector3 cr = vecCross(e1, e2);
    const float det = vecDot(cr, cr);
    const float d11 = vecDot(e1, e1), d22 = vecDot(e2, e2), d12 = vecDot(e1, e2);
    const float d1q = vecDot(e1, q), d2q = vecDot(e2, q);
    const float S = d22 * d1q - d12 * d2q;  // weight of p1 times det
    const float T = d11 * d2q - d12 * d1q;  // weight of p2 times det
    int code = 4 * (det - S - T < 0.0f) + 2 * (S < 0.0f) + (T < 0.0f);
    if (!(det > 1e-10f * d11 * d22) || !(det > 0.0f)) code = 7;
    float r;
    switch (code) {
    case 0: {
        const float h = vecDot(cr, q);
        r = h * h / det;
        break;
    }
    case 1: r = dkEdgeDist(p0, p1, point); break;
    case 2: r = dkEdgeDist(p2, p0, point); break;
    case 4: r = dkEdgeDist(p1, p2, point); break;
    // A corner region's nearest point lies on one of the corner's two edges; at an obtuse
    // corner it need not be the corner itself.
    case 3: r = std::fmin(dkEdgeDist(p0, p1, point), dkEdgeDist(p2, p0, point)); break;
    case 5: r = std::fmin(dkEdgeDist(p0, p1, point), dkEdgeDist(p1, p2, point)); break;
    case 6: r = std::fmin(dkEdgeDist(p2, p0, point), dkEdgeDist(p1, p2, point)); break;
    default: {
        // No area (or a non-finite input): the longest edge stands in for the triangle.
        r = distSqSegmentPoint(dkLongestEdge(triangle), point, nullptr);
        break;
    }
    }
    return dkBad(r) ? kJxNoCrossing : r;
}

float distSqTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment, float* distance) {
    // Any infinite or NaN coordinate turns this sum non-finite.
    const JxVector3 all = vecAdd(vecAdd(segment.p0, segment.p1), vecAdd(vecAdd(triangle.p0, triangle.p1), triangle.p2));
    if (!std::isfinite(all.x * 0.0f + all.y * 0.0f + all.z * 0.0f)) return dkFinish(kJxNoCrossing, 0, 0, distance, nullptr);
    const DkTriFrame f = dkFrameOf(triangle);
    const JxVector3 D = vecSub(segment.p1, segment.p0);
    const float len = vecLength(D);
    if (len * len < kJxEpsilon) {
        const float r = distSqTrianglePoint(triangle, segment.p0);
        return dkFinish(r, 0.0f, 0.0f, distance, nullptr);
    }
    if (f.degenerate) {
        float t;
        const float r = distSqSegmentSegment(segment, dkLongestEdge(triangle), &t, nullptr);
        return dkFinish(r, t, 0.0f, distance, nullptr);
    }
    const JxVector3& n = f.n;
    const float d = -vecDot(n, triangle.p0);
    const float h0 = vecDot(n, segment.p0) + d;
    const float h1 = vecDot(n, segment.p1) + d;
    const float nd = vecDot(n, D);
    if (std::fabs(nd) >= kJxPlaneParallel) {
        const float fr = -h0 / nd;
        if (fr >= 0.0f && fr <= 1.0f) {
            const JxVector3 x = dkAt(segment.p0, D, fr);
            const JxVector3* c[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &triangle.p0};
            bool inside = true;
            for (int i = 0; i < 3 && inside; ++i) {
                const JxVector3 e = vecSub(*c[i + 1], *c[i]);
                inside = vecDot(vecCross(vecSub(*c[i], x), e), n) >= -0.01f;
            }
            if (inside) return dkFinish(0.0f, fr * len, 0.0f, distance, nullptr);
        }
    }
    int codes[2];
    triangleOutcodes(codes, triangle, segment.p0, segment.p1);
    float best = kJxNoCrossing, bestT = 0.0f;
    if (codes[0] == 0) {
        best = h0 * h0;
        bestT = 0.0f;
    }
    if (codes[1] == 0 && h1 * h1 < best) {
        best = h1 * h1;
        bestT = len;
    }
    if (codes[0] != 0 || codes[1] != 0) {
        // Outside the triangle's prism the nearest point lies on an edge; a segment can pass
        // by an edge that neither end point's region names, so all three are compared.
        const JxLineSegment edges[3] = {{triangle.p0, triangle.p1}, {triangle.p1, triangle.p2}, {triangle.p2, triangle.p0}};
        for (const JxLineSegment& e : edges) {
            float t;
            const float r = distSqSegmentSegment(segment, e, &t, nullptr);
            if (r < best) {
                best = r;
                bestT = t;
            }
        }
    }
    return dkFinish(best, bestT, 0.0f, distance, nullptr);
}
