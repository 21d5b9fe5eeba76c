#include "engine/collision/sweep/push_out_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/cast_test_support.h"

namespace push_out_contacts_test {

using cast_test::expectNear;
using cast_test::expectRecord;
using cast_test::marked;
using cast_test::v3;

bool sameRecord(const JxContact& a, const JxContact& b) {
    return a.point.x == b.point.x && a.point.y == b.point.y && a.point.z == b.point.z && a.normal.x == b.normal.x &&
           a.normal.y == b.normal.y && a.normal.z == b.normal.z && a.separation == b.separation &&
           a.travel == b.travel && a.hit == b.hit;
}

// The records of an overlap: the fixed shape's normal is the unit horizontal push u, the pushed
// shape's its opposite, both separations -L with L = `push`, the pushed shape's point the fixed
// one's moved back by the push, travel 0, hit 1.
void expectPush(const JxContact& fixed, const JxContact& pushed, const JxVector3& u, float push,
                const std::string& what, float tol = 2e-5f) {
    expectNear(fixed.normal, u, tol, what + " fixed normal");
    expectNear(pushed.normal, vecScale(u, -1.0f), tol, what + " pushed normal");
    EXPECT_EQ(fixed.normal.y, 0.0f) << what;
    EXPECT_NEAR(fixed.separation, -push, tol) << what;
    EXPECT_NEAR(pushed.separation, -push, tol) << what;
    expectNear(pushed.point, vecSub(fixed.point, vecScale(u, push)), tol, what + " pushed point");
    EXPECT_EQ(fixed.travel, 0.0f) << what;
    EXPECT_EQ(pushed.travel, 0.0f) << what;
    EXPECT_EQ(fixed.hit, 1) << what;
    EXPECT_EQ(pushed.hit, 1) << what;
}

// [SECTION] Helpers

TEST(PushOutTests, HorizontalPerpendicular) {
    struct Row {
        const char* name;
        JxVector3 p0, p1, q, want;
    };
    const float h = std::sqrt(0.5f);
    const Row rows[] = {
        // Seen from above a horizontal axis: across it.
        {"above X axis", v3(-1, 0, 0), v3(1, 0, 0), v3(0, 0.8f, 0), v3(0, 0, -1)},
        {"below X axis", v3(-1, 0, 0), v3(1, 0, 0), v3(0.3f, -2, 0), v3(0, 0, 1)},
        {"tilted axis", v3(0, 0, 0), v3(1, 1, 0), v3(0, 1, 0), v3(0, 0, -1)},
        {"diagonal axis", v3(0, 0, 0), v3(1, 0, 1), v3(0.5f, 2, 0.5f), v3(h, 0, -h)},
        // A point on a vertical axis' line: the X axis folded across the axis.
        {"on vertical line", v3(0, 0, 0), v3(0, 2, 0), v3(0, 3, 0), v3(1, 0, 0)},
        // On the line of an axis along X the Y axis stands in, which has no horizontal part.
        {"on X line", v3(-1, 0, 0), v3(1, 0, 0), v3(5, 0, 0), v3(0, 0, 0)},
    };
    for (const Row& r : rows) {
        JxVector3 w = v3(9, 9, 9);
        horizontalPerpendicular(&w, JxLineSegment{r.p0, r.p1}, vecSub(r.p1, r.p0), r.q);
        expectNear(w, r.want, 1e-6f, r.name);
    }
    // A null output is allowed.
    horizontalPerpendicular(nullptr, JxLineSegment{v3(0, 0, 0), v3(1, 0, 0)}, v3(1, 0, 0), v3(0, 1, 0));
}

TEST(PushOutTests, NearestSideOfBox) {
    struct Row {
        const char* name;
        JxAABB box;
        JxVector3 p;
        bool inside;
        JxVector3 point, normal;
        float separation;
    };
    const JxAABB box{v3(0, 0, 0), v3(4, 2, 6)};
    const JxAABB square{v3(0, 0, 0), v3(4, 2, 4)};
    const Row rows[] = {
        {"near +X", box, v3(3.5f, 1, 3), true, v3(4, 1, 3), v3(1, 0, 0), -0.5f},
        // The -Y side is nearer still, but Y is never taken.
        {"near -X, nearer -Y", box, v3(0.5f, 0.1f, 3), true, v3(0, 0.1f, 3), v3(-1, 0, 0), -0.5f},
        {"centre x takes +X", box, v3(2, 1, 5.5f), true, v3(2, 1, 6), v3(0, 0, 1), -0.5f},
        {"near -Z", box, v3(2.5f, 1, 0.25f), true, v3(2.5f, 1, 0), v3(0, 0, -1), -0.25f},
        {"tie goes to Z", square, v3(3, 1, 3), true, v3(3, 1, 4), v3(0, 0, 1), -1},
        {"on the +X side", box, v3(4, 1, 3), true, v3(4, 1, 3), v3(1, 0, 0), 0},
        // Outside: the outside point contact, no hit.
        {"outside", box, v3(5, 1, 3), false, v3(4, 1, 3), v3(1, 0, 0), 1},
    };
    for (const Row& r : rows) {
        JxContact c = marked();
        EXPECT_EQ(nearestSideAABBPoint(r.box, r.p, &c), r.inside) << r.name;
        expectRecord(c, r.point, r.normal, r.separation, 0, r.inside, r.name);
        EXPECT_EQ(nearestSideAABBPoint(r.box, r.p, nullptr), r.inside) << r.name;
    }
}

// [SECTION] Spheres

TEST(PushOutTests, SphereSphere) {
    struct Row {
        const char* name;
        JxSphere a, b;
        JxVector3 u;
        float push;
    };
    const Row rows[] = {
        // At one height the push is the overlap itself.
        {"same height", {0, 0, 0, 1}, {1.5f, 0, 0, 1}, v3(1, 0, 0), 0.5f},
        {"same height, -Z", {1, 2, 3, 0.5f}, {1, 2, 2.2f, 0.7f}, v3(0, 0, -1), 0.4f},
        // Stacked: no horizontal part, pushed along +X until the centres are rA + rB apart.
        {"stacked", {0, 0, 0, 1}, {0, 1.5f, 0, 1}, v3(1, 0, 0), std::sqrt(4.0f - 2.25f)},
        {"coincident", {0, 0, 0, 1}, {0, 0, 0, 1}, v3(1, 0, 0), 2},
        // Centres too close for a direction are still pushed until they are rA + rB apart.
        {"centres 0.02 apart", {0, 0, 0, 1}, {-0.02f, 0, 0, 1}, v3(1, 0, 0), 2.02f},
        {"centres 0.02 apart, sideways", {0, 0, 0, 0.5f}, {0, 0.01f, 0.015f, 0.5f}, v3(1, 0, 0),
         std::sqrt(1.0f - 0.01f * 0.01f - 0.015f * 0.015f)},
        // Sloped: the horizontal part of the normal, out to the touching distance.
        {"sloped", {1, 2, 3, 0.5f}, {1, 2.3f, 3.4f, 0.7f}, v3(0, 0, 1), std::sqrt(1.44f - 0.09f) - 0.4f},
    };
    for (const Row& r : rows) {
        JxContact a = marked(), b = marked();
        ASSERT_TRUE(pushOutSphereSphere(r.a, r.b, &a, &b)) << r.name;
        expectPush(a, b, r.u, r.push, r.name);
        // The fixed record's point is the touching point on A's surface, facing the moved B.
        const JxVector3 ca = v3(r.a.x, r.a.y, r.a.z);
        const JxVector3 moved = vecAdd(v3(r.b.x, r.b.y, r.b.z), vecScale(r.u, r.push));
        expectNear(a.point, vecAdd(ca, vecScale(vecNormalize(vecSub(moved, ca)), r.a.r)), 2e-5f, r.name);
        EXPECT_TRUE(pushOutSphereSphere(r.a, r.b, nullptr, nullptr)) << r.name;
    }
    // Apart: the static contact, false.
    const JxSphere a{0, 0, 0, 1}, b{3, 0.5f, 0, 1};
    JxContact ra = marked(), rb = marked(), wa, wb;
    EXPECT_FALSE(pushOutSphereSphere(a, b, &ra, &rb));
    contactSphereSphere(a, b, &wa, &wb);
    EXPECT_TRUE(sameRecord(ra, wa) && sameRecord(rb, wb));
}

TEST(PushOutTests, CapsuleSphere) {
    struct Row {
        const char* name;
        JxVector3 p0, p1;
        float rc;
        JxSphere s;
        JxVector3 u;
        float push;
    };
    const Row rows[] = {
        // A vertical normal takes the direction across the axis.
        {"above horizontal axis", v3(-1, 0, 0), v3(1, 0, 0), 0.5f, {0, 0.8f, 0, 0.5f}, v3(0, 0, -1), 0.6f},
        {"sloped normal", v3(-1, 0, 0), v3(1, 0, 0), 0.5f, {0, 0.3f, 0.4f, 0.5f}, v3(0, 0, 1),
         std::sqrt(1.0f - 0.09f) - 0.4f},
        // On top of a vertical capsule: along +X, out to the end sphere's reach.
        {"on a vertical capsule", v3(0, 0, 0), v3(0, 2, 0), 0.5f, {0, 2.6f, 0, 0.5f}, v3(1, 0, 0), 0.8f},
        // A capsule of no length is its end sphere.
        {"degenerate capsule", v3(0, 0, 0), v3(0, 0, 0), 1, {1.5f, 0, 0, 1}, v3(1, 0, 0), 0.5f},
    };
    for (const Row& r : rows) {
        JxCapsule cap{};
        cap.p0 = r.p0;
        cap.p1 = r.p1;
        cap.radius = r.rc;
        JxContact c = marked(), s = marked();
        ASSERT_TRUE(pushOutCapsuleSphere(cap, r.s, &c, &s)) << r.name;
        expectPush(c, s, r.u, r.push, r.name);
        EXPECT_TRUE(pushOutCapsuleSphere(cap, r.s, nullptr, &s)) << r.name;
    }
    JxCapsule vertical{};
    vertical.p0 = v3(0, 0, 0);
    vertical.p1 = v3(0, 2, 0);
    vertical.radius = 0.5f;
    JxCapsule horizontal = vertical;
    horizontal.p0 = v3(-1, 0, 0);
    horizontal.p1 = v3(1, 0, 0);
    // A horizontal static normal is the answer: the static records, true; so is the zero normal
    // of a centre on the axis. Apart: the static records, false.
    struct Static {
        const char* name;
        const JxCapsule* cap;
        JxSphere s;
        bool result;
    };
    const Static statics[] = {{"horizontal normal", &vertical, {0.8f, 1, 0, 0.5f}, true},
                              {"centre on the axis", &horizontal, {0.2f, 0, 0, 0.3f}, true},
                              {"apart", &vertical, {2, 1, 0, 0.5f}, false}};
    for (const Static& r : statics) {
        JxContact c = marked(), s = marked(), wc, ws;
        EXPECT_EQ(pushOutCapsuleSphere(*r.cap, r.s, &c, &s), r.result) << r.name;
        contactCapsuleSphere(*r.cap, r.s, &wc, &ws);
        EXPECT_TRUE(sameRecord(c, wc) && sameRecord(s, ws)) << r.name;
    }
}

// [SECTION] Boxes

TEST(PushOutTests, AABBSphere) {
    struct Row {
        const char* name;
        JxAABB box;
        JxSphere s;
        JxVector3 u;
        float push;
        JxVector3 boxPoint, spherePoint;
    };
    const JxAABB box{v3(0, 0, 0), v3(4, 2, 6)};
    const JxAABB square{v3(0, 0, 0), v3(4, 2, 4)};
    const Row rows[] = {
        // Centre inside: out through the nearest vertical side of the box grown by r.
        {"inside near +X", box, {3.5f, 1, 3, 0.5f}, v3(1, 0, 0), 1, v3(4, 1, 3), v3(3, 1, 3)},
        // Nearest the top, but the push is horizontal.
        {"inside near the top", box, {2, 1.9f, 3, 0.5f}, v3(1, 0, 0), 2.5f, v3(4, 1.9f, 3), v3(1.5f, 1.9f, 3)},
        {"inside, X/Z tie to Z", square, {3, 1, 3, 0.5f}, v3(0, 0, 1), 1.5f, v3(3, 1, 4), v3(3, 1, 2.5f)},
        {"inside near -Z", box, {2.5f, 1, 0.25f, 0.5f}, v3(0, 0, -1), 0.75f, v3(2.5f, 1, 0), v3(2.5f, 1, 0.75f)},
        // Centre beside the box: the box point is the one nearest the centre.
        {"beside +X", box, {4.3f, 1, 3, 0.5f}, v3(1, 0, 0), 0.2f, v3(4, 1, 3), v3(3.8f, 1, 3)},
        // Above the top face: out sideways until the sphere only touches the top edge.
        {"above the top", box, {2, 2.3f, 3.2f, 0.5f}, v3(1, 0, 0), 2.4f, v3(2, 2, 3.2f), v3(-0.4f, 2, 3.2f)},
    };
    for (const Row& r : rows) {
        JxContact b = marked(), s = marked();
        ASSERT_TRUE(pushOutAABBSphere(r.box, r.s, &b, &s)) << r.name;
        expectPush(b, s, r.u, r.push, r.name, 5e-5f);
        expectNear(b.point, r.boxPoint, 5e-5f, std::string(r.name) + " box point");
        expectNear(s.point, r.spherePoint, 5e-5f, std::string(r.name) + " sphere point");
    }
    // Apart: contactSphereAABB's records, false.
    const JxSphere apart{5, 1, 3, 0.5f};
    JxContact b = marked(), s = marked(), wb, ws;
    EXPECT_FALSE(pushOutAABBSphere(box, apart, &b, &s));
    contactSphereAABB(apart, box, &ws, &wb);
    EXPECT_TRUE(sameRecord(b, wb) && sameRecord(s, ws));
}

JxOBB turnedBox(float angle, const JxVector3& centre, const JxVector3& extent) {
    JxOBB box{};
    const float c = std::cos(angle), s = std::sin(angle);
    box.frame.m[0][0] = c, box.frame.m[0][2] = -s;
    box.frame.m[1][1] = 1;
    box.frame.m[2][0] = s, box.frame.m[2][2] = c;
    box.frame.m[3][0] = centre.x, box.frame.m[3][1] = centre.y, box.frame.m[3][2] = centre.z;
    box.frame.m[3][3] = 1;
    box.extent = extent;
    return box;
}

TEST(PushOutTests, OBBSphere) {
    const float angle = 0.6f;
    const JxVector3 centre = v3(1, 2, 3);
    const JxOBB box = turnedBox(angle, centre, v3(1, 1, 2));
    const JxVector3 ax = v3(std::cos(angle), 0, -std::sin(angle));
    const JxVector3 az = v3(std::sin(angle), 0, std::cos(angle));
    struct Row {
        const char* name;
        JxVector3 c;
        float r;
        JxVector3 u;
        float push;
    };
    const Row rows[] = {
        // Inside: toward the nearest side, out to touching it.
        {"inside near +x face", vecAdd(centre, vecScale(ax, 0.7f)), 0.25f, ax, 0.55f},
        {"inside near -z face", vecAdd(centre, vecScale(az, -1.6f)), 0.3f, vecScale(az, -1), 0.7f},
        // Beside a side, overlapping: out by the overlap, not through the box.
        {"beside +x face", vecAdd(centre, vecScale(ax, 1.2f)), 0.5f, ax, 0.3f},
        {"beside +z face", vecAdd(vecAdd(centre, vecScale(az, 2.1f)), v3(0, 0.4f, 0)), 0.4f, az, 0.3f},
    };
    for (const Row& r : rows) {
        JxContact b = marked(), s = marked();
        ASSERT_TRUE(pushOutOBBSphere(box, JxSphere{r.c.x, r.c.y, r.c.z, r.r}, &b, &s)) << r.name;
        expectNear(b.normal, r.u, 1e-5f, r.name);
        EXPECT_NEAR(b.separation, -r.push, 1e-4f) << r.name;
        EXPECT_NEAR(s.separation, -r.push, 1e-4f) << r.name;
        expectNear(s.normal, vecScale(r.u, -1), 1e-5f, r.name);
        // The sphere's point is its own point opposite the push; the box's the moved sphere's
        // point facing back.
        expectNear(s.point, vecSub(r.c, vecScale(r.u, r.r)), 1e-4f, r.name);
        expectNear(b.point, vecAdd(r.c, vecScale(r.u, r.push - r.r)), 1e-4f, r.name);
        EXPECT_EQ(b.hit, 1);
        EXPECT_EQ(s.hit, 1);
        EXPECT_EQ(b.travel, 0.0f);
    }
    // A centre exactly on a side of an unturned box goes out through that side.
    const JxOBB plain = turnedBox(0, v3(0, 0, 0), v3(1, 1, 2));
    JxContact b = marked(), s = marked();
    ASSERT_TRUE(pushOutOBBSphere(plain, JxSphere{1, 0, 0.5f, 0.5f}, &b, &s));
    expectNear(b.normal, v3(1, 0, 0), 1e-6f, "on the side");
    EXPECT_NEAR(s.separation, -0.5f, 1e-5f);
    // Above or below the box (its horizontal plane misses it), or apart: the static contact.
    const JxSphere statics[] = {{0, 1.2f, 0, 0.5f}, {0.5f, -1.3f, 0, 0.4f}, {3, 0, 0, 0.5f}};
    for (const JxSphere& sp : statics) {
        JxContact rb = marked(), rs = marked(), wb, ws;
        const bool want = contactOBBSphere(plain, sp, &wb, &ws);
        EXPECT_EQ(pushOutOBBSphere(plain, sp, &rb, &rs), want);
        EXPECT_TRUE(sameRecord(rb, wb) && sameRecord(rs, ws)) << sp.y;
    }
    EXPECT_TRUE(pushOutOBBSphere(box, JxSphere{centre.x, centre.y, centre.z, 0.5f}, nullptr, nullptr));
}

TEST(PushOutTests, OBBSphereUnderATiltedBox) {
    // A box tilted so that, above the section's nearest edge, it leans out over the way the
    // sphere is pushed: the sweep back has to start beyond its reach.
    JxOBB box{};
    const float rows[4][3] = {{-0.332561255f, 0.0248020496f, -0.942755461f},
                              {0.942927897f, 0.0267952643f, -0.331917167f},
                              {0.0170291569f, -0.999333203f, -0.0322976112f},
                              {2.78526688f, 2.84766388f, 0.0340139866f}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) box.frame.m[k][i] = rows[k][i];
    box.frame.m[3][3] = 1;
    box.extent = v3(1.95102894f, 1.69806623f, 0.509438574f);
    const JxSphere s{3.82223773f, 3.39110231f, -0.727483094f, 0.209316671f};
    JxContact b, sp;
    ASSERT_TRUE(pushOutOBBSphere(box, s, &b, &sp));
    EXPECT_EQ(b.normal.y, 0.0f);
    // Moved by the push it touches the box: its centre lies r from it.
    const JxVector3 moved = vecAdd(v3(s.x, s.y, s.z), vecScale(sp.normal, sp.separation));
    JxVector3 nearest;
    EXPECT_NEAR(std::sqrt(distSqOBBPoint(box, moved, &nearest)), s.r, 1e-4f);
}

}  // namespace push_out_contacts_test
