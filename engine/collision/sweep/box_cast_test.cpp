#include "engine/collision/sweep/box_cast.h"

#include <gtest/gtest.h>

#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/sweep/cast_test_support.h"

namespace box_cast_test {

using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

const JxAABB kBox{v3(0, 0, 0), v3(2, 2, 2)};

struct Row {
    const char* what;
    JxVector3 from, dir;
    bool hit;
    float t;
    JxVector3 point, inward;  // the caster's normal
};

TEST(BoxCastTests, RayRows) {
    const Row rows[] = {
        {"onto the -x face", v3(-3, 1, 1), v3(1, 0, 0), true, 3, v3(0, 1, 1), v3(1, 0, 0)},
        {"onto the +z face", v3(1, 1.5f, 6), v3(0, 0, -1), true, 4, v3(1, 1.5f, 2), v3(0, 0, -1)},
        {"long direction", v3(-3, 1, 1), v3(2, 0, 0), true, 1.5f, v3(0, 1, 1), v3(1, 0, 0)},
        {"from inside: the exit face", v3(1, 1, 1), v3(0, 1, 0), true, 1, v3(1, 2, 1), v3(0, -1, 0)},
        {"from inside, slanted", v3(1, 1, 1), v3(-0.6f, 0, 0.8f), true, 1.25f, v3(0.25f, 1, 2), v3(0, 0, -1)},
        {"onto an edge: the x face first", v3(-1, -1, 1), v3(1, 1, 0), true, 1, v3(0, 0, 1), v3(1, 0, 0)},
        {"starting on a face", v3(0, 1, 1), v3(1, 0, 0), true, 2, v3(2, 1, 1), v3(-1, 0, 0)},
        {"passing above", v3(-3, 2.5f, 1), v3(1, 0, 0), false, 0, {}, {}},
        {"box behind", v3(4, 1, 1), v3(1, 0, 0), false, 0, {}, {}},
        {"parallel beside a face", v3(-3, 1, 2.0001f), v3(1, 0, 0), false, 0, {}, {}},
    };
    for (const Row& r : rows) {
        float t = -99;
        JxContact ray = marked(), box = marked();
        ASSERT_EQ(castRayAABB(JxRay{r.from, r.dir}, kBox, &t, &ray, &box), r.hit) << r.what;
        if (!r.hit) {
            EXPECT_EQ(t, -99.0f) << r.what;
            EXPECT_TRUE(untouched(ray) && untouched(box)) << r.what;
            continue;
        }
        EXPECT_NEAR(t, r.t, 1e-5f) << r.what;
        expectRecord(ray, r.point, r.inward, 0, r.t, true, std::string(r.what) + " ray");
        expectRecord(box, r.point, vecScale(r.inward, -1), 0, 0, true, std::string(r.what) + " box");
    }
}

TEST(BoxCastTests, VerticalRayRows) {
    const Row rows[] = {
        {"down onto the top", v3(1, 5, 1), v3(0, -1, 0), true, 3, v3(1, 2, 1), v3(0, -1, 0)},
        {"up onto the bottom", v3(1, -3, 1.5f), v3(0, 1, 0), true, 3, v3(1, 0, 1.5f), v3(0, 1, 0)},
        {"from inside, up", v3(1, 1, 1), v3(0, 1, 0), true, 1, v3(1, 2, 1), v3(0, -1, 0)},
        {"from inside, down", v3(0.5f, 1.5f, 1), v3(0, -1, 0), true, 1.5f, v3(0.5f, 0, 1), v3(0, 1, 0)},
        {"beside the box", v3(3, 5, 1), v3(0, -1, 0), false, 0, {}, {}},
        {"pointing away", v3(1, 5, 1), v3(0, 1, 0), false, 0, {}, {}},
    };
    for (const Row& r : rows) {
        float t = -99;
        JxContact ray = marked(), box = marked();
        ASSERT_EQ(castRayYAABB(JxRayY{r.from.x, r.from.y, r.from.z, r.dir.y}, kBox, &t, &ray, &box), r.hit) << r.what;
        if (!r.hit) {
            EXPECT_TRUE(untouched(ray) && untouched(box)) << r.what;
            continue;
        }
        EXPECT_NEAR(t, r.t, 1e-5f) << r.what;
        expectRecord(ray, r.point, r.inward, 0, r.t, true, std::string(r.what) + " ray");
        expectRecord(box, r.point, vecScale(r.inward, -1), 0, 0, true, std::string(r.what) + " box");
    }
}

// Turned a quarter about Z: local x along world y (extent 2), local y along world -x (extent
// 1), centre (5, 0, 0); in the world the box spans x 4..6, y -2..2, z -1..1.
JxOBB turnedBox() {
    JxOBB b{};
    b.frame = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}};
    b.extent = v3(2, 1, 1);
    return b;
}

