// The sphere sweeps against boxes and triangles on fixed random tables of 100,000 cases, against
// a brute-force search on the Flexible Collision Library's distance along the motion: the gap
// between a moving sphere and a convex shape is convex in the fraction travelled, so a
// golden-section search finds its least value and a bisection the first touch before it.
// The scroll-face sweeps (triangles with every edge colliding, quads, rectangles) run on the same
// references. Fractions must agree within 1e-3 of the motion, hit flags outside a 1e-4 band round the
// decisions (touching at the start, grazing, touching at the end; the triangle's static contact
// counts gaps below 0.001 as touching, so its start band is that wide), normals within 2
// degrees of the direction from the centre at the touch to the shape's nearest point.
#include <gtest/gtest.h>

#include <fcl/narrowphase/detail/primitive_shape_algorithm/sphere_triangle.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/sweep/sphere_box_sweep.h"
#include "engine/collision/sweep/sphere_face_sweep.h"
#include "engine/collision/sweep/sweep_search_test_support.h"
#include "engine/core/jx_math.h"

namespace sphere_box_sweep_oracle_test {

constexpr int kSboCases = 100000;
constexpr double kSboBand = 1e-4;
constexpr double kSboFraction = 1e-3;
constexpr double kSboCosTwoDegrees = 0.99939083;
constexpr double kSboTouch = 1e-7;

struct SboRng {
    std::mt19937 gen;
    explicit SboRng(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    JxVector3 point(float r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r), 0.0f}; }
};

fcl::Vector3d sboV(const JxVector3& v) { return fcl::Vector3d(v.x, v.y, v.z); }

// The sphere (radius r) against one fixed shape: the gap at a centre and the shape's point
// nearest to it.
struct SboReference {
    std::shared_ptr<fcl::CollisionGeometryd> sphere, other;
    fcl::Transform3d placement = fcl::Transform3d::Identity();
    // A triangle goes straight to the library's sphere-triangle distance.
    bool triangle = false;
    fcl::Vector3d p1, p2, p3;
    double radius = 0;
    double gap(const fcl::Vector3d& centre, fcl::Vector3d* nearest = nullptr) const {
        if (triangle) {
            fcl::Transform3d ta = fcl::Transform3d::Identity();
            ta.translation() = centre;
            double d = 0;
            fcl::Vector3d onSphere, onTriangle;
            if (!fcl::detail::sphereTriangleDistance(fcl::Sphered(radius), ta, p1, p2, p3, &d, &onSphere, &onTriangle))
                return 0;
            if (nearest) *nearest = onTriangle;
            return d;
        }
        fcl::Transform3d ta = fcl::Transform3d::Identity();
        ta.translation() = centre;
        fcl::CollisionObjectd oa(sphere, ta), ob(other, placement);
        fcl::DistanceRequestd request;
        request.enable_nearest_points = nearest != nullptr;
        fcl::DistanceResultd result;
        fcl::distance(&oa, &ob, request, result);
        if (nearest) *nearest = result.nearest_points[1];
        return result.min_distance;
    }
};


// The first touch in 0..1 (-1 when none, 0 when touching at the start); `least` gets the
// smallest gap and `before` a fraction just ahead of the touch where the gap is still open.
double sboFirstTouch(const std::function<double(double)>& gap, double* least, double* before) {
    const double g0 = gap(0);
    *before = 0;
    if (g0 <= kSboTouch) {
        *least = g0;
        return 0;
    }
    const double fmin = sweep_search::argLeast(gap);
    *least = gap(fmin);
    if (*least > kSboTouch) return -1;
    double lo = 0, hi = fmin;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        (gap(mid) > kSboTouch ? lo : hi) = mid;
    }
    *before = lo;
    return hi;
}

