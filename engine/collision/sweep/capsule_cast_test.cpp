/*
 * Checks the capsule casts against hand-worked cases, mostly on one standing capsule of radius 1.
 * Table rows pass their inputs and expected outputs through checkRow, while separate tests cover
 * results that need their own checks, such as records written without a distance. Outputs start
 * from sentinels (-99 and marked records), so a cast that returns without writing can be told from
 * one that writes a miss. The last test compares a capsule of zero length with the sphere casts
 * directly.
 */
#include "engine/collision/sweep/capsule_cast.h"

#include <gtest/gtest.h>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/sweep/cast_test_support.h"
#include "engine/collision/sweep/sphere_cast.h"

namespace capsule_cast_test {

using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

// Standing on the ground: axis (0, 0, 0) - (0, 4, 0), radius 1.
JxCapsule standing() {
    JxCapsule c{};
    c.p0 = v3(0, 0, 0);
    c.p1 = v3(0, 4, 0);
    c.radius = 1;
    return c;
}
// The axis runs along X, so vertical rays cross the side instead of running parallel to it as they
// do with standing().
JxCapsule lying() {
    JxCapsule c{};
    c.p0 = v3(0, 0, 0);
    c.p1 = v3(4, 0, 0);
    c.radius = 1;
    return c;
}
const float kH = std::sqrt(0.75f);  // half chord of a radius-1 sphere at offset 0.5

struct Row {
    const char* what;
    // In the segment table dir holds the end point p1, because the row goes straight into a
    // JxLineSegment; in the other tables it is a unit direction.
    JxVector3 from, dir;
    bool hit;
    bool written;  // records expected written
    // Also the travel expected in the caster's record, so a written miss needs it too.
    float t;
    JxVector3 point;
    JxVector3 casterNormal;
    float capsuleTravel;
};

void checkRow(const Row& r, bool got, float t, const JxContact& caster, const JxContact& capsule) {
    // A failed ASSERT leaves only this helper, not the calling test, so the remaining rows still
    // run.
    ASSERT_EQ(got, r.hit) << r.what;
    if (!r.written) {
        EXPECT_TRUE(untouched(caster) && untouched(capsule)) << r.what;
        return;
    }
    if (r.hit) {
        EXPECT_NEAR(t, r.t, 1e-5f) << r.what;
    }
    expectRecord(caster, r.point, r.casterNormal, 0, r.t, r.hit, std::string(r.what) + " caster");
    // On a hit the two normals are opposite; on a miss both records are expected to hold the row's
    // normal unchanged.
    expectRecord(capsule, r.point, r.hit ? vecScale(r.casterNormal, -1) : r.casterNormal, 0, r.capsuleTravel, r.hit,
                 std::string(r.what) + " capsule");
}

TEST(CapsuleCastTests, RayRows) {
    const JxVector3 endIn = vecNormalize(v3(-kH, 0.5f, 0));  // outward normal of the top sphere
    // From (0, 4.5, 0) along (0.6, 0.8, 0), the unit sphere about (0, 4, 0) gives t^2 + 0.8 t -
    // 0.75 = 0, whose positive root is about 0.554.
    const float exitT = -0.4f + std::sqrt(0.91f);
    const JxVector3 exitAt = v3(0.6f * exitT, 4.5f + 0.8f * exitT, 0);
    // In the row with the capsule behind, the roots are -6 and -4; both lie behind the start, so
    // nothing is written.
    const Row rows[] = {
        {"body from the side", v3(-5, 2, 0), v3(1, 0, 0), true, true, 4, v3(-1, 2, 0), v3(1, 0, 0), 2},
        {"from inside the body: the exit", v3(0, 2, 0), v3(1, 0, 0), true, true, 1, v3(1, 2, 0), v3(-1, 0, 0), 2},
        {"into the top sphere", v3(-3, 4.5f, 0), v3(1, 0, 0), true, true, 3 - kH, v3(-kH, 4.5f, 0),
         vecScale(endIn, -1), 4},
        {"leaving through the top sphere", v3(0, 4.5f, 0), v3(0.6f, 0.8f, 0), true, true, exitT, exitAt,
         vecScale(vecNormalize(vecSub(exitAt, v3(0, 4, 0))), -1), 4},
        {"along the axis from above", v3(0, 10, 0), v3(0, -1, 0), true, true, 5, v3(0, 5, 0), v3(0, -1, 0), 4},
        {"along the axis inside, upward", v3(0, 2, 0), v3(0, 1, 0), true, true, 3, v3(0, 5, 0), v3(0, -1, 0), 4},
        {"along the axis inside, downward", v3(0, 2, 0), v3(0, -1, 0), true, true, 3, v3(0, -1, 0), v3(0, 1, 0), 0},
        {"beside the body", v3(-5, 2, 1.5f), v3(1, 0, 0), false, false, 0, {}, {}, 0},
        {"capsule behind", v3(5, 2, 0), v3(1, 0, 0), false, false, 0, {}, {}, 0},
        {"parallel, farther than r", v3(2, 10, 0), v3(0, -1, 0), false, false, 0, {}, {}, 0},
        // The cylinder leads above the top sphere, which the ray passes: defined records.
        {"over the top sphere", v3(-3, 5.5f, 0), v3(1, 0, 0), false, true, 2, v3(-3, 5.5f, 0), v3(0, 0, 0), 0},
    };
    for (const Row& r : rows) {
        float t = -99;
        JxContact ray = marked(), cap = marked();
        const bool got = castRayCapsule(JxRay{r.from, r.dir}, standing(), &t, &ray, &cap);
        checkRow(r, got, t, ray, cap);
        // A miss of this kind has to return before the distance is stored, not just before the
        // records are filled.
        if (!r.written) {
            EXPECT_EQ(t, -99.0f) << r.what;
        }
        if (!r.hit && r.written) {
            // The sphere is missed, so the distance stays at the cylinder entry: from x = -3 to x
            // = -1 is 2.
            EXPECT_EQ(t, r.t) << r.what;
        }
    }
}

TEST(CapsuleCastTests, ParallelRayMeetingBehindIsFalseWithRecords) {
    // Above the top, pointing away: the end met first along the line is p0's, behind the start.
    float t = -99;
    JxContact ray = marked(), cap = marked();
    // Outside and moving along the axis picks p0, whose sphere is entered at y = -1, 11 behind the
    // start at y = 10.
    EXPECT_FALSE(castRayCapsule(JxRay{v3(0, 10, 0), v3(0, 1, 0)}, standing(), &t, &ray, &cap));
    EXPECT_EQ(t, -99.0f);
    // The records describe that meeting with their hit flag set although the cast returned false,
    // so only the return value tells that the ray does not reach it.
    expectRecord(ray, v3(0, -1, 0), v3(0, 1, 0), 0, -11, true, "behind ray");
    expectRecord(cap, v3(0, -1, 0), v3(0, -1, 0), 0, 0, true, "behind capsule");
}

TEST(CapsuleCastTests, VerticalRayRows) {
    // A z offset of 0.5 puts the lower side at y = -kH. The ray at x = 4.5 passes 0.5 beyond p1,
    // so it meets the end sphere at y = kH.
    const Row rows[] = {
        {"down onto the body", v3(2, 5, 0), v3(0, -1, 0), true, true, 4, v3(2, 1, 0), v3(0, -1, 0), 2},
        {"up from below", v3(2, -5, 0.5f), v3(0, 1, 0), true, true, 5 - kH, v3(2, -kH, 0.5f),
         vecNormalize(v3(0, kH, -0.5f)), 2},
        {"down onto an end sphere", v3(4.5f, 5, 0), v3(0, -1, 0), true, true, 5 - kH, v3(4.5f, kH, 0),
         vecScale(vecNormalize(v3(0.5f, kH, 0)), -1), 4},
        {"beside", v3(2, 5, 1.5f), v3(0, -1, 0), false, false, 0, {}, {}, 0},
    };
    for (const Row& r : rows) {
        float t = -99;
        JxContact ray = marked(), cap = marked();
        const bool got = castRayYCapsule(JxRayY{r.from.x, r.from.y, r.from.z, r.dir.y}, lying(), &t, &ray, &cap);
        checkRow(r, got, t, ray, cap);
    }
    // Along the axis of the standing capsule: the parallel path.
    float t = -99;
    JxContact ray = marked();
    // At x = 0.5 the squared gap of 0.25 is within r^2 = 1, and the top sphere is entered at y = 4
    // + kH, which is 6 - kH below the start.
    ASSERT_TRUE(castRayYCapsule(JxRayY{0.5f, 10, 0, -1}, standing(), &t, &ray, nullptr));
    EXPECT_NEAR(t, 6 - kH, 1e-5f);
    // At x = 1.5 the squared gap is 2.25, so the distance test already ends the cast.
    EXPECT_FALSE(castRayYCapsule(JxRayY{1.5f, 10, 0, -1}, standing(), &t, nullptr, nullptr));
}

TEST(CapsuleCastTests, VerticalLineDistance) {
    // The vertical line x = 1, z = 3 against the X axis, then against a vertical line.
    EXPECT_NEAR(distSqRayYLine(JxRayY{1, 2, 3, 1}, JxLine{v3(0, 0, 0), v3(1, 0, 0)}), 9.0f, 1e-5f);
    // The x and z offsets are 3 each, giving 9 + 9 = 18; the height difference of 5 must not
    // count.
    EXPECT_NEAR(distSqRayYLine(JxRayY{1, 2, 3, -1}, JxLine{v3(4, 7, 0), v3(0, 1, 0)}), 18.0f, 1e-5f);
    const JxVector3 w = vecNormalize(v3(1, 1, 1));
    // An oblique line goes through the two-parameter solution, with the general line kernel as
    // reference.
    EXPECT_NEAR(distSqRayYLine(JxRayY{1, 2, 3, 1}, JxLine{v3(0, 0, 0), w}),
                distSqLineLine(JxLine{v3(1, 2, 3), v3(0, 1, 0)}, JxLine{v3(0, 0, 0), w}, nullptr, nullptr), 1e-5f);
}

TEST(CapsuleCastTests, SegmentRows) {
    const JxVector3 top = vecNormalize(v3(0.5f, kH, 0));
    // On the body an entry at exactly the segment's length counts (4 of 4), while the segment
    // ending at x = -2 has length 3 and stops before the entry at 4.
    const Row rows[] = {
        {"through the body", v3(-5, 2, 0), v3(5, 2, 0), true, true, 4, v3(-1, 2, 0), v3(1, 0, 0), 2},
        {"reaching the body exactly at p1", v3(-5, 2, 0), v3(-1, 2, 0), true, true, 4, v3(-1, 2, 0), v3(1, 0, 0), 2},
        {"stopping short of the body", v3(-5, 2, 0), v3(-2, 2, 0), false, false, 0, {}, {}, 0},
        {"along the axis into the top sphere", v3(0.5f, 10, 0), v3(0.5f, 0, 0), true, true, 6 - kH,
         v3(0.5f, 4 + kH, 0), vecScale(top, -1), 4},
        {"along the axis, farther than r", v3(1.5f, 10, 0), v3(1.5f, 0, 0), false, false, 0, {}, {}, 0},
        {"across into the top sphere", v3(-3, 4.5f, 0), v3(3, 4.5f, 0), true, true, 3 - kH, v3(-kH, 4.5f, 0),
         vecNormalize(v3(kH, -0.5f, 0)), 4},
        {"across into the bottom sphere", v3(-3, -0.5f, 0), v3(3, -0.5f, 0), true, true, 3 - kH, v3(-kH, -0.5f, 0),
         vecNormalize(v3(kH, 0.5f, 0)), 0},
    };
    for (const Row& r : rows) {
        float t = -99;
        JxContact seg = marked(), cap = marked();
        const bool got = castSegmentCapsule(JxLineSegment{r.from, r.dir}, standing(), &t, &seg, &cap);
        checkRow(r, got, t, seg, cap);
    }
}

TEST(CapsuleCastTests, SegmentEndSphereEndsAreStrict) {
    // Along the axis, reaching the top sphere exactly at p1: missed, records with hit 0 at the
    // sphere's entry, the distance that of the entry.
    float t = -99;
    JxContact seg = marked(), cap = marked();
    EXPECT_FALSE(castSegmentCapsule(JxLineSegment{v3(0, 10, 0), v3(0, 5, 0)}, standing(), &t, &seg, &cap));
    // The entry at 5 equals the segment's length of 5, and an end sphere needs t below the length.
    EXPECT_EQ(t, 5.0f);
    expectRecord(seg, v3(0, 5, 0), v3(0, -1, 0), 0, 5, false, "end at p1");
    expectRecord(cap, v3(0, 5, 0), v3(0, 1, 0), 0, 4, false, "end at p1 capsule");
    // The cylinder leads above the top sphere, which the segment passes: defined records.
    EXPECT_FALSE(castSegmentCapsule(JxLineSegment{v3(-3, 5.5f, 0), v3(3, 5.5f, 0)}, standing(), &t, &seg, &cap));
    // The variables are reused, so this 0 replaces the 5 of the first cast: the missed sphere
    // leaves t at its initial value.
    EXPECT_EQ(t, 0.0f);
    expectRecord(seg, v3(-3, 5.5f, 0), v3(0, 0, 0), 0, 0, false, "over the top");
    // The travel is the axis length because the p1 end was chosen before its sphere was found to
    // be missed.
    expectRecord(cap, v3(-3, 5.5f, 0), v3(0, 0, 0), 0, 4, false, "over the top capsule");
}

TEST(CapsuleCastTests, SegmentStartingInside) {
    // The static contact: the axis passes through p0, so the direction is the reference X.
    float t = -99;
    JxContact seg = marked(), cap = marked();
    // The start lies on the axis, a full radius deep, hence the separation of -1 and the surface
    // point (1, 2, 0).
    ASSERT_TRUE(castSegmentCapsule(JxLineSegment{v3(0, 2, 0), v3(5, 2, 0)}, standing(), &t, &seg, &cap));
    EXPECT_EQ(t, 0.0f);
    expectRecord(cap, v3(1, 2, 0), v3(1, 0, 0), -1, 0, true, "inside capsule");
    expectRecord(seg, v3(1, 2, 0), v3(-1, 0, 0), -1, 0, true, "inside segment");
}

TEST(CapsuleCastTests, LineRows) {
    // Unlike a ray, a line accepts a meeting behind its origin: from x = 5 the entry at x = -1 is
    // at -6. Over the top sphere the travel is 0, not the ray's 2, because te stays at back and
    // back is then subtracted.
    const Row rows[] = {
        {"body ahead", v3(-5, 2, 0), v3(1, 0, 0), true, true, 4, v3(-1, 2, 0), v3(1, 0, 0), 2},
        {"body behind", v3(5, 2, 0), v3(1, 0, 0), true, true, -6, v3(-1, 2, 0), v3(1, 0, 0), 2},
        // Parallel within r: the entry met first along the direction, from 3r + L behind.
        {"along the axis, upward", v3(0.5f, 0, 0), v3(0, 1, 0), true, true, -kH, v3(0.5f, -kH, 0),
         vecNormalize(v3(-0.5f, kH, 0)), 0},
        {"along the axis, downward", v3(0.5f, 0, 0), v3(0, -1, 0), true, true, -4 - kH, v3(0.5f, 4 + kH, 0),
         vecNormalize(v3(-0.5f, -kH, 0)), 4},
        {"across into the top sphere", v3(-3, 4.5f, 0), v3(1, 0, 0), true, true, 3 - kH, v3(-kH, 4.5f, 0),
         vecNormalize(v3(kH, -0.5f, 0)), 4},
        {"beside", v3(-5, 2, 1.5f), v3(1, 0, 0), false, false, 0, {}, {}, 0},
        {"over the top sphere", v3(-3, 5.5f, 0), v3(1, 0, 0), false, true, 0, v3(-3, 5.5f, 0), v3(0, 0, 0), 0},
    };
    for (const Row& r : rows) {
        float t = -99;
        JxContact line = marked(), cap = marked();
        const bool got = castLineCapsule(JxLine{r.from, r.dir}, standing(), &t, &line, &cap);
        checkRow(r, got, t, line, cap);
    }
}

TEST(CapsuleCastTests, DegenerateCapsuleIsItsSphere) {
    JxCapsule c{};
    c.p0 = c.p1 = v3(1, 2, 3);
    c.radius = 2;
    const JxSphere s{1, 2, 3, 2};
    // Passes 0.5 above the centre, so the contact normal is not parallel to the ray and a wrong
    // normal would show.
    const JxRay ray{v3(-5, 2.5f, 3), v3(1, 0, 0)};
    const JxLineSegment seg{v3(-5, 2.5f, 3), v3(5, 2.5f, 3)};
    float t1 = 0, t2 = 0;
    JxContact a1 = marked(), b1 = marked(), a2 = marked(), b2 = marked();
    ASSERT_TRUE(castRayCapsule(ray, c, &t1, &a1, &b1));
    ASSERT_TRUE(castRaySphere(ray, s, &t2, &a2, &b2));
    // Exact equality holds because both calls run the same sphere cast on the same values.
    EXPECT_EQ(t1, t2);
    expectRecord(a1, a2.point, a2.normal, a2.separation, a2.travel, true, "ray", 0);
    expectRecord(b1, b2.point, b2.normal, b2.separation, b2.travel, true, "ray capsule", 0);
    ASSERT_TRUE(castSegmentCapsule(seg, c, &t1, &a1, &b1));
    ASSERT_TRUE(castSegmentSphere(seg, s, &t2, &a2, &b2));
    EXPECT_EQ(t1, t2);
    expectRecord(b1, b2.point, b2.normal, b2.separation, b2.travel, true, "segment capsule", 0);
    ASSERT_TRUE(castLineCapsule(JxLine{ray.from, ray.dir}, c, &t1, &a1, nullptr));
    ASSERT_TRUE(castLineSphere(JxLine{ray.from, ray.dir}, s, &t2, &a2, nullptr));
    EXPECT_EQ(t1, t2);
    // Both records are null here, which covers callers that want the distance alone.
    ASSERT_TRUE(castRayYCapsule(JxRayY{1.5f, 9, 3, -1}, c, &t1, nullptr, nullptr));
    ASSERT_TRUE(castRayYSphere(JxRayY{1.5f, 9, 3, -1}, s, &t2, nullptr, nullptr));
    EXPECT_EQ(t1, t2);
}

}  // namespace capsule_cast_test
