/*
 * Checks the in-place matrix re-orientation functions against expected rows worked out separately
 * with Eigen in double precision. The helpers convert between the engine's float rows and Eigen
 * vectors, build a rotated, scaled and placed matrix, and compare one row or a whole basis. The
 * tests run the align, face and aim functions over a fixed set of rotations, then add hand-picked
 * inputs for the fallback paths and ignored types. Matrices that must stay unchanged are compared
 * byte by byte, computed rows with a tolerance.
 */
#include "engine/effect/matrix_facing.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cstring>
#include <random>

namespace {

using Vec = Eigen::Vector3d;

Vec rowOf(const JxMatrix44& m, int r) {
    return Vec(m.m[r][0], m.m[r][1], m.m[r][2]);
}

JxVector3 jx(const Vec& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()), 0.0f};
}

// A rotation by Eigen, rows scaled by `scale`, placed at `pos`.
JxMatrix44 placed(const Eigen::Quaterniond& q, double scale, const Vec& pos) {
    // Row-vector form: row r is the image of axis r, the transpose of Eigen's column matrix.
    const Eigen::Matrix3d rows = q.toRotationMatrix().transpose();
    JxMatrix44 m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m.m[r][c] = static_cast<float>(rows(r, c) * scale);
    }
    for (int c = 0; c < 3; ++c) m.m[3][c] = static_cast<float>(pos[c]);
    m.m[3][3] = 1.0f;
    return m;
}

// The tolerance is an absolute distance, so it is relatively tighter for the rows of length 3 in
// the aim test. The w lane must be exactly 0.
void expectRow(const JxMatrix44& m, int r, const Vec& expected, const char* what) {
    EXPECT_NEAR((rowOf(m, r) - expected).norm(), 0.0, 1e-5)
        << what << " row " << r << ": " << rowOf(m, r).transpose() << " vs "
        << expected.transpose();
    EXPECT_EQ(m.m[r][3], 0.0f) << what;
}

void expectRightHandedBasis(const JxMatrix44& m, const char* what) {
    Eigen::Matrix3d b;
    for (int r = 0; r < 3; ++r) b.row(r) = rowOf(m, r);
    // The product of the basis with its transpose is the identity only for orthonormal rows. It
    // would also accept a mirrored basis, which the determinant of +1 below rules out.
    EXPECT_NEAR((b * b.transpose() - Eigen::Matrix3d::Identity()).norm(), 0.0, 1e-5) << what;
    EXPECT_NEAR(b.determinant(), 1.0, 1e-5) << what;
}

std::vector<Eigen::Quaterniond> someRotations() {
    // The fixed seed gives the same rotations on each call, so tests may pick one by index and get
    // the matrix they got before.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Eigen::Quaterniond> out;
    for (int i = 0; i < 8; ++i) {
        const Vec axis = Vec(u(gen), u(gen), u(gen)).normalized();
        out.push_back(Eigen::Quaterniond(Eigen::AngleAxisd(3.0 * u(gen), axis)));
    }
    // A turn about Z leaves row 2 on world Z, so the set also covers a matrix whose z axis is
    // already locked.
    out.push_back(Eigen::Quaterniond(Eigen::AngleAxisd(0.3, Vec::UnitZ())));
    return out;
}

// The kept world axis, and the row that follows it: the old row projected off the axis.
TEST(AlignMatrixToAxis, LocksTheWorldAxisAndKeepsTheNextRowsDirection) {
    struct Lock {
        uint32_t type;
        int axisRow;
        int followRow;
    };
    // Types that differ by 4 share one expectation. Row 1 follows when X or Z is locked; when Y is
    // locked, row 1 is the axis itself and row 0 follows.
    const Lock locks[] = {{2, 0, 1}, {6, 0, 1}, {3, 1, 0}, {7, 1, 0}, {4, 2, 1}, {8, 2, 1}};
    for (const Eigen::Quaterniond& q : someRotations()) {
        // The scale of 2.5 makes the unit-length checks meaningful: a row that was projected but
        // not normalised would fail them.
        const JxMatrix44 before = placed(q, 2.5, Vec(1, 2, 3));
        for (const Lock& l : locks) {
            JxMatrix44 m = before;
            alignMatrixToAxis(m, l.type);
            const Vec axis = Vec::Unit(l.axisRow);
            const Vec old = rowOf(before, l.followRow);
            expectRow(m, l.axisRow, axis, "axis");
            expectRow(m, l.followRow, (old - old.dot(axis) * axis).normalized(), "follow");
            expectRightHandedBasis(m, "align");
            for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[3][c], before.m[3][c]);
        }
    }
}

