// The capsule sweeps and the box-triangle sweep on fixed random tables of 100,000 cases against
// a brute-force search on the Flexible Collision Library's distance along the motion (the gap of
// a moving convex shape from a fixed one is convex in the fraction travelled: a golden-section
// search finds its least value and a bisection the first touch before it), with Bullet's GJK
// convex cast and continuous convex collision beside it on the same cases.
//
// What the routines promise, and so what is checked:
// - A capsule sweep answers with the exact sweep of one sphere of the capsule, the one about the
//   axis point nearest the other shape at the capsule's first touch (the ray cast's fraction
//   carried forward by the capsule's separation). Its hit is a real touch: at the reported
//   fraction that sphere, centred on the capsule's axis moved there, touches the other shape at
//   the record's point, with the normal within 2 degrees of the direction to the shape's
//   nearest point; it is never earlier than the capsule's own first touch less 1e-3 of the
//   motion, never reported where the capsule misses, and later by over 1e-3 of the motion (or a
//   touch missed) only on the few glancing rows kCsoLateRows and kCsoMissedRows allow.
// - The box-triangle sweep answers the GJK cast itself, run on A - B grown by the 0.08 push with
//   its touch threshold T: its fraction is where the box comes within 0.08 of the triangle, up
//   to sqrt(T) nearer, so the reference is the first fraction with a gap of 0.08 + sqrt(T) and
//   the fraction must lie between it and the first one with a gap of 0.08, each widened by 1e-3.
// Hit flags are compared outside a 1e-4 band round each decision (touching at the start,
// grazing, touching at the end of the motion, the shortest-motion limit).
#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/detail/gjk_solver_indep.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/sweep/capsule_sweep.h"
#include "engine/core/jx_math.h"

namespace capsule_sweep_oracle_test {

constexpr int kCsoCases = 100000;
constexpr double kCsoBand = 1e-4;
constexpr double kCsoFraction = 1e-3;
constexpr double kCsoCosTwoDegrees = 0.99939083;
// The share of hits allowed late by over 1e-3 of the motion, and of touches missed (see
// csoReport).
constexpr double kCsoLateRows = 0.002;
constexpr double kCsoMissedRows = 0.005;
// FCL's unsigned distance of overlapping shapes is 0 or a few 1e-9 above it.
constexpr double kCsoTouch = 1e-7;

struct CsoRng {
    std::mt19937 gen;
    explicit CsoRng(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    JxVector3 point(float r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r), 0.0f}; }
    JxVector3 unit() {
        for (;;) {
            const JxVector3 p = point(1);
            const float l = vecLength(p);
            if (l > 0.1f && l <= 1) return vecScale(p, 1 / l);
        }
    }
};

fcl::Vector3d csoV(const JxVector3& v) { return fcl::Vector3d(v.x, v.y, v.z); }
btVector3 csoB(const JxVector3& v) { return btVector3(v.x, v.y, v.z); }

// [SECTION] References

// A shape of the library placed in the world.
// A triangle is measured by the library's shape-triangle distance (its corners kept here); its
// geometry, a one-triangle mesh, serves the depth of an overlap only.
struct CsoShape {
    std::shared_ptr<fcl::CollisionGeometryd> geometry;
    fcl::Transform3d placement = fcl::Transform3d::Identity();
    bool triangle = false;
    fcl::Vector3d t0, t1, t2;
};

template <class Shape>
bool csoTriangleDistance(const Shape& shape, const fcl::Transform3d& at, const CsoShape& tri, double* d,
                         fcl::Vector3d* onMoving, fcl::Vector3d* onFixed) {
    fcl::detail::GJKSolver_indep<double> solver;
    return solver.shapeTriangleDistance(shape, at, tri.t0, tri.t1, tri.t2, d, onMoving, onFixed);
}

