/*
 * Finds, for a direction d, the farthest point of shape A along d and of shape B along -d, and
 * stores both in the pair record, overwriting the previous step's points. The file-local helpers
 * handle capsules and triangles, while boxes, rectangles, quads and spheres are worked out in the
 * steps themselves. Corners are chosen by the sign of a component or by comparing dot products, so
 * the length of d matters only to the radius offsets and the push. The oriented box also needs its
 * frame's inverse, which a caller can supply to avoid inverting at each step.
 */
#include "engine/collision/sweep/gjk_pair_support.h"

#include "engine/core/matrix44.h"

namespace {

// The capsule's end farther along d (p1 on a tie), moved r along d.
inline JxVector3 pairCapsuleAlong(const JxCapsule& c, const JxVector3& d) {
    // With p0 = (0, 0, 0), p1 = (0, 2, 0), radius 0.5 and d = (0, 1, 0), the test 0 > 2 fails, so
    // p1 is taken and the result is (0, 2.5, 0).
    const JxVector3& e = vecDot(d, c.p0) > vecDot(d, c.p1) ? c.p0 : c.p1;
    return {e.x + c.radius * d.x, e.y + c.radius * d.y, e.z + c.radius * d.z, 0.0f};
}

// The capsule's end farther along -d (p1 on a tie), moved r against d.
inline JxVector3 pairCapsuleAgainst(const JxCapsule& c, const JxVector3& d) {
    // Both sides are negated, rather than the comparison turned round, so that equal ends still
    // fall to p1.
    const JxVector3& e = -vecDot(d, c.p0) > -vecDot(d, c.p1) ? c.p0 : c.p1;
    return {e.x - c.radius * d.x, e.y - c.radius * d.y, e.z - c.radius * d.z, 0.0f};
}

// The triangle's corner farther along f = -d ((1, 1, 1) when d is exactly zero): p1 over p0
// on a tie, p2 only when strictly farther than the corner taken.
inline JxVector3 pairTriangleAgainst(const JxTriangle& t, const JxVector3& d) {
    JxVector3 f = {-d.x, -d.y, -d.z, 0.0f};
    // Without this, each dot product would be 0 and p1 would always win; now the corner with the
    // largest coordinate sum does.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) f = {1.0f, 1.0f, 1.0f, 0.0f};
    const float f0 = vecDot(f, t.p0);
    const float f1 = vecDot(f, t.p1);
    const JxVector3* best = f0 > f1 ? &t.p0 : &t.p1;
    // Must repeat the choice made for best, since p2 is measured against this value. Dots of 3, 3,
    // 3 keep p1, and 3, 3, 4 move to p2.
    const float fb = f0 > f1 ? f0 : f1;
    if (vecDot(f, t.p2) > fb) best = &t.p2;
    return {best->x, best->y, best->z, 0.0f};
}

// The minkowski point sA - sB + push d of the pair's last step.
template <class Record>
inline JxVector3 pairMinkowski(const Record& pair, const JxVector3& d) {
    return {pair.supportA.x - pair.supportB.x + kJxGjkPush * d.x, pair.supportA.y - pair.supportB.y + kJxGjkPush * d.y,
            pair.supportA.z - pair.supportB.z + kJxGjkPush * d.z, 0.0f};
}

}  // namespace

JxVector3 supportPairCapsuleRectXZ(JxPairCapsuleRectXZ& pair, const JxVector3& d) {
    const ScrRectXZ& r = *pair.b;
    pair.supportA = pairCapsuleAlong(*pair.a, d);
    // The rectangle's corners are two-dimensional here: their y goes into the z slot, and the
    // height comes from r.y. For d = (-1, 0, 1) this picks c2.x and c0.y; d.y has no say.
    pair.supportB = {-d.x > 0.0f ? r.c2.x : r.c0.x, r.y, -d.z > 0.0f ? r.c3.y : r.c0.y, 0.0f};
    return pairMinkowski(pair, d);
}

JxVector3 supportPairCapsuleAABB(JxPairCapsuleAABB& pair, const JxVector3& d) {
    const JxAABB& b = *pair.b;
    pair.supportA = pairCapsuleAlong(*pair.a, d);
    pair.supportB = {-d.x > 0.0f ? b.max.x : b.min.x, -d.y > 0.0f ? b.max.y : b.min.y,
                     -d.z > 0.0f ? b.max.z : b.min.z, 0.0f};
    return pairMinkowski(pair, d);
}

