// The push-outs and the sweeps of two moving shapes against the Flexible Collision Library on
// fixed random tables of 100,000 cases each.
//
// Push-outs: every overlapping pair is pushed; the pushed shape moved by its record (normal
// times separation) must touch the fixed one (the library's distance at most kTouch) without
// overlapping it (no collision once moved that much further along the push), and the push must be
// horizontal with mirrored records.
//
// Both-moving sweeps: the reference first touch is a bisection on the library's distance of the
// two shapes moved together (the distance is convex in the fraction of the step, so a
// golden-section search finds its least value and a bisection the first touch before it).
// Fractions agree within 1e-3, hit flags outside a 1e-4 band round the decisions (touching at
// the start, grazing, touching at the end, the still-motion thresholds), normals within 2
// degrees of the direction between the shapes at the touch.
#include <gtest/gtest.h>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/push_out_contacts.h"
#include "engine/collision/sweep/sweep_search_test_support.h"
#include "engine/collision/sweep/sweep_both.h"
#include "engine/core/jx_math.h"
#include "tests/support/eigen_svd_instances.h"

namespace push_out_oracle_test {

constexpr int kCases = 100000;
// The pushed shape touches: the library's distance after the push is at most this, and it no
// longer overlaps once moved this much further along the push.
constexpr double kTouch = 1e-4;
constexpr double kBand = 1e-4;
constexpr double kFraction = 1e-3;
constexpr double kCosTwoDegrees = 0.99939083;

using Rng = contact_support::ContactRng;
using contact_support::sameRecord;

// [SECTION] The library's shapes

fcl::Vector3d fv(const JxVector3& v) { return {v.x, v.y, v.z}; }

struct Body {
    std::shared_ptr<fcl::CollisionGeometryd> shape;
    fcl::Transform3d place = fcl::Transform3d::Identity();

    Body moved(const JxVector3& by, double k = 1) const {
        Body b = *this;
        b.place.translation() += k * fv(by);
        return b;
    }
};

Body sphereBody(const JxSphere& s) {
    Body b{std::make_shared<fcl::Sphered>(s.r)};
    b.place.translation() = fcl::Vector3d(s.x, s.y, s.z);
    return b;
}

Body capsuleBody(const JxCapsule& c) {
    const JxVector3 axis = vecSub(c.p1, c.p0);
    Body b{std::make_shared<fcl::Capsuled>(c.radius, vecLength(axis))};
    b.place.linear() = fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(), fv(axis)).toRotationMatrix();
    b.place.translation() = fv(vecScale(vecAdd(c.p0, c.p1), 0.5f));
    return b;
}

Body aabbBody(const JxAABB& box) {
    const JxVector3 size = vecSub(box.max, box.min);
    Body b{std::make_shared<fcl::Boxd>(size.x, size.y, size.z)};
    b.place.translation() = fv(vecScale(vecAdd(box.min, box.max), 0.5f));
    return b;
}

Body obbBody(const JxOBB& box) {
    Body b{std::make_shared<fcl::Boxd>(2.0 * box.extent.x, 2.0 * box.extent.y, 2.0 * box.extent.z)};
    // Rows of the frame are the box axes: the library's columns.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) b.place.linear()(i, k) = box.frame.m[k][i];
    b.place.translation() = fcl::Vector3d(box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2]);
    return b;
}

double gapOf(const Body& a, const Body& b) {
    fcl::DistanceRequestd request;
    fcl::DistanceResultd result;
    fcl::distance(a.shape.get(), a.place, b.shape.get(), b.place, request, result);
    return std::max(0.0, result.min_distance);
}

bool overlapOf(const Body& a, const Body& b) {
    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    return fcl::collide(a.shape.get(), a.place, b.shape.get(), b.place, request, result) > 0;
}

// A random rigid frame: a unit quaternion's rotation in rows 0-2, the centre in row 3.
JxOBB randomBox(Rng& rng, float spread, float lo, float hi) {
    // The parts drawn by name, last first, in a fixed order whatever order a compiler evaluates a
    // call's arguments in.
    const float qz = rng.uniform(-1, 1), qy = rng.uniform(-1, 1), qx = rng.uniform(-1, 1),
                qw = rng.uniform(-1, 1);
    fcl::Quaterniond q(qw, qx, qy, qz);
    if (q.norm() < 0.1) q = fcl::Quaterniond::Identity();
    q.normalize();
    const fcl::Matrix3d r = q.toRotationMatrix();
    JxOBB box{};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) box.frame.m[k][i] = float(r(i, k));
    const JxVector3 c = rng.point(spread);
    box.frame.m[3][0] = c.x, box.frame.m[3][1] = c.y, box.frame.m[3][2] = c.z, box.frame.m[3][3] = 1;
    box.extent = {rng.uniform(lo, hi), rng.uniform(lo, hi), rng.uniform(lo, hi), 0.0f};
    return box;
}

JxVector3 obbPoint(const JxOBB& box, const JxVector3& local) {
    JxVector3 p = {box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2], 0.0f};
    for (int k = 0; k < 3; ++k)
        p = vecAdd(p, vecScale(JxVector3{box.frame.m[k][0], box.frame.m[k][1], box.frame.m[k][2], 0}, (&local.x)[k]));
    return p;
}

// [SECTION] Push-outs

