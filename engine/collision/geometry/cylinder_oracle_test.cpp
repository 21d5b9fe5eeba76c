// The cylinder-cylinder test and its penetration records against the Flexible Collision
// Library's GJK and EPA on random pairs. Every Minkowski vertex of ours is pushed 0.08 along
// its search direction and the shapes touch below a squared distance of 0.002, so two
// cylinders count as touching while their gap is below 0.08 + sqrt(0.002).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <algorithm>
#include <random>

#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>

#include "engine/collision/geometry/cylinder_tests.h"
#include "engine/collision/geometry/gjk_solver.h"

namespace {

constexpr double kTouchGap = 0.08 + 0.044721359549995794;  // push + sqrt(touch threshold)

struct OracleCylinder {
    JxCylinder mine;
    std::shared_ptr<fcl::Cylinderd> shape;
    fcl::Transform3d placement;
};

OracleCylinder makeOracleCylinder(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, double r) {
    OracleCylinder c;
    c.mine = JxCylinder{};
    c.mine.p0 = JxVector3{float(p0.x()), float(p0.y()), float(p0.z()), 0};
    c.mine.p1 = JxVector3{float(p1.x()), float(p1.y()), float(p1.z()), 0};
    c.mine.radius = float(r);
    // Ours are made of floats: the library's cylinder takes the same rounded values.
    const Eigen::Vector3d q0(c.mine.p0.x, c.mine.p0.y, c.mine.p0.z);
    const Eigen::Vector3d q1(c.mine.p1.x, c.mine.p1.y, c.mine.p1.z);
    const Eigen::Vector3d axis = q1 - q0;
    c.shape = std::make_shared<fcl::Cylinderd>(double(c.mine.radius), axis.norm());
    c.placement = fcl::Transform3d::Identity();
    c.placement.translation() = 0.5 * (q0 + q1);
    c.placement.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), axis).toRotationMatrix();
    return c;
}

struct OracleAnswer {
    bool collide;
    double distance;  // gap when apart
    double depth;     // penetration when colliding
    Eigen::Vector3d normal;  // from the first toward the second
};

// The library's libccd-based solver: its collision test and distance, and for overlapping
// pairs the signed distance, whose nearest points are the two deepest points.
OracleAnswer askOracle(const OracleCylinder& a, const OracleCylinder& b) {
    fcl::CollisionObjectd oa(a.shape, a.placement);
    fcl::CollisionObjectd ob(b.shape, b.placement);
    OracleAnswer answer{};
    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    fcl::collide(&oa, &ob, request, result);
    answer.collide = result.isCollision();
    fcl::DistanceRequestd dr(true);
    dr.enable_signed_distance = answer.collide;
    fcl::DistanceResultd dres;
    fcl::distance(&oa, &ob, dr, dres);
    if (answer.collide) {
        answer.depth = -dres.min_distance;
        answer.normal = (dres.nearest_points[0] - dres.nearest_points[1]).normalized();
    } else {
        answer.distance = dres.min_distance;
    }
    return answer;
}

// Random cylinders in a small box, so that about half the pairs touch.
struct PairSource {
    std::mt19937 rng;
    std::uniform_real_distribution<double> place{-1.0, 1.0};
    std::uniform_real_distribution<double> length{0.1, 2.0};
    std::uniform_real_distribution<double> radius{0.05, 0.8};
    std::normal_distribution<double> gauss{0.0, 1.0};

    explicit PairSource(uint32_t seed) : rng(seed) {}
    OracleCylinder next() {
        const Eigen::Vector3d c(place(rng), place(rng), place(rng));
        Eigen::Vector3d d(gauss(rng), gauss(rng), gauss(rng));
        d = d.normalized() * (0.5 * length(rng));
        return makeOracleCylinder(c - d, c + d, radius(rng));
    }
};

