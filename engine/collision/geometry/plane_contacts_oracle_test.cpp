// Plane contacts, and the capsule's point, line and ray contacts, against CGAL's exact kernel on fixed random tables: points, lines, rays,
// segments, spheres, capsules and both box kinds against planes of random tilt. The exact
// signed distances decide the expected separations and sides; hit flags must agree outside a
// band of 1e-4 round each routine's touching threshold, and every table row also keeps the
// contact invariants.
#include <gtest/gtest.h>

#ifdef JX_HAVE_CGAL

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <CGAL/squared_distance_3.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/plane_contacts.h"
#include "engine/core/matrix44.h"

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using P3 = K::Point_3;
using Plane3 = K::Plane_3;

// Rows drawn in each test's loop. Failures are counted and reported in total, so one broken rule
// does not print a message per row.
constexpr int kRows = 100000;
// Half-width of the zone round a threshold where float rounding may tip the answer either way.
// Flags are not compared there, while separations usually still are.
constexpr double kPlaneBand = 1e-4;

// Adds a random plane to the shared generator. The inherited constructor takes the seed, and the
// fixed seeds make a failing row come back on the next run.
struct PlaneRng : contact_support::ContactRng {
    using ContactRng::ContactRng;
    JxPlane plane() {
        // The normal is drawn before the offset. Changing the order of draws changes the table for
        // the same seed.
        const JxVector3 n = unit();
        return {n.x, n.y, n.z, uniform(-2.0f, 2.0f)};
    }
};

// Floats convert to the exact number type without rounding, so the oracle sees the very values the
// routines get, including a normal whose length is not quite 1.
P3 exPoint(const JxVector3& v) { return P3(v.x, v.y, v.z); }
Plane3 exPlane(const JxPlane& p) { return Plane3(p.x, p.y, p.z, p.d); }

// The exact signed distance of a point from the plane, over the stored (float) normal's exact
// length: the exact squared distance with the exact side.
double exSigned(const Plane3& plane, const P3& p) {
    // The squared distance is exact; rounding enters only with the conversion to double and the
    // square root.
    const double d = std::sqrt(CGAL::to_double(CGAL::squared_distance(p, plane)));
    // The side is decided exactly, so the sign is right even where a float sum would round to the
    // wrong side of 0. A point on the plane gives 0.
    return plane.oriented_side(p) == CGAL::ON_NEGATIVE_SIDE ? -d : d;
}

// An absolute part for values near 0 plus a relative part for larger ones: a distance of 3 is
// allowed 8e-5.
double tolerance(double value) { return 2e-5 + 2e-5 * std::fabs(value); }

// Result counts for one kind of shape over a whole table. A row can add more than one to
// `mismatched`, since the null-output call is often counted apart from the other checks.
struct PlaneTally {
    int rows = 0;
    int flagged = 0;     // hit flags compared (outside the band)
    int mismatched = 0;  // separations or flags outside tolerance
    double worstMirror = 0.0;
};

// The second check guards against an empty success: if the band swallowed half the rows or more,
// zero mismatches would prove little about the flags.
void expectClean(const PlaneTally& t, const char* what) {
    EXPECT_EQ(t.mismatched, 0) << what << ": " << t.mismatched << " of " << t.rows << " rows";
    EXPECT_GT(t.flagged, t.rows / 2) << what << ": too many rows fell into the touching band";
    EXPECT_LT(t.worstMirror, 1e-4) << what;
}