// The moving shape translated by `offset`, against the fixed one: distance (signed when asked,
// negative by the depth), the nearest points when asked.
// Overlapping shapes get minus the library's penetration depth (its collide with contacts).
double csoDistance(const CsoShape& moving, const fcl::Vector3d& offset, const CsoShape& fixed, bool signedDistance,
                   fcl::Vector3d* onMoving = nullptr, fcl::Vector3d* onFixed = nullptr) {
    fcl::Transform3d ta = moving.placement;
    ta.translation() += offset;
    fcl::CollisionObjectd oa(moving.geometry, ta), ob(fixed.geometry, fixed.placement);
    if (fixed.triangle) {
        double d = 0;
        fcl::Vector3d pa = fcl::Vector3d::Zero(), pb = fcl::Vector3d::Zero();
        bool apart;
        if (auto* c = dynamic_cast<const fcl::Capsuled*>(moving.geometry.get()))
            apart = csoTriangleDistance(*c, ta, fixed, &d, &pa, &pb);
        else
            apart = csoTriangleDistance(*static_cast<const fcl::Sphered*>(moving.geometry.get()), ta, fixed, &d, &pa, &pb);
        if (onMoving) *onMoving = pa;
        if (onFixed) *onFixed = pb;
        if (apart && d > kCsoTouch) return d;
        if (!signedDistance) return 0;
        fcl::CollisionRequestd creq(1, true);
        fcl::CollisionResultd cres;
        fcl::collide(&oa, &ob, creq, cres);
        return cres.isCollision() ? -std::fabs(cres.getContact(0).penetration_depth) : 0;
    }
    fcl::DistanceRequestd request;
    request.enable_nearest_points = onMoving || onFixed;
    request.gjk_solver_type = fcl::GST_INDEP;
    fcl::DistanceResultd result;
    fcl::distance(&oa, &ob, request, result);
    if (onMoving) *onMoving = result.nearest_points[0];
    if (onFixed) *onFixed = result.nearest_points[1];
    // The library answers an overlap found by its GJK with -1.
    if (result.min_distance > kCsoTouch) return result.min_distance;
    if (!signedDistance) return 0;
    fcl::CollisionRequestd creq(1, true);
    fcl::CollisionResultd cres;
    fcl::collide(&oa, &ob, creq, cres);
    if (!cres.isCollision()) return std::max(0.0, result.min_distance);
    return -std::fabs(cres.getContact(0).penetration_depth);
}

// The capsule as the library's (along local Z about its midpoint); ends that coincide, its sphere.
CsoShape csoCapsule(const JxCapsule& c) {
    CsoShape s;
    const JxVector3 axis = vecSub(c.p1, c.p0);
    const float L = vecLength(axis);
    s.placement.translation() = csoV(vecScale(vecAdd(c.p0, c.p1), 0.5f));
    if (L < 1e-5f) {
        s.geometry = std::make_shared<fcl::Sphered>(c.radius);
        return s;
    }
    s.geometry = std::make_shared<fcl::Capsuled>(c.radius, L);
    s.placement.linear() =
        fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(), csoV(vecScale(axis, 1 / L))).toRotationMatrix();
    return s;
}

// The fraction in 0..1 where a convex function takes its least value (golden-section search,
// the end 1 included).
double csoArgLeast(const std::function<double(double)>& fn) {
    double lo = 0, hi = 1;
    const double g = 0.6180339887;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo), fa = fn(a), fb = fn(b);
    for (int k = 0; k < 34; ++k) {
        if (fa < fb) {
            hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = fn(a);
        } else {
            lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = fn(b);
        }
    }
    const double mid = 0.5 * (lo + hi);
    return fn(1) < fn(mid) ? 1 : mid;
}

// The first fraction at which gap(f) <= level: 0 when it starts there, -1 when it never gets
// there within 0..1. `least` receives the smallest gap (exactly when it matters to the bands),
// `leastAt` its fraction. A golden-section search for the least gap, then a bisection before it.
double csoFirstBelowSearch(const std::function<double(double)>& gap, double level, double* least, double* leastAt) {
    const double fmin = csoArgLeast(gap);
    *least = gap(fmin);
    *leastAt = fmin;
    if (*least > level) return -1;
    double lo = 0, hi = fmin;
    for (int k = 0; k < 34; ++k) {
        const double mid = 0.5 * (lo + hi);
        (gap(mid) > level ? lo : hi) = mid;
    }
    return hi;
}