TEST(AlignMatrixToAxis, IdentityFallbackAndIgnoredTypes) {
    const JxMatrix44 identity = JxMatrix44::identity();
    JxMatrix44 m = identity;
    alignMatrixToAxis(m, 2);
    // A byte comparison also tells -0 from 0, so the aligned identity may not pick up a negative
    // zero.
    EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);

    // Row 1 parallel to X: y comes from r2 x X instead.
    JxMatrix44 p = JxMatrix44::identity();
    // Row 1 becomes (3, 0, 0), which leaves nothing once its X part is removed. Row 2 is (0, 1,
    // 1), so the fallback y is (0, 1, -1) normalised and z is (0, 1, 1) normalised.
    p.m[1][0] = 3.0f, p.m[1][1] = 0.0f;
    p.m[2][0] = 0.0f, p.m[2][1] = 1.0f, p.m[2][2] = 1.0f;
    alignMatrixToAxis(p, 2);
    const Vec y = (Vec(0, 1, 1).cross(Vec::UnitX())).normalized();
    expectRow(p, 1, y, "fallback y");
    expectRow(p, 2, Vec::UnitX().cross(y).normalized(), "fallback z");

    const JxMatrix44 before = placed(someRotations()[0], 3.0, Vec(4, 5, 6));
    for (uint32_t type : {0u, 1u, 5u, 9u, 13u, 15u}) {
        JxMatrix44 n = before;
        alignMatrixToAxis(n, type);
        EXPECT_EQ(std::memcmp(&n, &before, sizeof n), 0) << type;
    }
}

TEST(FaceMatrixToPoint, FreeFacingTurnsRowTwoAwayFromThePoint) {
    const Vec up(0, 1, 0);
    for (const Eigen::Quaterniond& q : someRotations()) {
        JxMatrix44 m = placed(q, 2.0, Vec(1, 2, 3));
        const Vec point(-4, 0.5, 7);
        faceMatrixToPoint(m, jx(point), jx(up), 9);
        // The direction runs from the point to the position, here (5, 1.5, -4) before normalising,
        // hence "away".
        const Vec z = (Vec(1, 2, 3) - point).normalized();
        const Vec x = up.cross(z).normalized();
        expectRow(m, 2, z, "z");
        expectRow(m, 0, x, "x");
        expectRow(m, 1, z.cross(x), "y");
        expectRightHandedBasis(m, "face 9");
    }
}

TEST(FaceMatrixToPoint, LockedFacingsProjectTheDirection) {
    const Vec pos(1, 2, 3);
    const Vec up(0, 1, 0);
    for (const Eigen::Quaterniond& q : someRotations()) {
        const JxMatrix44 before = placed(q, 1.0, pos);
        for (double dx : {0.0, 5.0, -9.0}) {
            // Built so that position minus point is exactly (dx, 2, -3), the d of the expectations
            // below.
            const Vec point = pos - Vec(dx, 2, -3);
            // Type 10: row 0 = X, row 2 along d without its x component.
            JxMatrix44 m = before;
            faceMatrixToPoint(m, jx(point), jx(up), 10);
            expectRow(m, 0, Vec::UnitX(), "10 x");
            // The expected row is the same for the three dx values, because the locked X axis
            // removes that component.
            expectRow(m, 2, Vec(0, 2, -3).normalized(), "10 z");
            expectRightHandedBasis(m, "face 10");
            // Type 11: row 1 = Y, row 2 along d without its y component.
            m = before;
            faceMatrixToPoint(m, jx(point), jx(up), 11);
            expectRow(m, 1, Vec::UnitY(), "11 y");
            expectRow(m, 2, Vec(dx, 0, -3).normalized(), "11 z");
            expectRightHandedBasis(m, "face 11");
        }
    }
    // Type 12: row 2 = Z, row 0 = normalise(up x d), whole d; row 0 need not be perpendicular to Z.
    JxMatrix44 m = JxMatrix44::identity();
    const Vec d(0, 0, 1);
    const Vec tilted(1, 1, 0);
    faceMatrixToPoint(m, jx(Vec::Zero() - d), jx(tilted), 12);
    // With d = (0, 0, 1) and up = (1, 1, 0) the cross product is (1, -1, 0), so row 0 is (0.707,
    // -0.707, 0) and row 1 is (0.707, 0.707, 0).
    const Vec x = tilted.cross(d).normalized();
    expectRow(m, 0, x, "12 x");
    expectRow(m, 1, Vec::UnitZ().cross(x).normalized(), "12 y");
    expectRow(m, 2, Vec::UnitZ(), "12 z");
    JxMatrix44 slanted = JxMatrix44::identity();
    faceMatrixToPoint(slanted, jx(Vec(-1, -2, -3)), jx(Vec(0, 1, 0)), 12);
    // Here d is (1, 2, 3) and up x d is (3, 0, -1), so row 0 has a Z part of about -0.32. A
    // version that made row 0 perpendicular to Z would fail.
    EXPECT_GT(std::abs(rowOf(slanted, 0).dot(Vec::UnitZ())), 0.1);
}

