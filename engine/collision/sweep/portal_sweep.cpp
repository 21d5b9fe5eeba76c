#include "engine/collision/sweep/portal_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <emmintrin.h>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

// Heap instances (made by name or id) come from the DEFAULT allocator; the start-up category pass
// may move the class elsewhere.
JX_DEFINE_CLASS(JxCollisionMpr, JxObject, 0);

JxCollisionMpr::~JxCollisionMpr() = default;

namespace {

// [SECTION] Lanes
//
// The solver keeps its points in SSE registers, x, y, z in lanes 0 to 2 and 0 in lane 3. Every
// lane does the very operations of the scalar forms (jx_math.h) in the same order: sums and
// differences lane by lane, a dot product as (x + y) + z, a cross product per lane as the same
// two products and their difference, a unit vector as the vector times 1 / |v|, so the results
// are those of the scalar forms bit for bit.

using PortalLanes = __m128;

inline PortalLanes portalXyzMask() {
    return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
}

inline PortalLanes portalLoad(const JxVector3& v) {
    return _mm_and_ps(_mm_loadu_ps(&v.x), portalXyzMask());
}

inline PortalLanes portalLoad3(const float* v) {
    return _mm_and_ps(_mm_loadu_ps(v), portalXyzMask());
}

inline JxVector3 portalStore(PortalLanes v) {
    JxVector3 out;
    _mm_storeu_ps(&out.x, _mm_and_ps(v, portalXyzMask()));
    return out;
}

inline float portalDot(PortalLanes a, PortalLanes b) {
    const PortalLanes p = _mm_mul_ps(a, b);
    const PortalLanes xy = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 2, 1, 1)));
    return _mm_cvtss_f32(_mm_add_ss(xy, _mm_movehl_ps(p, p)));
}

inline PortalLanes portalCross(PortalLanes a, PortalLanes b) {
    const PortalLanes a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const PortalLanes a2 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2)), b2 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return _mm_sub_ps(_mm_mul_ps(a1, b1), _mm_mul_ps(a2, b2));
}

inline PortalLanes portalScale(PortalLanes a, float s) {
    return _mm_mul_ps(a, _mm_set1_ps(s));
}

inline PortalLanes portalNeg(PortalLanes a) {
    return _mm_xor_ps(a, _mm_set1_ps(-0.0f));
}

