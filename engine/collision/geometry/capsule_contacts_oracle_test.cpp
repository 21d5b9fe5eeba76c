// Capsule contacts against the Flexible Collision Library's distance (pairs apart) and libccd's
// penetration depth (overlapping pairs, both its portal refinement and its GJK with the
// expanding polytope), on fixed random tables of capsule-capsule, capsule-sphere and
// capsule-segment pairs. Separations must agree within 1e-4 + 1e-5 relative, depths within
// 0.01, normals within 2 degrees and hit flags outside a band of 1e-4 round touching; every row
// also keeps the contact invariants.
#include <gtest/gtest.h>

#include <ccd/ccd.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/contact_test_support.h"
#include "tests/support/eigen_svd_instances.h"

namespace {

constexpr int kOracleRows = 100000;
constexpr double kTouchBand = 1e-4;
constexpr double kDepthTolerance = 0.01;
constexpr double kNormalDegrees = 2.0;

// [SECTION] Shapes as the peers see them

// A capsule (a segment when the radius is 0, a sphere when the ends coincide) in doubles,
// taken from our float record so both sides see the same shape.
struct PeerCapsule {
    Eigen::Vector3d p0, p1;
    double r;
};

PeerCapsule peerOf(const JxCapsule& c) {
    return {Eigen::Vector3d(c.p0.x, c.p0.y, c.p0.z), Eigen::Vector3d(c.p1.x, c.p1.y, c.p1.z), double(c.radius)};
}

void peerSupport(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const PeerCapsule& c = *static_cast<const PeerCapsule*>(obj);
    const Eigen::Vector3d d(dir->v[0], dir->v[1], dir->v[2]);
    Eigen::Vector3d p = d.dot(c.p1 - c.p0) > 0 ? c.p1 : c.p0;
    const double len = d.norm();
    if (len > 0) p += d * (c.r / len);
    ccdVec3Set(out, p.x(), p.y(), p.z());
}

void peerCentre(const void* obj, ccd_vec3_t* out) {
    const PeerCapsule& c = *static_cast<const PeerCapsule*>(obj);
    const Eigen::Vector3d m = 0.5 * (c.p0 + c.p1);
    ccdVec3Set(out, m.x(), m.y(), m.z());
}

struct PeerDepth {
    bool overlap = false;
    double depth = 0;
    Eigen::Vector3d dir;  // from the first shape toward the second
};

PeerDepth askCcd(const PeerCapsule& a, const PeerCapsule& b, bool portal) {
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = peerSupport;
    ccd.support2 = peerSupport;
    ccd.center1 = peerCentre;
    ccd.center2 = peerCentre;
    ccd.max_iterations = 500;
    ccd.epa_tolerance = 1e-6;
    ccd.mpr_tolerance = 1e-7;
    ccd_real_t depth = 0;
    ccd_vec3_t dir, pos;
    PeerDepth answer;
    const int rc = portal ? ccdMPRPenetration(&a, &b, &ccd, &depth, &dir, &pos)
                          : ccdGJKPenetration(&a, &b, &ccd, &depth, &dir, &pos);
    answer.overlap = rc == 0;
    answer.depth = depth;
    answer.dir = Eigen::Vector3d(dir.v[0], dir.v[1], dir.v[2]);
    return answer;
}

struct PeerDistance {
    bool collide = false;
    double distance = 0;
    Eigen::Vector3d dir;  // from the first shape's nearest point toward the second's
};

std::shared_ptr<fcl::CollisionGeometryd> fclShape(const PeerCapsule& c, fcl::Transform3d& placement) {
    const Eigen::Vector3d axis = c.p1 - c.p0;
    placement = fcl::Transform3d::Identity();
    placement.translation() = 0.5 * (c.p0 + c.p1);
    if (axis.norm() == 0) return std::make_shared<fcl::Sphered>(c.r);
    placement.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), axis).toRotationMatrix();
    return std::make_shared<fcl::Capsuled>(c.r, axis.norm());
}

