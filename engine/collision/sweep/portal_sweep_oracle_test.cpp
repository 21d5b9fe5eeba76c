// The portal sweeps of a moving axis-aligned box against spheres, capsules, boxes and oriented
// boxes on fixed random tables of 100,000 cases each, against two references:
//
// - a brute-force search on the Flexible Collision Library's distance along the motion: the gap
//   between a box moving along a line and a fixed convex shape is convex in the fraction
//   travelled, so a golden-section search finds its least value and a bisection the first touch
//   before it (started from a narrow bracket round the routine's answer when that bracket holds
//   the first touch, which convexity lets two distances decide);
// - Bullet's continuous convex collision, whose agreement rate is reported and must stay high.
//
// Fractions must agree within 1e-3 of the motion and hit flags outside a 1e-4 band round the
// decisions (touching at the start, grazing, touching at the end); normals within 2 degrees of
// the direction between the nearest points just before the touch.
//
// The solver's own tolerance (0.001) loosens three of these on a few rows, and each such row is
// held to that tolerance instead, by measures in double worked out here:
// - its refined portal may stand up to 0.001 inside the surface, so an advance can carry the box
//   up to that far past the touch along the contact normal: a late fraction is accepted when the
//   depth it reaches is within that, and a touch missed when the deepest overlap along the whole
//   motion stays within it (a grazing pass, or one whose touch falls just past the end);
// - its direct step along the centre line takes support points closer than sqrt(0.001) as met:
//   an early fraction is accepted when the gap there is below that, a near miss taken as a touch
//   when its least gap is;
// - on a round surface its portal normal leans by up to about acos(1 - 0.001 / r); a search that
//   a direct step ends keeps the normal of the portal refined at the advance before; the direct
//   step's meeting answers along the line of the centres; and beside an edge of the Minkowski
//   difference the portal is the face through which the centre line leaves it. A normal off by
//   more than 2 degrees is accepted when it is the centre line of a meeting, or when its plane
//   separates the two shapes at the touch to within 0.01 (a wrong normal leaves them overlapping
//   far more along it). At least 90 percent of the normals must lie within the 2 degrees.
// The counts of rows held this way are printed beside the strict agreement.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <fcl/narrowphase/distance.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/sweep/portal_sweep.h"
#include "engine/core/jx_math.h"
#include "tests/support/eigen_svd_instances.h"

