#include "engine/collision/sweep/gjk_pair_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/sweep/cast_test_support.h"
#include "engine/collision/sweep/segment_disc_hit.h"

namespace gjk_pair_support_test {

using cast_test::expectNear;
using cast_test::v3;

JxCapsule makeCapsule(JxVector3 p0, JxVector3 p1, float r) {
    JxCapsule c{};
    c.p0 = p0;
    c.p1 = p1;
    c.radius = r;
    return c;
}

// Rotation about Y by `angle`, then about X by `tilt`, placed at `centre`.
JxOBB makeOBB(float angle, float tilt, JxVector3 centre, JxVector3 extent) {
    const float c = std::cos(angle), s = std::sin(angle), ct = std::cos(tilt), st = std::sin(tilt);
    JxOBB b{};
    b.frame = JxMatrix44{{{c, 0, -s, 0}, {s * st, ct, c * st, 0}, {s * ct, -st, c * ct, 0}, {centre.x, centre.y, centre.z, 1}}};
    b.extent = extent;
    return b;
}

void expectMinkowski(const JxVector3& got, const JxVector3& sA, const JxVector3& sB, const JxVector3& d,
                     const std::string& what) {
    expectNear(got, vecAdd(vecSub(sA, sB), vecScale(d, kJxGjkPush)), 1e-6f, what + " minkowski");
}

const JxCapsule kUpright = makeCapsule(v3(0, 0, 0), v3(0, 2, 0), 0.5f);
const JxAABB kBox{v3(-1, -2, -3), v3(1, 2, 3)};

// [SECTION] Support steps

TEST(GjkPairSupportTests, CapsuleAgainstBoxesAndRectangles) {
    const ScrRectXZ rect{{-1, -2}, {-1, 2}, {3, -2}, {3, 2}, 0.75f};
    struct Row {
        const char* what;
        JxVector3 d;
        JxVector3 sA;      // capsule point
        JxVector3 boxB;    // box corner along -d
        JxVector3 rectB;   // rectangle corner along -d
    };
    const Row rows[] = {
        {"ends tie along x: p1", v3(1, 0, 0), v3(0.5f, 2, 0), v3(-1, -2, -3), v3(-1, 0.75f, -2)},
        {"against x takes the maximum", v3(-1, 0, 0), v3(-0.5f, 2, 0), v3(1, -2, -3), v3(3, 0.75f, -2)},
        {"down takes p0, the rectangle keeps its height", v3(0, -1, 0), v3(0, -0.5f, 0), v3(-1, 2, -3),
         v3(-1, 0.75f, -2)},
        {"against z", v3(0, 0.6f, -0.8f), v3(0, 2.3f, -0.4f), v3(-1, -2, 3), v3(-1, 0.75f, 2)},
        {"zero direction: p1 and the minimum corner", v3(0, 0, 0), v3(0, 2, 0), v3(-1, -2, -3), v3(-1, 0.75f, -2)},
        {"not normalised", v3(-2, 0, -2), v3(-1, 2, -1), v3(1, -2, 3), v3(3, 0.75f, 2)},
    };
    for (const Row& row : rows) {
        JxPairCapsuleAABB boxPair(kUpright, kBox);
        const JxVector3 w = supportPairCapsuleAABB(boxPair, row.d);
        expectNear(boxPair.supportA, row.sA, 1e-6f, std::string(row.what) + " box sA");
        expectNear(boxPair.supportB, row.boxB, 0, std::string(row.what) + " box sB");
        expectMinkowski(w, row.sA, row.boxB, row.d, std::string(row.what) + " box");
        JxPairCapsuleRectXZ rectPair(kUpright, rect);
        const JxVector3 wr = supportPairCapsuleRectXZ(rectPair, row.d);
        expectNear(rectPair.supportA, row.sA, 1e-6f, std::string(row.what) + " rect sA");
        expectNear(rectPair.supportB, row.rectB, 0, std::string(row.what) + " rect sB");
        expectMinkowski(wr, row.sA, row.rectB, row.d, std::string(row.what) + " rect");
    }
    // d = 0: nothing is pushed, the Minkowski point is p1 - min.
    JxPairCapsuleAABB pair(kUpright, kBox);
    expectNear(supportPairCapsuleAABB(pair, v3(0, 0, 0)), vecSub(kUpright.p1, kBox.min), 0, "zero direction");
}

TEST(GjkPairSupportTests, CapsuleAgainstOrientedBox) {
    const JxOBB box = makeOBB(0.6f, 0.3f, v3(4, -1, 2), v3(1, 0.5f, 2));
    // The reference corner: the box-space signs of f taken through the axes (rows 0-2).
    auto corner = [&](JxVector3 f) {
        JxVector3 p = v3(box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2]);
        const float e[3] = {box.extent.x, box.extent.y, box.extent.z};
        for (int k = 0; k < 3; ++k) {
            const JxVector3 axis = v3(box.frame.m[k][0], box.frame.m[k][1], box.frame.m[k][2]);
            p = vecAdd(p, vecScale(axis, vecDot(f, axis) > 0 ? e[k] : -e[k]));
        }
        return p;
    };
    std::mt19937 gen(86112);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 200; ++i) {
        const JxVector3 d = vecNormalize(v3(u(gen), u(gen), u(gen)));
        JxPairCapsuleOBB pair(kUpright, box);
        supportPairCapsuleOBB(pair, d);
        expectNear(pair.supportB, corner(vecScale(d, -1)), 1e-5f, "corner " + std::to_string(i));
        const JxVector3& end = vecDot(d, kUpright.p0) > vecDot(d, kUpright.p1) ? kUpright.p0 : kUpright.p1;
        expectNear(pair.supportA, vecAdd(end, vecScale(d, 0.5f)), 1e-6f, "capsule " + std::to_string(i));
    }
    // Zero direction: p1 itself and the corner along (1, 1, 1) in box space.
    JxPairCapsuleOBB pair(kUpright, box);
    supportPairCapsuleOBB(pair, v3(0, 0, 0));
    expectNear(pair.supportA, kUpright.p1, 0, "zero direction capsule");
    JxVector3 want = v3(box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2]);
    for (int k = 0; k < 3; ++k)
        want = vecAdd(want, vecScale(v3(box.frame.m[k][0], box.frame.m[k][1], box.frame.m[k][2]), (&box.extent.x)[k]));
    expectNear(pair.supportB, want, 1e-5f, "zero direction corner");
    // A frame without an inverse is taken as the identity for the signs.
    JxOBB flat{};
    flat.frame = JxMatrix44{{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    flat.extent = v3(1, 1, 1);
    JxPairCapsuleOBB flatPair(kUpright, flat);
    supportPairCapsuleOBB(flatPair, v3(-1, -1, 1));
    expectNear(flatPair.supportB, v3(1, 3, 2), 0, "singular frame");
}

TEST(GjkPairSupportTests, TrianglesQuadsSpheresAndCapsules) {
    // Triangle: p1 wins a tie with p0, p2 only when strictly farther.
    const JxTriangle tie{v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)};
    const JxTriangle far2{v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1.5f)};
    const JxAABB box{v3(-1, -1, -1), v3(2, 3, 4)};
    struct TriRow {
        const char* what;
        const JxTriangle* t;
        JxVector3 d;
        JxVector3 sB;
        JxVector3 boxA;
    };
    const TriRow triRows[] = {
        {"zero direction, all tie: p1", &tie, v3(0, 0, 0), v3(0, 1, 0), v3(-1, -1, -1)},
        {"zero direction, p2 strictly farther", &far2, v3(0, 0, 0), v3(0, 0, 1.5f), v3(-1, -1, -1)},
        {"against x", &tie, v3(-1, 0, 0), v3(1, 0, 0), v3(-1, -1, -1)},
        {"p0 against p1 tie along z", &tie, v3(0, 0, 1), v3(0, 1, 0), v3(-1, -1, 4)},
        {"box takes the maximum along d", &tie, v3(1, 1, -1), v3(0, 0, 1), v3(2, 3, -1)},
    };
    for (const TriRow& row : triRows) {
        JxPairAABBTriangle pair(box, *row.t);
        supportPairAABBTriangle(pair, row.d);
        expectNear(pair.supportB, row.sB, 0, std::string(row.what) + " triangle");
        expectNear(pair.supportA, row.boxA, 0, std::string(row.what) + " box");
        JxPairCapsuleTriangle capsulePair(kUpright, *row.t);
        supportPairCapsuleTriangle(capsulePair, row.d);
        expectNear(capsulePair.supportB, row.sB, 0, std::string(row.what) + " capsule's triangle");
    }
    // Quad: p0 plus each edge whose unit direction points against d.
    ScrQuad quad{};
    quad.set(v3(0, 0, 0), v3(0, 0, 2), v3(3, 0, 0), v3(3, 0, 2), v3(0, 1, 0));
    struct QuadRow {
        const char* what;
        JxVector3 d;
        JxVector3 sB;
    };
    const QuadRow quadRows[] = {
        {"perpendicular to both edges: p0", v3(0, -1, 0), v3(0, 0, 0)},
        {"against both", v3(-1, 0, -1), v3(3, 0, 2)},
        {"against e1 only", v3(-1, 0.5f, 0), v3(3, 0, 0)},
        {"against e2 only", v3(0.2f, 0, -1), v3(0, 0, 2)},
    };
    for (const QuadRow& row : quadRows) {
        JxPairCapsuleQuad pair(kUpright, quad);
        supportPairCapsuleQuad(pair, row.d);
        expectNear(pair.supportB, row.sB, 0, row.what);
    }
    // Sphere: c - r d, d used as passed; the step returns the Minkowski point.
    const JxSphere ball{1, 2, 3, 0.5f};
    JxPairCapsuleSphere spherePair(kUpright, ball);
    const JxVector3 d = v3(0, 2, 0);
    const JxVector3 w = supportPairCapsuleSphere(spherePair, d);
    expectNear(spherePair.supportA, v3(0, 3, 0), 0, "capsule along 2y");
    expectNear(spherePair.supportB, v3(1, 1, 3), 0, "sphere against 2y");
    expectMinkowski(w, spherePair.supportA, spherePair.supportB, d, "sphere");
    // Capsule as B: the end farther along -d (p1 on a tie), moved r against d.
    const JxCapsule other = makeCapsule(v3(5, 0, 0), v3(5, 0, 4), 0.25f);
    JxPairCapsuleCapsule capsules(kUpright, other);
    supportPairCapsuleCapsule(capsules, v3(1, 0, 0));
    expectNear(capsules.supportB, v3(4.75f, 0, 4), 0, "tie across B's axis");
    supportPairCapsuleCapsule(capsules, v3(0, 0, 1));
    expectNear(capsules.supportB, v3(5, 0, -0.25f), 0, "against z");
    expectNear(capsules.supportA, v3(0, 2, 0.5f), 0, "A along z ties to p1");
}