PeerDistance askFcl(const PeerCapsule& a, const PeerCapsule& b) {
    fcl::Transform3d ta, tb;
    const auto sa = fclShape(a, ta);
    const auto sb = fclShape(b, tb);
    fcl::CollisionObjectd oa(sa, ta), ob(sb, tb);
    PeerDistance answer;
    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    fcl::collide(&oa, &ob, request, result);
    answer.collide = result.isCollision();
    fcl::DistanceRequestd dr(true);
    fcl::DistanceResultd dres;
    fcl::distance(&oa, &ob, dr, dres);
    answer.distance = dres.min_distance;
    answer.dir = (dres.nearest_points[1] - dres.nearest_points[0]).normalized();
    return answer;
}

double degreesBetween(const Eigen::Vector3d& a, const JxVector3& n) {
    const Eigen::Vector3d b(n.x, n.y, n.z);
    const double c = a.normalized().dot(b.normalized());
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
}

// [SECTION] The table

struct OracleTally {
    int apart = 0, apartBad = 0;
    int overlapping = 0, depthBad = 0;
    int banded =
        0;  // rows within the kernels' parallel tolerance, checked against their parallel rule
    int polytopeAgree = 0, polytopeBracketBad = 0;
    int portalAgree = 0, portalBracketBad = 0;
    int normals = 0, normalsBad = 0;
    int polytopeNormals = 0, polytopeNormalsAgree = 0;
    int flags = 0, flagsBad = 0;
    int invariantsBad = 0;
    double worstApart = 0, worstDepth = 0, worstDegrees = 0;
};

struct CapsuleSource : contact_support::ContactRng {
    using ContactRng::ContactRng;
    JxCapsule capsule(float rmin, float rmax) {
        // The draws in a fixed order, whatever order a compiler evaluates a call's arguments in.
        const JxVector3 c = point(1.2f);
        const float halfLength = uniform(0.05f, 1.25f);
        const JxVector3 half = vecScale(unit(), halfLength);
        return JxCapsule{vecSub(c, half), vecAdd(c, half), uniform(rmin, rmax), {}};
    }
};

// Axes within the 0.001 parallel tolerance (on 1 - cos^2) that the routines pass to the
// segment kernels: those take the pair as parallel, which is not the exact closest pair.
bool inParallelBand(const PeerCapsule& a, const PeerCapsule& b) {
    const Eigen::Vector3d ua = a.p1 - a.p0, ub = b.p1 - b.p0;
    if (ua.norm() == 0 || ub.norm() == 0) return false;
    const double c = ua.normalized().dot(ub.normalized());
    return 1.0 - c * c <= 0.0015;
}

// The distance of two axes by the parallel rule of the segment kernels, in double: B taken in
// A's direction (its ends swapped when it runs against A), then the pair from the projections
// on A's direction of B's ends: an end of A within B's span and its nearest point of B, else B
// within A's span and its start's nearest point of A, else the two ends that face each other.
double parallelRuleDistance(const PeerCapsule& a, const PeerCapsule& b) {
    const double la = (a.p1 - a.p0).norm();
    const Eigen::Vector3d u = (a.p1 - a.p0) / la;
    const bool against = u.dot(b.p1 - b.p0) < 0;
    const Eigen::Vector3d bs = against ? b.p1 : b.p0, be = against ? b.p0 : b.p1;
    const double lb = (be - bs).norm();
    const Eigen::Vector3d v = (be - bs) / lb;
    const auto fromB = [&](const Eigen::Vector3d& q) {
        return (q - (bs + v * std::clamp(v.dot(q - bs), 0.0, lb))).norm();
    };
    const auto fromA = [&](const Eigen::Vector3d& q) {
        return (q - (a.p0 + u * std::clamp(u.dot(q - a.p0), 0.0, la))).norm();
    };
    const double ps = u.dot(bs - a.p0), pe = u.dot(be - a.p0);
    if (ps <= 0 && 0 <= pe) return fromB(a.p0);
    if (ps <= la && la <= pe) return fromB(a.p1);
    if (ps >= 0 && pe <= la) return fromA(bs);
    if (pe >= 0) return (a.p1 - bs).norm();
    return (a.p0 - be).norm();
}

