// The casts against an exact reference, on fixed random tables of 100,000 cases per family:
// CGAL's exact kernel for crossings with planes, discs and triangles, and exact quadratic
// coefficients (rational, rounded once to double before the square root) for spheres and
// capsules, CGAL's cuboid for axis-aligned boxes and, for oriented boxes, the slabs of the
// float frame inverted exactly. Vertical rays take the same references along (0, +-1, 0).
//
// Hit flags must agree outside a band of 1e-4 round each decision the caster makes (the plane's
// parallel threshold, a start on the surface, grazing, the slack of the triangle's inside test,
// a segment's ends). Where both hit, the distance must agree within 1e-5 relative (floor 1)
// plus the rounding a single-precision evaluation of the same formula cannot avoid, which the
// test derives from the case's own condition (a direction nearly parallel to a plane, a line
// grazing a sphere); each table reports how often that allowance exceeded the 1e-5 part and
// how often the distance was in fact farther than 1e-5 relative.
// Normals must lie within 2 degrees of the exact surface normal at the exact point.
#include <gtest/gtest.h>

#ifdef JX_HAVE_CGAL

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "engine/collision/geometry/plane_hit.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/sweep/box_cast.h"
#include "engine/collision/sweep/capsule_cast.h"
#include "engine/collision/sweep/plane_sweep.h"
#include "engine/collision/sweep/sphere_cast.h"
#include "engine/collision/sweep/sphere_sweep.h"
#include "engine/collision/sweep/triangle_cast.h"

namespace cast_oracle_test {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using P3 = K::Point_3;
using V3 = K::Vector_3;

constexpr int kCases = 100000;
constexpr double kUlp = 6e-8;   // single-precision unit roundoff
constexpr double kBand = 1e-4;  // flag band round each decision
constexpr double kCosTwoDegrees = 0.99939083;

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    JxVector3 point(float r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r), 0.0f}; }
    JxVector3 unit() {
        for (;;) {
            const JxVector3 v = point(1.0f);
            const float l = vecLength(v);
            if (l > 0.1f && l <= 1.0f) return vecScale(v, 1.0f / l);
        }
    }
};

P3 ex(const JxVector3& v) { return P3(v.x, v.y, v.z); }
V3 exv(const JxVector3& v) { return V3(v.x, v.y, v.z); }
double dbl(const K::FT& x) { return CGAL::to_double(x); }
double norm1(const JxVector3& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

std::string show(const JxVector3& v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.9g, %.9g, %.9g)", v.x, v.y, v.z);
    return buf;
}

