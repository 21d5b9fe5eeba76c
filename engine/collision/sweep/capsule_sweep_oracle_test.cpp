// The capsule sweeps (against spheres, capsules, both box kinds, triangles and the scroll faces,
// rectangles and quads, here two-sided) and the box-triangle sweep on fixed random tables of
// 100,000 cases against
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
//   its touch threshold T = 1e-4: its fraction is where the box comes within 0.08 of the
//   triangle, up to sqrt(T) farther, so it must lie between the first fraction with a gap of
//   0.08 + sqrt(T) and the first with a gap of 0.08, each widened by 1e-3 of the motion; a cast
//   that ends on a vertex it already holds stops where it is, a few hundredths farther out at
//   most (bounded). The box's record point lies on the box moved there, the triangle's on the
//   triangle, their distance the gap there; the normal is the cast's last advance direction,
//   along the nearest points' direction within 2 degrees on most rows. The reference gap is the
//   least triangle distance of the box's faces from the triangle (the library's exact
//   triangle-triangle distance); Bullet's continuous collision gives the real touch beside it.
//   Motions shorter than sqrt(T) are cast along +X with unit length (the solver's rule), so
//   only their start is judged.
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
#include <fcl/narrowphase/detail/primitive_shape_algorithm/triangle_distance.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/sweep/capsule_sweep.h"
#include "engine/collision/sweep/sweep_search_test_support.h"
#include "engine/core/jx_math.h"
#include "tests/support/eigen_svd_instances.h"