struct SboTally {
    const char* name;
    int hits = 0, banded = 0, flag = 0, fraction = 0, normal = 0;
    double worst = 0;
    std::string first;
    explicit SboTally(const char* n) : name(n) {}
    void note(int& counter, int i, const std::string& what) {
        if (counter++ == 0) first = "case " + std::to_string(i) + ": " + what;
    }
    ~SboTally() {
        std::printf("[ %s ] %d cases, %d hits compared (worst fraction gap %.2e), %d in the bands\n", name,
                    kSboCases, hits, worst, banded);
        EXPECT_EQ(flag, 0) << name << ": " << first;
        EXPECT_EQ(fraction, 0) << name << ": " << first;
        EXPECT_EQ(normal, 0) << name << ": " << first;
        // The bands hold a small share of the table; the rest is compared.
        EXPECT_LT(banded, kSboCases / 10) << name;
        EXPECT_GT(hits, kSboCases / 5) << name;
    }
};

// The casts behind the sweeps take a path within 1e-4 of grazing depth (r^2 - D, D the least
// squared distance of the centre's path from the shape) as touching: such rows are banded.
// `point` is the same reference for a sphere of no radius.
bool sboGrazing(const SboReference& point, const JxSphere& s, const JxVector3& v) {
    const fcl::Vector3d c(s.x, s.y, s.z), dv = sboV(v);
    auto dist = [&](double f) { return point.gap(c + f * dv); };
    const double least = std::min(dist(0), dist(sweep_search::argLeast(dist)));
    return std::fabs(double(s.r) * s.r - least * least) < 2e-4;
}

// One row: `sweep` answers the routine (distance, sphere's record); the reference gives the gap.
// `startBand` is the width round a touch at the start; `toWorld` scales the routine's distance
// to the world's.
template <class Sweep>
void sboRow(SboTally& tally, int i, const JxSphere& s, const JxVector3& v, const SboReference& ref, double startBand,
            Sweep sweep, const std::string& shape, bool graze = false) {
    const fcl::Vector3d c(s.x, s.y, s.z), dv = sboV(v);
    auto gap = [&](double f) { return ref.gap(c + f * dv); };
    double least = 0, before = 0;
    const double f = sboFirstTouch(gap, &least, &before);
    const double len = dv.norm();
    const double g0 = gap(0);
    if (graze || g0 < startBand || (least > kSboTouch && least < kSboBand) || (f > 0 && std::fabs(f - 1) * len < kSboBand)) {
        ++tally.banded;
        return;
    }
    float distance = -1;
    JxContact rec;
    rec.hit = 0;
    const bool hit = sweep(&distance, &rec);
    const bool want = f >= 0;
    char where[256];
    std::snprintf(where, sizeof where, " (sphere %.9g %.9g %.9g r %.9g, motion %.9g %.9g %.9g, %s, reference %.7g)",
                  s.x, s.y, s.z, s.r, v.x, v.y, v.z, shape.c_str(), f);
    if (hit != want) {
        tally.note(tally.flag, i, std::string(hit ? "hit, reference misses" : "miss, reference hits") + where);
        return;
    }
    if (!hit || f == 0) return;
    ++tally.hits;
    const double got = distance / len;
    tally.worst = std::max(tally.worst, std::fabs(got - f));
    if (!(std::fabs(got - f) <= kSboFraction)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "fraction %.7g", got);
        tally.note(tally.fraction, i, buf + std::string(where));
    }
    fcl::Vector3d nearest;
    const fcl::Vector3d at = c + before * dv;
    ref.gap(at, &nearest);
    const fcl::Vector3d toward = (nearest - at).normalized();
    const fcl::Vector3d n = fcl::Vector3d(rec.normal.x, rec.normal.y, rec.normal.z).normalized();
    if (!(n.dot(toward) >= kSboCosTwoDegrees)) tally.note(tally.normal, i, "normal" + std::string(where));
}

std::string sboBox(const JxAABB& b) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "box %.9g %.9g %.9g .. %.9g %.9g %.9g", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y,
                  b.max.z);
    return buf;
}

// A motion from a point around the shape toward a point near it, long enough to be searched.
JxVector3 sboMotion(SboRng& rng, const JxVector3& from, const JxVector3& aim) {
    JxVector3 v = vecScale(vecSub(aim, from), rng.uniform(0.3f, 1.5f));
    if (vecDot(v, v) < 0.01f) v = vecAdd(v, JxVector3{0.2f, 0.0f, 0.0f, 0.0f});
    return v;
}