struct DVec {
    double x, y, z;
};
DVec dv(const JxVector3& v) { return {v.x, v.y, v.z}; }
DVec dsub(DVec a, DVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DVec dadd(DVec a, DVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
DVec dscale(DVec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double ddot(DVec a, DVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DVec dcross(DVec a, DVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
DVec dunit(DVec a) { return dscale(a, 1.0 / std::sqrt(ddot(a, a))); }

// Agreement counters of one table; the test fails on any disagreement outside the bands.
struct Tally {
    const char* name;
    explicit Tally(const char* n) : name(n) {}
    int hits = 0, banded = 0, conditioned = 0, beyondBase = 0, flagMismatch = 0, distanceMismatch = 0, normalMismatch = 0;
    std::string first;

    void flag(bool got, bool want, bool inBand, int i) {
        if (inBand) {
            ++banded;
            return;
        }
        if (got != want) note(flagMismatch, i, got ? "hit, exact misses" : "miss, exact hits");
    }
    // Distance within 1e-5 relative (floor 1) plus the rounding allowance.
    void distance(double got, double want, double allowance, int i) {
        const double base = 1e-5 * std::max(1.0, std::fabs(want));
        if (allowance > base) ++conditioned;
        if (std::fabs(got - want) > base) ++beyondBase;
        if (!(std::fabs(got - want) <= base + allowance)) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "distance %.9g, exact %.9g", got, want);
            note(distanceMismatch, i, buf);
        }
    }
    void normal(const JxVector3& got, DVec want, int i) {
        const double c = ddot(dunit(dv(got)), dunit(want));
        if (!(c >= kCosTwoDegrees)) note(normalMismatch, i, "normal off by more than 2 degrees");
    }
    void note(int& counter, int i, const std::string& what) {
        if (counter++ == 0) first = "case " + std::to_string(i) + ": " + what;
    }
    ~Tally() {
        std::printf("[ %s ] %d cases, %d hits compared; %d in the flag bands; allowance above 1e-5 in %d, "
                    "distance beyond 1e-5 in %d\n",
                    name, kCases, hits, banded, conditioned, beyondBase);
        EXPECT_EQ(flagMismatch, 0) << name << ": " << first;
        EXPECT_EQ(distanceMismatch, 0) << name << ": " << first;
        EXPECT_EQ(normalMismatch, 0) << name << ": " << first;
    }
};

// [SECTION] Planes

// Exact crossing parameter of o + u t with the plane n.x + d = 0: false when parallel.
bool exactPlaneT(const JxVector3& o, const JxVector3& u, const K::Plane_3& plane, double* t) {
    const auto r = CGAL::intersection(K::Line_3(ex(o), exv(u)), plane);
    if (!r) return false;
    const P3* p = boost::get<P3>(&*r);
    if (!p) return false;
    *t = dbl(((*p - ex(o)) * exv(u)) / (exv(u) * exv(u)));
    return true;
}

// What rounding of -f / s allows: f = n.o + d and s = n.u each carry a few roundings.
double planeAllowance(const JxVector3& o, float d, double s, double t) {
    return 8 * kUlp * (norm1(o) + std::fabs(d) + std::fabs(t)) / std::fabs(s);
}

TEST(CastOracle, RaysAndLinesAgainstPlanes) {
    Rng rng(86001);
    Tally rays("ray-plane"), lines("line-plane"), xz("ray-horizontal plane");
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 n = rng.unit();
        const float d = rng.uniform(-3, 3);
        const JxPlane plane{n.x, n.y, n.z, d};
        const JxVector3 o = rng.point(5), u = rng.unit();
        const K::Plane_3 exact(n.x, n.y, n.z, d);
        double t = 0;
        const bool crosses = exactPlaneT(o, u, exact, &t);
        const double s = double(n.x) * u.x + double(n.y) * u.y + double(n.z) * u.z;
        const double f = dbl(exact.a() * o.x + exact.b() * o.y + exact.c() * o.z + exact.d());
        const bool parallelBand = std::fabs(std::fabs(s) - 1e-5) < kBand;
        const DVec facing = dscale(dv(n), f >= 0 ? 1.0 : -1.0);

        float got = 0;
        JxContact rec;
        const bool hit = castRayPlane(JxRay{o, u}, plane, &got, &rec, nullptr);
        rays.flag(hit, crosses && t >= 0 && std::fabs(s) >= 1e-5, parallelBand || std::fabs(t) < kBand, i);
        if (hit && crosses) {
            ++rays.hits;
            rays.distance(got, t, planeAllowance(o, d, s, t), i);
            if (std::fabs(f) > kBand) rays.normal(rec.normal, dscale(facing, -1), i);
        }

        const bool lineHit = castLinePlane(JxLine{o, u}, plane, &got, &rec, nullptr);
        lines.flag(lineHit, crosses && std::fabs(s) >= 1e-5, parallelBand, i);
        if (lineHit && crosses && std::fabs(f) > kJxEpsilon * 2) {
            ++lines.hits;
            lines.distance(got, t, planeAllowance(o, d, s, t), i);
        }

        // The horizontal plane y + d = 0, from the same ray.
        double ty = 0;
        const bool crossesY = exactPlaneT(o, u, K::Plane_3(0, 1, 0, d), &ty);
        const bool hitY = castRayPlaneXZ(JxRay{o, u}, d, &got, &rec, nullptr);
        xz.flag(hitY, crossesY && ty >= 0 && std::fabs(u.y) >= 0.001f,
                std::fabs(std::fabs(u.y) - 0.001) < kBand || std::fabs(ty) < kBand, i);
        if (hitY && crossesY) {
            ++xz.hits;
            xz.distance(got, ty, planeAllowance(o, d, u.y, ty), i);
            const double fy = double(o.y) + d;
            if (std::fabs(fy) > kBand) xz.normal(rec.normal, {0, fy >= 0 ? -1.0 : 1.0, 0}, i);
        }
    }
}

TEST(CastOracle, SegmentsAgainstHorizontalPlanes) {
    Rng rng(86002);
    Tally segs("segment-horizontal plane");
    for (int i = 0; i < kCases; ++i) {
        const JxLineSegment s{rng.point(5), rng.point(5)};
        const float d = rng.uniform(-4, 4);
        const auto r = CGAL::intersection(K::Segment_3(ex(s.p0), ex(s.p1)), K::Plane_3(0, 1, 0, d));
        const P3* p = r ? boost::get<P3>(&*r) : nullptr;
        const double dy = double(s.p1.y) - s.p0.y;
        const double len = std::sqrt(ddot(dsub(dv(s.p1), dv(s.p0)), dsub(dv(s.p1), dv(s.p0))));
        double u = dy != 0 ? -(double(s.p0.y) + d) / dy : 0;
        float got = 0;
        JxContact rec;
        const bool hit = castSegmentPlaneXZ(s, d, &got, &rec, nullptr);
        const bool band = std::fabs(std::fabs(dy) - 0.001) < kBand || std::fabs(u * len) < kBand ||
                          std::fabs((1 - u) * len) < kBand;
        segs.flag(hit, p != nullptr && std::fabs(dy) >= 0.001, band, i);
        if (hit && p) {
            ++segs.hits;
            const double want = std::sqrt(dbl(CGAL::squared_distance(*p, ex(s.p0))));
            segs.distance(got, want, 8 * kUlp * (std::fabs(s.p0.y) + std::fabs(d) + len) * len / std::fabs(dy), i);
        }
    }
}

// [SECTION] Discs

TEST(CastOracle, RaysAndSegmentsAgainstDiscs) {
    Rng rng(86003);
    Tally rays("ray-disc"), segs("segment-disc");
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 n = rng.unit();
        const float d = rng.uniform(-3, 3);
        const JxPlane plane{n.x, n.y, n.z, d};
        const JxVector3 q = rng.point(3);
        const JxVector3 centre = vecSub(q, vecScale(n, vecDot(n, q) + d));
        const float radius = rng.uniform(0.3f, 3);
        const JxVector3 o = rng.point(6);
        const JxVector3 u = vecNormalize(vecSub(vecAdd(centre, rng.point(radius * 1.5f)), o));
        const K::Plane_3 exact(n.x, n.y, n.z, d);
        double t = 0;
        const bool crosses = exactPlaneT(o, u, exact, &t);
        const double s = double(n.x) * u.x + double(n.y) * u.y + double(n.z) * u.z;
        // Exact squared distance of the crossing from the centre, against r^2.
        double rim = 0;
        if (crosses) {
            const DVec at = dadd(dv(o), dscale(dv(u), t));
            const DVec off = dsub(at, dv(centre));
            rim = ddot(off, off) - double(radius) * radius;
        }
        const bool parallelBand = std::fabs(std::fabs(s) - 1e-5) < kBand;
        const double rimBand = kBand * (1 + double(radius) * radius) + planeAllowance(o, d, s, t) * 2 * radius;
        float got = 0;
        JxVector3 at{};
        const bool hit = intersectRayDisc(JxRay{o, u}, plane, centre, radius, &got, &at);
        rays.flag(hit, crosses && t >= 0 && std::fabs(s) >= 1e-5 && rim < 0,
                  parallelBand || std::fabs(t) < kBand || std::fabs(rim) < rimBand, i);
        if (hit && crosses) {
            ++rays.hits;
            rays.distance(got, t, planeAllowance(o, d, s, t), i);
        }

        // A segment from o to a point past or short of the plane.
        const JxVector3 p1 = vecAdd(o, vecScale(u, float(t) * rng.uniform(0.5f, 1.5f)));
        const JxLineSegment seg{o, p1};
        const double len = std::sqrt(ddot(dsub(dv(p1), dv(o)), dsub(dv(p1), dv(o))));
        const auto sr = CGAL::intersection(K::Segment_3(ex(o), ex(p1)), exact);
        const P3* sp = sr ? boost::get<P3>(&*sr) : nullptr;
        double sRim = 1, sWant = 0;
        if (sp) {
            sWant = std::sqrt(dbl(CGAL::squared_distance(*sp, ex(o))));
            sRim = dbl(CGAL::squared_distance(*sp, ex(centre))) - double(radius) * radius;
        }
        const bool segHit = intersectSegmentDisc(seg, plane, centre, radius, &got, &at, kJxEpsilon);
        segs.flag(segHit, sp != nullptr && sRim < 0,
                  parallelBand || !crosses || std::fabs(t) < kBand || std::fabs(len - std::fabs(t)) < kBand ||
                      std::fabs(sRim) < rimBand,
                  i);
        if (segHit && sp) {
            ++segs.hits;
            segs.distance(got, sWant, planeAllowance(o, d, s, sWant) + 4 * kUlp * len, i);
        }
    }
}

// [SECTION] Spheres

// The line o + u t against the sphere, exactly: a t^2 - 2 b t + c = 0 with a = u.u,
// b = u.(centre - o), c = |centre - o|^2 - r^2; disc = b^2 - a c.
struct ExactQuad {
    double a, b, c, disc;
    double foot() const { return b / a; }
    double entry() const { return (b - std::sqrt(std::max(disc, 0.0))) / a; }
    double exit() const { return (b + std::sqrt(std::max(disc, 0.0))) / a; }
    // r^2 minus the centre's squared distance from the line.
    double depth() const { return disc / (a * a); }
};

ExactQuad exactSphere(const JxVector3& o, const JxVector3& u, const JxSphere& s) {
    const V3 uu = exv(u);
    const V3 m = P3(s.x, s.y, s.z) - ex(o);
    const K::FT a = uu * uu, b = uu * m, c = m * m - K::FT(s.r) * K::FT(s.r);
    const K::FT disc = b * b - a * c;
    return {dbl(a), dbl(b), dbl(c), dbl(disc)};
}

// What rounding allows for the caster's root: the foot t = u.m and D = |m - u t|^2 carry
// roundings of |m| + |t| in size, the half chord sqrt(r^2 - D) those of D over twice its length.
double sphereAllowance(const JxVector3& o, const JxSphere& s, const ExactQuad& q) {
    const double m = std::fabs(o.x - s.x) + std::fabs(o.y - s.y) + std::fabs(o.z - s.z);
    const double e = 4 * kUlp * (m + std::fabs(q.foot()));
    const double dist = std::sqrt(std::max(0.0, double(s.r) * s.r - q.depth()));
    const double h = std::sqrt(std::max(q.depth(), 1e-4));
    return 2 * (e + (2 * dist * e + 4 * kUlp * double(s.r) * s.r) / (2 * h));
}

// The caster takes the foot of the centre below this r^2 - D (a grazing line); the float
// decision wavers within the allowance of D itself.
constexpr double kGrazeDepth = 1e-4;

// Checks a sphere root where grazing may decide either way.
void sphereDistance(Tally& tally, double got, const ExactQuad& q, double root, double allowance, const JxVector3& o,
                    const JxSphere& s, int i) {
    const double m = std::fabs(o.x - s.x) + std::fabs(o.y - s.y) + std::fabs(o.z - s.z);
    const double waver = 16 * kUlp * (m + std::fabs(q.foot())) * (m + s.r);
    if (q.depth() <= kGrazeDepth - waver) {
        tally.distance(got, q.foot(), allowance, i);
    } else if (q.depth() >= kGrazeDepth + waver) {
        tally.distance(got, root, allowance, i);
    } else {
        const double a = std::fabs(got - q.foot()), b = std::fabs(got - root);
        tally.distance(got, a < b ? q.foot() : root, allowance, i);
    }
}

TEST(CastOracle, RaysLinesAndSegmentsAgainstSpheres) {
    Rng rng(86004);
    Tally rays("ray-sphere"), lines("line-sphere"), segs("segment-sphere");
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 c = rng.point(3);
        const JxSphere sphere{c.x, c.y, c.z, rng.uniform(0.2f, 3)};
        const JxVector3 o = rng.point(6);
        const JxVector3 u = vecNormalize(vecSub(vecAdd(c, rng.point(sphere.r * 1.5f)), o));
        const ExactQuad q = exactSphere(o, u, sphere);
        const double allowance = sphereAllowance(o, sphere, q);
        const bool inside = q.c <= 0;
        // Grazing: the caster takes the foot of the centre for r^2 - D up to 1e-4.
        const bool grazing = q.depth() >= -kBand && q.depth() <= 1e-4 + kBand;
        const bool nearSurface = std::fabs(q.c) < kBand * (1 + double(sphere.r));
        auto wantPoint = [&](double t) { return dadd(dv(o), dscale(dv(u), t)); };
        auto wantNormal = [&](double t) { return dsub(wantPoint(t), dv(c)); };

        float got = 0;
        JxContact rec, srec;
        const bool hit = castRaySphere(JxRay{o, u}, sphere, &got, &rec, &srec);
        const bool want = inside || (q.disc >= 0 && q.foot() >= 0);
        rays.flag(hit, want, nearSurface || std::fabs(q.depth()) < kBand || std::fabs(q.foot()) < kBand, i);
        if (hit && want && !nearSurface) {
            ++rays.hits;
            const double t = inside ? q.exit() : q.entry();
            sphereDistance(rays, got, q, t, allowance, o, sphere, i);
            if (!grazing) {
                rays.normal(srec.normal, wantNormal(t), i);
                rays.normal(rec.normal, dscale(wantNormal(t), -1), i);
            }
        }

        const bool lineHit = castLineSphere(JxLine{o, u}, sphere, &got, &rec, nullptr);
        lines.flag(lineHit, q.disc >= 0, std::fabs(q.depth()) < kBand, i);
        if (lineHit && q.disc >= 0) {
            ++lines.hits;
            sphereDistance(lines, got, q, q.entry(), allowance, o, sphere, i);
        }

        // The segment from o to a random point near the sphere.
        const JxVector3 p1 = vecAdd(c, rng.point(sphere.r * 1.5f));
        const JxVector3 axis = vecSub(p1, o);
        const float len = vecLength(axis);
        if (len < 0.01f) continue;
        const JxVector3 su = vecScale(axis, 1.0f / len);
        const ExactQuad sq = exactSphere(o, su, sphere);
        const DVec end1 = dsub(dv(p1), dv(c));
        const double c1 = ddot(end1, end1) - double(sphere.r) * sphere.r;
        const bool in0 = sq.c <= 0, in1 = c1 <= 0;
        double sWant = 0;
        bool sHit;
        if (in0 && in1) {
            sHit = true;
            sWant = len;
        } else if (in0) {
            sHit = true;
            sWant = sq.exit();
        } else {
            sHit = sq.disc >= 0 && sq.foot() >= 0 && sq.entry() <= len;
            sWant = sq.entry();
        }
        const bool segHit = castSegmentSphere(JxLineSegment{o, p1}, sphere, &got, &rec, nullptr);
        segs.flag(segHit, sHit,
                  std::fabs(sq.c) < kBand * (1 + sphere.r) || std::fabs(c1) < kBand * (1 + sphere.r) ||
                      std::fabs(sq.depth()) < kBand || std::fabs(sq.entry() - len) < kBand,
                  i);
        if (segHit && sHit && !(in0 && in1)) {
            ++segs.hits;
            sphereDistance(segs, got, sq, sWant, sphereAllowance(o, sphere, sq) + 4 * kUlp * len, o, sphere, i);
        } else if (segHit && sHit) {
            ++segs.hits;
            segs.distance(got, len, 4 * kUlp * len, i);
        }
    }
}

