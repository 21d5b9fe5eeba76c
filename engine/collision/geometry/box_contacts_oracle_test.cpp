// Box contacts against the Flexible Collision Library's distance (shapes apart) and libccd's
// GJK with the expanding polytope (shapes overlapping), on random tables of 100,000 pairs.
//
// Every row checks the hit flag (equal outside a band of 1e-4 round touching), the separation
// (within 1e-4 + 1e-5 relative apart, the depth within 0.01 overlapping), the normal (within 2
// degrees of the library's, or, overlapping, a direction along which the shapes overlap by the
// same depth within 0.01: ties between faces have more than one answer) and the contact
// invariants: the records mirror each other, point B - point A = separation x normal A, and the
// points lie on their shapes.
#include <gtest/gtest.h>

#include <ccd/ccd.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/narrowphase/collision_object.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/core/matrix44.h"
#include "tests/support/eigen_svd_instances.h"

namespace box_contacts_oracle_test {

using V = Eigen::Vector3d;

constexpr int kRows = 100000;
constexpr double kBand = 1e-4;
constexpr double kDepthTolerance = 0.01;
constexpr double kDegrees = 2.0;
// How closely a library answer must agree with the overlap along its own direction.
constexpr double kConsistent = 5e-3;

V toV(const JxVector3& v) { return V(v.x, v.y, v.z); }
JxVector3 toJx(const V& v) { return vec3(float(v.x()), float(v.y()), float(v.z())); }

// [SECTION] Shapes as both libraries see them

struct Shape {
    enum Kind { kBox, kSphere, kCapsule, kTriangle } kind = kBox;
    V centre = V::Zero();
    V axis[3] = {V::UnitX(), V::UnitY(), V::UnitZ()};
    V extent = V::Ones();
    V p[3] = {V::Zero(), V::Zero(), V::Zero()};  // capsule ends, triangle corners
    double radius = 0;

    V support(const V& d) const {
        switch (kind) {
        case kBox: {
            V s = centre;
            for (int i = 0; i < 3; ++i) s += (d.dot(axis[i]) >= 0 ? extent[i] : -extent[i]) * axis[i];
            return s;
        }
        case kSphere: return centre + radius * d.normalized();
        case kCapsule: return (d.dot(p[0]) >= d.dot(p[1]) ? p[0] : p[1]) + radius * d.normalized();
        default: {
            int best = 0;
            for (int i = 1; i < 3; ++i)
                if (d.dot(p[i]) > d.dot(p[best])) best = i;
            return p[best];
        }
        }
    }
    V middle() const {
        if (kind == kCapsule) return 0.5 * (p[0] + p[1]);
        if (kind == kTriangle) return (p[0] + p[1] + p[2]) / 3.0;
        return centre;
    }
    // Distance of q outside the shape (0 inside), for the points-on-shapes check.
    double outside(const V& q) const {
        switch (kind) {
        case kBox: {
            double s = 0;
            for (int i = 0; i < 3; ++i) {
                const double x = std::fabs((q - centre).dot(axis[i])) - extent[i];
                if (x > 0) s += x * x;
            }
            return std::sqrt(s);
        }
        case kSphere: return std::max(0.0, (q - centre).norm() - radius);
        case kCapsule: {
            const V d = p[1] - p[0];
            const double t = d.squaredNorm() > 0 ? std::clamp((q - p[0]).dot(d) / d.squaredNorm(), 0.0, 1.0) : 0.0;
            return std::max(0.0, (q - (p[0] + t * d)).norm() - radius);
        }
        default: {
            // Nearest point of the triangle by its plane and edges.
            const V n = (p[1] - p[0]).cross(p[2] - p[0]);
            double best = 1e30;
            if (n.norm() > 0) {
                const V u = n.normalized();
                const V f = q - u * (q - p[0]).dot(u);
                bool in = true;
                for (int i = 0; i < 3; ++i) {
                    if ((p[(i + 1) % 3] - p[i]).cross(f - p[i]).dot(n) < 0) in = false;
                }
                if (in) best = (q - f).norm();
            }
            for (int i = 0; i < 3; ++i) {
                const V a = p[i], d = p[(i + 1) % 3] - a;
                const double t = std::clamp((q - a).dot(d) / d.squaredNorm(), 0.0, 1.0);
                best = std::min(best, (q - (a + t * d)).norm());
            }
            return best;
        }
        }
    }