// Where the mask is set, a; elsewhere b.
inline PortalLanes portalPick(PortalLanes mask, PortalLanes a, PortalLanes b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline PortalLanes portalMaskOf(bool v) {
    return _mm_castsi128_ps(_mm_set1_epi32(-int(v)));
}

// The factor a unit vector takes from v: 1 / |v|, or 1 when |v| is below kJxEpsilon (the vector
// is kept as it stands). The factor depends on |v|^2 alone, which v and -v share bit for bit.
inline float portalUnitFactor(PortalLanes v) {
    const float len = std::sqrt(portalDot(v, v));
    return len < kJxEpsilon ? 1.0f : 1.0f / len;
}

inline PortalLanes portalUnit(PortalLanes v) {
    const float len = std::sqrt(portalDot(v, v));
    return len < kJxEpsilon ? v : portalScale(v, 1.0f / len);
}

// [SECTION] Support points and centres
//
// Each shape's farthest point along a direction of any length (no margin), read straight from
// its record, and the centre the search starts from.

// The box: per axis the maximum corner's coordinate for a positive component, else the
// minimum's (a zero component takes the minimum), picked lane by lane without a branch.
struct PortalBoxLanes {
    PortalLanes lo, hi;
    explicit PortalBoxLanes(const JxAABB& box) : lo(portalLoad(box.min)), hi(portalLoad(box.max)) {}
    PortalLanes support(PortalLanes d) const { return portalPick(_mm_cmpgt_ps(d, _mm_setzero_ps()), hi, lo); }
    // The support along -d: a component of -d is positive exactly where d's is negative.
    PortalLanes supportAgainst(PortalLanes d) const {
        return portalPick(_mm_cmplt_ps(d, _mm_setzero_ps()), hi, lo);
    }
    PortalLanes centre() const { return portalScale(_mm_add_ps(lo, hi), 0.5f); }
};

struct PortalSphere {
    PortalLanes c;
    float r;
    explicit PortalSphere(const JxSphere& s) : c(portalLoad3(&s.x)), r(s.r) {}
    PortalLanes support(PortalLanes d) const { return _mm_add_ps(c, portalScale(d, r)); }
    PortalLanes support(PortalLanes, PortalLanes d, bool&) const { return support(d); }
    PortalLanes centre() const { return c; }
};

struct PortalCapsule {
    PortalLanes p0, p1;
    float r;
    explicit PortalCapsule(const JxCapsule& c) : p0(portalLoad(c.p0)), p1(portalLoad(c.p1)), r(c.radius) {}
    // The end farther along d, p1 on a tie, pushed out by the radius along d.
    bool farther0(PortalLanes d) const { return portalDot(p0, d) > portalDot(p1, d); }
    PortalLanes support(PortalLanes d) const {
        return _mm_add_ps(portalPick(portalMaskOf(farther0(d)), p0, p1), portalScale(d, r));
    }
    // The end picked along the direction before it was made a unit vector, while the unit
    // vector is still being formed; `same` clears when the unit vector would pick the other.
    PortalLanes support(PortalLanes raw, PortalLanes d, bool& same) const {
        const bool pick = farther0(raw);
        same &= pick == farther0(d);
        return _mm_add_ps(portalPick(portalMaskOf(pick), p0, p1), portalScale(d, r));
    }
    PortalLanes centre() const { return _mm_add_ps(p0, portalScale(_mm_sub_ps(p1, p0), 0.5f)); }
};

struct PortalBox {
    PortalBoxLanes b;
    explicit PortalBox(const JxAABB& box) : b(box) {}
    PortalLanes support(PortalLanes d) const { return b.support(d); }
    // The corner along the direction before it was made a unit vector (a positive multiple of
    // it, the same signs unless a component underflowed); `same` clears when the signs differ.
    PortalLanes support(PortalLanes raw, PortalLanes d, bool& same) const {
        const PortalLanes zero = _mm_setzero_ps();
        same &= _mm_movemask_ps(_mm_cmpgt_ps(raw, zero)) == _mm_movemask_ps(_mm_cmpgt_ps(d, zero));
        return b.support(raw);
    }
    PortalLanes centre() const { return b.centre(); }
};

// The oriented box: the direction is taken into the box's frame by the frame's inverse (the
// identity for a singular frame), the corner picked there goes back through the frame itself.
// The inverse is the same at every support evaluation, so it is formed once per sweep, and so
// are the eight corners (a corner's coordinate times a row is the row scaled by the half size or
// its negation).
struct PortalOrientedBox {
    PortalLanes inv[3];
    // The eight corners, corner k taking the negative half size on axis i where bit i of k is
    // set: (+-h0 +- h1) +- h2 + origin, the sums of the support point's own formula.
    PortalLanes corners[8];
    PortalLanes origin;
    int flipsOfOnes;
    explicit PortalOrientedBox(const JxOBB& box) {
        const JxMatrix44 i = inverse(box.frame);
        const float* e = &box.extent.x;
        PortalLanes half[3];
        for (int k = 0; k < 3; ++k) {
            inv[k] = portalLoad3(i.m[k]);
            half[k] = portalScale(portalLoad3(box.frame.m[k]), e[k]);
        }
        origin = portalLoad3(box.frame.m[3]);
        for (int k = 0; k < 8; ++k) {
            const PortalLanes s0 = (k & 1) ? portalNeg(half[0]) : half[0];
            const PortalLanes s1 = (k & 2) ? portalNeg(half[1]) : half[1];
            const PortalLanes s2 = (k & 4) ? portalNeg(half[2]) : half[2];
            corners[k] = _mm_and_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(s0, s1), s2), origin), portalXyzMask());
        }
        flipsOfOnes = flipsOf(_mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f));
    }
    // Bit k set where the local component k of dir is not positive (the negative corner on
    // that axis).
    int flipsOf(PortalLanes d) const {
        const PortalLanes local =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 0, 0, 0)), inv[0]),
                                  _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 1, 1, 1)), inv[1])),
                       _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 2, 2, 2)), inv[2]));
        return ~_mm_movemask_ps(_mm_cmpgt_ps(local, _mm_setzero_ps())) & 7;
    }
    // A zero direction (no preference at all, d . d exactly 0) takes the corner of (1, 1, 1) in
    // the frame, worked out once; the pick along d does not wait for that test.
    int flips(PortalLanes dir) const {
        const int along = flipsOf(dir);
        return portalDot(dir, dir) == 0.0f ? flipsOfOnes : along;
    }
    PortalLanes corner(int flip) const { return corners[flip]; }
    PortalLanes support(PortalLanes dir) const { return corner(flips(dir)); }
    // The corner picked along the direction before it was made a unit vector; `same` clears
    // when the unit vector's local signs differ.
    PortalLanes support(PortalLanes raw, PortalLanes d, bool& same) const {
        const int flip = flips(raw);
        same &= flip == flips(d);
        return corner(flip);
    }
    PortalLanes centre() const { return origin; }
};

// [SECTION] Portal vertices

// A point of the displaced difference B - A with the two support points that made it.
struct PortalVertex {
    PortalLanes m;  // b - a - offset
    PortalLanes a;  // on A, where A stood before the advance
    PortalLanes b;  // on B
};

// The support point of the displaced difference B - A along d: B along d, A along -d.
template <class Support>
[[gnu::always_inline]] inline PortalVertex portalSupportOf(const PortalBoxLanes& boxA, const Support& shapeB,
                                                           PortalLanes d, PortalLanes offset) {
    PortalVertex v;
    v.a = boxA.supportAgainst(d);
    v.b = shapeB.support(d);
    v.m = _mm_sub_ps(_mm_sub_ps(v.b, v.a), offset);
    return v;
}

template <class Support>
[[gnu::noinline]] PortalVertex portalSupportOfUnit(const PortalBoxLanes& boxA, const Support& shapeB, PortalLanes d,
                                                   PortalLanes offset) {
    return portalSupportOf(boxA, shapeB, d, offset);
}

