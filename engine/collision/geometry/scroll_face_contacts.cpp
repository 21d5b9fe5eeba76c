#include "engine/collision/geometry/scroll_face_contacts.h"

#include <cmath>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/plane_contacts.h"
#include "engine/collision/geometry/sphere_contacts.h"

namespace {

inline bool sfFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool sfFinite(const JxLineSegment& s) {
    return sfFinite(s.p0) && sfFinite(s.p1);
}

// Every word the quad contacts read; a zero-length edge leaves its unit direction non-finite.
bool sfUsable(const ScrQuad& q) {
    return sfFinite(q.p0) && sfFinite(q.p1) && sfFinite(q.p2) && sfFinite(q.p3) && std::isfinite(q.plane.x) &&
           std::isfinite(q.plane.y) && std::isfinite(q.plane.z) && std::isfinite(q.plane.d) &&
           std::isfinite(q.L1) && std::isfinite(q.L2) && sfFinite(q.u1) && sfFinite(q.u2);
}

bool sfUsable(const ScrRectXZ& r) {
    return std::isfinite(r.c0.x) && std::isfinite(r.c0.y) && std::isfinite(r.c1.x) && std::isfinite(r.c1.y) &&
           std::isfinite(r.c2.x) && std::isfinite(r.c2.y) && std::isfinite(r.c3.x) && std::isfinite(r.c3.y) &&
           std::isfinite(r.y);
}

int sfRegion(const ScrQuad& q, const JxVector3& p) {
    const JxVector3 d = vecSub(p, q.p0);
    const float alpha = vecDot(q.u1, d);
    const float beta = vecDot(q.u2, d);
    int code = alpha < 0.0f ? 1 : (alpha > q.L1 ? 2 : 0);
    code |= beta < 0.0f ? 4 : (beta > q.L2 ? 8 : 0);
    return code;
}

int sfRegion(const ScrRectXZ& r, const JxVector3& p) {
    int code = p.x < r.c0.x ? 1 : (p.x > r.c2.x ? 2 : 0);
    code |= p.z < r.c0.y ? 4 : (p.z > r.c3.y ? 8 : 0);
    return code;
}

// The corners of a face as points, in the order c0 (p0), c1 (p1), c2 (p2), c3 (p3).
struct SfCorners {
    JxVector3 c[4];
};

SfCorners sfCorners(const ScrQuad& q) {
    return {{q.p0, q.p1, q.p2, q.p3}};
}

SfCorners sfCorners(const ScrRectXZ& r) {
    return {{vec3(r.c0.x, r.y, r.c0.y), vec3(r.c1.x, r.y, r.c1.y), vec3(r.c2.x, r.y, r.c2.y),
             vec3(r.c3.x, r.y, r.c3.y)}};
}

// The edges a region code names, as corner index pairs (first, second); 0 entries for the
// inside code and the two codes that cannot arise.
struct SfEdges {
    int count;
    int from[2];
    int to[2];
};

constexpr SfEdges kSfEdges[11] = {
    {0, {0, 0}, {0, 0}},  // 0: inside
    {1, {0, 0}, {1, 0}},  // 1: edge c0-c1
    {1, {2, 0}, {3, 0}},  // 2: edge c2-c3
    {0, {0, 0}, {0, 0}},  // 3: cannot arise
    {1, {0, 0}, {2, 0}},  // 4: edge c0-c2
    {2, {0, 0}, {1, 2}},  // 5: corner c0
    {2, {2, 0}, {3, 2}},  // 6: corner c2
    {0, {0, 0}, {0, 0}},  // 7: cannot arise
    {1, {1, 0}, {3, 0}},  // 8: edge c1-c3
    {2, {0, 1}, {1, 3}},  // 9: corner c1
    {2, {2, 1}, {3, 3}},  // 10: corner c3
};

// Steps shared by the two segment contacts once the plane contact R, its result h and the
// test point P are known.
bool sfSegmentFace(const JxLineSegment& segment, const SfCorners& corners, int code, const JxContact& r, bool h,
                   float& distance, JxContact& record) {
    const SfEdges& edges = kSfEdges[code];
    if (edges.count == 0) {
        record = r;
        return h;
    }
    float best = kJxNoCrossing, along = 0.0f, w = 0.0f;
    int kept = 0;
    for (int i = 0; i < edges.count; ++i) {
        const JxLineSegment edge{corners.c[edges.from[i]], corners.c[edges.to[i]]};
        float s = 0.0f, e = 0.0f;
        const float q = distSqSegmentSegment(segment, edge, &s, &e, kJxParallelTolerance);
        // The second edge wins unless it lies strictly farther.
        if (i == 0 || !(q > best)) {
            best = q;
            along = s;
            w = e;
            kept = i;
        }
    }
    distance = along;
    const JxVector3 start = corners.c[edges.from[kept]];
    const JxVector3 E = vecAdd(start, vecScale(vecNormalize(vecSub(corners.c[edges.to[kept]], start)), w));
    const JxVector3 S = vecAdd(segment.p0, vecScale(vecNormalize(vecSub(segment.p1, segment.p0)), along));
    const JxVector3 D = vecSub(S, E);
    const float delta = vecLength(D);
    // Where they meet D is (nearly) zero and stays unnormalised.
    const JxVector3 n = delta >= kJxEpsilon ? vecScale(D, 1.0f / delta) : D;
    const bool hit = delta < kJxEpsilon;
    record.set(E, n, delta, 0.0f, hit ? 1 : 0);
    return hit;
}

JxContact sfStartRecord() {
    JxContact r;
    r.set(vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f), kJxNoCrossing, 0.0f, 0);
    return r;
}