TEST(SphereBoxSweepOracle, SphereAgainstAABB) {
    SboRng rng(86110);
    SboTally tally("sphere-box sweep");
    double lows[3], highs[3];
    for (int i = 0; i < kSboCases; ++i) {
        const JxVector3 lo = rng.point(2);
        const JxVector3 size{rng.uniform(0.1f, 3), rng.uniform(0.1f, 3), rng.uniform(0.1f, 3), 0.0f};
        const JxAABB box{lo, vecAdd(lo, size)};
        const JxVector3 mid = vecAdd(lo, vecScale(size, 0.5f));
        const JxVector3 c = vecAdd(mid, rng.point(6));
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.0f, 1.5f)};
        const JxVector3 v = sboMotion(rng, c, vecAdd(mid, rng.point(2.5f)));
        SboReference ref;
        ref.sphere = std::make_shared<fcl::Sphered>(std::max(double(s.r), 1e-9));
        ref.other = std::make_shared<fcl::Boxd>(size.x, size.y, size.z);
        ref.placement.translation() = sboV(mid);
        // The edge and corner casts take a path within 1e-4 of grazing depth (r^2 - D, D the
        // least squared distance of the centre from the box) as touching: banded.
        lows[0] = lo.x, lows[1] = lo.y, lows[2] = lo.z;
        highs[0] = box.max.x, highs[1] = box.max.y, highs[2] = box.max.z;
        auto boxDist2 = [&](double f) {
            const double p[3] = {c.x + f * v.x, c.y + f * v.y, c.z + f * v.z};
            double q = 0;
            for (int k = 0; k < 3; ++k) {
                const double e = p[k] < lows[k] ? lows[k] - p[k] : (p[k] > highs[k] ? p[k] - highs[k] : 0);
                q += e * e;
            }
            return q;
        };
        const double least = std::min(boxDist2(0), boxDist2(sweep_search::argLeast(boxDist2)));
        const bool graze = std::fabs(double(s.r) * s.r - least) < 2e-4;
        sboRow(
            tally, i, s, v, ref, kSboBand,
            [&](float* d, JxContact* r) { return sweepSphereAABB(s, box, v, d, r, nullptr); }, sboBox(box), graze);
    }
}

TEST(SphereBoxSweepOracle, SphereAgainstOBB) {
    SboRng rng(86111);
    SboTally tally("sphere-oriented box sweep");
    for (int i = 0; i < kSboCases; ++i) {
        const fcl::Quaterniond q = fcl::Quaterniond(rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1),
                                                    rng.uniform(-1, 1))
                                       .normalized();
        const fcl::Matrix3d rot = q.toRotationMatrix();
        const JxVector3 mid = rng.point(2);
        const JxVector3 ext{rng.uniform(0.05f, 1.5f), rng.uniform(0.05f, 1.5f), rng.uniform(0.05f, 1.5f), 0.0f};
        JxOBB box{};
        // Rows are the box's axes: the rotation's columns.
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) box.frame.m[r][k] = float(rot(k, r));
            box.frame.m[r][3] = 0;
        }
        box.frame.m[3][0] = mid.x, box.frame.m[3][1] = mid.y, box.frame.m[3][2] = mid.z, box.frame.m[3][3] = 1;
        box.extent = ext;
        const JxVector3 c = vecAdd(mid, rng.point(6));
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.01f, 1.5f)};
        const JxVector3 v = sboMotion(rng, c, vecAdd(mid, rng.point(2.5f)));
        SboReference ref;
        ref.sphere = std::make_shared<fcl::Sphered>(s.r);
        ref.other = std::make_shared<fcl::Boxd>(2.0 * ext.x, 2.0 * ext.y, 2.0 * ext.z);
        ref.placement.linear() = rot;
        ref.placement.translation() = sboV(mid);
        sboRow(tally, i, s, v, ref, kSboBand,
               [&](float* d, JxContact* r) { return sweepSphereOBB(s, box, v, d, r, nullptr); }, "oriented box");
    }
}

