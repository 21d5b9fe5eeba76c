/*
 * Checks the shape operations against brute force and against values worked out by hand.
 * randomShapes builds one shape of each sampled kind, samples draws points from it, and the bounds
 * and support tests compare the operations with those points, within tolerances that grow with the
 * shape. The other tests pin exact answers: ties, zero directions, degenerate shapes, centres,
 * scaling, transforms and copies. Each random test seeds its own generator with a constant and
 * draws everything from that one stream, so adding or moving a draw changes all the values after
 * it.
 */
#include "engine/collision/geometry/shape_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

namespace {

// [SECTION] Fixture: random shapes and points of them

using Rng = std::mt19937;

// A new distribution object is made for each call; what carries over between calls is the state of
// rng.
float uniform(Rng& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// The three draws are function arguments, whose order of evaluation C++ leaves open, so one seed
// may give the components in another order under another compiler.
JxVector3 randomPoint(Rng& rng, float range) {
    return vec3(uniform(rng, -range, range), uniform(rng, -range, range), uniform(rng, -range, range));
}

// Three normal draws favour no direction, which a point drawn evenly from a cube would do towards
// the corners. Very short vectors are drawn again, since dividing by their length would magnify
// rounding.
JxVector3 randomUnit(Rng& rng) {
    std::normal_distribution<float> n;
    for (;;) {
        const JxVector3 v = vec3(n(rng), n(rng), n(rng));
        const float len = vecLength(v);
        if (len > 1e-3f) return vecScale(v, 1.0f / len);
    }
}

// A rotation (rows 0-2 unit axes) with the given centre.
JxMatrix44 randomFrame(Rng& rng, const JxVector3& centre) {
    JxMatrix44 m;
    setRotationXYZ(m, vec3(uniform(rng, -3.1f, 3.1f), uniform(rng, -3.1f, 3.1f), uniform(rng, -3.1f, 3.1f)), centre);
    return m;
}

// Two unit vectors perpendicular to the unit axis a and to each other.
void perpendiculars(const JxVector3& a, JxVector3& u, JxVector3& v) {
    // The helper must not be nearly parallel to a, or the cross product would shrink towards zero.
    // If |a.x| is at least 0.6, |a.y| is at most 0.8, so the product with the y axis keeps a
    // length of at least 0.6.
    const JxVector3 helper = std::fabs(a.x) < 0.6f ? vec3(1, 0, 0) : vec3(0, 1, 0);
    u = vecNormalize(vecCross(a, helper));
    // No normalization is needed: a and u are unit vectors at right angles, so their cross product
    // has unit length too.
    v = vecCross(a, u);
}

// t = 0 gives exactly a, while t = 1 gives a + (b - a), which may differ from b by rounding.
JxVector3 lerp(const JxVector3& a, const JxVector3& b, float t) {
    return vecAdd(a, vecScale(vecSub(b, a), t));
}

JxVector3 vec(const JxSphere& s) {
    return vec3(s.x, s.y, s.z);
}

// Points on the surface (and some inside) of a shape; `n` of them, spread evenly where it
// matters for the brute-force support search.
std::vector<JxVector3> samples(const JxGeometry& g, Rng& rng, int n) {
    // Kinds without a case below return an empty list, and a loop over no points passes without
    // checking anything.
    std::vector<JxVector3> out;
    switch (g.getType()) {
    case kJxGeomSphere: {
        const JxSphere& s = static_cast<const JxGeomSphere&>(g).mSphere;
        // One point in ten is drawn at a random depth inside; the others lie on the surface.
        for (int i = 0; i < n; ++i) out.push_back(vecAdd(vec(s), vecScale(randomUnit(rng), s.r * (i % 10 ? 1.0f : uniform(rng, 0, 1)))));
        break;
    }
    case kJxGeomCapsule:
    case kJxGeomLineSweptSphere: {
        // The line-swept sphere is read through the capsule class, which holds its data.
        const JxCapsule& c = static_cast<const JxGeomCapsule&>(g).mCapsule;
        for (int i = 0; i < n; ++i) {
            // A third of the points sit around each end and a third around a random place on the
            // axis. The caps are favoured because the farthest point in a direction is found
            // there.
            const float t = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 1.0f : uniform(rng, 0, 1);
            out.push_back(vecAdd(lerp(c.p0, c.p1, t), vecScale(randomUnit(rng), c.radius)));
        }
        break;
    }
    case kJxGeomCylinder: {
        const JxCylinder& c = static_cast<const JxGeomCylinder&>(g).mCylinder;
        JxVector3 u, v;
        perpendiculars(vecNormalize(vecSub(c.p1, c.p0)), u, v);
        for (int i = 0; i < n; ++i) {
            // Rims of the end discs on an even angle grid, then side and cap points at random.
            const float angle = 6.2831853f * float(i) / float(n);
            const JxVector3 radial = vecAdd(vecScale(u, std::cos(angle)), vecScale(v, std::sin(angle)));
            // Four groups by i % 4: the rim at p0, the rim at p1, the side at a random height, and
            // the interior. With n = 20000 each rim gets 5000 points about 0.00126 radians apart,
            // fine enough to stand for the true rim.
            const float t = i % 4 == 0 ? 0.0f : i % 4 == 1 ? 1.0f : uniform(rng, 0, 1);
            const float rho = i % 4 == 3 ? uniform(rng, 0, 1) : 1.0f;
            out.push_back(vecAdd(lerp(c.p0, c.p1, t), vecScale(radial, c.radius * rho)));
        }
        break;
    }
    case kJxGeomAABB: {
        const JxAABB& b = static_cast<const JxGeomAABB&>(g).mAABB;
        for (int i = 0; i < n; ++i) {
            JxVector3 p = vec3(uniform(rng, b.min.x, b.max.x), uniform(rng, b.min.y, b.max.y), uniform(rng, b.min.z, b.max.z));
            // The first eight points are replaced by the corners, where the farthest point in any
            // direction is reached, so the brute-force answer is exact for n of at least 8.
            if (i < 8) p = vec3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
            out.push_back(p);
        }
        break;
    }
    case kJxGeomOBB: {
        const JxOBB& b = static_cast<const JxGeomOBB&>(g).mOBB;
        JxVector3 corners[8];
        getOBBCorners(b, corners);
        for (const JxVector3& c : corners) out.push_back(c);
        // The corners already fill the first eight places, so a smaller n still returns eight
        // points.
        for (int i = 8; i < n; ++i) {
            const JxVector3 local = vec3(uniform(rng, -b.extent.x, b.extent.x), uniform(rng, -b.extent.y, b.extent.y),
                                         uniform(rng, -b.extent.z, b.extent.z));
            out.push_back(transformPoint(b.frame, local));
        }
        break;
    }
    case kJxGeomLineSegment: {
        const JxLineSegment& s = static_cast<const JxGeomLineSegment&>(g).mLineSegment;
        // Dividing by n - 1 puts the last point at t = 1 so both ends are included; n must be at
        // least 2.
        for (int i = 0; i < n; ++i) out.push_back(lerp(s.p0, s.p1, float(i) / float(n - 1)));
        break;
    }
    case kJxGeomTriangle: {
        const JxTriangle& t = static_cast<const JxGeomTriangle&>(g).mTriangle;
        out = {t.p0, t.p1, t.p2};
        for (int i = 3; i < n; ++i) {
            float a = uniform(rng, 0, 1), b = uniform(rng, 0, 1);
            // Folds the half of the unit square that lies outside the triangle back into it,
            // keeping the spread even: a = 0.8, b = 0.7 becomes 0.2, 0.3.
            if (a + b > 1) a = 1 - a, b = 1 - b;
            out.push_back(vecAdd(t.p0, vecAdd(vecScale(vecSub(t.p1, t.p0), a), vecScale(vecSub(t.p2, t.p0), b))));
        }
        break;
    }
    case kJxGeomLineSegment4: {
        const JxLineSegment4& s = static_cast<const JxGeomLineSegment4&>(g).mLineSegment4;
        for (int i = 0; i < n; ++i) {
            // Points go round the four segments in turn, so each gets a quarter of them.
            const int k = i % 4;
            out.push_back(lerp(vec3(s.p0x[k], s.p0y[k], s.p0z[k]), vec3(s.p1x[k], s.p1y[k], s.p1z[k]), uniform(rng, 0, 1)));
        }
        break;
    }
    case kJxGeomAABB4: {
        const JxAABB4& b = static_cast<const JxGeomAABB4&>(g).mAABB4;
        for (int i = 0; i < n; ++i) {
            const int k = i % 4;
            out.push_back(vec3(uniform(rng, b.minX[k], b.maxX[k]), uniform(rng, b.minY[k], b.maxY[k]),
                               uniform(rng, b.minZ[k], b.maxZ[k])));
        }
        break;
    }
    default: break;
    }
    return out;
}

// A random shape of each kind with bounds of its own.
std::vector<std::unique_ptr<JxGeometry>> randomShapes(Rng& rng) {
    // A kind added here also needs a case in samples, or its bounds are compared with no points at
    // all.
    std::vector<std::unique_ptr<JxGeometry>> out;
    auto sphere = std::make_unique<JxGeomSphere>();
    const JxVector3 c = randomPoint(rng, 10);
    sphere->mSphere = {c.x, c.y, c.z, uniform(rng, 0.1f, 3)};
    out.push_back(std::move(sphere));
    auto capsule = std::make_unique<JxGeomCapsule>();
    capsule->mCapsule = {randomPoint(rng, 10), randomPoint(rng, 10), uniform(rng, 0.1f, 3), {}};
    out.push_back(std::move(capsule));
    auto swept = std::make_unique<JxGeomLineSweptSphere>();
    swept->mCapsule = {randomPoint(rng, 10), randomPoint(rng, 10), uniform(rng, 0.1f, 3), {}};
    out.push_back(std::move(swept));
    auto cylinder = std::make_unique<JxGeomCylinder>();
    cylinder->mCylinder = {randomPoint(rng, 10), randomPoint(rng, 10), uniform(rng, 0.1f, 3), {}};
    out.push_back(std::move(cylinder));
    auto box = std::make_unique<JxGeomAABB>();
    const JxVector3 a = randomPoint(rng, 10), b = randomPoint(rng, 10);
    // Sorted per axis, because samples draws between min and max and the distribution needs its
    // lower limit first.
    box->mAABB = {vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                  vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z))};
    out.push_back(std::move(box));
    auto obb = std::make_unique<JxGeomOBB>();
    obb->mOBB = {randomFrame(rng, randomPoint(rng, 10)), vec3(uniform(rng, 0.1f, 4), uniform(rng, 0.1f, 4), uniform(rng, 0.1f, 4))};
    out.push_back(std::move(obb));
    auto segment = std::make_unique<JxGeomLineSegment>();
    segment->mLineSegment = {randomPoint(rng, 10), randomPoint(rng, 10)};
    out.push_back(std::move(segment));
    auto triangle = std::make_unique<JxGeomTriangle>();
    triangle->mTriangle = {randomPoint(rng, 10), randomPoint(rng, 10), randomPoint(rng, 10)};
    out.push_back(std::move(triangle));
    auto set = std::make_unique<JxGeomLineSegment4>();
    for (int k = 0; k < 4; ++k) {
        const JxVector3 p0 = randomPoint(rng, 10), p1 = randomPoint(rng, 10);
        JxLineSegment4& s = set->mLineSegment4;
        s.p0x[k] = p0.x, s.p0y[k] = p0.y, s.p0z[k] = p0.z, s.p1x[k] = p1.x, s.p1y[k] = p1.y, s.p1z[k] = p1.z;
    }
    out.push_back(std::move(set));
    auto boxes = std::make_unique<JxGeomAABB4>();
    for (int k = 0; k < 4; ++k) {
        const JxVector3 p = randomPoint(rng, 10), q = randomPoint(rng, 10);
        JxAABB4& x = boxes->mAABB4;
        // Sorted for the same reason as the single box above.
        x.minX[k] = std::min(p.x, q.x), x.minY[k] = std::min(p.y, q.y), x.minZ[k] = std::min(p.z, q.z);
        x.maxX[k] = std::max(p.x, q.x), x.maxY[k] = std::max(p.y, q.y), x.maxZ[k] = std::max(p.z, q.z);
    }
    out.push_back(std::move(boxes));
    return out;
}

