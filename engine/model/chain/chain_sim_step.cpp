#include "engine/model/chain/chain_sim_step.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/model/coord_unit.h"

// The passes are the chain units' inner loops: built at O3 (floating-point contraction off, as
// everywhere), the lanes and the chains' own passes alike.
#pragma GCC push_options
#pragma GCC optimize("O3", "fp-contract=off")

namespace chainstep {

inline JxVector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }
inline JxVector3 add(const JxVector3& a, const JxVector3& b) { return v3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline JxVector3 sub(const JxVector3& a, const JxVector3& b) { return v3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline JxVector3 mul(const JxVector3& a, float s) { return v3(a.x * s, a.y * s, a.z * s); }
inline float dot(const JxVector3& a, const JxVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline JxVector3 cross(const JxVector3& a, const JxVector3& b) {
    return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline JxVector3 row3(const JxMatrix44& m, int r) { return v3(m.m[r][0], m.m[r][1], m.m[r][2]); }
// One 16-byte store: the row is read back whole (the next node's frame) and a load of one
// store is forwarded where a load of four is not.
inline void setTranslation(JxMatrix44& m, const JxVector3& p) {
    _mm_storeu_ps(m.m[3], _mm_setr_ps(p.x, p.y, p.z, 1.0f));
}
// a / |a|; `fallback` when the squared length is at or below kChainEps.
inline JxVector3 normaliseOr(const JxVector3& a, const JxVector3& fallback) {
    const float l2 = dot(a, a);
    if (l2 <= kChainEps) return fallback;
    return mul(a, 1.0f / std::sqrt(l2));
}

// The rotation helpers as the passes use them, inlined; the public forms below call these.

[[gnu::always_inline]] inline JxMatrix44 quatMatrix(const JxVector4& q) { return coord_math::quaternionMatrix(q); }

[[gnu::always_inline]] inline JxVector4 arc(const JxVector3& a, const JxVector3& b) {
    const float k = dot(a, b);
    if (k >= -0.999f) {
        const float s = std::sqrt((1.0f + k) * 2.0f);
        const float inv = 1.0f / s;
        const JxVector3 c = cross(a, b);
        return {c.x * inv, c.y * inv, c.z * inv, s * 0.5f};
    }
    JxVector3 ref = v3(0.0f, 0.0f, 1.0f);
    if (std::fabs(a.x) < 0.01f) {
        ref = v3(1.0f, 0.0f, 0.0f);
    } else if (std::fabs(a.y) < 0.01f) {
        ref = v3(0.0f, 1.0f, 0.0f);
    }
    const JxVector3 axis = normaliseOr(cross(a, ref), v3(1.0f, 0.0f, 0.0f));
    // Rotation by pi: (axis sin(pi/2), cos(pi/2)).
    return {axis.x, axis.y, axis.z, 0.0f};
}

// The rotation matrix of arc(a, b): for a . b at least -0.999 built from c = a x b and
// k = a . b without the quaternion, I + [c]x + [c]x^2 / (1 + k) (row vectors: row i is the image
// of axis i); otherwise quatMatrix(arc(a, b)). Fourth column 0, row 3 (0, 0, 0, 1).
[[gnu::always_inline]] inline JxMatrix44 arcMatrix(const JxVector3& a, const JxVector3& b) {
    const float k = dot(a, b);
    if (!(k >= -0.999f)) return quatMatrix(arc(a, b));
    const JxVector3 c = cross(a, b);
    const float f = 1.0f / (1.0f + k);
    const float xx = c.x * c.x, yy = c.y * c.y, zz = c.z * c.z;
    const float xy = c.x * c.y, xz = c.x * c.z, yz = c.y * c.z;
    JxMatrix44 m;
    m.m[0][0] = 1.0f - (yy + zz) * f;
    m.m[0][1] = xy * f + c.z;
    m.m[0][2] = xz * f - c.y;
    m.m[0][3] = 0.0f;
    m.m[1][0] = xy * f - c.z;
    m.m[1][1] = 1.0f - (xx + zz) * f;
    m.m[1][2] = yz * f + c.x;
    m.m[1][3] = 0.0f;
    m.m[2][0] = xz * f + c.y;
    m.m[2][1] = yz * f - c.x;
    m.m[2][2] = 1.0f - (xx + yy) * f;
    m.m[2][3] = 0.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}

[[gnu::always_inline]] inline JxVector3 rotateBy(const JxMatrix44& m, const JxVector3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// Each axis row divided by its own length: a frame scaled unevenly comes out a pure rotation
// (dividing columns by row lengths would leave it sheared).
[[gnu::always_inline]] inline JxMatrix44 scaleFree(const JxMatrix44& m) {
    JxMatrix44 r = m;
    for (int k = 0; k < 3; ++k) {
        const float l = std::sqrt(m.m[k][0] * m.m[k][0] + m.m[k][1] * m.m[k][1] + m.m[k][2] * m.m[k][2]);
        // A zero-length row has no direction to keep: it counts as length 1.
        const float f = l > 0.0f ? 1.0f / l : 1.0f;
        for (int c = 0; c < 3; ++c) r.m[k][c] = m.m[k][c] * f;
    }
    return r;
}

// Rows 0-2 of a x b (row 3 of `out` left as it is), each element summed in the order of the
// general product (a[r][0] b[0][c] + a[r][1] b[1][c] + a[r][2] b[2][c] + a[r][3] b[3][c]), four
// columns at a time: the same numbers as the general product's rows.
[[gnu::always_inline]] inline void mulRows3(const JxMatrix44& a, const JxMatrix44& b, JxMatrix44& out) {
    const __m128 b0 = _mm_loadu_ps(b.m[0]), b1 = _mm_loadu_ps(b.m[1]);
    const __m128 b2 = _mm_loadu_ps(b.m[2]), b3 = _mm_loadu_ps(b.m[3]);
    for (int r = 0; r < 3; ++r) {
        __m128 acc = _mm_mul_ps(_mm_set1_ps(a.m[r][0]), b0);
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a.m[r][1]), b1));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a.m[r][2]), b2));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a.m[r][3]), b3));
        _mm_storeu_ps(out.m[r], acc);
    }
}

// a x b, each element summed as the general product sums it, four columns at a time.
[[gnu::always_inline]] inline JxMatrix44 mul4(const JxMatrix44& a, const JxMatrix44& b) {
    const __m128 b0 = _mm_loadu_ps(b.m[0]), b1 = _mm_loadu_ps(b.m[1]);
    const __m128 b2 = _mm_loadu_ps(b.m[2]), b3 = _mm_loadu_ps(b.m[3]);
    JxMatrix44 out;
    for (int r = 0; r < 4; ++r) {
        __m128 acc = _mm_mul_ps(_mm_set1_ps(a.m[r][0]), b0);
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a.m[r][1]), b1));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a.m[r][2]), b2));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a.m[r][3]), b3));
        _mm_storeu_ps(out.m[r], acc);
    }
    return out;
}

// The columns 0-2 of scaleFree(m) in lanes 0-2 (lane k: row k), each element computed as
// scaleFree computes it: the row lengths, the reciprocals (1 for a zero length) and the products
// taken four lanes at a time.
struct ScaleFreeColumns {
    __m128 c[3];
};
[[gnu::always_inline]] inline ScaleFreeColumns scaleFreeColumns(const JxMatrix44& m) {
    __m128 c0 = _mm_loadu_ps(m.m[0]), c1 = _mm_loadu_ps(m.m[1]);
    __m128 c2 = _mm_loadu_ps(m.m[2]), c3 = _mm_loadu_ps(m.m[3]);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const __m128 sq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, c0), _mm_mul_ps(c1, c1)), _mm_mul_ps(c2, c2));
    const __m128 l = _mm_sqrt_ps(sq);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 inv = _mm_div_ps(one, l);
    const __m128 positive = _mm_cmpgt_ps(l, _mm_setzero_ps());
    const __m128 f = _mm_or_ps(_mm_and_ps(positive, inv), _mm_andnot_ps(positive, one));
    return {{_mm_mul_ps(c0, f), _mm_mul_ps(c1, f), _mm_mul_ps(c2, f)}};
}
// The columns of an already scale-free rotation.
[[gnu::always_inline]] inline ScaleFreeColumns columnsOf(const JxMatrix44& m) {
    __m128 c0 = _mm_loadu_ps(m.m[0]), c1 = _mm_loadu_ps(m.m[1]);
    __m128 c2 = _mm_loadu_ps(m.m[2]), c3 = _mm_loadu_ps(m.m[3]);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    return {{c0, c1, c2}};
}
// (row 0 . v, row 1 . v, row 2 . v) of the rotation whose columns are given, each summed
// x, y, z in turn as dot() sums it.
[[gnu::always_inline]] inline JxVector3 rowsDot(const ScaleFreeColumns& r, const JxVector3& v) {
    const __m128 acc = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r.c[0], _mm_set1_ps(v.x)), _mm_mul_ps(r.c[1], _mm_set1_ps(v.y))),
                                  _mm_mul_ps(r.c[2], _mm_set1_ps(v.z)));
    alignas(16) float o[4];
    _mm_store_ps(o, acc);
    return v3(o[0], o[1], o[2]);
}

}  // namespace chainstep

// [SECTION] Rotation helpers

namespace chainmath {

JxVector4 quatFromMatrix(const JxMatrix44& m) {
    const auto& r = m.m;
    const float t = r[0][0] + r[1][1] + r[2][2];
    if (t > 0.0f) {
        const float w = std::sqrt(t + 1.0f) * 0.5f;
        const float f = 1.0f / (4.0f * w);
        return {(r[1][2] - r[2][1]) * f, (r[2][0] - r[0][2]) * f, (r[0][1] - r[1][0]) * f, w};
    }
    int k = 0;
    if (r[1][1] > r[0][0]) k = 1;
    if (r[2][2] > r[k][k]) k = 2;
    const int j = (k + 1) % 3;
    const int l = (k + 2) % 3;
    float q[3];
    q[k] = std::sqrt(r[k][k] - r[j][j] - r[l][l] + 1.0f) * 0.5f;
    const float f = 1.0f / (4.0f * q[k]);
    const float w = (r[j][l] - r[l][j]) * f;
    q[j] = (r[k][j] + r[j][k]) * f;
    q[l] = (r[k][l] + r[l][k]) * f;
    return {q[0], q[1], q[2], w};
}

JxMatrix44 matrixFromQuat(const JxVector4& q) { return chainstep::quatMatrix(q); }

JxVector4 slerp(const JxVector4& a, const JxVector4& b, float t) {
    float k = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float sign = 1.0f;
    if (k < 0.0f) {
        k = -k;
        sign = -1.0f;
    }
    float wa;
    float wb;
    if (k >= 0.9999999f) {
        wa = 1.0f - t;
        wb = t;
    } else {
        const float theta = std::acos(k);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    wa *= sign;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

JxVector4 quatMul(const JxVector4& b, const JxVector4& a) {
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y + b.y * a.w + b.z * a.x - b.x * a.z,
            b.w * a.z + b.z * a.w + b.x * a.y - b.y * a.x, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

JxVector4 shortestArc(const JxVector3& a, const JxVector3& b) { return chainstep::arc(a, b); }

JxMatrix44 shortestArcMatrix(const JxVector3& a, const JxVector3& b) { return chainstep::arcMatrix(a, b); }

JxMatrix44 rotationZXY(const JxVector4& angles) {
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    JxMatrix44 rz = JxMatrix44::identity();
    rz.m[0][0] = cz;
    rz.m[0][1] = sz;
    rz.m[1][0] = -sz;
    rz.m[1][1] = cz;
    JxMatrix44 rx = JxMatrix44::identity();
    rx.m[1][1] = cx;
    rx.m[1][2] = sx;
    rx.m[2][1] = -sx;
    rx.m[2][2] = cx;
    JxMatrix44 ry = JxMatrix44::identity();
    ry.m[0][0] = cy;
    ry.m[0][2] = -sy;
    ry.m[2][0] = sy;
    ry.m[2][2] = cy;
    return chainstep::mul4(chainstep::mul4(rz, rx), ry);
}

JxVector3 rotate(const JxMatrix44& m, const JxVector3& v) { return chainstep::rotateBy(m, v); }

JxVector3 transformDivide(const JxMatrix44& m, const JxVector3& v) {
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + m.m[3][c];
    if (out[3] != 0.0f) {
        return {out[0] / out[3], out[1] / out[3], out[2] / out[3], 0.0f};
    }
    return {out[0], out[1], out[2], 0.0f};
}

JxMatrix44 withoutScale(const JxMatrix44& m) { return chainstep::scaleFree(m); }

}  // namespace chainmath

// [SECTION] Forces, integration, damping

void chainApplySpringForce(const ChainStepBlocks& b) {
    using namespace chainstep;
    const ChainSimSettings& g = *b.mpSettings;
    const ChainNodeParam* params = b.params();
    const uint32_t n = b.nodeNum();
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeParam& p = params[i];
        if (p.mFlags & kChainNodeFixed) continue;
        ChainNodeState& s = b.mpStates[i];
        JxVector3 f = v3(0.0f, -(g.mGravity * p.mMass * b.mpHeader->mGravityScale), 0.0f);
        const uint32_t links = p.mLinkNum > 4 ? 4 : p.mLinkNum;
        for (uint32_t j = 0; j < links; ++j) {
            const ChainNodeState& o = b.mpStates[s.mLinkNode[j]];
            const JxVector3 d = sub(o.mPos, s.mPos);
            const float d2 = dot(d, d);
            JxVector3 u = v3(0.0f, 0.0f, 0.0f);
            float stretch = 0.0f;
            if (d2 > kChainEps) {
                const float l = std::sqrt(d2);
                u = mul(d, 1.0f / l);
                stretch = l - s.mRestLength[j];
            }
            if (s.mLinkType[j] == kChainLinkLoose && g.mLooseRange > kChainEps) {
                const float tol = s.mRestLength[j] * g.mLooseRange;
                if (std::fabs(stretch) >= tol) {
                    stretch = stretch > 0.0f ? stretch - tol : stretch + tol;
                } else {
                    stretch = 0.0f;
                }
            }
            f = add(f, mul(u, stretch * p.mSpring));
            if (s.mLinkType[j] == kChainLinkBend) {
                const JxVector3 target =
                    sub(o.mPos, mul(rotateBy(o.mWorld, s.mRestDir[j]), s.mBendLength[j]));
                f = add(f, mul(sub(target, s.mPos), p.mBend * g.mBendRegistRatio));
            }
            f = sub(f, mul(sub(s.mVelocity, o.mVelocity), p.mLinkDamping));
        }
        s.mForce = add(s.mExForce, f);
    }
}

namespace chainstep {

// The pose attraction's per-run part: centroid, falloffs, the constant forces.
void preparePose(const ChainStepBlocks& b, ChainRunCache& cache) {
    const ChainSimSettings& g = *b.mpSettings;
    const ChainNodeParam* params = b.params();
    const uint32_t n = b.nodeNum();
    JxVector3 c = v3(0.0f, 0.0f, 0.0f);
    uint32_t fixedNum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!(params[i].mFlags & kChainNodeFixed)) continue;
        c = add(c, row3(b.animated(b.mpStates[i].mJointNo).mMatrix, 3));
        ++fixedNum;
    }
    const bool pull = fixedNum != 0;
    if (pull) c = mul(c, 1.0f / float(fixedNum));
    float r2 = 0.0f;
    if (pull) {
        for (uint32_t i = 0; i < n; ++i) {
            const JxVector3 d = sub(row3(b.animated(b.mpStates[i].mJointNo).mMatrix, 3), c);
            const float l2 = dot(d, d);
            if (l2 > r2) r2 = l2;
        }
    }
    const float reach = std::sqrt(r2) * 1.1f;
    cache.mPosePull = pull;
    cache.mPoseReady = true;
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeParam& p = params[i];
        if (p.mFlags & kChainNodeFixed) continue;
        const ChainNodeState& s = b.mpStates[i];
        const JxVector3 a = row3(b.animated(s.mJointNo).mMatrix, 3);
        const float w = (pull && reach > 0.0f) ? 1.0f - std::sqrt(dot(sub(a, c), sub(a, c))) / reach : 1.0f;
        const JxVector3 wind = g.mTransApplyWorld ? mul(g.mWindForce, p.mMass * p.mSpring) : v3(0.0f, 0.0f, 0.0f);
        cache.mPoseTarget[i] = a;
        cache.mPoseBase[i] = add(s.mExForce, mul(wind, w));
        cache.mPoseGain[i] = (1.0f - p.mPoseSoftness) * w;
    }
}

