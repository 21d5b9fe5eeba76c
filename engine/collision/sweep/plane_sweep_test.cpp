#include "engine/collision/sweep/plane_sweep.h"

#include <gtest/gtest.h>

#include "engine/collision/geometry/plane_hit.h"
#include "engine/collision/sweep/cast_test_support.h"

namespace plane_sweep_test {

using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

struct LinePlaneCase {
    const char* what;
    JxLine line;
    JxPlane plane;
    bool hit;
    float t;
    JxVector3 at;
};

TEST(PlaneCastTests, LineAgainstPlane) {
    const JxPlane ground{0, 1, 0, 0};
    const JxPlane tilted{0.6f, 0.8f, 0, -2};  // 0.6x + 0.8y = 2
    const LinePlaneCase cases[] = {
        {"crossing ahead", {v3(1, -3, 2), v3(0, 1, 0)}, ground, true, 3, v3(1, 0, 2)},
        {"crossing behind: negative t", {v3(1, 2, 2), v3(0, 1, 0)}, ground, true, -2, v3(1, 0, 2)},
        {"t in units of a long direction", {v3(0, 4, 0), v3(0, 2, 0)}, ground, true, -2, v3(0, 0, 0)},
        {"starts within epsilon of the plane", {v3(5, 1e-8f, 0), v3(0.6f, 0.8f, 0)}, ground, true, 0, v3(5, 1e-8f, 0)},
        {"tilted plane", {v3(0, 0, 0), v3(1, 0, 0)}, tilted, true, 2.0f / 0.6f, v3(2.0f / 0.6f, 0, 0)},
        {"parallel", {v3(1, 2, 3), v3(1, 0, 0)}, ground, false, 0, v3(1, 2, 3)},
        {"slope just under 1e-5 is parallel", {v3(1, 2, 3), v3(1, 9e-6f, 0)}, ground, false, 0, v3(1, 2, 3)},
        {"parallel, lying in the plane", {v3(1, 0, 3), v3(0, 0, 1)}, ground, false, 0, v3(1, 0, 3)},
    };
    for (const LinePlaneCase& c : cases) {
        float t = -99;
        JxContact line = marked(), plane = marked();
        ASSERT_EQ(castLinePlane(c.line, c.plane, &t, &line, &plane), c.hit) << c.what;
        // Written in every case, with the plane's own normal whichever side the line is on.
        const JxVector3 n = v3(c.plane.x, c.plane.y, c.plane.z);
        EXPECT_NEAR(t, c.t, 1e-5f) << c.what;
        expectRecord(line, c.at, vecScale(n, -1), 0, c.t, c.hit, std::string(c.what) + " line");
        expectRecord(plane, c.at, n, 0, 0, c.hit, std::string(c.what) + " plane");
    }
    EXPECT_TRUE(castLinePlane(JxLine{v3(0, 1, 0), v3(0, 1, 0)}, ground, nullptr, nullptr, nullptr));
}

TEST(PlaneCastTests, RayAgainstPlaneEnds) {
    const JxPlane ground{0, 1, 0, 0};
    float t = -1;
    JxContact ray = marked(), plane = marked();
    // A start exactly on the plane is a hit at 0, facing +n.
    ASSERT_TRUE(castRayPlane(JxRay{v3(2, 0, 1), v3(0, -1, 0)}, ground, &t, &ray, &plane));
    EXPECT_EQ(t, 0.0f);
    expectRecord(plane, v3(2, 0, 1), v3(0, 1, 0), 0, 0, true, "on the plane");
    expectRecord(ray, v3(2, 0, 1), v3(0, -1, 0), 0, 0, true, "on the plane");
    // Behind the start, or a slope just under 1e-5: no hit, nothing written.
    t = -1;
    ray = marked();
    EXPECT_FALSE(castRayPlane(JxRay{v3(0, 2, 0), v3(0, 1, 0)}, ground, &t, &ray, nullptr));
    EXPECT_FALSE(castRayPlane(JxRay{v3(0, 2, 0), v3(1, -9e-6f, 0)}, ground, &t, &ray, nullptr));
    EXPECT_TRUE(castRayPlane(JxRay{v3(0, 2, 0), v3(1, -2e-5f, 0)}, ground, nullptr, nullptr, nullptr));
    EXPECT_EQ(t, -1.0f);
    EXPECT_TRUE(untouched(ray));
}

struct XZCase {
    const char* what;
    JxVector3 from;
    float dir;  // vertical direction value; the general ray gets (side, dir, 0)
    float side;
    float d;
    bool hit;
    float t;
    float facingY;
};

TEST(PlaneCastTests, RaysAgainstHorizontalPlane) {
    const XZCase cases[] = {
        {"down onto y = 2", v3(1, 5, 1), -1, 0, -2, true, 3, 1},
        {"up from below", v3(1, 0, 1), 1, 0, -2, true, 2, -1},
        {"long direction", v3(0, 6, 0), -2, 0, -2, true, 2, 1},
        {"starts on the plane", v3(0, 2, 0), 1, 0, -2, true, 0, 1},
        {"slanted", v3(0, 4, 0), -1, 1, 0, true, 4, 1},
        {"pointing away", v3(1, 5, 1), 1, 0, -2, false, 0, 0},
        {"height change just under 0.001", v3(1, 5, 1), -0.0009f, 1, -2, false, 0, 0},
    };
    for (const XZCase& c : cases) {
        const JxVector3 dir = v3(c.side, c.dir, 0);
        const JxVector3 at = vecAdd(c.from, vecScale(dir, c.t));
        float t = -99;
        JxContact ray = marked(), plane = marked();
        ASSERT_EQ(castRayPlaneXZ(JxRay{c.from, dir}, c.d, &t, &ray, &plane), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_EQ(t, -99.0f) << c.what;
            EXPECT_TRUE(untouched(ray) && untouched(plane)) << c.what;
        } else {
            EXPECT_NEAR(t, c.t, 1e-6f) << c.what;
            expectRecord(ray, at, v3(0, -c.facingY, 0), 0, c.t, true, std::string(c.what) + " ray");
            expectRecord(plane, at, v3(0, c.facingY, 0), 0, c.t, true, std::string(c.what) + " plane");
        }
        if (c.side != 0) continue;
        // The vertical ray gives the same answer.
        t = -99;
        ray = marked();
        plane = marked();
        ASSERT_EQ(castRayYPlaneXZ(JxRayY{c.from.x, c.from.y, c.from.z, c.dir}, c.d, &t, &ray, &plane), c.hit)
            << c.what;
        if (!c.hit) {
            EXPECT_TRUE(untouched(ray) && untouched(plane)) << c.what;
            continue;
        }
        EXPECT_NEAR(t, c.t, 1e-6f) << c.what;
        expectRecord(ray, at, v3(0, -c.facingY, 0), 0, c.t, true, std::string(c.what) + " vertical ray");
        expectRecord(plane, at, v3(0, c.facingY, 0), 0, c.t, true, std::string(c.what) + " vertical plane");
    }
    EXPECT_FALSE(castRayYPlaneXZ(JxRayY{0, 5, 0, -0.0005f}, 0, nullptr, nullptr, nullptr));
}

TEST(DiscTests, CrossingsWriteParameterAndPoint) {
    const JxPlane ground{0, 1, 0, 0};
    const JxVector3 centre = v3(1, 0, 1);
    float t = -1;
    JxVector3 at{};
    EXPECT_TRUE(intersectLineDisc(JxLine{v3(1.5f, 5, 1), v3(0, -1, 0)}, ground, centre, 1, &t, &at));
    EXPECT_EQ(t, 5.0f);
    cast_test::expectNear(at, v3(1.5f, 0, 1), 0, "line");
    // Exactly on the rim: missed, yet parameter and point are written.
    EXPECT_FALSE(intersectLineDisc(JxLine{v3(2, 5, 1), v3(0, -1, 0)}, ground, centre, 1, &t, &at));
    EXPECT_EQ(t, 5.0f);
    cast_test::expectNear(at, v3(2, 0, 1), 0, "rim");
    // Lying in the plane, or parallel off it: parameter FLT_MAX, missed.
    EXPECT_FALSE(intersectLineDisc(JxLine{v3(0, 0, 1), v3(1, 0, 0)}, ground, centre, 1, &t, &at));
    EXPECT_EQ(t, FLT_MAX);
    EXPECT_FALSE(intersectLineDisc(JxLine{v3(0, 1, 1), v3(1, 0, 0)}, ground, centre, 1, &t, &at));
    EXPECT_EQ(t, FLT_MAX);

    // A ray crossing behind its start: missed, its negative parameter and point written.
    EXPECT_FALSE(intersectRayDisc(JxRay{v3(1, 5, 1), v3(0, 1, 0)}, ground, centre, 1, &t, &at));
    EXPECT_EQ(t, -5.0f);
    cast_test::expectNear(at, centre, 0, "ray behind");
    EXPECT_TRUE(intersectRayDisc(JxRay{v3(1, -2, 1.5f), v3(0, 2, 0)}, ground, centre, 1, &t, &at));
    EXPECT_EQ(t, 1.0f);
    EXPECT_FALSE(intersectRayDisc(JxRay{v3(1, -2, 1), v3(1, 0, 0)}, ground, centre, 1, &t, &at));
    EXPECT_EQ(t, FLT_MAX);

    // Segments: the distance along the segment; the tolerance widens the far end.
    float e = -1;
    EXPECT_TRUE(intersectSegmentDisc(JxLineSegment{v3(1, 1, 1.5f), v3(1, -1, 1.5f)}, ground, centre, 1, &e, &at,
                                     kJxEpsilon));
    EXPECT_FLOAT_EQ(e, 1.0f);
    cast_test::expectNear(at, v3(1, 0, 1.5f), 1e-6f, "segment");
    const JxLineSegment shortOfIt{v3(1, 1, 1.5f), v3(1, 1e-4f, 1.5f)};
    EXPECT_FALSE(intersectSegmentDisc(shortOfIt, ground, centre, 1, &e, &at, kJxEpsilon));
    EXPECT_FLOAT_EQ(e, 1.0f);
    EXPECT_TRUE(intersectSegmentDisc(shortOfIt, ground, centre, 1, &e, &at, 0.001f));
    EXPECT_FALSE(isHitSegmentDisc(shortOfIt, ground, centre, 1));
    at = v3(9, 9, 9);
    EXPECT_TRUE(isHitSegmentDisc(JxLineSegment{v3(0.5f, -1, 1), v3(0.5f, 3, 1)}, ground, centre, 1, &at));
    cast_test::expectNear(at, v3(0.5f, 0, 1), 1e-6f, "segment test's point");
}

TEST(DiscTests, RadiusSignIsNotChecked) {
    // Kept as the formulas give it: a negative radius acts as its magnitude.
    const JxPlane ground{0, 1, 0, 0};
    EXPECT_TRUE(isHitRayDisc(JxRay{v3(0.5f, 3, 0), v3(0, -1, 0)}, ground, v3(0, 0, 0), -1));
    EXPECT_FALSE(isHitRayDisc(JxRay{v3(1.5f, 3, 0), v3(0, -1, 0)}, ground, v3(0, 0, 0), -1));
    EXPECT_FALSE(isHitLineDisc(JxLine{v3(0, 3, 0), v3(0, -1, 0)}, ground, v3(0, 0, 0), 0));
}

}  // namespace plane_sweep_test

