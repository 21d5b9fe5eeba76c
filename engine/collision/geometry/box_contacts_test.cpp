#include "engine/collision/geometry/box_contacts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/core/matrix44.h"

namespace box_contacts_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

JxVector3 v3(float x, float y, float z) { return vec3(x, y, z); }

JxContact marked() {
    JxContact c;
    c.set(v3(9, 9, 9), v3(9, 9, 9), 99.0f, 42.0f, 7);
    return c;
}

bool untouched(const JxContact& c) {
    const JxContact m = marked();
    return std::memcmp(&c.point, &m.point, sizeof(JxVector3)) == 0 &&
           std::memcmp(&c.normal, &m.normal, sizeof(JxVector3)) == 0 && c.separation == m.separation &&
           c.travel == m.travel && c.hit == m.hit;
}

void expectVec(const JxVector3& got, const JxVector3& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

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
    r = marked();
    EXPECT_FALSE(contactAABBLine(box, {v3(-5, 3, 0), v3(1, 0, 0)}, &r, &t));
    EXPECT_NEAR(vecDot(r.normal, v3(0, 1, 0)), 1.0f, 1e-6f);
    EXPECT_NEAR(r.separation, 2.0f, 1e-6f);
    EXPECT_NEAR(r.point.y, 1.0f, 1e-6f);
    EXPECT_GE(t, 4.0f - 1e-5f);
    EXPECT_LE(t, 6.0f + 1e-5f);
    EXPECT_EQ(r.hit, 0);
    EXPECT_FALSE(contactAABBLine(box, {v3(-5, 3, 0), v3(1, 0, 0)}, nullptr, nullptr));
    // A ray pointing away from the box: its origin is nearest (parameter 0).
    r = marked();
    EXPECT_FALSE(contactAABBRay(box, {v3(3, 0, 0), v3(1, 0, 0)}, &r, &t));
    EXPECT_EQ(t, 0.0f);
    expectVec(r.point, v3(1, 0, 0), 0, "ray away");
    EXPECT_EQ(r.separation, 2.0f);
    // The same ray turned toward the box enters at 2.
    r = marked();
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
    r = marked();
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

}  // namespace box_contacts_test
