/*
 * Checks the box casts in two ways. The first tests compare distances and both contact records
 * with values worked out by hand on small boxes, using preset distances and marked records to show
 * that a miss writes nothing. The last test runs castRayAABB against a plain scalar loop on a
 * large set of random and deliberately awkward inputs and demands identical bits. A change to the
 * order of faces, the parallel band or the order of arithmetic in the cast has to be mirrored in
 * that loop.
 */
#include "engine/collision/sweep/box_cast.h"

#include <gtest/gtest.h>

#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/sweep/cast_test_support.h"

namespace box_cast_test {

using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

// Centre (1,1,1) and half size 1. Being off the origin, it exposes a cast that forgets to subtract
// or add back the centre.
const JxAABB kBox{v3(0, 0, 0), v3(2, 2, 2)};

// One expected result. The box's normal is not listed because the loops derive it by reversing the
// caster's.
struct Row {
    const char* what;
    JxVector3 from, dir;
    bool hit;
    float t;
    JxVector3 point, inward;  // the caster's normal
};

TEST(BoxCastTests, RayRows) {
    // The slanted row shows a face being refused: the x plane is reached at t = 1 / 0.6 = 1.667,
    // where z is 1.333 from the centre and outside the half size 1, so the z face at t = 1 / 0.8 =
    // 1.25 is the answer. The row starting on a face counts as inside, which is why it reports the
    // far side at 2 and not 0.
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
        // A value no row expects, so a write on a miss shows up.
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
        // The box is the resting party: its record has travel 0 while the ray's carries t.
        expectRecord(box, r.point, vecScale(r.inward, -1), 0, 0, true, std::string(r.what) + " box");
    }
}

TEST(BoxCastTests, VerticalRayRows) {
    // The last two rows fail at different steps: beside the box the top plane is reached but x
    // lies 2 from the centre, beyond the half size 1; pointing away is refused before the plane
    // cast.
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
        // Only the y component of the row's direction reaches the ray, so the rows keep x and z at
        // 0.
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
    // The unequal half sizes along x and y make a mix-up of the two axes visible in the expected
    // positions.
    b.extent = v3(2, 1, 1);
    return b;
}