// One row: our separation, normal (from A toward B) and hit against the peers.
// - Apart: the library's distance.
// - Overlapping: the depth of two capsules is their radii less the distance of their axes (the
//   Minkowski difference is the axes' difference widened by both radii), the axes' distance
//   again from the library. libccd brackets it: its expanding polytope lies inside the
//   Minkowski difference (its depth is never larger), its portal's face is a supporting plane
//   (its depth is never smaller); how often each comes within 0.01 is reported and bounded.
void checkRow(OracleTally& t, const PeerCapsule& a, const PeerCapsule& b, float separation, const JxVector3& normal,
              bool hit, bool normalDefined) {
    const PeerDistance fcl = askFcl(a, b);
    if (inParallelBand(a, b)) {
        ++t.banded;
        // The parallel answer is a pair of axis points, never nearer than the closest pair: the
        // pair the parallel rule picks (within 0.001 of parallel), or the closest pair itself
        // (the axes not quite parallel in single precision). Its hit is that answer's.
        const PeerDistance axes =
            askFcl(PeerCapsule{a.p0, a.p1, 0.0}, PeerCapsule{b.p0, b.p1, 0.0});
        const double exact = axes.distance - a.r - b.r;
        const double rule = parallelRuleDistance(a, b) - a.r - b.r;
        const auto near = [&](double want) {
            return std::fabs(separation - want) <= 1e-4 + 1e-5 * std::fabs(want);
        };
        const bool byRule = near(rule), byPair = near(exact);
        if (separation < exact - 1e-4 || !(byRule || byPair)) ++t.apartBad;
        const double answer = byRule ? rule : exact;
        if (std::fabs(separation) > kTouchBand && std::fabs(answer) > kTouchBand) {
            ++t.flags;
            if (hit != (answer < 0)) ++t.flagsBad;
        }
        return;
    }
    if (std::fabs(separation) > kTouchBand && std::fabs(fcl.distance) > kTouchBand) {
        ++t.flags;
        if (hit != fcl.collide) ++t.flagsBad;
    }
    if (separation > kTouchBand && !fcl.collide) {
        ++t.apart;
        const double err = std::fabs(separation - fcl.distance);
        t.worstApart = std::max(t.worstApart, err);
        if (err > 1e-4 + 1e-5 * fcl.distance) ++t.apartBad;
        if (normalDefined && fcl.distance > 1e-3) {
            ++t.normals;
            const double deg = degreesBetween(fcl.dir, normal);
            t.worstDegrees = std::max(t.worstDegrees, deg);
            if (deg > kNormalDegrees) ++t.normalsBad;
        }
    } else if (separation < -kTouchBand) {
        ++t.overlapping;
        const PeerDistance axes = askFcl(PeerCapsule{a.p0, a.p1, 0.0}, PeerCapsule{b.p0, b.p1, 0.0});
        const double depth = a.r + b.r - axes.distance;
        const double err = std::fabs(-separation - depth);
        t.worstDepth = std::max(t.worstDepth, err);
        if (err > 1e-4 + 1e-5 * depth) ++t.depthBad;
        const PeerDepth portal = askCcd(a, b, true);
        const PeerDepth polytope = askCcd(a, b, false);
        if (polytope.overlap && std::fabs(-separation - polytope.depth) <= kDepthTolerance) ++t.polytopeAgree;
        if (portal.overlap && std::fabs(-separation - portal.depth) <= kDepthTolerance) ++t.portalAgree;
        if (!polytope.overlap || polytope.depth > -separation + kDepthTolerance) ++t.polytopeBracketBad;
        if (!portal.overlap || portal.depth < -separation - kDepthTolerance) ++t.portalBracketBad;
        // The way out is the direction between the axes' closest points. (The polytope's
        // direction is looser than its depth on round shapes, whose depth changes only to second
        // order with the direction: it is reported, not required.)
        if (normalDefined && axes.distance > 1e-3) {
            ++t.normals;
            const double deg = degreesBetween(axes.dir, normal);
            t.worstDegrees = std::max(t.worstDegrees, deg);
            if (deg > kNormalDegrees) ++t.normalsBad;
        }
        if (normalDefined && polytope.overlap && std::fabs(-separation - polytope.depth) <= kDepthTolerance) {
            ++t.polytopeNormals;
            if (degreesBetween(polytope.dir, normal) <= kNormalDegrees) ++t.polytopeNormalsAgree;
        }
    }
}