// The same support point along d = unit(raw). The corners of the boxes and the capsule's end
// depend on the direction's signs alone, which d shares with raw (a positive multiple of it, or
// raw itself) unless a component underflows: they are picked from raw, which is at hand before
// the square root and the quotient, and checked against d afterwards; a difference (never seen
// in practice) takes the pick from d. The result is the support point along d either way.
template <class Support>
[[gnu::always_inline]] inline PortalVertex portalSupportOf(const PortalBoxLanes& boxA, const Support& shapeB,
                                                           PortalLanes raw, PortalLanes d, PortalLanes offset) {
    const PortalLanes zero = _mm_setzero_ps();
    bool same = _mm_movemask_ps(_mm_cmplt_ps(raw, zero)) == _mm_movemask_ps(_mm_cmplt_ps(d, zero));
    PortalVertex v;
    v.a = boxA.supportAgainst(raw);
    v.b = shapeB.support(raw, d, same);
    if (!same) [[unlikely]]
        return portalSupportOfUnit(boxA, shapeB, d, offset);
    v.m = _mm_sub_ps(_mm_sub_ps(v.b, v.a), offset);
    return v;
}

JxContact portalWorkingRecord() {
    return castBlankRecord(JxVector3{0.0f, 0.0f, 0.0f, 0.0f});
}

}  // namespace

// [SECTION] Solver

template <class Support>
bool JxCollisionMpr::sweepSupport(const JxAABB& box, const Support& shapeB, const JxVector3& moveAIn,
                                  const JxVector3& moveBIn, JxContact& recordA, JxContact& recordB) const {
    const float tol = mTolerance;
    const uint32_t limit = mIterationLimit;
    const PortalBoxLanes boxA(box);
    const PortalLanes moveA = portalLoad(moveAIn), moveB = portalLoad(moveBIn);

    const PortalLanes rel = _mm_sub_ps(moveB, moveA);
    float lambda = 0.0f;
    PortalLanes offset = _mm_setzero_ps();
    PortalLanes remaining = rel;
    const PortalLanes m0start = _mm_sub_ps(shapeB.centre(), boxA.centre());
    PortalLanes m0 = m0start;
    PortalLanes toOrigin = portalNeg(m0);
    PortalLanes dir = portalUnit(toOrigin);

    PortalVertex m1{}, m2{}, m3{};
    PortalLanes n = _mm_setzero_ps();
    bool haveVertex = false, havePortal = false;

    for (uint32_t iteration = 0; iteration < limit; ++iteration) {
        m1 = portalSupportOf(boxA, shapeB, toOrigin, dir, offset);
        haveVertex = true;
        const PortalLanes k = portalCross(m1.m, m0);
        if (portalDot(k, k) < tol) {
            // The support point lies on the centre line: advance straight along it.
            const float s = portalDot(dir, rel);
            if (s <= 0.0f) {
                // No approach along the line. After an advance, though, a support point on the
                // line at or past the origin puts the origin on the segment from the interior
                // point to it, inside the difference: the advance onto the last portal's plane,
                // which lies up to the tolerance inside the surface, has reached the touch, and
                // the pair touches where it is (as for an approach that finds the plane already
                // past the origin, below). Only a pair not touching there misses.
                if (lambda > 0.0f && portalDot(dir, m1.m) >= 0.0f) goto finish;
                return false;
            }
            const float next = lambda - portalDot(dir, m1.m) / s;
            if (next > 1.0f) return false;
            if (next - lambda < kJxEpsilon) {
                // The support plane across the centre line stands at the origin, or already past
                // it: the pair touches where it is. The advance never goes back: a support point
                // far past the origin over a motion nearly across the line would otherwise put
                // the touch before the motion's start, at a negative travel.
                lambda = std::max(lambda, next);
                goto finish;
            }
            lambda = next;
            offset = portalScale(rel, -lambda);
            const PortalLanes gap = _mm_sub_ps(_mm_sub_ps(m1.b, m1.a), offset);
            if (portalDot(gap, gap) < tol) {
                // The two support points have met.
                const PortalLanes l = _mm_set1_ps(lambda);
                recordA.set(portalStore(_mm_add_ps(m1.a, _mm_mul_ps(moveA, l))), portalStore(portalNeg(dir)), 0.0f,
                            lambda, 1);
                recordB.set(portalStore(_mm_add_ps(m1.b, _mm_mul_ps(moveB, l))), portalStore(dir), 0.0f, lambda, 1);
                return true;
            }
            remaining = _mm_add_ps(offset, rel);
            m0 = _mm_sub_ps(m0start, offset);
            toOrigin = portalNeg(m0);
            dir = portalUnit(toOrigin);
            continue;
        }

        // Discovery: turn the triangle (m1, m2, m3) about the centre line until the line passes
        // through it.
        n = portalUnit(k);
        m2 = portalSupportOf(boxA, shapeB, k, n, offset);
        m3 = m2;  // defined even if the steps run out before a third vertex is taken
        {
            // After an exchange of m1 and m2 the new normal's cross product is the old one
            // negated, lane for lane up to the sign of a zero, so its length is the same: the
            // factor carries over and the square root and quotient are not taken again.
            bool exchanged = false;
            float factor = 1.0f;
            for (uint32_t step = 0; step < limit; ++step) {
                const PortalLanes c = portalCross(_mm_sub_ps(m2.m, m0), _mm_sub_ps(m1.m, m0));
                if (!exchanged) factor = portalUnitFactor(c);
                n = factor == 1.0f ? c : portalScale(c, factor);
                exchanged = false;
                if (portalDot(n, m0) > 0.0f) {
                    const PortalVertex t = m1;
                    m1 = m2;
                    m2 = t;
                    exchanged = true;
                    continue;
                }
                m3 = portalSupportOf(boxA, shapeB, c, n, offset);
                const PortalLanes k3 = portalCross(m3.m, m0);
                if (portalDot(k3, m2.m) < 0.0f) {
                    m1 = m3;
                } else if (portalDot(k3, m1.m) > 0.0f) {
                    m2 = m3;
                } else {
                    break;
                }
            }
        }

        // Refinement: push the portal out to the surface along its own normal.
        for (uint32_t step = 0; step < limit; ++step) {
            const PortalLanes c = portalCross(_mm_sub_ps(m3.m, m1.m), _mm_sub_ps(m2.m, m1.m));
            n = portalUnit(c);
            const PortalVertex m4 = portalSupportOf(boxA, shapeB, c, n, offset);
            if (portalDot(_mm_sub_ps(m4.m, m1.m), n) < tol) break;
            const PortalLanes k4 = portalCross(dir, m4.m);
            if (portalDot(k4, m1.m) < 0.0f) {
                if (portalDot(k4, m2.m) < 0.0f)
                    m1 = m4;
                else
                    m3 = m4;
            } else {
                if (portalDot(k4, m3.m) < 0.0f)
                    m2 = m4;
                else
                    m1 = m4;
            }
        }
        havePortal = true;

        // Advance until the portal's plane reaches the origin.
        const float h = portalDot(n, m1.m);
        if (h >= 0.0f) goto finish;  // the origin already lies inside the portal plane
        if (portalDot(n, _mm_add_ps(m1.m, remaining)) < 0.0f) return false;
        const float next = lambda - h / portalDot(n, rel);
        if (next > 1.0f) return false;
        if (next - lambda < kJxEpsilon) {
            lambda = next;
            goto finish;
        }
        lambda = next;
        offset = portalScale(rel, -lambda);
        remaining = _mm_add_ps(offset, rel);
        m0 = _mm_sub_ps(m0start, offset);
        toOrigin = portalNeg(m0);
        dir = portalUnit(toOrigin);
    }

finish:
    // No advance ran at all (an iteration limit of 0): there is nothing to report.
    if (!haveVertex) return false;
    // A direct step that settled before any portal was built leaves m1 and the centre line's
    // direction alone: the touch is m1's pair of support points, the normal along the line.
    if (!havePortal) {
        m2 = m1;
        m3 = m1;
        n = dir;
    }
    const PortalLanes stepA = portalScale(moveA, lambda), stepB = portalScale(moveB, lambda);
    const JxTriangle ta{portalStore(_mm_add_ps(m1.a, stepA)), portalStore(_mm_add_ps(m2.a, stepA)),
                        portalStore(_mm_add_ps(m3.a, stepA))};
    const JxTriangle tb{portalStore(_mm_add_ps(m1.b, stepB)), portalStore(_mm_add_ps(m2.b, stepB)),
                        portalStore(_mm_add_ps(m3.b, stepB))};
    JxContact wa = portalWorkingRecord(), wb = portalWorkingRecord();
    closestTriangleTriangle(ta, tb, &wa, &wb);
    recordA.set(wa.point, portalStore(portalNeg(n)), 0.0f, lambda, 1);
    recordB.set(wb.point, portalStore(n), 0.0f, lambda, 1);
    return true;
}