// The short segment-disc test answers as the full one.
TEST(GjkPairSupportTests, SegmentDiscWithoutThePoint) {
    const JxPlane plane{0, 1, 0, -1};
    const JxVector3 centre = v3(0, 1, 0);
    struct Row {
        JxLineSegment s;
        float radius;
    };
    const Row rows[] = {
        {{v3(0.5f, 0, 0), v3(0.5f, 2, 0)}, 1},  {{v3(1.5f, 0, 0), v3(1.5f, 2, 0)}, 1},
        {{v3(0, 2, 0), v3(0, 3, 0)}, 1},        {{v3(-0.9f, 0, 0.3f), v3(0.9f, 2, -0.3f)}, 1},
        {{v3(0, 0, 0), v3(3, 0, 0)}, 1},        {{v3(0.99f, 2, 0), v3(0.99f, 0, 0)}, 1},
    };
    int hits = 0;
    for (const Row& row : rows) {
        JxVector3 p;
        const bool full = isHitSegmentDisc(row.s, plane, centre, row.radius, &p);
        EXPECT_EQ(isHitSegmentDiscNoPoint(row.s, plane, centre, row.radius), full);
        hits += full ? 1 : 0;
    }
    // The rows hold both answers.
    EXPECT_GT(hits, 0);
    EXPECT_LT(hits, 6);
}

