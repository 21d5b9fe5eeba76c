#include "engine/collision/geometry/box_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace box_kernels_test {

JxVector3 bv(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxAABB unitBox() { return {bv(-1, -1, -1), bv(1, 1, 1)}; }
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

JxOBB obbAt(float cx, float cy, float cz, float angleZ, float ex, float ey, float ez, float scale = 1.0f) {
    const float c = std::cos(angleZ) * scale, s = std::sin(angleZ) * scale;
    JxOBB b{};
    b.frame = JxMatrix44{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, scale, 0}, {cx, cy, cz, 1}}};
    b.extent = bv(ex, ey, ez);
    return b;
}

// [SECTION] Slab test

TEST(BoxKernels, SegmentSlabTest) {
    struct Case {
        const char* what;
        JxVector3 p0, p1;
        bool hit;
        float distance;  // checked on hits
    };
    const Case cases[] = {
        {"ends exactly on a face", bv(3, 0, 0), bv(1, 0, 0), true, 2.0f},
        {"stops 0.0001 short", bv(3, 0, 0), bv(1.0001f, 0, 0), false, 0},
        {"starts inside", bv(0.5f, 0, 0), bv(5, 0, 0), true, -1.5f},
        {"passes through", bv(-4, 0.5f, 0.5f), bv(4, 0.5f, 0.5f), true, 3.0f},
        {"diagonal through a corner", bv(2, 2, 2), bv(0, 0, 0), true, std::sqrt(3.0f)},
        {"parallel just outside the slab, long", bv(-100, 1.001f, 0), bv(100, 1.001f, 0), false, 0},
        {"parallel on the face", bv(-100, 1, 0), bv(100, 1, 0), true, 99.0f},
        {"misses beside", bv(-3, 2, 0), bv(3, 2.5f, 0), false, 0},
        {"points away", bv(2, 0, 0), bv(5, 0, 0), false, 0},
        {"zero length inside", bv(0.2f, 0.3f, 0.4f), bv(0.2f, 0.3f, 0.4f), true, 0.0f},
        {"zero length outside", bv(2, 0, 0), bv(2, 0, 0), false, 0},
        // A y component of 0.0009 of the unit direction counts as parallel: p0 lies above the
        // slab, so the test misses although the segment's far end dips into the box.
        {"nearly parallel, below the tolerance", bv(-10, 1.005f, 0), bv(10, 1.005f - 20 * 0.0009f, 0), false, 0},
        {"nearly parallel, above the tolerance", bv(-10, 1.005f, 0), bv(10, 1.005f - 20 * 0.0011f, 0), true, 0},
    };
    for (const Case& c : cases) {
        float d = 12345;
        EXPECT_EQ(intersectAABBSegment(unitBox(), JxLineSegment{c.p0, c.p1}, &d), c.hit) << c.what;
        if (c.hit && c.distance != 0.0f) {
            EXPECT_NEAR(d, c.distance, 1e-3f) << c.what;
        }
        if (c.hit && c.distance == 0.0f && c.p0.x == c.p1.x) {
            EXPECT_EQ(d, 0.0f) << c.what;
        }
        EXPECT_FALSE(std::isnan(d)) << c.what;
    }
    EXPECT_TRUE(intersectAABBSegment(unitBox(), JxLineSegment{bv(0, 5, 0), bv(0, -5, 0)}, nullptr));
}

TEST(BoxKernels, NonFiniteInputsMiss) {
    for (float bad : {kNaN, kInf, -kInf}) {
        float d = 7;
        EXPECT_FALSE(intersectAABBSegment(unitBox(), JxLineSegment{bv(bad, 0, 0), bv(0, 0, 0)}, &d));
        EXPECT_FALSE(std::isnan(d));
        EXPECT_FALSE(intersectAABBSegment(unitBox(), JxLineSegment{bv(-3, 0, 0), bv(3, bad, 0)}, &d));
        EXPECT_FALSE(intersectAABBSegment(JxAABB{bv(bad, -1, -1), bv(1, 1, 1)}, JxLineSegment{bv(-3, 0, 0), bv(3, 0, 0)}, &d));
        EXPECT_FALSE(std::isnan(d));
        JxOBB b = obbAt(0, 0, 0, 0, 1, 1, 1);
        b.frame.m[3][1] = bad;
        EXPECT_FALSE(isHitOBBPoint(b, bv(0, 0, 0)));
        EXPECT_FALSE(isHitOBBSegment(b, JxLineSegment{bv(-3, 0, 0), bv(3, 0, 0)}));
        EXPECT_FALSE(isHitOBBPoint(obbAt(0, 0, 0, 0, 1, 1, 1), bv(0, bad, 0)));
        EXPECT_FALSE(contactOBBOBB(b, obbAt(0, 0, 0, 0, 1, 1, 1), nullptr, nullptr, true, false));
    }
}