bool JxCollisionMpr::sweep(const JxAABB& a, const JxSphere& b, const JxVector3& moveA, const JxVector3& moveB,
                           JxContact& recordA, JxContact& recordB) const {
    return sweepSupport(a, PortalSphere(b), moveA, moveB, recordA, recordB);
}

bool JxCollisionMpr::sweep(const JxAABB& a, const JxCapsule& b, const JxVector3& moveA, const JxVector3& moveB,
                           JxContact& recordA, JxContact& recordB) const {
    return sweepSupport(a, PortalCapsule(b), moveA, moveB, recordA, recordB);
}

bool JxCollisionMpr::sweep(const JxAABB& a, const JxAABB& b, const JxVector3& moveA, const JxVector3& moveB,
                           JxContact& recordA, JxContact& recordB) const {
    return sweepSupport(a, PortalBox(b), moveA, moveB, recordA, recordB);
}

bool JxCollisionMpr::sweep(const JxAABB& a, const JxOBB& b, const JxVector3& moveA, const JxVector3& moveB,
                           JxContact& recordA, JxContact& recordB) const {
    return sweepSupport(a, PortalOrientedBox(b), moveA, moveB, recordA, recordB);
}

// [SECTION] Entry routines

namespace {

// Lane arithmetic of the clearance tests below.
inline PortalLanes laneAbs(PortalLanes v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
inline PortalLanes laneAdd(PortalLanes a, PortalLanes b) { return _mm_add_ps(a, b); }
inline PortalLanes laneMul(PortalLanes a, PortalLanes b) { return _mm_mul_ps(a, b); }
// w . u for four directions u (their x, y and z in lanes).
inline PortalLanes laneDot(const float* w, PortalLanes ux, PortalLanes uy, PortalLanes uz) {
    return laneAdd(laneAdd(laneMul(_mm_set1_ps(w[0]), ux), laneMul(_mm_set1_ps(w[1]), uy)),
                   laneMul(_mm_set1_ps(w[2]), uz));
}

// The interval a box of centre c and half sizes h covers along four directions u while it moves
// by m: low and high in lanes.
inline void laneSweptBox(const float* c, const float* h, const float* m, PortalLanes ux, PortalLanes uy,
                         PortalLanes uz, PortalLanes* low, PortalLanes* high) {
    const PortalLanes zero = _mm_setzero_ps();
    const PortalLanes reach = laneAdd(laneAdd(laneMul(laneAbs(ux), _mm_set1_ps(h[0])),
                                              laneMul(laneAbs(uy), _mm_set1_ps(h[1]))),
                                      laneMul(laneAbs(uz), _mm_set1_ps(h[2])));
    const PortalLanes at = laneDot(c, ux, uy, uz), along = laneDot(m, ux, uy, uz);
    *high = laneAdd(laneAdd(at, reach), _mm_max_ps(along, zero));
    *low = _mm_sub_ps(_mm_sub_ps(at, reach), _mm_max_ps(_mm_xor_ps(along, _mm_set1_ps(-0.0f)), zero));
}

// An affine frame whose rows are unit and square to each other within 1e-5.
bool portalRigidFrame(const JxMatrix44& frame) {
    const float(&m)[4][4] = frame.m;
    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f) return false;
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            const float d = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
            if (!(std::fabs(d - (i == j ? 1.0f : 0.0f)) < 1e-5f)) return false;
        }
    }
    return true;
}

