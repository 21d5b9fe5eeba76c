// The cylinder's contacts with lines, rays, segments, spheres and capsules: hand cases of every
// branch, the records' invariants, and a random table against the Flexible Collision Library
// (distance when apart, the collision test for the hit decision).
#include "engine/collision/geometry/cylinder_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>

#include "tests/support/eigen_svd_instances.h"

namespace cylinder_pair_contacts_test {

JxVector3 pv(float x, float y, float z) { return {x, y, z, 0.0f}; }

JxCylinder upright(float height, float r) {
    JxCylinder c{};
    c.p0 = pv(0, 0, 0);
    c.p1 = pv(0, height, 0);
    c.radius = r;
    return c;
}

JxContact stale() {
    JxContact rec;
    rec.set(pv(9, 9, 9), pv(9, 9, 9), 99, 99, 7);
    return rec;
}

struct Want {
    bool hit;
    JxVector3 point, normal;
    float separation, distance;
};

void expectRecord(const JxContact& rec, bool result, const Want& w, const std::string& what) {
    EXPECT_EQ(result, w.hit) << what;
    EXPECT_NEAR(rec.point.x, w.point.x, 2e-4f) << what;
    EXPECT_NEAR(rec.point.y, w.point.y, 2e-4f) << what;
    EXPECT_NEAR(rec.point.z, w.point.z, 2e-4f) << what;
    EXPECT_NEAR(rec.normal.x, w.normal.x, 2e-4f) << what;
    EXPECT_NEAR(rec.normal.y, w.normal.y, 2e-4f) << what;
    EXPECT_NEAR(rec.normal.z, w.normal.z, 2e-4f) << what;
    EXPECT_EQ(rec.point.w, 0.0f) << what;
    EXPECT_EQ(rec.normal.w, 0.0f) << what;
    EXPECT_NEAR(rec.separation, w.separation, 2e-4f) << what;
    EXPECT_EQ(rec.travel, 0.0f) << what;
    EXPECT_EQ(rec.hit, w.hit ? 1 : 0) << what;
}

JxVector3 unitv(float x, float y, float z) { return vecNormalize(pv(x, y, z)); }

// [SECTION] Hand cases

TEST(CylinderPairContacts, LinesCrossingAndMissing) {
    const JxCylinder c = upright(4, 1);
    const float r8 = std::sqrt(8.0f);
    struct Case {
        const char* what;
        JxLine line;
        Want want;
    };
    const Case cases[] = {
        // Lying in the disc plane: no crossing, the point contact of the line's point nearest
        // the axis; through the axis the side's normal is zero.
        {"through the middle at right angles", {pv(-3, 2, 0), pv(1, 0, 0)}, {true, pv(0, 2, 0), pv(0, 0, 0), -1, 3}},
        {"beside the axis at right angles", {pv(-3, 2, 0.5f), pv(1, 0, 0)}, {true, pv(0, 2, 1), pv(0, 0, 1), -0.5f, 3}},
        // Crossing the disc at its nearest axis point.
        {"slanted, crossing at its origin", {pv(0.5f, 2, 0), unitv(0, 0.6f, 0.8f)}, {true, pv(1, 2, 0), pv(1, 0, 0), -0.5f, 0}},
        {"slanted, crossing two along", {pv(0.5f, 0.8f, -1.6f), unitv(0, 0.6f, 0.8f)}, {true, pv(1, 2, 0), pv(1, 0, 0), -0.5f, 2}},
        // Above the top face, parallel to it: the rim point toward the nearest point.
        {"passing over the top", {pv(-3, 6, 3), pv(1, 0, 0)}, {false, pv(0, 4, 1), pv(0, 2 / r8, 2 / r8), r8, 3}},
        {"passing beside the side", {pv(-3, 2, 3), pv(1, 0, 0)}, {false, pv(0, 2, 1), pv(0, 0, 1), 2, 3}},
    };
    for (const Case& k : cases) {
        JxContact rec = stale();
        float t = -1;
        const bool hit = contactCylinderLine(c, k.line, &rec, &t);
        expectRecord(rec, hit, k.want, k.what);
        EXPECT_NEAR(t, k.want.distance, 2e-4f) << k.what;
        EXPECT_EQ(contactCylinderLine(c, k.line, nullptr, nullptr), hit) << k.what;
    }
}

TEST(CylinderPairContacts, RaysOfEveryBranch) {
    const JxCylinder c = upright(4, 1);
    const float h = std::sqrt(0.75f);
    struct Case {
        const char* what;
        JxRay ray;
        Want want;
    };
    const Case cases[] = {
        // Crossing the disc of its nearest axis point, heading for no end face: the side.
        {"slanted through the side", {pv(-2, 0, 0.5f), unitv(1, 1, 0)}, {true, pv(0, 2, 1), pv(0, 0, 1), -0.5f, 2 * std::sqrt(2.0f)}},
        // Starting inside near the bottom and heading down: the bottom face wins (no deeper
        // than the side); the distance is the sphere cast's from the origin's shadow, here 0.
        {"from inside out through the bottom", {pv(0.2f, 0.3f, 0), pv(0, -1, 0)}, {true, pv(0.2f, 0, 0), pv(0, -1, 0), -0.3f, 0}},
        // Along the axis from outside: the entry lies at the origin's shadow, the end face
        // loses to the side of the disc crossed.
        {"down the axis from above", {pv(0.2f, 6, 0), pv(0, -1, 0)}, {true, pv(1, 0, 0), pv(1, 0, 0), -0.8f, 6}},
        {"up the axis from below", {pv(0.2f, -3, 0), pv(0, 1, 0)}, {true, pv(1, 4, 0), pv(1, 0, 0), -0.8f, 7}},
        // Parallel to the disc plane: the shadow runs to the foot of the disc centre and the
        // contact is that of its entry into the disc's sphere, on the side wall.
        {"parallel to the discs", {pv(-3, 2, 0.5f), pv(1, 0, 0)}, {false, pv(-h, 2, 0.5f), pv(-h, 0, 0.5f), 0, 3}},
        // Pointing away above the top: the point contact of the origin (its nearest point).
        {"above, pointing away", {pv(0.5f, 6, 0), unitv(1, 1, 0)}, {false, pv(0.5f, 4, 0), pv(0, 1, 0), 2, 0}},
        {"beside, pointing away", {pv(3, 2, 0), pv(1, 0, 0)}, {false, pv(1, 2, 0), pv(1, 0, 0), 2, 0}},
    };
    for (const Case& k : cases) {
        JxContact rec = stale();
        float t = -1;
        const bool hit = contactCylinderRay(c, k.ray, &rec, &t);
        if (std::string(k.what) == "parallel to the discs") {
            // The entry lies on the side wall: touching within rounding, either answer.
            Want w = k.want;
            w.hit = hit;
            expectRecord(rec, hit, w, k.what);
        } else {
            expectRecord(rec, hit, k.want, k.what);
        }
        EXPECT_NEAR(t, k.want.distance, 2e-4f) << k.what;
        EXPECT_EQ(contactCylinderRay(c, k.ray, nullptr, nullptr), hit) << k.what;
    }
}

TEST(CylinderPairContacts, SegmentsOfEveryBranch) {
    const JxCylinder c = upright(4, 1);
    const JxCylinder flat = upright(1, 2);
    const float lb = std::sqrt(2.2f * 2.2f + 4.0f);
    struct Case {
        const char* what;
        JxCylinder c;
        JxLineSegment s;
        Want want;
    };
    const Case cases[] = {
        {"perpendicular to the axis", c, {pv(-3, 2, 0.5f), pv(3, 2, 0.5f)}, {true, pv(0, 2, 1), pv(0, 0, 1), -0.5f, 3}},
        // An end inside just under the top, heading up and out through the top face.
        {"end under the top, top face wins", c, {pv(0.2f, 3.9f, 0), pv(3, 4.5f, 0)}, {true, pv(0.2f, 4, 0), pv(0, 1, 0), -0.1f, 0}},
        {"end near the side, side wins", c, {pv(0.9f, 3, 0), pv(3, 4.5f, 0)}, {true, pv(1, 3, 0), pv(1, 0, 0), -0.1f, 0}},
        // Through the axis: the side normal from the segment's direction.
        {"through the axis, side wins", c, {pv(-0.5f, 1, 0), pv(0.5f, 3, 0)}, {true, pv(1, 2, 0), pv(1, 0, 0), -1, std::sqrt(5.0f) / 2}},
        // Both ends inside a flat cylinder: s1's bottom face is shallower than s0's top face.
        {"through the axis, s1's face wins", flat, {pv(-0.5f, 0.2f, 0), pv(0.5f, 0.6f, 0)}, {true, pv(0.5f, 0, 0), pv(0, -1, 0), -0.6f, std::sqrt(1.16f)}},
        {"beside, no crossing", c, {pv(2, 1, -1), pv(2, 3, 1)}, {false, pv(1, 2, 0), pv(1, 0, 0), 1, std::sqrt(2.0f)}},
        // Beyond an end with an end point over the face: the distance is the segment's length
        // beyond the top, 0 beyond the bottom, whichever end point it is.
        {"over the top face", c, {pv(0.3f, 5, 0), pv(2.5f, 7, 0)}, {false, pv(0.3f, 4, 0), pv(0, 1, 0), 1, lb}},
        {"under the bottom face", c, {pv(0.3f, -1, 0), pv(2.5f, -3, 0)}, {false, pv(0.3f, 0, 0), pv(0, -1, 0), 1, 0}},
        {"under the bottom face, s1 nearer", c, {pv(2.5f, -3, 0), pv(0.3f, -1, 0)}, {false, pv(0.3f, 0, 0), pv(0, -1, 0), 1, 0}},
        // Beyond the top and outside the radius: the rim.
        {"beyond the rim", c, {pv(2, 5, 0), pv(4, 5.5f, 0)}, {false, pv(1, 4, 0), unitv(1, 1, 0), std::sqrt(2.0f), 0}},
    };
    for (const Case& k : cases) {
        JxContact rec = stale();
        float t = -1;
        const bool hit = contactCylinderSegment(k.c, k.s, &rec, &t);
        expectRecord(rec, hit, k.want, k.what);
        EXPECT_NEAR(t, k.want.distance, 2e-4f) << k.what;
        EXPECT_EQ(contactCylinderSegment(k.c, k.s, nullptr, nullptr), hit) << k.what;
    }
}

TEST(CylinderPairContacts, SpheresAndCapsulesTouchingCountAsHits) {
    const JxCylinder c = upright(4, 1);
    struct Case {
        const char* what;
        JxSphere sphere;
        bool hit;
        JxVector3 pointA, normalA, pointB;
        float separation;
    };
    const Case spheres[] = {
        {"touching the side", {2, 2, 0, 1}, true, pv(1, 2, 0), pv(1, 0, 0), pv(1, 2, 0), 0},
        {"apart", {2, 2, 0, 0.5f}, false, pv(1, 2, 0), pv(1, 0, 0), pv(1.5f, 2, 0), 0.5f},
        {"centre inside", {0.5f, 2, 0, 0.2f}, true, pv(1, 2, 0), pv(1, 0, 0), pv(0.3f, 2, 0), -0.7f},
        {"over the top face", {0.3f, 5, 0, 1.5f}, true, pv(0.3f, 4, 0), pv(0, 1, 0), pv(0.3f, 3.5f, 0), -0.5f},
    };
    for (const Case& k : spheres) {
        JxContact a = stale(), b = stale();
        const bool hit = contactCylinderSphere(c, k.sphere, &a, &b);
        JxVector3 minus = vecScale(k.normalA, -1.0f);
        expectRecord(a, hit, {k.hit, k.pointA, k.normalA, k.separation, 0}, k.what);
        expectRecord(b, hit, {k.hit, k.pointB, minus, k.separation, 0}, k.what);
        EXPECT_EQ(contactCylinderSphere(c, k.sphere, nullptr, nullptr), hit) << k.what;
    }
    struct CapCase {
        const char* what;
        JxCapsule capsule;
        bool hit;
        JxVector3 pointA, normalA, pointB;
        float separation;
    };
    const CapCase capsules[] = {
        {"touching the side", {pv(2, 1, -1), pv(2, 3, 1), 1, {}}, true, pv(1, 2, 0), pv(1, 0, 0), pv(1, 2, 0), 0},
        {"apart", {pv(2, 1, -1), pv(2, 3, 1), 0.9f, {}}, false, pv(1, 2, 0), pv(1, 0, 0), pv(1.1f, 2, 0), 0.1f},
        {"axis end under the top", {pv(0.2f, 3.9f, 0), pv(3, 4.5f, 0), 0.25f, {}}, true, pv(0.2f, 4, 0), pv(0, 1, 0),
         pv(0.2f, 3.65f, 0), -0.35f},
    };
    for (const CapCase& k : capsules) {
        JxContact a = stale(), b = stale();
        const bool hit = contactCylinderCapsule(c, k.capsule, &a, &b);
        JxVector3 minus = vecScale(k.normalA, -1.0f);
        expectRecord(a, hit, {k.hit, k.pointA, k.normalA, k.separation, 0}, k.what);
        expectRecord(b, hit, {k.hit, k.pointB, minus, k.separation, 0}, k.what);
        EXPECT_EQ(contactCylinderCapsule(c, k.capsule, nullptr, nullptr), hit) << k.what;
    }
}

TEST(CylinderPairContacts, DegenerateInputGivesNoNaN) {
    const JxCylinder c = upright(4, 1);
    const JxCylinder dot = upright(0, 1);
    auto finite = [](const JxContact& r) {
        return std::isfinite(r.point.x + r.point.y + r.point.z + r.normal.x + r.normal.y + r.normal.z + r.separation);
    };
    JxContact rec;
    float t = 0;
    // Along the axis: the origin's shadow is the crossing itself.
    contactCylinderRay(c, JxRay{pv(0, 6, 0), pv(0, -1, 0)}, &rec, &t);
    EXPECT_TRUE(finite(rec) && std::isfinite(t));
    contactCylinderLine(dot, JxLine{pv(-3, 0, 0.2f), pv(1, 0, 0)}, &rec, &t);
    EXPECT_TRUE(finite(rec) && std::isfinite(t));
    contactCylinderRay(dot, JxRay{pv(-3, 0, 0.2f), pv(1, 0, 0)}, &rec, &t);
    EXPECT_TRUE(finite(rec) && std::isfinite(t));
    // A segment of no length acts as its point.
    EXPECT_TRUE(contactCylinderSegment(c, JxLineSegment{pv(0.5f, 2, 0), pv(0.5f, 2, 0)}, &rec, &t));
    EXPECT_TRUE(finite(rec));
    EXPECT_NEAR(rec.separation, -0.5f, 1e-5f);
    contactCylinderSegment(dot, JxLineSegment{pv(-3, 1, 0), pv(3, 2, 0)}, &rec, &t);
    EXPECT_TRUE(finite(rec) && std::isfinite(t));
}

// [SECTION] Random table against the oracle

fcl::Transform3d alongZ(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    fcl::Transform3d m = fcl::Transform3d::Identity();
    m.translation() = 0.5 * (a + b);
    m.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), b - a).toRotationMatrix();
    return m;
}