// [SECTION] Angle-limit clamp without the angles

// Whether the angle atan2(a, b) lies above the limit whose (cos, sin) is given (`positive`: the
// limit is at or above 0). (d, e) is (a, b) turned back by the limit, r (sin, cos) of the
// angle minus the limit. For a limit in [0, pi) the angle is above it when it lies in the upper
// half (a not negative, sign bit clear) and the turned angle between 0 and pi (at exactly pi:
// d 0, e negative); for a limit in (-pi, 0) it is above unless it lies in the lower half with
// the turned angle in [-pi, 0].
[[gnu::always_inline]] inline bool turnAbove(float a, float b, const float cs[2], uint32_t positive) {
    const float d = a * cs[0] - b * cs[1];
    const float e = b * cs[0] + a * cs[1];
    const bool neg = std::signbit(a);
    if (positive) return !neg && (d > 0.0f || (d == 0.0f && e < 0.0f));
    return !(neg && d <= 0.0f);
}
// Whether side `side` of a Y or Z limit holds for the angle atan2(a, b): a maximum side when the
// angle lies above it, a minimum side when the negated angle lies above the negated limit.
[[gnu::always_inline]] inline bool turnSideHolds(const ChainLimitConsts& c, int side, float a, float b) {
    if (c.mAlways[side]) return true;
    if (!c.mUse[side]) return false;
    return turnAbove((side & 1) ? a : -a, b, c.mTurn[side], c.mPositive[side]);
}
// (sin, cos) of atan2(a, b): (a, b) over its length; (0, 1) for a zero length.
[[gnu::always_inline]] inline void turnSinCos(float a, float b, float out[2]) {
    const float r2 = a * a + b * b;
    if (r2 > 0.0f) {
        const float inv = 1.0f / std::sqrt(r2);
        out[0] = a * inv;
        out[1] = b * inv;
    } else {
        out[0] = 0.0f;
        out[1] = 1.0f;
    }
}

// The Z, X, Y angles of the turn t clamped to the limits (ChainLimitConsts): false when every
// angle lies inside them; else ul = r turned by the rotation of the clamped angles,
// Rz(z) Rx(x) Ry(y), each angle's sine and cosine taken from t or, for a clamped one, from the
// limit. Side by side in lanes (lanesClampTurn) operation for operation.
[[gnu::always_inline]] inline bool clampTurn(const JxMatrix44& t, const ChainLimitConsts& c, const JxVector3& r,
                                             JxVector3& ul) {
    const float e = t.m[2][1];  // -sin X
    const bool locked = !(e > -1.0f && e < 1.0f);
    const float ya = locked ? 0.0f : t.m[2][0], yb = locked ? 1.0f : t.m[2][2];
    const float za = locked ? -t.m[1][0] : t.m[0][1], zb = locked ? t.m[0][0] : t.m[1][1];
    const bool held[6] = {e - c.mXBelow[0] > c.mXBelow[1],
                          e - c.mXAbove[0] < c.mXAbove[1],
                          turnSideHolds(c, 0, ya, yb),
                          turnSideHolds(c, 1, ya, yb),
                          turnSideHolds(c, 2, za, zb),
                          turnSideHolds(c, 3, za, zb)};
    if (!(held[0] || held[1] || held[2] || held[3] || held[4] || held[5])) return false;
    float ec = e > -1.0f ? e : -1.0f;
    ec = ec < 1.0f ? ec : 1.0f;
    float sc[3][2];
    sc[0][0] = -ec;
    sc[0][1] = std::sqrt((1.0f - ec) * (1.0f + ec));
    turnSinCos(ya, yb, sc[1]);
    turnSinCos(za, zb, sc[2]);
    for (int k = 0; k < 3; ++k) {
        const float* v = held[2 * k] ? c.mSinCos[2 * k] : held[2 * k + 1] ? c.mSinCos[2 * k + 1] : sc[k];
        sc[k][0] = v[0];
        sc[k][1] = v[1];
    }
    const float sx = sc[0][0], cx = sc[0][1], sy = sc[1][0], cy = sc[1][1], sz = sc[2][0], cz = sc[2][1];
    // Rz Rx Ry (row vectors).
    const float m00 = sx * sy * sz + cz * cy, m01 = cx * sz, m02 = sx * cy * sz - cz * sy;
    const float m10 = sx * sy * cz - cy * sz, m11 = cx * cz, m12 = sx * cy * cz + sz * sy;
    const float m20 = cx * sy, m21 = -sx, m22 = cx * cy;
    ul = v3(r.x * m00 + r.y * m10 + r.z * m20, r.x * m01 + r.y * m11 + r.z * m21, r.x * m02 + r.y * m12 + r.z * m22);
    return true;
}

}  // namespace chainstep

void chainLimitConsts(const ChainNodeParam& p, ChainLimitConsts& out) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float* lo = p.mLimitMin;
    const float* hi = p.mLimitMax;
    for (int k = 0; k < 3; ++k) {
        out.mSinCos[2 * k][0] = std::sin(lo[k]);
        out.mSinCos[2 * k][1] = std::cos(lo[k]);
        out.mSinCos[2 * k + 1][0] = std::sin(hi[k]);
        out.mSinCos[2 * k + 1][1] = std::cos(hi[k]);
    }
    // X = -asin(m[2][1]) lies in [-pi/2, pi/2] (the float quarter turn bounding it): below a
    // minimum L while m[2][1] > -sin L, above a maximum L while m[2][1] < -sin L.
    auto threshold = [](float limit, float out[2]) {
        const double t = -std::sin(double(limit));
        out[0] = float(t);
        out[1] = float(t - double(out[0]));
    };
    auto fixed = [](float value, float out[2]) {
        out[0] = value;
        out[1] = 0.0f;
    };
    const float l = lo[0], h = hi[0];
    if (l > h) {
        fixed(kInf, out.mXBelow);
        fixed(kInf, out.mXAbove);
    } else {
        if (!(l == l) || l <= -kJxHalfPi) {
            fixed(kInf, out.mXBelow);
        } else if (l > kJxHalfPi) {
            fixed(-kInf, out.mXBelow);
        } else {
            threshold(l, out.mXBelow);
        }
        if (!(h == h) || h >= kJxHalfPi) {
            fixed(-kInf, out.mXAbove);
        } else if (h < -kJxHalfPi) {
            fixed(kInf, out.mXAbove);
        } else {
            threshold(h, out.mXAbove);
        }
    }
    // Y and Z = atan2 lie in [-pi, pi] (the float half turn bounding them).
    for (int axis = 1; axis < 3; ++axis) {
        const bool inverted = lo[axis] > hi[axis];
        for (int side = 0; side < 2; ++side) {
            const int k = 2 * (axis - 1) + side;
            const float l = side ? hi[axis] : lo[axis];
            // A minimum side tests the negated angle against -L.
            const float tested = side ? l : -l;
            out.mTurn[k][0] = out.mSinCos[2 * axis + side][1];
            out.mTurn[k][1] = side ? out.mSinCos[2 * axis + side][0] : -out.mSinCos[2 * axis + side][0];
            out.mPositive[k] = tested >= 0.0f ? ~0u : 0u;
            bool use = false, always = false;
            if (inverted) {
                always = side == 1;
            } else if (l == l) {
                const bool high = l >= kJxPi, low = l <= -kJxPi;
                always = side ? low : high;
                use = !high && !low;
            }
            out.mUse[k] = use ? ~0u : 0u;
            out.mAlways[k] = always ? ~0u : 0u;
            const float mag = std::fabs(l);
            out.mSimple[k] = !use || (mag < 1.5f && (l == 0.0f || mag >= 1e-20f)) ? ~0u : 0u;
        }
    }
}

namespace chainstep {

// chainLimitConsts through a one-entry memory per thread: runs after runs of chains that share
// their limits (a figure's tails, a frame's figures) work the constants out once. The same
// limits give the same constants either way.
void limitConstsRemembered(const ChainNodeParam& p, ChainLimitConsts& out) {
    struct Memory {
        bool valid = false;
        float limits[6];
        ChainLimitConsts consts;
    };
    thread_local Memory memory;
    float limits[6];
    std::memcpy(limits, p.mLimitMin, sizeof(p.mLimitMin));
    std::memcpy(limits + 3, p.mLimitMax, sizeof(p.mLimitMax));
    if (memory.valid && std::memcmp(memory.limits, limits, sizeof(limits)) == 0) {
        out = memory.consts;
        return;
    }
    chainLimitConsts(p, out);
    memory.valid = true;
    std::memcpy(memory.limits, limits, sizeof(limits));
    memory.consts = out;
}

}  // namespace chainstep

void chainPrepareRun(const ChainStepBlocks& b, ChainRunCache& cache) {
    using namespace chainstep;
    cache.mValid = false;
    cache.mPoseReady = false;
    const uint32_t n = b.nodeNum();
    if (n > ChainRunCache::kMaxNodes) return;
    const ChainNodeParam* params = b.params();
    if (b.mpHeader->mForceMode == kChainForcePose) preparePose(b, cache);
    // The constants of the last node that had them worked out (nodes of a chain often share
    // their limits): the same limits give the same constants.
    const ChainNodeParam* constsOf = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeParam& p = params[i];
        const ChainNodeState& s = b.mpStates[i];
        cache.mAnimParent[i] = 0;
        if ((p.mFlags & (kChainNodeFixed | kChainNodeAnimRot)) || !p.mLimitEnable) continue;
        if (p.mLinkNum == 0 || s.mLinkType[0] != kChainLinkBend || s.mLinkNode[0] >= n) continue;
        const uint32_t pi = s.mLinkNode[0];
        const ChainNodeState& ps = b.mpStates[pi];
        if ((params[pi].mFlags & kChainNodeAnimRot) || (ps.mWriteBackMode & 1u)) {
            cache.mAnimParent[i] = 1;
            cache.mAnimParentRot[i] = scaleFree(b.animated(ps.mJointNo).mMatrix);
        }
        if (constsOf && std::memcmp(constsOf->mLimitMin, p.mLimitMin, sizeof(p.mLimitMin)) == 0 &&
            std::memcmp(constsOf->mLimitMax, p.mLimitMax, sizeof(p.mLimitMax)) == 0) {
            cache.mLimit[i] = cache.mLimit[uint32_t(constsOf - params)];
            continue;
        }
        limitConstsRemembered(p, cache.mLimit[i]);
        constsOf = &p;
    }
    cache.mValid = true;
}

void chainApplyPoseForce(const ChainStepBlocks& b) {
    using namespace chainstep;
    const ChainSimSettings& g = *b.mpSettings;
    const ChainNodeParam* params = b.params();
    const uint32_t n = b.nodeNum();
    if (b.mpRun && b.mpRun->mValid && b.mpRun->mPoseReady) {
        const ChainRunCache& rc = *b.mpRun;
        const float gs = b.mpHeader->mGravityScale;
        for (uint32_t i = 0; i < n; ++i) {
            const ChainNodeParam& p = params[i];
            if (p.mFlags & kChainNodeFixed) continue;
            ChainNodeState& s = b.mpStates[i];
            JxVector3 f = rc.mPoseBase[i];
            if (rc.mPosePull) f = add(f, mul(sub(rc.mPoseTarget[i], s.mPos), rc.mPoseGain[i]));
            f.y -= g.mGravity * p.mMass * gs;
            f.w = 0.0f;
            s.mForce = f;
        }
        return;
    }
    JxVector3 c = v3(0.0f, 0.0f, 0.0f);
    uint32_t fixedNum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!(params[i].mFlags & kChainNodeFixed)) continue;
        c = add(c, row3(b.animated(b.mpStates[i].mJointNo).mMatrix, 3));
        ++fixedNum;
    }
    // Without a fixed node there is no centroid to pull toward.
    const bool pull = fixedNum != 0;
    if (pull) c = mul(c, 1.0f / float(fixedNum));
    float r2 = 0.0f;
    if (pull) {
        for (uint32_t i = 0; i < n; ++i) {
            const JxVector3 d = sub(row3(b.animated(b.mpStates[i].mJointNo).mMatrix, 3), c);
            const float l2 = dot(d, d);
            if (l2 > r2) r2 = l2;
        }
    }
    const float reach = std::sqrt(r2) * 1.1f;
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeParam& p = params[i];
        if (p.mFlags & kChainNodeFixed) continue;
        ChainNodeState& s = b.mpStates[i];
        const JxVector3 a = row3(b.animated(s.mJointNo).mMatrix, 3);
        // All animated positions on the centroid: nothing to fall off from.
        const float w = (pull && reach > 0.0f) ? 1.0f - std::sqrt(dot(sub(a, c), sub(a, c))) / reach : 1.0f;
        const JxVector3 wind = g.mTransApplyWorld ? mul(g.mWindForce, p.mMass * p.mSpring) : v3(0.0f, 0.0f, 0.0f);
        JxVector3 f = add(s.mExForce, mul(wind, w));
        if (pull) f = add(f, mul(sub(a, s.mPos), (1.0f - p.mPoseSoftness) * w));
        f.y -= g.mGravity * p.mMass * b.mpHeader->mGravityScale;
        f.w = 0.0f;
        s.mForce = f;
    }
}

