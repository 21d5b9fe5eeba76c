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
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/narrowphase/distance.h>

#include "engine/core/vector_types.h"

#include "engine/collision/geometry/cylinder_hit.h"
#include "engine/collision/geometry/gjk_solver.h"
#include "tests/support/eigen_svd_instances.h"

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
// but not at the origin, and no start from the coordinate directions holds it either) leaves a
// pair unsolved, reported with the failed records; of the pairs solved from such a far start,
// a rare one stops more than 0.02 off.
TEST(CylinderOracle, PenetrationDepthAndNormalAgree) {
    const PenetrationTally t = tallyPenetrations(0.001f);
    EXPECT_GT(t.overlapping, 15000);
    EXPECT_LT(t.unsolved, t.overlapping * 3 / 100);
    EXPECT_GE(t.depthWithin, t.solved - t.solved / 1000);
    EXPECT_GE(t.depthWithinTwice, t.solved - t.solved / 5000);
    // The polytope stops 0.001 short of the surface: flat faces on the round walls lean.
    EXPECT_GE(t.normalWithin, t.solved * 95 / 100);
}

TEST(CylinderOracle, TighterPolytopeToleranceBringsNormalsWithinTwoDegrees) {
    const PenetrationTally t = tallyPenetrations(0.0001f);
    EXPECT_LT(t.unsolved, t.overlapping * 3 / 100);
    EXPECT_GE(t.depthWithinTwice, t.solved - t.solved / 5000);
    EXPECT_GE(t.normalWithin, t.solved - t.solved / 1000);
}

// [SECTION] A cylinder against boxes, triangles and capsules

// The library's answer for a cylinder and another shape: 1 when they collide even with the
// cylinder shrunk by 0.002 (radius and each end), 0 when they miss even with it grown by as
// much, -1 in the band between.
int oracleTouch(const OracleCylinder& c, const std::shared_ptr<fcl::CollisionGeometryd>& other,
                const fcl::Transform3d& placement) {
    auto collides = [&](double grow) {
        auto shape = std::make_shared<fcl::Cylinderd>(c.shape->radius + grow, c.shape->lz + 2 * grow);
        fcl::CollisionObjectd oa(shape, c.placement);
        fcl::CollisionObjectd ob(other, placement);
        fcl::CollisionRequestd request;
        fcl::CollisionResultd result;
        fcl::collide(&oa, &ob, request, result);
        return result.isCollision();
    };
    if (collides(-0.002)) return 1;
    if (!collides(0.002)) return 0;
    return -1;
}

struct KindTally {
    int compared = 0;
    int hits = 0;
    int missed = 0;  // the library sees them meet, we do not
    int extra = 0;   // we see them meet, the library does not
};

void tallyKind(KindTally& t, bool mine, int touch, int n, const char* kind) {
    if (touch < 0) return;  // touching band
    ++t.compared;
    t.hits += touch;
    t.missed += touch && !mine;
    t.extra += !touch && mine;
    if (!touch && mine && t.extra <= 5) ADD_FAILURE() << kind << " pair " << n << ": a hit the library does not see";
}

