// Triangle contacts with segments, lines and capsules against outside references: CGAL's exact
// kernel for the segment and line distances, the Flexible Collision Library's distance for
// capsules apart from the triangle. Fixed random tables (seeds below). A contact that is not a
// hit reports a real pair of points, so its separation may never undercut the exact distance;
// where it picks the nearest feature it must match it, and the share of rows that do is held
// to the floor measured on these tables.
#include <gtest/gtest.h>

#ifdef JX_HAVE_CGAL

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <CGAL/squared_distance_3.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
#include "tests/support/eigen_svd_instances.h"

namespace triangle_line_oracle {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using P3 = K::Point_3;
using S3 = K::Segment_3;
using L3 = K::Line_3;
using T3 = K::Triangle_3;

constexpr int kRows = 100000;
// Distance agreement: absolute plus relative.
constexpr double kAbs = 1e-4;
constexpr double kRel = 1e-5;
// Shares of apart rows that match the exact distance, as measured on these tables.
constexpr double kSegmentAgreeFloor =
    0.999;  // measured 99.96%: the rest differ by the one-edge rule
constexpr double kLineAgreeFloor =
    0.86;  // measured 86.6%: an oblique line is measured to its region's edge only
constexpr double kCapsuleAgreeFloor = 0.997;  // measured 99.79%

P3 tloEx(const JxVector3& v) {
    return P3(v.x, v.y, v.z);
}
T3 tloTri(const JxTriangle& t) {
    return T3(tloEx(t.p0), tloEx(t.p1), tloEx(t.p2));
}
double tloDbl(const K::FT& x) {
    return CGAL::to_double(x);
}

bool tloAgree(double got, double want) {
    return std::fabs(got - want) <= kAbs + kRel * std::fabs(want);
}

// The triangle shrunk about its centroid: a segment or line crossing it crosses well inside.
T3 tloShrunk(const JxTriangle& t, double f) {
    const P3 c = CGAL::centroid(tloEx(t.p0), tloEx(t.p1), tloEx(t.p2));
    const auto towards = [&](const JxVector3& p) { return c + (tloEx(p) - c) * K::FT(f); };
    return T3(towards(t.p0), towards(t.p1), towards(t.p2));
}

// Exact distance of a segment or line and the triangle: 0 when they meet, otherwise reached on
// the triangle's boundary or (a segment) at an end point.
double tloExactSegment(const S3& s, const T3& t) {
    if (CGAL::do_intersect(s, t)) return 0.0;
    K::FT best =
        std::min(CGAL::squared_distance(s.source(), t), CGAL::squared_distance(s.target(), t));
    for (int i = 0; i < 3; ++i)
        best = std::min(best, CGAL::squared_distance(s, S3(t.vertex(i), t.vertex(i + 1))));
    return std::sqrt(tloDbl(best));
}

double tloExactLine(const L3& l, const T3& t) {
    if (CGAL::do_intersect(l, t)) return 0.0;
    K::FT best = CGAL::squared_distance(l, S3(t.vertex(0), t.vertex(1)));
    for (int i = 1; i < 3; ++i)
        best = std::min(best, CGAL::squared_distance(l, S3(t.vertex(i), t.vertex(i + 1))));
    return std::sqrt(tloDbl(best));
}

// The triangle's unit normal, for the near-parallel bands.
JxVector3 tloNormal(const JxTriangle& t) {
    return vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0)));
}

// A random triangle with some area (a sliver makes every band wide).
JxTriangle tloTriangle(contact_support::ContactRng& rng) {
    for (;;) {
        const JxTriangle t{rng.point(2), rng.point(2), rng.point(2)};
        if (vecLength(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0))) > 0.5f) return t;
    }
}

struct TloTally {
    int apart = 0, apartAgree = 0, undercut = 0;
    int hits = 0, hitFar = 0, missedCrossing = 0;
    double worstUndercut = 0.0;
};

// An apart row: its separation may not undercut the exact distance; true when they agree.
bool tloCountApart(TloTally& tally, double separation, double exact) {
    ++tally.apart;
    const double undercut = exact - separation;
    if (undercut > kAbs + kRel * exact) {
        ++tally.undercut;
        tally.worstUndercut = std::max(tally.worstUndercut, undercut);
    }
    const bool agree = tloAgree(separation, exact);
    tally.apartAgree += agree;
    return agree;
}