// [SECTION] Ray casts of fixed pairs

struct Shapes {
    JxGeomCapsule capsule, otherCapsule;
    JxGeomAABB box;
    JxGeomOBB obb;
    JxGeomTriangle triangle;
    JxGeomSphere sphere;
};

// Every word equal (a zero of either sign counts as the same).
bool same(const JxVector3& a, const JxVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool sameRecord(const JxContact& a, const JxContact& b) {
    return same(a.point, b.point) && same(a.normal, b.normal) &&
           a.separation == b.separation && a.travel == b.travel && a.hit == b.hit;
}

bool sameSimplex(const JxCollisionGjk::Simplex& a, const JxCollisionGjk::Simplex& b) {
    if (a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count; ++i)
        if (!same(a.w[i], b.w[i]) || !same(a.p[i], b.p[i]) || !same(a.q[i], b.q[i]))
            return false;
    return true;
}

// Every fixed-pair form answers bit for bit as the generic cast through the shapes' own support
// operations (the same loop, the same support points), with the final simplex alike; the
// rectangle and the axis-aligned quad as the flat box they span.
TEST(GjkPairCastTests, FormsMatchTheGenericCast) {
    std::mt19937 gen(86113);
    std::uniform_real_distribution<float> u(-1, 1);
    auto pt = [&](float s) { return v3(s * u(gen), s * u(gen), s * u(gen)); };
    const JxCollisionGjk gjk(0.75f, 64, 0.001f, 0.001f);
    int hits = 0, misses = 0;
    for (int i = 0; i < 3000; ++i) {
        Shapes s;
        s.capsule.mCapsule = makeCapsule(pt(3), pt(3), 0.1f + 0.5f * (u(gen) + 1));
        s.otherCapsule.mCapsule = makeCapsule(pt(3), pt(3), 0.1f + 0.5f * (u(gen) + 1));
        // Box corners on a grid of eighths, so the quad's corners p0 + e1 + e2 are exact.
        auto grid = [](JxVector3 p) { return v3(std::round(p.x * 8) / 8, std::round(p.y * 8) / 8, std::round(p.z * 8) / 8); };
        JxVector3 a = grid(pt(2)), b = grid(pt(2));
        if (a.x == b.x || a.z == b.z) b = vecAdd(b, v3(0.5f, 0, 0.5f));
        s.box.mAABB = {v3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
                       v3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z))};
        s.obb.mOBB = makeOBB(3 * u(gen), 3 * u(gen), pt(1), v3(1 + u(gen), 1 + u(gen), 1 + u(gen)));
        s.triangle.mTriangle = {pt(3), pt(3), pt(3)};
        const JxVector3 c = pt(2);
        s.sphere.mSphere = {c.x, c.y, c.z, 0.2f + (u(gen) + 1)};
        // A ray of 2 to 12 units, aimed roughly at the others, sometimes too short to move.
        const JxVector3 ray = i % 10 == 0 ? pt(0.5f) : vecScale(vecNormalize(vecSub(pt(1), s.capsule.mCapsule.p0)), 7 + 5 * u(gen));
        struct Form {
            const char* what;
            std::function<bool(JxCollisionGjk::Simplex&, JxContact*, JxContact*)> fixed;
            const JxGeomConvex* a;
            const JxGeomConvex* b;
        };
        JxPairCapsuleCapsule pc(s.capsule.mCapsule, s.otherCapsule.mCapsule);
        JxPairCapsuleAABB pb(s.capsule.mCapsule, s.box.mAABB);
        JxPairCapsuleOBB po(s.capsule.mCapsule, s.obb.mOBB);
        JxPairCapsuleTriangle pt3(s.capsule.mCapsule, s.triangle.mTriangle);
        JxPairCapsuleSphere ps(s.capsule.mCapsule, s.sphere.mSphere);
        JxPairAABBTriangle bt(s.box.mAABB, s.triangle.mTriangle);
        // The box flattened to its bottom face, as a rectangle and as a quad.
        const JxAABB& bx = s.box.mAABB;
        const ScrRectXZ rect{{bx.min.x, bx.min.z}, {bx.min.x, bx.max.z}, {bx.max.x, bx.min.z}, {bx.max.x, bx.max.z},
                             bx.min.y};
        ScrQuad quad{};
        quad.set(bx.min, v3(bx.min.x, bx.min.y, bx.max.z), v3(bx.max.x, bx.min.y, bx.min.z),
                 v3(bx.max.x, bx.min.y, bx.max.z), v3(0, 1, 0));
        JxGeomAABB flat(JxAABB{bx.min, v3(bx.max.x, bx.min.y, bx.max.z)});
        JxPairCapsuleRectXZ pr(s.capsule.mCapsule, rect);
        JxPairCapsuleQuad pq(s.capsule.mCapsule, quad);
        const Form forms[] = {
            {"capsule-capsule", [&](auto& sx, auto* ca, auto* cb) { return gjk.castRayCapsuleCapsule(pc, ray, sx, ca, cb); }, &s.capsule, &s.otherCapsule},
            {"capsule-box", [&](auto& sx, auto* ca, auto* cb) { return gjk.castRayCapsuleAABB(pb, ray, sx, ca, cb); }, &s.capsule, &s.box},
            {"capsule-oriented box", [&](auto& sx, auto* ca, auto* cb) { return gjk.castRayCapsuleOBB(po, ray, sx, ca, cb); }, &s.capsule, &s.obb},
            {"capsule-triangle", [&](auto& sx, auto* ca, auto* cb) { return gjk.castRayCapsuleTriangle(pt3, ray, sx, ca, cb); }, &s.capsule, &s.triangle},
            {"capsule-sphere", [&](auto& sx, auto* ca, auto* cb) { return gjk.castRayCapsuleSphere(ps, ray, sx, ca, cb); }, &s.capsule, &s.sphere},
            {"box-triangle", [&](auto& sx, auto* ca, auto* cb) { return gjk.castRayAABBTriangle(bt, ray, sx, ca, cb); }, &s.box, &s.triangle},
            {"capsule-rectangle", [&](auto& sx, auto* ca, auto* cb) { return gjk.castRayCapsuleRectXZ(pr, ray, sx, ca, cb); }, &s.capsule, &flat},
            {"capsule-quad", [&](auto& sx, auto* ca, auto* cb) { return gjk.castRayCapsuleQuad(pq, ray, sx, ca, cb); }, &s.capsule, &flat},
        };
        for (const Form& f : forms) {
            JxCollisionGjk::Simplex fixedSimplex = gjk.makeSweepSimplex(), genericSimplex = gjk.makeSweepSimplex();
            JxContact fa = cast_test::marked(), fb = cast_test::marked(), ga = cast_test::marked(), gb = cast_test::marked();
            const bool fixed = f.fixed(fixedSimplex, &fa, &fb);
            const bool generic = gjk.castRay(*f.a, *f.b, ray, genericSimplex, &ga, &gb);
            ASSERT_EQ(fixed, generic) << f.what << " case " << i;
            ASSERT_TRUE(sameSimplex(fixedSimplex, genericSimplex)) << f.what << " case " << i;
            if (!fixed) {
                ++misses;
                EXPECT_TRUE(cast_test::untouched(fa) && cast_test::untouched(fb)) << f.what;
                continue;
            }
            ++hits;
            ASSERT_TRUE(sameRecord(fa, ga) && sameRecord(fb, gb)) << f.what << " case " << i;
        }
    }
    // Both answers occur often.
    EXPECT_GT(hits, 3000);
    EXPECT_GT(misses, 3000);
}

