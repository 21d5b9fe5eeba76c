// The sphere sweeps against two independent references on fixed random tables of 100,000
// cases: a brute-force search on the Flexible Collision Library's distance along the motion
// (against a plane, whose distance that library does not give for spheres, the exact two-sided
// distance in double)
// (the distance of a moving sphere from a convex shape is convex in the fraction travelled, so
// a golden-section search finds its least value and a bisection the first touch before it),
// and Bullet's continuous convex collision. Fractions must agree within 1e-3 of the motion,
// hit flags outside a 1e-4 band round the decisions (touching at the start, grazing, touching
// at the end), normals within 2 degrees of the direction to the other shape's nearest point.
#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/sweep/plane_sweep.h"
#include "engine/collision/sweep/sphere_sweep.h"
#include "engine/collision/sweep/sweep_search_test_support.h"
#include "engine/core/jx_math.h"
#include "tests/support/eigen_svd_instances.h"

namespace sweep_oracle_test {

constexpr int kCases = 100000;
constexpr double kBand = 1e-4;
constexpr double kFraction = 1e-3;
constexpr double kCosTwoDegrees = 0.99939083;

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    JxVector3 point(float r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r), 0.0f}; }
};

struct DV {
    double x, y, z;
};
DV dv(const JxVector3& v) { return {v.x, v.y, v.z}; }
DV dpt(const JxVector3& c, const JxVector3& v, double f) { return {c.x + f * v.x, c.y + f * v.y, c.z + f * v.z}; }
double dd2(DV a, DV b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z); }
// Squared distance of p from the segment a-b, in double.
double dSegPoint(DV a, DV b, DV p) {
    const DV e{b.x - a.x, b.y - a.y, b.z - a.z};
    const double ee = e.x * e.x + e.y * e.y + e.z * e.z;
    double k = ee > 0 ? ((p.x - a.x) * e.x + (p.y - a.y) * e.y + (p.z - a.z) * e.z) / ee : 0;
    k = std::clamp(k, 0.0, 1.0);
    return dd2(p, {a.x + k * e.x, a.y + k * e.y, a.z + k * e.z});
}

fcl::Vector3d fv(const JxVector3& v) { return fcl::Vector3d(v.x, v.y, v.z); }
btVector3 bv(const JxVector3& v) { return btVector3(v.x, v.y, v.z); }


double leastOf(const std::function<double(double)>& fn) {
    return std::min(fn(sweep_search::argLeast(fn)), fn(0));
}

// FCL's distance of overlapping shapes comes back as 0 or a few 1e-9 above it (it is not
// signed); gaps up to this count as touching.
constexpr double kTouchGap = 1e-7;

// The first touch of a moving sphere whose gap at fraction f is gap(f): -1 when it never
// touches within 0..1, 0 when it touches at the start. `least` receives the smallest gap.
double firstTouch(const std::function<double(double)>& gap, double* least) {
    if (gap(0) <= kTouchGap) {
        *least = gap(0);
        return 0;
    }
    // The fraction of the least gap, then the first touch before it.
    const double fmin = sweep_search::argLeast(gap);
    *least = gap(fmin);
    if (*least > kTouchGap) return -1;
    double lo = 0, hi = fmin;
    for (int k = 0; k < 40; ++k) {
        const double mid = 0.5 * (lo + hi);
        (gap(mid) > kTouchGap ? lo : hi) = mid;
    }
    return hi;
}

struct Tally {
    const char* name;
    explicit Tally(const char* n) : name(n) {}
    int hits = 0, banded = 0, flagMismatch = 0, fractionMismatch = 0, normalMismatch = 0;
    int bulletCompared = 0, bulletAgree = 0;
    double worst = 0;
    std::string first;
    void note(int& counter, int i, const std::string& what) {
        if (counter++ == 0) first = "case " + std::to_string(i) + ": " + what;
    }
    ~Tally() {
        std::printf("[ %s ] %d cases, %d hits compared (worst fraction gap %.2e), %d in the bands; Bullet agrees "
                    "within 1e-3 on %d of %d\n",
                    name, kCases, hits, worst, banded, bulletAgree, bulletCompared);
        EXPECT_EQ(flagMismatch, 0) << name << ": " << first;
        EXPECT_EQ(fractionMismatch, 0) << name << ": " << first;
        EXPECT_EQ(normalMismatch, 0) << name << ": " << first;
        // Bullet's own tolerance (a conservative advancement stopping within its margin) loses a
        // few rows; most must agree.
        EXPECT_GE(bulletAgree, bulletCompared * 0.99) << name;
    }
};

// Bullet's time of impact of the sphere moving by v against a fixed shape; -1 on a miss.
double bulletFraction(btConvexShape* sphere, const JxVector3& c, const JxVector3& v, btConvexShape* other,
                      const btTransform& placement) {
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depth;
    btContinuousConvexCollision cast(sphere, other, &simplex, &depth);
    btConvexCast::CastResult result;
    btTransform from(btQuaternion::getIdentity(), bv(c)), to(btQuaternion::getIdentity(), bv(vecAdd(c, v)));
    if (!cast.calcTimeOfImpact(from, to, placement, placement, result)) return -1;
    return result.m_fraction;
}

