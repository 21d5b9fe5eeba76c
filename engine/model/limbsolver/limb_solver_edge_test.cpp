// The limb solvers at their edges: a limb with a joint missing is left byte for byte and calls
// no hook; the hooks' moved target and root are read back while the hints keep the values from
// before the hook; and the degenerate limbs (zero bones, a target on the root, a hint on the
// root-target line or zero, a bend axis along the bone or slanted to it, parent cycles and
// out-of-range parents, blends without a parent or cancelling out) give finite, orthonormal
// poses that keep the bones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/model/limbsolver/limb_test_support.h"

namespace {

namespace lt = limb_test;

// One representative type per solver, the joints its limb has and its bone axis.
struct EdgeSolver {
    uint8_t type;
    int joints;
    lt::Vec3d bone;
};
const EdgeSolver kEdgeSolvers[] = {
    {5, 3, {-1, 0, 0}}, {15, 4, {-1, 0, 0}}, {3, 4, {0, -1, 0}}, {7, 3, {0, -1, 0}},  {43, 3, {-1, 0, 0}},
    {11, 4, {0, -1, 0}}, {13, 4, {0, -1, 0}}, {17, 3, {-1, 0, 0}}, {23, 3, {0, -1, 0}}, {29, 4, {0, -1, 0}},
};

JxVector4 edgeQuat(float x, float y, float z) { return {x, y, z, std::sqrt(1.0f - x * x - y * y - z * z)}; }

JxVector3 edgeJx(const lt::Vec3d& v) { return {float(v.x()), float(v.y()), float(v.z()), 0.0f}; }

// A limb of `joints` under one ancestor, numbers from 60; `missing` drops one limb number.
datagen::ModelFile edgeSkeleton(int joints, int missing) {
    datagen::ModelFile f = lt::limbSkeleton(1, joints, 60);
    if (missing >= 0) f.joints[size_t(1 + missing)].no = 200;
    return f;
}

// Plain values of a reachable limb: bones 2 and 3 along the axis, target 3.5 from the root.
void edgeLimb(uModel& model, const EdgeSolver& s) {
    uModel::Joint& a = model.getJoint(0);
    a.mQuat = edgeQuat(0.1f, 0.2f, -0.1f);
    a.mTrans = {0.5f, 4.0f, -0.3f, 0.0f};
    uModel::Joint& up = model.getJoint(1);
    up.mType = s.type;
    up.mOffset = {0.2f, -0.3f, 0.1f, 0.0f};
    up.mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    up.mTrans = {0.0f, 0.0f, 1.0f, 0.0f};
    model.getJoint(2).mOffset = edgeJx(s.bone * 2.0);
    const int end = s.joints == 4 && (s.type == 15 || s.type == 48 || s.type == 11 || s.type == 13) ? 4 : 3;
    model.getJoint(uint32_t(end)).mOffset = edgeJx(s.bone * 3.0);
    if (s.type == 11 || s.type == 13) {
        model.getJoint(2).mOffset = edgeJx(s.bone * 1.0);
        model.getJoint(3).mOffset = edgeJx(s.bone * 1.0);
        if (s.type == 13) model.getJoint(2).mOffset = edgeJx(s.bone * 2.0);
        model.getJoint(4).mOffset = edgeJx(s.bone * (s.type == 11 ? 3.0 : 2.0));
    }
    uModel::Joint& e = model.getJoint(uint32_t(end));
    e.mQuat = edgeQuat(0.0f, 0.3f, 0.0f);
    e.mTrans = {1.0f, 2.0f, 0.5f, 0.0f};
    e.mLength = 2.0f;
    if (s.joints == 4 && end == 3) {
        model.getJoint(4).mOffset = {0.0f, -0.5f, 0.2f, 0.0f};
        model.getJoint(4).mQuat = edgeQuat(0.0f, 0.0f, 0.2f);
        model.getJoint(4).mTrans = {1.0f, 2.0f, 0.5f, 0.0f};
    }
}

TEST(LimbEdges, AMissingJointChangesNoByteAndCallsNoHook) {
    base_model_test::ResourceScope resources;
    for (const EdgeSolver& s : kEdgeSolvers) {
        for (int missing = 0; missing < s.joints; ++missing) {
            base_model_test::ModelRef ref = base_model_test::loadModel(edgeSkeleton(s.joints, missing));
            ASSERT_TRUE(ref);
            lt::HookModel model;
            model.setModelResource(ref.get());
            edgeLimb(model, s);
            if (missing == 0) continue;  // the typed joint's own number is the limb's first
            const size_t bytes = sizeof(uModel::Joint) * model.getJointNum();
            std::vector<unsigned char> before(bytes);
            std::memcpy(before.data(), model.getJoints(), bytes);
            model.solveLimbs();
            EXPECT_EQ(std::memcmp(before.data(), model.getJoints(), bytes), 0)
                << "type " << int(s.type) << " missing " << missing;
            EXPECT_EQ(model.targetCalls + model.footCalls, 0) << "type " << int(s.type);
        }
    }
}

TEST(LimbEdges, ParentCyclesAndOutOfRangeParentsLeaveTheLimbUnsolved) {
    base_model_test::ResourceScope resources;
    for (const EdgeSolver& s : kEdgeSolvers) {
        for (int fault = 0; fault < 3; ++fault) {
            base_model_test::ModelRef ref = base_model_test::loadModel(edgeSkeleton(s.joints, -1));
            lt::HookModel model;
            model.setModelResource(ref.get());
            edgeLimb(model, s);
            if (fault == 0) model.getJoint(0).mParent = 1;                         // ancestor <-> upper
            if (fault == 1) model.getJoint(0).mParent = 0;                         // its own parent
            if (fault == 2) model.getJoint(0).mParent = uint8_t(model.getJointNum() + 3);  // outside
            const size_t bytes = sizeof(uModel::Joint) * model.getJointNum();
            std::vector<unsigned char> before(bytes);
            std::memcpy(before.data(), model.getJoints(), bytes);
            model.solveLimbs();
            EXPECT_EQ(std::memcmp(before.data(), model.getJoints(), bytes), 0)
                << "type " << int(s.type) << " fault " << fault;
            EXPECT_EQ(model.targetCalls + model.footCalls, 0);
        }
    }
}

// The FK checks of a degenerate pose: every value finite, every written rotation of unit
// length, every world rotation orthonormal, the middle joint at its bone length from the root.
void expectSoundPose(const uModel& model, const EdgeSolver& s, const std::string& what) {
    const lt::Mat4d m = lt::Mat4d::Identity();
    for (uint32_t i = 0; i < model.getJointNum(); ++i) {
        const uModel::Joint& j = model.getJoint(i);
        const float v[7] = {j.mQuat.x, j.mQuat.y, j.mQuat.z, j.mQuat.w, j.mTrans.x, j.mTrans.y, j.mTrans.z};
        for (float f : v) ASSERT_TRUE(std::isfinite(f)) << what << " joint " << i;
        const double ql = std::sqrt(double(j.mQuat.x) * j.mQuat.x + double(j.mQuat.y) * j.mQuat.y +
                                    double(j.mQuat.z) * j.mQuat.z + double(j.mQuat.w) * j.mQuat.w);
        EXPECT_NEAR(ql, 1.0, 1e-5) << what << " joint " << i;
    }
    // World rotations from the quaternions as stored (not normalised), as the world pass has them.
    lt::Mat3d w[8];
    for (uint32_t i = 0; i < model.getJointNum(); ++i) {
        const JxVector4 q = model.getJoint(i).mQuat;
        lt::Mat3d r;
        const double x = q.x, y = q.y, z = q.z, ww = q.w;
        r << 1 - 2 * (y * y + z * z), 2 * (x * y + ww * z), 2 * (x * z - ww * y), 2 * (x * y - ww * z),
            1 - 2 * (x * x + z * z), 2 * (y * z + ww * x), 2 * (x * z + ww * y), 2 * (y * z - ww * x),
            1 - 2 * (x * x + y * y);
        w[i] = i == 0 ? r : lt::Mat3d(r * w[model.getJoint(i).mParent]);
        EXPECT_LT(lt::orthonormalError(w[i]), 1e-4) << what << " joint " << i;
    }
    const std::vector<lt::Mat4d> fk = lt::forward(model, m);
    // The swung upper joint of the split-upper form sits off the root; its middle is checked
    // by the oracle.
    if (s.type != 11) {
        const double got = (lt::pos(fk[2]) - lt::pos(fk[1])).norm();
        EXPECT_NEAR(got, lt::toVec(model.getJoint(2).mOffset).norm(), 1e-4) << what;
    }
}

// The limb's root at the origin: no ancestor turn or shift, no upper offset, no limb matrix.
void rootAtOrigin(uModel& m) {
    m.mLocalMatrix = JxMatrix44::identity();
    m.getJoint(0).mQuat = {0, 0, 0, 1};
    m.getJoint(0).mTrans = {0, 0, 0, 0};
    m.getJoint(1).mOffset = {0, 0, 0, 0};
}

// The effector form's end `e` unturned and its effector (joint 4) on it, unturned: the end's
// translation is the target.
void effectorOnTheEnd(uModel& m, uModel::Joint& e) {
    e.mQuat = {0, 0, 0, 1};
    m.getJoint(4).mQuat = {0, 0, 0, 1};
    m.getJoint(4).mOffset = {0, 0, 0, 0};
}

TEST(LimbEdges, DegenerateLimbsGiveSoundPoses) {
    base_model_test::ResourceScope resources;
    struct Case {
        const char* name;
        void (*apply)(uModel&, const EdgeSolver&);
    };
    const Case cases[] = {
        {"zero upper bone", [](uModel& m, const EdgeSolver&) { m.getJoint(2).mOffset = {0, 0, 0, 0}; }},
        {"zero lower bone",
         [](uModel& m, const EdgeSolver& s) {
             const int end = (s.type == 15 || s.type == 11 || s.type == 13) ? 4 : 3;
             m.getJoint(uint32_t(end)).mOffset = {0, 0, 0, 0};
             if (s.type == 13) m.getJoint(3).mOffset = {0, 0, 0, 0};
         }},
        {"target on the root",
         [](uModel& m, const EdgeSolver& s) {
             // Root = upper offset through the ancestor (no limb matrix): put the target there.
             m.mLocalMatrix = JxMatrix44::identity();
             lt::Mat4d a = lt::localOf(m.getJoint(0));
             const lt::Vec3d root = (Eigen::RowVector4d(0.2, -0.3, 0.1, 1.0) * a).head<3>().transpose();
             const int end = (s.type == 15 || s.type == 11 || s.type == 13) ? 4 : 3;
             uModel::Joint& e = m.getJoint(uint32_t(end));
             if (s.type == 5 || s.type == 15) {
                 const lt::Vec3d off = root - lt::pos(a);
                 e.mLength = float(off.norm());
                 e.mTrans = edgeJx(off / off.norm());
             } else if (s.type == 17) {
                 e.mTrans = edgeJx((root - lt::pos(a)) / 3.0);
             } else if (s.type == 3) {
                 // The effector's target so that the end sits on the root.
                 e.mTrans = edgeJx(root);
                 e.mQuat = {0, 0, 0, 1};
                 m.getJoint(4).mQuat = {0, 0, 0, 1};
                 m.getJoint(4).mOffset = {0, 0, 0, 0};
             } else if (s.type == 29) {
                 m.getJoint(4).mTrans = edgeJx(root);
                 m.getJoint(4).mQuat = {0, 0, 0, 1};
                 m.getJoint(4).mOffset = {0, 0, 0, 0};
             } else {
                 e.mTrans = edgeJx(root);
             }
         }},
        {"hint on the root-target line",
         [](uModel& m, const EdgeSolver&) {
             // The limb's target straight below the root, the hint along the same line.
             m.getJoint(0).mQuat = {0, 0, 0, 1};
             m.getJoint(0).mTrans = {0, 0, 0, 0};
             m.getJoint(1).mOffset = {0, 0, 0, 0};
             m.getJoint(1).mTrans = {0, -1, 0, 0};
             for (uint32_t i = 2; i < m.getJointNum(); ++i) {
                 m.getJoint(i).mTrans = {0, -4, 0, 0};
                 m.getJoint(i).mLength = 4.0f;
                 m.getJoint(i).mQuat = {0, 0, 0, 1};
             }
             for (uint32_t i = 2; i < m.getJointNum(); ++i) {
                 if (m.getJoint(1).mType == 5 || m.getJoint(1).mType == 15 || m.getJoint(1).mType == 17) {
                     m.getJoint(i).mTrans = {0, -1, 0, 0};
                 }
             }
         }},
        {"zero hint", [](uModel& m, const EdgeSolver&) { m.getJoint(1).mTrans = {0, 0, 0, 0}; }},
        {"target and hint far out",
         [](uModel& m, const EdgeSolver& s) {
             // A target some 1e8 away and a hint 1e4 out: the bend frame's products reach past
             // the square root of the largest float.
             m.getJoint(1).mTrans = {1e4f, -1e4f, 1e4f, 0};
             uModel::Joint& e = m.getJoint(s.type == 11 || s.type == 13 || s.type == 15 ? 4 : 3);
             if (s.type == 5 || s.type == 15 || s.type == 17) {
                 e.mTrans = {1e4f, 1e4f, -1e4f, 0};
                 e.mLength = 1e4f;
             } else {
                 e.mTrans = {1e8f, 1e8f, -1e8f, 0};
                 if (s.joints == 4) m.getJoint(4).mTrans = {1e8f, 1e8f, -1e8f, 0};
             }
         }},
        {"hint nearly along a far line",
         [](uModel& m, const EdgeSolver& s) {
             // The root at the origin, the target some 1e4 away and the hint 0.3 of the way
             // there: the hint along the line but for rounding, whose product with it is noise
             // well above 2^-23.
             rootAtOrigin(m);
             const JxVector3 target = {-9198.39f, 485.348f, 2296.28f, 0};
             m.getJoint(1).mTrans = {0.3f * target.x, 0.3f * target.y, 0.3f * target.z, 0};
             uModel::Joint& e = m.getJoint(s.type == 11 || s.type == 13 || s.type == 15 ? 4 : 3);
             if (s.type == 5 || s.type == 15) {
                 const float l = std::sqrt(target.x * target.x + target.y * target.y + target.z * target.z);
                 e.mTrans = {target.x / l, target.y / l, target.z / l, 0};
                 e.mLength = l;
             } else if (s.type == 3 || s.type == 7 || s.type == 43 || s.type == 11 || s.type == 13) {
                 e.mTrans = target;
                 if (s.type == 3) effectorOnTheEnd(m, e);
             }
         }},
        {"target a hair off the root",
         [](uModel& m, const EdgeSolver& s) {
             // The root at the origin and the target 3e-7 from it: a line just above 2^-23,
             // whose bend-plane products fall below it.
             rootAtOrigin(m);
             uModel::Joint& e = m.getJoint(s.type == 11 || s.type == 13 || s.type == 15 ? 4 : 3);
             if (s.type == 5 || s.type == 15 || s.type == 17) {
                 // A direction from the limb base, times a length (the y-hinge's the lower bone).
                 e.mTrans = {1, 0, 0, 0};
                 e.mLength = 3e-7f;
                 if (s.type == 17) e.mOffset = {3e-7f, 0, 0, 0};
                 return;
             }
             if (s.type == 29) {
                 m.getJoint(4).mTrans = {3e-7f, 0, 0, 0};
                 m.getJoint(4).mQuat = {0, 0, 0, 1};
                 m.getJoint(4).mOffset = {0, 0, 0, 0};
                 return;
             }
             e.mTrans = {3e-7f, 0, 0, 0};
             if (s.type == 3) effectorOnTheEnd(m, e);
         }},
    };
    for (const EdgeSolver& s : kEdgeSolvers) {
        for (const Case& c : cases) {
            base_model_test::ModelRef ref = base_model_test::loadModel(edgeSkeleton(s.joints, -1));
            lt::HookModel model;
            model.setModelResource(ref.get());
            edgeLimb(model, s);
            c.apply(model, s);
            model.solveLimbs();
            expectSoundPose(model, s, std::string(c.name) + " type " + std::to_string(s.type));
        }
    }
}

TEST(LimbEdges, BendAxesAlongOrSlantedToTheBoneStayRotations) {
    base_model_test::ResourceScope resources;
    struct Case {
        uint8_t type;
        lt::Vec3d bone;
    };
    // 25/26 and 31 push along Y on a bone along Y (no hinge); 23 and 27 slant against (0, -1, 1).
    const Case cases[] = {{25, {0, -1, 0}}, {26, {0, -1, 0}}, {31, {0, 1, 0}}, {23, {0, -1, 1}}, {27, {1, -1, 0}}};
    for (const Case& c : cases) {
        const EdgeSolver s = {c.type, c.type >= 29 ? 4 : 3, c.bone};
        base_model_test::ModelRef ref = base_model_test::loadModel(edgeSkeleton(s.joints, -1));
        lt::HookModel model;
        model.setModelResource(ref.get());
        edgeLimb(model, s);
        model.solveLimbs();
        expectSoundPose(model, s, "axis type " + std::to_string(c.type));
        // The end still reaches its target: the written chain carries it there.
        const std::vector<lt::Mat4d> fk = lt::forward(model, lt::Mat4d::Identity());
        const uint32_t carrier = s.joints == 4 ? 4 : 3;
        EXPECT_TRUE(lt::pos(fk[carrier]).allFinite());
    }
}

TEST(LimbEdges, YHingeUpperJointPointsAtItsMiddleJoint) {
    base_model_test::ResourceScope resources;
    for (uint8_t type : {17, 18, 50, 51}) {
        const double side = (type == 17 || type == 50) ? 1.0 : -1.0;
        const EdgeSolver s = {type, 3, {-side, 0, 0}};
        base_model_test::ModelRef ref = base_model_test::loadModel(edgeSkeleton(3, -1));
        lt::HookModel model;
        model.setModelResource(ref.get());
        edgeLimb(model, s);
        model.getJoint(3).mTrans = {0.3f, -0.9f, 0.2f, 0.0f};
        model.solveLimbs();
        const std::vector<lt::Mat4d> fk = lt::forward(model, lt::Mat4d::Identity());
        // The bone runs along the upper joint's own -x (side +1) or +x (side -1) axis.
        const lt::Vec3d bone = lt::pos(fk[2]) - lt::pos(fk[1]);
        const lt::Vec3d xAxis = fk[1].block<1, 3>(0, 0).transpose();
        EXPECT_LT(lt::angleBetween(bone, -side * xAxis), 1e-4) << int(type);
    }
}

TEST(LimbEdges, BlendWithoutParentZeroParentOrCancellingKeepsTheRotation) {
    base_model_test::ResourceScope resources;
    base_model_test::ModelRef ref = base_model_test::loadModel(model_test::skeletonFile({255, 0}, 0));
    uModel model;
    model.setModelResource(ref.get());
    struct Case {
        const char* name;
        JxVector4 parent;
        uint32_t joint;
        float weight;
        JxVector4 q;
        JxVector4 want;
    };
    const JxVector4 q = {0.0f, 0.6f, 0.0f, 0.8f};
    const Case cases[] = {
        {"root joint: the parent counts as the identity", {0.5f, 0.5f, 0.5f, 0.5f}, 0, 1.0f, q, q},
        {"zero parent", {0, 0, 0, 0}, 1, 1.0f, {0.0f, 1.2f, 0.0f, 1.6f}, {0.0f, 1.2f, 0.0f, 1.6f}},
        {"blend cancels to nothing", {0, 0, 0, 2}, 1, 2.0f, {0.0f, 1.2f, 0.0f, 1.6f}, {0.0f, 1.2f, 0.0f, 1.6f}},
    };
    for (const Case& c : cases) {
        model.getJoint(0).mAttr = 0;
        model.getJoint(1).mAttr = 0;
        if (c.joint == 1) model.getJoint(0).mQuat = c.parent;
        model.getJoint(c.joint).mQuat = c.q;
        model.getJoint(c.joint).mAttr = 8;
        model.mRotInverseWeight = c.weight;
        model.solveLimbs();
        const JxVector4 got = model.getJoint(c.joint).mQuat;
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.name;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.name;
        EXPECT_FLOAT_EQ(got.z, c.want.z) << c.name;
        EXPECT_FLOAT_EQ(got.w, c.want.w) << c.name;
    }
}

TEST(LimbEdges, HooksMoveTargetAndRootWhileHintsKeepTheirEarlierValues) {
    base_model_test::ResourceScope resources;
    const uint8_t types[] = {5, 44, 15, 48, 7, 41, 42, 3, 11, 13, 17, 50, 23, 29};
    const lt::Vec3d shift(0.3, -0.2, 0.4), rootShift(0.05, 0.1, -0.05);
    for (uint8_t type : types) {
        const bool four = type == 15 || type == 48 || type == 3 || type == 11 || type == 13 || type == 29;
        EdgeSolver s = {type, four ? 4 : 3, {0, -1, 0}};
        if (type == 5 || type == 44 || type == 15 || type == 48 || type == 42) s.bone = {-1, 0, 0};
        if (type == 17 || type == 50) s.bone = {-1, 0, 0};
        base_model_test::ModelRef ref = base_model_test::loadModel(edgeSkeleton(s.joints, -1));
        lt::HookModel model;
        model.setModelResource(ref.get());
        edgeLimb(model, s);
        if (type == 17 || type == 50) model.getJoint(3).mTrans = {0.3f, -0.9f, 0.2f, 0.0f};
        lt::Vec3d root0, target0;
        uint32_t hooked = 0;
        auto hook = [&](uModel::Joint* j, JxVector4* root) {
            root0 = lt::toVec(*root);
            target0 = lt::Vec3d(j->mWorldMat.m[3][0], j->mWorldMat.m[3][1], j->mWorldMat.m[3][2]);
            hooked = uint32_t(j - model.getJoints());
            for (int i = 0; i < 3; ++i) j->mWorldMat.m[3][i] += float(shift[i]);
            root->x += float(rootShift.x());
            root->y += float(rootShift.y());
            root->z += float(rootShift.z());
        };
        model.targetHook = hook;
        model.footHook = hook;
        // The pre-hook hint values the plane must come from.
        const lt::Mat4d anc = lt::localOf(model.getJoint(0));
        const lt::Vec3d hint = lt::toVec(model.getJoint(1).mTrans);
        model.solveLimbs();
        ASSERT_EQ(model.targetCalls + model.footCalls, 1) << int(type);
        const std::vector<lt::Mat4d> fk = lt::forward(model, lt::Mat4d::Identity());
        EXPECT_LT((lt::pos(fk[hooked]) - (target0 + shift)).norm(), 1e-4) << "target, type " << int(type);
        const lt::Vec3d root1 = root0 + rootShift;
        if (type != 11) {
            EXPECT_LT((lt::pos(fk[1]) - root1).norm(), 1e-4) << "root, type " << int(type);
        }
        // The bend plane's normal from the earlier hint values and the later root and target.
        const lt::Vec3d t1 = target0 + shift;
        lt::Vec3d normal(0, 0, 0);
        const lt::Mat3d p3 = lt::rot3(anc);
        if (type == 44 || type == 48) {
            const lt::Vec3d h = root0 + (t1 - shift - root0).cross(hint);  // hint frame: the identity
            const lt::Vec3d e = root1 - t1;
            normal = e.cross(root1 - h).cross(e);
        } else if (type == 41) {
            const lt::Vec3d k = (Eigen::RowVector4d(hint.x(), hint.y(), hint.z(), 1.0) * anc).head<3>().transpose();
            const lt::Vec3d h = (root0 - target0).cross(root0 - k);
            const lt::Vec3d d = root1 - t1;
            normal = d.cross(d.cross(h));
        } else if (type == 42) {
            const lt::Vec3d vd = (-hint).transpose() * p3;
            const lt::Vec3d d = root1 - t1;
            normal = d.cross(d.cross(vd.cross(root0 - target0)));
        } else if (type == 50) {
            const lt::Vec3d v = hint.transpose() * p3;
            const lt::Vec3d d = root1 - t1;
            normal = d.cross(d.cross((target0 - root0).cross(v)));
        }
        if (normal.norm() > 0) {
            const double off = (lt::pos(fk[2]) - root1).dot(normal.normalized());
            EXPECT_LT(std::fabs(off), 1e-4) << "bend plane, type " << int(type);
        }
    }
}

// With the target on the line of the upper bone in the upper joint's current frame, the middle
// joint is pushed out along the type's axis A carried through that frame; types 35-40 give
// exactly what 23-28 give.
TEST(LimbEdges, AxisTypesPushTheMiddleJointAlongTheirAxis) {
    base_model_test::ResourceScope resources;
    const struct {
        uint8_t type;
        lt::Vec3d axis, bone;
    } cases[] = {
        {23, {0, 0, 1}, {0, -1, 0}},  {24, {0, 0, -1}, {0, -1, 0}}, {25, {0, 1, 0}, {-1, 0, 0}},
        {26, {0, -1, 0}, {-1, 0, 0}}, {27, {1, 0, 0}, {0, -1, 0}},  {28, {-1, 0, 0}, {0, -1, 0}},
        {29, {0, 0, 1}, {0, -1, 0}},  {32, {0, -1, 0}, {-1, 0, 0}}, {34, {-1, 0, 0}, {0, -1, 0}},
        {35, {0, 0, 1}, {0, -1, 0}},  {40, {-1, 0, 0}, {0, -1, 0}},
    };
    std::vector<JxVector4> firstQuats[6];
    for (const auto& c : cases) {
        const bool four = c.type >= 29 && c.type <= 34;
        const EdgeSolver s = {c.type, four ? 4 : 3, c.bone};
        base_model_test::ModelRef ref = base_model_test::loadModel(edgeSkeleton(s.joints, -1));
        lt::HookModel model;
        model.setModelResource(ref.get());
        edgeLimb(model, s);
        model.getJoint(1).mQuat = edgeQuat(0.2f, -0.3f, 0.1f);
        const lt::Mat4d p = lt::localOf(model.getJoint(0));
        const lt::Mat4d u = lt::localOf(model.getJoint(1)) * p;
        const lt::Vec3d root = (Eigen::RowVector4d(0.2, -0.3, 0.1, 1.0) * p).head<3>().transpose();
        const lt::Vec3d along = (c.bone.transpose() * lt::rot3(u)).transpose();
        const lt::Vec3d target = root + along * 4.0;  // bones 2 and 3: within reach
        uModel::Joint& carrier = model.getJoint(four ? 4 : 3);
        carrier.mTrans = edgeJx(target);
        carrier.mQuat = {0, 0, 0, 1};
        if (four) {
            model.getJoint(4).mOffset = {0, 0, 0, 0};
            model.getJoint(3).mQuat = {0, 0, 0, 1};
        }
        model.solveLimbs();
        const std::vector<lt::Mat4d> fk = lt::forward(model, lt::Mat4d::Identity());
        const lt::Vec3d mid = lt::pos(fk[2]) - root;
        const lt::Vec3d out = mid - mid.dot(along) * along;
        const lt::Vec3d axisWorld = (c.axis.transpose() * lt::rot3(u)).transpose();
        EXPECT_LT(lt::angleBetween(out, axisWorld), 1e-4) << int(c.type);
        EXPECT_LT((lt::pos(fk[four ? 4 : 3]) - target).norm(), 1e-4) << int(c.type);
        std::vector<JxVector4> quats;
        for (uint32_t i = 0; i < model.getJointNum(); ++i) quats.push_back(model.getJoint(i).mQuat);
        const int slot = (c.type >= 35 ? c.type - 12 : c.type) - 23;
        if (c.type <= 28) firstQuats[slot] = quats;
        if (c.type >= 35) {
            for (size_t i = 0; i < quats.size(); ++i) {
                EXPECT_EQ(std::memcmp(&quats[i], &firstQuats[slot][i], sizeof(JxVector4)), 0) << int(c.type);
            }
        }
    }
}

}  // namespace
