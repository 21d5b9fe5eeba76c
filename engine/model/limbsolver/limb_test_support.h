// Test support of the limb solvers: a model whose two hooks a test can replace and count, a
// skeleton of a chain of ancestors above one limb, and double-precision forward kinematics of
// the written local values through Eigen.
#pragma once

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/model/model_test_support.h"

namespace limb_test {

using Mat4d = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;
using Mat3d = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
using Vec3d = Eigen::Vector3d;

class HookModel : public uModel {
public:
    using Hook = std::function<void(Joint*, JxVector4*)>;
    bool adjustLimbTarget(Joint* joint, JxVector4* root) override {
        ++targetCalls;
        if (targetHook) targetHook(joint, root);
        return false;
    }
    bool adjustFootToGround(Joint* joint, JxVector4* root) override {
        ++footCalls;
        if (footHook) footHook(joint, root);
        return false;
    }
    Hook targetHook, footHook;
    int targetCalls = 0, footCalls = 0;
};

// `ancestors` joints in a chain, then `limb` joints in a chain under them; numbers from
// `firstNo` on (wrapping past 255).
inline datagen::ModelFile limbSkeleton(int ancestors, int limb, uint8_t firstNo) {
    std::vector<uint8_t> parents;
    for (int i = 0; i < ancestors + limb; ++i) parents.push_back(i == 0 ? 255 : uint8_t(i - 1));
    return model_test::skeletonFile(parents, firstNo);
}

inline Mat4d toEigen(const JxMatrix44& m) {
    Mat4d r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r(i, j) = m.m[i][j];
    }
    return r;
}

inline Mat3d rot3(const Mat4d& m) { return m.block<3, 3>(0, 0); }
inline Vec3d pos(const Mat4d& m) { return m.block<1, 3>(3, 0).transpose(); }
inline Vec3d toVec(const JxVector3& v) { return {v.x, v.y, v.z}; }
inline Vec3d toVec(const JxVector4& v) { return {v.x, v.y, v.z}; }

// Row-vector rotation of a quaternion (x, y, z, w), normalised first.
inline Mat3d quatRot(const JxVector4& q) {
    const Eigen::Quaterniond e = Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
    return e.toRotationMatrix().transpose();
}

// A joint's local matrix in double precision from its written rotation and translation.
inline Mat4d localOf(const uModel::Joint& j) {
    Mat4d l = Mat4d::Identity();
    l.block<3, 3>(0, 0) = quatRot(j.mQuat);
    l.block<1, 3>(3, 0) = toVec(j.mTrans).transpose();
    return l;
}

// World matrices of every joint from the locals, roots on `m` (parents come first).
inline std::vector<Mat4d> forward(const uModel& model, const Mat4d& m) {
    std::vector<Mat4d> w(model.getJointNum());
    for (uint32_t i = 0; i < model.getJointNum(); ++i) {
        const uModel::Joint& j = model.getJoint(i);
        w[i] = localOf(j) * (j.mParent == 255 ? m : w[j.mParent]);
    }
    return w;
}

// The angle between two rotations.
// The angle between two rotations, from the distance of their matrices (|A - B| = 2 sqrt 2
// sin(angle / 2)), which stays exact for small angles where the trace formula does not.
inline double rotationAngle(const Mat3d& a, const Mat3d& b) {
    const double s = (a - b).norm() / (2.0 * std::sqrt(2.0));
    return 2.0 * std::asin(std::min(1.0, s));
}

inline double angleBetween(const Vec3d& a, const Vec3d& b) {
    const double c = a.normalized().dot(b.normalized());
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

inline double orthonormalError(const Mat3d& r) { return (r * r.transpose() - Mat3d::Identity()).cwiseAbs().maxCoeff(); }

}  // namespace limb_test