// The overload without a simplex runs the form on a fresh one and leaves the solver's own
// simplex as it was.
TEST(GjkPairCastTests, FreshSimplexOverloads) {
    const JxCollisionGjk gjk(0.75f, 64, 0.001f, 0.001f);
    const JxCapsule mover = makeCapsule(v3(-4, 0.3f, 0), v3(-4, 1.3f, 0.2f), 0.3f);
    const JxCapsule other = makeCapsule(v3(0, -1, 0), v3(0, 1, 0), 0.5f);
    const JxSphere ball{0, 0, 0, 1};
    const JxAABB box{v3(-1, -1, -1), v3(1, 1, 1)};
    const JxOBB obb = makeOBB(0.7f, 0.2f, v3(0, 0, 0), v3(1, 1, 1));
    const JxTriangle tri{v3(0, -2, -2), v3(0, 2, 0), v3(0, -2, 2)};
    const ScrRectXZ rect{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, 0.5f};
    ScrQuad quad{};
    quad.set(v3(0, -1, -1), v3(0, -1, 1), v3(0, 1, -1), v3(0, 1, 1), v3(-1, 0, 0));
    const JxVector3 ray = v3(-8, 0, 0);  // the capsule moving +X
    const JxCollisionGjk::Simplex before = gjk.getSimplex();
    struct Row {
        const char* what;
        std::function<bool(JxCollisionGjk::Simplex&, JxContact*)> withSimplex;
        std::function<bool(JxContact*)> fresh;
    };
    JxPairCapsuleCapsule pc(mover, other);
    JxPairCapsuleSphere ps(mover, ball);
    JxPairCapsuleAABB pb(mover, box);
    JxPairCapsuleOBB po(mover, obb);
    JxPairCapsuleTriangle pt(mover, tri);
    JxPairCapsuleRectXZ pr(mover, rect);
    JxPairCapsuleQuad pq(mover, quad);
    const Row rows[] = {
        {"capsule", [&](auto& s, auto* c) { return gjk.castRayCapsuleCapsule(pc, ray, s, c, nullptr); }, [&](auto* c) { return gjk.castRayCapsuleCapsule(pc, ray, c, nullptr); }},
        {"sphere", [&](auto& s, auto* c) { return gjk.castRayCapsuleSphere(ps, ray, s, c, nullptr); }, [&](auto* c) { return gjk.castRayCapsuleSphere(ps, ray, c, nullptr); }},
        {"box", [&](auto& s, auto* c) { return gjk.castRayCapsuleAABB(pb, ray, s, c, nullptr); }, [&](auto* c) { return gjk.castRayCapsuleAABB(pb, ray, c, nullptr); }},
        {"oriented box", [&](auto& s, auto* c) { return gjk.castRayCapsuleOBB(po, ray, s, c, nullptr); }, [&](auto* c) { return gjk.castRayCapsuleOBB(po, ray, c, nullptr); }},
        {"triangle", [&](auto& s, auto* c) { return gjk.castRayCapsuleTriangle(pt, ray, s, c, nullptr); }, [&](auto* c) { return gjk.castRayCapsuleTriangle(pt, ray, c, nullptr); }},
        {"rectangle", [&](auto& s, auto* c) { return gjk.castRayCapsuleRectXZ(pr, ray, s, c, nullptr); }, [&](auto* c) { return gjk.castRayCapsuleRectXZ(pr, ray, c, nullptr); }},
        {"quad", [&](auto& s, auto* c) { return gjk.castRayCapsuleQuad(pq, ray, s, c, nullptr); }, [&](auto* c) { return gjk.castRayCapsuleQuad(pq, ray, c, nullptr); }},
    };
    for (const Row& row : rows) {
        // A used simplex: the form resets it first.
        JxCollisionGjk::Simplex used = gjk.makeSweepSimplex();
        used.count = 3;
        JxContact a = cast_test::marked(), b = cast_test::marked();
        const bool withSimplex = row.withSimplex(used, &a);
        const bool fresh = row.fresh(&b);
        ASSERT_TRUE(withSimplex) << row.what;
        EXPECT_EQ(fresh, withSimplex) << row.what;
        EXPECT_TRUE(sameRecord(a, b)) << row.what;
        // It reached the shape part of the way along the ray, moving +X.
        EXPECT_GT(a.travel, 0.1f) << row.what;
        EXPECT_LT(a.travel, 0.6f) << row.what;
        EXPECT_GT(a.normal.x, 0.85f) << row.what;  // A's normal along its motion
        EXPECT_TRUE(sameSimplex(gjk.getSimplex(), before)) << row.what;
    }
}

