// The turned-box sweep builds its separated records only when the search misses. Whatever the
// order, every bit it writes must be what the static contact followed by the solver writes:
// this table replays the two steps from their public routines and compares field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/sweep/portal_sweep.h"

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
Outcome pso_reference(const JxAABB& box, const JxOBB& obb, const JxVector3& move) {
    Outcome o{false, -1.0f, pso_marked(), pso_marked()};
    if (contactAABBOBB(box, obb, &o.box, &o.other)) {
        o.hit = true;
        o.distance = 0.0f;
        return o;
    }
    if (move.x * move.x + move.y * move.y + move.z * move.z < 1.1920929e-7f) return o;
    const JxCollisionMpr solver;
    JxContact wa, wb;
    wa.set({0, 0, 0, 0}, {0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
    wb = wa;
    if (!solver.sweep(box, obb, move, JxVector3{0, 0, 0, 0}, wa, wb)) return o;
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

TEST(PortalSweepOrder, TurnedBoxMatchesStaticContactThenSolverBitForBit) {
    std::mt19937 g(86086);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), size(0.05f, 1.0f);
    int hits = 0, starts = 0, misses = 0;
    const int kCases = 100000;
    for (int n = 0; n < kCases; ++n) {
        const JxVector3 centre{u(g), u(g), u(g), 0.0f};
        // A spread of starts: overlapping, near and far, and some motions too short to search.
        const float reach = n % 4 == 0 ? 0.8f : 4.0f;
        const JxVector3 start{centre.x + reach * u(g), centre.y + reach * u(g), centre.z + reach * u(g), 0.0f};
        const JxVector3 half{size(g) * 0.5f, size(g) * 0.5f, size(g) * 0.5f, 0.0f};
        const JxAABB box{{start.x - half.x, start.y - half.y, start.z - half.z, 0.0f},
                         {start.x + half.x, start.y + half.y, start.z + half.z, 0.0f}};
        const float k = n % 97 == 0 ? 1e-4f : 1.4f * (0.2f + 0.5f * (u(g) + 1.0f));
        const JxVector3 move{(centre.x + u(g) - start.x) * k, (centre.y + u(g) - start.y) * k,
                             (centre.z + u(g) - start.z) * k, 0.0f};
        const JxOBB obb = pso_turned(g, centre);
        const Outcome want = pso_reference(box, obb, move);
        Outcome got{false, -1.0f, pso_marked(), pso_marked()};
        got.hit = sweepAABBOBB(box, obb, move, &got.distance, &got.box, &got.other);
        ASSERT_EQ(got.hit, want.hit) << "case " << n;
        ASSERT_TRUE(pso_sameBits(got.distance, want.distance)) << "case " << n;
        ASSERT_TRUE(pso_sameRecord(got.box, want.box)) << "case " << n << " box record";
        ASSERT_TRUE(pso_sameRecord(got.other, want.other)) << "case " << n << " other record";
        // With one record or none the answer and the written record are the same.
        JxContact only = pso_marked();
        float d = -1.0f;
        ASSERT_EQ(sweepAABBOBB(box, obb, move, &d, &only, nullptr), want.hit) << "case " << n;
        ASSERT_TRUE(pso_sameRecord(only, want.box)) << "case " << n << " box record alone";
        ASSERT_EQ(sweepAABBOBB(box, obb, move, nullptr, nullptr, nullptr), want.hit) << "case " << n;
        if (!want.hit) ++misses;
        else if (want.distance == 0.0f) ++starts;
        else ++hits;
    }
    // The table reaches every way out: a touch at the start, one along the motion, a miss.
    EXPECT_GT(starts, kCases / 20);
    EXPECT_GT(hits, kCases / 20);
    EXPECT_GT(misses, kCases / 20);
}

}  // namespace portal_sweep_order_test
