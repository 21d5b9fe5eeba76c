/*
 * Answers whether a moving sphere or capsule meets a triangle, by running cheap rejections first
 * (behind the plane, leaving the front face) and the costlier contact and sweep kernels after
 * them. Very short motions are settled by a contact at the start, longer ones by a sweep. The
 * capsule query reduces itself to a sphere once the first touching point of its axis is known. The
 * entry query works on one shared plane, picks a triangle from the touch point and then settles
 * the outline by edge. Results go into records of the caller, which may be partly written before a
 * miss is returned.
 */
#include "engine/collision/scroll/triangle_sweep.h"

#include <cmath>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/sweep/capsule_cast.h"
#include "engine/collision/sweep/capsule_sweep.h"
#include "engine/collision/sweep/plane_sweep.h"
#include "engine/collision/sweep/sphere_face_sweep.h"

namespace {

// Squared motions below this are static: the contact at the start decides.
constexpr float kTswStill = 0.001f;
// A plane touch beside a seam counts within this squared distance of it.
constexpr float kTswSeam = 0.001f;

// Opposite unit vectors sum to zero, so the squared length of the sum measures how far the contact
// normal is from the reversed face normal. Both inputs must be unit length.
bool tswReversed(const JxVector3& contactNormal, const JxVector3& normal) {
    const JxVector3 s = vecAdd(contactNormal, normal);
    return vecDot(s, s) < kJxEpsilon;
}

JxVector3 tswCentre(const JxSphere& s) {
    return JxVector3{s.x, s.y, s.z, 0.0f};
}

}  // namespace

bool sweepSphereTriangleFront(const JxSphere& sphere, const JxVector3& motion, const JxTriangle& triangle,
                              const JxVector3& normal, bool* edgeContact, JxContact& contact, bool edge01,
                              bool edge12, bool edge20) {
    const JxVector3 c = tswCentre(sphere);
    // Signed distance of the centre against -r: with r = 1 a centre 1.5 behind the plane is
    // refused, one 0.5 behind goes on.
    if (-sphere.r > vecDot(normal, c) - vecDot(normal, triangle.p0)) return false;
    if (vecDot(motion, motion) < kTswStill) {
        if (!contactTriangleSphere(triangle, sphere, nullptr, &contact)) return false;
    } else {
        // Strictly greater, so a motion parallel to the face passes and can still meet an edge
        // from the side.
        if (vecDot(motion, normal) > 0.0f) return false;
        if (!sweepSphereTriangleEdges(sphere, triangle, normal, motion, contact, edge01, edge12, edge20))
            return false;
    }
    if (edgeContact) *edgeContact = !tswReversed(contact.normal, normal);
    return true;
}

bool sweepCapsuleTriangle(const JxCapsule& capsule, const JxTriangle& triangle, const JxVector3& normal,
                          const JxVector3& motion, float largestTravel, float* travel, JxContact& contact,
                          bool* faceContact, bool edge01, bool edge12, bool edge20) {
    const float lengthSq = vecDot(motion, motion);
    const bool overlapping = isHitTriangleCapsule(triangle, capsule);
    if (overlapping) {
        // If the shapes overlap but no contact comes out, control falls through to the sweep,
        // without the front-face check of the other branch.
        if (contactTriangleCapsule(triangle, capsule, nullptr, &contact)) {
            if (travel) *travel = 0.0f;
            return true;
        }
    } else if (lengthSq >= kJxEpsilon) {
        const JxVector3 u = vecScale(motion, 1.0f / std::sqrt(lengthSq));
        if (vecDot(u, normal) > 0.0f) return false;
    }
    // Also stops the overlapping case that gave no contact, before a motion of nearly zero length
    // reaches the sweep.
    if (lengthSq < kJxEpsilon) return false;
    float t = 0.0f;
    float s = 0.0f;
    if (!advanceCapsuleTriangle(capsule, triangle, motion, &t, &s)) return false;
    if (t > largestTravel) return false;
    const JxVector3 axis = vecNormalize(vecSub(capsule.p1, capsule.p0));
    // s is a distance from p0 along the unit axis, so this is the centre of the sphere that
    // touches first.
    const JxVector3 centre = vecAdd(capsule.p0, vecScale(axis, s));
    const JxSphere sphere{centre.x, centre.y, centre.z, capsule.radius};
    // The sphere is swept again from its start over the whole motion, so contact.travel is a
    // length, while t served only the limit check. Clear edge flags can still turn the touch into
    // a miss here.
    if (!sweepSphereTriangleEdges(sphere, triangle, normal, motion, contact, edge01, edge12, edge20)) return false;
    if (faceContact) *faceContact = tswReversed(contact.normal, normal);
    return true;
}