void chainApplyForce(const ChainStepBlocks& b) {
    if (b.mpHeader->mForceMode == kChainForceSpring) {
        chainApplySpringForce(b);
    } else if (b.mpHeader->mForceMode == kChainForcePose) {
        chainApplyPoseForce(b);
    }
}

void chainIntegrate(const ChainStepBlocks& b, float h) {
    using namespace chainstep;
    const ChainNodeParam* params = b.params();
    const uint32_t n = b.nodeNum();
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeParam& p = params[i];
        if (p.mFlags & kChainNodeFixed) continue;
        ChainNodeState& s = b.mpStates[i];
        const float k = p.mMass > 0.0f ? h / p.mMass : h;
        s.mVelocity = add(s.mVelocity, mul(s.mForce, k));
        s.mPos = add(s.mPos, mul(s.mVelocity, h));
    }
}

void chainDamp(const ChainStepBlocks& b, float dt, JxRandom* random) {
    using namespace chainstep;
    const ChainNodeParam* params = b.params();
    const uint32_t n = b.nodeNum();
    const float a = b.mpSettings->mSpeedDump * b.mpHeader->mAirScale;
    for (uint32_t i = 0; i < n; ++i) {
        ChainNodeState& s = b.mpStates[i];
        s.mVelocity = mul(s.mVelocity, 1.0f - params[i].mSpeedDamping * dt);
        if (random) {
            const float r = float(random->next() & 0xFFFFu);
            s.mVelocity = mul(s.mVelocity, 1.0f - r * a * (1.0f / 65536.0f) * dt);
        } else {
            s.mVelocity = mul(s.mVelocity, 1.0f - a * dt);
        }
    }
}

float chainIterationTime(float dt, uint32_t subSteps, uint32_t nodes) {
    const uint32_t count = subSteps * nodes;
    return count ? dt / float(count) : 0.0f;
}

// [SECTION] Colliders and node collision

void chainMoveColliders(ChainCollider* colliders, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        ChainCollider& c = colliders[k];
        if (!(c.mFlags & kChainColliderMoving)) continue;
        c.mPos = chainstep::add(c.mPos, c.mPosStep);
        c.mT += c.mTStep;
        const JxVector4 q = chainmath::slerp(c.mStartQuat, c.mEndQuat, c.mT);
        c.mMatrix = chainmath::matrixFromQuat(q);
        chainstep::setTranslation(c.mMatrix, c.mPos);
    }
}

ChainObstacle chainPlaceCollider(const ChainCollider& c, const void* shape) {
    using namespace chainstep;
    ChainObstacle o;
    if (!shape) return o;
    const JxMatrix44& m = c.mMatrix;
    const JxVector3& sc = c.mScale;
    switch (c.mShapeKind) {
    case kChainShapeSphere: {
        const auto* s = static_cast<const ChainShapeSphere*>(shape);
        const JxVector3 p = chainmath::transformDivide(m, v3(s->mCentre[0], s->mCentre[1], s->mCentre[2]));
        o.mSphere = {p.x, p.y, p.z, s->mRadius * sc.y};
        break;
    }
    case kChainShapeCapsule: {
        const auto* s = static_cast<const ChainShapeCapsule*>(shape);
        o.mCapsule.p0 = chainmath::transformDivide(m, s->mP0);
        o.mCapsule.p1 = chainmath::transformDivide(m, s->mP1);
        o.mCapsule.radius = s->mRadius * sc.y;
        break;
    }
    case kChainShapeAABB: {
        const auto* s = static_cast<const ChainShapeAABB*>(shape);
        const JxVector3 t = row3(m, 3);
        const JxVector3 lo = add(s->mMin, t);
        const JxVector3 hi = add(s->mMax, t);
        o.mBox.min = v3(lo.x * sc.x, lo.y * sc.y, lo.z * sc.z);
        o.mBox.max = v3(hi.x * sc.x, hi.y * sc.y, hi.z * sc.z);
        break;
    }
    case kChainShapeOBB: {
        const auto* s = static_cast<const ChainShapeOBB*>(shape);
        const JxVector3 mid = mul(add(s->mMin, s->mMax), 0.5f);
        const JxVector3 centre = chainmath::transformDivide(m, v3(mid.x * sc.x, mid.y * sc.y, mid.z * sc.z));
        o.mObb.frame = JxMatrix44::identity();
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) o.mObb.frame.m[r][col] = m.m[r][col];
            o.mObb.frame.m[r][3] = 0.0f;
        }
        setTranslation(o.mObb.frame, centre);
        const JxVector3 half = sub(s->mMax, mid);
        o.mObb.extent = v3(sc.x * half.x, sc.y * half.y, sc.z * half.z);
        break;
    }
    default:
        return o;
    }
    o.mKind = c.mShapeKind;
    chainBoundObstacle(o);
    return o;
}

void chainBoundObstacle(ChainObstacle& o) {
    using namespace chainstep;
    auto finite = [](float v) { return std::isfinite(v); };
    JxVector3 centre = v3(0, 0, 0);
    float radius = -1.0f;
    switch (o.mKind) {
    case kChainShapeSphere:
        centre = v3(o.mSphere.x, o.mSphere.y, o.mSphere.z);
        radius = o.mSphere.r >= 0.0f ? o.mSphere.r : -1.0f;
        break;
    case kChainShapeCapsule: {
        centre = mul(add(o.mCapsule.p0, o.mCapsule.p1), 0.5f);
        const JxVector3 h = sub(o.mCapsule.p1, centre);
        radius = o.mCapsule.radius >= 0.0f ? std::sqrt(dot(h, h)) + o.mCapsule.radius : -1.0f;
        break;
    }
    case kChainShapeAABB: {
        centre = mul(add(o.mBox.min, o.mBox.max), 0.5f);
        const JxVector3 h = sub(o.mBox.max, centre);
        // Only a proper box (minimum at or below maximum) is bounded by its corners.
        const bool proper = h.x >= 0.0f && h.y >= 0.0f && h.z >= 0.0f;
        radius = proper ? std::sqrt(dot(h, h)) : -1.0f;
        break;
    }
    case kChainShapeOBB: {
        centre = row3(o.mObb.frame, 3);
        // The corner offsets are sums of three scaled axes: bounded by the sum of their lengths.
        // The contact answers in the box's own space; unless the axes are orthonormal its
        // distances are not the world's, so such a box gets no bound.
        radius = 0.0f;
        bool rigid = true;
        for (int k = 0; k < 3; ++k) {
            const JxVector3 axis = row3(o.mObb.frame, k);
            const float len = std::sqrt(dot(axis, axis));
            rigid = rigid && std::fabs(len - 1.0f) <= 1e-4f && (&o.mObb.extent.x)[k] >= 0.0f &&
                    std::fabs(dot(axis, row3(o.mObb.frame, (k + 1) % 3))) <= 1e-4f;
            radius += len * (&o.mObb.extent.x)[k];
        }
        if (!rigid) radius = -1.0f;
        break;
    }
    default:
        break;
    }
    if (!(finite(centre.x) && finite(centre.y) && finite(centre.z) && finite(radius)) || radius < 0.0f) {
        o.mBound = {0.0f, 0.0f, 0.0f, -1.0f};
        return;
    }
    o.mBound = {centre.x, centre.y, centre.z, radius};
    // The box: the shape's own extent where it is tighter than the sphere's.
    JxVector3 lo = v3(centre.x - radius, centre.y - radius, centre.z - radius);
    JxVector3 hi = v3(centre.x + radius, centre.y + radius, centre.z + radius);
    if (o.mKind == kChainShapeCapsule) {
        const float r = o.mCapsule.radius;
        lo = v3(std::fmin(o.mCapsule.p0.x, o.mCapsule.p1.x) - r, std::fmin(o.mCapsule.p0.y, o.mCapsule.p1.y) - r,
                std::fmin(o.mCapsule.p0.z, o.mCapsule.p1.z) - r);
        hi = v3(std::fmax(o.mCapsule.p0.x, o.mCapsule.p1.x) + r, std::fmax(o.mCapsule.p0.y, o.mCapsule.p1.y) + r,
                std::fmax(o.mCapsule.p0.z, o.mCapsule.p1.z) + r);
    } else if (o.mKind == kChainShapeAABB) {
        lo = o.mBox.min;
        hi = o.mBox.max;
    }
    o.mBoxLo = lo;
    o.mBoxHi = hi;
}

bool chainTestBody(const ChainBody& body, const ChainObstacle& o, JxContact* rec) {
    if (!body.mCapsule) {
        switch (o.mKind) {
        case kChainShapeSphere: return contactSphereSphere(body.mSphere, o.mSphere, rec, nullptr);
        case kChainShapeCapsule: return contactCapsuleSphere(o.mCapsule, body.mSphere, nullptr, rec);
        case kChainShapeAABB: return contactSphereAABB(body.mSphere, o.mBox, rec, nullptr);
        case kChainShapeOBB: return contactOBBSphere(o.mObb, body.mSphere, nullptr, rec);
        default: return false;
        }
    }
    switch (o.mKind) {
    case kChainShapeSphere: return contactCapsuleSphere(body.mCapsuleShape, o.mSphere, rec, nullptr);
    case kChainShapeCapsule: return contactCapsuleCapsule(body.mCapsuleShape, o.mCapsule, rec, nullptr);
    case kChainShapeAABB: return contactAABBCapsule(o.mBox, body.mCapsuleShape, nullptr, rec);
    case kChainShapeOBB: return contactOBBCapsule(o.mObb, body.mCapsuleShape, nullptr, rec);
    default: return false;
    }
}

namespace chainstep {

// One body of node i against every obstacle. Each hit moves the node from the body's start
// point b as taken before the loop, so a later obstacle's push replaces an earlier one (kept
// as the pass is defined; the velocity keeps the net change).
uint32_t collideBody(const ChainStepBlocks& bl, const ChainObstacleSet& set, uint32_t i, const ChainBody& body,
                     ChainNodeState* other, uint32_t* lastHit, const uint32_t* attribute) {
    ChainNodeState& s = bl.mpStates[i];
    const float friction = bl.params()[i].mFriction;
    const JxVector3 start = body.mCapsule ? body.mCapsuleShape.p0 : v3(body.mSphere.x, body.mSphere.y, body.mSphere.z);
    // The body's bounding sphere.
    JxVector3 bc = start;
    float br = body.mSphere.r;
    if (body.mCapsule) {
        bc = mul(add(body.mCapsuleShape.p0, body.mCapsuleShape.p1), 0.5f);
        const JxVector3 h = sub(body.mCapsuleShape.p1, bc);
        br = std::sqrt(dot(h, h)) + body.mCapsuleShape.radius;
    }
    // The body's box.
    JxVector3 bodyLo = v3(bc.x - br, bc.y - br, bc.z - br), bodyHi = v3(bc.x + br, bc.y + br, bc.z + br);
    if (body.mCapsule) {
        const JxCapsule& c = body.mCapsuleShape;
        bodyLo = v3(std::fmin(c.p0.x, c.p1.x) - c.radius, std::fmin(c.p0.y, c.p1.y) - c.radius,
                    std::fmin(c.p0.z, c.p1.z) - c.radius);
        bodyHi = v3(std::fmax(c.p0.x, c.p1.x) + c.radius, std::fmax(c.p0.y, c.p1.y) + c.radius,
                    std::fmax(c.p0.z, c.p1.z) + c.radius);
    }
    // A negative radius has no sphere around it: such a body is always tested.
    const bool bounded = std::isfinite(bc.x) && std::isfinite(bc.y) && std::isfinite(bc.z) && std::isfinite(br) &&
                         (body.mCapsule ? body.mCapsuleShape.radius : body.mSphere.r) >= 0.0f;
    uint32_t hits = 0;
    // Storage for an obstacle the set places on request (constructed only then).
    alignas(ChainObstacle) unsigned char fetched[sizeof(ChainObstacle)];
    for (uint32_t k = 0; k < set.mCount; ++k) {
        const ChainObstacle* op = set.mpPlaced;
        if (op) {
            op += k;
        } else {
            op = new (fetched) ChainObstacle(set.mGet(set.mpContext, k));
        }
        const ChainObstacle& o = *op;
        if (bounded && o.mBound.r >= 0.0f) {
            // Clearly apart (with a relative margin far above rounding): no contact can hit.
            const JxVector3 d = sub(v3(o.mBound.x, o.mBound.y, o.mBound.z), bc);
            const float reach = (o.mBound.r + br) * 1.01f + 1e-4f;
            if (dot(d, d) > reach * reach) continue;
            // The same on the boxes round the two shapes, with the same margin.
            const float pad = (o.mBound.r + br) * 0.01f + 1e-4f;
            if (o.mBoxLo.x > bodyHi.x + pad || o.mBoxLo.y > bodyHi.y + pad || o.mBoxLo.z > bodyHi.z + pad ||
                bodyLo.x > o.mBoxHi.x + pad || bodyLo.y > o.mBoxHi.y + pad || bodyLo.z > o.mBoxHi.z + pad)
                continue;
        }
        JxContact rec{};
        if (!chainTestBody(body, o, &rec)) continue;
        ++hits;
        const JxVector3 nrm = v3(rec.normal.x, rec.normal.y, rec.normal.z);
        const float fn = dot(s.mForce, nrm);
        if (friction > 0.0f && fn > 0.0f) {
            const JxVector3 t = mul(sub(s.mForce, mul(nrm, fn)), friction);
            s.mForce = sub(s.mForce, t);
            if (other) other->mForce = sub(other->mForce, t);
        }
        if (lastHit && attribute) *lastHit = *attribute;
        const JxVector3 moved = add(start, mul(nrm, rec.separation));
        s.mVelocity = add(s.mVelocity, sub(moved, s.mPos));
        s.mPos = moved;
    }
    return hits;
}

}  // namespace chainstep

uint32_t chainCollide(const ChainStepBlocks& b, const ChainObstacleSet& set, uint32_t* lastHit,
                      const uint32_t* attribute) {
    const ChainNodeParam* params = b.params();
    const uint32_t n = b.nodeNum();
    uint32_t hits = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeParam& p = params[i];
        if (p.mFlags & kChainNodeFixed) continue;
        ChainNodeState& s = b.mpStates[i];
        if (p.mColShape == 2) {
            const uint32_t links = p.mLinkNum > 4 ? 4 : p.mLinkNum;
            for (uint32_t j = 0; j < links; ++j) {
                ChainNodeState& o = b.mpStates[s.mLinkNode[j]];
                if (o.mJointNo > s.mJointNo) continue;
                ChainBody body;
                body.mCapsule = true;
                body.mCapsuleShape.p0 = s.mPos;
                body.mCapsuleShape.p0.w = 0.0f;
                body.mCapsuleShape.p1 = o.mPos;
                body.mCapsuleShape.p1.w = 0.0f;
                body.mCapsuleShape.radius = p.mColRadius;
                hits += chainstep::collideBody(b, set, i, body, &o, lastHit, attribute);
            }
        } else {
            ChainBody body;
            body.mSphere = {s.mPos.x, s.mPos.y, s.mPos.z, p.mColRadius};
            hits += chainstep::collideBody(b, set, i, body, nullptr, lastHit, attribute);
        }
        s.mPos.w = 0.0f;
    }
    return hits;
}