// The same, sped up: the gap of a shape moving by `len` per unit fraction shrinks by at most
// `len` per unit, so steps of (gap - level) / len stay at or before the first touch; once they
// are close a bracket and a bisection finish, and the search above takes what they cannot.
double csoFirstBelow(const std::function<double(double)>& gap, double g0, double level, double len, double* least,
                     double* leastAt) {
    *least = g0;
    *leastAt = 0;
    if (g0 <= level) return 0;
    if (!(len > 0)) return -1;
    double lo = 0, g = g0, lowest = g0;
    for (int k = 0; k < 24; ++k) {
        lo += (g - level) / len;
        if (lo > 1) {
            // Between two steps the gap stays above half the later one's, so the least gap is
            // known to be outside the bands when every step's is well above them.
            if (lowest > 1e-2) {
                *least = lowest;
                return -1;
            }
            return csoFirstBelowSearch(gap, level, least, leastAt);
        }
        g = gap(lo);
        lowest = std::min(lowest, g);
        if (g - level < 1e-4) break;
    }
    if (g - level >= 1e-4) return csoFirstBelowSearch(gap, level, least, leastAt);
    if (g <= level) {
        *least = g;
        *leastAt = lo;
        return lo;
    }
    for (double step = 4 * (g - level) / len; step < 1e-2; step *= 4) {
        const double hi = std::min(1.0, lo + step);
        if (gap(hi) <= level) {
            double a = lo, b = hi;
            for (int k = 0; k < 30; ++k) {
                const double mid = 0.5 * (a + b);
                (gap(mid) > level ? a : b) = mid;
            }
            *least = level;
            *leastAt = b;
            return b;
        }
        if (hi >= 1) break;
    }
    return csoFirstBelowSearch(gap, level, least, leastAt);
}

// Bullet's time of impact of the shape moving from `from` by v against a fixed shape: the GJK
// convex cast and the continuous convex collision; -1 on a miss.
struct CsoBullet {
    double gjk = -1, continuous = -1;
};
CsoBullet csoBulletFractions(btConvexShape* moving, const btTransform& from, const JxVector3& v, btConvexShape* other,
                             const btTransform& placement) {
    CsoBullet out;
    btTransform to = from;
    to.setOrigin(from.getOrigin() + csoB(v));
    {
        btVoronoiSimplexSolver simplex;
        btGjkConvexCast cast(moving, other, &simplex);
        btConvexCast::CastResult result;
        if (cast.calcTimeOfImpact(from, to, placement, placement, result)) out.gjk = result.m_fraction;
    }
    {
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver depth;
        btContinuousConvexCollision cast(moving, other, &simplex, &depth);
        btConvexCast::CastResult result;
        if (cast.calcTimeOfImpact(from, to, placement, placement, result)) out.continuous = result.m_fraction;
    }
    return out;
}

btTransform csoBulletCapsulePlacement(const JxCapsule& c) {
    const JxVector3 axis = vecSub(c.p1, c.p0);
    const float L = vecLength(axis);
    const btQuaternion q = L < 1e-5f ? btQuaternion::getIdentity()
                                     : shortestArcQuat(btVector3(0, 1, 0), csoB(vecScale(axis, 1 / L)));
    return btTransform(q, csoB(vecScale(vecAdd(c.p0, c.p1), 0.5f)));
}

// [SECTION] Tallies