// [SECTION] Triangles

// Twice the signed areas of the exact crossing P with each edge, ((pi - P) x (pj - pi)).n, n
// the unit normal: the caster's inside test.
double insideMargin(const JxTriangle& tri, DVec p) {
    const DVec a = dv(tri.p0), b = dv(tri.p1), c = dv(tri.p2);
    const DVec n = dunit(dcross(dsub(b, a), dsub(c, a)));
    const DVec v[4] = {a, b, c, a};
    double m = 1e30;
    for (int k = 0; k < 3; ++k) m = std::min(m, ddot(dcross(dsub(v[k], p), dsub(v[k + 1], v[k])), n));
    return m;
}

TEST(CastOracle, RaysLinesAndSegmentsAgainstTriangles) {
    Rng rng(86005);
    Tally rays("ray-triangle"), lines("line-triangle"), segs("segment-triangle");
    for (int i = 0; i < kCases; ++i) {
        const JxTriangle tri{rng.point(4), rng.point(4), rng.point(4)};
        const DVec cr = dcross(dsub(dv(tri.p1), dv(tri.p0)), dsub(dv(tri.p2), dv(tri.p0)));
        const double area2 = std::sqrt(ddot(cr, cr));
        if (area2 < 0.05) continue;
        const DVec n = dscale(cr, 1 / area2);
        // Aim at a point of the plane with weights in -0.3 .. 1.3.
        const float w1 = rng.uniform(-0.3f, 1.3f), w2 = rng.uniform(-0.3f, 1.3f - w1);
        const JxVector3 aim = vecAdd(tri.p0, vecAdd(vecScale(vecSub(tri.p1, tri.p0), w1), vecScale(vecSub(tri.p2, tri.p0), w2)));
        const JxVector3 o = rng.point(6);
        const JxVector3 u = vecNormalize(vecSub(aim, o));
        const K::Plane_3 plane(ex(tri.p0), ex(tri.p1), ex(tri.p2));
        // The plane through the corners, scaled to the unit normal for the allowances.
        double t = 0;
        const bool crosses = exactPlaneT(o, u, plane, &t);
        const double s = ddot(n, dv(u));
        const DVec at = dadd(dv(o), dscale(dv(u), t));
        const double margin = crosses ? insideMargin(tri, at) : -1;
        const double f = ddot(n, dsub(dv(o), dv(tri.p0)));
        const double allowance = 8 * kUlp * (norm1(o) + 3 * norm1(tri.p0) + std::fabs(t)) / std::fabs(s);
        const bool band = std::fabs(std::fabs(s) - 1e-5) < kBand || std::fabs(margin + 0.01) < kBand * 10;
        const bool exactHit = bool(CGAL::do_intersect(K::Ray_3(ex(o), exv(u)), K::Triangle_3(ex(tri.p0), ex(tri.p1), ex(tri.p2))));

        float got = 0;
        JxContact rec, trec;
        const bool hit = castRayTriangle(JxRay{o, u}, tri, &got, &rec, &trec);
        rays.flag(hit, crosses && t >= 0 && std::fabs(s) >= 1e-5 && margin >= -0.01, band || std::fabs(t) < kBand, i);
        // Whatever the slack lets in, an exact hit is never missed.
        rays.flag(hit || !exactHit, true, band || std::fabs(t) < kBand || std::fabs(s) < 1e-5 + kBand, i);
        if (hit && crosses) {
            ++rays.hits;
            rays.distance(got, t, allowance, i);
            if (std::fabs(f) > kBand) {
                rays.normal(trec.normal, dscale(n, f >= 0 ? 1 : -1), i);
                rays.normal(rec.normal, dscale(n, f >= 0 ? -1 : 1), i);
            }
        }

        const bool lineHit = castLineTriangle(JxLine{o, u}, tri, &got, &rec, &trec);
        lines.flag(lineHit, crosses && std::fabs(s) >= 1e-5 && margin >= -0.01, band, i);
        if (lineHit && crosses) {
            ++lines.hits;
            lines.distance(got, t, allowance, i);
            lines.normal(trec.normal, n, i);
        }

        // A segment from o ending short of or past the plane.
        const JxVector3 p1 = vecAdd(o, vecScale(u, float(t) * rng.uniform(0.5f, 1.5f)));
        const double len = std::sqrt(ddot(dsub(dv(p1), dv(o)), dsub(dv(p1), dv(o))));
        const auto sr = CGAL::intersection(K::Segment_3(ex(o), ex(p1)), plane);
        const P3* sp = sr ? boost::get<P3>(&*sr) : nullptr;
        const double sMargin = sp ? insideMargin(tri, {dbl(sp->x()), dbl(sp->y()), dbl(sp->z())}) : -1;
        const bool segHit = castSegmentTriangle(JxLineSegment{o, p1}, tri, &got, &rec, nullptr);
        segs.flag(segHit, sp != nullptr && sMargin >= -0.01,
                  band || !crosses || std::fabs(t) < kBand || std::fabs(len - std::fabs(t)) < kBand ||
                      std::fabs(sMargin + 0.01) < kBand * 10,
                  i);
        if (segHit && sp) {
            ++segs.hits;
            segs.distance(got, std::sqrt(dbl(CGAL::squared_distance(*sp, ex(o)))), allowance + 4 * kUlp * len, i);
        }
    }
}

