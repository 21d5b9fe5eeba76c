// Checks shared by the contact tests: a record filled with a marker, vector comparisons and the
// invariants every pair of contact records keeps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/collision/geometry/distance_kernels.h"

namespace contact_support {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline JxVector3 pv(float x, float y, float z) { return {x, y, z, 0.0f}; }

// A record no routine would write, to see which fields a call leaves alone.
inline JxContact marked() {
    JxContact c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.point = {7, 7, 7, 7};
    c.normal = {7, 7, 7, 7};
    c.separation = 7.0f;
    c.travel = 5.0f;
    c.hit = 9;
    return c;
}

// Every field equal (a NaN anywhere makes two records differ).
inline bool sameRecord(const JxContact& a, const JxContact& b) {
    const auto same = [](const JxVector3& u, const JxVector3& v) {
        return u.x == v.x && u.y == v.y && u.z == v.z && u.w == v.w;
    };
    return same(a.point, b.point) && same(a.normal, b.normal) && a.separation == b.separation &&
           a.travel == b.travel && a.hit == b.hit;
}

inline void expectVec(const JxVector3& v, float x, float y, float z, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

// Random points in a cube and unit directions, for the random tables.
struct ContactRng {
    std::mt19937 gen;
    explicit ContactRng(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    JxVector3 point(float h) { return {uniform(-h, h), uniform(-h, h), uniform(-h, h), 0.0f}; }
    JxVector3 unit() {
        for (;;) {
            const JxVector3 v = point(1.0f);
            const float l = vecLength(v);
            if (l > 0.1f && l <= 1.0f) return vecScale(v, 1.0f / l);
        }
    }
};

inline float vecDistance(const JxVector3& a, const JxVector3& b) { return vecLength(vecSub(a, b)); }

// The two records of one contact: A's point minus B's point is the separation along B's normal
// (B's normal points toward A), the normals are opposite, separation, travel and hit agree.
// Returns the size of the largest mismatch so random tables can gather it.
inline float mirrorError(const JxContact& a, const JxContact& b) {
    const JxVector3 gap = vecSub(vecSub(a.point, b.point), vecScale(b.normal, a.separation));
    const float parts[3] = {vecLength(gap), vecLength(vecAdd(a.normal, b.normal)),
                            std::fabs(a.separation - b.separation)};
    float err = 0.0f;
    for (float part : parts) err = std::isnan(part) || part > err ? part : err;
    if (std::isnan(err)) return std::numeric_limits<float>::infinity();
    if (a.travel != b.travel || a.hit != b.hit || a.point.w != 0.0f || a.normal.w != 0.0f || b.point.w != 0.0f ||
        b.normal.w != 0.0f)
        err = std::numeric_limits<float>::infinity();
    return err;
}

}  // namespace contact_support