struct PushTally {
    const char* name;
    double touchTol;
    int pushed = 0, statics = 0, bandedCount = 0, notHorizontal = 0, badRecords = 0, stillOverlapping = 0, notTouching = 0,
        wrongWay = 0, nullMismatch = 0;
    double worstGap = 0, worstOverlapPush = 0;
    std::string first;
    PushTally(const char* n, double tol) : name(n), touchTol(tol) {}
    void note(int& counter, int i, const std::string& what) {
        if (counter++ == 0 && first.empty()) first = "case " + std::to_string(i) + ": " + what;
    }
    ~PushTally() {
        std::printf("[ %s ] %d pushed (largest gap after the push %.2e, tolerance %.0e; %d banded), %d static "
                    "answers; %d short (by up to %.2e), %d too far\n",
                    name, pushed, worstGap, touchTol, bandedCount, statics, stillOverlapping, worstOverlapPush, notTouching);
        EXPECT_GT(pushed, kCases / 2) << name;
        EXPECT_EQ(notHorizontal, 0) << name << ": " << first;
        EXPECT_EQ(badRecords, 0) << name << ": " << first;
        EXPECT_EQ(stillOverlapping, 0) << name << ": " << first;
        EXPECT_EQ(notTouching, 0) << name << ": " << first;
        EXPECT_EQ(wrongWay, 0) << name << ": " << first;
        EXPECT_EQ(nullMismatch, 0) << name << ": " << first;
    }

    // The routine `call(first, second)` with either output or both left out: the same result,
    // and the record it still writes the same as with both.
    template <class Call>
    void checkNulls(int i, Call call) {
        JxContact a, b, onlyA, onlyB;
        const bool full = call(&a, &b);
        if (call(nullptr, nullptr) != full || call(&onlyA, nullptr) != full || call(nullptr, &onlyB) != full ||
            !sameRecord(onlyA, a) || !sameRecord(onlyB, b))
            note(nullMismatch, i, "a null output changes the answer");
    }

    // The records of one push: horizontal unit push u, mirrored, and the library's view of the
    // pushed shape moved by it.
    // A `banded` push is one whose reference the routine's own kernels are documented not to
    // meet exactly: its records are checked, the library's view of it is not. Two kinds: a
    // sphere swept back along a path within the sphere casts' grazing depth (R^2 - D within
    // 2e-4, the casts take 1e-4 as touching at the centre's foot), and a capsule axis within the
    // segment kernels' parallel tolerance of the other capsule's axis or of a box edge
    // (1 - cos^2 up to 0.0011: those kernels then measure from an end point, not the closest
    // pair, so the static contact and overlap test that place the capsule are approximate).
    void check(int i, const JxContact& fixed, const JxContact& moved, const Body& fixedBody, const Body& movedBody,
               bool banded = false) {
        ++pushed;
        const JxVector3 u = fixed.normal;
        const float L = -fixed.separation;
        if (fixed.normal.y != 0.0f || moved.normal.y != 0.0f || std::fabs(vecLength(u) - 1) > 1e-5f) {
            note(notHorizontal, i, "push not a horizontal unit: (" + std::to_string(u.x) + ", " + std::to_string(u.y) + ", " +
                                       std::to_string(u.z) + "), length " + std::to_string(L));
            return;
        }
        const float mirror = vecLength(vecSub(moved.point, vecSub(fixed.point, vecScale(u, L))));
        if (vecLength(vecAdd(u, moved.normal)) > 1e-6f || moved.separation != fixed.separation || !(L >= 0) ||
            mirror > 1e-5f * (1 + L) || fixed.travel != 0 || moved.travel != 0 || fixed.hit != 1 || moved.hit != 1) {
            note(badRecords, i, "records do not mirror");
            return;
        }
        if (banded) {
            ++bandedCount;
            return;
        }
        const JxVector3 push = vecScale(moved.normal, moved.separation);
        const Body there = movedBody.moved(push);
        const double gap = gapOf(fixedBody, there);
        worstGap = std::max(worstGap, gap);
        if (gap > touchTol) note(notTouching, i, "pushed too far: gap " + std::to_string(gap));
        if (overlapOf(fixedBody, there.moved(u, touchTol))) {
            // How much further the push would have to go.
            double lo = touchTol, hi = 8;
            for (int k = 0; k < 40; ++k) {
                const double mid = 0.5 * (lo + hi);
                (overlapOf(fixedBody, there.moved(u, mid)) ? lo : hi) = mid;
            }
            worstOverlapPush = std::max(worstOverlapPush, hi);
            note(stillOverlapping, i, "still overlapping, short by " + std::to_string(hi));
        }
    }
};

TEST(PushOutOracle, SphereSphere) {
    Rng rng(86201);
    PushTally tally("sphere-sphere push-out", kTouch);
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 ca = rng.point(3);
        const JxSphere a{ca.x, ca.y, ca.z, rng.uniform(0.05f, 1.5f)};
        const float rb = rng.uniform(0.05f, 1.5f);
        // One row in twenty stacked exactly above or below.
        const JxVector3 dir = i % 20 == 0 ? JxVector3{0, i % 40 == 0 ? 1.0f : -1.0f, 0, 0} : rng.unit();
        const JxVector3 cb = vecAdd(ca, vecScale(dir, rng.uniform(0, 0.999f) * (a.r + rb)));
        const JxSphere b{cb.x, cb.y, cb.z, rb};
        JxContact ra, rb2;
        ASSERT_TRUE(pushOutSphereSphere(a, b, &ra, &rb2));
        // The horizontal part of the centres' offset, the X axis when there is none.
        JxVector3 h = {cb.x - ca.x, 0, cb.z - ca.z, 0};
        const float hl = vecLength(h);
        const float d2 = vecDot(vecSub(cb, ca), vecSub(cb, ca));
        // B sweeps back along h through its centre: the path passes A's centre at the distance
        // of the offset's part across h.
        const double along = hl > 0 ? double(hl) : double(cb.x - ca.x);
        const double across2 = double(d2) - along * along, R = double(a.r) + rb;
        tally.check(i, ra, rb2, sphereBody(a), sphereBody(b), std::fabs(R * R - across2) < 2e-4);
        if (d2 >= 0.0011f && hl > 1e-3f && vecDot(ra.normal, vecScale(h, 1 / hl)) < 1 - 1e-5f)
            tally.note(tally.wrongWay, i, "not along the centres' horizontal offset");
        if ((d2 < 0.0009f || hl == 0) && !(std::fabs(ra.normal.x - 1) < 1e-6f && ra.normal.z == 0))
            tally.note(tally.wrongWay, i, "no horizontal offset, not along +X");
        tally.checkNulls(i, [&](JxContact* x, JxContact* y) { return pushOutSphereSphere(a, b, x, y); });
    }
}

