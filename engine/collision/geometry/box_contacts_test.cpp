#include "engine/collision/geometry/box_contacts.h"

#include <gtest/gtest.h>

#include "engine/collision/geometry/box_contact_test_support.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/core/matrix44.h"

namespace box_contacts_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

JxVector3 v3(float x, float y, float z) { return vec3(x, y, z); }

using namespace box_contact_support;

JxOBB obbFrom(const JxMatrix44& frame, const JxVector3& extent) {
    JxOBB b{};
    b.frame = frame;
    b.extent = extent;
    return b;
}

// A quarter turn about Y, centred at c.
JxOBB quarterY(const JxVector3& c, const JxVector3& e) {
    JxMatrix44 m;
    setRotationXYZ(m, v3(0, 1.5707964f, 0), c);
    return obbFrom(m, e);
}

// [SECTION] Points, lines and rays

TEST(BoxContacts, PointAgainstAxisAlignedBox) {
    const JxAABB box{v3(0, 0, 0), v3(4, 2, 6)};
    struct Case {
        const char* what;
        JxVector3 p;
        bool hit;
        JxVector3 point, normal;
        float separation;
    };
    const Case cases[] = {
        {"inside, y face nearest", v3(1, 1.5f, 3), true, v3(1, 2, 3), v3(0, 1, 0), -0.5f},
        {"inside, x minimum face nearest", v3(0.25f, 1, 3), true, v3(0, 1, 3), v3(-1, 0, 0), -0.25f},
        {"inside, z minimum face nearest", v3(2, 1, 0.1f), true, v3(2, 1, 0), v3(0, 0, -1), -0.1f},
        {"on the top face", v3(1, 2, 3), true, v3(1, 2, 3), v3(0, 1, 0), 0.0f},
        {"outside, 2 beyond the x face", v3(6, 1, 3), false, v3(4, 1, 3), v3(1, 0, 0), 2.0f},
        {"outside, beyond an edge", v3(7, 6, 3), false, v3(4, 2, 3), v3(0.6f, 0.8f, 0), 5.0f},
        {"outside, beyond a corner", v3(-2, -2, -1), false, v3(0, 0, 0), v3(-2.0f / 3, -2.0f / 3, -1.0f / 3), 3.0f},
    };
    for (const Case& c : cases) {
        JxContact r = marked();
        EXPECT_EQ(contactAABBPoint(box, c.p, &r), c.hit) << c.what;
        expectVec(r.point, c.point, 1e-6f, c.what);
        expectVec(r.normal, c.normal, 1e-6f, c.what);
        EXPECT_NEAR(r.separation, c.separation, 1e-6f) << c.what;
        EXPECT_EQ(r.travel, 0.0f) << c.what;
        EXPECT_EQ(r.hit, c.hit ? 1 : 0) << c.what;
        EXPECT_EQ(contactAABBPoint(box, c.p, nullptr), c.hit) << c.what;
        // The outside test answers inside points without a record and outside ones as above.
        JxContact o = marked();
        EXPECT_EQ(contactAABBPointOutside(box, c.p, &o), c.hit) << c.what;
        if (c.hit) {
            EXPECT_TRUE(untouched(o)) << c.what;
        } else {
            EXPECT_EQ(std::memcmp(&o, &r, offsetof(JxContact, hit) + 1), 0) << c.what;
        }
    }
}

TEST(BoxContacts, PointFaceTiesFollowTheFixedOrder) {
    // The centre of a cube: every axis takes its maximum face and z wins the three-way tie.
    JxContact r = marked();
    EXPECT_TRUE(contactAABBPoint({v3(-1, -1, -1), v3(1, 1, 1)}, v3(0, 0, 0), &r));
    expectVec(r.normal, v3(0, 0, 1), 0, "cube centre");
    expectVec(r.point, v3(0, 0, 1), 0, "cube centre");
    EXPECT_EQ(r.separation, -1.0f);
    // x and y tie, z deeper: y wins.
    EXPECT_TRUE(contactAABBPoint({v3(0, 0, 0), v3(2, 2, 8)}, v3(1.5f, 1.5f, 4), &r));
    expectVec(r.normal, v3(0, 1, 0), 0, "x-y tie");
    // x nearest strictly: x.
    EXPECT_TRUE(contactAABBPoint({v3(0, 0, 0), v3(2, 2, 8)}, v3(1.8f, 1.5f, 4), &r));
    expectVec(r.normal, v3(1, 0, 0), 0, "x nearest");
    // x and z tie ahead of y: z.
    EXPECT_TRUE(contactAABBPoint({v3(0, 0, 0), v3(2, 8, 2)}, v3(0.5f, 4, 0.5f), &r));
    expectVec(r.normal, v3(0, 0, -1), 0, "x-z tie");
}

