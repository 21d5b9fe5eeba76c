#include "engine/collision/sweep/sphere_face_sweep.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/collision/sweep/cast_test_support.h"

namespace sphere_face_sweep_test {

using cast_test::expectNear;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

ScrQuad upright() {
    ScrQuad q{};
    q.set(v3(0, 0, 0), v3(0, 2, 0), v3(2, 0, 0), v3(2, 2, 0), v3(0, 0, 1));
    return q;
}

const ScrRectXZ kRect{{0, 0}, {0, 2}, {2, 0}, {2, 2}, 1};

struct FaceRow {
    const char* what;
    JxSphere sphere;
    JxVector3 motion;
    bool oneSided;
    bool hit;
    int region;
    float travel;
    JxVector3 point;
    JxVector3 normal;
};

void checkRow(const FaceRow& row, bool hit, const JxContact& rec, int region) {
    ASSERT_EQ(hit, row.hit) << row.what;
    if (!hit) return;
    EXPECT_EQ(region, row.region) << row.what;
    EXPECT_NEAR(rec.travel, row.travel, 1e-4f) << row.what;
    expectNear(rec.point, row.point, 1e-4f, std::string(row.what) + " point");
    expectNear(rec.normal, row.normal, 1e-4f, std::string(row.what) + " normal");
}

TEST(SphereFaceSweepTests, Quad) {
    const float corner = 3 - std::sqrt(0.25f - 0.18f);
    const float s5 = std::sqrt(0.05f);
    const FaceRow rows[] = {
        {"inside", {1, 1, 3, 0.5f}, v3(0, 0, -3), true, true, 0, 2.5f, v3(1, 1, 0), v3(0, 0, -1)},
        {"from behind, two-sided", {1, 1, -3, 0.5f}, v3(0, 0, 3), false, true, 0, 2.5f, v3(1, 1, 0), v3(0, 0, 1)},
        {"beyond edge p0-p1", {-0.3f, 1, 3, 0.5f}, v3(0, 0, -3), true, true, 1, 2.6f, v3(0, 1, 0),
         v3(0.6f, 0, -0.8f)},
        {"beyond edge p1-p3", {1, 2.3f, 3, 0.5f}, v3(0, 0, -3), true, true, 8, 2.6f, v3(1, 2, 0), v3(0, -0.6f, -0.8f)},
        {"beyond corner p3", {2.3f, 2.3f, 3, 0.5f}, v3(0, 0, -3), true, true, 10, corner, v3(2, 2, 0),
         v3(-0.3f / 0.5f, -0.3f / 0.5f, -std::sqrt(0.07f) / 0.5f)},
        {"centre within r of an edge", {-0.2f, 1, 0.1f, 0.5f}, v3(0, 0, -1), true, true, 1, 0, v3(-0.2f, 1, 0.1f),
         v3(0.2f / s5, 0, -0.1f / s5)},
        {"centre within r of a corner", {-0.2f, -0.2f, 0.2f, 0.5f}, v3(0, 0, -1), true, true, 5, 0,
         v3(-0.2f, -0.2f, 0.2f), v3(0.2f / std::sqrt(0.12f), 0.2f / std::sqrt(0.12f), -0.2f / std::sqrt(0.12f))},
        {"beside, out of reach", {-1, 1, 3, 0.5f}, v3(0, 0, -3), true, false, 1, 0, {}, {}},
        {"stopping short of the plane", {1, 1, 3, 0.5f}, v3(0, 0, -2), true, false, 0, 0, {}, {}},
    };
    const ScrQuad q = upright();
    for (const FaceRow& row : rows) {
        JxContact rec = marked();
        int region = -1;
        const bool hit = sweepSphereQuad(row.sphere, q, row.motion, rec, region, row.oneSided);
        checkRow(row, hit, rec, region);
        if (std::string(row.what) == "beside, out of reach") {
            EXPECT_EQ(region, 1);
        }
    }
    // Moving out of the front of a one-sided quad misses without any test.
    JxContact rec = marked();
    int region = -1;
    EXPECT_FALSE(sweepSphereQuad(JxSphere{1, 1, -3, 0.5f}, q, v3(0, 0, 3), rec, region, true));
    EXPECT_TRUE(untouched(rec));
    EXPECT_EQ(region, -1);
}

TEST(SphereFaceSweepTests, RectangleXZ) {
    const float corner = 2 - std::sqrt(0.25f - 0.18f);
    const FaceRow rows[] = {
        {"inside from above", {1, 3, 1, 0.5f}, v3(0, -3, 0), true, true, 0, 1.5f, v3(1, 1, 1), v3(0, -1, 0)},
        {"from below, two-sided", {1, -1, 1, 0.5f}, v3(0, 3, 0), false, true, 0, 1.5f, v3(1, 1, 1), v3(0, 1, 0)},
        {"beyond edge c1-c3", {1, 3, 2.3f, 0.5f}, v3(0, -3, 0), true, true, 8, 1.6f, v3(1, 1, 2), v3(0, -0.8f, -0.6f)},
        {"beyond edge c2-c3", {2.3f, 3, 1, 0.5f}, v3(0, -3, 0), true, true, 2, 1.6f, v3(2, 1, 1), v3(-0.6f, -0.8f, 0)},
        {"beyond corner c0", {-0.3f, 3, -0.3f, 0.5f}, v3(0, -3, 0), true, true, 5, corner, v3(0, 1, 0),
         v3(0.6f, -std::sqrt(0.07f) / 0.5f, 0.6f)},
        {"beyond corner c1", {-0.3f, 3, 2.3f, 0.5f}, v3(0, -3, 0), true, true, 9, corner, v3(0, 1, 2),
         v3(0.6f, -std::sqrt(0.07f) / 0.5f, -0.6f)},
        {"moving up, one-sided", {1, -1, 1, 0.5f}, v3(0, 3, 0), true, false, 0, 0, {}, {}},
        {"parallel above", {1, 2, 1, 0.5f}, v3(3, 0, 0), true, false, 0, 0, {}, {}},
    };
    for (const FaceRow& row : rows) {
        JxContact rec = marked();
        int region = -1;
        const bool hit = sweepSphereRectXZ(row.sphere, kRect, row.motion, rec, region, row.oneSided);
        checkRow(row, hit, rec, region);
    }
}

const JxTriangle kTri{v3(0, 0, 0), v3(2, 0, 0), v3(0, 2, 0)};

TEST(SphereFaceSweepTests, TriangleEdgesAndSeams) {
    const JxVector3 up = v3(0, 0, 1);
    JxContact rec = marked();
    ASSERT_TRUE(sweepSphereTriangleEdges(JxSphere{0.5f, 0.5f, 3, 0.5f}, kTri, up, v3(0, 0, -4), rec, true, true, true));
    EXPECT_NEAR(rec.travel, 2.5f, 1e-5f);
    expectNear(rec.point, v3(0.5f, 0.5f, 0), 1e-5f, "inside");
    // A colliding edge: the capsule, the point on the edge.
    ASSERT_TRUE(sweepSphereTriangleEdges(JxSphere{1, -0.3f, 3, 0.5f}, kTri, up, v3(0, 0, -4), rec, true, true, true));
    EXPECT_NEAR(rec.travel, 2.6f, 1e-4f);
    expectNear(rec.point, v3(1, 0, 0), 1e-4f, "edge point");
    expectNear(rec.normal, v3(0, 0.6f, -0.8f), 1e-4f, "edge normal");
    // The same edge as a seam: the plane touch 0.3 beyond it does not count, 0.02 beyond does,
    // keeping the plane sweep's record.
    EXPECT_FALSE(sweepSphereTriangleEdges(JxSphere{1, -0.3f, 3, 0.5f}, kTri, up, v3(0, 0, -4), rec, false, true,
                                          true));
    ASSERT_TRUE(sweepSphereTriangleEdges(JxSphere{1, -0.02f, 3, 0.5f}, kTri, up, v3(0, 0, -4), rec, false, true,
                                         true));
    EXPECT_NEAR(rec.travel, 2.5f, 1e-5f);
    expectNear(rec.point, v3(1, -0.02f, 0), 1e-5f, "seam point");
    // A seam elsewhere changes nothing for this edge.
    ASSERT_TRUE(sweepSphereTriangleEdges(JxSphere{1, -0.3f, 3, 0.5f}, kTri, up, v3(0, 0, -4), rec, true, false,
                                         false));
    // Beside the hypotenuse, its own flag decides.
    EXPECT_TRUE(sweepSphereTriangleEdges(JxSphere{1.2f, 1.2f, 3, 0.5f}, kTri, up, v3(0, 0, -4), rec, false, true,
                                         false));
    EXPECT_FALSE(sweepSphereTriangleEdges(JxSphere{1.2f, 1.2f, 3, 0.5f}, kTri, up, v3(0, 0, -4), rec, true, false,
                                          true));
    // A colliding edge out of reach: false, the record's point still moved by r along its normal.
    EXPECT_FALSE(sweepSphereTriangleEdges(JxSphere{1, -1, 3, 0.5f}, kTri, up, v3(0, 0, -4), rec, true, true, true));
}

TEST(SphereFaceSweepTests, TriangleAtRest) {
    const JxVector3 up = v3(0, 0, 1);
    JxContact rec = marked();
    // Crossing the plane beside the triangle and touching its edge: its static contact.
    ASSERT_TRUE(sweepSphereTriangleEdges(JxSphere{1, -0.3f, 0.1f, 0.5f}, kTri, up, v3(0, 1, 0), rec, true, true, true));
    EXPECT_LT(rec.separation, 0.0f);
    // The sphere's point toward the edge's nearest point (1, 0, 0), the normal that way.
    const JxVector3 toward = vecNormalize(v3(0, 0.3f, -0.1f));
    expectNear(rec.point, vecAdd(v3(1, -0.3f, 0.1f), vecScale(toward, 0.5f)), 1e-5f, "static point");
    expectNear(rec.normal, toward, 1e-5f, "static normal");
    // Crossing the plane clear of the triangle with almost no motion: its static answer, false.
    EXPECT_FALSE(sweepSphereTriangleEdges(JxSphere{1, -1, 0.1f, 0.5f}, kTri, up, v3(0, 1e-4f, 0), rec, true, true,
                                          true));
    // Moving away from the plane: false.
    EXPECT_FALSE(sweepSphereTriangleEdges(JxSphere{0.5f, 0.5f, 3, 0.5f}, kTri, up, v3(0, 0, 4), rec, true, true,
                                          true));
}

// Beyond an obtuse corner the triangle's point nearest the plane touch lies on edge p2-p0, so
// that edge's flag and capsule decide; edge p0-p1 never comes within reach.
TEST(SphereFaceSweepTests, TriangleObtuseCorner) {
    const JxTriangle t{v3(0, 0, 0), v3(2, 0, 0), v3(-1, 2, 0)};
    const JxSphere s{-1, -0.1f, 3, 1};
    JxContact rec = marked();
    ASSERT_TRUE(sweepSphereTriangleEdges(s, t, v3(0, 0, 1), v3(0, 0, -4), rec, true, true, true));
    const float gap = std::fabs(2 * -1.0f + -0.1f) / std::sqrt(5.0f);
    EXPECT_NEAR(rec.travel, 3 - std::sqrt(1 - gap * gap), 1e-4f);
    EXPECT_NEAR(2 * rec.point.x + rec.point.y, 0.0f, 1e-4f);
    // With p2-p0 a seam the plane touch lies far from it: no hit.
    EXPECT_FALSE(sweepSphereTriangleEdges(s, t, v3(0, 0, 1), v3(0, 0, -4), rec, true, true, false));
}

// The plane touch lies beyond corner c1, yet the path runs at a slant to the plane and meets
// edge c0-c1 first: its reach across the plane grows as the centre nears it.
TEST(SphereFaceSweepTests, SlantedPathMeetsTheNeighbouringEdge) {
    const ScrRectXZ rect{{-0.727897f, 0.647819f}, {-0.727897f, 1.29656f}, {-0.256248f, 0.647819f},
                         {-0.256248f, 1.29656f}, -0.006034f};
    const JxSphere s{-3.70096374f, -1.39929247f, 5.8176136f, 0.875470161f};
    const JxVector3 v = v3(3.00227165f, 2.55334425f, -5.96281958f);
    // (cx + vx f - xmin)^2 + (cy + vy f - y)^2 = r^2, the smaller root.
    const double px = double(s.x) - rect.c0.x, py = double(s.y) - rect.y;
    const double qa = double(v.x) * v.x + double(v.y) * v.y, qb = px * v.x + py * v.y,
                 qc = px * px + py * py - double(s.r) * s.r;
    const double f = (-qb - std::sqrt(qb * qb - qa * qc)) / qa;
    const double z = s.z + v.z * f;
    ASSERT_GT(z, rect.c0.y);
    ASSERT_LT(z, rect.c1.y);
    JxContact rec = marked();
    int region = -1;
    ASSERT_TRUE(sweepSphereRectXZ(s, rect, v, rec, region, false));
    EXPECT_EQ(region, 9);
    EXPECT_NEAR(rec.travel, f * vecLength(v), 1e-3f);
    expectNear(rec.point, v3(rect.c0.x, rect.y, float(z)), 1e-3f, "on edge c0-c1");
}

}  // namespace sphere_face_sweep_test
