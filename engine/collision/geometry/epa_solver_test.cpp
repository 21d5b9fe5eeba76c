#include "engine/collision/geometry/epa_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include "engine/collision/geometry/gjk_test_support.h"

namespace {

using jx::test::BoxSupport;
using jx::test::SphereSupport;
using jx::test::TestPair;
using jx::test::makeCylinder;
using jx::test::v3;
using Face = JxCollisionEpa::Face;
using Simplex = JxCollisionGjk::Simplex;

// Links every pair of faces that share an edge (a -> b in one, b -> a in the other).
void epaLinkShared(const std::vector<Face*>& faces) {
    for (Face* f : faces)
        for (uint32_t e = 0; e < 3; ++e)
            for (Face* g : faces)
                for (uint32_t k = 0; k < 3; ++k)
                    if (f != g && f->vertex[e] == g->vertex[(k + 1) % 3] && f->vertex[(e + 1) % 3] == g->vertex[k])
                        JxCollisionEpa::link(f, e, g, k);
}

TEST(EpaSolver, OriginSidesOfTheTetrahedron) {
    const JxVector3 a = v3(1, -1, -1), b = v3(-1, 1, -1), c = v3(-1, -1, 1), d = v3(1, 1, 1);
    EXPECT_TRUE(JxCollisionEpa::containsOrigin(a, b, c, d));
    EXPECT_TRUE(JxCollisionEpa::containsOrigin(d, c, b, a));
    const JxVector3 shift = v3(3, 0, 0);
    EXPECT_FALSE(JxCollisionEpa::containsOrigin(vecAdd(a, shift), vecAdd(b, shift), vecAdd(c, shift), vecAdd(d, shift)));
    // The origin exactly on a face is not inside.
    EXPECT_FALSE(JxCollisionEpa::containsOrigin(v3(-1, -1, 0), v3(2, -1, 0), v3(-1, 2, 0), v3(0, 0, 1)));
    EXPECT_TRUE(JxCollisionEpa::isOriginOnSameSide(v3(0, 0, 1), v3(1, 0, 1), v3(0, 1, 1), v3(5, 5, -2)));
    EXPECT_FALSE(JxCollisionEpa::isOriginOnSameSide(v3(0, 0, 1), v3(1, 0, 1), v3(0, 1, 1), v3(5, 5, 2)));
    EXPECT_FALSE(JxCollisionEpa::isOriginOnSameSide(v3(0, 0, 1), v3(1, 0, 1), v3(0, 1, 1), v3(5, 5, 1)));
    // A face made through the origin: d is 0, not below it, so the origin counts on the face's
    // positive side (the flood then takes a vertex above the plane as hiding the face).
    JxCollisionEpa epa;
    ASSERT_TRUE(epa.allocate());
    for (const JxVector3& w : {v3(1, 0, 0), v3(0, 1, 0), v3(-1, -1, 0)}) epa.addVertex(w, w, v3(0, 0, 0));
    const Face* f = epa.addFace(0, 1, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->normal.z, 1.0f);
    EXPECT_EQ(f->d, 0.0f);
    EXPECT_EQ(f->originSide, 0);
}

TEST(EpaSolver, FacesComeFromThePoolThenTheMostRecentlyFreed) {
    JxCollisionEpa epa;
    ASSERT_TRUE(epa.allocate());
    epa.addVertex(v3(0, 0, 2), v3(0, 0, 0), v3(0, 0, 0));
    epa.addVertex(v3(1, 0, 2), v3(0, 0, 0), v3(0, 0, 0));
    epa.addVertex(v3(0, 1, 2), v3(0, 0, 0), v3(0, 0, 0));
    epa.addVertex(v3(2, 0, 2), v3(0, 0, 0), v3(0, 0, 0));
    Face* f = epa.addFace(0, 1, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->normal.z, 1.0f);
    EXPECT_FLOAT_EQ(f->d, -2.0f);
    EXPECT_FLOAT_EQ(f->nearest.z, 2.0f);
    EXPECT_FLOAT_EQ(f->distSq, 4.0f);
    EXPECT_EQ(f->originSide, 1);
    EXPECT_EQ(f->obsolete, 0);
    EXPECT_EQ(f->livePosition, 0);
    Face* g = epa.addFace(0, 2, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->originSide, 0);
    EXPECT_EQ(g->livePosition, 1);
    // Collinear corners make no face.
    EXPECT_EQ(epa.addFace(0, 1, 3), nullptr);
    EXPECT_EQ(epa.getLiveCount(), 2u);
    // Use up the pool, then free two faces: the second freed comes back first.
    while (epa.getPoolUsed() < JxCollisionEpa::kMaxFaces) ASSERT_NE(epa.addFace(0, 1, 2), nullptr);
    EXPECT_EQ(epa.addFace(0, 1, 2), nullptr);
    f->obsolete = 1;
    g->obsolete = 1;
    epa.findClosestFace();
    EXPECT_EQ(epa.getFreeCount(), 2u);
    EXPECT_EQ(epa.addFace(1, 2, 0), g);
    EXPECT_EQ(epa.addFace(1, 2, 0), f);
    EXPECT_EQ(epa.addFace(1, 2, 0), nullptr);
}

TEST(EpaSolver, ClosestFaceSearchDropsObsoleteFaces) {
    JxCollisionEpa epa;
    ASSERT_TRUE(epa.allocate());
    EXPECT_EQ(epa.findClosestFace(), 0u);
    for (float z : {3.0f, 1.0f, 2.0f, 1.0f, 0.5f}) {
        const uint32_t i = epa.getVertexCount();
        epa.addVertex(v3(0, 0, z), v3(0, 0, 0), v3(0, 0, 0));
        epa.addVertex(v3(1, 0, z), v3(0, 0, 0), v3(0, 0, 0));
        epa.addVertex(v3(0, 1, z), v3(0, 0, 0), v3(0, 0, 0));
        ASSERT_NE(epa.addFace(i, i + 1, i + 2), nullptr);
    }
    Face* nearest = epa.getLive(4);
    Face* last = nearest;
    // The first of two equally near faces wins.
    EXPECT_EQ(epa.findClosestFace(), 4u);
    nearest->obsolete = 1;
    // Position 4 was the last one: dropped; of the two faces at 1 the first remains.
    EXPECT_EQ(epa.findClosestFace(), 1u);
    EXPECT_EQ(epa.getLiveCount(), 4u);
    EXPECT_EQ(epa.getFreeCount(), 1u);
    Face* first = epa.getLive(0);
    first->obsolete = 1;
    Face* end = epa.getLive(3);
    EXPECT_EQ(epa.findClosestFace(), 0u);  // the last live face moved into position 0
    EXPECT_EQ(epa.getLive(0), end);
    EXPECT_EQ(epa.getLiveCount(), 3u);
    // Every live face knows where it stands, the moved one too.
    for (uint32_t i = 0; i < epa.getLiveCount(); ++i) EXPECT_EQ(epa.getLive(i)->livePosition, i) << i;
    // Of the three left (z = 1, 1 and 2 in list order) the second goes: the z = 2 face takes
    // its place, and the first is still the nearest, with its distance where it stands.
    epa.getLive(1)->obsolete = 1;
    EXPECT_EQ(epa.findClosestFace(), 0u);
    EXPECT_FLOAT_EQ(epa.getLive(0)->distSq, 1.0f);
    EXPECT_EQ(epa.getLiveCount(), 2u);
    for (uint32_t i = 0; i < epa.getLiveCount(); ++i) EXPECT_EQ(epa.getLive(i)->livePosition, i) << i;
    (void)last;
}

// A convex polytope around the origin: a rim of n points at z = -0.5, an apex above it, and
// the rim's disc fanned from rim point 0 underneath. `reversed` winds the apex faces the
// other way round, which changes the order the flood visits them in.
std::vector<Face*> epaBuildCone(JxCollisionEpa& epa, uint32_t n, bool reversed) {
    for (uint32_t i = 0; i < n; ++i) {
        const float a = 6.2831853f * i / n;
        epa.addVertex(v3(std::cos(a), std::sin(a), -0.5f), v3(0, 0, 0), v3(0, 0, 0));
    }
    const uint32_t apex = n;
    epa.addVertex(v3(0, 0, 1), v3(0, 0, 0), v3(0, 0, 0));
    std::vector<Face*> faces;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = (i + 1) % n;
        faces.push_back(reversed ? epa.addFace(j, i, apex) : epa.addFace(i, j, apex));
    }
    for (uint32_t i = 1; i + 1 < n; ++i) faces.push_back(reversed ? epa.addFace(0, i, i + 1) : epa.addFace(0, i + 1, i));
    for (Face* f : faces) EXPECT_NE(f, nullptr);
    epaLinkShared(faces);
    return faces;
}