// [SECTION] Capsules

// The parameter interval of o + u t inside the capsule (convex: the union of the end spheres'
// intervals and the body's, the infinite cylinder's cut to the axis's slab). False when the
// line misses it.
bool exactCapsuleSpan(const JxVector3& o, const JxVector3& u, const JxCapsule& cap, double* tin, double* tout) {
    double lo = 1e30, hi = -1e30;
    for (const JxVector3& e : {cap.p0, cap.p1}) {
        const ExactQuad q = exactSphere(o, u, JxSphere{e.x, e.y, e.z, cap.radius});
        if (q.disc < 0) continue;
        lo = std::min(lo, q.entry());
        hi = std::max(hi, q.exit());
    }
    // Body: |m + u t|^2 - ((m + u t).A)^2 / A.A <= r^2 and 0 <= (m + u t).A <= A.A.
    const V3 A = ex(cap.p1) - ex(cap.p0);
    const V3 m = ex(o) - ex(cap.p0);
    const V3 uu = exv(u);
    const K::FT dd = A * A, md = m * A, nd = uu * A;
    const K::FT qa = dd * (uu * uu) - nd * nd;
    const K::FT qb = dd * (m * uu) - md * nd;
    const K::FT qc = dd * (m * m - K::FT(cap.radius) * K::FT(cap.radius)) - md * md;
    const double a = dbl(qa), b = dbl(qb), disc = dbl(qb * qb - qa * qc);
    if (a > 0 && disc >= 0) {
        double t0 = (-b - std::sqrt(disc)) / a, t1 = (-b + std::sqrt(disc)) / a;
        // Cut to the slab 0 <= (m + u t).A <= A.A.
        const double mdd = dbl(md), ndd = dbl(nd), ddd = dbl(dd);
        if (ndd != 0) {
            double s0 = -mdd / ndd, s1 = (ddd - mdd) / ndd;
            if (s0 > s1) std::swap(s0, s1);
            t0 = std::max(t0, s0);
            t1 = std::min(t1, s1);
        } else if (mdd < 0 || mdd > ddd) {
            t0 = 1, t1 = 0;
        }
        if (t0 <= t1) {
            lo = std::min(lo, t0);
            hi = std::max(hi, t1);
        }
    }
    if (lo > hi) return false;
    *tin = lo;
    *tout = hi;
    return true;
}

// First-order rounding of the caster's cylinder roots (-qb -+ sqrt(qb^2 - qa qc)) / qa, from
// the sizes of the terms each coefficient is formed of; the end spheres' roots round less.
double capsuleAllowance(const JxVector3& o, const JxVector3& u, const JxCapsule& cap, double t) {
    const DVec A = dsub(dv(cap.p1), dv(cap.p0)), m = dsub(dv(o), dv(cap.p0)), uu = dv(u);
    const double dd = ddot(A, A), md = ddot(m, A), nd = ddot(uu, A), mu = ddot(m, uu);
    const double k = ddot(m, m) - double(cap.radius) * cap.radius;
    const double qa = dd - nd * nd, qb = mu * dd - md * nd, qc = k * dd - md * md;
    const double disc = std::max(qb * qb - qa * qc, 1e-30);
    const double eA = 4 * kUlp * (dd + nd * nd), eB = 4 * kUlp * (std::fabs(mu) * dd + std::fabs(md * nd));
    const double eC = 4 * kUlp * ((ddot(m, m) + double(cap.radius) * cap.radius) * dd + md * md);
    const double eD = 2 * std::fabs(qb) * eB + std::fabs(qa) * eC + std::fabs(qc) * eA + 2 * kUlp * (qb * qb + std::fabs(qa * qc));
    const double eRoot = eD / (2 * std::sqrt(disc));
    return 2 * ((eB + eRoot) / qa + t * eA / qa) + 8 * kUlp * (std::sqrt(ddot(m, m)) + t);
}

TEST(CastOracle, RaysLinesAndSegmentsAgainstCapsules) {
    Rng rng(86006);
    Tally rays("ray-capsule"), lines("line-capsule"), segs("segment-capsule");
    for (int i = 0; i < kCases; ++i) {
        JxCapsule cap{};
        cap.p0 = rng.point(3);
        cap.p1 = vecAdd(cap.p0, rng.point(3));
        cap.radius = rng.uniform(0.2f, 2);
        const JxVector3 axis = vecSub(cap.p1, cap.p0);
        if (vecLength(axis) < 0.05f) continue;
        const JxVector3 a = vecNormalize(axis);
        const JxVector3 aim = vecAdd(vecAdd(cap.p0, vecScale(axis, rng.uniform(-0.3f, 1.3f))), rng.point(cap.radius * 1.5f));
        const JxVector3 o = rng.point(7);
        const JxVector3 u = vecNormalize(vecSub(aim, o));
        double tin = 0, tout = 0;
        const bool meets = exactCapsuleSpan(o, u, cap, &tin, &tout);
        const double span = std::max(1e-4, tout - tin);
        const double allowance = capsuleAllowance(o, u, cap, std::fabs(tin) + std::fabs(tout));
        const bool grazing = meets && span < 0.03;
        const bool inside = meets && tin <= 0 && tout >= 0;
        const bool nearSurface = meets && (std::fabs(tin) < kBand || std::fabs(tout) < kBand);

        float got = 0;
        JxContact rec, crec;
        const bool hit = castRayCapsule(JxRay{o, u}, cap, &got, &rec, &crec);
        rays.flag(hit, meets && tout >= 0, grazing || nearSurface, i);
        if (hit && meets && !grazing) {
            ++rays.hits;
            rays.distance(got, inside ? tout : tin, allowance, i);
            // The exact normal at the point: from the axis's nearest point.
            const DVec p = dadd(dv(o), dscale(dv(u), inside ? tout : tin));
            const double s = std::clamp(ddot(dsub(p, dv(cap.p0)), dv(a)), 0.0, double(vecLength(axis)));
            rays.normal(crec.normal, dsub(p, dadd(dv(cap.p0), dscale(dv(a), s))), i);
        }

        const bool lineHit = castLineCapsule(JxLine{o, u}, cap, &got, &rec, nullptr);
        lines.flag(lineHit, meets, grazing, i);
        if (lineHit && meets && !grazing) {
            ++lines.hits;
            lines.distance(got, tin, allowance, i);
        }

        // Along u: short of or past the entry (past the exit from inside).
        const float reach = meets ? float(tin > 0 ? tin : std::max(tout, 1.0)) : 5.0f;
        const JxVector3 p1 = vecAdd(o, vecScale(u, reach * rng.uniform(0.5f, 1.5f)));
        const float len = vecLength(vecSub(p1, o));
        if (len < 0.01f) continue;
        const bool segHit = castSegmentCapsule(JxLineSegment{o, p1}, cap, &got, &rec, nullptr);
        const bool segWant = meets && (inside || (tin >= 0 && tin <= len));
        segs.flag(segHit, segWant, grazing || nearSurface || (meets && std::fabs(tin - len) < kBand), i);
        if (segHit && segWant && !inside && !grazing) {
            ++segs.hits;
            segs.distance(got, tin, allowance, i);
        }
    }
}

// Casters within a few degrees of the capsule's axis, placed where each meets the capsule: the
// body's side entered from outside or left from inside, an end sphere entered from beyond the
// end or left from inside. Each row is built in the capsule's own frame (axial position and
// radial offset of the start, tilt toward or away from the axis) and posed two ways: in a
// general frame for the ray, segment and line casts, and with the caster vertical for the
// vertical ray.
struct NearAxisRow {
    const char* what;
    float s0;       // axial position of the start
    float d0;       // its distance from the axis
    float heading;  // +1 along p0 -> p1, -1 back
    float tiltDeg;  // angle from the axis, toward the axis for a start outside the radius
};

constexpr float kNearAxisLength = 10, kNearAxisRadius = 0.5f;