// One table: `sweep` answers the routine (fraction written through, sphere's normal), `gap`
// the exact reference's signed gap at a fraction, `nearest` the other shape's point nearest a
// centre, `bullet` Bullet's fraction.
template <class Sweep, class Gap, class Nearest, class Bullet>
void checkRow(Tally& tally, int i, const JxSphere& s, const JxVector3& v, bool strictEnd, double still, double reach,
              const std::function<double(double)>& core, bool extraBand, Sweep sweep, Gap gap, Nearest nearest,
              Bullet bullet) {
    double least = 0;
    const double f = firstTouch(gap, &least);
    const double len = vecLength(v);
    float distance = -1;
    JxContact rec;
    rec.hit = 0;
    const bool hit = sweep(&distance, &rec);
    const bool searched = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z >= still;
    const bool want = f == 0 || (searched && f > 0 && (strictEnd ? f < 1 : f <= 1));
    const bool band = std::fabs(gap(0)) < kBand || (least > kTouchGap && least < kBand) || (f > 0 && std::fabs(f - 1) * len < kBand) ||
                      std::fabs(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z - still) < kBand ||
                      extraBand;
    // The sphere casts behind the sweeps take a line within sqrt(1e-4) of grazing depth as
    // touching at the foot of the centre (R^2 - D <= 1e-4, R the grown radius): banded too.
    // `core` is the centre's distance from the other shape's core (centre or axis) at a fraction.
    const double closest = reach > 0 ? leastOf(core) : 0;
    const bool grazing = reach > 0 && closest <= reach && reach * reach - closest * closest < 2e-4;
    if (band || grazing) {
        ++tally.banded;
        return;
    }
    if (hit != want) {
        tally.note(tally.flagMismatch, i, hit ? "hit, reference misses" : "miss, reference hits");
        return;
    }
    if (!hit || f == 0) return;
    ++tally.hits;
    const double got = distance / len;
    tally.worst = std::max(tally.worst, std::fabs(got - f));
    if (!(std::fabs(got - f) <= kFraction)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "fraction %.7g, reference %.7g", got, f);
        tally.note(tally.fractionMismatch, i, buf);
    }
    const JxVector3 at = vecAdd(JxVector3{s.x, s.y, s.z, 0}, vecScale(v, float(f)));
    const JxVector3 toward = vecNormalize(vecSub(nearest(at), at));
    if (!(vecDot(vecNormalize(rec.normal), toward) >= kCosTwoDegrees)) tally.note(tally.normalMismatch, i, "normal");
    const double b = bullet();
    ++tally.bulletCompared;
    if (b >= 0 && std::fabs(b - f) <= kFraction) ++tally.bulletAgree;
}

double fclGap(const std::shared_ptr<fcl::CollisionGeometryd>& a, const fcl::Vector3d& at,
              const std::shared_ptr<fcl::CollisionGeometryd>& b, const fcl::Transform3d& placement) {
    fcl::Transform3d ta = fcl::Transform3d::Identity();
    ta.translation() = at;
    fcl::CollisionObjectd oa(a, ta), ob(b, placement);
    fcl::DistanceRequestd request;
    fcl::DistanceResultd result;
    fcl::distance(&oa, &ob, request, result);
    return result.min_distance;
}

TEST(SweepOracle, SphereAgainstSphere) {
    Rng rng(86101);
    Tally tally("sphere-sphere sweep");
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 c = rng.point(5), q = rng.point(3);
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.05f, 1.5f)};
        const JxSphere o{q.x, q.y, q.z, rng.uniform(0.05f, 2)};
        const JxVector3 v = vecScale(vecSub(vecAdd(q, rng.point(o.r + s.r)), c), rng.uniform(0.3f, 1.5f));
        auto mover = std::make_shared<fcl::Sphered>(s.r);
        auto target = std::make_shared<fcl::Sphered>(o.r);
        fcl::Transform3d placement = fcl::Transform3d::Identity();
        placement.translation() = fv(q);
        btSphereShape bs(s.r), bo(o.r);
        checkRow(
            tally, i, s, v, true, kJxEpsilon, s.r + o.r,
            [&](double f) { return std::sqrt(dd2(dpt(c, v, f), dv(q))); }, false,
            [&](float* d, JxContact* r) { return sweepSphereSphere(s, o, v, d, r, nullptr); },
            [&](double f) { return fclGap(mover, fv(c) + f * fv(v), target, placement); },
            [&](const JxVector3& at) { return vecAdd(q, vecScale(vecNormalize(vecSub(at, q)), o.r)); },
            [&] { return bulletFraction(&bs, c, v, &bo, btTransform(btQuaternion::getIdentity(), bv(q))); });
    }
}

