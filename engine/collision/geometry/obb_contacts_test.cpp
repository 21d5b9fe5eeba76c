#include "engine/collision/geometry/obb_contacts.h"

#include <gtest/gtest.h>

#include "engine/collision/geometry/box_contact_test_support.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/collision/geometry/overlap_hit.h"
#include "engine/core/matrix44.h"

namespace obb_contacts_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

JxVector3 v3(float x, float y, float z) { return vec3(x, y, z); }

using namespace box_contact_support;

JxOBB boxOf(const JxVector3& r0, const JxVector3& r1, const JxVector3& r2, const JxVector3& c, const JxVector3& e) {
    JxOBB b{};
    b.frame = JxMatrix44{{{r0.x, r0.y, r0.z, 0}, {r1.x, r1.y, r1.z, 0}, {r2.x, r2.y, r2.z, 0}, {c.x, c.y, c.z, 1}}};
    b.extent = e;
    return b;
}

JxOBB cubeAt(const JxVector3& c, float half = 1) {
    return boxOf(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), c, v3(half, half, half));
}

JxOBB turned(const JxVector3& angles, const JxVector3& c, const JxVector3& e) {
    JxOBB b{};
    setRotationXYZ(b.frame, angles, c);
    b.extent = e;
    return b;
}

struct Pair {
    bool hit;
    JxContact a, b;
};

Pair contact(const JxOBB& a, const JxOBB& b) {
    Pair p{false, marked(), marked()};
    p.hit = contactOBBOBB(a, b, &p.a, &p.b);
    return p;
}

// Records mirror each other and point B - point A is separation x normal A.
void expectInvariants(const Pair& p, const char* what) {
    EXPECT_EQ(p.a.separation, p.b.separation) << what;
    EXPECT_EQ(p.a.hit, p.hit ? 1 : 0) << what;
    EXPECT_EQ(p.b.hit, p.a.hit) << what;
    EXPECT_EQ(p.a.travel, 0.0f) << what;
    EXPECT_EQ(p.b.travel, 0.0f) << what;
    expectVec(p.b.normal, vecScale(p.a.normal, -1), 1e-6f, what);
    expectVec(vecSub(p.b.point, p.a.point), vecScale(p.a.normal, p.a.separation), 2e-5f, what);
}

TEST(ObbContacts, UnitCubesFaceContactOverlappingAndApart) {
    Pair p = contact(cubeAt(v3(0, 0, 0)), cubeAt(v3(1.5f, 0.2f, 0.1f)));
    EXPECT_TRUE(p.hit);
    expectVec(p.a.point, v3(1, 1, 1), 1e-6f, "overlapping");
    expectVec(p.b.point, v3(0.5f, 1, 1), 1e-6f, "overlapping");
    expectVec(p.a.normal, v3(1, 0, 0), 0, "overlapping");
    EXPECT_FLOAT_EQ(p.a.separation, -0.5f);
    EXPECT_EQ(p.a.hit, 1);
    expectInvariants(p, "overlapping");
    // Apart along x: the incident face's four corners are equally near, the last one wins.
    p = contact(cubeAt(v3(0, 0, 0)), cubeAt(v3(3, 0, 0)));
    EXPECT_FALSE(p.hit);
    expectVec(p.a.point, v3(1, 1, -1), 1e-6f, "apart");
    expectVec(p.b.point, v3(2, 1, -1), 1e-6f, "apart");
    expectVec(p.a.normal, v3(1, 0, 0), 1e-6f, "apart");
    EXPECT_FLOAT_EQ(p.a.separation, 1.0f);
    EXPECT_EQ(p.a.hit, 0);
    expectInvariants(p, "apart");
    // Touching (the largest separation exactly 0) is not apart.
    p = contact(cubeAt(v3(0, 0, 0)), cubeAt(v3(2, 0.5f, 0)));
    EXPECT_TRUE(p.hit);
    EXPECT_EQ(p.a.separation, 0.0f);
    expectVec(p.a.normal, v3(1, 0, 0), 0, "touching");
    // B on the minus side of A: the normal still points from A toward B.
    p = contact(cubeAt(v3(0, 0, 0)), cubeAt(v3(0, -1.7f, 0.3f)));
    expectVec(p.a.normal, v3(0, -1, 0), 0, "minus side");
    EXPECT_FLOAT_EQ(p.a.separation, -0.3f);
    expectInvariants(p, "minus side");
}

