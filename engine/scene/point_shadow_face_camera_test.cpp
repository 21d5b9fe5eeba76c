// The point shadow's six face cameras against Eigen's double-precision left-handed look-at and
// 90-degree perspective of the face table (look direction, up vector), from random light
// positions, ranges and near distances: the matrices agree, and each face's own direction maps
// to the centre of its map.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "engine/core/jx_math.h"
#include "engine/scene/shadow/point_shadow.h"

namespace point_face_camera_test {

using Mat = Eigen::Matrix4d;

Mat toEigen(const JxMatrix44& m) {
    Mat out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = m.m[r][c];
    return out;
}

// Row vectors, as the engine's matrices: p' = p M.
Mat lookAtLH(const Eigen::Vector3d& eye, const Eigen::Vector3d& target, const Eigen::Vector3d& up) {
    const Eigen::Vector3d z = (target - eye).normalized();
    const Eigen::Vector3d x = up.cross(z).normalized();
    const Eigen::Vector3d y = z.cross(x);
    Mat m = Mat::Identity();
    for (int k = 0; k < 3; ++k) {
        m(k, 0) = x[k];
        m(k, 1) = y[k];
        m(k, 2) = z[k];
    }
    m(3, 0) = -x.dot(eye);
    m(3, 1) = -y.dot(eye);
    m(3, 2) = -z.dot(eye);
    return m;
}

Mat perspectiveLH(double fovY, double aspect, double zn, double zf) {
    const double ys = 1.0 / std::tan(fovY / 2), xs = ys / aspect;
    Mat m = Mat::Zero();
    m(0, 0) = xs;
    m(1, 1) = ys;
    m(2, 2) = zf / (zf - zn);
    m(2, 3) = 1.0;
    m(3, 2) = -zn * zf / (zf - zn);
    return m;
}

TEST(PointShadowFaceCameras, MatchEigensLookAtAndPerspectiveOfTheFaceTable) {
    // Face: look direction, up vector.
    const Eigen::Vector3d look[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                     {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    const Eigen::Vector3d up[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1},
                                   {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(-2000.0, 2000.0), range(200.0, 9000.0),
        near(1.0, 60.0);
    for (int trial = 0; trial < 20; ++trial) {
        uPointShadow s;
        s.mLightPos = {float(position(random)), float(position(random)), float(position(random)),
                       0.0f};
        s.mShadowViewDistance = float(range(random));
        s.setNearClip(float(near(random)));
        const Eigen::Vector3d eye(s.mLightPos.x, s.mLightPos.y, s.mLightPos.z);
        const Mat projection =
            perspectiveLH(1.5707964, 1.0, s.getNearClip(), s.mShadowViewDistance);
        for (uint32_t f = 0; f < 6; ++f) {
            JxMatrix44 view, proj;
            ASSERT_TRUE(s.computeFaceCamera(f, &view, &proj)) << trial << " " << f;
            const Mat wantView = lookAtLH(eye, eye + look[f], up[f]);
            const Mat gotView = toEigen(view), gotProj = toEigen(proj);
            // Rotation to float precision; the translation relative to the light's distance.
            const double scale = 1.0 + eye.norm();
            EXPECT_LT((gotView.topLeftCorner<3, 3>() - wantView.topLeftCorner<3, 3>())
                          .cwiseAbs()
                          .maxCoeff(),
                      1e-6)
                << trial << " " << f;
            EXPECT_LT((gotView.row(3) - wantView.row(3)).cwiseAbs().maxCoeff(), 1e-6 * scale)
                << trial << " " << f;
            EXPECT_LT(
                ((gotProj - projection).cwiseAbs().array() / (1.0 + projection.cwiseAbs().array()))
                    .maxCoeff(),
                1e-6)
                << trial << " " << f;
            // A point ahead along the face's direction lands at the map's centre, inside the
            // depth range.
            const double ahead = 0.5 * (s.getNearClip() + s.mShadowViewDistance);
            Eigen::RowVector4d p;
            p << (eye + ahead * look[f]).transpose(), 1.0;
            const Eigen::RowVector4d clip = p * gotView * gotProj;
            EXPECT_NEAR(clip[0] / clip[3], 0.0, 1e-4) << trial << " " << f;
            EXPECT_NEAR(clip[1] / clip[3], 0.0, 1e-4) << trial << " " << f;
            EXPECT_GT(clip[2] / clip[3], 0.0);
            EXPECT_LT(clip[2] / clip[3], 1.0);
        }
    }
}

}  // namespace point_face_camera_test