TEST(PushOutOracle, CapsuleSphere) {
    Rng rng(86202);
    PushTally tally("capsule-sphere push-out", kTouch);
    for (int i = 0; i < kCases; ++i) {
        JxCapsule cap{};
        cap.p0 = rng.point(3);
        cap.p1 = vecAdd(cap.p0, rng.point(3));
        cap.radius = rng.uniform(0.05f, 1.5f);
        // One row in twenty upright, with the sphere above or below an end.
        if (i % 20 == 0) cap.p1 = vecAdd(cap.p0, JxVector3{0, rng.uniform(0.2f, 3), 0, 0});
        const float rs = rng.uniform(0.05f, 1.5f);
        const JxVector3 on = vecAdd(cap.p0, vecScale(vecSub(cap.p1, cap.p0), rng.uniform(0, 1)));
        const JxVector3 dir = i % 20 == 0 ? JxVector3{0, i % 40 == 0 ? 1.0f : -1.0f, 0, 0} : rng.unit();
        const JxVector3 c = vecAdd(on, vecScale(dir, rng.uniform(0.001f, 0.999f) * (cap.radius + rs)));
        const JxSphere s{c.x, c.y, c.z, rs};
        JxContact rc, rsr, wc, ws;
        ASSERT_TRUE(pushOutCapsuleSphere(cap, s, &rc, &rsr));
        contactCapsuleSphere(cap, s, &wc, &ws);
        if (wc.normal.y == 0.0f) {
            ++tally.statics;
            if (!sameRecord(rc, wc) || !sameRecord(rsr, ws)) tally.note(tally.badRecords, i, "static not kept");
            continue;
        }
        tally.check(i, rc, rsr, capsuleBody(cap), sphereBody(s));
        tally.checkNulls(i, [&](JxContact* x, JxContact* y) { return pushOutCapsuleSphere(cap, s, x, y); });
        // Along the horizontal part of the static normal where it has one.
        const JxVector3 h = {wc.normal.x, 0, wc.normal.z, 0};
        if (vecLength(h) > 1e-3f && vecDot(rc.normal, vecNormalize(h)) < 1 - 1e-5f)
            tally.note(tally.wrongWay, i, "not along the static normal's horizontal part");
    }
}

TEST(PushOutOracle, AABBSphere) {
    Rng rng(86203);
    PushTally tally("box-sphere push-out", kTouch);
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 lo = rng.point(3);
        const JxAABB box{lo, vecAdd(lo, JxVector3{rng.uniform(0.1f, 3), rng.uniform(0.1f, 3), rng.uniform(0.1f, 3), 0})};
        const float r = rng.uniform(0.05f, 1.5f);
        // A point of the box, then the centre within r of it (three rows in ten inside the box).
        const JxVector3 q = {rng.uniform(box.min.x, box.max.x), rng.uniform(box.min.y, box.max.y),
                             rng.uniform(box.min.z, box.max.z), 0};
        const JxVector3 c = i % 10 < 3 ? q : [&] {
            const float reach = rng.uniform(0, 0.999f) * r;
            return vecAdd(q, vecScale(rng.unit(), reach));
        }();
        const JxSphere s{c.x, c.y, c.z, r};
        JxContact rb, rs;
        ASSERT_TRUE(pushOutAABBSphere(box, s, &rb, &rs));
        tally.check(i, rb, rs, aabbBody(box), sphereBody(s));
        tally.checkNulls(i, [&](JxContact* x, JxContact* y) { return pushOutAABBSphere(box, s, x, y); });
        // Through a vertical side: +-X or +-Z exactly.
        const JxVector3 u = rb.normal;
        if (!((std::fabs(std::fabs(u.x) - 1) < 1e-6f && u.z == 0) || (std::fabs(std::fabs(u.z) - 1) < 1e-6f && u.x == 0)))
            tally.note(tally.wrongWay, i, "not through a vertical side");
    }
}

