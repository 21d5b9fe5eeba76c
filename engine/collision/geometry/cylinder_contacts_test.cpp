// The cylinder-point contact: hand cases of every region, and a random table against the
// Flexible Collision Library's distance (points outside) and the exact depth (points inside).
#include "engine/collision/geometry/cylinder_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include <fcl/narrowphase/distance.h>

#include "tests/support/eigen_svd_instances.h"

namespace cylinder_contacts_test {

JxVector3 cv(float x, float y, float z) { return {x, y, z, 0.0f}; }

JxCylinder cylinder(JxVector3 p0, JxVector3 p1, float r) {
    JxCylinder c{};
    c.p0 = p0;
    c.p1 = p1;
    c.radius = r;
    return c;
}

void expectVec(const JxVector3& got, const JxVector3& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

// [SECTION] Hand cases

TEST(CylinderContacts, EveryRegionAgainstTheAxisAlongY) {
    const JxCylinder tall = cylinder(cv(0, 0, 0), cv(0, 4, 0), 1.0f);  // longer than its diameter
    const JxCylinder flat = cylinder(cv(0, 0, 0), cv(0, 1, 0), 1.0f);  // shorter
    const JxCylinder even = cylinder(cv(0, 0, 0), cv(0, 2, 0), 1.0f);
    struct Case {
        const char* what;
        JxCylinder c;
        JxVector3 x;
        bool hit;
        JxVector3 point, normal;
        float separation;
    };
    const float rim = std::sqrt(20.0f);
    const Case cases[] = {
        // The centre of a tall cylinder: the side wins, with the zero vector as normal.
        {"centre, tall", tall, cv(0, 2, 0), true, cv(0, 2, 0), cv(0, 0, 0), -1.0f},
        // The centre of a flat one lies at s = half: the p0 end is the candidate, and nearer.
        {"centre, flat", flat, cv(0, 0.5f, 0), true, cv(0, 0, 0), cv(0, -1, 0), -0.5f},
        {"halfway, end nearer", flat, cv(0, 0.5f, 0.2f), true, cv(0, 0, 0.2f), cv(0, -1, 0), -0.5f},
        {"inside, side nearer", tall, cv(0.9f, 1.0f, 0), true, cv(1, 1, 0), cv(1, 0, 0), -0.1f},
        {"inside, p1 end nearer", tall, cv(0.2f, 3.8f, 0), true, cv(0.2f, 4, 0), cv(0, 1, 0), -0.2f},
        // Equal depths: the end face answers.
        {"inside, tie", even, cv(0.5f, 0.5f, 0), true, cv(0.5f, 0, 0), cv(0, -1, 0), -0.5f},
        {"outside the side wall", tall, cv(3, 2, 0), false, cv(1, 2, 0), cv(1, 0, 0), 2.0f},
        {"beyond p1 within the radius", tall, cv(0.5f, 5, 0), false, cv(0.5f, 4, 0), cv(0, 1, 0), 1.0f},
        {"beyond p0 outside the radius", tall, cv(3, -4, 0), false, cv(1, 0, 0), cv(2 / rim, -4 / rim, 0), rim},
        {"beyond p1 outside the radius", tall, cv(0, 6, -4), false, cv(0, 4, -1), cv(0, 2 / std::sqrt(13.0f), -3 / std::sqrt(13.0f)),
         std::sqrt(13.0f)},
        // Within the band below p1: the end face's answer, false with the positive depth.
        {"inside, in the p1 band", tall, cv(0.2f, 3.9995f, 0), false, cv(0.2f, 4, 0), cv(0, -1, 0), 0.0005f},
        // Just below the band: the side region, inside.
        {"inside, below the band", tall, cv(0.2f, 3.998f, 0), true, cv(0.2f, 4, 0), cv(0, 1, 0), -0.002f},
        // On the p0 face: touching, no direction between the two points.
        {"on the p0 face", tall, cv(0.3f, 0, 0.3f), false, cv(0.3f, 0, 0.3f), cv(0, 0, 0), 0.0f},
    };
    for (const Case& c : cases) {
        JxContact rec;
        rec.set(cv(9, 9, 9), cv(9, 9, 9), 99, 99, 7);
        EXPECT_EQ(contactCylinderPoint(c.c, c.x, &rec), c.hit) << c.what;
        expectVec(rec.point, c.point, 2e-4f, c.what);
        expectVec(rec.normal, c.normal, 1e-5f, c.what);
        EXPECT_NEAR(rec.separation, c.separation, 2e-4f) << c.what;
        EXPECT_EQ(rec.travel, 0.0f) << c.what;
        EXPECT_EQ(rec.hit, c.hit ? 1 : 0) << c.what;
        EXPECT_EQ(contactCylinderPoint(c.c, c.x, nullptr), c.hit) << c.what;
    }
}

TEST(CylinderContacts, CollapsedAxisAndNonFiniteInput) {
    // A zero-length axis: the disc seen from every side, no NaN.
    const JxCylinder dot = cylinder(cv(1, 1, 1), cv(1, 1, 1), 0.5f);
    JxContact rec;
    EXPECT_FALSE(contactCylinderPoint(dot, cv(3, 1, 1), &rec));
    expectVec(rec.point, cv(1.5f, 1, 1), 1e-6f, "rim toward the point");
    expectVec(rec.normal, cv(1, 0, 0), 1e-6f, "normal");
    EXPECT_NEAR(rec.separation, 1.5f, 1e-6f);
    EXPECT_FALSE(contactCylinderPoint(dot, cv(1.2f, 1, 1), &rec));
    EXPECT_FALSE(std::isnan(rec.normal.x + rec.normal.y + rec.normal.z + rec.separation));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const JxCylinder good = cylinder(cv(0, 0, 0), cv(0, 2, 0), 1.0f);
    const JxCylinder badRadius = cylinder(cv(0, 0, 0), cv(0, 2, 0), nan);
    const JxCylinder badEnd = cylinder(cv(0, 0, 0), cv(0, inf, 0), 1.0f);
    for (const auto& [c, x] : {std::pair{good, cv(nan, 1, 0)}, std::pair{badRadius, cv(0, 1, 0)}, std::pair{badEnd, cv(0, 1, 0)}}) {
        rec.set(cv(5, 5, 5), cv(5, 5, 5), 5, 5, 1);
        EXPECT_FALSE(contactCylinderPoint(c, x, &rec));
        expectVec(rec.point, cv(0, 0, 0), 0, "point");
        expectVec(rec.normal, cv(0, 0, 0), 0, "normal");
        EXPECT_EQ(rec.separation, kJxNoCrossing);
        EXPECT_EQ(rec.hit, 0);
    }
}

// [SECTION] Random table against the oracle

struct ExactCylinder {
    Eigen::Vector3d p0, u;
    double length, radius;
};

TEST(CylinderContacts, AgreesWithTheOracleOnARandomTable) {
    std::mt19937 gen(214);
    std::uniform_real_distribution<float> pos(-2, 2), len(0.2f, 3), rad(0.1f, 1.5f), dir(-1, 1), wide(-4, 4);
    constexpr int kCases = 100000;
    int inside = 0, apart = 0;
    for (int i = 0; i < kCases; ++i) {
        JxVector3 d;
        do {
            d = cv(dir(gen), dir(gen), dir(gen));
        } while (vecDot(d, d) < 0.05f || vecDot(d, d) > 1);
        const JxVector3 p0 = cv(pos(gen), pos(gen), pos(gen));
        const JxCylinder c = cylinder(p0, vecAdd(p0, vecScale(vecNormalize(d), len(gen))), rad(gen));
        // Half the points near the cylinder, so that many fall inside.
        const JxVector3 mid = vecScale(vecAdd(c.p0, c.p1), 0.5f);
        const JxVector3 x = (i & 1) ? vecAdd(mid, cv(wide(gen) * 0.4f, wide(gen) * 0.4f, wide(gen) * 0.4f))
                                    : cv(wide(gen), wide(gen), wide(gen));
        JxContact rec;
        const bool hit = contactCylinderPoint(c, x, &rec);

        // The exact geometry, in double, from the same float inputs.
        const Eigen::Vector3d q0(c.p0.x, c.p0.y, c.p0.z), q1(c.p1.x, c.p1.y, c.p1.z), px(x.x, x.y, x.z);
        const double length = (q1 - q0).norm();
        const Eigen::Vector3d u = (q1 - q0) / length;
        const double s = u.dot(px - q0);
        const double h = (px - q0 - u * s).norm();
        const bool inBand = s >= length - 0.0011 && s <= length + 1e-6;
        if (inBand) continue;  // the end band's own rule, covered by the hand cases

        // The record's invariants: point + normal x separation gives back the point, the point
        // lies on the cylinder's surface.
        const JxVector3 back = vecAdd(rec.point, vecScale(rec.normal, rec.separation));
        if (h > 1e-3) {
            ASSERT_NEAR(back.x, x.x, 2e-4f) << i;
            ASSERT_NEAR(back.y, x.y, 2e-4f) << i;
            ASSERT_NEAR(back.z, x.z, 2e-4f) << i;
        }
        const Eigen::Vector3d rp(rec.point.x, rec.point.y, rec.point.z);
        const double rs = u.dot(rp - q0), rh = (rp - q0 - u * rs).norm();
        const double offSurface = std::min({std::fabs(rh - c.radius) + std::max({0.0, -rs, rs - length}),
                                            std::fabs(rs) + std::max(0.0, rh - c.radius),
                                            std::fabs(rs - length) + std::max(0.0, rh - c.radius)});
        ASSERT_LT(offSurface, 2e-4) << i;

        if (s > 0 && s < length && h < c.radius) {
            ++inside;
            const double depth = std::min({c.radius - h, s, length - s});
            ASSERT_TRUE(hit) << i;
            ASSERT_EQ(rec.hit, 1) << i;
            ASSERT_NEAR(rec.separation, -depth, 1e-4 + 1e-5 * depth) << i;
            continue;
        }
        ++apart;
        fcl::CollisionObjectd point(std::make_shared<fcl::Sphered>(0.0), fcl::Transform3d::Identity());
        point.setTranslation(px);
        fcl::Transform3d placement = fcl::Transform3d::Identity();
        placement.translation() = 0.5 * (q0 + q1);
        placement.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), q1 - q0).toRotationMatrix();
        fcl::CollisionObjectd body(std::make_shared<fcl::Cylinderd>(double(c.radius), length), placement);
        fcl::DistanceRequestd request(true);
        fcl::DistanceResultd result;
        fcl::distance(&point, &body, request, result);
        ASSERT_FALSE(hit) << i;
        ASSERT_EQ(rec.hit, 0) << i;
        ASSERT_NEAR(rec.separation, result.min_distance, 1e-4 + 1e-5 * result.min_distance) << i;
        ASSERT_NEAR((rp - result.nearest_points[1]).norm(), 0.0, 2e-4) << i;
    }
    // Both kinds well represented.
    EXPECT_GT(inside, kCases / 20);
    EXPECT_GT(apart, kCases / 2);
}

}  // namespace cylinder_contacts_test