TEST(BoxCastTests, OrientedBoxes) {
    float t = -99;
    JxContact ray = marked(), box = marked();
    // The hit at x = 4 depends on the half size 1 lying along world x; with 2 there, the ray would
    // stop at x = 3.
    ASSERT_TRUE(castRayOBB(JxRay{v3(0, 0.5f, 0), v3(1, 0, 0)}, turnedBox(), &t, &ray, &box));
    EXPECT_NEAR(t, 4.0f, 1e-6f);
    expectRecord(ray, v3(4, 0.5f, 0), v3(1, 0, 0), 0, 4, true, "turned ray");
    expectRecord(box, v3(4, 0.5f, 0), v3(-1, 0, 0), 0, 0, true, "turned box");
    // From y = 9 down to the top at y = 2 is 7. In box space this ray runs along the local x axis.
    ASSERT_TRUE(castRayYOBB(JxRayY{5.5f, 9, 0.5f, -1}, turnedBox(), &t, &ray, &box));
    EXPECT_NEAR(t, 7.0f, 1e-6f);
    expectRecord(box, v3(5.5f, 2, 0.5f), v3(0, 1, 0), 0, 0, true, "turned box from above");
    // y = 2.5 is just beyond the half size 2 along world y.
    EXPECT_FALSE(castRayOBB(JxRay{v3(0, 2.5f, 0), v3(1, 0, 0)}, turnedBox(), &t, nullptr, nullptr));
    // Segments: crossing, and one shorter than sqrt(0.001) inside, a point at rest.
    ASSERT_TRUE(castSegmentOBB(JxLineSegment{v3(9, 1, 0), v3(3, 1, 0)}, turnedBox(), &t, &ray, &box));
    // From x = 9 to the face at x = 6, well within the segment's length of 6.
    EXPECT_NEAR(t, 3.0f, 1e-5f);
    expectRecord(box, v3(6, 1, 0), v3(1, 0, 0), 0, 0, true, "turned segment");
    // Squared length 0.0001, under the 0.001 limit, so only p0 counts.
    ASSERT_TRUE(castSegmentOBB(JxLineSegment{v3(4.5f, 0, 0), v3(4.51f, 0, 0)}, turnedBox(), &t, &ray, &box));
    EXPECT_EQ(t, 0.0f);
    // p0 is 0.5 from the face x = 4 and at least 1 from the others, hence separation -0.5 with the
    // box's point on that face; the segment's point stays at p0.
    expectRecord(box, v3(4, 0, 0), v3(-1, 0, 0), -0.5f, 0, true, "short segment box", 1e-5f);
    expectRecord(ray, v3(4.5f, 0, 0), v3(1, 0, 0), -0.5f, 0, true, "short segment", 1e-5f);
    // Marked again because the previous cast filled it; otherwise the untouched check would fail.
    ray = marked();
    EXPECT_FALSE(castSegmentOBB(JxLineSegment{v3(3.5f, 0, 0), v3(3.51f, 0, 0)}, turnedBox(), &t, &ray, nullptr));
    EXPECT_TRUE(untouched(ray));
    // The identity frame gives the axis-aligned answer.
    JxOBB plain{};
    plain.frame = JxMatrix44::identity();
    // Centre (1,1,1) with half sizes 1 describes the same box as kBox.
    plain.frame.m[3][0] = plain.frame.m[3][1] = plain.frame.m[3][2] = 1;
    plain.extent = v3(1, 1, 1);
    float t2 = -99;
    JxContact a2 = marked(), b2 = marked();
    ASSERT_TRUE(castRayOBB(JxRay{v3(1, 1.5f, 6), v3(0, 0, -1)}, plain, &t, &ray, &box));
    ASSERT_TRUE(castRayAABB(JxRay{v3(1, 1.5f, 6), v3(0, 0, -1)}, kBox, &t2, &a2, &b2));
    // Exact equality is reasonable here because these inputs and the identity frame lead to no
    // rounding.
    EXPECT_EQ(t, t2);
    expectRecord(ray, a2.point, a2.normal, 0, t2, true, "identity frame");
}

TEST(BoxCastTests, SegmentRows) {
    float t = -99;
    JxContact seg = marked(), box = marked();
    ASSERT_TRUE(castSegmentAABB(JxLineSegment{v3(-3, 1, 1), v3(5, 1, 1)}, kBox, &t, &seg, &box));
    // The segment is 8 long and meets x = 0 after 3.
    EXPECT_NEAR(t, 3.0f, 1e-6f);
    expectRecord(seg, v3(0, 1, 1), v3(1, 0, 0), 0, 3, true, "entering");
    expectRecord(box, v3(0, 1, 1), v3(-1, 0, 0), 0, 0, true, "entering box");
    // Reaching the face exactly at p1 hits; stopping short misses.
    EXPECT_TRUE(castSegmentAABB(JxLineSegment{v3(-3, 1, 1), v3(0, 1, 1)}, kBox, &t, nullptr, nullptr));
    // Reset, since the hit just above has written t.
    t = -99;
    seg = marked();
    EXPECT_FALSE(castSegmentAABB(JxLineSegment{v3(-3, 1, 1), v3(-1, 1, 1)}, kBox, &t, &seg, nullptr));
    EXPECT_EQ(t, -99.0f);
    EXPECT_TRUE(untouched(seg));
    // Leaving: the exit, its distance measured from p1, the exit face's outward normal.
    ASSERT_TRUE(castSegmentAABB(JxLineSegment{v3(1, 1, 1), v3(4, 1, 1)}, kBox, &t, &seg, &box));
    // Counted from p1 at x = 4 back to x = 2; measured from p0 it would be 1.
    EXPECT_NEAR(t, 2.0f, 1e-6f);
    expectRecord(seg, v3(2, 1, 1), v3(1, 0, 0), 0, 2, true, "leaving");
    expectRecord(box, v3(2, 1, 1), v3(-1, 0, 0), 0, 0, true, "leaving box");
    // Wholly inside: at p1 with the length, the box contact's separation.
    const JxLineSegment in{v3(0.5f, 1, 1), v3(1.5f, 1, 1)};
    JxContact w = marked();
    // The expected separation comes from the same kernel the cast calls, so this checks that the
    // value is passed on, not its size. The last line of the test adds that it is negative.
    contactAABBSegment(kBox, in, &w, nullptr);
    ASSERT_TRUE(castSegmentAABB(in, kBox, &t, &seg, &box));
    EXPECT_EQ(t, 1.0f);
    expectRecord(seg, v3(1.5f, 1, 1), v3(1, 0, 0), w.separation, 1, true, "inside");
    expectRecord(box, v3(1.5f, 1, 1), v3(-1, 0, 0), w.separation, 1, true, "inside box");
    EXPECT_LT(w.separation, 0.0f);
}

