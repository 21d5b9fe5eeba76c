// Helpers of the cast and sweep tests: exact-value vectors, a record filled with a marker so a
// test sees whether a routine wrote it, and record comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/jx_math.h"

namespace cast_test {

inline JxVector3 v3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A record no routine would write: every field a marker value (assignment clears the fourth
// words, so those are not markers).
inline JxContact marked() {
    JxContact c;
    c.point = {-777.0f, -777.0f, -777.0f, -777.0f};
    c.normal = {-777.0f, -777.0f, -777.0f, -777.0f};
    c.separation = -777.0f;
    c.travel = -777.0f;
    c.hit = 9;
    return c;
}

inline bool untouched(const JxContact& c) {
    return c.point.x == -777.0f && c.normal.y == -777.0f && c.separation == -777.0f &&
           c.travel == -777.0f && c.hit == 9;
}

inline void expectNear(const JxVector3& got, const JxVector3& want, float tol, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what << ": fourth word";
}

// Every field of the record within tol (the hit byte exactly).
inline void expectRecord(const JxContact& got, const JxVector3& point, const JxVector3& normal, float separation,
                         float travel, bool hit, const std::string& what, float tol = 1e-5f) {
    expectNear(got.point, point, tol, what + " point");
    expectNear(got.normal, normal, tol, what + " normal");
    EXPECT_NEAR(got.separation, separation, tol) << what << " separation";
    EXPECT_NEAR(got.travel, travel, tol) << what << " travel";
    EXPECT_EQ(got.hit, hit ? 1 : 0) << what << " hit";
}

}  // namespace cast_test