namespace portal_sweep_oracle_test {

constexpr int kPsoCases = 100000;
constexpr double kPsoBand = 1e-4;
constexpr double kPsoFraction = 1e-3;
constexpr double kPsoCosTwoDegrees = 0.99939083;
// The library's distance of shapes a hair apart carries errors of about 1e-6 from its GJK: gaps
// below this count as touching.
constexpr double kPsoTouch = 1e-6;
// The solver's tolerance and the meeting distance of its direct step.
constexpr double kPsoTolerance = 0.001;
const double kPsoMeet = std::sqrt(0.001);
// How far the shapes may overlap at the touch along a normal that is not within 2 degrees of the
// reference: ten times the tolerance, for the normals the solver takes from a portal refined at
// an earlier advance (a direct step ending the search keeps the last portal's normal) and from
// the face where the centre line leaves the difference beside one of its edges.
constexpr double kPsoPlane = 0.01;

// [SECTION] Double-precision geometry of the references

struct D3 {
    double x = 0, y = 0, z = 0;
    D3() = default;
    D3(double a, double b, double c) : x(a), y(b), z(c) {}
    explicit D3(const JxVector3& v) : x(v.x), y(v.y), z(v.z) {}
    D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
    D3 cross(const D3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double norm() const { return std::sqrt(dot(*this)); }
    D3 unit() const {
        const double n = norm();
        return n > 0 ? *this * (1 / n) : *this;
    }
    double at(int k) const { return k == 0 ? x : (k == 1 ? y : z); }
};

D3 psoAbs(const D3& v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// Signed distance of a point from the box of centre c and half sizes h.
double psoPointBox(const D3& p, const D3& c, const D3& h) {
    const D3 q = psoAbs(p - c) - h;
    const D3 out(std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0));
    return out.norm() + std::min(std::max({q.x, q.y, q.z}), 0.0);
}

// The box's point nearest p (p itself inside).
D3 psoClampBox(const D3& p, const D3& c, const D3& h) {
    return {std::clamp(p.x, c.x - h.x, c.x + h.x), std::clamp(p.y, c.y - h.y, c.y + h.y),
            std::clamp(p.z, c.z - h.z, c.z + h.z)};
}

// The argument in lo..hi where a convex function takes its least value (golden-section search,
// both ends included).
double psoArgLeast(const std::function<double(double)>& fn, double lo = 0, double hi = 1, int steps = 32) {
    const double k = 0.6180339887;
    const double l0 = lo, h0 = hi;
    double a = hi - k * (hi - lo), b = lo + k * (hi - lo), fa = fn(a), fb = fn(b);
    for (int i = 0; i < steps; ++i) {
        if (fa < fb) {
            hi = b, b = a, fb = fa, a = hi - k * (hi - lo), fa = fn(a);
        } else {
            lo = a, a = b, fa = fb, b = lo + k * (hi - lo), fb = fn(b);
        }
    }
    double best = 0.5 * (lo + hi), fbest = fn(best);
    for (double end : {l0, h0}) {
        const double fe = fn(end);
        if (fe < fbest) best = end, fbest = fe;
    }
    return best;
}

btVector3 psoBt(const D3& v) {
    return btVector3(v.x, v.y, v.z);
}

// [SECTION] The other shapes

// What a row needs of the fixed shape, beside the routine: the library's and Bullet's forms of it,
// its least projection on a direction, the signed distance from the moving box and the direction
// from that box to it.
struct PsoOther {
    std::shared_ptr<fcl::CollisionGeometryd> geometry;
    fcl::Transform3d placement = fcl::Transform3d::Identity();
    std::unique_ptr<btConvexShape> bullet;
    btTransform bulletPlacement = btTransform::getIdentity();
    // The library's own GJK is the quicker for capsules; boxes keep libccd's, the more exact there.
    fcl::GJKSolverType solver = fcl::GST_LIBCCD;
    virtual ~PsoOther() = default;
    // min over the shape of n.x.
    virtual double least(const D3& n) const = 0;
    // Signed distance from the box (centre c, half sizes h) and the unit direction from the
    // box's nearest point to the shape's (for shapes apart).
    virtual double signedGap(const D3& c, const D3& h, D3* toward) const = 0;
    // A lower bound of the signed distance that is exact in sign and convex along a line: the
    // signed distance itself where it is cheap.
    virtual double bound(const D3& c, const D3& h) const { return signedGap(c, h, nullptr); }
    virtual D3 centre() const = 0;
    virtual std::string describe() const = 0;
};

struct PsoSphere : PsoOther {
    JxSphere s;
    D3 c;
    explicit PsoSphere(const JxSphere& sphere) : s(sphere), c(sphere.x, sphere.y, sphere.z) {
        geometry = std::make_shared<fcl::Sphered>(std::max(double(s.r), 1e-9));
        placement.translation() = fcl::Vector3d(c.x, c.y, c.z);
        bullet = std::make_unique<btSphereShape>(s.r);
        bulletPlacement.setOrigin(psoBt(c));
    }
    double least(const D3& n) const override { return n.dot(c) - s.r; }
    D3 centre() const override { return c; }
    double signedGap(const D3& bc, const D3& h, D3* toward) const override {
        if (toward) *toward = (c - psoClampBox(c, bc, h)).unit();
        return psoPointBox(c, bc, h) - s.r;
    }
    std::string describe() const override {
        char buf[160];
        std::snprintf(buf, sizeof buf, "sphere %.9g %.9g %.9g r %.9g", s.x, s.y, s.z, s.r);
        return buf;
    }
};

struct PsoCapsule : PsoOther {
    JxCapsule cap;
    D3 p0, p1;
    explicit PsoCapsule(const JxCapsule& c) : cap(c), p0(c.p0), p1(c.p1) {
        const D3 axis = p1 - p0;
        const double L = axis.norm();
        geometry = std::make_shared<fcl::Capsuled>(cap.radius, L);
        const fcl::Vector3d a(axis.x, axis.y, axis.z);
        placement.linear() = fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(), a).toRotationMatrix();
        const D3 mid = (p0 + p1) * 0.5;
        placement.translation() = fcl::Vector3d(mid.x, mid.y, mid.z);
        bullet = std::make_unique<btCapsuleShape>(cap.radius, L);
        solver = fcl::GST_INDEP;
        bulletPlacement = btTransform(shortestArcQuat(btVector3(0, 1, 0), psoBt(axis.unit())), psoBt(mid));
    }
    double least(const D3& n) const override { return std::min(n.dot(p0), n.dot(p1)) - cap.radius; }
    D3 centre() const override { return p0 + (p1 - p0) * 0.5; }
    double signedGap(const D3& bc, const D3& h, D3* toward) const override {
        auto along = [&](double t) { return psoPointBox(p0 + (p1 - p0) * t, bc, h); };
        const double t = psoArgLeast(along, 0, 1, 30);
        const D3 p = p0 + (p1 - p0) * t;
        if (toward) *toward = (p - psoClampBox(p, bc, h)).unit();
        return along(t) - cap.radius;
    }
    std::string describe() const override {
        char buf[200];
        std::snprintf(buf, sizeof buf, "capsule %.9g %.9g %.9g .. %.9g %.9g %.9g r %.9g", cap.p0.x, cap.p0.y, cap.p0.z,
                      cap.p1.x, cap.p1.y, cap.p1.z, cap.radius);
        return buf;
    }
};

struct PsoBox : PsoOther {
    JxAABB b;
    D3 c, h;
    explicit PsoBox(const JxAABB& box)
        : b(box), c((D3(box.min) + D3(box.max)) * 0.5), h((D3(box.max) - D3(box.min)) * 0.5) {
        geometry = std::make_shared<fcl::Boxd>(2 * h.x, 2 * h.y, 2 * h.z);
        placement.translation() = fcl::Vector3d(c.x, c.y, c.z);
        auto shape = std::make_unique<btBoxShape>(psoBt(h));
        shape->setMargin(1e-4);
        bullet = std::move(shape);
        bulletPlacement.setOrigin(psoBt(c));
    }
    double least(const D3& n) const override { return n.dot(c) - psoAbs(n).dot(h); }
    D3 centre() const override { return c; }
    double signedGap(const D3& bc, const D3& bh, D3* toward) const override {
        const D3 d = c - bc;
        const D3 gap = psoAbs(d) - (h + bh);
        const D3 out(std::max(gap.x, 0.0) * (d.x < 0 ? -1 : 1), std::max(gap.y, 0.0) * (d.y < 0 ? -1 : 1),
                     std::max(gap.z, 0.0) * (d.z < 0 ? -1 : 1));
        if (toward) *toward = out.unit();
        const double o = out.norm();
        return o > 0 ? o : std::max({gap.x, gap.y, gap.z});
    }
    std::string describe() const override {
        char buf[200];
        std::snprintf(buf, sizeof buf, "box %.9g %.9g %.9g .. %.9g %.9g %.9g", b.min.x, b.min.y, b.min.z, b.max.x,
                      b.max.y, b.max.z);
        return buf;
    }
};

struct PsoOrientedBox : PsoOther {
    JxOBB o;
    D3 c, axis[3];
    double e[3];
    explicit PsoOrientedBox(const JxOBB& box) : o(box), c(box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2]) {
        for (int k = 0; k < 3; ++k) axis[k] = D3(box.frame.m[k][0], box.frame.m[k][1], box.frame.m[k][2]);
        e[0] = box.extent.x, e[1] = box.extent.y, e[2] = box.extent.z;
        geometry = std::make_shared<fcl::Boxd>(2 * e[0], 2 * e[1], 2 * e[2]);
        fcl::Matrix3d r;
        for (int k = 0; k < 3; ++k) r.col(k) = fcl::Vector3d(axis[k].x, axis[k].y, axis[k].z);
        placement.linear() = r;
        placement.translation() = fcl::Vector3d(c.x, c.y, c.z);
        auto shape = std::make_unique<btBoxShape>(btVector3(e[0], e[1], e[2]));
        shape->setMargin(1e-4);
        bullet = std::move(shape);
        bulletPlacement.setBasis(btMatrix3x3(axis[0].x, axis[1].x, axis[2].x, axis[0].y, axis[1].y, axis[2].y,
                                             axis[0].z, axis[1].z, axis[2].z));
        bulletPlacement.setOrigin(psoBt(c));
    }
    double radius(const D3& n) const {
        return std::fabs(n.dot(axis[0])) * e[0] + std::fabs(n.dot(axis[1])) * e[1] + std::fabs(n.dot(axis[2])) * e[2];
    }
    double least(const D3& n) const override { return n.dot(c) - radius(n); }
    D3 centre() const override { return c; }
    // The largest separation over the fifteen separating axes of two boxes: apart, a lower bound
    // of the distance; overlapping, the depth of the overlap (negated).
    double bound(const D3& bc, const D3& bh) const override {
        double depth = 1e30;
        satAxes(bc, bh, depth);
        return -depth;
    }
    // The least overlap over the axes (negative when some axis separates the boxes).
    bool satAxes(const D3& bc, const D3& bh, double& depth) const {
        bool apart = false;
        const D3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        auto test = [&](const D3& raw) {
            const double len = raw.norm();
            if (len < 1e-9) return;
            const D3 n = raw * (1 / len);
            const double overlap = radius(n) + psoAbs(n).dot(bh) - std::fabs(n.dot(c - bc));
            if (overlap < 0) apart = true;
            depth = std::min(depth, overlap);
        };
        for (int i = 0; i < 3; ++i) {
            test(world[i]);
            test(axis[i]);
            for (int j = 0; j < 3; ++j) test(world[i].cross(axis[j]));
        }
        return apart;
    }
    // Apart: the library's distance and nearest points. Overlapping: the depth of the overlap.
    double signedGap(const D3& bc, const D3& bh, D3* toward) const override {
        double depth = 1e30;
        if (!satAxes(bc, bh, depth)) {
            if (toward) *toward = D3();
            return -depth;
        }
        fcl::Transform3d ta = fcl::Transform3d::Identity();
        ta.translation() = fcl::Vector3d(bc.x, bc.y, bc.z);
        fcl::CollisionObjectd oa(std::make_shared<fcl::Boxd>(2 * bh.x, 2 * bh.y, 2 * bh.z), ta),
            ob(geometry, placement);
        fcl::DistanceRequestd request;
        request.enable_nearest_points = true;
        fcl::DistanceResultd result;
        fcl::distance(&oa, &ob, request, result);
        const fcl::Vector3d d = result.nearest_points[1] - result.nearest_points[0];
        if (toward) *toward = D3(d.x(), d.y(), d.z()).unit();
        return result.min_distance;
    }
    std::string describe() const override {
        char buf[400];
        std::snprintf(buf, sizeof buf,
                      "oriented box axes %.9g %.9g %.9g / %.9g %.9g %.9g / %.9g %.9g %.9g centre %.9g %.9g %.9g extent "
                      "%.9g %.9g %.9g",
                      axis[0].x, axis[0].y, axis[0].z, axis[1].x, axis[1].y, axis[1].z, axis[2].x, axis[2].y, axis[2].z,
                      c.x, c.y, c.z, e[0], e[1], e[2]);
        return buf;
    }
};