// A ball round a shape: its centre and a reach that no point of the shape lies beyond. Not
// `proper` for a negative radius or half size or a box whose minimum exceeds its maximum: the
// support points the solver takes from those are not the farthest points of any shape, and
// nothing is known of its answers then.
struct PortalBall {
    JxVector3 centre;
    float reach;
    bool proper;
};

PortalBall portalBallOf(const JxSphere& s) {
    return {{s.x, s.y, s.z, 0.0f}, s.r, s.r >= 0.0f};
}

PortalBall portalBallOf(const JxCapsule& c) {
    const JxVector3 mid = vecScale(vecAdd(c.p0, c.p1), 0.5f);
    return {mid, c.radius + 0.5f * vecLength(vecSub(c.p1, c.p0)), c.radius >= 0.0f};
}

PortalBall portalBallOf(const JxAABB& b) {
    const bool proper = b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z;
    return {vecScale(vecAdd(b.min, b.max), 0.5f), 0.5f * vecLength(vecSub(b.max, b.min)), proper};
}

// True when the box, all along its motion, stays clear of the other shape by more than a quarter
// of a unit: the other shape's centre lies farther from the path of the box's centre than the
// two reaches and that margin (with room for the rounding of these sums). The solver cannot
// report a touch then: the origin inside a refined portal's plane, an advance onto such a plane
// and two support points met within sqrt(tolerance) each need the shapes within sqrt(tolerance)
// (0.032) of each other; a direct step that settles has its support point within
// sqrt(tolerance) / |m0| of the centre line and past the origin, so the shapes are within
// sqrt(tolerance) / |m0| there, and since |m0|, the distance between the centres, is at least
// their separation s, s^2 <= sqrt(tolerance) (s <= 0.178). So it would answer false after its
// full search. NaNs answer false.
bool portalPassesFar(const JxAABB& box, const PortalBall& other, const JxVector3& move) {
    const PortalBall self = portalBallOf(box);
    if (!self.proper || !other.proper) return false;
    const JxVector3 toOther = vecSub(other.centre, self.centre);
    const float mm = vecDot(move, move);
    float t = vecDot(toOther, move) / mm;
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // a NaN takes 0
    const float gap = vecLength(vecSub(toOther, vecScale(move, t)));
    const float scale = vecLength(self.centre) + vecLength(other.centre) + std::sqrt(mm) + self.reach + other.reach;
    return gap > self.reach + other.reach + 0.25f + 1e-5f * scale;
}