namespace capsule_sweep_oracle_test {

constexpr int kCsoCases = 100000;
constexpr double kCsoBand = 1e-4;
constexpr double kCsoFraction = 1e-3;
constexpr double kCsoCosTwoDegrees = 0.99939083;
// The share of hits allowed late by over 1e-3 of the motion, and of touches missed (see
// csoReport).
constexpr double kCsoLateRows = 0.0005;
constexpr double kCsoMissedRows = 0.003;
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
// geometry, a one-triangle mesh, serves the depth of an overlap only. A face of the scroll
// tables (a rectangle: corner f0, edges along the unit directions u1 and u2, lengths l1 and l2)
// is measured here, exactly: the library's GJK distance of a box of no thickness can stop
// several hundredths short or past (a capsule touching a rectangle's edge came out 0.047 away).
struct CsoShape {
    std::shared_ptr<fcl::CollisionGeometryd> geometry;
    fcl::Transform3d placement = fcl::Transform3d::Identity();
    bool triangle = false;
    fcl::Vector3d t0, t1, t2;
    bool face = false;
    fcl::Vector3d f0, u1, u2;
    double l1 = 0, l2 = 0;
};

// The face's point nearest x.
fcl::Vector3d csoFaceNearest(const CsoShape& face, const fcl::Vector3d& x) {
    const fcl::Vector3d r = x - face.f0;
    return face.f0 + face.u1 * std::clamp(r.dot(face.u1), 0.0, face.l1) +
           face.u2 * std::clamp(r.dot(face.u2), 0.0, face.l2);
}

// The distance of the segment p-q (a point when they coincide) from the face, with the nearest
// points. A segment crossing the face's plane inside it meets the face; otherwise the distance
// from the face along the segment is convex, and a golden-section search finds its least.
double csoFaceDistance(const CsoShape& face, const fcl::Vector3d& p, const fcl::Vector3d& q,
                       fcl::Vector3d* onSegment, fcl::Vector3d* onFace) {
    const fcl::Vector3d n = face.u1.cross(face.u2);
    const double dp = n.dot(p - face.f0), dq = n.dot(q - face.f0);
    if (dp * dq <= 0 && dp != dq) {
        const fcl::Vector3d x = p + (q - p) * (dp / (dp - dq));
        const fcl::Vector3d r = x - face.f0;
        const double a = r.dot(face.u1), b = r.dot(face.u2);
        if (a >= 0 && a <= face.l1 && b >= 0 && b <= face.l2) {
            *onSegment = x;
            *onFace = x;
            return 0;
        }
    }
    const auto at = [&](double t) { return p + (q - p) * t; };
    const auto off = [&](double t) { return (at(t) - csoFaceNearest(face, at(t))).norm(); };
    constexpr double kGolden = 0.3819660112501051;
    double lo = 0, hi = 1, m1 = kGolden, m2 = 1 - kGolden, f1 = off(m1), f2 = off(m2);
    for (int k = 0; k < 60; ++k) {
        if (f1 < f2) {
            hi = m2, m2 = m1, f2 = f1;
            m1 = lo + (hi - lo) * kGolden, f1 = off(m1);
        } else {
            lo = m1, m1 = m2, f1 = f2;
            m2 = hi - (hi - lo) * kGolden, f2 = off(m2);
        }
    }
    double t = 0.5 * (lo + hi);
    for (const double end : {0.0, 1.0})
        if (off(end) < off(t)) t = end;
    *onSegment = at(t);
    *onFace = csoFaceNearest(face, at(t));
    return off(t);
}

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
    if (fixed.face) {
        // The moving capsule (or sphere) as its axis and radius; overlapping, minus the depth of
        // the face inside it.
        fcl::Vector3d p = ta.translation(), q = p;
        double radius = 0;
        if (auto* c = dynamic_cast<const fcl::Capsuled*>(moving.geometry.get())) {
            const fcl::Vector3d half = ta.linear() * fcl::Vector3d(0, 0, 0.5 * c->lz);
            p -= half;
            q += half;
            radius = c->radius;
        } else {
            radius = static_cast<const fcl::Sphered*>(moving.geometry.get())->radius;
        }
        fcl::Vector3d onAxis, onFace;
        const double d = csoFaceDistance(fixed, p, q, &onAxis, &onFace) - radius;
        if (onFixed) *onFixed = onFace;
        if (onMoving) {
            const fcl::Vector3d out = onFace - onAxis;
            *onMoving = out.norm() > 0 ? onAxis + out.normalized() * radius : onAxis;
        }
        if (d > kCsoTouch) return d;
        return signedDistance ? std::min(d, 0.0) : 0;
    }
    fcl::CollisionObjectd oa(moving.geometry, ta), ob(fixed.geometry, fixed.placement);
    if (fixed.triangle) {
        double d = 0;
        fcl::Vector3d pa = fcl::Vector3d::Zero(), pb = fcl::Vector3d::Zero();
        bool apart;
        if (auto* c = dynamic_cast<const fcl::Capsuled*>(moving.geometry.get()))
            apart = csoTriangleDistance(*c, ta, fixed, &d, &pa, &pb);
        else if (auto* b = dynamic_cast<const fcl::Boxd*>(moving.geometry.get()))
            apart = csoTriangleDistance(*b, ta, fixed, &d, &pa, &pb);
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


// The first fraction at which gap(f) <= level: 0 when it starts there, -1 when it never gets
// there within 0..1. `least` receives the smallest gap (exactly when it matters to the bands),
// `leastAt` its fraction. A golden-section search for the least gap, then a bisection before it.
double csoFirstBelowSearch(const std::function<double(double)>& gap, double level, double* least, double* leastAt) {
    const double fmin = sweep_search::argLeast(gap, 34);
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
// `from` is a fraction known to lie at or before the answer, `gFrom` the gap there.
double csoFirstBelow(const std::function<double(double)>& gap, double g0, double level, double len, double* least,
                     double* leastAt, double from = 0, double gFrom = -1) {
    *least = g0;
    *leastAt = 0;
    if (g0 <= level) return 0;
    if (!(len > 0)) return -1;
    double lo = from, g = from > 0 ? gFrom : g0, lowest = g;
    if (g <= level) return lo;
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
        if (counter++ < 3) first += " | case " + std::to_string(i) + ": " + what;
    }
};

// Which peer rows a table asserts: Bullet's GJK cast (capsules against single shapes), its
// continuous collision (the box), none (faces of two triangles, of which Bullet sees one).
enum class CsoPeer { kGjkCast, kContinuous, kNone };

void csoReport(const CsoTally& t, CsoPeer peer = CsoPeer::kGjkCast) {
    std::printf("[ %s ] %d cases: %d hits compared (worst fraction gap %.2e; %d later than the capsule by over 1e-3 "
                "of the motion, worst by %.3f), %d touching at the start, %d misses, %d where the chosen sphere misses "
                "the capsule's touch, %d in the bands; Bullet's GJK cast agrees with the reference within 1e-3 on %d "
                "of %d, its continuous collision on %d, the routine with Bullet's GJK cast on %d\n",
                t.name, t.cases, t.hits, t.worst, t.lateRows, t.worstLate, t.starts, t.misses,
                t.missedByChoice, t.banded, t.bulletGjkAgree, t.bulletCompared, t.bulletContinuousAgree,
                t.routineBulletAgree);
    EXPECT_EQ(t.flagMismatch, 0) << t.name << ": " << t.first;
    EXPECT_EQ(t.normalMismatch, 0) << t.name << ": " << t.first;
    EXPECT_EQ(t.earlyMismatch, 0) << t.name << ": " << t.first;
    EXPECT_EQ(t.sphereMismatch, 0) << t.name << ": " << t.first;
    if (peer == CsoPeer::kNone) return;
    if (peer == CsoPeer::kContinuous) {
        // Bullet's GJK cast of a box against a triangle without margins stops well short of the
        // touch on most rows; its continuous collision is the sounder peer there.
        EXPECT_GE(t.bulletContinuousAgree, t.bulletCompared * 0.9) << t.name;
        return;
    }
    // Where the capsule's first touch is a glancing one, the refinement of the cast's fraction
    // stops short of it within its step limit and the sphere it picks can meet the shape late or
    // pass it: bounded here (the sphere picked at the cast's own fraction met shapes late on about
    // 15% of the hits and missed about 4% of the touches).
    EXPECT_LE(t.lateRows, t.hits * kCsoLateRows) << t.name;
    EXPECT_LE(t.missedByChoice, t.hits * kCsoMissedRows) << t.name;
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
    // Motions shorter than this (squared) are not swept; the scroll faces sweep every motion.
    double still = 0.001;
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
                      (k.still > 0 && std::fabs(mm - k.still) < kCsoBand);
    if (band) {
        ++t.banded;
        return;
    }
    const bool want = mm >= k.still && f > 0;
    if (!want) {
        ++t.misses;
        if (hit) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "hit at %.6g (gap there %.3g), the capsule misses (least gap %.3g, %s)",
                          distance / len, gap(distance / len), least, mm < k.still ? "motion too short" : "motion long enough");
            t.note(t.flagMismatch, i, buf);
        }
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
    if (late > kCsoFraction * len) {
        // A late row (bounded in csoReport): the sphere sweep of the sphere picked, not the
        // capsule's touch, so its record is not held to the capsule's.
        ++t.lateRows;
        return;
    }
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
        char buf[192];
        std::snprintf(buf, sizeof buf, "sphere %.4g off the axis, %.5g from the shape (radius %.5g), fraction %.6g, the capsule's %.6g, motion %.4g",
                      offAxis, reach, k.capsule.radius, got, f, len);
        t.note(t.sphereMismatch, i, buf);
    }
    const fcl::Vector3d toward = (nearest - csoV(centre)).normalized();
    if (reach > 1e-3 && !(toward.dot(csoV(n)) >= kCsoCosTwoDegrees)) t.note(t.normalMismatch, i, "normal");
}