// [SECTION] One row

struct PsoTally {
    const char* name;
    int cases = 0, hits = 0, banded = 0, flag = 0, fraction = 0, normal = 0;
    int lateWithinTolerance = 0, earlyWithinMeeting = 0, missedGrazing = 0, nearMissesMet = 0;
    int normalsWithin2 = 0, normalsByPlane = 0, normalsOnCentreLine = 0, bulletCompared = 0, bulletAgree = 0;
    double worst = 0, deepestPlane = 0;
    std::string first;
    // A table of degenerate cases holds its bands and tolerance rows by design: no shares asked.
    bool degenerate = false;
    explicit PsoTally(const char* n, bool d = false) : name(n), degenerate(d) {}
    void note(int& counter, const std::string& what) {
        if (counter++ == 0) first = what;
    }
    ~PsoTally() {
        std::printf(
            "[ %s ] %d cases, %d in the bands; %d hits compared: worst fraction gap %.2e, %d late within the "
            "tolerance, %d early within the meeting distance; %d grazing touches missed, %d near misses "
            "met; normals within 2 degrees on %d, the rest separating the shapes (%d, overlapping by at most "
            "%.2e along them) or met on the centre line (%d); Bullet agrees within 1e-3 on %d of %d\n",
            name, cases, banded, hits, worst, lateWithinTolerance, earlyWithinMeeting, missedGrazing, nearMissesMet,
            normalsWithin2, normalsByPlane, deepestPlane, normalsOnCentreLine, bulletAgree, bulletCompared);
        EXPECT_EQ(flag, 0) << name << ": " << first;
        EXPECT_EQ(fraction, 0) << name << ": " << first;
        EXPECT_EQ(normal, 0) << name << ": " << first;
        if (degenerate) return;
        // The bands and the tolerance rows hold a small share of the table; the rest is compared.
        EXPECT_LT(banded + missedGrazing + nearMissesMet, cases / 20) << name;
        EXPECT_GT(hits, cases / 5) << name;
        EXPECT_GE(normalsWithin2, hits * 0.9) << name;
        EXPECT_LE(lateWithinTolerance + earlyWithinMeeting, hits / 50) << name;
        // Bullet's continuous collision stops within its own margins and tolerances; most rows
        // must agree.
        EXPECT_GE(bulletAgree, bulletCompared * 0.99) << name;
    }
};