TEST(ObbContacts, DegenerateTouchingTable) {
    const JxOBB a = cubeAt(v3(0, 0, 0));
    // Face to face: B turned about y with its bottom face on A's top face. A's face axis stays
    // (B's equal value does not replace it).
    {
        const Pair p = contact(a, turned(v3(0, 0.5f, 0), v3(0.1f, 2, -0.2f), v3(0.5f, 1, 0.5f)));
        EXPECT_TRUE(p.hit);
        EXPECT_NEAR(p.a.separation, 0.0f, 1e-6f);
        expectVec(p.a.normal, v3(0, 1, 0), 1e-6f, "face to face");
        EXPECT_NEAR(p.a.point.y, 1.0f, 1e-6f);
        expectInvariants(p, "face to face");
    }
    // Corner to face: B's body diagonal vertical, its lowest corner g above (or below) the
    // middle of A's top face.
    const float s23 = std::sqrt(2.0f / 3.0f), r3 = 1 / std::sqrt(3.0f), h = 0.4f;
    const JxVector3 b1 = v3(s23, r3, 0);
    const JxVector3 b2 = v3(s23 * std::cos(2.0943951f), r3, s23 * std::sin(2.0943951f));
    const JxVector3 b3 = v3(s23 * std::cos(4.1887902f), r3, s23 * std::sin(4.1887902f));
    for (float g : {0.25f, 0.0f, -0.05f}) {
        const JxVector3 corner = v3(0.2f, 1 + g, -0.1f);
        const JxOBB b = boxOf(b1, b2, b3, vecAdd(corner, v3(0, h * std::sqrt(3.0f), 0)), v3(h, h, h));
        const Pair p = contact(a, b);
        EXPECT_EQ(p.hit, g <= 0) << g;
        EXPECT_NEAR(p.a.separation, g, 2e-5f) << g;
        expectVec(p.a.normal, v3(0, 1, 0), 1e-4f, "corner to face");
        expectVec(p.b.point, corner, 2e-5f, "corner to face");
        expectInvariants(p, "corner to face");
    }
    // Edge to edge: B's lowest edge crosses A's edge along x at y = z = 1, g away along
    // (0, 1, 1) / sqrt(2), neither edge over the other's face.
    const float q = 0.70710677f;
    const JxVector3 n = v3(0, q, q), e1 = v3(0, -q, q);
    const JxVector3 f1 = vecScale(vecAdd(v3(1, 0, 0), n), q), f2 = vecScale(vecSub(v3(1, 0, 0), n), q);
    for (float g : {0.3f, 0.0f, -0.1f}) {
        const JxVector3 onEdge = vecAdd(v3(0, 1, 1), vecScale(n, g));
        const JxOBB b = boxOf(f1, f2, e1, vecAdd(onEdge, vecScale(n, 0.5f * 1.4142135f)), v3(0.5f, 0.5f, 1.5f));
        const Pair p = contact(a, b);
        EXPECT_EQ(p.hit, g <= 0) << g;
        EXPECT_NEAR(p.a.separation, g, 2e-5f) << g;
        expectVec(p.a.normal, n, 1e-4f, "edge to edge");
        expectVec(p.a.point, v3(0, 1, 1), 2e-5f, "edge to edge");
        expectVec(p.b.point, onEdge, 2e-5f, "edge to edge");
        expectInvariants(p, "edge to edge");
    }
}

TEST(ObbContacts, EqualOrientationsNeverTakeAnEdgeAxis) {
    // The same turned frame for both boxes: parallel edge pairs vanish, the others tie in
    // pairs, so a face axis (a row of A or B) is the normal.
    std::mt19937 rng(85);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f), e(0.2f, 1.0f), ang(-3.1f, 3.1f);
    for (int i = 0; i < 2000; ++i) {
        const JxVector3 angles = v3(ang(rng), ang(rng), ang(rng));
        const JxOBB a = turned(angles, v3(u(rng), u(rng), u(rng)), v3(e(rng), e(rng), e(rng)));
        const JxOBB b = turned(angles, v3(u(rng), u(rng), u(rng)), v3(e(rng), e(rng), e(rng)));
        const Pair p = contact(a, b);
        if (!p.hit) continue;
        float along = 0;
        for (int r = 0; r < 3; ++r) {
            along = std::max(along, std::fabs(vecDot(p.a.normal, v3(a.frame.m[r][0], a.frame.m[r][1], a.frame.m[r][2]))));
        }
        ASSERT_GT(along, 0.9999f) << i;
        // The same boxes as axis-aligned boxes in their shared frame give the same depth.
        ASSERT_EQ(p.hit, isHitOBBOBB(a, b)) << i;
    }
}