TEST(PlaneContactOracle, PointsAgainstExactDistances) {
    PlaneRng rng(20261230);
    PlaneTally t;
    for (int i = 0; i < kRows; ++i) {
        const JxPlane plane = rng.plane();
        // Half the points near the plane, so the 0.001 threshold is exercised.
        JxVector3 x = rng.point(4.0f);
        // Moves the odd rows along the normal so that their signed distance becomes the drawn
        // target within 0.003. For s = 1.2 and a target of 0.002 the point moves back by 1.198.
        // About a third of these rows end up inside the 0.001 threshold.
        if (i & 1) {
            const float s = plane.x * x.x + plane.y * x.y + plane.z * x.z + plane.d;
            x = vecSub(x, vecScale(vec3(plane.x, plane.y, plane.z), s - rng.uniform(-0.003f, 0.003f)));
        }
        const Plane3 ep = exPlane(plane);
        const double s = exSigned(ep, exPoint(x));
        // The record starts out marked by the support code rather than as a plausible answer.
        JxContact r = contact_support::marked();
        const bool hit = contactPlanePoint(plane, x, &r);
        ++t.rows;
        bool bad = std::fabs(r.separation - std::fabs(s)) > tolerance(s);
        bad |= contactPlanePoint(plane, x, nullptr) != hit;  // null outputs change nothing
        // The record's point lies on the plane and the normal faces the point's side.
        bad |= std::fabs(exSigned(ep, exPoint(r.point))) > tolerance(s);
        const JxVector3 n = vec3(plane.x, plane.y, plane.z);
        // Facing is judged by the sign of the product: a negative one means the normal points away
        // from the point. Very near the plane the float side may differ from the exact one, so
        // those rows are skipped.
        if (std::fabs(s) > kPlaneBand) bad |= vecDot(r.normal, n) * s < 0.0;
        // The threshold sits at |s| = 0.001, so flags are left out between 0.0009 and 0.0011.
        if (std::fabs(std::fabs(s) - 0.001) > kPlaneBand) {
            ++t.flagged;
            bad |= hit != (std::fabs(s) < 0.001);
        }
        // Going from the foot along the normal by the separation must lead back to the point. The
        // worst miss is kept and judged once at the end.
        t.worstMirror = std::max<double>(
            t.worstMirror, vecLength(vecSub(vecSub(x, r.point), vecScale(r.normal, r.separation))));
        t.mismatched += bad;
    }
    expectClean(t, "plane-point");
}

TEST(PlaneContactOracle, SpheresAndCapsules) {
    PlaneRng rng(85209);
    PlaneTally spheres, capsules;
    for (int i = 0; i < kRows; ++i) {
        const JxPlane plane = rng.plane();
        const Plane3 ep = exPlane(plane);
        {
            const JxVector3 c = rng.point(3.0f);
            const JxSphere sphere{c.x, c.y, c.z, rng.uniform(0.05f, 2.0f)};
            const double h = exSigned(ep, exPoint(c));
            // Both the separation and the flag follow from this one value: the exact gap between
            // surface and plane, negative when they overlap. A sphere at distance 0.5 with radius
            // 2 gives -1.5.
            const double expected = std::fabs(h) - sphere.r;
            JxContact a = contact_support::marked(), b = contact_support::marked();
            const bool hit = contactSpherePlane(sphere, plane, &a, &b);
            ++spheres.rows;
            bool bad = std::fabs(a.separation - expected) > tolerance(expected);
            // Calling again without records shows that the answer does not depend on whether they
            // are asked for.
            bad |= contactSpherePlane(sphere, plane, nullptr, nullptr) != hit;
            if (std::fabs(expected) > kPlaneBand) {
                ++spheres.flagged;
                bad |= hit != (expected < 0.0);
            }
            spheres.worstMirror = std::max<double>(spheres.worstMirror, contact_support::mirrorError(a, b));
            spheres.mismatched += bad;
        }
        {
            const JxVector3 p0 = rng.point(3.0f);
            // The length drawn first, then the direction, in a fixed order.
            const float length = rng.uniform(0.1f, 3.0f);
            const JxVector3 p1 = vecAdd(p0, vecScale(rng.unit(), length));
            const JxCapsule capsule{p0, p1, rng.uniform(0.05f, 1.5f), {}};
            const double s0 = exSigned(ep, exPoint(p0)), s1 = exSigned(ep, exPoint(p1));
            // A crossing axis is answered from its end nearer the plane, pushed out to the side
            // of the longer part; otherwise the axis's distance is that of its nearer end.
            // An axis within 0.001 of parallel to the plane is answered from p0 alone (lying in
            // the plane when p0 is within 0.001 of it); rows near that threshold are left out.
            const float m = std::fabs(vecDot(vec3(plane.x, plane.y, plane.z), vecNormalize(vecSub(p1, p0))));
            const bool parallel = m < 0.001f;
            // Zero counts as the upper side here.
            const bool crosses = !parallel && (s0 < 0) != (s1 < 0);
            const double nearer = parallel ? (std::fabs(s0) < 0.001 ? 0.0 : std::fabs(s0))
                                           : std::min(std::fabs(s0), std::fabs(s1));
            // With radius 1, ends at 2 and -0.5 cross the plane and give -0.5 - 1 = -1.5. Ends at
            // 2 and 0.5 do not cross and give 0.5 - 1 = -0.5.
            const double expected = (crosses ? -nearer : nearer) - capsule.radius;
            JxContact a = contact_support::marked(), b = contact_support::marked();
            const bool hit = contactCapsulePlane(capsule, plane, &a, &b);
            ++capsules.rows;
            capsules.mismatched += contactCapsulePlane(capsule, plane, nullptr, nullptr) != hit;
            // Two thresholds can switch the rule that answers: the parallel test on m and the
            // 0.001 test on s0. Near either of them the oracle and the routine may follow
            // different rules, so the separation is not compared.
            const bool clear = std::fabs(m - 0.001f) > 1e-4f && std::fabs(std::fabs(s0) - 0.001) > kPlaneBand;
            bool bad = clear && std::fabs(a.separation - expected) > tolerance(expected);
            // An axis end very near the plane can be on one side exactly and on the other in
            // floats, so the flag is not compared there either.
            if (clear && std::fabs(expected) > kPlaneBand && nearer > kPlaneBand) {
                ++capsules.flagged;
                bad |= hit != (expected < 0.0);
            }
            // The capsule's point is its deepest toward the plane: the plane's record lies on it.
            bad |= std::fabs(exSigned(ep, exPoint(b.point))) > tolerance(nearer);
            capsules.worstMirror = std::max<double>(capsules.worstMirror, contact_support::mirrorError(a, b));
            capsules.mismatched += bad;
        }
    }
    expectClean(spheres, "sphere-plane");
    expectClean(capsules, "capsule-plane");
}