TEST(PushOutOracle, OBBSphere) {
    Rng rng(86204);
    PushTally tally("oriented box-sphere push-out", kTouch);
    for (int i = 0; i < kCases; ++i) {
        const JxOBB box = randomBox(rng, 3, 0.1f, 2);
        const float r = rng.uniform(0.05f, 1.5f);
        const JxVector3 local = {rng.uniform(-box.extent.x, box.extent.x), rng.uniform(-box.extent.y, box.extent.y),
                                 rng.uniform(-box.extent.z, box.extent.z), 0};
        const JxVector3 q = obbPoint(box, local);
        const JxVector3 c = i % 10 < 3 ? q : [&] {
            const float reach = rng.uniform(0, 0.999f) * r;
            return vecAdd(q, vecScale(rng.unit(), reach));
        }();
        const JxSphere s{c.x, c.y, c.z, r};
        JxContact rb, rs, wb, ws;
        ASSERT_TRUE(pushOutOBBSphere(box, s, &rb, &rs));
        // The box's height range: a centre above or below it gets the static contact.
        float reach = 0;
        for (int k = 0; k < 3; ++k) reach += std::fabs(box.frame.m[k][1]) * (&box.extent.x)[k];
        const float dy = c.y - box.frame.m[3][1];
        if (std::fabs(std::fabs(dy) - reach) < 1e-4f) continue;  // the plane grazes a corner
        if (std::fabs(dy) > reach) {
            ++tally.statics;
            contactOBBSphere(box, s, &wb, &ws);
            if (!sameRecord(rb, wb) || !sameRecord(rs, ws)) tally.note(tally.badRecords, i, "static not kept");
            continue;
        }
        tally.check(i, rb, rs, obbBody(box), sphereBody(s));
        tally.checkNulls(i, [&](JxContact* x, JxContact* y) { return pushOutOBBSphere(box, s, x, y); });
    }
}

// Within the segment kernels' parallel tolerance: 1 - cos^2 of the angle of two directions.
bool nearParallel(const JxVector3& a, const JxVector3& b) {
    const double c = vecDot(vecNormalize(a), vecNormalize(b));
    return 1 - c * c <= 0.0011;
}

// The capsule's axis near parallel to an edge of the box (its frame's rows).
bool nearParallelToEdge(const JxCapsule& c, const JxMatrix44& frame) {
    const JxVector3 axis = vecSub(c.p1, c.p0);
    for (int k = 0; k < 3; ++k)
        if (nearParallel(axis, JxVector3{frame.m[k][0], frame.m[k][1], frame.m[k][2], 0})) return true;
    return false;
}

// A capsule with a random axis through `through` at a random place along it.
JxCapsule capsuleThrough(Rng& rng, const JxVector3& through, float r) {
    const JxVector3 dir = rng.unit();
    const float len = rng.uniform(0.2f, 3);
    JxCapsule c{};
    c.p0 = vecSub(through, vecScale(dir, len * rng.uniform(0, 1)));
    c.p1 = vecAdd(c.p0, vecScale(dir, len));
    c.radius = r;
    return c;
}

TEST(PushOutOracle, OBBCapsule) {
    Rng rng(86207);
    // Box space is reached through the frame's single-precision inverse: twice the tolerance.
    PushTally tally("oriented box-capsule push-out", 2 * kTouch);
    for (int i = 0; i < kCases; ++i) {
        const JxOBB box = randomBox(rng, 3, 0.1f, 2);
        const float r = rng.uniform(0.05f, 1.2f);
        const JxVector3 local = {rng.uniform(-box.extent.x, box.extent.x), rng.uniform(-box.extent.y, box.extent.y),
                                 rng.uniform(-box.extent.z, box.extent.z), 0};
        const JxVector3 q = obbPoint(box, local);
        const float reach = rng.uniform(0, 0.999f) * r;
        const JxCapsule cap = capsuleThrough(rng, vecAdd(q, vecScale(rng.unit(), reach)), r);
        JxContact rc, rb, wc, wb;
        ASSERT_TRUE(pushOutOBBCapsule(cap, box, &rc, &rb));
        contactOBBCapsule(box, cap, &wb, &wc);
        if (wb.normal.y == 0.0f) {
            ++tally.statics;
            if (!sameRecord(rc, wc) || !sameRecord(rb, wb)) tally.note(tally.badRecords, i, "static not kept");
            continue;
        }
        tally.check(i, rb, rc, obbBody(box), capsuleBody(cap), nearParallelToEdge(cap, box.frame));
        tally.checkNulls(i, [&](JxContact* x, JxContact* y) { return pushOutOBBCapsule(cap, box, x, y); });
    }
}

TEST(PushOutOracle, AABBCapsule) {
    Rng rng(86208);
    PushTally tally("box-capsule push-out", kTouch);
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 lo = rng.point(3);
        const JxAABB box{lo, vecAdd(lo, JxVector3{rng.uniform(0.1f, 3), rng.uniform(0.1f, 3), rng.uniform(0.1f, 3), 0})};
        const float r = rng.uniform(0.05f, 1.2f);
        const JxVector3 q = {rng.uniform(box.min.x, box.max.x), rng.uniform(box.min.y, box.max.y),
                             rng.uniform(box.min.z, box.max.z), 0};
        const float reach = rng.uniform(0, 0.999f) * r;
        const JxCapsule cap = capsuleThrough(rng, vecAdd(q, vecScale(rng.unit(), reach)), r);
        JxContact rc, rb, wc, wb;
        ASSERT_TRUE(pushOutAABBCapsule(cap, box, &rc, &rb));
        contactAABBCapsule(box, cap, &wb, &wc);
        const bool parallel = nearParallelToEdge(cap, JxMatrix44::identity());
        // A face normal across X or Z: the static records are the push when they separate the
        // pair; otherwise (an axis grazing an edge) the capsule is pushed along that normal.
        if (wb.normal.y == 0.0f && sameRecord(rc, wc) && sameRecord(rb, wb)) {
            ++tally.statics;
        } else if (wb.normal.y == 0.0f && !parallel &&
                   !overlapOf(aabbBody(box), capsuleBody(cap).moved(vecScale(wc.normal, wc.separation - float(kTouch))))) {
            tally.note(tally.badRecords, i, "static answer dropped though it separates");
        }
        tally.check(i, rb, rc, aabbBody(box), capsuleBody(cap), parallel);
        tally.checkNulls(i, [&](JxContact* x, JxContact* y) { return pushOutAABBCapsule(cap, box, x, y); });
    }
}