// The fifteen axes of a box pair in double precision, straight from the definition: each
// unit axis L gives |t . L| minus both boxes' radii along it (edge axes too short to normalise
// are skipped).
struct SatAxis {
    double axis[3];
    double value;
    bool face;
};

std::vector<SatAxis> satAxes(const JxOBB& a, const JxOBB& b) {
    double ra[3][3], rb[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            ra[i][j] = a.frame.m[i][j];
            rb[i][j] = b.frame.m[i][j];
        }
    }
    const double ea[3] = {a.extent.x, a.extent.y, a.extent.z}, eb[3] = {b.extent.x, b.extent.y, b.extent.z};
    double t[3];
    for (int k = 0; k < 3; ++k) t[k] = double(b.frame.m[3][k]) - double(a.frame.m[3][k]);
    std::vector<SatAxis> out;
    const auto add = [&](const double* L, bool face) {
        SatAxis s{{L[0], L[1], L[2]}, 0, face};
        double tl = 0, r = 0;
        for (int k = 0; k < 3; ++k) {
            tl += t[k] * L[k];
            r += ea[k] * std::fabs(ra[k][0] * L[0] + ra[k][1] * L[1] + ra[k][2] * L[2]);
            r += eb[k] * std::fabs(rb[k][0] * L[0] + rb[k][1] * L[1] + rb[k][2] * L[2]);
        }
        s.value = std::fabs(tl) - r;
        out.push_back(s);
    };
    for (int i = 0; i < 3; ++i) {
        add(ra[i], true);
        add(rb[i], true);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double u[3] = {ra[i][1] * rb[j][2] - ra[i][2] * rb[j][1], ra[i][2] * rb[j][0] - ra[i][0] * rb[j][2],
                           ra[i][0] * rb[j][1] - ra[i][1] * rb[j][0]};
            const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            if (len < 1e-6) continue;
            for (double& x : u) x /= len;
            add(u, false);
        }
    }
    return out;
}

double bestOf(const std::vector<SatAxis>& axes, bool face) {
    double best = -1e30;
    for (const SatAxis& s : axes) {
        if (s.face == face) best = std::max(best, s.value);
    }
    return best;
}

// An edge axis replaces the best face axis only when its penetration is 5% shallower. A's top
// ridge runs along y, B's lower ridge 30 degrees off x (so the two edges cross at 60 degrees
// and their cross product, z, is 0.866 long before normalising); lowering B sinks the ridges
// into each other along z while A's upper faces take B's ridge ends. Each row places B where
// the best face penetration is `ratio` times the edge axis's (found by halving on the depth,
// the values from the axes' definition in double precision).
TEST(ObbContacts, EdgeAxisMustBeatTheFaceAxisByFivePercent) {
    const JxOBB a = turned(v3(0, 0.7853982f, 0), v3(0, 0, 0), v3(0.5f, 0.1f, 0.5f));
    const auto placed = [](double z) {
        return turned(v3(0.7853982f, 0, 0.5235988f), v3(0, 0, float(z)), v3(0.1f, 0.5f, 0.5f));
    };
    const auto ratioAt = [&](double z) {
        const std::vector<SatAxis> axes = satAxes(a, placed(z));
        return bestOf(axes, true) / bestOf(axes, false);
    };
    for (const double ratio : {1.01, 1.03, 1.045, 1.055, 1.08, 1.5}) {
        // Between these depths the ratio falls from about 20 to below 1 as B sinks.
        double hi = 1.41, lo = 1.205;
        ASSERT_GT(ratioAt(hi), ratio);
        ASSERT_LT(ratioAt(lo), ratio);
        for (int step = 0; step < 60; ++step) {
            const double mid = 0.5 * (lo + hi);
            (ratioAt(mid) > ratio ? hi : lo) = mid;
        }
        const JxOBB b = placed(hi);
        const std::vector<SatAxis> axes = satAxes(a, b);
        const bool edge = ratio > 1.05;
        const double want = bestOf(axes, !edge);
        ASSERT_LT(want, 0.0) << ratio;
        ASSERT_NEAR(bestOf(axes, true) / bestOf(axes, false), ratio, 1e-4);
        const Pair p = contact(a, b);
        EXPECT_TRUE(p.hit) << ratio;
        EXPECT_NEAR(p.a.separation, want, 1e-5) << ratio;
        // The normal is one of the axes of the kind expected holding that value.
        bool onAxis = false;
        for (const SatAxis& s : axes) {
            const double dot = s.axis[0] * p.a.normal.x + s.axis[1] * p.a.normal.y + s.axis[2] * p.a.normal.z;
            if (s.face == !edge && std::fabs(s.value - want) < 1e-6 && std::fabs(dot) > 1 - 1e-5) onAxis = true;
        }
        EXPECT_TRUE(onAxis) << ratio << ": normal " << p.a.normal.x << " " << p.a.normal.y << " " << p.a.normal.z;
        if (edge) expectVec(p.a.normal, v3(0, 0, 1), 1e-5f, "edge axis");
        expectInvariants(p, "five percent");
    }
}