TEST(PlaneContactOracle, SegmentsLinesAndRays) {
    PlaneRng rng(19209);
    PlaneTally segments, lines, rays;
    for (int i = 0; i < kRows; ++i) {
        const JxPlane plane = rng.plane();
        const Plane3 ep = exPlane(plane);
        const JxVector3 n = vec3(plane.x, plane.y, plane.z);
        // The segment, the line and the ray of a row share this origin and direction, so m
        // describes the tilt of all three.
        const JxVector3 o = rng.point(3.0f);
        const JxVector3 u = rng.unit();
        const float m = vecDot(n, u);
        {
            const JxLineSegment seg{o, vecAdd(o, vecScale(u, rng.uniform(0.1f, 4.0f)))};
            // The exact test includes the ends, so a segment that just touches the plane meets it.
            const bool meets = CGAL::do_intersect(K::Segment_3(exPoint(seg.p0), exPoint(seg.p1)), ep);
            const double s0 = exSigned(ep, exPoint(seg.p0)), s1 = exSigned(ep, exPoint(seg.p1));
            float f0 = 0, f1 = 0, distance = -1;
            JxContact r = contact_support::marked();
            // With `crossing` set a segment through the plane is answered at its crossing point,
            // which an exact intersection can confirm. The nearer-end answer is exercised through
            // the capsules above.
            const bool hit = contactPlaneSegment(plane, seg, &f0, &f1, &r, &distance, true);
            ++segments.rows;
            // The two signed-distance outputs are required, so only the record and the distance
            // are null here.
            segments.mismatched += contactPlaneSegment(plane, seg, &f0, &f1, nullptr, nullptr, true) != hit;
            // The signed distances are compared on every row, since they do not depend on the
            // parallel test.
            bool bad = std::fabs(f0 - s0) > tolerance(s0) || std::fabs(f1 - s1) > tolerance(s1);
            // The limit 0.002 keeps well away from the routine's parallel threshold of 0.001, and
            // both ends must be clear of the plane so that rounding cannot change whether the
            // segment reaches it.
            const bool clear = std::fabs(m) > 0.002f && std::min(std::fabs(s0), std::fabs(s1)) > kPlaneBand;
            if (clear) {
                ++segments.flagged;
                bad |= hit != meets;
                // Reaching the plane: the crossing point, at its distance along the segment.
                const double expected = meets ? std::min(s0, s1) : std::min(std::fabs(s0), std::fabs(s1));
                bad |= std::fabs(r.separation - expected) > tolerance(expected);
                // On a hit the reported distance is walked from p0 and must end on the plane,
                // which tests the distance itself. On a miss the record's foot is tested instead.
                const JxVector3 at = vecAdd(seg.p0, vecScale(u, distance));
                bad |= std::fabs(exSigned(ep, exPoint(meets ? at : r.point))) > 1e-4;
            }
            segments.mismatched += bad;
        }
        {
            const JxLine line{o, u};
            float t = 0;
            JxContact r = contact_support::marked();
            const bool hit = contactLinePlane(line, plane, &t, &r);
            ++lines.rows;
            bool bad = false;
            // The row still counts in `rows` but not in `flagged`, so skipping too many would show
            // in the final check.
            if (std::fabs(std::fabs(m) - 0.001f) < 1e-4f) {
                // Too near the parallel threshold to tell.
            } else if (std::fabs(m) > 0.001f) {
                ++lines.flagged;
                const auto crossing = CGAL::intersection(K::Line_3(exPoint(o), K::Vector_3(u.x, u.y, u.z)), ep);
                // The intersection may hold a point or, for a line lying in the plane, the line
                // itself. The pointer form of get yields null for the second, which the next line
                // counts as a mismatch.
                const P3* x = crossing ? boost::get<P3>(&*crossing) : nullptr;
                bad |= !hit || x == nullptr;
                if (x) {
                    // The exact parameter is the crossing's offset from the origin measured along
                    // u. This relies on u having unit length up to rounding.
                    const double tx = CGAL::to_double((*x - exPoint(o)) * K::Vector_3(u.x, u.y, u.z));
                    // The parameter is a quotient by m, so a shallow line magnifies its error and
                    // the allowance grows with 1 / |m|. For m = 0.01 and a crossing at 9 it is
                    // 0.1.
                    bad |= std::fabs(t - tx) > 1e-4 * (1.0 + std::fabs(tx)) / std::fabs(m);
                }
            } else if (std::fabs(std::fabs(exSigned(ep, exPoint(o))) - 0.001) > kPlaneBand) {
                const double so = exSigned(ep, exPoint(o));
                ++lines.flagged;
                // The parallel rule for lines is one-sided: an origin 1.5 below the plane is
                // expected to hit, one 1.5 above it is not.
                bad |= hit != (so <= 0.001);
            }
            // The record's hit byte must be 0 whatever the routine answers, so it is checked on
            // skipped rows too.
            lines.mismatched += bad || r.hit != 0;
        }
        {
            const JxRay ray{o, u};
            float t = 0;
            JxContact r = contact_support::marked();
            const bool hit = contactRayPlane(ray, plane, &t, &r);
            ++rays.rows;
            const bool meets = CGAL::do_intersect(K::Ray_3(exPoint(o), K::Vector_3(u.x, u.y, u.z)), ep);
            const double so = exSigned(ep, exPoint(o));
            bool bad = false;
            // Rays near the parallel threshold or starting almost on the plane are skipped, since
            // there a tiny error decides between a crossing ahead and one behind.
            if (std::fabs(m) > 0.002f && std::fabs(so) > kPlaneBand) {
                ++rays.flagged;
                bad |= hit != meets;
                // A hit has separation 0; a miss reports the origin's distance from the plane.
                bad |= std::fabs(r.separation - (meets ? 0.0 : std::fabs(so))) > tolerance(so);
                if (meets) bad |= std::fabs(exSigned(ep, exPoint(r.point))) > 1e-4;
            }
            rays.mismatched += bad || r.hit != 0;
        }
    }
    expectClean(segments, "segment-plane");
    expectClean(lines, "line-plane");
    expectClean(rays, "ray-plane");
}