// [SECTION] Angle limits and write-back

namespace chainstep {

// Node i of chainLimitAngles.
[[gnu::always_inline]] inline void limitNode(const ChainStepBlocks& b, ChainLimitRule rule,
                                             const ChainRunCache* rc, uint32_t i) {
    const ChainNodeParam* params = b.params();
    const ChainNodeParam& p = params[i];
    if (p.mFlags & (kChainNodeFixed | kChainNodeAnimRot)) return;
    if (!p.mLimitEnable) return;
    ChainNodeState& s = b.mpStates[i];
    if (p.mLinkNum == 0 || s.mLinkType[0] != kChainLinkBend) return;
    const uint32_t pi = s.mLinkNode[0];
    const ChainNodeState& ps = b.mpStates[pi];
    const bool animFrame = (params[pi].mFlags & kChainNodeAnimRot) || (ps.mWriteBackMode & 1u);
    const JxMatrix44& frame = animFrame ? b.animated(ps.mJointNo).mMatrix : ps.mWorld;
    const JxVector3 d = sub(ps.mPos, s.mPos);
    const float d2 = dot(d, d);
    if (rule == ChainLimitRule::kSquared ? d2 <= kChainEps : std::sqrt(d2) < kChainEps) return;
    const bool cachedRot = rc && rc->mAnimParent[i];
    const ScaleFreeColumns cols = cachedRot ? columnsOf(rc->mAnimParentRot[i]) : scaleFreeColumns(frame);
    const float l = std::sqrt(d2);
    const JxVector3 dw = mul(d, 1.0f / l);
    // World to the parent frame: the transpose of the scale-free rotation.
    const JxVector3 u = rowsDot(cols, dw);
    const JxVector3& r = s.mRestDir[0];
    JxMatrix44 turnMat = arcMatrix(r, u);
    ChainLimitConsts ownConsts;
    const ChainLimitConsts* consts = rc ? &rc->mLimit[i] : nullptr;
    if (!consts) {
        chainLimitConsts(p, ownConsts);
        consts = &ownConsts;
    }
    const JxVector3 old = s.mPos;
    JxVector3 pos = old;
    JxVector3 ul;
    if (clampTurn(turnMat, *consts, r, ul)) {
        // Rebuilt from the clamped angles: the direction u' and the node at its distance.
        const JxMatrix44 rot = cachedRot ? rc->mAnimParentRot[i] : scaleFree(frame);
        pos = sub(ps.mPos, mul(rotateBy(rot, ul), l));
        turnMat = arcMatrix(r, ul);
    }
    // Unclamped angles rebuild u itself: the node keeps its position exactly.
    pos.w = 0.0f;
    mulRows3(turnMat, frame, s.mWorld);
    setTranslation(s.mWorld, pos);
    s.mPos = pos;
    const JxVector3 e = sub(pos, old);
    const float e2 = dot(e, e);
    if (e2 > kChainEps) {
        const JxVector3 eu = mul(e, 1.0f / std::sqrt(e2));
        const float fe = dot(s.mForce, eu);
        if (fe < 0.0f) s.mForce = sub(s.mForce, mul(eu, fe));
    }
}

}  // namespace chainstep

void chainLimitAngles(const ChainStepBlocks& b, ChainLimitRule rule) {
    const uint32_t n = b.nodeNum();
    const ChainRunCache* rc = b.mpRun && b.mpRun->mValid ? b.mpRun : nullptr;
    for (uint32_t i = 0; i < n; ++i) chainstep::limitNode(b, rule, rc, i);
}

namespace chainstep {

// Rows `row` of four matrices in four registers: o[c] holds element [row][c] of each.
[[gnu::always_inline]] inline void lanesRow(const JxMatrix44* const m[4], int row, __m128 o[4]) {
    o[0] = _mm_loadu_ps(m[0]->m[row]);
    o[1] = _mm_loadu_ps(m[1]->m[row]);
    o[2] = _mm_loadu_ps(m[2]->m[row]);
    o[3] = _mm_loadu_ps(m[3]->m[row]);
    _MM_TRANSPOSE4_PS(o[0], o[1], o[2], o[3]);
}
[[gnu::always_inline]] inline void lanesVec(const JxVector3* const v[4], __m128 o[4]) {
    o[0] = _mm_loadu_ps(&v[0]->x);
    o[1] = _mm_loadu_ps(&v[1]->x);
    o[2] = _mm_loadu_ps(&v[2]->x);
    o[3] = _mm_loadu_ps(&v[3]->x);
    _MM_TRANSPOSE4_PS(o[0], o[1], o[2], o[3]);
}

[[gnu::always_inline]] inline __m128 blendLanes(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
[[gnu::always_inline]] inline __m128 allLanes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
[[gnu::always_inline]] inline __m128 lanesOfMask(uint32_t m) {
    return _mm_castsi128_ps(_mm_setr_epi32(m & 1u ? -1 : 0, m & 2u ? -1 : 0, m & 4u ? -1 : 0, m & 8u ? -1 : 0));
}

// ChainLimitConsts of four nodes, one a lane.
struct LaneLimits {
    __m128 xBelow[2], xAbove[2];
    __m128 turn[4][2];
    __m128 use[4], always[4], positive[4], simple[4];
    __m128 sinCos[6][2];
};
// The constants' 40 words, four at a time from the four records, transposed into lanes.
static_assert(sizeof(ChainLimitConsts) == 160 && offsetof(ChainLimitConsts, mTurn) == 16 &&
              offsetof(ChainLimitConsts, mUse) == 48 && offsetof(ChainLimitConsts, mSinCos) == 112);
[[gnu::always_inline]] inline void gatherLimits(const ChainLimitConsts* const c[4], LaneLimits& o) {
    __m128 w[40];
    for (int k = 0; k < 10; ++k) {
        __m128 r0 = _mm_loadu_ps(reinterpret_cast<const float*>(c[0]) + 4 * k);
        __m128 r1 = _mm_loadu_ps(reinterpret_cast<const float*>(c[1]) + 4 * k);
        __m128 r2 = _mm_loadu_ps(reinterpret_cast<const float*>(c[2]) + 4 * k);
        __m128 r3 = _mm_loadu_ps(reinterpret_cast<const float*>(c[3]) + 4 * k);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        w[4 * k] = r0;
        w[4 * k + 1] = r1;
        w[4 * k + 2] = r2;
        w[4 * k + 3] = r3;
    }
    o.xBelow[0] = w[0];
    o.xBelow[1] = w[1];
    o.xAbove[0] = w[2];
    o.xAbove[1] = w[3];
    for (int k = 0; k < 4; ++k) {
        o.turn[k][0] = w[4 + 2 * k];
        o.turn[k][1] = w[5 + 2 * k];
        o.use[k] = w[12 + k];
        o.always[k] = w[16 + k];
        o.positive[k] = w[20 + k];
        o.simple[k] = w[24 + k];
    }
    for (int k = 0; k < 6; ++k) {
        o.sinCos[k][0] = w[28 + 2 * k];
        o.sinCos[k][1] = w[29 + 2 * k];
    }
}

// turnAbove in lanes.
[[gnu::always_inline]] inline __m128 lanesTurnAbove(__m128 a, __m128 b, const __m128 cs[2], __m128 positive) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 d = _mm_sub_ps(_mm_mul_ps(a, cs[0]), _mm_mul_ps(b, cs[1]));
    const __m128 e = _mm_add_ps(_mm_mul_ps(b, cs[0]), _mm_mul_ps(a, cs[1]));
    const __m128 neg = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a), 31));
    const __m128 up = _mm_andnot_ps(
        neg, _mm_or_ps(_mm_cmpgt_ps(d, zero), _mm_and_ps(_mm_cmpeq_ps(d, zero), _mm_cmplt_ps(e, zero))));
    const __m128 down = _mm_andnot_ps(_mm_and_ps(neg, _mm_cmple_ps(d, zero)), allLanes());
    return blendLanes(positive, up, down);
}
// turnSinCos in lanes.
[[gnu::always_inline]] inline void lanesTurnSinCos(__m128 a, __m128 b, __m128 out[2]) {
    const __m128 r2 = _mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b));
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(r2));
    const __m128 some = _mm_cmpgt_ps(r2, _mm_setzero_ps());
    out[0] = _mm_and_ps(some, _mm_mul_ps(a, inv));
    out[1] = blendLanes(some, _mm_mul_ps(b, inv), _mm_set1_ps(1.0f));
}

// clampTurn in lanes, operation for operation: the lanes whose angles clamp (a mask), and for
// them ul. ul is worked out only when a lane of `want` clamps.
[[gnu::always_inline]] inline __m128 lanesClampTurn(const __m128 (&t)[3][3], const __m128 r[3], const LaneLimits& c,
                                                    uint32_t want, __m128 ul[3]) {
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), sign = _mm_set1_ps(-0.0f);
    for (int k = 0; k < 3; ++k) ul[k] = _mm_setzero_ps();
    const __m128 e = t[2][1];
    const __m128 unlocked = _mm_and_ps(_mm_cmpgt_ps(e, minusOne), _mm_cmplt_ps(e, one));
    const __m128 ya = _mm_and_ps(unlocked, t[2][0]), yb = blendLanes(unlocked, t[2][2], one);
    const __m128 za = blendLanes(unlocked, t[0][1], _mm_xor_ps(t[1][0], sign));
    const __m128 zb = blendLanes(unlocked, t[1][1], t[0][0]);
    __m128 held[6];
    held[0] = _mm_cmpgt_ps(_mm_sub_ps(e, c.xBelow[0]), c.xBelow[1]);
    held[1] = _mm_cmplt_ps(_mm_sub_ps(e, c.xAbove[0]), c.xAbove[1]);
    // With every side's limit well inside a quarter turn and the angles' b clear of 0 (the
    // angles inside a quarter turn), a side holds by the sign of the turned a alone: the
    // general test gives the same answer there.
    const __m128 clear = _mm_set1_ps(1e-6f);
    __m128 regime = _mm_and_ps(_mm_cmpge_ps(yb, clear), _mm_cmpge_ps(zb, clear));
    for (int k = 0; k < 4; ++k) regime = _mm_and_ps(regime, c.simple[k]);
    const bool plain = _mm_movemask_ps(regime) == 0xF;
    for (int k = 0; k < 4; ++k) {
        const __m128 a = (k & 1) ? (k < 2 ? ya : za) : _mm_xor_ps(k < 2 ? ya : za, sign);
        const __m128 b = k < 2 ? yb : zb;
        __m128 above;
        if (plain) {
            const __m128 d = _mm_sub_ps(_mm_mul_ps(a, c.turn[k][0]), _mm_mul_ps(b, c.turn[k][1]));
            above = _mm_cmpgt_ps(d, _mm_setzero_ps());
        } else {
            above = lanesTurnAbove(a, b, c.turn[k], c.positive[k]);
        }
        held[2 + k] = _mm_or_ps(c.always[k], _mm_and_ps(c.use[k], above));
    }
    const __m128 any = _mm_or_ps(_mm_or_ps(_mm_or_ps(held[0], held[1]), _mm_or_ps(held[2], held[3])),
                                 _mm_or_ps(held[4], held[5]));
    if ((uint32_t(_mm_movemask_ps(any)) & want) == 0) return _mm_setzero_ps();
    const __m128 ec = _mm_min_ps(_mm_max_ps(e, minusOne), one);
    __m128 sc[3][2];
    sc[0][0] = _mm_xor_ps(ec, sign);
    sc[0][1] = _mm_sqrt_ps(_mm_mul_ps(_mm_sub_ps(one, ec), _mm_add_ps(one, ec)));
    lanesTurnSinCos(ya, yb, sc[1]);
    lanesTurnSinCos(za, zb, sc[2]);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j)
            sc[k][j] = blendLanes(held[2 * k], c.sinCos[2 * k][j],
                                  blendLanes(held[2 * k + 1], c.sinCos[2 * k + 1][j], sc[k][j]));
    const __m128 sx = sc[0][0], cx = sc[0][1], sy = sc[1][0], cy = sc[1][1], sz = sc[2][0], cz = sc[2][1];
    const __m128 sxsy = _mm_mul_ps(sx, sy), sxcy = _mm_mul_ps(sx, cy);
    const __m128 m[3][3] = {
        {_mm_add_ps(_mm_mul_ps(sxsy, sz), _mm_mul_ps(cz, cy)), _mm_mul_ps(cx, sz),
         _mm_sub_ps(_mm_mul_ps(sxcy, sz), _mm_mul_ps(cz, sy))},
        {_mm_sub_ps(_mm_mul_ps(sxsy, cz), _mm_mul_ps(cy, sz)), _mm_mul_ps(cx, cz),
         _mm_add_ps(_mm_mul_ps(sxcy, cz), _mm_mul_ps(sz, sy))},
        {_mm_mul_ps(cx, sy), _mm_xor_ps(sx, sign), _mm_mul_ps(cx, cy)}};
    for (int col = 0; col < 3; ++col)
        ul[col] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r[0], m[0][col]), _mm_mul_ps(r[1], m[1][col])),
                             _mm_mul_ps(r[2], m[2][col]));
    return any;
}

// arcMatrix's common branch in lanes (r . u, given, at least -0.999).
[[gnu::always_inline]] inline void lanesArcMatrix(const __m128 r[3], const __m128 u[3], __m128 kk, __m128 (&t)[3][3]) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 cx = _mm_sub_ps(_mm_mul_ps(r[1], u[2]), _mm_mul_ps(r[2], u[1]));
    const __m128 cy = _mm_sub_ps(_mm_mul_ps(r[2], u[0]), _mm_mul_ps(r[0], u[2]));
    const __m128 cz = _mm_sub_ps(_mm_mul_ps(r[0], u[1]), _mm_mul_ps(r[1], u[0]));
    const __m128 f = _mm_div_ps(one, _mm_add_ps(one, kk));
    const __m128 xx = _mm_mul_ps(cx, cx), yy = _mm_mul_ps(cy, cy), zz = _mm_mul_ps(cz, cz);
    const __m128 xy = _mm_mul_ps(cx, cy), xz = _mm_mul_ps(cx, cz), yz = _mm_mul_ps(cy, cz);
    t[0][0] = _mm_sub_ps(one, _mm_mul_ps(_mm_add_ps(yy, zz), f));
    t[0][1] = _mm_add_ps(_mm_mul_ps(xy, f), cz);
    t[0][2] = _mm_sub_ps(_mm_mul_ps(xz, f), cy);
    t[1][0] = _mm_sub_ps(_mm_mul_ps(xy, f), cz);
    t[1][1] = _mm_sub_ps(one, _mm_mul_ps(_mm_add_ps(xx, zz), f));
    t[1][2] = _mm_add_ps(_mm_mul_ps(yz, f), cx);
    t[2][0] = _mm_add_ps(_mm_mul_ps(xz, f), cy);
    t[2][1] = _mm_sub_ps(_mm_mul_ps(yz, f), cx);
    t[2][2] = _mm_sub_ps(one, _mm_mul_ps(_mm_add_ps(xx, yy), f));
}
[[gnu::always_inline]] inline __m128 lanesDot(const __m128 a[3], const __m128 b[3]) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
}

