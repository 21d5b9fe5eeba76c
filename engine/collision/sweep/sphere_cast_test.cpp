/*
 * Checks line, ray, vertical ray, side and segment casts against a sphere, table by table.
 * Positions in the tables are offsets from the centre, shifted to world space just before a cast,
 * so expected distances can be read off the radius alone. Distances and records are filled with
 * marker values first; a hit must replace them with the expected distance, point, normal,
 * separation and travel, while a miss must leave them as they were. Rays along x are repeated as
 * vertical rays by swapping x and y, which leaves the sphere unchanged.
 */
#include "engine/collision/sweep/sphere_cast.h"

#include <gtest/gtest.h>

#include "engine/collision/sweep/cast_test_support.h"

namespace sphere_cast_test {

using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

// The sphere of every row: centre c, radius 2.
const JxVector3 kC = v3(1, 2, 3);
// The centre is written out again here and must stay equal to kC: the rows are shifted by kC, but
// the casts see these numbers.
const JxSphere kSphere{1, 2, 3, 2};
JxVector3 at(float x, float y, float z) { return vecAdd(kC, v3(x, y, z)); }

// On a miss row t and point are placeholders that the loop never reads. The direction must be a
// unit vector, or t would not be a distance.
struct RayCase {
    const char* what;
    JxVector3 from;  // relative to the centre
    JxVector3 dir;
    bool hit;
    float t;
    JxVector3 point;  // relative to the centre
};

TEST(SphereCastTests, RayRows) {
    // Here r^2 - D is 5e-5, inside the 1e-4 band, so the hit is the foot at t = 5. Solved as a
    // true crossing, the entry would come sqrt(5e-5), about 0.007, earlier and fail the 1e-5
    // tolerance.
    const float graze = std::sqrt(4.0f - 5e-5f);  // within sqrt(1e-4) of grazing depth
    // In the last row the foot lies at t = -(3 * 0.6 + 1 * 0.8) = -2.6 and D = 10 - 6.76 = 3.24,
    // below 4. The line therefore crosses the sphere, but both crossings have negative t and the
    // start is outside, so the ray misses.
    const RayCase cases[] = {
        {"entry from outside", v3(-5, 0, 0), v3(1, 0, 0), true, 3, v3(-2, 0, 0)},
        {"from inside: the exit", v3(0.5f, 0, 0), v3(1, 0, 0), true, 1.5f, v3(2, 0, 0)},
        {"from inside, heading back", v3(0.5f, 0, 0), v3(-1, 0, 0), true, 2.5f, v3(-2, 0, 0)},
        {"on the surface, leaving", v3(2, 0, 0), v3(1, 0, 0), true, 0, v3(2, 0, 0)},
        {"on the surface, entering: the far side", v3(-2, 0, 0), v3(1, 0, 0), true, 4, v3(2, 0, 0)},
        {"grazing exactly", v3(-5, 2, 0), v3(1, 0, 0), true, 5, v3(0, 2, 0)},
        {"grazing within the band", v3(-5, graze, 0), v3(1, 0, 0), true, 5, v3(0, graze, 0)},
        {"passing just outside", v3(-5, 2.01f, 0), v3(1, 0, 0), false, 0, {}},
        {"sphere behind the start", v3(5, 0, 0), v3(1, 0, 0), false, 0, {}},
        {"foot behind, line crossing", v3(3, 1, 0), v3(0.6f, 0.8f, 0), false, 0, {}},
    };
    for (const RayCase& c : cases) {
        float t = -99;
        JxContact ray = marked(), sphere = marked();
        const JxRay r{vecAdd(kC, c.from), c.dir};
        ASSERT_EQ(castRaySphere(r, kSphere, &t, &ray, &sphere), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_EQ(t, -99.0f) << c.what;
            EXPECT_TRUE(untouched(ray) && untouched(sphere)) << c.what;
            continue;
        }
        // The offset from the centre, normalized, is the sphere's outward normal. The ray's record
        // expects its reverse, even where the ray leaves the sphere.
        const JxVector3 n = vecNormalize(c.point);
        EXPECT_NEAR(t, c.t, 1e-5f) << c.what;
        expectRecord(ray, vecAdd(kC, c.point), vecScale(n, -1), 0, c.t, true, std::string(c.what) + " ray");
        expectRecord(sphere, vecAdd(kC, c.point), n, 0, 0, true, std::string(c.what) + " sphere");
        // The vertical ray along y gives the same answer for the rotated row.
        if (c.dir.x != 1 && c.dir.x != -1) continue;
        // Swapping x and y turns a start of (-5, 2, 0) heading +x into (2, -5, 0) heading +y, with
        // the touch at (2, 0, 0) and t still 5. The sign of dir.x becomes the vertical direction.
        // Misses have already moved on to the next row.
        const JxRayY vr{kC.x + c.from.y, kC.y + c.from.x, kC.z + c.from.z, c.dir.x};
        float tv = -99;
        JxContact vray = marked();
        ASSERT_EQ(castRayYSphere(vr, kSphere, &tv, &vray, nullptr), c.hit) << c.what;
        EXPECT_NEAR(tv, c.t, 1e-5f) << c.what;
        expectRecord(vray, at(c.point.y, c.point.x, c.point.z), v3(-n.y, -n.x, -n.z), 0, c.t, true,
                     std::string(c.what) + " vertical ray");
    }
}

// With r = 0 a line through the centre has r^2 - D = 0, which falls in the grazing band and
// touches at the foot, 4 from the start.
TEST(SphereCastTests, ZeroRadiusSphere) {
    const JxSphere dot{1, 2, 3, 0};
    float t = -1;
    JxContact ray = marked(), sphere = marked();
    ASSERT_TRUE(castRaySphere(JxRay{at(-4, 0, 0), v3(1, 0, 0)}, dot, &t, &ray, &sphere));
    EXPECT_EQ(t, 4.0f);
    // The meeting point is the centre: the normal has no direction and stays zero.
    expectRecord(sphere, kC, v3(0, 0, 0), 0, 0, true, "point sphere");
    // D is about 1e-6 here, more than r^2 = 0. The band only covers lines that reach the sphere,
    // so even this small offset is a miss.
    EXPECT_FALSE(castRaySphere(JxRay{at(-4, 0.001f, 0), v3(1, 0, 0)}, dot, &t, &ray, &sphere));
    EXPECT_TRUE(castSegmentSphere(JxLineSegment{at(-4, 0, 0), at(4, 0, 0)}, dot, &t, nullptr, nullptr));
    EXPECT_EQ(t, 4.0f);
}

TEST(SphereCastTests, LineTakesTheEntryEvenBehind) {
    float t = 0;
    JxContact line = marked(), sphere = marked();
    // The crossings lie at t = -7 and t = -3; the line reports the smaller parameter, where it
    // enters along its direction, not the one nearer the start.
    ASSERT_TRUE(castLineSphere(JxLine{at(5, 0, 0), v3(1, 0, 0)}, kSphere, &t, &line, &sphere));
    EXPECT_FLOAT_EQ(t, -7.0f);
    expectRecord(line, at(-2, 0, 0), v3(1, 0, 0), 0, -7, true, "behind: line");
    expectRecord(sphere, at(-2, 0, 0), v3(-1, 0, 0), 0, 0, true, "behind: sphere");
    ASSERT_TRUE(castLineSphere(JxLine{at(0, 0, 0), v3(0, 0, -1)}, kSphere, &t, &line, nullptr));
    EXPECT_FLOAT_EQ(t, -2.0f);
    expectRecord(line, at(0, 0, 2), v3(0, 0, -1), 0, -2, true, "from the centre");
    ASSERT_TRUE(castLineSphere(JxLine{at(-3, 0, 2), v3(1, 0, 0)}, kSphere, &t, &line, nullptr));
    EXPECT_FLOAT_EQ(t, 3.0f);
    // The record still holds the previous hit, so it must be marked again before the miss can be
    // checked.
    line = marked();
    EXPECT_FALSE(castLineSphere(JxLine{at(-3, 0, 2.01f), v3(1, 0, 0)}, kSphere, &t, &line, nullptr));
    EXPECT_TRUE(untouched(line));
}

TEST(SphereCastTests, SideCastsPickEntryOrExit) {
    struct Row {
        const char* what;
        JxVector3 from;
        bool exitSide;
        float t;
        JxVector3 point;
    };
    // The third row is a miss for castRaySphere but a hit at -7 here, since side casts do not
    // reject what lies behind the start. In the grazing row D equals r^2, so asking for the exit
    // still gives the foot at 5.
    const Row rows[] = {
        {"entry", v3(-5, 0, 0), false, 3, v3(-2, 0, 0)},
        {"exit", v3(-5, 0, 0), true, 7, v3(2, 0, 0)},
        {"entry behind the start", v3(5, 0, 0), false, -7, v3(-2, 0, 0)},
        {"exit from inside", v3(1, 0, 0), true, 1, v3(2, 0, 0)},
        {"grazing: both sides at the foot", v3(-5, 2, 0), true, 5, v3(0, 2, 0)},
    };
    for (const Row& r : rows) {
        float t = -99;
        JxContact first = marked(), second = marked();
        ASSERT_TRUE(castRaySphereSide(JxRay{vecAdd(kC, r.from), v3(1, 0, 0)}, kSphere, r.exitSide, &t, &first,
                                      &second))
            << r.what;
        const JxVector3 n = vecNormalize(r.point);
        EXPECT_NEAR(t, r.t, 1e-5f) << r.what;
        // The first record carries the sphere's own outward normal.
        expectRecord(first, vecAdd(kC, r.point), n, 0, r.t, true, std::string(r.what) + " first");
        expectRecord(second, vecAdd(kC, r.point), vecScale(n, -1), 0, 0, true, std::string(r.what) + " second");
        // The vertical form on the rotated row.
        float tv = -99;
        ASSERT_TRUE(castRayYSphereSide(JxRayY{kC.x + r.from.y, kC.y + r.from.x, kC.z + r.from.z, 1}, kSphere,
                                       r.exitSide, &tv, &first, nullptr))
            << r.what;
        EXPECT_NEAR(tv, r.t, 1e-5f) << r.what;
        expectRecord(first, at(r.point.y, r.point.x, r.point.z), v3(n.y, n.x, n.z), 0, r.t, true,
                     std::string(r.what) + " vertical first");
    }
    JxContact first = marked();
    // The line passes 2.5 from the centre, beyond the radius of 2; asking for the exit side does
    // not turn that into a hit.
    EXPECT_FALSE(castRaySphereSide(JxRay{at(-5, 2.5f, 0), v3(1, 0, 0)}, kSphere, true, nullptr, &first, nullptr));
    EXPECT_TRUE(untouched(first));
}

struct SegmentCase {
    const char* what;
    JxVector3 p0, p1;  // relative to the centre
    bool hit;
    float distance;
    JxVector3 point;          // relative to the centre
    JxVector3 segmentNormal;  // expected normal of the segment's record
    float separation;
};

TEST(SphereCastTests, SegmentRows) {
    const float l2 = std::sqrt(2.0f);
    // The leaving row casts back from p1: the surface is 3 from p1 on a segment 4.5 long, so the
    // distance from p0 is 1.5 and the normal points against the motion. With both ends inside, the
    // normal follows the motion instead; p1 = (0, 1, 0) gives separation 1 - 2 = -1. An end
    // exactly on the surface counts as reached from outside and as inside from within.
    const SegmentCase cases[] = {
        {"crossing", v3(-5, 0, 0), v3(5, 0, 0), true, 3, v3(-2, 0, 0), v3(1, 0, 0), 0},
        {"entry exactly at p1", v3(-5, 0, 0), v3(-2, 0, 0), true, 3, v3(-2, 0, 0), v3(1, 0, 0), 0},
        {"ends before the sphere", v3(-5, 0, 0), v3(-3, 0, 0), false, 0, {}, {}, 0},
        {"sphere behind p0", v3(3, 0, 0), v3(5, 0, 0), false, 0, {}, {}, 0},
        {"passing beside", v3(-5, 2.1f, 0), v3(5, 2.1f, 0), false, 0, {}, {}, 0},
        {"leaving: the exit, measured from p0", v3(0.5f, 0, 0), v3(5, 0, 0), true, 1.5f, v3(2, 0, 0),
         v3(-1, 0, 0), 0},
        {"wholly inside: at p1", v3(-1, 0, 0), v3(0, 1, 0), true, l2, v3(0, 1, 0), v3(1 / l2, 1 / l2, 0), -1},
        {"ending on the surface from inside", v3(0, 0, 0), v3(0, 0, 2), true, 2, v3(0, 0, 2), v3(0, 0, 1), 0},
    };
    for (const SegmentCase& c : cases) {
        float t = -99;
        JxContact seg = marked(), sphere = marked();
        const JxLineSegment s{vecAdd(kC, c.p0), vecAdd(kC, c.p1)};
        ASSERT_EQ(castSegmentSphere(s, kSphere, &t, &seg, &sphere), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_EQ(t, -99.0f) << c.what;
            EXPECT_TRUE(untouched(seg) && untouched(sphere)) << c.what;
            continue;
        }
        EXPECT_NEAR(t, c.distance, 1e-5f) << c.what;
        // Both records carry the distance as travel.
        expectRecord(seg, vecAdd(kC, c.point), c.segmentNormal, c.separation, c.distance, true,
                     std::string(c.what) + " segment");
        expectRecord(sphere, vecAdd(kC, c.point), vecScale(c.segmentNormal, -1), c.separation, c.distance, true,
                     std::string(c.what) + " sphere");
    }
}

TEST(SphereCastTests, ZeroLengthSegmentIsItsPoint) {
    // No direction to divide by: the point's static contact, travel 0, finite normals.
    float t = -99;
    JxContact seg = marked(), sphere = marked();
    // The point is 1 from the centre, so the separation is 1 - 2 = -1 and the contact is pushed
    // out to the surface at (2, 0, 0), not left at the point itself.
    ASSERT_TRUE(castSegmentSphere(JxLineSegment{at(1, 0, 0), at(1, 0, 0)}, kSphere, &t, &seg, &sphere));
    EXPECT_EQ(t, 0.0f);
    expectRecord(sphere, at(2, 0, 0), v3(1, 0, 0), -1, 0, true, "inside: sphere");
    expectRecord(seg, at(2, 0, 0), v3(-1, 0, 0), -1, 0, true, "inside: segment");
    ASSERT_TRUE(castSegmentSphere(JxLineSegment{at(0, -2, 0), at(0, -2, 0)}, kSphere, &t, &seg, nullptr));
    expectRecord(seg, at(0, -2, 0), v3(0, 1, 0), 0, 0, true, "on the surface");
    // Both the distance and the record were written by the hits above and need their markers back
    // before the outside point is tried.
    t = -99;
    seg = marked();
    EXPECT_FALSE(castSegmentSphere(JxLineSegment{at(3, 0, 0), at(3, 0, 0)}, kSphere, &t, &seg, nullptr));
    EXPECT_EQ(t, -99.0f);
    EXPECT_TRUE(untouched(seg));
}

}  // namespace sphere_cast_test