// The tilted caster's direction in the capsule's frame (axis x, offset y), unit.
void nearAxisLocal(const NearAxisRow& row, double* ux, double* uy) {
    const double th = row.tiltDeg * M_PI / 180;
    // Toward the axis (-y) when starting outside the radius, away (+y) from inside.
    *ux = row.heading * std::cos(th);
    *uy = (row.d0 > kNearAxisRadius ? -1 : 1) * std::sin(th);
}

// Checks one posed caster against the exact span: flag, distance and the capsule's normal.
void nearAxisCheck(const std::string& what, const JxCapsule& cap, const JxVector3& o, const JxVector3& u,
                   bool castHit, float castT, const JxContact& capRec, bool wantHit, double want) {
    EXPECT_EQ(castHit, wantHit) << what;
    if (!castHit || !wantHit) return;
    // Rounding of the axis and direction moves a crossing this close to parallel by about
    // 8 ulp of its parameter over the sine of the angle.
    const DVec a = dunit(dsub(dv(cap.p1), dv(cap.p0)));
    const DVec uu = dv(u);
    const double sine = std::sqrt(ddot(dcross(a, uu), dcross(a, uu)));
    EXPECT_NEAR(castT, want, 1e-5 * std::max(1.0, std::fabs(want)) + 8 * kUlp * std::fabs(want) / sine) << what;
    const DVec p = dadd(dv(o), dscale(uu, want));
    const double len = std::sqrt(ddot(dsub(dv(cap.p1), dv(cap.p0)), dsub(dv(cap.p1), dv(cap.p0))));
    const double s = std::clamp(ddot(dsub(p, dv(cap.p0)), a), 0.0, len);
    const DVec n = dsub(p, dadd(dv(cap.p0), dscale(a, s)));
    EXPECT_GE(ddot(dunit(dv(capRec.normal)), dunit(n)), kCosTwoDegrees) << what << ": capsule's normal";
}

TEST(CastOracle, NearAxisCastsAgainstCapsules) {
    const NearAxisRow rows[] = {
        {"outside the radius, entering the side ahead", 1.0f, 0.6f, 1, 2.0f},
        {"outside the radius, entering the side backward", 9.0f, 0.6f, -1, 2.0f},
        {"outside the radius, steeper within the band", 2.0f, 0.7f, 1, 2.5f},
        {"outside the radius, shallow side entry", 1.0f, 0.53f, 1, 0.5f},
        {"inside, leaving through the side ahead", 1.0f, 0.3f, 1, 2.0f},
        {"inside, leaving through the side backward", 8.0f, 0.2f, -1, 1.5f},
        {"beyond p0, entering its end sphere", -2.0f, 0.2f, 1, 1.0f},
        {"beyond p1, entering its end sphere", 12.0f, 0.1f, -1, 0.8f},
        {"inside, leaving through the p1 end sphere", 6.0f, 0.1f, 1, 0.5f},
        {"beyond p0, converging too late to meet the side", -1.0f, 0.9f, 1, 0.3f},
    };
    // A general frame for the capsule's axis and the start's offset.
    const DVec ax = dunit({0.3, 0.8, -0.5});
    const DVec off = dunit(dcross(ax, {0, 0, 1}));
    const DVec base{0.4, -1.2, 0.9};
    auto world = [&](DVec frameX, DVec frameY, double x, double y) {
        const DVec p = dadd(base, dadd(dscale(frameX, x), dscale(frameY, y)));
        return JxVector3{float(p.x), float(p.y), float(p.z), 0.0f};
    };
    for (const NearAxisRow& row : rows) {
        double lx = 0, ly = 0;
        nearAxisLocal(row, &lx, &ly);
        // General pose.
        {
            JxCapsule cap{};
            cap.p0 = world(ax, off, 0, 0);
            cap.p1 = world(ax, off, kNearAxisLength, 0);
            cap.radius = kNearAxisRadius;
            const JxVector3 o = world(ax, off, row.s0, row.d0);
            const DVec ud = dadd(dscale(ax, lx), dscale(off, ly));
            const JxVector3 u = vecNormalize(JxVector3{float(ud.x), float(ud.y), float(ud.z), 0.0f});
            double tin = 0, tout = 0;
            const bool meets = exactCapsuleSpan(o, u, cap, &tin, &tout);
            const bool inside = meets && tin <= 0 && tout >= 0;
            float t = -1;
            JxContact rec, crec;
            const bool ray = castRayCapsule(JxRay{o, u}, cap, &t, &rec, &crec);
            nearAxisCheck(std::string(row.what) + " (ray)", cap, o, u, ray, t, crec, meets && tout >= 0,
                          inside ? tout : tin);
            const bool line = castLineCapsule(JxLine{o, u}, cap, &t, &rec, &crec);
            nearAxisCheck(std::string(row.what) + " (line)", cap, o, u, line, t, crec, meets, tin);
            // A segment reaching past the first meeting (from outside), and one stopping short.
            if (!inside) {
                const double reach = meets ? tin : 5.0;
                for (double f : {1.5, 0.5}) {
                    const JxVector3 p1 = vecAdd(o, vecScale(u, float(reach * f)));
                    const double len = std::sqrt(ddot(dsub(dv(p1), dv(o)), dsub(dv(p1), dv(o))));
                    const bool seg = castSegmentCapsule(JxLineSegment{o, p1}, cap, &t, &rec, &crec);
                    nearAxisCheck(std::string(row.what) + (f > 1 ? " (segment past it)" : " (segment short of it)"),
                                  cap, o, u, seg, t, crec, meets && tin >= 0 && tin <= len, tin);
                    // A sphere swept the same way against the capsule thinner by its radius
                    // meets where the segment meets the whole capsule.
                    JxCapsule thin = cap;
                    thin.radius = kNearAxisRadius - 0.2f;
                    const bool swept = sweepSphereCapsule(JxSphere{o.x, o.y, o.z, 0.2f}, thin, vecSub(p1, o), &t, &rec, &crec);
                    nearAxisCheck(std::string(row.what) + (f > 1 ? " (sphere swept past it)" : " (sphere swept short of it)"),
                                  cap, o, u, swept, t, crec, meets && tin >= 0 && tin <= len, tin);
                }
            }
        }
        // Vertical pose: the caster along +Y or -Y, the capsule tilted about it.
        {
            const double alpha = std::atan2(ly, lx);
            const double phi = M_PI / 2 - alpha;  // turns the caster's direction onto +Y
            const DVec fx{std::cos(phi), std::sin(phi), 0}, fy{-std::sin(phi), std::cos(phi), 0};
            JxCapsule cap{};
            cap.p0 = world(fx, fy, 0, 0);
            cap.p1 = world(fx, fy, kNearAxisLength, 0);
            cap.radius = kNearAxisRadius;
            const JxVector3 o = world(fx, fy, row.s0, row.d0);
            const JxVector3 u{0, 1, 0, 0};
            double tin = 0, tout = 0;
            const bool meets = exactCapsuleSpan(o, u, cap, &tin, &tout);
            const bool inside = meets && tin <= 0 && tout >= 0;
            float t = -1;
            JxContact rec, crec;
            const bool ray = castRayYCapsule(JxRayY{o.x, o.y, o.z, 1.0f}, cap, &t, &rec, &crec);
            nearAxisCheck(std::string(row.what) + " (vertical ray)", cap, o, u, ray, t, crec, meets && tout >= 0,
                          inside ? tout : tin);
        }
    }
}

// [SECTION] Boxes

// The exact parameter span of o + u t inside the box: false when the ray misses it.
bool exactBoxSpan(const JxVector3& o, const JxVector3& u, const JxAABB& box, double* tin, double* tout) {
    const auto r = CGAL::intersection(K::Ray_3(ex(o), exv(u)), K::Iso_cuboid_3(ex(box.min), ex(box.max)));
    if (!r) return false;
    auto param = [&](const P3& p) { return dbl(((p - ex(o)) * exv(u)) / (exv(u) * exv(u))); };
    if (const P3* p = boost::get<P3>(&*r)) {
        *tin = *tout = param(*p);
    } else if (const K::Segment_3* sg = boost::get<K::Segment_3>(&*r)) {
        *tin = std::min(param(sg->source()), param(sg->target()));
        *tout = std::max(param(sg->source()), param(sg->target()));
    } else {
        return false;
    }
    return true;
}