TEST(EpaSolver, FloodFindsTheHorizonOfAVisibleCap) {
    JxCollisionEpa epa;
    ASSERT_TRUE(epa.allocate());
    std::vector<Face*> faces = epaBuildCone(epa, 8, false);
    for (Face* f : faces)
        for (Face* g : f->neighbour) ASSERT_NE(g, nullptr);
    // A point high above the apex sees the eight apex faces and none underneath.
    const JxVector3 w = v3(0, 0, 10);
    Face* start = faces[0];
    start->obsolete = 1;
    epa.clearHorizon();
    for (uint32_t e = 0; e < 3; ++e) ASSERT_TRUE(epa.floodSilhouette(start, e, w));
    ASSERT_EQ(epa.getHorizonCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(faces[i]->obsolete) << i;
    for (size_t i = 8; i < faces.size(); ++i) EXPECT_FALSE(faces[i]->obsolete) << i;
    // The horizon is the rim, each edge once, in order round it.
    bool seen[8] = {};
    for (uint32_t i = 0; i < 8; ++i) {
        const JxCollisionEpa::HorizonEdge& h = epa.getHorizon(i);
        EXPECT_GE(h.face - faces[8], 0);
        const uint32_t a = h.face->vertex[h.edge];
        const uint32_t b = h.face->vertex[(h.edge + 1) % 3];
        ASSERT_LT(a, 8u);
        ASSERT_LT(b, 8u);
        EXPECT_TRUE((a + 1) % 8 == b || (b + 1) % 8 == a);
        seen[std::min(a, b) == 0 && std::max(a, b) == 7 ? 7 : std::min(a, b)] = true;
        if (i > 0) {
            const JxCollisionEpa::HorizonEdge& p = epa.getHorizon(i - 1);
            // Consecutive entries share a rim point: the fan can be closed round them.
            EXPECT_EQ(p.face->vertex[p.edge], h.face->vertex[(h.edge + 1) % 3]);
        }
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST(EpaSolver, FloodThatOutgrowsTheHorizonStops) {
    // 65 apex faces and 63 underneath: all 128 faces, and a horizon of 65 edges.
    JxCollisionEpa epa;
    ASSERT_TRUE(epa.allocate());
    std::vector<Face*> faces = epaBuildCone(epa, 65, false);
    ASSERT_EQ(faces.size(), 128u);
    faces[0]->obsolete = 1;
    epa.clearHorizon();
    bool ok = true;
    for (uint32_t e = 0; e < 3 && ok; ++e) ok = epa.floodSilhouette(faces[0], e, v3(0, 0, 10));
    EXPECT_FALSE(ok);
    EXPECT_LE(epa.getHorizonCount(), JxCollisionEpa::kMaxHorizon);
    for (uint32_t i = 0; i < epa.getHorizonCount(); ++i) EXPECT_NE(epa.getHorizon(i).face, nullptr);
}

// A cap of n faces round an apex over a band of 2n faces, the base fanned underneath: seen
// from high above, the cap and the band are visible (3n faces).
std::vector<Face*> epaBuildBandedCap(JxCollisionEpa& epa, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const float a = 6.2831853f * i / n;
        epa.addVertex(v3(0.7f * std::cos(a), 0.7f * std::sin(a), 0.5f), v3(0, 0, 0), v3(0, 0, 0));
    }
    for (uint32_t i = 0; i < n; ++i) {
        const float a = 6.2831853f * (i + 0.5f) / n;
        epa.addVertex(v3(std::cos(a), std::sin(a), -0.5f), v3(0, 0, 0), v3(0, 0, 0));
    }
    const uint32_t apex = 2 * n;
    epa.addVertex(v3(0, 0, 1), v3(0, 0, 0), v3(0, 0, 0));
    std::vector<Face*> faces;
    for (uint32_t i = 0; i < n; ++i) faces.push_back(epa.addFace(i, (i + 1) % n, apex));
    for (uint32_t i = 0; i < n; ++i) {
        faces.push_back(epa.addFace(n + i, (i + 1) % n, i));
        faces.push_back(epa.addFace(n + i, n + (i + 1) % n, (i + 1) % n));
    }
    for (uint32_t i = 1; i + 1 < n; ++i) faces.push_back(epa.addFace(n, n + i + 1, n + i));
    for (Face* f : faces) EXPECT_NE(f, nullptr);
    epaLinkShared(faces);
    return faces;
}

TEST(EpaSolver, FloodKeepsEveryPendingFaceOfALargeCap) {
    // The depth-first walk keeps band faces pending while it goes round the cap: 32 round puts
    // more than 62 entries on the stack at once. Every one of the 96 visible faces is found
    // and the horizon is the base ring.
    for (uint32_t n : {24u, 32u}) {
        JxCollisionEpa epa;
        ASSERT_TRUE(epa.allocate());
        std::vector<Face*> faces = epaBuildBandedCap(epa, n);
        faces[0]->obsolete = 1;
        epa.clearHorizon();
        bool ok = true;
        for (uint32_t e = 0; e < 3 && ok; ++e) ok = epa.floodSilhouette(faces[0], e, v3(0, 0, 10));
        EXPECT_TRUE(ok) << n;
        EXPECT_EQ(epa.getHorizonCount(), n);
        for (uint32_t i = 0; i < 3 * n; ++i) EXPECT_TRUE(faces[i]->obsolete) << n << " face " << i;
        for (uint32_t i = 3 * n; i < faces.size(); ++i) EXPECT_FALSE(faces[i]->obsolete) << n << " face " << i;
        for (uint32_t i = 0; i < epa.getHorizonCount(); ++i) {
            const Face* g = epa.getHorizon(i).face;
            ASSERT_NE(g, nullptr);
            EXPECT_FALSE(g->obsolete);
        }
    }
}

TEST(EpaSolver, StartTetrahedronNeedsTheOriginInside) {
    TestPair<SphereSupport, SphereSupport> pair{{v3(0, 0, 0), 1}, {v3(0.5f, 0, 0), 1}};
    // One vertex: no start.
    Simplex one;
    one.addPoint(v3(0.3f, 0, 0), v3(0, 0, 0), v3(0, 0, 0));
    JxCollisionEpa a;
    ASSERT_TRUE(a.allocate());
    EXPECT_FALSE(a.buildTetrahedron(pair, one));
    // Two vertices far from the origin: neither tetrahedron holds it, and with the shapes
    // apart no start from the coordinate directions does either.
    TestPair<SphereSupport, SphereSupport> apart{{v3(0, 0, 0), 1}, {v3(5, 0, 0), 1}};
    Simplex two;
    two.addPoint(v3(5, 30, 0), v3(5, 30, 0), v3(0, 0, 0));
    two.addPoint(v3(6, 30, 0), v3(6, 30, 0), v3(0, 0, 0));
    JxCollisionEpa b;
    ASSERT_TRUE(b.allocate());
    EXPECT_FALSE(b.buildTetrahedron(apart, two));
    // The same simplex of overlapping shapes: the supports along the coordinate directions
    // close a start round the origin.
    TestPair<SphereSupport, SphereSupport> overlapping{{v3(0, 0, 0), 1}, {v3(0.5f, 0.3f, 0.2f), 1}};
    JxCollisionEpa b2;
    ASSERT_TRUE(b2.allocate());
    ASSERT_TRUE(b2.buildTetrahedron(overlapping, two));
    EXPECT_EQ(b2.getVertexCount(), 4u);
    EXPECT_TRUE(JxCollisionEpa::containsOrigin(b2.getW(0), b2.getW(1), b2.getW(2), b2.getW(3)));
    // Two vertices either side of the origin: the triangle spun round them plus w0 or w1.
    Simplex across;
    pair.getSupport(v3(1, 0, 0));
    const JxVector3 sa0 = pair.supportA, sb0 = pair.supportB;
    pair.getSupport(v3(-1, 0, 0));
    across.addPoint(vecSub(sa0, sb0), sa0, sb0);
    across.addPoint(vecSub(pair.supportA, pair.supportB), pair.supportA, pair.supportB);
    JxCollisionEpa c;
    ASSERT_TRUE(c.allocate());
    ASSERT_TRUE(c.buildTetrahedron(pair, across));
    EXPECT_EQ(c.getVertexCount(), 4u);
    EXPECT_EQ(c.getLiveCount(), 4u);
    EXPECT_TRUE(JxCollisionEpa::containsOrigin(c.getW(0), c.getW(1), c.getW(2), c.getW(3)));
    for (uint32_t i = 0; i < 4; ++i)
        for (Face* n : c.getLive(i)->neighbour) EXPECT_NE(n, nullptr);
    // Two vertices whose ends close no tetrahedron round the origin with the spun triangle: the
    // start across the segment, two corners of that triangle and then both ends.
    {
        TestPair<SphereSupport, SphereSupport> spheres{{v3(0, 0, 0), 1}, {v3(0.25f, 0.5f, 0), 1}};
        Simplex segment;
        for (const JxVector3& d : {v3(2, -2, 3), v3(0, -1, -4)}) {
            spheres.getSupport(d);
            segment.addPoint(vecSub(spheres.supportA, spheres.supportB), spheres.supportA, spheres.supportB);
        }
        ASSERT_EQ(segment.count, 2u);
        const JxVector3 u = vecNormalize(vecSub(segment.w[1], segment.w[0]));
        JxVector3 corners[3];
        corners[0] = spheres.getMinkowskiPoint(jxEpaSpanDirection(u));
        corners[1] = spheres.getMinkowskiPoint(jxEpaTurn120(u, jxEpaSpanDirection(u)));
        corners[2] = spheres.getMinkowskiPoint(jxEpaTurn120(u, jxEpaTurn120(u, jxEpaSpanDirection(u))));
        for (const JxVector3& end : {segment.w[0], segment.w[1]})
            EXPECT_FALSE(JxCollisionEpa::containsOrigin(corners[0], corners[1], corners[2], end));
        JxCollisionEpa e;
        ASSERT_TRUE(e.allocate());
        ASSERT_TRUE(e.buildTetrahedron(spheres, segment));
        ASSERT_EQ(e.getVertexCount(), 4u);
        EXPECT_TRUE(JxCollisionEpa::containsOrigin(e.getW(0), e.getW(1), e.getW(2), e.getW(3)));
        const auto isCorner = [&](const JxVector3& w) {
            return std::any_of(std::begin(corners), std::end(corners),
                               [&](const JxVector3& k) { return k.x == w.x && k.y == w.y && k.z == w.z; });
        };
        EXPECT_TRUE(isCorner(e.getW(0)));
        EXPECT_TRUE(isCorner(e.getW(1)));
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(e.getW(2 + k).x, segment.w[k].x) << k;
            EXPECT_EQ(e.getW(2 + k).y, segment.w[k].y) << k;
            EXPECT_EQ(e.getW(2 + k).z, segment.w[k].z) << k;
        }
    }
    // Four vertices not round the origin.
    Simplex four;
    for (const JxVector3& w : {v3(1, 1, 1), v3(2, 1, 1), v3(1, 2, 1), v3(1, 1, 2)}) four.addPoint(w, w, v3(0, 0, 0));
    ASSERT_EQ(four.count, 4u);
    JxCollisionEpa d;
    ASSERT_TRUE(d.allocate());
    EXPECT_FALSE(d.buildTetrahedron(apart, four));
}

TEST(EpaSolver, TurnOfTheStartTriangleIsAThirdOfACircle) {
    const JxVector3 u = vecNormalize(v3(0.3f, -0.5f, 0.8f));
    const JxVector3 r = jxEpaSpanDirection(u);
    EXPECT_NEAR(vecDot(r, u), 0.0f, 1e-6f);
    const JxVector3 r1 = jxEpaTurn120(u, r);
    const JxVector3 r2 = jxEpaTurn120(u, r1);
    const JxVector3 r3 = jxEpaTurn120(u, r2);
    EXPECT_NEAR(vecDot(r, r1) / vecDot(r, r), -0.5f, 1e-5f);
    EXPECT_LT(vecLength(vecSub(r3, r)), 1e-5f);
    // Right-hand turn about u.
    EXPECT_GT(vecDot(vecCross(r, r1), u), 0.0f);
    // The axis is the one of u's smallest part: for u along y, r lies in the x-z plane.
    const JxVector3 ry = jxEpaSpanDirection(v3(0, 1, 0));
    EXPECT_NEAR(ry.y, 0.0f, 1e-7f);
    EXPECT_NEAR(vecLength(ry), 1.0f, 1e-6f);
    // Each axis in turn the one of the smallest part, under each of the other two as the largest:
    // u x X = (0, uz, -uy), u x Y = (-uz, 0, ux), u x Z = (uy, -ux, 0), exactly.
    const struct {
        JxVector3 u;
        JxVector3 want;
    } rows[] = {
        {v3(0.2f, 0.9f, -0.4f), v3(0, -0.4f, -0.9f)},   {v3(-0.2f, 0.4f, 0.9f), v3(0, 0.9f, -0.4f)},
        {v3(0.9f, -0.3f, 0.5f), v3(-0.5f, 0, 0.9f)},    {v3(0.5f, 0.3f, -0.9f), v3(0.9f, 0, 0.5f)},
        {v3(0.6f, -0.9f, 0.1f), v3(-0.9f, -0.6f, 0)},   {v3(-0.9f, 0.5f, -0.2f), v3(0.5f, 0.9f, 0)},
    };
    for (const auto& row : rows) {
        const JxVector3 got = jxEpaSpanDirection(row.u);
        EXPECT_EQ(got.x, row.want.x) << row.u.x << "," << row.u.y << "," << row.u.z;
        EXPECT_EQ(got.y, row.want.y) << row.u.x << "," << row.u.y << "," << row.u.z;
        EXPECT_EQ(got.z, row.want.z) << row.u.x << "," << row.u.y << "," << row.u.z;
    }
}

TEST(EpaSolver, OverlappingCylindersGiveDepthAndOpposedNormals) {
    // Parallel radius-1 cylinders with axes 1.9 apart overlap by 0.1.
    const JxCylinder a = makeCylinder(v3(0, 0, 0), v3(0, 2, 0), 1);
    const JxCylinder b = makeCylinder(v3(1.9f, 0, 0), v3(1.9f, 2, 0), 1);
    JxCollisionGjk gjk;
    JxCollisionGjk::CylinderPair pair{{a}, {b}};
    JxContact ra;
    JxContact rb;
    ASSERT_TRUE(gjk.getContact(pair, &ra, &rb));
    EXPECT_NEAR(ra.separation, -0.1f, 0.01f);
    EXPECT_EQ(ra.separation, rb.separation);
    EXPECT_GT(ra.normal.x, 0.999f);
    EXPECT_LT(rb.normal.x, -0.999f);
    EXPECT_EQ(ra.hit, 1);
    EXPECT_EQ(rb.hit, 1);
    EXPECT_EQ(ra.travel, 0.0f);
    // The separation is the distance between the deepest points, without the push.
    EXPECT_NEAR(-ra.separation, vecLength(vecSub(rb.point, ra.point)), 1e-6f);
    EXPECT_NEAR(ra.point.x, 1.0f, 0.01f);
    EXPECT_NEAR(rb.point.x, 0.9f, 0.01f);
}

TEST(EpaSolver, OverlappingBoxesGiveTheShallowestAxis) {
    struct Case {
        JxVector3 lo, hi;
        float depth;
        JxVector3 normal;
    };
    const Case cases[] = {
        {v3(0.7f, 0.1f, 0.2f), v3(1.7f, 0.9f, 0.8f), 0.3f, v3(1, 0, 0)},
        {v3(0.2f, -0.8f, 0.1f), v3(0.9f, 0.15f, 0.7f), 0.15f, v3(0, -1, 0)},
        {v3(-0.3f, -0.25f, 0.95f), v3(1.2f, 1.3f, 2), 0.05f, v3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        JxCollisionGjk gjk;
        TestPair<BoxSupport, BoxSupport> pair{{v3(0, 0, 0), v3(1, 1, 1)}, {c.lo, c.hi}};
        JxContact ra;
        JxContact rb;
        ASSERT_TRUE(gjk.getContact(pair, &ra, &rb)) << c.depth;
        EXPECT_NEAR(-ra.separation, c.depth, 0.01f) << c.depth;
        EXPECT_GT(vecDot(ra.normal, c.normal), 0.9994f) << c.depth;
        EXPECT_LT(vecDot(rb.normal, c.normal), -0.9994f) << c.depth;
    }
}

TEST(EpaSolver, OneWorkingSetServesQueriesInTurn) {
    const JxCylinder a = makeCylinder(v3(0, 0, 0), v3(0, 2, 0), 1);
    const JxCylinder b = makeCylinder(v3(1.9f, 0, 0), v3(1.9f, 2, 0), 1);
    const JxCylinder c = makeCylinder(v3(0, 1.8f, 0), v3(0, 4, 0), 0.5f);
    JxCollisionEpa epa;
    for (int round = 0; round < 3; ++round) {
        for (const JxCylinder* other : {&b, &c}) {
            JxCollisionGjk gjk;
            JxCollisionGjk::CylinderPair pair{{a}, {*other}};
            ASSERT_TRUE(gjk.getContact(pair, nullptr, nullptr));
            JxContact ra;
            JxContact rb;
            ASSERT_TRUE(epa.getContact(pair, gjk.getSimplex(), ra, rb)) << round;
            EXPECT_NEAR(-ra.separation, other == &b ? 0.1f : 0.2f, 0.01f) << round;
        }
    }
}

TEST(EpaSolver, StartFromTheSolverIsTheStartFromItsSimplex) {
    const JxCylinder a = makeCylinder(v3(0, 0, 0), v3(0, 2, 0), 1);
    const JxCylinder b = makeCylinder(v3(1.9f, 0.3f, 0.2f), v3(1.7f, 2, 0.1f), 1);
    JxCollisionGjk gjk;
    JxCollisionGjk::CylinderPair pair{{a}, {b}};
    ASSERT_TRUE(gjk.getContact(pair, nullptr, nullptr));
    JxCollisionEpa fromSolver, fromSimplex;
    ASSERT_TRUE(fromSolver.allocate() && fromSimplex.allocate());
    fromSolver.empty();
    fromSimplex.empty();
    ASSERT_TRUE(fromSolver.buildStartPolytope(pair, gjk));
    ASSERT_TRUE(fromSimplex.buildTetrahedron(pair, gjk.getSimplex()));
    ASSERT_EQ(fromSolver.getVertexCount(), 4u);
    ASSERT_EQ(fromSolver.getVertexCount(), fromSimplex.getVertexCount());
    ASSERT_EQ(fromSolver.getLiveCount(), 4u);
    ASSERT_EQ(fromSolver.getLiveCount(), fromSimplex.getLiveCount());
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fromSolver.getW(i).x, fromSimplex.getW(i).x) << i;
        EXPECT_EQ(fromSolver.getW(i).y, fromSimplex.getW(i).y) << i;
        EXPECT_EQ(fromSolver.getW(i).z, fromSimplex.getW(i).z) << i;
    }
    // The start holds the origin.
    EXPECT_TRUE(JxCollisionEpa::containsOrigin(fromSolver.getW(0), fromSolver.getW(1), fromSolver.getW(2),
                                               fromSolver.getW(3)));
    // One vertex is no start.
    JxCollisionGjk single;
    single.getSimplex().count = 1;
    fromSolver.empty();
    EXPECT_FALSE(fromSolver.buildStartPolytope(pair, single));
}