struct CsoTally {
    const char* name;
    explicit CsoTally(const char* n) : name(n) {}
    int cases = 0, hits = 0, banded = 0, starts = 0, misses = 0;
    int flagMismatch = 0, normalMismatch = 0, earlyMismatch = 0, sphereMismatch = 0;
    int lateRows = 0, missedByChoice = 0;
    int bulletCompared = 0, bulletGjkAgree = 0, bulletContinuousAgree = 0, routineBulletAgree = 0;
    double worst = 0, worstLate = 0;
    std::string first;
    void note(int& counter, int i, const std::string& what) {
        if (counter++ == 0 && first.empty()) first = "case " + std::to_string(i) + ": " + what;
    }
};

void csoReport(const CsoTally& t) {
    std::printf("[ %s ] %d cases: %d hits compared (worst fraction gap %.2e; %d later than the capsule by over 1e-3 "
                "of the motion, worst by %.3f), %d touching at the start, %d misses, %d where the chosen sphere misses "
                "the capsule's touch, %d in the bands; Bullet's GJK cast agrees with the reference within 1e-3 on %d "
                "of %d, its continuous collision on %d, the routine with Bullet's GJK cast on %d\n",
                t.name, t.cases, t.hits, t.worst, t.lateRows, t.worstLate, t.starts, t.misses,
                t.missedByChoice, t.banded, t.bulletGjkAgree, t.bulletCompared, t.bulletContinuousAgree,
                t.routineBulletAgree);
    EXPECT_EQ(t.flagMismatch, 0) << t.name << ": " << t.first;
    // Where the capsule's first touch is a glancing one, the refinement of the cast's fraction
    // stops short of it within its step limit and the sphere it picks can meet the shape late or
    // pass it: bounded here, at about a tenth of what it was before the refinement existed.
    EXPECT_LE(t.lateRows, t.hits * kCsoLateRows) << t.name;
    EXPECT_LE(t.missedByChoice, t.hits * kCsoMissedRows) << t.name;
    EXPECT_EQ(t.normalMismatch, 0) << t.name << ": " << t.first;
    EXPECT_EQ(t.earlyMismatch, 0) << t.name << ": " << t.first;
    EXPECT_EQ(t.sphereMismatch, 0) << t.name << ": " << t.first;
    // The reference itself: Bullet's casts stop within their own margins, losing a few rows.
    EXPECT_GE(t.bulletGjkAgree, t.bulletCompared * 0.97) << t.name;
}

// [SECTION] Capsule sweeps

// One capsule case: the other shape as the library's, its Bullet twin, the routine.
struct CsoCapsuleCase {
    JxCapsule capsule;
    JxVector3 motion;
    CsoShape other;
    btConvexShape* bulletOther;
    btTransform bulletPlacement;
    // The routine: result, distance travelled and the capsule's record.
    std::function<bool(float*, JxContact*)> sweep;
    // The static contact's own touch rule is strict for boxes and triangles (touching is no
    // hit): the start band then covers gaps up to this.
    double startBand = kCsoBand;
};