// How far the point lies from the box's surface (inside: from its nearest face). A ray's span
// starts at 0 from inside, so the span alone cannot tell a start on the surface.
double boxSurfaceGap(const JxVector3& p, const JxAABB& box) {
    const double lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
    const double q[3] = {p.x, p.y, p.z};
    double out = 0, in = 1e30;
    for (int k = 0; k < 3; ++k) {
        const double below = lo[k] - q[k], above = q[k] - hi[k];
        if (below > 0) out += below * below;
        if (above > 0) out += above * above;
        in = std::min({in, std::fabs(below), std::fabs(above)});
    }
    return out > 0 ? std::sqrt(out) : in;
}

TEST(CastOracle, RaysAndSegmentsAgainstBoxes) {
    Rng rng(86007);
    Tally rays("ray-box"), segs("segment-box"), lines("line-box");
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 a = rng.point(3), b = rng.point(3);
        const JxAABB box{JxVector3{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0},
                         JxVector3{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0}};
        const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
        const JxVector3 o = rng.point(6);
        const JxVector3 u = vecNormalize(vecSub(vecAdd(c, rng.point(2)), o));
        double tin = 0, tout = 0;
        const bool meets = exactBoxSpan(o, u, box, &tin, &tout);
        const bool inside = meets && tin <= 0;
        // The box casts keep within 1e-5 relative on this table without a rounding allowance.
        auto allowance = [](double) { return 0.0; };
        // Grazing an edge or a face, starting on the surface, or a direction component near the
        // parallel threshold: banded.
        const bool band = (meets && (tout - tin < kBand || boxSurfaceGap(o, box) < kBand || std::fabs(tout) < kBand)) ||
                          std::fabs(std::fabs(u.x) - 1e-5) < kBand || std::fabs(std::fabs(u.y) - 1e-5) < kBand ||
                          std::fabs(std::fabs(u.z) - 1e-5) < kBand;
        float got = 0;
        JxContact rec, brec;
        const bool hit = castRayAABB(JxRay{o, u}, box, &got, &rec, &brec);
        rays.flag(hit, meets && tout >= 0, band, i);
        if (hit && meets && !band) {
            ++rays.hits;
            const double want = inside ? tout : tin;
            rays.distance(got, want, allowance(want), i);
            // The face hit: the one the exact point lies on (its outward normal).
            const DVec p = dadd(dv(o), dscale(dv(u), want));
            DVec n{0, 0, 0};
            double best = 1e30;
            const double faces[6][4] = {{-1, 0, 0, -box.min.x}, {1, 0, 0, box.max.x}, {0, -1, 0, -box.min.y},
                                        {0, 1, 0, box.max.y},   {0, 0, -1, -box.min.z}, {0, 0, 1, box.max.z}};
            for (const auto& f : faces) {
                const double gap = std::fabs(f[0] * p.x + f[1] * p.y + f[2] * p.z - f[3]);
                if (gap < best) best = gap, n = {f[0], f[1], f[2]};
            }
            rays.normal(brec.normal, n, i);
        }

        // The line from o: its first meeting from 3 half-diagonals behind.
        const double back = 3 * vecLength(vecSub(box.max, c));
        double lin = 0, lout = 0;
        const bool lineMeets = exactBoxSpan(vecSub(o, vecScale(u, float(back))), u, box, &lin, &lout);
        const bool lineHit = castLineAABB(JxLine{o, u}, box, &got, &rec, nullptr);
        lines.flag(lineHit, lineMeets && lout >= 0, band || (lineMeets && std::fabs(lin) < kBand), i);
        if (lineHit && lineMeets && !band) {
            ++lines.hits;
            const double want = (lin > 0 ? lin : lout) - back;
            lines.distance(got, want, allowance(want), i);
        }

        // A segment from o along u, short of, into or past the box.
        const float reach = meets ? float(std::max(tout, 1.0)) : 5.0f;
        const float len = reach * rng.uniform(0.3f, 1.5f);
        const JxVector3 p1 = vecAdd(o, vecScale(u, len));
        const bool in1 = meets && tin <= len && tout >= len;
        const bool segWant = meets && tout >= 0 && tin <= len;
        const bool segHit = castSegmentAABB(JxLineSegment{o, p1}, box, &got, &rec, nullptr);
        segs.flag(segHit, segWant, band || (meets && (std::fabs(tin - len) < kBand || std::fabs(tout - len) < kBand)),
                  i);
        if (segHit && segWant && !band) {
            ++segs.hits;
            // From outside the entry from p0; from inside the exit measured from p1; wholly
            // inside the length.
            const double want = inside ? (in1 ? len : len - tout) : tin;
            segs.distance(got, want, allowance(want), i);
        }
    }
}

// [SECTION] Oriented boxes

// A random oriented box: a rotation from a random unit quaternion (rows its axes), a centre,
// half extents.
JxOBB randomObb(Rng& rng) {
    float q[4];
    for (;;) {
        double l = 0;
        for (float& x : q) x = rng.uniform(-1, 1), l += double(x) * x;
        if (l > 0.05 && l <= 1) {
            for (float& x : q) x = float(x / std::sqrt(l));
            break;
        }
    }
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    JxOBB box{};
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                           {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                           {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) box.frame.m[i][j] = r[i][j];
    const JxVector3 c = rng.point(3);
    box.frame.m[3][0] = c.x, box.frame.m[3][1] = c.y, box.frame.m[3][2] = c.z, box.frame.m[3][3] = 1;
    box.extent = {rng.uniform(0.1f, 2), rng.uniform(0.1f, 2), rng.uniform(0.1f, 2), 0};
    return box;
}

// The exact span of o + u t inside the box as its frame defines it: box-space q = (p - c) R^-1
// with the float frame's rows R inverted exactly, so the box is the frame's own (slightly
// non-rigid) parallelepiped. Also the axis and sign of the face the span enters (and leaves)
// by, and the box-space direction, for the normals and the allowance.
struct ObbSpan {
    bool meets = false;
    double tin = 0, tout = 0;
    int inAxis = -1, outAxis = -1;
    double inSign = 0, outSign = 0;
    double dirBox[3] = {0, 0, 0};
    double sameFace = 1;  // smallest gap between the two nearest slab crossings at each end
};

ObbSpan exactObbSpan(const JxVector3& o, const JxVector3& u, const JxOBB& box, double tMin) {
    using FT = K::FT;
    FT R[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = box.frame.m[i][j];
    // Row vectors: q R = p - c, so q = (p - c) R^-1; R^-1 by cofactors.
    const FT det = R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) - R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) +
                   R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
    FT inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            inv[i][j] = (R[a][c] * R[b][d] - R[a][d] * R[b][c]) / det;
        }
    const FT m[3] = {FT(o.x) - FT(box.frame.m[3][0]), FT(o.y) - FT(box.frame.m[3][1]), FT(o.z) - FT(box.frame.m[3][2])};
    const FT d[3] = {FT(u.x), FT(u.y), FT(u.z)};
    const float e[3] = {box.extent.x, box.extent.y, box.extent.z};
    ObbSpan span;
    double lo = tMin, hi = 1e30, lo2 = -1e30, hi2 = 1e30;
    for (int k = 0; k < 3; ++k) {
        FT q0 = 0, dk = 0;
        for (int i = 0; i < 3; ++i) q0 += m[i] * inv[i][k], dk += d[i] * inv[i][k];
        span.dirBox[k] = dbl(dk);
        if (dk == 0) {
            if (q0 < -FT(e[k]) || q0 > FT(e[k])) return span;
            continue;
        }
        double t0 = dbl((-FT(e[k]) - q0) / dk), t1 = dbl((FT(e[k]) - q0) / dk);
        double s0 = -1, s1 = 1;
        if (t0 > t1) std::swap(t0, t1), std::swap(s0, s1);
        if (t0 > lo) lo2 = lo, lo = t0, span.inAxis = k, span.inSign = s0;
        else lo2 = std::max(lo2, t0);
        if (t1 < hi) hi2 = hi, hi = t1, span.outAxis = k, span.outSign = s1;
        else hi2 = std::min(hi2, t1);
    }
    if (lo > hi) return span;
    span.meets = true;
    span.tin = lo;
    span.tout = hi;
    span.sameFace = std::min(lo - lo2, hi2 - hi);
    return span;
}

