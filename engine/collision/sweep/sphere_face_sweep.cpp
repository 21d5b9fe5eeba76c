#include "engine/collision/sweep/sphere_face_sweep.h"

#include <cmath>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/sweep/capsule_cast.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/plane_sweep.h"
#include "engine/collision/sweep/sphere_cast.h"
#include "engine/core/jx_math.h"

namespace {

// A plane touch within this (squared) of a seam still counts.
constexpr float kSfsSeam = 0.001f;

JxCapsule sfsCapsule(const JxVector3& a, const JxVector3& b, float r) {
    JxCapsule c{};
    c.p0 = {a.x, a.y, a.z, 0.0f};
    c.p1 = {b.x, b.y, b.z, 0.0f};
    c.radius = r;
    return c;
}

// A four-cornered outline (quad or rectangle) by its corners in the quad's order: p0, p1, p2,
// p3 with edges p0-p1 (code 1), p2-p3 (2), p0-p2 (4), p1-p3 (8).
struct SfsOutline {
    JxVector3 p[4];
    JxPlane plane;
};

bool sfsSweep(const JxSphere& sphere, const SfsOutline& face, int code, const JxVector3& motion, JxContact& record,
              int& region) {
    region = code;
    if (code == 0) return true;
    const JxVector3 c{sphere.x, sphere.y, sphere.z, 0.0f};
    const JxLineSegment path{c, vecAdd(c, motion)};
    const float r = sphere.r;
    // Edges by code, and corners by code.
    int ea = -1, eb = -1, corner = -1;
    switch (code) {
        case 1: ea = 0, eb = 1; break;
        case 2: ea = 2, eb = 3; break;
        case 4: ea = 0, eb = 2; break;
        case 8: ea = 1, eb = 3; break;
        case 5: corner = 0; break;
        case 6: corner = 2; break;
        case 9: corner = 1; break;
        case 10: corner = 3; break;
        default: return false;
    }
    JxContact w = record;
    bool atRest = false;
    bool hit = false;
    if (corner < 0) {
        const JxCapsule edge = sfsCapsule(face.p[ea], face.p[eb], r);
        atRest = contactCapsulePoint(edge, c, &w);
        if (!atRest) hit = castSegmentCapsule(path, edge, nullptr, &w, nullptr);
    } else {
        const JxVector3& q = face.p[corner];
        const JxSphere tip{q.x, q.y, q.z, r};
        atRest = contactSpherePoint(tip, c, &w);
        if (!atRest) hit = castSegmentSphere(path, tip, nullptr, &w, nullptr);
    }
    if (atRest) {
        // The record's point back at the centre, the normal toward the feature.
        w.point = vecAdd(w.point, vecScale(w.normal, w.separation));
        w.normal = castNeg(w.normal);
        record = w;
        return true;
    }
    {
        // The region names the feature nearest the plane touch, yet a path at a slant to the
        // plane can reach a neighbouring edge first (its reach across the plane grows as the
        // centre nears the plane), so every edge is tried and the earliest touch kept.
        static constexpr int kSfsEdges[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
        for (const auto& e : kSfsEdges) {
            JxContact we = record;
            float d = 0.0f;
            if (castSegmentCapsule(path, sfsCapsule(face.p[e[0]], face.p[e[1]], r), &d, &we, nullptr) &&
                (!hit || d < w.travel)) {
                hit = true;
                w = we;
                w.travel = d;
            }
        }
    }
    if (!hit) return false;
    w.point = vecAdd(w.point, vecScale(w.normal, r));
    record = w;
    return true;
}

}  // namespace

bool sweepSphereTriangleEdges(const JxSphere& sphere, const JxTriangle& triangle, const JxVector3& normal,
                              const JxVector3& motion, JxContact& record, bool edge01, bool edge12, bool edge20) {
    const JxPlane plane{normal.x, normal.y, normal.z, -vecDot(normal, triangle.p0)};
    if (!sweepSpherePlane(sphere, plane, motion, nullptr, &record, nullptr)) return false;
    const int code = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, record.point);
    if (code == 0) return true;
    if (isHitTriangleSphere(triangle, sphere)) {
        if (record.travel == 0.0f) contactTriangleSphere(triangle, sphere, nullptr, &record);
        return true;
    }
    if (vecDot(motion, motion) < kJxEpsilon) return contactTriangleSphere(triangle, sphere, nullptr, &record);
    const JxVector3* ends[3][2] = {{&triangle.p0, &triangle.p1}, {&triangle.p1, &triangle.p2},
                                   {&triangle.p2, &triangle.p0}};
    const bool flags[3] = {edge01, edge12, edge20};
    int edge = 0;
    switch (code) {
        case 1: edge = 0; break;
        case 4: edge = 1; break;
        case 2: edge = 2; break;
        default: {
            // Beyond a corner: of the two edges meeting there, the one nearer the plane touch
            // holds the triangle's point nearest it, where the sphere first touches.
            const int a = code == 3 ? 0 : (code == 5 ? 0 : 1);
            const int b = code == 3 ? 2 : (code == 5 ? 1 : 2);
            if (code != 3 && code != 5 && code != 6) return false;
            const float da = distSqSegmentPoint(JxLineSegment{*ends[a][0], *ends[a][1]}, record.point);
            const float db = distSqSegmentPoint(JxLineSegment{*ends[b][0], *ends[b][1]}, record.point);
            edge = db < da ? b : a;
        }
    }
    const JxLineSegment seam{*ends[edge][0], *ends[edge][1]};
    if (!flags[edge]) return distSqSegmentPoint(seam, record.point) < kSfsSeam;
    const JxVector3 c{sphere.x, sphere.y, sphere.z, 0.0f};
    const JxLineSegment path{c, vecAdd(c, motion)};
    const JxContact atPlane = record;
    bool result = castSegmentCapsule(path, sfsCapsule(seam.p0, seam.p1, sphere.r), nullptr, &record, nullptr);
    {
        // A path at a slant to the plane can meet another colliding edge first: those are
        // tried too and the earliest touch kept.
        for (int k = 0; k < 3; ++k) {
            if (k == edge || !flags[k]) continue;
            JxContact we = atPlane;
            float d = 0.0f;
            if (castSegmentCapsule(path, sfsCapsule(*ends[k][0], *ends[k][1], sphere.r), &d, &we, nullptr) &&
                (!result || d < record.travel)) {
                result = true;
                record = we;
                record.travel = d;
            }
        }
    }
    record.point = vecAdd(record.point, vecScale(record.normal, sphere.r));
    record.point.w = 0.0f;
    return result;
}