// The plane step of both segment contacts: R, h, the distance and the test point.
bool sfPlaneStep(const JxLineSegment& segment, const JxPlane& plane, bool crossing, JxContact& r, float& distance,
                 JxVector3& test) {
    float s0 = 0.0f, s1 = 0.0f;
    const bool h = contactPlaneSegment(plane, segment, &s0, &s1, &r, &distance, crossing);
    if (h) {
        // The crossing's distance from a (the largest float for a segment parallel to the
        // plane, which sends the test point far out along the segment's direction).
        castSegmentPlane(segment, plane, &distance, nullptr, nullptr);
        test = vecAdd(segment.p0, vecScale(vecNormalize(vecSub(segment.p1, segment.p0)), distance));
    } else {
        test = r.point;
    }
    return h;
}

}  // namespace

void ScrQuad::set(const JxVector3& c0, const JxVector3& c1, const JxVector3& c2, const JxVector3& c3,
                  const JxVector3& n) {
    p0 = vec3(c0.x, c0.y, c0.z);
    p1 = vec3(c1.x, c1.y, c1.z);
    p2 = vec3(c2.x, c2.y, c2.z);
    p3 = vec3(c3.x, c3.y, c3.z);
    plane = {n.x, n.y, n.z, -vecDot(n, p0)};
    e1 = vecSub(p2, p0);
    e2 = vecSub(p1, p0);
    L1 = vecLength(e1);
    L2 = vecLength(e2);
    // Unguarded: a zero-length edge leaves 0/0 here, and the contacts refuse such a quad.
    u1 = vec3(e1.x / L1, e1.y / L1, e1.z / L1);
    u2 = vec3(e2.x / L2, e2.y / L2, e2.z / L2);
}

bool contactSegmentQuad(const JxLineSegment& segment, const ScrQuad& quad, float& distance, JxContact& record) {
    if (!sfUsable(quad) || !sfFinite(segment)) return false;
    JxContact r = sfStartRecord();
    JxVector3 test;
    const bool h = sfPlaneStep(segment, quad.plane, true, r, distance, test);
    return sfSegmentFace(segment, sfCorners(quad), sfRegion(quad, test), r, h, distance, record);
}

bool contactSegmentRectXZ(const JxLineSegment& segment, const ScrRectXZ& rect, float& distance, JxContact& record) {
    if (!sfUsable(rect) || !sfFinite(segment)) return false;
    JxContact r = sfStartRecord();
    JxVector3 test;
    const bool h = sfPlaneStep(segment, JxPlane{0.0f, 1.0f, 0.0f, -rect.y}, false, r, distance, test);
    return sfSegmentFace(segment, sfCorners(rect), sfRegion(rect, test), r, h, distance, record);
}

bool contactSphereQuad(const JxSphere& sphere, const ScrQuad& quad, JxContact& record, int& region) {
    const JxVector3 c = {sphere.x, sphere.y, sphere.z, 0.0f};
    if (!sfUsable(quad) || !sfFinite(c) || !std::isfinite(sphere.r)) return false;
    const JxVector3 n = {quad.plane.x, quad.plane.y, quad.plane.z, 0.0f};
    const float h = vecDot(n, c) - vecDot(n, quad.p0);
    const bool touching = sphere.r > std::fabs(h);
    if (h > 0.0f) {
        record.set(vecSub(c, vecScale(n, sphere.r)), vecScale(n, -1.0f), h - sphere.r, 0.0f, touching ? 1 : 0);
    } else {
        record.set(vecAdd(c, vecScale(n, sphere.r)), n, -sphere.r - h, 0.0f, touching ? 1 : 0);
    }
    if (!touching) return false;
    const int code = sfRegion(quad, record.point);
    region = code;
    const SfEdges& edges = kSfEdges[code];
    const SfCorners corners = sfCorners(quad);
    if (edges.count == 0) return true;
    if (edges.count == 1) {
        const JxCapsule edge{corners.c[edges.from[0]], corners.c[edges.to[0]], sphere.r, {}};
        return contactCapsulePoint(edge, c, &record);
    }
    // The corner both edges of the row share.
    const int shared = edges.from[0] == edges.from[1] || edges.from[0] == edges.to[1] ? edges.from[0] : edges.to[0];
    const JxVector3& k = corners.c[shared];
    return contactSpherePoint(JxSphere{k.x, k.y, k.z, sphere.r}, c, &record);
}