TEST(PushOutOracle, CapsuleCapsule) {
    Rng rng(86209);
    // Two capsules' closest points are the least well conditioned of the float kernels: twice the
    // tolerance.
    PushTally tally("capsule-capsule push-out", 2 * kTouch);
    for (int i = 0; i < kCases; ++i) {
        const float ra = rng.uniform(0.05f, 1.2f), rb = rng.uniform(0.05f, 1.2f);
        const JxCapsule a = capsuleThrough(rng, rng.point(3), ra);
        const JxVector3 on = vecAdd(a.p0, vecScale(vecSub(a.p1, a.p0), rng.uniform(0, 1)));
        const float reach = rng.uniform(0, 0.999f) * (ra + rb);
        const JxCapsule b = capsuleThrough(rng, vecAdd(on, vecScale(rng.unit(), reach)), rb);
        JxContact xa, xb, wa, wb;
        ASSERT_TRUE(pushOutCapsuleCapsule(a, b, &xa, &xb));
        contactCapsuleCapsule(a, b, &wa, &wb);
        if (wa.normal.y == 0.0f) {
            ++tally.statics;
            if (!sameRecord(xa, wa) || !sameRecord(xb, wb)) tally.note(tally.badRecords, i, "static not kept");
            continue;
        }
        tally.check(i, xa, xb, capsuleBody(a), capsuleBody(b), nearParallel(vecSub(a.p1, a.p0), vecSub(b.p1, b.p0)));
        tally.checkNulls(i, [&](JxContact* x, JxContact* y) { return pushOutCapsuleCapsule(a, b, x, y); });
    }
}

// [SECTION] Sweeps of two moving shapes

// Gaps up to this count as touching (the library's distance of overlapping shapes is 0).
constexpr double kTouchGap = 1e-7;

using sweep_search::argLeast;

// The first fraction at which the gap g reaches 0: 0 when touching at the start, -1 when it
// never does within the step. `least` receives the least gap.
double touchAt(const std::function<double(double)>& g, double* least) {
    *least = g(0);
    if (*least <= kTouchGap) return 0;
    const double at = argLeast(g);
    *least = g(at);
    if (*least > kTouchGap) return -1;
    double lo = 0, hi = at;
    while (hi - lo > 1e-10) {
        const double mid = 0.5 * (lo + hi);
        (g(mid) > kTouchGap ? lo : hi) = mid;
    }
    return hi;
}

struct SweepTally {
    const char* name;
    double fractionTol;
    int hits = 0, banded = 0, flags = 0, fractions = 0, normals = 0, records = 0;
    double worst = 0;
    std::string first;
    SweepTally(const char* n, double tol) : name(n), fractionTol(tol) {}
    void note(int& counter, int i, const std::string& what) {
        if (counter++ == 0 && first.empty()) first = "case " + std::to_string(i) + ": " + what;
    }
    ~SweepTally() {
        std::printf("[ %s ] %d cases, %d touches compared (worst fraction gap %.2e, tolerance %.0e), %d banded\n",
                    name, kCases, hits, worst, fractionTol, banded);
        EXPECT_GT(hits, kCases / 5) << name;
        EXPECT_EQ(flags, 0) << name << ": " << first;
        EXPECT_EQ(fractions, 0) << name << ": " << first;
        EXPECT_EQ(normals, 0) << name << ": " << first;
        EXPECT_EQ(records, 0) << name << ": " << first;
    }
    // `want` the reference fraction (-1 none), `got` the routine's fraction, `band` whether the
    // case lies within the decision bands. Answers whether the touch is to be examined further.
    bool compare(int i, bool hit, double want, double got, bool band) {
        if (band) {
            ++banded;
            return false;
        }
        if (hit != (want >= 0)) {
            note(flags, i, hit ? "touch, reference none" : "none, reference touches at " + std::to_string(want));
            return false;
        }
        if (!hit) return false;
        ++hits;
        worst = std::max(worst, std::fabs(got - want));
        if (!(std::fabs(got - want) <= fractionTol)) {
            note(fractions, i, "fraction " + std::to_string(got) + ", reference " + std::to_string(want));
            return false;
        }
        return want > 0;
    }
};

double leastOf(const std::function<double(double)>& g) {
    return g(argLeast(g));
}

// Squared distance, in double, of the point c + f rel from the capsule's axis.
double axisDistSq(const JxCapsule& cap, const JxVector3& c, const JxVector3& rel, double f) {
    const double p[3] = {c.x + f * rel.x, c.y + f * rel.y, c.z + f * rel.z};
    const double a[3] = {cap.p0.x, cap.p0.y, cap.p0.z};
    const double e[3] = {double(cap.p1.x) - cap.p0.x, double(cap.p1.y) - cap.p0.y, double(cap.p1.z) - cap.p0.z};
    const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    double k = ((p[0] - a[0]) * e[0] + (p[1] - a[1]) * e[1] + (p[2] - a[2]) * e[2]) / ee;
    k = std::clamp(k, 0.0, 1.0);
    double d = 0;
    for (int j = 0; j < 3; ++j) d += (p[j] - a[j] - k * e[j]) * (p[j] - a[j] - k * e[j]);
    return d;
}

double sq(const JxVector3& v) { return double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z; }