// [SECTION] Bounds

TEST(ShapeBounds, BoxesAndSpheresHoldTenThousandSamplesOfEveryKind) {
    Rng rng(20261230);
    // Ten rounds of 1000 points make the ten thousand for each kind, spread over ten different
    // shapes.
    for (int round = 0; round < 10; ++round) {
        for (const auto& shape : randomShapes(rng)) {
            JxAABB box;
            JxSphere sphere;
            // The returned pointer is checked as well, since callers may use the result directly.
            ASSERT_EQ(shape->getAABB(&box), &box);
            ASSERT_EQ(shape->getBoundingSphere(&sphere), &sphere);
            EXPECT_EQ(box.min.w, 0.0f);
            EXPECT_EQ(box.max.w, 0.0f);
            // Rounding grows with the size of the numbers, so the slack does too: a sphere of
            // radius 9 allows 1e-3.
            const float tol = 1e-4f * (1.0f + sphere.r);
            for (const JxVector3& p : samples(*shape, rng, 1000)) {
                EXPECT_TRUE(p.x >= box.min.x - tol && p.x <= box.max.x + tol && p.y >= box.min.y - tol &&
                            p.y <= box.max.y + tol && p.z >= box.min.z - tol && p.z <= box.max.z + tol)
                    << shape->getDTI()->getName() << " box misses " << p.x << " " << p.y << " " << p.z;
                EXPECT_LE(vecLength(vecSub(p, vec(sphere))), sphere.r + tol) << shape->getDTI()->getName();
            }
        }
    }
}

