// Direction matrices: the hand cases of the six builders, parallel and zero hints, the axis
// codes, and random directions giving right-handed orthonormal bases with the direction on its
// axis and the second axis leaning toward the hint.
#include "engine/model/direction_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

void expectRow(const JxMatrix44& m, int row, float x, float y, float z, float w, const char* what) {
    EXPECT_NEAR(m.m[row][0], x, 1e-4) << what << " row " << row;
    EXPECT_NEAR(m.m[row][1], y, 1e-4) << what << " row " << row;
    EXPECT_NEAR(m.m[row][2], z, 1e-4) << what << " row " << row;
    EXPECT_NEAR(m.m[row][3], w, 1e-4) << what << " row " << row;
}

JxMatrix44 filled(float v) {
    JxMatrix44 m;
    for (auto& r : m.m) {
        for (float& e : r) e = v;
    }
    return m;
}

TEST(DirectionMatrix, HandCases) {
    const JxVector4 pos = {5, 6, 7, 1};
    JxMatrix44 m = filled(9);
    makeDirectionMatrixZX(m, {0, 0, 2, 0}, {2, 0, 1, 0}, pos);
    expectRow(m, 0, 1, 0, 0, 0, "ZX");
    expectRow(m, 1, 0, 1, 0, 0, "ZX");
    expectRow(m, 2, 0, 0, 1, 0, "ZX");
    expectRow(m, 3, 5, 6, 7, 1, "ZX");
    makeDirectionMatrixZX(m, {0, 0, 2, 0}, {1, 1, 0, 0}, pos);
    expectRow(m, 0, 0.7071f, 0.7071f, 0, 0, "ZX leaning");
    expectRow(m, 1, -0.7071f, 0.7071f, 0, 0, "ZX leaning");
    expectRow(m, 2, 0, 0, 1, 0, "ZX leaning");
    makeDirectionMatrixXY(m, {0, 0, 1, 0}, {0, 1, 0, 0}, pos);
    expectRow(m, 0, 0, 0, 1, 0, "XY");
    expectRow(m, 1, 0, 1, 0, 0, "XY");
    expectRow(m, 2, -1, 0, 0, 0, "XY");
}

TEST(DirectionMatrix, ParallelOrZeroHintsWriteOnlyThePosition) {
    using Builder = void (*)(JxMatrix44&, const JxVector4&, const JxVector4&, const JxVector4&);
    const Builder builders[] = {makeDirectionMatrixXY, makeDirectionMatrixXZ, makeDirectionMatrixYX,
                                makeDirectionMatrixYZ, makeDirectionMatrixZX, makeDirectionMatrixZY};
    const JxVector4 hints[] = {{0, 0, 3, 0}, {0, 0, -1, 0}, {0, 0, 0, 0}};
    for (Builder b : builders) {
        for (const JxVector4& up : hints) {
            JxMatrix44 m = filled(9);
            b(m, {0, 0, 1, 0}, up, {1, 2, 3, 4});
            for (int i = 0; i < 3; ++i) expectRow(m, i, 9, 9, 9, 9, "parallel");
            expectRow(m, 3, 1, 2, 3, 4, "parallel");
        }
    }
}

// A direction too short to divide (with a hint long enough to fix the third axis): the builders
// with the direction on Y or Z after X (YX, YZ, ZY) still make it a unit row, the others keep it.
TEST(DirectionMatrix, ShortDirectionsDividedOnlyByTheAlwaysDividingBuilders) {
    using Builder = void (*)(JxMatrix44&, const JxVector4&, const JxVector4&, const JxVector4&);
    struct Case {
        const char* name;
        Builder build;
        int row;
        bool divides;
    };
    const Case cases[] = {{"XY", makeDirectionMatrixXY, 0, false}, {"XZ", makeDirectionMatrixXZ, 0, false},
                          {"YX", makeDirectionMatrixYX, 1, true},  {"YZ", makeDirectionMatrixYZ, 1, true},
                          {"ZX", makeDirectionMatrixZX, 2, false}, {"ZY", makeDirectionMatrixZY, 2, true}};
    for (const Case& c : cases) {
        JxMatrix44 m = filled(9);
        c.build(m, {0, 0, 1e-8f, 0}, {0, 1e8f, 0, 0}, {1, 2, 3, 1});
        EXPECT_EQ(m.m[c.row][0], 0.0f) << c.name;
        EXPECT_EQ(m.m[c.row][1], 0.0f) << c.name;
        EXPECT_FLOAT_EQ(m.m[c.row][2], c.divides ? 1.0f : 1e-8f) << c.name;
        EXPECT_EQ(m.m[c.row][3], 0.0f) << c.name;
    }
}

TEST(DirectionMatrix, AxisCodes) {
    const JxVector4 dir = {0.3f, -0.2f, 0.9f, 0}, up = {0.1f, 1.0f, 0.2f, 0}, pos = {1, 2, 3, 1};
    // Same axis twice, or no axis: nothing at all changes.
    for (auto [a, b] : {std::pair{1u, 5u}, std::pair{2u, 2u}, std::pair{3u, 7u}, std::pair{0u, 1u}, std::pair{1u, 0u}}) {
        JxMatrix44 m = filled(9);
        makeDirectionMatrix(m, a, b, dir, up, pos);
        for (int i = 0; i < 4; ++i) expectRow(m, i, 9, 9, 9, 9, "same axis");
    }
    // Code 7 with 2: ZY with the direction negated.
    JxMatrix44 m, expected;
    makeDirectionMatrix(m, 7, 2, dir, up, pos);
    makeDirectionMatrixZY(expected, {-dir.x, -dir.y, -dir.z, 0}, up, pos);
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof(m)), 0);
    makeDirectionMatrix(m, 1, 6, dir, up, pos);
    makeDirectionMatrixXY(expected, dir, {-up.x, -up.y, -up.z, 0}, pos);
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof(m)), 0);
}

TEST(DirectionMatrix, RandomDirectionsGiveRightHandedBases) {
    struct Axes {
        uint32_t dir, up;
    };
    const Axes table[] = {{1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}};
    std::mt19937 rng(123);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int k = 0; k < 2000; ++k) {
        const JxVector4 d = {u(rng), u(rng), u(rng), 0}, h = {u(rng), u(rng), u(rng), 0};
        const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (dl < 0.1f) continue;
        for (const Axes& a : table) {
            JxMatrix44 m = filled(0);
            makeDirectionMatrix(m, a.dir, a.up, d, h, {0, 0, 0, 1});
            const float* r[3] = {m.m[0], m.m[1], m.m[2]};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const float dot = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
                    ASSERT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-4) << a.dir << a.up;
                }
            }
            // Right-handed: X x Y = Z.
            EXPECT_NEAR(r[0][1] * r[1][2] - r[0][2] * r[1][1], r[2][0], 1e-4);
            // The direction on its axis; the up axis toward the hint.
            const float* ad = r[a.dir - 1];
            EXPECT_NEAR(ad[0] * d.x + ad[1] * d.y + ad[2] * d.z, dl, 1e-3);
            const float* au = r[a.up - 1];
            EXPECT_GT(au[0] * h.x + au[1] * h.y + au[2] * h.z, -1e-4);
        }
    }
}

}  // namespace