namespace plane_sweep_test {

struct SphereSweepCase {
    const char* what;
    JxSphere sphere;
    JxVector3 motion;
    bool hit;
    float f;  // fraction of the motion; the records and distance are checked when written
    JxVector3 point;
    float facingY;
};

TEST(PlaneSweepTests, SphereAgainstPlane) {
    const JxPlane ground{0, 1, 0, 0};
    const SphereSweepCase cases[] = {
        {"falling onto it", {0, 5, 0, 1}, v3(0, -8, 0), true, 0.5f, v3(0, 0, 0), 1},
        {"slanted", {0, 5, 0, 1}, v3(4, -8, 0), true, 0.5f, v3(2, 0, 0), 1},
        {"rising from below", {0, -5, 0, 1}, v3(0, 8, 0), true, 0.5f, v3(0, 0, 0), -1},
        {"touching exactly at the start", {3, 1, 0, 1}, v3(0, -1, 0), true, 0, v3(3, 0, 0), 1},
        {"reaching it exactly at the end", {0, 5, 0, 1}, v3(0, -4, 0), true, 1, v3(0, 0, 0), 1},
        {"zero radius", {0, 5, 0, 0}, v3(0, -10, 0), true, 0.5f, v3(0, 0, 0), 1},
        {"moving away: negative fraction", {0, 5, 0, 1}, v3(0, 8, 0), false, -0.5f, v3(0, 0, 0), 1},
        {"stopping short", {0, 5, 0, 1}, v3(0, -2, 0), false, 2, v3(0, 0, 0), 1},
    };
    for (const SphereSweepCase& c : cases) {
        float t = -99;
        JxContact sphere = marked(), plane = marked();
        ASSERT_EQ(sweepSpherePlane(c.sphere, ground, c.motion, &t, &sphere, &plane), c.hit) << c.what;
        const float travel = vecLength(c.motion) * c.f;
        EXPECT_NEAR(t, travel, 1e-5f) << c.what;
        expectRecord(sphere, c.point, v3(0, -c.facingY, 0), 0, travel, c.hit, std::string(c.what) + " sphere");
        expectRecord(plane, c.point, v3(0, c.facingY, 0), 0, 0, c.hit, std::string(c.what) + " plane");
    }
    // Overlapping already: the static contact, distance not written.
    float t = -99;
    JxContact sphere = marked(), plane = marked();
    ASSERT_TRUE(sweepSpherePlane(JxSphere{1, 0.5f, 2, 1}, ground, v3(0, 5, 0), &t, &sphere, &plane));
    EXPECT_EQ(t, -99.0f);
    expectRecord(sphere, v3(1, -0.5f, 2), v3(0, -1, 0), -0.5f, 0, true, "static sphere");
    expectRecord(plane, v3(1, 0, 2), v3(0, 1, 0), -0.5f, 0, true, "static plane");
    // Moving within 1e-4 of parallel: both records cleared, false, distance not written.
    sphere = marked();
    plane = marked();
    EXPECT_FALSE(sweepSpherePlane(JxSphere{0, 5, 0, 1}, ground, v3(5, -5e-5f, 0), &t, &sphere, &plane));
    EXPECT_EQ(t, -99.0f);
    expectRecord(sphere, v3(0, 0, 0), v3(0, 0, 0), 0, 0, false, "parallel sphere");
    expectRecord(plane, v3(0, 0, 0), v3(0, 0, 0), 0, 0, false, "parallel plane");
    EXPECT_TRUE(sweepSpherePlane(JxSphere{0, 5, 0, 1}, ground, v3(0, -5, 0), nullptr, nullptr, nullptr));
}

TEST(PlaneSweepTests, BoxAgainstPlane) {
    const JxPlane ground{0, 1, 0, 0};
    const JxAABB box{v3(0, 1, 0), v3(2, 3, 2)};
    float t = -99;
    JxContact rec = marked(), plane = marked();
    // Falling by 4: it touches after 1; the records are those of the box stopped 0.001 short,
    // the travel that of the exact touch. The box's normal points into the plane.
    ASSERT_TRUE(sweepAABBPlane(box, ground, v3(0, -4, 0), &t, &rec, &plane));
    EXPECT_NEAR(t, 1.0f, 1e-6f);
    expectRecord(rec, v3(0, 0.001f, 0), v3(0, -1, 0), 0, 1, true, "falling box", 1e-6f);
    expectRecord(plane, v3(0, 0.001f, 0), v3(0, 1, 0), 0, 0, true, "falling box plane", 1e-6f);
    // The horizontal plane y = -1: the same box touches after 2.
    ASSERT_TRUE(sweepAABBPlaneXZ(box, 1, v3(0, -4, 0), &t, &rec, nullptr));
    EXPECT_NEAR(t, 2.0f, 1e-6f);
    expectRecord(rec, v3(0, -0.999f, 0), v3(0, -1, 0), 0, 2, true, "box onto y = -1", 1e-6f);
    // Below a tilted ceiling, sliding up-right into it: 0.6x + 0.8y = 6.
    const JxPlane ceiling{0.6f, 0.8f, 0, -6};
    ASSERT_TRUE(sweepAABBPlane(box, ceiling, v3(3, 4, 0), &t, &rec, &plane));
    // The top corner (2, 3, 0) has s = -2.4 and closes at 5 per unit of motion: f = 0.48.
    EXPECT_NEAR(t, 2.4f, 1e-5f);
    expectRecord(rec, vecAdd(v3(2, 3, 0), vecScale(v3(0.6f, 0.8f, 0), 2.399f)), v3(0.6f, 0.8f, 0), 0, 2.4f, true,
                 "up into the ceiling", 1e-5f);
    // Straddling: the static contact and distance 0.
    t = -99;
    EXPECT_TRUE(sweepAABBPlane(JxAABB{v3(0, -1, 0), v3(2, 3, 2)}, ground, v3(1, 0, 0), &t, &rec, &plane));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(rec.hit, 1);
    // Resting exactly on the plane and pushed down: touching at once, distance 0.
    ASSERT_TRUE(sweepAABBPlane(JxAABB{v3(0, 0, 0), v3(2, 2, 2)}, ground, v3(0, -1, 0), &t, &rec, nullptr));
    EXPECT_EQ(t, 0.0f);
    // Moving away: false, the records keep the static answer without a hit.
    t = -99;
    EXPECT_FALSE(sweepAABBPlane(box, ground, v3(0, 4, 0), &t, &rec, &plane));
    EXPECT_EQ(t, -99.0f);
    expectRecord(rec, v3(0, 1, 0), v3(0, -1, 0), 1, 0, false, "moving away");
}

}  // namespace plane_sweep_test