// True when the box, all along its motion, stays clear of the turned box by more than a quarter
// of a unit, shown along a separating direction instead of by balls (so the solver answers
// false, as for portalPassesFar). Along a direction u (of any length) the path of the box
// covers its centre's u plus or minus its half sizes times |u|'s components, stretched by
// motion . u on one side; the turned box covers its centre's u plus or minus its half sizes
// times |row . u| (each corner is the centre plus or minus each row times its half size,
// whatever the rows). A gap between the
// two wider than the margin times |u| (with room for the rounding of these sums) along a world
// axis, a row, or the motion crossed with either shows the clearance. Only a rigid frame
// (`rigid`, portalRigidFrame of the frame) is looked at: the static contact takes the other box
// into any other frame through its inverse (the identity when it is singular), where it may find
// a touch that the corners do not show. So are only a box whose minimum does not exceed its
// maximum, half sizes of 0 or more and finite words throughout: the support points the solver
// takes from anything else are not the farthest points of any shape. This test takes the place
// of portalPassesFar's balls for the turned box.
bool portalTurnedPassesFar(const JxAABB& box, const JxOBB& obb, const JxVector3& move, bool rigid) {
    if (!rigid || !obbFrameFinite(obb)) return false;
    const float* e = &obb.extent.x;
    if (!(e[0] >= 0.0f && e[1] >= 0.0f && e[2] >= 0.0f)) return false;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    const float* m = &move.x;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || !std::isfinite(m[k]) || !(lo[k] <= hi[k])) return false;
    }
    const float(&f)[4][4] = obb.frame.m;
    float c[3], h[3];
    float scale = 0.0f;
    for (int k = 0; k < 3; ++k) {
        c[k] = (lo[k] + hi[k]) * 0.5f;
        h[k] = hi[k] - c[k];
        scale += std::fabs(c[k]) + h[k] + std::fabs(f[3][k]) + std::fabs(m[k]) + e[k];
    }
    const float margin = 0.25f + 1e-5f * scale;
    // Four directions at a time, lane by lane; the gap must be positive and its square beat
    // margin^2 |u|^2.
    const PortalLanes zero = _mm_setzero_ps();
    const PortalLanes margin2 = _mm_set1_ps(margin * margin);
    const auto apartAlong = [&](PortalLanes ux, PortalLanes uy, PortalLanes uz) {
        PortalLanes low, high;
        laneSweptBox(c, h, m, ux, uy, uz, &low, &high);
        const PortalLanes turnedReach = laneAdd(laneAdd(laneMul(_mm_set1_ps(e[0]), laneAbs(laneDot(f[0], ux, uy, uz))),
                                                        laneMul(_mm_set1_ps(e[1]), laneAbs(laneDot(f[1], ux, uy, uz)))),
                                                laneMul(_mm_set1_ps(e[2]), laneAbs(laneDot(f[2], ux, uy, uz))));
        const PortalLanes turnedAt = laneDot(f[3], ux, uy, uz);
        const PortalLanes gap = _mm_max_ps(_mm_sub_ps(_mm_sub_ps(turnedAt, turnedReach), high),
                                           _mm_sub_ps(low, laneAdd(turnedAt, turnedReach)));
        const PortalLanes length2 = laneAdd(laneAdd(laneMul(ux, ux), laneMul(uy, uy)), laneMul(uz, uz));
        const PortalLanes far =
            _mm_and_ps(_mm_cmpgt_ps(gap, zero), _mm_cmpgt_ps(laneMul(gap, gap), laneMul(margin2, length2)));
        return _mm_movemask_ps(far) != 0;
    };
    // The motion crossed with four directions.
    const PortalLanes mx = _mm_set1_ps(m[0]), my = _mm_set1_ps(m[1]), mz = _mm_set1_ps(m[2]);
    const auto crossed = [&](PortalLanes ux, PortalLanes uy, PortalLanes uz) {
        return apartAlong(_mm_sub_ps(laneMul(my, uz), laneMul(mz, uy)),
                          _mm_sub_ps(laneMul(mz, ux), laneMul(mx, uz)),
                          _mm_sub_ps(laneMul(mx, uy), laneMul(my, ux)));
    };
    // x, y, z and row 0; rows 1 and 2 (each twice); then the crossings of both groups.
    const PortalLanes ax = _mm_setr_ps(1, 0, 0, f[0][0]), ay = _mm_setr_ps(0, 1, 0, f[0][1]),
                      az = _mm_setr_ps(0, 0, 1, f[0][2]);
    const PortalLanes bx = _mm_setr_ps(f[1][0], f[2][0], f[1][0], f[2][0]),
                      by = _mm_setr_ps(f[1][1], f[2][1], f[1][1], f[2][1]),
                      bz = _mm_setr_ps(f[1][2], f[2][2], f[1][2], f[2][2]);
    return apartAlong(ax, ay, az) || apartAlong(bx, by, bz) || crossed(ax, ay, az) || crossed(bx, by, bz);
}