void report(const OracleTally& t, const char* what) {
    std::printf(
        "%s: apart %d (off %d, worst %.2e), overlapping %d (off %d, worst %.2e; libccd polytope within 0.01 "
        "%.2f%%, portal %.2f%%, bracket breaks %d/%d), parallel band %d, normals %d (off %d, worst %.3f deg; libccd polytope's within 2 "
        "deg %.2f%%), flags %d (off %d), invariants off %d\n",
        what, t.apart, t.apartBad, t.worstApart, t.overlapping, t.depthBad, t.worstDepth,
        100.0 * t.polytopeAgree / std::max(1, t.overlapping), 100.0 * t.portalAgree / std::max(1, t.overlapping),
        t.polytopeBracketBad, t.portalBracketBad, t.banded, t.normals, t.normalsBad, t.worstDegrees,
        100.0 * t.polytopeNormalsAgree / std::max(1, t.polytopeNormals), t.flags,
        t.flagsBad, t.invariantsBad);
    EXPECT_EQ(t.apartBad, 0) << what;
    EXPECT_EQ(t.depthBad, 0) << what;
    EXPECT_EQ(t.polytopeBracketBad, 0) << what;
    EXPECT_EQ(t.portalBracketBad, 0) << what;
    EXPECT_EQ(t.normalsBad, 0) << what;
    EXPECT_EQ(t.flagsBad, 0) << what;
    EXPECT_EQ(t.invariantsBad, 0) << what;
    // Both kinds of row are well represented, and the banded ones are few.
    EXPECT_GT(t.apart, kOracleRows / 5) << what;
    EXPECT_GT(t.overlapping, kOracleRows / 10) << what;
    EXPECT_LT(t.banded, kOracleRows / 100) << what;
    // libccd agrees on most overlapping rows; where it does not, the bracket above shows that
    // it is its approximation that falls short.
    EXPECT_GT(t.polytopeAgree, t.overlapping * 95 / 100) << what;
}

bool axisPointsMeet(const JxCapsule& a, const JxCapsule& b) {
    return distSqSegmentSegment(JxLineSegment{a.p0, a.p1}, JxLineSegment{b.p0, b.p1}, nullptr, nullptr) <
           kJxCapsuleContactDegenerate;
}

// Where the axis points nearly meet the reference direction stands in for theirs, so the two
// records step out along it from points up to sqrt(0.001) apart: the mirror holds within twice
// that distance.
float mirrorTolerance(bool meet) { return meet ? 2.0f * std::sqrt(kJxCapsuleContactDegenerate) + 1e-4f : 1e-4f; }

TEST(CapsuleContactOracle, CapsulePairs) {
    CapsuleSource src(208001);
    OracleTally t;
    for (int i = 0; i < kOracleRows; ++i) {
        const JxCapsule a = src.capsule(0.05f, 0.6f), b = src.capsule(0.05f, 0.6f);
        JxContact ra = contact_support::marked(), rb = contact_support::marked();
        const bool hit = contactCapsuleCapsule(a, b, &ra, &rb);
        if (contactCapsuleCapsule(a, b, nullptr, nullptr) != hit) ++t.invariantsBad;  // null outputs change nothing
        const bool meet = axisPointsMeet(a, b);
        if (contact_support::mirrorError(ra, rb) > mirrorTolerance(meet) || ra.hit != hit) ++t.invariantsBad;
        // The points lie on the two surfaces (B's not where the axes meet: it steps out along A's
        // reference direction, which may run along B's axis).
        const float onA = std::sqrt(distSqSegmentPoint(JxLineSegment{a.p0, a.p1}, ra.point)) - a.radius;
        const float onB = std::sqrt(distSqSegmentPoint(JxLineSegment{b.p0, b.p1}, rb.point)) - b.radius;
        // Nor within the parallel band, whose pair of axis points is not the closest one.
        if (!inParallelBand(peerOf(a), peerOf(b)) && (std::fabs(onA) > 1e-4f || (!meet && std::fabs(onB) > 1e-4f)))
            ++t.invariantsBad;
        checkRow(t, peerOf(a), peerOf(b), ra.separation, ra.normal, hit, !meet);
    }
    report(t, "capsule-capsule");
}