TEST(ObbContacts, AxisAlignedFirstBoxEqualsItsOrientedCopy) {
    const JxAABB box{v3(-1, 0, 2), v3(2, 1, 3)};
    const JxOBB copy = boxOf(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(0.5f, 0.5f, 2.5f), v3(1.5f, 0.5f, 0.5f));
    std::mt19937 rng(1985);
    std::uniform_real_distribution<float> u(-2, 4), ang(-3.1f, 3.1f);
    for (int i = 0; i < 500; ++i) {
        const JxOBB b = turned(v3(ang(rng), ang(rng), ang(rng)), v3(u(rng), u(rng), u(rng)), v3(0.7f, 0.4f, 1));
        JxContact a1 = marked(), b1 = marked(), a2 = marked(), b2 = marked();
        ASSERT_EQ(contactAABBOBB(box, b, &a1, &b1), contactOBBOBB(copy, b, &a2, &b2)) << i;
        ASSERT_EQ(std::memcmp(&a1, &a2, offsetof(JxContact, hit) + 1), 0) << i;
        ASSERT_EQ(std::memcmp(&b1, &b2, offsetof(JxContact, hit) + 1), 0) << i;
    }
}

TEST(ObbContacts, BooleanModeWritesOnlyTheHitFlags) {
    const JxOBB a = cubeAt(v3(0, 0, 0)), near = cubeAt(v3(1.5f, 0.2f, 0.1f)), far = cubeAt(v3(3, 0, 0));
    for (const JxOBB* b : {&near, &far}) {
        JxContact ra = marked(), rb = marked();
        const bool hit = testOBBOBB(a, *b, &ra, &rb, true, false);
        EXPECT_EQ(hit, b == &near);
        EXPECT_EQ(hit, isHitOBBOBB(a, *b));
        EXPECT_EQ(hit, contactOBBOBB(a, *b, nullptr, nullptr));
        EXPECT_EQ(ra.hit, 0);
        EXPECT_EQ(rb.hit, 0);
        ra.hit = rb.hit = marked().hit;
        EXPECT_TRUE(untouched(ra));
        EXPECT_TRUE(untouched(rb));
    }
    // The same boxes as axis-aligned: isHitAABBOBB agrees.
    EXPECT_TRUE(isHitAABBOBB({v3(0.5f, -0.8f, -0.9f), v3(2.5f, 1.2f, 1.1f)}, a));
    EXPECT_FALSE(isHitAABBOBB({v3(2, -1, -1), v3(4, 1, 1)}, turned(v3(0, 0, 0.3f), v3(0, 0, 0), v3(0.9f, 0.9f, 0.9f))));
}

// One record given for both boxes ends up holding B's record, on each way the contact is made:
// a face axis overlapping and apart, an edge axis overlapping and apart.
TEST(ObbContacts, OneRecordForBothBoxesHoldsTheSecondBoxsRecord) {
    // A turned about y and B about x: A's top ridge runs along y, B's lower ridge along x, and
    // no face of either is normal to z, the axis their ridges give.
    const JxOBB edgeA = turned(v3(0, 0.7853982f, 0), v3(0, 0, 0), v3(0.5f, 0.5f, 0.5f));
    const struct {
        const char* what;
        JxOBB a, b;
    } rows[] = {
        {"face, overlapping", cubeAt(v3(0, 0, 0)), cubeAt(v3(1.5f, 0.2f, 0.1f))},
        {"face, apart", cubeAt(v3(0, 0, 0)), cubeAt(v3(3, 0, 0))},
        {"edge, overlapping", edgeA, turned(v3(0.7853982f, 0, 0), v3(0.05f, 0.03f, 1.3f), v3(0.5f, 0.5f, 0.5f))},
        {"edge, apart", edgeA, turned(v3(0.7853982f, 0, 0), v3(0.05f, 0.03f, 1.6f), v3(0.5f, 0.5f, 0.5f))},
    };
    for (const auto& r : rows) {
        const Pair p = contact(r.a, r.b);
        if (r.what[0] == 'e') {
            EXPECT_NEAR(p.a.normal.z, 1.0f, 1e-6f) << r.what;
        }
        JxContact both = marked();
        EXPECT_EQ(contactOBBOBB(r.a, r.b, &both, &both), p.hit) << r.what;
        EXPECT_TRUE(contact_support::sameRecord(both, p.b)) << r.what;
        EXPECT_FALSE(contact_support::sameRecord(p.a, p.b)) << r.what;
    }
}