TEST(SweepBothOracle, SphereSphere) {
    Rng rng(86205);
    SweepTally tally("both-moving sphere-sphere sweep", kFraction);
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 ca = rng.point(4), cb = rng.point(4);
        const JxSphere a{ca.x, ca.y, ca.z, rng.uniform(0.05f, 1.5f)};
        const JxSphere b{cb.x, cb.y, cb.z, rng.uniform(0.05f, 1.5f)};
        // A meeting point near both paths; one row in eight with a motion too short to count.
        const JxVector3 meet = vecAdd(vecScale(vecAdd(ca, cb), 0.5f), rng.point(a.r + b.r));
        JxVector3 ma = vecScale(vecSub(meet, ca), rng.uniform(0.3f, 1.8f));
        JxVector3 mb = vecScale(vecSub(meet, cb), rng.uniform(0.3f, 1.8f));
        if (i % 8 == 1) ma = vecScale(rng.unit(), rng.uniform(0, 0.0316f));
        if (i % 8 == 2) mb = vecScale(rng.unit(), rng.uniform(0, 0.0316f));
        const bool stillA = sq(ma) < 0.001, stillB = sq(mb) < 0.001;
        // The routine's model: a still sphere stays put.
        const JxVector3 ua = stillA ? JxVector3{} : ma, ub = stillB ? JxVector3{} : mb;
        const Body ba = sphereBody(a), bb = sphereBody(b);
        const auto gap = [&](double f) { return gapOf(ba.moved(ua, f), bb.moved(ub, f)); };
        double least = 0;
        const double want = touchAt(gap, &least);
        float t = -1;
        JxContact ra, rb;
        const bool hit = sweepBothSphereSphere(a, b, ma, mb, &t, &ra, &rb);
        const double rel = std::sqrt(sq(vecSub(ub, ua)));
        // One mover: its distance; both: the fraction. A single mover's end is strict.
        const double mover = stillA ? std::sqrt(sq(ub)) : stillB ? std::sqrt(sq(ua)) : 1.0;
        const double got = (stillA && stillB) ? 0.0 : t / mover;
        // A single mover's sweep is a ray cast, which takes a path within sqrt(1e-4) of grazing
        // depth as touching at the foot of the centre (R^2 - D <= 1e-4, D the least squared
        // distance of the relative path from the other centre).
        const JxVector3 d = vecSub(cb, ca), e = vecSub(ub, ua);
        const double ee = sq(e), k = ee > 0 ? std::max(0.0, -(double(d.x) * e.x + double(d.y) * e.y + double(d.z) * e.z) / ee) : 0;
        const double D = (d.x + k * e.x) * (d.x + k * e.x) + (d.y + k * e.y) * (d.y + k * e.y) +
                         (d.z + k * e.z) * (d.z + k * e.z);
        const double R = double(a.r) + b.r;
        const bool grazing = (stillA != stillB) && std::fabs(R * R - D) < 2e-4;
        const bool band = std::fabs(gap(0)) < kBand || (least > kTouchGap && least < kBand) ||
                          (want > 0 && std::fabs(want - 1) * rel < kBand) || std::fabs(sq(ma) - 0.001) < kBand ||
                          std::fabs(sq(mb) - 0.001) < kBand || (stillA && stillB && want != 0) || grazing;
        if (!tally.compare(i, hit, want, got, band)) continue;
        // The records at the touch: points on their spheres, facing the way the routine says.
        const JxVector3 atA = vecAdd(ca, vecScale(ua, float(want))), atB = vecAdd(cb, vecScale(ub, float(want)));
        const JxVector3 n = vecNormalize(vecSub(atB, atA));
        const JxContact& mrec = stillA ? rb : ra;
        const JxVector3 toward = stillA ? vecScale(n, -1) : n;
        const bool both = !stillA && !stillB;
        // Both moving: A's normal -n, B's n (away from each other); one mover: toward the other.
        if (vecDot(vecNormalize(mrec.normal), both ? vecScale(toward, -1) : toward) < kCosTwoDegrees)
            tally.note(tally.normals, i, "normal");
        if (both && (std::fabs(vecLength(vecSub(ra.point, atA)) - a.r) > 1e-3f ||
                     std::fabs(vecLength(vecSub(rb.point, atB)) - b.r) > 1e-3f || ra.travel != t || rb.travel != t ||
                     ra.hit != 1 || rb.hit != 1 || ra.separation != 0))
            tally.note(tally.records, i, "records");
    }
}

// A sphere and a capsule that both move, one aimed at the other (the sphere at a point near
// the capsule when `sphereAims`, else the capsule's motion carrying it back toward the sphere),
// with the reference first touch (-1 none) and least gap of the pair moved together.
struct SphereCapsuleMotion {
    JxCapsule cap{};
    JxSphere s{};
    JxVector3 ms{}, mc{};
    double want = -1, least = 0;
    std::function<double(double)> gap;
};

// False for a capsule too short to aim along.
bool sphereCapsuleMotion(Rng& rng, int i, bool sphereAims, SphereCapsuleMotion* m) {
    m->cap.p0 = rng.point(3);
    m->cap.p1 = vecAdd(m->cap.p0, rng.point(3));
    m->cap.radius = rng.uniform(0.05f, 1.5f);
    const JxVector3 axis = vecSub(m->cap.p1, m->cap.p0);
    if (vecLength(axis) < 0.05f) return false;
    const JxVector3 c = rng.point(5);
    m->s = {c.x, c.y, c.z, rng.uniform(0.05f, 1.5f)};
    const JxVector3 aim = vecAdd(vecAdd(m->cap.p0, vecScale(axis, rng.uniform(-0.3f, 1.3f))), rng.point(m->cap.radius + m->s.r));
    // The other's motion: one row in eight too short to count.
    const JxVector3 other = i % 8 == 3 ? vecScale(rng.unit(), rng.uniform(0, 0.03f)) : rng.point(3);
    if (sphereAims) {
        m->mc = other;
        m->ms = vecAdd(vecScale(vecSub(aim, c), rng.uniform(0.3f, 1.5f)), other);
    } else {
        m->ms = other;
        m->mc = vecAdd(vecScale(vecSub(c, aim), rng.uniform(0.3f, 1.5f)), other);
    }
    const Body bs = sphereBody(m->s), bc = capsuleBody(m->cap);
    const JxVector3 ms = m->ms, mc = m->mc;
    m->gap = [bs, bc, ms, mc](double f) { return gapOf(bs.moved(ms, f), bc.moved(mc, f)); };
    m->want = touchAt(m->gap, &m->least);
    return true;
}