TEST(SweepOracle, SphereAgainstCapsule) {
    Rng rng(86102);
    Tally tally("sphere-capsule sweep");
    for (int i = 0; i < kCases; ++i) {
        JxCapsule cap{};
        cap.p0 = rng.point(3);
        cap.p1 = vecAdd(cap.p0, rng.point(3));
        cap.radius = rng.uniform(0.05f, 1.5f);
        const JxVector3 axis = vecSub(cap.p1, cap.p0);
        const float L = vecLength(axis);
        if (L < 0.05f) continue;
        const JxVector3 c = rng.point(6);
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.05f, 1.5f)};
        const JxVector3 aim = vecAdd(vecAdd(cap.p0, vecScale(axis, rng.uniform(-0.3f, 1.3f))), rng.point(cap.radius + s.r));
        const JxVector3 v = vecScale(vecSub(aim, c), rng.uniform(0.3f, 1.5f));
        auto mover = std::make_shared<fcl::Sphered>(s.r);
        auto target = std::make_shared<fcl::Capsuled>(cap.radius, L);
        fcl::Transform3d placement = fcl::Transform3d::Identity();
        placement.linear() = fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(), fv(axis)).toRotationMatrix();
        placement.translation() = fv(vecScale(vecAdd(cap.p0, cap.p1), 0.5f));
        btSphereShape bs(s.r);
        btCapsuleShape bc(cap.radius, L);
        const btTransform bplace(shortestArcQuat(btVector3(0, 1, 0), bv(vecScale(axis, 1 / L))),
                                 bv(vecScale(vecAdd(cap.p0, cap.p1), 0.5f)));
        checkRow(
            tally, i, s, v, false, 0.001, s.r + cap.radius,
            [&](double f) { return std::sqrt(dSegPoint(dv(cap.p0), dv(cap.p1), dpt(c, v, f))); },
            // Within 0.001 of parallel to the axis the segment cast takes the end sphere only.
            1 - std::fabs(vecDot(vecNormalize(v), vecNormalize(axis))) <= 0.0011f,
            [&](float* d, JxContact* r) { return sweepSphereCapsule(s, cap, v, d, r, nullptr); },
            [&](double f) { return fclGap(mover, fv(c) + f * fv(v), target, placement); },
            [&](const JxVector3& at) {
                const float k = std::clamp(vecDot(vecSub(at, cap.p0), axis) / (L * L), 0.0f, 1.0f);
                const JxVector3 on = vecAdd(cap.p0, vecScale(axis, k));
                return vecAdd(on, vecScale(vecNormalize(vecSub(at, on)), cap.radius));
            },
            [&] { return bulletFraction(&bs, c, v, &bc, bplace); });
    }
}

TEST(SweepOracle, SphereAgainstPlane) {
    Rng rng(86103);
    Tally tally("sphere-plane sweep");
    for (int i = 0; i < kCases; ++i) {
        JxVector3 n = rng.point(1);
        if (vecLength(n) < 0.1f) n = JxVector3{0, 1, 0, 0};
        n = vecNormalize(n);
        const JxPlane plane{n.x, n.y, n.z, rng.uniform(-3, 3)};
        const JxVector3 c = rng.point(6);
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.05f, 1.5f)};
        const JxVector3 v = rng.point(8);
        btSphereShape bs(s.r);
        checkRow(
            tally, i, s, v, false, 0, 0, nullptr, std::fabs(vecDot(n, v)) < 2e-4,
            [&](float* d, JxContact* r) {
                // The routine's static answer is strict (touching is no overlap) and its motion
                // within 1e-4 of parallel is never searched: both lie in the bands below.
                return sweepSpherePlane(s, plane, v, d, r, nullptr);
            },
            [&](double f) {
                const double h = double(n.x) * (c.x + f * v.x) + double(n.y) * (c.y + f * v.y) +
                                 double(n.z) * (c.z + f * v.z) + plane.d;
                return std::fabs(h) - s.r;
            },
            [&](const JxVector3& at) { return vecSub(at, vecScale(n, vecDot(n, at) + plane.d)); },
            [&] {
                // Bullet's plane is one-sided: turned to face the sphere's start.
                const float side = vecDot(n, c) + plane.d >= 0 ? 1.0f : -1.0f;
                btStaticPlaneShape bp(bv(vecScale(n, side)), -plane.d * side);
                btVoronoiSimplexSolver simplex;
                btContinuousConvexCollision cast(&bs, &bp);
                btConvexCast::CastResult result;
                btTransform from(btQuaternion::getIdentity(), bv(c)), to(btQuaternion::getIdentity(), bv(vecAdd(c, v)));
                const btTransform id = btTransform::getIdentity();
                return cast.calcTimeOfImpact(from, to, id, id, result) ? double(result.m_fraction) : -1.0;
            });
    }
}

}  // namespace sweep_oracle_test