TEST(FaceMatrixToPoint, DegenerateInputsAndIgnoredTypes) {
    // The point at the position: row 2 is kept as stored, length included.
    JxMatrix44 m = placed(someRotations()[1], 3.0, Vec(1, 2, 3));
    const Vec storedZ = rowOf(m, 2);
    faceMatrixToPoint(m, jx(Vec(1, 2, 3)), jx(Vec(0, 1, 0)), 9);
    expectRow(m, 2, storedZ, "kept z");
    // The stored row had length 3; a length of 1 here would mean the zero direction had led to a
    // normalised row.
    EXPECT_NEAR(rowOf(m, 2).norm(), 3.0, 1e-5);
    EXPECT_NEAR(rowOf(m, 0).dot(storedZ), 0.0, 1e-4);

    // Up parallel to d: the basis falls back to row 0.
    JxMatrix44 f = JxMatrix44::identity();
    // The position is the origin, so d is (0, 5, 0) and up x d is zero. The fallback then gives y
    // = (0, 0, -1) and x = (1, 0, 0).
    faceMatrixToPoint(f, jx(Vec(0, -5, 0)), jx(Vec(0, 1, 0)), 9);
    expectRow(f, 2, Vec::UnitY(), "fallback z");
    const Vec y = Vec::UnitY().cross(Vec::UnitX()).normalized();
    expectRow(f, 1, y, "fallback y");
    expectRow(f, 0, y.cross(Vec::UnitY()).normalized(), "fallback x");

    const JxMatrix44 before = placed(someRotations()[2], 2.0, Vec(0, 0, 0));
    // Types 2 and 8 are valid for alignMatrixToAxis but must do nothing here.
    for (uint32_t type : {0u, 2u, 8u, 13u}) {
        JxMatrix44 n = before;
        faceMatrixToPoint(n, jx(Vec(5, 5, 5)), jx(Vec(0, 1, 0)), type);
        EXPECT_EQ(std::memcmp(&n, &before, sizeof n), 0) << type;
    }
}

TEST(AimMatrixAtPoint, TurnsTowardsThePointKeepingRowLengths) {
    for (const Eigen::Quaterniond& q : someRotations()) {
        JxMatrix44 m = placed(q, 3.0, Vec(1, 2, 3));
        const Vec point(6, -1, 2);
        aimMatrixAtPoint(m, jx(point), jx(Vec(0, 1, 0)));
        const Vec z = (point - Vec(1, 2, 3)).normalized();
        const Vec x = Vec::UnitY().cross(z).normalized();
        expectRow(m, 2, 3.0 * z, "z");
        expectRow(m, 0, 3.0 * x, "x");
        expectRow(m, 1, 3.0 * z.cross(x), "y");
    }
    // Facing turns row 2 the other way.
    JxMatrix44 aim = JxMatrix44::identity();
    JxMatrix44 face = JxMatrix44::identity();
    aimMatrixAtPoint(aim, jx(Vec(3, 0, 4)), jx(Vec(0, 1, 0)));
    faceMatrixToPoint(face, jx(Vec(3, 0, 4)), jx(Vec(0, 1, 0)), 9);
    // Aiming gives (0.6, 0, 0.8) and facing gives (-0.6, 0, -0.8), so their dot product is -1.
    EXPECT_NEAR(rowOf(aim, 2).dot(rowOf(face, 2)), -1.0, 1e-6);
}

}  // namespace