// Axes within the parallel tolerance whose closest pair lies apart from the ends the rule
// takes: the capsules overlap by 0.007, and the contact reports the rule's pair, 0.007 apart,
// no hit. (A row of the random table drawn in another order.)
TEST(CapsuleContactOracle, AParallelPairTakesThePairOfTheParallelRule) {
    const JxCapsule a{{-0.870331049f, -0.632239342f, -0.603334725f, 0},
                      {-1.15651774f, -1.47027779f, 0.689887583f, 0},
                      0.118698031f,
                      {}};
    const JxCapsule b{{-1.1820935f, -0.704978824f, 0.0771138072f, 0},
                      {-0.879483581f, 0.238173097f, -1.30679369f, 0},
                      0.253570974f,
                      {}};
    const PeerCapsule pa = peerOf(a), pb = peerOf(b);
    ASSERT_TRUE(inParallelBand(pa, pb));
    const double exact =
        askFcl(PeerCapsule{pa.p0, pa.p1, 0.0}, PeerCapsule{pb.p0, pb.p1, 0.0}).distance - pa.r -
        pb.r;
    const double rule = parallelRuleDistance(pa, pb) - pa.r - pb.r;
    ASSERT_LT(exact, -1e-3) << "the capsules overlap";
    ASSERT_GT(rule, 1e-3) << "the rule's pair lies apart";
    JxContact ra = contact_support::marked(), rb = contact_support::marked();
    EXPECT_FALSE(contactCapsuleCapsule(a, b, &ra, &rb));
    EXPECT_NEAR(ra.separation, rule, 1e-4);
    EXPECT_EQ(ra.hit, 0);
    EXPECT_LE(contact_support::mirrorError(ra, rb), 1e-4f);
}

TEST(CapsuleContactOracle, CapsuleSpheres) {
    CapsuleSource src(208002);
    OracleTally t;
    for (int i = 0; i < kOracleRows; ++i) {
        const JxCapsule a = src.capsule(0.05f, 0.6f);
        const JxVector3 c = src.point(1.4f);
        const JxSphere s{c.x, c.y, c.z, src.uniform(0.05f, 0.7f)};
        JxContact ra = contact_support::marked(), rb = contact_support::marked();
        const bool hit = contactCapsuleSphere(a, s, &ra, &rb);
        if (contactCapsuleSphere(a, s, nullptr, nullptr) != hit) ++t.invariantsBad;
        if (contact_support::mirrorError(ra, rb) > 1e-4f || rb.hit != hit) ++t.invariantsBad;
        const JxCapsule asCapsule{c, c, s.r, {}};
        checkRow(t, peerOf(a), peerOf(asCapsule), ra.separation, ra.normal, hit,
                 distSqSegmentPoint(JxLineSegment{a.p0, a.p1}, c) >= kJxCapsuleContactDegenerate);
    }
    report(t, "capsule-sphere");
}

TEST(CapsuleContactOracle, CapsuleSegments) {
    CapsuleSource src(208003);
    OracleTally t;
    for (int i = 0; i < kOracleRows; ++i) {
        const JxCapsule a = src.capsule(0.1f, 0.7f);
        const JxCapsule b = src.capsule(0.0f, 0.0f);
        const JxLineSegment seg{b.p0, b.p1};
        JxContact ra = contact_support::marked();
        float u = -1.0f;
        const bool hit = contactCapsuleSegment(a, seg, &ra, &u);
        if (contactCapsuleSegment(a, seg, nullptr, nullptr) != hit) ++t.invariantsBad;
        // The segment's point at u, less the record's point, is the separation along the normal.
        const JxVector3 q = vecAdd(seg.p0, vecScale(vecNormalize(vecSub(seg.p1, seg.p0)), u));
        const float gap = vecLength(vecSub(vecSub(q, ra.point), vecScale(ra.normal, ra.separation)));
        if (gap > mirrorTolerance(axisPointsMeet(a, b)) || ra.hit != hit || ra.travel != 0.0f || u < 0.0f ||
            u > vecLength(vecSub(seg.p1, seg.p0)) + 1e-5f)
            ++t.invariantsBad;
        checkRow(t, peerOf(a), peerOf(b), ra.separation, ra.normal, hit, !axisPointsMeet(a, b));
    }
    report(t, "capsule-segment");
}

}  // namespace