// What limitNode takes of a node and its parent, four lanes.
struct LaneLimitIn {
    __m128 parent[3];  // the parent's position
    __m128 pos[3];     // the node's position
    __m128 rest[3];    // link 0's rest direction
    const LaneLimits* limits;
};
// limitNode's numbers for the lanes of `eligible` (bit l: lane l), operation for operation,
// under the parent frame F as taken and its rotation M without the scale ([row][column]).
// Answers the lanes done: for them the node's new position, its world matrix rows 0-2 (row 3 is
// (position, 1)) and its force, changed in the lanes of `cut` (where the correction works
// against it). A lane left out (a node too close to its parent, a turn of nearly a half turn) is
// not written: its node keeps its numbers when it is skipped, the chain's own pass takes it
// otherwise (`pass`).
[[gnu::always_inline]] inline uint32_t lanesLimitNode(const LaneLimitIn& in, const __m128 (&F)[4][4],
                                                      const __m128 (&M)[3][3], ChainLimitRule rule,
                                                      uint32_t eligible, __m128 outPos[3], __m128 (&outWorld)[3][4],
                                                      __m128 force[3], uint32_t& pass, uint32_t& cut,
                                                      bool restBounded = false) {
    pass = 0;
    cut = 0;
    for (int a = 0; a < 3; ++a) outPos[a] = in.pos[a];
    const __m128 dv[3] = {_mm_sub_ps(in.parent[0], in.pos[0]), _mm_sub_ps(in.parent[1], in.pos[1]),
                          _mm_sub_ps(in.parent[2], in.pos[2])};
    const __m128 d2 = lanesDot(dv, dv);
    const __m128 eps = _mm_set1_ps(kChainEps), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 l = _mm_sqrt_ps(d2);
    const __m128 skip = rule == ChainLimitRule::kSquared ? _mm_cmple_ps(d2, eps) : _mm_cmplt_ps(l, eps);
    uint32_t done = eligible & ~uint32_t(_mm_movemask_ps(skip));
    if (done == 0) return 0;
    const __m128 il = _mm_div_ps(one, l);
    const __m128 w[3] = {_mm_mul_ps(dv[0], il), _mm_mul_ps(dv[1], il), _mm_mul_ps(dv[2], il)};
    __m128 u[3];
    for (int k = 0; k < 3; ++k)
        u[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(M[k][0], w[0]), _mm_mul_ps(M[k][1], w[1])), _mm_mul_ps(M[k][2], w[2]));
    const __m128* R = in.rest;
    const __m128 kk = lanesDot(R, u);
    const __m128 half = _mm_set1_ps(-0.999f);
    {
        const uint32_t arcOk = uint32_t(_mm_movemask_ps(_mm_cmpge_ps(kk, half)));
        pass = done & ~arcOk;
        done &= arcOk;
    }
    if (done == 0) return 0;
    __m128 T[3][3];
    lanesArcMatrix(R, u, kk, T);
    __m128 ul[3];
    const __m128 clamped = _mm_and_ps(lanesClampTurn(T, R, *in.limits, done, ul), lanesOfMask(done));
    if (_mm_movemask_ps(clamped)) {
        // Rebuilt from the clamped angles: the direction u' and the node at its distance.
        __m128 np[3];
        for (int c = 0; c < 3; ++c) {
            const __m128 wc = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ul[0], M[0][c]), _mm_mul_ps(ul[1], M[1][c])),
                                         _mm_mul_ps(ul[2], M[2][c]));
            np[c] = _mm_sub_ps(in.parent[c], _mm_mul_ps(wc, l));
        }
        const __m128 kk2 = lanesDot(R, ul);
        const uint32_t arcOk = uint32_t(_mm_movemask_ps(_mm_or_ps(_mm_andnot_ps(clamped, allLanes()),
                                                                  _mm_cmpge_ps(kk2, half))));
        pass |= done & ~arcOk;
        done &= arcOk;
        __m128 T2[3][3];
        lanesArcMatrix(R, ul, kk2, T2);
        for (int a = 0; a < 3; ++a) {
            outPos[a] = blendLanes(clamped, np[a], in.pos[a]);
            for (int b2 = 0; b2 < 3; ++b2) T[a][b2] = blendLanes(clamped, T2[a][b2], T[a][b2]);
        }
        // The correction's part of the force that works against it is removed.
        const __m128 e[3] = {_mm_sub_ps(outPos[0], in.pos[0]), _mm_sub_ps(outPos[1], in.pos[1]),
                             _mm_sub_ps(outPos[2], in.pos[2])};
        const __m128 e2 = lanesDot(e, e);
        const __m128 ie = _mm_div_ps(one, _mm_sqrt_ps(e2));
        const __m128 eu[3] = {_mm_mul_ps(e[0], ie), _mm_mul_ps(e[1], ie), _mm_mul_ps(e[2], ie)};
        const __m128 fe = lanesDot(force, eu);
        const __m128 cutLanes =
            _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(e2, eps), _mm_cmplt_ps(fe, zero)), lanesOfMask(done));
        cut = uint32_t(_mm_movemask_ps(cutLanes));
        for (int a = 0; a < 3; ++a)
            force[a] = blendLanes(cutLanes, _mm_sub_ps(force[a], _mm_mul_ps(eu[a], fe)), force[a]);
    }
    if (done == 0) return 0;
    // The node's frame: the turn times the parent frame (mulRows3's sums, the fourth term the
    // turn's zero column times the frame's translation row).
    // Column 3 without the products where it is +0 in every lane: the frame's column 3 +0 in rows
    // 0-2 and 1 in row 3, and the turn finite. The turn is finite for a done lane when the rest
    // direction is bounded (restBounded: components within 1e3): u comes from unit w through the
    // scale-free rotation (components within 3), the arc's 1 / (1 + kk) is at most 1000 and the
    // clamped rebuild's direction is the rest direction through sines and cosines (components
    // within 6e3), so no product overflows. The sum is then signed zeros ending in 0 x 1 = +0,
    // that is +0.
    int columns = 4;
    if (restBounded) {
        const __m128i z = _mm_or_si128(_mm_or_si128(_mm_castps_si128(F[0][3]), _mm_castps_si128(F[1][3])),
                                       _mm_castps_si128(F[2][3]));
        const __m128 zeroCol = _mm_and_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(z, _mm_setzero_si128())),
                                          _mm_cmpeq_ps(F[3][3], one));
        if (_mm_movemask_ps(zeroCol) == 0xF) {
            columns = 3;
            for (int r = 0; r < 3; ++r) outWorld[r][3] = zero;
        }
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < columns; ++c)
            outWorld[r][c] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(T[r][0], F[0][c]), _mm_mul_ps(T[r][1], F[1][c])),
                                                   _mm_mul_ps(T[r][2], F[2][c])),
                                        _mm_mul_ps(zero, F[3][c]));
    return done;
}

// Node i of four chains of one node count, one chain a lane (limitNode's numbers lane by lane).
// Answers the lanes done (bit l for chain l); the others are left untouched for limitNode.
[[gnu::always_inline]] inline uint32_t limitNodeLanes(const ChainStepBlocks* const b[4],
                                                      ChainLimitRule rule,
                                                      const ChainRunCache* const rc[4],
                                                      uint32_t i) {
    ChainNodeState* s[4];
    const ChainNodeState* ps[4];
    const JxMatrix44* frame[4];
    const JxMatrix44* cached[4];
    bool cachedRot = false;
    uint32_t eligible = 0;
    int first = -1;
    for (int l = 0; l < 4; ++l) {
        const ChainNodeParam* params = b[l]->params();
        const ChainNodeParam& p = params[i];
        if ((p.mFlags & (kChainNodeFixed | kChainNodeAnimRot)) || !p.mLimitEnable) continue;
        ChainNodeState* st = &b[l]->mpStates[i];
        if (p.mLinkNum == 0 || st->mLinkType[0] != kChainLinkBend) continue;
        if (!rc[l]) continue;
        const bool c = rc[l]->mAnimParent[i] != 0;
        if (first < 0) {
            cachedRot = c;
        } else if (c != cachedRot) {
            continue;
        }
        const uint32_t pi = st->mLinkNode[0];
        s[l] = st;
        ps[l] = &b[l]->mpStates[pi];
        const bool animFrame = (params[pi].mFlags & kChainNodeAnimRot) || (ps[l]->mWriteBackMode & 1u);
        frame[l] = animFrame ? &b[l]->animated(ps[l]->mJointNo).mMatrix : &ps[l]->mWorld;
        cached[l] = &rc[l]->mAnimParentRot[i];
        eligible |= 1u << l;
        if (first < 0) first = l;
    }
    if (eligible == 0) return 0;
    // A lane that takes another course computes the first eligible lane's numbers, unstored.
    const ChainLimitConsts* consts[4];
    for (int l = 0; l < 4; ++l) {
        const int from = (eligible >> l) & 1u ? l : first;
        s[l] = s[from];
        ps[l] = ps[from];
        frame[l] = frame[from];
        cached[l] = cached[from];
        consts[l] = &rc[from]->mLimit[i];
    }
    LaneLimitIn in;
    __m128 force[3];
    {
        const JxVector3* pv[4] = {&ps[0]->mPos, &ps[1]->mPos, &ps[2]->mPos, &ps[3]->mPos};
        const JxVector3* sv[4] = {&s[0]->mPos, &s[1]->mPos, &s[2]->mPos, &s[3]->mPos};
        const JxVector3* rv[4] = {&s[0]->mRestDir[0], &s[1]->mRestDir[0], &s[2]->mRestDir[0], &s[3]->mRestDir[0]};
        const JxVector3* fv[4] = {&s[0]->mForce, &s[1]->mForce, &s[2]->mForce, &s[3]->mForce};
        __m128 t[4];
        lanesVec(pv, t);
        for (int a = 0; a < 3; ++a) in.parent[a] = t[a];
        lanesVec(sv, t);
        for (int a = 0; a < 3; ++a) in.pos[a] = t[a];
        lanesVec(rv, t);
        for (int a = 0; a < 3; ++a) in.rest[a] = t[a];
        lanesVec(fv, t);
        for (int a = 0; a < 3; ++a) force[a] = t[a];
    }
    __m128 F[4][4];
    for (int k = 0; k < 4; ++k) lanesRow(frame, k, F[k]);
    // The parent frame's rows 0-2 without their scale (M[k][j]: row k, column j).
    __m128 M[3][3];
    {
        const __m128 one = _mm_set1_ps(1.0f);
        for (int k = 0; k < 3; ++k) {
            if (cachedRot) {
                __m128 row[4];
                lanesRow(cached, k, row);
                for (int j = 0; j < 3; ++j) M[k][j] = row[j];
                continue;
            }
            const __m128 sq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(F[k][0], F[k][0]), _mm_mul_ps(F[k][1], F[k][1])),
                                         _mm_mul_ps(F[k][2], F[k][2]));
            const __m128 len = _mm_sqrt_ps(sq);
            const __m128 inv = _mm_div_ps(one, len);
            const __m128 positive = _mm_cmpgt_ps(len, _mm_setzero_ps());
            const __m128 f = blendLanes(positive, inv, one);
            for (int j = 0; j < 3; ++j) M[k][j] = _mm_mul_ps(F[k][j], f);
        }
    }
    LaneLimits limits;
    gatherLimits(consts, limits);
    in.limits = &limits;
    __m128 pos[3], W[3][4];
    uint32_t pass = 0, cut = 0;
    const uint32_t done = lanesLimitNode(in, F, M, rule, eligible, pos, W, force, pass, cut);
    // Skipped lanes (too close) are done too: limitNode leaves them untouched.
    const uint32_t untouched = eligible & ~done & ~pass;
    for (int r = 0; r < 3; ++r) {
        _MM_TRANSPOSE4_PS(W[r][0], W[r][1], W[r][2], W[r][3]);
        for (int l2 = 0; l2 < 4; ++l2)
            if ((done >> l2) & 1u) _mm_storeu_ps(s[l2]->mWorld.m[r], W[r][l2]);
    }
    alignas(16) float px[4], py[4], pz[4], fx[4], fy[4], fz[4];
    _mm_store_ps(px, pos[0]);
    _mm_store_ps(py, pos[1]);
    _mm_store_ps(pz, pos[2]);
    _mm_store_ps(fx, force[0]);
    _mm_store_ps(fy, force[1]);
    _mm_store_ps(fz, force[2]);
    for (int l2 = 0; l2 < 4; ++l2) {
        if (!((done >> l2) & 1u)) continue;
        const JxVector3 p = v3(px[l2], py[l2], pz[l2]);
        setTranslation(s[l2]->mWorld, p);
        s[l2]->mPos = p;
        if ((cut >> l2) & 1u) s[l2]->mForce = v3(fx[l2], fy[l2], fz[l2]);
    }
    return done | untouched;
}

}  // namespace chainstep

void chainLimitAnglesSideBySide(const ChainStepBlocks* const* blocks, uint32_t count, ChainLimitRule rule) {
    if (count > kChainSideBySideMax) {
        for (uint32_t k = 0; k < count; ++k) chainLimitAngles(*blocks[k], rule);
        return;
    }
    uint32_t n[kChainSideBySideMax] = {}, most = 0;
    const ChainRunCache* rc[kChainSideBySideMax] = {};
    for (uint32_t k = 0; k < count; ++k) {
        const ChainStepBlocks& b = *blocks[k];
        n[k] = b.nodeNum();
        rc[k] = b.mpRun && b.mpRun->mValid ? b.mpRun : nullptr;
        most = n[k] > most ? n[k] : most;
    }
    // Each four chains of one node count (chains 0-3, 4-7): a node of all four in SIMD lanes
    // (a lane of another course, a chain without run constants or a turn of nearly a half turn,
    // by limitNode). The two fours' serial node frames overlap.
    bool lanes[2] = {false, false};
    for (uint32_t g = 0; g < 2; ++g) {
        const uint32_t o = 4 * g;
        lanes[g] = count >= o + 4 && n[o + 1] == n[o] && n[o + 2] == n[o] && n[o + 3] == n[o];
    }
    // Node i of every chain, then node i + 1: each chain's nodes in its own order.
    for (uint32_t i = 0; i < most; ++i) {
        uint32_t done = 0;
        // A four whose chains are shorter than the longest chain of the call has no node i.
        for (uint32_t g = 0; g < 2; ++g)
            if (lanes[g] && i < n[4 * g])
                done |= chainstep::limitNodeLanes(blocks + 4 * g, rule, rc + 4 * g, i) << (4 * g);
        for (uint32_t k = 0; k < count; ++k)
            if (i < n[k] && !((done >> k) & 1u)) chainstep::limitNode(*blocks[k], rule, rc[k], i);
    }
}