// The bounds are tight: each face of the box is reached by some point of the shape.
TEST(ShapeBounds, BoxesTouchTheirShapes) {
    JxGeomOBB obb;
    obb.mOBB.frame = JxMatrix44::identity();
    obb.mOBB.frame.m[3][0] = 5.0f;
    obb.mOBB.extent = vec3(1, 2, 3);
    JxAABB box;
    obb.getAABB(&box);
    // The centre is at x = 5 and the half size is 1, so the box runs from 4 to 6; z keeps its
    // centre at 0 and reaches -3.
    EXPECT_EQ(box.min.x, 4.0f);
    EXPECT_EQ(box.max.x, 6.0f);
    EXPECT_EQ(box.min.z, -3.0f);
    JxGeomCylinder cylinder;
    cylinder.mCylinder = {vec3(0, 0, 0), vec3(0, 4, 0), 1.5f, {}};
    cylinder.getAABB(&box);
    EXPECT_EQ(box.min.x, -1.5f);
    // The cylinder's box is that of a capsule: the end at y = 4 plus the radius 1.5.
    EXPECT_EQ(box.max.y, 5.5f);
    JxSphere s;
    cylinder.getBoundingSphere(&s);
    EXPECT_FLOAT_EQ(s.y, 2.0f);
    // Half the axis length, 2, plus the radius 1.5.
    EXPECT_FLOAT_EQ(s.r, 3.5f);
    // The oriented box's sphere grows with the frame's largest axis.
    obb.mOBB.frame.m[1][1] = 2.0f;
    obb.getBoundingSphere(&s);
    // The extents (1, 2, 3) have length sqrt(14), and the longest row of the frame is now 2.
    EXPECT_FLOAT_EQ(s.r, 2.0f * std::sqrt(14.0f));
    EXPECT_EQ(s.x, 5.0f);
}

TEST(ShapeBounds, TheBaseBoundsAreTheUnitBoxAndSphere) {
    // None of these five shapes has bounds of its own, so the calls land in the base class.
    JxGeomRay ray;
    JxGeomLine line;
    JxGeomPlane plane;
    JxGeomPlaneXZ ground;
    JxGeomRayY rayY;
    for (JxGeometry* g : std::initializer_list<JxGeometry*>{&ray, &line, &plane, &ground, &rayY}) {
        JxAABB box;
        g->getAABB(&box);
        EXPECT_EQ(box.min.x, -1.0f);
        EXPECT_EQ(box.min.z, -1.0f);
        EXPECT_EQ(box.max.y, 1.0f);
        // Filled with 5 beforehand, so the checks below can only pass if the call wrote the
        // values.
        JxSphere s{5, 5, 5, 5};
        g->getBoundingSphere(&s);
        EXPECT_EQ(s.x, 0.0f);
        EXPECT_EQ(s.r, 1.0f);
        EXPECT_FALSE(g->isDegenerate());
        // A null out must be handed back rather than written through.
        EXPECT_EQ(g->getAABB(nullptr), nullptr);
    }
}

// [SECTION] Degenerate shapes