TEST(SphereBoxSweepOracle, SphereAgainstTriangle) {
    SboRng rng(86112);
    SboTally tally("sphere-triangle sweep");
    for (int i = 0; i < kSboCases; ++i) {
        const JxTriangle t{rng.point(2), rng.point(2), rng.point(2)};
        const JxVector3 nrm = vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0));
        if (vecLength(nrm) < 0.05f) continue;
        const JxVector3 mid = vecScale(vecAdd(vecAdd(t.p0, t.p1), t.p2), 1.0f / 3);
        const JxVector3 c = vecAdd(mid, rng.point(5));
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.01f, 1.5f)};
        const JxVector3 v = sboMotion(rng, c, vecAdd(mid, rng.point(2)));
        // Motions within 1e-4 of parallel to the plane are the plane sweep's own decision.
        if (std::fabs(vecDot(vecNormalize(nrm), v)) < 2e-4f) continue;
        SboReference ref;
        ref.triangle = true;
        ref.radius = s.r;
        ref.p1 = sboV(t.p0), ref.p2 = sboV(t.p1), ref.p3 = sboV(t.p2);
        sboRow(tally, i, s, v, ref, 1.1e-3,
               [&](float* d, JxContact* r) { return sweepSphereTriangle(s, t, v, d, r, nullptr); }, "triangle");
    }
}

// The face sweeps write only the record; its travel is the distance.
template <class Face>
auto sboFace(Face face) {
    return [face](float* d, JxContact* r) {
        JxContact rec;
        rec.travel = -1;
        const bool hit = face(rec);
        *d = rec.travel;
        *r = rec;
        return hit;
    };
}

TEST(SphereFaceSweepOracle, RectangleXZ) {
    SboRng rng(86113);
    SboTally tally("sphere-rectangle sweep");
    for (int i = 0; i < kSboCases; ++i) {
        const float x0 = rng.uniform(-2, 1), z0 = rng.uniform(-2, 1), y = rng.uniform(-1, 1);
        const float x1 = x0 + rng.uniform(0.1f, 3), z1 = z0 + rng.uniform(0.1f, 3);
        const ScrRectXZ rect{{x0, z0}, {x0, z1}, {x1, z0}, {x1, z1}, y};
        const JxVector3 mid{0.5f * (x0 + x1), y, 0.5f * (z0 + z1), 0.0f};
        const JxVector3 c = vecAdd(mid, rng.point(5));
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.01f, 1.5f)};
        const JxVector3 v = sboMotion(rng, c, vecAdd(mid, rng.point(2)));
        if (std::fabs(v.y) < 2e-4f) continue;
        SboReference ref;
        ref.sphere = std::make_shared<fcl::Sphered>(s.r);
        ref.other = std::make_shared<fcl::Boxd>(double(x1) - x0, 0.0, double(z1) - z0);
        ref.placement.translation() = sboV(mid);
        SboReference point = ref;
        point.sphere = std::make_shared<fcl::Sphered>(1e-9);
        int region = -1;
        sboRow(tally, i, s, v, ref, kSboBand,
               sboFace([&](JxContact& rec) { return sweepSphereRectXZ(s, rect, v, rec, region, false); }),
               "rectangle x " + std::to_string(x0) + ".." + std::to_string(x1) + " z " + std::to_string(z0) + ".." +
                   std::to_string(z1) + " y " + std::to_string(y),
               sboGrazing(point, s, v));
    }
}

