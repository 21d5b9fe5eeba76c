#include "engine/collision/geometry/triangle_contacts.h"

#include <emmintrin.h>

#include <cmath>
#include <type_traits>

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

// [SECTION] Closest points of two triangles
//
// The nine edge pairs run three at a time: one edge of A against the three edges of B, one
// pair per SSE lane, with the segment kernel's arithmetic (the same clamps and the same
// fractions). A lane whose pair the kernel would hand to its rare path (an edge shorter than
// kJxEpsilon, or edges within the parallel tolerance) is recomputed alone by the scalar rules.
// Only corners whose foot falls inside the other face are measured against it: a corner
// outside has its nearest point on that face's boundary, no nearer than the edge pairs at that
// corner found already.

// The three corners of a triangle by coordinate: lanes 0 to 2 hold p0, p1, p2, lane 3 is 0.
struct TcLanes {
    __m128 x, y, z;
};

inline TcLanes tcLanes(const JxTriangle& t) {
    const __m128 a = jxdk::load(t.p0), b = jxdk::load(t.p1), c = jxdk::load(t.p2), d = _mm_setzero_ps();
    const __m128 t0 = _mm_unpacklo_ps(a, b), t1 = _mm_unpacklo_ps(c, d);
    const __m128 t2 = _mm_unpackhi_ps(a, b), t3 = _mm_unpackhi_ps(c, d);
    return {_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0), _mm_movelh_ps(t2, t3)};
}

// Lanes (1, 2, 0, 3): each corner's successor, the end of the edge it starts.
inline __m128 tcNext(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
}

inline __m128 tcDot(const TcLanes& a, const TcLanes& b) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// A triangle's edges 0 (p0-p1), 1 (p1-p2), 2 (p2-p0) by lane: starts, directions, squared
// lengths.
struct TcEdges {
    TcLanes s, d;
    __m128 len2;
};

inline TcEdges tcEdges(const JxTriangle& t) {
    TcEdges e;
    e.s = tcLanes(t);
    e.d = {_mm_sub_ps(tcNext(e.s.x), e.s.x), _mm_sub_ps(tcNext(e.s.y), e.s.y), _mm_sub_ps(tcNext(e.s.z), e.s.z)};
    e.len2 = tcDot(e.d, e.d);
    return e;
}

// The fractions along the two edges of one pair by the scalar rules, for the lanes the batch
// leaves: a degenerate edge is its start, two degenerate edges their starts.
inline float tcRarePair(const JxLineSegment& ea, float a11, const JxLineSegment& eb, float a22, float* fa, float* fb) {
    const bool da = a11 < kJxEpsilon, db = a22 < kJxEpsilon;
    float ta = 0.0f, tb = 0.0f, q;
    if (da && db) {
        const JxVector3 d = vecSub(eb.p0, ea.p0);
        q = vecDot(d, d);
    } else if (da) {
        q = distSqSegmentPoint(eb, ea.p0, &tb);
    } else if (db) {
        q = distSqSegmentPoint(ea, eb.p0, &ta);
    } else {
        q = distSqSegmentSegment(ea, eb, &ta, &tb);
    }
    *fa = da ? 0.0f : ta / std::sqrt(a11);
    *fb = db ? 0.0f : tb / std::sqrt(a22);
    return q;
}

// The lane of the least value among lanes 0 to 2, the first of equal ones (NaN lanes never).
inline int tcFirstLeast(__m128 v) {
    const __m128 m = _mm_min_ps(_mm_min_ps(v, jxdk::lane<1>(v)), jxdk::lane<2>(v));
    const int eq = _mm_movemask_ps(_mm_cmpeq_ps(v, jxdk::lane<0>(m))) & 7;
    return eq ? __builtin_ctz(unsigned(eq)) : 0;
}


// The corners (by lane) against a face: their squared distances to the face where the foot
// falls inside it (by the outcode's rule: not det < S + T, S and T not negative), the
// largest finite float elsewhere; and each corner's height h over the face times |n|.
struct TcCornerHeights {
    __m128 q;   // squared distances
    __m128 h;   // n.(corner - p0), n = e1 x e2
    __m128 n;   // n as a vector (w 0)
    __m128 nn;  // |n|^2 in every lane
};