TEST(ShapeBounds, DegenerateShapes) {
    JxGeomSphere sphere;
    // Degenerate below the float epsilon (2^-23), not only at 0.
    for (const float r : {0.0f, 1e-7f, 1.1920929e-7f, 1e-6f}) {
        sphere.mSphere = {1, 2, 3, r};
        // The third radius is the epsilon itself and must answer false, because the comparison is
        // strict.
        EXPECT_EQ(sphere.isDegenerate(), r < 1.1920929e-7f) << r;
    }

    JxGeomLineSegment segment;
    segment.mLineSegment = {vec3(1, 1, 1), vec3(1, 1, 1)};
    EXPECT_TRUE(segment.isDegenerate());
    // A length of 0.001 is 1e-6 squared, above the epsilon of about 1.2e-7 that the squared length
    // is compared with.
    segment.mLineSegment.p1.x = 1.001f;
    EXPECT_FALSE(segment.isDegenerate());

    // The rows cover the three tests of isDegenerate: an edge too short, edges in one line, and an
    // area too small. Pairs just either side of a limit pin the limit itself.
    struct Row {
        JxTriangle t;
        bool degenerate;
    } rows[] = {
        {{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)}, false},
        {{vec3(0, 0, 0), vec3(0, 0, 0), vec3(0, 1, 0)}, true},  // two equal corners
        {{vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 0, 0)}, true},
        {{vec3(0, 0, 0), vec3(1, 1, 1), vec3(2, 2, 2)}, true},  // collinear
        {{vec3(0, 0, 0), vec3(1, 0, 0), vec3(3, 1e-3f, 0)}, true},  // area too small
        {{vec3(0, 0, 0), vec3(0.1f, 0, 0), vec3(0, 0.11f, 0)}, false},
        // Twice the area squared 8.1e-5, below 1e-4, though the corners are well apart.
        {{vec3(0, 0, 0), vec3(0.1f, 0, 0), vec3(0, 0.09f, 0)}, true},
        // Long and thin with a large area: edges 3e-4 radians apart (cosine 1 - 4.5e-8) are
        // collinear, 1e-3 radians apart (cosine 1 - 5e-7) are not.
        {{vec3(0, 0, 0), vec3(100, 0, 0), vec3(200, 0.03f, 0)}, true},
        {{vec3(0, 0, 0), vec3(100, 0, 0), vec3(200, 0.1f, 0)}, false},
    };
    for (const Row& row : rows) {
        JxGeomTriangle t;
        t.mTriangle = row.t;
        EXPECT_EQ(t.isDegenerate(), row.degenerate) << row.t.p2.x << " " << row.t.p2.y;
    }
    JxGeomCapsule capsule;
    // Neither the capsule nor the box overrides the test, so the base answer holds whatever their
    // sizes.
    EXPECT_FALSE(capsule.isDegenerate());
    JxGeomAABB box;
    EXPECT_FALSE(box.isDegenerate());
}

// [SECTION] Support functions

// The farthest point of each core shape equals the farthest of dense samples of its surface,
// and lies on the shape.
TEST(ShapeSupport, SupportPointsEqualTheFarthestOfDenseSurfaceSamples) {
    Rng rng(77);
    for (int round = 0; round < 6; ++round) {
        for (const auto& shape : randomShapes(rng)) {
            // The segment four-set is skipped although it is convex by class: shape_bounds.cpp
            // gives it no core support function, so there is no farthest point of its own to
            // compare.
            if (!shape->getDTI()->isKindOf(&JxGeomConvex::DTI) || shape->getType() == kJxGeomLineSegment4) continue;
            const auto& convex = static_cast<const JxGeomConvex&>(*shape);
            // Drawn once per shape and used for all 40 directions, since making the points is a
            // large part of the work.
            const std::vector<JxVector3> points = samples(*shape, rng, 20000);
            JxSphere bound;
            shape->getBoundingSphere(&bound);
            for (int k = 0; k < 40; ++k) {
                const JxVector3 d = randomUnit(rng);
                // The brute-force answer: the greatest product of d with any sample.
                float best = -1e30f;
                for (const JxVector3& p : points) best = std::max(best, vecDot(d, p));
                JxVector3 s;
                ASSERT_EQ(convex.getSupportCore(&s, d), &s);
                EXPECT_EQ(s.w, 0.0f);
                // No sample need land exactly on the farthest point, so the best one can fall
                // slightly short. The slack covers that gap and grows with the shape.
                const float tol = 2e-3f * (1.0f + bound.r);
                EXPECT_NEAR(vecDot(d, s), best, tol) << shape->getDTI()->getName();
                // On the shape: no sample can be beaten by a point outside.
                float nearest = 1e30f;
                // The product alone cannot see a point that slid sideways, since moving at right
                // angles to d leaves it unchanged; the distance to the nearest sample does. The
                // limit is loose because samples leave gaps between them.
                for (const JxVector3& p : points) nearest = std::min(nearest, vecLength(vecSub(p, s)));
                EXPECT_LT(nearest, 0.15f * (1.0f + bound.r)) << shape->getDTI()->getName();
                // The margin pushes the point out along the unit direction.
                JxVector3 withMargin, alt;
                // A direction of length 3 shows that the margin is divided by the length:
                // otherwise the point would move 0.12 instead of 0.04. The core point below is
                // taken with the same vector, so only the margin differs.
                convex.getSupport(&withMargin, vecScale(d, 3.0f));
                convex.getSupportAlt(&alt, vecScale(d, 3.0f));
                JxVector3 core;
                convex.getSupportCore(&core, vecScale(d, 3.0f));
                EXPECT_NEAR(withMargin.x, core.x + d.x * 0.04f, 1e-5f);
                EXPECT_NEAR(withMargin.y, core.y + d.y * 0.04f, 1e-5f);
                EXPECT_NEAR(withMargin.z, core.z + d.z * 0.04f, 1e-5f);
                // Compared exactly, because the alternative core function forwards to the same one
                // unless it is overridden.
                EXPECT_EQ(alt.x, withMargin.x);
                EXPECT_EQ(alt.z, withMargin.z);
            }
        }
    }
}