TEST(SweepBothOracle, SphereCapsule) {
    Rng rng(86206);
    SweepTally tally("both-moving sphere-capsule sweep", kFraction);
    for (int i = 0; i < kCases; ++i) {
        SphereCapsuleMotion m;
        if (!sphereCapsuleMotion(rng, i, true, &m)) continue;
        const JxCapsule& cap = m.cap;
        const JxSphere& s = m.s;
        const JxVector3 &ms = m.ms, &mc = m.mc, c = {s.x, s.y, s.z, 0}, axis = vecSub(cap.p1, cap.p0);
        const JxVector3 rel = vecSub(ms, mc);
        const double want = m.want;
        const auto& gap = m.gap;
        float t = -1;
        JxContact rs, rc;
        const bool hit = sweepBothSphereCapsule(s, cap, ms, mc, &t, &rs, &rc);
        const double len = std::sqrt(sq(rel));
        // The segment cast behind the sweep takes a path within sqrt(1e-4) of grazing depth as a
        // touch (R^2 - D <= 1e-4, R both radii, D the least squared distance of the centre's
        // relative path from the axis), and one within 0.001 of parallel to the axis meets only
        // the end spheres.
        const double R = double(s.r) + cap.radius;
        const double D = leastOf([&](double f) { return axisDistSq(cap, c, rel, f); });
        const bool grazing = std::fabs(R * R - D) < 2e-4;
        const bool parallel = 1 - std::fabs(vecDot(vecNormalize(rel), vecNormalize(axis))) <= 0.0011f;
        const bool band = std::fabs(gap(0)) < kBand || grazing || (want > 0 && std::fabs(want - 1) * len < kBand) ||
                          std::fabs(sq(rel) - 0.001) < kBand || parallel || (sq(rel) < 0.001 && want != 0);
        if (!tally.compare(i, hit, want, t, band)) continue;
        // The sphere's record faces the capsule at the touch.
        const JxVector3 at = vecAdd(c, vecScale(ms, float(want)));
        const JxVector3 p0 = vecAdd(cap.p0, vecScale(mc, float(want)));
        const float k = std::clamp(vecDot(vecSub(at, p0), axis) / vecDot(axis, axis), 0.0f, 1.0f);
        const JxVector3 toward = vecNormalize(vecSub(vecAdd(p0, vecScale(axis, k)), at));
        if (vecDot(vecNormalize(rs.normal), toward) < kCosTwoDegrees) tally.note(tally.normals, i, "normal");
        if (rs.travel != t || rc.travel != t || rs.hit != 1 || rc.hit != 1 || std::fabs(rs.separation) > 1e-3f ||
            vecLength(vecAdd(rs.normal, rc.normal)) > 1e-5f)
            tally.note(tally.records, i, "records");
    }
}

// The capsule as the mover of the relative motion: its sweep is the capsule sweep, which
// answers with the exact sweep of one sphere of the capsule (capsule_sweep.h). So a touch it
// reports is real and never early (within 1e-3 of the step), it never reports a touch where
// there is none, and it is late by more than 1e-3 (or misses) only on glancing rows, at most
// kLateRows of the touches.
constexpr double kLateRows = 0.005;

TEST(SweepBothOracle, CapsuleSphere) {
    Rng rng(86210);
    int hits = 0, banded = 0, early = 0, falseTouch = 0, late = 0, missed = 0, records = 0;
    double worstLate = 0;
    std::string first;
    for (int i = 0; i < kCases; ++i) {
        SphereCapsuleMotion m;
        if (!sphereCapsuleMotion(rng, i, false, &m)) continue;
        const JxCapsule& cap = m.cap;
        const JxSphere& s = m.s;
        const JxVector3 &ms = m.ms, &mc = m.mc;
        const JxVector3 rel = vecSub(mc, ms);
        const double want = m.want, least = m.least;
        const auto& gap = m.gap;
        float t = -1;
        JxContact rc, rs;
        const bool hit = sweepBothCapsuleSphere(cap, s, mc, ms, &t, &rc, &rs);
        const double len = std::sqrt(sq(rel));
        const auto note = [&](int& counter, const std::string& what) {
            if (counter++ == 0 && first.empty()) first = "case " + std::to_string(i) + ": " + what;
        };
        if (std::fabs(gap(0)) < kBand || (least > kTouchGap && least < kBand) ||
            (want > 0 && std::fabs(want - 1) * len < kBand) || std::fabs(sq(rel) - 0.001) < kBand ||
            (sq(rel) < 0.001 && want != 0)) {
            ++banded;
            continue;
        }
        if (!hit) {
            if (want >= 0) ++missed;
            continue;
        }
        if (want < 0) {
            note(falseTouch, "touch where there is none");
            continue;
        }
        ++hits;
        if (t < want - kFraction) note(early, "early: " + std::to_string(t) + " before " + std::to_string(want));
        if (t > want + kFraction) ++late;
        worstLate = std::max(worstLate, double(t) - want);
        // The records: that moment's contact, mirrored, with the fraction.
        if (rs.travel != t || rc.travel != t || rs.hit != 1 || rc.hit != 1 ||
            vecLength(vecAdd(rs.normal, rc.normal)) > 1e-5f)
            note(records, "records");
    }
    std::printf("[ both-moving capsule-sphere sweep ] %d touches, %d late by over 1e-3 (worst %.3f), %d missed, %d "
                "banded\n",
                hits, late, worstLate, missed, banded);
    EXPECT_GT(hits, kCases / 5);
    EXPECT_EQ(early, 0) << first;
    EXPECT_EQ(falseTouch, 0) << first;
    EXPECT_EQ(records, 0) << first;
    EXPECT_LE(late, hits * kLateRows);
    EXPECT_LE(missed, hits * kLateRows);
}

