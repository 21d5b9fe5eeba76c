#include "engine/collision/geometry/box_hit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

const float kNaN = std::nanf("");

JxAABB unitBox() {
    return JxAABB{{0, 0, 0, 0}, {1, 1, 1, 0}};
}

JxVector3 v(float x, float y, float z) {
    return JxVector3{x, y, z, 0};
}

struct LineCase {
    const char* what;
    JxVector3 a;
    JxVector3 b;  // segment end, or ray direction
    bool segment;
    bool ray;
};

TEST(BoxHit, SegmentsAndRays) {
    const LineCase cases[] = {
        {"through the middle", v(-1, 0.5f, 0.5f), v(2, 0.5f, 0.5f), true, true},
        {"stops short", v(-2, 0.5f, 0.5f), v(-1, 0.5f, 0.5f), false, true},
        {"points away", v(-1, 0.5f, 0.5f), v(-2, 0.5f, 0.5f), false, false},
        // Directions with zero components: no division by zero on the parallel axes.
        {"along x on the top face", v(-1, 1, 0.5f), v(2, 1, 0.5f), true, true},
        {"along x just above", v(-1, 1.001f, 0.5f), v(2, 1.001f, 0.5f), false, false},
        {"along z on an edge", v(1, 1, -3), v(1, 1, 3), true, true},
        {"point inside", v(0.5f, 0.5f, 0.5f), v(0.5f, 0.5f, 0.5f), true, true},
        {"point outside", v(1.5f, 0.5f, 0.5f), v(1.5f, 0.5f, 0.5f), false, false},
        {"touching a corner", v(2, 2, 2), v(1, 1, 1), true, true},
        {"NaN start", v(kNaN, 0.5f, 0.5f), v(2, 0.5f, 0.5f), false, false},
        {"NaN end", v(-1, 0.5f, 0.5f), v(2, kNaN, 0.5f), false, false},
        {"infinite end", v(-1, 0.5f, 0.5f), v(INFINITY, 0.5f, 0.5f), false, false},
    };
    for (const LineCase& c : cases) {
        JxLineSegment s{c.a, c.b};
        EXPECT_EQ(isHitAABBSegment(unitBox(), s), c.segment) << c.what;
        JxRay r{c.a, v(c.b.x - c.a.x, c.b.y - c.a.y, c.b.z - c.a.z)};
        EXPECT_EQ(isHitAABBRay(unitBox(), r), c.ray) << c.what;
    }
    // A denormal direction component on a face plane: no 0 x infinity.
    JxRay tiny{v(-1, 1, 0.5f), v(1, 1e-45f, 0)};
    EXPECT_TRUE(isHitAABBRay(unitBox(), tiny));
    // An empty box is hit by nothing.
    JxAABB empty{v(1, 1, 1), v(0, 0, 0)};
    EXPECT_FALSE(isHitAABBRay(empty, JxRay{v(0.5f, 0.5f, -5), v(0, 0, 1)}));
}

TEST(BoxHit, Spheres) {
    struct Case {
        JxSphere s;
        bool hit;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.1f}, true},
        {{2, 0.5f, 0.5f, 1}, true},   // touching a face
        {{2, 0.5f, 0.5f, 0.99f}, false},
        {{2, 2, 0.5f, 1.4f}, false},  // off an edge: sqrt(2) away
        {{2, 2, 0.5f, 1.42f}, true},
        {{0.5f, kNaN, 0.5f, 1}, false},
        {{0.5f, 0.5f, 0.5f, kNaN}, false},
        {{0.5f, 0.5f, 0.5f, -1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isHitAABBSphere(unitBox(), c.s), c.hit) << c.s.x << " " << c.s.y << " " << c.s.r;
    }
}

TEST(BoxHit, CapsulesMeasureFromTheirAxis) {
    struct Case {
        JxVector3 p0, p1;
        float r;
        bool hit;
    } cases[] = {
        {v(2, 2, -5), v(2, 2, 5), 1.40f, false},  // sqrt(2) from the edge x = y = 1
        {v(2, 2, -5), v(2, 2, 5), 1.42f, true},
        {v(3, -1, 0.5f), v(-1, 3, 0.5f), 0, true},  // grazes the edge
        // The nearest point lies inside the segment, not at an end: 2.121 from (1, 1).
        {v(2, 3, 0.5f), v(3, 2, 0.5f), 2.10f, false},
        {v(2, 3, 0.5f), v(3, 2, 0.5f), 2.13f, true},
        {v(5, 5, 5), v(5, 5, 5), 6.95f, true},  // a sphere: 6.93 from the corner
        {v(5, 5, 5), v(5, 5, 5), 6.9f, false},
        {v(kNaN, 0, 0), v(1, 1, 1), 5, false},
        {v(0, 0, 0), v(1, 1, 1), kNaN, false},
    };
    for (const Case& c : cases) {
        JxCapsule cap{c.p0, c.p1, c.r, {}};
        EXPECT_EQ(isHitCapsuleAABB(cap, unitBox()), c.hit)
            << c.p0.x << "," << c.p0.y << " - " << c.p1.x << "," << c.p1.y << " r " << c.r;
    }
}