TEST(CylinderOracle, OverlapBooleanAgreesOutsideTheTouchingBand) {
    PairSource source(2024);
    int compared = 0;
    int touching = 0;
    int mismatches = 0;
    for (int n = 0; n < 50000; ++n) {
        const OracleCylinder a = source.next();
        const OracleCylinder b = source.next();
        const OracleAnswer o = askOracle(a, b);
        const bool mine = isHitCylinderCylinder(a.mine, b.mine);
        // The band: pairs whose pushed squared gap lies within 0.002 of the threshold, where
        // the vertex tolerance may end the search a little early.
        const double pushed = o.distance - kJxGjkPush;
        if (!o.collide && pushed > 0.0 && std::fabs(pushed * pushed - 0.002) < 0.002) continue;
        const bool expect = o.collide || o.distance < kTouchGap;
        ++compared;
        touching += expect;
        if (mine != expect) {
            ++mismatches;
            ADD_FAILURE() << "pair " << n << ": ours " << mine << ", library collide " << o.collide
                          << " distance " << o.distance;
            if (mismatches > 10) break;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Both answers are well represented.
    EXPECT_GT(touching, compared / 4);
    EXPECT_LT(touching, compared * 3 / 4);
}

struct PenetrationTally {
    int overlapping = 0;
    int unsolved = 0;
    int solved = 0;
    int depthWithin = 0;      // within 0.01
    int depthWithinTwice = 0; // within 0.02
    int normalWithin = 0;     // within 2 degrees
};

PenetrationTally tallyPenetrations(float polytopeTolerance) {
    PenetrationTally t;
    PairSource source(77);
    for (int n = 0; n < 50000; ++n) {
        const OracleCylinder a = source.next();
        const OracleCylinder b = source.next();
        const OracleAnswer o = askOracle(a, b);
        if (!o.collide) continue;
        ++t.overlapping;
        JxCollisionGjk gjk(0.002f, 64, polytopeTolerance, 0.001f);
        JxCollisionGjk::CylinderPair pair{{a.mine}, {b.mine}};
        JxContact ca;
        JxContact cb;
        if (!gjk.getContact(pair, &ca, &cb)) {
            ++t.unsolved;
            EXPECT_EQ(ca.separation, kJxGjkFar) << n;
            continue;
        }
        ++t.solved;
        EXPECT_EQ(ca.separation, cb.separation) << n;
        EXPECT_EQ(ca.hit, 1) << n;
        EXPECT_EQ(cb.hit, 1) << n;
        EXPECT_NEAR(vecDot(ca.normal, cb.normal), -1.0f, 1e-5f) << n;
        const double depth = -ca.separation;
        const Eigen::Vector3d normal(ca.normal.x, ca.normal.y, ca.normal.z);
        const double angle = std::acos(std::clamp(normal.dot(o.normal), -1.0, 1.0)) * 180.0 / 3.14159265358979;
        t.depthWithin += std::fabs(depth - o.depth) <= 0.01;
        t.depthWithinTwice += std::fabs(depth - o.depth) <= 0.02;
        t.normalWithin += angle <= 2.0;
    }
    return t;
}

// The depth is the distance between the two deepest points, without the push; the normal is
// the nearest face's. A start tetrahedron that misses the origin (the GJK simplex ends near
// but not at the origin) leaves a pair unsolved, reported with the failed records.
TEST(CylinderOracle, PenetrationDepthAndNormalAgree) {
    const PenetrationTally t = tallyPenetrations(0.001f);
    EXPECT_GT(t.overlapping, 15000);
    EXPECT_LT(t.unsolved, t.overlapping * 3 / 100);
    EXPECT_GE(t.depthWithin, t.solved - t.solved / 1000);
    EXPECT_EQ(t.depthWithinTwice, t.solved);
    // The polytope stops 0.001 short of the surface: flat faces on the round walls lean.
    EXPECT_GE(t.normalWithin, t.solved * 95 / 100);
}

TEST(CylinderOracle, TighterPolytopeToleranceBringsNormalsWithinTwoDegrees) {
    const PenetrationTally t = tallyPenetrations(0.0001f);
    EXPECT_LT(t.unsolved, t.overlapping * 3 / 100);
    EXPECT_EQ(t.depthWithinTwice, t.solved);
    EXPECT_GE(t.normalWithin, t.solved - t.solved / 1000);
}

}  // namespace