// The world's outward normal of box face (axis, sign): the frame's row.
DVec obbFaceNormal(const JxOBB& box, int axis, double sign) {
    return dscale({box.frame.m[axis][0], box.frame.m[axis][1], box.frame.m[axis][2]}, sign);
}

// Rounding of the box-space start and direction moves the crossing of a face by a few ulp of
// the sizes involved over the box-space direction's component across that face.
double obbAllowance(const JxVector3& o, const JxOBB& box, const ObbSpan& span, int axis, double t) {
    if (axis < 0) return 0;
    const double c = std::fabs(box.frame.m[3][0]) + std::fabs(box.frame.m[3][1]) + std::fabs(box.frame.m[3][2]);
    return 16 * kUlp * (norm1(o) + c + std::fabs(t) + 3) / std::max(std::fabs(span.dirBox[axis]), 1e-6);
}

TEST(CastOracle, RaysLinesAndSegmentsAgainstOrientedBoxes) {
    Rng rng(86008);
    Tally rays("ray-oriented box"), segs("segment-oriented box"), lines("line-oriented box");
    for (int i = 0; i < kCases; ++i) {
        const JxOBB box = randomObb(rng);
        const JxVector3 c{box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2], 0};
        const JxVector3 o = rng.point(6);
        const JxVector3 u = vecNormalize(vecSub(vecAdd(c, rng.point(2)), o));
        const ObbSpan sp = exactObbSpan(o, u, box, -1e30);
        const bool meets = sp.meets && sp.tout >= 0;
        const double tin = std::max(sp.tin, 0.0), tout = sp.tout;
        const bool inside = meets && sp.tin <= 0;
        auto nearZero = [&](double v) { return std::fabs(std::fabs(v) - 1e-5) < kBand; };
        const bool band = (sp.meets && (sp.tout - sp.tin < kBand || std::fabs(sp.tin) < kBand ||
                                        std::fabs(sp.tout) < kBand || sp.sameFace < kBand)) ||
                          nearZero(sp.dirBox[0]) || nearZero(sp.dirBox[1]) || nearZero(sp.dirBox[2]);
        float got = 0;
        JxContact rec, brec;
        const bool hit = castRayOBB(JxRay{o, u}, box, &got, &rec, &brec);
        rays.flag(hit, meets, band, i);
        if (hit && meets && !band) {
            ++rays.hits;
            const double want = inside ? tout : tin;
            const int axis = inside ? sp.outAxis : sp.inAxis;
            rays.distance(got, want, obbAllowance(o, box, sp, axis, want), i);
            const DVec n = obbFaceNormal(box, axis, inside ? sp.outSign : sp.inSign);
            // The box's record the face's outward normal, the ray's its inward one.
            rays.normal(brec.normal, n, i);
            rays.normal(rec.normal, dscale(n, -1), i);
        }

        // The line from o: its first meeting from 3 half-diagonals behind.
        const double back = vecLength(box.extent) * 3.0;
        const ObbSpan ls = exactObbSpan(vecSub(o, vecScale(u, float(back))), u, box, -1e30);
        const bool lineMeets = ls.meets && ls.tout >= 0;
        const bool lineHit = castLineOBB(JxLine{o, u}, box, &got, &rec, &brec);
        lines.flag(lineHit, lineMeets, band || (ls.meets && (std::fabs(ls.tin) < kBand || ls.sameFace < kBand)), i);
        if (lineHit && lineMeets && !band) {
            ++lines.hits;
            const bool fromInside = ls.tin <= 0;
            const double want = (fromInside ? ls.tout : ls.tin) - back;
            const int axis = fromInside ? ls.outAxis : ls.inAxis;
            lines.distance(got, want, obbAllowance(o, box, ls, axis, want) + 8 * kUlp * back, i);
            lines.normal(brec.normal, obbFaceNormal(box, axis, fromInside ? ls.outSign : ls.inSign), i);
        }

        // A segment from o along u, short of, into or past the box.
        const float reach = meets ? float(std::max(tout, 1.0)) : 5.0f;
        const float len = reach * rng.uniform(0.3f, 1.5f);
        const JxVector3 p1 = vecAdd(o, vecScale(u, len));
        const double dlen = std::sqrt(ddot(dsub(dv(p1), dv(o)), dsub(dv(p1), dv(o))));
        const bool in1 = meets && sp.tin <= dlen && tout >= dlen;
        const bool segWant = meets && tin <= dlen;
        const bool segHit = castSegmentOBB(JxLineSegment{o, p1}, box, &got, &rec, &brec);
        segs.flag(segHit, segWant,
                  band || (sp.meets && (std::fabs(sp.tin - dlen) < kBand || std::fabs(tout - dlen) < kBand)), i);
        if (segHit && segWant && !band && !(inside && in1)) {
            ++segs.hits;
            // From outside the entry from p0; from inside the exit measured from p1.
            const double want = inside ? dlen - tout : tin;
            const int axis = inside ? sp.outAxis : sp.inAxis;
            segs.distance(got, want, obbAllowance(o, box, sp, axis, dlen) + 4 * kUlp * dlen, i);
            const DVec n = obbFaceNormal(box, axis, inside ? sp.outSign : sp.inSign);
            segs.normal(brec.normal, inside ? dscale(n, -1) : n, i);
        } else if (segHit && segWant && !band) {
            ++segs.hits;
            segs.distance(got, dlen, 4 * kUlp * dlen, i);
        }
    }
}

// [SECTION] Vertical rays

// Twice the signed area of (a, b, x) seen from above, the vertical ray's inside test for one
// edge: (b.z - a.z)(x.x - a.x) - (x.z - a.z)(b.x - a.x).
double aboveArea(const JxVector3& a, const JxVector3& b, double x, double z) {
    return (double(b.z) - a.z) * (x - a.x) - (z - a.z) * (double(b.x) - a.x);
}