// The distance from a capsule's axis to a box, against a dense sampling of the axis.
TEST(BoxHit, CapsulesAgreeWithSampling) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-4, 5);
    uint32_t hits = 0, checked = 0;
    for (int i = 0; i < 3000; ++i) {
        JxCapsule cap{v(pos(rng), pos(rng), pos(rng)), v(pos(rng), pos(rng), pos(rng)),
                      std::abs(pos(rng)) * 0.5f, {}};
        float best = INFINITY;
        for (int k = 0; k <= 4000; ++k) {
            float t = k / 4000.0f;
            float d = 0;
            const float* a = &cap.p0.x;
            const float* b = &cap.p1.x;
            for (int axis = 0; axis < 3; ++axis) {
                float x = a[axis] + t * (b[axis] - a[axis]);
                float o = x < 0 ? -x : (x > 1 ? x - 1 : 0);
                d += o * o;
            }
            best = std::min(best, std::sqrt(d));
        }
        if (std::abs(best - cap.radius) < 0.01f) continue;  // too close to call by sampling
        ++checked;
        bool expected = best <= cap.radius;
        hits += expected;
        EXPECT_EQ(isHitCapsuleAABB(cap, unitBox()), expected) << i;
    }
    EXPECT_GT(checked, 2500u);
    EXPECT_GT(hits, 300u);
    EXPECT_LT(hits, checked - 300);
}

JxOBB rotatedZ(float cx, float cy, float cz, float angle, float ex, float ey, float ez) {
    float c = std::cos(angle), s = std::sin(angle);
    return JxOBB{{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {cx, cy, cz, 1}}}, v(ex, ey, ez)};
}

TEST(BoxHit, OrientedBoxesSeparateOnTheirOwnAxes) {
    const float quarter = 0.78539816f;
    // Turned a quarter, the box faces the unit box's edge x = y = 1 with a side at x + y =
    // 2 cx - 0.707; its own bounding box overlaps the unit box in both cases.
    EXPECT_FALSE(isHitOBBAABB(rotatedZ(1.6f, 1.6f, 0.5f, quarter, 0.5f, 0.5f, 0.5f), unitBox()));
    EXPECT_FALSE(isHitOBBAABB(rotatedZ(1.38f, 1.38f, 0.5f, quarter, 0.5f, 0.5f, 0.5f), unitBox()));
    EXPECT_TRUE(isHitOBBAABB(rotatedZ(1.33f, 1.33f, 0.5f, quarter, 0.5f, 0.5f, 0.5f), unitBox()));
    EXPECT_TRUE(isHitOBBAABB(rotatedZ(0.5f, 0.5f, 0.5f, 0.3f, 0.1f, 0.1f, 0.1f), unitBox()));
    EXPECT_FALSE(isHitOBBAABB(rotatedZ(3, 0.5f, 0.5f, 0, 1.9f, 1, 1), unitBox()));
    EXPECT_TRUE(isHitOBBAABB(rotatedZ(3, 0.5f, 0.5f, 0, 2, 1, 1), unitBox()));
    EXPECT_FALSE(isHitOBBAABB(rotatedZ(kNaN, 0.5f, 0.5f, 0, 2, 1, 1), unitBox()));
    EXPECT_FALSE(isHitOBBAABB(rotatedZ(0.5f, 0.5f, 0.5f, kNaN, 2, 1, 1), unitBox()));
}

TEST(BoxHit, VerticalRays) {
    EXPECT_FALSE(isHitRayYAABB(JxRayY{0.5f, -1, 0.5f, -1}, unitBox()));
    EXPECT_TRUE(isHitRayYAABB(JxRayY{0.5f, -1, 0.5f, 1}, unitBox()));
    EXPECT_TRUE(isHitRayYAABB(JxRayY{0.5f, 3, 0.5f, -1}, unitBox()));
    EXPECT_TRUE(isHitRayYAABB(JxRayY{1, 3, 0, -1}, unitBox()));  // on the edge
    EXPECT_FALSE(isHitRayYAABB(JxRayY{1.1f, 3, 0.5f, -1}, unitBox()));
    EXPECT_FALSE(isHitRayYAABB(JxRayY{kNaN, 0, 0.5f, 1}, unitBox()));
    EXPECT_FALSE(isHitRayYAABB(JxRayY{0.5f, kNaN, 0.5f, 1}, unitBox()));
}

}  // namespace