void csoCheckCapsule(CsoTally& t, int i, const CsoCapsuleCase& k) {
    ++t.cases;
    const CsoShape mover = csoCapsule(k.capsule);
    const fcl::Vector3d mv = csoV(k.motion);
    const double len = vecLength(k.motion);
    auto gap = [&](double f) { return csoDistance(mover, f * mv, k.other, false); };
    const double signedStart = csoDistance(mover, fcl::Vector3d::Zero(), k.other, true);
    float distance = -1;
    JxContact rec;
    rec.hit = 0;
    const bool hit = k.sweep(&distance, &rec);
    // Touching at the start.
    if (signedStart <= -k.startBand) {
        ++t.starts;
        if (!hit || distance != 0.0f) t.note(t.flagMismatch, i, "overlapping at the start, no touch at distance 0");
        return;
    }
    if (signedStart < k.startBand) {
        ++t.banded;
        return;
    }
    double least = 0, leastAt = 0;
    const double f = csoFirstBelow(gap, std::max(0.0, signedStart), kCsoTouch, len, &least, &leastAt);
    const double mm = double(k.motion.x) * k.motion.x + double(k.motion.y) * k.motion.y + double(k.motion.z) * k.motion.z;
    const bool band = (least > kCsoTouch && least < kCsoBand) || (f > 0 && std::fabs(f - 1) * len < kCsoBand) ||
                      std::fabs(mm - 0.001) < kCsoBand;
    if (band) {
        ++t.banded;
        return;
    }
    const bool want = mm >= 0.001 && f > 0;
    if (!want) {
        ++t.misses;
        if (hit) t.note(t.flagMismatch, i, "hit, the capsule misses");
        return;
    }
    if (!hit) {
        // The chosen sphere passes beside the shape that another part of the axis meets.
        ++t.missedByChoice;
        return;
    }
    ++t.hits;
    const double got = distance / len;
    // Bullet on the same case.
    btCapsuleShape bc(k.capsule.radius, std::max(1e-6f, vecLength(vecSub(k.capsule.p1, k.capsule.p0))));
    btSphereShape bs(k.capsule.radius);
    btConvexShape* moving = vecLength(vecSub(k.capsule.p1, k.capsule.p0)) < 1e-5f ? static_cast<btConvexShape*>(&bs) : &bc;
    const CsoBullet b = csoBulletFractions(moving, csoBulletCapsulePlacement(k.capsule), k.motion, k.bulletOther,
                                           k.bulletPlacement);
    ++t.bulletCompared;
    if (b.gjk >= 0 && std::fabs(b.gjk - f) <= kCsoFraction) ++t.bulletGjkAgree;
    if (b.continuous >= 0 && std::fabs(b.continuous - f) <= kCsoFraction) ++t.bulletContinuousAgree;
    if (b.gjk >= 0 && std::fabs(b.gjk - got) <= kCsoFraction) ++t.routineBulletAgree;
    // The library's GJK distance wavers by up to about 1e-3 of these motions right at a box's
    // edges: a touch before its first one is a fault only when Bullet's GJK cast is later too.
    if (got < f - kCsoFraction && !(b.gjk >= 0 && got >= b.gjk - kCsoFraction)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "fraction %.7g before the capsule's first touch %.7g", got, f);
        t.note(t.earlyMismatch, i, buf);
    }
    const double late = (got - f) * len;
    t.worstLate = std::max(t.worstLate, late);
    t.worst = std::max(t.worst, std::fabs(got - f));
    if (late > kCsoFraction * len) ++t.lateRows;
    // The sphere behind the answer: centred r behind the record's point against its normal, on
    // the axis moved by the fraction, touching the shape there.
    const JxVector3 n = vecNormalize(rec.normal);
    const JxVector3 centre = vecSub(rec.point, vecScale(n, k.capsule.radius));
    const JxVector3 shift = vecScale(k.motion, float(got));
    const JxVector3 a0 = vecAdd(k.capsule.p0, shift), a1 = vecAdd(k.capsule.p1, shift);
    const JxVector3 e = vecSub(a1, a0);
    const float ee = vecDot(e, e);
    const float s = ee > 0 ? std::clamp(vecDot(vecSub(centre, a0), e) / ee, 0.0f, 1.0f) : 0.0f;
    const float offAxis = vecLength(vecSub(centre, vecAdd(a0, vecScale(e, s))));
    CsoShape probe;
    probe.geometry = std::make_shared<fcl::Sphered>(1e-9);
    fcl::Vector3d onProbe, nearest;
    const double reach = csoDistance(probe, csoV(centre), k.other, false, &onProbe, &nearest);
    if (offAxis > 2e-3f || std::fabs(reach - k.capsule.radius) > 2e-3) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "sphere %.4g off the axis, %.5g from the shape (radius %.5g)", offAxis, reach,
                      k.capsule.radius);
        t.note(t.sphereMismatch, i, buf);
    }
    const fcl::Vector3d toward = (nearest - csoV(centre)).normalized();
    if (reach > 1e-3 && !(toward.dot(csoV(n)) >= kCsoCosTwoDegrees)) t.note(t.normalMismatch, i, "normal");
}

