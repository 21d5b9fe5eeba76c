#include "engine/collision/geometry/obb_contacts.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

#include "engine/core/matrix44.h"

namespace {

constexpr float kOcCosineSlack = 1e-6f;
// Room of each clipping buffer: a convex polygon gains at most one corner per plane (four
// corners and five planes).
constexpr int kOcClipRoom = 9;

inline JxVector3 ocRow(const JxMatrix44& m, int i) {
    return vec3(m.m[i][0], m.m[i][1], m.m[i][2]);
}

inline float ocAt(const JxVector3& v, int k) {
    return (&v.x)[k];
}

// The largest of three values, ties to the higher index.
inline int ocLargest(const float v[3]) {
    const int i = v[1] < v[0] ? 0 : 1;
    return v[2] < v[i] ? i : 2;
}

// The row vector v (three components) times the upper 3x3 part of m (obbRotate, inline here).
inline JxVector3 ocTimes(const JxVector3& v, const JxMatrix44& m) {
    return vec3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

// The point p carried by the placement m (transformPoint, inline here).
inline JxVector3 ocCarry(const JxMatrix44& m, const JxVector3& p) {
    return vec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// The inverse of a placement. An affine one (fourth column 0, 0, 0, 1) is the 3x3 adjugate over
// its determinant with the translation carried through it, which is what the 4x4 adjugate comes
// to there; anything else takes the general 4x4 inverse. A zero determinant gives the identity.
JxMatrix44 ocInverse(const JxOBB& b) {
    const float(&m)[4][4] = b.frame.m;
    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f) return obbInverseFrame(b);
    // The adjugate's columns are the cross products r1 x r2, r2 x r0 and r0 x r1 of the rows,
    // each lane the same two products and difference as the cofactor it holds.
    const __m128 r0 = _mm_setr_ps(m[0][0], m[0][1], m[0][2], 0.0f);
    const __m128 r1 = _mm_setr_ps(m[1][0], m[1][1], m[1][2], 0.0f);
    const __m128 r2 = _mm_setr_ps(m[2][0], m[2][1], m[2][2], 0.0f);
    const auto cross = [](__m128 x, __m128 y) {
        const __m128 xa = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 0, 2, 1)), yb = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 xb = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 1, 0, 2)), ya = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 0, 2, 1));
        return _mm_sub_ps(_mm_mul_ps(xa, yb), _mm_mul_ps(xb, ya));
    };
    __m128 x = cross(r1, r2), y = cross(r2, r0), z = cross(r0, r1);
    float c[4];
    _mm_storeu_ps(c, x);
    const float det = m[0][0] * c[0] + m[0][1] * c[1] + m[0][2] * c[2];
    if (det == 0.0f || !std::isfinite(det)) return JxMatrix44::identity();
    const __m128 k = _mm_set1_ps(1.0f / det);
    x = _mm_mul_ps(x, k);
    y = _mm_mul_ps(y, k);
    z = _mm_mul_ps(z, k);
    // The translation row: -(t . column c) for each column.
    __m128 w = _mm_setr_ps(m[3][0], m[3][1], m[3][2], 0.0f);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    // Now x, y, z are the inverse's rows 0-2 (fourth lanes the translation's three words and 0).
    const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[3][0]), x), _mm_mul_ps(_mm_set1_ps(m[3][1]), y)),
                                _mm_mul_ps(_mm_set1_ps(m[3][2]), z));
    // Each row written whole (its fourth word set in the register), so that the loads of the
    // rows that follow take them straight from the stores.
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    JxMatrix44 r;
    float(&o)[4][4] = r.m;
    _mm_storeu_ps(o[0], _mm_and_ps(x, xyz));
    _mm_storeu_ps(o[1], _mm_and_ps(y, xyz));
    _mm_storeu_ps(o[2], _mm_and_ps(z, xyz));
    _mm_storeu_ps(o[3], _mm_or_ps(_mm_and_ps(_mm_xor_ps(t, _mm_set1_ps(-0.0f)), xyz), _mm_setr_ps(0, 0, 0, 1)));
    return r;
}