TEST(CylinderOracle, BoxesTrianglesAndCapsulesAgreeOutsideTheTouchingBand) {
    PairSource source(99);
    std::uniform_real_distribution<double> half(0.05, 0.8);
    std::uniform_real_distribution<double> turn(-3.1, 3.1);
    KindTally aabb, obb, triangle, capsule;
    for (int n = 0; n < 20000; ++n) {
        const OracleCylinder c = source.next();
        // An axis-aligned box, then the same sizes turned.
        const Eigen::Vector3d centre(source.place(source.rng), source.place(source.rng), source.place(source.rng));
        const Eigen::Vector3d e(half(source.rng), half(source.rng), half(source.rng));
        const JxVector3 ef{float(e.x()), float(e.y()), float(e.z()), 0};
        const JxVector3 cf{float(centre.x()), float(centre.y()), float(centre.z()), 0};
        const Eigen::Vector3d ed(ef.x, ef.y, ef.z);
        const Eigen::Vector3d cd(cf.x, cf.y, cf.z);
        auto box = std::make_shared<fcl::Boxd>(2.0 * ed);
        fcl::Transform3d at = fcl::Transform3d::Identity();
        at.translation() = cd;
        const JxAABB mineBox{JxVector3{cf.x - ef.x, cf.y - ef.y, cf.z - ef.z, 0}, JxVector3{cf.x + ef.x, cf.y + ef.y, cf.z + ef.z, 0}};
        tallyKind(aabb, isHitCylinderAABB(c.mine, mineBox), oracleTouch(c, box, at), n, "box");

        const Eigen::Matrix3d rot = (Eigen::AngleAxisd(turn(source.rng), Eigen::Vector3d::UnitZ()) *
                                     Eigen::AngleAxisd(turn(source.rng), Eigen::Vector3d::UnitY()) *
                                     Eigen::AngleAxisd(turn(source.rng), Eigen::Vector3d::UnitX()))
                                        .toRotationMatrix();
        JxOBB mineObb{};
        mineObb.frame = JxMatrix44::identity();
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) mineObb.frame.m[r][k] = float(rot(k, r));  // rows are the box's axes
        mineObb.frame.m[3][0] = cf.x;
        mineObb.frame.m[3][1] = cf.y;
        mineObb.frame.m[3][2] = cf.z;
        mineObb.extent = ef;
        fcl::Transform3d ot = fcl::Transform3d::Identity();
        Eigen::Matrix3d rf;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) rf(k, r) = mineObb.frame.m[r][k];
        ot.linear() = rf;
        ot.translation() = cd;
        tallyKind(obb, isHitCylinderOBB(c.mine, mineObb), oracleTouch(c, box, ot), n, "oriented box");

        JxTriangle tri;
        JxVector3* corners[3] = {&tri.p0, &tri.p1, &tri.p2};
        Eigen::Vector3d td[3];
        for (int k = 0; k < 3; ++k) {
            const Eigen::Vector3d p = centre + 1.5 * Eigen::Vector3d(source.place(source.rng), source.place(source.rng),
                                                                    source.place(source.rng));
            *corners[k] = JxVector3{float(p.x()), float(p.y()), float(p.z()), 0};
            td[k] = Eigen::Vector3d(corners[k]->x, corners[k]->y, corners[k]->z);
        }
        // A mesh of one triangle: the library's triangle shape does not meet cylinders.
        auto shapeT = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
        shapeT->beginModel();
        shapeT->addTriangle(td[0], td[1], td[2]);
        shapeT->endModel();
        tallyKind(triangle, isHitCylinderTriangle(c.mine, tri), oracleTouch(c, shapeT, fcl::Transform3d::Identity()), n,
                  "triangle");

        const OracleCylinder axis = source.next();
        JxCapsule cap{};
        cap.p0 = axis.mine.p0;
        cap.p1 = axis.mine.p1;
        cap.radius = axis.mine.radius * 0.5f;
        auto shapeC = std::make_shared<fcl::Capsuled>(double(cap.radius), axis.shape->lz);
        tallyKind(capsule, isHitCylinderCapsule(c.mine, cap), oracleTouch(c, shapeC, axis.placement), n, "capsule");
    }
    for (const KindTally* t : {&aabb, &obb, &triangle, &capsule}) {
        EXPECT_GT(t->hits, t->compared / 10);
        EXPECT_LT(t->hits, t->compared * 4 / 5);
    }
    for (const KindTally* t : {&aabb, &obb, &triangle, &capsule}) {
        EXPECT_EQ(t->extra, 0);
        // The box test follows one radial segment of the nearest end disc, the capsule test
        // the capsule's axis point nearest the cylinder's axis, the triangle test the axis,
        // corners and edges: a few touching pairs are missed, none is invented.
        EXPECT_LT(t->missed, t->hits * 8 / 100);
    }
}

}  // namespace