TEST(ShapeSupport, TheDocumentedCases) {
    JxGeomSphere sphere;
    sphere.mSphere = {1, 2, 3, 0.5f};
    const JxVector3 d = vecNormalize(vec3(1, -2, 2));
    JxVector3 s;
    sphere.getSupport(&s, d);
    // The radius 0.5 plus the margin 0.04, both along the unit direction.
    EXPECT_NEAR(s.x, 1 + d.x * 0.54f, 1e-6f);
    EXPECT_NEAR(s.y, 2 + d.y * 0.54f, 1e-6f);
    EXPECT_NEAR(s.z, 3 + d.z * 0.54f, 1e-6f);

    JxGeomLineSegment segment;
    segment.mLineSegment = {vec3(0, 0, 0), vec3(1, 0, 0)};
    segment.getSupportCore(&s, vec3(0, 1, 0));
    EXPECT_EQ(s.x, 1.0f);  // a tie goes to p1
    segment.getSupportCore(&s, vec3(-1, 0, 0));
    EXPECT_EQ(s.x, 0.0f);

    JxGeomAABB box(JxAABB{vec3(-1, -2, -3), vec3(4, 5, 6)});
    // Zero is not positive, so every axis takes its minimum; the oriented box and the triangle
    // below replace a zero direction instead.
    box.getSupportCore(&s, vec3(0, 0, 0));
    EXPECT_EQ(s.x, -1.0f);
    EXPECT_EQ(s.y, -2.0f);
    EXPECT_EQ(s.z, -3.0f);

    Rng rng(5);
    JxGeomOBB obb;
    obb.mOBB = {randomFrame(rng, vec3(1, 2, 3)), vec3(1, 2, 0.5f)};
    JxVector3 zero, ones;
    obb.getSupportCore(&zero, vec3(0, 0, 0));
    obb.getSupportCore(&ones, vec3(1, 1, 1));
    // Exact equality holds because the zero direction is replaced by (1, 1, 1) and then follows
    // the same steps.
    EXPECT_EQ(zero.x, ones.x);
    EXPECT_EQ(zero.y, ones.y);
    EXPECT_EQ(zero.z, ones.z);
    // A direction with a zero component in the box's own frame takes the negative half size
    // there, as the axis-aligned box takes its minimum.
    JxGeomOBB upright;
    upright.mOBB = {JxMatrix44::identity(), vec3(1, 2, 0.5f)};
    upright.mOBB.frame.m[3][0] = 1.0f;
    upright.mOBB.frame.m[3][1] = 2.0f;
    upright.mOBB.frame.m[3][2] = 3.0f;
    // The same box written as corners: centre (1, 2, 3) plus and minus (1, 2, 0.5).
    const JxGeomAABB same(JxAABB{vec3(0, 0, 2.5f), vec3(2, 4, 3.5f)});
    for (const JxVector3& dir : {vec3(1, 0, 0), vec3(0, -1, 0), vec3(0, 0, 2)}) {
        JxVector3 fromBox;
        upright.getSupportCore(&s, dir);
        same.getSupportCore(&fromBox, dir);
        EXPECT_EQ(s.x, fromBox.x) << dir.x << " " << dir.y << " " << dir.z;
        EXPECT_EQ(s.y, fromBox.y) << dir.x << " " << dir.y << " " << dir.z;
        EXPECT_EQ(s.z, fromBox.z) << dir.x << " " << dir.y << " " << dir.z;
    }
    upright.getSupportCore(&s, vec3(1, 0, 0));
    // The zero y and z components take the negative half sizes: 2 - 2 = 0 and 3 - 0.5 = 2.5.
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_EQ(s.z, 2.5f);
    // A singular frame is taken as the identity for the direction.
    JxGeomOBB flat;
    flat.mOBB.frame = JxMatrix44{};
    flat.mOBB.frame.m[3][0] = 7.0f;
    flat.mOBB.extent = vec3(1, 1, 1);
    flat.getSupportCore(&s, vec3(1, -1, 1));
    // The axes are all zero, so whichever corner is chosen lands on the position, x = 7.
    EXPECT_EQ(s.x, 7.0f);
    EXPECT_TRUE(std::isfinite(s.y));

    JxGeomTriangle triangle;
    triangle.mTriangle = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 2, 0)};
    triangle.getSupportCore(&s, vec3(0, 0, 0));  // (1, 1, 1) instead
    // The products with (1, 1, 1) are 0, 1 and 2, so p2 wins.
    EXPECT_EQ(s.y, 2.0f);

    // A cylinder along its own axis answers the centre of the end disc.
    JxGeomCylinder cylinder;
    cylinder.mCylinder = {vec3(0, 0, 0), vec3(0, 3, 0), 2, {}};
    cylinder.getSupportCore(&s, vec3(0, 1, 0));
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 3.0f);
    // The axial part of -1 selects the end at the origin, and the part across the axis points
    // along x, to the rim at radius 2.
    cylinder.getSupportCore(&s, vec3(1, -1, 0));
    EXPECT_FLOAT_EQ(s.x, 2.0f);
    EXPECT_EQ(s.y, 0.0f);
    // A sideways part below a millionth of the direction is none (the disc's centre); just
    // above it, it leans to the rim.
    cylinder.getSupportCore(&s, vec3(5e-7f, 1, 0));
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 3.0f);
    // The squared ratio is 4e-12, above the limit of 1e-12, so the whole radius is applied; for
    // 5e-7 it was 2.5e-13.
    cylinder.getSupportCore(&s, vec3(2e-6f, 1, 0));
    EXPECT_FLOAT_EQ(s.x, 2.0f);
    EXPECT_EQ(s.y, 3.0f);
    EXPECT_NEAR(s.z, 0.0f, 1e-6f);

    // A zero direction adds no margin instead of a NaN.
    sphere.getSupport(&s, vec3(0, 0, 0));
    // The core adds the radius times zero, so what is left is the centre.
    EXPECT_EQ(s.x, 1.0f);
    EXPECT_EQ(s.z, 3.0f);
}