// The same for a capsule, along a world axis, the motion or the capsule's axis crossed with a
// world axis, or the motion crossed with the capsule's axis: along u the capsule covers its ends'
// u widened by the radius times |u| on both sides. A negative radius (the solver's support
// points are then no shape's farthest points) or a word that is not finite is not looked at.
bool portalCapsulePassesFar(const JxAABB& box, const JxCapsule& capsule, const JxVector3& move) {
    const float r = capsule.radius;
    if (!(r >= 0.0f) || !std::isfinite(r)) return false;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    const float* m = &move.x;
    const float* p = &capsule.p0.x;
    const float* q = &capsule.p1.x;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || !std::isfinite(m[k]) || !(lo[k] <= hi[k]) ||
            !std::isfinite(p[k]) || !std::isfinite(q[k]))
            return false;
    }
    float c[3], h[3];
    float scale = r;
    for (int k = 0; k < 3; ++k) {
        c[k] = (lo[k] + hi[k]) * 0.5f;
        h[k] = hi[k] - c[k];
        scale += std::fabs(c[k]) + h[k] + std::fabs(p[k]) + std::fabs(q[k]) + std::fabs(m[k]);
    }
    const float margin = 0.25f + 1e-5f * scale;
    const PortalLanes marginLanes = _mm_set1_ps(margin), radius = _mm_set1_ps(r);
    const auto apartAlong = [&](PortalLanes ux, PortalLanes uy, PortalLanes uz) {
        const PortalLanes length =
            _mm_sqrt_ps(laneAdd(laneAdd(laneMul(ux, ux), laneMul(uy, uy)), laneMul(uz, uz)));
        PortalLanes low, high;
        laneSweptBox(c, h, m, ux, uy, uz, &low, &high);
        const PortalLanes a = laneDot(p, ux, uy, uz), b = laneDot(q, ux, uy, uz), round = laneMul(radius, length);
        const PortalLanes capLow = _mm_sub_ps(_mm_min_ps(a, b), round), capHigh = laneAdd(_mm_max_ps(a, b), round);
        const PortalLanes gap = _mm_max_ps(_mm_sub_ps(capLow, high), _mm_sub_ps(low, capHigh));
        return _mm_movemask_ps(_mm_cmpgt_ps(gap, laneMul(marginLanes, length))) != 0;
    };
    const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    // v x (each world axis): (0, v.z, -v.y), (-v.z, 0, v.x), (v.y, -v.x, 0).
    const auto crossAxes = [&](const float* v) {
        return apartAlong(_mm_setr_ps(0, -v[2], v[1], 0), _mm_setr_ps(v[2], 0, -v[0], 0),
                          _mm_setr_ps(-v[1], v[0], 0, 0));
    };
    const float md[3] = {m[1] * d[2] - m[2] * d[1], m[2] * d[0] - m[0] * d[2], m[0] * d[1] - m[1] * d[0]};
    return apartAlong(_mm_setr_ps(1, 0, 0, md[0]), _mm_setr_ps(0, 1, 0, md[1]), _mm_setr_ps(0, 0, 1, md[2])) ||
           crossAxes(m) || crossAxes(d);
}

// The search after a static contact that found no touch, the same for every pair.
template <class Other>
bool portalSearch(const JxAABB& box, const Other& other, const JxVector3& move, float* distance, JxContact* boxRecord,
                  JxContact* otherRecord) {
    if (vecDot(move, move) < kJxEpsilon) return false;
    const JxCollisionMpr solver;
    JxContact wa = portalWorkingRecord(), wb = portalWorkingRecord();
    const JxVector3 still{0.0f, 0.0f, 0.0f, 0.0f};
    if (!solver.sweep(box, other, move, still, wa, wb)) return false;
    const float travelled = vecLength(move) * wa.travel;
    if (boxRecord) boxRecord->set(wa.point, wa.normal, wa.separation, travelled, 1);
    if (otherRecord) otherRecord->set(wb.point, wb.normal, wb.separation, 0.0f, 1);
    castStore(distance, travelled);
    return true;
}

// The static contact answers first: a touch at the start is distance 0 with its records.
template <class Other>
bool portalAfterStatic(bool touching, const JxAABB& box, const Other& other, const JxVector3& move, float* distance,
                       JxContact* boxRecord, JxContact* otherRecord) {
    if (touching) {
        castStore(distance, 0.0f);
        return true;
    }
    return portalSearch(box, other, move, distance, boxRecord, otherRecord);
}

// A static contact that finds no touch only leaves its records for a miss: a touch along the
// motion overwrites every field of them. So when `apart` proves beforehand that the static routine
// will report no touch, the search runs first and the records are built only when it misses;
// otherwise the static routine answers first as usual. The records and results are the same
// either way.
template <class Other, class Static>
bool portalStaticWhenNeeded(bool apart, Static contact, const JxAABB& box, const Other& other, const JxVector3& move,
                            float* distance, JxContact* boxRecord, JxContact* otherRecord) {
    if (!apart) return portalAfterStatic(contact(), box, other, move, distance, boxRecord, otherRecord);
    if (portalSearch(box, other, move, distance, boxRecord, otherRecord)) return true;
    if (boxRecord || otherRecord) contact();
    return false;
}

// A pass that stays far from the other shape, from the start on: the static contact finds no
// touch and the search none along the motion, so the answer is a miss with the static contact's
// records (built only when a record is asked for), as the static contact and the search give it.
template <class Other, class Static>
bool portalFarPass(const JxAABB& box, const Other& other, const JxVector3& move, JxContact* boxRecord,
                   JxContact* otherRecord, Static contact) {
    if (!portalPassesFar(box, portalBallOf(other), move)) return false;
    if (boxRecord || otherRecord) contact();
    return true;
}

// True when the box lies beyond the round shape whose core spans lo..hi on some axis by more
// than the radius (taken as 0 when negative) and a margin well above the rounding of the static
// routines' distances (their point tests count squared distances below FLT_EPSILON as touching).
// NaNs compare false and leave the answer to the static routine.
bool portalCoreApart(const JxAABB& box, const JxVector3& lo, const JxVector3& hi, float radius) {
    // The largest magnitude among the coordinates, NaNs left out (a maximum keeps its second
    // operand when either is a NaN).
    const PortalLanes abs = _mm_castsi128_ps(_mm_setr_epi32(0x7fffffff, 0x7fffffff, 0x7fffffff, 0));
    PortalLanes m = _mm_setzero_ps();
    for (const JxVector3* v : {&box.min, &box.max, &lo, &hi}) m = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(&v->x), abs), m);
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 0, 2, 1)));
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 1, 0, 2)));
    const float scale = _mm_cvtss_f32(m);
    const float reach = std::max(radius, 0.0f) + 1e-3f + 1e-5f * scale;
    return lo.x - box.max.x > reach || box.min.x - hi.x > reach || lo.y - box.max.y > reach ||
           box.min.y - hi.y > reach || lo.z - box.max.z > reach || box.min.z - hi.z > reach;
}

