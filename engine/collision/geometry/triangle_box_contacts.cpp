#include "engine/collision/geometry/triangle_box_contacts.h"

#include <cfloat>
#include <cmath>

#include "engine/collision/geometry/plane_contacts.h"
#include "engine/core/matrix44.h"

namespace {

inline bool tbFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool tbFinite(const JxTriangle& t) {
    return tbFinite(t.p0) && tbFinite(t.p1) && tbFinite(t.p2);
}

JxPlane tbPlane(const JxTriangle& t) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0)));
    return {n.x, n.y, n.z, -vecDot(n, t.p0)};
}

// The plane of a triangle whose corners are collinear (its normal kept below kJxEpsilon).
inline bool tbFlat(const JxPlane& p) {
    return p.x * p.x + p.y * p.y + p.z * p.z < kJxEpsilon * kJxEpsilon;
}

inline JxVector3 tbAlong(const JxVector3& from, const JxVector3& to, float t) {
    return vecAdd(from, vecScale(vecNormalize(vecSub(to, from)), t));
}


// The nearest of the three edges' contacts with the box: the triangle's record (point on the
// edge, normal toward the box) and the box's.
void tbNearestEdge(const JxTriangle& triangle, const JxAABB& box, JxContact* tri, JxContact* onBox) {
    const JxVector3* c[3] = {&triangle.p0, &triangle.p1, &triangle.p2};
    *tri = boxContactWorkingRecord();
    *onBox = boxContactWorkingRecord();
    for (int k = 0; k < 3; ++k) {
        const JxVector3& a = *c[k];
        const JxVector3& b = *c[(k + 1) % 3];
        JxContact w = boxContactWorkingRecord();
        float t = 0.0f;
        contactAABBSegment(box, {a, b}, &w, &t);
        if (w.separation < tri->separation) {
            tri->set(tbAlong(a, b, t), vecScale(w.normal, -1.0f), w.separation, 0.0f, 0);
            *onBox = w;
        }
    }
}

// The box corners whose feet on the plane lie in the triangle: the nearest, when nearer than
// the answer in `tri`, replaces it (the foot on the triangle, the corner on the box). For a box
// wholly on one side of the plane.
void tbNearestCornerOver(const JxTriangle& triangle, const JxAABB& box, const JxPlane& plane, JxContact* tri,
                         JxContact* onBox) {
    const JxVector3 n = vec3(plane.x, plane.y, plane.z);
    for (int c = 0; c < 8; ++c) {
        const JxVector3 corner = vec3((c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                                      (c & 4) ? box.max.z : box.min.z);
        const float h = vecDot(n, corner) + plane.d;
        const float dist = std::fabs(h);
        if (!(dist < tri->separation)) continue;
        const JxVector3 foot = vecSub(corner, vecScale(n, h));
        if (triangleOutcode(triangle.p0, triangle.p1, triangle.p2, foot) != 0) continue;
        const JxVector3 up = h >= 0.0f ? n : vecScale(n, -1.0f);
        tri->set(foot, up, dist, 0.0f, 0);
        onBox->set(corner, vecScale(up, -1.0f), dist, 0.0f, 0);
    }
}

// For a box straddling the triangle's plane: the point where the box's diagonal between its
// extreme corners crosses the plane (a point of the box's section by the plane) lies in the
// triangle. When it does not and no edge reaches the box, the section and the triangle are
// apart.
bool tbSectionMeets(const JxTriangle& triangle, const JxAABB& box, const JxPlane& plane) {
    const JxVector3 n = vec3(plane.x, plane.y, plane.z);
    const JxVector3 top = vec3(n.x > 0 ? box.max.x : box.min.x, n.y > 0 ? box.max.y : box.min.y,
                               n.z > 0 ? box.max.z : box.min.z);
    const JxVector3 bottom = vec3(n.x < 0 ? box.max.x : box.min.x, n.y < 0 ? box.max.y : box.min.y,
                                  n.z < 0 ? box.max.z : box.min.z);
    const float sTop = vecDot(n, top) + plane.d, sBottom = vecDot(n, bottom) + plane.d;
    const JxVector3 x = vecAdd(bottom, vecScale(vecSub(top, bottom), sBottom / (sBottom - sTop)));
    return triangleOutcode(triangle.p0, triangle.p1, triangle.p2, x) == 0;
}

}  // namespace