TEST(CastOracle, VerticalRaysAgainstEveryShape) {
    Rng rng(86009);
    Tally spheres("vertical ray-sphere"), capsules("vertical ray-capsule"), boxes("vertical ray-box"),
        obbs("vertical ray-oriented box"), tris("vertical ray-triangle"), planes("vertical ray-horizontal plane");
    for (int i = 0; i < kCases; ++i) {
        const float dir = rng.uniform(0, 1) < 0.5f ? -1.0f : 1.0f;
        const JxVector3 u{0, dir, 0, 0};
        float got = 0;
        JxContact rec, orec;

        // A sphere, the ray starting above, below or inside within 1.5 radii horizontally.
        {
            const JxVector3 c = rng.point(3);
            const JxSphere sphere{c.x, c.y, c.z, rng.uniform(0.2f, 3)};
            const JxVector3 o{c.x + rng.uniform(-1.5f, 1.5f) * sphere.r, c.y + rng.uniform(-6, 6),
                              c.z + rng.uniform(-1.5f, 1.5f) * sphere.r, 0};
            const ExactQuad q = exactSphere(o, u, sphere);
            const bool inside = q.c <= 0;
            const bool want = inside || (q.disc >= 0 && q.foot() >= 0);
            const bool nearSurface = std::fabs(q.c) < kBand * (1 + double(sphere.r));
            const bool hit = castRayYSphere(JxRayY{o.x, o.y, o.z, dir}, sphere, &got, &rec, &orec);
            spheres.flag(hit, want, nearSurface || std::fabs(q.depth()) < kBand || std::fabs(q.foot()) < kBand, i);
            if (hit && want && !nearSurface) {
                ++spheres.hits;
                const double t = inside ? q.exit() : q.entry();
                sphereDistance(spheres, got, q, t, sphereAllowance(o, sphere, q), o, sphere, i);
                if (q.depth() > 1e-4 + kBand) {
                    const DVec n = dsub(dadd(dv(o), dscale(dv(u), t)), dv(c));
                    spheres.normal(orec.normal, n, i);
                    spheres.normal(rec.normal, dscale(n, -1), i);
                }
            }
        }

        // A capsule of any tilt, the ray within 1.5 radii of a point of its axis horizontally.
        {
            JxCapsule cap{};
            cap.p0 = rng.point(3);
            cap.p1 = vecAdd(cap.p0, rng.point(3));
            cap.radius = rng.uniform(0.2f, 2);
            const JxVector3 axis = vecSub(cap.p1, cap.p0);
            if (vecLength(axis) >= 0.05f) {
                const JxVector3 at = vecAdd(cap.p0, vecScale(axis, rng.uniform(-0.3f, 1.3f)));
                const JxVector3 o{at.x + rng.uniform(-1.5f, 1.5f) * cap.radius, at.y + rng.uniform(-7, 7),
                                  at.z + rng.uniform(-1.5f, 1.5f) * cap.radius, 0};
                double tin = 0, tout = 0;
                const bool meets = exactCapsuleSpan(o, u, cap, &tin, &tout);
                const bool inside = meets && tin <= 0 && tout >= 0;
                const bool grazing = meets && tout - tin < 0.03;
                const bool nearSurface = meets && (std::fabs(tin) < kBand || std::fabs(tout) < kBand);
                const bool hit = castRayYCapsule(JxRayY{o.x, o.y, o.z, dir}, cap, &got, &rec, &orec);
                capsules.flag(hit, meets && tout >= 0, grazing || nearSurface, i);
                if (hit && meets && !grazing) {
                    ++capsules.hits;
                    const double t = inside ? tout : tin;
                    capsules.distance(got, t, capsuleAllowance(o, u, cap, std::fabs(tin) + std::fabs(tout)), i);
                    const DVec p = dadd(dv(o), dscale(dv(u), t));
                    const DVec a = dunit(dv(axis));
                    const double s = std::clamp(ddot(dsub(p, dv(cap.p0)), a), 0.0, double(vecLength(axis)));
                    capsules.normal(orec.normal, dsub(p, dadd(dv(cap.p0), dscale(a, s))), i);
                }
            }
        }

        // An axis-aligned box: only the horizontal face looked at counts, so the exact span's
        // first meeting must lie on a horizontal face.
        {
            const JxVector3 a = rng.point(3), b = rng.point(3);
            const JxAABB box{JxVector3{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0},
                             JxVector3{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0}};
            const JxVector3 o{rng.uniform(box.min.x - 1, box.max.x + 1), rng.uniform(-6, 6),
                              rng.uniform(box.min.z - 1, box.max.z + 1), 0};
            double tin = 0, tout = 0;
            const bool meets = exactBoxSpan(o, u, box, &tin, &tout);
            const bool inside = meets && tin <= 0;
            const double rim = std::min({std::fabs(o.x - box.min.x), std::fabs(o.x - box.max.x),
                                         std::fabs(o.z - box.min.z), std::fabs(o.z - box.max.z)});
            const bool band = rim < kBand || boxSurfaceGap(o, box) < kBand;
            const bool hit = castRayYAABB(JxRayY{o.x, o.y, o.z, dir}, box, &got, &rec, &orec);
            boxes.flag(hit, meets, band, i);
            if (hit && meets && !band) {
                ++boxes.hits;
                const double t = inside ? tout : tin;
                boxes.distance(got, t, 0, i);
                // The face met ahead: the top going up from inside or down from outside. The
                // box's record its outward normal, the ray's the inward one.
                const double up = (inside == (dir > 0)) ? 1 : -1;
                boxes.normal(orec.normal, {0, up, 0}, i);
                boxes.normal(rec.normal, {0, -up, 0}, i);
            }
        }

        // An oriented box: through the box's frame the vertical ray is a general ray.
        {
            const JxOBB box = randomObb(rng);
            const JxVector3 o{box.frame.m[3][0] + rng.uniform(-2.5f, 2.5f), rng.uniform(-7, 7),
                              box.frame.m[3][2] + rng.uniform(-2.5f, 2.5f), 0};
            const ObbSpan sp = exactObbSpan(o, u, box, -1e30);
            const bool meets = sp.meets && sp.tout >= 0;
            const bool inside = meets && sp.tin <= 0;
            auto nearZero = [&](double v) { return std::fabs(std::fabs(v) - 1e-5) < kBand; };
            const bool band = (sp.meets && (sp.tout - sp.tin < kBand || std::fabs(sp.tin) < kBand ||
                                            std::fabs(sp.tout) < kBand || sp.sameFace < kBand)) ||
                              nearZero(sp.dirBox[0]) || nearZero(sp.dirBox[1]) || nearZero(sp.dirBox[2]);
            const bool hit = castRayYOBB(JxRayY{o.x, o.y, o.z, dir}, box, &got, &rec, &orec);
            obbs.flag(hit, meets, band, i);
            if (hit && meets && !band) {
                ++obbs.hits;
                const double t = inside ? sp.tout : sp.tin;
                const int axis = inside ? sp.outAxis : sp.inAxis;
                obbs.distance(got, t, obbAllowance(o, box, sp, axis, t), i);
                obbs.normal(orec.normal, obbFaceNormal(box, axis, inside ? sp.outSign : sp.inSign), i);
            }
        }

        // A triangle of the winding the vertical ray's inside test accepts (seen from above),
        // against CGAL's exact ray-triangle test; the other winding is never hit.
        {
            JxTriangle tri{rng.point(4), rng.point(4), rng.point(4)};
            const double cx = (double(tri.p0.x) + tri.p1.x + tri.p2.x) / 3,
                         cz = (double(tri.p0.z) + tri.p1.z + tri.p2.z) / 3;
            const double area = aboveArea(tri.p0, tri.p1, cx, cz);
            const DVec cr = dcross(dsub(dv(tri.p1), dv(tri.p0)), dsub(dv(tri.p2), dv(tri.p0)));
            if (std::fabs(area) > 0.05 && std::fabs(cr.y) > 0.05 * std::sqrt(ddot(cr, cr))) {
                if (area < 0) std::swap(tri.p1, tri.p2);
                const JxVector3 o{float(cx) + rng.uniform(-3, 3), rng.uniform(-6, 6), float(cz) + rng.uniform(-3, 3), 0};
                const K::Triangle_3 et(ex(tri.p0), ex(tri.p1), ex(tri.p2));
                const auto r = CGAL::intersection(K::Ray_3(ex(o), exv(u)), et);
                const P3* pt = r ? boost::get<P3>(&*r) : nullptr;
                const double edge = std::min({std::fabs(aboveArea(tri.p0, tri.p1, o.x, o.z)),
                                              std::fabs(aboveArea(tri.p1, tri.p2, o.x, o.z)),
                                              std::fabs(aboveArea(tri.p2, tri.p0, o.x, o.z))});
                const double t = pt ? dbl(pt->y() - K::FT(o.y)) * dir : 0;
                const bool band = edge < kBand * 10 || (pt && std::fabs(t) < kBand);
                const bool hit = castRayYTriangle(JxRayY{o.x, o.y, o.z, dir}, tri, &got, &rec, &orec);
                tris.flag(hit, pt != nullptr, band, i);
                if (hit && pt && !band) {
                    ++tris.hits;
                    const DVec n = dunit(cr);
                    tris.distance(got, t, 8 * kUlp * (norm1(o) + 3 * norm1(tri.p0) + std::fabs(t)) / std::fabs(n.y), i);
                    const double f = ddot(n, dsub(dv(o), dv(tri.p0)));
                    tris.normal(orec.normal, dscale(n, f >= 0 ? 1 : -1), i);
                }
                const JxTriangle flipped{tri.p0, tri.p2, tri.p1};
                tris.flag(castRayYTriangle(JxRayY{o.x, o.y, o.z, dir}, flipped, &got, &rec, &orec), false, band, i);
            }
        }

        // The horizontal plane y + d = 0.
        {
            const float d = rng.uniform(-4, 4);
            const JxVector3 o = rng.point(6);
            double t = 0;
            const bool crosses = exactPlaneT(o, u, K::Plane_3(0, 1, 0, d), &t);
            const bool hit = castRayYPlaneXZ(JxRayY{o.x, o.y, o.z, dir}, d, &got, &rec, &orec);
            planes.flag(hit, crosses && t >= 0, std::fabs(t) < kBand, i);
            if (hit && crosses) {
                ++planes.hits;
                planes.distance(got, t, planeAllowance(o, d, 1, t), i);
                planes.normal(orec.normal, {0, o.y + d >= 0 ? 1.0 : -1.0, 0}, i);
            }
        }
    }
}

}  // namespace cast_oracle_test

#else

TEST(CastOracle, NeedsCgal) {
    GTEST_SKIP() << "CGAL is not installed: the exact oracle is not built";
}

#endif