// Bullet's time of impact of the box moving by v against the fixed shape; -1 on a miss.
double psoBullet(const JxAABB& box, const JxVector3& v, const PsoOther& other) {
    const D3 c = (D3(box.min) + D3(box.max)) * 0.5, h = (D3(box.max) - D3(box.min)) * 0.5;
    btBoxShape mover(psoBt(h));
    mover.setMargin(1e-4);
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depth;
    btContinuousConvexCollision cast(&mover, other.bullet.get(), &simplex, &depth);
    btConvexCast::CastResult result;
    const btTransform from(btQuaternion::getIdentity(), psoBt(c)), to(btQuaternion::getIdentity(), psoBt(c + D3(v)));
    if (!cast.calcTimeOfImpact(from, to, other.bulletPlacement, other.bulletPlacement, result)) return -1;
    return result.m_fraction;
}

// One case: `sweep` answers the routine (distance, the box's record). `absolute` compares
// distances (within the solver's tolerance) in place of fractions, for motions too short for a
// fraction to mean much.
template <class Sweep>
void psoRow(PsoTally& t, int i, const JxAABB& box, const JxVector3& v, const PsoOther& other, Sweep sweep,
            bool absolute = false) {
    ++t.cases;
    const D3 c = (D3(box.min) + D3(box.max)) * 0.5, h = (D3(box.max) - D3(box.min)) * 0.5, dv(v);
    const double len = dv.norm();
    fcl::Transform3d ta = fcl::Transform3d::Identity();
    fcl::CollisionObjectd oa(std::make_shared<fcl::Boxd>(2 * h.x, 2 * h.y, 2 * h.z), ta),
        ob(other.geometry, other.placement);
    auto gap = [&](double f) {
        const D3 at = c + dv * f;
        oa.setTranslation(fcl::Vector3d(at.x, at.y, at.z));
        fcl::DistanceRequestd request;
        request.gjk_solver_type = other.solver;
        fcl::DistanceResultd result;
        fcl::distance(&oa, &ob, request, result);
        return result.min_distance;
    };
    auto exact = [&](double f, D3* toward = nullptr) { return other.signedGap(c + dv * f, h, toward); };

    float distance = -1;
    JxContact rec;
    rec.hit = 0;
    const bool hit = sweep(&distance, &rec);
    const double got = len > 0 ? distance / len : 0;

    // The case, spelt out only for a failing row.
    auto where = [&] {
        char buf[700];
        std::snprintf(buf, sizeof buf, "case %d: box %.9g %.9g %.9g .. %.9g %.9g %.9g, motion %.9g %.9g %.9g, %s", i,
                      box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z, v.x, v.y, v.z,
                      other.describe().c_str());
        return std::string(buf);
    };

    const double g0 = gap(0);
    if (g0 < kPsoBand) {
        ++t.banded;
        return;
    }
    // The first touch, to 1e-5: within a bracket of 1.5e-3 round the routine's answer when that
    // holds it, else by the full search.
    double ref = -1, least = 0;
    auto bisect = [&](double lo, double hi) {
        for (int k = 0; k < 40 && hi - lo > 1e-5; ++k) {
            const double mid = 0.5 * (lo + hi);
            (gap(mid) > kPsoTouch ? lo : hi) = mid;
        }
        return hi;
    };
    const double lo = std::max(0.0, got - 1.5e-3), hi = std::min(1.0, got + 1.5e-3);
    auto boundAt = [&](double f) { return other.bound(c + dv * f, h); };
    if (hit && len > 0 && gap(lo) > kPsoTouch && gap(hi) <= kPsoTouch) {
        ref = bisect(lo, hi);
    } else {
        // Where the exact bound stays above the band the motion misses; the library's gap there is
        // the least one reported.
        const double fbound = psoArgLeast(boundAt);
        if (boundAt(fbound) > kPsoBand) {
            least = gap(fbound);
        } else {
            const double fmin = psoArgLeast(gap);
            least = gap(fmin);
            if (least <= kPsoTouch) ref = bisect(0, fmin);
        }
    }
    if (ref < 0 && least < kPsoBand) {
        ++t.banded;  // grazing
        return;
    }
    if (ref > 0 && (1 - ref) * len < kPsoBand) {
        ++t.banded;  // touching at the end
        return;
    }
    const bool want = ref >= 0;
    if (hit != want) {
        if (hit && least < kPsoMeet) {
            ++t.nearMissesMet;
            return;
        }
        if (!hit) {
            // The deepest overlap along the motion (from the touch on, the signed gap is convex).
            const double deepest = boundAt(psoArgLeast(boundAt, ref, 1));
            if (deepest >= -kPsoTolerance) {
                ++t.missedGrazing;
                return;
            }
        }
        t.note(t.flag, std::string(hit ? "hit, reference misses: " : "miss, reference hits: ") + where());
        return;
    }
    if (!hit) return;
    ++t.hits;
    const double err = got - ref;
    t.worst = std::max(t.worst, std::fabs(err));
    const double slack = absolute ? kPsoTolerance / len : kPsoFraction;
    if (std::fabs(err) > slack) {
        if (err > 0 && exact(got) >= -kPsoTolerance) {
            ++t.lateWithinTolerance;
        } else if (err < 0 && exact(got) < kPsoMeet) {
            ++t.earlyWithinMeeting;
        } else {
            char buf[96];
            std::snprintf(buf, sizeof buf, "fraction %.7g, reference %.7g: ", got, ref);
            t.note(t.fraction, buf + where());
        }
    }
    // The direction between the nearest points a little before the touch, and the plane check.
    D3 toward;
    exact(std::max(0.0, ref - 1e-4 / len), &toward);
    const D3 n = D3(rec.normal).unit();
    // The direct step's meeting answers along the line of the centres, the box moved to the
    // reported fraction.
    const D3 centreLine = (other.centre() - (c + dv * got)).unit();
    if (n.dot(toward) >= kPsoCosTwoDegrees) {
        ++t.normalsWithin2;
    } else if (exact(got) > kPsoTolerance && exact(got) < kPsoMeet && n.dot(centreLine) >= kPsoCosTwoDegrees) {
        ++t.normalsOnCentreLine;
    } else {
        const D3 at = c + dv * ref;
        const double separation = other.least(n) - (n.dot(at) + psoAbs(n).dot(h));
        t.deepestPlane = std::max(t.deepestPlane, -separation);
        if (separation >= -kPsoPlane) {
            ++t.normalsByPlane;
        } else {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          "normal %.5g %.5g %.5g, reference %.5g %.5g %.5g, overlap along it %.3g: ", n.x, n.y, n.z,
                          toward.x, toward.y, toward.z, -separation);
            t.note(t.normal, buf + where());
        }
    }
    if (!absolute) {
        const double b = psoBullet(box, v, other);
        ++t.bulletCompared;
        if (b >= 0 && std::fabs(b - ref) <= kPsoFraction) ++t.bulletAgree;
    }
}