TEST(EpaSolver, CoincidentCentresLeaveOneVertexAndFail) {
    // Spheres with one centre: the first direction is zero and the loop stops at one vertex.
    JxCollisionGjk gjk;
    TestPair<SphereSupport, SphereSupport> pair{{v3(1, 1, 1), 1}, {v3(1, 1, 1), 0.5f}};
    JxContact ra;
    JxContact rb;
    EXPECT_FALSE(gjk.getContact(pair, &ra, &rb));
    EXPECT_EQ(gjk.getSimplex().count, 1u);
    EXPECT_EQ(ra.separation, kJxGjkFar);
    EXPECT_EQ(rb.hit, 0);
    EXPECT_TRUE(gjk.getContact(pair, nullptr, nullptr));
}

TEST(EpaSolver, SolveWithoutMemoryFails) {
    TestPair<SphereSupport, SphereSupport> pair{{v3(0, 0, 0), 1}, {v3(0.5f, 0, 0), 1}};
    JxCollisionGjk gjk;
    ASSERT_TRUE(gjk.getContact(pair, nullptr, nullptr));
    jx::test::CollisionAllocatorFails failing;
    JxCollisionEpa epa;
    JxContact ra;
    JxContact rb;
    ra.set(v3(1, 2, 3), v3(0, 1, 0), 5, 0, 0);
    rb = ra;
    EXPECT_FALSE(epa.getContact(pair, gjk.getSimplex(), ra, rb));
    EXPECT_FALSE(epa.hasBlocks());
    EXPECT_EQ(ra.separation, 5.0f);
    EXPECT_EQ(rb.point.y, 2.0f);
}

}  // namespace