// One pass of clipPolygonByPlane over a polygon whose plane values d are at hand: the kept
// corners and the crossings, each edge from the corner before it. kept(k, i) hears that out[k]
// is corner i, crossed(k) that it is a new point (plane value 0).
template <class Kept, class Crossed>
inline int ocClipPass(const JxVector3* in, const float* d, int count, JxVector3* out, Kept kept, Crossed crossed) {
    int k = 0;
    int prev = count - 1;
    for (int i = 0; i < count; ++i) {
        const float dp = d[prev], dc = d[i];
        bool cross = false;
        if (dp < 0.0f) {
            cross = dc > 0.0f;
        } else if (dp >= 0.0f) {
            out[k] = in[prev];
            kept(k, prev);
            ++k;
            cross = dp != 0.0f && dc < 0.0f;
        }
        if (cross) {
            out[k] = vecAdd(in[prev], vecScale(vecSub(in[i], in[prev]), dp / (dp - dc)));
            crossed(k);
            ++k;
        }
        prev = i;
    }
    return k;
}

// clipPolygonByPlane on the plane n . q + w >= 0, inline for the short polygons of a face
// contact (at most four corners and one point more per plane), with the plane values.
inline int ocClip(const JxVector3& n, float w, const JxVector3* in, int count, JxVector3* out, float* values) {
    float d[kOcClipRoom];
    for (int i = 0; i < count; ++i) d[i] = n.x * in[i].x + n.y * in[i].y + n.z * in[i].z + w;
    return ocClipPass(in, d, count, out, [&](int k, int i) { values[k] = d[i]; }, [&](int k) { values[k] = 0.0f; });
}

// ocClip on the plane pair (-r, e) and (+r, e), the two sides of a slab about the reference
// box's centre: the values of a point on them are e - r . q and r . q + e (exactly what the
// planes' own sums give), so a corner the first plane keeps brings its r . q to the second.
// Neither plane's values are wanted (a later plane decides the depth).
inline int ocClipSlab(const JxVector3& r, float e, const JxVector3* in, int count, JxVector3* out) {
    float dot[kOcClipRoom], d[kOcClipRoom];
    for (int i = 0; i < count; ++i) {
        dot[i] = r.x * in[i].x + r.y * in[i].y + r.z * in[i].z;
        d[i] = e - dot[i];
    }
    JxVector3 mid[kOcClipRoom];
    float midDot[kOcClipRoom];
    const int n = ocClipPass(
        in, d, count, mid, [&](int k, int i) { midDot[k] = dot[i]; },
        [&](int k) { midDot[k] = r.x * mid[k].x + r.y * mid[k].y + r.z * mid[k].z; });
    if (n == 0) return 0;
    for (int i = 0; i < n; ++i) d[i] = midDot[i] + e;
    return ocClipPass(mid, d, n, out, [](int, int) {}, [](int) {});
}

struct OcBox {
    JxVector3 row[3];
    JxVector3 centre;
    float e[3];
    JxMatrix44 inv;

    explicit OcBox(const JxOBB& b) : inv(ocInverse(b)) {
        for (int i = 0; i < 3; ++i) row[i] = ocRow(b.frame, i);
        centre = ocRow(b.frame, 3);
        e[0] = b.extent.x;
        e[1] = b.extent.y;
        e[2] = b.extent.z;
    }

    JxAABB local() const { return {vec3(-e[0], -e[1], -e[2]), vec3(e[0], e[1], e[2])}; }

    // contactOBBSegment through the inverse already at hand.
    void segmentContact(const JxOBB& b, const JxLineSegment& s, JxContact* record, float* distance) const {
        contactAABBSegment(local(), {ocCarry(inv, s.p0), ocCarry(inv, s.p1)}, record, distance);
        record->point = ocCarry(b.frame, record->point);
        record->normal = vecNormalize(ocTimes(record->normal, b.frame));
    }
};