TEST(BoxCastTests, OrientedBoxes) {
    float t = -99;
    JxContact ray = marked(), box = marked();
    ASSERT_TRUE(castRayOBB(JxRay{v3(0, 0.5f, 0), v3(1, 0, 0)}, turnedBox(), &t, &ray, &box));
    EXPECT_NEAR(t, 4.0f, 1e-6f);
    expectRecord(ray, v3(4, 0.5f, 0), v3(1, 0, 0), 0, 4, true, "turned ray");
    expectRecord(box, v3(4, 0.5f, 0), v3(-1, 0, 0), 0, 0, true, "turned box");
    ASSERT_TRUE(castRayYOBB(JxRayY{5.5f, 9, 0.5f, -1}, turnedBox(), &t, &ray, &box));
    EXPECT_NEAR(t, 7.0f, 1e-6f);
    expectRecord(box, v3(5.5f, 2, 0.5f), v3(0, 1, 0), 0, 0, true, "turned box from above");
    EXPECT_FALSE(castRayOBB(JxRay{v3(0, 2.5f, 0), v3(1, 0, 0)}, turnedBox(), &t, nullptr, nullptr));
    // Segments: crossing, and one shorter than sqrt(0.001) inside, a point at rest.
    ASSERT_TRUE(castSegmentOBB(JxLineSegment{v3(9, 1, 0), v3(3, 1, 0)}, turnedBox(), &t, &ray, &box));
    EXPECT_NEAR(t, 3.0f, 1e-5f);
    expectRecord(box, v3(6, 1, 0), v3(1, 0, 0), 0, 0, true, "turned segment");
    ASSERT_TRUE(castSegmentOBB(JxLineSegment{v3(4.5f, 0, 0), v3(4.51f, 0, 0)}, turnedBox(), &t, &ray, &box));
    EXPECT_EQ(t, 0.0f);
    expectRecord(box, v3(4, 0, 0), v3(-1, 0, 0), -0.5f, 0, true, "short segment box", 1e-5f);
    expectRecord(ray, v3(4.5f, 0, 0), v3(1, 0, 0), -0.5f, 0, true, "short segment", 1e-5f);
    ray = marked();
    EXPECT_FALSE(castSegmentOBB(JxLineSegment{v3(3.5f, 0, 0), v3(3.51f, 0, 0)}, turnedBox(), &t, &ray, nullptr));
    EXPECT_TRUE(untouched(ray));
    // The identity frame gives the axis-aligned answer.
    JxOBB plain{};
    plain.frame = JxMatrix44::identity();
    plain.frame.m[3][0] = plain.frame.m[3][1] = plain.frame.m[3][2] = 1;
    plain.extent = v3(1, 1, 1);
    float t2 = -99;
    JxContact a2 = marked(), b2 = marked();
    ASSERT_TRUE(castRayOBB(JxRay{v3(1, 1.5f, 6), v3(0, 0, -1)}, plain, &t, &ray, &box));
    ASSERT_TRUE(castRayAABB(JxRay{v3(1, 1.5f, 6), v3(0, 0, -1)}, kBox, &t2, &a2, &b2));
    EXPECT_EQ(t, t2);
    expectRecord(ray, a2.point, a2.normal, 0, t2, true, "identity frame");
}