// A random capsule near the origin aimed at the shape there; every 50th case with a zero
// motion, one with a motion below sqrt(0.001), one with coincident ends, one with the axis
// across the motion, two with motions shorter than sqrt(0.75). (Every draw goes into a name of
// its own first, so the cases are the same whatever order a compiler evaluates a call's
// arguments in.)
JxCapsule csoRandomCapsule(CsoRng& rng, int i, JxVector3& motion, float reach) {
    JxCapsule c{};
    c.p0 = rng.point(5);
    const float L = i % 50 == 2 ? 0.0f : rng.uniform(0.05f, 3.0f);
    const float aimReach = rng.uniform(0, reach);
    const JxVector3 aimDir = rng.unit();
    const JxVector3 aim = vecAdd(rng.point(0.3f), vecScale(aimDir, aimReach));
    motion = vecScale(vecSub(aim, c.p0), rng.uniform(0.3f, 1.6f));
    JxVector3 axis = rng.unit();
    if (i % 50 == 3) axis = vecNormalize(vecCross(axis, motion));
    c.p1 = vecAdd(c.p0, vecScale(axis, L));
    c.radius = rng.uniform(0.05f, 1.0f);
    if (i % 50 == 0) motion = JxVector3{0, 0, 0, 0};
    if (i % 50 == 1) {
        const float shortLength = rng.uniform(0, 0.03f);
        motion = vecScale(rng.unit(), shortLength);
    }
    // Motions between sqrt(0.001) and the square root of the cast's threshold.
    if (i % 50 == 4 || i % 50 == 5) motion = vecScale(vecNormalize(motion), rng.uniform(0.04f, 0.86f));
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
        const float length = rng.uniform(0.05f, 3);
        other.p1 = vecAdd(other.p0, vecScale(rng.unit(), length));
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

// [SECTION] Box against triangle

// The gap between the surface of the box (half sizes h about `centre`) and a triangle: the least
// distance of the box's twelve face triangles from it (0 where they cross).
double csoBoxTriangleGap(const JxVector3& h, const fcl::Vector3d& centre, const fcl::Vector3d tri[3]) {
    auto corner = [&](int k) -> fcl::Vector3d {
        return centre + fcl::Vector3d(k & 1 ? h.x : -h.x, k & 2 ? h.y : -h.y, k & 4 ? h.z : -h.z);
    };
    static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    // A face with the whole triangle strictly on its inner side holds neither the nearest point
    // of a box apart from the triangle (that lies on a face the triangle sees) nor a crossing.
    static constexpr int kFaceAxis[6] = {2, 2, 1, 1, 0, 0};
    static constexpr double kFaceSide[6] = {-1, 1, -1, 1, -1, 1};
    const double half[3] = {h.x, h.y, h.z};
    double best = 1e300;
    fcl::Vector3d p, q;
    for (int fi = 0; fi < 6; ++fi) {
        const auto& f = kFaces[fi];
        const int k = kFaceAxis[fi];
        const double sd = kFaceSide[fi];
        bool inner = true;
        for (int v = 0; v < 3 && inner; ++v) inner = sd * (tri[v][k] - centre[k]) < half[k];
        if (inner) continue;
        const fcl::Vector3d a = corner(f[0]), b = corner(f[1]), c = corner(f[2]), d = corner(f[3]);
        const fcl::Vector3d t1[3] = {a, b, c}, t2[3] = {a, c, d};
        best = std::min(best, fcl::detail::TriangleDistance<double>::triDistance(t1, tri, p, q));
        best = std::min(best, fcl::detail::TriangleDistance<double>::triDistance(t2, tri, p, q));
    }
    return best;
}

// The box with half sizes h about the origin as twelve triangles.
std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> csoBoxMesh(const JxVector3& h) {
    auto mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    auto corner = [&](int k) { return fcl::Vector3d(k & 1 ? h.x : -h.x, k & 2 ? h.y : -h.y, k & 4 ? h.z : -h.z); };
    static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    mesh->beginModel();
    for (const auto& f : kFaces) {
        mesh->addTriangle(corner(f[0]), corner(f[1]), corner(f[2]));
        mesh->addTriangle(corner(f[0]), corner(f[2]), corner(f[3]));
    }
    mesh->endModel();
    return mesh;
}

// The box sweep's cast: touch threshold 1e-4 (as the box shape passes), so it stops between the
// gaps 0.08 and 0.08 + sqrt(1e-4).
constexpr float kCsoBoxTouch = 1e-4f;
constexpr double kCsoPushNear = kJxGjkPush;
constexpr double kCsoPushFar = kJxGjkPush + 0.01;
// The farthest gap a cast that ends on a refused vertex may stop at.
constexpr double kCsoPushRefused = kJxGjkPush + 0.05;

TEST(CapsuleSweepOracle, BoxAgainstTriangles) {
    CsoRng rng(86136);
    CsoTally t("box-triangle sweep");
    int pointMismatch = 0, withinAtStart = 0, normalsWithin = 0;
    double worstNormal = 1;
    for (int i = 0; i < kCsoCases; ++i) {
        const JxTriangle tri{rng.point(2), rng.point(2), rng.point(2)};
        if (vecLength(vecCross(vecSub(tri.p1, tri.p0), vecSub(tri.p2, tri.p0))) < 0.05f) continue;
        ++t.cases;
        const JxVector3 c = rng.point(5), h = {rng.uniform(0.1f, 1.5f), rng.uniform(0.1f, 1.5f), rng.uniform(0.1f, 1.5f), 0};
        const JxAABB box{vecSub(c, h), vecAdd(c, h)};
        // Each draw into a name of its own, in a fixed order.
        const float overshoot = rng.uniform(0.3f, 1.6f);
        const float aimReach = rng.uniform(0, 2.5f);
        const JxVector3 aimDir = rng.unit();
        const JxVector3 aim = vecAdd(rng.point(0.5f), vecScale(aimDir, aimReach));
        JxVector3 m = vecScale(vecSub(aim, c), overshoot);
        if (i % 50 == 0) m = JxVector3{0, 0, 0, 0};
        if (i % 50 == 1) {
            const float shortLength = rng.uniform(0, 1e-3f);
            m = vecScale(rng.unit(), shortLength);
        }
        // Both as meshes: the library's mesh distance is exact, triangle against triangle (its
        // GJK distance of a box from a triangle wavers by several hundredths).
        CsoShape mover, other, boxShape;
        mover.geometry = csoBoxMesh(h);
        mover.placement.translation() = csoV(c);
        boxShape.geometry = std::make_shared<fcl::Boxd>(2.0 * h.x, 2.0 * h.y, 2.0 * h.z);
        boxShape.placement.translation() = csoV(c);
        auto mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
        mesh->beginModel();
        mesh->addTriangle(csoV(tri.p0), csoV(tri.p1), csoV(tri.p2));
        mesh->endModel();
        other.geometry = mesh;
        const fcl::Vector3d mv = csoV(m);
        const double len = vecLength(m);
        // The box's twelve triangles against the triangle by the library's exact triangle
        // distance (its mesh distance, without the bounding-volume walk).
        const fcl::Vector3d tv[3] = {csoV(tri.p0), csoV(tri.p1), csoV(tri.p2)};
        auto gap = [&](double f) { return csoBoxTriangleGap(h, csoV(c) + f * mv, tv); };
        // At the start the solid box decides an overlap (a triangle inside the hollow mesh).
        double signedStart = gap(0);
        {
            fcl::CollisionObjectd oa(boxShape.geometry, boxShape.placement), ob(other.geometry, other.placement);
            fcl::CollisionRequestd creq(1, true);
            fcl::CollisionResultd cres;
            fcl::collide(&oa, &ob, creq, cres);
            if (cres.isCollision()) signedStart = -std::fabs(cres.getContact(0).penetration_depth);
        }
        float distance = -1;
        JxContact ra, rb;
        ra.hit = rb.hit = 0;
        const bool hit = sweepAABBTriangle(box, tri, m, &distance, &ra, &rb, kCsoBoxTouch, 0.001f);
        if (signedStart <= -kCsoBand) {
            ++t.starts;
            if (!hit || distance != 0.0f) t.note(t.flagMismatch, i, "overlapping at the start, no touch at distance 0");
            continue;
        }
        const double mm = double(m.x) * m.x + double(m.y) * m.y + double(m.z) * m.z;
        if (signedStart < kCsoBand || std::fabs(mm - kJxEpsilon) < 1e-9) {
            ++t.banded;
            continue;
        }
        if (mm < kJxEpsilon) {
            ++t.misses;
            if (hit) t.note(t.flagMismatch, i, "a motion too short to sweep hits");
            continue;
        }
        // A motion shorter than sqrt(T) is cast along +X with unit length (as the solver's cast
        // does), not along itself: only its start is judged above.
        if (mm < kCsoBoxTouch) {
            ++t.banded;
            continue;
        }
        // Within the push at the start: distance 0, the static contact's points.
        if (signedStart < kCsoPushNear - kCsoBand) {
            ++withinAtStart;
            if (!hit || distance != 0.0f || ra.separation != 0.0f) t.note(t.flagMismatch, i, "within the push, no touch at 0");
            continue;
        }
        // The first fractions within the push, and just outside and inside the band round it;
        // each search starts where the one before it stopped.
        double least = 0, leastAt = 0;
        const double fFarOut = csoFirstBelow(gap, signedStart, kCsoPushFar + kCsoBand, len, &least, &leastAt);
        if (fFarOut < 0) {
            ++t.misses;
            if (hit) t.note(t.flagMismatch, i, "hit, the box never comes within the push");
            continue;
        }
        const double fFar = csoFirstBelow(gap, signedStart, kCsoPushFar, len, &least, &leastAt, fFarOut, gap(fFarOut));
        const double fNear = fFar < 0 ? -1 : csoFirstBelow(gap, signedStart, kCsoPushNear, len, &least, &leastAt, fFar, gap(fFar));
        const double fNearIn = fNear < 0 ? -1 : csoFirstBelow(gap, signedStart, kCsoPushNear - kCsoBand, len, &least, &leastAt, fNear, gap(fNear));
        const bool band = signedStart < kCsoPushFar + kCsoBand || fNearIn < 0 || std::fabs(fFarOut - 1) * len < 0.02;
        if (band) {
            ++t.banded;
            continue;
        }
        if (fNear < 0) {
            ++t.misses;
            if (hit) t.note(t.flagMismatch, i, "hit, the box never comes within the push");
            continue;
        }
        if (!hit) {
            t.note(t.flagMismatch, i, "miss, the box comes within the push");
            continue;
        }
        ++t.hits;
        const double got = distance / len;
        t.worst = std::max(t.worst, got < fFar ? fFar - got : got > fNear ? got - fNear : 0.0);
        // Never past the push, and within sqrt(T) of it unless the cast ended on a vertex it had
        // already (a refused vertex ends it where it is): those stop a little farther out.
        if (got > fNear + kCsoFraction || got < fFarOut - kCsoFraction) {
            const double there = gap(got);
            if (got > fNear + kCsoFraction || there > kCsoPushRefused) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "fraction %.7g (gap %.5g) outside the push band %.7g..%.7g", got, there,
                              fFar, fNear);
                t.note(t.earlyMismatch, i, buf);
            } else {
                ++t.lateRows;
            }
        }
        if (std::fabs(ra.travel - distance) > 1e-6f || rb.travel != 0.0f || ra.hit != 1 || rb.hit != 1)
            t.note(t.flagMismatch, i, "record travel or hit");
        // The witness points: on the box moved by the fraction and on the triangle, their gap the
        // reference's there.
        fcl::Vector3d onBox, onTriangle;
        const double g = csoDistance(mover, got * mv, other, false, &onBox, &onTriangle);
        CsoShape probe;
        probe.geometry = std::make_shared<fcl::Sphered>(1e-9);
        fcl::Transform3d moved = mover.placement;
        moved.translation() += got * mv;
        const fcl::Vector3d local = moved.inverse() * csoV(ra.point);
        const double outside = std::max({std::fabs(local.x()) - h.x, std::fabs(local.y()) - h.y, std::fabs(local.z()) - h.z});
        const double triOff = csoDistance(probe, csoV(rb.point), other, false);
        if (outside > 1e-3 || triOff > 1e-3 || std::fabs((csoV(ra.point) - csoV(rb.point)).norm() - g) > 0.012)
            ++pointMismatch;
        // The normal: the cast's last advance, along the line between the nearest points.
        const fcl::Vector3d toward = (onTriangle - onBox).normalized();
        const double cosNormal = toward.dot(csoV(vecNormalize(ra.normal)));
        worstNormal = std::min(worstNormal, cosNormal);
        if (cosNormal >= kCsoCosTwoDegrees) ++normalsWithin;
        // Bullet's time of the real touch, and the routine's distance short of it within the push.
        btBoxShape bb(csoB(h));
        bb.setMargin(0);
        btTriangleShape bt(csoB(tri.p0), csoB(tri.p1), csoB(tri.p2));
        bt.setMargin(0);
        const CsoBullet b = csoBulletFractions(&bb, btTransform(btQuaternion::getIdentity(), csoB(c)), m, &bt,
                                               btTransform::getIdentity());
        double touch = 0, touchAt = 0;
        const double fTouch = csoFirstBelow(gap, signedStart, kCsoTouch, len, &touch, &touchAt, fNearIn, gap(fNearIn));
        ++t.bulletCompared;
        if (fTouch >= 0 && b.gjk >= 0 && std::fabs(b.gjk - fTouch) <= kCsoFraction) ++t.bulletGjkAgree;
        if (fTouch >= 0 && b.continuous >= 0 && std::fabs(b.continuous - fTouch) <= kCsoFraction) ++t.bulletContinuousAgree;
        if (b.gjk >= 0 && got <= b.gjk + kCsoFraction) ++t.routineBulletAgree;
    }
    std::printf("[ box-triangle ] %d within the push at the start, %d ended on a refused vertex beyond sqrt(T), %d "
                "witness points off, normals within 2 degrees of the nearest points' direction on %d, worst %.1f "
                "degrees\n",
                withinAtStart, t.lateRows, pointMismatch, normalsWithin, std::acos(worstNormal) * 57.29578);
    csoReport(t, CsoPeer::kContinuous);
    EXPECT_LE(t.lateRows, t.hits * kCsoLateRows);
    EXPECT_LE(pointMismatch, t.hits * kCsoLateRows);
    // The normal is the cast's last advance direction, found at the ray point before that
    // advance: along the nearest points' direction only where that did not turn on the way.
    EXPECT_GE(normalsWithin, t.hits * 0.85);
}