TEST(PlaneContactOracle, Boxes) {
    PlaneRng rng(19210);
    PlaneTally aabbs, obbs;
    for (int i = 0; i < kRows; ++i) {
        const JxPlane plane = rng.plane();
        const Plane3 ep = exPlane(plane);
        const JxVector3 c = rng.point(2.5f);
        // Half extents, shared by both boxes of the row. The lower limit of 0.05 keeps the boxes
        // from going flat.
        const JxVector3 e = {rng.uniform(0.05f, 1.5f), rng.uniform(0.05f, 1.5f), rng.uniform(0.05f, 1.5f), 0.0f};
        // Axis-aligned: the exact extremes over the eight corners.
        {
            const JxAABB box{vecSub(c, e), vecAdd(c, e)};
            // The start values lie far outside what these coordinates can reach, so the first
            // corner replaces both.
            double top = -1e30, bottom = 1e30;
            for (int k = 0; k < 8; ++k) {
                // Bits 0, 1 and 2 of k choose maximum or minimum in x, y and z, which runs through
                // all eight corners.
                const P3 corner((k & 1 ? box.max : box.min).x, (k & 2 ? box.max : box.min).y,
                                (k & 4 ? box.max : box.min).z);
                const double s = exSigned(ep, corner);
                top = std::max(top, s);
                bottom = std::min(bottom, s);
            }
            const bool straddles = top > 0 && bottom < 0;
            // Straddling with top 1 and bottom -3 expects -1, the shorter way out. A box above
            // expects its bottom distance, and one below its top distance with the sign turned.
            const double expected = straddles ? -std::min(top, -bottom) : (top > 0 ? bottom : -top);
            JxContact a = contact_support::marked(), b = contact_support::marked();
            const bool hit = contactAABBPlane(box, plane, &a, &b);
            ++aabbs.rows;
            aabbs.mismatched += contactAABBPlane(box, plane, nullptr, nullptr) != hit;
            bool bad = std::fabs(a.separation - expected) > tolerance(expected);
            // A box is a hit only when it truly straddles, so an extreme corner near 0 on either
            // side could flip the flag.
            if (std::fabs(top) > kPlaneBand && std::fabs(bottom) > kPlaneBand) {
                ++aabbs.flagged;
                bad |= hit != straddles;
            }
            aabbs.worstMirror = std::max<double>(aabbs.worstMirror, contact_support::mirrorError(a, b));
            aabbs.mismatched += bad;
        }
        // Oriented: a rotated frame, the corners taken exactly from its float rows.
        {
            JxOBB box{};
            // The frame is built once in floats and its rows are read back below, so rounding in
            // the rotation affects the oracle and the routine alike.
            setRotationXYZ(box.frame, rng.point(3.1f), c);
            box.extent = e;
            double top = -1e30, bottom = 1e30;
            for (int k = 0; k < 8; ++k) {
                K::FT w[3];
                for (int j = 0; j < 3; ++j) {
                    // Row 3 is the box's position and rows 0 to 2 are its axes, so a corner is the
                    // position plus or minus each axis times its extent.
                    w[j] = box.frame.m[3][j];
                    // The extent becomes an exact number before the product is formed. Multiplying
                    // the two floats first would round the corner.
                    w[j] += K::FT(k & 1 ? e.x : -e.x) * box.frame.m[0][j];
                    w[j] += K::FT(k & 2 ? e.y : -e.y) * box.frame.m[1][j];
                    w[j] += K::FT(k & 4 ? e.z : -e.z) * box.frame.m[2][j];
                }
                const double s = exSigned(ep, P3(w[0], w[1], w[2]));
                top = std::max(top, s);
                bottom = std::min(bottom, s);
            }
            const bool straddles = top > 0 && bottom < 0;
            const double expected = straddles ? -std::min(top, -bottom) : (top > 0 ? bottom : -top);
            JxContact a = contact_support::marked(), b = contact_support::marked();
            const bool hit = contactOBBPlane(box, plane, &a, &b);
            ++obbs.rows;
            obbs.mismatched += contactOBBPlane(box, plane, nullptr, nullptr) != hit;
            // Looser than for the axis-aligned box, because the routine also carries its corners
            // through the frame in floats.
            bool bad = std::fabs(a.separation - expected) > 1e-4 + 1e-5 * std::fabs(expected);
            if (std::fabs(top) > kPlaneBand && std::fabs(bottom) > kPlaneBand) {
                ++obbs.flagged;
                bad |= hit != straddles;
            }
            obbs.worstMirror = std::max<double>(obbs.worstMirror, contact_support::mirrorError(a, b));
            obbs.mismatched += bad;
        }
    }
    expectClean(aabbs, "box-plane");
    expectClean(obbs, "oriented box-plane");
}

