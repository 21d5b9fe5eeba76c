#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/obb_contacts.h"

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
        EXPECT_FALSE(testOBBOBB(b, obbAt(0, 0, 0, 0, 1, 1, 1), nullptr, nullptr, true, false));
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
        EXPECT_EQ(testOBBOBB(a, c.b, nullptr, nullptr, true, false), c.hit) << c.what;
        EXPECT_EQ(testOBBOBB(c.b, a, nullptr, nullptr, true, false), c.hit) << c.what << " (swapped)";
    }
    // Records are left alone.
    JxContact ra, rb;
    ra.set(bv(1, 2, 3), bv(0, 1, 0), 3.4028235e38f, 0, 0);
    rb = ra;
    testOBBOBB(a, obbAt(1, 0, 0, 0, 1, 1, 1), &ra, &rb, true, false);
    EXPECT_EQ(ra.separation, 3.4028235e38f);
    EXPECT_EQ(rb.point.y, 2.0f);
    // A flat box (one axis of zero length) is a square: it still separates along its normal.
    JxOBB flat = obbAt(0, 0, 3, 0, 1, 1, 1);
    flat.frame.m[2][2] = 0.0f;
    EXPECT_FALSE(testOBBOBB(a, flat, nullptr, nullptr, true, false));
    flat.frame.m[3][2] = 1.0f;
    EXPECT_TRUE(testOBBOBB(a, flat, nullptr, nullptr, true, false));
    // Two point boxes apart.
    JxOBB p1{}, p2{};
    p1.frame.m[3][3] = p2.frame.m[3][3] = 1;
    p2.frame.m[3][0] = 1;
    EXPECT_FALSE(testOBBOBB(p1, p2, nullptr, nullptr, true, false));
    EXPECT_TRUE(testOBBOBB(p1, p1, nullptr, nullptr, true, false));
}

}  // namespace box_kernels_test