TEST(BoxCastTests, SegmentRows) {
    float t = -99;
    JxContact seg = marked(), box = marked();
    ASSERT_TRUE(castSegmentAABB(JxLineSegment{v3(-3, 1, 1), v3(5, 1, 1)}, kBox, &t, &seg, &box));
    EXPECT_NEAR(t, 3.0f, 1e-6f);
    expectRecord(seg, v3(0, 1, 1), v3(1, 0, 0), 0, 3, true, "entering");
    expectRecord(box, v3(0, 1, 1), v3(-1, 0, 0), 0, 0, true, "entering box");
    // Reaching the face exactly at p1 hits; stopping short misses.
    EXPECT_TRUE(castSegmentAABB(JxLineSegment{v3(-3, 1, 1), v3(0, 1, 1)}, kBox, &t, nullptr, nullptr));
    t = -99;
    seg = marked();
    EXPECT_FALSE(castSegmentAABB(JxLineSegment{v3(-3, 1, 1), v3(-1, 1, 1)}, kBox, &t, &seg, nullptr));
    EXPECT_EQ(t, -99.0f);
    EXPECT_TRUE(untouched(seg));
    // Leaving: the exit, its distance measured from p1, the exit face's outward normal.
    ASSERT_TRUE(castSegmentAABB(JxLineSegment{v3(1, 1, 1), v3(4, 1, 1)}, kBox, &t, &seg, &box));
    EXPECT_NEAR(t, 2.0f, 1e-6f);
    expectRecord(seg, v3(2, 1, 1), v3(1, 0, 0), 0, 2, true, "leaving");
    expectRecord(box, v3(2, 1, 1), v3(-1, 0, 0), 0, 0, true, "leaving box");
    // Wholly inside: at p1 with the length, the box contact's separation.
    const JxLineSegment in{v3(0.5f, 1, 1), v3(1.5f, 1, 1)};
    JxContact w = marked();
    contactAABBSegment(kBox, in, &w, nullptr);
    ASSERT_TRUE(castSegmentAABB(in, kBox, &t, &seg, &box));
    EXPECT_EQ(t, 1.0f);
    expectRecord(seg, v3(1.5f, 1, 1), v3(1, 0, 0), w.separation, 1, true, "inside");
    expectRecord(box, v3(1.5f, 1, 1), v3(-1, 0, 0), w.separation, 1, true, "inside box");
    EXPECT_LT(w.separation, 0.0f);
}

TEST(BoxCastTests, LineRows) {
    const JxAABB cube{v3(-1, -1, -1), v3(1, 1, 1)};
    float t = -99;
    JxContact line = marked(), box = marked();
    // From the centre the hit is the face behind the origin; the distance output receives the
    // signed distance as the record's travel does.
    ASSERT_TRUE(castLineAABB(JxLine{v3(0, 0, 0), v3(1, 0, 0)}, cube, &t, &line, &box));
    EXPECT_NEAR(t, -1.0f, 1e-6f);
    expectRecord(line, v3(-1, 0, 0), v3(1, 0, 0), 0, -1, true, "from the centre");
    expectRecord(box, v3(-1, 0, 0), v3(-1, 0, 0), 0, 0, true, "from the centre box");
    ASSERT_TRUE(castLineAABB(JxLine{v3(-5, 0.5f, 0), v3(2, 0, 0)}, cube, &t, &line, nullptr));
    EXPECT_NEAR(t, 4.0f, 1e-5f);
    // Farther beyond the box than three half-diagonals: missed, nothing written.
    t = -99;
    line = marked();
    EXPECT_FALSE(castLineAABB(JxLine{v3(10, 0, 0), v3(1, 0, 0)}, cube, &t, &line, nullptr));
    EXPECT_EQ(t, -99.0f);
    EXPECT_TRUE(untouched(line));
    // The oriented box with identity rows and centre 0 answers the same.
    JxOBB b{};
    b.frame = JxMatrix44::identity();
    b.extent = v3(1, 1, 1);
    ASSERT_TRUE(castLineOBB(JxLine{v3(0, 0, 0), v3(1, 0, 0)}, b, &t, &line, &box));
    EXPECT_NEAR(t, -1.0f, 1e-6f);
    expectRecord(line, v3(-1, 0, 0), v3(1, 0, 0), 0, -1, true, "oriented line");
    ASSERT_TRUE(castLineOBB(JxLine{v3(0, 0.5f, 0), v3(1, 0, 0)}, turnedBox(), &t, &line, &box));
    EXPECT_NEAR(t, 4.0f, 1e-5f);
    expectRecord(box, v3(4, 0.5f, 0), v3(-1, 0, 0), 0, 0, true, "turned line box");
}

}  // namespace box_cast_test
