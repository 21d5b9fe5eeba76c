/*
 * Checks the particle matrix builder against the same products worked out in double precision with
 * Eigen. Helpers turn Eigen's column-vector rotations into row-vector form, so an expected product
 * reads left to right in the order its factors act. The Fixture supplies a rotated, offset joint
 * and a frame pointing at it; the tests adjust the frame or the matrices, call
 * buildParticleMatrixFrom and compare. Together they take the direction, joint-span and generator
 * branches, the three forms, both scale orders and the degenerate turns.
 */
#include "engine/effect/particle_matrix.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "tests/support/eigen_svd_instances.h"

namespace {

using Mat = Eigen::Matrix3d;
using Vec = Eigen::Vector3d;

// Row-vector form of Eigen's column rotations: the transpose.
Mat rowForm(const Eigen::AngleAxisd& r) {
    return r.toRotationMatrix().transpose();
}

// Order 0 (X, then Y, then Z acting on a row vector).
Mat eulerXYZ(const Vec& a) {
    return rowForm(Eigen::AngleAxisd(a.x(), Vec::UnitX())) *
           rowForm(Eigen::AngleAxisd(a.y(), Vec::UnitY())) *
           rowForm(Eigen::AngleAxisd(a.z(), Vec::UnitZ()));
}

// Shortest turn of a onto the direction of d.
Mat arc(const Vec& a, const Vec& d) {
    // FromTwoVectors normalises its inputs, so d need not be of unit length here, unlike in
    // shortestArcMatrix.
    return Eigen::Quaterniond::FromTwoVectors(a, d).toRotationMatrix().transpose();
}

Mat diag(const Vec& v) {
    return v.asDiagonal();
}

JxVector3 jx(const Vec& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()), 0.0f};
}

JxMatrix44 jxMat(const Mat& m, const Vec& t) {
    JxMatrix44 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = static_cast<float>(m(r, c));
    for (int c = 0; c < 3; ++c) out.m[3][c] = static_cast<float>(t[c]);
    out.m[3][3] = 1.0f;
    return out;
}

// The rotation and scale part is compared within tol, but the fourth column and the fourth row
// must be exactly zero.
void expectMatrix(const JxMatrix44& m, const Mat& expected, const char* what, double tol = 1e-5) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], expected(r, c), tol) << what << " " << r << c;
        EXPECT_EQ(m.m[r][3], 0.0f) << what;
    }
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[3][c], 0.0f) << what << ": the fourth row is zero";
}

// The frame points at the matrices of this same object, so a test that edits f.second changes what
// the builder reads, and a copied Fixture would still point at the original. Members are
// initialised in order of declaration, so jointRot and scale3 must stay above generator. As set
// up, world and second coincide, which makes the span zero, and axis type 4 is +Z.
struct Fixture {
    Mat jointRot = rowForm(Eigen::AngleAxisd(0.7, Vec(1, 2, 3).normalized()));
    JxMatrix44 world = jxMat(jointRot, Vec(1, 2, 3));
    JxMatrix44 second = jxMat(jointRot, Vec(1, 2, 3));
    Vec scale3{2.0, 3.0, 0.5};
    JxMatrix44 generator = jxMat(diag(scale3) * jointRot, Vec(1, 2, 3));
    ParticleMatrixFrame frame{0, 4, 0, 0, 0.01f, jx(scale3), &generator, &world, &second};
    Vec angles{0.3, -0.4, 1.1};
};

TEST(ParticleMatrix, DirectionAlignmentAgainstEigen) {
    Fixture f;
    const Vec dir = Vec(0.2, -0.9, 0.4).normalized();
    const Mat r = 1.5 * eulerXYZ(f.angles);
    const Mat scale3 = diag(f.scale3);
    struct Case {
        const char* what;
        uint32_t flags;
        Vec turnedTo;
    };
    // Without the world flag the direction is taken to be in joint space, so the expected target
    // is dir times the joint rotation.
    const Case cases[] = {
        {"world direction", kParticleDirectionValid | kParticleDirectionWorld, dir},
        {"joint-space direction", kParticleDirectionValid,
         (dir.transpose() * f.jointRot).transpose()},
    };
    for (const Case& c : cases) {
        JxMatrix44 m;
        // The 9.0 values must have no influence: the uniform form scales by x alone, hence the
        // factor 1.5 in r.
        buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::UNIFORM, c.flags, jx(f.angles),
                                jx(dir), {1.5f, 9.0f, 9.0f, 0.0f});
        expectMatrix(m, r * arc(Vec::UnitZ(), c.turnedTo) * scale3, c.what);
    }
}

TEST(ParticleMatrix, GeneratorMatrixWhenNotAligned) {
    Fixture f;
    const Mat generator = diag(f.scale3) * f.jointRot;
    const Mat r = 2.0 * eulerXYZ(f.angles);
    struct Case {
        const char* what;
        uint32_t axisType;
        uint32_t genFlags;
        uint32_t drawFlags;
    };
    // Each case blocks the direction turn by one condition: the valid bit missing although the
    // world bit is set, an axis type that aligns nothing, or kGenUnitAxes. The generator matrix
    // must then appear as the last factor.
    const Case cases[] = {
        {"no direction flag", 4, 0, kParticleDirectionWorld},
        {"axis type 6", 6, 0, kParticleDirectionValid | kParticleDirectionWorld},
        {"unit axes", 2, kGenUnitAxes, kParticleDirectionValid},
    };
    for (const Case& c : cases) {
        ParticleMatrixFrame frame = f.frame;
        frame.axisType = c.axisType;
        frame.genFlags = c.genFlags;
        JxMatrix44 m;
        buildParticleMatrixFrom(m, frame, ParticleMatrixForm::UNIFORM, c.drawFlags, jx(f.angles),
                                {0.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f, 0.0f});
        expectMatrix(m, r * generator, c.what);
    }
}

