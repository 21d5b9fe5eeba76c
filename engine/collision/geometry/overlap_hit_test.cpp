/*
 * Pins the answers of the overlap booleans on hand-placed shapes, mostly in pairs that sit just
 * inside and just outside a limit, so a changed comparison or a dropped square root flips one of
 * the two. Two small helpers build the capsules and scaled boxes that the tests share. The shapes
 * are fixed, apart from one seeded random table that compares both argument orders of the box pair
 * test. The last test feeds NaN through the same functions.
 */
#include "engine/collision/geometry/overlap_hit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/collision/geometry/box_hit.h"
#include "engine/core/matrix44.h"

namespace {

// Keep the order of the end points: several tests depend on p0 being the point that stands for a
// very short capsule.
JxCapsule capsule(const JxVector3& p0, const JxVector3& p1, float r) {
    return {p0, p1, r, {}};
}

// The scale goes into the diagonal of the frame and not into the extent, so the half-width on each
// axis is scale times extent, and the centre stays at the origin.
JxOBB scaledBox(float scale, float extent) {
    JxOBB box{JxMatrix44::identity(), vec3(extent, extent, extent)};
    for (int i = 0; i < 3; ++i) box.frame.m[i][i] = scale;
    return box;
}

// [SECTION] Thresholds and radii

TEST(OverlapTests, TouchingAndThresholds) {
    // The centres are 3 apart and the radii add up to 3, so touching counts as a hit. At 3.0001
    // the squared distance is about 9.0006, just over 9.
    EXPECT_TRUE(isHitSphereSphere({0, 0, 0, 1}, {3, 0, 0, 2}));
    EXPECT_FALSE(isHitSphereSphere({0, 0, 0, 1}, {3.0001f, 0, 0, 2}));
    const JxLineSegment a{vec3(-1, 0, 0), vec3(1, 0, 0)}, b{vec3(0, -1, 0), vec3(0, 1, 0)};
    // The segments cross at the origin, so their distance is 0, which is below even 1e-30.
    EXPECT_TRUE(isHitSegmentSegment(a, b, 1e-30f));
    EXPECT_FALSE(isHitSegmentSegment(a, b, 0.0f));  // strictly below the threshold
    EXPECT_TRUE(isHitSegmentRay(a, {vec3(0, -5, 0), vec3(0, 1, 0)}));
    // The line through this ray does cross the segment, but behind the ray's start.
    EXPECT_FALSE(isHitSegmentRay(a, {vec3(0, 5, 0), vec3(0, 1, 0)}));
    // The threshold is compared with the squared distance: 0.0001 squared is 1e-8, below 1e-7,
    // while 0.001 squared is 1e-6, above it.
    EXPECT_TRUE(isHitLinePoint({vec3(0, 0, 0), vec3(1, 0, 0)}, vec3(5, 0.0001f, 0), 1e-7f));
    EXPECT_FALSE(isHitLinePoint({vec3(0, 0, 0), vec3(1, 0, 0)}, vec3(5, 0.001f, 0), 1e-7f));
    EXPECT_TRUE(isHitRayPoint({vec3(0, 0, 0), vec3(1, 0, 0)}, vec3(5, 0, 0), kJxEpsilon));
    // The point is on the ray's line but 5 behind its start, so the distance is taken from the
    // start.
    EXPECT_FALSE(isHitRayPoint({vec3(0, 0, 0), vec3(1, 0, 0)}, vec3(-5, 0, 0), kJxEpsilon));
    EXPECT_TRUE(isHitLineLine({vec3(0, 0, 0), vec3(1, 0, 0)}, {vec3(3, 0, -2), vec3(0, 0, 1)}, kJxEpsilon));
    EXPECT_TRUE(isHitLineRay({vec3(0, 0, 0), vec3(1, 0, 0)}, {vec3(3, 0, -2), vec3(0, 0, 1)}, kJxEpsilon));
    // Followed backwards this ray would meet the line at (3, 0, 0), but its nearest real point is
    // its start, 2 away.
    EXPECT_FALSE(isHitRayLine({vec3(3, 0, 2), vec3(0, 0, 1)}, {vec3(0, 0, 0), vec3(1, 0, 0)}, kJxEpsilon));
    EXPECT_TRUE(isHitRayRay({vec3(0, 0, 0), vec3(1, 0, 0)}, {vec3(3, 0, -2), vec3(0, 0, 1)}, kJxEpsilon));
    EXPECT_TRUE(isHitRaySegment({vec3(0, 0, 0), vec3(1, 0, 0)}, b, kJxEpsilon));
    EXPECT_TRUE(isHitLineSegment({vec3(-9, 0, 0), vec3(1, 0, 0)}, b, kJxEpsilon));
    EXPECT_TRUE(isHitSegmentLine(b, {vec3(-9, 0, 0), vec3(1, 0, 0)}, kJxEpsilon));
    EXPECT_TRUE(isHitSegmentPoint(a, vec3(1, 0, 0), kJxEpsilon));
    // The point is 0.01 past the end of the segment, and its distance counts from that end, not
    // from the endless line.
    EXPECT_FALSE(isHitSegmentPoint(a, vec3(1.01f, 0, 0), kJxEpsilon));

    EXPECT_TRUE(isHitSpherePoint({0, 0, 0, 2}, vec3(0, 2, 0)));
    // The line is tangent to the sphere: the centre is 2 from it and the radius is 2.
    EXPECT_TRUE(isHitSphereLine({0, 2, 0, 2}, {vec3(0, 0, 0), vec3(1, 0, 0)}));
    // The centre is 3 behind the ray's start, more than the radius 2. The segment below starts at
    // x = -1, exactly 2 from the same centre, and so hits.
    EXPECT_FALSE(isHitSphereRay({-3, 0, 0, 2}, {vec3(0, 0, 0), vec3(1, 0, 0)}));
    EXPECT_TRUE(isHitSphereSegment({-3, 0, 0, 2}, {vec3(-1, 0, 0), vec3(1, 0, 0)}));
    EXPECT_TRUE(isHitCapsulePoint(capsule(vec3(0, 0, 0), vec3(2, 0, 0), 1), vec3(1, 1, 0)));
    // The centre is 3 from the axis and the radii add up to 1 + 2, so this touches; 3.01 does not.
    EXPECT_TRUE(isHitCapsuleSphere(capsule(vec3(0, 0, 0), vec3(2, 0, 0), 1), {1, 3, 0, 2}));
    EXPECT_FALSE(isHitCapsuleSphere(capsule(vec3(0, 0, 0), vec3(2, 0, 0), 1), {1, 3.01f, 0, 2}));
    // The line's given point is beyond the cap, but a line runs both ways and grazes the side at y
    // = 1. The ray in the next check only leads away.
    EXPECT_TRUE(isHitCapsuleLine(capsule(vec3(0, 0, 0), vec3(2, 0, 0), 1), {vec3(5, 1, 0), vec3(1, 0, 0)}));
    EXPECT_FALSE(isHitCapsuleRay(capsule(vec3(0, 0, 0), vec3(2, 0, 0), 1), {vec3(5, 0.5f, 0), vec3(1, 0, 0)}));
    // The segment touches the round cap at (3, 0, 0), one radius past the axis end at x = 2.
    EXPECT_TRUE(isHitCapsuleSegment(capsule(vec3(0, 0, 0), vec3(2, 0, 0), 1), {vec3(3, -1, 0), vec3(3, 1, 0)}));
}

TEST(OverlapTests, DegenerateCapsulesAreSpheresAtTheirFirstPoint) {
    const JxCapsule dotA = capsule(vec3(0, 0, 0), vec3(0, 0, 0), 1), dotB = capsule(vec3(2.5f, 0, 0), vec3(2.5f, 0, 0), 1);
    // The centres are 2.5 apart: radii of 1 and 1 fall short, 1 and 1.5 just touch.
    EXPECT_FALSE(isHitCapsuleCapsule(dotA, dotB));
    EXPECT_TRUE(isHitCapsuleCapsule(dotA, capsule(vec3(2.5f, 0, 0), vec3(2.5f, 0, 0), 1.5f)));
    // Against a long capsule, the long one's axis is used whichever comes first.
    const JxCapsule rod = capsule(vec3(-5, 1.5f, 0), vec3(5, 1.5f, 0), 0.6f);
    // The rod's axis passes 1.5 above the dot, within 1 + 0.6. Its p0 is more than 5 away, so
    // treating the rod as a sphere would miss.
    EXPECT_TRUE(isHitCapsuleCapsule(dotA, rod));
    EXPECT_TRUE(isHitCapsuleCapsule(rod, dotA));
    const JxCapsule far = capsule(vec3(-5, 1.7f, 0), vec3(5, 1.7f, 0), 0.6f);
    EXPECT_FALSE(isHitCapsuleCapsule(dotA, far));
    EXPECT_FALSE(isHitCapsuleCapsule(far, dotA));
    EXPECT_TRUE(isHitCapsuleCapsule(rod, capsule(vec3(0, -5, 0), vec3(0, 5, 0), 0.1f)));
    // The degenerate cases of the other capsule tests.
    EXPECT_TRUE(isHitCapsulePoint(dotA, vec3(0, 1, 0)));
    EXPECT_TRUE(isHitCapsuleLine(dotA, {vec3(-4, 0.9f, 0), vec3(1, 0, 0)}));
    EXPECT_FALSE(isHitCapsuleRay(dotA, {vec3(2, 0, 0), vec3(1, 0, 0)}));
    EXPECT_TRUE(isHitCapsuleSegment(dotA, {vec3(-4, 0.9f, 0), vec3(4, 0.9f, 0)}));
}

TEST(OverlapTests, TrianglesHaveASlackOfAThousandth) {
    // The origin lies inside this triangle, so the point (0, 2, 0) used below is exactly 2 from
    // it.
    const JxTriangle t{vec3(-5, 0, -5), vec3(5, 0, -5), vec3(0, 0, 5)};
    // Squared distance 4 against r^2 = 4 - 0.0005 and 4 - 0.002.
    EXPECT_TRUE(isHitTriangleSphere(t, {0, 2, 0, std::sqrt(4.0f - 0.0005f)}));
    EXPECT_FALSE(isHitTriangleSphere(t, {0, 2, 0, std::sqrt(4.0f - 0.002f)}));
    EXPECT_TRUE(isHitTriangleCapsule(t, capsule(vec3(0, 2, 0), vec3(0, 5, 0), std::sqrt(4.0f - 0.0005f))));
    EXPECT_FALSE(isHitTriangleCapsule(t, capsule(vec3(0, 2, 0), vec3(0, 5, 0), std::sqrt(4.0f - 0.002f))));
    // A capsule shorter than the triangle bound is its first point.
    EXPECT_FALSE(isHitTriangleCapsule(t, capsule(vec3(0, 2, 0), vec3(0, 1.99f, 0), 1.5f)));
    // The axis passes through the triangle, so the small radius does not matter.
    EXPECT_TRUE(isHitTriangleCapsule(t, capsule(vec3(0, 2, 0), vec3(0, -2, 0), 0.1f)));
}

// [SECTION] Planes

TEST(OverlapTests, Planes) {
    // The four numbers are the normal and d of n.p + d = 0, so this is the plane y = 0.
    const JxPlane ground{0, 1, 0, 0};
    EXPECT_TRUE(isHitLinePlane({vec3(0, 0, 0), vec3(1, 0, 0)}, ground));       // in the plane
    EXPECT_FALSE(isHitLinePlane({vec3(0, 1e-3f, 0), vec3(1, 0, 0)}, ground));  // parallel above it
    EXPECT_TRUE(isHitLinePlane({vec3(0, 50, 0), vec3(0.6f, 0.8f, 0)}, ground));
    // A capsule wholly behind the plane hits it; a degenerate one behind by more than its radius
    // does not.
    EXPECT_TRUE(isHitCapsulePlane(capsule(vec3(0, -5, 0), vec3(3, -6, 0), 1), ground));
    EXPECT_FALSE(isHitCapsulePlane(capsule(vec3(0, -5, 0), vec3(0, -5, 0), 1), ground));
    // The centre is 0.5 behind the plane, less than the radius 1, so the sphere still reaches it.
    EXPECT_TRUE(isHitCapsulePlane(capsule(vec3(0, -0.5f, 0), vec3(0, -0.5f, 0), 1), ground));
    EXPECT_FALSE(isHitCapsulePlane(capsule(vec3(0, 2, 0), vec3(4, 3, 0), 1), ground));
    EXPECT_TRUE(isHitCapsulePlane(capsule(vec3(0, 2, 0), vec3(0, -3, 0), 0.1f), ground));  // crosses
    EXPECT_TRUE(isHitCapsulePlane(capsule(vec3(0, 3, 0), vec3(0, 0.9f, 0), 1), ground));   // ends near it
    EXPECT_TRUE(isHitCapsulePlane(capsule(vec3(0, 0.9f, 0), vec3(5, 0.9f, 0), 1), ground)); // parallel
    EXPECT_FALSE(isHitCapsulePlane(capsule(vec3(0, 1.1f, 0), vec3(5, 1.1f, 0), 1), ground));

    // The first three numbers are the start and the fourth is the direction along y: from y = 5,
    // down meets the ground and up does not.
    EXPECT_TRUE(isHitRayYPlane({0, 5, 0, -1}, ground));
    EXPECT_FALSE(isHitRayYPlane({0, 5, 0, 1}, ground));
    EXPECT_FALSE(isHitRayYPlane({0, 5, 0, 1}, {1, 0, 0, 0}));  // a wall: parallel

    const JxAABB box{vec3(-1, -1, -1), vec3(1, 1, 1)};
    EXPECT_TRUE(isHitAABBPlane(box, {0, 1, 0, -1}));  // touching the top face
    EXPECT_FALSE(isHitAABBPlane(box, {0, 1, 0, -1.01f}));
    const float s = std::sqrt(1.0f / 3.0f);
    // Along this diagonal normal the box reaches 3s, about 1.732, so a plane 1.7 from the centre
    // cuts it and one at 1.75 does not.
    EXPECT_TRUE(isHitAABBPlane(box, {s, s, s, -1.7f}));
    EXPECT_FALSE(isHitAABBPlane(box, {s, s, s, -1.75f}));
    // A scaled axis scales its term.
    EXPECT_TRUE(isHitOBBPlane(scaledBox(2, 1), {0, 1, 0, -2}));
    EXPECT_FALSE(isHitOBBPlane(scaledBox(2, 1), {0, 1, 0, -2.01f}));
}

// [SECTION] Boxes

TEST(OverlapTests, ScaledOrientedBoxesCarryTheRadius) {
    // Scale 2 on every axis, extent 1: the face lies at 2; a sphere of radius 1 at 2.5 hits.
    const JxOBB box = scaledBox(2, 1);
    EXPECT_TRUE(isHitOBBSphere(box, {2.5f, 0, 0, 1}));
    EXPECT_TRUE(isHitSphereOBB({0, 0, -2.9f, 1}, box));
    EXPECT_FALSE(isHitOBBSphere(box, {3.1f, 0, 0, 1}));
    EXPECT_TRUE(isHitOBBCapsule(box, capsule(vec3(2.9f, -5, 0), vec3(2.9f, 5, 0), 1)));
    EXPECT_FALSE(isHitCapsuleOBB(capsule(vec3(3.1f, -5, 0), vec3(3.1f, 5, 0), 1), box));
    EXPECT_TRUE(isHitCapsuleOBB(capsule(vec3(2.9f, 0, 0), vec3(2.9f, 0, 0), 1), box));  // a sphere
    // A line has no radius, so the limit is the scaled face at 2 itself.
    EXPECT_TRUE(isHitOBBLine(box, {vec3(1.9f, 8, 0), vec3(0, -1, 0)}));
    EXPECT_FALSE(isHitOBBLine(box, {vec3(2.1f, 8, 0), vec3(0, -1, 0)}));
    EXPECT_TRUE(isHitOBBRay(box, {vec3(1.9f, 8, 0), vec3(0, -1, 0)}));
    EXPECT_FALSE(isHitOBBRay(box, {vec3(1.9f, 8, 0), vec3(0, 1, 0)}));
    // The line's point is above the box and its direction leads away, yet the line extends
    // backwards through the box.
    EXPECT_TRUE(isHitAABBLine({vec3(-1, -1, -1), vec3(1, 1, 1)}, {vec3(0, 8, 0), vec3(0, 1, 0)}));
    EXPECT_FALSE(isHitAABBLine({vec3(-1, -1, -1), vec3(1, 1, 1)}, {vec3(0, 8, 1.5f), vec3(0, 1, 0)}));
}

// A capsule short in world space but long in box space is where the two capsule tests part:
// the capsule-first test takes it as the sphere at p0, the box-first one keeps its axis.
TEST(OverlapTests, CapsuleDegeneracyIsJudgedInTheRightSpace) {
    const JxOBB tiny = scaledBox(1e-4f, 1);  // box space stretches lengths by 10,000; face at 1e-4
    // p0 is 0.5e-4 above the face, p1 0.2e-4 (world |p1 - p0|^2 = 9e-10, below the bound).
    const JxCapsule c = capsule(vec3(0, 1.5e-4f, 0), vec3(0, 1.2e-4f, 0), 0.4e-4f);
    // Taken as a sphere at p0, the gap of 0.5e-4 exceeds the radius 0.4e-4; the kept axis reaches
    // p1, whose gap is only 0.2e-4.
    EXPECT_FALSE(isHitCapsuleOBB(c, tiny));
    EXPECT_TRUE(isHitOBBCapsule(tiny, c));
    // Both agree once p0 itself is within reach.
    const JxCapsule near = capsule(vec3(0, 1.3e-4f, 0), vec3(0, 1.2e-4f, 0), 0.4e-4f);
    EXPECT_TRUE(isHitCapsuleOBB(near, tiny));
    EXPECT_TRUE(isHitOBBCapsule(tiny, near));
}

TEST(OverlapTests, BoxPairsAgreeInBothOrders) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-3, 3), e(0.1f, 2), angle(-3.1f, 3.1f);
    int hits = 0, misses = 0;
    for (int i = 0; i < 3000; ++i) {
        JxOBB obb;
        setRotationXYZ(obb.frame, vec3(angle(rng), angle(rng), angle(rng)), vec3(u(rng), u(rng), u(rng)));
        obb.extent = vec3(e(rng), e(rng), e(rng));
        const JxVector3 c = vec3(u(rng), u(rng), u(rng)), h = vec3(e(rng), e(rng), e(rng));
        const JxAABB box{vecSub(c, h), vecAdd(c, h)};
        // This loop only checks that the two orders agree, not that the answer is right.
        const bool ab = isHitAABBOBB(box, obb);
        EXPECT_EQ(isHitOBBAABB(obb, box), ab);
        (ab ? hits : misses)++;
    }
    // A function that gave one constant answer would pass the loop, so each answer must come up in
    // more than a tenth of the cases.
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
    // Touching faces count.
    const JxOBB unit{JxMatrix44::identity(), vec3(1, 1, 1)};
    EXPECT_TRUE(isHitAABBOBB({vec3(1, -1, -1), vec3(3, 1, 1)}, unit));
    EXPECT_FALSE(isHitAABBOBB({vec3(1.001f, -1, -1), vec3(3, 1, 1)}, unit));
    // Swapping these corners would give exactly the unit box, so the test must not reorder them.
    EXPECT_FALSE(isHitAABBOBB({vec3(1, 1, 1), vec3(-1, -1, -1)}, unit));  // empty box
    JxOBB beside = unit;
    // Row 3 of the frame holds the centre; at 2 the two faces meet at x = 1.
    beside.frame.m[3][0] = 2.0f;
    EXPECT_TRUE(isHitOBBOBB(unit, beside));
    beside.frame.m[3][0] = 2.01f;
    EXPECT_FALSE(isHitOBBOBB(unit, beside));
}

