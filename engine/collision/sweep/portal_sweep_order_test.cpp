// The box sweeps build the separated records of their static contact only when the search
// misses. Whatever the order, every bit they write must be what the static contact followed by
// the solver writes: these tables replay the two steps from their public routines and compare
// field by field, for every shape the moving box sweeps against.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/sweep/portal_sweep.h"
#include "engine/core/jx_math.h"

namespace portal_sweep_order_test {

struct Outcome {
    bool hit;
    float distance;
    JxContact box, other;
};

// Records prefilled with a pattern that neither step writes, so an unwritten field shows.
JxContact pso_marked() {
    JxContact c;
    c.point = {7.5f, -3.25f, 11.0f, 0.0f};
    c.normal = {0.5f, 0.25f, -0.125f, 0.0f};
    c.separation = -42.0f;
    c.travel = 99.0f;
    c.hit = 3;
    return c;
}

// The static contact, then, when it finds no touch and the motion is long enough, the solver.
template <class Other, class Static>
Outcome pso_reference(const JxAABB& box, const Other& other, const JxVector3& move, Static contact) {
    Outcome o{false, -1.0f, pso_marked(), pso_marked()};
    if (contact(&o.box, &o.other)) {
        o.hit = true;
        o.distance = 0.0f;
        return o;
    }
    if (move.x * move.x + move.y * move.y + move.z * move.z < 1.1920929e-7f) return o;
    const JxCollisionMpr solver;
    JxContact wa, wb;
    wa.set({0, 0, 0, 0}, {0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
    wb = wa;
    if (!solver.sweep(box, other, move, JxVector3{0, 0, 0, 0}, wa, wb)) return o;
    const float travelled = std::sqrt(move.x * move.x + move.y * move.y + move.z * move.z) * wa.travel;
    o.box.set(wa.point, wa.normal, wa.separation, travelled, 1);
    o.other.set(wb.point, wb.normal, wb.separation, 0.0f, 1);
    o.hit = true;
    o.distance = travelled;
    return o;
}

bool pso_sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool pso_sameRecord(const JxContact& a, const JxContact& b) {
    const float fa[] = {a.point.x, a.point.y, a.point.z, a.point.w, a.normal.x, a.normal.y,
                        a.normal.z, a.normal.w, a.separation, a.travel};
    const float fb[] = {b.point.x, b.point.y, b.point.z, b.point.w, b.normal.x, b.normal.y,
                        b.normal.z, b.normal.w, b.separation, b.travel};
    for (int i = 0; i < 10; ++i) {
        if (!pso_sameBits(fa[i], fb[i])) return false;
    }
    return a.hit == b.hit;
}

JxOBB pso_turned(std::mt19937& g, const JxVector3& centre) {
    std::normal_distribution<float> gauss(0, 1);
    std::uniform_real_distribution<float> size(0.05f, 1.0f);
    float qx = gauss(g), qy = gauss(g), qz = gauss(g), qw = gauss(g);
    const float ql = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    qx /= ql, qy /= ql, qz /= ql, qw /= ql;
    JxOBB b{};
    b.frame = JxMatrix44::identity();
    const float rows[3][3] = {{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
                              {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
                              {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) b.frame.m[i][k] = rows[i][k];
    b.frame.m[3][0] = centre.x, b.frame.m[3][1] = centre.y, b.frame.m[3][2] = centre.z;
    b.extent = {size(g), size(g), size(g), 0.0f};
    return b;
}

struct Counts {
    int starts = 0, hits = 0, misses = 0;
};

// One random case of the box and its motion towards `centre`, then the sweep against `other`
// compared with the replay, with both records, the box's alone and none.
template <class Other, class Static, class Sweep>
void pso_compare(std::mt19937& g, int n, const JxVector3& centre, const Other& other, Static contact, Sweep sweep,
                 Counts& counts) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), size(0.05f, 1.0f);
    // A spread of starts: overlapping, near and far, and some motions too short to search.
    const float reach = n % 4 == 0 ? 0.8f : 4.0f;
    const JxVector3 start{centre.x + reach * u(g), centre.y + reach * u(g), centre.z + reach * u(g), 0.0f};
    const JxVector3 half{size(g) * 0.5f, size(g) * 0.5f, size(g) * 0.5f, 0.0f};
    const JxAABB box{{start.x - half.x, start.y - half.y, start.z - half.z, 0.0f},
                     {start.x + half.x, start.y + half.y, start.z + half.z, 0.0f}};
    const float k = n % 97 == 0 ? 1e-4f : 1.4f * (0.2f + 0.5f * (u(g) + 1.0f));
    const JxVector3 move{(centre.x + u(g) - start.x) * k, (centre.y + u(g) - start.y) * k,
                         (centre.z + u(g) - start.z) * k, 0.0f};
    const Outcome want = pso_reference(box, other, move, [&](JxContact* a, JxContact* b) { return contact(box, a, b); });
    Outcome got{false, -1.0f, pso_marked(), pso_marked()};
    got.hit = sweep(box, other, move, &got.distance, &got.box, &got.other);
    ASSERT_EQ(got.hit, want.hit) << "case " << n;
    ASSERT_TRUE(pso_sameBits(got.distance, want.distance)) << "case " << n;
    ASSERT_TRUE(pso_sameRecord(got.box, want.box)) << "case " << n << " box record";
    ASSERT_TRUE(pso_sameRecord(got.other, want.other)) << "case " << n << " other record";
    JxContact only = pso_marked();
    float d = -1.0f;
    ASSERT_EQ(sweep(box, other, move, &d, &only, nullptr), want.hit) << "case " << n;
    ASSERT_TRUE(pso_sameRecord(only, want.box)) << "case " << n << " box record alone";
    ASSERT_EQ(sweep(box, other, move, nullptr, nullptr, nullptr), want.hit) << "case " << n;
    if (!want.hit) ++counts.misses;
    else if (want.distance == 0.0f) ++counts.starts;
    else ++counts.hits;
}

constexpr int kPsoCases = 100000;

// The table reaches every way out: a touch at the start, one along the motion, a miss.
void pso_expectSpread(const Counts& c) {
    EXPECT_GT(c.starts, kPsoCases / 20);
    EXPECT_GT(c.hits, kPsoCases / 20);
    EXPECT_GT(c.misses, kPsoCases / 20);
}

JxVector3 pso_point(std::mt19937& g, float r) {
    std::uniform_real_distribution<float> u(-r, r);
    return {u(g), u(g), u(g), 0.0f};
}

TEST(PortalSweepOrder, TurnedBoxMatchesStaticContactThenSolverBitForBit) {
    std::mt19937 g(86086);
    Counts counts;
    for (int n = 0; n < kPsoCases && !HasFatalFailure(); ++n) {
        const JxVector3 centre = pso_point(g, 1);
        const JxOBB obb = pso_turned(g, centre);
        pso_compare(
            g, n, centre, obb,
            [&](const JxAABB& box, JxContact* a, JxContact* b) { return contactAABBOBB(box, obb, a, b); },
            sweepAABBOBB, counts);
    }
    pso_expectSpread(counts);
}

TEST(PortalSweepOrder, SphereMatchesStaticContactThenSolverBitForBit) {
    std::mt19937 g(86087);
    std::uniform_real_distribution<float> radius(0.0f, 0.9f);
    Counts counts;
    for (int n = 0; n < kPsoCases && !HasFatalFailure(); ++n) {
        const JxVector3 centre = pso_point(g, 1);
        // Every 50th sphere has a negative radius, which the static routine takes as it stands.
        const JxSphere sphere{centre.x, centre.y, centre.z, n % 50 == 0 ? -radius(g) : radius(g)};
        pso_compare(
            g, n, centre, sphere,
            [&](const JxAABB& box, JxContact* a, JxContact* b) { return contactSphereAABB(sphere, box, b, a); },
            sweepAABBSphere, counts);
    }
    pso_expectSpread(counts);
}

TEST(PortalSweepOrder, CapsuleMatchesStaticContactThenSolverBitForBit) {
    std::mt19937 g(86088);
    std::uniform_real_distribution<float> radius(0.0f, 0.6f);
    Counts counts;
    for (int n = 0; n < kPsoCases && !HasFatalFailure(); ++n) {
        const JxVector3 centre = pso_point(g, 1);
        JxCapsule capsule{};
        // Every 10th capsule has its ends (nearly) together: the sphere branch.
        const JxVector3 half = pso_point(g, n % 10 == 0 ? 0.01f : 1.0f);
        capsule.p0 = {centre.x + half.x, centre.y + half.y, centre.z + half.z, 0.0f};
        capsule.p1 = {centre.x - half.x, centre.y - half.y, centre.z - half.z, 0.0f};
        capsule.radius = n % 50 == 0 ? -radius(g) : radius(g);
        pso_compare(
            g, n, centre, capsule,
            [&](const JxAABB& box, JxContact* a, JxContact* b) { return contactAABBCapsule(box, capsule, a, b); },
            sweepAABBCapsule, counts);
    }
    pso_expectSpread(counts);
}

TEST(PortalSweepOrder, BoxMatchesStaticContactThenSolverBitForBit) {
    std::mt19937 g(86089);
    std::uniform_real_distribution<float> size(0.0f, 0.8f);
    Counts counts;
    for (int n = 0; n < kPsoCases && !HasFatalFailure(); ++n) {
        const JxVector3 centre = pso_point(g, 1);
        // Every 20th box is flat on one axis.
        const JxVector3 e{size(g), n % 20 == 0 ? 0.0f : size(g), size(g), 0.0f};
        const JxAABB other{{centre.x - e.x, centre.y - e.y, centre.z - e.z, 0.0f},
                           {centre.x + e.x, centre.y + e.y, centre.z + e.z, 0.0f}};
        pso_compare(
            g, n, centre, other,
            [&](const JxAABB& box, JxContact* a, JxContact* b) {
                return contactAABBAABB(box, other, a, b, true, true);
            },
            sweepAABBAABB, counts);
    }
    pso_expectSpread(counts);
}

// Long motions that pass each shape at a gap from a tenth of a unit to a few units at their
// closest, most of them clear of it by more than half a unit: the sweeps answer such passes
// without the search, and must answer what the static contact and the search give, bit for bit,
// records included (misses keep the static contact's separated records).
TEST(PortalSweepOrder, LongPassesBesideTheShapesMatchTheSearch) {
    std::mt19937 g(86090);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), size(0.05f, 1.0f), gap(0.1f, 3.0f), length(2.0f, 60.0f);
    int misses = 0;
    int hits = 0;
    for (int n = 0; n < 40000 && !HasFatalFailure(); ++n) {
        const JxVector3 centre = pso_point(g, 1);
        const JxSphere sphere{centre.x, centre.y, centre.z, size(g)};
        JxCapsule capsule{};
        const JxVector3 half = pso_point(g, 1.0f);
        capsule.p0 = {centre.x + half.x, centre.y + half.y, centre.z + half.z, 0.0f};
        capsule.p1 = {centre.x - half.x, centre.y - half.y, centre.z - half.z, 0.0f};
        capsule.radius = size(g) * 0.5f;
        const JxVector3 e{size(g), size(g), size(g), 0.0f};
        const JxAABB other{{centre.x - e.x, centre.y - e.y, centre.z - e.z, 0.0f},
                           {centre.x + e.x, centre.y + e.y, centre.z + e.z, 0.0f}};
        const JxOBB turned = pso_turned(g, centre);
        // The box's path: a random direction, passing the centre at a distance past the reach
        // of the shapes, centred on the closest approach.
        JxVector3 dir = pso_point(g, 1.0f);
        const float dl = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        if (dl < 0.1f) continue;
        dir = {dir.x / dl, dir.y / dl, dir.z / dl, 0.0f};
        JxVector3 side = pso_point(g, 1.0f);
        const float along = side.x * dir.x + side.y * dir.y + side.z * dir.z;
        side = {side.x - along * dir.x, side.y - along * dir.y, side.z - along * dir.z, 0.0f};
        const float sl = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
        if (sl < 0.1f) continue;
        const JxVector3 h{size(g) * 0.5f, size(g) * 0.5f, size(g) * 0.5f, 0.0f};
        const float off = 1.7f + 1.5f + gap(g);  // past the box's and the shapes' reach
        const float len = length(g);
        const JxVector3 start{centre.x + side.x / sl * off - dir.x * len * 0.5f,
                              centre.y + side.y / sl * off - dir.y * len * 0.5f,
                              centre.z + side.z / sl * off - dir.z * len * 0.5f, 0.0f};
        const JxAABB box{{start.x - h.x, start.y - h.y, start.z - h.z, 0.0f},
                         {start.x + h.x, start.y + h.y, start.z + h.z, 0.0f}};
        const JxVector3 move{dir.x * len, dir.y * len, dir.z * len, 0.0f};
        const auto check = [&](const auto& shape, auto contact, auto sweep) {
            const Outcome want = pso_reference(box, shape, move, contact);
            Outcome got{false, -1.0f, pso_marked(), pso_marked()};
            got.hit = sweep(box, shape, move, &got.distance, &got.box, &got.other);
            ASSERT_EQ(got.hit, want.hit) << "case " << n;
            ASSERT_TRUE(pso_sameBits(got.distance, want.distance)) << "case " << n;
            ASSERT_TRUE(pso_sameRecord(got.box, want.box)) << "case " << n;
            ASSERT_TRUE(pso_sameRecord(got.other, want.other)) << "case " << n;
            (want.hit ? hits : misses) += 1;
        };
        check(sphere, [&](JxContact* a, JxContact* b) { return contactSphereAABB(sphere, box, b, a); }, sweepAABBSphere);
        check(capsule, [&](JxContact* a, JxContact* b) { return contactAABBCapsule(box, capsule, a, b); },
              sweepAABBCapsule);
        check(other, [&](JxContact* a, JxContact* b) { return contactAABBAABB(box, other, a, b, true, true); },
              sweepAABBAABB);
        check(turned, [&](JxContact* a, JxContact* b) { return contactAABBOBB(box, turned, a, b); }, sweepAABBOBB);
    }
    EXPECT_GT(misses, 100000);
}

// Boxes passing close beside a turned box: started beside it along a world axis or one of its
// rows by a gap of 0.01 to 0.6 and moving across that direction, some drifting closer, in
// worlds scaled from 0.05 to 20. The gaps straddle every clearance the sweep may take as a
// miss without the search, and the touches the search finds at the smallest gaps must come
// out the same.
TEST(PortalSweepOrder, PassesJustBesideATurnedBoxMatchTheSearch) {
    std::mt19937 g(86091);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), gapOf(0.01f, 0.6f);
    std::normal_distribution<float> gauss(0, 1);
    const float scales[] = {0.05f, 1.0f, 1.0f, 20.0f};
    int hits = 0, misses = 0;
    for (int n = 0; n < 40000 && !HasFatalFailure(); ++n) {
        const float sc = scales[n % 4];
        const JxVector3 centre = pso_point(g, sc);
        JxOBB turned = pso_turned(g, centre);
        turned.extent = {turned.extent.x * sc, turned.extent.y * sc, turned.extent.z * sc, 0.0f};
        const JxVector3 h{(0.05f + unit(g)) * 0.5f * sc, (0.05f + unit(g)) * 0.5f * sc, (0.05f + unit(g)) * 0.5f * sc,
                          0.0f};
        JxVector3 u{0, 0, 0, 0};
        if (n % 2) {
            (&u.x)[n / 2 % 3] = 1.0f;
        } else {
            const float* row = turned.frame.m[n / 2 % 3];
            u = {row[0], row[1], row[2], 0.0f};
        }
        if (unit(g) < 0.5f) u = vecScale(u, -1.0f);
        float reach = std::fabs(u.x) * h.x + std::fabs(u.y) * h.y + std::fabs(u.z) * h.z;
        for (int k = 0; k < 3; ++k) {
            const float* row = turned.frame.m[k];
            reach += (&turned.extent.x)[k] * std::fabs(row[0] * u.x + row[1] * u.y + row[2] * u.z);
        }
        // Two directions across u: the side the box starts at and the way it moves.
        const auto across = [&](float length) {
            JxVector3 v{gauss(g), gauss(g), gauss(g), 0.0f};
            v = vecSub(v, vecScale(u, vecDot(v, u)));
            return vecScale(vecNormalize(v), length);
        };
        const float gap = gapOf(g);
        const JxVector3 start = vecAdd(vecAdd(centre, vecScale(u, reach + gap)), across(3.0f * sc * unit(g)));
        JxVector3 move = across(6.0f * sc * unit(g));
        if (n % 3 == 0) move = vecAdd(move, vecScale(u, -0.3f * unit(g)));
        const JxAABB box{vecSub(start, h), vecAdd(start, h)};
        const Outcome want = pso_reference(box, turned, move, [&](JxContact* a, JxContact* b) {
            return contactAABBOBB(box, turned, a, b);
        });
        Outcome got{false, -1.0f, pso_marked(), pso_marked()};
        got.hit = sweepAABBOBB(box, turned, move, &got.distance, &got.box, &got.other);
        ASSERT_EQ(got.hit, want.hit) << "case " << n;
        ASSERT_TRUE(pso_sameBits(got.distance, want.distance)) << "case " << n;
        ASSERT_TRUE(pso_sameRecord(got.box, want.box)) << "case " << n;
        ASSERT_TRUE(pso_sameRecord(got.other, want.other)) << "case " << n;
        (want.hit ? hits : misses) += 1;
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 20000);
}

// The same for capsules: started beside one along a world axis or a random direction by a gap
// of 0.01 to 0.6 (its ends' reach along the direction and the radius), moving across it.
TEST(PortalSweepOrder, PassesJustBesideACapsuleMatchTheSearch) {
    std::mt19937 g(86092);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), gapOf(0.01f, 0.6f);
    std::normal_distribution<float> gauss(0, 1);
    const float scales[] = {0.05f, 1.0f, 1.0f, 20.0f};
    int hits = 0, misses = 0;
    for (int n = 0; n < 40000 && !HasFatalFailure(); ++n) {
        const float sc = scales[n % 4];
        const JxVector3 centre = pso_point(g, sc);
        const JxVector3 axisHalf = pso_point(g, sc);
        JxCapsule capsule{};
        capsule.p0 = vecAdd(centre, axisHalf);
        capsule.p1 = vecSub(centre, axisHalf);
        capsule.radius = (0.05f + unit(g)) * 0.5f * sc;
        const JxVector3 h{(0.05f + unit(g)) * 0.5f * sc, (0.05f + unit(g)) * 0.5f * sc, (0.05f + unit(g)) * 0.5f * sc,
                          0.0f};
        JxVector3 u{0, 0, 0, 0};
        if (n % 2) {
            (&u.x)[n / 2 % 3] = 1.0f;
        } else {
            u = vecNormalize(JxVector3{gauss(g), gauss(g), gauss(g), 0.0f});
        }
        const float reach = std::fabs(u.x) * h.x + std::fabs(u.y) * h.y + std::fabs(u.z) * h.z + capsule.radius +
                            std::fabs(vecDot(axisHalf, u));
        const auto across = [&](float length) {
            JxVector3 v{gauss(g), gauss(g), gauss(g), 0.0f};
            v = vecSub(v, vecScale(u, vecDot(v, u)));
            return vecScale(vecNormalize(v), length);
        };
        const JxVector3 start = vecAdd(vecAdd(centre, vecScale(u, reach + gapOf(g))), across(3.0f * sc * unit(g)));
        JxVector3 move = across(6.0f * sc * unit(g));
        if (n % 3 == 0) move = vecAdd(move, vecScale(u, -0.3f * unit(g)));
        const JxAABB box{vecSub(start, h), vecAdd(start, h)};
        const Outcome want = pso_reference(box, capsule, move, [&](JxContact* a, JxContact* b) {
            return contactAABBCapsule(box, capsule, a, b);
        });
        Outcome got{false, -1.0f, pso_marked(), pso_marked()};
        got.hit = sweepAABBCapsule(box, capsule, move, &got.distance, &got.box, &got.other);
        ASSERT_EQ(got.hit, want.hit) << "case " << n;
        ASSERT_TRUE(pso_sameBits(got.distance, want.distance)) << "case " << n;
        ASSERT_TRUE(pso_sameRecord(got.box, want.box)) << "case " << n;
        ASSERT_TRUE(pso_sameRecord(got.other, want.other)) << "case " << n;
        (want.hit ? hits : misses) += 1;
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 20000);
}

}  // namespace portal_sweep_order_test