namespace box_kernels_test {

JxAABB box123() { return {bv(0, 0, 0), bv(1, 2, 3)}; }

bool sameVec(const JxVector3& a, const JxVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == 0.0f;
}

TEST(BoxKernels, OutcodesAndClosestPoints) {
    const JxAABB b = box123();
    EXPECT_EQ(aabbOutcode(b, bv(1, 1, 1)), 0);  // on a face
    EXPECT_EQ(aabbOutcode(b, bv(-1, 1, 1)), 1);
    EXPECT_EQ(aabbOutcode(b, bv(2, 3, 4)), 2 | 8 | 32);
    EXPECT_EQ(aabbOutcode(b, bv(0.5f, -1, -1)), 4 | 16);
    JxVector3 c;
    EXPECT_EQ(closestAABBPoint(b, bv(1, 1, 1), &c), 0.0f);
    EXPECT_TRUE(sameVec(c, bv(1, 1, 1)));
    EXPECT_FLOAT_EQ(closestAABBPoint(b, bv(3, -1, 1.5f), &c), 5.0f);
    EXPECT_TRUE(sameVec(c, bv(1, 0, 1.5f)));
    EXPECT_FLOAT_EQ(distSqAABBPoint(b, bv(-2, 5, 7)), 4 + 9 + 16);
    // An all-zero frame is the identity: the box around the origin with its extent.
    JxOBB zero{};
    zero.extent = bv(1, 1, 1);
    EXPECT_FLOAT_EQ(closestOBBPoint(zero, bv(3, 0, 0), &c), 4.0f);
    EXPECT_TRUE(sameVec(c, bv(0, 0, 0)) || c.x == 1.0f);
    // A scaled, turned box: box-space distance against world distance.
    const JxOBB scaled = obbAt(10, 0, 0, 0.78539816f, 1, 1, 1, 2.0f);
    const float boxSpace = closestOBBPoint(scaled, bv(10, 0, 5), &c);
    EXPECT_NEAR(boxSpace, 1.5f * 1.5f, 1e-4f);  // z: (5 / 2 - 1)
    EXPECT_NEAR(c.z, 2.0f, 1e-5f);
    EXPECT_NEAR(distSqOBBPoint(scaled, bv(10, 0, 5), &c), 9.0f, 1e-4f);
}

TEST(BoxKernels, EdgeAndFaceTables) {
    const JxAABB b = box123();
    uint8_t flags[12];
    aabbEdgeMaskOfFaces(0, flags);
    JxLineSegment e;
    ASSERT_TRUE(getAABBEdge(b, &e, flags, 0));
    EXPECT_TRUE(sameVec(e.p0, bv(0, 2, 3)) && sameVec(e.p1, bv(1, 2, 3)));
    ASSERT_TRUE(getAABBEdge(b, &e, flags, 6));
    EXPECT_TRUE(sameVec(e.p0, bv(1, 0, 0)) && sameVec(e.p1, bv(0, 0, 0)));
    ASSERT_TRUE(getAABBEdge(b, &e, flags, 10));
    EXPECT_TRUE(sameVec(e.p0, bv(1, 0, 0)) && sameVec(e.p1, bv(1, 0, 3)));
    // Each face flags exactly its four edges, and every edge lies on that face.
    for (int f = 0; f < 6; ++f) {
        aabbEdgeMaskOfFaces(1 << f, flags);
        int n = 0;
        for (int k = 0; k < 12; ++k) {
            if (!getAABBEdge(b, &e, flags, k)) continue;
            ++n;
            EXPECT_EQ(aabbOutcode(b, e.p0), 0);
            const float* lim = (f & 1) ? &b.max.x : &b.min.x;
            EXPECT_EQ((&e.p0.x)[f / 2], lim[f / 2]) << "face " << f << " edge " << k;
            EXPECT_EQ((&e.p1.x)[f / 2], lim[f / 2]) << "face " << f << " edge " << k;
        }
        EXPECT_EQ(n, 4) << "face " << f;
    }
    JxVector3 c0, c1, c2, c3;
    ASSERT_TRUE(getAABBFaceCorners(&c0, &c1, &c2, &c3, b, 32));
    EXPECT_TRUE(sameVec(c0, bv(0, 2, 3)) && sameVec(c1, bv(1, 2, 3)) && sameVec(c2, bv(1, 0, 3)) && sameVec(c3, bv(0, 0, 3)));
    EXPECT_FALSE(getAABBFaceCorners(&c0, &c1, &c2, &c3, b, 3));
    // Each of the twelve two-face regions gives one edge along its free axis, min to max.
    JxLineSegment edges[4];
    int regions = 0;
    for (int a = 0; a < 6; ++a) {
        for (int c = a + 1; c < 6; ++c) {
            if (a / 2 == c / 2) continue;
            const int code = (1 << a) | (1 << c);
            ++regions;
            ASSERT_EQ(getAABBRegionEdges(edges, b, code), 1) << code;
            const int free = 3 - a / 2 - c / 2;
            EXPECT_EQ((&edges[0].p0.x)[free], (&b.min.x)[free]);
            EXPECT_EQ((&edges[0].p1.x)[free], (&b.max.x)[free]);
            ASSERT_TRUE(getAABBRegionEdge(&e, b, code));
            EXPECT_TRUE(sameVec(e.p0, edges[0].p0) && sameVec(e.p1, edges[0].p1));
        }
    }
    EXPECT_EQ(regions, 12);
    EXPECT_EQ(getAABBRegionEdges(edges, b, 8), 4);
    EXPECT_TRUE(sameVec(edges[3].p0, bv(1, 2, 0)) && sameVec(edges[3].p1, bv(0, 2, 0)));
    ASSERT_EQ(getAABBRegionEdges(edges, b, 2 | 4 | 32), 3);
    EXPECT_TRUE(sameVec(edges[0].p0, bv(1, 0, 3)) && sameVec(edges[0].p1, bv(0, 0, 3)));
    EXPECT_TRUE(sameVec(edges[1].p1, bv(1, 2, 3)));
    EXPECT_TRUE(sameVec(edges[2].p1, bv(1, 0, 0)));
    JxVector3 corner;
    EXPECT_TRUE(getAABBRegionCorner(&corner, b, 1 | 8 | 16));
    EXPECT_TRUE(sameVec(corner, bv(0, 2, 0)));
    EXPECT_FALSE(getAABBRegionCorner(&corner, b, 1 | 8));
    EXPECT_EQ(getAABBRegionEdges(edges, b, 0), 0);
    EXPECT_EQ(getAABBRegionEdges(edges, b, 1 | 2), 0);
}

TEST(BoxKernels, LineAndRaySlabs) {
    const JxAABB b = unitBox();
    float t = 99;
    EXPECT_TRUE(intersectAABBRay(b, JxRay{bv(0, 0, 0), bv(1, 0, 0)}, &t));
    EXPECT_FLOAT_EQ(t, -1.0f);
    EXPECT_FALSE(intersectAABBRay(b, JxRay{bv(3, 0, 0), bv(1, 0, 0)}, &t));
    EXPECT_TRUE(intersectAABBLine(b, JxLine{bv(3, 0, 0), bv(1, 0, 0)}, &t));
    EXPECT_FLOAT_EQ(t, -4.0f);
    // A component below 0.001 counts as parallel: this line dips into the box far away but
    // its origin lies outside the y slab.
    const float s = 0.0009f, c = std::sqrt(1 - s * s);
    EXPECT_FALSE(intersectAABBLine(b, JxLine{bv(-600, 1.5f, 0), bv(c, -s, 0)}, &t));
    const float s2 = 0.0011f, c2 = std::sqrt(1 - s2 * s2);
    EXPECT_TRUE(intersectAABBLine(b, JxLine{bv(-600, 1.5f, 0), bv(c2, -s2, 0)}, &t));
    // Distances.
    EXPECT_FLOAT_EQ(distSqAABBLine(b, JxLine{bv(0, 3, 3), bv(1, 0, 0)}, &t), 8.0f);
    EXPECT_FLOAT_EQ(distSqAABBLine(b, JxLine{bv(0, 0, 0), bv(1, 0, 0)}, &t), 0.0f);
    const float r2 = std::sqrt(0.5f);
    // The line x + z = 5 passes the edge x = z = 1 at (5 - 2) / sqrt 2.
    EXPECT_NEAR(distSqAABBLine(b, JxLine{bv(3, 0, 2), bv(r2, 0, -r2)}, &t), 4.5f, 1e-5f);
    // A ray above a face moving away from the box: its origin's distance to the face.
    EXPECT_FLOAT_EQ(distSqAABBRay(b, JxRay{bv(0, 3, 0), bv(0, 1, 0)}, &t), 4.0f);
    EXPECT_EQ(t, 0.0f);
    // A ray passing beside an edge.
    EXPECT_NEAR(distSqAABBRay(b, JxRay{bv(-5, 2, 3), bv(1, 0, 0)}, &t), 1 + 4, 1e-5f);
    EXPECT_NEAR(distSqAABBEdgesRay(b, JxRay{bv(-5, 2, 3), bv(1, 0, 0)}, 8, &t), 1 + 4, 1e-5f);
    EXPECT_NEAR(distSqAABBEdgesLine(b, JxLine{bv(-5, 2, 3), bv(1, 0, 0)}, 0, &t), 1 + 4, 1e-5f);
    EXPECT_EQ(distSqAABBRay(b, JxRay{bv(0, kNaN, 0), bv(1, 0, 0)}, &t), kJxNoCrossing);
    EXPECT_FALSE(std::isnan(t));
}

TEST(BoxKernels, SegmentDistances) {
    const JxAABB b = unitBox();
    float d = -7;
    // Both ends beyond the same face: the nearer end.
    EXPECT_FLOAT_EQ(distSqAABBSegment(b, JxLineSegment{bv(0, 3, 0), bv(0.5f, 2, 0)}, &d), 1.0f);
    EXPECT_FLOAT_EQ(d, std::sqrt(1.25f));
    EXPECT_FLOAT_EQ(distSqAABBSegment(b, JxLineSegment{bv(0, 2, 0), bv(0.5f, 3, 0)}, &d), 1.0f);
    EXPECT_EQ(d, 0.0f);
    // Equal: the end point p1 (distance L).
    EXPECT_FLOAT_EQ(distSqAABBSegment(b, JxLineSegment{bv(-0.5f, 2, 0), bv(0.5f, 2, 0)}, &d), 1.0f);
    EXPECT_FLOAT_EQ(d, 1.0f);
    // Meeting: 0 with the entry distance (negative from inside).
    EXPECT_EQ(distSqAABBSegment(b, JxLineSegment{bv(0, 0, 0), bv(3, 0, 0)}, &d), 0.0f);
    EXPECT_FLOAT_EQ(d, -1.0f);
    // Beside an edge region, and across regions.
    EXPECT_NEAR(distSqAABBSegment(b, JxLineSegment{bv(2, 2, -5), bv(2, 2, 5)}, &d), 2.0f, 1e-5f);
    EXPECT_NEAR(distSqAABBSegment(b, JxLineSegment{bv(-3, 2, 0), bv(3, 2, 0)}, &d), 1.0f, 1e-5f);
    EXPECT_NEAR(distSqAABBSegment(b, JxLineSegment{bv(3, 0, 2), bv(0, 3, 2)}, &d), 1.0f + 0.5f, 1e-5f);
    EXPECT_NEAR(distSqAABBSegment(b, JxLineSegment{bv(2, 2, 2), bv(2, 2, 2)}), 3.0f, 1e-5f);
    // A segment from an edge region to a corner region passing nearest to an edge that neither
    // region, nor the region of the box centre's projection, names (the value is exact).
    const JxAABB thin{bv(1.26474643f, 2.23602533f, -2.16035795f), bv(2.40612149f, 2.86693907f, 1.28953087f)};
    EXPECT_NEAR(distSqAABBSegment(thin, JxLineSegment{bv(-0.662729263f, 4.20461941f, -0.427001953f),
                                                      bv(4.02002525f, 0.509442329f, 4.52077293f)}, &d),
                0.0483927685f, 1e-6f);
    // The box-segment contact.
    JxContact rec;
    float pos = -1;
    EXPECT_TRUE(contactAABBSegment(b, JxLineSegment{bv(0, 3, 0), bv(0, -3, 0)}, &rec, &pos));
    EXPECT_FALSE(contactAABBSegment(b, JxLineSegment{bv(-3, 2, 0), bv(3, 2, 0)}, &rec, &pos));
    EXPECT_FLOAT_EQ(rec.separation, 1.0f);
    EXPECT_FLOAT_EQ(rec.point.y, 1.0f);
    EXPECT_EQ(rec.normal.y, 1.0f);
    EXPECT_FALSE(contactAABBSegment(b, JxLineSegment{bv(3, 3, 0), bv(3, 3, 0)}, &rec, &pos));
    EXPECT_EQ(pos, 0.0f);
    EXPECT_FLOAT_EQ(rec.separation, std::sqrt(8.0f));
}

TEST(BoxKernels, SlicesClipsAndIntervals) {
    const JxOBB box = obbAt(0, 0, 0, 0.3f, 1, 2, 3);
    JxLineSegment segs[6];
    // Through the centre parallel to a face: four segments.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    EXPECT_EQ(sliceOBBByPlane(box, JxPlane{-s, c, 0, 0}, segs), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(-s * segs[i].p0.x + c * segs[i].p0.y, 0.0f, 1e-5f);
    }
    EXPECT_EQ(sliceOBBByPlane(box, JxPlane{0, 0, 1, -3.5f}, segs), 0);
    // Cutting one corner off: three segments.
    const float k = 1 / std::sqrt(3.0f);
    EXPECT_EQ(sliceOBBByPlane(obbAt(0, 0, 0, 0, 1, 1, 1), JxPlane{k, k, k, -2.5f * k}, segs), 3);