// [SECTION] Random tables

struct PsoRng {
    std::mt19937 gen;
    explicit PsoRng(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    JxVector3 point(float r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r), 0.0f}; }
};

JxAABB psoRandomBox(PsoRng& rng) {
    const JxVector3 lo = rng.point(2);
    const JxVector3 size{rng.uniform(0.1f, 3), rng.uniform(0.1f, 3), rng.uniform(0.1f, 3), 0.0f};
    return {lo, vecAdd(lo, size)};
}

// A box placed round the target, moving towards a point near it.
JxVector3 psoMotion(PsoRng& rng, JxAABB& box, const JxVector3& target, float reach) {
    const JxVector3 half = vecScale(vecSub(box.max, box.min), 0.5f);
    const JxVector3 start = vecAdd(target, rng.point(reach + 3));
    box = {vecSub(start, half), vecAdd(start, half)};
    // The draws in a fixed order, whatever order a compiler evaluates a call's arguments in.
    const float overshoot = rng.uniform(0.3f, 1.5f);
    JxVector3 v = vecScale(vecSub(vecAdd(target, rng.point(reach)), start), overshoot);
    if (vecDot(v, v) < 0.01f) v = vecAdd(v, JxVector3{0.2f, 0.0f, 0.0f, 0.0f});
    return v;
}