bool closestTriangleAABB(const JxTriangle& triangle, const JxAABB& box, JxContact* triangleRecord,
                         JxContact* boxRecord) {
    if (!tbFinite(triangle) || !tbFinite(box.min) || !tbFinite(box.max)) return false;
    const JxPlane plane = tbPlane(triangle);
    JxContact wBox = boxContactWorkingRecord(), wPlane = boxContactWorkingRecord();
    if (tbFlat(plane)) {
        // Collinear corners have no plane, whose zero normal would read every box as touching:
        // the triangle is its edges, the nearest edge contact answers, and an edge crossing the
        // box counts as the hit it is.
        JxContact tri;
        tbNearestEdge(triangle, box, &tri, &wBox);
        const bool hit = tri.separation <= 0.0f;
        if (triangleRecord) triangleRecord->set(tri.point, tri.normal, tri.separation, 0.0f, hit);
        if (boxRecord) boxRecord->set(wBox.point, wBox.normal, wBox.separation, 0.0f, hit);
        return hit;
    }
    const bool straddles = contactAABBPlane(box, plane, &wBox, &wPlane, false);
    const int code = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, wPlane.point);
    JxContact tri = wPlane;
    if (straddles && code == 0 && !tbSectionMeets(triangle, box, plane)) {
        // The box crosses the plane beside the triangle: the corner's foot is no point of the
        // box, and the nearest features are an edge of the triangle and the box. Unless an edge
        // reaches the box the pair is apart (a negative plane separation would be wrong).
        JxContact edgeTri, edgeBox;
        tbNearestEdge(triangle, box, &edgeTri, &edgeBox);
        if (edgeTri.separation > 0.0f) {
            if (triangleRecord) triangleRecord->set(edgeTri.point, edgeTri.normal, edgeTri.separation, 0.0f, 0);
            if (boxRecord) boxRecord->set(edgeBox.point, edgeBox.normal, edgeBox.separation, 0.0f, 0);
            return false;
        }
    }
    auto fromEdge = [&](const JxVector3& a, const JxVector3& b) {
        float t = 0.0f;
        contactAABBSegment(box, {a, b}, &wBox, &t);
        tri.set(tbAlong(a, b, t), vecScale(wBox.normal, -1.0f), wBox.separation, wBox.travel, 0);
    };
    auto fromCorner = [&](const JxVector3& p) {
        contactAABBPoint(box, p, &wBox);
        tri.set(p, vecScale(wBox.normal, -1.0f), wBox.separation, wBox.travel, 0);
    };
    switch (code) {
    case 1: fromEdge(triangle.p0, triangle.p1); break;
    case 2: fromEdge(triangle.p2, triangle.p0); break;
    case 4: fromEdge(triangle.p1, triangle.p2); break;
    case 3: fromCorner(triangle.p0); break;
    case 5: fromCorner(triangle.p1); break;
    case 6: fromCorner(triangle.p2); break;
    default: break;  // 0: the plane point lies in the triangle
    }
    if (code != 0 && tri.separation > 0.0f) {
        // The region of the nearest corner's foot names a feature, not always the nearest
        // one: the other edges, and the box corners standing over the triangle, are compared
        // too, and a nearer pair of points replaces the answer.
        JxContact edgeTri, edgeBox;
        tbNearestEdge(triangle, box, &edgeTri, &edgeBox);
        if (edgeTri.separation < tri.separation) {
            tri = edgeTri;
            wBox = edgeBox;
        }
        if (!straddles) tbNearestCornerOver(triangle, box, plane, &tri, &wBox);
    }
    const bool hit = tri.separation == 0.0f;
    if (triangleRecord) triangleRecord->set(tri.point, tri.normal, tri.separation, tri.travel, hit);
    if (boxRecord) boxRecord->set(wBox.point, wBox.normal, wBox.separation, wBox.travel, hit);
    return hit;
}