TEST(SweepBothOracle, CapsuleCapsule) {
    Rng rng(86211);
    // The ray cast stops once within sqrt(0.75) of the difference grown by the 0.08 push: the
    // fraction is not late (within 1e-3) and the capsules there lie at most sqrt(0.75) + 0.08
    // (+ 1e-3) apart; a touch is reported only for capsules that come that near. The cast's
    // other exits (a repeated vertex, the iteration limit) end it as a touch wherever it stands,
    // so a few rows stop wider, or later: at most kCastRows of the touches; a real touch is
    // missed on as few.
    const double reach = std::sqrt(0.75) + 0.08 + 1e-3;
    constexpr double kCastRows = 0.005;
    int hits = 0, late = 0, wide = 0, records = 0, banded = 0, missed = 0;
    double worstLead = 0, worstGap = 0;
    std::string first;
    for (int i = 0; i < kCases; ++i) {
        const float ra = rng.uniform(0.05f, 1.2f), rb = rng.uniform(0.05f, 1.2f);
        JxCapsule a{}, b{};
        a.p0 = rng.point(3);
        a.p1 = vecAdd(a.p0, rng.point(2));
        a.radius = ra;
        b.p0 = rng.point(3);
        b.p1 = vecAdd(b.p0, rng.point(2));
        b.radius = rb;
        if (vecLength(vecSub(a.p1, a.p0)) < 0.05f || vecLength(vecSub(b.p1, b.p0)) < 0.05f) continue;
        const JxVector3 meet = vecAdd(vecScale(vecAdd(a.p0, b.p1), 0.5f), rng.point(ra + rb));
        const JxVector3 ma = vecScale(vecSub(meet, a.p0), rng.uniform(0.3f, 1.5f));
        const JxVector3 mb = i % 8 == 5 ? JxVector3{} : vecScale(vecSub(meet, b.p1), rng.uniform(0.3f, 1.5f));
        const Body ba = capsuleBody(a), bb = capsuleBody(b);
        const auto gap = [&](double f) { return gapOf(ba.moved(ma, f), bb.moved(mb, f)); };
        double least = 0;
        const double want = touchAt(gap, &least);
        float t = -1;
        JxContact xa, xb;
        const bool hit = sweepBothCapsuleCapsule(a, b, ma, mb, &t, &xa, &xb);
        const auto note = [&](int& counter, const std::string& what) {
            if (counter++ == 0 && first.empty()) first = "case " + std::to_string(i) + ": " + what;
        };
        // Touching at the start, or axes within the segment kernels' parallel tolerance (the
        // static contact then measures from an end point): banded.
        const bool parallel = 1 - std::pow(vecDot(vecNormalize(vecSub(a.p1, a.p0)), vecNormalize(vecSub(b.p1, b.p0))), 2) <= 0.0011;
        if (gap(0) < kBand || parallel) {
            ++banded;
            continue;
        }
        if (!hit) {
            // A miss: the capsules do not touch in the step.
            if (want >= 0 && !(std::fabs(want - 1) * std::sqrt(sq(vecSub(mb, ma))) < kBand)) ++missed;
            continue;
        }
        ++hits;
        // A touch where the capsules never come within the cast's reach stops wider than it
        // too, and is counted there.
        const double lead = want >= 0 ? want - t : 0;
        worstLead = std::max(worstLead, lead);
        if (want >= 0 && t > want + kFraction) ++late;
        const double there = gap(t);
        worstGap = std::max(worstGap, there);
        if (there > reach) ++wide;
        // Records: separation 0 and the fraction as travel, or at a fraction of 0 the contact's
        // own separation with travel 0.
        JxContact wa;
        contactCapsuleCapsule(a, b, &wa, nullptr);
        if (xa.travel != t || xb.travel != t || xa.hit != 1 || xb.hit != 1 ||
            xa.separation != (t == 0 ? wa.separation : 0.0f) || vecLength(vecAdd(xa.normal, xb.normal)) > 1e-5f)
            note(records, "records");
    }
    std::printf("[ both-moving capsule-capsule sweep ] %d touches (worst lead %.3f of the step; %d wider than %.3f "
                "at the reported fraction, widest %.3f; %d late), %d missed, %d banded\n",
                hits, worstLead, wide, reach, worstGap, late, missed, banded);
    EXPECT_GT(hits, kCases / 5);
    EXPECT_EQ(records, 0) << first;
    EXPECT_LE(late, hits * kCastRows);
    EXPECT_LE(wide, hits * kCastRows);
    EXPECT_LE(missed, hits * kCastRows);
}

}  // namespace push_out_oracle_test
