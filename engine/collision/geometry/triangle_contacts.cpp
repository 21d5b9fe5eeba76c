#include "engine/collision/geometry/triangle_contacts.h"

#include <cmath>

namespace {

inline bool tcFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool tcFiniteTri(const JxTriangle& t) {
    return tcFinite(t.p0) && tcFinite(t.p1) && tcFinite(t.p2);
}

// The longest edge of a triangle without area; false for a triangle with a face.
inline bool tcFlat(const JxTriangle& t, JxLineSegment* longest) {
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

// The point c of the edge nearest x with its squared distance.
struct TcNear {
    JxVector3 c;
    float q;
};

inline TcNear tcEdgeNear(const JxVector3& a, const JxVector3& b, const JxVector3& x) {
    const JxLineSegment e{a, b};
    JxVector3 offset, c;
    float t;
    const float q = closestSegmentPoint(e, x, &offset, &c, &t);
    return {c, q};
}

inline void tcSet(JxContact* r, const JxVector3& p, const JxVector3& n, float sep, uint8_t hit) {
    if (r) r->set(p, n, sep, 0.0f, hit);
}

// Edge or corner result: on it within 0.001 (squared), else the direction toward x.
inline bool tcFromNear(const TcNear& m, const JxVector3& x, const JxVector3& N, JxContact* record) {
    if (m.q < 0.001f) {
        tcSet(record, m.c, N, 0.0f, 0);
        return true;
    }
    const float s = std::sqrt(m.q);
    tcSet(record, m.c, vecScale(vecSub(x, m.c), 1.0f / s), s, 0);
    return false;
}

}  // namespace

namespace {

// The triangle's point nearest x: its region (0 the face, else an edge or corner region), the
// point and the squared distance; `s` is x's height above the face plane (region 0 only).
struct TcNearest {
    int region;
    JxVector3 point;
    float q;
    float s;
    JxVector3 N;
};

// What tcNearest needs of the triangle alone: its unit normal and, for a triangle without area,
// its longest edge.
struct TcShape {
    JxVector3 N;
    bool flat;
    JxLineSegment longest;
};

TcShape tcShapeOf(const JxTriangle& triangle) {
    TcShape f;
    f.N = vecNormalize(vecCross(vecSub(triangle.p1, triangle.p0), vecSub(triangle.p2, triangle.p0)));
    f.flat = tcFlat(triangle, &f.longest);
    return f;
}

TcNearest tcNearest(const JxTriangle& triangle, const TcShape& shape, const JxVector3& point) {
    const JxVector3 &p0 = triangle.p0, &p1 = triangle.p1, &p2 = triangle.p2;
    TcNearest r;
    r.N = shape.N;
    r.s = 0.0f;
    auto take = [&](const TcNear& m) {
        r.point = m.c;
        r.q = m.q;
    };
    auto nearer = [&](const TcNear& a, const TcNear& b) { return b.q < a.q ? b : a; };
    if (shape.flat) {
        r.region = 8;
        take(tcEdgeNear(shape.longest.p0, shape.longest.p1, point));
        return r;
    }
    r.region = triangleOutcode(p0, p1, p2, point);
    switch (r.region) {
    case 0:
        r.s = vecDot(r.N, point) - vecDot(r.N, p0);
        r.point = vecSub(point, vecScale(r.N, r.s));
        r.q = r.s * r.s;
        break;
    case 1: take(tcEdgeNear(p0, p1, point)); break;
    case 2: take(tcEdgeNear(p2, p0, point)); break;
    case 4: take(tcEdgeNear(p1, p2, point)); break;
    // Corner regions: the nearer of the corner's two edges (the corner itself unless the corner
    // is obtuse enough for an edge to pass closer).
    case 3: take(nearer(tcEdgeNear(p0, p1, point), tcEdgeNear(p2, p0, point))); break;
    case 5: take(nearer(tcEdgeNear(p0, p1, point), tcEdgeNear(p1, p2, point))); break;
    default: take(nearer(tcEdgeNear(p2, p0, point), tcEdgeNear(p1, p2, point))); break;
    }
    return r;
}

TcNearest tcNearest(const JxTriangle& triangle, const JxVector3& point) {
    return tcNearest(triangle, tcShapeOf(triangle), point);
}

}  // namespace

bool contactTrianglePoint(const JxTriangle& triangle, const JxVector3& point, JxContact* record) {
    if (!tcFiniteTri(triangle) || !tcFinite(point)) return false;
    const TcNearest m = tcNearest(triangle, point);
    if (m.region == 0) {
        if (std::fabs(m.s) < 0.001f) {
            tcSet(record, point, m.N, 0.0f, 0);
            return true;
        }
        tcSet(record, m.point, m.s >= 0.0f ? m.N : vecScale(m.N, -1.0f), std::fabs(m.s), 0);
        return false;
    }
    return tcFromNear(TcNear{m.point, m.q}, point, m.N, record);
}

bool contactTriangleSphere(const JxTriangle& triangle, const JxSphere& sphere, JxContact* triangleRecord,
                           JxContact* sphereRecord) {
    if (!std::isfinite(sphere.r)) return false;
    const JxVector3 c = vec3(sphere.x, sphere.y, sphere.z);
    JxContact R;
    R.set(vec3(0, 0, 0), vec3(0, 0, 0), kJxNoCrossing, 0.0f, 0);
    if (!tcFiniteTri(triangle) || !tcFinite(c)) return false;
    contactTrianglePoint(triangle, c, &R);
    const float sep = R.separation - sphere.r;
    const uint8_t hit = sep < 0.001f ? 1 : 0;
    if (triangleRecord) triangleRecord->set(R.point, R.normal, sep, R.travel, hit);
    if (sphereRecord) sphereRecord->set(vecSub(c, vecScale(R.normal, sphere.r)), vecScale(R.normal, -1.0f), sep, 0.0f, hit);
    return hit != 0;
}

bool contactTriangleSegmentCoplanar(const JxTriangle& triangle, const JxLineSegment& segment, const JxPlane& plane,
                                    float& distance0, float& distance1, JxContact* record, float* distance,
                                    bool flag) {
    (void)distance0;
    (void)distance1;
    (void)flag;
    if (!tcFiniteTri(triangle) || !tcFinite(segment.p0) || !tcFinite(segment.p1)) return false;
    const JxVector3 n = vec3(plane.x, plane.y, plane.z);
    const JxVector3 D = vecSub(segment.p1, segment.p0);
    const float L = vecLength(D);
    const JxVector3 u = vecNormalize(D);
    JxLineSegment longest;
    // A triangle without area holds no end point: its edges alone decide.
    if (!tcFlat(triangle, &longest)) {
        int codes[2];
        triangleOutcodePair(codes, triangle, segment.p0, segment.p1);
        if (codes[0] == 0) {
            if (record) record->set(segment.p0, n, 0.0f, 0.0f, 1);
            if (distance) *distance = 0.0f;
            return true;
        }
        if (codes[1] == 0) {
            if (record) record->set(segment.p1, n, 0.0f, 0.0f, 1);
            if (distance) *distance = L;
            return true;
        }
    }
    const JxLineSegment edges[3] = {{triangle.p0, triangle.p1}, {triangle.p1, triangle.p2}, {triangle.p2, triangle.p0}};
    float best = kJxNoCrossing, bestS = 0.0f, bestE = 0.0f;
    int bestEdge = 0;
    for (int i = 0; i < 3; ++i) {
        float s, e;
        const float q = distSqSegmentSegment(segment, edges[i], &s, &e);
        if (q < best) {
            best = q;
            bestS = s;
            bestE = e;
            bestEdge = i;
        }
    }
    if (distance) *distance = bestS;
    const JxLineSegment& edge = edges[bestEdge];
    const JxVector3 c = vecAdd(edge.p0, vecScale(vecNormalize(vecSub(edge.p1, edge.p0)), bestE));
    const bool hit = best < 0.001f;
    if (record) {
        if (hit) {
            record->set(c, vecScale(u, -1.0f), 0.0f, 0.0f, 1);
        } else {
            const JxVector3 onSegment = vecAdd(segment.p0, vecScale(u, bestS));
            record->set(c, vecNormalize(vecSub(onSegment, c)), std::sqrt(best), 0.0f, 0);
        }
    }
    return hit;
}

namespace {

// A face takes part in the corner tests only when it is of sane size and shape.
bool tcUsableFace(const JxTriangle& t) {
    const JxVector3 e0 = vecSub(t.p1, t.p0), e1 = vecSub(t.p2, t.p1), e2 = vecSub(t.p0, t.p2);
    const JxVector3 f = vecSub(t.p2, t.p0);
    for (const JxVector3& e : {e0, e1, e2}) {
        const float len = vecLength(e);
        if (!(len < 500000.0f && len >= kJxEpsilon)) return false;
    }
    if (!(std::fabs(vecDot(vecNormalize(e0), vecNormalize(e1))) < 0.99999988f)) return false;
    const JxVector3 c = vecCross(e0, f);
    return vecDot(c, c) >= 1e-4f;
}

}  // namespace

bool closestTriangleTriangle(const JxTriangle& a, const JxTriangle& b, JxContact* recordA, JxContact* recordB) {
    if (!tcFiniteTri(a) || !tcFiniteTri(b)) return false;
    const JxLineSegment ea[3] = {{a.p0, a.p1}, {a.p1, a.p2}, {a.p2, a.p0}};
    const JxLineSegment eb[3] = {{b.p0, b.p1}, {b.p1, b.p2}, {b.p2, b.p0}};
    auto degenerate = [](const JxLineSegment& e) {
        const JxVector3 d = vecSub(e.p1, e.p0);
        return vecDot(d, d) < kJxEpsilon;
    };
    // Each edge's unit direction, formed once; the points of a pair are formed only for the
    // pair that ends up nearest (from the same fractions, so the same points).
    JxVector3 ua[3], ub[3];
    for (int i = 0; i < 3; ++i) {
        ua[i] = vecNormalize(vecSub(ea[i].p1, ea[i].p0));
        ub[i] = vecNormalize(vecSub(eb[i].p1, eb[i].p0));
    }
    const auto pointAt = [](const JxLineSegment& e, const JxVector3& u, float t) { return vecAdd(e.p0, vecScale(u, t)); };
    float best = kJxNoCrossing;
    // The nearest pair: its edges, whether each end is an edge's start (a degenerate edge) or a
    // point along it, and the fractions.
    int bestI = -1, bestJ = -1;
    bool bestAlongA = false, bestAlongB = false;
    float bestTa = 0.0f, bestTb = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const JxLineSegment& sa = ea[i];
        const bool da = degenerate(sa);
        for (int j = 0; j < 3; ++j) {
            const JxLineSegment& sb = eb[j];
            const bool db = degenerate(sb);
            float q, ta = 0.0f, tb = 0.0f;
            if (da && db) {
                const JxVector3 d = vecSub(sb.p0, sa.p0);
                q = vecDot(d, d);
            } else if (da) {
                q = distSqSegmentPoint(sb, sa.p0, &tb);
            } else if (db) {
                q = distSqSegmentPoint(sa, sb.p0, &ta);
            } else {
                q = distSqSegmentSegment(sa, sb, &ta, &tb);
            }
            const float d = std::sqrt(q);
            if (d < best) {
                best = d;
                bestI = i;
                bestJ = j;
                bestAlongA = !da;
                bestAlongB = !db;
                bestTa = ta;
                bestTb = tb;
            }
        }
    }
    JxVector3 pa = a.p0, pb = b.p0;
    if (bestI >= 0) {
        pa = bestAlongA ? pointAt(ea[bestI], ua[bestI], bestTa) : ea[bestI].p0;
        pb = bestAlongB ? pointAt(eb[bestJ], ub[bestJ], bestTb) : eb[bestJ].p0;
    }
    if (tcUsableFace(b)) {
        const TcShape shape = tcShapeOf(b);
        for (const JxVector3& corner : {a.p0, a.p1, a.p2}) {
            const TcNearest w = tcNearest(b, shape, corner);
            const float d = std::sqrt(w.q);
            if (d < best) {
                best = d;
                pa = corner;
                pb = w.point;
            }
        }
    }
    if (tcUsableFace(a)) {
        const TcShape shape = tcShapeOf(a);
        for (const JxVector3& corner : {b.p0, b.p1, b.p2}) {
            const TcNearest w = tcNearest(a, shape, corner);
            const float d = std::sqrt(w.q);
            if (d < best) {
                best = d;
                pa = w.point;
                pb = corner;
            }
        }
    }
    JxVector3 v = vecSub(pb, pa);
    const float d = vecLength(v);
    if (d >= kJxEpsilon) v = vecScale(v, 1.0f / d);
    const uint8_t touching = d < kJxEpsilon ? 1 : 0;
    if (recordA) recordA->set(pa, v, d, 0.0f, touching);
    if (recordB) recordB->set(pb, vecScale(v, -1.0f), d, 0.0f, touching);
    return touching != 0;
}