inline TcCornerHeights tcCornersOnFace(const TcLanes& c, const JxTriangle& face) {
    TcCornerHeights r;
    const __m128 p0 = jxdk::load(face.p0);
    const __m128 e1 = jxdk::sub3(jxdk::load(face.p1), p0), e2 = jxdk::sub3(jxdk::load(face.p2), p0);
    r.n = jxdk::cross(e1, e2);
    // d11, d22, d12, |n|^2
    const __m128 g = jxdk::sum4(_mm_mul_ps(e1, e1), _mm_mul_ps(e2, e2), _mm_mul_ps(e1, e2), _mm_mul_ps(r.n, r.n));
    const __m128 d11 = jxdk::lane<0>(g), d22 = jxdk::lane<1>(g), d12 = jxdk::lane<2>(g);
    r.nn = jxdk::lane<3>(g);
    const __m128 det = _mm_sub_ps(_mm_mul_ps(d11, d22), _mm_mul_ps(d12, d12));
    const TcLanes x{_mm_sub_ps(c.x, jxdk::lane<0>(p0)), _mm_sub_ps(c.y, jxdk::lane<1>(p0)), _mm_sub_ps(c.z, jxdk::lane<2>(p0))};
    const __m128 d1r = tcDot(TcLanes{jxdk::lane<0>(e1), jxdk::lane<1>(e1), jxdk::lane<2>(e1)}, x);
    const __m128 d2r = tcDot(TcLanes{jxdk::lane<0>(e2), jxdk::lane<1>(e2), jxdk::lane<2>(e2)}, x);
    r.h = tcDot(TcLanes{jxdk::lane<0>(r.n), jxdk::lane<1>(r.n), jxdk::lane<2>(r.n)}, x);
    const __m128 S = _mm_sub_ps(_mm_mul_ps(d22, d1r), _mm_mul_ps(d12, d2r));
    const __m128 T = _mm_sub_ps(_mm_mul_ps(d11, d2r), _mm_mul_ps(d12, d1r));
    const __m128 zero = _mm_setzero_ps();
    const __m128 outside = _mm_or_ps(_mm_cmplt_ps(det, _mm_add_ps(S, T)),
                                     _mm_or_ps(_mm_cmplt_ps(S, zero), _mm_cmplt_ps(T, zero)));
    r.q = jxdk::pick(outside, _mm_set1_ps(kJxNoCrossing), _mm_div_ps(_mm_mul_ps(r.h, r.h), r.nn));
    return r;
}

// A face takes part in the corner tests only when it is of sane size and shape (edges at
// least kJxEpsilon and below 500000 long, not collinear, |e0 x (p2 - p0)|^2 at least 1e-4) and
// not too thin for the point contact to treat as a face.
inline bool tcFaceUsable(const TcEdges& e, float nn) {
    const __m128 len = _mm_sqrt_ps(e.len2);
    const __m128 ok = _mm_and_ps(_mm_cmplt_ps(len, _mm_set1_ps(500000.0f)), _mm_cmpge_ps(len, _mm_set1_ps(kJxEpsilon)));
    if ((_mm_movemask_ps(ok) & 7) != 7) return false;
    // Edges 0 and 1 of the lanes: e0 = p1 - p0, e1 = p2 - p1.
    const __m128 dx = _mm_mul_ps(e.d.x, jxdk::lane<1>(e.d.x)), dy = _mm_mul_ps(e.d.y, jxdk::lane<1>(e.d.y));
    const __m128 dz = _mm_mul_ps(e.d.z, jxdk::lane<1>(e.d.z));
    const float e01 = _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(dx, dy), dz));
    const float l0 = _mm_cvtss_f32(len), l1 = jxdk::get<1>(len);
    if (!(std::fabs(e01) < 0.99999988f * (l0 * l1))) return false;
    return nn >= 1e-4f && nn >= kJxEpsilon * kJxEpsilon && nn > 1e-10f * jxdk::get<0>(e.len2) * jxdk::get<2>(e.len2);
}

}  // namespace