// Directions along (or within a few roundings of) a slanted cylinder's axis: the support point
// stays on the end disc (its axial coordinate the end's), within the radius of the axis, and
// no farther along the direction than the rim allows. Directions a little further off the axis
// take the rim point on the side they lean to.
TEST(ShapeSupport, CylinderAlongItsSlantedAxisStaysOnTheDisc) {
    std::mt19937 rng(85);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::uniform_real_distribution<float> len(0.5f, 20.0f), rad(0.1f, 3.0f), lean(-1e-6f, 1e-6f);
    int rim = 0;
    for (int i = 0; i < 20000; ++i) {
        JxGeomCylinder c;
        const JxVector3 p0 = vec3(g(rng) * 10, g(rng) * 10, g(rng) * 10);
        const JxVector3 axis = vecNormalize(vec3(g(rng), g(rng), g(rng)));
        c.mCylinder = {p0, vecAdd(p0, vecScale(axis, len(rng))), rad(rng), {}};
        // Taken again from the stored ends, because rounding in p1 tilts the axis slightly and
        // getSupportCore works from those ends.
        const JxVector3 unitAxis = vecNormalize(vecSub(c.mCylinder.p1, c.mCylinder.p0));
        // The sign changes with each i and the leaning with every two, so four cases in a row
        // cover both ends with and without a lean.
        const float sign = i % 2 ? 1.0f : -1.0f;
        // Lengths start at 0.01 and pass 50, as the answer must not depend on the length of d.
        JxVector3 d = vecScale(unitAxis, sign * (0.01f + 50.0f * std::fabs(g(rng))));
        const bool leaning = i % 4 >= 2;
        const JxVector3 side = vecNormalize(vecCross(unitAxis, vec3(g(rng), g(rng), g(rng))));
        // A lean is 1 percent of the length, far above the millionth that counts as none. The
        // other cases get a fixed jitter of up to 1e-6 per component: on a long d that is below
        // the limit, on one of length 0.01 it can be above. Either the centre or the rim may then
        // be right, so those cases only face the general checks.
        if (leaning) d = vecAdd(d, vecScale(side, 1e-2f * vecLength(d)));
        else d = vecAdd(d, vec3(lean(rng), lean(rng), lean(rng)));
        JxVector3 s;
        c.getSupportCore(&s, d);
        // The sideways part is small next to the axial one, so the sign alone tells which end is
        // farther.
        const JxVector3& end = sign > 0 ? c.mCylinder.p1 : c.mCylinder.p0;
        const JxVector3 off = vecSub(s, end);
        // Splits the offset from the end into a part along the axis, which must vanish, and a part
        // across it, which must stay within the radius.
        const float axial = vecDot(off, unitAxis);
        const float sideways = vecLength(vecSub(off, vecScale(unitAxis, axial)));
        const std::string what = "case " + std::to_string(i);
        EXPECT_LE(std::fabs(axial), 1e-4f * (1.0f + c.mCylinder.radius)) << what;
        EXPECT_LE(sideways, c.mCylinder.radius * (1.0f + 1e-5f) + 1e-5f) << what;
        // The best any point of the end disc reaches along d.
        // (In double: the sideways part of d is the difference of nearly equal parts.)
        const float dl = vecLength(d);
        const double ax[3] = {unitAxis.x, unitAxis.y, unitAxis.z}, dd[3] = {d.x, d.y, d.z};
        const double alongAxis = ax[0] * dd[0] + ax[1] * dd[1] + ax[2] * dd[2];
        double across = 0.0;
        for (int k = 0; k < 3; ++k) across += (dd[k] - ax[k] * alongAxis) * (dd[k] - ax[k] * alongAxis);
        // The end's own product plus the radius times the length of d across the axis, which is
        // what the best rim point adds.
        const float best = float(double(end.x) * dd[0] + double(end.y) * dd[1] + double(end.z) * dd[2] +
                                 std::sqrt(across) * c.mCylinder.radius);
        // A dot product grows with the length of d and with the distance of the end from the
        // origin, so the rounding allowed grows with both.
        EXPECT_LE(vecDot(s, d), best + 1e-4f * dl * (1.0f + c.mCylinder.radius + vecLength(end))) << what;
        // The lower limit makes sure the point is the farthest and not merely on the disc.
        // Answering the centre for a tiny lean loses at most a millionth of radius times length,
        // well inside this slack.
        EXPECT_GE(vecDot(s, d), best - 1e-4f * dl * (1.0f + c.mCylinder.radius + vecLength(end))) << what;
        if (leaning) {
            EXPECT_NEAR(sideways, c.mCylinder.radius, 1e-4f * (1.0f + c.mCylinder.radius)) << what;
            // Being on the rim is not enough: the point must be on the side that d leans to.
            EXPECT_GT(vecDot(off, side), 0.0f) << what;
            ++rim;
        }
    }
    // Two of every four cases lean, so 20000 cases give 10000; the count shows that the rim checks
    // really ran.
    EXPECT_EQ(rim, 10000);
}

// [SECTION] Centres

TEST(ShapeCenters, EachShapeAnswersAPointOfItself) {
    JxGeomLineSegment segment;
    segment.mLineSegment = {vec3(2, 4, 6), vec3(4, 8, -6)};
    // Filled with 9, w included, so a component the call left unwritten would show.
    JxVector3 c{9, 9, 9, 9};
    segment.getCenter(&c);
    // The midpoint, a point of the segment (the origin lies off it).
    EXPECT_EQ(c.x, 3.0f);
    EXPECT_EQ(c.y, 6.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(c.w, 0.0f);

    JxGeomCapsule capsule;
    capsule.mCapsule = {vec3(0, 0, 0), vec3(2, 0, 0), 1, {}};
    capsule.getCenter(&c);
    EXPECT_EQ(c.x, 1.0f);
    JxGeomAABB box(JxAABB{vec3(0, 0, 0), vec3(2, 4, 6)});
    box.getCenter(&c);
    EXPECT_EQ(c.z, 3.0f);
    JxGeomOBB obb;
    obb.mOBB.frame = JxMatrix44::identity();
    obb.mOBB.frame.m[3][2] = -5.0f;
    obb.getCenter(&c);
    EXPECT_EQ(c.z, -5.0f);
    JxGeomTriangle triangle;
    triangle.mTriangle = {vec3(0, 0, 0), vec3(2, 0, 0), vec3(0, 2, 0)};
    triangle.getCenter(&c);
    // (1, 1) is the middle of the longest side, equally far from the three corners; the average of
    // the corners would be 2/3.
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 1.0f);
}

