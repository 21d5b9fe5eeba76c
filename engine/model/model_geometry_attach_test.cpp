// Joint-attached collision shapes on a real model unit: the adapter reads the model's joints,
// rotation, world matrix and scale, and the geometry resource's holders follow them.
#include "engine/model/model_geometry_attach.h"

#include <gtest/gtest.h>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/model/model_test_support.h"

namespace {

using model_test::skeletonFile;

JxSphere attachWorldSphere(rGeometry2::cGeometry& h) {
    return h.getWorldSphere();
}

}  // namespace

TEST(ModelGeometryAttach, HoldersFollowTheModelsJointsAndTransform) {
    base_model_test::ResourceScope resources;
    auto r = base_model_test::loadModel(skeletonFile({255, 0}, 30));
    ASSERT_TRUE(r);
    uCoord parent;
    parent.setState(cUnit::kStateActive);
    uModel m;
    m.setModelResource(r.get());
    m.setParent(&parent, -1);
    m.updateLocalMatrix();
    m.updateWorldMatrix();
    uModelGeometryAttach attach(&m);

    rGeometry2::cGeometry h;
    JxGeomSphere s;
    s.mSphere = {0, 1, 0, 0.5f};
    h.setGeometry(&s, true);
    h.mAttachMode = 1;
    h.mJointNo0 = 31;
    h.mpAttachModel = &attach;
    const JxMatrix44& joint = m.getJoint(1).mWorldMat;
    JxSphere w = attachWorldSphere(h);
    EXPECT_FLOAT_EQ(w.x, joint.m[3][0]);
    EXPECT_FLOAT_EQ(w.y, joint.m[3][1] + 1.0f);
    EXPECT_FLOAT_EQ(w.z, joint.m[3][2]);
    // Moving the model's origin moves the world shape with the joint.
    m.shiftOrigin({10.0f, 0.0f, 0.0f, 0.0f}, 0);
    w = attachWorldSphere(h);
    EXPECT_FLOAT_EQ(w.x, joint.m[3][0]);
    EXPECT_FLOAT_EQ(m.getJoint(1).mWorldMat.m[3][0], w.x);
    // A joint number the model does not have gives the identity.
    h.mJointNo0 = 77;
    w = attachWorldSphere(h);
    EXPECT_FLOAT_EQ(w.x, 0.0f);
    EXPECT_FLOAT_EQ(w.y, 1.0f);
    // Mode 0 takes the model's rotation and world translation; scale follows mScale.
    m.mQuat = {0, 0, 0.70710678f, 0.70710678f};  // a quarter turn about z: y goes to -x
    m.mScale = {2, 3, 1, 0};
    h.mAttachMode = 0;
    w = attachWorldSphere(h);
    EXPECT_NEAR(w.x, m.mWorldMatrix.m[3][0] - 1.0f, 1e-5f);
    EXPECT_NEAR(w.y, m.mWorldMatrix.m[3][1], 1e-5f);
    EXPECT_FLOAT_EQ(w.r, 1.5f);
    // Without motion lists the sequence gate has nothing to read.
    EXPECT_FALSE(attach.hasMotionList(0));
    EXPECT_FALSE(attach.hasMotionList(8));
    EXPECT_EQ(attach.getSequenceBits(9, 0), 0u);
    // Groups let go of a model that is no longer born or active.
    struct Row {
        uint32_t state;
        bool alive;
    };
    const Row rows[] = {{cUnit::kStateRemoved, false}, {cUnit::kStateBorn, true}, {cUnit::kStateActive, true},
                        {cUnit::kStateDying, false}, {cUnit::kStateDead, false}};
    for (const Row& row : rows) {
        m.setState(row.state);
        EXPECT_EQ(attach.isAlive(), row.alive) << row.state;
    }
    attach.setModel(nullptr);
    EXPECT_FALSE(attach.isAlive());
    EXPECT_FALSE(attach.findJointMatrix(31, nullptr));
}
