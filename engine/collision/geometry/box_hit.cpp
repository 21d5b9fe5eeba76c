#include "engine/collision/geometry/box_hit.h"

#include "engine/collision/geometry/overlap_hit.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this a direction component counts as parallel to the slab.
constexpr float kParallel = 1e-20f;

inline const float* lo(const JxAABB& box) {
    return &box.min.x;
}
inline const float* hi(const JxAABB& box) {
    return &box.max.x;
}

// True when the box is not empty and holds no NaN (NaN fails every comparison).
inline bool isValidBox(const JxAABB& box) {
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

inline bool isFinite3(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void setCaster(JxBoxCaster& c, const JxVector3& p, const JxVector3& d, float tMax) {
    c.valid = isFinite3(p) && isFinite3(d);
    c.tMax = tMax;
    const float* pp = &p.x;
    const float* dd = &d.x;
    for (int k = 0; k < 3; ++k) {
        c.origin[k] = pp[k];
        c.parallel[k] = std::fabs(dd[k]) < kParallel;
        c.inverse[k] = c.parallel[k] ? 0.0f : 1.0f / dd[k];
    }
}

// Squared distance from x to the interval [a, b].
inline float intervalDistance2(float x, float a, float b) {
    if (x < a) return (a - x) * (a - x);
    if (x > b) return (x - b) * (x - b);
    return 0.0f;
}

float pointBoxDistance2(const float* p, const JxAABB& box) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) sum += intervalDistance2(p[k], lo(box)[k], hi(box)[k]);
    return sum;
}

}  // namespace

void JxBoxCaster::setSegment(const JxLineSegment& segment) {
    JxVector3 d{segment.p1.x - segment.p0.x, segment.p1.y - segment.p0.y,
                segment.p1.z - segment.p0.z, 0.0f};
    setCaster(*this, segment.p0, d, 1.0f);
}

void JxBoxCaster::setRay(const JxRay& ray) {
    setCaster(*this, ray.from, ray.dir, INFINITY);
}

bool JxBoxCaster::hit(const JxAABB& box) const {
    if (!valid || !isValidBox(box)) return false;
    // Clips the parameter range [0, tMax] of origin + t direction against the slabs. The
    // inverse is finite, and so are the box and the origin: no NaN can arise.
    float t0 = 0.0f, t1 = tMax;
    for (int k = 0; k < 3; ++k) {
        if (parallel[k]) {
            if (origin[k] < lo(box)[k] || origin[k] > hi(box)[k]) return false;
            continue;
        }
        float ta = (lo(box)[k] - origin[k]) * inverse[k];
        float tb = (hi(box)[k] - origin[k]) * inverse[k];
        if (ta > tb) std::swap(ta, tb);
        if (ta > t0) t0 = ta;
        if (tb < t1) t1 = tb;
        if (!(t0 <= t1)) return false;
    }
    return true;
}

bool isHitAABBSegment(const JxAABB& box, const JxLineSegment& segment) {
    JxBoxCaster c;
    c.setSegment(segment);
    return c.hit(box);
}

bool isHitAABBRay(const JxAABB& box, const JxRay& ray) {
    JxBoxCaster c;
    c.setRay(ray);
    return c.hit(box);
}

bool isHitAABBSphere(const JxAABB& box, const JxSphere& sphere) {
    if (!isValidBox(box) || !(sphere.r >= 0.0f) || std::isnan(sphere.x) || std::isnan(sphere.y) ||
        std::isnan(sphere.z)) {
        return false;
    }
    const float c[3] = {sphere.x, sphere.y, sphere.z};
    return pointBoxDistance2(c, box) <= sphere.r * sphere.r;
}

bool isHitCapsuleAABB(const JxCapsule& capsule, const JxAABB& box) {
    const float r = capsule.radius;
    if (!isValidBox(box) || !(r >= 0.0f) || !isFinite3(capsule.p0) || !isFinite3(capsule.p1)) {
        return false;
    }
    const float* p = &capsule.p0.x;
    const float d[3] = {capsule.p1.x - capsule.p0.x, capsule.p1.y - capsule.p0.y,
                        capsule.p1.z - capsule.p0.z};
    // Quick rejection by the capsule's own box.
    for (int k = 0; k < 3; ++k) {
        float a = std::min(p[k], p[k] + d[k]) - r;
        float b = std::max(p[k], p[k] + d[k]) + r;
        if (a > hi(box)[k] || b < lo(box)[k]) return false;
    }
    // The squared distance f(t) from p + t d to the box is convex and quadratic between the
    // parameters where the point crosses a face plane; minimise it piece by piece.
    float breaks[8];
    int n = 0;
    breaks[n++] = 0.0f;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(d[k]) < kParallel) continue;
        for (float plane : {lo(box)[k], hi(box)[k]}) {
            float t = (plane - p[k]) / d[k];
            if (t > 0.0f && t < 1.0f) breaks[n++] = t;
        }
    }
    breaks[n++] = 1.0f;
    for (int i = 1; i < n; ++i) {
        for (int j = i; j > 0 && breaks[j] < breaks[j - 1]; --j) std::swap(breaks[j], breaks[j - 1]);
    }
    const float r2 = r * r;
    auto distanceAt = [&](float t) {
        const float q[3] = {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]};
        return pointBoxDistance2(q, box);
    };
    if (distanceAt(0.0f) <= r2) return true;
    for (int i = 0; i + 1 < n; ++i) {
        float a = breaks[i], b = breaks[i + 1];
        if (distanceAt(b) <= r2) return true;
        if (!(b > a)) continue;
        // Quadratic A t^2 + B t + C on (a, b): the axes outside their slab at the midpoint.
        float mid = 0.5f * (a + b);
        float qa = 0.0f, qb = 0.0f;
        for (int k = 0; k < 3; ++k) {
            float x = p[k] + mid * d[k];
            float face;
            if (x < lo(box)[k]) {
                face = lo(box)[k];
            } else if (x > hi(box)[k]) {
                face = hi(box)[k];
            } else {
                continue;
            }
            // (p + t d - face)^2
            qa += d[k] * d[k];
            qb += 2.0f * d[k] * (p[k] - face);
        }
        if (qa > 0.0f) {
            float t = std::clamp(-qb / (2.0f * qa), a, b);
            if (distanceAt(t) <= r2) return true;
        }
    }
    return false;
}

bool isHitOBBAABB(const JxOBB& obb, const JxAABB& box) {
    // One test for both orders, so that the two always agree.
    return isHitAABBOBB(box, obb);
}

bool isHitRayYAABB(const JxRayY& ray, const JxAABB& box) {
    if (!(box.min.x <= ray.x && ray.x <= box.max.x && box.min.z <= ray.z && ray.z <= box.max.z)) {
        return false;
    }
    if (ray.dir < 0.0f) return ray.y >= box.min.y;
    return ray.y <= box.max.y;
}