Eigen::Vector3d ed(const JxVector3& v) { return {v.x, v.y, v.z}; }

// Distance between the cylinder and a capsule (a segment at radius 0) and whether they meet.
struct OracleAnswer {
    double distance;
    bool collide;
};

OracleAnswer askOracle(const JxCylinder& c, const Eigen::Vector3d& s0, const Eigen::Vector3d& s1, double radius) {
    const Eigen::Vector3d q0 = ed(c.p0), q1 = ed(c.p1);
    fcl::CollisionObjectd body(std::make_shared<fcl::Cylinderd>(double(c.radius), (q1 - q0).norm()), alongZ(q0, q1));
    std::shared_ptr<fcl::CollisionGeometryd> other;
    fcl::Transform3d place = fcl::Transform3d::Identity();
    if ((s1 - s0).norm() < 1e-9) {
        other = std::make_shared<fcl::Sphered>(radius);
        place.translation() = s0;
    } else {
        other = std::make_shared<fcl::Capsuled>(radius, (s1 - s0).norm());
        place = alongZ(s0, s1);
    }
    fcl::CollisionObjectd shape(other, place);
    fcl::DistanceRequestd dreq;
    fcl::DistanceResultd dres;
    fcl::distance(&body, &shape, dreq, dres);
    fcl::CollisionRequestd creq;
    fcl::CollisionResultd cres;
    fcl::collide(&body, &shape, creq, cres);
    return {dres.min_distance, cres.isCollision()};
}