// The capsule's contacts with a point, a line and a ray: separations against the exact
// distance of the axis segment, less the radius. Lines and rays within the kernels' 0.001
// parallel tolerance of the axis are left out (they are answered by a parallel rule).
TEST(CapsuleContactOracle, PointsLinesAndRaysAgainstExactDistances) {
    PlaneRng rng(19208);
    PlaneTally points, lines, rays;
    for (int i = 0; i < kRows; ++i) {
        const JxVector3 c = rng.point(1.5f);
        const float halfLength = rng.uniform(0.05f, 1.5f);
        const JxVector3 half = vecScale(rng.unit(), halfLength);
        const JxCapsule capsule{vecSub(c, half), vecAdd(c, half), rng.uniform(0.05f, 1.0f), {}};
        // The exact axis is built from the capsule's stored ends, not from the drawn centre and
        // half length, which rounding has already separated from them.
        const K::Segment_3 axis(exPoint(capsule.p0), exPoint(capsule.p1));
        const JxVector3 ua = vecNormalize(vecSub(capsule.p1, capsule.p0));
        // Shared by the three shapes. The expected separation is the exact axis distance less the
        // radius: a distance of 0.7 and a radius of 0.5 expect 0.2 and no hit. Touching counts as
        // a hit here, unlike the sphere against the plane.
        const auto checkSeparation = [&](PlaneTally& t, double exactDist, const JxContact& r, bool hit) {
            const double expected = exactDist - capsule.radius;
            ++t.rows;
            bool bad = std::fabs(r.separation - expected) > tolerance(expected);
            if (std::fabs(expected) > kPlaneBand) {
                ++t.flagged;
                bad |= hit != (expected <= 0.0);
            }
            t.mismatched += bad;
        };
        {
            const JxVector3 x = rng.point(3.0f);
            JxContact r = contact_support::marked();
            const bool hit = contactCapsulePoint(capsule, x, &r);
            checkSeparation(points, std::sqrt(CGAL::to_double(CGAL::squared_distance(exPoint(x), axis))), r, hit);
            // Close to the axis the normal comes from a very short vector and its direction is
            // unreliable, so the way back to the point is measured only beyond 0.05.
            if (std::sqrt(distSqSegmentPoint(JxLineSegment{capsule.p0, capsule.p1}, x)) > 0.05f)
                points.worstMirror = std::max<double>(
                    points.worstMirror, vecLength(vecSub(vecSub(x, r.point), vecScale(r.normal, r.separation))));
        }
        const JxVector3 o = rng.point(3.0f);
        const JxVector3 u = rng.unit();
        const float cosine = vecDot(u, ua);
        // The left side is the squared sine of the angle between the line and the axis; 0.0015
        // corresponds to about 2.2 degrees. The point row has already been counted, so the line
        // and ray tables end up shorter than the point table.
        if (1.0f - cosine * cosine <= 0.0015f) continue;
        const K::Vector_3 eu(u.x, u.y, u.z);
        {
            JxContact r = contact_support::marked();
            float t = 0;
            const bool hit = contactCapsuleLine(capsule, JxLine{o, u}, &r, &t);
            checkSeparation(lines, std::sqrt(CGAL::to_double(CGAL::squared_distance(K::Line_3(exPoint(o), eu), axis))),
                            r, hit);
            // The line's point at t is where the record looks.
            const JxVector3 q = vecAdd(o, vecScale(u, t));
            // The same 0.05 limit as for points, applied to the line's own closest point.
            if (std::sqrt(distSqSegmentPoint(JxLineSegment{capsule.p0, capsule.p1}, q)) > 0.05f)
                lines.worstMirror = std::max<double>(
                    lines.worstMirror, vecLength(vecSub(vecSub(q, r.point), vecScale(r.normal, r.separation))));
        }
        {
            JxContact r = contact_support::marked();
            float t = 0;
            const bool hit = contactCapsuleRay(capsule, JxRay{o, u}, &r, &t);
            checkSeparation(rays, std::sqrt(CGAL::to_double(CGAL::squared_distance(K::Ray_3(exPoint(o), eu), axis))),
                            r, hit);
            // A ray has no points behind its origin, so a negative parameter counts as a mismatch
            // even when the separation agrees.
            rays.mismatched += t < 0.0f;
        }
    }
    expectClean(points, "capsule-point");
    expectClean(lines, "capsule-line");
    expectClean(rays, "capsule-ray");
}

}  // namespace

#else

// Without the library a single skipped test is registered, so a test report shows that the exact
// comparison did not run.
TEST(PlaneContactOracle, NeedsCgal) {
    GTEST_SKIP() << "CGAL is not installed: the exact oracle is not built";
}

#endif