// True when the turned box, rigid (an affine frame whose rows are unit and square to each other
// within 1e-5), lies beyond the moving box along a world axis by a clear margin: the turned
// box's reach along the axis is its half sizes times the axis's components in its rows, which
// is what the oriented-box overlap test takes along the moving box's face axes up to the
// rounding of the frame's inverse, and the margin (a thousandth of the sizes and distance
// involved) stands well above that. The overlap test then finds the pair apart as well. Any
// other frame or a pair closer than that leaves the answer to the overlap test itself. `rigid`
// is portalRigidFrame of the turned box's frame.
bool portalTurnedApartOnAxis(const JxAABB& box, const JxOBB& obb, bool rigid) {
    if (!rigid) return false;
    const float(&m)[4][4] = obb.frame.m;
    const float* e = &obb.extent.x;
    const float sizes = std::fabs(e[0]) + std::fabs(e[1]) + std::fabs(e[2]);
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    for (int k = 0; k < 3; ++k) {
        const float c = (lo[k] + hi[k]) * 0.5f;
        const float half = hi[k] - c;
        const float reach = std::fabs(m[0][k]) * e[0] + std::fabs(m[1][k]) * e[1] + std::fabs(m[2][k]) * e[2];
        const float t = std::fabs(m[3][k] - c);
        if (t - (half + reach) > 1e-3f * (sizes + std::fabs(half) + t) + 1e-6f) return true;
    }
    return false;
}

}  // namespace

bool sweepAABBSphere(const JxAABB& box, const JxSphere& sphere, const JxVector3& move, float* distance,
                     JxContact* boxRecord, JxContact* otherRecord) {
    const auto contact = [&] { return contactSphereAABB(sphere, box, otherRecord, boxRecord); };
    if (portalFarPass(box, sphere, move, boxRecord, otherRecord, contact)) return false;
    const JxVector3 c{sphere.x, sphere.y, sphere.z, 0.0f};
    return portalStaticWhenNeeded(portalCoreApart(box, c, c, sphere.r), contact, box, sphere, move, distance,
                                  boxRecord, otherRecord);
}

bool sweepAABBCapsule(const JxAABB& box, const JxCapsule& capsule, const JxVector3& move, float* distance,
                      JxContact* boxRecord, JxContact* otherRecord) {
    const auto contact = [&] { return contactAABBCapsule(box, capsule, boxRecord, otherRecord); };
    if (portalCapsulePassesFar(box, capsule, move)) {
        if (boxRecord || otherRecord) contact();
        return false;
    }
    if (portalFarPass(box, capsule, move, boxRecord, otherRecord, contact)) return false;
    const JxVector3 lo{std::min(capsule.p0.x, capsule.p1.x), std::min(capsule.p0.y, capsule.p1.y),
                       std::min(capsule.p0.z, capsule.p1.z), 0.0f};
    const JxVector3 hi{std::max(capsule.p0.x, capsule.p1.x), std::max(capsule.p0.y, capsule.p1.y),
                       std::max(capsule.p0.z, capsule.p1.z), 0.0f};
    return portalStaticWhenNeeded(portalCoreApart(box, lo, hi, capsule.radius), contact, box, capsule, move, distance,
                                  boxRecord, otherRecord);
}

bool sweepAABBAABB(const JxAABB& box, const JxAABB& other, const JxVector3& move, float* distance, JxContact* boxRecord,
                   JxContact* otherRecord) {
    const auto contact = [&] { return contactAABBAABB(box, other, boxRecord, otherRecord, true, true); };
    if (portalFarPass(box, other, move, boxRecord, otherRecord, contact)) return false;
    // Apart on an axis (strictly) is exactly the boxes' own overlap test failing.
    const bool apart = other.min.x > box.max.x || box.min.x > other.max.x || other.min.y > box.max.y ||
                       box.min.y > other.max.y || other.min.z > box.max.z || box.min.z > other.max.z;
    return portalStaticWhenNeeded(apart, contact, box, other, move, distance, boxRecord, otherRecord);
}

bool sweepAABBOBB(const JxAABB& box, const JxOBB& obb, const JxVector3& move, float* distance, JxContact* boxRecord,
                  JxContact* otherRecord) {
    const auto contact = [&] { return contactAABBOBB(box, obb, boxRecord, otherRecord); };
    // Whether the frame is rigid, asked once for both tests below.
    const bool rigid = portalRigidFrame(obb.frame);
    if (portalTurnedPassesFar(box, obb, move, rigid)) {
        if (boxRecord || otherRecord) contact();
        return false;
    }
    // The overlap test of the turned box's contact: the same separating axes, the same answer;
    // a clear gap along a world axis shows it without the test.
    JxContact flagA, flagB;
    const bool apart =
        portalTurnedApartOnAxis(box, obb, rigid) || !testOBBOBB(obbOfAABB(box), obb, &flagA, &flagB, true, false);
    return portalStaticWhenNeeded(apart, contact, box, obb, move, distance, boxRecord, otherRecord);
}
