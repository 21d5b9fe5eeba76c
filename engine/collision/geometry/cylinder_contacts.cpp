#include "engine/collision/geometry/cylinder_contacts.h"

#include <cmath>

namespace {

inline bool cylFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// v / |v| when |v| is at least kJxEpsilon, else v itself.
inline JxVector3 ccUnitOrSelf(const JxVector3& v, float length) {
    return length < kJxEpsilon ? v : vecScale(v, 1.0f / length);
}

inline void ccWrite(JxContact* record, const JxVector3& point, const JxVector3& normal, float separation, uint8_t hit) {
    if (record) record->set(point, normal, separation, 0.0f, hit);
}

}  // namespace

bool contactCylinderPoint(const JxCylinder& cylinder, const JxVector3& point, JxContact* record) {
    const JxVector3& p0 = cylinder.p0;
    const JxVector3& p1 = cylinder.p1;
    const float r = cylinder.radius;
    if (!cylFinite(p0) || !cylFinite(p1) || !cylFinite(point) || !std::isfinite(r)) {
        const JxVector3 zero = vec3(0.0f, 0.0f, 0.0f);
        ccWrite(record, zero, zero, kJxNoCrossing, 0);
        return false;
    }
    const JxVector3 axis = vecSub(p1, p0);
    const float length = vecLength(axis);
    // No direction for a collapsed axis: u = 0 makes the end region below see the disc from
    // every side.
    const JxVector3 u = length * length < kJxEpsilon ? vec3(0.0f, 0.0f, 0.0f) : vecScale(axis, 1.0f / length);
    const float half = length * 0.5f;
    float s = 0.0f;
    distSqSegmentPoint(JxLineSegment{p0, p1}, point, &s);

    if (s <= 0.0f || s >= length - kJxCylinderEndBand) {
        // End region: the end disc's point nearest the point.
        const JxVector3& c = s <= 0.0f ? p0 : p1;
        const float v = vecDot(vecSub(point, c), u);
        const JxVector3 q = vecSub(point, vecScale(u, v));  // the point's foot on the end plane
        const JxVector3 d = vecSub(q, c);
        const float d2 = vecDot(d, d);
        JxVector3 nearest = q;
        if (d2 > r * r) nearest = vecAdd(c, vecScale(ccUnitOrSelf(d, std::sqrt(d2)), r));  // on the rim
        const JxVector3 gap = vecSub(point, nearest);
        const float dist = vecLength(gap);
        ccWrite(record, nearest, ccUnitOrSelf(gap, dist), dist, 0);
        return false;
    }

    // Side region: the axis point level with the point and the side point toward it.
    const JxVector3 a = vecAdd(p0, vecScale(u, s));
    const JxVector3 e = vecSub(point, a);
    const float h = vecLength(e);
    const JxVector3 n = ccUnitOrSelf(e, h);
    const JxVector3 k = vecAdd(a, vecScale(n, r));
    if (h >= r) {
        ccWrite(record, k, n, h - r, 0);
        return false;
    }
    // Inside: the side wall against the end face the point lies toward.
    const bool towardP1 = s > half;
    const JxVector3 m = towardP1 ? u : vecScale(u, -1.0f);
    const float endDepth = vecDot(vecSub(point, towardP1 ? p1 : p0), m);  // negative inside
    const float sideDepth = h - r;
    if (sideDepth > endDepth) {
        ccWrite(record, k, n, sideDepth, 1);
    } else {
        ccWrite(record, vecSub(point, vecScale(m, endDepth)), m, endDepth, 1);
    }
    return true;
}