TEST(BoxCastTests, LineRows) {
    // Its half-diagonal is the square root of 3, about 1.732, so lines with a unit direction are
    // cast from about 5.196 behind their origin.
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
    // The direction has length 2, yet the result is the plain length from x = -5 to x = -1.
    EXPECT_NEAR(t, 4.0f, 1e-5f);
    // Farther beyond the box than three half-diagonals: missed, nothing written.
    t = -99;
    line = marked();
    // The ray starts near x = 4.804 and runs toward +x, so the cube is already behind it.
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
    // The half-diagonal is the square root of 6, about 2.449, so the cast starts about 7.35 back
    // and still enters at x = 4.
    EXPECT_NEAR(t, 4.0f, 1e-5f);
    expectRecord(box, v3(4, 0.5f, 0), v3(-1, 0, 0), 0, 0, true, "turned line box");
}

}  // namespace box_cast_test

#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace box_cast_test {

// The ray-box cast with its face loop alone, face after face (the cast finds the face to start
// from with the three faces' tests side by side): both give the same answer, distance and
// records bit for bit, on random rays and boxes, rays along axes and faces, from inside, on
// faces, edges and corners, with zero or tiny components and with non-finite coordinates.
bool rayBoxFaceByFace(const JxRay& ray, const JxAABB& box, float* distance, JxContact* rayRecord) {
    // Helpers of the cast are not used in this loop, so a change in one of them shows up as a
    // difference. The expressions keep the same order of operations, which bit equality depends
    // on.
    const float c[3] = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                        (box.min.z + box.max.z) * 0.5f};
    const float h[3] = {box.max.x - c[0], box.max.y - c[1], box.max.z - c[2]};
    const float r0[3] = {ray.from.x - c[0], ray.from.y - c[1], ray.from.z - c[2]};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    const JxVector3& p = ray.from;
    const bool outside = !(p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
                           p.z >= box.min.z && p.z <= box.max.z);
    for (int k = 0; k < 3; ++k) {
        const float sign = d[k] < 0.0f ? 1.0f : -1.0f;
        const float f = sign * r0[k] + (outside ? -h[k] : h[k]);
        if (f < 0.0f) continue;
        const float s = sign * d[k];
        // The same open band as kBcParallel in the cast; the two values must change together.
        if (s > -1e-5f && s < 1e-5f) continue;
        const float t = -f / s;
        if (t < 0.0f) continue;
        const int j1 = k == 2 ? 0 : k + 1, j2 = k == 0 ? 2 : k - 1;
        const float q1 = r0[j1] + d[j1] * t, q2 = r0[j2] + d[j2] * t;
        // The negated form refuses NaN coordinates, as the cast does.
        if (!(std::fabs(q1) <= h[j1] && std::fabs(q2) <= h[j2])) continue;
        float q[3];
        q[k] = r0[k] + d[k] * t;
        q[j1] = q1;
        q[j2] = q2;
        JxVector3 n{k == 0 ? sign : 0.0f, k == 1 ? sign : 0.0f, k == 2 ? sign : 0.0f, 0.0f};
        if (outside) n = JxVector3{-n.x, -n.y, -n.z, 0.0f};
        *distance = t;
        // Only the ray's record is produced, so the box's record is not compared in the random
        // test.
        rayRecord->set(JxVector3{c[0] + q[0], c[1] + q[1], c[2] + q[2], 0.0f}, n, 0.0f, t, 1);
        return true;
    }
    return false;
}