// Every comparison with NaN is false, so a test that returns true unless it finds a gap would
// report a hit here. Rewriting a condition in its negated form can break these checks.
TEST(OverlapTests, NaNInputsAnswerFalse) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const JxVector3 bad = vec3(nan, 0, 0);
    const JxLineSegment s{vec3(0, 0, 0), vec3(1, 0, 0)};
    EXPECT_FALSE(isHitSphereSphere({nan, 0, 0, 1}, {0, 0, 0, 1}));
    EXPECT_FALSE(isHitSpherePoint({0, 0, 0, 1}, bad));
    EXPECT_FALSE(isHitSegmentSegment(s, {bad, vec3(0, 0, 0)}, 1.0f));
    EXPECT_FALSE(isHitCapsuleCapsule(capsule(bad, vec3(0, 0, 0), 1), capsule(vec3(0, 0, 0), vec3(1, 0, 0), 1)));
    EXPECT_FALSE(isHitCapsulePlane(capsule(bad, vec3(0, 0, 0), 1), {0, 1, 0, 0}));
    EXPECT_FALSE(isHitCapsulePlane(capsule(vec3(0, 0, 0), vec3(0, 0, 0), nan), {0, 1, 0, 0}));
    EXPECT_FALSE(isHitLinePlane({bad, vec3(1, 0, 0)}, {0, 1, 0, 0}));
    EXPECT_FALSE(isHitAABBPlane({bad, vec3(1, 1, 1)}, {0, 1, 0, 0}));
    EXPECT_FALSE(isHitRayYPlane({0, nan, 0, -1}, {0, 1, 0, 0}));
    EXPECT_FALSE(isHitTriangleSphere({bad, vec3(1, 0, 0), vec3(0, 1, 0)}, {0, 0, 0, 1}));
    EXPECT_FALSE(isHitOBBSphere(scaledBox(1, 1), {nan, 0, 0, 1}));
    EXPECT_FALSE(isHitOBBLine(scaledBox(1, 1), {bad, vec3(1, 0, 0)}));
    JxOBB broken = scaledBox(1, 1);
    // Only one extent is NaN; the other axes overlap normally, and the answer must still be false.
    broken.extent.y = nan;
    EXPECT_FALSE(isHitOBBOBB(broken, scaledBox(1, 1)));
}

}  // namespace