namespace {

TEST(EpaSolver, TwoVertexSimplexWithCoincidentEndsFails) {
    // No direction to span a start triangle round: the start fails, and no support is asked
    // for along a direction that does not exist.
    Simplex two;
    two.count = 2;
    two.w[0] = two.w[1] = v3(0.01f, 0, 0);
    TestPair<SphereSupport, SphereSupport> pair{{v3(0, 0, 0), 1}, {v3(0.3f, 0.2f, 0.1f), 1}};
    JxCollisionEpa epa;
    ASSERT_TRUE(epa.allocate());
    EXPECT_FALSE(epa.buildTetrahedron(pair, two));
    EXPECT_EQ(epa.getLiveCount(), 0u);
}

TEST(EpaSolver, TetrahedronWithTheOriginOnAFaceStartsAround) {
    // The origin on the face W0 W1 W2 (the plane z = 0): the tetrahedron does not hold it
    // strictly, and the start is made across that face from the shapes' own supports.
    Simplex four;
    // Points of the boxes' difference (x -2.5 to 0.8, y -1.6 to 1.3, z -1.7 to 1.4).
    for (const JxVector3& w : {v3(-2, -1, 0), v3(0.7f, -1, 0), v3(-0.5f, 1, 0), v3(0.2f, 0.1f, 1)}) four.addPoint(w, w, v3(0, 0, 0));
    ASSERT_EQ(four.count, 4u);
    EXPECT_FALSE(JxCollisionEpa::containsOrigin(four.w[0], four.w[1], four.w[2], four.w[3]));
    TestPair<BoxSupport, BoxSupport> pair{{v3(-1, -1, -1), v3(1, 1, 1)}, {v3(0.2f, -0.3f, -0.4f), v3(1.5f, 0.6f, 0.7f)}};
    JxCollisionEpa epa;
    ASSERT_TRUE(epa.allocate());
    ASSERT_TRUE(epa.buildTetrahedron(pair, four));
    EXPECT_EQ(epa.getVertexCount(), 4u);
    EXPECT_EQ(epa.getLiveCount(), 4u);
    EXPECT_TRUE(JxCollisionEpa::containsOrigin(epa.getW(0), epa.getW(1), epa.getW(2), epa.getW(3)));
    // The expansion from it finds the boxes' shallowest way out: 0.8 along x.
    JxCollisionGjk gjk;
    gjk.getSimplex() = four;
    JxContact ra;
    JxContact rb;
    ASSERT_TRUE(epa.solve(pair, gjk, ra, rb));
    EXPECT_NEAR(-ra.separation, 0.8f, 0.01f);
    EXPECT_GT(ra.normal.x, 0.9994f);
}

}  // namespace