void tloPrint(const char* what, const TloTally& t) {
    std::printf(
        "%s: apart %d (agree %.4f%%, undercut %d, worst %.3g), hits %d (far %d), missed crossings "
        "%d\n",
        what, t.apart, 100.0 * t.apartAgree / std::max(t.apart, 1), t.undercut, t.worstUndercut,
        t.hits, t.hitFar, t.missedCrossing);
}

TEST(TriangleLineOracle, SegmentAgainstExactDistance) {
    contact_support::ContactRng rng(2171);
    TloTally tally;
    for (int i = 0; i < kRows; ++i) {
        const JxTriangle tri = tloTriangle(rng);
        // Half the segments start near the triangle's plane so crossings and near misses abound.
        JxLineSegment s{rng.point(3), rng.point(3)};
        if (i % 2) {
            const float w0 = rng.uniform(-0.3f, 1.0f), w1 = rng.uniform(-0.3f, 1.0f);
            const JxVector3 onPlane =
                vecAdd(tri.p0, vecAdd(vecScale(vecSub(tri.p1, tri.p0), w0),
                                      vecScale(vecSub(tri.p2, tri.p0), w1 * (1 - w0))));
            s.p0 = vecAdd(onPlane, vecScale(rng.unit(), rng.uniform(0.0f, 0.5f)));
        }
        if (vecLength(vecSub(s.p1, s.p0)) < 0.01f) continue;
        const T3 et = tloTri(tri);
        const S3 es(tloEx(s.p0), tloEx(s.p1));
        const double exact = tloExactSegment(es, et);
        JxContact r = contact_support::marked();
        float t = 0.0f;
        const bool hit = contactTriangleSegment(tri, s, &r, &t);
        const float slope = std::fabs(vecDot(tloNormal(tri), vecNormalize(vecSub(s.p1, s.p0))));
        if (hit) {
            ++tally.hits;
            // A hit lies within the touch bands (0.001 squared of an edge, the edge test's slack).
            if (exact > 0.05) ++tally.hitFar;
            EXPECT_LE(exact, 0.05) << i;
            continue;
        }
        if (slope > 0.01f && CGAL::do_intersect(es, tloShrunk(tri, 0.98))) {
            ++tally.missedCrossing;
            ADD_FAILURE() << "segment crossing well inside answered apart, row " << i;
            continue;
        }
        const bool agree = tloCountApart(tally, r.separation, exact);
        if (!agree && std::getenv("TLO_SHOW"))
            std::printf("row %d: sep %.6g exact %.6g region-of-record t %.4g\n", i, r.separation,
                        exact, t);
    }
    tloPrint("segment", tally);
    EXPECT_EQ(tally.undercut, 0);
    EXPECT_EQ(tally.hitFar, 0);
    EXPECT_EQ(tally.missedCrossing, 0);
    EXPECT_GT(tally.hits, 5000);
    EXPECT_GT(tally.apart, 50000);
    EXPECT_GE(double(tally.apartAgree), kSegmentAgreeFloor * tally.apart);
}

TEST(TriangleLineOracle, LineAgainstExactDistance) {
    contact_support::ContactRng rng(2172);
    TloTally tally;
    int insideShallow = 0;
    for (int i = 0; i < kRows; ++i) {
        const JxTriangle tri = tloTriangle(rng);
        JxLine line{rng.point(3), rng.unit()};
        if (i % 2) {
            // Aimed at a point near the triangle, so crossings are common.
            const JxVector3 target = vecScale(vecAdd(vecAdd(tri.p0, tri.p1), tri.p2), 1.0f / 3.0f);
            line.dir = vecNormalize(vecSub(vecAdd(target, rng.point(1.0f)), line.from));
        }
        const T3 et = tloTri(tri);
        const L3 el(tloEx(line.from), K::Vector_3(line.dir.x, line.dir.y, line.dir.z));
        const double exact = tloExactLine(el, et);
        JxContact r = contact_support::marked();
        float t = 0.0f;
        const bool hit = contactTriangleLine(tri, line, &r, &t);
        const float slope = std::fabs(vecDot(tloNormal(tri), line.dir));
        if (slope < 1e-4f) continue;  // the parallel fallback is the point contact's, tested apart
        if (hit) {
            ++tally.hits;
            if (exact > 1e-3) ++tally.hitFar;
            // The way out over the chosen edge is never shorter than over the nearest one.
            const JxVector3 X = vecAdd(line.from, vecScale(line.dir, t));
            double edge = 1e30;
            for (int e = 0; e < 3; ++e)
                edge = std::min(edge, std::sqrt(tloDbl(CGAL::squared_distance(
                                          tloEx(X), S3(et.vertex(e), et.vertex(e + 1))))));
            if (-r.separation < edge - kAbs) ++tally.undercut;
            insideShallow += !tloAgree(-r.separation, edge);
            continue;
        }
        if (slope > 0.01f && CGAL::do_intersect(el, tloShrunk(tri, 0.98))) {
            ++tally.missedCrossing;
            continue;
        }
        tloCountApart(tally, r.separation, exact);
    }
    tloPrint("line", tally);
    std::printf("line: inside rows whose weight-chosen edge is not the nearest: %d\n",
                insideShallow);
    EXPECT_EQ(tally.undercut, 0);
    EXPECT_EQ(tally.hitFar, 0);
    EXPECT_EQ(tally.missedCrossing, 0);
    EXPECT_GT(tally.hits, 5000);
    EXPECT_GE(double(tally.apartAgree), kLineAgreeFloor * tally.apart);
}