bool contactTriangleAABB(const JxTriangle& triangle, const JxAABB& box, JxContact* triangleRecord,
                         JxContact* boxRecord) {
    if (!tbFinite(triangle) || !tbFinite(box.min) || !tbFinite(box.max)) return false;
    const JxVector3 h = vecScale(vecSub(box.max, box.min), 0.5f);
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    const JxPlane plane = tbPlane(triangle);
    const JxVector3 nt = vec3(plane.x, plane.y, plane.z);
    const JxVector3 edge[3] = {vecSub(triangle.p1, triangle.p0), vecSub(triangle.p2, triangle.p1),
                               vecSub(triangle.p0, triangle.p2)};
    const JxVector3 q[3] = {vecSub(triangle.p0, c), vecSub(triangle.p1, c), vecSub(triangle.p2, c)};
    // The corners each edge's axis is measured at: the edge's own start and the opposite corner.
    static constexpr int kAt[3][2] = {{0, 2}, {0, 1}, {1, 2}};
    float best = -FLT_MAX;
    JxVector3 N = vec3(0, 0, 0);
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < 3; ++k) {
            const JxVector3& E = edge[k];
            JxVector3 a = axis == 0 ? vec3(0, -E.z, E.y) : (axis == 1 ? vec3(E.z, 0, -E.x) : vec3(-E.y, E.x, 0));
            a = vecNormalize(a);
            if (vecDot(a, a) < kJxEpsilon) continue;
            if (vecDot(nt, a) > 0.0f) a = vecScale(a, -1.0f);
            const float s0 = vecDot(q[kAt[k][0]], a), s1 = vecDot(q[kAt[k][1]], a);
            const float lo = std::min(s0, s1), hi = std::max(s0, s1);
            float r = 0.0f;
            for (int j = 0; j < 3; ++j) {
                if (j != axis) r += std::fabs((&a.x)[j]) * (&h.x)[j];
            }
            float gap = 0.0f;
            uint8_t side = 0;
            const int result = classifyIntervals(lo, hi, -r, r, &gap, &side);
            if (result == 0) return closestTriangleAABB(triangle, box, triangleRecord, boxRecord);
            if (result != 2 && gap >= best) {
                best = gap;
                N = side == 0 ? vecScale(a, -1.0f) : a;
            }
        }
    }
    const JxAABB bounds{vec3(std::min(std::min(triangle.p0.x, triangle.p1.x), triangle.p2.x),
                             std::min(std::min(triangle.p0.y, triangle.p1.y), triangle.p2.y),
                             std::min(std::min(triangle.p0.z, triangle.p1.z), triangle.p2.z)),
                        vec3(std::max(std::max(triangle.p0.x, triangle.p1.x), triangle.p2.x),
                             std::max(std::max(triangle.p0.y, triangle.p1.y), triangle.p2.y),
                             std::max(std::max(triangle.p0.z, triangle.p1.z), triangle.p2.z))};
    JxContact wBounds = boxContactWorkingRecord();
    if (!contactAABBAABB(bounds, box, &wBounds, nullptr, true, true)) {
        return closestTriangleAABB(triangle, box, triangleRecord, boxRecord);
    }
    JxContact wPlane = boxContactWorkingRecord();
    if (!contactAABBPlane(box, plane, nullptr, &wPlane, false)) {
        return closestTriangleAABB(triangle, box, triangleRecord, boxRecord);
    }
    // The least penetration (the largest of the three values; ties keep the earlier).
    float S = best;
    if (S < wBounds.separation) {
        S = wBounds.separation;
        N = wBounds.normal;
    }
    if (S < wPlane.separation) {
        S = wPlane.separation;
        N = wPlane.normal;
    }
    const JxVector3 push = vecScale(N, S * 1.1f);
    const JxTriangle moved{vecAdd(triangle.p0, push), vecAdd(triangle.p1, push), vecAdd(triangle.p2, push)};
    JxContact wt = boxContactWorkingRecord(), wb = boxContactWorkingRecord();
    closestTriangleAABB(moved, box, &wt, &wb);
    const JxVector3 pT = vecSub(wt.point, push), pB = wb.point;
    const JxVector3 v = vecSub(pB, pT);
    const float L = vecLength(v);
    const JxVector3 u = L >= kJxEpsilon ? vecScale(v, 1.0f / L) : v;
    if (triangleRecord) triangleRecord->set(pT, vecScale(u, -1.0f), -L, 0.0f, 1);
    if (boxRecord) boxRecord->set(pB, u, -L, 0.0f, 1);
    return true;
}

bool contactTriangleOBB(const JxTriangle& triangle, const JxOBB& box, JxContact* triangleRecord,
                        JxContact* boxRecord) {
    if (!tbFinite(triangle) || !obbFrameFinite(box)) return false;
    const JxObbSpace space(box);
    const JxTriangle local{space.toBox(triangle.p0), space.toBox(triangle.p1), space.toBox(triangle.p2)};
    const bool hit = contactTriangleAABB(local, space.box, triangleRecord, boxRecord);
    for (JxContact* r : {triangleRecord, boxRecord}) {
        if (!r) continue;
        r->point = transformPoint(space.frame, r->point);
        r->normal = obbRotate(space.frame, r->normal);
    }
    return hit;
}