// JxContact::set, inline here.
void ocSet(JxContact* r, const JxVector3& p, const JxVector3& n, float s, bool hit) {
    if (!r) return;
    r->point = vec3(p.x, p.y, p.z);
    r->normal = vec3(n.x, n.y, n.z);
    r->separation = s;
    r->travel = 0.0f;
    r->hit = hit ? 1 : 0;
}

// The contact of a face axis: reference box R (A when `referenceA`), incident box I, nr from
// R toward I, f R's face axis.
bool ocFaceContact(const JxOBB& boxR, const OcBox& R, const OcBox& I, const JxVector3& n, bool referenceA, int f,
                   bool apart, JxContact* recordA, JxContact* recordB) {
    const JxVector3 nr = referenceA ? n : vecScale(n, -1.0f);
    const JxVector3 nI = ocTimes(nr, I.inv);
    const float an[3] = {std::fabs(nI.x), std::fabs(nI.y), std::fabs(nI.z)};
    const int m = ocLargest(an);
    const int m1 = m == 0 ? 1 : 0, m2 = m == 2 ? 1 : 2;
    JxVector3 c = vecSub(I.centre, R.centre);
    c = ocAt(nI, m) >= 0.0f ? vecSub(c, vecScale(I.row[m], I.e[m])) : vecAdd(c, vecScale(I.row[m], I.e[m]));
    const JxVector3 u1 = vecScale(I.row[m1], I.e[m1]), u2 = vecScale(I.row[m2], I.e[m2]);
    const JxVector3 quad[4] = {vecAdd(vecAdd(c, u1), u2), vecAdd(vecSub(c, u1), u2), vecSub(vecSub(c, u1), u2),
                               vecSub(vecAdd(c, u1), u2)};
    if (!apart) {
        const int s1 = f == 0 ? 1 : 0, s2 = f == 2 ? 1 : 2;
        // The planes in turn: R's sides (-row, e) and (+row, e) of axis s1, the same of s2, then
        // (-nr, e) of its face, whose values are the depths; a plane that leaves nothing ends it.
        JxVector3 buf[2][kOcClipRoom];
        float values[kOcClipRoom];
        int count = ocClipSlab(R.row[s1], R.e[s1], quad, 4, buf[0]);
        if (count > 0) count = ocClipSlab(R.row[s2], R.e[s2], buf[0], count, buf[1]);
        if (count > 0) count = ocClip(vecScale(nr, -1.0f), R.e[f], buf[1], count, buf[0], values);
        if (count > 0) {
            int deepest = 0;
            for (int i = 1; i < count; ++i) {
                if (values[i] > values[deepest]) deepest = i;
            }
            const float d = values[deepest];
            if (d > -0.001f) {
                const JxVector3 w = vecAdd(buf[0][deepest], R.centre);
                const JxVector3 onR = vecAdd(w, vecScale(nr, d));
                ocSet(recordA, referenceA ? onR : w, n, -d, true);
                ocSet(recordB, referenceA ? w : onR, vecScale(n, -1.0f), -d, true);
                return true;
            }
        }
    }
    // The incident face's corner nearest the reference box (later corners win ties).
    float best = FLT_MAX;
    JxVector3 corner = vec3(0, 0, 0), nearest = vec3(0, 0, 0);
    const JxAABB local = R.local();
    for (const JxVector3& q : quad) {
        const JxVector3 w = vecAdd(q, R.centre);
        // distSqOBBPoint through the inverse already at hand.
        JxVector3 on;
        closestAABBPoint(local, ocCarry(R.inv, w), &on);
        on = ocCarry(boxR.frame, on);
        const float d2 = vecDot(vecSub(w, on), vecSub(w, on));
        if (d2 <= best) {
            best = d2;
            corner = w;
            nearest = on;
        }
    }
    const JxVector3 pa = referenceA ? nearest : corner, pb = referenceA ? corner : nearest;
    const JxVector3 v = vecSub(pb, pa);
    const float L = vecLength(v);
    const JxVector3 na = L >= kJxEpsilon ? vecScale(v, 1.0f / L) : v;
    ocSet(recordA, pa, na, L, !apart);
    ocSet(recordB, pb, vecScale(na, -1.0f), L, !apart);
    return !apart;
}

}  // namespace