void supportPairCapsuleOBB(JxPairCapsuleOBB& pair, const JxVector3& d) {
    supportPairCapsuleOBB(pair, inverse(pair.b->frame), d);
}

JxVector3 supportOBBToward(const JxOBB& box, const JxMatrix44& inv, const JxVector3& f) {
    float g[3];
    for (int k = 0; k < 3; ++k) {
        // Dot product of f with column k of the inverse's upper three rows. f is a direction, so
        // no translation enters.
        const float local = f.x * inv.m[0][k] + f.y * inv.m[1][k] + f.z * inv.m[2][k];
        const float e = k == 0 ? box.extent.x : k == 1 ? box.extent.y : box.extent.z;
        // Only the sign counts: extents (1, 2, 3) with local values 0.5, -0.1 and 0 give the
        // corner (1, -2, -3).
        g[k] = local > 0.0f ? e : -e;
    }
    // The corner is still in box space, so the frame itself carries it back to the space of f.
    return transformPoint(box.frame, JxVector3{g[0], g[1], g[2], 0.0f});
}

JxVector3 supportTriangleAgainst(const JxTriangle& triangle, const JxVector3& d) {
    return pairTriangleAgainst(triangle, d);
}

void supportPairCapsuleOBB(JxPairCapsuleOBB& pair, const JxMatrix44& inv, const JxVector3& d) {
    pair.supportA = pairCapsuleAlong(*pair.a, d);
    JxVector3 f = {-d.x, -d.y, -d.z, 0.0f};
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) f = {1.0f, 1.0f, 1.0f, 0.0f};
    pair.supportB = supportOBBToward(*pair.b, inv, f);
}

void supportPairAABBTriangle(JxPairAABBTriangle& pair, const JxVector3& d) {
    const JxAABB& b = *pair.a;
    pair.supportA = {d.x > 0.0f ? b.max.x : b.min.x, d.y > 0.0f ? b.max.y : b.min.y, d.z > 0.0f ? b.max.z : b.min.z,
                     0.0f};
    pair.supportB = pairTriangleAgainst(*pair.b, d);
}

void supportPairCapsuleQuad(JxPairCapsuleQuad& pair, const JxVector3& d) {
    const ScrQuad& q = *pair.b;
    pair.supportA = pairCapsuleAlong(*pair.a, d);
    JxVector3 s = {q.p0.x, q.p0.y, q.p0.z, 0.0f};
    // u1 and u2 only decide; the full edges e1 and e2 are what is added. Each edge is judged
    // alone, so the result is one of p0, p0 + e1, p0 + e2 or p0 + e1 + e2.
    if (-vecDot(q.u1, d) > 0.0f) s = vecAdd(s, q.e1);
    if (-vecDot(q.u2, d) > 0.0f) s = vecAdd(s, q.e2);
    pair.supportB = s;
}

void supportPairCapsuleTriangle(JxPairCapsuleTriangle& pair, const JxVector3& d) {
    pair.supportA = pairCapsuleAlong(*pair.a, d);
    pair.supportB = pairTriangleAgainst(*pair.b, d);
}

JxVector3 supportPairCapsuleSphere(JxPairCapsuleSphere& pair, const JxVector3& d) {
    const JxSphere& s = *pair.b;
    pair.supportA = pairCapsuleAlong(*pair.a, d);
    // No corner to choose: a zero d simply gives the centre.
    pair.supportB = {s.x - s.r * d.x, s.y - s.r * d.y, s.z - s.r * d.z, 0.0f};
    return pairMinkowski(pair, d);
}

void supportPairCapsuleCapsule(JxPairCapsuleCapsule& pair, const JxVector3& d) {
    pair.supportA = pairCapsuleAlong(*pair.a, d);
    // The radius offsets point opposite ways, so they add up in A minus B: radii 0.5 and 0.25 put
    // it 0.75 d beyond the difference of the chosen ends.
    pair.supportB = pairCapsuleAgainst(*pair.b, d);
}