namespace {

// The expansion written out from the public steps, one after the other as they are specified:
// the nearest-face search (which clears faces marked obsolete), the support step, the nearest
// face retired, the flood
// over the faces that see the new vertex (marking them), one new face at a time round the
// horizon. True when it ends on the tolerance or a repeated vertex; the vertices it took stay
// in `epa`. With `found` given, each search's face is copied there, and a new face that cannot
// be made (no face left) ends the walk with true and `ranOut` set.
template <class Pair>
bool epaStepByStep(JxCollisionEpa& epa, Pair& pair, const Simplex& simplex, float tolerance, Face* found = nullptr,
                   bool* ranOut = nullptr) {
    if (!epa.allocate()) return false;
    epa.empty();
    if (!epa.buildTetrahedron(pair, simplex)) return false;
    JxVector3 last = v3(kJxGjkFar, kJxGjkFar, kJxGjkFar);
    for (int expansion = 0; expansion < 1024; ++expansion) {
        const uint32_t k = epa.findClosestFace();
        if (epa.getLiveCount() == 0) return false;
        Face* f = epa.getLive(k);
        if (found) *found = *f;
        const JxVector3 dir = f->d <= 0.0f ? f->normal : v3(-f->normal.x, -f->normal.y, -f->normal.z);
        const JxVector3 w = pair.getMinkowskiPoint(dir);
        if ((std::fabs(w.x - last.x) <= kJxEpsilon && std::fabs(w.y - last.y) <= kJxEpsilon &&
             std::fabs(w.z - last.z) <= kJxEpsilon) ||
            vecDot(w, dir) - vecLength(f->nearest) < tolerance)
            return true;
        epa.retireFace(k);
        if (epa.getVertexCount() >= JxCollisionEpa::kMaxVertices) return false;
        last = w;
        const uint32_t m = epa.getVertexCount();
        epa.addVertex(w, pair.supportA, pair.supportB);
        epa.clearHorizon();
        if (!epa.floodSilhouette(f, 0, w) || !epa.floodSilhouette(f, 1, w) || !epa.floodSilhouette(f, 2, w))
            return false;
        if (epa.getHorizonCount() == 0) return false;
        Face* first = nullptr;
        Face* previous = nullptr;
        for (uint32_t i = 0; i < epa.getHorizonCount(); ++i) {
            const JxCollisionEpa::HorizonEdge h = epa.getHorizon(i);
            Face* n = epa.addFace(h.face->vertex[(h.edge + 1) % 3], h.face->vertex[h.edge], m);
            if (!n && ranOut && epa.getPoolUsed() == JxCollisionEpa::kMaxFaces && epa.getFreeCount() == 0) {
                *ranOut = true;
                return true;
            }
            if (!n) return false;
            JxCollisionEpa::link(h.face, h.edge, n, 0);
            if (previous)
                JxCollisionEpa::link(n, 2, previous, 1);
            else
                first = n;
            previous = n;
        }
        JxCollisionEpa::link(previous, 1, first, 2);
    }
    return false;
}

}  // namespace