bool sweepSphereSbcEntry(const rCollision& res, uint32_t part, uint32_t entry, const JxVector3& offset,
                         const JxVector3& motion, const JxSphere& sphere, JxContact& contact, ScrEntryHit& hit) {
    const rCollision::Part& p = res.getParts()[part];
    const ScrEntryFields e = scrReadEntry(res.getItemMap()[p.firstItem + entry]);
    const uint32_t firstIndex = scrTriangleIndex(res, part, e.first);
    const JxTriangle first = scrTriangleVertices(res, part, firstIndex);
    const JxVector3 n = scrTriangleNormal(res, firstIndex);
    const float d = -vecDot(n, first.p0);
    // The corner bytes reorder the first triangle so that c1-c2 is the edge shared with the
    // second. Bytes 1, 2, 0 make c1 its vertex 1 and c2 its vertex 2.
    const JxVector3& c1 = scrCorner(first, e.corner[0]);
    const JxVector3& c2 = scrCorner(first, e.corner[1]);
    const JxVector3& c3 = scrCorner(first, e.corner[2]);
    // A second triangle the resource does not hold makes the entry a single one.
    const bool pair = e.isPair() && scrTriangleIndex(res, part, e.second) < res.getTriangleCount();

    const JxVector3 c = vecAdd(tswCentre(sphere), offset);
    const float r = sphere.r;
    const float motionLength = vecLength(motion);
    // A near-zero motion is left unscaled to avoid dividing by zero; u is read only when moving.
    const JxVector3 u = motionLength < kJxEpsilon ? motion : vecScale(motion, 1.0f / motionLength);
    const bool moving = vecDot(motion, motion) >= kTswStill;
    if (moving && vecDot(u, n) > 0.0f) return false;
    const float dist = vecDot(n, c) + d;
    if (-r > dist) return false;
    hit.planeDistance = dist;

    // The entry's triangle that holds a point of its plane: the second one beyond the first
    // triangle's edge c1-c2 (region 1), when the entry has one.
    const auto choose = [&](const JxVector3& q) {
        const int code = triangleOutcode(c1, c2, c3, q);
        hit.second = code == 1 && pair;
        hit.triangle = hit.second ? scrTriangleIndex(res, part, e.second) : firstIndex;
        hit.vertices = hit.second ? scrTriangleVertices(res, part, hit.triangle) : first;
        return code;
    };
    const JxSphere placed{c.x, c.y, c.z, r};
    if (!moving) {
        const JxVector3 q = vecSub(c, vecScale(n, dist));
        choose(q);
        contactTriangleSphere(hit.vertices, placed, nullptr, &contact);
        // A gap of up to r still counts as resting: radius 1 with the centre 1.5 from the triangle
        // has separation 0.5 and is accepted.
        if (contact.separation > r) return false;
        // Beside the outline of the triangle met (not of the entry's first one: a sphere over
        // the middle of the second triangle rests on its face).
        const JxTriangle& t = hit.vertices;
        hit.edge = triangleOutcode(t.p0, t.p1, t.p2, q) != 0;
        return true;
    }
    const JxPlane plane{n.x, n.y, n.z, d};
    if (!sweepSpherePlane(placed, plane, motion, nullptr, &contact, nullptr)) return false;
    choose(contact.point);
    const JxTriangle& t = hit.vertices;
    // Taken again on the chosen triangle's own vertex order, because the edge bytes are indexed by
    // that order and not by the corner bytes.
    const int k = triangleOutcode(t.p0, t.p1, t.p2, contact.point);
    if (k == 0) {
        hit.edge = false;
        return true;
    }
    int edge = 2;
    if (k == 1 || k == 3) edge = 0;
    else if (k == 4 || k == 5) edge = 1;
    const JxVector3& a = scrCorner(t, edge);
    const JxVector3& b = scrCorner(t, (edge + 1) % 3);
    // Sweeping the sphere against an edge equals casting its centre against a capsule of radius r
    // around that edge. A centre at height 3 and 0.6 beside the edge, with r = 1, falls to height
    // 0.8, a travel of 2.2. This replaces the contact of the plane sweep.
    if (scrEdgeCollidable(res.getTriangles()[hit.triangle], edge)) {
        const JxLineSegment path{c, vecAdd(c, motion)};
        JxCapsule rim{};
        rim.p0 = a;
        rim.p1 = b;
        rim.radius = r;
        if (!castSegmentCapsule(path, rim, nullptr, &contact, nullptr)) return false;
        // An edge contact unless the edge's capsule was met square on, along the face normal.
        hit.edge = !tswReversed(contact.normal, n);
        // The cast reports the centre's position at the touch; r along the normal, which points
        // towards the edge, brings it onto the edge.
        contact.point = vecAdd(contact.point, vecScale(contact.normal, r));
        contact.point.w = 0.0f;
        return true;
    }
    // The plane contact is kept at a seam: 0.02 outside gives 0.0004 and passes, 0.6 gives 0.36
    // and misses.
    if (distSqSegmentPoint(JxLineSegment{a, b}, contact.point) >= kTswSeam) return false;
    hit.edge = false;
    return true;
}