TEST(SphereFaceSweepOracle, Quad) {
    SboRng rng(86114);
    SboTally tally("sphere-quad sweep");
    for (int i = 0; i < kSboCases; ++i) {
        const fcl::Matrix3d rot = fcl::Quaterniond(rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1),
                                                   rng.uniform(-1, 1))
                                      .normalized()
                                      .toRotationMatrix();
        const JxVector3 u1{float(rot(0, 0)), float(rot(1, 0)), float(rot(2, 0)), 0.0f};
        const JxVector3 u2{float(rot(0, 1)), float(rot(1, 1)), float(rot(2, 1)), 0.0f};
        const float L1 = rng.uniform(0.1f, 3), L2 = rng.uniform(0.1f, 3);
        const JxVector3 p0 = rng.point(2);
        const JxVector3 p1 = vecAdd(p0, vecScale(u2, L2)), p2 = vecAdd(p0, vecScale(u1, L1));
        ScrQuad quad{};
        quad.set(p0, p1, p2, vecAdd(p1, vecScale(u1, L1)), vecNormalize(vecCross(u1, u2)));
        const JxVector3 mid = vecAdd(p0, vecAdd(vecScale(u1, 0.5f * L1), vecScale(u2, 0.5f * L2)));
        const JxVector3 c = vecAdd(mid, rng.point(5));
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.01f, 1.5f)};
        const JxVector3 v = sboMotion(rng, c, vecAdd(mid, rng.point(2)));
        if (std::fabs(vecDot(JxVector3{quad.plane.x, quad.plane.y, quad.plane.z, 0.0f}, v)) < 2e-4f) continue;
        SboReference ref;
        ref.sphere = std::make_shared<fcl::Sphered>(s.r);
        ref.other = std::make_shared<fcl::Boxd>(quad.L1, quad.L2, 0.0);
        ref.placement.linear() = rot;
        ref.placement.translation() = sboV(mid);
        SboReference point = ref;
        point.sphere = std::make_shared<fcl::Sphered>(1e-9);
        int region = -1;
        // The capsule cast behind the edges takes a path within 0.001 (1 - |cos|) of an edge's
        // direction as parallel to it and meets only its end spheres: such rows are banded.
        const JxVector3 m = vecNormalize(v);
        const bool alongEdge = 1 - std::fabs(vecDot(m, quad.u1)) <= 0.0011f || 1 - std::fabs(vecDot(m, quad.u2)) <= 0.0011f;
        sboRow(tally, i, s, v, ref, kSboBand,
               sboFace([&](JxContact& rec) { return sweepSphereQuad(s, quad, v, rec, region, false); }), "quad",
               alongEdge || sboGrazing(point, s, v));
    }
}

TEST(SphereFaceSweepOracle, TriangleWithCollidingEdges) {
    SboRng rng(86115);
    SboTally tally("sphere-triangle face sweep");
    for (int i = 0; i < kSboCases; ++i) {
        const JxTriangle t{rng.point(2), rng.point(2), rng.point(2)};
        const JxVector3 nrm = vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0));
        if (vecLength(nrm) < 0.05f) continue;
        const JxVector3 n = vecNormalize(nrm);
        const JxVector3 mid = vecScale(vecAdd(vecAdd(t.p0, t.p1), t.p2), 1.0f / 3);
        const JxVector3 c = vecAdd(mid, rng.point(5));
        const JxSphere s{c.x, c.y, c.z, rng.uniform(0.01f, 1.5f)};
        const JxVector3 v = sboMotion(rng, c, vecAdd(mid, rng.point(2)));
        if (std::fabs(vecDot(n, v)) < 2e-4f) continue;
        SboReference ref;
        ref.triangle = true;
        ref.radius = s.r;
        ref.p1 = sboV(t.p0), ref.p2 = sboV(t.p1), ref.p3 = sboV(t.p2);
        SboReference point = ref;
        point.radius = 0;
        // The triangle's overlap test counts d^2 - r^2 <= 0.001 as touching (d the centre's
        // distance): starts within that are banded.
        sboRow(tally, i, s, v, ref, std::sqrt(double(s.r) * s.r + 0.0011) - s.r,
               sboFace([&](JxContact& rec) { return sweepSphereTriangleEdges(s, t, n, v, rec, true, true, true); }),
               "triangle face", sboGrazing(point, s, v));
    }
}

}  // namespace sphere_box_sweep_oracle_test