JxOBB psoRandomOrientedBox(PsoRng& rng) {
    // The quaternion's parts drawn by name (last first), in a fixed order.
    const float qz = rng.uniform(-1, 1), qy = rng.uniform(-1, 1), qx = rng.uniform(-1, 1), qw = rng.uniform(-1, 1);
    const fcl::Matrix3d rot = fcl::Quaterniond(qw, qx, qy, qz).normalized().toRotationMatrix();
    JxOBB o{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) o.frame.m[r][k] = float(rot(k, r));
    const JxVector3 mid = rng.point(2);
    o.frame.m[3][0] = mid.x, o.frame.m[3][1] = mid.y, o.frame.m[3][2] = mid.z, o.frame.m[3][3] = 1;
    o.extent = {rng.uniform(0.05f, 1.5f), rng.uniform(0.05f, 1.5f), rng.uniform(0.05f, 1.5f), 0.0f};
    return o;
}

JxCapsule psoRandomCapsule(PsoRng& rng) {
    JxCapsule cap{};
    cap.p0 = rng.point(3);
    do cap.p1 = vecAdd(cap.p0, rng.point(3));
    while (vecLength(vecSub(cap.p1, cap.p0)) < 0.05f);
    cap.radius = rng.uniform(0.05f, 1.5f);
    return cap;
}

TEST(PortalSweepOracle, BoxAgainstSphere) {
    PsoRng rng(86201);
    PsoTally tally("box-sphere portal sweep");
    for (int i = 0; i < kPsoCases; ++i) {
        JxAABB box = psoRandomBox(rng);
        const JxVector3 q = rng.point(2);
        const JxSphere s{q.x, q.y, q.z, rng.uniform(0.05f, 1.5f)};
        const JxVector3 v = psoMotion(rng, box, q, s.r + 1.5f);
        const PsoSphere other(s);
        psoRow(tally, i, box, v, other,
               [&](float* d, JxContact* r) { return sweepAABBSphere(box, s, v, d, r, nullptr); });
    }
}