TEST(BoxKernels, OrientedBoxPointAndSegment) {
    const float quarter = 0.78539816f;
    const JxOBB turned = obbAt(5, 0, 0, quarter, 1, 1, 1);
    // The turned box reaches sqrt(2) along x from its centre.
    EXPECT_TRUE(isHitOBBPoint(turned, bv(5 + 1.41f, 0, 0)));
    EXPECT_FALSE(isHitOBBPoint(turned, bv(5 + 1.42f, 0, 0)));
    EXPECT_TRUE(isHitOBBPoint(turned, bv(5, 0, 1)));  // bounds included
    EXPECT_TRUE(isHitOBBSegment(turned, JxLineSegment{bv(0, 0, 0), bv(3.6f, 0, 0)}));
    EXPECT_FALSE(isHitOBBSegment(turned, JxLineSegment{bv(0, 0, 0), bv(3.5f, 0, 0)}));
    // A frame scaled by 2: box space is half the size, so extent 1 reaches 2.
    const JxOBB scaled = obbAt(0, 0, 0, 0, 1, 1, 1, 2.0f);
    EXPECT_TRUE(isHitOBBPoint(scaled, bv(1.9f, 0, 0)));
    EXPECT_FALSE(isHitOBBPoint(scaled, bv(2.1f, 0, 0)));
    // A singular frame is tested as the identity: the box around the origin.
    JxOBB singular{};
    singular.extent = bv(1, 1, 1);
    EXPECT_TRUE(isHitOBBPoint(singular, bv(0.9f, 0, 0)));
    EXPECT_FALSE(isHitOBBPoint(singular, bv(1.1f, 0, 0)));
    EXPECT_TRUE(isHitOBBSegment(singular, JxLineSegment{bv(3, 0.5f, 0), bv(0.5f, 0.5f, 0)}));
}

// [SECTION] Oriented box pair

TEST(BoxKernels, OrientedBoxPairSeparatingAxes) {
    const float quarter = 0.78539816f;
    const JxOBB a = obbAt(0, 0, 0, 0, 1, 1, 1);
    struct Case {
        const char* what;
        JxOBB b;
        bool hit;
    };
    const Case cases[] = {
        {"apart along x", obbAt(2.01f, 0, 0, 0, 1, 1, 1), false},
        {"touching faces", obbAt(2, 0, 0, 0, 1, 1, 1), true},
        {"overlapping", obbAt(1.5f, 1.5f, 0, 0, 1, 1, 1), true},
        {"turned, corner short of the face", obbAt(1 + 1.4142f + 0.01f, 0, 0, quarter, 1, 1, 1), false},
        {"turned, corner in the face", obbAt(1 + 1.4142f - 0.01f, 0, 0, quarter, 1, 1, 1), true},
        // Corner to corner along the diagonal: only the turned box's own face axis separates.
        {"turned, along the diagonal apart", obbAt(1.8f, 1.8f, 0, quarter, 1, 1, 1), false},
        {"turned, along the diagonal touching", obbAt(1.7f, 1.7f, 0, quarter, 1, 1, 1), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contactOBBOBB(a, c.b, nullptr, nullptr, true, false), c.hit) << c.what;
        EXPECT_EQ(contactOBBOBB(c.b, a, nullptr, nullptr, true, false), c.hit) << c.what << " (swapped)";
    }
    // Records are left alone.
    JxContact ra, rb;
    ra.set(bv(1, 2, 3), bv(0, 1, 0), 3.4028235e38f, 0, 0);
    rb = ra;
    contactOBBOBB(a, obbAt(1, 0, 0, 0, 1, 1, 1), &ra, &rb, true, false);
    EXPECT_EQ(ra.separation, 3.4028235e38f);
    EXPECT_EQ(rb.point.y, 2.0f);
    // A flat box (one axis of zero length) is a square: it still separates along its normal.
    JxOBB flat = obbAt(0, 0, 3, 0, 1, 1, 1);
    flat.frame.m[2][2] = 0.0f;
    EXPECT_FALSE(contactOBBOBB(a, flat, nullptr, nullptr, true, false));
    flat.frame.m[3][2] = 1.0f;
    EXPECT_TRUE(contactOBBOBB(a, flat, nullptr, nullptr, true, false));
    // Two point boxes apart.
    JxOBB p1{}, p2{};
    p1.frame.m[3][3] = p2.frame.m[3][3] = 1;
    p2.frame.m[3][0] = 1;
    EXPECT_FALSE(contactOBBOBB(p1, p2, nullptr, nullptr, true, false));
    EXPECT_TRUE(contactOBBOBB(p1, p1, nullptr, nullptr, true, false));
}

}  // namespace box_kernels_test