// The box-triangle sweep of the solver: a miss writes the missed records, a hit the witness
// points with the box moved by the fraction, a touch at the start the cast's own records.
TEST(GjkPairCastTests, BoxTriangleSweepRecords) {
    const JxCollisionGjk gjk(1e-4f, 64, 0.001f, 0.001f);
    const JxTriangle floor{v3(-5, 0, -5), v3(0, 0, 5), v3(5, 0, -5)};
    const JxAABB box{v3(-0.5f, 2, -0.5f), v3(0.5f, 3, 0.5f)};
    JxContact a = cast_test::marked(), b = cast_test::marked();
    ASSERT_TRUE(gjk.sweepAABBTriangle(box, floor, v3(0, -4, 0), &a, &b));
    // The fraction at which the box comes within the push of the floor: 2 - 0.08 of 4.
    EXPECT_NEAR(a.travel, (2 - kJxGjkPush) / 4, 2e-3f);
    EXPECT_EQ(b.travel, a.travel);
    // A's normal along its motion, toward the triangle.
    EXPECT_NEAR(a.normal.y, -1.0f, 1e-4f);
    EXPECT_NEAR(b.normal.y, 1.0f, 1e-4f);
    // The box's witness point lies on its bottom face moved by the fraction, the triangle's on
    // the floor below it.
    EXPECT_NEAR(a.point.y, 2 - 4 * a.travel, 1e-3f);
    EXPECT_NEAR(b.point.y, 0, 1e-4f);
    EXPECT_NEAR(a.point.x, b.point.x, 1e-3f);
    EXPECT_EQ(a.hit, 1);
    // Moving away: travel 1, zero point and normal, no hit.
    ASSERT_FALSE(gjk.sweepAABBTriangle(box, floor, v3(0, 4, 0), &a, &b));
    cast_test::expectRecord(a, v3(0, 0, 0), v3(0, 0, 0), 0, 1, false, "missed box");
    cast_test::expectRecord(b, v3(0, 0, 0), v3(0, 0, 0), 0, 1, false, "missed triangle");
    // Within the threshold of the pushed difference at the start: travel 0 and a zero normal.
    const JxAABB near{v3(-0.5f, 0.05f, -0.5f), v3(0.5f, 1, 0.5f)};
    ASSERT_TRUE(gjk.sweepAABBTriangle(near, floor, v3(0, -1, 0), &a, &b));
    cast_test::expectRecord(a, v3(0, 0, 0), v3(0, 0, 0), 0, 0, true, "touching box");
    cast_test::expectRecord(b, v3(0, 0, 0), v3(0, 0, 0), 0, 0, true, "touching triangle");
}

}  // namespace gjk_pair_support_test