bool sweepSphereQuad(const JxSphere& sphere, const ScrQuad& quad, const JxVector3& motion, JxContact& record,
                     int& region, bool oneSided) {
    const JxVector3 n = castPlaneNormal(quad.plane);
    if (oneSided && vecDot(n, vecNormalize(motion)) > 0.0f) return false;
    if (!sweepSpherePlane(sphere, quad.plane, motion, nullptr, &record, nullptr)) return false;
    const JxVector3 rel = vecSub(record.point, quad.p0);
    const float a = vecDot(quad.u1, rel), b = vecDot(quad.u2, rel);
    int code = 0;
    if (a < 0.0f) code |= 1;
    else if (a > quad.L1) code |= 2;
    if (b < 0.0f) code |= 4;
    else if (b > quad.L2) code |= 8;
    const SfsOutline face{{quad.p0, quad.p1, quad.p2, quad.p3}, quad.plane};
    return sfsSweep(sphere, face, code, motion, record, region);
}

bool sweepSphereRectXZ(const JxSphere& sphere, const ScrRectXZ& rect, const JxVector3& motion, JxContact& record,
                       int& region, bool oneSided) {
    if (oneSided && vecNormalize(motion).y > 0.0f) return false;
    const JxPlane plane{0.0f, 1.0f, 0.0f, -rect.y};
    if (!sweepSpherePlane(sphere, plane, motion, nullptr, &record, nullptr)) return false;
    const float xmin = rect.c0.x, xmax = rect.c2.x, zmin = rect.c0.y, zmax = rect.c1.y;
    int code = 0;
    if (record.point.x < xmin) code |= 1;
    else if (record.point.x > xmax) code |= 2;
    if (record.point.z < zmin) code |= 4;
    else if (record.point.z > zmax) code |= 8;
    const SfsOutline face{{vec3(xmin, rect.y, zmin), vec3(xmin, rect.y, zmax), vec3(xmax, rect.y, zmin),
                           vec3(xmax, rect.y, zmax)},
                          plane};
    return sfsSweep(sphere, face, code, motion, record, region);
}