// [SECTION] Capsules against scroll faces

// A horizontal rectangle and a planar quad (a turned rectangle) near the origin, each the
// library's box of no thickness; the sweeps two-sided (the one-sided rule is a hand row).
template <class MakeFace>
void csoFaceTable(const char* name, unsigned seed, MakeFace makeFace) {
    CsoRng rng(seed);
    CsoTally t(name);
    for (int i = 0; i < kCsoCases; ++i) {
        JxVector3 c0, c1, c2, c3;
        std::function<bool(const JxCapsule&, const JxVector3&, JxContact&)> sweep;
        makeFace(rng, c0, c1, c2, c3, sweep);
        CsoCapsuleCase k;
        k.capsule = csoRandomCapsule(rng, i, k.motion, 1.5f);
        // The face (a rectangle) by its corner and edges, and as the library's box of no
        // thickness placed by them.
        const JxVector3 e1 = vecSub(c2, c0), e2 = vecSub(c1, c0);
        const float l1 = vecLength(e1), l2 = vecLength(e2);
        fcl::Matrix3d R;
        R.col(0) = csoV(vecScale(e1, 1 / l1));
        R.col(2) = csoV(vecScale(e2, 1 / l2));
        R.col(1) = R.col(2).cross(R.col(0));
        k.other.geometry = std::make_shared<fcl::Boxd>(l1, 0.0, l2);
        k.other.placement.linear() = R;
        k.other.placement.translation() = csoV(vecScale(vecAdd(c0, c3), 0.5f));
        k.other.face = true;
        k.other.f0 = csoV(c0);
        k.other.l1 = (csoV(c2) - csoV(c0)).norm();
        k.other.l2 = (csoV(c1) - csoV(c0)).norm();
        k.other.u1 = (csoV(c2) - csoV(c0)) / k.other.l1;
        k.other.u2 = (csoV(c1) - csoV(c0)) / k.other.l2;
        btTriangleShape b0(csoB(c0), csoB(c1), csoB(c3));
        b0.setMargin(0);
        k.bulletOther = &b0;
        k.bulletPlacement = btTransform::getIdentity();
        k.startBand = 2e-3;
        k.still = 0;
        k.sweep = [&](float* d, JxContact* r) {
            JxContact rec = *r;
            const bool hit = sweep(k.capsule, k.motion, rec);
            if (hit) *d = rec.travel, *r = rec;
            return hit;
        };
        csoCheckCapsule(t, i, k);
    }
    std::printf("[ %s ] (Bullet's rows see one of the face's two triangles only)\n", name);
    csoReport(t, CsoPeer::kNone);
    EXPECT_LE(t.lateRows, t.hits * kCsoLateRows) << t.name;
    EXPECT_LE(t.missedByChoice, t.hits * kCsoMissedRows) << t.name;
}