TEST(ObbContacts, NonFiniteAndSingularPlacements) {
    const JxOBB good = cubeAt(v3(0, 0, 0));
    for (int word = 0; word < 19; ++word) {
        JxOBB bad = cubeAt(v3(0.5f, 0, 0));
        if (word < 16) {
            bad.frame.m[word / 4][word % 4] = kNaN;
        } else {
            (&bad.extent.x)[word - 16] = -std::numeric_limits<float>::infinity();
        }
        for (int order = 0; order < 2; ++order) {
            JxContact ra = marked(), rb = marked();
            const JxOBB& x = order ? bad : good;
            const JxOBB& y = order ? good : bad;
            EXPECT_FALSE(contactOBBOBB(x, y, &ra, &rb)) << word;
            EXPECT_FALSE(testOBBOBB(x, y, &ra, &rb, true, false)) << word;
            EXPECT_FALSE(testOBBOBB(x, y, &ra, &rb, false, true)) << word;
            EXPECT_FALSE(isHitOBBOBB(x, y)) << word;
            EXPECT_TRUE(untouched(ra)) << word;
            EXPECT_TRUE(untouched(rb)) << word;
        }
    }
    // The extent's fourth word is no part of the box: NaN there changes nothing.
    {
        JxOBB spare = cubeAt(v3(0.5f, 0, 0));
        const Pair plain = contact(good, spare);
        spare.extent.w = kNaN;
        const Pair withSpare = contact(good, spare);
        EXPECT_TRUE(withSpare.hit);
        EXPECT_TRUE(contact_support::sameRecord(withSpare.a, plain.a));
        EXPECT_TRUE(contact_support::sameRecord(withSpare.b, plain.b));
        EXPECT_TRUE(isHitOBBOBB(spare, good));
    }
    JxContact ra = marked(), rb = marked();
    EXPECT_FALSE(contactAABBOBB({v3(0, 0, 0), v3(kNaN, 1, 1)}, good, &ra, &rb));
    EXPECT_TRUE(untouched(ra));
    // A singular frame (a zero axis) is inverted as the identity and still answers: the flat
    // box B, a square in the plane z = 1, overlaps A's top.
    JxOBB flat = cubeAt(v3(0.5f, 0, 1));
    flat.frame.m[2][2] = 0;
    const Pair p = contact(good, flat);
    EXPECT_TRUE(p.hit);
    EXPECT_TRUE(std::isfinite(p.a.separation));
    EXPECT_LE(p.a.separation, 0.0f);
}

// Two boxes with the same turned axes that overlap on every face axis: the rounding of the
// relative orientation gave their parallel edge pairs a gap just above 0, and the test said
// apart.
TEST(ObbContacts, ParallelEdgesDoNotSeparateOverlappingBoxes) {
    std::mt19937 rng(264);
    std::uniform_real_distribution<float> ang(-3.1f, 3.1f), u(-1.2f, 1.2f), e(0.05f, 0.7f), f(-0.9f, 0.9f);
    for (int i = 0; i < 20000; ++i) {
        const JxVector3 angles = v3(ang(rng), ang(rng), ang(rng));
        const JxOBB a = turned(angles, v3(u(rng), u(rng), u(rng)), v3(e(rng), e(rng), e(rng)));
        JxOBB b = turned(angles, v3(0, 0, 0), v3(e(rng), e(rng), e(rng)));
        JxVector3 c = v3(a.frame.m[3][0], a.frame.m[3][1], a.frame.m[3][2]);
        for (int k = 0; k < 3; ++k) {
            const float reach = f(rng) * ((&a.extent.x)[k] + (&b.extent.x)[k]);
            c = vecAdd(c, vecScale(v3(a.frame.m[k][0], a.frame.m[k][1], a.frame.m[k][2]), reach));
        }
        b.frame.m[3][0] = c.x;
        b.frame.m[3][1] = c.y;
        b.frame.m[3][2] = c.z;
        ASSERT_TRUE(isHitOBBOBB(a, b)) << i;
        ASSERT_TRUE(contactOBBOBB(a, b, nullptr, nullptr)) << i;
    }
}

}  // namespace obb_contacts_test
