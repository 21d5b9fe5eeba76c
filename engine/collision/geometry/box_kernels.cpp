#include "engine/collision/geometry/box_kernels.h"

#include <cmath>

#include "engine/core/matrix44.h"

namespace {

inline bool bkFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool bkFiniteBox(const JxAABB& b) {
    return bkFinite(b.min) && bkFinite(b.max);
}

inline bool bkFiniteFrame(const JxOBB& b) {
    for (const auto& row : b.frame.m) {
        for (float v : row) {
            if (!std::isfinite(v)) return false;
        }
    }
    return bkFinite(b.extent);
}

inline JxVector3 bkRow(const JxMatrix44& m, int i) {
    return vec3(m.m[i][0], m.m[i][1], m.m[i][2]);
}

inline JxAABB bkLocalBox(const JxOBB& b) {
    return {vec3(-b.extent.x, -b.extent.y, -b.extent.z), vec3(b.extent.x, b.extent.y, b.extent.z)};
}

}  // namespace

bool intersectAABBSegment(const JxAABB& box, const JxLineSegment& segment, float* distance) {
    const JxVector3& p0 = segment.p0;
    if (!bkFiniteBox(box) || !bkFinite(p0) || !bkFinite(segment.p1)) {
        if (distance) *distance = 0.0f;
        return false;
    }
    const JxVector3 d = vecSub(segment.p1, p0);
    const float len2 = vecDot(d, d);
    if (len2 < kJxEpsilon) {
        if (distance) *distance = 0.0f;
        return box.min.x <= p0.x && p0.x <= box.max.x && box.min.y <= p0.y && p0.y <= box.max.y &&
               box.min.z <= p0.z && p0.z <= box.max.z;
    }
    const float len = std::sqrt(len2);
    const JxVector3 u = vecScale(d, 1.0f / len);
    float entry = -kJxNoCrossing, exit = kJxNoCrossing;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    const float* o = &p0.x;
    const float* dir = &u.x;
    for (int i : {0, 2, 1}) {
        if (std::fabs(dir[i]) < 0.001f) {
            if (!(lo[i] <= o[i] && o[i] <= hi[i])) return false;
            continue;
        }
        float t1 = (lo[i] - o[i]) / dir[i];
        float t2 = (hi[i] - o[i]) / dir[i];
        if ((t1 < 0.0f && t2 < 0.0f) || (t1 > len && t2 > len)) return false;
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > entry) entry = t1;
        if (t2 < exit) exit = t2;
        if (entry > exit) return false;
    }
    if (distance) *distance = entry;
    return true;
}

JxMatrix44 obbInverseFrame(const JxOBB& box) {
    return inverse(box.frame);
}

bool isHitOBBSegment(const JxOBB& box, const JxLineSegment& segment) {
    if (!bkFiniteFrame(box)) return false;
    const JxMatrix44 inv = obbInverseFrame(box);
    const JxLineSegment local{transformPoint(inv, segment.p0), transformPoint(inv, segment.p1)};
    float distance;
    return intersectAABBSegment(bkLocalBox(box), local, &distance);
}

bool isHitOBBPoint(const JxOBB& box, const JxVector3& point) {
    if (!bkFiniteFrame(box) || !bkFinite(point)) return false;
    const JxVector3 p = transformPoint(obbInverseFrame(box), point);
    const JxVector3& e = box.extent;
    return -e.x <= p.x && p.x <= e.x && -e.y <= p.y && p.y <= e.y && -e.z <= p.z && p.z <= e.z;
}

bool contactOBBOBB(const JxOBB& a, const JxOBB& b, JxContact* contactA, JxContact* contactB,
                   bool stopAtFirstAxis, bool buildContact) {
    (void)contactA;
    (void)contactB;
    (void)buildContact;
    if (!bkFiniteFrame(a) || !bkFiniteFrame(b)) return false;
    // Half extents along the axes scale the axis rows; a box's radius along a direction L is
    // the sum of |L . row_i| e_i.
    const JxVector3 axA[3] = {vecScale(bkRow(a.frame, 0), a.extent.x), vecScale(bkRow(a.frame, 1), a.extent.y),
                              vecScale(bkRow(a.frame, 2), a.extent.z)};
    const JxVector3 axB[3] = {vecScale(bkRow(b.frame, 0), b.extent.x), vecScale(bkRow(b.frame, 1), b.extent.y),
                              vecScale(bkRow(b.frame, 2), b.extent.z)};
    const JxVector3 t = vecSub(bkRow(b.frame, 3), bkRow(a.frame, 3));
    bool separated = false;
    auto test = [&](const JxVector3& L) {
        const float ra = std::fabs(vecDot(L, axA[0])) + std::fabs(vecDot(L, axA[1])) + std::fabs(vecDot(L, axA[2]));
        const float rb = std::fabs(vecDot(L, axB[0])) + std::fabs(vecDot(L, axB[1])) + std::fabs(vecDot(L, axB[2]));
        const float gap = std::fabs(vecDot(L, t)) - (ra + rb);
        if (gap > 0.0f) separated = true;
        return separated && stopAtFirstAxis;
    };
    const JxVector3 rowA[3] = {bkRow(a.frame, 0), bkRow(a.frame, 1), bkRow(a.frame, 2)};
    const JxVector3 rowB[3] = {bkRow(b.frame, 0), bkRow(b.frame, 1), bkRow(b.frame, 2)};
    // Face normals are the cross products of a box's other two axes (the axes themselves for a
    // square frame, and still right for a sheared one); a flat box keeps the axis it has.
    for (const JxVector3* rows : {rowA, rowB}) {
        for (int i = 0; i < 3; ++i) {
            JxVector3 L = vecCross(rows[(i + 1) % 3], rows[(i + 2) % 3]);
            if (!(vecDot(L, L) > 0.0f)) L = rows[i];
            if (!(vecDot(L, L) > 0.0f)) continue;
            if (test(L)) return false;
        }
    }
    for (const JxVector3& p : rowA) {
        for (const JxVector3& q : rowB) {
            const JxVector3 L = vecCross(p, q);
            // Parallel edges give no axis of their own (the face axes cover them).
            if (!(vecDot(L, L) > 1e-6f * vecDot(p, p) * vecDot(q, q))) continue;
            if (test(L)) return false;
        }
    }
    // The line of the centres: needed only when flat boxes leave too few axes above.
    if (vecDot(t, t) > 0.0f && test(t)) return false;
    return !separated;
}