// Stricter than == on floats: it tells 0 from -0 and accepts NaN with the same bits as equal.
bool sameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

TEST(BoxCastTests, RayBoxEqualsTheFaceByFaceLoop) {
    // The fixed seed makes a failing case repeatable with the same standard library; the
    // distributions may give other numbers in another one.
    std::mt19937 rng(86);
    // tiny reaches twice the parallel limit on either side, so its values fall both inside and
    // outside the band.
    std::uniform_real_distribution<float> c(-5.0f, 5.0f), size(0.0f, 3.0f), tiny(-2e-5f, 2e-5f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    int hits = 0;
    for (int i = 0; i < 300000; ++i) {
        // Braced initialisers are evaluated left to right, which keeps the sequence of random
        // draws well defined.
        const JxVector3 lo{c(rng), c(rng), c(rng), 0.0f};
        JxAABB box{lo, JxVector3{lo.x + size(rng), lo.y + size(rng), lo.z + size(rng), 0.0f}};
        JxRay ray{JxVector3{c(rng), c(rng), c(rng), 0.0f}, JxVector3{c(rng), c(rng), c(rng), 0.0f}};
        float* from = &ray.from.x;
        float* dir = &ray.dir.x;
        const float* bmin = &box.min.x;
        const float* bmax = &box.max.x;
        // The axis changes every pass and the case every three, so 27 passes cover each case on
        // each axis. The parity of i / 27 then switches cases 3 and 7 between their two variants;
        // for example i = 9 puts x on the maximum plane and i = 36 on the minimum.
        const int a = i % 3;
        switch ((i / 3) % 9) {
            case 1: dir[a] = 0.0f; break;                                    // along a face's plane
            case 2: dir[a] = tiny(rng); break;                               // about the parallel band
            case 3: from[a] = (i / 27) % 2 ? bmin[a] : bmax[a]; break;       // on a face's plane
            case 4: from[0] = bmin[0], from[1] = bmax[1], from[2] = bmin[2]; break;  // on a corner
            case 5: dir[(a + 1) % 3] = 0.0f, dir[(a + 2) % 3] = 0.0f; break;  // along an axis
            // Half sizes become 0, so a crossing counts only if it meets the point exactly.
            case 6: box.max = box.min; break;                                // a point of a box
            // Neither variant can hit: the infinity or NaN spreads to a crossing coordinate, which
            // the rectangle test refuses.
            case 7: (i / 27) % 2 ? dir[a] = nan : from[a] = inf; break;
            case 8: for (int k = 0; k < 3; ++k) from[k] = (bmin[k] + bmax[k]) * 0.5f; break;  // inside
            default: break;
        }
        JxContact got, want;
        // Both records start from the same filler, and so do the distances, so the bit comparisons
        // below also hold on a miss and catch a stray write.
        got.set(JxVector3{9, 9, 9, 0}, JxVector3{9, 9, 9, 0}, 9.0f, 9.0f, 0);
        want = got;
        float gotDistance = -7.0f, wantDistance = -7.0f;
        const bool g = castRayAABB(ray, box, &gotDistance, &got, nullptr);
        const bool w = rayBoxFaceByFace(ray, box, &wantDistance, &want);
        const std::string what = "case " + std::to_string(i);
        // Stops at the first disagreement on hit or miss; the checks after it let the run go on.
        ASSERT_EQ(g, w) << what;
        hits += w;
        EXPECT_TRUE(sameBits(&gotDistance, &wantDistance, sizeof(float))) << what;
        EXPECT_TRUE(sameBits(&got.point, &want.point, sizeof(JxVector3))) << what;
        EXPECT_TRUE(sameBits(&got.normal, &want.normal, sizeof(JxVector3))) << what;
        EXPECT_TRUE(sameBits(&got.travel, &want.travel, sizeof(float))) << what;
        EXPECT_EQ(got.hit, want.hit) << what;
    }
    // Guards against a run in which the two sides agree merely because nearly every ray misses.
    EXPECT_GT(hits, 50000);
}

}  // namespace box_cast_test
