#include "engine/collision/geometry/obb_contacts.h"

#include <cfloat>
#include <cmath>

#include "engine/core/matrix44.h"

namespace {

constexpr float kOcCosineSlack = 1e-6f;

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

// The row vector v (three components) times the upper 3x3 part of m.
inline JxVector3 ocTimes(const JxVector3& v, const JxMatrix44& m) {
    return obbRotate(m, v);
}

struct OcBox {
    JxVector3 row[3];
    JxVector3 centre;
    float e[3];
    JxMatrix44 inv;

    explicit OcBox(const JxOBB& b) : inv(obbInverseFrame(b)) {
        for (int i = 0; i < 3; ++i) row[i] = ocRow(b.frame, i);
        centre = ocRow(b.frame, 3);
        e[0] = b.extent.x;
        e[1] = b.extent.y;
        e[2] = b.extent.z;
    }
};

void ocSet(JxContact* r, const JxVector3& p, const JxVector3& n, float s, bool hit) {
    if (r) r->set(p, n, s, 0.0f, hit ? 1 : 0);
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
        const JxVector3 pn[5] = {vecScale(R.row[s1], -1.0f), R.row[s1], vecScale(R.row[s2], -1.0f), R.row[s2],
                                 vecScale(nr, -1.0f)};
        const float pw[5] = {R.e[s1], R.e[s1], R.e[s2], R.e[s2], R.e[f]};
        // Two buffers used in turn: four corners and at most one more point per plane.
        JxVector3 buf[2][9];
        float val[2][9];
        int count = 4;
        for (int i = 0; i < 4; ++i) buf[0][i] = quad[i];
        int cur = 0;
        for (int p = 0; p < 5 && count > 0; ++p) {
            const JxPlane plane{pn[p].x, pn[p].y, pn[p].z, pw[p]};
            int out = 0;
            clipPolygonPlane(plane, buf[cur], count, buf[1 - cur], val[1 - cur], &out);
            cur = 1 - cur;
            count = out;
        }
        if (count > 0) {
            int deepest = 0;
            for (int i = 1; i < count; ++i) {
                if (val[cur][i] > val[cur][deepest]) deepest = i;
            }
            const float d = val[cur][deepest];
            if (d > -0.001f) {
                const JxVector3 w = vecAdd(buf[cur][deepest], R.centre);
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
    for (const JxVector3& q : quad) {
        const JxVector3 w = vecAdd(q, R.centre);
        JxVector3 on;
        const float d2 = distSqOBBPoint(boxR, w, &on);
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

bool testOBBOBB(const JxOBB& a, const JxOBB& b, JxContact* recordA, JxContact* recordB, bool stopAtSeparation,
                bool computeContact) {
    if (!obbFrameFinite(a) || !obbFrameFinite(b)) return false;
    if (recordA) recordA->hit = 0;
    if (recordB) recordB->hit = 0;
    const OcBox A(a), B(b);
    // C[i][j]: A's axis i along B's axis j.
    float C[3][3], absC[3][3];
    for (int i = 0; i < 3; ++i) {
        const float* r = a.frame.m[i];
        JxVector3 ci = vec3(0, 0, 0);
        for (int k = 0; k < 3; ++k) {
            (&ci.x)[k] = r[0] * B.inv.m[0][k] + r[1] * B.inv.m[1][k] + r[2] * B.inv.m[2][k] + r[3] * B.inv.m[3][k];
        }
        ci = vecNormalize(ci);
        for (int j = 0; j < 3; ++j) {
            C[i][j] = ocAt(ci, j);
            absC[i][j] = std::fabs(C[i][j]);
        }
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
    // Edge axes u(i, j) = (A's axis i) x (B's axis j) in A's frame.
    JxVector3 u[3][3];
    float se[3][3], pe[3][3];
    for (int i = 0; i < 3; ++i) {
        const int k1 = i == 0 ? 1 : 0, k2 = i == 2 ? 1 : 2;
        bool group = false;
        for (int j = 0; j < 3; ++j) {
            const int l1 = j == 0 ? 1 : 0, l2 = j == 2 ? 1 : 2;
            switch (i) {
            case 0: u[i][j] = vec3(0, -C[2][j], C[1][j]); break;
            case 1: u[i][j] = vec3(C[2][j], 0, -C[0][j]); break;
            default: u[i][j] = vec3(-C[1][j], C[0][j], 0); break;
            }
            pe[i][j] = vecDot(tA, u[i][j]);
            const float rA = A.e[k1] * absC[k2][j] + A.e[k2] * absC[k1][j];
            const float rB = B.e[l1] * absC[i][l2] + B.e[l2] * absC[i][l1];
            se[i][j] = std::fabs(pe[i][j]) - (rA + rB);
            // Parallel edges leave u and both radii at rounding size, where the rounding of
            // the relative orientation alone can show a gap: the separation is decided with a
            // slack of 1e-6 on each direction cosine.
            const float slack = kOcCosineSlack * (A.e[k1] + A.e[k2] + B.e[l1] + B.e[l2]);
            if (se[i][j] > slack) group = true;
        }
        if (group && separates()) return false;
    }
    if (!computeContact) return true;
    // The edge axis of least penetration, normalised; an exact tie leaves none chosen.
    float bestEdge = -FLT_MAX;
    int ei = -1, ej = -1;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float len2 = vecDot(u[i][j], u[i][j]);
            if (len2 <= 1.0000001e-6f) continue;
            const float v = se[i][j] / std::sqrt(len2);
            if (v > bestEdge) {
                bestEdge = v;
                ei = i;
                ej = j;
            } else if (v == bestEdge) {
                ei = ej = -1;
            }
        }
    }
    if (ei >= 0 && bestEdge * 1.05f > best) {
        const JxVector3 un = vecNormalize(u[ei][ej]);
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
    contactOBBSegment(b, edgeA, &wb, &ta);
    contactOBBSegment(a, edgeB, &wa, &tb);
    if (wb.separation <= wa.separation) {
        ocSet(recordA, vecAdd(pa, vecScale(ua, ta)), vecScale(wb.normal, -1.0f), wb.separation, false);
        ocSet(recordB, wb.point, wb.normal, wb.separation, false);
    } else {
        ocSet(recordA, wa.point, wa.normal, wa.separation, false);
        ocSet(recordB, vecAdd(pb, vecScale(ub, tb)), vecScale(wa.normal, -1.0f), wa.separation, false);
    }
    return false;
}

bool contactAABBOBB(const JxAABB& a, const JxOBB& b, JxContact* recordA, JxContact* recordB) {
    JxOBB asOriented{};
    asOriented.frame = JxMatrix44::identity();
    const JxVector3 c = vecScale(vecAdd(a.min, a.max), 0.5f);
    asOriented.frame.m[3][0] = c.x;
    asOriented.frame.m[3][1] = c.y;
    asOriented.frame.m[3][2] = c.z;
    asOriented.extent = vecSub(a.max, c);
    return contactOBBOBB(asOriented, b, recordA, recordB);
}
