#include "engine/collision/sweep/triangle_cast.h"

#include <gtest/gtest.h>

#include "engine/collision/sweep/cast_test_support.h"

namespace triangle_cast_test {

using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

// On the ground, facing up: x >= 0, z <= 0, x - z <= 2.
const JxTriangle kTri{v3(0, 0, 0), v3(2, 0, 0), v3(0, 0, -2)};
const JxVector3 kUp = v3(0, 1, 0);
const JxVector3 kDown = v3(0, -1, 0);

struct RayCase {
    const char* what;
    JxVector3 from, dir;
    bool written;  // the plane is crossed ahead: records filled
    bool hit;      // and the crossing passes the inside test
    float t;
    JxVector3 facing;
};

TEST(TriangleCastTests, RayRows) {
    const RayCase cases[] = {
        {"from above", v3(0.5f, 3, -0.5f), v3(0, -1, 0), true, true, 3, kUp},
        {"from below", v3(0.5f, -3, -0.5f), v3(0, 1, 0), true, true, 3, kDown},
        {"long direction", v3(0.5f, 3, -0.5f), v3(0, -2, 0), true, true, 1.5f, kUp},
        {"slanted onto a corner", v3(-1, 1, 0), v3(1, -1, 0), true, true, 1, kUp},
        {"just outside an edge, within the slack", v3(1, 3, 0.004f), v3(0, -1, 0), true, true, 3, kUp},
        {"beyond the slack", v3(1, 3, 0.006f), v3(0, -1, 0), true, false, 3, kUp},
        {"outside the triangle", v3(3, 3, -0.5f), v3(0, -1, 0), true, false, 3, kUp},
        {"plane behind", v3(0.5f, 3, -0.5f), v3(0, 1, 0), false, false, 0, {}},
        {"parallel", v3(0.5f, 3, -0.5f), v3(1, 0, 0), false, false, 0, {}},
        {"slope just under 1e-5", v3(0.5f, 3e-6f, -0.5f), v3(1, -9e-6f, 0), false, false, 0, {}},
    };
    for (const RayCase& c : cases) {
        float t = -99;
        JxContact ray = marked(), tri = marked();
        ASSERT_EQ(castRayTriangle(JxRay{c.from, c.dir}, kTri, &t, &ray, &tri), c.hit) << c.what;
        if (!c.written) {
            EXPECT_EQ(t, -99.0f) << c.what;
            EXPECT_TRUE(untouched(ray) && untouched(tri)) << c.what;
            continue;
        }
        const JxVector3 p = vecAdd(c.from, vecScale(c.dir, c.t));
        EXPECT_NEAR(t, c.t, 1e-6f) << c.what;
        // Filled before the inside test: hit 1 even when the result is false.
        expectRecord(ray, p, vecScale(c.facing, -1), 0, c.t, true, std::string(c.what) + " ray");
        expectRecord(tri, p, c.facing, 0, c.t, true, std::string(c.what) + " triangle");
    }
}

TEST(TriangleCastTests, LineRows) {
    float t = -99;
    JxContact line = marked(), tri = marked();
    // Behind the start still counts; the normals are the triangle's own, whatever the side.
    ASSERT_TRUE(castLineTriangle(JxLine{v3(0.5f, -3, -0.5f), v3(0, -1, 0)}, kTri, &t, &line, &tri));
    EXPECT_FLOAT_EQ(t, -3.0f);
    expectRecord(line, v3(0.5f, 0, -0.5f), kDown, 0, -3, true, "behind: line");
    expectRecord(tri, v3(0.5f, 0, -0.5f), kUp, 0, 0, true, "behind: triangle");
    // Outside: false with the crossing written.
    line = marked();
    EXPECT_FALSE(castLineTriangle(JxLine{v3(5, 2, 0), v3(0, 1, 0)}, kTri, &t, &line, nullptr));
    expectRecord(line, v3(5, 0, 0), kDown, 0, -2, true, "outside");
    // Parallel: false, only the distance 0 is written.
    t = -99;
    line = marked();
    tri = marked();
    EXPECT_FALSE(castLineTriangle(JxLine{v3(0.5f, 1, -0.5f), v3(1, 0, 0)}, kTri, &t, &line, &tri));
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(untouched(line) && untouched(tri));
}

struct SegmentCase {
    const char* what;
    JxVector3 p0, p1;
    bool written;
    bool hit;
    float distance;
    JxVector3 point;
    JxVector3 segmentNormal;
};

TEST(TriangleCastTests, SegmentRows) {
    const SegmentCase cases[] = {
        {"crossing", v3(0.5f, 1, -0.5f), v3(0.5f, -1, -0.5f), true, true, 1, v3(0.5f, 0, -0.5f), kDown},
        {"crossing upward", v3(0.5f, -1, -0.5f), v3(0.5f, 3, -0.5f), true, true, 1, v3(0.5f, 0, -0.5f), kUp},
        {"ending on the plane", v3(0.5f, 1, -0.5f), v3(0.5f, 0, -0.5f), true, true, 1, v3(0.5f, 0, -0.5f), kDown},
        {"crossing outside", v3(3, 1, -0.5f), v3(3, -1, -0.5f), true, false, 1, v3(3, 0, -0.5f), kDown},
        {"stopping short", v3(0.5f, 1, -0.5f), v3(0.5f, 0.5f, -0.5f), false, false, 0, {}, {}},
        {"parallel 0.002 above", v3(0.5f, 0.002f, -0.5f), v3(1, 0.002f, -0.5f), false, false, 0, {}, {}},
        {"parallel 0.002 below", v3(0.5f, -0.002f, -0.5f), v3(1, -0.002f, -0.5f), false, false, 0, {}, {}},
        // In the plane: the edge p0-p1 (z = 0) is crossed at x = 1; edge p1-p2 is met at the
        // segment's end with the same squared distance 0 and loses the tie.
        {"in the plane across an edge", v3(1, 0, 1), v3(1, 0, -1), true, true, 1, v3(1, 0, 0), v3(0, 0, -1)},
        // Across two edges: both edge lines meet it (squared distance 0); the earlier edge,
        // p1-p2, wins the tie though the segment reaches p2-p0 first along its length.
        {"in the plane, across two edges", v3(-1, 0, -0.5f), v3(3, 0, -0.5f), true, true, 2.5f,
         v3(1.5f, 0, -0.5f), v3(1, 0, 0)},
        // Parallel to the edge p0-p1 and over it: that edge's line counts, at the foot of p0.
        {"in the plane, parallel to an edge", v3(0.5f, 0, -0.5f), v3(0.6f, 0, -0.5f), true, true, 0,
         v3(0.5f, 0, 0), v3(1, 0, 0)},
        {"within 0.001 of the plane", v3(1, 0.0005f, 1), v3(1, 0.0005f, -1), true, true, 1, v3(1, 0, 0),
         v3(0, 0, -1)},
    };
    for (const SegmentCase& c : cases) {
        float t = -99;
        JxContact seg = marked(), tri = marked();
        ASSERT_EQ(castSegmentTriangle(JxLineSegment{c.p0, c.p1}, kTri, &t, &seg, &tri), c.hit) << c.what;
        if (!c.written) {
            EXPECT_EQ(t, -99.0f) << c.what;
            EXPECT_TRUE(untouched(seg) && untouched(tri)) << c.what;
            continue;
        }
        EXPECT_NEAR(t, c.distance, 1e-5f) << c.what;
        expectRecord(seg, c.point, c.segmentNormal, 0, c.distance, true, std::string(c.what) + " segment");
        expectRecord(tri, c.point, vecScale(c.segmentNormal, -1), 0, 0, true, std::string(c.what) + " triangle");
    }
}

TEST(TriangleCastTests, InPlaneSegmentCrossingNoEdge) {
    // Far off, or inside the triangle without reaching an edge line within both extents. The
    // records are written all the same, with defined contents: the segment's p0, a zero
    // normal, separation FLT_MAX, travel 0 and hit 0; the distance is FLT_MAX.
    for (const JxLineSegment& s : {JxLineSegment{v3(5, 0, 5), v3(6, 0, 5)},
                                   JxLineSegment{v3(0.5f, 0, -0.5f), v3(0.6f, 0, -0.6f)}}) {
        float t = -99;
        JxContact seg = marked(), tri = marked();
        EXPECT_FALSE(castSegmentTriangle(s, kTri, &t, &seg, &tri));
        EXPECT_EQ(t, FLT_MAX);
        expectRecord(seg, s.p0, v3(0, 0, 0), FLT_MAX, 0, false, "segment");
        expectRecord(tri, s.p0, v3(0, 0, 0), FLT_MAX, 0, false, "triangle");
    }
}

}  // namespace triangle_cast_test