// [SECTION] Four chains' sub-step in SIMD lanes

namespace chainstep {

// Node i of four chains, chain l in lane l: the values the passes change and the run's
// constants the passes read, each a lane of one register.
struct LaneNode {
    __m128 pos[3], vel[3], force[3];
    __m128 world[4][4];  // [row][column]
    __m128 exForce[3];
    __m128 gravity;   // spring: -(g m s); pose: g m s
    __m128 massStep;  // h / m (h when the mass is not positive)
    __m128 step;      // h
    __m128 spring, bend, damping;
    __m128 rest[4], bendLength[4], restDir[4][3];
    __m128 poseBase[3], poseTarget[3], poseGain, posePull;
    LaneLimits limits;
    __m128 limitRot[3][3];  // the cached scale-free parent rotation, [row][column]
    __m128 frame[4][4];     // the animated parent frame
};
struct LaneChains {
    static constexpr uint32_t kMaxNodes = 16;
    LaneNode node[kMaxNodes];
    // Per node, alike in the four chains: free, limited (the angle-limit pass takes it), the
    // parent frame animated, the parent rotation cached.
    uint8_t free[kMaxNodes], limited[kMaxNodes], animFrame[kMaxNodes], cachedRot[kMaxNodes];
    // Per node: link 0's rest direction within 1e3 in every component of every lane.
    uint8_t restBounded[kMaxNodes];
    uint32_t links[kMaxNodes];
};

[[gnu::always_inline]] inline float laneOf(__m128 v, int l) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[l];
}
// Lane l of v replaced by x, in registers (a store into a stored vector read back whole is not
// forwarded).
[[gnu::always_inline]] inline __m128 laneMask(int l) {
    return _mm_castsi128_ps(
        _mm_setr_epi32(l == 0 ? -1 : 0, l == 1 ? -1 : 0, l == 2 ? -1 : 0, l == 3 ? -1 : 0));
}
[[gnu::always_inline]] inline void setLane(__m128& v, __m128 mask, float x) {
    v = _mm_or_ps(_mm_and_ps(mask, _mm_set1_ps(x)), _mm_andnot_ps(mask, v));
}
[[gnu::always_inline]] inline void gatherVec(const JxVector3* const v[4], __m128 o[3]) {
    __m128 t[4];
    lanesVec(v, t);
    o[0] = t[0];
    o[1] = t[1];
    o[2] = t[2];
}
[[gnu::always_inline]] inline __m128 gatherFloat(const float* const f[4]) {
    return _mm_setr_ps(*f[0], *f[1], *f[2], *f[3]);
}

// Whether the four chains' sub-step can run in lanes: one node count (at most kMaxNodes), one
// force mode with its run constants, the same node kinds and links node by node; then fills
// `c` with the sub-step's state and constants.
bool lanesLoad(const ChainStepBlocks* const b[4], const float h[4], LaneChains& c) {
    const uint32_t n = b[0]->nodeNum();
    if (n > LaneChains::kMaxNodes) return false;
    const uint8_t mode = b[0]->mpHeader->mForceMode;
    if (mode != kChainForceSpring && mode != kChainForcePose) return false;
    for (int l = 0; l < 4; ++l) {
        const ChainRunCache* rc = b[l]->mpRun;
        if (b[l]->nodeNum() != n || b[l]->mpHeader->mForceMode != mode || !rc || !rc->mValid)
            return false;
        if (mode == kChainForcePose && !rc->mPoseReady) return false;
    }
    const ChainNodeParam* p0 = b[0]->params();
    const ChainNodeState* s0 = b[0]->mpStates;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t links = p0[i].mLinkNum > 4 ? 4 : p0[i].mLinkNum;
        for (uint32_t j = 0; j < links; ++j)
            if (s0[i].mLinkNode[j] >= n) return false;
        for (int l = 1; l < 4; ++l) {
            const ChainNodeParam& p = b[l]->params()[i];
            const ChainNodeState& st = b[l]->mpStates[i];
            if ((p.mFlags & (kChainNodeFixed | kChainNodeAnimRot)) !=
                (p0[i].mFlags & (kChainNodeFixed | kChainNodeAnimRot)))
                return false;
            if ((p.mLimitEnable != 0) != (p0[i].mLimitEnable != 0) || p.mLinkNum != p0[i].mLinkNum)
                return false;
            if (st.mWriteBackMode != s0[i].mWriteBackMode ||
                b[l]->mpRun->mAnimParent[i] != b[0]->mpRun->mAnimParent[i])
                return false;
            for (uint32_t j = 0; j < links; ++j)
                if (st.mLinkNode[j] != s0[i].mLinkNode[j] || st.mLinkType[j] != s0[i].mLinkType[j])
                    return false;
        }
        if (mode == kChainForceSpring) {
            for (int l = 0; l < 4; ++l)
                for (uint32_t j = 0; j < links; ++j)
                    if (s0[i].mLinkType[j] == kChainLinkLoose &&
                        b[l]->mpSettings->mLooseRange > kChainEps)
                        return false;
        }
    }
    // Nodes whose frame a pose chain's passes read or write: limited nodes and their parents.
    bool framed[LaneChains::kMaxNodes] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeParam& p = p0[i];
        if (!(p.mFlags & (kChainNodeFixed | kChainNodeAnimRot)) && p.mLimitEnable && p.mLinkNum != 0 &&
            s0[i].mLinkType[0] == kChainLinkBend) {
            framed[i] = true;
            framed[s0[i].mLinkNode[0]] = true;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        LaneNode& q = c.node[i];
        const ChainNodeParam& p = p0[i];
        const ChainNodeState* st[4];
        const ChainNodeParam* pp[4];
        for (int l = 0; l < 4; ++l) {
            st[l] = &b[l]->mpStates[i];
            pp[l] = &b[l]->params()[i];
        }
        c.free[i] = (p.mFlags & kChainNodeFixed) ? 0 : 1;
        c.links[i] = p.mLinkNum > 4 ? 4 : p.mLinkNum;
        const uint32_t pi = s0[i].mLinkNode[0];
        c.limited[i] = !(p.mFlags & (kChainNodeFixed | kChainNodeAnimRot)) && p.mLimitEnable &&
                       p.mLinkNum != 0 && s0[i].mLinkType[0] == kChainLinkBend;
        c.animFrame[i] = 0;
        c.cachedRot[i] = 0;
        c.restBounded[i] = 0;
        // The force is written before it is read (the force pass comes first); the frame only
        // where a pass reads it (spring bends, limited nodes and their parents).
        {
            const JxVector3* v[4] = {&st[0]->mPos, &st[1]->mPos, &st[2]->mPos, &st[3]->mPos};
            gatherVec(v, q.pos);
            const JxVector3* w[4] = {&st[0]->mVelocity, &st[1]->mVelocity, &st[2]->mVelocity,
                                     &st[3]->mVelocity};
            gatherVec(w, q.vel);
            for (int a = 0; a < 3; ++a) q.force[a] = _mm_setzero_ps();
            if (mode == kChainForceSpring) {
                const JxVector3* e[4] = {&st[0]->mExForce, &st[1]->mExForce, &st[2]->mExForce,
                                         &st[3]->mExForce};
                gatherVec(e, q.exForce);
            }
            if (mode == kChainForceSpring || framed[i]) {
                const JxMatrix44* m[4] = {&st[0]->mWorld, &st[1]->mWorld, &st[2]->mWorld,
                                          &st[3]->mWorld};
                for (int r = 0; r < 4; ++r) lanesRow(m, r, q.world[r]);
            }
        }
        alignas(16) float gy[4], k[4], hh[4], spring[4], bend[4], damping[4];
        for (int l = 0; l < 4; ++l) {
            const ChainSimSettings& g = *b[l]->mpSettings;
            const float gs = b[l]->mpHeader->mGravityScale;
            gy[l] = mode == kChainForceSpring ? -(g.mGravity * pp[l]->mMass * gs)
                                              : g.mGravity * pp[l]->mMass * gs;
            k[l] = pp[l]->mMass > 0.0f ? h[l] / pp[l]->mMass : h[l];
            hh[l] = h[l];
            spring[l] = pp[l]->mSpring;
            bend[l] = pp[l]->mBend * g.mBendRegistRatio;
            damping[l] = pp[l]->mLinkDamping;
        }
        q.gravity = _mm_load_ps(gy);
        q.massStep = _mm_load_ps(k);
        q.step = _mm_load_ps(hh);
        q.spring = _mm_load_ps(spring);
        q.bend = _mm_load_ps(bend);
        q.damping = _mm_load_ps(damping);
        // Link values: a spring chain's links, a pose chain's limited link.
        const uint32_t linkValues = mode == kChainForceSpring ? c.links[i] : (c.limited[i] ? 1u : 0u);
        for (uint32_t j = 0; j < linkValues; ++j) {
            const float* r[4] = {&st[0]->mRestLength[j], &st[1]->mRestLength[j],
                                 &st[2]->mRestLength[j], &st[3]->mRestLength[j]};
            const float* bl[4] = {&st[0]->mBendLength[j], &st[1]->mBendLength[j],
                                  &st[2]->mBendLength[j], &st[3]->mBendLength[j]};
            q.rest[j] = gatherFloat(r);
            q.bendLength[j] = gatherFloat(bl);
            const JxVector3* d[4] = {&st[0]->mRestDir[j], &st[1]->mRestDir[j], &st[2]->mRestDir[j],
                                     &st[3]->mRestDir[j]};
            gatherVec(d, q.restDir[j]);
            if (j == 0) {
                // |x| <= 1e3 is false for NaN.
                const __m128 mag = _mm_set1_ps(1e3f), sign = _mm_set1_ps(-0.0f);
                __m128 in = allLanes();
                for (int a = 0; a < 3; ++a) in = _mm_and_ps(in, _mm_cmple_ps(_mm_andnot_ps(sign, q.restDir[0][a]), mag));
                c.restBounded[i] = _mm_movemask_ps(in) == 0xF ? 1 : 0;
            }
        }
        if (mode == kChainForcePose && c.free[i]) {
            const JxVector3 *bs[4], *tg[4];
            alignas(16) float gain[4];
            alignas(16) uint32_t pull[4];
            for (int l = 0; l < 4; ++l) {
                const ChainRunCache& rc = *b[l]->mpRun;
                bs[l] = &rc.mPoseBase[i];
                tg[l] = &rc.mPoseTarget[i];
                gain[l] = rc.mPoseGain[i];
                pull[l] = rc.mPosePull ? 0xffffffffu : 0u;
            }
            gatherVec(bs, q.poseBase);
            gatherVec(tg, q.poseTarget);
            q.poseGain = _mm_load_ps(gain);
            q.posePull = _mm_load_ps(reinterpret_cast<const float*>(pull));
        }
        if (c.limited[i]) {
            const ChainNodeParam& parent = p0[pi];
            c.animFrame[i] = (parent.mFlags & kChainNodeAnimRot) || (s0[pi].mWriteBackMode & 1u);
            c.cachedRot[i] = b[0]->mpRun->mAnimParent[i] != 0;
            const ChainLimitConsts* consts[4] = {&b[0]->mpRun->mLimit[i], &b[1]->mpRun->mLimit[i],
                                                 &b[2]->mpRun->mLimit[i], &b[3]->mpRun->mLimit[i]};
            gatherLimits(consts, q.limits);
            if (c.cachedRot[i]) {
                const JxMatrix44* m[4] = {
                    &b[0]->mpRun->mAnimParentRot[i], &b[1]->mpRun->mAnimParentRot[i],
                    &b[2]->mpRun->mAnimParentRot[i], &b[3]->mpRun->mAnimParentRot[i]};
                for (int r = 0; r < 3; ++r) {
                    __m128 row[4];
                    lanesRow(m, r, row);
                    for (int col = 0; col < 3; ++col) q.limitRot[r][col] = row[col];
                }
            }
            if (c.animFrame[i]) {
                const JxMatrix44* m[4];
                for (int l = 0; l < 4; ++l)
                    m[l] = &b[l]->animated(b[l]->mpStates[pi].mJointNo).mMatrix;
                for (int r = 0; r < 4; ++r) lanesRow(m, r, q.frame[r]);
            }
        }
    }
    return true;
}

// x, y, z of lane l as a w-zero vector.
[[gnu::always_inline]] inline void storeLane(JxVector3& out, const __m128 v[3], int l) {
    out = v3(laneOf(v[0], l), laneOf(v[1], l), laneOf(v[2], l));
}
[[gnu::always_inline]] inline void storeWorldLane(JxMatrix44& out, const __m128 w[4][4], int l) {
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) out.m[r][col] = laneOf(w[r][col], l);
}
[[gnu::always_inline]] inline void loadLane(const JxVector3& in, __m128 v[3], int l) {
    const __m128 mask = laneMask(l);
    setLane(v[0], mask, in.x);
    setLane(v[1], mask, in.y);
    setLane(v[2], mask, in.z);
}
[[gnu::always_inline]] inline void loadWorldLane(const JxMatrix44& in, __m128 w[4][4], int l) {
    const __m128 mask = laneMask(l);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) setLane(w[r][col], mask, in.m[r][col]);
}
// Stores lanes x, y, z as four w-zero vectors.
[[gnu::always_inline]] inline void storeAll(JxVector3* const out[4], const __m128 v[3]) {
    __m128 x = v[0], y = v[1], z = v[2], w = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_storeu_ps(&out[0]->x, x);
    _mm_storeu_ps(&out[1]->x, y);
    _mm_storeu_ps(&out[2]->x, z);
    _mm_storeu_ps(&out[3]->x, w);
}