TEST(CapsuleSweepOracle, AgainstRectangles) {
    csoFaceTable("capsule-rectangle sweep", 86137, [](CsoRng& rng, JxVector3& c0, JxVector3& c1, JxVector3& c2, JxVector3& c3, auto& sweep) {
        const float x0 = rng.uniform(-2, 0), x1 = rng.uniform(0.1f, 2), z0 = rng.uniform(-2, 0), z1 = rng.uniform(0.1f, 2);
        const float y = rng.uniform(-1, 1);
        c0 = {x0, y, z0, 0}, c1 = {x0, y, z1, 0}, c2 = {x1, y, z0, 0}, c3 = {x1, y, z1, 0};
        const ScrRectXZ rect{{x0, z0}, {x0, z1}, {x1, z0}, {x1, z1}, y};
        sweep = [rect](const JxCapsule& c, const JxVector3& m, JxContact& r) {
            int region = 0;
            return sweepCapsuleRectXZ(c, rect, m, r, region, false);
        };
    });
}

TEST(CapsuleSweepOracle, AgainstQuads) {
    csoFaceTable("capsule-quad sweep", 86138, [](CsoRng& rng, JxVector3& c0, JxVector3& c1, JxVector3& c2, JxVector3& c3, auto& sweep) {
        const JxVector3 n = rng.unit();
        const JxVector3 u = vecNormalize(vecCross(n, rng.unit()));
        const JxVector3 w = vecCross(n, u);
        c0 = rng.point(1.5f);
        c2 = vecAdd(c0, vecScale(u, rng.uniform(0.3f, 3)));
        c1 = vecAdd(c0, vecScale(w, rng.uniform(0.3f, 3)));
        c3 = vecAdd(c2, vecSub(c1, c0));
        ScrQuad q{};
        q.set(c0, c1, c2, c3, n);
        sweep = [q](const JxCapsule& c, const JxVector3& m, JxContact& r) {
            int region = 0;
            return sweepCapsuleQuad(c, q, m, r, region, false);
        };
    });
}

}  // namespace capsule_sweep_oracle_test