    // A square clipped by x >= 0.5: the vertex on the plane stays, with no crossing beside it.
    const JxVector3 square[4] = {bv(0, 0, 0), bv(1, 0, 0), bv(1, 1, 0), bv(0, 1, 0)};
    JxVector3 out[5];
    float values[5];
    int n = -1;
    ASSERT_TRUE(clipPolygonByPlane(JxPlane{1, 0, 0, -0.5f}, square, 4, out, values, &n));
    ASSERT_EQ(n, 4);
    EXPECT_TRUE(sameVec(out[0], bv(0.5f, 0, 0)));
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_TRUE(sameVec(out[3], bv(0.5f, 1, 0)));
    const JxVector3 tri[3] = {bv(0, 0, 0), bv(1, 0, 0), bv(2, 5, 0)};
    ASSERT_TRUE(clipPolygonByPlane(JxPlane{1, 0, 0, -1}, tri, 3, out, values, &n));
    // Starts with the last vertex; the vertex (1, 0) on the plane stays, with no crossing
    // beside it.
    ASSERT_EQ(n, 3);
    EXPECT_TRUE(sameVec(out[0], bv(2, 5, 0)));
    EXPECT_TRUE(sameVec(out[1], bv(1, 2.5f, 0)));
    EXPECT_TRUE(sameVec(out[2], bv(1, 0, 0)));
    EXPECT_EQ(values[2], 0.0f);
    // The same triangle wound the other way: the vertex on the plane is followed by one behind
    // it, and is kept once, with no crossing (a copy of itself) after it.
    const JxVector3 back[3] = {bv(2, 5, 0), bv(1, 0, 0), bv(0, 0, 0)};
    ASSERT_TRUE(clipPolygonByPlane(JxPlane{1, 0, 0, -1}, back, 3, out, values, &n));
    ASSERT_EQ(n, 3);
    EXPECT_TRUE(sameVec(out[0], bv(1, 2.5f, 0)));
    EXPECT_TRUE(sameVec(out[1], bv(2, 5, 0)));
    EXPECT_EQ(values[1], 1.0f);
    EXPECT_TRUE(sameVec(out[2], bv(1, 0, 0)));
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_FALSE(clipPolygonByPlane(JxPlane{1, 0, 0, -5}, square, 4, out, values, &n));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(clipPolygonByPlane(JxPlane{1, 0, 0, 0}, square, 0, out, values, &n));

    float gap = 9;
    uint8_t side = 9;
    EXPECT_EQ(compareIntervals(1, 2, 1, 2, &gap, &side), 2);
    EXPECT_EQ(gap, 9.0f);
    EXPECT_EQ(compareIntervals(5, 6, 1, 2, &gap, &side), 0);
    EXPECT_EQ(gap, 3.0f);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(compareIntervals(1, 2, 5, 6, &gap, &side), 0);
    EXPECT_EQ(side, 1);
    EXPECT_EQ(compareIntervals(0, 4, 3, 9, &gap, &side), 1);
    EXPECT_EQ(gap, -1.0f);
    EXPECT_EQ(side, 1);
    EXPECT_EQ(compareIntervals(3, 9, 0, 4, &gap, &side), 1);
    EXPECT_EQ(gap, -1.0f);
    EXPECT_EQ(side, 0);
}

}  // namespace box_kernels_test