// The force pass (chainApplySpringForce or the pose pass's run-constant course) in lanes.
[[gnu::always_inline]] inline void lanesForce(LaneChains& c, uint32_t n, bool spring,
                                              const ChainNodeState* s0) {
    const __m128 eps = _mm_set1_ps(kChainEps), one = _mm_set1_ps(1.0f);
    for (uint32_t i = 0; i < n; ++i) {
        if (!c.free[i]) continue;
        LaneNode& q = c.node[i];
        if (!spring) {
            __m128 f[3];
            for (int a = 0; a < 3; ++a) {
                const __m128 pulled = _mm_add_ps(
                    q.poseBase[a], _mm_mul_ps(_mm_sub_ps(q.poseTarget[a], q.pos[a]), q.poseGain));
                f[a] = _mm_or_ps(_mm_and_ps(q.posePull, pulled),
                                 _mm_andnot_ps(q.posePull, q.poseBase[a]));
            }
            f[1] = _mm_sub_ps(f[1], q.gravity);
            for (int a = 0; a < 3; ++a) q.force[a] = f[a];
            continue;
        }
        __m128 f[3] = {_mm_setzero_ps(), q.gravity, _mm_setzero_ps()};
        for (uint32_t j = 0; j < c.links[i]; ++j) {
            const LaneNode& o = c.node[s0[i].mLinkNode[j]];
            const __m128 dx = _mm_sub_ps(o.pos[0], q.pos[0]), dy = _mm_sub_ps(o.pos[1], q.pos[1]);
            const __m128 dz = _mm_sub_ps(o.pos[2], q.pos[2]);
            const __m128 d2 =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            const __m128 far = _mm_cmpgt_ps(d2, eps);
            const __m128 len = _mm_sqrt_ps(d2);
            const __m128 inv = _mm_div_ps(one, len);
            const __m128 u[3] = {_mm_and_ps(far, _mm_mul_ps(dx, inv)),
                                 _mm_and_ps(far, _mm_mul_ps(dy, inv)),
                                 _mm_and_ps(far, _mm_mul_ps(dz, inv))};
            const __m128 stretch = _mm_and_ps(far, _mm_sub_ps(len, q.rest[j]));
            const __m128 k = _mm_mul_ps(stretch, q.spring);
            for (int a = 0; a < 3; ++a) f[a] = _mm_add_ps(f[a], _mm_mul_ps(u[a], k));
            if (s0[i].mLinkType[j] == kChainLinkBend) {
                for (int a = 0; a < 3; ++a) {
                    const __m128 rb =
                        _mm_add_ps(_mm_add_ps(_mm_mul_ps(q.restDir[j][0], o.world[0][a]),
                                              _mm_mul_ps(q.restDir[j][1], o.world[1][a])),
                                   _mm_mul_ps(q.restDir[j][2], o.world[2][a]));
                    const __m128 target = _mm_sub_ps(o.pos[a], _mm_mul_ps(rb, q.bendLength[j]));
                    f[a] = _mm_add_ps(f[a], _mm_mul_ps(_mm_sub_ps(target, q.pos[a]), q.bend));
                }
            }
            for (int a = 0; a < 3; ++a)
                f[a] = _mm_sub_ps(f[a], _mm_mul_ps(_mm_sub_ps(q.vel[a], o.vel[a]), q.damping));
        }
        for (int a = 0; a < 3; ++a) q.force[a] = _mm_add_ps(q.exForce[a], f[a]);
    }
}

// The angle-limit pass in lanes (lanesLimitNode), limitNode on the chain's own records for a
// lane whose turn is nearly a half turn.
// Node i of the angle-limit pass in lanes (lanesLimitNode), limitNode on the chain's own
// records for a lane whose turn is nearly a half turn.
[[gnu::always_inline]] inline void lanesLimitAt(LaneChains& c, uint32_t i, const ChainStepBlocks* const b[4],
                                                ChainLimitRule rule) {
    const ChainNodeState* s0 = b[0]->mpStates;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    if (!c.limited[i]) return;
    LaneNode& q = c.node[i];
    const uint32_t pi = s0[i].mLinkNode[0];
    LaneNode& pn = c.node[pi];
    const __m128(&F)[4][4] = c.animFrame[i] ? q.frame : pn.world;
    __m128 M[3][3];
    for (int k = 0; k < 3; ++k) {
        if (c.cachedRot[i]) {
            for (int j = 0; j < 3; ++j) M[k][j] = q.limitRot[k][j];
            continue;
        }
        const __m128 sq =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(F[k][0], F[k][0]), _mm_mul_ps(F[k][1], F[k][1])),
                       _mm_mul_ps(F[k][2], F[k][2]));
        const __m128 len = _mm_sqrt_ps(sq);
        const __m128 inv = _mm_div_ps(one, len);
        const __m128 positive = _mm_cmpgt_ps(len, zero);
        const __m128 f = blendLanes(positive, inv, one);
        for (int j = 0; j < 3; ++j) M[k][j] = _mm_mul_ps(F[k][j], f);
    }
    LaneLimitIn in;
    for (int a = 0; a < 3; ++a) {
        in.parent[a] = pn.pos[a];
        in.pos[a] = q.pos[a];
        in.rest[a] = q.restDir[0][a];
    }
    in.limits = &q.limits;
    __m128 pos[3], W[3][4];
    uint32_t pass = 0, cut = 0;
    const uint32_t done = lanesLimitNode(in, F, M, rule, 0xFu, pos, W, q.force, pass, cut, c.restBounded[i] != 0);
    if (done == 0xFu) {
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col) q.world[r][col] = W[r][col];
        for (int a = 0; a < 3; ++a) {
            q.pos[a] = pos[a];
            q.world[3][a] = pos[a];
        }
        q.world[3][3] = one;
    } else if (done) {
        const __m128 mask = lanesOfMask(done);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col) q.world[r][col] = blendLanes(mask, W[r][col], q.world[r][col]);
        for (int a = 0; a < 3; ++a) {
            q.pos[a] = blendLanes(mask, pos[a], q.pos[a]);
            q.world[3][a] = blendLanes(mask, q.pos[a], q.world[3][a]);
        }
        q.world[3][3] = blendLanes(mask, one, q.world[3][3]);
    }
    if (!pass) return;
    // Lanes whose turn is nearly a half turn: limitNode on the chain's records, brought up
    // to date for the node and its parent, and its results taken back.
    for (int ln = 0; ln < 4; ++ln) {
        if (!((pass >> ln) & 1u)) continue;
        ChainNodeState* states = b[ln]->mpStates;
        ChainNodeState& st = states[i];
        ChainNodeState& ps = states[pi];
        storeLane(st.mPos, q.pos, ln);
        storeLane(st.mForce, q.force, ln);
        if (c.free[pi]) storeLane(ps.mPos, pn.pos, ln);
        if (!c.animFrame[i]) storeWorldLane(ps.mWorld, pn.world, ln);
        limitNode(*b[ln], rule, b[ln]->mpRun, i);
        loadLane(st.mPos, q.pos, ln);
        loadLane(st.mForce, q.force, ln);
        loadWorldLane(st.mWorld, q.world, ln);
    }
}
// The angle-limit pass in lanes.
[[gnu::always_inline]] inline void lanesLimit(LaneChains& c, uint32_t n, const ChainStepBlocks* const b[4],
                                              ChainLimitRule rule) {
    for (uint32_t i = 0; i < n; ++i) lanesLimitAt(c, i, b, rule);
}

}  // namespace chainstep

namespace chainstep {

// Integration of the free nodes in lanes.
[[gnu::always_inline]] inline void lanesIntegrate(LaneChains& c, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!c.free[i]) continue;
        LaneNode& q = c.node[i];
        for (int a = 0; a < 3; ++a) {
            q.vel[a] = _mm_add_ps(q.vel[a], _mm_mul_ps(q.force[a], q.massStep));
            q.pos[a] = _mm_add_ps(q.pos[a], _mm_mul_ps(q.vel[a], q.step));
        }
    }
}

// What the passes write: a free node's force, velocity and position (w zero), a limited node's
// frame (stored unchanged where no pass wrote it).
void lanesStore(const LaneChains& c, uint32_t n, const ChainStepBlocks* const* blocks, uint32_t iterations) {
    for (uint32_t i = 0; i < n; ++i) {
        const LaneNode& q = c.node[i];
        ChainNodeState* st[4];
        for (int l = 0; l < 4; ++l) st[l] = &blocks[l]->mpStates[i];
        if (c.free[i] && iterations > 0) {
            JxVector3* p[4] = {&st[0]->mPos, &st[1]->mPos, &st[2]->mPos, &st[3]->mPos};
            JxVector3* v[4] = {&st[0]->mVelocity, &st[1]->mVelocity, &st[2]->mVelocity,
                               &st[3]->mVelocity};
            JxVector3* f[4] = {&st[0]->mForce, &st[1]->mForce, &st[2]->mForce, &st[3]->mForce};
            storeAll(p, q.pos);
            storeAll(v, q.vel);
            storeAll(f, q.force);
        }
        if (c.limited[i]) {
            for (int r = 0; r < 4; ++r) {
                __m128 row[4] = {q.world[r][0], q.world[r][1], q.world[r][2], q.world[r][3]};
                _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
                for (int l = 0; l < 4; ++l) _mm_storeu_ps(st[l]->mWorld.m[r], row[l]);
            }
        }
    }
}

bool anyLimited(const LaneChains& c, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (c.limited[i]) return true;
    return false;
}

}  // namespace chainstep

bool chainSubStepSideBySide(const ChainStepBlocks* const* blocks, const float* h,
                            uint32_t iterations, ChainLimitRule rule) {
    using namespace chainstep;
    LaneChains c;
    if (!lanesLoad(blocks, h, c)) return false;
    const uint32_t n = blocks[0]->nodeNum();
    const bool spring = blocks[0]->mpHeader->mForceMode == kChainForceSpring;
    const ChainNodeState* s0 = blocks[0]->mpStates;
    const bool limited = anyLimited(c, n);
    for (uint32_t it = 0; it < iterations; ++it) {
        lanesForce(c, n, spring, s0);
        if (limited) lanesLimit(c, n, blocks, rule);
        lanesIntegrate(c, n);
    }
    lanesStore(c, n, blocks, iterations);
    return true;
}

uint32_t chainSubStepSideBySideEight(const ChainStepBlocks* const* blocks, const float* h, uint32_t iterations,
                                     ChainLimitRule rule) {
    using namespace chainstep;
    const uint32_t n = blocks[0]->nodeNum();
    const uint8_t mode = blocks[0]->mpHeader->mForceMode;
    bool alike = blocks[4]->nodeNum() == n && blocks[4]->mpHeader->mForceMode == mode;
    LaneChains c[2];
    if (alike) {
        if (!lanesLoad(blocks, h, c[0])) alike = false;
    }
    if (!alike) {
        uint32_t done = 0;
        for (uint32_t g = 0; g < 2; ++g)
            if (chainSubStepSideBySide(blocks + 4 * g, h + 4 * g, iterations, rule)) done |= 1u << g;
        return done;
    }
    if (!lanesLoad(blocks + 4, h + 4, c[1])) {
        // The first four alone, from the state just loaded.
        const bool spring = mode == kChainForceSpring;
        const bool limited = anyLimited(c[0], n);
        for (uint32_t it = 0; it < iterations; ++it) {
            lanesForce(c[0], n, spring, blocks[0]->mpStates);
            if (limited) lanesLimit(c[0], n, blocks, rule);
            lanesIntegrate(c[0], n);
        }
        lanesStore(c[0], n, blocks, iterations);
        return 1u;
    }
    // Both fours in step: node i of the one, then of the other, so that the two chains of
    // serial node frames overlap.
    const bool spring = mode == kChainForceSpring;
    const bool limited = anyLimited(c[0], n) || anyLimited(c[1], n);
    for (uint32_t it = 0; it < iterations; ++it) {
        lanesForce(c[0], n, spring, blocks[0]->mpStates);
        lanesForce(c[1], n, spring, blocks[4]->mpStates);
        if (limited) {
            for (uint32_t i = 0; i < n; ++i) {
                lanesLimitAt(c[0], i, blocks, rule);
                lanesLimitAt(c[1], i, blocks + 4, rule);
            }
        }
        lanesIntegrate(c[0], n);
        lanesIntegrate(c[1], n);
    }
    lanesStore(c[0], n, blocks, iterations);
    lanesStore(c[1], n, blocks + 4, iterations);
    return 3u;
}

namespace chainstep {

// Node i of chainWriteBack.
[[gnu::always_inline]] inline void writeBackNode(const ChainStepBlocks& b, uint32_t i) {
    const ChainNodeParam* params = b.params();
    const float blendRatio = b.mpSettings->mMotionBlendRatio;
    const bool blending = blendRatio > kChainEps;
    const JxVector4 identity = {0.0f, 0.0f, 0.0f, 1.0f};
    {
        ChainNodeState& s = b.mpStates[i];
        if (s.mWriteBackMode == kChainWriteKeep) return;  // the result keeps the animated pose
        const ChainNodeParam& p = params[i];
        const uint32_t links = p.mLinkNum > 4 ? 4 : p.mLinkNum;
        bool haveLast = false;
        JxVector4 last = identity;
        for (uint32_t j = 0; j < links; ++j) {
            if (s.mLinkType[j] != kChainLinkBend) continue;
            ChainNodeState& o = b.mpStates[s.mLinkNode[j]];
            const bool oAnimRot = (params[s.mLinkNode[j]].mFlags & kChainNodeAnimRot) != 0;
            ChainJointRecord& oRes = b.result(o.mJointNo);
            const JxVector3 r = s.mRestDir[j];
            // The rest direction stands in only below the threshold (the direction toward a
            // linked node exactly at it is still taken).
            const JxVector3 d = sub(o.mPos, s.mPos);
            const float d2 = dot(d, d);
            const JxVector3 v = d2 < kChainEps ? r : mul(d, 1.0f / std::sqrt(d2));
            const JxVector3 rr = normaliseOr(rotateBy(oRes.mMatrix, r), r);
            const JxVector4 q = arc(rr, v);
            o.mQuat = q;
            JxVector4 applied = q;
            JxVector3 t = o.mPos;
            if (blending) {
                applied = chainmath::slerp(q, identity, blendRatio);
                const JxVector3 ap = row3(b.animated(o.mJointNo).mMatrix, 3);
                t = add(o.mPos, mul(sub(ap, o.mPos), blendRatio));
            }
            if (!oAnimRot) {
                last = applied;
                haveLast = true;
            }
            JxMatrix44 m = oRes.mMatrix;
            if (!oAnimRot) m = mul4(m, quatMatrix(applied));
            setTranslation(m, t);
            oRes.mMatrix = m;
            o.mWorld = m;
        }
        ChainJointRecord& own = b.result(s.mJointNo);
        if (s.mWriteBackMode == kChainWriteOwn) {
            const JxMatrix44 rm = haveLast ? quatMatrix(last) : JxMatrix44::identity();
            JxMatrix44 m = mul4(own.mMatrix, rm);
            if (!blending) setTranslation(m, s.mPos);
            s.mWorld = m;
            if (p.mFlags & kChainNodeAnimRot) {
                setTranslation(own.mMatrix, s.mPos);
            } else {
                own.mMatrix = m;
            }
        }
        if (blending) {
            for (uint32_t j = 0; j < links; ++j) {
                if (s.mLinkType[j] != kChainLinkBend) continue;
                const ChainNodeState& o = b.mpStates[s.mLinkNode[j]];
                const JxMatrix44& om = b.result(o.mJointNo).mMatrix;
                const JxVector3 off = mul(rotateBy(om, s.mRestDir[j]), s.mBendLength[j]);
                setTranslation(own.mMatrix, sub(row3(om, 3), off));
            }
        }
        s.mPrevPos = s.mPos;
        s.mPrevPos.w = 0.0f;
    }
}

}  // namespace chainstep