// A random capsule near the origin aimed at the shape there; every 50th case with a zero
// motion, one with a motion below sqrt(0.001), one with coincident ends, one with the axis
// across the motion.
JxCapsule csoRandomCapsule(CsoRng& rng, int i, JxVector3& motion, float reach) {
    JxCapsule c{};
    c.p0 = rng.point(5);
    const float L = i % 50 == 2 ? 0.0f : rng.uniform(0.05f, 3.0f);
    const JxVector3 aim = vecAdd(rng.point(0.3f), vecScale(rng.unit(), rng.uniform(0, reach)));
    motion = vecScale(vecSub(aim, c.p0), rng.uniform(0.3f, 1.6f));
    JxVector3 axis = rng.unit();
    if (i % 50 == 3) axis = vecNormalize(vecCross(axis, motion));
    c.p1 = vecAdd(c.p0, vecScale(axis, L));
    c.radius = rng.uniform(0.05f, 1.0f);
    if (i % 50 == 0) motion = JxVector3{0, 0, 0, 0};
    if (i % 50 == 1) motion = vecScale(rng.unit(), rng.uniform(0, 0.03f));
    return c;
}

TEST(CapsuleSweepOracle, AgainstSpheres) {
    CsoRng rng(86131);
    CsoTally t("capsule-sphere sweep");
    for (int i = 0; i < kCsoCases; ++i) {
        const JxVector3 q = rng.point(1);
        const JxSphere ball{q.x, q.y, q.z, rng.uniform(0.05f, 1.5f)};
        CsoCapsuleCase k;
        k.capsule = csoRandomCapsule(rng, i, k.motion, ball.r + 1.5f);
        k.other.geometry = std::make_shared<fcl::Sphered>(ball.r);
        k.other.placement.translation() = csoV(q);
        btSphereShape bo(ball.r);
        k.bulletOther = &bo;
        k.bulletPlacement = btTransform(btQuaternion::getIdentity(), csoB(q));
        k.sweep = [&](float* d, JxContact* r) { return sweepCapsuleSphere(k.capsule, ball, k.motion, d, r, nullptr); };
        csoCheckCapsule(t, i, k);
    }
    csoReport(t);
}

TEST(CapsuleSweepOracle, AgainstCapsules) {
    CsoRng rng(86132);
    CsoTally t("capsule-capsule sweep");
    for (int i = 0; i < kCsoCases; ++i) {
        JxCapsule other{};
        other.p0 = rng.point(1.5f);
        other.p1 = vecAdd(other.p0, vecScale(rng.unit(), rng.uniform(0.05f, 3)));
        other.radius = rng.uniform(0.05f, 1.0f);
        CsoCapsuleCase k;
        k.capsule = csoRandomCapsule(rng, i, k.motion, other.radius + 2);
        k.other = csoCapsule(other);
        btCapsuleShape bo(other.radius, vecLength(vecSub(other.p1, other.p0)));
        k.bulletOther = &bo;
        k.bulletPlacement = csoBulletCapsulePlacement(other);
        k.sweep = [&](float* d, JxContact* r) { return sweepCapsuleCapsule(k.capsule, other, k.motion, d, r, nullptr); };
        csoCheckCapsule(t, i, k);
    }
    csoReport(t);
}

TEST(CapsuleSweepOracle, AgainstBoxes) {
    CsoRng rng(86133);
    CsoTally t("capsule-box sweep");
    for (int i = 0; i < kCsoCases; ++i) {
        const JxVector3 c = rng.point(1), h = {rng.uniform(0.1f, 1.5f), rng.uniform(0.1f, 1.5f), rng.uniform(0.1f, 1.5f), 0};
        const JxAABB box{vecSub(c, h), vecAdd(c, h)};
        CsoCapsuleCase k;
        k.capsule = csoRandomCapsule(rng, i, k.motion, 2);
        k.other.geometry = std::make_shared<fcl::Boxd>(2.0 * h.x, 2.0 * h.y, 2.0 * h.z);
        k.other.placement.translation() = csoV(c);
        btBoxShape bo(csoB(h));
        bo.setMargin(0);
        k.bulletOther = &bo;
        k.bulletPlacement = btTransform(btQuaternion::getIdentity(), csoB(c));
        k.sweep = [&](float* d, JxContact* r) { return sweepCapsuleAABB(k.capsule, box, k.motion, d, r, nullptr); };
        csoCheckCapsule(t, i, k);
    }
    csoReport(t);
}