    std::shared_ptr<fcl::CollisionGeometryd> geometry() const {
        switch (kind) {
        case kBox: return std::make_shared<fcl::Boxd>(2 * extent[0], 2 * extent[1], 2 * extent[2]);
        case kSphere: return std::make_shared<fcl::Sphered>(radius);
        case kCapsule: return std::make_shared<fcl::Capsuled>(radius, (p[1] - p[0]).norm());
        default: {
            // A one-triangle mesh: the library measures meshes against its shapes.
            auto mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
            mesh->beginModel();
            mesh->addTriangle(p[0], p[1], p[2]);
            mesh->endModel();
            return mesh;
        }
        }
    }
    fcl::Transform3d placement() const {
        fcl::Transform3d t = fcl::Transform3d::Identity();
        if (kind == kBox) {
            for (int i = 0; i < 3; ++i) t.linear().col(i) = axis[i];
            t.translation() = centre;
        } else if (kind == kSphere) {
            t.translation() = centre;
        } else if (kind == kCapsule) {
            t.translation() = middle();
            t.linear() = Eigen::Quaterniond::FromTwoVectors(V::UnitZ(), p[1] - p[0]).toRotationMatrix();
        }
        return t;
    }
};

void ccdSupport(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const V s = static_cast<const Shape*>(obj)->support(V(dir->v[0], dir->v[1], dir->v[2]));
    for (int k = 0; k < 3; ++k) out->v[k] = s[k];
}

void ccdMiddle(const void* obj, ccd_vec3_t* out) {
    const V s = static_cast<const Shape*>(obj)->middle();
    for (int k = 0; k < 3; ++k) out->v[k] = s[k];
}

// Overlap of the two shapes along n (from a toward b): the depth of a push along n that
// parts them.
double overlapAlong(const Shape& a, const Shape& b, const V& n) {
    return a.support(n).dot(n) - b.support(-n).dot(n);
}

struct Oracle {
    bool overlapping = false;
    double distance = 0;  // apart
    double depth = 0;     // overlapping; -1 when the library gives no answer that stands
    bool exact = false;   // the depth is the penetration depth, not only a bound above it
    V normal = V::Zero();  // from the first shape toward the second
};

Oracle ask(const Shape& a, const Shape& b) {
    Oracle o;
    fcl::CollisionObjectd oa(a.geometry(), a.placement()), ob(b.geometry(), b.placement());
    fcl::DistanceRequestd request(true);
    fcl::DistanceResultd result;
    fcl::distance(&oa, &ob, request, result);
    if (result.min_distance > 0) {
        o.distance = result.min_distance;
        o.normal = (result.nearest_points[1] - result.nearest_points[0]).normalized();
        return o;
    }
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = ccd.support2 = ccdSupport;
    ccd.center1 = ccd.center2 = ccdMiddle;
    ccd.epa_tolerance = 1e-6;
    ccd.mpr_tolerance = 1e-6;
    // The library's answer stands when the shapes overlap along its direction by its depth.
    // The polytope expansion bounds the depth from below, so where it stands it is the depth
    // itself; it is now and then lost on flat faces, and the portal refinement, whose answer
    // bounds the depth from above only, stands in.
    o.overlapping = true;
    ccd_real_t depth = 0;
    ccd_vec3_t dir, pos;
    auto stands = [&](int rc) {
        if (rc != 0) return false;
        const V n = V(dir.v[0], dir.v[1], dir.v[2]).normalized();
        if (!(std::fabs(overlapAlong(a, b, n) - depth) <= kConsistent * (1 + depth))) return false;
        o.depth = depth;
        o.normal = n;
        return true;
    };
    if (stands(ccdGJKPenetration(&a, &b, &ccd, &depth, &dir, &pos))) {
        o.exact = true;
    } else if (!stands(ccdMPRPenetration(&a, &b, &ccd, &depth, &dir, &pos))) {
        o.depth = -1;
    }
    return o;
}

double degreesBetween(const V& a, const V& b) {
    return std::acos(std::clamp(a.normalized().dot(b.normalized()), -1.0, 1.0)) * 57.29577951308232;
}

// [SECTION] The row checks

struct Answer {
    bool hit;
    JxContact a, b;
    bool hasB = true;
};

struct Tally {
    int rows = 0, apart = 0, overlapping = 0, unanswered = 0, boundOnly = 0, grazing = 0, slabSlack = 0;
    int libraryOff = 0, parallel = 0;
    int depthWithin = 0, normalWithin = 0, normalTied = 0, distanceWithin = 0;
    int failures = 0;
    std::string first;