TEST(ParticleMatrix, DegenerateDirections) {
    Fixture f;
    f.frame.scale3 = {1.0f, 1.0f, 1.0f, 0.0f};
    const uint32_t flags = kParticleDirectionValid | kParticleDirectionWorld;
    const JxVector3 zero{0.0f, 0.0f, 0.0f, 0.0f};
    JxMatrix44 m;
    // Opposite to +Z: a half turn about +Y (world X is the auxiliary axis).
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::UNIFORM, flags, zero, {0, 0, -1, 0},
                            {1, 1, 1, 0});
    expectMatrix(m, rowForm(Eigen::AngleAxisd(M_PI, Vec::UnitY())), "opposite to +Z");
    EXPECT_NE(m.m[0][2], 0.0f);  // the float half turn is not exact
    // Opposite to +X: the auxiliary axis is world Y, the turn is about +Z.
    f.frame.axisType = 0;
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::UNIFORM, flags, zero, {-1, 0, 0, 0},
                            {1, 1, 1, 0});
    expectMatrix(m, rowForm(Eigen::AngleAxisd(M_PI, Vec::UnitZ())), "opposite to +X");
    // A zero direction or one of length 2 along the axis turns nothing; the scale stays.
    f.frame.scale3 = {2.0f, 3.0f, 4.0f, 0.0f};
    for (const JxVector3& d : {zero, JxVector3{2, 0, 0, 0}}) {
        buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::UNIFORM, flags, zero, d,
                                {1, 1, 1, 0});
        expectMatrix(m, diag(Vec(2, 3, 4)) * Mat::Identity(), "no turn");
    }
}

TEST(ParticleMatrix, JointSpanAlignmentAndStretch) {
    Fixture f;
    f.frame.matrixMode = kMatrixModeJointSpan;
    f.frame.axisType = 0;
    // The joint translations are now (1, 2, 3) and (1, 2, 8), so their difference (0, 0, 5) is the
    // span.
    f.second.m[3][2] += 5.0f;  // span +Z, length 5
    const Mat r = eulerXYZ(f.angles);
    JxMatrix44 m;
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::UNIFORM, 0, jx(f.angles), {},
                            {3, 0, 0, 0});
    // scale3 and the joint rotation are absent from the expected product, as the span branch does
    // not use the generator matrix.
    expectMatrix(m, 3.0 * r * arc(Vec::UnitX(), Vec::UnitZ()), "span, no generator scale");

    const Vec s(2.0, 1.0, 0.5);
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::SCALED, 0, jx(f.angles), {}, jx(s));
    expectMatrix(m, diag(s) * r * arc(Vec::UnitX(), Vec::UnitZ()), "scaled form");

    // Model form, axis type 4, span 200 x 0.01: z stretched by 2 before scale and rotation.
    f.frame.matrixMode = kMatrixModeJointSpan | kMatrixModeSpanStretch;
    f.frame.axisType = 4;
    // Clears the earlier offset first. 120 and 160 then give a length of sqrt(14400 + 25600) =
    // 200, the direction (0.6, 0.8, 0) and, times 0.01, the stretch of 2.
    f.second = f.world;
    f.second.m[3][0] += 120.0f;
    f.second.m[3][1] += 160.0f;
    const Vec span = Vec(0.6, 0.8, 0.0);
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::MODEL, 0, jx(f.angles), {}, jx(s));
    expectMatrix(m, diag(Vec(1, 1, 2)) * diag(s) * r * arc(Vec::UnitZ(), span), "model stretch",
                 1e-4);
    // Scale after rotation.
    f.frame.genFlags = kGenScaleAfterRotation;
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::MODEL, 0, jx(f.angles), {}, jx(s));
    // The order bit moves s behind r, while the stretch remains the first factor.
    expectMatrix(m, diag(Vec(1, 1, 2)) * r * diag(s) * arc(Vec::UnitZ(), span),
                 "model, scale after rotation", 1e-4);

    // A zero span turns nothing.
    f.frame.genFlags = 0;
    f.frame.matrixMode = kMatrixModeJointSpan;
    f.second = f.world;
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::SCALED, 0, jx(f.angles), {}, jx(s));
    // The span branch is still taken, so the generator matrix stays out even though there is no
    // turn.
    expectMatrix(m, diag(s) * r, "zero span");
}

TEST(ParticleMatrix, ScaledFormWithoutAlignmentOrders) {
    Fixture f;
    const Vec s(2.0, 1.0, 0.5);
    const Mat r = eulerXYZ(f.angles);
    const Mat generator = diag(f.scale3) * f.jointRot;
    JxMatrix44 m;
    // Draw flags of 0 and matrix mode 0 lead to the generator branch, so the order of s and r is
    // the sole difference between this call and the next.
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::SCALED, 0, jx(f.angles), {}, jx(s));
    expectMatrix(m, diag(s) * r * generator, "scale first");
    f.frame.genFlags = kGenScaleAfterRotation;
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::SCALED, 0, jx(f.angles), {}, jx(s));
    expectMatrix(m, r * diag(s) * generator, "scale after");
    // The uniform form ignores the order bit.
    buildParticleMatrixFrom(m, f.frame, ParticleMatrixForm::UNIFORM, 0, jx(f.angles), {}, jx(s));
    // kGenScaleAfterRotation is still set here, and of s just the x value 2.0 may show in the
    // result.
    expectMatrix(m, 2.0 * r * generator, "uniform");
}

}  // namespace