namespace {

// The kernel on placements known to be finite.
bool ocTest(const JxOBB& a, const JxOBB& b, JxContact* recordA, JxContact* recordB, bool stopAtSeparation,
            bool computeContact);

}  // namespace

bool testOBBOBB(const JxOBB& a, const JxOBB& b, JxContact* recordA, JxContact* recordB, bool stopAtSeparation,
                bool computeContact) {
    if (!obbFrameFinite(a) || !obbFrameFinite(b)) return false;
    return ocTest(a, b, recordA, recordB, stopAtSeparation, computeContact);
}

bool contactOBBOBB(const JxOBB& a, const JxOBB& b, JxContact* contactA, JxContact* contactB) {
    if (!obbFrameFinite(a) || !obbFrameFinite(b)) return false;
    // With a contact wanted the kernel writes every field of both records on every way out,
    // so it fills the caller's records in place of working ones (one record given twice gets
    // B's, as the copies in turn would leave it).
    JxContact wa, wb;
    JxContact* ra = contactA && contactA != contactB ? contactA : &wa;
    JxContact* rb = contactB ? contactB : &wb;
    const bool hit = ocTest(a, b, ra, rb, false, true);
    return hit;
}

namespace {

bool ocTest(const JxOBB& a, const JxOBB& b, JxContact* recordA, JxContact* recordB, bool stopAtSeparation,
            bool computeContact) {
    if (recordA) recordA->hit = 0;
    if (recordB) recordB->hit = 0;
    const OcBox A(a), B(b);
    // C[i][j]: A's axis i along B's axis j.
    float C[3][3], absC[3][3];
    const float(&ib)[4][4] = B.inv.m;
    const __m128 ib0 = _mm_loadu_ps(ib[0]), ib1 = _mm_loadu_ps(ib[1]), ib2 = _mm_loadu_ps(ib[2]),
                 ib3 = _mm_loadu_ps(ib[3]);
    for (int i = 0; i < 3; ++i) {
        // Row i of A (all four words) times B's inverse, the three columns side by side.
        const float* r = a.frame.m[i];
        float cr[4];
        _mm_storeu_ps(cr, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(r[0]), ib0),
                                                           _mm_mul_ps(_mm_set1_ps(r[1]), ib1)),
                                                _mm_mul_ps(_mm_set1_ps(r[2]), ib2)),
                                     _mm_mul_ps(_mm_set1_ps(r[3]), ib3)));
        float c0 = cr[0], c1 = cr[1], c2 = cr[2];
        const float len = std::sqrt(c0 * c0 + c1 * c1 + c2 * c2);
        if (len >= kJxEpsilon) {
            const float k = 1.0f / len;
            c0 *= k;
            c1 *= k;
            c2 *= k;
        }
        C[i][0] = c0;
        C[i][1] = c1;
        C[i][2] = c2;
        absC[i][0] = std::fabs(c0);
        absC[i][1] = std::fabs(c1);
        absC[i][2] = std::fabs(c2);
    }
    const JxVector3 t = vecSub(B.centre, A.centre);
    const JxVector3 tA = ocTimes(t, A.inv), tB = ocTimes(t, B.inv);
    bool apart = false;
    // The separation rule of each group; true when the test ends there.
    auto separates = [&]() {
        if (stopAtSeparation || !computeContact) return true;
        apart = true;
        return false;
    };
    float best = 0, proj = 0;
    JxVector3 n = vec3(0, 0, 0);
    int code = 0;
    // A's face axes.
    float s[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = std::fabs(ocAt(tA, i)) - (A.e[i] + absC[i][0] * B.e[0] + absC[i][1] * B.e[1] + absC[i][2] * B.e[2]);
    }
    int k = ocLargest(s);
    if (s[k] > 0.0f && separates()) return false;
    best = s[k];
    n = A.row[k];
    proj = ocAt(tA, k);
    code = k + 1;
    // B's face axes.
    for (int j = 0; j < 3; ++j) {
        s[j] = std::fabs(ocAt(tB, j)) - (B.e[j] + absC[0][j] * A.e[0] + absC[1][j] * A.e[1] + absC[2][j] * A.e[2]);
    }
    k = ocLargest(s);
    if (s[k] > 0.0f && separates()) return false;
    if (s[k] > best) {
        best = s[k];
        n = B.row[k];
        proj = ocAt(tB, k);
        code = k + 4;
    }
    // Edge axes u(i, j) = (A's axis i) x (B's axis j) in A's frame, the three of a group (A's
    // axis i against B's three) side by side in the lanes of one register: u(0, j) = (0, -C2j,
    // C1j), u(1, j) = (C2j, 0, -C0j), u(2, j) = (-C1j, C0j, 0), so tA . u and |u|^2 are sums of
    // two products of rows of C (the zero terms add nothing but, at most, the sign of a zero).
    const __m128 c0 = _mm_setr_ps(C[0][0], C[0][1], C[0][2], 0.0f);
    const __m128 c1 = _mm_setr_ps(C[1][0], C[1][1], C[1][2], 0.0f);
    const __m128 c2 = _mm_setr_ps(C[2][0], C[2][1], C[2][2], 0.0f);
    const __m128 ac[3] = {_mm_setr_ps(absC[0][0], absC[0][1], absC[0][2], 0.0f),
                          _mm_setr_ps(absC[1][0], absC[1][1], absC[1][2], 0.0f),
                          _mm_setr_ps(absC[2][0], absC[2][1], absC[2][2], 0.0f)};
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const auto neg = [&](__m128 v) { return _mm_xor_ps(v, signBit); };
    const auto mul = [](__m128 x, float k) { return _mm_mul_ps(x, _mm_set1_ps(k)); };
    const __m128 pes[3] = {_mm_add_ps(mul(neg(c2), tA.y), mul(c1, tA.z)),
                           _mm_add_ps(mul(c2, tA.x), mul(neg(c0), tA.z)),
                           _mm_add_ps(mul(neg(c1), tA.x), mul(c0, tA.y))};
    // B's radius along u(i, j) takes B's two axes other than j: (1, 2), (0, 2), (0, 1).
    const __m128 eb1 = _mm_setr_ps(B.e[1], B.e[0], B.e[0], 0.0f), eb2 = _mm_setr_ps(B.e[2], B.e[2], B.e[1], 0.0f);
    // Parallel edges leave u and both radii at rounding size, where the rounding of the
    // relative orientation alone can show a gap: the separation is decided with a slack of 1e-6
    // on each direction cosine.
    const float slackA[3] = {A.e[1] + A.e[2], A.e[0] + A.e[2], A.e[0] + A.e[1]};
    float se[3][4], pe[3][4];
    // One group of three axes, A's axis i (its other two k1 < k2) against each of B's.
    auto edgeGroup = [&](int i, int k1, int k2) {
        const __m128 rA = _mm_add_ps(mul(ac[k2], A.e[k1]), mul(ac[k1], A.e[k2]));
        const __m128 x2 = _mm_shuffle_ps(ac[i], ac[i], _MM_SHUFFLE(3, 1, 2, 2));
        const __m128 x1 = _mm_shuffle_ps(ac[i], ac[i], _MM_SHUFFLE(3, 0, 0, 1));
        const __m128 rB = _mm_add_ps(_mm_mul_ps(eb1, x2), _mm_mul_ps(eb2, x1));
        const __m128 sv = _mm_sub_ps(_mm_andnot_ps(signBit, pes[i]), _mm_add_ps(rA, rB));
        const __m128 slack = mul(_mm_add_ps(_mm_add_ps(_mm_set1_ps(slackA[i]), eb1), eb2), kOcCosineSlack);
        _mm_storeu_ps(se[i], sv);
        _mm_storeu_ps(pe[i], pes[i]);
        return (_mm_movemask_ps(_mm_cmpgt_ps(sv, slack)) & 7) != 0;
    };
    if (edgeGroup(0, 1, 2) && separates()) return false;
    if (edgeGroup(1, 0, 2) && separates()) return false;
    if (edgeGroup(2, 0, 1) && separates()) return false;
    if (!computeContact) return true;
    // The edge axis of least penetration, normalised; an exact tie leaves none chosen. The
    // nine square roots and quotients are taken four at a time, and so is the choice: the walk
    // over the nine in order (a larger value takes the choice, an equal one drops it) ends with
    // the largest value chosen exactly when no other axis holds it, so that is what is asked.
    const __m128 sq0 = _mm_mul_ps(c0, c0), sq1 = _mm_mul_ps(c1, c1), sq2 = _mm_mul_ps(c2, c2);
    const __m128 len2v[3] = {_mm_add_ps(sq2, sq1), _mm_add_ps(sq2, sq0), _mm_add_ps(sq1, sq0)};
    // |u| is at most 1 (a unit axis crossed with a column of unit rows, up to rounding), so a
    // penetration s / |u| is no shallower than s: an axis with s * 1.05 at or below the best face
    // value cannot replace the face axis, and leaving it out changes no choice (any edge axis
    // that wins is larger than it). Axes too short to normalise are left out too, and so is the
    // unused fourth lane (its length 0).
    const __m128 shortAxis = _mm_set1_ps(1.0000001e-6f);
    const __m128 faceBound = _mm_set1_ps(best * 1.00001f);
    const __m128 slope = _mm_set1_ps(1.05f);
    const __m128 below = _mm_set1_ps(-FLT_MAX);
    const __m128 none = _mm_set1_ps(-INFINITY);
    __m128 vv[3];
    __m128 top = none;
    for (int i = 0; i < 3; ++i) {
        const __m128 sv = _mm_loadu_ps(se[i]);
        const __m128 v = _mm_div_ps(sv, _mm_sqrt_ps(len2v[i]));
        const __m128 outshone = _mm_and_ps(_mm_cmple_ps(sv, _mm_setzero_ps()),
                                           _mm_cmple_ps(_mm_mul_ps(sv, slope), faceBound));
        // A candidate is long enough, not outshone, and above the starting value (no NaN).
        const __m128 candidate =
            _mm_andnot_ps(outshone, _mm_and_ps(_mm_cmpnle_ps(len2v[i], shortAxis), _mm_cmpgt_ps(v, below)));
        vv[i] = _mm_or_ps(_mm_and_ps(candidate, v), _mm_andnot_ps(candidate, none));
        top = _mm_max_ps(top, vv[i]);
    }
    top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(2, 3, 0, 1)));
    top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(1, 0, 3, 2)));
    float bestEdge = -FLT_MAX;
    int ei = -1, ej = -1;
    const float most = _mm_cvtss_f32(top);
    if (most > -FLT_MAX) {
        uint32_t where = 0;
        for (int i = 0; i < 3; ++i)
            where |= uint32_t(_mm_movemask_ps(_mm_cmpeq_ps(vv[i], top)) & 7) << (3 * i);
        bestEdge = most;
        if ((where & (where - 1)) == 0) {
            const int at = __builtin_ctz(where);
            ei = at / 3;
            ej = at % 3;
        }
    }
    if (ei >= 0 && bestEdge * 1.05f > best) {
        const JxVector3 u = ei == 0   ? vec3(0, -C[2][ej], C[1][ej])
                            : ei == 1 ? vec3(C[2][ej], 0, -C[0][ej])
                                      : vec3(-C[1][ej], C[0][ej], 0);
        const JxVector3 un = vecNormalize(u);
        n = vecAdd(vecAdd(vecScale(A.row[0], un.x), vecScale(A.row[1], un.y)), vecScale(A.row[2], un.z));
        proj = pe[ei][ej];
        best = bestEdge;
        code = 7 + 3 * ei + ej;
    }
    if (proj < 0.0f) n = vecScale(n, -1.0f);
    if (code < 7) {
        const bool referenceA = code <= 3;
        return referenceA ? ocFaceContact(a, A, B, n, true, code - 1, apart, recordA, recordB)
                          : ocFaceContact(b, B, A, n, false, code - 4, apart, recordA, recordB);
    }
    // Edge contact: the support corners and edges of both boxes along n.
    JxVector3 pa = A.centre, pb = B.centre;
    float sa[3], sb[3];
    for (int q = 0; q < 3; ++q) {
        if (vecDot(n, A.row[q]) > 0.0f) {
            pa = vecAdd(pa, vecScale(A.row[q], A.e[q]));
            sa[q] = -1.0f;
        } else {
            pa = vecSub(pa, vecScale(A.row[q], A.e[q]));
            sa[q] = 1.0f;
        }
        if (vecDot(n, B.row[q]) > 0.0f) {
            pb = vecSub(pb, vecScale(B.row[q], B.e[q]));
            sb[q] = 1.0f;
        } else {
            pb = vecAdd(pb, vecScale(B.row[q], B.e[q]));
            sb[q] = -1.0f;
        }
    }
    const JxVector3 ua = vecScale(A.row[ei], sa[ei]), ub = vecScale(B.row[ej], sb[ej]);
    const JxLineSegment edgeA{pa, vecAdd(pa, vecScale(ua, 2.0f * A.e[ei]))};
    const JxLineSegment edgeB{pb, vecAdd(pb, vecScale(ub, 2.0f * B.e[ej]))};
    if (!apart) {
        float ta = 0.0f, tb = 0.0f;
        distSqSegmentSegment(edgeA, edgeB, &ta, &tb, kJxParallelTolerance);
        ocSet(recordA, vecAdd(pa, vecScale(ua, ta)), n, bestEdge, true);
        ocSet(recordB, vecAdd(pb, vecScale(ub, tb)), vecScale(n, -1.0f), bestEdge, true);
        return true;
    }
    JxContact wb = boxContactWorkingRecord(), wa = boxContactWorkingRecord();
    float ta = 0.0f, tb = 0.0f;
    B.segmentContact(b, edgeA, &wb, &ta);
    A.segmentContact(a, edgeB, &wa, &tb);
    if (wb.separation <= wa.separation) {
        ocSet(recordA, vecAdd(pa, vecScale(ua, ta)), vecScale(wb.normal, -1.0f), wb.separation, false);
        ocSet(recordB, wb.point, wb.normal, wb.separation, false);
    } else {
        ocSet(recordA, wa.point, wa.normal, wa.separation, false);
        ocSet(recordB, vecAdd(pb, vecScale(ub, tb)), vecScale(wa.normal, -1.0f), wa.separation, false);
    }
    return false;
}

}  // namespace

JxOBB obbOfAABB(const JxAABB& box) {
    JxOBB b{};
    b.frame = JxMatrix44::identity();
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    b.frame.m[3][0] = c.x;
    b.frame.m[3][1] = c.y;
    b.frame.m[3][2] = c.z;
    b.extent = vecSub(box.max, c);
    return b;
}

bool contactAABBOBB(const JxAABB& a, const JxOBB& b, JxContact* recordA, JxContact* recordB) {
    return contactOBBOBB(obbOfAABB(a), b, recordA, recordB);
}