TEST(PortalSweepOracle, BoxAgainstCapsule) {
    PsoRng rng(86202);
    PsoTally tally("box-capsule portal sweep");
    for (int i = 0; i < kPsoCases; ++i) {
        JxAABB box = psoRandomBox(rng);
        const JxCapsule cap = psoRandomCapsule(rng);
        const JxVector3 on = vecAdd(cap.p0, vecScale(vecSub(cap.p1, cap.p0), rng.uniform(0, 1)));
        const JxVector3 v = psoMotion(rng, box, on, cap.radius + 1.5f);
        const PsoCapsule other(cap);
        psoRow(tally, i, box, v, other,
               [&](float* d, JxContact* r) { return sweepAABBCapsule(box, cap, v, d, r, nullptr); });
    }
}

TEST(PortalSweepOracle, BoxAgainstBox) {
    PsoRng rng(86203);
    PsoTally tally("box-box portal sweep");
    for (int i = 0; i < kPsoCases; ++i) {
        JxAABB box = psoRandomBox(rng);
        const JxAABB o = psoRandomBox(rng);
        const JxVector3 v = psoMotion(rng, box, vecScale(vecAdd(o.min, o.max), 0.5f), 2.0f);
        const PsoBox other(o);
        psoRow(tally, i, box, v, other,
               [&](float* d, JxContact* r) { return sweepAABBAABB(box, o, v, d, r, nullptr); });
    }
}

TEST(PortalSweepOracle, BoxAgainstOrientedBox) {
    PsoRng rng(86204);
    PsoTally tally("box-oriented box portal sweep");
    for (int i = 0; i < kPsoCases; ++i) {
        JxAABB box = psoRandomBox(rng);
        const JxOBB o = psoRandomOrientedBox(rng);
        const JxVector3 v = psoMotion(rng, box, JxVector3{o.frame.m[3][0], o.frame.m[3][1], o.frame.m[3][2], 0}, 2.0f);
        const PsoOrientedBox other(o);
        psoRow(tally, i, box, v, other, [&](float* d, JxContact* r) { return sweepAABBOBB(box, o, v, d, r, nullptr); });
    }
}

// A box that an advance brings onto a turned box's face while its motion runs away from the
// line of the two centres: the direct step that follows finds the support point on that line
// past the origin. The pair touches there (the box overlaps the turned box by 0.015 further on);
// it is a hit at the fraction the references give, not a miss for want of an approach.
TEST(PortalSweepOracle, AnAdvanceOntoTheTouchThatLeavesTheCentreLineIsAHit) {
    JxOBB o{};
    const float axes[3][3] = {{0.99861455f, 0.0517770983f, 0.00938586984f},
                              {0.00759795727f, 0.0346203595f, -0.999371648f},
                              {-0.0520695075f, 0.998058379f, 0.0341789946f}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) o.frame.m[r][k] = axes[r][k];
    o.frame.m[3][0] = 0.92696619f, o.frame.m[3][1] = -0.710624576f, o.frame.m[3][2] = 1.13518453f;
    o.frame.m[3][3] = 1;
    o.extent = {0.152491301f, 1.3069334f, 1.4882127f, 0.0f};
    const JxAABB box{{5.04857826f, 2.23916197f, 5.2555747f, 0.0f},
                     {5.1717577f, 4.44447947f, 5.37875795f, 0.0f}};
    const JxVector3 v{-4.16220713f, -6.98257589f, -5.96340132f, 0.0f};
    const PsoOrientedBox other(o);
    PsoTally tally("box-oriented box advanced onto the touch", true);
    psoRow(tally, 0, box, v, other,
           [&](float* d, JxContact* r) { return sweepAABBOBB(box, o, v, d, r, nullptr); });
    EXPECT_EQ(tally.hits, 1) << "compared as a hit";
}

// [SECTION] Degenerate rows

// The mover of the degenerate rows: half sizes 0.3, 0.25, 0.35.
const D3 kPsoHalf(0.3, 0.25, 0.35);

JxAABB psoBoxAt(const D3& c) {
    return {JxVector3{float(c.x - kPsoHalf.x), float(c.y - kPsoHalf.y), float(c.z - kPsoHalf.z), 0},
            JxVector3{float(c.x + kPsoHalf.x), float(c.y + kPsoHalf.y), float(c.z + kPsoHalf.z), 0}};
}

// The mover's centre along the ray from the origin (inside every shape of these rows) along u
// where its signed gap to the shape is g.
D3 psoPlaceAt(const PsoOther& other, const D3& u, double g) {
    double lo = 0, hi = 20;
    for (int k = 0; k < 80; ++k) {
        const double mid = 0.5 * (lo + hi);
        (other.signedGap(u * mid, kPsoHalf, nullptr) > g ? hi : lo) = mid;
    }
    return u * hi;
}