// The solve's own loop (dropped faces cleared from marks beside the live list, a fan's planes
// four at a time) takes the very vertices of the expansion written out step by step, in the
// same order, and reports from the face the last search found: random overlapping pairs of
// spheres, boxes, turned boxes, capsules and cylinders.
TEST(EpaSolver, SolveLoopTakesTheVerticesOfTheStepByStepExpansion) {
    std::mt19937 rng(8502);
    std::uniform_real_distribution<float> u(-0.6f, 0.6f), size(0.1f, 0.8f);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    struct Slot {
        JxGeomSphere sphere;
        JxGeomAABB box;
        JxGeomOBB turned;
        JxGeomCapsule capsule;
        JxGeomCylinder cylinder;
    } slots[2];
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        const JxGeomConvex* shapes[2];
        for (int s = 0; s < 2; ++s) {
            Slot& t = slots[s];
            const JxVector3 c = v3(u(rng), u(rng), u(rng));
            t.sphere.mSphere = {c.x, c.y, c.z, size(rng)};
            const JxVector3 e = v3(size(rng), size(rng), size(rng));
            t.box.mAABB.min = vecSub(c, e);
            t.box.mAABB.max = vecAdd(c, e);
            float qx = gauss(rng), qy = gauss(rng), qz = gauss(rng), qw = gauss(rng);
            const float ql = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
            qx /= ql, qy /= ql, qz /= ql, qw /= ql;
            JxMatrix44& f = t.turned.mOBB.frame;
            f = JxMatrix44::identity();
            const float rows[3][3] = {
                {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
                {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
                {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) f.m[i][k] = rows[i][k];
            f.m[3][0] = c.x, f.m[3][1] = c.y, f.m[3][2] = c.z;
            t.turned.mOBB.extent = e;
            const JxVector3 axis = vecScale(v3(rows[1][0], rows[1][1], rows[1][2]), size(rng));
            t.capsule.mCapsule.p0 = vecSub(c, axis);
            t.capsule.mCapsule.p1 = vecAdd(c, axis);
            t.capsule.mCapsule.radius = size(rng) * 0.7f;
            t.cylinder.mCylinder = t.capsule.mCapsule;
            const JxGeomConvex* kinds[] = {&t.sphere, &t.box, &t.turned, &t.capsule, &t.cylinder};
            shapes[s] = kinds[(round / (s == 0 ? 1 : 5)) % 5];
        }
        JxCollisionGjk gjk;
        if (!gjk.getContact(*shapes[0], *shapes[1], nullptr, nullptr)) continue;
        JxCollisionSupport pair(*shapes[0], *shapes[1]);
        JxCollisionSupport refPair(*shapes[0], *shapes[1]);
        JxCollisionEpa epa(gjk.getPolytopeTolerance());
        JxCollisionEpa ref(gjk.getPolytopeTolerance());
        JxContact ca, cb;
        ca.set(v3(0, 0, 0), v3(0, 0, 0), kJxGjkFar, 0.0f, 0);
        cb = ca;
        const bool solved = epa.getContact(pair, gjk.getSimplex(), ca, cb);
        const bool stepped = epaStepByStep(ref, refPair, gjk.getSimplex(), gjk.getPolytopeTolerance());
        if (!stepped) continue;  // the written-out loop covers the ways that end on the tolerance
        ++compared;
        ASSERT_TRUE(solved) << round;
        ASSERT_EQ(epa.getVertexCount(), ref.getVertexCount()) << round;
        for (uint32_t i = 0; i < ref.getVertexCount(); ++i) {
            EXPECT_EQ(epa.getW(i).x, ref.getW(i).x) << round << " vertex " << i;
            EXPECT_EQ(epa.getW(i).y, ref.getW(i).y) << round << " vertex " << i;
            EXPECT_EQ(epa.getW(i).z, ref.getW(i).z) << round << " vertex " << i;
        }
        ASSERT_EQ(epa.getLiveCount(), ref.getLiveCount()) << round;
        // The same polytope in the same list order: each live face's corners, plane, and the
        // faces across its edges (named by their corners) with the edge indices there.
        for (uint32_t i = 0; i < ref.getLiveCount(); ++i) {
            const Face* f = epa.getLive(i);
            const Face* g = ref.getLive(i);
            for (int e = 0; e < 3; ++e) {
                ASSERT_EQ(f->vertex[e], g->vertex[e]) << round << " face " << i;
                ASSERT_NE(f->neighbour[e], nullptr) << round << " face " << i;
                ASSERT_NE(g->neighbour[e], nullptr) << round << " face " << i;
                EXPECT_EQ(f->edge[e], g->edge[e]) << round << " face " << i << " edge " << e;
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(f->neighbour[e]->vertex[c], g->neighbour[e]->vertex[c]) << round << " face " << i;
            }
            EXPECT_EQ(f->normal.x, g->normal.x) << round << " face " << i;
            EXPECT_EQ(f->normal.y, g->normal.y) << round << " face " << i;
            EXPECT_EQ(f->normal.z, g->normal.z) << round << " face " << i;
            EXPECT_EQ(f->d, g->d) << round << " face " << i;
            EXPECT_EQ(f->nearest.x, g->nearest.x) << round << " face " << i;
            EXPECT_EQ(f->distSq, g->distSq) << round << " face " << i;
            EXPECT_EQ(f->originSide, g->originSide) << round << " face " << i;
        }
        // The depth is the distance between the two deepest points, the normal the last
        // face's: the live face of the least distance in the step-by-step polytope.
        const Face* last = ref.getLive(ref.findClosestFace());
        const JxVector3 out = last->d <= 0.0f ? last->normal : v3(-last->normal.x, -last->normal.y, -last->normal.z);
        EXPECT_EQ(ca.normal.x, out.x) << round;
        EXPECT_EQ(ca.normal.y, out.y) << round;
        EXPECT_EQ(ca.normal.z, out.z) << round;
        EXPECT_NEAR(-ca.separation, vecLength(vecSub(cb.point, ca.point)), 1e-6f) << round;
        EXPECT_EQ(ca.hit, 1);
    }
    EXPECT_GT(compared, 150);
}

// Deep overlaps of round shapes use up all 128 faces: the solve ends where the step-by-step
// expansion cannot make a face any more and reports from the face the last search found, whose
// pool slot new faces have taken meanwhile (the normal is that face's, not the new one's).
TEST(EpaSolver, SolveThatRunsOutOfFacesReportsTheFaceFoundLast) {
    int ranOutRows = 0;
    for (float r : {0.5f, 1.0f, 2.0f, 5.0f}) {
        for (int shift = 0; shift < 4; ++shift) {
            JxGeomSphere a;
            JxGeomSphere b;
            a.mSphere = {0.0f, 0.0f, 0.0f, r};
            b.mSphere = {0.3f + 0.05f * shift, 0.1f, 0.05f * shift, r * (1.0f + 0.1f * shift)};
            JxCollisionGjk gjk;
            ASSERT_TRUE(gjk.getContact(a, b, nullptr, nullptr));
            JxCollisionSupport pair(a, b);
            JxCollisionSupport refPair(a, b);
            JxCollisionEpa epa(gjk.getPolytopeTolerance());
            JxCollisionEpa ref(gjk.getPolytopeTolerance());
            JxContact ca, cb;
            ca.set(v3(0, 0, 0), v3(0, 0, 0), kJxGjkFar, 0.0f, 0);
            cb = ca;
            const bool solved = epa.getContact(pair, gjk.getSimplex(), ca, cb);
            Face found{};
            bool ranOut = false;
            ASSERT_TRUE(epaStepByStep(ref, refPair, gjk.getSimplex(), gjk.getPolytopeTolerance(), &found, &ranOut));
            if (!ranOut) continue;
            ++ranOutRows;
            ASSERT_TRUE(solved) << r << " " << shift;
            EXPECT_EQ(epa.getPoolUsed(), JxCollisionEpa::kMaxFaces);
            ASSERT_EQ(epa.getVertexCount(), ref.getVertexCount());
            const JxVector3 out = found.d <= 0.0f ? found.normal : v3(-found.normal.x, -found.normal.y, -found.normal.z);
            EXPECT_EQ(ca.normal.x, out.x) << r << " " << shift;
            EXPECT_EQ(ca.normal.y, out.y) << r << " " << shift;
            EXPECT_EQ(ca.normal.z, out.z) << r << " " << shift;
            EXPECT_EQ(cb.normal.x, -out.x);
            EXPECT_NEAR(-ca.separation, vecLength(vecSub(cb.point, ca.point)), 1e-5f * r);
            // The depth of two spheres: the sum of the radii less the centres' distance. A
            // polytope cut short inside the rounded difference finds a little less (its faces lie
            // within the surface), never more than the push above it.
            const float depth = a.mSphere.r + b.mSphere.r -
                                vecLength(v3(b.mSphere.x - a.mSphere.x, b.mSphere.y - a.mSphere.y, b.mSphere.z));
            EXPECT_LE(-ca.separation, depth + 0.1f) << r << " " << shift;
            EXPECT_GE(-ca.separation, 0.95f * depth - 0.1f) << r << " " << shift;
        }
    }
    EXPECT_GT(ranOutRows, 4);
}
