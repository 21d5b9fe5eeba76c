/*
 * Checks the rotation helpers against a second construction made with Eigen, so result and
 * reference come from separate code. referenceRotation builds the expected 3x3 block,
 * expectRotation compares it and demands an exact fourth row and column, and rowTimes applies a
 * matrix to a row vector. Random angles cover the six orders; fixed cases pin the turning
 * direction, the identity fallback, the axis codes and the component maximum. Several outputs are
 * filled with junk first, so an element left unwritten shows up.
 */
#include "engine/effect/euler_rotation.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>

namespace {

// The rotation of an order as Eigen builds it for column vectors: the first axis of the order
// is applied first, so it stands rightmost. Our matrices are for row vectors: the transpose.
Eigen::Matrix3f referenceRotation(const JxVector3& a, uint32_t order) {
    const Eigen::Matrix3f rx = Eigen::AngleAxisf(a.x, Eigen::Vector3f::UnitX()).toRotationMatrix();
    const Eigen::Matrix3f ry = Eigen::AngleAxisf(a.y, Eigen::Vector3f::UnitY()).toRotationMatrix();
    const Eigen::Matrix3f rz = Eigen::AngleAxisf(a.z, Eigen::Vector3f::UnitZ()).toRotationMatrix();
    const Eigen::Matrix3f* axes[3] = {&rx, &ry, &rz};
    static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    // `order` must be below 6, since it indexes the table unchecked. Order 1 reads {0, 2, 1}, so
    // the column product is ry x rz x rx: X acts first, then Z, then Y.
    const int* o = kOrders[order];
    const Eigen::Matrix3f column = (*axes[o[2]]) * (*axes[o[1]]) * (*axes[o[0]]);
    return column.transpose();
}

void expectRotation(const JxMatrix44& m, const Eigen::Matrix3f& ref, float tolerance) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], ref(i, j), tolerance) << "element " << i << "," << j;
        // The fourth column and row are compared without tolerance: a pure rotation has constants
        // there, not results of sine and cosine.
        EXPECT_EQ(m.m[i][3], 0.0f);
    }
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[3][1], 0.0f);
    EXPECT_EQ(m.m[3][2], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

JxVector3 rowTimes(const JxVector3& v, const JxMatrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

TEST(EulerRotation, EveryOrderMatchesTheProductOfItsAxisRotationsForRandomAngles) {
    // The fixed seed gives the same engine sequence on each run, so a failing case can be
    // repeated.
    std::mt19937 random(20120306);
    std::uniform_real_distribution<float> angle(-2.0f * 3.14159265f, 2.0f * 3.14159265f);
    for (uint32_t order = 0; order < 6; ++order) {
        for (int n = 0; n < 500; ++n) {
            // The w of 123 must have no effect: the reference never reads it, so a matrix that
            // used it would differ.
            const JxVector3 a{angle(random), angle(random), angle(random), 123.0f};
            JxMatrix44 m;
            EXPECT_EQ(&makeEulerRotationMatrix(m, a, order), &m);
            SCOPED_TRACE(testing::Message() << "order " << order << " angles " << a.x << " " << a.y << " " << a.z);
            expectRotation(m, referenceRotation(a, order), 2e-6f);
        }
    }
}

TEST(EulerRotation, ZeroAnglesGiveTheIdentityInEveryOrder) {
    for (uint32_t order = 0; order < 6; ++order) {
        JxMatrix44 m;
        makeEulerRotationMatrix(m, JxVector3{0, 0, 0, 0}, order);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f) << order;
    }
}

TEST(EulerRotation, OrderZeroQuarterTurnAboutZTakesXOntoY) {
    JxMatrix44 m;
    // Pins the row-vector convention: (1, 0, 0) must land on (0, 1, 0). The transposed matrix
    // would give (0, -1, 0), so a swapped convention fails here without the Eigen reference.
    makeEulerRotationMatrix(m, JxVector3{0, 0, 3.14159265f / 2, 0}, 0);
    const JxVector3 v = rowTimes(JxVector3{1, 0, 0, 0}, m);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
}

TEST(EulerRotation, OrdersAboveFiveCopyTheIdentityWhateverTheAngles) {
    // 6 is the first code past the table, and 0xffffffff would be -1 if the code were handled as
    // signed.
    for (uint32_t order : {6u, 7u, 0xffffffffu}) {
        JxMatrix44 m;
        for (auto& row : m.m)
            for (float& f : row) f = 42.0f;
        makeEulerRotationMatrix(m, JxVector3{1.0f, 2.0f, 3.0f, 0}, order);
        const JxMatrix44 id = JxMatrix44::identity();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], id.m[i][j]) << order;
    }
}

TEST(EulerRotation, AxisCodesGiveTheirVectorsWithWZero) {
    const struct {
        uint32_t index;
        JxVector4 expected;
    } cases[] = {
        {0, {1, 0, 0, 0}},  {1, {-1, 0, 0, 0}}, {2, {0, 1, 0, 0}},  {3, {0, -1, 0, 0}},     {4, {0, 0, 1, 0}},
        {5, {0, 0, -1, 0}}, {6, {0, 0, 1, 0}},  {7, {0, 0, 0, 0}},  {0xffffffffu, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        JxVector4 out{9, 9, 9, 9};
        EXPECT_EQ(&getAxisVector(out, c.index), &out);
        EXPECT_EQ(out.x, c.expected.x) << c.index;
        EXPECT_EQ(out.y, c.expected.y) << c.index;
        EXPECT_EQ(out.z, c.expected.z) << c.index;
        EXPECT_EQ(out.w, 0.0f) << c.index;
    }
}

TEST(EulerRotation, RotatedAxisIsTheAxisTurnedByTheReferenceRotation) {
    std::mt19937 random(4357);
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f);
    for (uint32_t order = 0; order < 6; ++order) {
        // Runs past the six directions on purpose: 6 is the second code for +Z, and 7 gives the
        // zero vector, which any rotation leaves at zero.
        for (uint32_t index = 0; index < 8; ++index) {
            const JxVector3 a{angle(random), angle(random), angle(random), 0.0f};
            JxVector4 axis;
            getAxisVector(axis, index);
            const Eigen::Vector3f expected =
                Eigen::RowVector3f(axis.x, axis.y, axis.z) * referenceRotation(a, order);
            JxVector4 out{5, 5, 5, 5};
            rotateAxisByEuler(out, a, order, index);
            EXPECT_NEAR(out.x, expected.x(), 2e-6f) << order << " " << index;
            EXPECT_NEAR(out.y, expected.y(), 2e-6f) << order << " " << index;
            EXPECT_NEAR(out.z, expected.z(), 2e-6f) << order << " " << index;
            EXPECT_EQ(out.w, 0.0f);
        }
    }
    // An unknown axis code must give zeros exactly, not just within the tolerance used above.
    JxVector4 out{5, 5, 5, 5};
    rotateAxisByEuler(out, JxVector3{0.3f, 0.2f, 0.1f, 0}, 2, 7);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(out.w, 0.0f);
}

// The w of 100 exceeds the other components and must not win. In the all-negative case the answer
// is -4, which a maximum started from 0 would miss.
TEST(EulerRotation, MaxComponentLooksAtXYZOnly) {
    const struct {
        JxVector3 v;
        float expected;
    } cases[] = {
        {{1, 3, 2, 100}, 3}, {{-5, -4, -6, 100}, -4}, {{7, 1, 2, 0}, 7}, {{0, 0, 9, 0}, 9}, {{2, 2, 2, 50}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(getMaxComponent(c.v), c.expected);
}

}  // namespace