// [SECTION] Capsules against the Flexible Collision Library

struct TloPeer {
    bool collide;
    double distance;
};

TloPeer tloFcl(const JxTriangle& tri, const JxCapsule& c) {
    const Eigen::Vector3d p0(c.p0.x, c.p0.y, c.p0.z), p1(c.p1.x, c.p1.y, c.p1.z);
    const Eigen::Vector3d axis = p1 - p0;
    fcl::Transform3d tc = fcl::Transform3d::Identity();
    tc.translation() = 0.5 * (p0 + p1);
    tc.linear() =
        Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), axis).toRotationMatrix();
    const auto cap = std::make_shared<fcl::Capsuled>(c.radius, axis.norm());
    // A mesh of one triangle: the library's triangle shape does not meet capsules.
    const auto tr = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    tr->beginModel();
    tr->addTriangle(Eigen::Vector3d(tri.p0.x, tri.p0.y, tri.p0.z),
                    Eigen::Vector3d(tri.p1.x, tri.p1.y, tri.p1.z),
                    Eigen::Vector3d(tri.p2.x, tri.p2.y, tri.p2.z));
    tr->endModel();
    fcl::CollisionObjectd oc(cap, tc), ot(tr, fcl::Transform3d::Identity());
    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    fcl::collide(&oc, &ot, request, result);
    fcl::DistanceRequestd dr(true);
    fcl::DistanceResultd dres;
    fcl::distance(&oc, &ot, dr, dres);
    return {result.isCollision(), dres.min_distance};
}

TEST(TriangleLineOracle, CapsuleApartAgainstFclDistance) {
    contact_support::ContactRng rng(2173);
    TloTally tally;
    int peerBad = 0;
    for (int i = 0; i < 20000; ++i) {
        const JxTriangle tri = tloTriangle(rng);
        const JxCapsule cap{rng.point(3), rng.point(3), rng.uniform(0.05f, 0.5f), {}};
        if (vecLength(vecSub(cap.p1, cap.p0)) < 0.05f) continue;
        JxContact r = contact_support::marked(), c = contact_support::marked();
        const bool hit = contactTriangleCapsule(tri, cap, &r, &c);
        // The exact axis distance tells touching rows (left out: the peer's own tolerance).
        const double axis =
            tloExactSegment(S3(tloEx(cap.p0), tloEx(cap.p1)), tloTri(tri)) - cap.radius;
        if (std::fabs(axis) < 1e-3) continue;
        if (hit) {
            ++tally.hits;
            if (axis > 0) ++tally.hitFar;
            continue;
        }
        if (axis < 0) {
            ++tally.missedCrossing;
            continue;
        }
        const TloPeer peer = tloFcl(tri, cap);
        if (peer.collide || !tloAgree(peer.distance, axis)) {
            ++peerBad;  // the peer's own iteration fell short; the exact value decides
        }
        ++tally.apart;
        if (axis - r.separation > kAbs) ++tally.undercut;
        tally.apartAgree += tloAgree(r.separation, peer.collide ? axis : peer.distance);
    }
    tloPrint("capsule", tally);
    std::printf("capsule: peer rows off the exact distance: %d\n", peerBad);
    EXPECT_EQ(tally.undercut, 0);
    EXPECT_EQ(tally.hitFar, 0);
    EXPECT_EQ(tally.missedCrossing, 0);
    EXPECT_GT(tally.apart, 5000);
    EXPECT_GE(double(tally.apartAgree), kCapsuleAgreeFloor * tally.apart);
}

}  // namespace triangle_line_oracle

#endif  // JX_HAVE_CGAL