template <class Sweep>
void psoDegenerate(const char* name, const PsoOther& other, Sweep sweep) {
    PsoTally tally(name, true);
    const double r2 = 1 / std::sqrt(2.0), r3 = 1 / std::sqrt(3.0);
    // Face, edge and corner directions, and two in between.
    const D3 dirs[] = {{1, 0, 0},
                       {0, -1, 0},
                       {0, 0, 1},
                       {r2, r2, 0},
                       {0, -r2, r2},
                       {-r2, 0, -r2},
                       {r3, r3, r3},
                       {-r3, r3, -r3},
                       D3(0.8, 0.36, 0.48).unit(),
                       D3(-0.2, 0.9, 0.1).unit()};
    const double gaps[] = {-0.05, 0, 2e-4, 1e-3, 0.01, 0.05, 0.3};
    // Towards the shape: none, shorter than the square root of the epsilon, between it and 0.001,
    // and longer.
    const double toward[] = {0, 1e-4, 3e-4, 5e-4, 9e-4, 0.01, 1};
    int i = 0;
    for (const D3& u : dirs) {
        // Two directions across u: parallel to the faces for the face directions, past the edges
        // and corners for the others.
        const D3 side = (std::fabs(u.x) < 0.9 ? D3(1, 0, 0) : D3(0, 1, 0)).cross(u).unit();
        const D3 across[] = {side, u.cross(side)};
        for (double g : gaps) {
            const D3 at = psoPlaceAt(other, u, g);
            const JxAABB box = psoBoxAt(at);
            auto row = [&](const D3& m, bool absolute) {
                const JxVector3 v{float(m.x), float(m.y), float(m.z), 0};
                const double start = other.signedGap((D3(box.min) + D3(box.max)) * 0.5, kPsoHalf, nullptr);
                if (start < -kPsoBand) {
                    // Starting inside: the static contact, distance 0.
                    float d = -1;
                    EXPECT_TRUE(sweep(box, v, &d, nullptr)) << name << " inside, gap " << start;
                    EXPECT_EQ(d, 0.0f) << name << " inside";
                }
                psoRow(
                    tally, i++, box, v, other, [&](float* d, JxContact* r) { return sweep(box, v, d, r); }, absolute);
            };
            for (double len : toward) row(u * -len, len < 0.01);
            for (const D3& w : across)
                for (double len : {0.3, 2.0}) row(w * len, false);
            if (g > 0) {
                // Touching exactly at the end: a touch (within the tolerance of the gap) or, when the
                // last advance rounds past the end, none.
                const JxVector3 v{float(-u.x * g), float(-u.y * g), float(-u.z * g), 0};
                float d = -1;
                if (sweep(box, v, &d, nullptr) && g * g >= kJxEpsilon) {
                    EXPECT_NEAR(d, g, kPsoTolerance) << name << " touching at the end, gap " << g;
                }
            }
        }
    }
}

TEST(PortalSweepOracle, DegenerateRows) {
    const JxSphere sphere{0, 0, 0, 0.5f};
    psoDegenerate("degenerate box-sphere rows", PsoSphere(sphere),
                  [&](const JxAABB& b, const JxVector3& v, float* d, JxContact* r) {
                      return sweepAABBSphere(b, sphere, v, d, r, nullptr);
                  });
    // A sphere of no radius: a point.
    const JxSphere point{0.1f, -0.2f, 0.05f, 0.0f};
    psoDegenerate("degenerate box-point rows", PsoSphere(point),
                  [&](const JxAABB& b, const JxVector3& v, float* d, JxContact* r) {
                      return sweepAABBSphere(b, point, v, d, r, nullptr);
                  });
    JxCapsule cap{};
    cap.p0 = {0, -0.8f, 0, 0};
    cap.p1 = {0, 0.8f, 0.3f, 0};
    cap.radius = 0.4f;
    psoDegenerate("degenerate box-capsule rows", PsoCapsule(cap),
                  [&](const JxAABB& b, const JxVector3& v, float* d, JxContact* r) {
                      return sweepAABBCapsule(b, cap, v, d, r, nullptr);
                  });
    const JxAABB box{{-0.5f, -0.7f, -0.4f, 0}, {0.5f, 0.7f, 0.4f, 0}};
    psoDegenerate("degenerate box-box rows", PsoBox(box),
                  [&](const JxAABB& b, const JxVector3& v, float* d, JxContact* r) {
                      return sweepAABBAABB(b, box, v, d, r, nullptr);
                  });
    JxOBB turned{};
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    turned.frame = JxMatrix44{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    turned.extent = {0.5f, 0.6f, 0.4f, 0};
    psoDegenerate("degenerate box-oriented box rows", PsoOrientedBox(turned),
                  [&](const JxAABB& b, const JxVector3& v, float* d, JxContact* r) {
                      return sweepAABBOBB(b, turned, v, d, r, nullptr);
                  });
}

}  // namespace portal_sweep_oracle_test
