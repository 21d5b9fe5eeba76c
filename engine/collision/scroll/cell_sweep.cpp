/*
 * Carries height-field cell records over to the scroll-face contact and sweep kernels, and
 * measures how near a segment comes to a triangle. The rectangle wrappers pass their record
 * straight on, while the patch wrappers first rebuild it through quadOfPatch. The region code goes
 * through a local and reaches the caller only on a hit, so after a miss `edgeCode` still holds its
 * old value.
 */
#include "engine/collision/scroll/cell_sweep.h"

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/sweep/capsule_sweep.h"
#include "engine/collision/sweep/sphere_face_sweep.h"
#include "engine/core/jx_math.h"

// The plane takes over the patch's d unchanged, so both records must share one sign convention.
// Edge, length and unit vector are copied as matching sets (A to 1, B to 2), not derived again
// from the corners.
ScrQuad quadOfPatch(const QuadPatch& p) {
    ScrQuad q;
    q.p0 = p.corner0;
    q.p1 = p.corner1;
    q.p2 = p.corner2;
    q.p3 = p.corner3;
    q.plane = JxPlane{p.normal.x, p.normal.y, p.normal.z, p.d};
    q.e1 = p.edgeA;
    q.e2 = p.edgeB;
    q.L1 = p.lengthA;
    q.L2 = p.lengthB;
    q.u1 = p.unitA;
    q.u2 = p.unitB;
    return q;
}

bool contactSphereQuadPatch(const JxSphere& sphere, const QuadPatch& patch, JxContact& contact,
                            int* edgeCode) {
    int region = 0;
    if (!contactSphereQuad(sphere, quadOfPatch(patch), contact, region)) return false;
    // A resting contact has covered no distance, and travel 0 is also how the sphere tests
    // recognise a touch at the start.
    contact.travel = 0.0f;
    if (edgeCode) *edgeCode = region;
    return true;
}

bool sweepSphereFlatRect(const JxSphere& sphere, const ScrRectXZ& rect, const JxVector3& motion,
                         JxContact& contact, int* edgeCode, bool oneSided) {
    int region = 0;
    if (!sweepSphereRectXZ(sphere, rect, motion, contact, region, oneSided)) return false;
    if (edgeCode) *edgeCode = region;
    return true;
}

bool sweepSphereQuadPatch(const JxSphere& sphere, const QuadPatch& patch, const JxVector3& motion,
                          JxContact& contact, int* edgeCode, bool oneSided) {
    int region = 0;
    if (!sweepSphereQuad(sphere, quadOfPatch(patch), motion, contact, region, oneSided))
        return false;
    if (edgeCode) *edgeCode = region;
    return true;
}

bool sweepCapsuleFlatRect(const JxCapsule& capsule, const ScrRectXZ& rect, const JxVector3& motion,
                          JxContact& contact, int* edgeCode, bool oneSided) {
    int region = 0;
    if (!sweepCapsuleRectXZ(capsule, rect, motion, contact, region, oneSided)) return false;
    if (edgeCode) *edgeCode = region;
    return true;
}

bool sweepCapsuleQuadPatch(const JxCapsule& capsule, const QuadPatch& patch,
                           const JxVector3& motion, JxContact& contact, int* edgeCode,
                           bool oneSided) {
    int region = 0;
    if (!sweepCapsuleQuad(capsule, quadOfPatch(patch), motion, contact, region, oneSided))
        return false;
    if (edgeCode) *edgeCode = region;
    return true;
}

float distSqSegmentTriangle(const JxTriangle& t, const JxLineSegment& segment, float* distance) {
    const JxVector3 u = vecSub(segment.p1, segment.p0);
    const float length = vecLength(u);
    // A segment through the triangle's inside: distance 0 at the crossing.
    const JxVector3 n = vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0));
    // These are signed distances from the triangle's plane, scaled by the length of n. The scale
    // cancels in the ratio below, so n need not be normalised.
    const float da = vecDot(n, vecSub(segment.p0, t.p0)), db = vecDot(n, vecSub(segment.p1, t.p0));
    // A triangle without area has no usable normal, and equal distances (a segment parallel to the
    // plane or lying in it) would divide by zero. Both cases are left to the end and edge tests.
    if (vecDot(n, n) > 0.0f && da != db &&
        ((da <= 0.0f && db >= 0.0f) || (da >= 0.0f && db <= 0.0f))) {
        // With da = 2 and db = -6, s is 2 / 8 = 0.25, so on a segment of length 4 the crossing
        // lies at distance 1.
        const float s = da / (da - db);
        const JxVector3 x = vecAdd(segment.p0, vecScale(u, s));
        const JxVector3* v[3] = {&t.p0, &t.p1, &t.p2};
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            const JxVector3& a = *v[k];
            const JxVector3& b = *v[(k + 1) % 3];
            // n comes from the same corner order as the edges, so the test holds for either
            // winding. A crossing exactly on an edge counts as inside.
            inside = vecDot(vecCross(vecSub(b, a), vecSub(x, a)), n) >= 0.0f;
        }
        if (inside) {
            if (distance) *distance = s * length;
            return 0.0f;
        }
    }
    // Otherwise the nearest of the ends against the triangle and the segment against the edges.
    float best = 3.4028235e38f, along = 0.0f;
    const JxVector3* ends[2] = {&segment.p0, &segment.p1};
    for (int k = 0; k < 2; ++k) {
        JxContact c;
        c.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
        contactTrianglePoint(t, *ends[k], &c);
        // Squaring drops the sign, so an end on either side of the triangle compares by its
        // distance alone.
        const float d = c.separation * c.separation;
        if (d < best) {
            best = d;
            along = k == 0 ? 0.0f : length;
        }
    }
    const JxVector3* corners[3] = {&t.p0, &t.p1, &t.p2};
    for (int k = 0; k < 3; ++k) {
        float sA = 0.0f, sB = 0.0f;
        const float d = distSqSegmentSegment(
            segment, JxLineSegment{*corners[k], *corners[(k + 1) % 3]}, &sA, &sB);
        if (d < best) {
            best = d;
            // sA is used as a length along the segment, like the 0 and `length` of the two ends.
            // On equal distances the earlier candidate stays, because the comparison is strict.
            along = sA;
        }
    }
    if (distance) *distance = along;
    return best;
}