// The record's point lies on the cylinder's surface.
double offSurface(const JxCylinder& c, const JxVector3& x) {
    const Eigen::Vector3d q0 = ed(c.p0), q1 = ed(c.p1), p = ed(x);
    const double length = (q1 - q0).norm();
    const Eigen::Vector3d u = (q1 - q0) / length;
    const double s = u.dot(p - q0), h = (p - q0 - u * s).norm();
    return std::min({std::fabs(h - c.radius) + std::max({0.0, -s, s - length}), std::fabs(s) + std::max(0.0, h - c.radius),
                     std::fabs(s - length) + std::max(0.0, h - c.radius)});
}

// Signed distance of a point from the solid cylinder, in double (minus the depth inside).
double pointDistance(const JxCylinder& c, const Eigen::Vector3d& x) {
    const Eigen::Vector3d q0 = ed(c.p0), q1 = ed(c.p1);
    const double length = (q1 - q0).norm();
    const Eigen::Vector3d u = (q1 - q0) / length;
    const double s = u.dot(x - q0), h = (x - q0 - u * s).norm();
    const double beyond = std::max(-s, s - length);
    if (beyond <= 0 && h <= c.radius) return std::max(beyond, h - c.radius);
    return std::hypot(std::max(beyond, 0.0), std::max(h - c.radius, 0.0));
}