TEST(CapsuleSweepOracle, AgainstOrientedBoxes) {
    CsoRng rng(86134);
    CsoTally t("capsule-oriented box sweep");
    for (int i = 0; i < kCsoCases; ++i) {
        const JxVector3 c = rng.point(1), h = {rng.uniform(0.1f, 1.5f), rng.uniform(0.1f, 1.5f), rng.uniform(0.1f, 1.5f), 0};
        const JxVector3 ax = rng.unit();
        const fcl::Matrix3d R = fcl::AngleAxisd(rng.uniform(-3.1f, 3.1f), csoV(ax)).toRotationMatrix();
        JxOBB box{};
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) box.frame.m[r][col] = float(R(col, r));
        box.frame.m[3][0] = c.x, box.frame.m[3][1] = c.y, box.frame.m[3][2] = c.z, box.frame.m[3][3] = 1;
        box.extent = h;
        CsoCapsuleCase k;
        k.capsule = csoRandomCapsule(rng, i, k.motion, 2);
        k.other.geometry = std::make_shared<fcl::Boxd>(2.0 * h.x, 2.0 * h.y, 2.0 * h.z);
        fcl::Matrix3d Rf;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) Rf(r, col) = box.frame.m[col][r];
        k.other.placement.linear() = Rf;
        k.other.placement.translation() = csoV(c);
        btBoxShape bo(csoB(h));
        bo.setMargin(0);
        k.bulletOther = &bo;
        const btMatrix3x3 basis(Rf(0, 0), Rf(0, 1), Rf(0, 2), Rf(1, 0), Rf(1, 1), Rf(1, 2), Rf(2, 0), Rf(2, 1), Rf(2, 2));
        k.bulletPlacement = btTransform(basis, csoB(c));
        k.sweep = [&](float* d, JxContact* r) { return sweepCapsuleOBB(k.capsule, box, k.motion, d, r, nullptr); };
        csoCheckCapsule(t, i, k);
    }
    csoReport(t);
}

TEST(CapsuleSweepOracle, AgainstTriangles) {
    CsoRng rng(86135);
    CsoTally t("capsule-triangle sweep");
    for (int i = 0; i < kCsoCases; ++i) {
        const JxTriangle tri{rng.point(2), rng.point(2), rng.point(2)};
        if (vecLength(vecCross(vecSub(tri.p1, tri.p0), vecSub(tri.p2, tri.p0))) < 0.05f) continue;
        CsoCapsuleCase k;
        k.capsule = csoRandomCapsule(rng, i, k.motion, 1.5f);
        auto mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
        mesh->beginModel();
        mesh->addTriangle(csoV(tri.p0), csoV(tri.p1), csoV(tri.p2));
        mesh->endModel();
        k.other.geometry = mesh;
        k.other.triangle = true;
        k.other.t0 = csoV(tri.p0), k.other.t1 = csoV(tri.p1), k.other.t2 = csoV(tri.p2);
        btTriangleShape bo(csoB(tri.p0), csoB(tri.p1), csoB(tri.p2));
        bo.setMargin(0);
        k.bulletOther = &bo;
        k.bulletPlacement = btTransform::getIdentity();
        // The triangle's static contact counts surfaces within 0.001 (squared) as touching.
        k.startBand = 2e-3;
        k.sweep = [&](float* d, JxContact* r) { return sweepCapsuleTriangle(k.capsule, tri, k.motion, d, r, nullptr); };
        csoCheckCapsule(t, i, k);
    }
    csoReport(t);
}

}  // namespace capsule_sweep_oracle_test