void chainWriteBack(const ChainStepBlocks& b) {
    const uint32_t n = b.nodeNum();
    for (uint32_t i = 0; i < n; ++i) chainstep::writeBackNode(b, i);
}

namespace chainstep {

// Whether four chains' write-backs can take their nodes in SIMD lanes: no blending, one node
// count (at most 64), node by node the same write-back mode, links, link types, linked nodes and
// flags; and within each chain, per node, the records its bend links write and its own result
// record distinct (one node's lanes are checked before any of them is written).
bool writeBackAlike(const ChainStepBlocks* const b[4]) {
    const uint32_t n = b[0]->nodeNum();
    if (n > 64) return false;
    for (int l = 0; l < 4; ++l) {
        if (b[l]->nodeNum() != n || b[l]->mpSettings->mMotionBlendRatio > kChainEps) return false;
    }
    const ChainNodeParam* p0 = b[0]->params();
    const ChainNodeState* s0 = b[0]->mpStates;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t links = p0[i].mLinkNum > 4 ? 4 : p0[i].mLinkNum;
        for (uint32_t j = 0; j < links; ++j)
            if (s0[i].mLinkNode[j] >= n) return false;
        for (int l = 0; l < 4; ++l) {
            const ChainNodeParam& p = b[l]->params()[i];
            const ChainNodeState& st = b[l]->mpStates[i];
            if (l > 0) {
                if ((p.mFlags & kChainNodeAnimRot) != (p0[i].mFlags & kChainNodeAnimRot) ||
                    p.mLinkNum != p0[i].mLinkNum || st.mWriteBackMode != s0[i].mWriteBackMode)
                    return false;
                for (uint32_t j = 0; j < links; ++j)
                    if (st.mLinkNode[j] != s0[i].mLinkNode[j] || st.mLinkType[j] != s0[i].mLinkType[j]) return false;
            }
            if (st.mWriteBackMode == kChainWriteKeep) continue;
            uint32_t records[5];
            uint32_t m = 0;
            records[m++] = b[l]->mpJointMap[st.mJointNo & 0xff];
            for (uint32_t j = 0; j < links; ++j) {
                if (st.mLinkType[j] != kChainLinkBend) continue;
                if (st.mLinkNode[j] == i) return false;
                records[m++] = b[l]->mpJointMap[b[l]->mpStates[st.mLinkNode[j]].mJointNo & 0xff];
            }
            for (uint32_t x = 0; x < m; ++x)
                for (uint32_t y = x + 1; y < m; ++y)
                    if (records[x] == records[y]) return false;
        }
    }
    return true;
}

// The quaternion of the shortest arc from r to u (arc's common branch) and its rotation matrix
// (quatMatrix), in lanes.
[[gnu::always_inline]] inline void lanesArcQuat(const __m128 r[3], const __m128 u[3], __m128 kk, __m128 q[4]) {
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 sr = _mm_sqrt_ps(_mm_mul_ps(_mm_add_ps(one, kk), two));
    const __m128 is = _mm_div_ps(one, sr);
    q[0] = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(r[1], u[2]), _mm_mul_ps(r[2], u[1])), is);
    q[1] = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(r[2], u[0]), _mm_mul_ps(r[0], u[2])), is);
    q[2] = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(r[0], u[1]), _mm_mul_ps(r[1], u[0])), is);
    q[3] = _mm_mul_ps(sr, _mm_set1_ps(0.5f));
}
// The 4x4 rotation matrix of q (quatMatrix), [row][column], in lanes.
[[gnu::always_inline]] inline void lanesQuatMatrix(const __m128 q[4], __m128 (&t)[4][4]) {
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
    const __m128 qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    t[0][0] = _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(qy, qy), _mm_mul_ps(qz, qz))));
    t[0][1] = _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(qx, qy), _mm_mul_ps(qw, qz)));
    t[0][2] = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(qx, qz), _mm_mul_ps(qw, qy)));
    t[1][0] = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(qx, qy), _mm_mul_ps(qw, qz)));
    t[1][1] = _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qz, qz))));
    t[1][2] = _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(qy, qz), _mm_mul_ps(qw, qx)));
    t[2][0] = _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(qx, qz), _mm_mul_ps(qw, qy)));
    t[2][1] = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(qy, qz), _mm_mul_ps(qw, qx)));
    t[2][2] = _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy))));
    t[0][3] = t[1][3] = t[2][3] = t[3][0] = t[3][1] = t[3][2] = zero;
    t[3][3] = one;
}
// Rows 0-2 of a x b (mul4's sums), [row][column], in lanes.
[[gnu::always_inline]] inline void lanesMulRows3(const __m128 (&a)[4][4], const __m128 (&b)[4][4], __m128 (&o)[4][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            o[r][c] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a[r][0], b[0][c]), _mm_mul_ps(a[r][1], b[1][c])),
                                            _mm_mul_ps(a[r][2], b[2][c])),
                                 _mm_mul_ps(a[r][3], b[3][c]));
}
// Rows 0-2 of four matrices in lanes (all four rows loaded and kept), [row][column].
[[gnu::always_inline]] inline void lanesMatrix(const JxMatrix44* const m[4], __m128 (&o)[4][4]) {
    for (int r = 0; r < 4; ++r) lanesRow(m, r, o[r]);
}
// Stores rows 0-2 of lanes `mask` into four matrices and row 3 as (t, 1), and the same rows
// into a second set of four matrices when `also` is given (transposed once for both).
[[gnu::always_inline]] inline void lanesStoreMatrix(JxMatrix44* const m[4], const __m128 (&rows)[4][4], const __m128 t[3],
                                                    uint32_t mask, JxMatrix44* const* also = nullptr) {
    __m128 out[4][4];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) out[r][c] = rows[r][c];
        _MM_TRANSPOSE4_PS(out[r][0], out[r][1], out[r][2], out[r][3]);
    }
    out[3][0] = t[0];
    out[3][1] = t[1];
    out[3][2] = t[2];
    out[3][3] = _mm_set1_ps(1.0f);
    _MM_TRANSPOSE4_PS(out[3][0], out[3][1], out[3][2], out[3][3]);
    for (int l = 0; l < 4; ++l) {
        if (!((mask >> l) & 1u)) continue;
        for (int r = 0; r < 4; ++r) _mm_storeu_ps(m[l]->m[r], out[r][l]);
        if (also)
            for (int r = 0; r < 4; ++r) _mm_storeu_ps(also[l]->m[r], out[r][l]);
    }
}

// Node i of four chains' write-backs (writeBackAlike) in lanes, writeBackNode's numbers lane by
// lane; a lane whose arc is nearly a half turn takes writeBackNode.
void writeBackNodeLanes(const ChainStepBlocks* const b[4], uint32_t i) {
    const ChainNodeState& s0 = b[0]->mpStates[i];
    if (s0.mWriteBackMode == kChainWriteKeep) return;
    const ChainNodeParam& p0 = b[0]->params()[i];
    const uint32_t links = p0.mLinkNum > 4 ? 4 : p0.mLinkNum;
    ChainNodeState* st[4];
    for (int l = 0; l < 4; ++l) st[l] = &b[l]->mpStates[i];
    const __m128 eps = _mm_set1_ps(kChainEps), one = _mm_set1_ps(1.0f);
    __m128 S[3];
    {
        const JxVector3* v[4] = {&st[0]->mPos, &st[1]->mPos, &st[2]->mPos, &st[3]->mPos};
        __m128 t[4];
        lanesVec(v, t);
        for (int a = 0; a < 3; ++a) S[a] = t[a];
    }
    // Each bend link's numbers first: a lane whose arc takes the half-turn branch leaves the
    // node to writeBackNode before anything is written.
    struct Link {
        __m128 o[3];
        __m128 q[4];
        __m128 m[4][4];
        ChainNodeState* os[4];
        JxMatrix44* res[4];
        bool animRot;
    };
    Link link[4];
    uint32_t bends = 0, fallback = 0;
    for (uint32_t j = 0; j < links; ++j) {
        if (s0.mLinkType[j] != kChainLinkBend) continue;
        Link& k = link[bends++];
        const uint32_t on = s0.mLinkNode[j];
        k.animRot = (b[0]->params()[on].mFlags & kChainNodeAnimRot) != 0;
        const JxVector3* ov[4];
        const JxVector3* rv[4];
        const JxMatrix44* rm[4];
        for (int l = 0; l < 4; ++l) {
            k.os[l] = &b[l]->mpStates[on];
            k.res[l] = &b[l]->result(k.os[l]->mJointNo).mMatrix;
            ov[l] = &k.os[l]->mPos;
            rv[l] = &st[l]->mRestDir[j];
            rm[l] = k.res[l];
        }
        __m128 t[4], R[3];
        lanesVec(ov, t);
        for (int a = 0; a < 3; ++a) k.o[a] = t[a];
        lanesVec(rv, t);
        for (int a = 0; a < 3; ++a) R[a] = t[a];
        lanesMatrix(rm, k.m);
        // v: toward the linked node, or the rest direction when its squared distance lies below the
        // threshold.
        const __m128 d[3] = {_mm_sub_ps(k.o[0], S[0]), _mm_sub_ps(k.o[1], S[1]), _mm_sub_ps(k.o[2], S[2])};
        const __m128 d2 = lanesDot(d, d);
        const __m128 id = _mm_div_ps(one, _mm_sqrt_ps(d2));
        const __m128 near = _mm_cmplt_ps(d2, eps);
        __m128 v[3], rr[3];
        for (int a = 0; a < 3; ++a) v[a] = blendLanes(near, R[a], _mm_mul_ps(d[a], id));
        // r': the rest direction turned by the linked node's result, normalised.
        __m128 w[3];
        for (int c = 0; c < 3; ++c)
            w[c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(R[0], k.m[0][c]), _mm_mul_ps(R[1], k.m[1][c])),
                              _mm_mul_ps(R[2], k.m[2][c]));
        const __m128 w2 = lanesDot(w, w);
        const __m128 iw = _mm_div_ps(one, _mm_sqrt_ps(w2));
        const __m128 wnear = _mm_cmple_ps(w2, eps);
        for (int a = 0; a < 3; ++a) rr[a] = blendLanes(wnear, R[a], _mm_mul_ps(w[a], iw));
        const __m128 kk = lanesDot(rr, v);
        fallback |= uint32_t(_mm_movemask_ps(_mm_cmplt_ps(kk, _mm_set1_ps(-0.999f))));
        lanesArcQuat(rr, v, kk, k.q);
    }
    const uint32_t ok = 0xFu & ~fallback;
    bool haveLast = false;
    // The rotation matrix of the last bend link's quaternion that is applied (the own frame's).
    __m128 lastR[4][4];
    for (uint32_t x = 0; x < bends && ok; ++x) {
        Link& k = link[x];
        {
            __m128 q[4] = {k.q[0], k.q[1], k.q[2], k.q[3]};
            _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
            for (int l = 0; l < 4; ++l)
                if ((ok >> l) & 1u) _mm_storeu_ps(&k.os[l]->mQuat.x, q[l]);
        }
        __m128 m[4][4];
        if (k.animRot) {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) m[r][c] = k.m[r][c];
        } else {
            haveLast = true;
            lanesQuatMatrix(k.q, lastR);
            lanesMulRows3(k.m, lastR, m);
        }
        JxMatrix44* worlds[4] = {&k.os[0]->mWorld, &k.os[1]->mWorld, &k.os[2]->mWorld, &k.os[3]->mWorld};
        lanesStoreMatrix(k.res, m, k.o, ok, worlds);
    }
    if (ok && s0.mWriteBackMode == kChainWriteOwn) {
        JxMatrix44* own[4];
        for (int l = 0; l < 4; ++l) own[l] = &b[l]->result(st[l]->mJointNo).mMatrix;
        __m128 M[4][4], m[4][4];
        lanesMatrix(own, M);
        if (!haveLast) {
            const __m128 zero = _mm_setzero_ps();
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) lastR[r][c] = r == c ? one : zero;
        }
        __m128 (&R)[4][4] = lastR;
        lanesMulRows3(M, R, m);
        JxMatrix44* worlds[4] = {&st[0]->mWorld, &st[1]->mWorld, &st[2]->mWorld, &st[3]->mWorld};
        if (p0.mFlags & kChainNodeAnimRot) {
            lanesStoreMatrix(worlds, m, S, ok);
            lanesStoreMatrix(own, M, S, ok);
        } else {
            lanesStoreMatrix(worlds, m, S, ok, own);
        }
    }
    for (int l = 0; l < 4; ++l) {
        if (!((ok >> l) & 1u)) continue;
        st[l]->mPrevPos = st[l]->mPos;
        st[l]->mPrevPos.w = 0.0f;
    }
    for (int l = 0; l < 4; ++l)
        if ((fallback >> l) & 1u) writeBackNode(*b[l], i);
}

}  // namespace chainstep

void chainWriteBackSideBySide(const ChainStepBlocks* const* blocks, uint32_t count) {
    uint32_t most = 0;
    for (uint32_t k = 0; k < count; ++k) most = blocks[k]->nodeNum() > most ? blocks[k]->nodeNum() : most;
    // Each four chains alike (chains 0-3, 4-7) in SIMD lanes.
    bool lanes[2] = {false, false};
    for (uint32_t g = 0; g < 2; ++g) lanes[g] = count >= 4 * g + 4 && chainstep::writeBackAlike(blocks + 4 * g);
    // Node i of every chain, then node i + 1: each chain's nodes in its own order, the chains'
    // serial node frames overlapping.
    for (uint32_t i = 0; i < most; ++i) {
        for (uint32_t g = 0; g < 2; ++g)
            if (lanes[g] && i < blocks[4 * g]->nodeNum()) chainstep::writeBackNodeLanes(blocks + 4 * g, i);
        for (uint32_t k = 0; k < count; ++k)
            if (i < blocks[k]->nodeNum() && !(k < 8 && lanes[k / 4])) chainstep::writeBackNode(*blocks[k], i);
    }
}

// [SECTION] Set-up helpers for owners

void chainSortLinks(uint16_t* jointNo, uint32_t count, const uint8_t* depth) {
    for (uint32_t pass = 0; pass + 1 < count; ++pass) {
        for (uint32_t k = 0; k + 1 < count - pass; ++k) {
            if (depth[jointNo[k + 1] & 0xff] < depth[jointNo[k] & 0xff]) {
                const uint16_t t = jointNo[k];
                jointNo[k] = jointNo[k + 1];
                jointNo[k + 1] = t;
            }
        }
    }
}

#pragma GCC pop_options