TEST(BoxContacts, LinesAndRaysAgainstAxisAlignedBox) {
    const JxAABB box{v3(-1, -1, -1), v3(1, 1, 1)};
    // A line through the box: hit, the parameter at its entry, the record of the face there.
    JxContact r = marked();
    float t = 0;
    EXPECT_TRUE(contactAABBLine(box, {v3(-5, 0.5f, 0.2f), v3(1, 0, 0)}, &r, &t));
    EXPECT_FLOAT_EQ(t, 4.0f);
    expectVec(r.point, v3(-1, 0.5f, 0.2f), 1e-6f, "line through");
    expectVec(r.normal, v3(-1, 0, 0), 0, "line through");
    EXPECT_EQ(r.separation, 0.0f);
    EXPECT_EQ(r.hit, 1);
    // A line passing 2 above the box: no hit, its nearest point's parameter, the outside
    // contact there.
    mark(r);
    EXPECT_FALSE(contactAABBLine(box, {v3(-5, 3, 0), v3(1, 0, 0)}, &r, &t));
    EXPECT_NEAR(vecDot(r.normal, v3(0, 1, 0)), 1.0f, 1e-6f);
    EXPECT_NEAR(r.separation, 2.0f, 1e-6f);
    EXPECT_NEAR(r.point.y, 1.0f, 1e-6f);
    EXPECT_GE(t, 4.0f - 1e-5f);
    EXPECT_LE(t, 6.0f + 1e-5f);
    EXPECT_EQ(r.hit, 0);
    EXPECT_FALSE(contactAABBLine(box, {v3(-5, 3, 0), v3(1, 0, 0)}, nullptr, nullptr));
    // A ray pointing away from the box: its origin is nearest (parameter 0).
    mark(r);
    EXPECT_FALSE(contactAABBRay(box, {v3(3, 0, 0), v3(1, 0, 0)}, &r, &t));
    EXPECT_EQ(t, 0.0f);
    expectVec(r.point, v3(1, 0, 0), 0, "ray away");
    EXPECT_EQ(r.separation, 2.0f);
    // The same ray turned toward the box enters at 2.
    mark(r);
    EXPECT_TRUE(contactAABBRay(box, {v3(3, 0, 0), v3(-1, 0, 0)}, &r, &t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectVec(r.normal, v3(1, 0, 0), 0, "ray toward");
    EXPECT_EQ(r.hit, 1);
    // A ray starting inside: the slab entry lies behind it, the record is that face's.
    EXPECT_TRUE(contactAABBRay(box, {v3(0.5f, 0, 0), v3(1, 0, 0)}, &r, &t));
    EXPECT_EQ(r.hit, 1);
}

TEST(BoxContacts, OrientedBoxPointLineAndRayMatchBoxSpace) {
    const JxVector3 c = v3(3, -1, 2), e = v3(1, 2, 0.5f);
    const JxOBB turned = quarterY(c, e);
    // The quarter turn about Y takes local +x to world -z and local +z to world +x.
    // A point 0.3 beyond the world +x face (local +z, extent 0.5).
    JxContact r = marked();
    EXPECT_FALSE(contactOBBPoint(turned, v3(3 + 0.8f, -1, 2), &r));
    EXPECT_NEAR(r.separation, 0.3f, 1e-5f);
    expectVec(r.normal, v3(1, 0, 0), 1e-5f, "turned point");
    expectVec(r.point, v3(3.5f, -1, 2), 1e-5f, "turned point");
    // Inside, nearest the world -z face (local +x).
    mark(r);
    EXPECT_TRUE(contactOBBPoint(turned, v3(3, -1, 2 - 0.9f), &r));
    EXPECT_NEAR(r.separation, -0.1f, 1e-5f);
    expectVec(r.normal, v3(0, 0, -1), 1e-5f, "turned inside");
    // A line and a ray moved with the box keep everything but the record's point, which moves.
    const JxLine line{v3(-4, 0.3f, 1.2f), vecNormalize(v3(1, 0.1f, 0.05f))};
    const JxRay ray{line.from, line.dir};
    const JxVector3 shift = v3(10, -7, 3.5f);
    const JxOBB moved = quarterY(vecAdd(c, shift), e);
    const JxLine movedLine{vecAdd(line.from, shift), line.dir};
    const JxRay movedRay{movedLine.from, movedLine.dir};
    JxContact r1 = marked(), r2 = marked();
    float t1 = 0, t2 = 0;
    EXPECT_EQ(contactOBBLine(turned, line, &r1, &t1), contactOBBLine(moved, movedLine, &r2, &t2));
    EXPECT_NEAR(t1, t2, 1e-4f);
    EXPECT_NEAR(r1.separation, r2.separation, 1e-4f);
    expectVec(r2.normal, r1.normal, 1e-5f, "moved line");
    expectVec(r2.point, vecAdd(r1.point, shift), 1e-4f, "moved line");
    EXPECT_EQ(contactOBBRay(turned, ray, &r1, &t1), contactOBBRay(moved, movedRay, &r2, &t2));
    EXPECT_NEAR(t1, t2, 1e-4f);
    expectVec(r2.point, vecAdd(r1.point, shift), 1e-4f, "moved ray");
    // Box space: the world answer equals the axis-aligned answer in local coordinates, the
    // point and normal rotated back.
    const JxObbSpace space(turned);
    const JxLine local{space.toBox(line.from), vecNormalize(space.toBoxDirection(line.dir))};
    JxContact l = marked();
    float tl = 0;
    const bool localHit = contactAABBLine(space.box, local, &l, &tl);
    EXPECT_EQ(contactOBBLine(turned, line, &r1, &t1), localHit);
    EXPECT_EQ(t1, tl);
    EXPECT_EQ(r1.separation, l.separation);
    expectVec(r1.point, transformPoint(turned.frame, l.point), 1e-5f, "box space");
}

TEST(BoxContacts, OrientedBoxSingularAndNonFinitePlacements) {
    // A singular frame is inverted as the identity: the point is taken as already in box space,
    // and the record is carried back through the singular frame (here it flattens y).
    JxMatrix44 flat = JxMatrix44::identity();
    flat.m[1][1] = 0.0f;
    const JxOBB singular = obbFrom(flat, v3(1, 1, 1));
    JxContact r = marked();
    EXPECT_FALSE(contactOBBPoint(singular, v3(3, 0.5f, 0), &r));
    EXPECT_EQ(r.separation, 2.0f);
    expectVec(r.point, v3(1, 0, 0), 0, "singular");
    expectVec(r.normal, v3(1, 0, 0), 0, "singular");
    // Any non-finite word of the placement or the extent: no hit, nothing written.
    for (int word = 0; word < 19; ++word) {
        JxOBB bad = quarterY(v3(0, 0, 0), v3(1, 1, 1));
        if (word < 16) {
            bad.frame.m[word / 4][word % 4] = kNaN;
        } else {
            (&bad.extent.x)[word - 16] = std::numeric_limits<float>::infinity();
        }
        JxContact rp = marked();
        float t = 5;
        EXPECT_FALSE(contactOBBPoint(bad, v3(0, 0, 0), &rp)) << word;
        EXPECT_FALSE(contactOBBLine(bad, {v3(-3, 0, 0), v3(1, 0, 0)}, &rp, &t)) << word;
        EXPECT_FALSE(contactOBBRay(bad, {v3(-3, 0, 0), v3(1, 0, 0)}, &rp, &t)) << word;
        EXPECT_TRUE(untouched(rp)) << word;
        EXPECT_EQ(t, 5.0f) << word;
    }
    JxContact rp = marked();
    EXPECT_FALSE(contactAABBPoint({v3(-1, -1, -1), v3(1, 1, 1)}, v3(kNaN, 0, 0), &rp));
    EXPECT_FALSE(contactAABBLine({v3(-1, -1, -1), v3(1, 1, 1)}, {v3(0, 0, 0), v3(kNaN, 0, 0)}, &rp, nullptr));
    EXPECT_TRUE(untouched(rp));
}

// Reference of the point contact in double precision: the clamp outside, the nearest face
// inside.
TEST(BoxContacts, PointContactRandomTable) {
    std::mt19937 rng(2185);
    std::uniform_real_distribution<float> u(-3, 3), ext(0.05f, 2);
    for (int i = 0; i < 100000; ++i) {
        const JxVector3 c = v3(u(rng), u(rng), u(rng)), h = v3(ext(rng), ext(rng), ext(rng));
        const JxAABB box{vecSub(c, h), vecAdd(c, h)};
        const JxVector3 p = v3(u(rng), u(rng), u(rng));
        double q = 0, inside = -1e30;
        for (int k = 0; k < 3; ++k) {
            const double lo = (&box.min.x)[k], hi = (&box.max.x)[k], x = (&p.x)[k];
            const double d = x < lo ? lo - x : (x > hi ? x - hi : 0.0);
            q += d * d;
            inside = std::max(inside, std::max(lo - x, x - hi));
        }
        const double want = q > 0 ? std::sqrt(q) : inside;
        JxContact r = marked();
        const bool hit = contactAABBPoint(box, p, &r);
        ASSERT_EQ(hit, q < kJxEpsilon) << i;
        ASSERT_NEAR(r.separation, want, 2e-6 * (1 + std::fabs(want))) << i;
        // The record's point lies on the box surface and the point is separation along the normal.
        const JxVector3 back = vecAdd(r.point, vecScale(r.normal, r.separation));
        ASSERT_NEAR(vecLength(vecSub(back, p)), 0.0f, 1e-5f) << i;
        ASSERT_NEAR(vecLength(r.normal), 1.0f, 1e-5f) << i;
        ASSERT_NEAR(distSqAABBPoint(box, r.point), 0.0f, 1e-10f) << i;
    }
}


// [SECTION] Two axis-aligned boxes

JxAABB bx(float x0, float y0, float z0, float x1, float y1, float z1) { return {v3(x0, y0, z0), v3(x1, y1, z1)}; }

TEST(BoxContacts, AxisAlignedBoxPairTable) {
    const JxAABB unit = bx(0, 0, 0, 1, 1, 1);
    struct Case {
        const char* what;
        JxAABB a, b;
        bool hit;
        JxVector3 pointA, pointB, normal;
        float separation;
    };
    const Case cases[] = {
        {"sharing the x face plane", unit, bx(1, 0.2f, 0.3f, 2, 0.8f, 0.9f), true, v3(1, 0.2f, 0.3f),
         v3(1, 0.2f, 0.3f), v3(1, 0, 0), 0.0f},
        {"face apart, B's corner over A's face", unit, bx(2, 0.5f, 0.2f, 3, 1.5f, 0.8f), false, v3(1, 0.5f, 0.2f),
         v3(2, 0.5f, 0.2f), v3(1, 0, 0), 1.0f},
        {"face apart, A's corner over B's face", unit, bx(-0.5f, -0.5f, -3, 2, 2, -1), false, v3(0, 0, 0),
         v3(0, 0, -1), v3(0, 0, -1), 1.0f},
        {"edge apart", unit, bx(2, 0.5f, 2, 3, 1.5f, 3), false, v3(1, 1, 1), v3(2, 1, 2), v3(0.70710677f, 0, 0.70710677f),
         1.4142135f},
        {"corner apart", unit, bx(2, 2, 2, 3, 3, 3), false, v3(1, 1, 1), v3(2, 2, 2),
         v3(0.57735026f, 0.57735026f, 0.57735026f), 1.7320508f},
        {"faces crossing in a plus shape, apart", unit, bx(2, -1, 0.4f, 3, 2, 0.6f), false, v3(1, 0, 0.4f),
         v3(2, 0, 0.4f), v3(1, 0, 0), 1.0f},
        {"flat boxes level in y, edge apart", bx(0, 0.5f, 0, 1, 0.5f, 1), bx(2, 0.5f, 2, 3, 0.5f, 3), false, v3(1, 0.5f, 1),
         v3(2, 0.5f, 2), v3(0.70710677f, 0, 0.70710677f), 1.4142135f},
        {"overlapping, least push along +x", unit, bx(0.75f, 0.1f, 0.2f, 2, 0.9f, 0.8f), true, v3(1, 0.1f, 0.2f),
         v3(0.75f, 0.1f, 0.2f), v3(1, 0, 0), -0.25f},
        // B centred inside A: each axis' two sides tie, y's -2.4 is the least push, and the tie
        // goes to the minus side.
        {"inside, tie of one axis' two sides", bx(0, 0, 0, 4, 4, 4), bx(1.5f, 1.6f, 1.5f, 2.5f, 2.4f, 2.5f), true,
         v3(1.5f, 0, 1.5f), v3(1.5f, 2.4f, 1.5f), v3(0, -1, 0), -2.4f},
        // Equal least pushes along +x and +z: the higher axis (z) wins.
        {"equal pushes on two axes", unit, bx(0.8f, -1, 0.8f, 2, 2, 2), true, v3(1, 1, 1), v3(1, 1, 0.8f),
         v3(0, 0, 1), -0.2f},
        // Faces crossing in a plus shape with no corner of either inside the other: the centre
        // of their overlap rectangle on A's face.
        {"overlapping plus shape", bx(-2, -0.5f, -1, 2, 0.5f, 1), bx(-0.5f, -2, 0.8f, 0.5f, 2, 3), true, v3(0, 0, 1),
         v3(0, 0, 0.8f), v3(0, 0, 1), -0.2f},
    };
    for (const Case& c : cases) {
        JxContact ra = marked(), rb = marked();
        EXPECT_EQ(contactAABBAABB(c.a, c.b, &ra, &rb, true, true), c.hit) << c.what;
        expectVec(ra.point, c.pointA, 1e-6f, c.what);
        expectVec(rb.point, c.pointB, 1e-6f, c.what);
        expectVec(ra.normal, c.normal, 1e-6f, c.what);
        expectVec(rb.normal, vecScale(c.normal, -1), 1e-6f, c.what);
        EXPECT_NEAR(ra.separation, c.separation, 1e-6f) << c.what;
        EXPECT_EQ(rb.separation, ra.separation) << c.what;
        EXPECT_EQ(ra.hit, c.hit ? 1 : 0) << c.what;
        EXPECT_EQ(rb.hit, ra.hit) << c.what;
        EXPECT_EQ(ra.travel, 0.0f) << c.what;
        EXPECT_EQ(rb.travel, 0.0f) << c.what;
        // The result does not depend on the outputs asked for, and the record of A alone is
        // the same record.
        JxContact only = marked();
        EXPECT_EQ(contactAABBAABB(c.a, c.b, &only, nullptr), c.hit) << c.what;
        EXPECT_EQ(std::memcmp(&only, &ra, offsetof(JxContact, hit) + 1), 0) << c.what;
        EXPECT_EQ(contactAABBAABB(c.a, c.b, nullptr, nullptr), c.hit) << c.what;
        // Without points nothing is written; without separated reports a separated pair
        // writes nothing.
        JxContact quiet = marked();
        EXPECT_EQ(contactAABBAABB(c.a, c.b, &quiet, &quiet, false, true), c.hit) << c.what;
        EXPECT_TRUE(untouched(quiet)) << c.what;
        EXPECT_EQ(contactAABBAABB(c.a, c.b, &quiet, &quiet, true, false), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_TRUE(untouched(quiet)) << c.what;
        }
    }
}

TEST(BoxContacts, AxisAlignedBoxPairDegenerateInputs) {
    // Two point boxes at one place: overlapping, separation 0.
    JxContact ra = marked(), rb = marked();
    EXPECT_TRUE(contactAABBAABB(bx(1, 1, 1, 1, 1, 1), bx(1, 1, 1, 1, 1, 1), &ra, &rb));
    EXPECT_EQ(ra.separation, 0.0f);
    expectVec(ra.point, v3(1, 1, 1), 0, "point boxes");
    // Two point boxes apart along the diagonal: the corner case between the points.
    EXPECT_FALSE(contactAABBAABB(bx(0, 0, 0, 0, 0, 0), bx(1, 2, 2, 1, 2, 2), &ra, &rb));
    EXPECT_FLOAT_EQ(ra.separation, 3.0f);
    expectVec(ra.normal, v3(1.0f / 3, 2.0f / 3, 2.0f / 3), 1e-6f, "point boxes apart");
    // A flat box beside an edge: one of the edges is a point.
    EXPECT_FALSE(contactAABBAABB(bx(0, 0, 0, 1, 1, 1), bx(2, 0.5f, 2, 2, 0.5f, 2), &ra, &rb));
    expectVec(ra.point, v3(1, 0.5f, 1), 1e-6f, "edge against a point");
    EXPECT_FLOAT_EQ(ra.separation, 1.4142135f);
    // Non-finite corners: false, nothing written.
    mark(ra);
    EXPECT_FALSE(contactAABBAABB(bx(0, 0, 0, kNaN, 1, 1), bx(0, 0, 0, 1, 1, 1), &ra, &rb));
    EXPECT_TRUE(untouched(ra));
}

// [SECTION] Spheres, capsules and segments

TEST(BoxContacts, SpheresAndCapsulesAgainstAxisAlignedBox) {
    const JxAABB box = bx(-1, -1, -1, 1, 1, 1);
    // A sphere just touching a face is a hit; a capsule at the same place is not (strict).
    JxContact rs = marked(), rb = marked();
    EXPECT_TRUE(contactSphereAABB({3, 0, 0, 2}, box, &rs, &rb));
    EXPECT_EQ(rs.separation, 0.0f);
    EXPECT_EQ(rs.hit, 1);
    expectVec(rs.point, v3(1, 0, 0), 0, "touching sphere");
    expectVec(rs.normal, v3(-1, 0, 0), 0, "touching sphere");
    expectVec(rb.point, v3(1, 0, 0), 0, "touching sphere");
    expectVec(rb.normal, v3(1, 0, 0), 0, "touching sphere");
    JxCapsule touching{};
    touching.p0 = v3(3, 0, -0.5f);
    touching.p1 = v3(3, 0, 0.5f);
    touching.radius = 2;
    JxContact rc = marked();
    EXPECT_FALSE(contactAABBCapsule(box, touching, &rb, &rc));
    EXPECT_EQ(rc.separation, 0.0f);
    EXPECT_EQ(rc.hit, 0);
    // A sphere whose centre lies inside: the nearest face, the depth through to the far side
    // of the sphere.
    EXPECT_TRUE(contactSphereAABB({0.7f, 0, 0, 0.5f}, box, &rs, &rb));
    EXPECT_NEAR(rs.separation, -0.8f, 1e-6f);
    expectVec(rb.normal, v3(1, 0, 0), 0, "centre inside");
    expectVec(rs.point, v3(0.2f, 0, 0), 1e-6f, "centre inside");
    // A capsule shorter than sqrt(0.001) answers as the sphere at p0, records in place.
    JxCapsule stub{};
    stub.p0 = v3(2, 0.5f, 0);
    stub.p1 = v3(2.02f, 0.5f, 0);
    stub.radius = 0.5f;
    JxContact cs = marked(), cb = marked(), ss = marked(), sb = marked();
    EXPECT_EQ(contactAABBCapsule(box, stub, &cb, &cs), contactSphereAABB({2, 0.5f, 0, 0.5f}, box, &ss, &sb));
    EXPECT_EQ(std::memcmp(&cs, &ss, offsetof(JxContact, hit) + 1), 0);
    EXPECT_EQ(std::memcmp(&cb, &sb, offsetof(JxContact, hit) + 1), 0);
    // A capsule lying along the top face, 0.25 above it: separation 0.25 - radius.
    JxCapsule lying{};
    lying.p0 = v3(-3, 1.25f, 0.5f);
    lying.p1 = v3(3, 1.25f, 0.5f);
    lying.radius = 0.5f;
    EXPECT_TRUE(contactAABBCapsule(box, lying, &cb, &cs));
    EXPECT_NEAR(cb.separation, -0.25f, 1e-6f);
    expectVec(cb.normal, v3(0, 1, 0), 1e-6f, "lying capsule");
    EXPECT_NEAR(cs.point.y, 1.0f + 0.25f - 0.5f, 1e-6f);
}

TEST(BoxContacts, SegmentAgainstAxisAlignedBox) {
    const JxAABB box = bx(-1, -1, -1, 1, 1, 1);
    // p0 = p1: distance 0 and the point contact of p0.
    JxContact r = marked(), p = marked();
    float d = 7;
    EXPECT_TRUE(contactAABBSegment(box, {v3(0.2f, 0.9f, 0), v3(0.2f, 0.9f, 0)}, &r, &d));
    EXPECT_EQ(d, 0.0f);
    contactAABBPoint(box, v3(0.2f, 0.9f, 0), &p);
    EXPECT_EQ(std::memcmp(&r, &p, offsetof(JxContact, hit) + 1), 0);
    // A segment missing the box: false with and without a record, the distance written both
    // times.
    d = 7;
    EXPECT_FALSE(contactAABBSegment(box, {v3(-3, 2, 0), v3(3, 2, 0)}, nullptr, &d));
    EXPECT_NEAR(d, 2.0f, 1.0f + 1e-5f);  // anywhere over the top face: 2 to 4 along it
    mark(r);
    EXPECT_FALSE(contactAABBSegment(box, {v3(-3, 2, 0), v3(3, 2, 0)}, &r, &d));
    EXPECT_NEAR(r.separation, 1.0f, 1e-6f);
    expectVec(r.normal, v3(0, 1, 0), 1e-6f, "missing segment");
    // A segment through the box: true, the shallower of the cross axes' and the bounding
    // boxes' depth, the normal from the box toward the segment. Along x through the upper
    // part: the way out is +y by 0.2 (the bounding boxes' push along y).
    mark(r);
    EXPECT_TRUE(contactAABBSegment(box, {v3(-3, 0.8f, 0.1f), v3(3, 0.8f, 0.1f)}, &r, &d));
    EXPECT_NEAR(r.separation, -0.2f, 1e-6f);
    expectVec(r.normal, v3(0, 1, 0), 1e-6f, "through");
    EXPECT_EQ(r.hit, 1);
    EXPECT_NEAR(r.point.y, 1.0f, 1e-6f);
    // Diagonally through an edge region: a cross axis wins. The segment in the plane z = 0
    // along (1, -1, 0) passing 0.1 inside the edge x = 1, y = 1: the way out is along
    // (1, 1, 0) / sqrt(2) by 0.1.
    const float k = 2 - 0.1f * 1.4142135f;
    EXPECT_TRUE(contactAABBSegment(box, {v3(k / 2 - 2, k / 2 + 2, 0), v3(k / 2 + 2, k / 2 - 2, 0)}, &r, &d));
    EXPECT_NEAR(r.separation, -0.1f, 1e-5f);
    expectVec(r.normal, v3(0.70710677f, 0.70710677f, 0), 1e-5f, "cross axis");
}

// A segment lying in a flat box: the cross axis whose two intervals are both the point 0 tells
// nothing and is skipped; the bounding boxes' push (0, along -y on the tie) stands.
TEST(BoxContacts, SegmentInAFlatBox) {
    const JxAABB flat = bx(-1, 0, -1, 1, 0, 1);
    JxContact r = marked();
    float d = 0;
    EXPECT_TRUE(contactAABBSegment(flat, {v3(0.3f, 0, -3), v3(0.3f, 0, 3)}, &r, &d));
    EXPECT_EQ(r.separation, 0.0f);
    expectVec(r.normal, v3(0, 1, 0), 0, "flat box");
    expectVec(r.point, v3(0.3f, 0, -1), 1e-6f, "flat box");
    EXPECT_FLOAT_EQ(d, 2.0f);
    EXPECT_EQ(r.hit, 1);
}

TEST(BoxContacts, OrientedBoxSphereCapsuleSegmentMatchTheirTwins) {
    const JxVector3 e = v3(1, 0.5f, 2);
    // Identity rows at the origin: the axis-aligned twin's records exactly.
    const JxOBB plain = obbFrom(JxMatrix44::identity(), e);
    const JxAABB local = bx(-1, -0.5f, -2, 1, 0.5f, 2);
    const JxSphere sphere{0.5f, 1.2f, 0.3f, 0.9f};
    JxCapsule capsule{};
    capsule.p0 = v3(-2, 0.3f, 2.5f);
    capsule.p1 = v3(1.5f, 0.9f, 1.5f);
    capsule.radius = 0.4f;
    const JxLineSegment segment{capsule.p0, capsule.p1};
    // (The carried normal is renormalised, which may move its last bit.)
    auto same = [](const JxContact& x, const JxContact& y, const char* what) {
        expectVec(x.point, y.point, 1e-6f, what);
        expectVec(x.normal, y.normal, 1e-6f, what);
        EXPECT_EQ(x.separation, y.separation) << what;
        EXPECT_EQ(x.travel, y.travel) << what;
        EXPECT_EQ(x.hit, y.hit) << what;
    };
    JxContact o1 = marked(), o2 = marked(), a1 = marked(), a2 = marked();
    EXPECT_EQ(contactOBBSphere(plain, sphere, &o1, &o2), contactSphereAABB(sphere, local, &a2, &a1));
    same(o1, a1, "plain sphere, box");
    same(o2, a2, "plain sphere, sphere");
    EXPECT_EQ(contactOBBCapsule(plain, capsule, &o1, &o2), contactAABBCapsule(local, capsule, &a1, &a2));
    same(o1, a1, "plain capsule, box");
    same(o2, a2, "plain capsule, capsule");
    float d1 = 0, d2 = 0;
    EXPECT_EQ(contactOBBSegment(plain, segment, &o1, &d1), contactAABBSegment(local, segment, &a1, &d2));
    EXPECT_EQ(d1, d2);
    same(o1, a1, "plain segment");
    // Turned and moved: the same separations, points and normals carried by the frame.
    const JxOBB turned = quarterY(v3(4, -2, 1), e);
    const JxObbSpace space(turned);
    const JxVector3 c = transformPoint(turned.frame, v3(sphere.x, sphere.y, sphere.z));
    EXPECT_EQ(contactOBBSphere(turned, {c.x, c.y, c.z, sphere.r}, &o1, &o2), contactSphereAABB(sphere, local, &a2, &a1));
    EXPECT_NEAR(o1.separation, a1.separation, 1e-5f);
    expectVec(o1.point, transformPoint(turned.frame, a1.point), 1e-5f, "turned sphere");
    expectVec(o2.normal, obbRotate(turned.frame, a2.normal), 1e-5f, "turned sphere");
    // A singular placement: the other shape taken as already in box space, the records carried
    // back through the singular frame.
    JxMatrix44 flat = JxMatrix44::identity();
    flat.m[2][2] = 0;
    EXPECT_EQ(contactOBBSphere(obbFrom(flat, e), sphere, &o1, &o2), contactSphereAABB(sphere, local, &a2, &a1));
    EXPECT_EQ(o1.separation, a1.separation);
    EXPECT_EQ(o1.point.z, 0.0f);
    // Non-finite placements: no hit, nothing written.
    JxOBB bad = turned;
    bad.frame.m[3][1] = kNaN;
    mark(o1);
    mark(o2);
    d1 = 3;
    EXPECT_FALSE(contactOBBSphere(bad, sphere, &o1, &o2));
    EXPECT_FALSE(contactOBBCapsule(bad, capsule, &o1, &o2));
    EXPECT_FALSE(contactOBBSegment(bad, segment, &o1, &d1));
    EXPECT_TRUE(untouched(o1));
    EXPECT_TRUE(untouched(o2));
    EXPECT_EQ(d1, 3.0f);
}

}  // namespace box_contacts_test