// [SECTION] Scale, translate, transform, copy

TEST(ShapeTransforms, ScaleAndTranslate) {
    JxGeomSphere sphere;
    sphere.mSphere = {1, 0, 0, 1};
    // Scaling is about the origin, so the centre moves from 1 to 2 along with the radius.
    sphere.scale(2);
    EXPECT_EQ(sphere.mSphere.x, 2.0f);
    EXPECT_EQ(sphere.mSphere.r, 2.0f);
    sphere.translate(vec3(1, 2, 3));
    EXPECT_EQ(sphere.mSphere.x, 3.0f);
    EXPECT_EQ(sphere.mSphere.z, 3.0f);
    EXPECT_EQ(sphere.mSphere.r, 2.0f);

    JxGeomOBB obb;
    obb.mOBB.frame = JxMatrix44::identity();
    obb.mOBB.frame.m[3][0] = 4.0f;
    obb.mOBB.extent = vec3(1, 2, 3);
    obb.scale(2);
    EXPECT_EQ(obb.mOBB.extent.y, 4.0f);
    // The oriented box grows in place: its centre stays at 4 while the extents double.
    EXPECT_EQ(obb.mOBB.frame.m[3][0], 4.0f);
    obb.translate(vec3(1, 0, 0));
    EXPECT_EQ(obb.mOBB.frame.m[3][0], 5.0f);

    JxGeomCylinder cylinder;
    // The w of 7 is there to show that translate clears it.
    cylinder.mCylinder = {{1, 1, 1, 7}, {2, 2, 2, 7}, 1, {}};
    cylinder.translate(vec3(1, 0, 0));
    EXPECT_EQ(cylinder.mCylinder.p0.x, 2.0f);
    EXPECT_EQ(cylinder.mCylinder.p0.w, 0.0f);
    cylinder.scale(3);
    // The end was moved to x = 3 first and then scaled by 3 about the origin.
    EXPECT_EQ(cylinder.mCylinder.p1.x, 9.0f);
    EXPECT_EQ(cylinder.mCylinder.radius, 3.0f);

    JxGeomTriangle triangle;
    triangle.mTriangle = {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    triangle.scale(2);
    triangle.translate(vec3(0, 0, 1));
    // Scaled from 1 to 2 and then moved by 1; the other order would give 4.
    EXPECT_EQ(triangle.mTriangle.p2.z, 3.0f);
    EXPECT_EQ(triangle.mTriangle.p0.x, 2.0f);

    // The box and segment keep the base scale; translate moves them.
    JxGeomAABB box(JxAABB{vec3(0, 0, 0), vec3(1, 1, 1)});
    box.scale(5);
    EXPECT_EQ(box.mAABB.max.x, 1.0f);
    box.translate(vec3(1, 1, 1));
    EXPECT_EQ(box.mAABB.min.x, 1.0f);
    JxGeomLineSegment segment;
    segment.mLineSegment = {vec3(0, 0, 0), vec3(1, 0, 0)};
    segment.scale(5);
    EXPECT_EQ(segment.mLineSegment.p1.x, 1.0f);
}

TEST(ShapeTransforms, AnOrientedBoxScaledAlongXKeepsUnitAxes) {
    Rng rng(3);
    JxGeomOBB source;
    source.mOBB = {JxMatrix44::identity(), vec3(1, 2, 3)};
    // Stretches x by 2 and moves the box by 5 along y.
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = 2.0f;
    m.m[3][1] = 5.0f;
    JxGeomOBB out;
    out.transform(source, m);
    EXPECT_FLOAT_EQ(out.mOBB.extent.x, 2.0f);
    // Only row 0 was longer than 1, so y keeps its half size of 2.
    EXPECT_FLOAT_EQ(out.mOBB.extent.y, 2.0f);
    EXPECT_EQ(out.mOBB.extent.w, 0.0f);
    for (int i = 0; i < 3; ++i) {
        const float* r = out.mOBB.frame.m[i];
        EXPECT_FLOAT_EQ(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1.0f) << i;
    }
    EXPECT_FLOAT_EQ(out.mOBB.frame.m[3][1], 5.0f);

    // A rigid motion with a uniform scale carries every corner where the matrix takes it.
    for (int k = 0; k < 20; ++k) {
        JxGeomOBB box;
        box.mOBB = {randomFrame(rng, randomPoint(rng, 5)), vec3(uniform(rng, 0.5f, 2), uniform(rng, 0.5f, 2), 1)};
        JxMatrix44 motion = randomFrame(rng, randomPoint(rng, 5));
        const float s = uniform(rng, 0.5f, 3);
        // Only the 3 by 3 part is scaled; the position in row 3 stays. The scale must be even,
        // because different scales would skew a rotated box into something an oriented box cannot
        // match corner by corner.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) motion.m[i][j] *= s;
        JxGeomOBB moved;
        moved.transform(box, motion);
        JxVector3 before[8], after[8];
        getOBBCorners(box.mOBB, before);
        getOBBCorners(moved.mOBB, after);
        // The corners can be compared by index because the axes keep their order and sign through
        // the transform.
        for (int c = 0; c < 8; ++c) {
            const JxVector3 expected = transformPoint(motion, before[c]);
            EXPECT_NEAR(after[c].x, expected.x, 1e-4f * (1 + std::fabs(expected.x)));
            EXPECT_NEAR(after[c].y, expected.y, 1e-4f * (1 + std::fabs(expected.y)));
            EXPECT_NEAR(after[c].z, expected.z, 1e-4f * (1 + std::fabs(expected.z)));
        }
    }
    // A matrix with a zero row flattens the box rather than filling it with NaN.
    JxMatrix44 flat = JxMatrix44::identity();
    flat.m[2][2] = 0.0f;
    JxGeomOBB squashed;
    squashed.transform(source, flat);
    // The half size 3 times a row of length 0. That row is left at zero instead of being divided
    // by its length, which keeps NaN out of the frame.
    EXPECT_EQ(squashed.mOBB.extent.z, 0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FALSE(std::isnan(squashed.mOBB.frame.m[i][j]));
}

TEST(ShapeTransforms, PointShapesAndRadiiFollowTheMatrix) {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[1][1] = 3.0f;  // stretches y by 3
    m.m[3][0] = 1.0f;
    JxGeomSphere sphere, sphereOut;
    sphere.mSphere = {0, 1, 0, 2};
    sphereOut.transform(sphere, m);
    // The centre (0, 1, 0) goes to x = 0 + 1 and y = 1 * 3.
    EXPECT_EQ(sphereOut.mSphere.x, 1.0f);
    EXPECT_EQ(sphereOut.mSphere.y, 3.0f);
    EXPECT_EQ(sphereOut.mSphere.r, 6.0f);  // by the longest row
    JxGeomCapsule capsule, capsuleOut;
    capsule.mCapsule = {vec3(0, 1, 0), vec3(0, 2, 0), 1, {}};
    capsuleOut.transform(capsule, m);
    EXPECT_EQ(capsuleOut.mCapsule.p1.y, 6.0f);
    EXPECT_EQ(capsuleOut.mCapsule.p0.x, 1.0f);
    EXPECT_EQ(capsuleOut.mCapsule.p0.w, 0.0f);
    // The radius follows the longest row, 3, although only y is stretched.
    EXPECT_EQ(capsuleOut.mCapsule.radius, 3.0f);
    JxGeomTriangle triangle, triangleOut;
    triangle.mTriangle = {vec3(0, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    triangleOut.transform(triangle, m);
    EXPECT_EQ(triangleOut.mTriangle.p1.y, 3.0f);
    EXPECT_EQ(triangleOut.mTriangle.p2.x, 1.0f);
    JxGeomLineSegment segment, segmentOut;
    segment.mLineSegment = {vec3(0, 2, 0), vec3(0, 0, 0)};
    segmentOut.transform(segment, m);
    EXPECT_EQ(segmentOut.mLineSegment.p0.y, 6.0f);
    // A source of another class is ignored.
    JxGeomSphere untouched;
    untouched.mSphere = {4, 4, 4, 4};
    untouched.transform(capsule, m);
    // The capsule has another descriptor, so transform returned before writing.
    EXPECT_EQ(untouched.mSphere.x, 4.0f);
    // The axis-aligned box keeps the base form.
    JxGeomAABB box(JxAABB{vec3(0, 0, 0), vec3(1, 1, 1)}), boxOut(JxAABB{vec3(0, 0, 0), vec3(2, 2, 2)});
    boxOut.transform(box, m);
    EXPECT_EQ(boxOut.mAABB.max.x, 2.0f);
}

TEST(ShapeTransforms, CopiesClearTheFourthWordsOfPoints) {
    JxGeomCapsule capsule, capsuleCopy;
    // The w values of 9 would show up in the copy if the ends were copied whole.
    capsule.mCapsule = {{1, 2, 3, 9}, {4, 5, 6, 9}, 7, {}};
    capsuleCopy.copyFrom(capsule);
    EXPECT_EQ(capsuleCopy.mCapsule.p1.y, 5.0f);
    EXPECT_EQ(capsuleCopy.mCapsule.p0.w, 0.0f);
    EXPECT_EQ(capsuleCopy.mCapsule.radius, 7.0f);
    JxGeomSphere sphere, sphereCopy;
    sphere.mSphere = {1, 2, 3, 4};
    sphereCopy.copyFrom(sphere);
    EXPECT_EQ(sphereCopy.mSphere.r, 4.0f);
    JxGeomOBB obb, obbCopy;
    // A w of 9 on the extents checks that the box's assign clears it too.
    obb.mOBB = {JxMatrix44::identity(), {1, 2, 3, 9}};
    obbCopy.copyFrom(obb);
    EXPECT_EQ(obbCopy.mOBB.extent.z, 3.0f);
    EXPECT_EQ(obbCopy.mOBB.extent.w, 0.0f);
    JxGeomPlaneXZ ground, groundCopy;
    ground.mHeight = -2.0f;
    groundCopy.copyFrom(ground);
    EXPECT_EQ(groundCopy.mHeight, -2.0f);
    JxGeomRayY rayY, rayYCopy;
    rayY.mRayY = {1, 2, 3, -1};
    rayYCopy.copyFrom(rayY);
    EXPECT_EQ(rayYCopy.mRayY.dir, -1.0f);
    JxGeomLineSegment4 set, setCopy;
    // The last component of the last segment, so a copy that stopped short would miss it.
    set.mLineSegment4.p1z[3] = 8.0f;
    setCopy.copyFrom(set);
    EXPECT_EQ(setCopy.mLineSegment4.p1z[3], 8.0f);
    JxGeomTriangle triangle, triangleCopy;
    triangle.mTriangle = {{1, 1, 1, 5}, {2, 2, 2, 5}, {3, 3, 3, 5}};
    triangleCopy.copyFrom(triangle);
    EXPECT_EQ(triangleCopy.mTriangle.p2.x, 3.0f);
    EXPECT_EQ(triangleCopy.mTriangle.p2.w, 0.0f);
    // A line-swept sphere is not a capsule's class: nothing is copied across.
    JxGeomLineSweptSphere swept;
    swept.copyFrom(capsule);
    // The radius stays at its default although the source has 7, even though both shapes store a
    // capsule record.
    EXPECT_EQ(swept.mCapsule.radius, 0.0f);
    JxGeomLine line;
    line.copyFrom(sphere);
    EXPECT_EQ(line.mLine.dir.x, 0.0f);
}

}  // namespace