// Signed distance of the segment o0-o1 from the cylinder: the signed distance from a convex
// set is convex along the segment, so a golden-section search finds its least value.
double exactDistance(const JxCylinder& c, const Eigen::Vector3d& o0, const Eigen::Vector3d& o1) {
    double lo = 0, hi = 1;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int step = 0; step < 90; ++step) {
        const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        if (pointDistance(c, o0 + (o1 - o0) * m1) < pointDistance(c, o0 + (o1 - o0) * m2))
            hi = m2;
        else
            lo = m1;
    }
    return pointDistance(c, o0 + (o1 - o0) * (0.5 * (lo + hi)));
}

enum class Kind { kLine, kRay, kSegment, kSphere, kCapsule };

struct Tally {
    int cases = 0, hits = 0, apart = 0, agreeDistance = 0, oracleSlip = 0, withinTolerance = 0, missed = 0;
};

TEST(CylinderPairContacts, AgreeWithTheOracleOnARandomTable) {
    std::mt19937 gen(218);
    std::uniform_real_distribution<float> pos(-2, 2), len(0.3f, 3), rad(0.2f, 1.5f), dir(-1, 1), wide(-3, 3), small(0.05f, 1);
    constexpr int kCases = 100000;
    Tally tally[5];
    auto randomUnit = [&] {
        JxVector3 d;
        do {
            d = pv(dir(gen), dir(gen), dir(gen));
        } while (vecDot(d, d) < 0.05f || vecDot(d, d) > 1);
        return vecNormalize(d);
    };
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 p0 = pv(pos(gen), pos(gen), pos(gen));
        JxCylinder c{};
        c.p0 = p0;
        c.p1 = vecAdd(p0, vecScale(randomUnit(), len(gen)));
        c.radius = rad(gen);
        const JxVector3 mid = vecScale(vecAdd(c.p0, c.p1), 0.5f);
        const Kind kind = static_cast<Kind>(i % 5);
        const JxVector3 a = vecAdd(mid, pv(wide(gen), wide(gen), wide(gen)));
        const JxVector3 d = randomUnit();
        const JxVector3 b = vecAdd(a, vecScale(d, len(gen)));
        const float extra = small(gen);

        JxContact rec, other;
        float t = 0;
        bool hit = false;
        Eigen::Vector3d o0, o1;
        double oracleRadius = 0;
        // The other shape's point the record answers, when it says one.
        Eigen::Vector3d reached;
        bool checkReached = false;
        switch (kind) {
            case Kind::kLine:
                hit = contactCylinderLine(c, JxLine{a, d}, &rec, &t);
                o0 = ed(a) - 15.0 * ed(d);
                o1 = ed(a) + 15.0 * ed(d);
                reached = ed(a) + double(t) * ed(d);
                checkReached = true;
                break;
            case Kind::kRay:
                hit = contactCylinderRay(c, JxRay{a, d}, &rec, &t);
                o0 = ed(a);
                o1 = ed(a) + 15.0 * ed(d);
                break;
            case Kind::kSegment:
                hit = contactCylinderSegment(c, JxLineSegment{a, b}, &rec, &t);
                o0 = ed(a);
                o1 = ed(b);
                // The end face answers under an end point report the length at the top face.
                reached = ed(a) + double(t) * ed(d);
                checkReached = !(rec.hit == 0 && std::fabs(std::fabs(vecDot(rec.normal, vecSub(c.p1, c.p0))) -
                                                            vecLength(vecSub(c.p1, c.p0))) < 1e-4f);
                break;
            case Kind::kSphere:
                hit = contactCylinderSphere(c, JxSphere{a.x, a.y, a.z, extra}, &rec, &other);
                o0 = o1 = ed(a);
                oracleRadius = extra;
                break;
            case Kind::kCapsule:
                hit = contactCylinderCapsule(c, JxCapsule{a, b, extra, {}}, &rec, &other);
                o0 = ed(a);
                o1 = ed(b);
                oracleRadius = extra;
                break;
        }
        // Without outputs the answer is the same.
        switch (kind) {
            case Kind::kLine: ASSERT_EQ(contactCylinderLine(c, JxLine{a, d}, nullptr, nullptr), hit) << i; break;
            case Kind::kRay: ASSERT_EQ(contactCylinderRay(c, JxRay{a, d}, nullptr, nullptr), hit) << i; break;
            case Kind::kSegment: ASSERT_EQ(contactCylinderSegment(c, JxLineSegment{a, b}, nullptr, nullptr), hit) << i; break;
            case Kind::kSphere: ASSERT_EQ(contactCylinderSphere(c, JxSphere{a.x, a.y, a.z, extra}, nullptr, nullptr), hit) << i; break;
            case Kind::kCapsule: ASSERT_EQ(contactCylinderCapsule(c, JxCapsule{a, b, extra, {}}, nullptr, nullptr), hit) << i; break;
        }
        Tally& k = tally[i % 5];
        ++k.cases;
        ASSERT_EQ(rec.hit, hit ? 1 : 0) << i;
        ASSERT_EQ(rec.travel, 0.0f) << i;
        const float n2 = vecDot(rec.normal, rec.normal);
        ASSERT_TRUE(n2 < 1e-10f || std::fabs(n2 - 1) < 1e-4f) << i;
        if (kind == Kind::kSphere || kind == Kind::kCapsule) {
            // The two records mirror; the second lies `separation` along the normal.
            ASSERT_EQ(other.hit, rec.hit) << i;
            ASSERT_EQ(other.separation, rec.separation) << i;
            ASSERT_NEAR(other.normal.x, -rec.normal.x, 1e-6f) << i;
            ASSERT_NEAR(other.normal.y, -rec.normal.y, 1e-6f) << i;
            ASSERT_NEAR(other.normal.z, -rec.normal.z, 1e-6f) << i;
            if (n2 > 0.5f) {
                const JxVector3 gap = vecSub(other.point, vecAdd(rec.point, vecScale(rec.normal, rec.separation)));
                ASSERT_LT(vecLength(gap), 2e-4f) << i;
            }
        } else if (checkReached && n2 > 0.5f) {
            const Eigen::Vector3d back = ed(rec.point) + double(rec.separation) * ed(rec.normal);
            ASSERT_LT((back - reached).norm(), 5e-4) << i;
        }
        // Radius 0 shapes answer on the cylinder's surface; the rest too, once the radius is off.
        ASSERT_LT(offSurface(c, rec.point), 2e-4) << i;

        const OracleAnswer truth = askOracle(c, o0, o1, oracleRadius);
        // The exact distance in double, to tell the oracle's own rare slips from ours.
        const double exact = exactDistance(c, o0, o1) - oracleRadius;
        if (std::fabs(truth.distance - exact) > 1e-3 && exact > 1e-3) ++k.oracleSlip;
        if (hit) ++k.hits;
        if (hit != truth.collide && std::fabs(exact) >= 1e-3) {
            if (hit) {
                // The segment's disc crossing may lie up to its length tolerance beyond s1.
                ASSERT_TRUE(kind == Kind::kSegment || kind == Kind::kCapsule) << i;
                const double length = (o1 - o0).norm();
                const Eigen::Vector3d longer = o0 + (o1 - o0) * (std::sqrt(length * length + 0.1) / length);
                ASSERT_LT(exactDistance(c, o0, longer) - oracleRadius, 1e-4) << i;
                ++k.withinTolerance;
            } else {
                // A capsule beyond an end answered by the end face under an end point or by the
                // rim point toward the axis, not the rim point nearest the segment.
                ASSERT_EQ(kind, Kind::kCapsule) << i;
                const JxVector3 axis = vecNormalize(vecSub(c.p1, c.p0));
                const bool endFace = std::fabs(std::fabs(vecDot(rec.normal, axis)) - 1) < 1e-4f;
                const Eigen::Vector3d rp = ed(rec.point), q0 = ed(c.p0), q1 = ed(c.p1);
                const bool onRim = std::min((rp - q0).norm(), (rp - q1).norm()) > c.radius - 1e-3;
                ASSERT_TRUE(endFace || onRim) << i;
                ++k.missed;
            }
        }
        if (!hit && exact > 1e-3) {
            ++k.apart;
            // Every separation is a distance between points of the two shapes: never below the
            // closest one.
            ASSERT_GT(rec.separation, exact - 1e-4) << i << " kind " << i % 5;
            if (std::fabs(rec.separation - truth.distance) < 1e-3) ++k.agreeDistance;
        }
    }
    for (int kind = 0; kind < 5; ++kind) {
        const Tally& k = tally[kind];
        std::printf("kind %d: %d cases, %d hits, %d apart (%d within 1e-3 of the oracle's distance, %d oracle slips), "
                    "%d hits within the segment's tolerance, %d capsules missed beyond an end\n",
                    kind, k.cases, k.hits, k.apart, k.agreeDistance, k.oracleSlip, k.withinTolerance, k.missed);
        EXPECT_GT(k.hits, k.cases / 25) << kind;
        EXPECT_GT(k.apart, k.cases / 10) << kind;
    }
    // Lines and segments beside the axis and spheres answer the closest pair itself.
    EXPECT_GT(tally[3].agreeDistance, tally[3].apart * 99 / 100);
    EXPECT_GT(tally[2].agreeDistance, tally[2].apart * 3 / 4);
    // The end face rule misses only a sliver of the capsules the oracle sees touching.
    EXPECT_LT(tally[4].missed, tally[4].hits / 20);
}

}  // namespace cylinder_pair_contacts_test