bool closestTriangleTriangle(const JxTriangle& a, const JxTriangle& b, JxContact* recordA, JxContact* recordB) {
    // x - x is 0 for every finite coordinate and NaN otherwise.
    {
        const auto z = [](const JxVector3& v) {
            const __m128 x = jxdk::load(v);
            return _mm_sub_ps(x, x);
        };
        const __m128 p = _mm_and_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(z(a.p0), z(a.p1)), _mm_add_ps(z(a.p2), z(b.p0))),
                                               _mm_add_ps(z(b.p1), z(b.p2))),
                                    jxdk::xyzMask());
        if (_mm_movemask_ps(_mm_cmpunord_ps(p, p))) return false;
    }
    const TcEdges A = tcEdges(a), B = tcEdges(b);
    const __m128 eps = _mm_set1_ps(kJxEpsilon), tol = _mm_set1_ps(kJxParallelTolerance);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 inv22 = _mm_div_ps(one, B.len2);
    const __m128 invA = _mm_div_ps(one, A.len2);
    // Each pair's squared distance and fractions at 4 i + j (A's edge i, B's edge j), and
    // the pairs the rare rules must measure again.
    alignas(16) float rs[12], fas[12], fbs[12];
    int rareAll = 0;
    const JxLineSegment ea[3] = {{a.p0, a.p1}, {a.p1, a.p2}, {a.p2, a.p0}};
    const JxLineSegment eb[3] = {{b.p0, b.p1}, {b.p1, b.p2}, {b.p2, b.p0}};
    auto batch = [&](auto laneTag) {
        constexpr int i = decltype(laneTag)::value;
        const TcLanes d1{jxdk::lane<i>(A.d.x), jxdk::lane<i>(A.d.y), jxdk::lane<i>(A.d.z)};
        const TcLanes w{_mm_sub_ps(B.s.x, jxdk::lane<i>(A.s.x)), _mm_sub_ps(B.s.y, jxdk::lane<i>(A.s.y)),
                        _mm_sub_ps(B.s.z, jxdk::lane<i>(A.s.z))};
        const __m128 a11 = jxdk::lane<i>(A.len2), inv11 = jxdk::lane<i>(invA), a22 = B.len2;
        const __m128 a12 = tcDot(d1, B.d);
        const __m128 p = tcDot(d1, w);
        const __m128 qn = tcDot(B.d, w);  // -q of the segment kernel
        // The lines' determinant |d1 x d2|^2 as a11 a22 - a12^2: within the parallel tolerance
        // (where its cancellation would matter) the pair takes the scalar rules.
        const __m128 den = _mm_sub_ps(_mm_mul_ps(a11, a22), _mm_mul_ps(a12, a12));
        const __m128 f = jxdk::clamp01(_mm_div_ps(_mm_sub_ps(_mm_mul_ps(a22, p), _mm_mul_ps(a12, qn)), den));
        const __m128 gu = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(a12, f), qn), inv22);
        const __m128 g = jxdk::clamp01(gu);
        const __m128 f2 = jxdk::clamp01(_mm_mul_ps(_mm_add_ps(p, _mm_mul_ps(a12, g)), inv11));
        const __m128 fa = jxdk::pick(_mm_and_ps(_mm_cmple_ps(zero, gu), _mm_cmple_ps(gu, one)), f, f2);
        const TcLanes o{_mm_add_ps(_mm_sub_ps(w.x, _mm_mul_ps(d1.x, fa)), _mm_mul_ps(B.d.x, g)),
                        _mm_add_ps(_mm_sub_ps(w.y, _mm_mul_ps(d1.y, fa)), _mm_mul_ps(B.d.y, g)),
                        _mm_add_ps(_mm_sub_ps(w.z, _mm_mul_ps(d1.z, fa)), _mm_mul_ps(B.d.z, g))};
        _mm_store_ps(rs + 4 * i, tcDot(o, o));
        _mm_store_ps(fas + 4 * i, fa);
        _mm_store_ps(fbs + 4 * i, g);
        // The lanes of the rare rules: a degenerate edge, or edges within the tolerance.
        const __m128 regular = _mm_and_ps(_mm_cmpge_ps(a11, eps),
                                          _mm_and_ps(_mm_cmpge_ps(a22, eps),
                                                     _mm_cmpgt_ps(den, _mm_mul_ps(_mm_mul_ps(tol, a11), a22))));
        rareAll |= (~_mm_movemask_ps(regular) & 7) << (4 * i);
    };
    batch(std::integral_constant<int, 0>{});
    batch(std::integral_constant<int, 1>{});
    batch(std::integral_constant<int, 2>{});
    if (rareAll) [[unlikely]] {
        alignas(16) float la[4], lb[4];
        _mm_store_ps(la, A.len2);
        _mm_store_ps(lb, B.len2);
        for (int k = 0; k < 12; ++k) {
            if (rareAll >> k & 1) rs[k] = tcRarePair(ea[k >> 2], la[k >> 2], eb[k & 3], lb[k & 3], &fas[k], &fbs[k]);
        }
    }
    // The first nearest pair in the order A's edge, then B's edge: among the pairs holding the
    // least distance, the least index 4 i + j.
    const __m128 r0 = _mm_load_ps(rs), r1 = _mm_load_ps(rs + 4), r2 = _mm_load_ps(rs + 8);
    const __m128 m3 = _mm_min_ps(_mm_min_ps(r0, r1), r2);
    const __m128 m = jxdk::lane<0>(_mm_min_ss(_mm_min_ss(m3, jxdk::lane<1>(m3)), jxdk::lane<2>(m3)));
    const __m128 lanes = _mm_set_ps(64, 2, 1, 0), none = _mm_set1_ps(64.0f);
    const __m128 k0 = jxdk::pick(_mm_cmpeq_ps(r0, m), lanes, none);
    const __m128 k1 = jxdk::pick(_mm_cmpeq_ps(r1, m), _mm_add_ps(lanes, _mm_set1_ps(4.0f)), none);
    const __m128 k2 = jxdk::pick(_mm_cmpeq_ps(r2, m), _mm_add_ps(lanes, _mm_set1_ps(8.0f)), none);
    const __m128 km = _mm_min_ps(_mm_min_ps(k0, k1), k2);
    const int k = int(_mm_cvtss_f32(_mm_min_ss(_mm_min_ss(km, jxdk::lane<1>(km)), jxdk::lane<2>(km))));
    // The corners of A against B's face, then those of B against A's, each when that face is
    // usable: the first nearest corner whose foot is inside replaces the pair when nearer.
    // Only the winner's two points are built, once the search is over.
    const TcCornerHeights onB = tcCornersOnFace(A.s, b), onA = tcCornersOnFace(B.s, a);
    const bool usableB = tcFaceUsable(B, _mm_cvtss_f32(onB.nn)), usableA = tcFaceUsable(A, _mm_cvtss_f32(onA.nn));
    alignas(16) float qb[4], qa[4];
    _mm_store_ps(qb, onB.q);
    _mm_store_ps(qa, onA.q);
    float best = k < 12 ? rs[k] : kJxNoCrossing;
    int winner = 0;  // 0 the edge pair, 1 a corner of A, 2 a corner of B
    const int lb = tcFirstLeast(onB.q), la = tcFirstLeast(onA.q);
    if (usableB && qb[lb] < best) {
        best = qb[lb];
        winner = 1;
    }
    if (usableA && qa[la] < best) winner = 2;
    JxVector3 pa = a.p0, pb = b.p0;
    const auto foot = [](const JxVector3& corner, const TcCornerHeights& t, int l) {
        alignas(16) float h[4];
        _mm_store_ps(h, t.h);
        const __m128 f = _mm_sub_ps(jxdk::load(corner), _mm_mul_ps(t.n, _mm_div_ps(_mm_set1_ps(h[l]), t.nn)));
        alignas(16) float o[4];
        _mm_store_ps(o, f);
        return vec3(o[0], o[1], o[2]);
    };
    if (winner == 1) {
        const JxVector3& corner = lb == 0 ? a.p0 : lb == 1 ? a.p1 : a.p2;
        pa = vec3(corner.x, corner.y, corner.z);
        pb = foot(corner, onB, lb);
    } else if (winner == 2) {
        const JxVector3& corner = la == 0 ? b.p0 : la == 1 ? b.p1 : b.p2;
        pa = foot(corner, onA, la);
        pb = vec3(corner.x, corner.y, corner.z);
    } else if (k < 12) {
        const int i = k >> 2, j = k & 3;
        pa = vecAdd(ea[i].p0, vecScale(vecSub(ea[i].p1, ea[i].p0), fas[k]));
        pb = vecAdd(eb[j].p0, vecScale(vecSub(eb[j].p1, eb[j].p0), fbs[k]));
    }
    JxVector3 v = vecSub(pb, pa);
    const float d = vecLength(v);
    if (d >= kJxEpsilon) v = vecScale(v, 1.0f / d);
    const uint8_t touching = d < kJxEpsilon ? 1 : 0;
    if (recordA) recordA->set(pa, v, d, 0.0f, touching);
    if (recordB) recordB->set(pb, vecScale(v, -1.0f), d, 0.0f, touching);
    return touching != 0;
}