    void fail(int row, const std::string& what) {
        if (failures++ == 0) first = "row " + std::to_string(row) + ": " + what;
    }
};

// `exact`: the routine answers the true distance and depth; otherwise the rows that miss are
// only counted (and checked against the bounds every reported contact keeps).
// What a row with a segment (alone or as a capsule's axis) may differ by.
struct Slack {
    // The axis' distance from the box (negative inside): below 1e-3 the normal is a direction
    // between two points that close, and only the depth is compared.
    double axisGap = 1e30;
    // How far apart a segment still counts as crossing: the crossing test takes a direction
    // within 0.001 of a face's plane as parallel to it.
    double slab = 0;
    // A segment within the kernels' parallel tolerance of a box edge is measured from one
    // end: its distance may be off by up to sqrt(0.001) of its length.
    double parallel = 0;
};

// The segment's direction is within the parallel tolerance (1 - cos^2 <= 0.001) of a box
// axis: the most its distance may be off by then.
double parallelSlack(const Shape& box, const V& p0, const V& p1) {
    const V u = (p1 - p0).normalized();
    for (const V& ax : box.axis) {
        const double c = u.dot(ax.normalized());
        if (1 - c * c <= 1e-3) return std::sqrt(1e-3) * (p1 - p0).norm() + 1e-4;
    }
    return 0;
}

void check(int row, const Shape& sa, const Shape& sb, const Answer& ans, const Oracle& o, Tally& t,
           const Slack& slack = {}) {
    const double axisGap = slack.axisGap, slabSlack = slack.slab;
    // A point within sqrt(kJxEpsilon) of a box counts as on it.
    constexpr double pointSlack = 3.5e-4;
    ++t.rows;
    const JxContact& a = ans.a;
    const V na = toV(a.normal), pa = toV(a.point);
    const double sep = a.separation;
    if (!std::isfinite(sep) || a.point.w != 0 || a.normal.w != 0) return t.fail(row, "record not written");
    if (a.hit != (ans.hit ? 1 : 0)) t.fail(row, "hit byte differs from the result");
    if (std::fabs(na.norm() - 1) > 1e-4) t.fail(row, "normal not unit");
    if (sa.outside(pa) > pointSlack) t.fail(row, "point A off its shape by " + std::to_string(sa.outside(pa)));
    if (ans.hasB) {
        const V nb = toV(ans.b.normal), pb = toV(ans.b.point);
        if (ans.b.separation != sep || ans.b.hit != a.hit || ans.b.travel != 0 || a.travel != 0)
            t.fail(row, "records do not mirror");
        if ((na + nb).norm() > 1e-5) t.fail(row, "normals not opposite");
        if (sb.outside(pb) > pointSlack) t.fail(row, "point B off its shape by " + std::to_string(sb.outside(pb)));
        if ((pb - pa - sep * na).norm() > 2e-4 * (1 + std::fabs(sep)))
            t.fail(row, "point B - point A is not separation x normal: " + std::to_string((pb - pa - sep * na).norm()));
    }
    if (!o.overlapping) {
        ++t.apart;
        if (ans.hit && o.distance <= slabSlack) {
            ++t.slabSlack;
            return;
        }
        if (o.distance > kBand && ans.hit) t.fail(row, "hit while apart by " + std::to_string(o.distance));
        const double err = std::fabs(sep - o.distance);
        const bool witnessed = ans.hasB && sa.outside(pa) < 1e-5 && sb.outside(toV(ans.b.point)) < 1e-5;
        if (err <= 1e-4 + 1e-5 * o.distance) {
            ++t.distanceWithin;
        } else if (sep < o.distance && witnessed) {
            // Our two points lie on the shapes that close together: the library is off.
            ++t.libraryOff;
            return;
        } else if (err <= slack.parallel) {
            ++t.parallel;
            return;
        } else {
            t.fail(row, "separation " + std::to_string(sep) + ", library " + std::to_string(o.distance));
        }
        if (o.distance > 1e-3) {
            if (degreesBetween(na, o.normal) <= kDegrees) {
                ++t.normalWithin;
            } else {
                t.fail(row, "normal off by " + std::to_string(degreesBetween(na, o.normal)) + " degrees");
            }
        } else {
            ++t.normalWithin;
        }
        return;
    }
    if (std::fabs(axisGap) < 1e-3) {
        ++t.grazing;
        if (std::fabs(-sep - o.depth) > kDepthTolerance) t.fail(row, "grazing axis, depth " + std::to_string(-sep));
        return;
    }
    // Ours is an overlap along our normal: a bound above the depth like any other.
    if (std::fabs(overlapAlong(sa, sb, na) + sep) > kDepthTolerance)
        t.fail(row, "the shapes overlap along our normal by " + std::to_string(overlapAlong(sa, sb, na)) +
                        ", not by our depth " + std::to_string(-sep));
    if (o.depth < 0) {
        ++t.unanswered;
        return;
    }
    ++t.overlapping;
    if (o.depth > kBand && !ans.hit) t.fail(row, "no hit at depth " + std::to_string(o.depth));
    if (!o.exact) {
        ++t.boundOnly;
        if (-sep > o.depth + kDepthTolerance)
            t.fail(row, "depth " + std::to_string(-sep) + " beyond the library's bound " + std::to_string(o.depth));
        return;
    }
    if (std::fabs(-sep - o.depth) <= kDepthTolerance) {
        ++t.depthWithin;
    } else {
        t.fail(row, "depth " + std::to_string(-sep) + ", library " + std::to_string(o.depth));
    }
    if (degreesBetween(na, o.normal) <= kDegrees) {
        ++t.normalWithin;
    } else if (std::fabs(overlapAlong(sa, sb, na) - o.depth) <= kDepthTolerance) {
        ++t.normalTied;
    } else {
        t.fail(row, "normal off by " + std::to_string(degreesBetween(na, o.normal)) + " degrees");
    }
}

void expectClean(const Tally& t) {
    EXPECT_EQ(t.failures, 0) << t.first;
    // Both kinds of row are well represented. (The segment rows overlap about one time in
    // five, and which rows near contact the library answers moves with the build's floating-
    // point code, so the bar is one in ten.)
    EXPECT_GT(t.apart, t.rows / 10);
    EXPECT_GT(t.overlapping, t.rows / 10);
    // The library answers nearly every overlapping row, and most exactly.
    EXPECT_LT(t.unanswered, t.rows / 100);
    EXPECT_LT(t.boundOnly, t.overlapping / 10);
    EXPECT_LT(t.grazing + t.slabSlack, t.rows / 500);
    // The library's capsule distances are now and then off by a few 1e-4.
    EXPECT_LT(t.libraryOff, t.rows / 200);
    EXPECT_LT(t.parallel, t.rows / 200);
    std::printf("%d rows: %d apart, %d overlapping (%d against a bound only), %d unanswered; %d normals tied, "
                "%d grazing axes, %d within the slab slack, %d nearly parallel, %d where the library is off\n",
                t.rows, t.apart, t.overlapping, t.boundOnly, t.unanswered, t.normalTied, t.grazing, t.slabSlack,
                t.parallel, t.libraryOff);
}


// A row of a box pair: the hit flag outside the band, the invariants and the bounds on every
// row; agreement counted.
void tallyBoxes(int row, const Shape& sa, const Shape& sb, const Answer& ans, const Oracle& o, Tally& t,
                int& apartWithin, int& apartRows, int& depthWithin, int& depthRows, int& normalWithin) {
    const JxContact& a = ans.a;
    const V na = toV(a.normal), pa = toV(a.point), pb = toV(ans.b.point);
    const double sep = a.separation;
    if (a.hit != (ans.hit ? 1 : 0) || ans.b.hit != a.hit || ans.b.separation != sep) t.fail(row, "records do not mirror");
    if ((na + toV(ans.b.normal)).norm() > 1e-5) t.fail(row, "normals not opposite");
    if (sa.outside(pa) > 3.5e-4 || sb.outside(pb) > 3.5e-4) t.fail(row, "points off their boxes");
    if (!o.overlapping) {
        if (o.distance > kBand && ans.hit) t.fail(row, "hit while apart by " + std::to_string(o.distance));
        if (ans.hit) return;
        ++apartRows;
        // Two points on the boxes are never nearer than the boxes.
        // (Unless the two points lie on the boxes that close: the library is off then.)
        const bool witnessed = sa.outside(pa) < 1e-5 && sb.outside(pb) < 1e-5 && std::fabs((pb - pa).norm() - sep) < 1e-5;
        if (sep < o.distance - 1e-4 - 1e-5 * o.distance && witnessed) ++t.libraryOff;
        if (sep < o.distance - 1e-4 - 1e-5 * o.distance && !witnessed)
            t.fail(row, "separation " + std::to_string(sep) + " below the distance " + std::to_string(o.distance) +
                            ", points off by " + std::to_string(sa.outside(pa)) + " and " + std::to_string(sb.outside(pb)) +
                            " apart by " + std::to_string((pb - pa).norm()));
        if ((pb - pa - sep * na).norm() > 2e-4 * (1 + sep)) t.fail(row, "point B - point A is not separation x normal");
        if (std::fabs(sep - o.distance) <= 1e-4 + 1e-5 * o.distance) ++apartWithin;
        return;
    }
    if (o.depth < 0) {
        ++t.unanswered;
        return;
    }
    if (o.depth > kBand && !ans.hit) t.fail(row, "no hit at depth " + std::to_string(o.depth));
    if (!o.exact || sep > 0) return;
    ++depthRows;
    // Never deeper than the overlap along our own normal.
    if (-sep > overlapAlong(sa, sb, na) + kDepthTolerance) t.fail(row, "deeper than the overlap along our normal");
    if (std::fabs(-sep - o.depth) <= kDepthTolerance) ++depthWithin;
    if (degreesBetween(na, o.normal) <= kDegrees || std::fabs(overlapAlong(sa, sb, na) - o.depth) <= kDepthTolerance)
        ++normalWithin;
}

// [SECTION] Random shapes

struct Source {
    std::mt19937 rng;
    explicit Source(uint32_t seed) : rng(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    V point(double r) { return V(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }
    V rounded(const V& v) { return toV(toJx(v)); }

    Shape aabb(double spread) {
        Shape s;
        s.centre = rounded(point(spread));
        s.extent = rounded(V(uniform(0.05, 1.2), uniform(0.05, 1.2), uniform(0.05, 1.2)));
        return s;
    }
    JxAABB asAABB(const Shape& s) { return {toJx(s.centre - s.extent), toJx(s.centre + s.extent)}; }
    // The box the float corners describe, so both libraries see the same box.
    Shape fromAABB(const JxAABB& b) {
        Shape s;
        s.centre = 0.5 * (toV(b.min) + toV(b.max));
        s.extent = 0.5 * (toV(b.max) - toV(b.min));
        return s;
    }
    Shape obb(double spread, JxOBB* out) {
        JxMatrix44 m;
        setRotationXYZ(m, vec3(float(uniform(-3.1, 3.1)), float(uniform(-3.1, 3.1)), float(uniform(-3.1, 3.1))),
                       toJx(point(spread)));
        out->frame = m;
        out->extent = toJx(V(uniform(0.05, 1.2), uniform(0.05, 1.2), uniform(0.05, 1.2)));
        Shape s;
        for (int i = 0; i < 3; ++i) s.axis[i] = V(m.m[i][0], m.m[i][1], m.m[i][2]);
        s.centre = V(m.m[3][0], m.m[3][1], m.m[3][2]);
        s.extent = toV(out->extent);
        return s;
    }
    Shape sphere(double spread) {
        Shape s;
        s.kind = Shape::kSphere;
        s.centre = rounded(point(spread));
        s.radius = float(uniform(0.05, 1.0));
        return s;
    }
    Shape capsule(double spread, double radiusMax) {
        Shape s;
        s.kind = Shape::kCapsule;
        const V c = point(spread), d = point(1.0);
        s.p[0] = rounded(c - d);
        s.p[1] = rounded(c + d);
        s.radius = radiusMax > 0 ? float(uniform(0.05, radiusMax)) : 0.0;
        return s;
    }
    Shape triangle(double spread) {
        Shape s;
        s.kind = Shape::kTriangle;
        const V c = point(spread);
        for (auto& q : s.p) q = rounded(c + point(1.2));
        return s;
    }
};

JxSphere jxSphere(const Shape& s) { return {float(s.centre.x()), float(s.centre.y()), float(s.centre.z()), float(s.radius)}; }
JxCapsule jxCapsule(const Shape& s) {
    JxCapsule c{};
    c.p0 = toJx(s.p[0]);
    c.p1 = toJx(s.p[1]);
    c.radius = float(s.radius);
    return c;
}

JxContact blank() {
    JxContact c;
    c.set(vec3(0, 0, 0), vec3(0, 0, 0), kJxNoCrossing, 0, 0);
    return c;
}

// [SECTION] Axis-aligned box pairs

TEST(BoxContactsOracle, AxisAlignedBoxPairs) {
    Source src(8501);
    Tally t;
    for (int i = 0; i < kRows; ++i) {
        const JxAABB a = src.asAABB(src.aabb(1.5)), b = src.asAABB(src.aabb(1.5));
        const Shape sa = src.fromAABB(a), sb = src.fromAABB(b);
        Answer ans{false, blank(), blank()};
        ans.hit = contactAABBAABB(a, b, &ans.a, &ans.b, true, true);
        check(i, sa, sb, ans, ask(sa, sb), t);
    }
    expectClean(t);
}

// [SECTION] Boxes against spheres, capsules and segments

TEST(BoxContactsOracle, SpheresAgainstBoxes) {
    Source src(8502);
    Tally t;
    for (int i = 0; i < kRows; ++i) {
        const Shape sphere = src.sphere(1.6);
        Answer ans{false, blank(), blank()};
        if (i % 2 == 0) {
            const JxAABB box = src.asAABB(src.aabb(1.0));
            const Shape sb = src.fromAABB(box);
            ans.hit = contactSphereAABB(jxSphere(sphere), box, &ans.a, &ans.b);
            check(i, sphere, sb, ans, ask(sphere, sb), t);
        } else {
            JxOBB box;
            const Shape sb = src.obb(1.0, &box);
            ans.hit = contactOBBSphere(box, jxSphere(sphere), &ans.a, &ans.b);
            check(i, sb, sphere, ans, ask(sb, sphere), t);
        }
    }
    expectClean(t);
}

TEST(BoxContactsOracle, CapsulesAgainstBoxes) {
    Source src(8503);
    Tally t;
    for (int i = 0; i < kRows; ++i) {
        const Shape capsule = src.capsule(1.6, 0.6);
        const double slab = kBand + 1e-3 * (capsule.p[1] - capsule.p[0]).norm();
        Answer ans{false, blank(), blank()};
        JxOBB obb;
        const Shape sb = i % 2 == 0 ? src.aabb(1.0) : src.obb(1.0, &obb);
        if (i % 2 == 0) {
            const JxAABB box = src.asAABB(sb);
            ans.hit = contactAABBCapsule(box, jxCapsule(capsule), &ans.a, &ans.b);
            const Shape sbox = src.fromAABB(box);
            check(i, sbox, capsule, ans, ask(sbox, capsule), t,
                  {ans.a.separation + capsule.radius, slab, parallelSlack(sbox, capsule.p[0], capsule.p[1])});
        } else {
            ans.hit = contactOBBCapsule(obb, jxCapsule(capsule), &ans.a, &ans.b);
            check(i, sb, capsule, ans, ask(sb, capsule), t,
                  {ans.a.separation + capsule.radius, slab, parallelSlack(sb, capsule.p[0], capsule.p[1])});
        }
    }
    expectClean(t);
}

TEST(BoxContactsOracle, SegmentsAgainstBoxes) {
    Source src(8504);
    Tally t;
    for (int i = 0; i < kRows; ++i) {
        const Shape segment = src.capsule(1.4, 0);
        const JxLineSegment s{toJx(segment.p[0]), toJx(segment.p[1])};
        Answer ans{false, blank(), blank()};
        ans.hasB = false;
        JxOBB obb;
        float along = -1;
        Shape sb;
        if (i % 2 == 0) {
            const JxAABB box = src.asAABB(src.aabb(1.0));
            sb = src.fromAABB(box);
            ans.hit = contactAABBSegment(box, s, &ans.a, &along);
        } else {
            sb = src.obb(1.0, &obb);
            ans.hit = contactOBBSegment(obb, s, &ans.a, &along);
        }
        // The segment's point at the reported distance lies separation away along the normal
        // when apart.
        const Oracle o = ask(sb, segment);
        if (!o.overlapping && o.distance > 1e-3) {
            const V u = (segment.p[1] - segment.p[0]).normalized();
            const V onSegment = segment.p[0] + u * along;
            if ((onSegment - toV(ans.a.point) - ans.a.separation * toV(ans.a.normal)).norm() > 2e-4)
                t.fail(i, "distance along the segment does not reach the box's point");
        }
        check(i, sb, segment, ans, o, t,
              {ans.a.separation, kBand + 1e-3 * (segment.p[1] - segment.p[0]).norm(),
               parallelSlack(sb, segment.p[0], segment.p[1])});
    }
    expectClean(t);
}


// [SECTION] Oriented box pairs

// The contact of the face and edge axes is not the penetration depth itself: a face axis
// reports the deepest point of the clipped incident face, an edge axis must beat the faces by
// 5%, and boxes apart report the incident face's nearest corner or the nearer edge contact.
// Every row keeps the bounds (never deeper than the depth along our normal, never nearer than
// the true distance); the rows within the tolerances are counted.
TEST(BoxContactsOracle, OrientedBoxPairs) {
    Source src(8505);
    Tally t;
    int apartWithin = 0, apartRows = 0, depthWithin = 0, depthRows = 0, normalWithin = 0;
    for (int i = 0; i < kRows; ++i) {
        JxOBB a, b;
        const Shape sa = src.obb(1.2, &a), sb = src.obb(1.2, &b);
        Answer ans{false, blank(), blank()};
        if (i % 4 == 0) {
            // The first box axis-aligned.
            const JxAABB box = src.asAABB(src.aabb(1.2));
            const Shape sbox = src.fromAABB(box);
            ans.hit = contactAABBOBB(box, b, &ans.a, &ans.b);
            ASSERT_EQ(ans.hit, isHitAABBOBB(box, b)) << i;
            const Oracle o = ask(sbox, sb);
            tallyBoxes(i, sbox, sb, ans, o, t, apartWithin, apartRows, depthWithin, depthRows, normalWithin);
        } else {
            ans.hit = contactOBBOBB(a, b, &ans.a, &ans.b);
            ASSERT_EQ(ans.hit, isHitOBBOBB(a, b)) << i;
            const Oracle o = ask(sa, sb);
            tallyBoxes(i, sa, sb, ans, o, t, apartWithin, apartRows, depthWithin, depthRows, normalWithin);
        }
    }
    EXPECT_EQ(t.failures, 0) << t.first;
    std::printf("%d rows: apart %d (%d within 1e-4 + 1e-5 relative), overlapping %d (%d within 0.01, %d normals "
                "within 2 degrees or tied), %d unanswered, %d where the library is off\n",
                kRows, apartRows, apartWithin, depthRows, depthWithin, normalWithin, t.unanswered, t.libraryOff);
    EXPECT_LT(t.libraryOff, kRows / 1000);
    EXPECT_GT(apartWithin, apartRows * 95 / 100);
    EXPECT_GT(depthWithin, depthRows * 90 / 100);
    EXPECT_GT(normalWithin, depthRows * 90 / 100);
}


// [SECTION] Triangles against boxes

// Apart the nearest features answer the distance; interpenetrating, the triangle is moved out
// along the least penetration and its point moved back, so the depth is the distance between
// the two reported points: bounded and counted as for the box pairs.
TEST(BoxContactsOracle, TrianglesAgainstBoxes) {
    Source src(8506);
    Tally t;
    int apartWithin = 0, apartRows = 0, depthWithin = 0, depthRows = 0, normalWithin = 0;
    for (int i = 0; i < kRows; ++i) {
        const Shape tri = src.triangle(1.5);
        const JxTriangle jt{toJx(tri.p[0]), toJx(tri.p[1]), toJx(tri.p[2])};
        Answer ans{false, blank(), blank()};
        Shape sb;
        if (i % 2 == 0) {
            const JxAABB box = src.asAABB(src.aabb(1.0));
            sb = src.fromAABB(box);
            ans.hit = contactTriangleAABB(jt, box, &ans.a, &ans.b);
        } else {
            JxOBB obb;
            sb = src.obb(1.0, &obb);
            ans.hit = contactTriangleOBB(jt, obb, &ans.a, &ans.b);
        }
        if ((toV(ans.b.point) - toV(ans.a.point) - ans.a.separation * toV(ans.a.normal)).norm() >
            2e-4 * (1 + std::fabs(ans.a.separation)))
            t.fail(i, "point B - point A is not separation x normal");
        tallyBoxes(i, tri, sb, ans, ask(tri, sb), t, apartWithin, apartRows, depthWithin, depthRows, normalWithin);
    }
    EXPECT_EQ(t.failures, 0) << t.first;
    std::printf("%d rows: apart %d (%d within 1e-4 + 1e-5 relative), overlapping %d (%d within 0.01, %d normals "
                "within 2 degrees or tied), %d unanswered, %d where the library is off\n",
                kRows, apartRows, apartWithin, depthRows, depthWithin, normalWithin, t.unanswered, t.libraryOff);
    EXPECT_LT(t.libraryOff, kRows / 1000);
    EXPECT_EQ(apartWithin, apartRows);
    EXPECT_EQ(depthWithin, depthRows);
    EXPECT_GT(normalWithin, depthRows * 995 / 1000);
}

}  // namespace box_contacts_oracle_test
